/*
 * Checks the altitude rules of flight with fixed inputs and hand-computed results. The clearance
 * law and the cave ceiling work on integer heights, 256 to a cell, and return their result, so the
 * table test carries height and clearance from one tick into the next. The terrain-follow, floor
 * and climb-ceiling functions work on float heights in cells and change a FlightState in place, so
 * those checks set the height again before most calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/flight_altitude.hpp"

namespace flight_altitude_test {

namespace {

using namespace ruv::sim;

// The descent value shows up in the settle rate: the rows below expect a rise of 32 a tick with
// -16 and of 16 with -8.
ControllerRow vn2_row(bool cave) {
  ControllerRow row;
  row.band = cave ? 3072 : 1024;
  row.clearance = 256;
  row.descent = cave ? -8 : -16;
  return row;
}

TEST(SimFlightAltitude, ClearanceLawTable) {
  struct Case {
    const char* what;
    ClearanceLaw law;
    int g, z;
    uint16_t c;
    float lift;
    bool weightless;
    uint8_t peak;
    std::vector<int> zs;  // z after each tick
    // Lift rewrites the clearance to z - g, as in 924 - 500 = 424. Settling leaves it alone, so it
    // can be 512 while z is still on its way to g + 512.
    int final_clearance;
  };
  // A step that would overshoot is cut to the limit: 632 - 56 would be 576, so z stops at 500 +
  // 128 = 628. Lift is not a plain scale factor, since 0.5 still gains 44 in one tick where half
  // of 56 would be 28. In the weightless rows the top is 200 * 32 + 1024 = 7424, and the clearance
  // may then exceed 1024.
  const std::vector<Case> cases = {
      {"settle by 8 to g + clearance", clearance_law_first_game(), 1024, 1400, 512, 0.0f, false, 0,
       {1408, 1416, 1424}, 512},
      {"settled stays", clearance_law_first_game(), 1024, 1536, 512, 0.0f, false, 0, {1536, 1536}, 512},
      {"settling sinks by 8", clearance_law_free_classic(), 0, 600, 512, 0.0f, false, 0, {592, 584}, 512},
      {"lift up by 56, clearance follows", clearance_law_first_game(), 500, 756, 256, 1.0f, false, 0,
       {812, 868, 924}, 424},
      {"lift up stops at g + 1024", clearance_law_free_float(), 500, 1480, 980, 0.5f, false, 0, {1524, 1524}, 1024},
      {"lift down by 56 to g + 128", clearance_law_first_game(), 500, 800, 300, -1.0f, false, 0,
       {744, 688, 632, 628, 628}, 128},
      {"lift down to g + 192 in the float step", clearance_law_free_float(), 500, 800, 300, -1.0f, false, 0,
       {744, 692, 692}, 192},
      {"second game rises 32 toward its target", clearance_law_second_game(vn2_row(false)), 1000, 1100, 256, 0.0f,
       false, 0, {1132, 1164, 1196, 1228, 1256, 1256}, 256},
      {"second game with a cave ceiling rises 16", clearance_law_second_game(vn2_row(true)), 1000, 1100, 256, 0.0f,
       false, 0, {1116, 1132}, 256},
      {"second game over lower ground stays", clearance_law_second_game(vn2_row(false)), 1000, 1600, 256, 0.0f,
       false, 0, {1600, 1600}, 256},
      {"second game lift up by 72", clearance_law_second_game(vn2_row(false)), 1000, 1256, 256, 1.0f, false, 0,
       {1328, 1400}, 400},
      {"second game lift down by 40", clearance_law_second_game(vn2_row(false)), 1000, 1600, 600, -1.0f, false, 0,
       {1560, 1520}, 520},
      {"second game with a cave ceiling: 64 up", clearance_law_second_game(vn2_row(true)), 1000, 1256, 256, 1.0f,
       false, 0, {1320}, 320},
      {"second game with a cave ceiling: 48 down", clearance_law_second_game(vn2_row(true)), 1000, 1600, 600, -1.0f,
       false, 0, {1552}, 552},
      {"clearance 0 reads as the minimum", clearance_law_first_game(), 1000, 1000, 0, 0.0f, false, 0, {1008}, 128},
      {"clearance 5000 reads as the band top", clearance_law_first_game(), 1000, 1000, 5000, 0.0f, false, 0,
       {1008}, 1024},
      {"weightless: the climb stops at peak + 4 cells", clearance_law_first_game(), 320, 7400, 1000, 1.0f, true, 200,
       {7424, 7424}, 7104},
      {"weightless: below the top it climbs", clearance_law_first_game(), 320, 7000, 1000, 1.0f, true, 200,
       {7056}, 6736},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int z = c.z;
    uint16_t cl = c.c;
    // Counts peak lookups, because the law must ask for the map's peak only when weightless is
    // set.
    int asked = 0;
    const uint8_t peak_value = c.peak;
    auto peak = [&]() -> uint8_t {
      ++asked;
      return peak_value;
    };
    std::vector<int> zs;
    for (size_t i = 0; i < c.zs.size(); ++i) {
      // Each tick starts from the previous tick's z and clearance; the length of c.zs sets how
      // many ticks run.
      const auto out = apply_clearance_law(c.law, c.g, z, cl, c.lift, c.weightless, peak);
      z = out.z;
      cl = out.clearance;
      zs.push_back(z);
    }
    EXPECT_EQ(zs, c.zs);
    EXPECT_EQ(cl, c.final_clearance);
    if (!c.weightless) {
      EXPECT_EQ(asked, 0);
    }
  }
}

TEST(SimFlightAltitude, WeightlessCeilingIsPeakPlusFourCells) {
  // With weightless set the top is the map's peak + 4 cells whatever the local ground.
  const auto out = apply_clearance_law(clearance_law_first_game(), 0, 30000, 1000, 1.0f, true, [] { return uint8_t{255}; });
  EXPECT_EQ(out.z, 30000);  // already above: lift holds, never pushes down
  const auto up = apply_clearance_law(clearance_law_first_game(), 0, 9150, 1000, 1.0f, true, [] { return uint8_t{255}; });
  // The limit is 9184, and a full step of 56 from 9150 would reach 9206.
  EXPECT_EQ(up.z, 255 * 32 + 1024);
}

TEST(SimFlightAltitude, CaveCeiling) {
  // The cap is 384 under the ceiling: 2000 - 384 = 1616.
  EXPECT_EQ(apply_cave_ceiling(3000, 2000, 1000, 256), 1616);
  EXPECT_EQ(apply_cave_ceiling(1500, 2000, 1000, 256), 1500);
  // Here the cap would be 1200 - 384 = 816, so the lower bound 1000 + 256 wins.
  EXPECT_EQ(apply_cave_ceiling(3000, 1200, 1000, 256), 1256);  // never below g + m
}

TEST(SimFlightAltitude, TerrainFollowClimbAndCeiling) {
  // Forward with the nose up: no gain at 4 cells above the ground, a loss at 4.5 cells.
  FlightState s;
  s.yaw = 0.0f;
  s.vy = -6.0f;  // forward
  s.pitch = 0.3f;
  s.height = 14.0f;
  terrain_follow_climb(s, 10.0f);
  EXPECT_EQ(s.height, 14.0f);
  s.height = 14.5f;
  terrain_follow_climb(s, 10.0f);
  EXPECT_LT(s.height, 14.5f);
  s.height = 12.0f;
  terrain_follow_climb(s, 10.0f);
  EXPECT_GT(s.height, 12.0f);
  // Diving (nose down) always loses height.
  s.pitch = -0.3f;
  s.height = 20.0f;
  terrain_follow_climb(s, 10.0f);
  EXPECT_LT(s.height, 20.0f);
  // Hovering high sinks by 1/32 cell.
  FlightState h;
  h.pitch = 0.0f;
  h.height = 20.0f;
  terrain_follow_climb(h, 10.0f);
  // Exact comparison works because 1/32 is a power of two and 19.96875 has an exact float value.
  EXPECT_EQ(h.height, 20.0f - 0.03125f);

  FlightState f;
  f.height = 0.2f;
  f.vz = -1.0f;
  flight_floor(f, 0.0f);
  EXPECT_EQ(f.height, 0.75f);
  EXPECT_EQ(f.vz, 0.0f);

  // Climb ceiling over an empty map: 4 cells; a seat already above is not pushed down.
  auto empty_peak = [] { return uint8_t{0}; };
  FlightState c;
  c.height = 4.5f;
  c.vz = 2.0f;
  // The second argument raises the limit when it is above peak + 4 cells. 3.9 leaves it at 4,
  // while 5.5 below becomes the limit itself.
  climb_ceiling(c, 3.9f, empty_peak);
  EXPECT_EQ(c.height, 4.0f);
  EXPECT_EQ(c.vz, 0.0f);
  c.height = 6.0f;
  c.vz = 1.0f;
  climb_ceiling(c, 5.5f, empty_peak);
  EXPECT_EQ(c.height, 5.5f);
  c.height = 5.0f;
  // 5.0 is over 4 but under 5.5, so a seat coming down from above the ceiling keeps its height.
  climb_ceiling(c, 5.5f, empty_peak);
  EXPECT_EQ(c.height, 5.0f);
}

}  // namespace

}  // namespace flight_altitude_test
