#pragma once
// The second game's model 18 watcher (states 144..151): it stands watch, turns toward wizards that
// come into view, fires fans of shots at them, then turns away and wanders off. Its phases are
// entered with their timers by set_mob_behaviour, which the world tick also calls.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a model 18 creature.
void tick_vn2_m18(World& world, uint16_t slot, const TickContext& context);

// f70 = code + 144 (8 bits), f71 = sub-state, and the phase timer f26: watch (code 0) 400..799 in
// sub-state 0 and 60..119 in sub-state 1; wander (1) 400..799; attack (2) 200..399 in sub-state 0,
// then 10, 12, 14 in sub-states 1..3. Each drawn timer takes one step of the creature's random word;
// every other pair leaves f26 as it is.
void set_mob_behaviour(World& world, uint16_t slot, uint8_t code, uint8_t substate);

// The watcher's grounding and damage intake: z on the terrain, then the intake. 2 dead (state 148),
// 1 hit (the attacker becomes the target unless RUV_NO_M18_HIT_TARGET_LATCH is set), else 0.
uint8_t m18_ground_and_intake(World& world, uint16_t slot);

// Turns the creature fully toward a live target f146; nothing otherwise.
void m18_face_target(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
