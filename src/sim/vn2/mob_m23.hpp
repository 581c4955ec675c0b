#pragma once
// The second game's model 23 creature (states 184..189): a flyer that hunts mana balls, hovers
// over one, lifts it and absorbs its mana; it turns on wizards that hit it or that stray from
// their castles, and its cruise leaves the residue latch behind.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Outcomes of m23_guard_step.
enum class M23Guard : uint8_t { idle = 0, changed = 1, nobody = 2 };

// One tick of a model 23 creature.
void tick_vn2_m23(World& world, uint16_t slot, const TickContext& context);
// Retaliation against a wizard that hit it, death, and every 32 ticks the scan for wizards (or
// mana-carrying class 3 model 3 things) away from their castles.
M23Guard m23_guard_step(World& world, uint16_t slot, const TickContext& context);
// Whether the ball can be locked on: a live model 39 effect (RUV_NO_VN2_M23_LOCK_TESTS: not in
// state 62 instead of alive), not done.
bool m23_ball_lockable(const World& world, uint16_t ball);

}  // namespace ruv::sim
