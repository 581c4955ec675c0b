#pragma once
// The magic mine's per-tick step (state 85 of the effect tick): a floating mine that swallows a
// spell cast into it, then fires that spell as second-game shots at the nearest other wizard, volley
// after volley, before it sinks and bursts.
//
// Fields: f52 the caster (a seat's player id or an entity slot), f36 the held spell (low 15 bits),
// f54 its level, f44 the mine's own level, f71 the phase 0..9, f68 volleys left, f69 the bob step
// (signed, -5..6), f46 charges left in the volley (low byte), f26 the phase timer, f146 the wizard
// under attack, dest_x/dest_y/site_z the anchor, f30 the recoil heading.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint32_t kEntMineCharged = 0x800000;

inline constexpr uint8_t kEffectMagicMine = 85;  // the effect state (f70) of a mine

// One tick of the mine; never changes the terrain (returns false).
bool tick_magic_mine(World& world, uint16_t slot, const TickContext& context);

// Whether the mine's bob step lies within its reach table (the game keeps it within -5..6; a
// restored or imported world may hold anything).
bool magic_mine_bob_in_range(const Entity& mine);

}  // namespace ruv::sim
