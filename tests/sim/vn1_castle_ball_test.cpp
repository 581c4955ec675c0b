/*
 * Drives a castle-building shot step by step through a flat test world and checks where a castle
 * rises, when the owner's token is refunded and what a full pool does to the ball. The tests build
 * a fresh CastleBallWorld, place the ball and its obstacles, and tick until the ball carries
 * kEntHidden, which is how an ended shot shows. Results are then read by scanning the entity array
 * for castles tagged kOwner. Behaviour that depends on a switch runs in DISABLED_ tests, which a
 * parent test starts through run_child_test and judges by the one line they report.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn1/castle_ball.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/shots.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_castle_ball_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;
using ruv::test::child_report;
using ruv::test::run_child_test;

constexpr uint8_t kGround = 4;  // 128 units
// The flat ground is 4 height steps of 32 units each, so 128; it has to follow kGround or the ball
// would start above or below the terrain.
constexpr int16_t kGroundZ = kGround * 32;
constexpr uint16_t kOwner = 700;
constexpr uint16_t kX = 40 * 256;
// Half a cell past the start of row 60, so kY >> 8 gives 60 with 128 units of margin on either
// side.
constexpr uint16_t kY = 60 * 256 + 128;

// Owns the world and the rule options for one scenario. The helpers return entity indices, not
// references, so callers look the thing up again through thing().
struct CastleBallWorld {
  World w;
  TickContext context{};
  explicit CastleBallWorld(std::optional<uint64_t> pool = std::nullopt)
      : w(ruv::test::make_test_world({.pool_slots = pool, .ground = kGround})) {
    ruv::test::install_test_model_table(w);
  }
  // A first-game castle ball flying east at the ground's height toward a destination far east.
  uint16_t ball(uint16_t x = kX, int16_t z = kGroundZ) {
    // The speed is 384 units a tick and the life 21; the tick counts and distances expected below
    // are worked out from these two numbers.
    const uint16_t b = *spawn_shot(w, 10, 10, x, kY, z, 384, 21, 1, 18);
    Entity& e = thing(w.g, b);
    e.id24 = kOwner;
    e.f30 = 512;
    e.f32 = 0;
    e.dest_x = static_cast<uint16_t>(x + 30000);
    e.dest_y = kY;
    // f68 and f69 name what the ball releases on arrival: here class kClassWizard, model 2, the
    // same pair castles_of searches for.
    e.f68 = kClassWizard;
    e.f69 = 2;
    // The ball's box size matters to the second-game site check, which adds these 20 units to the
    // 2048 limit.
    e.f80 = e.f82 = e.f84 = 20;
    return b;
  }
  // The default owner 1 differs from kOwner, so a castle placed without an owner acts as a rival
  // and is never counted by castles_of(kOwner).
  uint16_t castle(uint16_t x, uint16_t y = kY, uint16_t owner = 1) {
    const uint16_t c = *ruv::test::spawn_test_thing(w, kClassWizard, 2, x, y, kGroundZ);
    thing(w.g, c).id24 = owner;
    return c;
  }
  // Stands for the owner's cast: f144 ties it to kOwner and f26 is its running timer. A refund
  // shows as f26 dropping from 50 to 0, and an untouched 50 means no refund.
  uint16_t token(int16_t timer = 50) {
    const uint16_t t = *ruv::test::spawn_test_thing(w, kClassVn1Spell, 16, 100, 100, 0);
    thing(w.g, t).f144 = kOwner;
    thing(w.g, t).f26 = timer;
    return t;
  }
  // Runs a single step of the ball alone, not of the whole world. A failed ASSERT here leaves only
  // this helper, so the calling test goes on with its next line.
  void tick(uint16_t b) {
    tick_vn1_shot(w, b, context);
    ASSERT_EQ(check_pool_invariants(w.g), "");
  }
  bool finished(uint16_t b) const { return (thing(w.g, b).flags & kEntHidden) != 0; }
  // The castles of the owner (class 3, model 2).
  std::vector<uint16_t> castles_of(uint16_t owner) const {
    std::vector<uint16_t> out;
    // Starts at 1 because index 0 means no thing. The result is in slot order, so back() is the
    // highest slot and not necessarily the newest castle.
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& e = w.g.ent[i];
      if (e.class64 == kClassWizard && e.model65 == 2 && e.id24 == owner) out.push_back(static_cast<uint16_t>(i));
    }
    return out;
  }
};

// Pins both edges of the two site rules: distance to a standing castle, and locked cells in a
// block lying to the west of the point. Each case gets its own world, so one obstacle can't affect
// the next.
TEST(SimVn1CastleBall, SiteClear) {
  struct Case {
    const char* name;
    bool second;
    int32_t castle_dx;  // 0 = no castle
    int32_t locked_column;  // relative to the point's column; 99 = none
    bool clear;
  };
  const Case cases[] = {
      {"open ground", false, 0, 99, true},
      {"castle 2048 away", false, 2048, 99, false},
      {"castle 2049 away", false, 2049, 99, true},
      {"castle 2048 behind", false, -2048, 99, false},
      {"second game: 2048 + the ball's 20 - 1", true, 2067, 99, false},
      {"second game: 2048 + the ball's 20", true, 2068, 99, true},
      {"locked cell 8 columns west", false, 0, -8, false},
      {"locked cell 1 column west", false, 0, -1, false},
      {"locked cell in the point's column", false, 0, 0, true},
      {"locked cell 9 columns west", false, 0, -9, true},
  };
  for (const Case& c : cases) {
    CastleBallWorld a;
    if (c.second) a.w.g.verbs[Verb::MovementVerb] = 1;
    const uint16_t b = a.ball();
    if (c.castle_dx != 0) a.castle(static_cast<uint16_t>(kX + c.castle_dx));
    if (c.locked_column != 99) {
      const int column = (kX >> 8) + c.locked_column;
      // The locked cell lies three rows before the point's row, 57 against 60, so only its column
      // decides the case: offsets -8 to -1 block, while 0 and -9 do not.
      a.w.g.t.angle[ruv::test::map_cell(column, (kY >> 8) - 3)] = 0x80;
    }
    EXPECT_EQ(castle_site_clear_vn1(a.w, b, kX, kY), c.clear) << c.name;
  }
  {
    // A finished castle does not count; rows wrap at the map's edge.
    CastleBallWorld a;
    const uint16_t b = a.ball();
    thing(a.w.g, a.castle(kX + 100)).flags |= kEntHidden;
    EXPECT_TRUE(castle_site_clear_vn1(a.w, b, kX, kY));
    // For a point in cell (2, 3), column 250 is 2 - 8 wrapped at 256 and row 253 is 3 - 6 wrapped.
    // Moving the point to column 3 makes the westmost blocked column 251, so the same locked cell
    // no longer counts.
    a.w.g.t.angle[ruv::test::map_cell(250, 253)] = 0x80;
    EXPECT_FALSE(castle_site_clear_vn1(a.w, b, 2 * 256, 3 * 256));
    EXPECT_TRUE(castle_site_clear_vn1(a.w, b, 3 * 256, 3 * 256));
  }
}

// The launch tick only tests the site: with a clear one the ball holds still and is marked with
// 0x2, and with a blocked one it ends at once and gives the token back.
TEST(SimVn1CastleBall, LaunchHoldsOrRefunds) {
  {
    CastleBallWorld a;
    const uint16_t b = a.ball();
    a.tick(b);
    const Entity& e = thing(a.w.g, b);
    EXPECT_EQ(e.x, kX) << "a first-game ball does not move on its launch tick";
    EXPECT_NE(e.flags & 0x2u, 0u);
    EXPECT_FALSE(a.finished(b));
    a.tick(b);
    EXPECT_EQ(thing(a.w.g, b).x, kX + 384);
  }
  {
    CastleBallWorld a;
    const uint16_t t = a.token();
    const uint16_t b = a.ball();
    // At 1000 units the rival is well inside the 2048 limit, so the ball is refused before it ever
    // moves.
    a.castle(kX + 1000);
    a.tick(b);
    EXPECT_TRUE(a.finished(b));
    EXPECT_EQ(thing(a.w.g, t).f26, 0) << "refunded";
  }
}

// The ball flies east 384 a tick on flat ground toward a castle of another owner 3301 ahead: the
// site is blocked on tick 5 (1765 away), and the castle rises one step back (2149 away).
TEST(SimVn1CastleBall, StepsBackFromABlockedSite) {
  CastleBallWorld a;
  const uint16_t b = a.ball();
  a.castle(static_cast<uint16_t>(kX + 3301));
  // Tick 1 only launches, so after tick 4 the ball has moved three times and is 3 * 384 = 1152
  // out. The rival is then 3301 - 1152 = 2149 away, still clear.
  for (int t = 1; t <= 4; ++t) {
    a.tick(b);
    ASSERT_FALSE(a.finished(b)) << t;
  }
  EXPECT_TRUE(a.castles_of(kOwner).empty());
  a.tick(b);
  EXPECT_TRUE(a.finished(b));
  EXPECT_EQ(thing(a.w.g, b).x, kX + 3 * 384) << "the ball moved back";
  const std::vector<uint16_t> built = a.castles_of(kOwner);
  ASSERT_EQ(built.size(), 1u);
  const Entity& c = thing(a.w.g, built[0]);
  EXPECT_EQ(c.f144, kOwner);
  EXPECT_EQ(c.y >> 8, kY >> 8);
  // The step-back point is x = 10240 + 1152 = 11392, exactly the middle of cell 44, so the castle
  // may settle in cell 44 or 45.
  EXPECT_LE((c.x >> 8) - ((kX + 3 * 384) >> 8), 1);
}

// Replays the blocked flight and reports four numbers: ball finished, its x offset, castles built,
// and the castle's column. The at(0) throws when nothing was built, so a missing castle fails the
// child instead of reading past the vector.
TEST(DISABLED_SimVn1CastleBallChild, StepBackKeepsTheBall) {
  CastleBallWorld a;
  const uint16_t b = a.ball();
  a.castle(static_cast<uint16_t>(kX + 3301));
  for (int t = 1; t <= 5; ++t) a.tick(b);
  const std::vector<uint16_t> built = a.castles_of(kOwner);
  child_report(std::to_string(a.finished(b)) + " " + std::to_string(thing(a.w.g, b).x - kX) + " " +
               std::to_string(built.size()) + " " + std::to_string(thing(a.w.g, built.at(0)).x >> 8));
}

TEST(SimVn1CastleBall, StepBackSwitch) {
  const auto r =
      run_child_test("DISABLED_SimVn1CastleBallChild.StepBackKeepsTheBall", {{"RUV_NO_VN1_CASTLE_BALL_STEPBACK_MOVES_BALL", ""}});
  EXPECT_EQ(r.exit_code, 0);
  // The ball stays 4 steps out; the castle still rises at the step-back point (cell 44 or 45).
  const int cell = (kX + 3 * 384) >> 8;
  EXPECT_TRUE(r.out == "1 1536 1 " + std::to_string(cell) + "\n" || r.out == "1 1536 1 " + std::to_string(cell + 1) + "\n")
      << r.out;
}

// A ball 600 above the ground dives toward its destination's ground and builds where it lands; with
// the arrival option a ball 3000 up flies on until its life (21) runs out and builds below itself.
TEST(SimVn1CastleBall, LandsAndBuilds) {
  struct Case {
    const char* name;
    bool latch;
    bool one_each_with_castle;
    int16_t lift;
    uint16_t dest_dx;
    int ticks;  // 0: not checked
    bool built;
  };
  const Case cases[] = {
      {"lands", false, false, 600, 5000, 0, true},
      {"arrival option", true, false, 3000, 30000, 23, true},
      {"one castle each, owner has one", false, true, 600, 5000, 0, false},
  };
  for (const Case& c : cases) {
    CastleBallWorld a;
    // Option 6 is the arrival option and option 12 the limit of one castle each; both are set for
    // every case, so neither keeps a leftover value.
    a.context.rule_options[6] = c.latch ? 1 : 0;
    a.context.rule_options[12] = c.one_each_with_castle ? 1 : 0;
    const uint16_t t = a.token();
    // Placed far from the flight path, so the site itself stays clear and only the one-castle
    // option can refuse the build.
    if (c.one_each_with_castle) a.castle(1000, 1000, kOwner);
    const uint16_t b = a.ball(kX, static_cast<int16_t>(kGroundZ + c.lift));
    thing(a.w.g, b).dest_x = static_cast<uint16_t>(kX + c.dest_dx);
    int ticks = 0;
    // The cap of 60 turns a ball that never ends into a failed check instead of an endless loop.
    while (!a.finished(b) && ticks < 60) {
      a.tick(b);
      ++ticks;
    }
    EXPECT_TRUE(a.finished(b)) << c.name;
    // With the limit on, the owner's first castle is already in the scan, so the expected count
    // starts at 1.
    const size_t before = c.one_each_with_castle ? 1 : 0;
    EXPECT_EQ(a.castles_of(kOwner).size(), before + (c.built ? 1 : 0)) << c.name;
    EXPECT_EQ(thing(a.w.g, t).f26, 50) << c.name << ": no refund";
    if (c.ticks != 0) {
      EXPECT_EQ(ticks, c.ticks) << c.name;
    }
    const Entity& e = thing(a.w.g, b);
    if (!c.latch) {
      EXPECT_LT(e.z, kGroundZ) << c.name << ": landed";
    }
    if (c.built) {
      const Entity& castle = thing(a.w.g, a.castles_of(kOwner).back());
      EXPECT_EQ(castle.y >> 8, e.y >> 8) << c.name;
      EXPECT_LE((castle.x >> 8) - (e.x >> 8), 1) << c.name;
    }
  }
}

// A full pool: the ball waits and tries again, or (switch set) is lost.
TEST(DISABLED_SimVn1CastleBallChild, DryPool) {
  CastleBallWorld a(40);
  const uint16_t b = a.ball(kX, kGroundZ + 100);
  thing(a.w.g, b).f32 = 200;  // diving
  // Takes the remaining slots until a spawn returns empty. The ball must exist before this, and
  // from here on a castle can't be allocated.
  while (ruv::test::spawn_test_thing(a.w, kClassScenery, 1, 100, 100)) {
  }
  int ticks = 0;
  // Eight ticks are enough to dive 100 units and try to build, so a ball that is still unfinished
  // afterwards has been kept waiting by the full pool.
  while (!a.finished(b) && ticks < 8) {
    a.tick(b);
    ++ticks;
  }
  child_report(std::to_string(a.finished(b)) + " " + std::to_string(a.castles_of(kOwner).size()));
}

TEST(SimVn1CastleBall, DryPoolRetries) {
  const auto retry = run_child_test("DISABLED_SimVn1CastleBallChild.DryPool", {});
  EXPECT_EQ(retry.out, "0 0\n");
  const auto lost = run_child_test("DISABLED_SimVn1CastleBallChild.DryPool", {{"RUV_NO_VN1_CASTLE_BALL_DRY_POOL_RETRY", ""}});
  EXPECT_EQ(lost.out, "1 0\n");
}

// A ball cast at its owner's castle homes on it and releases its upgrade payload (kind 43) there.
TEST(SimVn1CastleBall, HomingBall) {
  struct Case {
    const char* name;
    uint8_t payload_class;
    int16_t own_castle_level;  // -1: no castle of the owner besides the target
    bool spawned;
  };
  const Case cases[] = {
      {"upgrade payload", kClassEffect, -1, true},
      {"castle payload", kClassWizard, -1, true},
      {"castle payload, owner's castle raised", kClassWizard, 1, false},
      {"castle payload, owner's castle at level 0", kClassWizard, 0, true},
  };
  for (const Case& c : cases) {
    CastleBallWorld a;
    const uint16_t target = a.castle(kX + 2000);
    Entity& tc = thing(a.w.g, target);
    // Gives the target a box of 300, which the ball, flying only 10 units above the ground, can
    // run into. The reference tc is used after further spawns, so the entities must not move in
    // memory.
    tc.f80 = tc.f82 = tc.f84 = 300;
    if (c.own_castle_level >= 0) thing(a.w.g, a.castle(1000, 1000, kOwner)).f26 = c.own_castle_level;
    const uint16_t b = a.ball(kX, kGroundZ + 10);
    Entity& e = thing(a.w.g, b);
    e.f146 = target;
    e.f68 = c.payload_class;
    // The kind stays 43 for the castle payload too, yet what is counted below for that class is a
    // model 2 castle.
    e.f69 = 43;
    int ticks = 0;
    while (!a.finished(b) && ticks < 20) {
      a.tick(b);
      ++ticks;
    }
    EXPECT_TRUE(a.finished(b)) << c.name;
    EXPECT_LT(ticks, 20) << c.name;
    EXPECT_EQ(thing(a.w.g, b).x, tc.x) << c.name << ": moved onto the target";
    size_t made = 0;
    for (size_t i = 1; i < a.w.g.ent.size(); ++i) {
      const Entity& x = a.w.g.ent[i];
      const bool effect = c.payload_class == kClassEffect && x.class64 == kClassEffect && x.model65 == 43;
      // A castle made by the payload is told apart from the owner's earlier one by position, since
      // that one stands at x 1000; the target drops out because its owner is 1.
      const bool castle = c.payload_class == kClassWizard && x.class64 == kClassWizard && x.model65 == 2 &&
                          x.id24 == kOwner && x.x != 1000;
      if ((effect || castle) && x.id24 == kOwner) ++made;
    }
    EXPECT_EQ(made, c.spawned ? 1u : 0u) << c.name;
  }
}

// Nothing could be made at the target: the owner's token is refunded and the ball stays.
TEST(SimVn1CastleBall, HomingBallRefundsOnAFullPool) {
  CastleBallWorld a(40);
  const uint16_t t = a.token();
  const uint16_t target = a.castle(kX + 500);
  Entity& tc = thing(a.w.g, target);
  tc.f80 = tc.f82 = tc.f84 = 300;
  const uint16_t b = a.ball(kX, kGroundZ + 10);
  thing(a.w.g, b).f146 = target;
  thing(a.w.g, b).f68 = kClassWizard;
  // Filled last, so the token, the target and the ball already have their slots and only the
  // payload is left without one.
  while (ruv::test::spawn_test_thing(a.w, kClassScenery, 1, 100, 100)) {
  }
  // Tick 1 launches and each later tick covers up to 384 units, so three ticks are enough to reach
  // a target 500 away.
  for (int i = 0; i < 3; ++i) a.tick(b);
  EXPECT_FALSE(a.finished(b));
  EXPECT_EQ(thing(a.w.g, t).f26, 0);
}

// A single launch tick of a homing ball with the upgrade payload. Its only check is the pool check
// inside tick, and it reports nothing.
TEST(DISABLED_SimVn1CastleBallChild, PinTrace) {
  CastleBallWorld a;
  const uint16_t target = a.castle(kX + 300);
  Entity& tc = thing(a.w.g, target);
  tc.f80 = tc.f82 = tc.f84 = 300;
  const uint16_t b = a.ball(kX, kGroundZ + 10);
  thing(a.w.g, b).f146 = target;
  thing(a.w.g, b).f68 = kClassEffect;
  thing(a.w.g, b).f69 = 43;
  a.tick(b);
}

}  // namespace

}  // namespace vn1_castle_ball_test
