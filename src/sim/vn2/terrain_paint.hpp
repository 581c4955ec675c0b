#pragma once
// The second game's terrain painting: the autotiler and its two ways of marking a rectangle
// pending, height smoothing of single vertices and of a band around a rectangle, and the roads
// the level build paints between the points of its road chains.
//
// Cell (x, y) is the cell whose upper-left corner is vertex (x, y); both share index y * 256 + x
// and wrap at 256. The tile of a cell lives in the type plane, the vertex's class, covered bit,
// variant and lock bit in the angle plane (see terrain.hpp).
#include <cstdint>

#include "sim/engine/terrain.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Autotiles the pending cells touching the w x h vertex rectangle from (x0, y0) (w, h in 1..253)
// and re-shades it one vertex beyond.
inline void paint_terrain_kernel(World& world, uint8_t x0, uint8_t y0, uint8_t w, uint8_t h) {
  autotile_rect(world, x0, y0, static_cast<uint8_t>(x0 + w - 1), static_cast<uint8_t>(y0 + h - 1));
}

// retile_rect without the lock test: every cell around the rectangle's vertices is recomputed.
void retile_collapsed_rect(World& world, uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1);

// Averages the height of vertex (x, y) with the neighbours not under a fixed tile (6..34),
// neighbours taken by 16-bit index steps; nothing next to a fixed tile, on class 0 or at height
// 0. The ceiling rule follows on a cave level.
void retile_cell(World& world, uint8_t x, uint8_t y);

// retile_cell over four bands of thickness t + 1 around the rectangle of half sizes hx, hy centred
// on (cx, cy): the side bands row by row, then the top and bottom bands column by column.
void retile_rect_outline(World& world, uint8_t cx, uint8_t cy, uint8_t hy, uint8_t hx, uint8_t t);

// The shade the second game stores for a vertex: slope_shade across its diagonal, mirrored to
// 64 - shade when bit 0 of the night flag is set.
uint8_t vn2_vertex_shade(const World& world, uint8_t x, uint8_t y);

// ---- Roads ----

// Paints a two-cell-wide road of tile 8 from cell (x1, y1) to (x2, y2) the short way across the
// wrap, as a staircase of runs along x and y, each run with its marker entity.
void paint_road(World& world, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2);
// A run of len cells along x (nothing for len <= 0).
void paint_road_run_x(World& world, int32_t x, int32_t y, int32_t len);
// A run along y of n signed steps plus the carried remainder c.
void paint_road_run_y(World& world, int32_t x, int32_t y, int32_t n, int32_t c);
// One road cell: raised by 48 unless it already stands as a raised road cell, tile 8 on the 2 x 2
// block ending at it, and the 3 x 3 vertices around it re-shaded with their ceiling settled.
void paint_road_cell(World& world, uint8_t x, uint8_t y);
// The marker of a run starting at cell (x, y); (end_x, end_y) is the road's second end point.
// Nothing when the pool is full.
void spawn_road_marker(World& world, int32_t x, int32_t y, uint16_t end_x, uint16_t end_y, uint8_t state, int32_t len);

}  // namespace ruv::sim
