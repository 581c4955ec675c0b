#pragma once
// The second game's aura (state 59: claims mana balls and graves around it), orb (state 83: a shell
// of satellites that follows its target and hurts what the satellites touch) and bouncing ball
// (state 16: falls, bounces, rolls downhill and splashes).
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// None with 25 free slots or fewer; otherwise the orb with up to 25 satellites (model 77, state
// 84) chained along f54, the satellites linked first and the orb last.
std::optional<uint16_t> spawn_orb_with_satellites(World& world, uint16_t x, uint16_t y, int16_t z);

void tick_aura(World& world, uint16_t slot);
void tick_orb(World& world, uint16_t slot, const TickContext& context);
// Turns the orb's shell and places every satellite around the orb at its radius f44.
void spin_orb_satellites(World& world, uint16_t orb);
void tick_vn2_ball(World& world, uint16_t slot);

}  // namespace ruv::sim
