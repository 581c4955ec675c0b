#pragma once
// The terrain of a level: five byte planes of 256 x 256 cells (height, type, shading, angle,
// ceiling), cell index (row << 8) | column, both axes wrapping.
//
// - Height sampling: each cell is split into two triangles (the diagonal by the parity of the
//   cell) and the height is interpolated on the triangle the point lies in.
// - Search rings: the baked grid of 32 rings of cell offsets around a centre cell.
// - Cell operations: smoothing, mounds, corner shapes, re-tiling and re-shading of the cells
//   around a change, exactly as the first game did them.
// - Deformation and painting: raising and lowering cells (heights held within 0..200), ring walks
//   around an entity, and paint codes that give a cell a terrain class or a fixed tile.
//
// Every rounding, wrap and loop order here is behaviour: later rules read the tiles, classes and
// heights these routines leave.
#include <cstdint>
#include <span>
#include <vector>

#include "sim/engine/tables.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Angle-plane bits.
inline constexpr uint8_t kAngleClass = 0x07;
inline constexpr uint8_t kAngleCovered = 0x08;
inline constexpr uint8_t kAngleVariant = 0x70;
inline constexpr uint8_t kAngleLocked = 0x80;

// The plane index of the cell at (column, row), both axes wrapping.
constexpr uint32_t cell_at(uint32_t column, uint32_t row) { return ((row & 255u) << 8) | (column & 255u); }

// The tiles that hold water in a basin.
constexpr bool is_basin_tile(uint8_t tile) {
  switch (tile) {
    case 0: case 37: case 38: case 44: case 45: case 46: case 47: case 81: case 83: case 104: case 105: case 109:
    case 114: case 116:
      return true;
    default:
      return false;
  }
}

inline constexpr uint8_t kTilePending = 1;  // autotile_rect replaces it from the corner classes
inline constexpr int32_t kMaxTerrainHeight = 200;

// ---- Height sampling and search rings ----

// The height, in z units (32 per height step), of the plane (height or ceiling, 65,536 bytes,
// index (cy << 8) | cx) at the position (x, y); the map wraps. A shorter plane aborts.
int32_t terrain_height_at(std::span<const uint8_t> plane, uint16_t x, uint16_t y);
// The world's ground height at (x, y).
inline int32_t ground_height_at(const World& w, uint16_t x, uint16_t y) { return terrain_height_at(w.g.t.height, x, y); }

// The cell offsets of rings first..min(last, 31), ring by ring in stored order, without the final
// offset of the last ring visited. Empty when first > 31 (as unsigned); ring `first` alone when
// last < first. The world's grid must hold the rings visited (a missing ring aborts).
std::vector<RingOffset> search_grid_offsets(const World& world, int32_t first, int32_t last);

// Lowers the ground by 3 (non-strict) over the rings first..min(last, radius) around the nearest
// cell corner of the entity, the radius being the high byte of its f80.
void sink_terrain_rings(World& world, uint16_t slot, int32_t first, int32_t last);

// ---- Cell operations ----

// Shade of a height difference a - b across a cell's diagonal: 28..47 (differences of 96 and more
// wrap to the dark branch).
uint8_t slope_shade(uint8_t a, uint8_t b);
// The shade a mound gives: 32 above 95, 32..40 below 9, else 40..47.
uint8_t mound_shade(uint8_t a, uint8_t b);

// Averages the cell's height with its passable neighbours (types outside 6..34); nothing for a
// water cell (class 0), a height of 0, or a blocking type among the cell and its up-left corner
// cells (before row 0 those are read from the row-0 shim).
void smooth_cell(World& world, uint16_t cell);
// smooth_cell over the band of width w + 1 around the rectangle of half height a and half width b
// centred on (cx, cy).
void smooth_rect_band(World& world, uint8_t cx, uint8_t cy, uint16_t a, uint16_t b, uint8_t w);
// Marks the 2 x 2 block ending at the cell as type 8, raises the cell by 48 unless it already
// stands as a mound (the raise wraps the height byte, as the original's does), and re-shades the
// 3 x 3 block around it.
void mound_cell_block(World& world, uint16_t cell);

struct CornerShape {
  uint8_t shape = 0;       // 0..7 corner code, or the fallback f0 (its low 3 bits)
  bool near_flat = false;  // highest minus lowest corner below 9
  bool operator==(const CornerShape&) const = default;
};
// Classifies a cell by its four corner heights (the cell, then clockwise). f0 stands for the
// highest corner of an all-zero-height cell, f1 for a missing second corner.
CornerShape cell_corner_shape(std::span<const uint8_t> height, uint8_t f0, uint8_t f1, uint16_t cell);

// Marks the cells of the rectangle (and their left, upper-left and upper neighbours) pending,
// except locked cells, then autotile_rect. Coordinates are inclusive bytes and wrap.
void retile_rect(World& world, uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1);
// Re-tiles the pending cells of the rectangle widened by one cell up and left from the corner
// table, and re-shades it widened by one cell on every side.
void autotile_rect(World& world, uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1);

// ---- Deformation and painting ----

// Adds delta to the cell's height, clamped to 0..200, keeps the ceiling, class and tiles
// consistent, and retiles around it. With strict set a locked cell is left alone and reported
// (true). Otherwise true only for column 0, row 0 (as passed) when the sum left 0..200.
bool raise_terrain_cell(World& world, uint16_t column, uint16_t row, int16_t delta, bool strict);
// raise_terrain_cell over the rings 0..min(radius, last_ring) around the entity; true when a stop
// ended the walk.
bool deform_terrain_rings(World& world, uint16_t slot, int32_t last_ring, int16_t delta, bool strict);
// Gives the cell a terrain class (codes 0..7) or a fixed tile (8 and up) and locks it; a and b are
// the fallback codes of cell_corner_shape.
void paint_cell_by_code(World& world, uint8_t a, uint8_t b, uint16_t cell, uint8_t code);

// ---- Second-game cell operations ----

// The ceiling rule of a vertex: below its ceiling it is uncovered; otherwise its ceiling drops to
// height - 1 (wrapping) and it is covered. Nothing without a ceiling plane.
void sync_cell_ceiling(World& world, uint16_t index);

// The corner shape of cell (x, y) as the second game's painter asks for it: the high fallback
// stands for the highest corner of an all-zero cell (0 with RUV_NO_VN2_PAINT_RESIDUE_TYPE set).
CornerShape classify_cell_corners(std::span<const uint8_t> height, uint8_t second_fallback, uint8_t high_fallback,
                                  uint8_t x, uint8_t y);

// The lowest height on the border of the rectangle of h rows and w columns from (x0, y0): rows y0
// and y0 + h over w columns, columns x0 and x0 + w over h rows (the far corner is not read); 250
// when all are higher or the rectangle is empty. Cells wrap.
uint8_t rect_edge_min_height(std::span<const uint8_t> height, uint8_t x0, uint8_t y0, uint32_t h, uint32_t w);

// Sets vertex (column, row) to the value clamped to 0..255. Force, or a basin tile there, makes it
// class 1; a value of 0 or less clears its class and covered bit unless a neighbour has class 2, 3
// or 5. The four cells around it are retiled.
void set_cell_height(World& world, uint8_t column, uint8_t row, int32_t value, bool force);

// The second game's painter: types 0..7 set the vertex's class and retile it; 8 and up give the
// cell a fixed or shaped tile (paint_cell_by_code's table; type 16 also classifies with the high
// fallback), lock it and settle the ceiling of its four corners.
void paint_cell_type(World& world, uint8_t second_fallback, uint8_t x, uint8_t y, uint8_t type, uint8_t high_fallback);

}  // namespace ruv::sim
