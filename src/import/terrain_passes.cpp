/*
 * Grows a fractal height field, scales it to bytes, then reworks a height plane and a class plane
 * cell by cell. The field goes through fractal_field and scale_heights; rivers and water levelling
 * edit heights, the mark passes rewrite classes, some of them from heights, and the smoothing and
 * shore passes read the classes to change heights again. Covered cells and shading are derived
 * from the result, so a later height change leaves them stale. The passes keep no state: the
 * planes, and the river stamps carried from walk to walk, belong to the caller.
 */
#include "import/terrain_passes.hpp"

#include <algorithm>

#include "platform/result.hpp"

namespace ruv::import::terrain {

namespace {

// Neighbour offsets (row, column) in the order N, NE, E, SE, S, SW, W, NW.
constexpr int kNeighbour[8][2] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}};

}  // namespace

// k indexes the table unchecked, so it must be 0 to 7. Cell 0 with k = 7 is (-1, -1), which
// cell_at masks to row 255, column 255, cell 65535.
uint32_t neighbour(uint32_t c, int k) { return cell_at(row_of(c) + kNeighbour[k][0], col_of(c) + kNeighbour[k][1]); }

std::vector<int16_t> fractal_field(uint16_t seed, uint16_t off, int16_t raise, uint16_t gnarl) {
  // Held as raw 16-bit words: every sum wraps.
  std::vector<uint16_t> g(kCells, 0);
  g[off] = static_cast<uint16_t>(raise);
  const uint32_t k = (2u * gnarl + 1u) & 0xFFFF;
  TerrainRand rng{seed};
  const int r0 = row_of(off), c0 = col_of(off);
  auto at = [&g](int row, int col) -> uint16_t& { return g[cell_at(row, col)]; };
  for (int level = 7; level >= 0; --level) {
    const int e = 1 << level, f = 2 * e, n = 1 << (7 - level);
    const uint32_t gmod = 64u * static_cast<uint32_t>(e) + 1u;
    const uint32_t b = (0x10000u - 32u * static_cast<uint32_t>(e) - gnarl) & 0xFFFF;
    // b centres the two remainders around 0: with gnarl 10 at level 0, r % 21 + r % 65 - 42 spans
    // -42..42. k is odd even after the mask, so it is never a zero divisor.
    auto noise = [&](uint32_t r) { return r % k + b + r % gmod; };
    auto avg4 = [](uint16_t p, uint16_t q, uint16_t s, uint16_t t) -> uint32_t {
      // The sum wraps to 16 bits before the shift, so large heights change sign: four times 10000
      // is 40000, read as -25536, and the mean becomes -6384.
      const auto sum = static_cast<int16_t>(static_cast<uint16_t>(p + q + s + t));
      return static_cast<uint16_t>(static_cast<int16_t>(sum >> 2));
    };
    auto set = [](uint16_t& v, uint32_t value) { v = static_cast<uint16_t>(value & 0xFFFF); };
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const int r = r0 + i * f, c = c0 + j * f;
        const uint32_t rv = rng.step();
        uint16_t& centre = at(r + e, c + e);
        if (centre == 0) set(centre, noise(rv) + avg4(at(r, c), at(r, c + f), at(r + f, c + f), at(r + f, c)));
      }
    }
    // Needs every centre of this level in place, because a top point reads the centre one row of
    // squares up and a left point the centre one column back, both wrapping. With three points per
    // square, the eight levels visit 65535 cells, all but `off`.
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        const int r = r0 + i * f, c = c0 + j * f;
        const uint32_t r1 = rng.step();
        uint16_t& top = at(r, c + e);
        if (top == 0) set(top, noise(r1) + avg4(at(r, c), at(r + e, c + e), at(r - e, c + e), at(r, c + f)));
        const uint32_t r2 = rng.step();
        uint16_t& left = at(r + e, c);
        if (left == 0) set(left, noise(r2) + avg4(at(r, c), at(r + e, c + e), at(r + e, c - e), at(r + f, c)));
      }
    }
  }
  std::vector<int16_t> field(kCells);
  for (uint32_t i = 0; i < kCells; ++i) field[i] = static_cast<int16_t>(g[i]);
  return field;
}

std::vector<uint8_t> scale_heights(const std::vector<int16_t>& field) {
  RUV_ASSERT(field.size() == kCells);
  int32_t m = -32000;
  for (int16_t v : field) m = std::max<int32_t>(m, v);
  // 12845056 is 196 * 65536, so s is a 16.16 factor, rounded toward 0. A peak of 1000 gives s =
  // 12845, and the peak itself lands on 12845000 >> 16 = 195; a peak of 1024 divides evenly and
  // reaches 196.
  const int32_t s = m == 0 ? 0 : 12845056 / m;
  std::vector<uint8_t> heights(kCells);
  for (uint32_t i = 0; i < kCells; ++i) {
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(field[i]) * s));
    const int32_t h = product >> 16;
    // Bit 15 is the sign of the shifted product, so negative results become 0 before the unsigned
    // minimum could turn them into 196.
    heights[i] = (h & 0x8000) ? 0 : static_cast<uint8_t>(std::min<uint32_t>(static_cast<uint32_t>(h), 196));
  }
  return heights;
}

int cross_slope(const Plane& h, uint32_t c) {
  const uint8_t v[5] = {h[c], h[north(c)], h[south(c)], h[east(c)], h[west(c)]};
  return *std::max_element(v, v + 5) - *std::min_element(v, v + 5);
}

HeightRange window_range(const Plane& h, uint32_t c) {
  int lo = h[c], hi = h[c];
  for (int k = 0; k < 8; ++k) {
    const int v = h[neighbour(c, k)];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi};
}

void carve_river(Plane& h, Plane& t, uint32_t source, uint32_t stamp, std::array<uint32_t, kCells>& visited,
                 std::vector<uint32_t>& course) {
  course.clear();
  uint8_t level = h[source];
  uint32_t at = source;
  for (;;) {
    visited[at] = stamp;
    course.push_back(at);
    // Heights are at most 196 here, so every neighbour off the course is a candidate.
    uint32_t best = kCells;
    // kCells marks that no candidate was found yet; the strict comparison keeps the first of
    // equally low neighbours.
    for (int k = 0; k < 8; ++k) {
      const uint32_t n = neighbour(at, k);
      if (visited[n] == stamp) continue;
      if (best == kCells || h[n] < h[best]) best = n;
    }
    // Only the lowest candidate is tested for water: a higher water cell beside the course does
    // not end the walk.
    if (best == kCells || t[best] == 0) break;
    // The bed never rises downstream: at level 50 a next cell of 60 is cut to 50, while one of 40
    // takes the level down to 40.
    if (level < h[best]) {
      h[best] = level;
    } else {
      level = h[best];
    }
    // Leaves before the cell just lowered joins the course, so that cell keeps its class.
    if (level == 0) break;
    at = best;
  }
  for (uint32_t c : course) t[c] = 0;
}

void level_water(Plane& h, const Plane& t) {
  // Neighbouring quads share cells, so lowering one can unbalance a quad already passed. Heights
  // only fall, hence the sweeps come to an end.
  bool changed = true;
  while (changed) {
    changed = false;
    for (uint32_t c = 0; c < kCells; ++c) {
      const auto q = quad(c);
      if (t[q[0]] != 0 || t[q[1]] != 0 || t[q[2]] != 0 || t[q[3]] != 0) continue;
      const uint8_t lo = std::min({h[q[0]], h[q[1]], h[q[2]], h[q[3]]});
      const uint8_t hi = std::max({h[q[0]], h[q[1]], h[q[2]], h[q[3]]});
      if (lo == hi) continue;
      for (uint32_t n : q) h[n] = lo;
      changed = true;
    }
  }
}

void mark_flat_land(Plane& t, const Plane& h, uint32_t limit) {
  for (uint32_t c = 0; c < kCells; ++c) {
    if (t[c] != 5) continue;
    const auto slope = static_cast<uint32_t>(cross_slope(h, c));
    // With limit 4, slopes 0 to 3 give class 3 and slope 4 gives class 4; with limit 0 no cell
    // becomes 3.
    if (slope <= limit) t[c] = slope == limit ? 4 : 3;
  }
}

void part_flat_from_land(Plane& t) {
  for (uint32_t c = 0; c < kCells; ++c) {
    const auto q = quad(c);
    bool has2 = false, has3 = false, has5 = false;
    for (uint32_t n : q) {
      has2 |= class_of(t, n) == 2;
      has3 |= class_of(t, n) == 3;
      has5 |= class_of(t, n) == 5;
    }
    // A 3 rewritten here counts as a 4 in the overlapping quads reached later.
    if (has2 || !has3 || !has5) continue;
    for (uint32_t n : q)
      if (class_of(t, n) == 3) t[n] = 4;
  }
}

void mark_low_land(Plane& t, const Plane& h, uint8_t height_limit, uint8_t slope_limit) {
  for (uint32_t c = 0; c < kCells; ++c) {
    if (t[c] == 0) continue;
    const HeightRange r = window_range(h, c);
    if (r.hi < height_limit && r.hi - r.lo <= slope_limit) t[c] = 5;
  }
}

void mark_transitions(Plane& t) {
  for (uint32_t c = 0; c < kCells; ++c) {
    const auto q = quad(c);
    bool has0 = false, has3 = false, has5 = false;
    for (uint32_t n : q) {
      has0 |= class_of(t, n) == 0;
      has3 |= class_of(t, n) == 3;
      has5 |= class_of(t, n) == 5;
    }
    // The flags are not refreshed between the three steps: a quad 3, 5, 0, 0 ends as 4, 4, 0, 0,
    // and 0, 5, 2, 5 ends as 0, 4, 4, 4.
    if (has3 && has5)
      for (uint32_t n : q)
        if (class_of(t, n) == 5) t[n] = 4;
    if (has3 && has0)
      for (uint32_t n : q)
        if (class_of(t, n) == 3) t[n] = 4;
    if (has0 && has5)
      for (uint32_t n : q)
        if (class_of(t, n) != 0) t[n] = 4;
  }
}

void mark_plains(Plane& t, const Plane& h, uint8_t height_limit, uint8_t slope_limit) {
  for (uint32_t c = 0; c < kCells; ++c) {
    if (class_of(t, c) != 5) continue;
    const HeightRange r = window_range(h, c);
    if (r.hi >= height_limit || r.hi - r.lo > slope_limit) continue;
    // Class 2 has to be accepted beside 5, or the first cell turned into 2 would bar its
    // neighbours from following.
    bool all = true;
    for (int k = 0; k < 8 && all; ++k) {
      const uint8_t n = class_of(t, neighbour(c, k));
      all = n == 2 || n == 5;
    }
    if (all) t[c] = 2;
  }
}

void take_north_majority(Plane& t) {
  for (uint32_t c = 0; c < kCells; ++c) {
    // The cell's own class is not looked at, so a single water cell ringed by class 5 becomes 5; a
    // ring of water changes nothing.
    const uint8_t n = class_of(t, neighbour(c, 0));
    if (n == 0) continue;
    bool all = true;
    for (int k = 1; k < 8 && all; ++k) all = class_of(t, neighbour(c, k)) == n;
    if (all) t[c] = n;
  }
}

void smooth_heights(Plane& h, const Plane& t) {
  for (uint32_t c = 0; c < kCells; ++c) {
    if (class_of(t, c) == 0) continue;
    const int hi = h[c];
    int lo9 = hi, hi9 = hi, sum = 0;
    for (int k = 0; k < 8; ++k) {
      const int v = h[neighbour(c, k)];
      lo9 = std::min(lo9, v);
      hi9 = std::max(hi9, v);
      sum += v;
    }
    const int avg = sum / 8;
    const int mid = (hi + avg) / 2;
    // The drop to the lowest neighbour comes first; the rise to the highest counts only when that
    // drop is under 5. A cell at 50 among eight 40s has diff 10 and moves to 45; among eight 38s
    // diff is 12 and it moves to 38.
    int diff = hi - lo9;
    if (diff < 5) diff = hi9 - hi;
    if (diff >= 5) h[c] = static_cast<uint8_t>(diff < 11 ? mid : avg);
  }
}

void lower_shores(Plane& h, const Plane& t) {
  for (uint32_t c = 0; c < kCells; ++c) {
    const uint32_t others[3] = {east(c), south_east(c), south(c)};
    // Land neighbours at height 0 do not lower m; only the cell itself, whatever its class, and
    // water neighbours count.
    int m = h[c];
    bool water = false, class4 = false;
    for (uint32_t n : others) {
      if (class_of(t, n) == 0) {
        water = true;
        m = std::min(m, static_cast<int>(h[n]));
      }
      class4 |= class_of(t, n) == 4;
    }
    if (m == 0 && water && class4) {
      h[c] = 0;
      for (uint32_t n : others) h[n] = 0;
    }
  }
}

void mark_covered_cells(Plane& t, const Plane& h, const Plane& tiles) {
  for (uint32_t c = 0; c < kCells; ++c) t[c] = static_cast<uint8_t>(t[c] & ~8);
  for (uint32_t c = 0; c < kCells; ++c) {
    if (window_range(h, c).hi != 0) continue;
    // A tile is chosen from the classes of its quad, so these four are the tiles that have this
    // cell as a corner.
    if (tiles[c] != 0 || tiles[north(c)] != 0 || tiles[west(c)] != 0 || tiles[north_west(c)] != 0) continue;
    t[c] = static_cast<uint8_t>(t[c] | 8);
  }
}

void shade(Plane& out, const Plane& h, bool dark) {
  TerrainRand rng{0};
  for (uint32_t c = 0; c < kCells; ++c) {
    // The difference is kept modulo 256. A drop of 5 gives v = 37, stored as is; a drop of 20
    // gives v = 52 and (20 & 7) | 40 = 44; a rise of 10 gives d = 246, v = 22 and (246 & 3) | 28 =
    // 30.
    const auto d = static_cast<uint8_t>(h[north_west(c)] - h[south_east(c)]);
    int o;
    if (d == 0) {
      // Draws happen only on even diagonals, so changing one height can shift the random shades of
      // all later cells.
      o = rng.step() % 9 + 28;
    } else {
      const int v = static_cast<int8_t>(static_cast<uint8_t>(d + 32));
      if (v <= 27) {
        o = (d & 3) | 28;
      } else if (v <= 40) {
        o = v;
      } else {
        o = (d & 7) | 40;
      }
    }
    out[c] = static_cast<uint8_t>(dark ? 64 - o : o);
  }
}

}  // namespace ruv::import::terrain
