#pragma once
// The second game's area-damage effects: the meteor (state 17), the blast (23), the area burst
// (25), the tremor (78), the flame (11) with the fire spreader that lays flames (15) and the level
// fire line of the world build, the plume (19) and the shot spawner (40). Each hurts what its box
// reaches through area mail and credits the owner's spell experience by the number of recipients.
//
// The routines returning bool report a change of the height plane.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

void tick_meteor(World& world, uint16_t slot, const TickContext& context);
void tick_blast(World& world, uint16_t slot, const TickContext& context);
void tick_area_burst(World& world, uint16_t slot, const TickContext& context);
bool tick_effect_state78(World& world, uint16_t slot, const TickContext& context);
bool tick_flame(World& world, uint16_t slot, const TickContext& context);
void tick_fire_spreader(World& world, uint16_t slot);
// One flame of a level fire line, then the line steps on (world build).
void spread_level_flame(World& world, uint16_t slot);
void tick_effect_state19(World& world, uint16_t slot, const TickContext& context);
void tick_effect_spawner(World& world, uint16_t slot);

}  // namespace ruv::sim
