#include "import/terrain_passes.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace terrain_passes_test {

namespace {

using namespace ruv::import::terrain;

// Cell (x, y) of the map.
uint32_t xy(int x, int y) { return cell_at(y, x); }

struct Planes {
  Plane h{};
  Plane t{};
  Plane tiles{};
  std::array<uint32_t, kCells> visited{};
};

TEST(ImportTerrainPasses, NeighboursWrapAtEveryEdge) {
  // N, NE, E, SE, S, SW, W, NW of the corner cell (255, 0).
  const uint32_t corner = xy(255, 0);
  const uint32_t expected[8] = {xy(255, 255), xy(0, 255), xy(0, 0),     xy(0, 1),
                                xy(255, 1),   xy(254, 1), xy(254, 0), xy(254, 255)};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(neighbour(corner, k), expected[k]) << k;
  EXPECT_EQ(quad(xy(255, 255)), (std::array<uint32_t, 4>{xy(255, 255), xy(0, 255), xy(0, 0), xy(255, 0)}));
  EXPECT_EQ(north_west(xy(0, 0)), xy(255, 255));
}

TEST(ImportTerrainPasses, WindowAndCrossWrap) {
  auto p = std::make_unique<Planes>();
  p->h.fill(50);
  p->h[xy(7, 255)] = 90;  // north of (7, 0)
  p->h[xy(0, 9)] = 10;    // east of (255, 9)
  EXPECT_EQ(cross_slope(p->h, xy(7, 0)), 40);
  EXPECT_EQ(window_range(p->h, xy(8, 0)).hi, 90);  // NW of (8, 0)
  EXPECT_EQ(cross_slope(p->h, xy(255, 9)), 40);
  EXPECT_EQ(window_range(p->h, xy(255, 10)).lo, 10);  // NE of (255, 10)
}

// A river at the east edge flows on into column 0 and keeps its level there.
TEST(ImportTerrainPasses, RiverCrossesTheEastEdge) {
  auto p = std::make_unique<Planes>();
  p->h.fill(150);
  p->t.fill(5);
  // A valley from (254, 40) eastward over the edge to a lake at (3, 40).
  p->h[xy(254, 40)] = 120;
  p->h[xy(255, 40)] = 110;
  p->h[xy(0, 40)] = 100;
  p->h[xy(1, 40)] = 130;  // higher than the river's level: lowered to 100
  p->h[xy(2, 40)] = 90;
  p->h[xy(3, 40)] = 0;
  p->t[xy(3, 40)] = 0;
  std::vector<uint32_t> course;
  carve_river(p->h, p->t, xy(254, 40), 1, p->visited, course);
  EXPECT_EQ(course, (std::vector<uint32_t>{xy(254, 40), xy(255, 40), xy(0, 40), xy(1, 40), xy(2, 40)}));
  EXPECT_EQ(p->h[xy(1, 40)], 100);
  for (uint32_t c : course) EXPECT_EQ(p->t[c], 0) << c;
  EXPECT_EQ(p->t[xy(254, 41)], 5);
}

// The walk never returns to its course: a new stamp starts a fresh course; with equal heights
// the first neighbour in N, NE, E, ... order wins.
TEST(ImportTerrainPasses, RiverTakesTheFirstOfEqualNeighbours) {
  auto p = std::make_unique<Planes>();
  p->h.fill(100);
  p->t.fill(5);
  p->h[xy(10, 0)] = 120;
  std::vector<uint32_t> course;
  // Every neighbour is at 100: N (10, 255) is taken; level 100 is kept; the walk goes on north.
  p->h[xy(10, 253)] = 0;
  p->t[xy(10, 253)] = 0;
  carve_river(p->h, p->t, xy(10, 0), 7, p->visited, course);
  EXPECT_EQ(course, (std::vector<uint32_t>{xy(10, 0), xy(10, 255), xy(10, 254)}));
}

TEST(ImportTerrainPasses, ShoreAtTheCornerLowersCellsAcrossBothEdges) {
  auto p = std::make_unique<Planes>();
  p->h.fill(40);
  p->t.fill(5);
  p->h[xy(0, 0)] = 0;
  p->t[xy(0, 0)] = 0;  // water at SE of (255, 255)
  p->t[xy(0, 255)] = 4;
  lower_shores(p->h, p->t);
  EXPECT_EQ(p->h[xy(255, 255)], 0);
  EXPECT_EQ(p->h[xy(0, 255)], 0);
  EXPECT_EQ(p->h[xy(255, 0)], 0);
  EXPECT_EQ(p->h[xy(254, 254)], 40);
}

TEST(ImportTerrainPasses, LevelWaterRepeatsUntilStill) {
  auto p = std::make_unique<Planes>();
  p->h.fill(60);
  p->t.fill(5);
  // A 3 x 1 water strip across the west edge with falling heights: levelled to its lowest.
  const uint32_t strip[6] = {xy(254, 5), xy(255, 5), xy(0, 5), xy(254, 6), xy(255, 6), xy(0, 6)};
  uint8_t height = 30;
  for (uint32_t c : strip) {
    p->t[c] = 0;
    p->h[c] = height;
    height = static_cast<uint8_t>(height - 4);
  }
  level_water(p->h, p->t);
  for (uint32_t c : strip) EXPECT_EQ(p->h[c], 10) << c;
  EXPECT_EQ(p->h[xy(1, 5)], 60);
}

TEST(ImportTerrainPasses, ShadingFollowsTheDiagonal) {
  auto p = std::make_unique<Planes>();
  Plane out{};
  // d = H[NW] - H[SE] as a byte, at cell (0, 0): NW is (255, 255), SE is (1, 1).
  struct Case {
    int nw, se, shading;
  };
  const Case cases[] = {
      {12, 4, 40},   // +8: 32 + 8
      {10, 9, 33},   // +1
      {5, 9, 28},    // -4: 32 - 4
      {5, 10, 31},   // -5: a = 27 -> 28 + (251 mod 4)
      {30, 10, 44},  // +20: a = 52 -> 40 + (20 mod 8)
      {20, 11, 41},  // +9: a = 41 -> 40 + 1
      {0, 200, 40},  // -200: d = 56, a = 88 -> 40 + 0
      {101, 0, 29},  // +101: a = 133, negative as a byte -> 28 + 1
  };
  for (const Case& c : cases) {
    p->h.fill(0);
    p->h[xy(255, 255)] = static_cast<uint8_t>(c.nw);
    p->h[xy(1, 1)] = static_cast<uint8_t>(c.se);
    shade(out, p->h, false);
    EXPECT_EQ(out[xy(0, 0)], c.shading) << c.nw << " " << c.se;
    shade(out, p->h, true);
    EXPECT_EQ(out[xy(0, 0)], 64 - c.shading) << c.nw << " " << c.se;
  }
}

}  // namespace

}  // namespace terrain_passes_test
