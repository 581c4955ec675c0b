#pragma once
// Caves of the second game. A cave level carries a ceiling plane (the rock overhead of each
// vertex); a vertex is covered (angle bit 3) when it lies inside the rock, and cells of tile 8 are
// solid cave walls. Here: the shared cave rules and probes used by the movers, the cave things the
// level build places (tunnels, pits, domes, ceiling sags, floor mounds, markers and drips), the
// cave gate and the cave-in a CAVE IN spell leaves.
//
// Every cave thing on a level without a ceiling plane (level things and snapshots can bring one
// although the constructors refuse) ends at its first step without touching the terrain.
#include <cstdint>
#include <optional>
#include <span>

#include "sim/engine/arith.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint8_t kCaveTile = 8;

// ---- Rules and probes ----

// The covered test of cell k: angle bit 3 follows ceiling <= height; the ceiling is not written.
void settle_covered_bit(TerrainPlanes& t, uint32_t k);

// The smallest (start 250) or largest (start 0) value on the border of the rectangle of h rows and
// w columns from (x0, y0), on the ceiling plane or the height plane: rows y0 and y0 + h over the w
// columns, then columns x0 + w and x0 over the h rows; the far corner is never read. The ceiling
// plane must be present when asked for.
uint8_t rect_border_extreme(const World& world, uint8_t x0, uint8_t y0, uint32_t h, uint32_t w, bool smallest,
                            bool on_ceiling);

// Covered cells on the border of the w x h rectangle become class 1 and are retiled; those on the
// near row and column are also marked pending, so a locked one there is retiled too.
void retype_covered_border(World& world, uint8_t x0, uint8_t y0, int32_t w, int32_t h);

// Roughens the ceiling of the uncovered vertices of the rectangle by -3..+3 from a fixed random
// sequence (the same pattern on every call), then settles the ceiling of every vertex there.
void jitter_cave_ceiling(World& world, uint8_t x0, uint8_t y0, uint32_t rows, uint32_t cols);

// Whether the point (x in bits 0-15, y in bits 16-31) lies under the cave ceiling: in a cave cell
// (unless those are ignored), in a covered cell, or, with check_room 1, where the margins a + b
// above the floor reach within 384 of the ceiling.
bool under_cave_ceiling(const World& world, int32_t a, int32_t b, uint32_t point, uint8_t check_room,
                        uint8_t ignore_cave_cells);

struct CaveProbeResult {
  uint16_t ok = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t z = 0;
  int16_t turn = 0;  // heading change to apply with the move
  uint8_t in_cave = 0;
  uint8_t blocked = 0;
  bool operator==(const CaveProbeResult&) const = default;
};

// The cave probe of a move from `from` to `to` (packed x, y, z of 16 bits each): slides along the
// cave walls, and under a ceiling looks for room to the sides. a and b are the mover's height
// margins.
CaveProbeResult probe_cave_cell(const World& world, int32_t a, int32_t b, uint64_t from, uint64_t to,
                                uint8_t ignore_cave_cells);

// Gives entity n one of two sprites (1 or 206) at random, with its extents and the kind of the
// entity it follows (f146) in f66/f67.
void pick_random_cave_sprite(World& world, uint16_t n);

// ---- Cave shapes and drips ----

std::optional<uint16_t> spawn_cave_marker(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_cave_tunnel(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_cave_pit(World& world, uint16_t x, uint16_t y, int16_t z);
std::optional<uint16_t> spawn_cave_dome(World& world, uint16_t x, uint16_t y, int16_t z);
// The ceiling sag.
std::optional<uint16_t> spawn_cave_hollow_a(World& world, uint16_t x, uint16_t y, int16_t z);
// The floor mound.
std::optional<uint16_t> spawn_cave_hollow_b(World& world, uint16_t x, uint16_t y, int16_t z);
// A drip over the ground at (x, y); made on any level, but over land or a covered cell it is at
// once marked done and none is answered.
std::optional<uint16_t> spawn_cave_drip(World& world, uint16_t x, uint16_t y);

// The widest radius of a dome, sag or mound, in cells: its square then covers the whole map.
inline constexpr uint16_t kMaxCaveShapeRadius = 128;
// The radius a level row gives its dome, sag or mound (swi_sz), at most kMaxCaveShapeRadius; a
// wider one is noted and narrowed.
uint16_t level_cave_shape_radius(const LevelTableRow& row);

// The world tick's step of a class-10 cave thing (states 87 to 93).
void tick_cave_thing(World& world, uint16_t n);
void tick_cave_tunnel(World& world, uint16_t n);
void tick_cave_pit(World& world, uint16_t n);
void tick_cave_dome(World& world, uint16_t n);
void tick_cave_hollow(World& world, uint16_t n);
void tick_cave_dripper(World& world, uint16_t n);

// ---- Cave gate and cave-in ----

// One step of cave gate n; true when it changed the terrain or locked its strip.
bool tick_caves(World& world, uint16_t n);

// The cave-in of a CAVE IN shot at (x, y, z); none without a ceiling plane or a free slot.
std::optional<uint16_t> spawn_cave_carve(World& world, uint16_t x, uint16_t y, int16_t z);

// One step of cave-in n; the points (x and y as 16-bit positions) keep room around them. True when
// some vertex lay in a working ring band.
bool tick_cave_carve(World& world, uint16_t n, std::span<const Position> points);

}  // namespace ruv::sim
