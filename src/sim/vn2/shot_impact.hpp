#pragma once
// The end of a second-game shot where it struck: the effect its impact description names (or area
// damage mail), the owner's idle magic mines swallowing shots, lightning weakened by rebound
// shields, the impact statistics and spell experience; and the one-tick stagger and mobilize
// debuffs (effect states 70 and 71).
#include <cstdint>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// The shot kinds an owner's idle mine takes (kind 1 in place of 0 with RUV_NO_MINE_LADDER_MODEL0).
bool mine_ladder_kind(uint8_t kind);

// Ends shot `shot` on victim `victim` (a seat's player id, an entity slot, 0 for none) at `point`
// (none: the shot's own position). In dry-run mode only the hit record is written.
void resolve_vn2_shot_impact(World& world, uint16_t shot, uint16_t victim, const TickContext& context,
                             std::optional<Position> point);

// The debuff effects (class 10, not linked, at the given position); none when the pool is full.
std::optional<uint16_t> spawn_stagger_debuff(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_mobilize_debuff(World& world, uint16_t x, uint16_t y, int16_t z);

// One tick of a stagger (state 70) or mobilize (state 71) debuff; the debuff then ends.
void tick_seat_debuff(World& world, uint16_t effect, const TickContext& context);

}  // namespace ruv::sim
