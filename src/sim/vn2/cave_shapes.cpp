// The cave things the level places: markers, tunnels, pits, domes, ceiling sags, floor mounds and
// drips.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "platform/diag.hpp"
#include "platform/result.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/cave_common.hpp"
#include "sim/vn2/terrain_paint.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/effects.hpp"

namespace ruv::sim {

namespace {

// Fills pool slots with shape entities and, when they tick, reshapes the height, type, angle and
// ceiling planes of the map. A constructor stores a state in f70, and tick_cave_thing uses that
// state to choose the step. The tunnel and the pit carve in a single tick and then hide
// themselves. The domed shapes use act_life as a countdown and f71 as a stage: the surroundings
// are measured first, and later ticks close a fraction of the remaining gap. The drip edits no
// terrain and hides itself once the ground under it has moved.
enum CaveModel : uint8_t {
  kMarker = 80,
  kTunnel = 81,
  kPit = 82,
  kDome = 83,
  kSag = 84,
  kMound = 85,
  kDrip = 86,
};

// A fresh class-10 slot of the model and state, or none without a ceiling plane or a free slot.
std::optional<uint16_t> new_cave_thing(World& world, uint8_t model, uint8_t state) {
  // Tested before the allocation, so a level without a ceiling plane does not use up a slot.
  if (world.g.t.ceiling.empty()) return std::nullopt;
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = model;
  // tick_cave_thing switches on this state, not on the model; the model still matters later, when
  // tick_cave_hollow tells a sag from a mound.
  e.f70 = state;
  return slot;
}

// Stores the coordinates as they are, without the place_thing call that the marker and the drip
// make.
void write_position(Entity& e, uint16_t x, uint16_t y, int16_t z) {
  e.x = x;
  e.y = y;
  e.z = z;
}

// The domed things: 16 steps of life, measuring first; radius 2 cells.
std::optional<uint16_t> new_domed_thing(World& world, uint8_t model, uint8_t state, uint16_t x, uint16_t y) {
  const std::optional<uint16_t> slot = new_cave_thing(world, model, state);
  if (!slot) return slot;
  Entity& e = thing(world.g, *slot);
  // The steps subtract one before they look, so the measuring tick sees 15, the moving ticks see
  // 14 down to 1, and the tick that sees 0 hides the thing.
  e.act_life = 16;
  e.f71 = 0;
  // Radius in cells, read back by domed_square.
  e.dest_x = 2;
  e.site_z = 0;
  e.flags = (e.flags & ~kEntMail) | kEntLevelBuilt;
  write_position(e, x, y, 0);
  return slot;
}

// The raised-cosine bump of amplitude a at distance d < r: a at the centre, 0 at the rim.
int32_t cosine_bump(int32_t d, int32_t r, int32_t a) {
  // Maps d onto half a turn of the 2048-step table. With r = 512, d = 256 and a = 40, k is 512,
  // the cosine is 0 and the result is 32768 * 40 >> 16 = 20. Callers must pass r above zero and d
  // below r.
  const int32_t k = d * 1024 / r;
  return static_cast<int32_t>((int64_t{(COS_TABLE[static_cast<size_t>(k)] + 65536) >> 1} * a) >> 16);
}

// Ends a shape found on a level without a ceiling plane; true when it did.
bool end_without_ceiling(World& world, uint16_t n) {
  if (!world.g.t.ceiling.empty()) return false;
  thing(world.g, n).flags |= kEntHidden;
  return true;
}

// Covers the vertices from centre - r to centre + r - 1 on both axes. The corner wraps in a byte,
// so loops add their offset and mask with 255 again.
struct Square {
  uint8_t x0 = 0;
  uint8_t y0 = 0;
  uint32_t side = 0;  // 2r columns and rows
  int32_t r = 0;
};

// A radius past the map's half side (a snapshot can bring one) would sweep the map again and again.
Square domed_square(const Entity& e) {
  const int32_t r = std::min(e.dest_x, kMaxCaveShapeRadius);
  Square s;
  s.r = r;
  // Rounds to the nearest vertex before stepping back r. With x = 400 and r = 3 the centre is (400
  // + 128) >> 8 = 2, and the corner wraps from -1 to 255.
  s.x0 = static_cast<uint8_t>(((uint32_t{e.x} + 128u) >> 8) - static_cast<uint32_t>(r));
  s.y0 = static_cast<uint8_t>(((uint32_t{e.y} + 128u) >> 8) - static_cast<uint32_t>(r));
  s.side = 2u * static_cast<uint32_t>(r);
  return s;
}

// Distance from the thing to vertex (col, row), by 16-bit signed differences.
int32_t vertex_distance(const Entity& e, uint32_t col, uint32_t row) {
  // The narrowing picks the short way round the map: column 255 against x = 128 gives 65152, which
  // becomes -384.
  const int32_t dx = static_cast<int16_t>(col * 256u - e.x);
  const int32_t dy = static_cast<int16_t>(row * 256u - e.y);
  // Added as unsigned because both squares can reach 2^30, and their sum of 2^31 does not fit a
  // signed 32-bit value.
  return static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy)));
}

}  // namespace

// ---- Constructors ----

uint16_t level_cave_shape_radius(const LevelTableRow& row) {
  // A larger radius is reported and cut down to the limit, not refused; the limit itself passes
  // unchanged.
  if (row.swi_sz <= kMaxCaveShapeRadius) return row.swi_sz;
  platform::note("level thing " + std::to_string(row.class_) + "/" + std::to_string(row.model) + " at (" +
                 std::to_string(row.x) + ", " + std::to_string(row.y) + "): cave shape radius " +
                 std::to_string(row.swi_sz) + " is wider than the map; " + std::to_string(kMaxCaveShapeRadius) +
                 " used");
  return kMaxCaveShapeRadius;
}

// State 87 does nothing but hide the marker, so it lasts until its first tick.
std::optional<uint16_t> spawn_cave_marker(World& world, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = new_cave_thing(world, kMarker, 87);
  if (!slot) return slot;
  Entity& e = thing(world.g, *slot);
  e.max_life = 0;
  e.act_life = 0;
  e.flags &= ~kEntMail;
  place_thing(world, *slot, x, y, z);
  return slot;
}

// The far end is not a parameter: tick_cave_tunnel reads it from dest_x and dest_y, which must be
// set before the first tick.
std::optional<uint16_t> spawn_cave_tunnel(World& world, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = new_cave_thing(world, kTunnel, 88);
  if (!slot) return slot;
  Entity& e = thing(world.g, *slot);
  e.max_life = 0;
  e.act_life = 0;
  // Packs two width codes, start in the high four bits and end in the low four: 2 means start code
  // 0 and end code 2.
  e.f71 = 2;
  e.f130 = 256;
  e.flags &= ~kEntMail;
  write_position(e, x, y, z);
  return slot;
}

std::optional<uint16_t> spawn_cave_pit(World& world, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = new_cave_thing(world, kPit, 89);
  if (!slot) return slot;
  Entity& e = thing(world.g, *slot);
  e.max_life = 0;
  // Depth factor: the step digs and raises by 3 * f71, here 6. The half sizes of 3 below give a 6
  // by 6 cell pit.
  e.f71 = 2;
  e.f67 = 3;
  e.f68 = 3;
  write_position(e, x, y, z);
  return slot;
}

// The height argument is ignored, since the measuring tick writes the floor level into z.
std::optional<uint16_t> spawn_cave_dome(World& world, uint16_t x, uint16_t y, int16_t) {
  return new_domed_thing(world, kDome, 90, x, y);
}
// The height argument is dropped and z stays 0, which makes the measuring tick draw a random
// offset unless z is set in between.
std::optional<uint16_t> spawn_cave_hollow_a(World& world, uint16_t x, uint16_t y, int16_t) {
  return new_domed_thing(world, kSag, 91, x, y);
}
std::optional<uint16_t> spawn_cave_hollow_b(World& world, uint16_t x, uint16_t y, int16_t) {
  return new_domed_thing(world, kMound, 92, x, y);
}

// Takes its slot directly, not through new_cave_thing, so a drip also works on a level without a
// ceiling plane.
std::optional<uint16_t> spawn_cave_drip(World& world, uint16_t x, uint16_t y) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return slot;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = kDrip;
  e.f70 = 93;
  e.max_life = 9;
  e.act_life = 9;
  e.flags &= ~kEntMail;
  if (fix_on(Fix::VN2_CAVE_DRIP_SACRIFICABLE)) e.flags |= kEntRecyclable;
  note_recyclable_flag(world.g);
  // The stored z must equal the ground height here, because tick_cave_dripper hides the drip as
  // soon as the two differ.
  place_thing(world, *slot, x, y, static_cast<int16_t>(terrain_height_at(world.g.t.height, x, y)));
  const uint32_t r = step_thing_rand(world.g, *slot);
  set_vn2_sprite(world, *slot, static_cast<uint16_t>(332u + r % 3u));
  // A cell with any of the low four angle bits set refuses the drip. By then the slot is taken and
  // its random number drawn, so the thing is hidden and the caller gets no slot.
  if ((world.g.t.angle[map_cell_of(x, y)] & 0x0Fu) != 0) {
    thing(world.g, *slot).flags |= kEntHidden;
    return std::nullopt;
  }
  return slot;
}

// ---- Steps ----

void tick_cave_thing(World& world, uint16_t n) {
  const uint8_t state = thing(world.g, n).f70;
  switch (state) {
    case 87: thing(world.g, n).flags |= kEntHidden; return;
    case 88: tick_cave_tunnel(world, n); break;
    case 89: tick_cave_pit(world, n); break;
    case 90: tick_cave_dome(world, n); break;
    case 91: case 92: tick_cave_hollow(world, n); break;
    // State 93 and any state not listed land here; the return leaves terrain_dirty alone, as a
    // drip changes no plane.
    default: tick_cave_dripper(world, n); return;
  }
  world.g.terrain_dirty = 1;
}

// Walks from the thing towards dest_x, dest_y in steps of 85 units and carves a round
// cross-section at each, all within one tick.
void tick_cave_tunnel(World& world, uint16_t n) {
  if (end_without_ceiling(world, n)) return;
  TerrainPlanes& t = checked_cave_planes(world);
  const Entity e = thing(world.g, n);
  const int32_t dx = static_cast<int16_t>(e.dest_x - e.x);
  const int32_t dy = static_cast<int16_t>(e.dest_y - e.y);
  const uint32_t g = isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy));
  const uint32_t heading = atan2_2048(static_cast<int16_t>(dx), static_cast<int16_t>(dy)) & 2047u;
  auto point = [&](uint32_t k) {
    // Three steps make 255 units, just under a cell. Heading 0 lowers y and heading 512 raises x;
    // the casts to 16 bits wrap the point round the map.
    const int64_t step = int64_t{85} * k;
    const auto x = static_cast<uint16_t>(e.x + static_cast<uint64_t>((SIN_TABLE[heading] * step) >> 16));
    const auto y = static_cast<uint16_t>(e.y - static_cast<uint64_t>((COS_TABLE[heading] * step) >> 16));
    return std::pair<uint16_t, uint16_t>{x, y};
  };
  auto mid_height = [&](uint32_t k) {
    const auto [x, y] = point(k);
    const uint32_t cell = map_cell_of(x, y);
    return static_cast<uint8_t>(std::min((t.height[cell] + t.ceiling[cell]) >> 1, 254));
  };
  // The remainder is not carved: a length of 1000 gives 11 segments, which cover 935 units.
  const uint32_t segments = g / 85u;
  // A sliding window of mid heights, entry 0 being the current segment. It samples 32 segments
  // ahead, so with the default widths the heights are read before the carving gets there.
  std::array<uint8_t, 32> profile{};
  for (uint32_t k = 0; k < 32; ++k) profile[k] = mid_height(k);
  // A tunnel shorter than one segment carves nothing (and its growth per segment is not defined).
  if (segments != 0) {
    const int32_t start_code = e.f71 >> 4, end_code = e.f71 & 15;
    const int32_t w0 = start_code * 256 + 512;
    // Half width in map units, grown by a truncated step. With f71 = 2 and 10 segments it starts
    // at 512, grows by 512 / 10 = 51, and ends at 512 + 9 * 51 = 971.
    const int32_t inc = (end_code - start_code) * 256 / static_cast<int32_t>(segments);
    for (uint32_t i = 0; i < segments; ++i) {
      const int32_t w = w0 + static_cast<int32_t>(i) * inc;
      // Turns the width into whole cells: w = 512 gives a = 1152, so m is 4 and the square starts
      // 1152 >> 9 = 2 cells before the centre.
      const int32_t a = 2 * w + 128;
      const int32_t m = a >> 8;
      const auto [px, py] = point(i);
      const uint32_t cx = ((uint32_t{px} + 128u) >> 8) & 255u, cy = ((uint32_t{py} + 128u) >> 8) & 255u;
      const auto x0 = static_cast<uint8_t>(cx - static_cast<uint32_t>(a >> 9));
      const auto y0 = static_cast<uint8_t>(cy - static_cast<uint32_t>(a >> 9));
      const int64_t w_sq = int64_t{w} * w;
      for (int32_t jr = 0; jr < m; ++jr) {
        const uint32_t row = (y0 + static_cast<uint32_t>(jr)) & 255u;
        for (int32_t ic = 0; ic < m; ++ic) {
          const uint32_t col = (x0 + static_cast<uint32_t>(ic)) & 255u;
          int64_t ex = std::abs(static_cast<int32_t>(col) - static_cast<int32_t>(cx));
          int64_t ey = std::abs(static_cast<int32_t>(row) - static_cast<int32_t>(cy));
          // Takes the short way round the map: columns 254 and 2 differ by 252, which becomes 4.
          if (ex > 127) ex = 256 - ex;
          if (ey > 127) ey = 256 - ey;
          const int64_t d_sq = (256 * ex) * (256 * ex) + (256 * ey) * (256 * ey);
          const uint32_t cell = cave_cell(col, row);
          if (d_sq <= w_sq) {
            // Height of the circle at this distance, with 32 map units to one height step: at the
            // centre of a 512 wide circle it is 16 up and 16 down.
            const auto j = static_cast<int32_t>(isqrt(static_cast<uint32_t>(w_sq - d_sq)) >> 5);
            const int32_t mid = profile[0];
            const int32_t floor = std::clamp(mid - j, 0, 254);
            // The floor is only lowered and the ceiling only raised, so overlapping segments keep
            // the widest opening.
            if (floor < t.height[cell])
              set_cell_height(world, static_cast<uint8_t>(col), static_cast<uint8_t>(row), floor, false);
            const int32_t ceiling = std::min(mid + j, 254);
            if (ceiling > t.ceiling[cell]) t.ceiling[cell] = static_cast<uint8_t>(ceiling);
          }
          sync_cell_ceiling(world, static_cast<uint16_t>(cell));
        }
      }
      // Starts one cell up and left and is one larger, because a vertex is also a corner of the
      // tiles on those two sides.
      retype_covered_border(world, static_cast<uint8_t>(x0 - 1), static_cast<uint8_t>(y0 - 1), m + 1, m + 1);
      std::copy(profile.begin() + 1, profile.end(), profile.begin());
      profile[31] = mid_height(32 + i);
    }
  }
  thing(world.g, n).flags |= kEntHidden;
}

void tick_cave_pit(World& world, uint16_t n) {
  if (end_without_ceiling(world, n)) return;
  TerrainPlanes& t = checked_cave_planes(world);
  const Entity e = thing(world.g, n);
  // Truncates to the cell, where domed_square rounds to the nearest vertex.
  const auto x0 = static_cast<uint8_t>((e.x >> 8) - e.f67);
  const auto y0 = static_cast<uint8_t>((e.y >> 8) - e.f68);
  const uint32_t cols = 2u * e.f67, rows = 2u * e.f68;
  // Both levels are read before the loop edits the planes. With depth 6, a low of 40 gives floor
  // 34 and a high of 90 gives ceiling 96.
  const int32_t low = rect_edge_min_height(t.height, x0, y0, rows, cols);
  const int32_t high = rect_border_extreme(world, x0, y0, rows, cols, false, false);
  const int32_t depth = 3 * e.f71;
  const int32_t floor = std::max(low - depth, 0);
  const int32_t ceiling = std::min(high + depth, 254);
  for (uint32_t j = 0; j < rows; ++j) {
    const auto row = static_cast<uint8_t>(y0 + j);
    for (uint32_t i = 0; i < cols; ++i) {
      const auto col = static_cast<uint8_t>(x0 + i);
      const uint32_t cell = cave_cell(col, row);
      if (floor < t.height[cell]) {
        t.height[cell] = static_cast<uint8_t>(floor);
        // Must read the tile type before it is overwritten with kTilePending below.
        if (is_basin_tile(t.type[cell])) t.angle[cell] = static_cast<uint8_t>((t.angle[cell] & 0xF8u) | 1u);
        // Comes after the basin case so that a floor dug down to zero ends with its low four bits
        // clear, whatever was set above.
        if (low - depth <= 0) t.angle[cell] = static_cast<uint8_t>(t.angle[cell] & 0xF0u);
        // The four tiles that share this vertex are marked before the painting call.
        t.type[cave_cell(col, row)] = kTilePending;
        t.type[cave_cell(col - 1u, row)] = kTilePending;
        t.type[cave_cell(col - 1u, row - 1u)] = kTilePending;
        t.type[cave_cell(col, row - 1u)] = kTilePending;
        paint_terrain_kernel(world, col, row, 1, 1);
      }
      if (ceiling > t.ceiling[cell]) t.ceiling[cell] = static_cast<uint8_t>(ceiling);
      sync_cell_ceiling(world, static_cast<uint16_t>(cell));
    }
  }
  retype_covered_border(world, static_cast<uint8_t>(x0 - 1), static_cast<uint8_t>(y0 - 1), static_cast<int32_t>(cols) + 1,
                        static_cast<int32_t>(rows) + 1);
  jitter_cave_ceiling(world, x0, y0, rows, cols);
  thing(world.g, n).flags |= kEntHidden;
}

void tick_cave_dome(World& world, uint16_t n) {
  if (end_without_ceiling(world, n)) return;
  TerrainPlanes& t = checked_cave_planes(world);
  Entity& e = thing(world.g, n);
  e.act_life -= 1;
  const int32_t life = e.act_life;
  // Hiding at zero also keeps the divisions by life below from ever seeing a zero.
  if (life <= 0) {
    e.flags |= kEntHidden;
    return;
  }
  const Square sq = domed_square(e);
  if (e.f71 == 0) {
    const uint8_t floor = rect_edge_min_height(t.height, sq.x0, sq.y0, sq.side, sq.side);
    const uint8_t ceiling = rect_border_extreme(world, sq.x0, sq.y0, sq.side, sq.side, false, true);
    e.z = floor;
    e.site_z = ceiling;
    // Without a gap between floor and ceiling the stage goes to 2; the next tick zeroes act_life
    // and the one after hides the thing.
    e.f71 = floor < ceiling ? 1 : 2;
    return;
  }
  if (e.f71 >= 2) {
    e.act_life = 0;
    return;
  }
  if (sq.r == 0) return;
  const int32_t radius = 256 * sq.r;
  const int32_t base = e.z, top = e.site_z;
  // Chooses which ceiling value the lowering starts from: the one read before set_cell_height, or
  // one read again after it.
  const bool stale_ceiling = fix_on(Fix::VN2_DOME_STALE_CEILING);
  for (uint32_t j = 0; j < sq.side; ++j) {
    const uint32_t row = (sq.y0 + j) & 255u;
    for (uint32_t i = 0; i < sq.side; ++i) {
      const uint32_t col = (sq.x0 + i) & 255u;
      const int32_t d = vertex_distance(e, col, row);
      if (d >= radius) continue;
      const int32_t bump = cosine_bump(d, radius, top - base);
      const uint32_t cell = cave_cell(col, row);
      const int32_t target = std::min(base + bump, 254);
      int32_t c0 = t.ceiling[cell];
      // Dividing the gap by the ticks left gives an even motion: from 40 to 96 at life 14 is 56 /
      // 14 = 4, then 52 / 13 = 4, and life 1 lands on the target.
      if (target > t.height[cell])
        set_cell_height(world, static_cast<uint8_t>(col), static_cast<uint8_t>(row),
                        t.height[cell] + (target - t.height[cell]) / life, d <= 192 * sq.r);
      // Mirrors the floor: at the centre the floor aims for top and the ceiling for base, and the
      // two targets meet at half the radius.
      const int32_t ceiling_target = std::max(top - bump, 0);
      if (!stale_ceiling) c0 = t.ceiling[cell];
      if (c0 > ceiling_target) t.ceiling[cell] = static_cast<uint8_t>(c0 - (c0 - ceiling_target) / life);
      settle_covered_bit(t, cell);
    }
  }
}

// Moves one plane: a sag lowers the ceiling, a mound raises the floor. Stage f71 runs from 0,
// measuring, to 1, moving, or to 2 when there is no room.
void tick_cave_hollow(World& world, uint16_t n) {
  if (end_without_ceiling(world, n)) return;
  TerrainPlanes& t = checked_cave_planes(world);
  Entity& e = thing(world.g, n);
  const bool sag = e.model65 == kSag;
  e.act_life -= 1;
  const int32_t life = e.act_life;
  if (life <= 0) {
    e.flags |= kEntHidden;
    return;
  }
  const Square sq = domed_square(e);
  if (e.f71 == 0) {
    int32_t top, bottom, level;
    if (sag) {
      top = rect_border_extreme(world, sq.x0, sq.y0, sq.side, sq.side, false, true);
      bottom = rect_border_extreme(world, sq.x0, sq.y0, sq.side, sq.side, false, false);
      level = top;
    } else {
      bottom = rect_edge_min_height(t.height, sq.x0, sq.y0, sq.side, sq.side);
      top = rect_border_extreme(world, sq.x0, sq.y0, sq.side, sq.side, true, true);
      level = bottom;
    }
    const int32_t room = top - bottom - 1;
    if (room <= 0) {
      e.f71 = 2;
      return;
    }
    int32_t offset;
    // A preset z scales the offset in roughly fifths of the room: room 39 and z = 3 give 39 * 3 *
    // 51 / 256 = 23. Zero means a random offset from 0 to room - 1.
    if (e.z != 0) {
      offset = room * e.z * 51 / 256;
    } else {
      offset = static_cast<int32_t>(step_thing_rand(world.g, n) % static_cast<uint32_t>(room));
    }
    Entity& f = thing(world.g, n);
    f.site_z = static_cast<int16_t>(level);
    // From here z holds the level aimed at in the centre instead of the preset, so the stage must
    // move on with it or the preset would be read wrongly.
    f.z = static_cast<int16_t>(sag ? level - offset : level + offset);
    f.f71 = 1;
    return;
  }
  if (e.f71 >= 2) {
    if (sag) jitter_cave_ceiling(world, sq.x0, sq.y0, sq.side, sq.side);
    thing(world.g, n).act_life = 0;
    return;
  }
  if (sq.r == 0) return;
  const int32_t radius = 256 * sq.r;
  const int32_t level = e.site_z;
  const int32_t amplitude = std::abs(level - e.z);
  for (uint32_t j = 0; j < sq.side; ++j) {
    const uint32_t row = (sq.y0 + j) & 255u;
    for (uint32_t i = 0; i < sq.side; ++i) {
      const uint32_t col = (sq.x0 + i) & 255u;
      const int32_t d = vertex_distance(e, col, row);
      if (d >= radius) continue;
      const int32_t bump = cosine_bump(d, radius, amplitude);
      const uint32_t cell = cave_cell(col, row);
      if (sag) {
        const int32_t target = std::max(level - bump, 0);
        const int32_t s = (t.ceiling[cell] - target) / life;
        // A ceiling already at or below its target stays put, since the step is then zero or
        // negative.
        if (t.ceiling[cell] - s < t.ceiling[cell]) t.ceiling[cell] = static_cast<uint8_t>(t.ceiling[cell] - s);
      } else {
        const int32_t target = std::min(level + bump, 254);
        const int32_t raised = t.height[cell] + (target - t.height[cell]) / life;
        if (raised > t.height[cell])
          set_cell_height(world, static_cast<uint8_t>(col), static_cast<uint8_t>(row), raised, d <= 192 * sq.r);
      }
      sync_cell_ceiling(world, static_cast<uint16_t>(cell));
    }
  }
}

void tick_cave_dripper(World& world, uint16_t n) {
  Entity& e = thing(world.g, n);
  if (static_cast<int16_t>(terrain_height_at(world.g.t.height, e.x, e.y)) != e.z) {
    e.flags |= kEntHidden;
    return;
  }
  // With 9 lives the test matches at 4, on the sixth tick, as the countdown comes after it.
  if (e.act_life == static_cast<int32_t>(e.max_life) - 5) {
    const uint32_t r = step_world_rand(world.g);
    const std::optional<uint16_t> drop = spawn_vn2_effect_kind(world, 87, e.x, e.y, e.z, r % 23u + 17u, 67);
    if (drop) thing(world.g, *drop).f70 = 94;
    if ((step_world_rand(world.g) & 1u) == 0)
      request_sound_at_thing(world, static_cast<uint8_t>((e.type86 & 0xFFu) - 26u), n);
  }
  Entity& d = thing(world.g, n);
  // Tests the value from before the decrement, so the drip also lives through the ticks that see 0
  // and ends on the one that sees -1.
  const int32_t before = d.act_life;
  d.act_life -= 1;
  if (before < 0) {
    d.flags |= kEntHidden;
    return;
  }
  if (fix_on(Fix::VN2_FRAME_CAP)) {
    if (d.frame88 < d.frames89) ++d.frame88;
  } else if (d.frame88 < 255) {
    ++d.frame88;
  }
}

}  // namespace ruv::sim
