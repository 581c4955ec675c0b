#include "import/vn2_terrain.hpp"

#include <algorithm>
#include <memory>

namespace ruv::import {

namespace {

constexpr uint32_t kCells = 65536;

// Corner classes (top-left, top-right, bottom-right, bottom-left) of the tiles 35 to 147.
constexpr uint8_t kTransitionTiles[][4] = {
    // clang-format off
    {6,0,1,4}, {1,1,0,0}, {1,0,0,0}, {1,0,1,0}, {0,1,1,1}, {6,6,4,4}, {6,4,6,4}, {6,4,6,6}, {4,6,4,4}, {4,4,0,0},  // 35
    {4,0,0,0}, {0,4,4,4}, {0,4,0,4}, {1,3,3,3}, {1,3,1,3}, {3,1,1,1}, {1,1,3,3}, {5,1,1,1}, {1,1,5,5}, {1,5,1,5},  // 45
    {1,5,5,5}, {2,5,2,5}, {5,2,2,2}, {2,5,5,5}, {5,5,2,2}, {4,4,3,3}, {4,3,3,3}, {3,4,3,4}, {3,4,4,4}, {4,5,5,5},  // 55
    {5,4,4,4}, {5,4,5,4}, {4,4,5,5}, {1,2,1,2}, {2,1,1,1}, {1,2,2,2}, {1,1,2,2}, {4,1,1,1}, {1,4,1,4}, {1,4,4,4},  // 65
    {1,1,4,4}, {1,6,1,1}, {6,6,1,1}, {6,1,6,1}, {6,1,6,6}, {6,6,0,0}, {6,0,6,0}, {6,0,6,6}, {0,6,0,0}, {2,1,5,1},  // 75
    {1,1,5,2}, {5,1,5,2}, {2,1,2,5}, {2,2,1,5}, {5,5,1,2}, {3,3,4,1}, {4,3,4,1}, {1,1,4,3}, {1,4,4,3}, {3,4,3,1},  // 85
    {1,3,1,4}, {1,6,4,6}, {1,6,1,4}, {1,6,6,4}, {1,4,6,4}, {1,6,4,1}, {1,6,4,4}, {6,4,0,4}, {0,4,6,6}, {0,4,0,6},  // 95
    {0,0,4,6}, {0,6,4,4}, {6,0,6,4}, {6,0,6,1}, {1,0,6,0}, {1,6,0,0}, {1,6,6,0}, {1,6,1,0}, {1,1,0,6}, {1,0,4,0},  // 105
    {1,4,0,4}, {1,4,0,0}, {1,1,4,0}, {4,1,0,4}, {1,4,1,0}, {1,5,5,4}, {4,5,4,1}, {1,1,4,5}, {1,5,4,5}, {1,4,1,5},  // 115
    {1,4,4,5}, {1,6,0,4}, {6,1,0,4}, {6,6,5,5}, {6,5,6,5}, {6,5,6,6}, {5,6,5,5}, {6,6,3,3}, {6,3,6,3}, {6,3,6,6},  // 125
    {3,6,3,3}, {1,5,5,6}, {6,5,6,1}, {1,1,6,5}, {1,5,6,5}, {1,6,1,5}, {1,6,6,5}, {1,3,3,6}, {6,3,6,1}, {1,1,6,3},  // 135
    {1,3,6,3}, {1,6,1,3}, {1,6,6,3},                                                                                // 145
    // clang-format on
};
constexpr uint8_t kFirstTransitionTile = 35;
static_assert(std::size(kTransitionTiles) == 113);

// The eight arrangements of a tile: which corner of the tile lands on TL, TR, BR, BL, and the
// orientation bits that say so.
struct Arrangement {
  uint8_t corner[4];
  uint8_t orientation;
};
constexpr Arrangement kArrangements[8] = {
    {{0, 1, 2, 3}, 0x00}, {{1, 0, 3, 2}, 0x10}, {{2, 3, 0, 1}, 0x30}, {{3, 2, 1, 0}, 0x20},
    {{1, 2, 3, 0}, 0x60}, {{2, 1, 0, 3}, 0x70}, {{3, 0, 1, 2}, 0x50}, {{0, 3, 2, 1}, 0x40},
};

constexpr uint32_t cell(int row, int col) {
  return (static_cast<uint32_t>(row & 0xFF) << 8) | static_cast<uint32_t>(col & 0xFF);
}
constexpr int row_of(uint32_t c) { return static_cast<int>(c >> 8); }
constexpr int col_of(uint32_t c) { return static_cast<int>(c & 0xFF); }

// Neighbour offsets (row, column) in the order N, NE, E, SE, S, SW, W, NW.
constexpr int kNeighbour[8][2] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}};

uint32_t neighbour(uint32_t c, int k) { return cell(row_of(c) + kNeighbour[k][0], col_of(c) + kNeighbour[k][1]); }
uint32_t north(uint32_t c) { return cell(row_of(c) - 1, col_of(c)); }
uint32_t south(uint32_t c) { return cell(row_of(c) + 1, col_of(c)); }
uint32_t east(uint32_t c) { return cell(row_of(c), col_of(c) + 1); }
uint32_t west(uint32_t c) { return cell(row_of(c), col_of(c) - 1); }
uint32_t south_east(uint32_t c) { return cell(row_of(c) + 1, col_of(c) + 1); }
uint32_t north_west(uint32_t c) { return cell(row_of(c) - 1, col_of(c) - 1); }

// x <- x * 9377 + 9439, in 16 bits; a step yields the new state.
struct Rand16 {
  uint16_t x;
  uint16_t step() {
    x = static_cast<uint16_t>(static_cast<uint32_t>(x) * 9377u + 9439u);
    return x;
  }
};
// The same recurrence in 32 bits (cave ceilings).
struct Rand32 {
  uint32_t s;
  uint32_t step() {
    s = s * 9377u + 9439u;
    return s;
  }
};
constexpr uint32_t kCaveSeed = 37487429;

using Plane = std::array<uint8_t, kCells>;

struct Work {
  Plane h{};  // heights
  Plane t{};  // class byte: class, flag, orientation
  Plane a{};  // tile numbers
  Plane c{};  // shading
  Plane e{};  // ceiling
  std::array<uint32_t, kCells> visited{};  // river number that last visited the cell
};

uint8_t cls(const Plane& t, uint32_t c) { return static_cast<uint8_t>(t[c] & 7); }

// Maximum minus minimum height over the cell and its N, S, E, W neighbours.
int relief5(const Plane& h, uint32_t c) {
  const uint8_t v[5] = {h[c], h[north(c)], h[south(c)], h[east(c)], h[west(c)]};
  return *std::max_element(v, v + 5) - *std::min_element(v, v + 5);
}

struct MinMax {
  int lo;
  int hi;
};
// Minimum and maximum height over the cell and its eight neighbours.
MinMax range9(const Plane& h, uint32_t c) {
  int lo = h[c], hi = h[c];
  for (int k = 0; k < 8; ++k) {
    const int v = h[neighbour(c, k)];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi};
}

// The quad of a cell: itself, E, SE, S.
std::array<uint32_t, 4> quad(uint32_t c) { return {c, east(c), south_east(c), south(c)}; }

void make_rivers(Work& w, const Vn2LevelRecord& rec, Rand16& rng) {
  const int32_t rivers = static_cast<int32_t>(rec.river);
  const uint8_t min_source = static_cast<uint8_t>(rec.lriver & 0xFF);
  std::vector<uint32_t> course;
  // Each river turns at least its source into water, so at most kCells rivers can be made
  // before every source candidate fails.
  for (int32_t river = 1; river <= rivers; ++river) {
    uint32_t source = kCells;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      uint32_t candidate = rng.step();
      if (candidate == 65535) candidate = 0;
      if (w.h[candidate] > min_source && w.t[candidate] != 0) {
        source = candidate;
        break;
      }
    }
    if (source == kCells) return;

    const uint32_t stamp = static_cast<uint32_t>(river);
    course.clear();
    uint8_t b = w.h[source];
    uint32_t at = source;
    for (;;) {
      w.visited[at] = stamp;
      course.push_back(at);
      uint32_t best = kCells;
      for (int k = 0; k < 8; ++k) {
        const uint32_t n = neighbour(at, k);
        if (w.visited[n] == stamp) continue;
        if (best == kCells || w.h[n] < w.h[best]) best = n;
      }
      if (best == kCells || w.t[best] == 0) break;
      if (b < w.h[best]) {
        w.h[best] = b;
      } else {
        b = w.h[best];
      }
      if (b == 0) break;
      at = best;
    }
    for (uint32_t c : course) w.t[c] = 0;
  }
}

void flatten_water(Work& w) {
  bool changed = true;
  while (changed) {
    changed = false;
    for (uint32_t c = 0; c < kCells; ++c) {
      const auto q = quad(c);
      if (w.t[q[0]] != 0 || w.t[q[1]] != 0 || w.t[q[2]] != 0 || w.t[q[3]] != 0) continue;
      const uint8_t lo = std::min({w.h[q[0]], w.h[q[1]], w.h[q[2]], w.h[q[3]]});
      const uint8_t hi = std::max({w.h[q[0]], w.h[q[1]], w.h[q[2]], w.h[q[3]]});
      if (lo == hi) continue;
      for (uint32_t n : q) w.h[n] = lo;
      changed = true;
    }
  }
}

void classify(Work& w, const Vn2LevelRecord& rec) {
  Plane& t = w.t;
  const Plane& h = w.h;
  const uint8_t snflt = static_cast<uint8_t>(rec.snflt & 0xFF);
  const uint8_t bhlin = static_cast<uint8_t>(rec.bhlin & 0xFF);
  const uint8_t sourc = static_cast<uint8_t>(rec.sourc & 0xFF);
  const uint8_t rkste = static_cast<uint8_t>(rec.rkste & 0xFF);
  const uint8_t bhflt = static_cast<uint8_t>(rec.bhflt & 0xFF);

  // Relief within snlin: gentle land.
  for (uint32_t c = 0; c < kCells; ++c) {
    if (t[c] != 5) continue;
    const int relief = relief5(h, c);
    if (relief <= rec.snlin) t[c] = relief == rec.snlin ? 4 : 3;
  }
  // Class 3 meeting class 5 in a quad without class 2.
  for (uint32_t c = 0; c < kCells; ++c) {
    const auto q = quad(c);
    bool has2 = false, has3 = false, has5 = false;
    for (uint32_t n : q) {
      has2 |= cls(t, n) == 2;
      has3 |= cls(t, n) == 3;
      has5 |= cls(t, n) == 5;
    }
    if (has2 || !has3 || !has5) continue;
    for (uint32_t n : q)
      if (cls(t, n) == 3) t[n] = 4;
  }
  // Low ground.
  for (uint32_t c = 0; c < kCells; ++c) {
    if (t[c] == 0) continue;
    const MinMax r = range9(h, c);
    if (r.hi < snflt && r.hi - r.lo <= bhlin) t[c] = 5;
  }
  // Quad borders.
  for (uint32_t c = 0; c < kCells; ++c) {
    const auto q = quad(c);
    bool has0 = false, has3 = false, has5 = false;
    for (uint32_t n : q) {
      has0 |= cls(t, n) == 0;
      has3 |= cls(t, n) == 3;
      has5 |= cls(t, n) == 5;
    }
    if (has3 && has5)
      for (uint32_t n : q)
        if (cls(t, n) == 5) t[n] = 4;
    if (has3 && has0)
      for (uint32_t n : q)
        if (cls(t, n) == 3) t[n] = 4;
    if (has0 && has5)
      for (uint32_t n : q)
        if (cls(t, n) != 0) t[n] = 4;
  }
  // Plains.
  for (uint32_t c = 0; c < kCells; ++c) {
    if (cls(t, c) != 5) continue;
    const MinMax r = range9(h, c);
    if (r.hi >= snflt || r.hi - r.lo > bhlin) continue;
    bool all = true;
    for (int k = 0; k < 8 && all; ++k) {
      const uint8_t n = cls(t, neighbour(c, k));
      all = n == 2 || n == 5;
    }
    if (all) t[c] = 2;
  }
  // High flats.
  for (uint32_t c = 0; c < kCells; ++c) {
    if (h[c] > sourc && t[c] != 0 && relief5(h, c) < rkste) t[c] = 6;
  }
  // Steep ground.
  for (uint32_t c = 0; c < kCells; ++c) {
    if (t[c] != 0 && relief5(h, c) >= bhflt) t[c] = 1;
  }
  // Isolated class 6.
  for (uint32_t c = 0; c < kCells; ++c) {
    if (cls(t, c) != 6) continue;
    bool near2 = false;
    bool seen[8] = {};
    for (int k = 0; k < 8; ++k) {
      const uint8_t n = cls(t, neighbour(c, k));
      near2 |= n == 2;
      seen[n] = true;
    }
    if (near2 || seen[3] + seen[4] + seen[5] >= 2) t[c] = 1;
  }
  // Majority of the N neighbour.
  for (uint32_t c = 0; c < kCells; ++c) {
    const uint8_t n = cls(t, neighbour(c, 0));
    if (n == 0) continue;
    bool all = true;
    for (int k = 1; k < 8 && all; ++k) all = cls(t, neighbour(c, k)) == n;
    if (all) t[c] = n;
  }
}

void smooth_heights(Work& w) {
  Plane& h = w.h;
  for (uint32_t c = 0; c < kCells; ++c) {
    if (cls(w.t, c) == 0) continue;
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
    int diff = hi - lo9;
    if (diff < 5) diff = hi9 - hi;
    if (diff >= 5) h[c] = static_cast<uint8_t>(diff < 11 ? mid : avg);
  }
}

void lower_shores(Work& w) {
  Plane& h = w.h;
  for (uint32_t c = 0; c < kCells; ++c) {
    const uint32_t others[3] = {east(c), south_east(c), south(c)};
    int m = h[c];
    bool water = false, class4 = false;
    for (uint32_t n : others) {
      if (cls(w.t, n) == 0) {
        water = true;
        m = std::min(m, static_cast<int>(h[n]));
      }
      class4 |= cls(w.t, n) == 4;
    }
    if (m == 0 && water && class4) {
      h[c] = 0;
      for (uint32_t n : others) h[n] = 0;
    }
  }
}

void lay_tiles(Work& w, Rand16& rng) {
  static const Vn2TileChoices choices = build_vn2_tile_choices();
  for (uint32_t c = 0; c < kCells; ++c) {
    const auto q = quad(c);
    const size_t key = cls(w.t, q[0]) * 343u + cls(w.t, q[1]) * 49u + cls(w.t, q[2]) * 7u + cls(w.t, q[3]);
    const uint32_t count = choices.count[key];
    if (count == 0) {
      w.a[c] = 1;
      continue;
    }
    uint32_t i = rng.step() % (count + 1);
    if (i == count) i = 0;
    const Vn2TileChoice& pick = choices.entries[key][i];
    w.a[c] = pick.tile;
    w.t[c] = static_cast<uint8_t>(cls(w.t, c) + pick.orientation);
  }
}

// Sets E = H - 1 with the flag where the ceiling would not clear the ground.
void cover_low_ceilings(Work& w) {
  for (uint32_t c = 0; c < kCells; ++c) {
    if (w.e[c] <= w.h[c]) {
      w.e[c] = static_cast<uint8_t>(w.h[c] - 1);
      w.t[c] = static_cast<uint8_t>(w.t[c] | 8);
    } else {
      w.t[c] = static_cast<uint8_t>(w.t[c] & ~8);
    }
  }
}

void make_ceilings(Work& w, const Vn2LevelRecord& rec) {
  if (rec.map_type == Vn2MapType::cave) {
    for (uint32_t c = 0; c < kCells; ++c) {
      w.e[c] = rec.basic_height > w.h[c] ? static_cast<uint8_t>(rec.basic_height - w.h[c]) : 0;
    }
    cover_low_ceilings(w);
    Rand32 cave{kCaveSeed};
    for (uint32_t c = 0; c < kCells; ++c) {
      if (w.t[c] & 8) continue;
      const int v = w.e[c] + static_cast<int>(cave.step() % 7) - 3;
      w.e[c] = static_cast<uint8_t>(std::clamp(v, 0, 254));
    }
    cover_low_ceilings(w);
    return;
  }
  for (uint32_t c = 0; c < kCells; ++c) w.t[c] = static_cast<uint8_t>(w.t[c] & ~8);
  for (uint32_t c = 0; c < kCells; ++c) {
    if (range9(w.h, c).hi != 0) continue;
    if (w.a[c] != 0 || w.a[north(c)] != 0 || w.a[west(c)] != 0 || w.a[north_west(c)] != 0) continue;
    w.t[c] = static_cast<uint8_t>(w.t[c] | 8);
  }
}

void shade(Work& w, Vn2MapType map_type) {
  const bool dark = map_type == Vn2MapType::night || map_type == Vn2MapType::cave;
  Rand16 rng{0};
  for (uint32_t c = 0; c < kCells; ++c) {
    const uint8_t d = static_cast<uint8_t>(w.h[north_west(c)] - w.h[south_east(c)]);
    int o;
    if (d == 0) {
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
    w.c[c] = static_cast<uint8_t>(dark ? 64 - o : o);
  }
}

}  // namespace

Vn2TileChoices build_vn2_tile_choices() {
  Vn2TileChoices table;
  auto enter = [&table](uint8_t tile, const uint8_t (&corners)[4]) {
    for (const Arrangement& arr : kArrangements) {
      const size_t key = corners[arr.corner[0]] * 343u + corners[arr.corner[1]] * 49u + corners[arr.corner[2]] * 7u +
                         corners[arr.corner[3]];
      uint8_t& n = table.count[key];
      if (n >= kVn2ChoicesPerKey) continue;
      table.entries[key][n] = Vn2TileChoice{tile, arr.orientation};
      ++n;
    }
  };
  for (uint8_t tile = 0; tile <= 6; ++tile) {
    const uint8_t uniform[4] = {tile, tile, tile, tile};
    enter(tile, uniform);
  }
  for (size_t i = 0; i < std::size(kTransitionTiles); ++i) {
    enter(static_cast<uint8_t>(kFirstTransitionTile + i), kTransitionTiles[i]);
  }
  return table;
}

std::vector<int16_t> vn2_height_field(uint16_t seed, uint16_t off, int16_t raise, uint16_t gnarl) {
  // Held as raw 16-bit words: every sum wraps.
  std::vector<uint16_t> g(kCells, 0);
  g[off] = static_cast<uint16_t>(raise);
  const uint32_t k = (2u * gnarl + 1u) & 0xFFFF;
  Rand16 rng{seed};
  const int r0 = row_of(off), c0 = col_of(off);
  auto at = [&g](int row, int col) -> uint16_t& { return g[cell(row, col)]; };
  for (int level = 7; level >= 0; --level) {
    const int e = 1 << level, f = 2 * e, n = 1 << (7 - level);
    const uint32_t gmod = 64u * static_cast<uint32_t>(e) + 1u;
    const uint32_t b = (0x10000u - 32u * static_cast<uint32_t>(e) - gnarl) & 0xFFFF;
    auto noise = [&](uint32_t r) { return r % k + b + r % gmod; };
    auto avg4 = [](uint16_t p, uint16_t q, uint16_t s, uint16_t t) -> uint32_t {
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

std::vector<uint8_t> vn2_scale_heights(const std::vector<int16_t>& field) {
  RUV_ASSERT(field.size() == kCells);
  int32_t m = -32000;
  for (int16_t v : field) m = std::max<int32_t>(m, v);
  const int32_t s = m == 0 ? 0 : 12845056 / m;
  std::vector<uint8_t> heights(kCells);
  for (uint32_t i = 0; i < kCells; ++i) {
    const auto product = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(field[i]) * s));
    const int32_t h = product >> 16;
    heights[i] = (h & 0x8000) ? 0 : static_cast<uint8_t>(std::min<uint32_t>(static_cast<uint32_t>(h), 196));
  }
  return heights;
}

Vn2TerrainPlanes decode_vn2_terrain(const Vn2LevelRecord& rec) {
  auto w = std::make_unique<Work>();
  const std::vector<uint8_t> heights = vn2_scale_heights(vn2_height_field(rec.seed, rec.off, rec.raise, rec.gnarl));
  for (uint32_t c = 0; c < kCells; ++c) {
    w->h[c] = heights[c];
    w->t[c] = heights[c] != 0 ? 5 : 0;
  }
  Rand16 rng{rec.seed};
  make_rivers(*w, rec, rng);
  flatten_water(*w);
  classify(*w, rec);
  smooth_heights(*w);
  lower_shores(*w);
  lay_tiles(*w, rng);
  make_ceilings(*w, rec);
  shade(*w, rec.map_type);

  Vn2TerrainPlanes out;
  out.height.assign(w->h.begin(), w->h.end());
  out.type.assign(w->a.begin(), w->a.end());
  out.shading.assign(w->c.begin(), w->c.end());
  out.angle.assign(w->t.begin(), w->t.end());
  out.ceiling.assign(w->e.begin(), w->e.end());
  return out;
}

}  // namespace ruv::import
