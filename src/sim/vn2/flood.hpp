#pragma once
// The second game's flood/quake (class 10, model 67): it digs a basin into a 30 x 30 cell window
// around its centre cell, carries and throws the things standing on the moving ground, hurts them,
// holds castles in its area, and then lets the ground settle back.
//
// States (f70): 72 dig (f71: 0 site check, 1 set-up, 2 deformation steps, 3 settle), 73 hold,
// 74 restore (f71: 0 start, 1 restoration steps, 2 smoothing and release). Fields: act_life the
// life, f26 the step counter, z the basin floor, f44 the carry band's reference height, id24 the
// owner, f140 the castle damage, rand its own word.
//
// Marks on other entities: flags bits 31 and 28 caught by the quake (bit 28 alone on a castle held
// by a flood, with f40 = the flood's slot and f50 = 30), bit 0 held (with the fixes).
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint8_t kFloodQuakeModel = 67;
inline constexpr uint32_t kEntQuakeCaught = 0x90000000u;  // bits 31 and 28
inline constexpr uint32_t kEntFloodHeld = 0x10000000u;    // bit 28
inline constexpr uint32_t kFloodCarryBudget = 1000000;

// Linked at (x, y, z) in state 72/0 with life 120 and castle damage 20000; none when the pool is
// full.
std::optional<uint16_t> spawn_flood_quake(World& world, uint16_t x, uint16_t y, int16_t z);

// The state handlers; each returns whether it changed the terrain.
bool tick_flood_quake(World& world, uint16_t slot, const TickContext& context);
bool tick_flood_quake_hold(World& world, uint16_t slot, const TickContext& context);
bool tick_flood_quake_restore(World& world, uint16_t slot, const TickContext& context);

// ---- Steps, open for tests and for the risers ----

// How a diagonal height difference picks its shading case: by the signed difference (the flood's
// rule) or by the difference taken modulo 256 (the risers' retail rule).
enum class ShadeFold : uint8_t { signed_difference, byte_difference };

// Shades cell (col, row) by the difference of its up-left and down-right neighbours' heights
// (mirrored 64 - value at night); on ceiling levels also sets the covered bit by the ceiling.
void shade_flood_cell(World& world, uint8_t col, uint8_t row, ShadeFold fold);
// The height the cell settles to when smoothed with its 8 neighbours (its own on class-0 ground).
uint8_t smoothed_cell_height(const World& world, uint8_t col, uint8_t row);

// One deformation or restoration step of the flood at `slot`.
void flood_quake_deform_step(World& world, uint16_t slot, const TickContext& context);
void flood_quake_restore_step(World& world, uint16_t slot);
// Seizes the castles and building pads overlapping the flood.
void release_castles_under_flood(World& world, uint16_t slot);
// Moves, throws and hurts the things and seats on the flood's ground.
void flood_quake_carry_things(World& world, uint16_t slot, const TickContext& context);
// Whether a thing of the carry may be moved (class, model, state and held flags).
bool flood_carry_eligible(const Entity& thing, uint16_t owner);

}  // namespace ruv::sim
