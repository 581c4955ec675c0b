#pragma once
// The second game's whirlwind: a head (model 22, state 22) with a tail of up to eleven parts
// (model 75, state 82) chained along f54, dressed as a stack of sprites 293 + rank. Each tick the
// funnel circles a wandering eye, swirls, lifts and flings what comes near the eye, bills the
// owners of what it carries, batters castles and buildings it touches and publishes per-seat
// records (player_whirl, player_knock, player_spin) through which the seat drive moves humans.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint8_t kWhirlwindTailParts = 11;

// None with fewer than 12 free slots or when the head cannot be made; a tail shortened by a full
// pool still leaves the head made and linked.
std::optional<uint16_t> spawn_whirlwind(World& world, uint16_t x, uint16_t y, int16_t z);

// Where a thing or a human stands against the eye, by its squared distance d2 and whether it is
// held: core (< 512), ring (512 .. < 1792), near (held, < 1792), flung (held, 1792 .. < 2304),
// released (held, 2304 and beyond), outside (not held, 1792 and beyond).
enum class WhirlBand : uint8_t { core, ring, near, flung, released, outside };
WhirlBand whirlwind_band(int64_t d2, bool held);

// One seat as the whirlwind sees it in a tick. entity is the seat's first per-seat entity index
// (vn2_pinned); the pose comes from the tick context's view of the seat and is what the tick moves.
struct WhirlwindSeatRow {
  uint64_t entity = 0;
  uint16_t mid = 0;
  uint16_t mid_heading = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t heading = 0;
  uint8_t eligible = 0;
  uint8_t grab = 0;  // held
  uint8_t stop = 0;
  uint8_t seized = 0;
  uint8_t carried = 0;
  uint8_t visited = 0;
  uint8_t seat = 0;
  uint8_t crank = 0;
  bool operator==(const WhirlwindSeatRow&) const = default;
};
static_assert(sizeof(WhirlwindSeatRow) == 32);

// Rows of seats first..end-1. Eligible: the human-grab and mid-ring fixes on, the entity non-zero
// and inside the pool, the seat not the owner's; grab starts as the entity's held bit (22).
std::vector<WhirlwindSeatRow> collect_whirlwind_rows(const World& world, uint16_t owner, const TickContext& context,
                                                     uint8_t first, uint8_t end);
// The row is eligible and its pose lies in map cell (cell_x, cell_y); with the seat-reached fix on,
// the seat's tile record must not already name that cell.
bool ww_human_seat_reached(const std::vector<WhirlwindSeatRow>& rows, const World& world, uint8_t cell_x,
                           uint8_t cell_y, size_t row);
// Indices first..end-1 of the rows that ww_human_seat_reached accepts, in row order.
std::vector<size_t> collect_whirlwind_targets(const std::vector<WhirlwindSeatRow>& rows, const World& world,
                                              uint8_t cell_x, uint8_t cell_y, size_t first, size_t end);

// The head's tick (state 22).
void tick_whirlwind(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
