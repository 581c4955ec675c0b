#pragma once
// The second game's model 26 creature (states 208..213): it chases wizards, drains 14 mana a tick
// from the one it chases and now and then steals the spell from a seat's hand.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Flag bit 23 of a model 26 creature: set while it is not draining.
inline constexpr uint32_t kLeechIdle = 1u << 23;
// Mana the creature drains per tick of its chase.
inline constexpr uint32_t kLeechDrain = 14;

// One tick of a model 26 creature.
void tick_vn2_m26(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
