#pragma once
// The human record mirror: a seat's state kept on its vaskel entity, so that the rules read a human
// seat like any other entity. sync_human_record copies the seat's values onto the vaskel after each
// phase that may change them; which side each value comes from is chosen by the RUV_NO_HUMAN_*
// switches. Also the entity census that the game program's frame loop shows.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Brings the seat's vaskel (its game's vaskel-list entry, when that is a free slot or a class-3
// model-0 entity) into step with the seat. Nothing with RUV_NO_HUMAN_RECORD_MIRROR set.
void sync_human_record(World& world, uint8_t seat);

// Wide, second game, with a vaskel: its f26 timer word; otherwise the record's timer word.
uint32_t seat_vaskel_f30(const World& world, uint8_t seat);

// The terrain height at a point given in cells (wrapped into 0..256), in cell units.
float terrain_height_at_float(std::span<const uint8_t> plane, float x, float y);

struct CensusRow {
  uint8_t class_ = 0;
  uint8_t model = 0;
  uint64_t count = 0;
  bool operator==(const CensusRow&) const = default;
};

// Live entities counted by class << 8 | model.
using CensusCounts = std::unordered_map<uint16_t, uint64_t>;
// The rows of the counts, largest count first, then class, then model.
std::vector<CensusRow> collect_census_entries(const CensusCounts& counts);
// One row per (class, model) of the live entities (class != 0), in that order, at most `limit`.
std::vector<CensusRow> census_by_class(const World& world, size_t limit);

}  // namespace ruv::sim
