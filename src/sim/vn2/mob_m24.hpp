#pragma once
// The second game's model 24 creature (states 192..199): it stands or wanders, charges a wizard
// it sees, strikes once and flees; its speed and sprite follow its state.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a model 24 creature.
void tick_vn2_m24(World& world, uint16_t slot, const TickContext& context);
// Speed and sprite by state: standing (192) still with sprite 336; charging (194) fast, fleeing
// (198) at twice the slow speed, otherwise slow, all with sprite 335.
void m24_pose_sprite(World& world, uint16_t slot);

}  // namespace ruv::sim
