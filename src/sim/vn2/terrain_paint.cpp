/*
 * Re-tiles, smooths and re-shades patches of the terrain planes, and paints roads into them.
 * paint_road splits the way between two cells into alternating x and y runs; each run gets a
 * marker entity, then locks the cells along its two sides and raises the road cells between them.
 * The planes are edited in place, so later cells read heights and tiles that earlier ones have
 * just written, and the loop order is part of the result.
 */
#include "sim/vn2/terrain_paint.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/result.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"

namespace ruv::sim {

namespace {

constexpr bool is_fixed_tile(uint8_t tile) { return tile >= 6 && tile <= 34; }

constexpr uint8_t kRoadTile = 8;

TerrainPlanes& checked_planes(World& world) {
  TerrainPlanes& t = world.g.t;
  RUV_ASSERT(t.height.size() == kPlaneBytes && t.type.size() == kPlaneBytes && t.shading.size() == kPlaneBytes &&
             t.angle.size() == kPlaneBytes);
  RUV_ASSERT(t.ceiling.empty() || t.ceiling.size() == kPlaneBytes);
  return t;
}

// The k-th cell after (x, y) along a road run: by default the 16-bit cell index steps on (a run
// crossing column 255 goes on at column 0 of the next row); with RUV_NO_VN2_ROAD_STRIP_SEAM_CARRY
// set it stays in its row.
uint16_t road_cell_after(uint8_t x, uint8_t y, uint32_t k) {
  // From column 250, k = 10 lands on column 4 of the next row here, and on column 4 of the same
  // row below.
  if (fix_on(Fix::VN2_ROAD_STRIP_SEAM_CARRY)) return static_cast<uint16_t>(cell_at(x, y) + k);
  return static_cast<uint16_t>(cell_at(x + k, y));
}

void lock_cell(TerrainPlanes& t, uint16_t index) { t.angle[index] = static_cast<uint8_t>(t.angle[index] | kAngleLocked); }

void road_cell_at(World& world, uint16_t index) {
  paint_road_cell(world, static_cast<uint8_t>(index & 255u), static_cast<uint8_t>(index >> 8));
}

}  // namespace

void retile_collapsed_rect(World& world, uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1) {
  TerrainPlanes& t = checked_planes(world);
  // Narrowing to 8 bits lets the rectangle cross the wrap: y0 = 250 and y1 = 3 give 10 rows.
  const auto rows = static_cast<uint8_t>(y1 - y0 + 1);
  const auto columns = static_cast<uint8_t>(x1 - x0 + 1);
  for (uint32_t j = 0; j < rows; ++j) {
    const uint32_t r = y0 + j;
    for (uint32_t i = 0; i < columns; ++i) {
      const uint32_t c = x0 + i;
      t.type[cell_at(c, r)] = kTilePending;
      t.type[cell_at(c - 1, r)] = kTilePending;
      t.type[cell_at(c - 1, r - 1)] = kTilePending;
      t.type[cell_at(c, r - 1)] = kTilePending;
    }
  }
  autotile_rect(world, x0, y0, x1, y1);
}

void retile_cell(World& world, uint8_t x, uint8_t y) {
  TerrainPlanes& t = checked_planes(world);
  const uint32_t i = cell_at(x, y);
  if ((t.angle[i] & kAngleClass) == 0 || t.height[i] == 0) return;
  // The vertex touches the cells at i - 257, i - 256, i - 1 and i; one fixed tile among them, a
  // road included, keeps its height.
  if (i >= 257 && is_fixed_tile(t.type[i - 257])) return;
  if (y != 0 && is_fixed_tile(t.type[i - 256])) return;
  if (i != 0 && is_fixed_tile(t.type[i - 1])) return;
  if (is_fixed_tile(t.type[i])) return;
  // The vertex itself is in the sum, so count is at least 1. Height 100 among eight usable
  // neighbours at 110 gives 980 / 9 = 108.
  uint32_t sum = t.height[i], count = 1;
  for (int32_t d : {-257, -256, -255, -1, 1, 255, 256, 257}) {
    const auto k = static_cast<uint16_t>(i + static_cast<uint32_t>(d));
    if (is_fixed_tile(t.type[k])) continue;
    sum += t.height[k];
    ++count;
  }
  t.height[i] = static_cast<uint8_t>(sum / count);
  sync_cell_ceiling(world, static_cast<uint16_t>(i));
}

void retile_rect_outline(World& world, uint8_t cx, uint8_t cy, uint8_t hy, uint8_t hx, uint8_t t) {
  // Row cy - hy belongs to both the side bands and the top band, so vertices there can be smoothed
  // twice, and swapping the bands would change the heights.
  if (hy != 0) {
    for (uint32_t n = 0; n < 2u * hy; ++n) {
      const auto y = static_cast<uint8_t>(cy - hy + n);
      for (uint32_t j = 0; j <= t; ++j) {
        retile_cell(world, static_cast<uint8_t>(cx - hx - t + j), y);
        retile_cell(world, static_cast<uint8_t>(cx + hx + j), y);
      }
    }
  }
  const auto x0 = static_cast<uint8_t>(cx - hx - t);
  const uint32_t columns = uint32_t{static_cast<uint8_t>(2u * hx)} + 2u * t;
  for (uint32_t n = 0; n < columns; ++n) {
    const auto x = static_cast<uint8_t>(x0 + n);
    for (uint32_t j = 0; j <= t; ++j) {
      retile_cell(world, x, static_cast<uint8_t>(cy - hy - t + j));
      retile_cell(world, x, static_cast<uint8_t>(cy + hy + j));
    }
  }
}

uint8_t vn2_vertex_shade(const World& world, uint8_t x, uint8_t y) {
  const TerrainPlanes& t = world.g.t;
  const uint8_t s = slope_shade(t.height[cell_at(x - 1u, y - 1u)], t.height[cell_at(x + 1u, y + 1u)]);
  return (world.g.vn2_night_shade & 1u) != 0 ? static_cast<uint8_t>(64 - s) : s;
}

// ---- Roads ----

void paint_road_cell(World& world, uint8_t x, uint8_t y) {
  TerrainPlanes& t = checked_planes(world);
  auto h = [&](uint32_t c, uint32_t r) -> uint8_t& { return t.height[cell_at(c, r)]; };
  auto tile = [&](uint32_t c, uint32_t r) -> uint8_t& { return t.type[cell_at(c, r)]; };
  const int32_t top = h(x, y) + 30;
  // Already raised means that this cell and its left neighbour carry the road tile and none of the
  // three tested neighbours stands more than 30 higher. The tile alone proves nothing, since
  // painting a cell also tiles the row above it. On flat ground at 100, a run going up finds the
  // next cell tiled but still at 100, below a neighbour at 148; 130 < 148, so it is raised too.
  const bool raised = tile(x, y) == kRoadTile && tile(x - 1u, y) == kRoadTile && top >= h(x - 1u, y) &&
                      top >= h(x, y + 1u) && top >= h(x, y - 1u);
  if (!raised) h(x, y) = static_cast<uint8_t>(h(x, y) + 48u);
  tile(x, y) = kRoadTile;
  tile(x - 1u, y) = kRoadTile;
  tile(x - 1u, y - 1u) = kRoadTile;
  tile(x, y - 1u) = kRoadTile;
  // Unsigned x - 1 and y - 1 wrap at 0, so the loops test for inequality; a less-than test would
  // skip the block at row or column 0.
  for (uint32_t v = y - 1u; v != y + 2u; ++v) {
    for (uint32_t u = x - 1u; u != x + 2u; ++u) {
      const uint32_t k = cell_at(u, v);
      t.shading[k] = vn2_vertex_shade(world, static_cast<uint8_t>(u), static_cast<uint8_t>(v));
      if (!t.ceiling.empty()) sync_cell_ceiling(world, static_cast<uint16_t>(k));
      else t.angle[k] = static_cast<uint8_t>(t.angle[k] & ~kAngleCovered);
    }
  }
}

void paint_road_run_x(World& world, int32_t x, int32_t y, int32_t len) {
  if (len <= 0) return;
  TerrainPlanes& t = checked_planes(world);
  // Starts the run where x + y is even: (5, 4) moves to x = 6, while (6, 4) stays.
  const auto xs = static_cast<uint8_t>(x + ((x + y) & 1));
  const auto yb = static_cast<uint8_t>(y);
  const auto n = static_cast<uint32_t>(len);
  for (uint32_t k = 0; k < n; ++k) lock_cell(t, road_cell_after(xs, static_cast<uint8_t>(yb - 1), k));
  for (uint32_t k = 0; k < n; ++k) road_cell_at(world, road_cell_after(xs, yb, k));
  for (uint32_t k = 0; k < n; ++k) road_cell_at(world, road_cell_after(xs, static_cast<uint8_t>(yb + 1), k));
  for (uint32_t k = 0; k < n; ++k) lock_cell(t, road_cell_after(xs, static_cast<uint8_t>(yb + 2), k));
}

void paint_road_run_y(World& world, int32_t x, int32_t y, int32_t n, int32_t c) {
  TerrainPlanes& t = checked_planes(world);
  uint8_t xs;
  int32_t first, step, rows;
  if (n >= 0) {
    xs = static_cast<uint8_t>((x & 1) != 0 ? x : x - 1);
    first = y;
    step = 1;
    // The two extra rows carry the run through both rows of the x run that follows. From y = 10
    // with n = 3 and c = 1 it covers rows 10 to 15, and the next x run paints 14 and 15.
    rows = n + c + 2;
  } else {
    xs = static_cast<uint8_t>(x);
    // Going up from y = 10 with n = -3 and c = -1, it covers rows 12 down to 7, and the next x run
    // paints 6 and 7.
    first = y + 2;
    step = -1;
    rows = 2 - (n + c);
  }
  for (int32_t i = 0; i < rows; ++i) {
    const auto r = static_cast<uint8_t>(first + step * i);
    lock_cell(t, static_cast<uint16_t>(cell_at(xs - 1u, r)));
    road_cell_at(world, road_cell_after(xs, r, 0));
    road_cell_at(world, road_cell_after(xs, r, 1));
    lock_cell(t, road_cell_after(xs, r, 2));
  }
}

void spawn_road_marker(World& world, int32_t x, int32_t y, uint16_t end_x, uint16_t end_y, uint8_t state, int32_t len) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return;
  const TerrainPlanes& t = world.g.t;
  const uint8_t highest = std::max(t.height[cell_at(static_cast<uint32_t>(x), static_cast<uint32_t>(y))],
                                   t.height[cell_at(end_x, end_y)]);
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = 27;
  e.max_life = 2;
  e.act_life = 2;
  // Adds the same 48 by which paint_road_cell raises a cell: ends at 100 and 90 give f44 = 148 and
  // z = 3200.
  e.f44 = static_cast<uint16_t>(highest + 48);
  e.flags &= ~kEntMail;
  e.x = static_cast<uint16_t>(static_cast<uint32_t>(x) * 256u);
  e.y = static_cast<uint16_t>(static_cast<uint32_t>(y) * 256u);
  e.z = static_cast<int16_t>(highest * 32);
  e.f70 = state;
  e.f26 = static_cast<int16_t>(std::abs(len));
}

void paint_road(World& world, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
  // A difference beyond half the map is turned the other way round: from 250 to 5 is -245, which
  // becomes 11.
  int32_t dx = int32_t{x2} - int32_t{x1};
  if (dx >= 129) dx -= 256;
  if (dx < -128) dx += 256;
  int32_t dy = int32_t{y2} - int32_t{y1};
  if (dy >= 129) dy -= 256;
  if (dy < -128) dy += 256;
  if (dx == 0 && dy == 0) return;
  int32_t sx = x1, sy = y1;
  // Swapping the ends keeps dx from being negative, as paint_road_run_x paints only toward higher
  // x. Markers still get the caller's second point.
  if (dx < 0) {
    sx = x2;
    sy = y2;
    dx = -dx;
    dy = -dy;
  }
  auto marker = [&](int32_t x, int32_t y, uint8_t state, int32_t len) { spawn_road_marker(world, x, y, x2, y2, state, len); };
  constexpr uint8_t kAlongX = 29;
  if (dx > std::abs(dy)) {
    // Splits the road into t stairs and gives the remainders to the first. For dx = 25 and dy = 7,
    // t is 3: the first stair goes 9 along x and 3 along y, the other two 8 and 2 each.
    const int32_t t = dx / 10 + 1;
    const int32_t L = dx / t, r = dx % t, q = dy / t, rr = dy % t;
    const uint8_t along_y = q >= 0 ? 28 : 27;
    marker(sx, sy, kAlongX, L + r);
    paint_road_run_x(world, sx, sy, L + r);
    int32_t x = sx + L + r;
    marker(x, sy, along_y, q + rr);
    paint_road_run_y(world, x, sy, q, rr);
    int32_t y = sy + q + rr;
    if (dx < 10) return;
    for (int32_t k = 0; k < dx / 10; ++k) {
      marker(x, y, kAlongX, L);
      paint_road_run_x(world, x, y, L);
      x += L;
      marker(x, y, along_y, q);
      paint_road_run_y(world, x, y, q, 0);
      y += q;
    }
    return;
  }
  // Ties come here too, and the y run leads. Division truncates toward zero, so dy = -25 with n =
  // 2 gives q = -8 and rr = -1, both with the sign of dy.
  const int32_t n = std::abs(dy) / 10, t = n + 1;
  const int32_t q = dy / t, rr = dy % t, L = dx / t, r = dx % t;
  const uint8_t along_y = q >= 0 ? 28 : 27;
  marker(sx, sy, along_y, q + rr);
  paint_road_run_y(world, sx, sy, q, rr);
  int32_t y = sy + q + rr;
  marker(sx, y, kAlongX, L + r);
  paint_road_run_x(world, sx, y, L + r);
  if (n == 0) return;
  int32_t x = sx + L + r;
  for (int32_t k = 0; k < n; ++k) {
    marker(x, y, along_y, q);
    paint_road_run_y(world, x, y, q, 0);
    y += q;
    marker(x, y, kAlongX, L);
    paint_road_run_x(world, x, y, L);
    x += L;
  }
}

}  // namespace ruv::sim
