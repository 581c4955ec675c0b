#pragma once
// The second game's model 14 townsfolk (states 112..119): traders that walk from home to a far
// dwelling and move into it when it has room.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a model 14 creature: the travel step in phases 0 to 3, dying (a trader inside a
// dwelling vanishes), the corpse that marks its killer wanted, and fleeing.
void tick_m14_phases(World& world, uint16_t slot, const TickContext& context);

// One travelling tick of trader `slot`: damage, the step, and on a think tick the walk toward the
// chosen dwelling, entering it, or choosing a new one far away.
void trader_travel_step(World& world, uint16_t slot);

}  // namespace ruv::sim
