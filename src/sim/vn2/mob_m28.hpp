#pragma once
// The second game's model 28 water ambusher (states 224..231): it dives at a target, swims to a
// point ahead of it, surfaces to strike, then swims off and resurfaces into its wandering pose.
// State 226 is the ambush, with its sub-state in f71 and its timer in f26.
#include <cstdint>
#include <utility>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a model 28 creature.
void tick_vn2_m28(World& world, uint16_t slot, const TickContext& context);
// Where the ambusher leads its target (dx, dy): a seat along its mount's velocity (768 at 80 per
// tick or more, less when slower), an entity along heading h by its speed (768 at speed 80).
std::pair<int32_t, int32_t> m28_lead_offset(const World& world, uint16_t target, uint16_t heading);
// Surfaces for the strike: the strike sprite and box, full speed, and the strike countdown.
void m28_strike_pose(World& world, uint16_t slot);

}  // namespace ruv::sim
