#pragma once
// The second game's model 20 charger (states 160..165): it shoots at its target and, once a wizard
// it shoots at is mobilised by a debuff, charges to strike it.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a model 20 creature.
void tick_vn2_m20(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
