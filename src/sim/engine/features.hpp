#pragma once
// The per-tick step of the first game's terrain and castle features: class-10 entities that raise
// or sink ground, spread fire, draw wall lines, level a castle site, paint a castle onto the
// terrain level by level, deliver a castle ball to its castle, and build a house. The state byte
// f70 selects the step; a state without a step only hides the entity. Most steps end by hiding
// the entity (flags 0x400) for the reap to free it.
//
// The world tick's walk calls it with its tick context; the first game's level feature pass calls
// it without one while it settles a new level.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

void tick_feature_thing(World& world, uint16_t slot, const TickContext* context);

}  // namespace ruv::sim
