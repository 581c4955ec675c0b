#pragma once
// The per-tick step of effect entities (class 10) that the first game's rules run: blasts,
// sprays, markers, splashes, fires, pulses, smoke puffs, small blasts, mana drains, the duel
// tether and the mana magnet here, the large spell effects, the volcano family, the magic mine and
// the mana balls through their own rules.
//
// Conventions every state follows: the life counts down and an old life below 0 expires the
// effect (flag bit 10, reaped by the tick); flag bit 1 marks its first live tick; random draws step
// the effect's own word.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Life down by one; true when the old life was already below 0 (the effect is then expired).
bool effect_count_down_expired(Entity& e);

// What a ring spawner hands to the pieces it spawns. By default they are read once per tick; with
// RUV_NO_EFFECT_RING_LIVE_OPERANDS set, again before each piece (a piece may have taken the
// spawner's slot).
struct RingSpawnerView {
  uint16_t x, y;
  int16_t z;
  uint16_t owner, heading, strength;
  int16_t timer;
  uint32_t flags;
};
RingSpawnerView ring_spawner_view(const Entity& e);
bool ring_operands_live();

// One tick of the effect by its state; true when it changed the terrain. Unlisted states do
// nothing.
bool tick_vn1_effect(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
