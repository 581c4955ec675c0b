/*
 * Pins the simulation's integer arithmetic to exact results at the inputs where wrapping, flooring
 * or saturation decides the answer. A full turn is 2048 units, with 0 toward -y and 512 toward +x,
 * and the atan2, offset and yaw cases share that scale. The tests keep no state between them, so a
 * new edge case is usually one more table row.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "sim/engine/arith.hpp"

namespace arith_test {

namespace {

namespace sim = ruv::sim;
using sim::Position;

TEST(SimArith, Atan2Headings) {
  struct Case {
    int16_t dx, dy;
    uint16_t heading;
  };
  // The heading is not folded into 0..2047: a hair to the left of -y gives 2048, while exactly -y
  // and a hair to the right give 0.
  const Case cases[] = {
      {0, 0, 0},         {1, 0, 512},       {0, 1, 1024},       {-1, 0, 1536},     {0, -1, 0},
      {5, 5, 768},       {5, -5, 256},      {-5, 5, 1280},      {-5, -5, 1792},    {-1, -1000, 2048},
      {1, -1000, 0},     {-32768, 0, 1536}, {0, -32768, 0},     {-32768, -32768, 1792},
      {32767, -32768, 255},  // 256 * 32767 / 32768 = 255 -> an eighth of a turn less one unit
  };
  for (const auto& c : cases) EXPECT_EQ(sim::atan2_2048(c.dx, c.dy), c.heading) << c.dx << "," << c.dy;
}

TEST(SimArith, IsqrtEdges) {
  // Roots are floored: 65535 squared is 4294836225, so one less must give 65534.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0}, {1, 1}, {3, 1}, {4, 2}, {8, 2}, {9, 3}, {65535, 255}, {65536, 256}, {4294836224u, 65534},
      {4294836225u, 65535}, {4294967295u, 65535},
  };
  for (const auto& [v, root] : cases) EXPECT_EQ(sim::isqrt(v), root) << v;
}

TEST(SimArith, DistanceWrapsXYButNotZ) {
  struct Case {
    Position a, b;
    uint32_t distance;
  };
  const Case cases[] = {
      {{-36, 10, 5}, {36, 10, 5}, 72},                  // x = 65500 and x = 36: across the map's edge
      {{0, 0, 0}, {3, 4, 0}, 5},
      {{0, 0, -32768}, {0, 0, 32767}, 65535},           // z is not wrapped
      {{0, -32768, 0}, {0, 0, 0}, 32768},               // the y difference wraps to -32768
      {{-32768, -32768, -32768}, {0, 0, 32767}, 46339}, // 2^30 + 2^30 + 65535^2 wraps at 32 bits
  };
  for (const auto& c : cases) {
    // Both orders are checked because a wrapped difference of -32768 has no positive 16-bit
    // counterpart; its square is 2^30 either way.
    EXPECT_EQ(sim::isqrt_distance_3d(sim::pack_position(c.a), sim::pack_position(c.b)), c.distance);
    EXPECT_EQ(sim::isqrt_distance_3d(sim::pack_position(c.b), sim::pack_position(c.a)), c.distance);
  }
}

TEST(SimArith, PackedPosition) {
  const Position p{1, -1, -32768};
  EXPECT_EQ(sim::pack_position(p), 0x0000'8000'FFFF'0001u);
  EXPECT_EQ(sim::unpack_position(0xABCD'8000'FFFF'0001u), p);  // bits 48-63 are ignored
}

TEST(SimArith, OffsetByHeading) {
  struct Case {
    const char* what;
    uint16_t heading;
    int16_t pitch, length;
    Position start, end;
  };
  // Each product with a 65536-scaled sine or cosine is shifted right by 16, which floors. The y
  // and z parts are subtracted after the shift: at heading 1280 the product of -707.1 becomes
  // -708, so x ends at -708 but y at +708.
  const Case cases[] = {
      {"length 0", 512, 300, 0, {1, 2, 3}, {1, 2, 3}},
      {"heading 0 is toward -y", 0, 0, 100, {0, 0, 7}, {0, -100, 7}},
      {"heading 512 is toward +x", 512, 0, 100, {0, 0, 7}, {100, 0, 7}},
      {"heading masked", 2048 + 1024, 0, 100, {0, 0, 0}, {0, 100, 0}},
      {"pitch 512: straight down", 300, 512, 40, {5, 6, 100}, {5, 6, 60}},
      {"pitch -512: straight up", 300, -512, 40, {5, 6, 100}, {5, 6, 140}},
      {"an eighth of a turn", 256, 0, 1000, {0, 0, 0}, {707, -707, 0}},  // 1000 * 46341 >> 16
      {"pitch and heading", 512, 256, 1000, {0, 0, 0}, {707, 0, -707}},
      {"bits 16-31 of a negative product", 1536, 0, 1000, {0, 0, 0}, {-1000, 0, 0}},
      {"floor of a negative product", 1280, 0, 1000, {0, 0, 0}, {-708, 708, 0}},
      {"x wraps", 512, 0, 1, {32767, 0, 0}, {-32768, 0, 0}},
      {"the 32-bit product wraps", 512, 1024, -32768, {0, 0, 0}, {-32768, 0, 0}},
  };
  for (const auto& c : cases) {
    Position p = c.start;
    sim::offset_by_heading(p, c.heading, c.pitch, c.length);
    EXPECT_EQ(p, c.end) << c.what << ": got " << p.x << "," << p.y << "," << p.z;
  }
}

TEST(SimArith, FootprintMeanHeightWrapsCorners) {
  // The fill of 200 is far above the corner heights set below, so reading one wrong cell visibly
  // raises the mean.
  std::vector<uint8_t> plane(65536, 200);
  auto set = [&](int x, int y, uint8_t h) { plane[static_cast<size_t>(y * 256 + x)] = h; };
  set(255, 10, 10);
  set(1, 10, 20);
  set(1, 13, 30);
  set(255, 13, 41);
  const std::span<const uint8_t, 65536> heights(plane.data(), 65536);
  // The row span comes before the column span: 3 and 2 from (255, 10) pick rows 10 and 13, columns
  // 255 and 1. The sum 101 truncates to 25.
  EXPECT_EQ(sim::footprint_mean_height(heights, 255, 10, 3, 2), (10 + 20 + 30 + 41) / 4);
  // Rows wrap too: row 254 + 3 is row 1.
  set(7, 254, 1);
  set(9, 254, 1);
  set(9, 1, 1);
  set(7, 1, 0);
  EXPECT_EQ(sim::footprint_mean_height(heights, 7, 254, 3, 2), 0);  // 3 / 4 truncates
  EXPECT_EQ(sim::footprint_mean_height(heights, 0, 0, 0, 0), 200);
}

TEST(SimArith, YawToHeading) {
  const float pi = std::numbers::pi_v<float>;
  const float inf = std::numeric_limits<float>::infinity();
  // The scale is 1024 / pi, rounded to nearest with halves away from zero: 0.1 gives 32.6, hence
  // 33, and pi / 2048 gives 0.5, hence 1. Large yaws saturate instead of wrapping, since 200 would
  // scale to about 65190.
  const std::pair<float, int16_t> cases[] = {
      {0.0f, 0},        {0.1f, 33},       {-0.1f, -33},       {pi, 1024},      {pi / 2048, 1},
      {-pi / 2048, -1}, {200.0f, 32767}, {-200.0f, -32768}, {inf, 32767},
      {-inf, -32768},   {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& [yaw, heading] : cases) EXPECT_EQ(sim::yaw_to_heading(yaw), heading) << yaw;
}

}  // namespace

}  // namespace arith_test
