// The model 19 diver: its strafe point, the attack's sub-states, the cruise draw and the dive.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/vn2/mob_m19.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m19_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::spawn_test_thing;

constexpr uint8_t kM19Row = 88;
constexpr int16_t kGround = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kX = 60 * 256 + 128, kY = 60 * 256 + 128;
constexpr int16_t kHigh = kGround + 1000;

// A diver attacking at (kX, kY, kHigh), speeds 76 / 76 / 8.
uint16_t diver(World& w, uint8_t sub, int16_t f26 = 0) {
  const uint16_t n = *place_test_vn2_mob(w, 19, kM19Row, kX, kY, kHigh, 512);
  Entity& e = thing(w.g, n);
  e.f70 = 154;
  e.f71 = sub;
  e.f26 = f26;
  e.f128 = 76;
  e.f130 = 8;
  return n;
}

// A live wizard-side entity (a vaskel) at (x, y, z) facing `heading`, the diver's target.
uint16_t prey(World& w, uint16_t n, uint16_t x, uint16_t y, int16_t z, uint16_t heading = 0) {
  const uint16_t t = *spawn_test_thing(w, kClassWizard, 0, x, y, z);
  Entity& p = thing(w.g, t);
  p.act_life = 1000;
  p.f30 = heading;
  thing(w.g, n).f146 = t;
  return t;
}

size_t shots(const World& w) {
  size_t k = 0;
  for (const Entity& e : w.g.ent) k += e.class64 == kClassShot ? 1 : 0;
  return k;
}

TEST(SimVn2M19, StrafePointTable) {
  struct Case {
    uint16_t heading;
    int dx, dy;  // from the target
  };
  // 2048 along the heading: the 16.16 tables shifted right by 5 (rounding toward minus infinity).
  const Case cases[] = {{0, 0, -2048}, {512, 2048, 0}, {1024, 0, 2048}, {1536, -2048, 0},
                        {256, 1448, -1448}, {1, 6, -2048}, {2047, -7, -2048}};
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t n = diver(w, 0);
    prey(w, n, 20000, 20000, 700, c.heading);
    const auto p = m19_strafe_point(w, n, TickContext{}, false);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->x, static_cast<int16_t>(20000 + c.dx)) << c.heading;
    EXPECT_EQ(p->y, static_cast<int16_t>(20000 + c.dy)) << c.heading;
    EXPECT_EQ(p->z, 700);
  }
  // Turned: 2048 away within -45..+44 degrees of the heading; a dead target has no point.
  for (uint32_t seed = 1; seed < 400; seed += 13) {
    World w = make_vn2_test_world();
    const uint16_t n = diver(w, 0);
    prey(w, n, 20000, 20000, 700, 512);
    thing(w.g, n).rand = seed;
    const auto p = m19_strafe_point(w, n, TickContext{}, true);
    ASSERT_TRUE(p.has_value());
    EXPECT_GE(p->x - 20000, 1448 - 2) << seed;
    EXPECT_LE(std::abs(p->y - 20000), 1449) << seed;
    EXPECT_NE(thing(w.g, n).rand, seed);
  }
  World w = make_vn2_test_world();
  const uint16_t n = diver(w, 0);
  thing(w.g, prey(w, n, 20000, 20000, 700)).act_life = -1;
  EXPECT_FALSE(m19_strafe_point(w, n, TickContext{}, false).has_value());
}

TEST(SimVn2M19, AttackTable) {
  struct Case {
    uint8_t sub;
    int16_t f26;
    int dx, dy;       // the target's place relative to the diver (0, 0: no live target)
    int dz;
    uint8_t state_after;
    std::set<int> subs_after;
    int16_t speed;
  };
  const Case cases[] = {
      // No live target: back to the wander at full speed.
      {3, 0, 0, 0, 0, 153, {3}, 76},
      // Approach: far from the strafe point it keeps approaching.
      {0, 0, 8000, 0, 0, 154, {1}, 76},
      // Climb: the cruise height is drawn and the cruise runs at once.
      {2, 0, 0, 2048, 0, 154, {3, 4, 7}, 8},
      // Cruise, the strafe point out of reach: approach again.
      {3, 0, 0, 5000, 0, 154, {0}, 0},
      // Shoot: out of range gives up; give up wanders.
      {4, 0, 9000, 0, 0, 154, {6}, 76},
      {6, 0, 0, 2048, 0, 153, {6}, 76},
      // The dive's last tick ends it.
      {8, 1, 0, 2048, 0, 154, {0}, 0},
      // Dive start: triple speed, 24 ticks (one spent this tick).
      {7, 0, 0, 3000, 0, 154, {8}, 228},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t n = diver(w, c.sub, c.f26);
    thing(w.g, n).f63 = 0;
    if (c.dx != 0 || c.dy != 0) prey(w, n, static_cast<uint16_t>(kX + c.dx), static_cast<uint16_t>(kY + c.dy), kHigh);
    else
      thing(w.g, n).f146 = 63;
    tick_vn2_m19(w, n, TickContext{});
    const Entity& e = thing(w.g, n);
    const std::string row = "sub " + std::to_string(c.sub);
    EXPECT_EQ(e.f70, c.state_after) << row;
    EXPECT_TRUE(c.subs_after.count(e.f71)) << row << " -> " << int(e.f71);
    EXPECT_EQ(e.f126, c.speed) << row;
    if (c.sub == 2) {
      EXPECT_GE(e.f26, kHigh);
      EXPECT_LE(e.f26, kHigh + 1023);
    }
    if (c.sub == 7) {
      EXPECT_EQ(e.f26, 23);
    }
  }
}

TEST(SimVn2M19, ShootsWithinTheScanRadiusOnThinkTicks) {
  const int16_t radius = vn2_mob_type_row(kM19Row)[kMobScanRadius];
  for (const int d : {radius - 1, static_cast<int>(radius)}) {
    World w = make_vn2_test_world();
    const uint16_t n = diver(w, 5);
    thing(w.g, n).f63 = 0;
    prey(w, n, static_cast<uint16_t>(kX + d), kY, kHigh);
    tick_vn2_m19(w, n, TickContext{});
    EXPECT_EQ(shots(w), d < radius ? 1u : 0u) << d;
    EXPECT_EQ(thing(w.g, n).f71, d < radius ? 5 : 6) << d;
  }
}

// The cruise draws r mod 287 once a check: 0 shoots, other multiples of 32 dive, and every multiple
// of 4 climbs or sinks 64 toward the cruise height.
TEST(SimVn2M19, CruiseDraw) {
  std::set<int> subs;
  std::set<int> moves;
  for (uint32_t seed = 0; seed < 3000; ++seed) {
    World w = make_vn2_test_world();
    const uint16_t n = diver(w, 3, kHigh + 500);
    thing(w.g, n).f63 = 4;
    thing(w.g, n).rand = seed;
    prey(w, n, kX, static_cast<uint16_t>(kY + 2048), kHigh);
    tick_vn2_m19(w, n, TickContext{});
    const Entity& e = thing(w.g, n);
    // The movement step lets the flyer sink by its fall step (8) first.
    const int move = e.z - (kHigh - 8);
    subs.insert(e.f71);
    moves.insert(move);
    if (e.f71 != 3) {
      EXPECT_EQ(move, 64) << "a shot or a dive always comes with a climb; seed " << seed;
    }
    ASSERT_TRUE(move == 0 || move == 64) << seed << " " << move;
  }
  EXPECT_EQ(subs, (std::set<int>{3, 4, 7}));
  EXPECT_EQ(moves, (std::set<int>{0, 64}));
}

// The cruise checks on every 4th tick only: between checks it draws nothing, keeps its height and
// keeps cruising even when the strafe point is out of reach.
TEST(SimVn2M19, CruiseChecksOnEveryFourthTick) {
  for (const uint8_t tick : {1, 2, 3}) {
    for (uint32_t seed = 0; seed < 300; ++seed) {
      World w = make_vn2_test_world();
      const uint16_t n = diver(w, 3, kHigh + 500);
      thing(w.g, n).f63 = tick;
      thing(w.g, n).rand = seed;
      prey(w, n, kX, static_cast<uint16_t>(kY + 2048), kHigh);
      tick_vn2_m19(w, n, TickContext{});
      ASSERT_EQ(thing(w.g, n).f71, 3) << int(tick) << " " << seed;
      ASSERT_EQ(thing(w.g, n).z, kHigh - 8) << int(tick) << " " << seed << ": only the movement step's fall";
      ASSERT_EQ(thing(w.g, n).rand, seed) << int(tick) << " " << seed;
    }
    World w = make_vn2_test_world();
    const uint16_t n = diver(w, 3, kHigh + 500);
    thing(w.g, n).f63 = tick;
    prey(w, n, kX, static_cast<uint16_t>(kY + 5000), kHigh);
    tick_vn2_m19(w, n, TickContext{});
    EXPECT_EQ(thing(w.g, n).f71, 3) << int(tick) << ": the reach is tested at the check";
  }
}

// A dive closes 64 a tick on the target's height (after the movement step's fall of 8) and strikes
// once.
TEST(SimVn2M19, DiveMovesAtMost64AndStrikesOnce) {
  World w = make_vn2_test_world();
  const uint16_t n = diver(w, 8, 24);
  thing(w.g, n).f126 = 0;
  thing(w.g, n).f44 = 300;
  const uint16_t t = prey(w, n, kX, static_cast<uint16_t>(kY + 300), static_cast<int16_t>(kHigh - 600));
  std::vector<int> heights;
  int strikes = 0;
  for (int k = 0; k < 20; ++k) {
    thing(w.g, n).f63 = static_cast<uint8_t>(k + 1);
    tick_vn2_m19(w, n, TickContext{});
    heights.push_back(thing(w.g, n).z);
    if (thing(w.g, t).mail0.src != 0) {
      ++strikes;
      thing(w.g, t).mail0.src = 0;
    }
  }
  for (size_t k = 1; k < heights.size(); ++k) EXPECT_GE(heights[k - 1] - heights[k], 0);
  EXPECT_EQ(heights[0], kHigh - 8 - 64);
  EXPECT_EQ(heights[1], kHigh - 2 * (8 + 64));
  EXPECT_EQ(heights.back(), kHigh - 600);
  EXPECT_EQ(strikes, 1);
  EXPECT_EQ(thing(w.g, n).f71, 9);
}

// A hit always starts a dive at the attacker.
TEST(SimVn2M19, HitStartsADive) {
  World w = make_vn2_test_world();
  const uint16_t n = diver(w, 3);
  const uint16_t a = *place_test_vn2_mob(w, 4, 75, 30000, 30000, kGround);
  thing(w.g, n).mail0.src = a;
  thing(w.g, n).mail0.amt = 10;
  tick_vn2_m19(w, n, TickContext{});
  EXPECT_EQ(thing(w.g, n).f71, 7);
  EXPECT_EQ(thing(w.g, n).f146, a);
  EXPECT_EQ(thing(w.g, n).x, kX) << "the tick ends before the movement step";
}

// In the test world a diver set on a vaskel approaches, cruises and dives at it.
TEST(SimVn2M19, CycleApproachCruiseDive) {
  World w = make_vn2_test_world();
  const uint16_t n = *spawn_vn2_mob_m19(w, kX, kY, kHigh);
  thing(w.g, n).f70 = 154;
  thing(w.g, n).f71 = 0;
  prey(w, n, static_cast<uint16_t>(kX + 6000), kY, kGround, 0);
  std::set<int> seen;
  for (int k = 0; k < 3000 && !seen.count(8); ++k) {
    tick_vn2_mob(w, n, TickContext{});
    thing(w.g, n).f63 = static_cast<uint8_t>(thing(w.g, n).f63 + 1);
    if (thing(w.g, n).f70 == 154) seen.insert(thing(w.g, n).f71);
  }
  for (const int s : {1, 3, 8}) EXPECT_TRUE(seen.count(s)) << s;
}

}  // namespace

}  // namespace vn2_mob_m19_test
