#pragma once
// The second game's shot tick (class 9 in a vn2 world): the archers' arrows, the smoke trail of
// model 3 projectiles, the lightning bolt with its short-lived nodes, and the castle ball; every
// other shot goes on to the first game's shot tick or to the projectile flight step.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of shot `shot`.
void tick_vn2_projectile_mobs(World& world, uint16_t shot, const TickContext& context);

// The archers' attack: an arrow from the archer toward a live target (seat or entity); true when
// one was launched.
bool archer_arrow_attack(World& world, uint16_t archer, uint16_t target, const TickContext& context);

}  // namespace ruv::sim
