#pragma once
// The second game's model 25 creature (states 200..207): the castle raider. It spins in, picks
// the wizard that wronged it, marches to that wizard's castle and hurts it by touch; at its death
// it splits into three small raiders that go after its killer.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a model 25 creature.
void tick_vn2_m25(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
