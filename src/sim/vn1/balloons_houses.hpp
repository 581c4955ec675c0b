#pragma once
// Two first-game entity steps: a wizard's balloon flying between mana balls and its castle, and a
// house taking claims, damage and releasing its dwellers.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Moves the balloon toward its target (f146): to a mana ball of its owner, which it picks up, or
// to a castle, where it unloads its mana when low enough over a castle of level 1 or more; sinks
// toward 512 above the ground (16 a tick above 1536, then 4). Then applies its hit mail. A balloon
// without a target stays where it is.
void tick_vn1_balloon(World& world, uint16_t balloon);

// Applies a house's mail: a claim (mail1) recolours it for the claiming wizard, damage (mail0)
// lowers its life, drives a dweller out and alerts the attacker's wizard; every 40th tick a full
// house may release a dweller. A house whose life falls below 0 goes to state 53.
void register_vn1_house_hit(World& world, uint16_t house, const TickContext& context);

}  // namespace ruv::sim
