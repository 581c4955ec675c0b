#pragma once
// Row builders that collect candidates for the rules and the application before they choose: each
// walks a range in order and appends one fixed-layout row per element to the caller's vector.
// Indices outside the pool abort.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/engine/tick_context.hpp"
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

// A seat as the second game's whirlwind sees it: its vaskel, position and heading, and whether the
// whirlwind may carry it.
struct WhirlwindSelectionRow {
  uint64_t vaskel = 0;  // vn2_seat_vaskels
  uint16_t zero = 0;
  uint16_t spare = 0;
  uint16_t x = 0;  // seat_position
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t heading = 0;  // seat_heading & 2047
  uint8_t foreign = 0;   // another owner's seat with a vaskel in the pool
  uint8_t held = 0;      // then: bit 22 of the vaskel's flags
  std::array<uint8_t, 4> zeros{};
  uint8_t seat = 0;
  uint8_t zero_byte = 0;
  std::array<uint8_t, 4> tail{};
  bool operator==(const WhirlwindSelectionRow&) const = default;
};
static_assert(sizeof(WhirlwindSelectionRow) == 32);

// Seats first..end-1 relative to a whirlwind of owner tag `owner`. With RUV_NO_VN2_WW_HUMAN_GRAB
// or RUV_NO_VN2_WW_MIDRING set no seat is foreign or held.
void collect_whirlwind_seat_rows(const World& world, const TickContext& context, uint8_t first, uint8_t end,
                                 uint16_t owner, std::vector<WhirlwindSelectionRow>& rows);

// A seat as a second-game rival weighs it as a target.
struct SeatPointRow {
  uint32_t word = 0;      // the seat's target word in bits 0-15, bit 16 chain vaskel, seat in bits 24-31
  uint16_t eligible = 0;  // 0 or 1
  bool operator==(const SeatPointRow&) const = default;
};

// Which seats count as hidden: with the ghost option always; otherwise with `spells` by the seat's
// running invisibility (the rival's first point list), with `ghost_only` never (its second).
enum class SeatHiding : uint8_t { spells, ghost_only };

// Seats first..end-1 with the caller's per-seat target words and alive bytes (indexed by seat) and
// flag. A seat whose vaskel is on the wizard chain (RUV_NO_HUMAN_ON_WIZ_CHAIN and its companions
// unset) with a target is eligible unless hidden, alive or not; any other seat when alive, not
// hidden, and without a target unless the flag is set.
void collect_seat_point_rows(const World& world, uint8_t first, uint8_t end, std::span<const uint16_t> target_words,
                             std::span<const uint8_t> alive_bytes, bool flag, SeatHiding hiding,
                             std::vector<SeatPointRow>& rows);

// One HUD row per rival record: the first game's records in order, then the second game's. A
// second-game row shows the purse clamped at 0, and its token flag is set while the rival's MORPH
// token is a live entity of the pool (f26 > 0).
void collect_rival_rows(const World& world, std::vector<OpponentSummary>& rows);

// The rival rows with their exact length.
std::vector<OpponentSummary> collect_rival_views(const World& world);

}  // namespace ruv::sim
