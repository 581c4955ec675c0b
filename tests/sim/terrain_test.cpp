#include <gtest/gtest.h>

#include <vector>

#include "sim/engine/terrain.hpp"

namespace {

using ruv::sim::terrain_height_at;

std::vector<uint8_t> plane_with(std::initializer_list<std::tuple<int, int, uint8_t>> cells, uint8_t fill = 0) {
  std::vector<uint8_t> p(65536, fill);
  for (auto [x, y, h] : cells) p[static_cast<size_t>((y << 8) | x)] = h;
  return p;
}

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

}  // namespace
