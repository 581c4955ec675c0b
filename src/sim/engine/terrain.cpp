/*
 * Samples and edits the terrain planes, which hold one byte per cell. A cell's height and class
 * belong to its upper-left corner, so a change at one corner touches four tiles: the cell itself
 * and those left, up-left and above. Height and class edits therefore mark these four as pending
 * and end in autotile_rect, which picks tiles from the corner classes and then recomputes shades
 * and the covered flag around them. Paint codes from 8 up skip that pass: they write the tile
 * directly and lock the cell, and retile_rect and strict raises respect the lock.
 */
#include "sim/engine/terrain.hpp"

#include <algorithm>
#include <array>

#include "platform/result.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"

namespace ruv::sim {

namespace {

// The terrain planes with wrapping cell access.
struct Planes {
  // A view and not a copy: writes through it change the world at once. The accessors take unsigned
  // coordinates and wrap them, which is why callers may pass c - 1 for column 0.
  TerrainPlanes& t;
  uint8_t& h(uint32_t c, uint32_t r) { return t.height[cell_at(c, r)]; }
  uint8_t& type(uint32_t c, uint32_t r) { return t.type[cell_at(c, r)]; }
  uint8_t& shade(uint32_t c, uint32_t r) { return t.shading[cell_at(c, r)]; }
  uint8_t& angle(uint32_t c, uint32_t r) { return t.angle[cell_at(c, r)]; }
  uint8_t& ceil(uint32_t c, uint32_t r) { return t.ceiling[cell_at(c, r)]; }
  bool has_ceiling() const { return !t.ceiling.empty(); }
};

Planes planes_of(World& world) {
  TerrainPlanes& t = world.g.t;
  RUV_ASSERT(t.height.size() == kPlaneBytes && t.type.size() == kPlaneBytes && t.shading.size() == kPlaneBytes &&
             t.angle.size() == kPlaneBytes);
  // An empty ceiling plane means the level has none; code that reads the ceiling must ask
  // has_ceiling first.
  RUV_ASSERT(t.ceiling.empty() || t.ceiling.size() == kPlaneBytes);
  return Planes{t};
}

constexpr bool blocks_smoothing(uint8_t type) { return type >= 6 && type <= 34; }

// The row-0 shim: what smoothing reads for the type of a "cell" before the start of the plane,
// indexed by cell index + 257. 22 at the listed indices, 0 elsewhere.
constexpr std::array<uint8_t, 257> kRow0Shim = [] {
  // 22 lies in the range that blocks smoothing, so a listed index keeps cells of row 0 as they
  // are. Index i is read by cell i as its up-left neighbour (i - 257) and by cell i - 1 as the
  // cell above it.
  std::array<uint8_t, 257> r{};
  for (int i : {7, 16, 23, 24, 31, 32, 39, 40, 47, 48, 55, 56, 59, 63, 64, 71, 76, 85, 89, 109, 119, 225, 227}) r[i] = 22;
  return r;
}();

bool row0_shim_switched_off(uint32_t i) {
  // An index listed here reads as 0 while its fix is off. The table's other indices (7, 56, 59,
  // 63, 64 and 71) have no switch.
  switch (i) {
    case 16: case 23: case 24: case 31: case 225: return !fix_on(Fix::VN1_ROW0_SHIM_16_23_24_31_225);
    case 32: case 39: case 40: case 48: case 89: return !fix_on(Fix::VN1_ROW0_SHIM_32_39_40_48_89);
    case 47: case 55: case 76: case 85: return !fix_on(Fix::VN1_ROW0_SHIM_47_55_76_85);
    case 109: return !fix_on(Fix::VN1_ROW0_SHIM_109);
    case 119: return !fix_on(Fix::VN1_ROW0_SHIM_119);
    case 227: return !fix_on(Fix::VN1_ROW0_SHIM_227);
    default: return false;
  }
}

// The shim value for the negative index k (-257 <= k < 0).
uint8_t row0_shim_value(int32_t k) {
  RUV_ASSERT(k >= -257 && k < 0);
  const auto i = static_cast<uint32_t>(k + 257);
  // The order matters: a switched-off index gives 0 even if row0_shim_class has an entry for it,
  // and such an entry in turn wins over the table.
  if (row0_shim_switched_off(i)) return 0;
  for (const ShimEntry& e : row0_shim_class())
    if (e.index == i) return e.class_byte;
  return kRow0Shim[i];
}

// The byte-counted loop of the original code: `count` steps from `start`, counted in a byte (a
// count of 0 runs nothing).
template <class F>
void byte_loop(uint8_t start, uint8_t count, F&& f) {
  // The value wraps as well: start 254 with count 4 visits 254, 255, 0 and 1.
  uint8_t v = start;
  for (uint32_t n = 0; n < count; ++n, ++v) f(v);
}

}  // namespace

// ---- Height sampling and search rings ----

int32_t terrain_height_at(std::span<const uint8_t> plane, uint16_t x, uint16_t y) {
  RUV_ASSERT(plane.size() >= 65536);
  const uint32_t cx = x >> 8;
  const uint32_t cy = y >> 8;
  const int32_t fx = x & 0xFF;
  const int32_t fy = y & 0xFF;
  auto h = [&](uint32_t c, uint32_t r) { return static_cast<int32_t>(plane[cell_at(c, r)]); };
  // Each cell is two flat triangles, and the diagonal between them changes direction with the
  // parity of cx + cy. A height step is 32 units, so a difference times the 0..255 fraction is
  // shifted by 3: in an even cell with corners 10 and 12 along the top, fx 128 and fy 0 give 320 +
  // (256 >> 3) = 352, halfway between 320 and 384.
  if (((cx + cy) & 1u) == 0) {
    if (fx > fy) return h(cx, cy) * 32 + (((h(cx + 1, cy) - h(cx, cy)) * fx + (h(cx + 1, cy + 1) - h(cx + 1, cy)) * fy) >> 3);
    return h(cx, cy) * 32 + (((h(cx + 1, cy + 1) - h(cx, cy + 1)) * fx + (h(cx, cy + 1) - h(cx, cy)) * fy) >> 3);
  }
  if (fx + fy <= 255) return h(cx, cy) * 32 + (((h(cx + 1, cy) - h(cx, cy)) * fx + (h(cx, cy + 1) - h(cx, cy)) * fy) >> 3);
  // The upper triangle of an odd cell weights with 255 - fy (one step short of its neighbours).
  return h(cx, cy + 1) * 32 +
         (((h(cx + 1, cy + 1) - h(cx, cy + 1)) * fx + (h(cx + 1, cy) - h(cx + 1, cy + 1)) * (255 - fy)) >> 3);
}

std::vector<RingOffset> search_grid_offsets(const World& world, int32_t first, int32_t last) {
  std::vector<RingOffset> out;
  // The cast turns a negative first into a large number, so it is refused together with one above
  // 31.
  if (static_cast<uint32_t>(first) > 31) return out;
  const int32_t end = std::min(last, int32_t{31});
  const auto& rings = world.g.assets.rings;
  int32_t ring = first;
  for (;;) {
    RUV_ASSERT(static_cast<size_t>(ring) < rings.size());
    const auto& offsets = rings[static_cast<size_t>(ring)];
    out.insert(out.end(), offsets.begin(), offsets.end());
    // The end is tested after the ring is added, so a last below first still yields ring first.
    // The emptiness check keeps pop_back from taking an offset of an earlier ring, or from running
    // on an empty list.
    if (ring >= end) {
      if (!offsets.empty()) out.pop_back();  // the final offset of the last ring is not walked
      break;
    }
    ++ring;
  }
  return out;
}

void sink_terrain_rings(World& world, uint16_t slot, int32_t first, int32_t last) {
  const Entity& e = thing(world.g, slot);
  // Adding 128 rounds to the nearest cell corner: x 0x1280 gives column 0x13, x 0x127F gives 0x12.
  const uint32_t cx = (uint32_t{e.x} + 128) >> 8;
  const uint32_t cy = (uint32_t{e.y} + 128) >> 8;
  // The high byte of f80 is the thing's reach in cells; it caps the rings whatever the caller asks
  // for.
  const int32_t end = std::min(last, static_cast<int32_t>(e.f80 >> 8));
  for (const RingOffset o : search_grid_offsets(world, first, end)) {
    // A dx of -1 becomes 255, and the mask after the sum brings it back to cx - 1. The result of
    // the raise is ignored, so this walk is never cut short, and with strict off locked cells sink
    // too.
    const auto column = static_cast<uint16_t>((cx + static_cast<uint8_t>(o.dx)) & 255u);
    const auto row = static_cast<uint16_t>((cy + static_cast<uint8_t>(o.dy)) & 255u);
    raise_terrain_cell(world, column, row, -3, false);
  }
}

// ---- Cell operations ----

uint8_t slope_shade(uint8_t a, uint8_t b) {
  // The result stays within 28..47. Differences of -4..8 map straight to 28..40; steeper ones keep
  // only their low bits, so that they still vary: 10 against 20 is -10, whose low two bits are 2,
  // giving 30, and 30 against 10 is 20, giving 44.
  const auto d = static_cast<uint8_t>(a - b);  // the difference as a signed byte, kept in its bits
  const auto s = static_cast<uint8_t>(d + 32);
  if (static_cast<int8_t>(s) < 28) return static_cast<uint8_t>((d & 3u) | 0x1Cu);
  if (s > 40) return static_cast<uint8_t>((d & 7u) | 0x28u);
  return s;
}

uint8_t mound_shade(uint8_t a, uint8_t b) {
  // Unsigned on purpose of the ranges below: a slightly higher b wraps to a large u and gets the
  // flat 32. A difference of 5 gives 37, and one of 20 gives 4 | 40 = 44.
  const auto u = static_cast<uint8_t>(a - b);
  if (u > 95) return 32;
  if (u < 9) return static_cast<uint8_t>(u + 32);
  return static_cast<uint8_t>((u & 7u) | 0x28u);
}

void smooth_cell(World& world, uint16_t cell) {
  Planes p = planes_of(world);
  // Class 0 corners and ground at height 0 are never smoothed.
  if ((p.t.angle[cell] & kAngleClass) == 0 || p.t.height[cell] == 0) return;
  const int32_t c = cell;
  // These are the four tiles that meet at the corner; one blocking tile leaves the height alone.
  // Indices before the plane go to the shim here, while the averaging below wraps them to the
  // plane's end.
  for (int32_t k : {c - 257, c - 256, c - 1, c}) {
    const uint8_t t = k >= 0 ? p.t.type[static_cast<size_t>(k)] : row0_shim_value(k);
    if (blocks_smoothing(t)) return;
  }
  uint32_t sum = 0, count = 0;
  for (int32_t d : {-257, -256, -255, -1, 0, 1, 255, 256, 257}) {
    const auto k = static_cast<uint16_t>(c + d);
    if (blocks_smoothing(p.t.type[k])) continue;
    sum += p.t.height[k];
    ++count;
  }
  if (count == 0) return;
  // The mean is cut to a whole number and written in place, so cells smoothed later read it. The
  // order in which callers visit cells is therefore part of the result.
  p.t.height[cell] = static_cast<uint8_t>(sum / count);
}

void smooth_rect_band(World& world, uint8_t cx, uint8_t cy, uint16_t a, uint16_t b, uint8_t w) {
  auto smooth_at = [&](uint8_t column, uint8_t row) { smooth_cell(world, static_cast<uint16_t>((row << 8) | column)); };
  // Smooths a frame around the rectangle with half-width b and half-height a. With cx 100, b 4 and
  // w 2 the left strip is columns 94..96 and the right one 104..106. The side strips come first;
  // their cells on rows cy - a and cy + a are in reach of the second pass too, and the in-place
  // averaging makes that order count.
  const auto x0 = static_cast<uint8_t>(cx - (b + w));
  if (a != 0) {
    const auto y0 = static_cast<uint8_t>(cy - a);
    for (uint32_t t = 0; t < 2u * a; ++t) {
      const auto row = static_cast<uint8_t>(y0 + t);
      for (uint32_t i = 0; i <= w; ++i) {
        smooth_at(static_cast<uint8_t>(x0 + i), row);
        smooth_at(static_cast<uint8_t>(cx + b + i), row);
      }
    }
  }
  const auto y0 = static_cast<uint8_t>(cy - a - w);
  // 2 * w is taken as a byte, so a w of 128 adds no columns.
  const uint32_t columns = uint32_t{static_cast<uint8_t>(2 * w)} + 2u * b;
  for (uint32_t t = 0; t < columns; ++t) {
    const auto column = static_cast<uint8_t>(x0 + t);
    for (uint32_t i = 0; i <= w; ++i) {
      smooth_at(column, static_cast<uint8_t>(y0 + i));
      smooth_at(column, static_cast<uint8_t>(cy + a + i));
    }
  }
}

void mound_cell_block(World& world, uint16_t cell) {
  Planes p = planes_of(world);
  const uint32_t x = cell & 255u, y = cell >> 8;
  // The cell counts as standing when it and its left neighbour already are tile 8 and no direct
  // neighbour is more than 30 higher. A standing mound is not raised again, so repeated calls do
  // not keep adding 48.
  const int32_t top = p.h(x, y) + 30;
  const bool standing = p.type(x, y) == 8 && p.type(x - 1, y) == 8 && top >= p.h(x - 1, y) && top >= p.h(x + 1, y) &&
                        top >= p.h(x, y + 1) && top >= p.h(x, y - 1);
  // The original raise wraps the height byte: high ground turns into a pit.
  if (!standing) p.h(x, y) = static_cast<uint8_t>(p.h(x, y) + 48u);
  p.type(x, y) = 8;
  p.type(x - 1, y) = 8;
  p.type(x - 1, y - 1) = 8;
  p.type(x, y - 1) = 8;
  // The loops test with != because x - 1 wraps to the largest unsigned value in column 0, where a
  // < test would run no step. They come after the raise, since the shades of the neighbours read
  // the new height.
  for (uint32_t v = y - 1; v != y + 2; ++v) {
    for (uint32_t u = x - 1; u != x + 2; ++u) {
      p.shade(u, v) = mound_shade(p.h(u - 1, v - 1), p.h(u + 1, v + 1));
      p.angle(u, v) = static_cast<uint8_t>(p.angle(u, v) & ~kAngleCovered);
    }
  }
}

CornerShape cell_corner_shape(std::span<const uint8_t> height, uint8_t f0, uint8_t f1, uint16_t cell) {
  const uint32_t x = cell & 255u, y = cell >> 8;
  auto at = [&](uint32_t c, uint32_t r) -> int32_t {
    const uint32_t k = cell_at(c, r);
    RUV_ASSERT(k < height.size());
    return height[k];
  };
  // Corners are numbered clockwise from the cell's own: 0 here, 1 right, 2 down-right, 3 below.
  const int32_t h0 = at(x, y), h1 = at(x + 1, y), h2 = at(x + 1, y + 1), h3 = at(x, y + 1);
  const int32_t m01 = std::max(h0, h1);
  const int32_t m012 = std::max(m01, h2);
  // Highest corner d.
  int32_t d;
  // Strict comparisons give ties to the lower number. The fallback f0 is reached only when all
  // four heights are 0, and it may be any byte, not just a corner number.
  if (m012 < h3) d = 3;
  else if (m01 < h2) d = 2;
  else if (h0 < h1) d = 1;
  else if (h0 != 0) d = 0;
  else d = f0;
  // Second corner e and its height g.
  const int32_t z = (h0 == 0 || d == 0) ? f1 : 0;
  // e is the runner-up and g its height. When corner 0 is itself the highest it must not be its
  // own runner-up, so it enters with height 0, and f1 stands in for e if no other corner is above
  // 0.
  int32_t e, g;
  if (d == 1) {
    if (h0 < h2) { e = 2; g = h2; } else { e = z; g = h0; }
    if (g < h3) { e = 3; g = h3; }
  } else {
    const int32_t v = d != 0 ? h0 : 0;
    if (v < h1) { e = 1; g = h1; } else { e = z; g = v; }
    if (d != 2 && g < h2) { e = 2; g = h2; }
    if (d != 3 && g < h3) { e = 3; g = h3; }
  }
  const int32_t top = std::max(m012, h3);
  CornerShape out;
  // If the two highest corners are less than 8 apart the shape is an edge: 4 for corners 0 and 1,
  // 5 for 1 and 2, 6 for 2 and 3, 7 for 3 and 0. Otherwise it is the single corner d. Heights 20,
  // 15, 5, 5 give d 0 and e 1, a gap of 5 and so shape 4; with 10 in place of 15 the gap is 10 and
  // the shape is 0.
  if (top - g < 8) {
    switch (d) {
      case 0: out.shape = e == 1 ? 4 : 7; break;
      case 1: out.shape = e == 2 ? 5 : 4; break;
      case 2: out.shape = e == 3 ? 6 : 5; break;
      case 3: out.shape = e == 0 ? 7 : 6; break;
      default: out.shape = 0; break;
    }
  } else {
    out.shape = static_cast<uint8_t>(d & 7);
  }
  const int32_t low = std::min(std::min(h0, h1), std::min(h2, h3));
  // Looks at the whole spread, highest to lowest, of at most 8; it is independent of the edge test
  // above.
  out.near_flat = static_cast<uint8_t>(top - low) < 9;
  return out;
}

void retile_rect(World& world, uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1) {
  Planes p = planes_of(world);
  // The marking loops run end - start + 1 times counted in a byte: a span of 255 marks nothing.
  const auto rows = static_cast<uint8_t>(y1 - y0 + 1);
  const auto columns = static_cast<uint8_t>(x1 - x0 + 1);
  byte_loop(y0, rows, [&](uint8_t r) {
    byte_loop(x0, columns, [&](uint8_t c) {
      // Every corner of the rectangle marks the four tiles that meet at it, so the marks reach one
      // column left and one row up. Locked cells are left out, and the tile pass then passes over
      // them.
      const std::array<std::pair<uint32_t, uint32_t>, 4> block{{{c, r}, {c - 1u, r}, {c - 1u, r - 1u}, {c, r - 1u}}};
      for (const auto& [u, v] : block)
        if ((p.angle(u, v) & kAngleLocked) == 0) p.type(u, v) = kTilePending;
    });
  });
  autotile_rect(world, x0, y0, x1, y1);
}

void autotile_rect(World& world, uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1) {
  Planes p = planes_of(world);
  const std::vector<uint16_t>& corners = world.g.retile;
  // Tiles of the pending cells, rows y0 - 1 .. y1 and columns x0 - 1 .. x1.
  byte_loop(static_cast<uint8_t>(y0 - 1), static_cast<uint8_t>(y1 - y0 + 2), [&](uint8_t r) {
    byte_loop(static_cast<uint8_t>(x0 - 1), static_cast<uint8_t>(x1 - x0 + 2), [&](uint8_t c) {
      if (p.type(c, r) != kTilePending) return;
      // The four corner classes are the digits of a base-7 number, in the order own, right,
      // down-right, below. Classes 1, 1, 0, 0 give 343 + 49 = 392.
      const uint32_t index = (p.angle(c, r) & kAngleClass) * 343u + (p.angle(c + 1u, r) & kAngleClass) * 49u +
                             (p.angle(c + 1u, r + 1u) & kAngleClass) * 7u + (p.angle(c, r + 1u) & kAngleClass);
      // A class-7 corner (level planes may hold one) indexes past the table: it counts as a
      // combination no tile claims.
      uint16_t word = kTilePending;
      if (index < kCornerWords) {
        RUV_ASSERT(index < corners.size());
        word = corners[index];
      }
      const auto tile = static_cast<uint8_t>(word & 0xFF);
      p.type(c, r) = tile;
      uint8_t& a = p.angle(c, r);
      // Tiles below 8 draw one of seven variants from the world's generator: a state of 0 steps to
      // 9439, and 9439 % 7 = 3 puts 3 in bits 4..6. The state moves once per such tile, so a
      // change in which cells are pending, or in their order, changes later draws.
      if (tile < 8) {
        world.g.pseudo = static_cast<uint16_t>(world.g.pseudo * 9377u + 9439u);
        a = static_cast<uint8_t>((a & 0x87u) | ((world.g.pseudo % 7u) << 4));
      } else {
        // Other tiles take these bits from the high byte of the corner word and leave the
        // generator alone.
        a = static_cast<uint8_t>((a & 0x87u) + (word >> 8));
      }
    });
  });
  // Shades (and the covered flag) of rows y0 - 1 .. y1 + 1 and columns x0 - 1 .. x1 + 1; a span of
  // 253 columns counts 256 in a byte and shades nothing.
  const bool night = (world.g.vn2_night_shade & 1u) != 0;  // bit 0 of the night flag
  byte_loop(static_cast<uint8_t>(y0 - 1), static_cast<uint8_t>(y1 - y0 + 3), [&](uint8_t r) {
    byte_loop(static_cast<uint8_t>(x0 - 1), static_cast<uint8_t>(x1 - x0 + 3), [&](uint8_t c) {
      // The shade compares the up-left and down-right neighbours, which is why this pass reaches
      // one row and column further than the tiles. It runs second because the tile pass rewrites
      // the same angle bytes.
      const uint8_t s = slope_shade(p.h(c - 1u, r - 1u), p.h(c + 1u, r + 1u));
      // At night the shade is mirrored around 32: 44 becomes 20.
      p.shade(c, r) = night ? static_cast<uint8_t>(64 - s) : s;
      uint8_t& a = p.angle(c, r);
      // Ground that reaches the ceiling pushes it to one below itself: ground 100 under a ceiling
      // of 90 leaves the ceiling at 99 and the cell covered.
      if (p.has_ceiling() && p.h(c, r) >= p.ceil(c, r)) {
        p.ceil(c, r) = static_cast<uint8_t>(p.h(c, r) - 1);
        a = static_cast<uint8_t>(a | kAngleCovered);
      } else {
        a = static_cast<uint8_t>(a & ~kAngleCovered);
      }
    });
  });
}

// ---- Deformation and painting ----

bool raise_terrain_cell(World& world, uint16_t column, uint16_t row, int16_t delta, bool strict) {
  Planes p = planes_of(world);
  const uint32_t c = column & 255u, r = row & 255u;
  const uint32_t cell = cell_at(c, r);
  // The sum is kept unclamped because the class change and the return value below both depend on
  // how far it went.
  const int32_t sum = int32_t{p.t.height[cell]} + delta;
  // A locked cell is not touched in strict mode, and the true result tells deform_terrain_rings to
  // stop.
  if (strict && (p.t.angle[cell] & kAngleLocked) != 0) return true;
  p.t.height[cell] = static_cast<uint8_t>(std::clamp(sum, int32_t{0}, kMaxTerrainHeight));
  // The ceiling moves against the ground: a delta of -3 lifts it by 3, up to 255.
  if (p.has_ceiling()) {
    // No lower clamp: a ceiling driven below 0 keeps its low byte.
    const int32_t ceiling = std::min(int32_t{p.t.ceiling[cell]} - delta, int32_t{255});
    p.t.ceiling[cell] = static_cast<uint8_t>(static_cast<uint32_t>(ceiling));
  }
  uint8_t& a = p.t.angle[cell];
  // Ground above 0 becomes class 1. Ground at or below 0 drops to class 0, unless one of the eight
  // neighbours has class 2, 3 or 5, in which case the cell keeps the class it had.
  if (sum > 0) {
    a = static_cast<uint8_t>((a & ~kAngleClass) | 1u);
  } else {
    bool keeps_class = false;
    for (uint32_t v = r - 1; v != r + 2; ++v) {
      for (uint32_t u = c - 1; u != c + 2; ++u) {
        if (u == c && v == r) continue;
        const uint8_t k = p.angle(u, v) & kAngleClass;
        keeps_class |= k == 2 || k == 3 || k == 5;
      }
    }
    if (!keeps_class) a = static_cast<uint8_t>(a & 0xF0u);
  }
  const auto cb = static_cast<uint8_t>(c), rb = static_cast<uint8_t>(r);
  // The strict path marks through retile_rect, which spares locked tiles. The other path marks all
  // four tiles itself, so locked ones are given a new tile as well.
  if (strict) {
    retile_rect(world, cb, rb, cb, rb);
  } else {
    p.type(c, r) = kTilePending;
    p.type(c - 1, r) = kTilePending;
    p.type(c - 1, r - 1) = kTilePending;
    p.type(c, r - 1) = kTilePending;
    autotile_rect(world, cb, rb, cb, rb);
  }
  // Tests the coordinates as passed, before masking: column 256 edits the same cell as column 0
  // but does not report.
  return column == 0 && row == 0 && (sum < 0 || sum > kMaxTerrainHeight);
}

bool deform_terrain_rings(World& world, uint16_t slot, int32_t last_ring, int16_t delta, bool strict) {
  const Entity& e = thing(world.g, slot);
  const int32_t last = std::min(static_cast<int32_t>(e.f80 >> 8), last_ring);
  const bool latch = fix_on(Fix::VN1_DIG_ABORT_LATCH);
  int32_t column, row;
  // The latch decides which offsets can land on exactly 0. With it the sums are signed, so column
  // 1 with dx -1 is 0; without it dx is 255 and the sum is 256, which edits the same cell but
  // never reports a stop.
  if (latch) {
    column = (static_cast<int16_t>(e.x) + 128) >> 8;
    row = (static_cast<int16_t>(e.y) + 128) >> 8;
  } else {
    column = static_cast<int32_t>((uint32_t{e.x} + 128) >> 8);
    row = static_cast<int32_t>((uint32_t{e.y} + 128) >> 8);
  }
  for (const RingOffset o : search_grid_offsets(world, 0, last)) {
    const int32_t dx = latch ? o.dx : static_cast<uint8_t>(o.dx);
    const int32_t dy = latch ? o.dy : static_cast<uint8_t>(o.dy);
    // Column and row go on as 16-bit values: only (0, 0) exactly can report a stop off a clamp.
    const bool stop = raise_terrain_cell(world, static_cast<uint16_t>(column + dx), static_cast<uint16_t>(row + dy),
                                         delta, strict);
    // Without latch and strict the report is ignored and the walk covers all its rings. Cells
    // already changed before a stop stay changed.
    if (stop && (latch || strict)) return true;
  }
  return false;
}

namespace {

// Tiles of paint codes 10..22 for corner shapes 0..7 (near-flat rows where the code has them).
struct PaintRow {
  std::array<uint8_t, 8> steep;
  std::array<uint8_t, 8> flat;
};
constexpr PaintRow both(std::array<uint8_t, 8> t) { return {t, t}; }

// Indexed by code - 10. The empty rows for 15, 18 and 19 only hold their places; removing one
// would shift every later code.
constexpr std::array<PaintRow, 13> kPaintRows = {{
    both({16, 16, 16, 16, 15, 15, 15, 15}),                                     // 10
    {{30, 30, 30, 29, 31, 29, 29, 29}, {30, 30, 30, 30, 29, 29, 29, 29}},       // 11
    {{33, 33, 33, 33, 34, 32, 32, 32}, {33, 33, 33, 33, 32, 32, 32, 32}},       // 12
    {{19, 19, 19, 19, 20, 18, 18, 18}, {19, 19, 19, 19, 18, 18, 18, 18}},       // 13
    {{19, 19, 19, 19, 20, 18, 18, 18}, {33, 33, 33, 33, 32, 32, 32, 32}},       // 14
    both({}),                                                                   // 15 (fixed tile)
    both({27, 27, 27, 27, 26, 26, 26, 26}),                                     // 16
    both({21, 21, 21, 21, 22, 22, 22, 22}),                                     // 17
    both({}),                                                                   // 18 (by parity)
    both({}),                                                                   // 19 (by parity)
    both({10, 10, 10, 10, 10, 10, 10, 10}),                                     // 20
    both({11, 11, 11, 11, 11, 11, 11, 11}),                                     // 21
    both({12, 12, 12, 12, 12, 12, 12, 12}),                                     // 22
}};

uint8_t paint_tile(uint8_t code, CornerShape s, uint32_t x, uint32_t y) {
  // Codes 18 and 19 alternate two tiles like a chessboard and give tile 0 for the single-corner
  // shapes 0..3. The others use the table, so the code must be 10..22 here: code 13 with shape 4
  // gives 20 on steep ground and 18 on near-flat ground.
  const bool even = ((x + y) & 1u) == 0;
  const bool high = s.shape >= 4;
  if (code == 18) return high ? (even ? 24 : 23) : 0;
  if (code == 19) return high ? (even ? 23 : 25) : 0;
  const PaintRow& row = kPaintRows[code - 10u];
  return (s.near_flat ? row.flat : row.steep)[s.shape & 7u];
}

}  // namespace

void paint_cell_by_code(World& world, uint8_t a, uint8_t b, uint16_t cell, uint8_t code) {
  Planes p = planes_of(world);
  const uint32_t x = cell & 255u, y = cell >> 8;
  // Codes 0..7 set the corner's class and let the tiles follow from it. They return before the
  // lock step, so the cell stays open to later retiling.
  if (code <= 7) {
    p.angle(x, y) = static_cast<uint8_t>((p.angle(x, y) & 0xF0u) | code);
    retile_rect(world, static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    return;
  }
  auto tile_by_shape = [&](uint8_t f0) {
    const CornerShape s = cell_corner_shape(p.t.height, f0, b, static_cast<uint16_t>(cell));
    const uint8_t tile = paint_tile(code, s, x, y);
    static constexpr std::array<uint8_t, 4> kVariant = {0, 5, 3, 6};
    // Shapes that differ by 4 share a variant: shape 6 uses entry 2, which is 3. Tile 0 always
    // gets variant 0.
    const uint8_t variant = tile == 0 ? 0 : kVariant[s.shape & 3u];
    p.type(x, y) = tile;
    p.angle(x, y) = static_cast<uint8_t>((p.angle(x, y) & ~kAngleVariant) | (variant << 4));
  };
  if (code == 8 || code == 9) {
    p.type(x, y) = code;
  } else if (code == 15) {
    p.type(x, y) = 11;
  } else if (code == 16) {
    const uint8_t tile = p.type(x, y);
    // Existing tiles 10, 11 and 12 survive code 16. For the others the present tile, not a, is the
    // fallback for the highest corner, which matters only where all four heights are 0.
    if (tile != 10 && tile != 11 && tile != 12) tile_by_shape(tile);
  } else if (code <= 22) {
    tile_by_shape(a);
  }
  // Lock step: the cell keeps its tile from now on; it and the cells right, down-right and below
  // lose their covered flag.
  p.angle(x, y) = static_cast<uint8_t>((p.angle(x, y) | kAngleLocked) & ~kAngleCovered);
  const std::array<std::pair<uint32_t, uint32_t>, 3> neighbours{{{x + 1, y}, {x + 1, y + 1}, {x, y + 1}}};
  for (const auto& [u, v] : neighbours) p.angle(u, v) = static_cast<uint8_t>(p.angle(u, v) & ~kAngleCovered);
}

// ---- Second-game cell operations ----

namespace {

}  // namespace

void sync_cell_ceiling(World& world, uint16_t index) {
  Planes p = planes_of(world);
  if (!p.has_ceiling()) return;
  uint8_t& a = p.t.angle[index];
  // The same rule as in autotile_rect, for one cell: ground below the ceiling clears the covered
  // flag, and ground at or above it pushes the ceiling down.
  if (p.t.height[index] < p.t.ceiling[index]) {
    a = static_cast<uint8_t>(a & ~kAngleCovered);
  } else {
    p.t.ceiling[index] = static_cast<uint8_t>(p.t.height[index] - 1u);
    a = static_cast<uint8_t>(a | kAngleCovered);
  }
}

CornerShape classify_cell_corners(std::span<const uint8_t> height, uint8_t second_fallback, uint8_t high_fallback,
                                  uint8_t x, uint8_t y) {
  // Without the fix the highest corner falls back to 0 and high_fallback has no effect. Mind the
  // order of the parameters: the second corner's fallback comes first.
  const uint8_t high = fix_on(Fix::VN2_PAINT_RESIDUE_TYPE) ? high_fallback : 0;
  return cell_corner_shape(height, high, second_fallback, static_cast<uint16_t>((y << 8) | x));
}

uint8_t rect_edge_min_height(std::span<const uint8_t> height, uint8_t x0, uint8_t y0, uint32_t h, uint32_t w) {
  RUV_ASSERT(height.size() == kPlaneBytes);
  // The start value also caps the result: higher ground still returns 250, and so does a rectangle
  // with h and w both 0, which reads no cell.
  uint8_t low = 250;
  auto take = [&](uint32_t c, uint32_t r) { low = std::min(low, height[cell_at(c, r)]); };
  // Cells wrap, so a side longer than the map reads no cell that one lap does not (a snapshot's
  // volcano radius can make a side of billions).
  constexpr uint32_t kLap = 256;
  for (uint32_t i = 0; i < std::min(w, kLap); ++i) {
    take(x0 + i, y0);
    take(x0 + i, y0 + h);
  }
  for (uint32_t j = 0; j < std::min(h, kLap); ++j) {
    take(x0 + w, y0 + j);
    take(x0, y0 + j);
  }
  return low;
}

void set_cell_height(World& world, uint8_t column, uint8_t row, int32_t value, bool force) {
  Planes p = planes_of(world);
  const uint32_t c = column, r = row;
  p.h(c, r) = static_cast<uint8_t>(std::clamp(value, int32_t{0}, int32_t{255}));
  uint8_t& a = p.angle(c, r);
  // This must read the tile before the marking below overwrites it with kTilePending.
  if (force || is_basin_tile(p.type(c, r))) a = static_cast<uint8_t>((a & ~kAngleClass) | 1u);
  // Comes after the class 1 step and can undo it: at 0 or below the class is cleared even with
  // force, unless a neighbour has class 2, 3 or 5.
  if (value <= 0) {
    bool keeps_class = false;
    static constexpr std::array<std::pair<int32_t, int32_t>, 8> kAround{
        {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
    for (const auto& [dx, dy] : kAround) {
      const uint8_t k = p.angle(c + static_cast<uint32_t>(dx), r + static_cast<uint32_t>(dy)) & kAngleClass;
      keeps_class |= k == 2 || k == 3 || k == 5;
    }
    if (!keeps_class) a = static_cast<uint8_t>(a & 0xF0u);
  }
  p.type(c, r) = kTilePending;
  p.type(c - 1, r) = kTilePending;
  p.type(c - 1, r - 1) = kTilePending;
  p.type(c, r - 1) = kTilePending;
  autotile_rect(world, column, row, column, row);
}

void paint_cell_type(World& world, uint8_t second_fallback, uint8_t x, uint8_t y, uint8_t type, uint8_t high_fallback) {
  Planes p = planes_of(world);
  // As in paint_cell_by_code, these codes change the class only and leave the cell unlocked.
  if (type <= 7) {
    p.angle(x, y) = static_cast<uint8_t>((p.angle(x, y) & 0xF0u) | type);
    retile_rect(world, x, y, x, y);
    return;
  }
  auto tile_by_shape = [&] {
    const CornerShape s = classify_cell_corners(p.t.height, second_fallback, high_fallback, x, y);
    const uint8_t tile = paint_tile(type, s, x, y);
    static constexpr std::array<uint8_t, 4> kVariant = {0, 5, 3, 6};
    const uint8_t variant = tile == 0 ? 0 : kVariant[s.shape & 3u];
    p.type(x, y) = tile;
    p.angle(x, y) = static_cast<uint8_t>((p.angle(x, y) & ~kAngleVariant) | (variant << 4));
  };
  if (type == 8 || type == 9) {
    p.type(x, y) = type;
  } else if (type == 15) {
    p.type(x, y) = 11;
  } else if (type == 16) {
    const uint8_t tile = p.type(x, y);
    // Unlike the first-game painter, code 16 uses high_fallback here, not the present tile.
    if (tile != 10 && tile != 11 && tile != 12) tile_by_shape();
  } else if (type <= 22) {
    tile_by_shape();
  }
  p.angle(x, y) = static_cast<uint8_t>(p.angle(x, y) | kAngleLocked);
  const std::array<std::pair<uint32_t, uint32_t>, 4> corners{{{x, y}, {x + 1u, y}, {x + 1u, y + 1u}, {x, y + 1u}}};
  for (const auto& [u, v] : corners) {
    // With a ceiling plane the flag is worked out again from the heights at each of the cell's
    // four corners, which may also lower the ceiling; without one it is simply cleared.
    if (p.has_ceiling()) sync_cell_ceiling(world, static_cast<uint16_t>(cell_at(u, v)));
    else p.angle(u, v) = static_cast<uint8_t>(p.angle(u, v) & ~kAngleCovered);
  }
}

}  // namespace ruv::sim
