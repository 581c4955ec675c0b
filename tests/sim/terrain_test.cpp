#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace terrain_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

std::vector<uint8_t> plane_with(std::initializer_list<std::tuple<int, int, uint8_t>> cells, uint8_t fill = 0) {
  std::vector<uint8_t> p(65536, fill);
  for (auto [x, y, h] : cells) p[static_cast<size_t>((y << 8) | x)] = h;
  return p;
}

constexpr size_t cell(int column, int row) { return static_cast<size_t>(((row & 255) << 8) | (column & 255)); }

// A search grid of 32 rings: ring k holds the cells at Chebyshev distance k, row by row (ring 0 is
// the centre). Ring 5 is left empty to show that an empty last ring drops nothing.
std::vector<std::vector<RingOffset>> test_rings() {
  std::vector<std::vector<RingOffset>> rings(32);
  for (int k = 0; k < 32; ++k) {
    if (k == 5) continue;
    for (int dy = -k; dy <= k; ++dy)
      for (int dx = -k; dx <= k; ++dx)
        if (std::max(std::abs(dx), std::abs(dy)) == k) rings[k].push_back({static_cast<int8_t>(dx), static_cast<int8_t>(dy)});
  }
  return rings;
}

// A first-game world on flat ground of `ground`, every cell of class 1, with the test grid.
World terrain_world(uint8_t ground = 10, bool cave = false) {
  World w = make_test_world({.ground = ground, .cave = cave});
  for (auto& a : w.g.t.angle) a = 1;
  w.g.assets.rings = test_rings();
  return w;
}

std::vector<RingOffset> rings_concat(std::initializer_list<int> ring_ids) {
  const auto rings = test_rings();
  std::vector<RingOffset> out;
  for (int k : ring_ids) out.insert(out.end(), rings[k].begin(), rings[k].end());
  return out;
}

// ---- Height sampling ----

TEST(SimTerrain, HeightAt) {
  {  // Flat ground of 10 is 320 everywhere.
    const auto p = plane_with({}, 10);
    for (auto [x, y] : {std::pair{0, 0}, {0xFFFF, 0xFFFF}, {0x1234, 0x8F80}, {0x00FF, 0x0100}})
      EXPECT_EQ(terrain_height_at(p, static_cast<uint16_t>(x), static_cast<uint16_t>(y)), 320);
  }
  {  // Corner of an even cell; the odd cell's upper triangle weights with 255 - fy.
    const auto p = plane_with({{1, 1, 9}, {2, 1, 17}, {1, 0, 3}, {2, 0, 5}});
    EXPECT_EQ(terrain_height_at(p, 0x0100, 0x0100), 9 * 32);
    EXPECT_EQ(terrain_height_at(p, 0x01FF, 0x00FF), 9 * 32 + (((17 - 9) * 255) >> 3));
  }
  {  // Even cell, H(cx, cy) = 0 and the others 8, x fraction 128, y fraction 0.
    std::vector<uint8_t> q(65536, 8);
    q[(4 << 8) | 2] = 0;  // cell (2, 4): even
    EXPECT_EQ(terrain_height_at(q, 2 * 256 + 128, 4 * 256), 128);
  }
  {  // x = 0xFFFF reads column 255 and its neighbour column 0; the shift rounds toward -infinity.
    const auto p = plane_with({{255, 0, 0}, {0, 0, 1}}, 0);
    EXPECT_EQ(terrain_height_at(p, 0xFFFF, 0), (255 * 1) >> 3);
    const auto n = plane_with({{255, 0, 1}, {0, 0, 0}}, 0);
    EXPECT_EQ(terrain_height_at(n, 0xFFFF, 0), 32 + ((-255) >> 3));
  }
}

TEST(SimTerrainDeathTest, ShortPlaneAborts) {
  std::vector<uint8_t> p(100, 0);
  EXPECT_DEATH(terrain_height_at(p, 0, 0), "plane.size");
}

// ---- Search rings ----

TEST(SimTerrainRings, OffsetsOfRingRanges) {
  const World w = terrain_world();
  auto without_last = [](std::vector<RingOffset> v) {
    v.pop_back();
    return v;
  };
  const struct {
    int32_t first, last;
    std::vector<RingOffset> want;
  } cases[] = {
      {0, 0, {}},                                       // ring 0's only offset is dropped
      {0, 1, without_last(rings_concat({0, 1}))},       // ring 1 without its last offset
      {32, 40, {}},                                     // first beyond the grid
      {-1, 3, {}},                                      // a negative first is beyond as unsigned
      {3, 1, without_last(rings_concat({3}))},          // last < first: ring first alone
      {30, 99, without_last(rings_concat({30, 31}))},   // last capped at 31
      {4, 5, rings_concat({4})},                        // empty last ring: nothing dropped
  };
  for (const auto& c : cases) EXPECT_EQ(search_grid_offsets(w, c.first, c.last), c.want) << c.first << ".." << c.last;
}

TEST(SimTerrainRingsDeathTest, MissingRingAborts) {
  World w = terrain_world();
  w.g.assets.rings.resize(2);
  EXPECT_DEATH(search_grid_offsets(w, 0, 5), "rings.size");
}

int changed_cells(const World& w, uint8_t ground) {
  int n = 0;
  for (uint8_t h : w.g.t.height) n += h != ground;
  return n;
}

TEST(SimTerrainRings, SinkLowersTheRingsAroundTheNearestCorner) {
  World w = terrain_world(20);
  const auto e = spawn_test_thing(w, kClassEffect, 1, 0x0380, 0x0280);
  w.g.ent[*e].f80 = 0x0100;  // radius 1 caps last ring 5 at 1
  sink_terrain_rings(w, *e, 0, 5);
  std::set<size_t> lowered;
  for (size_t i = 0; i < kPlaneBytes; ++i)
    if (w.g.t.height[i] != 20) {
      EXPECT_EQ(w.g.t.height[i], 17) << i;
      lowered.insert(i);
    }
  // Nearest corner (4, 3): the centre and ring 1 without its last offset (+1, +1).
  std::set<size_t> want;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (!(dx == 1 && dy == 1)) want.insert(cell(4 + dx, 3 + dy));
  EXPECT_EQ(lowered, want);

  // At x >= 0xFF80 the corner is column 256, which wraps to column 0.
  World v = terrain_world(20);
  const auto f = spawn_test_thing(v, kClassEffect, 1, 0xFF90, 0x0500);
  sink_terrain_rings(v, *f, 1, 1);  // radius 0: ring 1 alone, without its last offset
  EXPECT_EQ(v.g.t.height[cell(0, 5)], 20);  // the centre is not in ring 1
  EXPECT_EQ(v.g.t.height[cell(255, 4)], 17);
  EXPECT_EQ(v.g.t.height[cell(0, 4)], 17);
  EXPECT_EQ(v.g.t.height[cell(1, 5)], 17);
  EXPECT_EQ(v.g.t.height[cell(1, 6)], 20);  // the dropped last offset
  EXPECT_EQ(changed_cells(v, 20), 7);
}

// ---- Shades and smoothing ----

TEST(SimTerrainCells, Shades) {
  const std::tuple<uint8_t, uint8_t, uint8_t> slope[] = {
      {10, 10, 32}, {10, 20, 30}, {40, 10, 46}, {20, 10, 42}, {106, 10, 28}, {10, 106, 28}, {0, 255, 33}};
  for (auto [a, b, want] : slope) EXPECT_EQ(slope_shade(a, b), want) << int(a) << "," << int(b);
  const std::tuple<uint8_t, uint8_t, uint8_t> mound[] = {
      {0, 0, 32}, {8, 0, 40}, {9, 0, 41}, {95, 0, 47}, {96, 0, 32}, {0, 1, 32}};
  for (auto [a, b, want] : mound) EXPECT_EQ(mound_shade(a, b), want) << int(a) << "," << int(b);
}

TEST(SimTerrainCells, SmoothCell) {
  // Centre (5, 5) at 19, its neighbours 10; a blocking type among the neighbours drops it from the
  // average; water, zero height and a blocking type up-left stop the smoothing.
  const struct {
    const char* name;
    void (*setup)(World&);
    uint8_t want;
  } cases[] = {
      {"average", [](World&) {}, (19 + 8 * 10) / 9},
      {"blocked neighbour dropped", [](World& w) { w.g.t.type[cell(6, 6)] = 20, w.g.t.height[cell(6, 6)] = 200; },
       (19 + 7 * 10) / 8},
      {"water", [](World& w) { w.g.t.angle[cell(5, 5)] = 0x78; }, 19},
      {"blocking up-left", [](World& w) { w.g.t.type[cell(4, 4)] = 6; }, 19},
      {"blocking above", [](World& w) { w.g.t.type[cell(5, 4)] = 34; }, 19},
      {"type 35 passes", [](World& w) { w.g.t.type[cell(5, 4)] = 35; }, (19 + 8 * 10) / 9},
  };
  for (const auto& c : cases) {
    World w = terrain_world(10);
    w.g.t.height[cell(5, 5)] = 19;
    c.setup(w);
    smooth_cell(w, static_cast<uint16_t>(cell(5, 5)));
    EXPECT_EQ(w.g.t.height[cell(5, 5)], c.want) << c.name;
  }
  {  // Zero height is never smoothed.
    World w = terrain_world(10);
    w.g.t.height[cell(5, 5)] = 0;
    smooth_cell(w, static_cast<uint16_t>(cell(5, 5)));
    EXPECT_EQ(w.g.t.height[cell(5, 5)], 0);
  }
}

// Row 0: the up-left cells before the plane read the row-0 shim. Reports, for cells 7, 16, 56,
// 109 and 264, whether smoothing changed them.
std::string row0_report() {
  World w = terrain_world(10);
  std::string out;
  for (int c : {7, 16, 56, 109, 264}) {
    w.g.t.height[static_cast<size_t>(c)] = 19;
    smooth_cell(w, static_cast<uint16_t>(c));
    out += std::to_string(c) + (w.g.t.height[static_cast<size_t>(c)] == 19 ? "=kept " : "=smoothed ");
  }
  return out;
}

TEST(DISABLED_SimTerrainChild, Row0Shim) { child_report(row0_report()); }

TEST(SimTerrainCells, Row0ShimAndItsSwitches) {
  // By default 7, 16, 56 and 109 read 22 (blocking); cell 264 reads type cell 7 (0) instead.
  EXPECT_EQ(row0_report(), "7=kept 16=kept 56=kept 109=kept 264=smoothed ");
  const struct {
    std::vector<std::pair<std::string, std::string>> env;
    std::string want;
  } cases[] = {
      {{{"RUV_NO_VN1_ROW0_SHIM_16_23_24_31_225", "1"}}, "7=kept 16=smoothed 56=kept 109=kept 264=smoothed \n"},
      {{{"RUV_NO_VN1_ROW0_SHIM_109", ""}}, "7=kept 16=kept 56=kept 109=smoothed 264=smoothed \n"},
      // The override list: "plain" unblocks index 7 (which has no switch); "build" keeps 56 blocking.
      {{{"RUV_ROW0_SHIM_CLASS", "7=plain, 56 = build"}}, "7=smoothed 16=kept 56=kept 109=kept 264=smoothed \n"},
      // A set switch wins over the override list.
      {{{"RUV_NO_VN1_ROW0_SHIM_16_23_24_31_225", "1"}, {"RUV_ROW0_SHIM_CLASS", "16=build"}},
       "7=kept 16=smoothed 56=kept 109=kept 264=smoothed \n"},
  };
  for (const auto& c : cases) {
    const auto r = run_child_test("DISABLED_SimTerrainChild.Row0Shim", c.env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.want) << c.env[0].first;
  }
}

TEST(SimTerrainCells, SmoothRectBandVisitsTheBand) {
  // One run per probe cell: a spike of 100 among 10s changes only when smooth_cell visits it.
  // Centre (c, c), half height 1, half width 1, band 0: the ring around the centre except its
  // lower-right corner.
  for (int c : {10, 0}) {  // 0: the band wraps over column and row 255
    std::set<std::pair<int, int>> visited;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        World w = terrain_world(10);
        w.g.t.height[cell(c + dx, c + dy)] = 100;
        smooth_rect_band(w, static_cast<uint8_t>(c), static_cast<uint8_t>(c), 1, 1, 0);
        if (w.g.t.height[cell(c + dx, c + dy)] != 100) visited.insert({dx, dy});
      }
    }
    const std::set<std::pair<int, int>> want = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}};
    EXPECT_EQ(visited, want) << c;
  }
}

TEST(SimTerrainCells, MoundCellBlock) {
  World w = terrain_world(10);
  w.g.t.angle[cell(5, 5)] |= kAngleCovered;
  mound_cell_block(w, static_cast<uint16_t>(cell(5, 5)));
  EXPECT_EQ(w.g.t.height[cell(5, 5)], 58);
  for (auto [x, y] : {std::pair{5, 5}, {4, 5}, {4, 4}, {5, 4}}) EXPECT_EQ(w.g.t.type[cell(x, y)], 8) << x << "," << y;
  EXPECT_EQ(w.g.t.type[cell(6, 5)], 0);
  // Shades: mound shade of the diagonal neighbours; (4, 4) looks across the raised cell.
  EXPECT_EQ(w.g.t.shading[cell(4, 4)], mound_shade(10, 58));
  EXPECT_EQ(w.g.t.shading[cell(6, 6)], mound_shade(58, 10));
  EXPECT_EQ(w.g.t.shading[cell(5, 5)], 32);
  EXPECT_EQ(w.g.t.angle[cell(5, 5)] & kAngleCovered, 0);
  // Standing as a mound already: the second call does not raise it again.
  mound_cell_block(w, static_cast<uint16_t>(cell(5, 5)));
  EXPECT_EQ(w.g.t.height[cell(5, 5)], 58);
  // High ground: the raise wraps the height byte as the original does (170 + 48 = 218; 210 + 48
  // wraps to 2). At (0, 0) the block wraps to column and row 255.
  World h = terrain_world(170);
  mound_cell_block(h, 0);
  EXPECT_EQ(h.g.t.height[0], 218);
  World pit = terrain_world(210);
  mound_cell_block(pit, static_cast<uint16_t>(cell(5, 5)));
  EXPECT_EQ(pit.g.t.height[cell(5, 5)], 2);
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {255, 255}, {0, 255}}) EXPECT_EQ(h.g.t.type[cell(x, y)], 8);
}

TEST(SimTerrainCells, CornerShape) {
  // Corners: h0 = the cell, h1 = right, h2 = right-down, h3 = down.
  const struct {
    int h0, h1, h2, h3;
    uint8_t f0, f1;
    CornerShape want;
  } cases[] = {
      {9, 9, 9, 9, 0, 0, {4, true}},         // flat: highest corner 0, second corner 1 within 8
      {0, 0, 0, 0, 5, 2, {0, true}},         // all zero: highest corner f0 = 5, no edge code for it
      {0, 0, 0, 0, 2, 3, {6, true}},         // f0 = 2 with second corner f1 = 3: edge code 6
      {0, 0, 40, 0, 0, 1, {2, false}},       // one high corner
      {0, 40, 40, 0, 0, 0, {5, false}},      // high edge 1-2
      {50, 10, 10, 50, 0, 0, {7, false}},    // high edge 3-0
      {20, 30, 25, 10, 0, 0, {5, false}},    // highest 1, second 2 within 8
      {20, 30, 10, 10, 0, 0, {1, false}},    // highest 1, the others far below
  };
  for (const auto& c : cases) {
    const auto p = plane_with({{7, 9, static_cast<uint8_t>(c.h0)}, {8, 9, static_cast<uint8_t>(c.h1)},
                               {8, 10, static_cast<uint8_t>(c.h2)}, {7, 10, static_cast<uint8_t>(c.h3)}});
    EXPECT_EQ(cell_corner_shape(p, c.f0, c.f1, static_cast<uint16_t>(cell(7, 9))), c.want)
        << c.h0 << "," << c.h1 << "," << c.h2 << "," << c.h3;
  }
  // Column 255, row 255 reads its corners across both wraps.
  const auto p = plane_with({{255, 255, 3}, {0, 255, 30}, {0, 0, 3}, {255, 0, 3}});
  EXPECT_EQ(cell_corner_shape(p, 0, 0, 0xFFFF), (CornerShape{1, false}));
}

TEST(SimTerrainCellsDeathTest, CornerShapeOfAShortPlaneAborts) {
  const std::vector<uint8_t> p(1000, 0);
  EXPECT_DEATH(cell_corner_shape(p, 0, 0, 5000), "height.size");
}

// A corner table whose row i is tile 8 + i % 40 with orientation bits i % 3 << 4, except the rows
// of the all-class-1 and all-class-2 corners, which give tile 3 (a variant drawn from the painter
// word) and tile 12 (orientation 0x20).
std::vector<uint16_t> test_corner_table() {
  std::vector<uint16_t> t(kCornerWords);
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint16_t>(((i % 3) << 12) | (8 + i % 40));
  t[1 * 343 + 1 * 49 + 1 * 7 + 1] = 3;
  t[2 * 343 + 2 * 49 + 2 * 7 + 2] = 0x200C;
  return t;
}

TEST(SimTerrainCells, RetileRectMarksAndAutotiles) {
  World w = terrain_world(10);
  w.g.retile = test_corner_table();
  w.g.pseudo = 1;
  w.g.t.type[cell(4, 4)] = 50;  // locked: keeps its tile
  w.g.t.angle[cell(4, 4)] = 0x81;
  w.g.t.type[cell(6, 6)] = 1;   // pending outside the tile pass: left alone
  retile_rect(w, 5, 5, 5, 5);
  EXPECT_EQ(w.g.t.type[cell(4, 4)], 50);
  EXPECT_EQ(w.g.t.type[cell(6, 6)], 1);
  // (5, 4), (4, 5), (5, 5) in this order: all corners class 1 -> tile 3, each drawing its variant
  // from the painter word.
  uint16_t p = 1;
  for (auto [x, y] : {std::pair{5, 4}, {4, 5}, {5, 5}}) {
    p = static_cast<uint16_t>(p * 9377u + 9439u);
    EXPECT_EQ(w.g.t.type[cell(x, y)], 3) << x << "," << y;
    EXPECT_EQ(w.g.t.angle[cell(x, y)], static_cast<uint8_t>(1 | ((p % 7) << 4))) << x << "," << y;
  }
  EXPECT_EQ(w.g.pseudo, p);
  // Shades over the rectangle with a one-cell margin only.
  EXPECT_EQ(w.g.t.shading[cell(4, 4)], 32);
  EXPECT_EQ(w.g.t.shading[cell(6, 6)], 32);
  EXPECT_EQ(w.g.t.shading[cell(7, 7)], 0);
  EXPECT_EQ(w.g.t.shading[cell(3, 3)], 0);
}

TEST(SimTerrainCells, AutotileCornerIndexAndOrientation) {
  World w = terrain_world(10);
  w.g.retile = test_corner_table();
  for (auto [x, y] : {std::pair{5, 5}, {6, 5}, {6, 6}, {5, 6}}) w.g.t.angle[cell(x, y)] = 2;
  w.g.t.type[cell(5, 5)] = 1;
  w.g.t.type[cell(5, 4)] = 1;
  autotile_rect(w, 5, 5, 5, 5);
  // (5, 5): all corners class 2 -> tile 12, orientation 0x20 added to the kept bits.
  EXPECT_EQ(w.g.t.type[cell(5, 5)], 12);
  EXPECT_EQ(w.g.t.angle[cell(5, 5)], 0x22);
  // (5, 4): corners 1, 1, 2, 2 -> row 1*343 + 1*49 + 2*7 + 2.
  const size_t row = 343 + 49 + 14 + 2;
  EXPECT_EQ(w.g.t.type[cell(5, 4)], 8 + row % 40);
  EXPECT_EQ(w.g.t.angle[cell(5, 4)], static_cast<uint8_t>(1 + ((row % 3) << 4)));
}

TEST(SimTerrainCells, AutotileShadesNightAndCeiling) {
  World w = terrain_world(10, /*cave=*/true);
  w.g.retile = test_corner_table();
  w.g.vn2_night_shade = 1;
  w.g.t.height[cell(4, 4)] = 20;             // (5, 5) looks from 20 down to 10
  w.g.t.ceiling[cell(5, 5)] = 8;             // at or below the ground: pushed to height - 1
  w.g.t.ceiling[cell(6, 6)] = 40;            // above: uncovered
  w.g.t.angle[cell(6, 6)] |= kAngleCovered;
  autotile_rect(w, 5, 5, 5, 5);
  EXPECT_EQ(w.g.t.shading[cell(5, 5)], 64 - slope_shade(20, 10));
  EXPECT_EQ(w.g.t.ceiling[cell(5, 5)], 9);
  EXPECT_NE(w.g.t.angle[cell(5, 5)] & kAngleCovered, 0);
  EXPECT_EQ(w.g.t.ceiling[cell(6, 6)], 40);
  EXPECT_EQ(w.g.t.angle[cell(6, 6)] & kAngleCovered, 0);
  // Without a ceiling plane the covered flag is cleared.
  World v = terrain_world(10);
  v.g.t.angle[cell(5, 5)] |= kAngleCovered;
  autotile_rect(v, 5, 5, 5, 5);
  EXPECT_EQ(v.g.t.angle[cell(5, 5)] & kAngleCovered, 0);
  // A span of 255 rows marks nothing; the tile pass then covers one cell, the shade pass 2 x 2.
  World s = terrain_world(10);
  retile_rect(s, 10, 10, 9, 9);
  for (size_t i = 0; i < kPlaneBytes; ++i) EXPECT_EQ(s.g.t.type[i], 0) << i;
  EXPECT_EQ(s.g.t.shading[cell(9, 9)], 32);
  EXPECT_EQ(s.g.t.shading[cell(10, 10)], 32);
  EXPECT_EQ(s.g.t.shading[cell(11, 11)], 0);
}

TEST(SimTerrainCells, CornerClassSevenIsBeyondTheTable) {
  // An upper-left corner of class 7 indexes past the 2,401 corner words: the cell gets the tile
  // of an unclaimed combination (1, a plain tile, so it also takes a random variant).
  World w = terrain_world(10);
  w.g.t.type[cell(5, 5)] = 1;
  w.g.t.angle[cell(5, 5)] = 7;
  w.g.pseudo = 0;
  autotile_rect(w, 5, 5, 5, 5);
  EXPECT_EQ(w.g.t.type[cell(5, 5)], 1);
  EXPECT_EQ(w.g.pseudo, 9439);
  EXPECT_EQ(w.g.t.angle[cell(5, 5)], 7 | ((9439 % 7) << 4));
}

// ---- Deformation ----

TEST(SimTerrainDeform, RaiseTerrainCell) {
  const struct {
    const char* name;
    int start;
    uint16_t column, row;
    int16_t delta;
    uint8_t want_height;
    bool want_stop;
  } cases[] = {
      {"raise clamps at 200", 195, 7, 7, 20, 200, false},
      {"clamp at (0, 0) stops", 195, 0, 0, 20, 200, true},
      {"lower to 0 at (0, 0) stops", 3, 0, 0, -10, 0, true},
      {"in range at (0, 0)", 3, 0, 0, 10, 13, false},
      {"(0, 0) given as column 256", 195, 256, 0, 20, 200, false},
      {"lower to exactly 0", 3, 9, 9, -3, 0, false},
  };
  for (const auto& c : cases) {
    World w = terrain_world(static_cast<uint8_t>(c.start));
    EXPECT_EQ(raise_terrain_cell(w, c.column, c.row, c.delta, false), c.want_stop) << c.name;
    EXPECT_EQ(w.g.t.height[cell(c.column, c.row)], c.want_height) << c.name;
  }
}

TEST(SimTerrainDeform, RaiseKeepsClassCeilingAndLocks) {
  {  // Strict on a locked cell: true, nothing changed.
    World w = terrain_world(10, true);
    w.g.t.angle[cell(5, 5)] = 0x81;
    w.g.t.type[cell(5, 5)] = 33;
    const TerrainPlanes before = w.g.t;
    EXPECT_TRUE(raise_terrain_cell(w, 5, 5, 7, true));
    EXPECT_EQ(w.g.t, before);
  }
  {  // Raised above 0: class 1 with the other bits kept; the ceiling moves the other way.
    World w = terrain_world(0, true);
    w.g.t.angle[cell(5, 5)] = 0xF4;
    w.g.t.ceiling[cell(5, 5)] = 100;
    raise_terrain_cell(w, 5, 5, 4, false);
    EXPECT_EQ(w.g.t.angle[cell(5, 5)] & 0x87, 0x81);  // the retile then redraws the variant bits
    EXPECT_EQ(w.g.t.ceiling[cell(5, 5)], 96);
  }
  {  // Lowering raises the ceiling up to 255; a ceiling driven below 0 keeps its low byte.
    World w = terrain_world(10, true);
    w.g.t.ceiling[cell(5, 5)] = 250;
    w.g.t.ceiling[cell(9, 9)] = 5;
    raise_terrain_cell(w, 5, 5, -10, false);
    raise_terrain_cell(w, 9, 9, 10, false);
    EXPECT_EQ(w.g.t.ceiling[cell(5, 5)], 255);
    EXPECT_EQ(w.g.t.ceiling[cell(9, 9)], 251);
  }
  {  // Down to 0: a class-3 neighbour keeps the angle byte; without one the low bits clear.
    for (const bool neighbour : {true, false}) {
      World w = terrain_world(5);
      w.g.t.angle[cell(5, 5)] = 0x4A;
      if (neighbour) w.g.t.angle[cell(6, 4)] = 3;
      raise_terrain_cell(w, 5, 5, -5, false);
      EXPECT_EQ(w.g.t.angle[cell(5, 5)] & kAngleClass, neighbour ? 2 : 0) << neighbour;
    }
  }
  {  // A locked neighbour is marked pending (and re-tiled) by a plain raise, not by a strict one.
    for (const bool strict : {false, true}) {
      World w = terrain_world(10);
      w.g.retile = test_corner_table();
      w.g.t.angle[cell(4, 5)] = 0x81;
      w.g.t.type[cell(4, 5)] = 50;
      raise_terrain_cell(w, 5, 5, 3, strict);
      EXPECT_EQ(w.g.t.type[cell(4, 5)] == 50, strict) << strict;
      EXPECT_EQ(w.g.t.type[cell(5, 5)], 3) << strict;  // all class 1: tile 3
    }
  }
}

TEST(SimTerrainDeform, RingWalks) {
  const auto rings = test_rings();
  const struct {
    int32_t last_ring;
    uint16_t radius_f80;
    int want_changed;
  } cases[] = {
      {0, 0x1F00, 0},                                          // ring 0's only offset is dropped
      {1, 0x1F00, 1 + 8 - 1},                                  // centre and ring 1 less its last
      {40, 0x2800, 63 * 63 - 1 - 11 * 11 + 9 * 9 /*ring 5 empty*/},  // radius 40: rings 0..31
      {9, 0x0200, 1 + 8 + 16 - 1},                             // the radius caps the rings
  };
  for (const auto& c : cases) {
    World w = terrain_world(50);
    const auto e = spawn_test_thing(w, kClassEffect, 1, 0x8000, 0x8000);
    w.g.ent[*e].f80 = c.radius_f80;
    EXPECT_FALSE(deform_terrain_rings(w, *e, c.last_ring, 5, false)) << c.last_ring;
    EXPECT_EQ(changed_cells(w, 50), c.want_changed) << c.last_ring;
    EXPECT_EQ(w.g.t.height[cell(0x80, 0x80)], c.want_changed > 0 ? 55 : 50);
  }
}

// Deformation stops: reports the result and the number of raised cells for three walks: a clamp
// at (0, 0) reached from x, y = 0x0010; the same from x = 0xFF80 (column 256 unsigned, 0 signed);
// and a strict walk over a locked cell.
std::string stop_report() {
  std::string out;
  for (uint16_t x : {uint16_t{0x0010}, uint16_t{0xFF80}}) {
    World w = terrain_world(190);
    const auto e = spawn_test_thing(w, kClassEffect, 1, x, 0x0010);
    w.g.ent[*e].f80 = 0x0200;
    const bool stop = deform_terrain_rings(w, *e, 2, 20, false);
    out += std::to_string(stop) + "/" + std::to_string(changed_cells(w, 190)) + " ";
  }
  World w = terrain_world(10);
  const auto e = spawn_test_thing(w, kClassEffect, 1, 0x3000, 0x3000);
  w.g.ent[*e].f80 = 0x0200;
  w.g.t.angle[cell(0x30, 0x30)] |= kAngleLocked;
  const bool stop = deform_terrain_rings(w, *e, 2, 5, true);
  out += std::to_string(stop) + "/" + std::to_string(changed_cells(w, 10));
  return out;
}

TEST(DISABLED_SimTerrainChild, DeformStops) { child_report(stop_report()); }

TEST(SimTerrainDeform, StopsAndTheDigLatchSwitch) {
  // Fix on: the clamp at (0, 0) ends the walk after its first cell, from either side of the wrap;
  // a strict walk ends at the locked centre.
  EXPECT_EQ(stop_report(), "1/1 1/1 1/0");
  // Retail: a non-strict stop does not end the walk, and from x = 0xFF80 the centre is column 256,
  // which reports no stop; a strict stop still ends it.
  const auto r = run_child_test("DISABLED_SimTerrainChild.DeformStops", {{"RUV_NO_VN1_DIG_ABORT_LATCH", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "0/24 0/24 1/0\n");
}

// ---- Painting ----

TEST(SimTerrainPaint, PaintCellByCode) {
  struct Case {
    const char* name;
    uint8_t code;
    uint8_t tile_before;
    int heights;  // 0 flat 10, 1 one high corner (right-down), 2 all zero
    uint8_t want_tile;
    uint8_t want_variant;
    bool want_locked;
  };
  const Case cases[] = {
      {"fixed tile 8", 8, 0, 0, 8, 0, true},
      {"fixed tile 9", 9, 0, 0, 9, 0, true},
      {"code 15 is tile 11", 15, 0, 0, 11, 0, true},
      {"code 16 on tile 11 only locks", 16, 11, 0, 11, 0, true},
      {"code 16 classifies with the tile as fallback", 16, 5, 2, 27, 0, true},  // f0 5: shape 0
      {"code 12 near-flat", 12, 0, 0, 32, 0, true},
      {"code 10 steep corner", 10, 0, 1, 16, 3, true},
      {"code 11 steep corner", 11, 0, 1, 30, 3, true},
      {"code 18 below shape 4 is tile 0", 18, 0, 1, 0, 0, true},
      {"code 17 flat", 17, 0, 0, 22, 0, true},
      {"code 21", 21, 0, 1, 11, 3, true},
      {"code 200 only locks", 200, 7, 0, 7, 0, true},
  };
  for (const Case& c : cases) {
    World w = terrain_world(10);
    if (c.heights == 1) w.g.t.height[cell(6, 6)] = 60;
    if (c.heights == 2) std::fill(w.g.t.height.begin(), w.g.t.height.end(), 0);
    w.g.t.type[cell(5, 5)] = c.tile_before;
    for (auto [x, y] : {std::pair{5, 5}, {6, 5}, {6, 6}, {5, 6}, {4, 4}}) w.g.t.angle[cell(x, y)] |= kAngleCovered;
    paint_cell_by_code(w, 0, 0, static_cast<uint16_t>(cell(5, 5)), c.code);
    const uint8_t a = w.g.t.angle[cell(5, 5)];
    EXPECT_EQ(w.g.t.type[cell(5, 5)], c.want_tile) << c.name;
    EXPECT_EQ((a & kAngleVariant) >> 4, c.want_variant) << c.name;
    EXPECT_EQ((a & kAngleLocked) != 0, c.want_locked) << c.name;
    EXPECT_EQ(a & kAngleClass, 1) << c.name;
    for (auto [x, y] : {std::pair{5, 5}, {6, 5}, {6, 6}, {5, 6}})
      EXPECT_EQ(w.g.t.angle[cell(x, y)] & kAngleCovered, 0) << c.name << " " << x << "," << y;
    EXPECT_NE(w.g.t.angle[cell(4, 4)] & kAngleCovered, 0) << c.name;
  }
}

TEST(SimTerrainPaint, ClassCodesRetileWithoutLocking) {
  World w = terrain_world(10);
  w.g.retile = test_corner_table();
  w.g.t.angle[cell(5, 5)] = 0x4B;
  paint_cell_by_code(w, 0, 0, static_cast<uint16_t>(cell(5, 5)), 5);
  EXPECT_EQ(w.g.t.angle[cell(5, 5)] & 0x8F, 0x05);
  // (5, 5) itself was marked and re-tiled: corners 5, 1, 1, 1.
  EXPECT_EQ(w.g.t.type[cell(5, 5)], 8 + (5 * 343 + 49 + 7 + 1) % 40);
  // On flat ground (shape 4) the parity of the cell picks the tile of codes 18 and 19.
  const std::tuple<int, uint8_t, uint8_t> parity[] = {{5, 18, 24}, {6, 18, 23}, {5, 19, 23}, {6, 19, 25}};
  for (auto [x, code, tile] : parity) {
    World v = terrain_world(10);
    paint_cell_by_code(v, 0, 0, static_cast<uint16_t>(cell(x, 5)), code);
    EXPECT_EQ(v.g.t.type[cell(x, 5)], tile) << x << " " << int(code);
  }
}

}  // namespace

}  // namespace terrain_test
