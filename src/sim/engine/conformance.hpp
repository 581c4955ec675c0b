#pragma once
// Helpers of replay conformance that work on single records: the capture-side burst value of the
// second game's spell tokens, the slot filters over the entity pool, the label builders of the
// entity drill-down, and the small list builders of the conformance step.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/capture_image.hpp"
#include "sim/engine/world.hpp"
#include "sim/engine/world_scalars.hpp"

namespace ruv::sim {

// The burst value the conformance step takes for the tick: the mount record's i32 at 68, zeroed or
// capped by the spellbook tokens of the player record (wide records). `things` is the capture's
// entity table; `flags` the three flag bytes of the caller.
int32_t capture_burst_delta(std::span<const Vn2WideThing> things, const Vn2WidePlayer& player, uint16_t slot_limit,
                            const Vn2WideThing& mount, const std::array<uint8_t, 3>& flags);
// The player's spellbook tokens (entity, slot) below the limit and the entity count, sorted.
std::vector<std::pair<uint16_t, uint8_t>> collect_book_tokens(const Vn2WidePlayer& player, uint16_t slot_limit,
                                                              size_t entity_count);

// Slot filters. Empty = class64 0, live otherwise; hidden = flags bit 0x400.
// Empty slots of both lists, below the limit, not `excluded`, in list order.
std::vector<uint16_t> collect_conformance_slots(std::span<const Entity> pool, std::span<const uint16_t> first,
                                                std::span<const uint16_t> second, uint16_t limit, uint16_t excluded);
// Empty slots of the list, below the limit, not `excluded`, in list order.
std::vector<uint16_t> collect_live_slots_from_list(std::span<const Entity> pool, std::span<const uint16_t> list,
                                                   uint16_t limit, uint16_t excluded);
// Live slots of the list, not 0, below the limit, not `excluded`; hidden ones kept unless
// RUV_NO_RECYCLE_GHOST_KEEP is set; nothing while `stop` is set.
std::vector<uint16_t> collect_ghost_slots(std::span<const Entity> pool, std::span<const uint16_t> list, uint16_t limit,
                                          uint16_t excluded, bool stop);
// Slots of the list, not 0, below the limit, not `excluded`.
std::vector<uint16_t> collect_valid_slots_except(std::span<const uint16_t> list, uint16_t limit, uint16_t excluded);
// Empty slots from hi - 1 down to lo, not `excluded`.
std::vector<uint16_t> collect_free_slots_except(std::span<const Entity> pool, uint16_t lo, uint16_t hi,
                                                uint16_t excluded);
std::vector<uint16_t> collect_free_slots_desc_except(std::span<const Entity> pool, uint16_t lo, uint16_t hi,
                                                     uint16_t excluded);
// Live hidden slots lo..hi - 1, not `excluded`, ascending.
std::vector<uint16_t> collect_hidden_things(std::span<const Entity> pool, uint16_t lo, uint16_t hi, uint16_t excluded);

// "{label}×{count}": "player" for seat -1, else the seat number.
std::vector<std::string> format_seat_labels(std::span<const std::pair<int16_t, uint64_t>> rows);
std::vector<std::string> format_count_labels(std::span<const std::pair<std::string, uint64_t>> rows);

// The list with every `from` replaced by `to`.
std::vector<uint16_t> copy_u16_list(std::span<const uint16_t> list, std::pair<uint16_t, uint16_t> from_to);
// Seats first..end-1 neither banished nor eliminated.
std::vector<uint8_t> collect_active_seats(const World& world, uint8_t first, uint8_t end);
// The wizard numbers of the named summary rows that are not a seat's own wizard.
std::vector<uint8_t> collect_summary_wizard_ids(const World& world, std::span<const OpponentSummary> rows);

// The contenders of the victory message: the active seats and the rival wizards still in the game
// (named rows, not a seat's own wizard, not out).
struct RivalRecords {
  std::vector<uint8_t> seats;
  std::vector<uint8_t> wizards;
  bool operator==(const RivalRecords&) const = default;
};
RivalRecords collect_rival_records(const World& world);

}  // namespace ruv::sim
