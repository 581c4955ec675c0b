#pragma once
// The flight of second-game shots (class 9 with flag bit 29): homing or the one-time target search,
// the turn within the shot's type-row rates, the step in sub-steps with its collision search, and
// the end of a step: rebound deflection, shield swallow, strikes on seats, entities, the ground and
// the cave ceiling, splashes over water and expiry.
#include <cstdint>

#include "sim/engine/arith.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn1/combat.hpp"

namespace ruv::sim {

// One tick of flight of shot `shot`.
void step_vn2_projectile(World& world, uint16_t shot, const TickContext& context);

// The end of a step from `start` to `end` with what the collision search found.
void finish_vn2_shot_step(World& world, uint16_t shot, const TickContext& context, Position start, Position end,
                          const ShotHit& hit);

// Whether the struck seat or entity deflects the shot with its rebound shield (spread a, half
// spread b); the deflected shot is turned back, paid for and flies on.
bool check_shot_deflect(World& world, uint16_t shot, const ShotHit& hit, const TickContext& context, uint8_t a,
                        uint8_t b);

}  // namespace ruv::sim
