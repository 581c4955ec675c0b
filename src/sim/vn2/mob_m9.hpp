#pragma once
// The second game's model 9 creature (states 72..79): it opens, rests or hunts by its awake timer,
// shoots arrows at castles of other owners and at wizards, and preys on townsfolk.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a model 9 creature.
void tick_vn2_m9(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
