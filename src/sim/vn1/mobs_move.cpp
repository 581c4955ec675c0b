// The step and turn of a first-game creature and the terrain queries of the first game's rules.
#include <algorithm>
#include <cstdlib>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

// Row and column wrap at 256, so a cell on the map's edge takes its neighbours from the opposite
// edge. Callers rely on it when they pass r - 1 or c + 1 unmasked: row 0 minus 1 becomes row 255.
uint8_t corner(std::span<const uint8_t> height, uint32_t row, uint32_t column) {
  RUV_ASSERT(height.size() == kPlaneBytes);
  return height[((row & 255u) << 8) | (column & 255u)];
}

// Compares sums of two corners, so a plain ramp yields twice its rise per cell corner pair
// averaged: corners 10, 20, 10, 20 give |20 - 40| = 20 for a rise of 10. A saddle such as 0, 10,
// 10, 0 cancels to 0. Limits like max_slope are on this doubled scale.
int32_t slope_of(int32_t c00, int32_t c10, int32_t c01, int32_t c11) {
  return std::max(std::abs((c00 + c01) - (c10 + c11)), std::abs((c00 + c10) - (c01 + c11)));
}

// The 32-bit product of the original's multiply, wrapping where a full-range length meets a table
// value of -65536 (-32768 x -65536 is 2^31), then the arithmetic shift.
int32_t fixed_mul(int32_t length, int32_t table_value) { return wrapping_mul<int32_t>(length, table_value) >> 16; }

// The angle bit counts only when a ceiling plane is present; without one, tile 8 is the sole
// obstacle.
bool cell_blocked(const TerrainPlanes& planes, uint16_t x, uint16_t y) {
  const uint32_t cell = map_cell_of(x, y);
  RUV_ASSERT(cell < planes.type.size());
  if (planes.type[cell] == 8) return true;
  return !planes.ceiling.empty() && cell < planes.angle.size() && (planes.angle[cell] & 0x08u) != 0;
}

// Heading 0 points toward smaller y, and a positive pitch lowers z. The pitch indexes the tables
// unmasked, so the caller must bring it into 0..2047 first; the heading is masked here.
ProbePoint leg(ProbePoint from, int16_t length, uint32_t heading, uint32_t pitch) {
  const size_t q = heading & 2047u;
  if (pitch == 0) {
    return {static_cast<uint16_t>(from.x + fixed_mul(length, SIN_TABLE[q])),
            static_cast<uint16_t>(from.y - fixed_mul(length, COS_TABLE[q])), from.z};
  }
  // The length is split first: its cosine share k is spread over x and y, its sine share goes to
  // z.
  const int32_t k = fixed_mul(length, COS_TABLE[pitch]);
  return {static_cast<uint16_t>(from.x + fixed_mul(k, SIN_TABLE[q])), static_cast<uint16_t>(from.y - fixed_mul(k, COS_TABLE[q])),
          static_cast<int16_t>(static_cast<uint16_t>(from.z - fixed_mul(length, SIN_TABLE[pitch])))};
}

}  // namespace

int16_t turn_toward_angle(uint16_t a, uint16_t b, int16_t limit) {
  if (a == b) return 0;
  // Angles have 2048 units to the circle, and d folds to the shorter way round, 0..1024. From 2000
  // to 100 with limit 30, d is 1900, folded to 148, the step is 30 and the sign is +1, so the turn
  // crosses zero instead of going back the long way.
  int32_t d = (a - b) & 2047;
  if (d >= 1025) d = 2048 - d;
  const int32_t step = std::min(d, int32_t{limit});
  int32_t sign = 0;
  // The two branches differ for exactly opposite headings. With the fix, 0 to 1024 turns +1 and
  // 1024 to 0 turns -1, by the sign of the masked difference; without it both turn +1.
  if (fix_on(Fix::TURN_TIE)) {
    int32_t diff = int32_t{static_cast<uint16_t>(b & 2047u)} - int32_t{static_cast<uint16_t>(a & 2047u)};
    if (diff >= 1025) diff -= 2048;
    if (diff <= -1025) diff += 2048;
    sign = diff > 0 ? 1 : (diff < 0 ? -1 : 0);
  } else {
    sign = ((b - a) & 2047) <= 1024 ? 1 : -1;
  }
  return static_cast<int16_t>(sign * step);
}

int32_t terrain_cell_slope(std::span<const uint8_t> height, uint16_t x, uint16_t y) {
  const uint32_t r = y >> 8, c = x >> 8;
  return slope_of(corner(height, r, c), corner(height, r, c + 1), corner(height, r + 1, c), corner(height, r + 1, c + 1));
}

int32_t terrain_diagonal_slope(std::span<const uint8_t> height, uint16_t x, uint16_t y) {
  const uint32_t r = y >> 8, c = x >> 8;
  // Samples the four points one row and one column away from the cell's own corner, so they lie
  // two cells apart and the point in the middle is not read.
  return slope_of(corner(height, r - 1, c - 1), corner(height, r - 1, c + 1), corner(height, r + 1, c - 1),
                  corner(height, r + 1, c + 1));
}

int32_t terrain_footprint_max(std::span<const uint8_t> height, uint16_t x, uint16_t y, uint8_t w, uint8_t h) {
  const auto r0 = static_cast<uint8_t>((y >> 8) - h / 2u);
  auto c0 = static_cast<uint8_t>((x >> 8) - w / 2u);
  // The left column moves one to the right when row plus column is odd, so the footprint starts on
  // an even sum. With w 4 and h 2 at column 11, row 5, r0 is 4 and c0 is 9, which becomes 10.
  if (((r0 + c0) & 1u) != 0) c0 = static_cast<uint8_t>(c0 + 1);
  const int32_t a = corner(height, r0, c0), b = corner(height, r0, uint32_t{c0} + w),
                c = corner(height, uint32_t{r0} + h, uint32_t{c0} + w), d = corner(height, uint32_t{r0} + h, c0);
  // Despite the name, the result is highest minus lowest of the four outer corners, so flat ground
  // gives 0 at whatever height.
  return std::max({a, b, c, d}) - std::min({a, b, c, d});
}

uint32_t terrain_type_mask_at(std::span<const uint8_t> type, uint16_t x, uint16_t y) {
  const uint32_t cell = map_cell_of(x, y);
  RUV_ASSERT(cell < type.size());
  return terrain_type_mask(type[cell]);
}

SightResult terrain_line_of_sight(const TerrainPlanes& planes, ProbePoint a, ProbePoint b) {
  // Only the target's cell is tested here; cells between a and b are not walked.
  if (!cell_blocked(planes, b.x, b.y)) return {true, b};
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(b.x - a.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(b.y - a.y));
  const int32_t dz = int32_t{b.z} - int32_t{a.z};
  // The squares are added as unsigned, where wrapping is defined; a large dz can push the sum for
  // l3 past 32 bits.
  const uint32_t flat = static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy);
  const uint32_t h = atan2_2048(dx, dy);
  const uint32_t l3 = isqrt(flat + static_cast<uint32_t>(dz) * static_cast<uint32_t>(dz));
  const uint32_t l2 = isqrt(flat);
  const uint32_t p = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(a.z - b.z)),
                                static_cast<int16_t>(static_cast<uint16_t>(0u - l2))) &
                     2047u;
  // The heading is split into the two quarter-circle directions around it, and the distance is
  // shared linearly between them. For h 640 and l3 1000, q1 is 512, q2 is 1024, d1 is 750 and d2
  // is 250.
  const uint32_t q1 = h & ~511u;
  const uint32_t q2 = q1 + 512;
  const auto d1 = static_cast<int16_t>(static_cast<uint16_t>(((512u - (h & 511u)) * l3) >> 9));
  const auto d2 = static_cast<int16_t>(static_cast<uint16_t>(((h & 511u) * l3) >> 9));
  const ProbePoint p1 = leg(a, d1, q1, p);
  // A clear end of the first leg is accepted at once, so the returned point may be p1 rather than
  // anything near b.
  if (!cell_blocked(planes, p1.x, p1.y)) return {true, p1};
  const ProbePoint p2 = leg(p1, d2, q2, p);
  return {!cell_blocked(planes, p2.x, p2.y), p2};
}

void steer_toward(World& world, uint16_t slot) {
  EngineGlobals& g = world.g;
  Entity& e = thing(g, slot);
  const CreatureParamsVn1& row = vn1_creature_params(e.type_row);
  const int32_t ground = terrain_height_at(g.t.height, e.x, e.y);
  const auto top = static_cast<int16_t>(ground + row.clearance);
  const auto floor = static_cast<int16_t>(ground + row.floor);
  int16_t z = e.z;
  // The height is judged over the ground at the old position. With ground 100, clearance 200,
  // floor 50 and descent -40, z 350 goes to 310, z 160 goes to 150 by the quarter step, and z 140
  // is lifted straight to 150 by the clamp.
  if (e.z > top)
    z = static_cast<int16_t>(e.z + row.descent);
  else if (e.z > floor)
    z = static_cast<int16_t>(e.z + row.descent / 4);
  z = std::max(z, floor);
  const uint16_t h0 = e.f30;
  // The current heading is tried first, then about 60 degrees to either side (1707 is 2048 - 341),
  // then straight back.
  const uint16_t tries[4] = {h0, static_cast<uint16_t>(h0 + 341), static_cast<uint16_t>(h0 + 1707),
                             static_cast<uint16_t>((h0 & 2047u) ^ 1024u)};
  const int32_t v = e.f126;
  for (const uint16_t heading : tries) {
    // The heading is stored before the test, so a fallback that succeeds becomes the base of the
    // turn below, and when all four fail the creature is left facing backwards.
    e.f30 = heading;
    uint16_t nx = e.x, ny = e.y;
    if (v != 0) {
      nx = static_cast<uint16_t>(e.x + fixed_mul(v, SIN_TABLE[heading & 2047u]));
      ny = static_cast<uint16_t>(e.y - fixed_mul(v, COS_TABLE[heading & 2047u]));
    }
    // Terrain is checked just on entering another cell. A creature already on a refused cell can
    // still move inside it, and one with speed 0 passes on the first try.
    const bool same_cell = (nx >> 8) == (e.x >> 8) && (ny >> 8) == (e.y >> 8);
    if (!same_cell) {
      const uint32_t mask = terrain_type_mask_at(g.t.type, nx, ny);
      if ((mask & ~row.terrain_mask) != 0 || terrain_cell_slope(g.t.height, nx, ny) >= row.max_slope) continue;
    }
    move_thing(world, slot, nx, ny, z);
    // The turn comes after the step, so a new aim first affects the movement of the next call.
    if (e.f30 != e.f34)
      e.f30 = static_cast<uint16_t>((e.f30 + turn_toward_angle(e.f30, e.f34, row.turn_rate)) & 2047);
    return;
  }
  // The negative life is picked up by the life check in tick_vn1_creature, which then runs the
  // normal death path.
  e.act_life = -1;
}

}  // namespace ruv::sim
