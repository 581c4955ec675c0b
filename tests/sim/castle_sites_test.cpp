/*
 * Checks how castles are set up, stamped into the terrain, grown, escorted by balloons and guards,
 * and torn down again. Each test builds a small world with hand-made footprint shapes, calls one
 * castle routine on a spawned thing, and compares entity fields and terrain planes with worked
 * numbers. The fixtures put the same entity fields to different uses, so a field's meaning depends
 * on the routine under test. Behaviour that depends on an environment variable runs in DISABLED_
 * tests, which a visible test starts by name in a child process and judges by the text they
 * report.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "sim/engine/castle_shapes.hpp"
#include "sim/engine/castle_sites.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "support/child.hpp"
#include "support/plane_png.hpp"
#include "support/sim_world.hpp"

namespace castle_sites_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::install_castle_shapes;
using ruv::test::map_cell;
using ruv::test::solid_test_shape;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::TestShape;



// Slots come back in ascending order and slot 0 is skipped, so index 1 of a result is the same
// thing for as long as no slot changes. Hidden things are left out, which is how the tests tell a
// retired thing from a live one.
std::vector<uint16_t> live_of(const World& w, uint8_t class64, uint8_t model) {
  std::vector<uint16_t> out;
  for (size_t s = 1; s < w.g.ent.size(); ++s) {
    const Entity& e = w.g.ent[s];
    if (e.class64 == class64 && e.model65 == model && (e.flags & kEntHidden) == 0) out.push_back(static_cast<uint16_t>(s));
  }
  return out;
}

// ---- Set-up and build ----

TEST(SimCastleSite, InitSnapsToTheCellCornerAndAvoidsOddFootprints) {
  struct Case {
    int column, row;
    uint16_t want_x;
  };
  // A 5 x 4 footprint: from (10, 11) it would start at (8, 9), an odd sum, so it moves one cell.
  for (const Case& c : {Case{10, 11, 11 * 256}, Case{11, 11, 11 * 256}}) {
    // Both cases must end at column 11: (11, 11) already starts its footprint at (9, 9), an even
    // sum, and stays put.
    World w = make_test_world();
    install_castle_shapes(w, {solid_test_shape(5, 4, 7)});
    // Corners of the footprint from (9, 9): the mean is 10.
    w.g.t.height[map_cell(9, 9)] = 4;
    // A footprint of 5 x 4 cells has its far corner vertices at 9 + 5 = 14 and 9 + 4 = 13.
    w.g.t.height[map_cell(14, 9)] = 8;
    w.g.t.height[map_cell(14, 13)] = 12;
    w.g.t.height[map_cell(9, 13)] = 16;
    // The offsets 77 and 200 place the castle inside its cell, so the x and y checks below fail
    // unless both are snapped to the corner.
    const uint16_t castle =
        *spawn_test_thing(w, kClassWizard, 2, static_cast<uint16_t>(c.column * 256 + 77), static_cast<uint16_t>(c.row * 256 + 200));
    EXPECT_EQ(init_vn1_castle(w, castle, 10), 10);  // level 10 takes row 10 mod 1
    const Entity& e = thing(w.g, castle);
    EXPECT_EQ(e.x, c.want_x) << c.column;
    EXPECT_EQ(e.y, 11 * 256);
    // The half extents follow (cells * 256 + 1280) / 2: 5 columns give 1280 and 4 rows give 1152.
    EXPECT_EQ(e.f80, 1280);
    EXPECT_EQ(e.f82, 1152);
    EXPECT_EQ(e.f78, 0xE000);
    EXPECT_EQ(e.f84, 0x4000);
    // The corner mean is (4 + 8 + 12 + 16) / 4 = 10 height steps, and a step is 32 units of z.
    EXPECT_EQ(e.z, 320);
    EXPECT_EQ(e.f26, 2);
    EXPECT_EQ(e.f128, 5);
    EXPECT_EQ(e.act_life, 30);
    EXPECT_EQ(e.f44, 2000);
    EXPECT_EQ(e.f28 & 2, 2);
    EXPECT_EQ(e.f71, 10);
    EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
  }
}

// Tiers 0..9, each 19 x 1: tier k skips k columns and has one code 16 + k (target base + 4k - 4).
World tiered_world() {
  World w = make_test_world({.ground = 3});
  std::vector<TestShape> shapes;
  // A stream row is an optional skip byte (256 minus the columns skipped), a run length, that many
  // codes, and a closing 0. Tier 0 skips one column because a skip of 0 would itself read as the
  // closing 0.
  for (int k = 0; k < 10; ++k)
    shapes.push_back({19, 1, {static_cast<uint8_t>(256 - std::max(k, 1)), 1, static_cast<uint8_t>(16 + k), 0}});
  install_castle_shapes(w, shapes);
  return w;
}

// Level 12 is asked for, but the work must stop at tier 8. A width of 19 centred on column 100
// covers 91..109, so tier k's single code lands on column 91 + k.
TEST(SimCastleSite, BuildStampsAndPaintsLevelsUpToEight) {
  World w = tiered_world();
  TerrainPlanes& t = w.g.t;
  t.angle[map_cell(105, 50)] = kAngleCovered;  // in the top level's footprint (91..109): locked
  t.angle[map_cell(110, 50)] = kAngleCovered;  // outside it: left alone
  build_vn1_castle(w, 12, 100, 50, 20);
  // Tier 0 shares column 92 with tier 1, so the height of 20 wanted there is tier 1's. At k = 8
  // the height is 20 + 32 - 4 = 48.
  for (int k = 1; k <= 9; ++k) {
    const uint16_t c = map_cell(91 + k, 50);
    if (k <= 8) {
      EXPECT_EQ(t.height[c], 20 + 4 * k - 4) << k;
      EXPECT_EQ(t.angle[c] & kAngleLocked, kAngleLocked) << "painted level " << k;
    } else {
      EXPECT_EQ(t.height[c], 3) << "level 9 is not built";
    }
  }
  // No tier has a code at column 105, so its lock can come only from the footprint pass, which
  // also clears the covered bit. Column 110 is the first one past the footprint.
  EXPECT_EQ(t.angle[map_cell(105, 50)] & (kAngleLocked | kAngleCovered), kAngleLocked);
  EXPECT_EQ(t.angle[map_cell(110, 50)] & (kAngleLocked | kAngleCovered), kAngleCovered);

  World none = tiered_world();
  build_vn1_castle(none, 0, 100, 50, 20);
  // Comparing the whole plane catches a write at any vertex, not just near the castle.
  EXPECT_EQ(none.g.t.height, std::vector<uint8_t>(kPlaneBytes, 3)) << "level 0 builds nothing";
}

// ---- Growth ----

// A castle at cell (100, 100); tiers: 0 and 2 small (1 x 1), 1 is 5 x 5, 3 is 40 x 40.
struct GrowWorld {
  World w = make_test_world();
  uint16_t castle = 0;
  GrowWorld(int16_t level) {
    install_castle_shapes(w, {solid_test_shape(1, 1, 7), solid_test_shape(5, 5, 7), solid_test_shape(1, 1, 7), solid_test_shape(40, 40, 7)});
    castle = *spawn_test_thing(w, kClassWizard, 2, 100 * 256, 100 * 256);
    Entity& c = thing(w.g, castle);
    c.f26 = level;
    // The extents are set by hand to 768, which is also what a 1 x 1 row gives: (256 + 1280) / 2.
    c.f80 = c.f82 = 0x0300;  // current half extent 3 cells
  }
};

TEST(SimCastleSite, GrowthTestsTheNextLevelAndRestoresTheExtents) {
  struct Case {
    int16_t level;
    bool other_castle;
    bool want;
    uint16_t want_f80;
  };
  // Another castle 12 cells away on the wizard chain: level 1's box (5 x 5) clears it, level 3's
  // (40 x 40) does not. Afterwards the extents are those of row max(level, 0) mod 4.
  const std::vector<Case> cases = {
      {0, true, true, 768},        // next level 1
      {32767, true, true, 768},    // next level 1; row 32767 mod 4 = 3: (40 * 256 + 1280) / 2 = 5760
      {-1, true, true, 768},       // next level 1; row 0
      {2, true, false, 768},       // next level 3 is blocked; row 2
      {2, false, true, 768},
  };
  // The castles stand 12 * 256 = 3072 units apart. Level 1 needs 1280 + 768 = 2048 and fits; level
  // 3 needs 5760 + 768 = 6528 and is blocked.
  for (const Case& c : cases) {
    GrowWorld g(c.level);
    if (c.other_castle) {
      const uint16_t other = *spawn_test_thing(g.w, kClassWizard, 2, 112 * 256, 100 * 256);
      Entity& o = thing(g.w.g, other);
      o.f78 = 0xE000;
      o.f80 = o.f82 = 768;
      o.f84 = 0x4000;
      // The growing castle is on the chain as well, so the cases that expect room also prove that
      // it does not block itself.
      g.w.g.wiz_chain.ids = {g.castle, other};
    }
    EXPECT_EQ(vn1_castle_can_grow(g.w, g.castle), c.want) << c.level;
    // Level 32767 is the one case whose restored row is the 40 x 40 shape, so 5760 replaces the
    // table's value.
    const uint16_t want_f80 = c.level == 32767 ? 5760 : c.want_f80;
    EXPECT_EQ(thing(g.w.g, g.castle).f80, want_f80) << c.level;
    EXPECT_EQ(thing(g.w.g, g.castle).f82, want_f80) << c.level;
    EXPECT_EQ(thing(g.w.g, g.castle).f78, 0xE000);
  }
}

TEST(SimCastleSite, GrowthTestsOnlyTheListedRingCells) {
  // Level 0 growing to the 5 x 5 level 1: new half extents 5, current 3, so the ring is 2 cells
  // deep; col0 = row0 = 95. Tested: rows 95, 96, 103, 104 across columns 95..104, and on rows 97
  // and 98 the columns 95, 96, plus 98, 99 on row 97.
  struct Case {
    int column, row;
    bool want;
  };
  const std::vector<Case> cases = {{100, 95, false}, {104, 104, false}, {95, 103, false}, {96, 98, false},
                                   {98, 97, false},  {99, 97, false},   {98, 98, true},   {104, 97, true},
                                   {100, 100, true}, {105, 95, true},   {94, 96, true}};
  // Each cell gets a fresh world with a single locked vertex, so a refusal can come from that cell
  // alone. The tested set is not symmetric: (96, 98) on the left blocks, while (104, 97) on the
  // right does not.
  for (const Case& c : cases) {
    GrowWorld g(0);
    g.w.g.t.angle[map_cell(c.column, c.row)] = kAngleLocked;
    EXPECT_EQ(vn1_castle_can_grow(g.w, g.castle), c.want) << c.column << "," << c.row;
  }
}

// Reports two answers from one castle. The second call can reuse it because a growth test puts the
// extents back, and level 2 is chosen because its next level, 40 x 40, reaches the neighbour.
TEST(DISABLED_SimCastleSiteChild, GrowthPoolScan) {
  GrowWorld g(2);
  const uint16_t other = *spawn_test_thing(g.w, kClassWizard, 2, 112 * 256, 100 * 256);
  thing(g.w.g, other).f80 = thing(g.w.g, other).f82 = 768;
  // Not on the wizard chain, but the pool scan finds it; hidden it does not count.
  std::string report = vn1_castle_can_grow(g.w, g.castle) ? "room" : "blocked";
  thing(g.w.g, other).flags |= kEntHidden;
  report += vn1_castle_can_grow(g.w, g.castle) ? " room" : " blocked";
  child_report(report);
}

TEST(SimCastleSite, GrowthPoolScanWithTheChainSwitchOff) {
  // The string must match the child's suite and test name exactly. The variable is passed to the
  // child, so the tests in this process keep the default behaviour.
  const auto r = run_child_test("DISABLED_SimCastleSiteChild.GrowthPoolScan", {{"RUV_NO_VN1_UPGRADE_SPACE_CHAIN", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "blocked room\n");
}

// ---- Balloons and guards ----

struct EscortWorld {
  World w = make_test_world({.pool_slots = 400});
  uint16_t castle = 0;
  static constexpr uint16_t kOwner = 900;
  EscortWorld(int16_t level) {
    install_castle_shapes(w, {solid_test_shape(1, 1, 7)});
    // Index 3 ties the owner to a rival seat: the balloons' sprite (169 + 3) and the banked tally
    // in rival_banked_houses[3] depend on it.
    w.g.rival_ents[3] = kOwner;
    castle = *spawn_test_thing(w, kClassWizard, 2, 0x5000, 0x6000, 64);
    Entity& c = thing(w.g, castle);
    c.id24 = kOwner;
    c.f26 = level;
    c.f136 = 1000;
    // f63 steers when balloons pick a target. The tests below write 0 to get a pick tick and 2 to
    // avoid one.
    c.f63 = 1;
  }
  // Runs the castle's upkeep alone, not the world tick, so what it makes stays at its spawn point
  // and exact positions can be checked after many ticks.
  void ticks(int n) {
    for (int i = 0; i < n; ++i) maintain_vn1_castle_balloons(w, castle);
  }
};

TEST(SimCastleSite, QuotasKeepBalloonsAndSpawnAGuardEverySixteenTicks) {
  struct Case {
    int16_t level;
    int ticks;
    size_t balloons, guards;
  };
  // Guards appear on ticks 1, 17, 33 and 49 from level 3 up, so 16 ticks give one, 17 give two and
  // 50 give four. The balloon quota is 0 at level 0, 1 at levels 2 and 3, 2 at level 4, and 3 at
  // levels 7 and 40.
  const std::vector<Case> cases = {{0, 20, 0, 0}, {2, 40, 1, 0}, {3, 1, 1, 1},  {4, 17, 2, 2},
                                   {7, 1, 3, 1},  {7, 16, 3, 1}, {7, 17, 3, 2}, {7, 50, 3, 4}, {40, 33, 3, 3}};
  for (const Case& c : cases) {
    EscortWorld e(c.level);
    e.ticks(c.ticks);
    const auto balloons = live_of(e.w, kClassWizard, 3);
    const auto guards = live_of(e.w, kClassCreature, 15);
    EXPECT_EQ(balloons.size(), c.balloons) << c.level << " after " << c.ticks;
    EXPECT_EQ(guards.size(), c.guards) << c.level << " after " << c.ticks;
    for (uint16_t b : balloons) {
      const Entity& x = thing(e.w.g, b);
      EXPECT_EQ(x.id24, EscortWorld::kOwner);
      EXPECT_EQ(x.type86, 169 + 3) << "sprite of wizard 3";
      EXPECT_EQ(x.f80, 282);
      EXPECT_EQ(x.f84, 400);
      EXPECT_EQ(x.x, 0x5000);
    }
    for (uint16_t g : guards) {
      const Entity& x = thing(e.w.g, g);
      EXPECT_EQ(x.id24, EscortWorld::kOwner);
      EXPECT_EQ(x.f30, 512);
      // A guard starts half a cell east and two and a half cells south of the castle.
      EXPECT_EQ(x.x, 0x5000 + 128);
      EXPECT_EQ(x.y, 0x6000 + 640);
    }
    if (c.balloons != 0) {
      auto reg = e.w.g.vn1_balloon_reg.at(EscortWorld::kOwner);
      // A zero in the register is an empty place, so the non-zero entries are counted instead of
      // taking its length.
      EXPECT_EQ(std::count_if(reg.begin(), reg.end(), [](uint16_t s) { return s != 0; }),
                static_cast<long>(c.balloons));
    }
    if (c.guards != 0) {
      // The guard register has its full length of 34 as soon as the first guard exists.
      EXPECT_EQ(e.w.g.vn1_guard_reg.at(EscortWorld::kOwner).size(), 34u);
    }
    EXPECT_EQ(ruv::test::check_pool_invariants(e.w.g), "");
  }
}

TEST(SimCastleSite, BalloonsGoHomeAtCapacityAndDeadOnesDropTheirMana) {
  // The castle's own 600 plus the banked amount is compared with its capacity of 1000: 900 leaves
  // the balloons alone, and exactly 1000 already sends them home.
  for (uint32_t banked : {300u, 400u}) {
    EscortWorld e(7);
    e.ticks(1);
    const auto balloons = live_of(e.w, kClassWizard, 3);
    ASSERT_EQ(balloons.size(), 3u);
    // Cleared so that a target left from the first tick cannot pass for the order to go home.
    for (uint16_t b : balloons) thing(e.w.g, b).f146 = 0;
    thing(e.w.g, e.castle).f140 = 600;
    thing(e.w.g, e.castle).f63 = 2;  // no pick on this tick
    e.w.g.rival_banked_houses[3] = banked;
    e.ticks(1);
    for (uint16_t b : balloons)
      EXPECT_EQ(thing(e.w.g, b).f146, banked == 400 ? e.castle : 0) << "tally " << 600 + banked << " of 1000";
  }

  EscortWorld e(7);
  e.ticks(1);
  const auto balloons = live_of(e.w, kClassWizard, 3);
  Entity& dead = thing(e.w.g, balloons[1]);
  // A negative life marks the balloon dead while it still carries 300 mana. One tick must hide it
  // and leave one ball of 300, without filling its place yet.
  dead.act_life = -1;
  dead.f140 = 300;
  e.ticks(1);
  EXPECT_TRUE(thing(e.w.g, balloons[1]).flags & kEntHidden);
  const auto balls = live_of(e.w, kClassEffect, 39);
  ASSERT_EQ(balls.size(), 1u);
  EXPECT_EQ(thing(e.w.g, balls[0]).f140, 300);
  EXPECT_EQ(live_of(e.w, kClassWizard, 3).size(), 2u);
  e.ticks(1);
  EXPECT_EQ(live_of(e.w, kClassWizard, 3).size(), 3u) << "the empty slot is filled on the next tick";

  // A castle that drops to level 2 retires the balloons beyond its quota.
  thing(e.w.g, e.castle).f26 = 2;
  e.ticks(1);
  EXPECT_EQ(live_of(e.w, kClassWizard, 3).size(), 1u);
}

TEST(SimCastleSite, BalloonPicksTheNearestFreeManaBall) {
  EscortWorld e(7);
  e.ticks(1);
  const auto balloons = live_of(e.w, kClassWizard, 3);
  ASSERT_EQ(balloons.size(), 3u);
  // The balls share the castle's row, so distance is the x difference alone: 256 for near, 2048
  // for far and 16 for foreign.
  auto ball_at = [&](uint16_t x, uint16_t owner) {
    const uint16_t b = *spawn_test_thing(e.w, kClassEffect, 39, x, 0x6000, 64);
    thing(e.w.g, b).f144 = owner;
    return b;
  };
  const uint16_t near = ball_at(0x5100, EscortWorld::kOwner);
  const uint16_t far = ball_at(0x5800, EscortWorld::kOwner);
  const uint16_t foreign = ball_at(0x5010, 1);
  e.w.g.ball_chain.ids = {near, far, foreign};
  // With near taken and foreign held by owner 1, the first balloon is left with far, although it
  // is the most distant.
  thing(e.w.g, balloons[1]).f146 = near;  // taken by the second balloon
  thing(e.w.g, e.castle).f63 = 0;         // a pick tick
  e.ticks(1);
  EXPECT_EQ(thing(e.w.g, balloons[0]).f146, far);
}

// A level-7 castle's three balloons, the second then hidden while it stays live: reports the
// visible balloons after one more tick and the register's length.
TEST(DISABLED_SimCastleSiteChild, BalloonRegister) {
  EscortWorld e(7);
  e.ticks(1);
  const auto balloons = live_of(e.w, kClassWizard, 3);
  // Hidden but with its life untouched, the balloon separates a register that checks life from a
  // scan that looks at visibility.
  thing(e.w.g, balloons[1]).flags |= kEntHidden;
  e.ticks(1);
  const auto reg = e.w.g.vn1_balloon_reg.find(EscortWorld::kOwner);
  // A missing register entry is reported as 0, so the second number also shows whether the
  // register was used at all.
  child_report(std::to_string(live_of(e.w, kClassWizard, 3).size()) + " " +
               std::to_string(reg == e.w.g.vn1_balloon_reg.end() ? 0 : reg->second.size()));
}

TEST(SimCastleSite, BalloonRegisterBehindItsSwitches) {
  const auto run = [](std::vector<std::pair<std::string, std::string>> env) {
    const auto r = run_child_test("DISABLED_SimCastleSiteChild.BalloonRegister", env);
    EXPECT_EQ(r.exit_code, 0);
    return r.out;
  };
  // By default the register keeps the hidden balloon in its slot: no new one is made.
  EXPECT_EQ(run({}), "2 3\n");
  // Checking the register's slots empties it, and a new balloon takes its place.
  EXPECT_EQ(run({{"RUV_NO_VN1_BALLOON_SEAT_LIFE_ONLY", "1"}}), "3 3\n");
  // Without the register the slots come from the pool scan, which skips hidden things.
  EXPECT_EQ(run({{"RUV_NO_BALLOON_REG", "1"}}), "3 0\n");
}

// The second game reaches the same guard rhythm without either register, so both must still be
// empty at the end.
TEST(SimCastleSite, SecondGameCastleSpawnsItsOwnGuards) {
  World w = make_test_world({.game = GameId::vn2, .pool_slots = 200});
  install_castle_shapes(w, {solid_test_shape(1, 1, 7)});
  const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, 0x5000, 0x6000, 64);
  thing(w.g, castle).id24 = 42;
  thing(w.g, castle).f26 = 3;
  for (int i = 0; i < 40; ++i) maintain_vn1_castle_balloons(w, castle);
  EXPECT_EQ(live_of(w, kClassCreature, 15).size(), 3u);  // ticks 1, 17, 33
  EXPECT_TRUE(w.g.vn1_guard_reg.empty());
  EXPECT_TRUE(w.g.vn1_balloon_reg.empty());
}

// ---- Collapse ----

// A house site at cell (20, 30) with a one-row shape of the codes from column 20 on (width 0: no
// smoothing pass); the ground is 50.
struct CollapseWorld {
  World w = make_test_world({.ground = 50});
  uint16_t site = 0;
  CollapseWorld(std::vector<uint8_t> codes, int16_t debris, uint8_t width = 0) {
    // The stream opens with the run length and no skip byte, so the first code falls on the site's
    // own column, 20.
    TestShape s{width, 1, {static_cast<uint8_t>(codes.size())}};
    s.stream.insert(s.stream.end(), codes.begin(), codes.end());
    s.stream.push_back(0);
    install_castle_shapes(w, {s});
    // z 1600 is the ground height of 50 in units of 32.
    site = *spawn_test_thing(w, kClassEffect, 45, 20 * 256, 30 * 256, 1600);
    thing(w.g, site).f26 = debris;
    // This overwrites the whole plane, so a test has to lock or cover cells after building this
    // fixture.
    for (auto& a : w.g.t.angle) a = 1;
  }
};

TEST(SimCastleSite, CollapseSpawnsDebrisAndTearsTheFootprintDown) {
  CollapseWorld c({0x21, 0x31, 0x07, 0x29, 0x32}, 3);
  TerrainPlanes& t = c.w.g.t;
  // Every footprint cell is locked first, so the later check proves that each of the five codes
  // clears the lock.
  for (int x = 20; x <= 24; ++x) t.angle[map_cell(x, 30)] = kAngleLocked | 1;
  t.height[map_cell(22, 30)] = 7;   // code 0x07: unlock only
  t.height[map_cell(23, 30)] = 20;  // code 0x29: d = 32 >= 20, flattened to 0
  collapse_castle_footprint(c.w, c.site);
  EXPECT_TRUE(thing(c.w.g, c.site).flags & kEntHidden);
  // Debris count 3: kinds 4, 4, 12 on the first three codes, nothing after.
  std::vector<std::pair<uint8_t, uint16_t>> debris;
  for (uint16_t s : live_of(c.w, kClassCreature, 4)) debris.push_back({4, thing(c.w.g, s).x});
  for (uint16_t s : live_of(c.w, kClassCreature, 12)) debris.push_back({12, thing(c.w.g, s).x});
  // The list was gathered kind by kind, so it is sorted by x to follow the order of the codes.
  std::sort(debris.begin(), debris.end(), [](auto a, auto b) { return a.second < b.second; });
  EXPECT_EQ(debris, (std::vector<std::pair<uint8_t, uint16_t>>{{4, 20 * 256}, {4, 21 * 256}, {12, 22 * 256}}));
  EXPECT_EQ(thing(c.w.g, c.site).f26, 0);
  for (int x = 20; x <= 24; ++x) EXPECT_EQ(t.angle[map_cell(x, 30)] & kAngleLocked, 0) << x;
  EXPECT_EQ(t.height[map_cell(22, 30)], 7);
  // The drop of 32 exceeds the height of 20, so the result must stop at 0 and not wrap round in
  // the unsigned byte.
  EXPECT_EQ(t.height[map_cell(23, 30)], 0);
  EXPECT_EQ(t.height[map_cell(21, 30)], 50 - 12 - 16) << "code 0x31";
  EXPECT_EQ(t.height[map_cell(24, 30)], 50 - 16) << "code 0x32";
  EXPECT_EQ(t.angle[map_cell(23, 30)] & kAngleClass, 1);
}

TEST(SimCastleSite, CollapseDebrisKindsFromTheRandomWord) {
  // With a large count every code draws its kind from the site's random word: by rand mod 12,
  // 0-1 kind 4, 2-3 kind 14, 4-8 kind 13, 9-11 kind 12.
  CollapseWorld c({0x07, 0x07, 0x07, 0x07, 0x07}, 100);
  thing(c.w.g, c.site).rand = 7;
  // The test steps its own copy of the random word with the same recurrence, wrapping at 32 bits.
  // The first step gives 7 * 9377 + 9439 = 75078, which is 6 mod 12, so kind 13.
  uint32_t r = 7;
  std::vector<uint8_t> want;
  for (int i = 0; i < 5; ++i) {
    r = r * 9377u + 9439u;
    const uint32_t m = r % 12;
    want.push_back(m < 2 ? 4 : m < 4 ? 14 : m < 9 ? 13 : 12);
  }
  collapse_castle_footprint(c.w, c.site);
  // Indexed by column from 20; a 0 left in place means that no debris fell there.
  std::vector<uint8_t> got(5, 0);
  for (size_t s = 1; s < c.w.g.ent.size(); ++s) {
    const Entity& e = c.w.g.ent[s];
    if (e.class64 == kClassCreature) got[(e.x >> 8) - 20] = e.model65;
  }
  EXPECT_EQ(got, want);
  // Each code uses up one of the count: 100 - 5 = 95.
  EXPECT_EQ(thing(c.w.g, c.site).f26, 95);
}

// The ticks lie just outside and exactly on both ends of the window 100:200. A new world for each
// tick keeps the random word the same, so the expected lines differ only in the tick.
TEST(DISABLED_SimCastleSiteChild, CollapseProbe) {
  for (uint64_t tick : {99, 100, 200, 201}) {
    CollapseWorld c({0x07, 0x07}, 6);  // counts 6 and 5: two kinds drawn from the random word
    set_trace_tick(tick);
    // Capture has to start before the collapse, since the probe writes to stderr while it runs.
    testing::internal::CaptureStderr();
    collapse_castle_footprint(c.w, c.site);
    std::istringstream lines(testing::internal::GetCapturedStderr());
    std::string line, report = std::to_string(tick) + ":";
    while (std::getline(lines, line))
      if (line.rfind("[collapse]", 0) == 0) report += " " + line;
    // Reported even when no probe line was found, so a quiet tick still shows as its bare number
    // and colon.
    child_report(report);
  }
}

TEST(SimCastleSite, CollapseProbeWindow) {
  struct Case {
    const char* value;
    bool on;
  };
  // Two codes mean two draws, so the recurrence is applied twice to the starting word; unsigned
  // arithmetic wraps as the site's word does.
  const uint32_t after = (12346u * 9377u + 9439u) * 9377u + 9439u;
  const std::string line =
      " [collapse] t={} slot=1 row=0 x0=20 y0=30 w=0 h=1 rand 12346 -> " + std::to_string(after) + " draws=2";
  auto at = [&](uint64_t tick) {
    std::string s = line;
    s.replace(s.find("{}"), 2, std::to_string(tick));
    return s;
  };
  // A plus sign before a number is accepted. A value without a colon, with a letter, or with no
  // first number leaves the probe off, and the child still exits with 0.
  for (const Case& c : {Case{"100:200", true}, Case{"+100:+200", true}, Case{"100", false}, Case{"a100:200", false},
                        Case{"+:200", false}}) {
    const auto r = run_child_test("DISABLED_SimCastleSiteChild.CollapseProbe", {{"RUV_COLLAPSE_PROBE", c.value}});
    EXPECT_EQ(r.exit_code, 0);
    // Both ends of the window are inclusive: ticks 100 and 200 print, 99 and 201 do not.
    const std::string want = c.on ? "99:\n100:" + at(100) + "\n200:" + at(200) + "\n201:\n" : "99:\n100:\n200:\n201:\n";
    EXPECT_EQ(r.out, want) << c.value;
  }
}

// ---- Pictures for a person ----

TEST(SimCastleSite, PlanesAfterABuildAndACollapseAsPictures) {
  World w = make_test_world({.ground = 20});
  for (auto& a : w.g.t.angle) a = 1;
  // Nine tiers of growing diamonds of mixed codes.
  std::vector<TestShape> shapes{solid_test_shape(1, 1, 7)};
  // Sizes run from 5 to 21. For k = 1 the rows hold 1, 3, 5, 3 and 1 codes, centred by skips of 2,
  // 1, 0, 1 and 2.
  for (int k = 1; k <= 9; ++k) {
    const int size = 2 * k + 3;
    TestShape s{static_cast<uint8_t>(size), static_cast<uint8_t>(size), {}};
    for (int r = 0; r < size; ++r) {
      const int half = std::abs(r - size / 2);
      // The middle row has nothing to skip, and a byte of 0 here would end the row, so the skip is
      // left out.
      if (half > 0) s.stream.push_back(static_cast<uint8_t>(256 - half));
      const int n = size - 2 * half;
      s.stream.push_back(static_cast<uint8_t>(n));
      // The middle of each row gets the tier's raising code, 16 + k; of the others, every third
      // position gets 49 and the rest 7.
      for (int i = 0; i < n; ++i) s.stream.push_back(static_cast<uint8_t>(i == n / 2 ? 16 + k : (i % 3 == 0 ? 49 : 7)));
      s.stream.push_back(0);
    }
    shapes.push_back(s);
  }
  install_castle_shapes(w, shapes);
  build_vn1_castle(w, 8, 128, 128, 30);
  // The pictures are written beside the test binary. The path comes from /proc, so this test needs
  // Linux.
  const auto dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ASSERT_TRUE(ruv::test::write_plane_png(dir / "castle_built_height.png", w.g.t.height, 80));
  ASSERT_TRUE(ruv::test::write_plane_png(dir / "castle_built_angle.png", w.g.t.angle, 255));
  // A copy is kept because the collapse changes the plane in place, and the checks at the end
  // compare both states.
  const std::vector<uint8_t> built = w.g.t.height;

  // The site's z matches the base height of 30 that the build was given.
  const uint16_t site = *spawn_test_thing(w, kClassWizard, 2, 128 * 256, 128 * 256, 30 * 32);
  // f71 gets the level that was built. f26 is the debris count here, although the growth and
  // escort fixtures use the same field for the castle's level.
  thing(w.g, site).f71 = 8;
  thing(w.g, site).f26 = 6;
  collapse_castle_footprint(w, site);
  ASSERT_TRUE(ruv::test::write_plane_png(dir / "castle_collapsed_height.png", w.g.t.height, 80));
  ASSERT_TRUE(ruv::test::write_plane_png(dir / "castle_collapsed_angle.png", w.g.t.angle, 255));
  std::vector<uint8_t> grey;
  // Reading one picture back checks that the file holds a whole plane, not just that the write
  // reported success.
  ASSERT_TRUE(ruv::test::read_grey_png(dir / "castle_collapsed_height.png", grey));
  ASSERT_EQ(grey.size(), kPlaneBytes);
  EXPECT_NE(built, w.g.t.height);
  EXPECT_EQ(built[map_cell(10, 10)], 20) << "far from the castle nothing changes";
  EXPECT_GT(built[map_cell(128, 128)], 30) << "the top level's centre stands above the base";
}

}  // namespace

}  // namespace castle_sites_test
