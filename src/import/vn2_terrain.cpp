/*
 * Builds the five planes of a level by running a fixed sequence of passes over one shared work
 * area. Heights come first, and each cell starts as class 0 at height zero or class 5 above it;
 * rivers, class rules, smoothing, tiles, ceilings and shading then build on what the passes before
 * them left. Rivers and tile choices draw from the same random stream, so a changed order or an
 * extra draw alters everything after it.
 */
#include "import/vn2_terrain.hpp"

#include <algorithm>
#include <memory>

#include "import/terrain_passes.hpp"

namespace ruv::import {

namespace {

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
// An entry's position gives its tile number, so a lost or added entry would shift all the tiles
// behind it; index 112 is tile 147.
static_assert(std::size(kTransitionTiles) == 113);

// The eight arrangements of a tile: which corner of the tile lands on TL, TR, BR, BL, and the
// orientation bits that say so.
struct Vn2Arrangement {
  uint8_t corner[4];
  uint8_t orientation;
};
constexpr Vn2Arrangement kArrangements[8] = {
    {{0, 1, 2, 3}, 0x00}, {{1, 0, 3, 2}, 0x10}, {{2, 3, 0, 1}, 0x30}, {{3, 2, 1, 0}, 0x20},
    {{1, 2, 3, 0}, 0x60}, {{2, 1, 0, 3}, 0x70}, {{3, 0, 1, 2}, 0x50}, {{0, 3, 2, 1}, 0x40},
};

using terrain::class_of;
using terrain::cross_slope;
using terrain::kCells;
using terrain::neighbour;
using terrain::Plane;
using terrain::TerrainRand;

// The same recurrence in 32 bits (cave ceilings).
struct Rand32 {
  uint32_t s;
  uint32_t step() {
    // The unsigned wrap at 2^32 is part of the recurrence.
    s = s * 9377u + 9439u;
    return s;
  }
};
// Fixed, so the ceiling noise does not depend on the seed of the level record.
constexpr uint32_t kCaveSeed = 37487429;

struct Vn2Work {
  Plane h{};  // heights
  Plane t{};  // class byte: class, flag, orientation
  Plane a{};  // tile numbers
  Plane c{};  // shading
  Plane e{};  // ceiling
  // Rivers count from 1 and the plane starts at 0, so no cell looks visited at first. Each river
  // has its own number, so old marks need no clearing between rivers.
  std::array<uint32_t, kCells> visited{};  // river number that last visited the cell
};

void make_rivers(Vn2Work& w, const Vn2LevelRecord& rec, TerrainRand& rng) {
  const int32_t rivers = static_cast<int32_t>(rec.river);
  const uint8_t min_source = static_cast<uint8_t>(rec.lriver & 0xFF);
  std::vector<uint32_t> course;
  // Each river turns at least its source into water, so at most kCells rivers can be made
  // before every source candidate fails.
  for (int32_t river = 1; river <= rivers; ++river) {
    uint32_t source = kCells;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      uint32_t candidate = rng.step();
      // Folds the last cell onto cell 0, so cell 65535 is never a source.
      if (candidate == 65535) candidate = 0;
      if (w.h[candidate] > min_source && w.t[candidate] != 0) {
        source = candidate;
        break;
      }
    }
    // A thousand misses end the whole pass, not just this river. The draws stay spent, and tile
    // choice carries on from there.
    if (source == kCells) return;
    terrain::carve_river(w.h, w.t, source, static_cast<uint32_t>(river), w.visited, course);
  }
}

// Later rules overwrite earlier ones, so their order decides the class. The loops written out here
// leave class 0, water, alone.
void classify(Vn2Work& w, const Vn2LevelRecord& rec) {
  Plane& t = w.t;
  const Plane& h = w.h;
  const uint8_t snflt = static_cast<uint8_t>(rec.snflt & 0xFF);
  const uint8_t bhlin = static_cast<uint8_t>(rec.bhlin & 0xFF);
  const uint8_t sourc = static_cast<uint8_t>(rec.sourc & 0xFF);
  const uint8_t rkste = static_cast<uint8_t>(rec.rkste & 0xFF);
  const uint8_t bhflt = static_cast<uint8_t>(rec.bhflt & 0xFF);

  terrain::mark_flat_land(t, h, rec.snlin);
  terrain::part_flat_from_land(t);
  terrain::mark_low_land(t, h, snflt, bhlin);
  terrain::mark_transitions(t);
  terrain::mark_plains(t, h, snflt, bhlin);
  // High flats.
  for (uint32_t c = 0; c < kCells; ++c) {
    if (h[c] > sourc && t[c] != 0 && cross_slope(h, c) < rkste) t[c] = 6;
  }
  // Steep ground.
  for (uint32_t c = 0; c < kCells; ++c) {
    // Runs after the high flats and overrides them: with rkste 20 and bhflt 10, a high cell of
    // slope 15 becomes class 6 above and class 1 here.
    if (t[c] != 0 && cross_slope(h, c) >= bhflt) t[c] = 1;
  }
  // Isolated class 6.
  for (uint32_t c = 0; c < kCells; ++c) {
    if (class_of(t, c) != 6) continue;
    bool near2 = false;
    bool seen[8] = {};
    for (int k = 0; k < 8; ++k) {
      const uint8_t n = class_of(t, neighbour(c, k));
      near2 |= n == 2;
      seen[n] = true;
    }
    // The sum counts how many of the classes 3, 4 and 5 occur nearby, not how many cells:
    // neighbours of 3 and 5 turn the cell to 1, while several of class 3 alone do not. Changes are
    // made in place, so cells scanned later see them.
    if (near2 || seen[3] + seen[4] + seen[5] >= 2) t[c] = 1;
  }
  terrain::take_north_majority(t);
}

void lay_vn2_tiles(Vn2Work& w, TerrainRand& rng) {
  static const Vn2TileChoices choices = build_vn2_tile_choices();
  for (uint32_t c = 0; c < kCells; ++c) {
    const auto q = terrain::quad(c);
    const size_t key =
        class_of(w.t, q[0]) * 343u + class_of(w.t, q[1]) * 49u + class_of(w.t, q[2]) * 7u + class_of(w.t, q[3]);
    const uint32_t count = choices.count[key];
    // A combination with no tile takes tile 1 and uses up no random number.
    if (count == 0) {
      w.a[c] = 1;
      continue;
    }
    // One value more than there are entries, folded onto the first, which makes that one twice as
    // likely: with 3 entries the remainders 0, 1, 2, 3 pick 0, 1, 2, 0.
    uint32_t i = rng.step() % (count + 1);
    if (i == count) i = 0;
    const Vn2TileChoice& pick = choices.entries[key][i];
    w.a[c] = pick.tile;
    // Only the bits above the class change, so the corner classes read for later cells stay the
    // same.
    w.t[c] = static_cast<uint8_t>(class_of(w.t, c) + pick.orientation);
  }
}

// Sets E = H - 1 with the flag where the ceiling would not clear the ground.
void cover_low_ceilings(Vn2Work& w) {
  for (uint32_t c = 0; c < kCells; ++c) {
    if (w.e[c] <= w.h[c]) {
      w.e[c] = static_cast<uint8_t>(w.h[c] - 1);
      w.t[c] = static_cast<uint8_t>(w.t[c] | 8);
    } else {
      w.t[c] = static_cast<uint8_t>(w.t[c] & ~8);
    }
  }
}

void make_ceilings(Vn2Work& w, const Vn2LevelRecord& rec) {
  if (rec.map_type == Vn2MapType::cave) {
    for (uint32_t c = 0; c < kCells; ++c) {
      w.e[c] = rec.basic_height > w.h[c] ? static_cast<uint8_t>(rec.basic_height - w.h[c]) : 0;
    }
    // Must come before the noise, because covered cells are passed over there and take no random
    // number.
    cover_low_ceilings(w);
    Rand32 cave{kCaveSeed};
    for (uint32_t c = 0; c < kCells; ++c) {
      if (w.t[c] & 8) continue;
      // Adds -3 to 3.
      const int v = w.e[c] + static_cast<int>(cave.step() % 7) - 3;
      w.e[c] = static_cast<uint8_t>(std::clamp(v, 0, 254));
    }
    // The noise can pull a ceiling down to the ground: height 100 and ceiling 102 with -3 give 99,
    // so the cell is now covered.
    cover_low_ceilings(w);
    return;
  }
  terrain::mark_covered_cells(w.t, w.h, w.a);
}

}  // namespace

Vn2TileChoices build_vn2_tile_choices() {
  Vn2TileChoices table;
  auto enter = [&table](uint8_t tile, const uint8_t (&corners)[4]) {
    for (const Vn2Arrangement& arr : kArrangements) {
      // Tile 35 has corners 6, 0, 1, 4. Unturned, its key is 6*343 + 0*49 + 1*7 + 4 = 2069; the
      // second arrangement reads them as 0, 6, 4, 1 and gives 323.
      const size_t key = corners[arr.corner[0]] * 343u + corners[arr.corner[1]] * 49u + corners[arr.corner[2]] * 7u +
                         corners[arr.corner[3]];
      uint8_t& n = table.count[key];
      // A full key drops further entries, so the order in which tiles are entered decides which
      // ones remain.
      if (n >= kVn2ChoicesPerKey) continue;
      table.entries[key][n] = Vn2TileChoice{tile, arr.orientation};
      ++n;
    }
  };
  // With four equal corners all eight arrangements share one key: tile 3 puts eight entries,
  // differing only in orientation, under key 1200.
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
  return terrain::fractal_field(seed, off, raise, gnarl);
}

std::vector<uint8_t> vn2_scale_heights(const std::vector<int16_t>& field) { return terrain::scale_heights(field); }

Vn2TerrainPlanes decode_vn2_terrain(const Vn2LevelRecord& rec) {
  // The work area holds its planes by value, too much to put on the stack.
  auto w = std::make_unique<Vn2Work>();
  const std::vector<uint8_t> heights = vn2_scale_heights(vn2_height_field(rec.seed, rec.off, rec.raise, rec.gnarl));
  for (uint32_t c = 0; c < kCells; ++c) {
    w->h[c] = heights[c];
    w->t[c] = heights[c] != 0 ? 5 : 0;
  }
  TerrainRand rng{rec.seed};
  make_rivers(*w, rec, rng);
  terrain::level_water(w->h, w->t);
  // Classes are judged on the heights before smoothing; the two passes after it then adjust the
  // heights using the finished classes.
  classify(*w, rec);
  terrain::smooth_heights(w->h, w->t);
  terrain::lower_shores(w->h, w->t);
  lay_vn2_tiles(*w, rng);
  // Needs the final heights and, on maps other than caves, the tile numbers just laid.
  make_ceilings(*w, rec);
  terrain::shade(w->c, w->h, rec.map_type == Vn2MapType::night || rec.map_type == Vn2MapType::cave);

  Vn2TerrainPlanes out;
  out.height.assign(w->h.begin(), w->h.end());
  out.type.assign(w->a.begin(), w->a.end());
  out.shading.assign(w->c.begin(), w->c.end());
  out.angle.assign(w->t.begin(), w->t.end());
  out.ceiling.assign(w->e.begin(), w->e.end());
  return out;
}

}  // namespace ruv::import
