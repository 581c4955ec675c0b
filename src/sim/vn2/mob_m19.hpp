#pragma once
// The second game's model 19 diver (states 152..157): a flyer that circles to a point ahead of its
// wizard target, climbs to a random height, shoots bolts and now and then dives at the target.
#include <cstdint>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a model 19 creature.
void tick_vn2_m19(World& world, uint16_t slot, const TickContext& context);

// The point 2048 units ahead of the live target f146 along its heading (a seat's heading, else the
// entity's f30), at the target's height; when turned, the heading first turns by -45..+44 degrees
// (one step of the creature's random word). None when the target is not live.
std::optional<Position> m19_strafe_point(World& world, uint16_t slot, const TickContext& context, bool turned);

}  // namespace ruv::sim
