#pragma once
// The castle ladder register, spell tokens and graves of the second game.
#include <cstdint>
#include <optional>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Records the CASTLE spell's level (capped at 2) for the owner's castle tier 1..7: its first value
// clamped to 0..255 and its mode byte (negative as 0). Ignored for owner 0, tier 0 or above 7, or
// a world with 2 or fewer spell records.
void register_ladder_price(World& world, uint16_t owner, uint8_t tier, uint8_t level);
// The owner's register row, none when it has none.
const CastleLadderRegister* find_ladder_row(const World& world, uint16_t owner);

// A spell token (class 15, model = spell, state = 3 x spell) at (x, y, z) with its level-0 fields;
// none when the pool is full.
std::optional<uint16_t> spawn_spell_token(World& world, uint8_t spell, uint16_t x, uint16_t y, int16_t z);
// A grave (class 10, model 40, state 42, sprite 65); none when the pool is full.
std::optional<uint16_t> spawn_vn2_grave(World& world, uint16_t x, uint16_t y, int16_t z);

// The box (f78, f80, f82, f84) = (h/2, w/2, w/2, h/2) of the sprite from the world's sprite size
// table when it covers the sprite, else `fallback`.
void set_vn2_table_box(World& world, uint16_t slot, uint16_t sprite, uint16_t fallback_half_height);

}  // namespace ruv::sim
