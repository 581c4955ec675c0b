#pragma once
// The second game's model 21 water leaper (states 168..175): it waits in the water, leaps out in a
// ballistic arc, splashes back and, while it has a target, turns toward it at the top of its cycle
// and fires bolts from range.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a model 21 creature.
void tick_vn2_m21(World& world, uint16_t slot, const TickContext& context);

// One step of the leap cycle (f71 0..10): the sub-state's action, then sinking or the arc (f44 the
// vertical speed), the floor and ceiling, the water test with its splash, the pose sprite and the
// skip-step flag.
void step_mob_substate(World& world, uint16_t slot);

// The sprite of a leap sub-state.
uint16_t m21_substate_sprite(uint8_t substate);
// Shows the sprite of the creature's sub-state when it is not already shown.
void m21_pose_sprite(World& world, uint16_t slot);

// Code 1 roams (wait range 64, no target); any other code attacks (wait range 0); f70 = 168 + code.
void m21_set_phase(World& world, uint16_t slot, uint8_t code);

}  // namespace ruv::sim
