#pragma once
// The big area spells of the first game as effect states: the ring blast (17, and 58 in the
// expansion), the fire column (58 elsewhere), the undead ring (38), the shot fountain (40) and the
// global death (60).
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a large spell effect in state 17, 38, 40, 58 or 60; other states do nothing.
void tick_large_spell_effect(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
