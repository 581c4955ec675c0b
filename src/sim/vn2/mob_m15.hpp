#pragma once
// The second game's model 15 archer (states 120..127): it strolls on its home terrain, keeps clear
// of other owners' archers, watches a cone for wizards and shoots arrows while the target stays in
// range. Every wander tick leaves a code in the residue latch.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// What a wander tick of the archer did; selects the latch update.
enum class M15Code : uint8_t {
  wandered = 0,     // no archer of another owner near
  turned_away = 1,  // turned away from an archer of another owner
  off_home = 2,     // its own cell is barred to it: it starts dying
  died = 3,
  hit = 4,
  watched = 6,      // a possible target stood within range on a watch tick
};

// One tick of a model 15 archer.
void tick_m15_archer(World& world, uint16_t slot, const TickContext& context);

// The residue latch update at the end of a wander tick of archer `slot`: `shooting` when the tick
// left it in state 122, `clearance` word 8 of its type row.
void m15_latch_update(World& world, uint16_t slot, M15Code code, bool shooting, int16_t clearance);

// The seat tests of the archer's watch: both reject an invisible seat, the archer's own owner id
// and, with `dead_test`, a dead seat; the pre-check also asks for d² <= range_sq from (x, y).
bool m15_seat_in_range(const World& world, const TickContext& context, uint8_t seat, uint16_t owner, bool dead_test,
                       uint16_t x, uint16_t y, int64_t range_sq);
bool roster_seat_target_filter(const World& world, const TickContext& context, uint8_t seat, uint16_t owner,
                               bool dead_test);

}  // namespace ruv::sim
