#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/flight.hpp"
#include "sim/vn1/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace mobs_move_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

struct TurnCase {
  uint16_t a, b;
  int16_t limit;
  int16_t fixed, retail;
};

const std::vector<TurnCase>& turn_cases() {
  static const std::vector<TurnCase> cases = {
      {0, 1024, 50, 50, 50},    {1024, 0, 50, -50, 50},  {100, 100, 50, 0, 0},  {2047, 1, 50, 2, 2},
      {1, 2047, 50, -2, -2},    {0, 1500, 50, -50, -50}, {0, 600, 50, 50, 50},  {3000, 952, 50, 0, 0},
      {0, 1025, 2000, -1023, -1023}, {10, 20, -5, -5, -5},  {2048, 0, 50, 0, 0},
  };
  return cases;
}

std::string turns() {
  std::string out;
  for (const TurnCase& c : turn_cases()) out += std::to_string(turn_toward_angle(c.a, c.b, c.limit)) + " ";
  return out;
}

TEST(DISABLED_SimMobsMoveChild, Turns) { child_report(turns()); }

TEST(SimMobsMove, TurnTowardAngleTiesBothWays) {
  std::string retail;
  for (const TurnCase& c : turn_cases()) {
    EXPECT_EQ(turn_toward_angle(c.a, c.b, c.limit), c.fixed) << c.a << " -> " << c.b;
    retail += std::to_string(c.retail) + " ";
  }
  const auto r = run_child_test("DISABLED_SimMobsMoveChild.Turns", {{"RUV_NO_TURN_TIE", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, retail + "\n");
  // The flight model's heading turn is the same routine with a limit of 130.
  EXPECT_EQ(turn_heading_toward(1024, 0), 1024 - 130);
  EXPECT_EQ(turn_heading_toward(2000, 40), 40);
  EXPECT_EQ(turn_heading_toward(0, 1024), 130);
}

TEST(SimMobsMove, TerrainQueries) {
  World w = make_test_world();
  auto& h = w.g.t.height;
  const auto at = [&](uint32_t row, uint32_t column) -> uint8_t& { return h[((row & 255u) << 8) | (column & 255u)]; };
  // Cell (row 5, column 7): corners 10 (5,7), 40 (5,8), 20 (6,7), 0 (6,8).
  at(5, 7) = 10, at(5, 8) = 40, at(6, 7) = 20, at(6, 8) = 0;
  EXPECT_EQ(terrain_cell_slope(h, 7 * 256 + 5, 5 * 256 + 200), std::max(std::abs(30 - 40), std::abs(50 - 20)));
  // Diagonal corners of cell (6, 8): (5,7) 10, (5,9) 0, (7,9) 0, (7,7) 0 → c00 10, c10 0, c01 0, c11 0.
  EXPECT_EQ(terrain_diagonal_slope(h, 8 * 256, 6 * 256), 10);
  // Wraps at the map's edge.
  at(0, 0) = 9;
  EXPECT_EQ(terrain_cell_slope(h, 255 * 256, 255 * 256), 9);
  // Footprint 2 x 2 around (row 6, column 8): r0 5, c0 7 (even sum 12): corners (5,7) (5,9) (7,9) (7,7).
  EXPECT_EQ(terrain_footprint_max(h, 8 * 256, 6 * 256, 2, 2), 10);
  // Odd sum (r0 5, c0 8) moves one column right: (5,9) 0 (5,11) 0 (7,11) 33 (7,9) 0, not (5,8)'s 40.
  at(7, 11) = 33;
  EXPECT_EQ(terrain_footprint_max(h, 9 * 256, 6 * 256, 2, 2), 33);

  auto& type = w.g.t.type;
  for (const auto& [tile, mask] : std::vector<std::pair<uint8_t, uint32_t>>{
           {0, 0x1}, {5, 0x20}, {6, 0x800000}, {8, 0x100}, {13, 0}, {14, 0}, {20, 0x400}, {24, 0x20000},
           {26, 0x10000}, {27, 0x80000}, {34, 0x400}, {35, 0x800000}, {255, 0x800000}}) {
    type[(3u << 8) | 4u] = tile;
    EXPECT_EQ(terrain_type_mask_at(type, 4 * 256 + 1, 3 * 256 + 255), mask) << int{tile};
  }
}

TEST(SimMobsMove, LineOfSight) {
  World w = make_test_world();
  TerrainPlanes& t = w.g.t;
  const ProbePoint a{10 * 256, 10 * 256, 500};
  const ProbePoint b{20 * 256 + 100, 14 * 256 + 50, 100};
  // An open end point comes back at once, whatever lies between.
  t.type[map_cell_of(15 * 256, 12 * 256)] = 8;
  EXPECT_EQ(terrain_line_of_sight(t, a, b), (SightResult{true, b}));
  // A blocked end: the first leg along the cardinal heading below the bearing.
  t.type[map_cell_of(b.x, b.y)] = 8;
  const SightResult first = terrain_line_of_sight(t, a, b);
  EXPECT_TRUE(first.clear);
  EXPECT_EQ(first.point.y, a.y) << "heading 512 leg moves along x";
  EXPECT_GT(first.point.x, a.x);
  EXPECT_LT(first.point.z, a.z);
  // Block the first leg's end too: the second leg ends near b, blocked there.
  t.type[map_cell_of(first.point.x, first.point.y)] = 8;
  const SightResult second = terrain_line_of_sight(t, a, b);
  EXPECT_EQ(second.point.x, first.point.x);
  EXPECT_GT(second.point.y, first.point.y);
  EXPECT_EQ(second.clear, t.type[map_cell_of(second.point.x, second.point.y)] != 8);
  // A covered cell of a cave blocks too.
  World cave = make_test_world({.cave = true});
  cave.g.t.angle[map_cell_of(b.x, b.y)] = 0x08;
  EXPECT_NE(terrain_line_of_sight(cave.g.t, a, b).point, b);
  cave.g.t.ceiling.clear();
  EXPECT_EQ(terrain_line_of_sight(cave.g.t, a, b).point, b) << "no cave, no cave flags";
}

// A Troll (row 19: ground mask, max slope 20, clearance 256, floor 0, descent -128, turn 22).
uint16_t walker(World& w, uint16_t x, uint16_t y, int16_t z, uint16_t heading, int16_t speed) {
  const uint16_t s = *spawn_test_thing(w, kClassCreature, 7, x, y, z);
  Entity& e = thing(w.g, s);
  e.type_row = 19;
  e.f30 = e.f34 = heading;
  e.f126 = speed;
  e.act_life = 100;
  return s;
}

TEST(SimMobsMove, SteerOnRampsAndWalls) {
  // A ramp: cells of column 11 and beyond have slope 20 (rising 10 per column), equal to the limit.
  World w = make_test_world();
  for (uint32_t row = 0; row < 256; ++row)
    for (uint32_t column = 11; column < 40; ++column) w.g.t.height[(row << 8) | column] = static_cast<uint8_t>((column - 11) * 10);
  const uint16_t inside = walker(w, 12 * 256 + 10, 50 * 256, 0, 512, 100);
  steer_toward(w, inside);
  EXPECT_EQ(thing(w.g, inside).x, 12 * 256 + 110) << "free inside its own cell";
  // From the cell's far corner every step but the one back toward -x crosses a border.
  const uint16_t across = walker(w, 12 * 256 + 250, 60 * 256 + 250, 0, 512, 100);
  steer_toward(w, across);
  // 512, 512 + 341 and 512 - 341 are refused (slope equal to the limit); 1536 stays in the cell.
  EXPECT_EQ(thing(w.g, across).x, 12 * 256 + 150);
  EXPECT_EQ(thing(w.g, across).y, 60 * 256 + 250);
  EXPECT_EQ(thing(w.g, across).act_life, 100);
  // After the step the heading turns back toward aim_heading by the row's turn rate (a tie: down).
  EXPECT_EQ(thing(w.g, across).f30, 1536 - 22);

  // Walls (tile 8: mask 0x100, not in the ground mask) on all four tries: life -1, no move.
  World box = make_test_world();
  const uint16_t boxed = walker(box, 50 * 256 + 250, 50 * 256 + 128, 0, 512, 300);
  // The four tries land in (row, column) (50, 52), (51, 51), (49, 51) and (50, 49).
  for (const uint32_t cell : {map_cell_of(52 * 256, 50 * 256), map_cell_of(51 * 256, 51 * 256),
                              map_cell_of(51 * 256, 49 * 256), map_cell_of(49 * 256, 50 * 256)})
    box.g.t.type[cell] = 8;
  steer_toward(box, boxed);
  EXPECT_EQ(thing(box.g, boxed).act_life, -1);
  EXPECT_EQ(thing(box.g, boxed).x, 50 * 256 + 250);
  EXPECT_EQ(thing(box.g, boxed).f30, 512 ^ 1024) << "the last try stays";
}

// A speed of -32768 along heading 1536 (sine -65536) multiplies out to 2^31, one past the signed
// 32-bit range: the step wraps as the original's 32-bit multiply did, half the map away (which is
// the same point whichever sign the half takes). The line-of-sight leg meets the same product when a
// probe runs half the map along -x.
TEST(SimMobsMove, HalfMapStepsWrap) {
  World w = make_test_world();
  w.g.t.type.assign(w.g.t.type.size(), 3);  // open to every row
  const uint16_t back = walker(w, 1000, 2000, 0, 1536, -32768);
  steer_toward(w, back);
  EXPECT_EQ(thing(w.g, back).x, 1000 + 32768);
  EXPECT_EQ(thing(w.g, back).y, 2000);
  EXPECT_EQ(thing(w.g, back).act_life, 100);

  const ProbePoint a{1000, 2000, 0};
  const ProbePoint b{1000 + 32768, 2000, 0};
  w.g.t.type[map_cell_of(b.x, b.y)] = 8;
  const SightResult r = terrain_line_of_sight(w.g.t, a, b);
  EXPECT_EQ(r.point, b) << "the first leg, of length -32768 along heading 1536, ends at b";
  EXPECT_FALSE(r.clear);
}

TEST(SimMobsMove, SteerHeights) {
  struct Case {
    int16_t z;
    int16_t want;
  };
  // Row 13 (Vulture): clearance 1280, floor 512, descent -4; the ground is at 64.
  for (const Case& c : std::vector<Case>{{64 + 1281, 64 + 1281 - 4}, {64 + 1280, 64 + 1280 - 1}, {64 + 513, 64 + 512},
                                         {64 + 100, 64 + 512}, {-3000, 64 + 512}}) {
    World w = make_test_world({.ground = 2});
    const uint16_t s = walker(w, 1000, 1000, c.z, 0, 0);
    thing(w.g, s).type_row = 13;
    steer_toward(w, s);
    EXPECT_EQ(thing(w.g, s).z, c.want) << c.z;
  }
}

}  // namespace

}  // namespace mobs_move_test
