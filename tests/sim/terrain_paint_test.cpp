#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/terrain_paint.hpp"
#include "support/child.hpp"
#include "support/plane_png.hpp"
#include "support/sim_world.hpp"

namespace terrain_paint_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;

constexpr size_t cell(int column, int row) { return static_cast<size_t>(((row & 255) << 8) | (column & 255)); }

World vn2_world(uint8_t ground = 10, bool cave = false) {
  return make_test_world({.game = GameId::vn2, .ground = ground, .cave = cave});
}

// ---- Autotiling and retiling ----

TEST(SimTerrainPaint, RetileAtTheOriginWraps) {
  World w = vn2_world();
  for (auto& t : w.g.t.type) t = 50;
  w.g.pseudo = 0;
  retile_rect(w, 0, 0, 0, 0);
  const std::set<size_t> marked = {cell(0, 0), cell(255, 0), cell(255, 255), cell(0, 255)};
  for (size_t k = 0; k < kPlaneBytes; ++k) EXPECT_EQ(w.g.t.type[k], marked.count(k) ? 0 : 50) << k;
  // Four plain tiles: four steps of the terrain random word, in row order 255 then 0.
  uint16_t r = 0;
  for (int i = 0; i < 4; ++i) r = static_cast<uint16_t>(r * 9377u + 9439u);
  EXPECT_EQ(w.g.pseudo, r);
  // The shading reaches one vertex beyond: rows 255, 0, 1 and columns 255, 0, 1.
  EXPECT_EQ(w.g.t.shading[cell(1, 1)], 32);
  EXPECT_EQ(w.g.t.shading[cell(255, 255)], 32);
  EXPECT_EQ(w.g.t.shading[cell(2, 2)], 0);
}

TEST(SimTerrainPaint, LockedAgainstCollapsedRetile) {
  for (const bool collapsed : {false, true}) {
    World w = vn2_world();
    for (auto& t : w.g.t.type) t = 50;
    w.g.t.angle[cell(10, 10)] = kAngleLocked;
    if (collapsed) retile_collapsed_rect(w, 10, 10, 10, 10);
    else retile_rect(w, 10, 10, 10, 10);
    EXPECT_EQ(w.g.t.type[cell(10, 10)], collapsed ? 0 : 50) << collapsed;
    EXPECT_EQ(w.g.t.type[cell(9, 9)], 0) << collapsed;
    // The lock bit itself survives both.
    EXPECT_NE(w.g.t.angle[cell(10, 10)] & kAngleLocked, 0) << collapsed;
  }
}

TEST(SimTerrainPaint, KernelRecomputesOnlyPendingCells) {
  World w = vn2_world();
  w.g.t.type[cell(20, 20)] = 1;
  w.g.t.type[cell(21, 20)] = 40;  // a transition tile: left alone, no random step
  w.g.t.angle[cell(22, 20)] = 2;
  w.g.t.type[cell(21, 21)] = 1;
  w.g.pseudo = 7;
  paint_terrain_kernel(w, 21, 21, 2, 2);
  EXPECT_EQ(w.g.t.type[cell(20, 20)], 0);
  EXPECT_EQ(w.g.t.type[cell(21, 20)], 40);
  // (21, 21) has corners 0, 0, 0, 0 below a class-2 vertex at (22, 20): its own corners are all 0.
  EXPECT_EQ(w.g.t.type[cell(21, 21)], 0);
  EXPECT_EQ(w.g.pseudo, static_cast<uint16_t>((7u * 9377u + 9439u) * 9377u + 9439u));
}

// ---- The painter ----

// Heights of the four corners TL, TR, BR, BL of cell (40, 40) (the others stay 10).
World shaped_world(std::array<uint8_t, 4> corners) {
  World w = vn2_world();
  w.g.t.height[cell(40, 40)] = corners[0];
  w.g.t.height[cell(41, 40)] = corners[1];
  w.g.t.height[cell(41, 41)] = corners[2];
  w.g.t.height[cell(40, 41)] = corners[3];
  return w;
}

TEST(SimTerrainPaint, PaintTypesTable) {
  const std::array<uint8_t, 4> steep_tl = {60, 10, 10, 10};  // shape 0, steep
  const std::array<uint8_t, 4> tl_tr = {14, 14, 10, 10};     // high TL, second TR: shape 4, flat
  const std::array<uint8_t, 4> tl_tr_steep = {30, 26, 10, 10};  // shape 4, not flat
  const struct {
    std::array<uint8_t, 4> corners;
    uint8_t type;
    uint8_t tile_before;
    int x_shift;  // moves the cell one column to flip the parity
    uint8_t tile;
    uint8_t orientation;
  } cases[] = {
      {steep_tl, 8, 0, 0, 8, 7},         // fixed tiles keep the variant bits
      {steep_tl, 9, 0, 0, 9, 7},
      {steep_tl, 15, 0, 0, 11, 7},
      {steep_tl, 10, 0, 0, 16, 0},
      {tl_tr, 10, 0, 0, 15, 0},
      {tl_tr, 11, 0, 0, 29, 0},          // flat: block 11
      {tl_tr_steep, 11, 0, 0, 31, 0},    // steep: block 10
      {tl_tr_steep, 12, 0, 0, 34, 0},
      {tl_tr, 12, 0, 0, 32, 0},
      {tl_tr_steep, 14, 0, 0, 20, 0},
      {tl_tr, 14, 0, 0, 32, 0},
      {steep_tl, 16, 0, 0, 27, 0},
      {tl_tr, 16, 0, 0, 26, 0},
      {steep_tl, 16, 11, 0, 11, 7},      // over 10, 11 or 12: tile and orientation stay
      {steep_tl, 16, 12, 0, 12, 7},
      {steep_tl, 18, 0, 0, 0, 0},        // a steep single corner: tile 0, orientation 0
      {steep_tl, 19, 0, 1, 0, 0},
      {tl_tr, 18, 0, 0, 24, 0},          // even parity: block 5
      {tl_tr, 18, 0, 1, 23, 0},          // odd parity: block 6
      {tl_tr, 19, 0, 0, 23, 0},
      {tl_tr, 19, 0, 1, 25, 0},
      {steep_tl, 20, 0, 0, 10, 0},
      {steep_tl, 22, 0, 0, 12, 0},
      {steep_tl, 23, 44, 0, 44, 7},      // 23 and up: no tile change
  };
  for (const auto& c : cases) {
    World w = vn2_world();
    std::array<uint8_t, 4> corners = c.corners;
    for (int i = 0; i < 4; ++i) w.g.t.height[cell(40 + c.x_shift + (i == 1 || i == 2), 40 + (i >= 2))] = corners[i];
    const size_t k = cell(40 + c.x_shift, 40);
    w.g.t.type[k] = c.tile_before;
    w.g.t.angle[k] = 0x70 | 0x08 | 2;
    paint_cell_type(w, 0, static_cast<uint8_t>(40 + c.x_shift), 40, c.type, 0);
    const std::string what = "type " + std::to_string(c.type) + " over tile " + std::to_string(c.tile_before);
    EXPECT_EQ(w.g.t.type[k], c.tile) << what;
    EXPECT_EQ((w.g.t.angle[k] >> 4) & 7, c.orientation) << what;
    EXPECT_EQ(w.g.t.angle[k] & (kAngleLocked | kAngleCovered | kAngleClass), kAngleLocked | 2) << what;
  }
}

TEST(SimTerrainPaint, PaintOrientationsFollowTheShape) {
  // High corner TL, TR, BR, BL in turn (steep): shapes 0..3, orientations 0, 5, 3, 6.
  const std::array<std::array<uint8_t, 4>, 4> corners = {{{60, 10, 10, 10}, {10, 60, 10, 10}, {10, 10, 60, 10}, {10, 10, 10, 60}}};
  const std::array<uint8_t, 4> orientation = {0, 5, 3, 6};
  for (size_t i = 0; i < 4; ++i) {
    World w = shaped_world(corners[i]);
    paint_cell_type(w, 0, 40, 40, 17, 0);
    EXPECT_EQ(w.g.t.type[cell(40, 40)], 21) << i;
    EXPECT_EQ((w.g.t.angle[cell(40, 40)] >> 4) & 7, orientation[i]) << i;
  }
}

TEST(SimTerrainPaint, PaintClassRetilesAndLockStepSettlesTheCeiling) {
  World w = vn2_world(10, true);
  for (auto& t : w.g.t.type) t = 50;
  paint_cell_type(w, 0, 30, 30, 2, 0);
  EXPECT_EQ(w.g.t.angle[cell(30, 30)] & kAngleClass, 2);
  EXPECT_NE(w.g.t.type[cell(29, 29)], 50);  // retiled
  // A fixed tile on a cave level: the four corners take the ceiling rule.
  World c = vn2_world(10, true);
  c.g.t.ceiling[cell(50, 50)] = 5;   // below the floor: covered, ceiling height - 1
  c.g.t.ceiling[cell(51, 51)] = 40;  // above: uncovered
  c.g.t.angle[cell(51, 51)] = kAngleCovered;
  c.g.t.ceiling[cell(52, 52)] = 5;   // not a corner: untouched
  paint_cell_type(c, 0, 50, 50, 8, 0);
  EXPECT_EQ(c.g.t.ceiling[cell(50, 50)], 9);
  EXPECT_NE(c.g.t.angle[cell(50, 50)] & kAngleCovered, 0);
  EXPECT_EQ(c.g.t.angle[cell(51, 51)] & kAngleCovered, 0);
  EXPECT_EQ(c.g.t.ceiling[cell(52, 52)], 5);
}

TEST(SimTerrainPaint, ClassifyAllZeroCellTakesTheHighFallback) {
  const std::vector<uint8_t> flat(kPlaneBytes, 0);
  // High fallback 1, second fallback 2: shape 5 (high TR, second BR).
  EXPECT_EQ(classify_cell_corners(flat, 2, 1, 7, 7).shape, 5);
  EXPECT_EQ(classify_cell_corners(flat, 1, 0, 7, 7).shape, 4);
  EXPECT_TRUE(classify_cell_corners(flat, 1, 0, 7, 7).near_flat);
}

TEST(DISABLED_SimTerrainPaintChild, ResidueType) {
  const std::vector<uint8_t> flat(kPlaneBytes, 0);
  child_report(std::to_string(classify_cell_corners(flat, 2, 1, 7, 7).shape));
}

TEST(SimTerrainPaint, ClassifyResidueSwitch) {
  // With RUV_NO_VN2_PAINT_RESIDUE_TYPE set the all-zero cell's high corner is TL: second
  // fallback 2 is no TR, so shape 7.
  const auto r = run_child_test("DISABLED_SimTerrainPaintChild.ResidueType", {{"RUV_NO_VN2_PAINT_RESIDUE_TYPE", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "7\n");
}

// ---- set_cell_height and the border minimum ----

TEST(SimTerrainPaint, SetCellHeight) {
  const struct {
    int32_t value;
    bool force;
    uint8_t tile;
    uint8_t neighbour_class;
    uint8_t height;
    uint8_t klass;
  } cases[] = {
      {100, false, 40, 0, 100, 4},  // keeps its class 4
      {100, true, 40, 0, 100, 1},   // force: class 1
      {100, false, 37, 0, 100, 1},  // a basin tile: class 1
      {300, false, 40, 0, 255, 4},  // clamped
      {-5, false, 40, 0, 0, 0},     // 0 or less: class and covered cleared
      {-5, false, 40, 3, 0, 4},     // unless a neighbour has class 2, 3 or 5
      {0, true, 40, 4, 0, 0},       // class 4 does not keep it
  };
  for (const auto& c : cases) {
    World w = vn2_world(10, true);
    w.g.t.angle[cell(60, 60)] = 0x80 | 0x08 | 4;
    w.g.t.type[cell(60, 60)] = c.tile;
    w.g.t.angle[cell(61, 59)] = c.neighbour_class;
    set_cell_height(w, 60, 60, c.value, c.force);
    EXPECT_EQ(w.g.t.height[cell(60, 60)], c.height) << c.value;
    EXPECT_EQ(w.g.t.angle[cell(60, 60)] & kAngleClass, c.klass) << c.value << " " << c.force;
    EXPECT_NE(w.g.t.type[cell(59, 59)], 50) << "retiled";
  }
}

TEST(SimTerrainPaint, RectEdgeMinHeight) {
  std::vector<uint8_t> h(kPlaneBytes, 252);
  EXPECT_EQ(rect_edge_min_height(h, 10, 10, 0, 0), 250);  // empty, and all higher
  // Width 0 scans the single column x0.
  h[cell(10, 12)] = 7;
  h[cell(11, 11)] = 3;
  EXPECT_EQ(rect_edge_min_height(h, 10, 10, 4, 0), 7);
  // The far corner (x0 + w, y0 + h) is not read; border cells wrap.
  std::vector<uint8_t> g(kPlaneBytes, 100);
  g[cell(2, 2)] = 1;
  EXPECT_EQ(rect_edge_min_height(g, 0, 0, 2, 2), 100);
  g[cell(255, 1)] = 9;
  EXPECT_EQ(rect_edge_min_height(g, 255, 0, 2, 2), 9);
  // Sides longer than the map read each border line whole, the far ones where the side wraps to,
  // and nothing inside (a snapshot's volcano can ask for a side of 2^32 - 2).
  struct Long {
    uint32_t side;
    uint8_t far;  // 40 + side, wrapped
  };
  for (const Long c : {Long{256, 40}, Long{300, 84}, Long{0xFFFFFFFEu, 38}}) {
    std::vector<uint8_t> m(kPlaneBytes, 100);
    m[cell(41, 41)] = 1;  // inside every one of these rectangles' borders
    EXPECT_EQ(rect_edge_min_height(m, 40, 40, c.side, c.side), 100) << c.side;
    m[cell(40 + 200, c.far)] = 8;  // on the far row, 200 columns along
    EXPECT_EQ(rect_edge_min_height(m, 40, 40, c.side, c.side), 8) << c.side;
    m[cell(c.far, 40 + 150)] = 6;  // on the far column, 150 rows along
    EXPECT_EQ(rect_edge_min_height(m, 40, 40, c.side, c.side), 6) << c.side;
  }
}

// ---- Height smoothing ----

TEST(SimTerrainPaint, RetileCell) {
  const struct {
    const char* what;
    int x, y;
    std::vector<std::tuple<int, int, uint8_t>> tiles;
    uint8_t klass;
    uint8_t height;
  } cases[] = {
      {"averages with its neighbours", 100, 100, {}, 1, 18},
      {"next to a road tile", 100, 100, {{99, 99, 8}}, 1, 90},
      {"a painted neighbour below is left out", 100, 100, {{100, 101, 20}}, 1, 20},
      {"class 0", 100, 100, {}, 0, 90},
      {"at x = 0 the row above's last vertex counts", 0, 100, {}, 1, 18},
  };
  for (const auto& c : cases) {
    World w = vn2_world(10);
    for (auto& a : w.g.t.angle) a = 1;
    w.g.t.angle[cell(c.x, c.y)] = c.klass;
    w.g.t.height[cell(c.x, c.y)] = 90;
    for (auto [x, y, t] : c.tiles) w.g.t.type[cell(x, y)] = t;
    retile_cell(w, static_cast<uint8_t>(c.x), static_cast<uint8_t>(c.y));
    EXPECT_EQ(w.g.t.height[cell(c.x, c.y)], c.height) << c.what;
  }
  // Height 0 is never smoothed.
  World z = vn2_world(10);
  for (auto& a : z.g.t.angle) a = 1;
  z.g.t.height[cell(5, 5)] = 0;
  retile_cell(z, 5, 5);
  EXPECT_EQ(z.g.t.height[cell(5, 5)], 0);
}

TEST(SimTerrainPaint, RetileCellAtColumnZeroReadsByIndex) {
  // Vertex (0, 5): the index neighbours -257, -1 and +255 are (255, 3), (255, 4) and (255, 5), not
  // the column-wrapped (255, 4), (255, 5) and (255, 6).
  World w = vn2_world(0);
  for (auto& a : w.g.t.angle) a = 1;
  w.g.t.height[cell(0, 5)] = 9;
  w.g.t.height[cell(255, 3)] = 90;
  w.g.t.height[cell(255, 6)] = 200;  // a plain column wrap would read this one
  retile_cell(w, 0, 5);
  EXPECT_EQ(w.g.t.height[cell(0, 5)], (9 + 90) / 9);
}

TEST(SimTerrainPaint, RetileCellSettlesTheCeiling) {
  World w = vn2_world(10, true);
  for (auto& a : w.g.t.angle) a = 1;
  for (auto& c : w.g.t.ceiling) c = 12;
  w.g.t.height[cell(70, 70)] = 100;  // (100 + 80) / 9 = 20 >= ceiling 12: covered
  retile_cell(w, 70, 70);
  EXPECT_EQ(w.g.t.height[cell(70, 70)], 20);
  EXPECT_EQ(w.g.t.ceiling[cell(70, 70)], 19);
  EXPECT_NE(w.g.t.angle[cell(70, 70)] & kAngleCovered, 0);
}

TEST(SimTerrainPaint, RetileRectOutlineVisitsTheBands) {
  // Record which vertices changed: every vertex at height 90 among a 0 ground drops unless visited.
  World w = vn2_world(0);
  for (auto& a : w.g.t.angle) a = 1;
  for (auto& h : w.g.t.height) h = 90;
  for (int y = 0; y < 256; y += 2)
    for (int x = 0; x < 256; x += 2) w.g.t.height[cell(x, y)] = 9;  // a pattern that every smoothing changes
  const std::vector<uint8_t> before = w.g.t.height;
  retile_rect_outline(w, 100, 100, 2, 3, 1);
  std::set<std::pair<int, int>> changed;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      if (w.g.t.height[cell(x, y)] != before[cell(x, y)]) changed.insert({x, y});
  // Side bands: columns 96, 97 and 103, 104 over rows 98..101; top and bottom: rows 97, 98 and 102,
  // 103 over columns 96..103.
  std::set<std::pair<int, int>> expected;
  for (int y = 98; y <= 101; ++y)
    for (int x : {96, 97, 103, 104}) expected.insert({x, y});
  for (int x = 96; x <= 103; ++x)
    for (int y : {97, 98, 102, 103}) expected.insert({x, y});
  EXPECT_EQ(changed, expected);
}

// ---- Night shading ----

TEST(SimTerrainPaint, NightShading) {
  const struct {
    uint8_t night;
    uint8_t above;  // height of (x - 1, y - 1); (x + 1, y + 1) stays 10
    uint8_t shade;
  } cases[] = {{0, 10, 32}, {1, 10, 32}, {0, 14, 36}, {1, 14, 28}, {2, 14, 36}};
  for (const auto& c : cases) {
    World w = vn2_world(10);
    w.g.vn2_night_shade = c.night;
    w.g.t.height[cell(79, 79)] = c.above;
    EXPECT_EQ(vn2_vertex_shade(w, 80, 80), c.shade) << int{c.night};
    w.g.t.type[cell(80, 80)] = 1;
    paint_terrain_kernel(w, 80, 80, 1, 1);
    EXPECT_EQ(w.g.t.shading[cell(80, 80)], c.shade) << int{c.night};
  }
}

// ---- Roads ----

struct MarkerView {
  uint16_t x, y;
  int16_t z;
  uint16_t f44;
  int16_t len;
  uint8_t state;
  bool operator==(const MarkerView&) const = default;
};

std::vector<MarkerView> markers_of(const World& w) {
  std::vector<MarkerView> out;
  for (size_t s = 1; s < w.g.ent.size(); ++s) {
    const Entity& e = w.g.ent[s];
    if (e.class64 == kClassEffect && e.model65 == 27) out.push_back({e.x, e.y, e.z, e.f44, e.f26, e.f70});
  }
  return out;
}

std::set<std::pair<int, int>> road_tiles(const World& w) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      if (w.g.t.type[cell(x, y)] == 8) out.insert({x, y});
  return out;
}

TEST(SimRoad, AcrossTheWrapEastward) {
  World w = vn2_world(10);
  paint_road(w, 250, 10, 5, 10);
  // Runs along x of 6 and 5 cells, and two runs along y of length 0.
  const std::vector<MarkerView> expected = {
      {250 * 256, 10 * 256, 320, 58, 6, 29},
      {0, 10 * 256, 320, 58, 0, 28},
      {0, 10 * 256, 320, 58, 5, 29},
      {5 * 256, 10 * 256, 320, 58, 0, 28},
  };
  EXPECT_EQ(markers_of(w), expected);
  for (int x : {250, 255, 0, 4, 5, 6})
    for (int y : {10, 11}) EXPECT_EQ(w.g.t.height[cell(x, y)], 58) << x << "," << y;
  for (int x : {249, 7}) EXPECT_EQ(w.g.t.height[cell(x, 10)], 10) << x;
  // The end run along y starts at odd column 5 and paints 5 and 6 on two rows.
  EXPECT_EQ(w.g.t.height[cell(6, 11)], 58);
  EXPECT_EQ(w.g.t.type[cell(6, 11)], 8);
  // Locked edges above and below the x runs.
  EXPECT_NE(w.g.t.angle[cell(252, 9)] & kAngleLocked, 0);
  EXPECT_NE(w.g.t.angle[cell(252, 12)] & kAngleLocked, 0);
  EXPECT_EQ(w.g.t.angle[cell(252, 10)] & kAngleLocked, 0);
}

TEST(SimRoad, EqualEndsPaintNothing) {
  World w = vn2_world(10);
  const TerrainPlanes before = w.g.t;
  paint_road(w, 77, 77, 77, 77);
  EXPECT_EQ(w.g.t, before);
  EXPECT_TRUE(markers_of(w).empty());
}

TEST(SimRoad, EitherEndFirstPaintsTheSameCells) {
  World a = vn2_world(10), b = vn2_world(10);
  a.g.t.height[cell(120, 140)] = 30;  // the second end differs in height: only marker heights differ
  b.g.t.height[cell(120, 140)] = 30;
  paint_road(a, 100, 100, 120, 140);
  paint_road(b, 120, 140, 100, 100);
  EXPECT_EQ(road_tiles(a), road_tiles(b));
  EXPECT_EQ(a.g.t.height, b.g.t.height);
  EXPECT_EQ(markers_of(a).size(), markers_of(b).size());
  EXPECT_NE(markers_of(a), markers_of(b));
}

TEST(SimRoad, RoadCellRaise) {
  const struct {
    const char* what;
    uint8_t tile_here, tile_left;
    uint8_t here, left, below, above;
    uint8_t height;
  } cases[] = {
      {"new road cell", 0, 0, 50, 50, 50, 50, 98},
      {"already raised", 8, 8, 50, 80, 80, 80, 50},
      {"a neighbour more than 30 above", 8, 8, 50, 81, 50, 50, 98},
      {"the right neighbour is not tested", 8, 8, 50, 50, 50, 50, 50},
      {"the left cell is no road", 8, 0, 50, 50, 50, 50, 98},
      {"the raise wraps", 0, 0, 220, 50, 50, 50, 12},
  };
  for (const auto& c : cases) {
    World w = vn2_world(50);
    w.g.t.height[cell(31, 30)] = 200;  // right neighbour
    w.g.t.type[cell(30, 30)] = c.tile_here;
    w.g.t.type[cell(29, 30)] = c.tile_left;
    w.g.t.height[cell(30, 30)] = c.here;
    w.g.t.height[cell(29, 30)] = c.left;
    w.g.t.height[cell(30, 31)] = c.below;
    w.g.t.height[cell(30, 29)] = c.above;
    paint_road_cell(w, 30, 30);
    EXPECT_EQ(w.g.t.height[cell(30, 30)], c.height) << c.what;
    for (auto [x, y] : {std::pair{30, 30}, {29, 30}, {29, 29}, {30, 29}}) EXPECT_EQ(w.g.t.type[cell(x, y)], 8) << c.what;
  }
}

TEST(SimRoad, RunsAlongY) {
  // Toward larger y from an even column: the column drops by one, rows y .. y + n + c + 1.
  World a = vn2_world(10);
  paint_road_run_y(a, 40, 20, 3, 1);
  std::set<std::pair<int, int>> cells;
  for (int y = 20; y <= 25; ++y)
    for (int x : {39, 40}) EXPECT_EQ(a.g.t.height[cell(x, y)], 58) << x << "," << y;
  EXPECT_EQ(a.g.t.height[cell(39, 26)], 10);
  EXPECT_NE(a.g.t.angle[cell(38, 22)] & kAngleLocked, 0);
  EXPECT_NE(a.g.t.angle[cell(41, 22)] & kAngleLocked, 0);
  // Toward smaller y: the start column kept, rows y + 2 down, 2 - (n + c) of them.
  World b = vn2_world(10);
  paint_road_run_y(b, 40, 20, -3, 0);
  for (int y = 18; y <= 22; ++y)
    for (int x : {40, 41}) EXPECT_EQ(b.g.t.height[cell(x, y)], 58) << x << "," << y;
  EXPECT_EQ(b.g.t.height[cell(40, 17)], 10);
  EXPECT_EQ(b.g.t.height[cell(40, 23)], 10);
  // A count of 0 or less paints nothing.
  World c = vn2_world(10);
  paint_road_run_y(c, 40, 20, 0, -2);
  EXPECT_TRUE(road_tiles(c).empty());
}

std::string seam_report() {
  World w = vn2_world(10);
  paint_road_run_x(w, 253, 50, 5);
  std::string out;
  for (auto [x, y] : road_tiles(w)) out += std::to_string(x) + "," + std::to_string(y) + " ";
  return out;
}

TEST(DISABLED_SimRoadChild, Seam) { child_report(seam_report()); }

TEST(SimRoad, SeamCarry) {
  // The run starts at column 254 (253 + 50 is odd): road cells 254, 255 of rows 50 and 51, then by
  // default columns 0..2 of the next rows, with the carry switched off of the same rows. Each road
  // cell gives tile 8 to the 2 x 2 block ending at it.
  const std::string carried = seam_report();
  EXPECT_EQ(carried, "0,50 0,51 0,52 1,50 1,51 1,52 2,50 2,51 2,52 253,49 253,50 253,51 254,49 254,50 254,51 255,49 255,50 255,51 255,52 ");
  const auto r = run_child_test("DISABLED_SimRoadChild.Seam", {{"RUV_NO_VN2_ROAD_STRIP_SEAM_CARRY", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "0,49 0,50 0,51 1,49 1,50 1,51 2,49 2,50 2,51 253,49 253,50 253,51 254,49 254,50 254,51 255,49 255,50 255,51 \n");
}

TEST(SimRoad, FullPoolStillPaints) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 2, .ground = 10});
  ASSERT_TRUE(alloc_thing_slot(w));  // the only slot
  paint_road(w, 10, 10, 30, 12);
  EXPECT_FALSE(road_tiles(w).empty());
  EXPECT_TRUE(markers_of(w).empty());
}

TEST(SimRoad, PictureForAPerson) {
  World w = vn2_world(20);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) w.g.t.height[cell(x, y)] = static_cast<uint8_t>(20 + (x + y) / 8);
  paint_road(w, 30, 40, 200, 90);
  paint_road(w, 200, 90, 180, 230);
  paint_road(w, 250, 200, 10, 180);
  const auto path = std::filesystem::path(::testing::TempDir()) / "sim_road_heights.png";
  ASSERT_TRUE(ruv::test::write_plane_png(path, w.g.t.height, 255)) << path;
  std::vector<uint8_t> back;
  ASSERT_TRUE(ruv::test::read_grey_png(path, back));
  EXPECT_EQ(back.size(), kPlaneBytes);
  std::printf("road picture: %s\n", path.c_str());
}

}  // namespace

}  // namespace terrain_paint_test
