#pragma once
// Row builders that collect candidates for the rules and the application before they choose: each
// walks a range in order and appends one fixed-layout row per element to the caller's vector.
// Indices outside the pool abort.
#include <cstdint>
#include <span>
#include <vector>

#include "sim/engine/world.hpp"
#include "sim/engine/world_scalars.hpp"

namespace ruv::sim {

// A candidate relative to a point; the squared distance of the signed 16-bit differences, wrapping
// in 32 bits.
struct CandidateRowVn2 {
  uint16_t slot = 0;
  uint16_t f146 = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  int32_t distance_sq = 0;
  bool operator==(const CandidateRowVn2&) const = default;
};
static_assert(sizeof(CandidateRowVn2) == 12);

struct CandidateRowVn1 {
  uint16_t slot = 0;
  uint16_t f146 = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t spare = 0;
  int32_t distance_sq = 0;
  bool operator==(const CandidateRowVn1&) const = default;
};
static_assert(sizeof(CandidateRowVn1) == 16);

void collect_candidate_rows_vn2(const World& world, std::span<const uint16_t> slots, uint16_t px, uint16_t py,
                                std::vector<CandidateRowVn2>& rows);
void collect_candidate_rows_vn1(const World& world, std::span<const uint16_t> slots, uint16_t px, uint16_t py,
                                std::vector<CandidateRowVn1>& rows);

// The creature chains named by `chain_ids`, concatenated in order; an id beyond the chains adds
// nothing.
void collect_awake_order(const World& world, std::span<const uint8_t> chain_ids, std::vector<uint64_t>& rows);

// One HUD row per first-game rival record, in record order.
void collect_rival_rows(const World& world, std::vector<OpponentSummary>& rows);

// The rival rows with their exact length.
std::vector<OpponentSummary> collect_rival_views(const World& world);

}  // namespace ruv::sim
