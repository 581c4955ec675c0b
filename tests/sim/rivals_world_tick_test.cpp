// First-game rivals driven by the world tick on a level set up as the level load does: the hunting
// stages of their planning, the goals they carry out, their casts, their own tick, the castle
// their Upgrade grows, and their death.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/session_world.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/shots.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace rivals_world_tick_test {

namespace {

using namespace ruv::sim;
using ruv::test::Vn1LevelSetup;
using ruv::test::test_rival_config;

using Cell = std::pair<uint8_t, uint8_t>;

constexpr uint16_t at_cell(uint8_t cell) { return static_cast<uint16_t>(cell * 256 + 128); }

// A level played on: the world, its seat 0 at rest, and what the rivals do tick by tick.
struct RivalLevel {
  World w;
  SeatPose pose;
  explicit RivalLevel(const Vn1LevelSetup& setup)
      : w(ruv::test::make_test_vn1_level(setup)), pose(ruv::test::parked_test_seat_pose(w)) {}
  void tick(int ticks = 1) { ruv::test::tick_with_parked_seat(w, pose, ticks); }
  RivalVn1& rival(size_t i = 0) { return w.rivals.at(i); }
  Entity& wizard(size_t i = 0) { return w.g.ent[rival(i).wizard]; }
  RivalGoal goal(size_t i = 0) { return static_cast<RivalGoal>(rival(i).goal); }
  // A balloon of the owner at (x, y), 600 above the ground, holding `mana`.
  uint16_t balloon(uint16_t owner, uint16_t x, uint16_t y, int32_t mana) {
    const uint16_t b = *spawn_vn1_wizard_thing(w, 3, x, y, static_cast<int16_t>(4 * 32 + 600));
    w.g.ent[b].id24 = owner;
    w.g.ent[b].f140 = mana;
    return b;
  }
  // How far the heading turns from the bearing of (x, y) from rival 0's wizard, 0..1024.
  int off_bearing(uint16_t heading, uint16_t x, uint16_t y) {
    const Entity& e = wizard();
    const uint16_t bearing = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(x - e.x)),
                                        static_cast<int16_t>(static_cast<uint16_t>(y - e.y)));
    const int d = (heading - bearing) & 2047;
    return d <= 1024 ? d : 2048 - d;
  }
  // The first shot of the model that the entity owns, or 0: a live one, or with `finished` also one
  // finished in the last tick (the next tick's head reaps it).
  uint16_t shot_of(uint16_t owner, uint8_t model, bool finished = false) const {
    for (const size_t i : live_slots(w)) {
      const Entity& e = w.g.ent[i];
      if (e.class64 == kClassShot && e.model65 == model && e.id24 == owner && (finished || (e.flags & kEntHidden) == 0))
        return static_cast<uint16_t>(i);
    }
    return 0;
  }
};

// Seat 0 far off at cell (200, 200), poor (nobody hates it); rival 0 (wizard 1) at cell (80, 80).
Vn1LevelSetup hunting_level() {
  Vn1LevelSetup setup;
  setup.markers[0] = Cell{200, 200};
  setup.markers[1] = Cell{80, 80};
  return setup;
}

// ---- Stage 6: balloon raiding ----

// Rival 0 holds Fireball; rival 1 (wizard 2) starts with a castle of level 8 at its marker (rich:
// hated at rest with temper 255) and owns the balloons. Rival 0 raids a balloon in sight that
// holds more than (275 - temper) * 10 = 200 and does not hang over its owner's castle; the nearest,
// the earlier on the chain at a tie.
TEST(SimRivalPlanTick, RaidBalloonTakesTheNearestRichBalloonAwayFromItsOwnersCastle) {
  struct Balloon {
    int dx, dy;
    int32_t mana;
  };
  struct Case {
    const char* what;
    Cell owner_marker;
    std::vector<Balloon> balloons;
    std::optional<size_t> raided;  // index into balloons
  };
  const std::vector<Case> cases = {
      {"a rich balloon in sight", {80, 130}, {{3000, 0, 5000}}, 0},
      {"a balloon holding just the line", {80, 130}, {{3000, 0, 200}}, std::nullopt},
      {"one more above the line", {80, 130}, {{3000, 0, 201}}, 0},
      {"out of sight", {80, 130}, {{8192, 0, 5000}}, std::nullopt},
      {"the nearer of two", {80, 130}, {{4000, 0, 5000}, {0, -3000, 5000}}, 1},
      {"a tie keeps the earlier", {80, 130}, {{3000, 0, 5000}, {-3000, 0, 5000}}, 0},
      // The owner's castle (19 x 19 cells, half width 3072) stands at cell (120, 80), 10240 off:
      // out of sight, but a balloon 8000 off hangs over it.
      {"over its owner's castle", {120, 80}, {{8000, 0, 5000}}, std::nullopt},
      {"as far off, away from the castle", {80, 130}, {{8000, 0, 5000}}, 0},
  };
  for (const Case& c : cases) {
    Vn1LevelSetup setup = hunting_level();
    setup.markers[2] = c.owner_marker;
    setup.rivals[1] = test_rival_config({0});
    setup.rivals[2] = test_rival_config({16}, 255, 200, 255, 8);
    RivalLevel level(setup);
    const uint16_t owner = level.rival(1).wizard;
    std::vector<uint16_t> balloons;
    for (const Balloon& b : c.balloons)
      balloons.push_back(level.balloon(owner, static_cast<uint16_t>(at_cell(80) + b.dx),
                                       static_cast<uint16_t>(at_cell(80) + b.dy), b.mana));
    level.tick();
    if (c.raided) {
      EXPECT_EQ(level.goal(), RivalGoal::RaidBalloon) << c.what;
      EXPECT_EQ(level.rival().target, balloons[*c.raided]) << c.what;
      // It turns to the balloon and, once in reach, fires at it.
      uint16_t fireball = 0;
      for (int t = 0; t < 200 && fireball == 0; ++t) {
        level.tick();
        fireball = level.shot_of(level.rival().wizard, 0);
      }
      ASSERT_NE(fireball, 0) << c.what;
      const Entity& b = level.w.g.ent[balloons[*c.raided]];
      EXPECT_LE(level.off_bearing(level.w.g.ent[fireball].f30, b.x, b.y), 169) << c.what << ": aimed at it";
    } else {
      EXPECT_EQ(level.goal(), RivalGoal::Cruise) << c.what;
    }
  }
}

// ---- Stage 8: mana hunting ----

// A rival with Fireball and nothing else to do hunts the creature carrying mana nearest to its
// home castle, or to its wizard when it has none, however far; a townie (no mana) is no prey. The
// creatures show up after 120 ticks of cruising, when the wizard is some 9000 north of its start.
TEST(SimRivalPlanTick, HuntManaTakesThePreyNearestItsHomeOrItself) {
  struct Case {
    const char* what;
    bool castle;
    std::vector<std::pair<int, int>> emus;  // offsets from (castle or wizard): 0 castle, 1 wizard
    size_t hunted;
  };
  const Case cases[] = {
      {"from the castle", true, {{1, 1500}, {0, 1500}}, 1},
      {"from the wizard", false, {{0, 1500}, {1, 1500}}, 1},
      {"however far", false, {{1, 30000}}, 0},
  };
  for (const Case& c : cases) {
    Vn1LevelSetup setup = hunting_level();
    setup.tile = 3;
    setup.rivals[1] = c.castle ? test_rival_config({0, 16}, 255, 200, 255, 8) : test_rival_config({0});
    RivalLevel level(setup);
    level.tick(120);
    ASSERT_EQ(level.goal(), RivalGoal::Cruise) << c.what;
    const Entity& wz = level.wizard();
    const auto townie = spawn_vn1_creature(level.w, 13, static_cast<uint16_t>(wz.x + 300), wz.y, 128);
    ASSERT_TRUE(townie);
    std::vector<uint16_t> emus;
    for (const auto& [from, dx] : c.emus) {
      const uint16_t x = from == 1 ? level.wizard().x : at_cell(80), y = from == 1 ? level.wizard().y : at_cell(80);
      emus.push_back(*spawn_vn1_creature(level.w, 10, static_cast<uint16_t>(x + dx), y, 128));
    }
    level.tick();
    EXPECT_EQ(level.goal(), RivalGoal::HuntMana) << c.what;
    EXPECT_EQ(level.rival().target, emus[c.hunted]) << c.what;
  }
}

// ---- Stage 5: attacking a wizard ----

// Rival 0 (temper 255: its bully line is its purse) holds Fireball and starts with a castle of
// level 8 at its marker, where it fills its purse. Seat 0 sits 2048 east, poor and so not hated. A seat
// that builds (holds Create Castle and has no castle) with less mana than the line is attacked;
// one that does not build, one under the ghost option, or a line pushed down by a low temper is
// not.
TEST(SimRivalPlanTick, AttackWizardBulliesABuilderPoorerThanItsPurse) {
  struct Case {
    const char* what;
    bool seat_builds;
    uint8_t temper;
    bool ghost;
    bool attacked;
  };
  const Case cases[] = {
      {"a poorer builder", true, 255, false, true},
      {"no builder", false, 255, false, false},
      {"a low temper", true, 0, false, false},
      {"a builder under the ghost option", true, 255, true, false},
  };
  for (const Case& c : cases) {
    Vn1LevelSetup setup = hunting_level();
    setup.markers[0] = Cell{88, 80};
    if (c.seat_builds) setup.starting_spells = {16};
    setup.rivals[1] = test_rival_config({0, 16}, c.temper, 200, 255, 8);
    RivalLevel level(setup);
    if (c.ghost) set_ghost_option(level.w, 0, 1);
    level.tick(3);  // the purse passes the seat's 1000 on the second tick
    ASSERT_GT(level.rival().mana, 1000) << c.what;
    if (c.attacked) {
      EXPECT_EQ(level.goal(), RivalGoal::AttackWizard) << c.what;
      EXPECT_EQ(level.rival().target, level.w.g.human_tag[0]) << c.what;
    } else {
      EXPECT_EQ(level.goal(), RivalGoal::Cruise) << c.what;
    }
  }
}

// Seat 0 sits far beyond sight and launches meteors at rival 0's castle: each adds 5000 to the
// rival's hate at the tick's head, and past 50000 the seat is a declared enemy, attacked at once
// however far, unless it is unseen.
TEST(SimRivalPlanTick, ADeclaredEnemyIsAttackedBeyondSightUnlessUnseen) {
  struct Case {
    int meteors;
    bool ghost;
    uint8_t enemy;
    bool attacked;
  };
  const Case cases[] = {{6, false, 1, true}, {5, false, 0, false}, {6, true, 1, false}};
  for (const Case& c : cases) {
    Vn1LevelSetup setup = hunting_level();
    setup.rivals[1] = test_rival_config({0, 16}, 255, 200, 255, 8);
    RivalLevel level(setup);
    if (c.ghost) set_ghost_option(level.w, 0, 1);
    const uint16_t castle = level.w.g.castle_reg[1];
    ASSERT_NE(castle, 0);
    for (int m = 0; m < c.meteors; ++m) {
      const uint16_t shot = *spawn_shot(level.w, 3, 3, at_cell(150), at_cell(150), 3000, 384, 21, 1, 76);
      level.w.g.ent[shot].id24 = level.w.g.human_tag[0];
      level.w.g.ent[shot].f146 = castle;
    }
    level.tick();
    const std::string what = std::to_string(c.meteors) + (c.ghost ? " ghost" : "");
    EXPECT_EQ(level.rival().enemy[0], c.enemy) << what;
    // Hate above rest cools by 256 - temper a tick, but an enemy's stays.
    EXPECT_EQ(level.rival().hate[0], kRivalRestingHate + 5000 * c.meteors - (c.enemy == 1 ? 0 : 1)) << what;
    if (c.attacked) {
      EXPECT_EQ(level.goal(), RivalGoal::AttackWizard) << what;
      EXPECT_EQ(level.rival().target, level.w.g.human_tag[0]) << what;
    } else {
      EXPECT_EQ(level.goal(), RivalGoal::Cruise) << what;
    }
  }
}

// Rival 0 (Fireball) attacks rival 1 (wizard 2: Invisible, Create Castle and a castle of level 8
// at cell (80, 100), so rich and hated), which cruises off north from home. Hurt below half its
// life, rival 1 turns home and goes invisible: rival 0 passes it over and cruises while the cloak
// lasts.
TEST(SimRivalPlanTick, AnInvisibleRivalIsPassedOver) {
  Vn1LevelSetup setup = hunting_level();
  setup.markers[2] = Cell{80, 100};
  setup.rivals[1] = test_rival_config({0});
  setup.rivals[2] = test_rival_config({12, 16}, 255, 200, 255, 8);
  RivalLevel level(setup);
  level.tick(60);
  ASSERT_EQ(level.goal(), RivalGoal::AttackWizard);
  ASSERT_EQ(level.rival().target, level.rival(1).wizard);
  post_mail(level.w, MailTarget::thing_at(level.rival(1).wizard), 0, 6000, level.w.g.human_tag[0]);
  const uint16_t cloak = level.rival(1).tokens[12];
  for (int t = 0; t < 10 && level.w.g.ent[cloak].f26 <= 0; ++t) level.tick();
  ASSERT_GT(level.w.g.ent[cloak].f26, 0);
  level.tick();
  EXPECT_EQ(level.goal(), RivalGoal::Cruise);
  for (int t = 0; t < 300 && level.w.g.ent[cloak].f26 > 0; ++t) {
    level.tick();
    if (level.w.g.ent[cloak].f26 > 0) {
      EXPECT_NE(level.goal(), RivalGoal::AttackWizard) << t;
    }
  }
}

// ---- Stage 7: the ball pick ----

// Rival 0 holds only Possess (so it needs no castle mana and attacks nothing). A ball 3000 east of
// it is held by seat 0, whom it does not hate: the ball is taken only when its nearest guard stands
// 5120 or more away and no foreign castle lies over it; with no guard at all it is left. An unheld
// ball is taken whoever is near.
TEST(SimRivalPlanTick, ABallOfAWizardNotHatedIsTakenOnlyUnguarded) {
  struct Case {
    const char* what;
    uint8_t seat_column;  // the ball lies at column 80 + 3000 / 256
    bool held;
    bool ghost;
    bool castle_over_it;
    bool taken;
  };
  const Case cases[] = {
      {"its guard 8008 off", 123, true, false, false, true},
      {"its guard 3144 off", 104, true, false, false, false},
      {"no guard at all", 123, true, true, false, false},
      {"a foreign castle over it", 123, true, false, true, false},
      {"unheld, a wizard beside it", 104, false, false, false, true},
  };
  for (const Case& c : cases) {
    Vn1LevelSetup setup = hunting_level();
    setup.markers[0] = Cell{c.seat_column, 80};
    setup.rivals[1] = test_rival_config({3});
    RivalLevel level(setup);
    if (c.ghost) set_ghost_option(level.w, 0, 1);
    const uint16_t bx = at_cell(80) + 3000, by = at_cell(80);
    const uint16_t ball = *spawn_mana_ball(level.w, bx, by, 4 * 32);
    if (c.held) level.w.g.ent[ball].f144 = level.w.g.human_tag[0];
    if (c.castle_over_it) {
      // The seat's castle as its castle ball raises one.
      const uint16_t castle = *spawn_castle(level.w, bx, by);
      level.w.g.ent[castle].id24 = level.w.g.ent[castle].f144 = level.w.g.human_tag[0];
    }
    level.tick(3);
    if (c.taken) {
      EXPECT_EQ(level.goal(), RivalGoal::Possess) << c.what;
      EXPECT_EQ(level.rival().target, ball) << c.what;
    } else {
      EXPECT_EQ(level.goal(), RivalGoal::Cruise) << c.what;
    }
  }
}

// ---- Planning traces ----

// With RUV_RIVAL_TRACE set a fresh rival plans twice on its first tick, each time printing its
// entry line and a line per ball it weighs (an unheld ball 2000 east of it, then one 3000 east held
// by the seat); on the next tick, now pursuing the unheld ball, once.
TEST(DISABLED_SimRivalTraceChild, PlanningLines) {
  Vn1LevelSetup setup = hunting_level();
  setup.rivals[1] = test_rival_config({3});
  RivalLevel level(setup);
  const uint16_t unheld = *spawn_mana_ball(level.w, at_cell(80) + 2000, at_cell(80), 4 * 32);
  const uint16_t held = *spawn_mana_ball(level.w, at_cell(80) + 3000, at_cell(80), 4 * 32);
  level.w.g.ent[held].f144 = level.w.g.human_tag[0];
  for (uint64_t t = 1; t <= 2; ++t) {
    set_trace_tick(40 + t);
    testing::internal::CaptureStderr();
    level.tick();
    std::istringstream lines(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(lines, line);) ruv::test::child_report(line);
    if (t == 1) {
      const int dx = level.w.g.ent[unheld].x - level.wizard().x, dy = level.w.g.ent[unheld].y - level.wizard().y;
      ruv::test::child_report("d2=" + std::to_string(dx * dx + dy * dy));
    }
  }
  ruv::test::child_report(std::to_string(unheld) + " " + std::to_string(held) + " " +
                          std::to_string(level.w.g.human_tag[0]));
}

TEST(SimRivalTraceTick, PlanningLines) {
  const auto r = ruv::test::run_child_test("DISABLED_SimRivalTraceChild.PlanningLines", {{"RUV_RIVAL_TRACE", ""}});
  ASSERT_EQ(r.exit_code, 0);
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 11u) << r.out;
  std::istringstream ids(lines.back());
  unsigned unheld = 0, held = 0, tag = 0;
  ids >> unheld >> held >> tag;
  const std::string d2 = lines[6].substr(3);
  const auto rsel = [](int t, const char* state, unsigned target, int frame) {
    return "[rsel t=" + std::to_string(t) + "] ri=0 state=" + state +
           " think=true castle=None known16=false mana_max=1000 mana=1000 target=" + std::to_string(target) +
           " f63=" + std::to_string(frame);
  };
  const auto bpick = [&](int t, unsigned ball, unsigned holder, bool first) {
    return "[bpick t=" + std::to_string(t) + "] ri=0 ball=" + std::to_string(ball) + " tag=" + std::to_string(holder) +
           " best=" + (first ? std::string("None") : "Some((" + std::to_string(unheld) + ", " + d2 + "))");
  };
  const std::vector<std::string> want = {
      rsel(41, "Fresh", 0, 2),      bpick(41, unheld, 0, true),   bpick(41, held, tag, false),
      rsel(41, "Possess", unheld, 2), bpick(41, unheld, 0, true), bpick(41, held, tag, false),
      "d2=" + d2,
      rsel(42, "Possess", unheld, 3), bpick(42, unheld, 0, true), bpick(42, held, tag, false),
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 1), want);
}

// ---- Goals ----

// A rival with Create Castle and no castle scouts the corner of its quadrant, (16384, 16384), 181
// away: in reach of the Build goal. Its cast waits for the recast delay of 4 x its wizard number,
// the wizard climbing toward the site's height + 512 meanwhile, and then raises the castle there
// at once, for nothing and without starting the token.
TEST(SimRivalGoalTick, BuildRaisesTheCastleAtTheSiteWhenTheDelayRunsOut) {
  for (const uint8_t wizard : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) {
    Vn1LevelSetup setup = hunting_level();
    setup.markers[1].reset();
    setup.markers[wizard] = Cell{64, 64};
    setup.rivals[wizard] = test_rival_config({16});
    RivalLevel level(setup);
    int raised_at = 0;
    int16_t z = level.wizard().z;
    for (int t = 1; t <= 20 && raised_at == 0; ++t) {
      level.tick();
      if (level.w.g.castle_reg[wizard] != 0) {
        raised_at = t;
        break;
      }
      EXPECT_EQ(level.goal(), RivalGoal::Build) << int{wizard} << " t=" << t;
      // The goal is taken at the end of the first tick; from the second the wizard climbs.
      if (t > 1) {
        EXPECT_GT(level.wizard().z, z) << int{wizard} << " t=" << t << ": climbing while it waits";
      }
      z = level.wizard().z;
    }
    EXPECT_EQ(raised_at, 4 * wizard);
    const RivalVn1& r = level.rival();
    EXPECT_EQ(std::vector<int>({r.site_x, r.site_y}), std::vector<int>({16384, 16384}));
    const Entity& castle = level.w.g.ent[level.w.g.castle_reg[wizard]];
    EXPECT_EQ(std::vector<int>({castle.class64, castle.model65, castle.id24, castle.x, castle.y}),
              std::vector<int>({kClassWizard, 2, r.wizard, 16384, 16384}))
        << int{wizard};
    EXPECT_EQ(r.mana, 1000) << "no charge";
    EXPECT_EQ(level.w.g.ent[r.tokens[16]].f26, 0) << "the token is not started";
    EXPECT_EQ(r.recast[16], 0);
  }
}

// A rival whose level-0 castle stands grown to level 1, with a balloon of 20000 mana to make its
// purse wide enough for the next level's price, takes the Upgrade goal: it flies home, starts its
// Create Castle token (recast delay 40), whose castle ball carries effect 43 to the castle, and the
// castle grows by a level.
TEST(SimRivalGoalTick, UpgradeSendsACastleBallHomeAndTheCastleGrows) {
  Vn1LevelSetup setup = hunting_level();
  setup.rivals[1] = test_rival_config({16}, 255, 200, 255, 1);
  RivalLevel level(setup);
  level.balloon(level.rival().wizard, at_cell(80) + 1500, at_cell(80), 20000);
  const uint16_t castle = level.w.g.castle_reg[1];
  ASSERT_NE(castle, 0);
  int upgrade_at = 0;
  for (int t = 1; t <= 200 && upgrade_at == 0; ++t) {
    level.tick();
    if (level.goal() == RivalGoal::Upgrade) upgrade_at = t;
  }
  ASSERT_NE(upgrade_at, 0);
  EXPECT_EQ(level.rival().target, castle);
  EXPECT_EQ(level.w.g.ent[castle].f70, 4) << "standing";
  const int16_t level_before = level.w.g.ent[castle].f26;
  uint16_t ball = 0;
  for (int t = 0; t < 200 && ball == 0; ++t) {
    level.tick();
    ball = level.shot_of(level.rival().wizard, 10, true);
  }
  ASSERT_NE(ball, 0);
  const Entity& b = level.w.g.ent[ball];
  EXPECT_EQ(std::vector<int>({b.f68, b.f69, b.f146}), std::vector<int>({10, 43, castle}));
  EXPECT_EQ(level.rival().recast[16], 40);
  EXPECT_EQ(level.w.g.ent[level.rival().tokens[16]].f26, 100);
  for (int t = 0; t < 20 && level.w.g.ent[castle].f26 == level_before; ++t) level.tick();
  EXPECT_EQ(level.w.g.ent[castle].f26, level_before + 1);
}

// A rival with Invisible, Create Castle and a castle of level 8 cruises away from home; a hit
// that leaves it below half its life turns it Home at once: it casts Invisible, flies back and
// stops over its castle, and stays Home, healing a 200th of its life a tick at home, until its life
// is whole; then it cruises again.
TEST(SimRivalGoalTick, HomeTakesAHurtRivalBackUntilItIsWhole) {
  Vn1LevelSetup setup = hunting_level();
  setup.rivals[1] = test_rival_config({12, 16}, 255, 200, 255, 8);
  RivalLevel level(setup);
  const uint16_t castle = level.w.g.castle_reg[1];
  level.tick(80);
  ASSERT_EQ(level.goal(), RivalGoal::Cruise);
  post_mail(level.w, MailTarget::thing_at(level.rival().wizard), 0, 6000, level.w.g.human_tag[0]);
  level.tick();
  EXPECT_EQ(level.goal(), RivalGoal::Home);
  EXPECT_EQ(level.rival().target, castle);
  level.tick();
  EXPECT_GT(level.w.g.ent[level.rival().tokens[12]].f26, 0) << "invisible on the way";
  EXPECT_NE(level.wizard().flags & 0x20u, 0u);
  // Over its castle (the boxes overlap) its mail guard is up; from the next tick on it heals 50 a
  // tick (a 200th), the last step cut at its whole life.
  int home_at = 0;
  std::vector<int32_t> lives;
  for (int t = 1; t <= 300 && level.goal() == RivalGoal::Home; ++t) {
    level.tick();
    if (home_at != 0) lives.push_back(level.wizard().act_life);
    if (home_at == 0 && level.rival().mail_guard != 0) home_at = t;
  }
  ASSERT_GE(lives.size(), 3u);
  for (size_t i = 1; i + 1 < lives.size(); ++i) EXPECT_EQ(lives[i] - lives[i - 1], 50) << i;
  EXPECT_LE(lives.back() - lives[lives.size() - 2], 50);
  ASSERT_NE(home_at, 0);
  EXPECT_EQ(level.goal(), RivalGoal::Cruise);
  EXPECT_EQ(level.wizard().act_life, 10000);
  const Entity& c = level.w.g.ent[castle];
  EXPECT_LE(std::abs(static_cast<int16_t>(static_cast<uint16_t>(level.wizard().x - c.x))), 256);
  EXPECT_LE(std::abs(static_cast<int16_t>(static_cast<uint16_t>(level.wizard().y - c.y))), 256);
  EXPECT_EQ(level.wizard().f126, 0) << "stopped at home";
}

// Cruising keeps an Accelerate running: its first tick triples the cruise speed of 80, the others
// double it, for 1000 mana; without the spell the rival flies at 80, its wizard gaining 16 a tick.
TEST(SimRivalGoalTick, CruiseRunsAccelerateOrFliesAtCruiseSpeed) {
  for (const bool accelerate : {false, true}) {
    Vn1LevelSetup setup = hunting_level();
    setup.rivals[1] = accelerate ? test_rival_config({2}) : test_rival_config({});
    RivalLevel level(setup);
    std::vector<int> speeds;
    for (int t = 0; t < 7; ++t) {
      level.tick();
      speeds.push_back(level.wizard().f126);
    }
    EXPECT_EQ(level.goal(), RivalGoal::Cruise);
    if (accelerate) {
      EXPECT_EQ(speeds, (std::vector<int>{0, 240, 160, 160, 160, 160, 160}));
      EXPECT_EQ(level.w.g.ent[level.rival().tokens[2]].f26, 251 - 6);
      EXPECT_EQ(level.rival().mana, 0) << "1000 for the cast";
    } else {
      EXPECT_EQ(speeds, (std::vector<int>{0, 0, 16, 32, 48, 64, 80}));
      EXPECT_EQ(level.rival().speed, 80);
      EXPECT_EQ(level.rival().steer, 1);
    }
  }
}

// ---- Casts ----

// The shots of the attack spells a rival casts at its prey, as its token makes them on its first
// tick: a rival with the spell, Create Castle and a castle rich enough hunts an emu that shows up
// 2000 east of it once its purse is past its poverty line.
TEST(SimRivalCastTick, AttackShotsOfUndeadArmyAndWallOfFire) {
  struct Case {
    GameId game;
    uint8_t spell;
    uint8_t castle_level;
    uint8_t model, state;
    uint16_t strength;
    int32_t mana;
    uint8_t payload_model;
  };
  const Case cases[] = {
      {GameId::vn1, 17, 7, 11, 11, 13000, 1000, 36},   // strength: the castle's allowance of 13000
      {GameId::vn1uf, 17, 7, 11, 11, 13000, 1000, 36},
      {GameId::vn1, 20, 3, 16, 17, 24464, 98, 53},     // 5000 / 51 a tick
      {GameId::vn1uf, 20, 5, 16, 17, 5000, 192, 53},   // the expansion's row: 5000 / 26
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.game == GameId::vn1 ? "vn1 " : "vn1uf ") + std::to_string(c.spell);
    Vn1LevelSetup setup = hunting_level();
    setup.game = c.game;
    setup.tile = 3;
    setup.rivals[1] = test_rival_config({c.spell, 16}, 255, 200, 255, c.castle_level);
    RivalLevel level(setup);
    for (int t = 0; t < 2000 && level.rival().mana < level.rival().mana_max / 4 + 6000; ++t) level.tick();
    spawn_vn1_creature(level.w, 10, static_cast<uint16_t>(level.wizard().x + 2000), level.wizard().y, 128);
    uint16_t shot = 0;
    for (int t = 0; t < 300 && shot == 0; ++t) {
      level.tick();
      shot = level.shot_of(level.rival().wizard, c.model, true);
    }
    ASSERT_NE(shot, 0) << what;
    const Entity& s = level.w.g.ent[shot];
    EXPECT_EQ(level.goal(), RivalGoal::HuntMana) << what;
    EXPECT_EQ(s.f70, c.state) << what;
    EXPECT_EQ(s.f44, c.strength) << what;
    EXPECT_EQ(s.f140, c.mana) << what;
    EXPECT_EQ(std::vector<int>({s.f68, s.f69}), std::vector<int>({10, c.payload_model})) << what;
    EXPECT_EQ(s.f128, 384) << what;
    EXPECT_GT(s.f26, 0) << what << ": the charge counter handed over";
    EXPECT_EQ(level.w.wiz_charge[1], 0) << what;
  }
}

// A rival with Possess alone goes for an unheld ball 3000 east: its Possess shot (model 1, state 1)
// carries effect 12, strikes class 10, is given a timer of 200 and Possess's duration and a 3rd of
// its cost a tick, and the token charges the 50; the ball ends up the rival's.
TEST(SimRivalCastTick, APossessShotAndTheBallItTakes) {
  Vn1LevelSetup setup = hunting_level();
  setup.rivals[1] = test_rival_config({3});
  RivalLevel level(setup);
  const uint16_t ball = *spawn_mana_ball(level.w, at_cell(80) + 3000, at_cell(80), 4 * 32);
  uint16_t shot = 0;
  for (int t = 0; t < 100 && shot == 0; ++t) {
    level.tick();
    shot = level.shot_of(level.rival().wizard, 1, true);
  }
  ASSERT_NE(shot, 0);
  // Its timer of 200 is cut to 16 by the shot's own first step, later in the same walk.
  const Entity& s = level.w.g.ent[shot];
  EXPECT_EQ(std::vector<int>({s.f70, s.f68, s.f69, s.f66, s.f26, s.f44, s.f140}),
            std::vector<int>({1, 10, 12, 10, 16, 100, 50 / 3}));
  EXPECT_EQ(level.rival().mana_delta, -50);
  for (int t = 0; t < 100 && level.w.g.ent[ball].f144 == 0; ++t) level.tick();
  EXPECT_EQ(level.w.g.ent[ball].f144, level.rival().wizard) << "the ball ends up the rival's";
}

// A Fireball cast on a full pool makes no shot, yet its token charges the 200 on its first tick.
TEST(SimRivalCastTick, AFullPoolStillCostsTheFireball) {
  Vn1LevelSetup setup = hunting_level();
  setup.markers[2] = Cell{80, 130};
  setup.rivals[1] = test_rival_config({0});
  setup.rivals[2] = test_rival_config({16}, 255, 200, 255, 8);
  RivalLevel level(setup);
  level.balloon(level.rival(1).wizard, at_cell(80) + 3000, at_cell(80), 5000);
  level.tick();
  ASSERT_EQ(level.goal(), RivalGoal::RaidBalloon);
  while (alloc_thing_slot(level.w)) {
  }
  const uint16_t token = level.rival().tokens[0];
  for (int t = 0; t < 100 && level.w.g.ent[token].f26 == 0; ++t) level.tick();
  ASSERT_EQ(level.w.g.ent[token].f26, 4) << "armed (5) and stepped once";
  EXPECT_EQ(level.shot_of(level.rival().wizard, 0, true), 0);
  EXPECT_EQ(level.rival().mana_delta, -200);
}

// ---- Death ----

// Rival 0 (Fireball, no castle) cruises north from cell (80, 80); seat 0 sits south of it at cell
// (80, 120). After its first 100 ticks (its mail discarded) it takes 20000 damage.
struct DeathLevel : RivalLevel {
  explicit DeathLevel(const Vn1LevelSetup& s) : RivalLevel(s) { tick(101); }
  static Vn1LevelSetup setup() {
    Vn1LevelSetup s = hunting_level();
    s.markers[0] = Cell{80, 120};
    s.rivals[1] = test_rival_config({0});
    return s;
  }
  void hit(uint16_t source) { post_mail(w, MailTarget::thing_at(rival().wizard), 0, 20000, source); }
  // Ticks until the wizard has landed (state 3); the number of ticks.
  int until_landed() {
    int t = 0;
    while (wizard().f70 != 3 && t < 100) {
      tick();
      ++t;
    }
    return t;
  }
};

// The landing books the kill to the wizard number of the attacker, the seat or a rival; a creature
// books none; seats' own kill counters stay. The death is listed and announced.
TEST(SimRivalDeathTick, TheLandingBooksTheKillToTheAttackersWizard) {
  enum class Attacker { seat, rival, creature };
  for (const Attacker a : {Attacker::seat, Attacker::rival, Attacker::creature}) {
    Vn1LevelSetup setup = DeathLevel::setup();
    setup.markers[2] = Cell{200, 80};
    setup.rivals[2] = test_rival_config({});
    DeathLevel level(setup);
    uint16_t source = level.w.g.human_tag[0];
    if (a == Attacker::rival) source = level.rival(1).wizard;
    if (a == Attacker::creature) source = *spawn_vn1_creature(level.w, 10, at_cell(10), at_cell(10), 128);
    level.hit(source);
    ASSERT_LT(level.until_landed(), 100);
    std::array<uint16_t, 8> tally{};
    for (size_t k = 0; k < 8; ++k) tally[k] = level.w.kill_tally[k][1];
    std::array<uint16_t, 8> want{};
    if (a == Attacker::seat) want[0] = 1;
    if (a == Attacker::rival) want[2] = 1;
    EXPECT_EQ(tally, want) << static_cast<int>(a);
    EXPECT_EQ(level.w.g.kills[0], 0u);
    EXPECT_EQ(level.w.fallen_rivals, std::vector<uint8_t>({1}));
    ASSERT_FALSE(level.w.messages.empty());
    EXPECT_EQ(level.w.messages.back().text, std::string(wizard_name_table(GameId::vn1)[1]) + " has died.");
  }
}

// The grave the dead wizard leaves where it lands holds the mana balls the wizard held; a ball of
// someone else stays theirs.
TEST(SimRivalDeathTick, TheGraveTakesTheDeadWizardsBalls) {
  DeathLevel level(DeathLevel::setup());
  const uint16_t wizard = level.rival().wizard;
  const uint16_t its = *spawn_mana_ball(level.w, static_cast<uint16_t>(level.wizard().x + 2000), level.wizard().y, 128);
  const uint16_t seats = *spawn_mana_ball(level.w, static_cast<uint16_t>(level.wizard().x - 2000), level.wizard().y, 128);
  level.w.g.ent[its].f144 = wizard;
  level.w.g.ent[seats].f144 = level.w.g.human_tag[0];
  level.hit(level.w.g.human_tag[0]);
  ASSERT_LT(level.until_landed(), 100);
  const uint16_t grave = level.w.g.ent[its].f144;
  ASSERT_NE(grave, wizard);
  const Entity& g = level.w.g.ent[grave];
  EXPECT_EQ(std::vector<int>({g.class64, g.model65, g.x, g.y}),
            std::vector<int>({kClassEffect, 40, level.wizard().x, level.wizard().y}));
  EXPECT_EQ(level.w.g.ent[seats].f144, level.w.g.human_tag[0]);
}

// A wizard killed while it flies north at 80, and pushed north by the blow, falls. With a wall of
// hill cells (row 48: terrain type 8, height 100) just ahead its path is blocked: it falls on the
// spot, and its trail puffs where its path met the wall. On open ground it falls on along its path.
TEST(SimRivalDeathTick, AFallIntoAHillStopsOverItsOldPlace) {
  for (const bool hill : {false, true}) {
    RivalLevel level(DeathLevel::setup());
    if (hill) {
      for (int column = 0; column < 256; ++column) {
        level.w.g.t.type[48 * 256 + column] = 8;
        level.w.g.t.height[48 * 256 + column] = 100;
      }
    }
    level.tick(101);
    while (level.wizard().y >= 49 * 256 + 120) level.tick();
    post_mail(level.w, MailTarget::thing_at(level.rival().wizard), 0, 20000, level.w.g.human_tag[0]);
    level.tick();
    ASSERT_EQ(level.wizard().f70, 2) << hill;
    const uint16_t x = level.wizard().x, y = level.wizard().y;
    const int16_t z = level.wizard().z;
    level.tick(2);
    ASSERT_EQ(level.wizard().f70, 2) << hill << ": still falling";
    EXPECT_LT(level.wizard().z, z) << hill;
    EXPECT_EQ(level.wizard().x, x) << hill;
    if (hill) {
      EXPECT_EQ(level.wizard().y, y) << "falls on the spot";
    } else {
      EXPECT_LT(level.wizard().y, y) << "falls on along its path";
    }
    // The trail puffs (effect 1, flag bit 7) of the falling wizard.
    std::vector<uint16_t> puff_rows;
    for (const size_t i : live_slots(level.w)) {
      const Entity& e = level.w.g.ent[i];
      if (e.class64 == kClassEffect && e.model65 == 1 && (e.flags & 0x80u) != 0 && e.id24 == level.rival().wizard)
        puff_rows.push_back(static_cast<uint16_t>(e.y >> 8));
    }
    ASSERT_EQ(puff_rows.size(), 2u) << hill;
    if (hill) {
      EXPECT_EQ(puff_rows, (std::vector<uint16_t>{48, 48})) << "in the wall, ahead of the wizard";
    }
  }
}

// A rival's token list names the slot of its Fireball token. With the seizure list naming that slot
// (as a landing leaves it when the slot held a finished effect before the token took it) and the
// free stack dry, a mana ball dropped next takes the token's slot. When the rival (wizard 1) then
// dies, its landing finds the ball in its list and sets husk_watch on the rival of the next wizard
// number (2, its ball's flag bit 18 clear); that rival, dead in turn, only turns to face its
// attacker, 22 a tick at most, with its pitch level, and its wait never runs. Without the seizure it
// waits as usual (here: no castle, so it is eliminated).
TEST(SimRivalDeathTick, HuskWatchKeepsTheNextRivalFacingItsKiller) {
  for (const bool seized : {true, false}) {
    Vn1LevelSetup setup = DeathLevel::setup();
    setup.markers[2] = Cell{140, 80};
    setup.rivals[2] = test_rival_config({0});
    DeathLevel level(setup);
    const uint16_t token = level.rival(0).tokens[0];
    ASSERT_NE(token, 0);
    if (seized) {
      level.w.g.vn2_recycle = {token};
      while (!level.w.g.free.empty()) alloc_thing_slot(level.w);
      ASSERT_EQ(spawn_mana_ball(level.w, at_cell(10), at_cell(10), 128), token);
    }
    level.hit(level.w.g.human_tag[0]);
    ASSERT_LT(level.until_landed(), 100);
    EXPECT_EQ(level.rival(1).husk_watch, seized ? 1 : 0);
    post_mail(level.w, MailTarget::thing_at(level.rival(1).wizard), 0, 20000, level.w.g.human_tag[0]);
    for (int t = 0; t < 100 && level.wizard(1).f70 != 3; ++t) level.tick();
    ASSERT_EQ(level.wizard(1).f70, 3);
    const int16_t wait = level.wizard(1).f26;
    const FlightPos killer = seat_world_position(level.w, 0);
    const auto bearing = static_cast<int>(atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(killer.x - level.wizard(1).x)),
                                                     static_cast<int16_t>(static_cast<uint16_t>(killer.y - level.wizard(1).y))));
    for (int t = 0; t < 60; ++t) {
      const int before = level.wizard(1).f30;
      level.tick();
      if (!seized) continue;
      const int now = level.wizard(1).f30;
      const int turned = std::min((now - before) & 2047, 2048 - ((now - before) & 2047));
      EXPECT_LE(turned, 22) << t;
      EXPECT_EQ(level.wizard(1).f32, 0);
      EXPECT_EQ(level.wizard(1).f34, bearing) << "its aim is its killer";
    }
    if (seized) {
      EXPECT_EQ(level.wizard(1).f30, bearing) << "it has turned to face its killer";
      EXPECT_EQ(level.wizard(1).f26, wait) << "its wait does not run";
      EXPECT_EQ(level.rival(1).eliminated, 0);
    } else {
      EXPECT_EQ(level.rival(1).eliminated, 1);
    }
  }
}
// ---- Casting refusals ----

// A rival of accuracy 0 (a cone of 472) with its prey right behind it and in reach turns to it, an
// eighth of the angle a tick (skill 255): its Fireball raid on a balloon 3000 south, or its Possess
// on an unheld ball 900 south. Inside the cone the cast is still refused while the heading lies
// more than its limit off the aim (169 for Fireball, 226 for Possess): the first cast comes on the
// first tick within the limit, the tick before it having been inside the cone but past the limit.
TEST(SimRivalCastTick, AnAimedCastWaitsUntilTheHeadingIsWithinItsLimit) {
  struct Case {
    uint8_t spell;
    RivalGoal goal;
    uint16_t limit;
    uint16_t recast;  // the spell's recast delay, which a cast sets
  };
  for (const Case& c : {Case{0, RivalGoal::RaidBalloon, 169, 2}, Case{3, RivalGoal::Possess, 226, 10}}) {
    Vn1LevelSetup setup = hunting_level();
    setup.markers[2] = Cell{80, 130};
    setup.rivals[1] = test_rival_config({c.spell}, 255, 0, 255);
    setup.rivals[2] = test_rival_config({16}, 255, 200, 255, 8);
    RivalLevel level(setup);
    ASSERT_EQ(level.wizard().f30, 0) << "facing north";
    if (c.spell == 0) {
      level.balloon(level.rival(1).wizard, at_cell(80), at_cell(80) + 3000, 5000);
    } else {
      ASSERT_TRUE(spawn_mana_ball(level.w, at_cell(80), at_cell(80) + 900, 4 * 32));
    }
    std::vector<uint16_t> angles;
    int cast_at = -1;
    for (int t = 0; t < 40 && cast_at < 0; ++t) {
      level.tick();
      angles.push_back(rival_aim_angle(level.wizard()));
      if (level.rival().recast[c.spell] == c.recast) cast_at = t;
      if (t > 0) {
        EXPECT_EQ(level.goal(), c.goal) << int{c.spell} << " t=" << t;
      }
    }
    ASSERT_GE(cast_at, 2) << int{c.spell};
    EXPECT_LE(angles[static_cast<size_t>(cast_at)], c.limit) << int{c.spell};
    const uint16_t before = angles[static_cast<size_t>(cast_at - 1)];
    EXPECT_GT(before, c.limit) << int{c.spell};
    EXPECT_LT(before, rival_cone(0)) << int{c.spell} << ": inside the cone";
  }
}

// A rival holding Rebound and Shield, with an idle Fireball aimed at it 600 away (a state that
// stays put), is threatened every tick (skill 255). The first threat casts Rebound; the next one
// finds Rebound's token running and casts Shield instead; from then on both tokens run and neither
// is cast again: each counts down from its recharge.
TEST(SimRivalCastTick, AGuardIsNotCastWhileItsTokenRuns) {
  Vn1LevelSetup setup = hunting_level();
  setup.rivals[1] = test_rival_config({4, 14, 16}, 255, 200, 255, 8);
  RivalLevel level(setup);
  for (int t = 0; t < 300 && level.rival().mana < 5000; ++t) level.tick();
  ASSERT_GE(level.rival().mana, 5000);
  const uint16_t shot = *spawn_shot(level.w, 0, 6, static_cast<uint16_t>(level.wizard().x + 600), level.wizard().y,
                                    level.wizard().z, 0, 21, 5, 42);
  level.w.g.ent[shot].f146 = level.rival().wizard;
  const Entity& rebound = level.w.g.ent[level.rival().tokens[14]];
  const Entity& shield = level.w.g.ent[level.rival().tokens[4]];
  std::vector<std::pair<int, int>> timers;
  for (int t = 0; t < 4; ++t) {
    level.tick();
    timers.emplace_back(rebound.f26, shield.f26);
    EXPECT_EQ(level.rival().jink, 80) << t;
  }
  // Armed at the recharge (101, 251), then stepped once in the same tick.
  EXPECT_EQ(timers, (std::vector<std::pair<int, int>>{{100, 0}, {99, 250}, {98, 249}, {97, 248}}));
  EXPECT_EQ(level.rival().rebound_up, 1);
  EXPECT_EQ(level.rival().shield_up, 1);
}

// ---- The rival's own tick ----

// Stolen mana: a channel-3 mail from the seat takes its amount from the rival's full purse (1000)
// before the tick's regeneration (100) and credits it to the seat, uncapped (the seat's capacity is
// 1000); the rival is hurt, and the slot keeps its amount with its source cleared. Measured against
// the same level without the mail.
TEST(SimRivalTick, StolenManaGoesToTheThief) {
  DeathLevel plain(DeathLevel::setup());
  DeathLevel robbed = plain;
  const uint16_t seat = robbed.w.g.human_tag[0];
  post_mail(robbed.w, MailTarget::thing_at(robbed.rival().wizard), 3, 700, seat);
  const int32_t purse = robbed.rival().mana, regen = robbed.rival().mana_delta;
  ASSERT_EQ(purse, 1000);
  plain.tick();
  robbed.tick();
  EXPECT_EQ(plain.rival().mana, 1000) << "full";
  EXPECT_EQ(robbed.rival().mana, purse - 700 + regen);
  EXPECT_EQ(robbed.wizard().f140, robbed.rival().mana) << "published";
  EXPECT_EQ(robbed.w.player[0].mana, plain.w.player[0].mana + 700);
  EXPECT_EQ(robbed.w.g.ent[robbed.w.vn1_seat_vaskels[0]].f140, plain.w.player[0].mana + 700);
  EXPECT_EQ(robbed.rival().hurt, 16);
  EXPECT_EQ(robbed.wizard().mail3, (MailSlot{700, 0, 0}));
  EXPECT_EQ(plain.rival().hurt, 0);
}

// The altitude band over a plateau: a rival without spells cruises north from cell (80, 80) at 80
// a tick; rows 60..65 rise to height 40 (1280). Everywhere its z lies between its floor (128) and
// its ceiling (768) over the ground under it; between them it sinks a quarter of its descent (1) a
// tick; flying onto the plateau it is lifted to the new floor at once, and flying off its edge it
// drops to the ceiling of the low ground at once.
TEST(SimRivalTick, TheAltitudeBandFollowsTheGroundUnderTheWizard) {
  Vn1LevelSetup setup = hunting_level();
  setup.rivals[1] = test_rival_config({});
  RivalLevel level(setup);
  for (int row = 60; row <= 65; ++row)
    for (int column = 0; column < 256; ++column) level.w.g.t.height[static_cast<size_t>(row * 256 + column)] = 40;
  const auto ground = [&] { return terrain_height_at(level.w.g.t.height, level.wizard().x, level.wizard().y); };
  level.tick();
  int32_t was_ground = ground();
  int16_t z = level.wizard().z;
  bool on = false, off = false;
  for (int t = 0; t < 120 && level.wizard().y > 55 * 256; ++t) {
    level.tick();
    ASSERT_EQ(level.goal(), RivalGoal::Cruise);
    const int32_t h = ground();
    const int16_t now = level.wizard().z;
    ASSERT_GE(now, h + 128) << t;
    ASSERT_LE(now, h + 768) << t;
    if (h > was_ground && z < h + 128) {
      on = true;
      EXPECT_EQ(now, h + 128) << t << ": lifted to the floor";
    } else if (h < was_ground && z > h + 768) {
      off = true;
      EXPECT_EQ(now, h + 768) << t << ": down to the ceiling";
    } else if (h == was_ground) {
      EXPECT_EQ(now, std::max<int32_t>(z - 1, h + 128)) << t;
    }
    was_ground = h;
    z = now;
  }
  EXPECT_TRUE(on);
  EXPECT_TRUE(off);
}

// A threat jinks the wizard sideways and the jink decays: an idle shot aimed at the cruising rival
// from 4000 behind it gives it a jink of 80 while it lies within 5120; beyond, the jink loses 4 a
// tick. Each tick the wizard moves by its speed along its heading and by its jink a quarter turn
// to the right of it.
TEST(SimRivalTick, TheJinkMovesTheWizardSidewaysAndDecays) {
  Vn1LevelSetup setup = hunting_level();
  setup.rivals[1] = test_rival_config({});
  RivalLevel level(setup);
  level.tick(20);
  const uint16_t shot = *spawn_shot(level.w, 0, 6, level.wizard().x, static_cast<uint16_t>(level.wizard().y + 4000),
                                    level.wizard().z, 0, 21, 5, 42);
  level.w.g.ent[shot].f146 = level.rival().wizard;
  std::vector<int> jinks;
  for (int t = 0; t < 40; ++t) {
    const Entity before = level.wizard();
    const int16_t jink = level.rival().jink;
    level.tick();
    const Entity& now = level.wizard();
    const size_t h = before.f30 & 2047u, side = (before.f30 + 512u) & 2047u;
    const auto along = [](int32_t length, int32_t table) { return static_cast<int32_t>((int64_t{length} * table) >> 16); };
    EXPECT_EQ(static_cast<uint16_t>(now.x - before.x),
              static_cast<uint16_t>(along(before.f126, SIN_TABLE[h]) + along(jink, SIN_TABLE[side])))
        << t;
    EXPECT_EQ(static_cast<uint16_t>(before.y - now.y),
              static_cast<uint16_t>(along(before.f126, COS_TABLE[h]) + along(jink, COS_TABLE[side])))
        << t;
    jinks.push_back(level.rival().jink);
  }
  const auto last_threat = std::find(jinks.rbegin(), jinks.rend(), 80);
  ASSERT_NE(last_threat, jinks.rbegin()) << "the threat has passed";
  ASSERT_NE(last_threat, jinks.rend());
  const auto from = static_cast<size_t>(jinks.rend() - last_threat) - 1;
  for (size_t i = from + 1; i < jinks.size(); ++i)
    EXPECT_EQ(jinks[i], std::max(80 - 4 * static_cast<int>(i - from), 0)) << i;
  EXPECT_EQ(jinks.front(), 80);
}

// Regeneration: a rival over its castle (level 4: a purse capacity of 1000 + 40000) gains
// max(41000 / 200, 1000) = 1000 mana a tick; once it has cruised off, max(41000 / 2000, 100) = 100.
// A rival without a castle, hit for 500, heals a 500th of its life (20) a tick.
TEST(SimRivalTick, ManaAndLifeComeBackFasterAtHome) {
  Vn1LevelSetup setup = DeathLevel::setup();
  setup.rivals[1] = test_rival_config({0, 16}, 255, 200, 255, 4);
  RivalLevel level(setup);
  level.tick();
  ASSERT_EQ(level.rival().mana_max, 41000);
  std::vector<int32_t> gains;
  for (int t = 0; t < 50; ++t) {
    const int32_t mana = level.rival().mana;
    level.tick();
    gains.push_back(level.rival().mana - mana);
  }
  EXPECT_LT(level.rival().mana, level.rival().mana_max) << "never full";
  const auto away = std::find(gains.begin(), gains.end(), 100);
  ASSERT_NE(away, gains.end());
  EXPECT_GT(away - gains.begin(), 10) << "many ticks at home first";
  EXPECT_TRUE(std::all_of(gains.begin(), away, [](int32_t g) { return g == 1000; }));
  EXPECT_TRUE(std::all_of(away, gains.end(), [](int32_t g) { return g == 100; }));

  DeathLevel hurt(DeathLevel::setup());
  post_mail(hurt.w, MailTarget::thing_at(hurt.rival().wizard), 0, 500, hurt.w.g.human_tag[0]);
  hurt.tick();
  ASSERT_EQ(hurt.wizard().act_life, 9500 + 20) << "the hit, then the tick's healing";
  for (int t = 0; t < 5; ++t) {
    const int32_t life = hurt.wizard().act_life;
    hurt.tick();
    EXPECT_EQ(hurt.wizard().act_life - life, 20) << t;
  }
}

// ---- The castle ----

// A rival whose castle stands at level 2, with a balloon of 60000 mana, takes the Upgrade goal and
// sends its castle ball home. Two house sites (class 10, model 45) lie west of it: one within the
// grown castle's box plus 256 (its edge exactly there), one a unit further. The grow clears the
// site: the first one's life becomes -1, the second is left. With the seat's castle raised just
// east of it meanwhile, over the grown box, the castle cannot grow: the site is cleared all the
// same, but it stays at its level, makes no painter and stands again on the next tick.
TEST(SimVn1CastleTick, AGrowClearsTheSiteOfHousesEvenWhenItCannotGrow) {
  for (const bool blocked : {false, true}) {
    Vn1LevelSetup setup = hunting_level();
    setup.rivals[1] = test_rival_config({16}, 255, 200, 255, 2);
    RivalLevel level(setup);
    level.balloon(level.rival().wizard, at_cell(80) + 1500, at_cell(80), 60000);
    const uint16_t castle = level.w.g.castle_reg[1];
    const Entity& c = level.w.g.ent[castle];
    const int32_t grown_hx = 9 * 128 + 640;  // level 3: the 9 x 9 shape
    std::vector<uint16_t> houses;
    for (const int32_t extra : {0, 1}) {
      const uint16_t h = *spawn_effect_of_kind(level.w, 45, 0, c.y, static_cast<uint16_t>(c.z));
      const int32_t reach = grown_hx + level.w.g.ent[h].f80 + 256 + extra;
      move_thing(level.w, h, static_cast<uint16_t>(c.x - reach), c.y, c.z);
      houses.push_back(h);
    }
    uint16_t ball = 0;
    for (int t = 0; t < 400 && ball == 0; ++t) {
      level.tick();
      ball = level.shot_of(level.rival().wizard, 10, true);
    }
    ASSERT_NE(ball, 0) << blocked;
    level.tick();  // the castle takes its owner's cast
    ASSERT_EQ(c.f26, 2) << blocked;
    ASSERT_EQ(c.f70, 5) << blocked << ": the grow is asked for";
    ASSERT_EQ(c.f59, 0) << blocked;
    for (const uint16_t h : houses) {
      ASSERT_EQ(level.w.g.ent[h].f70, 51) << blocked << ": a house site, counting its life down";
      ASSERT_LT(level.w.g.ent[h].act_life, -10) << blocked;
      ASSERT_GT(h, castle) << "stepped after the castle";
    }
    if (blocked) {
      // Six cells east: its site at 1536 off lies inside the grown box (1792 + its own 184).
      const uint16_t seats = *spawn_vn1_wizard_thing(level.w, 2, static_cast<uint16_t>(c.x + 6 * 256), c.y, c.z);
      level.w.g.ent[seats].id24 = level.w.g.human_tag[0];
      level.w.g.castle_reg[0] = seats;
    }
    const auto painters = [&] {
      int n = 0;
      for (const size_t i : live_slots(level.w)) {
        const Entity& e = level.w.g.ent[i];
        n += e.class64 == kClassEffect && e.model65 == 42 && e.link42 == castle ? 1 : 0;
      }
      return n;
    };
    const int32_t life = level.w.g.ent[houses[1]].act_life;
    level.tick();
    EXPECT_EQ(level.w.g.ent[houses[0]].act_life, -1 - 1) << blocked << ": cleared, then counted by its own step";
    EXPECT_EQ(level.w.g.ent[houses[1]].act_life, life - 1) << blocked;
    if (blocked) {
      EXPECT_EQ(c.f26, 2);
      EXPECT_EQ(c.f59, 2);
      EXPECT_EQ(c.flags & 0x40u, 0u) << "the request is dropped";
      EXPECT_EQ(painters(), 0);
      level.tick();
      EXPECT_EQ(c.f70, 4) << "standing again";
      EXPECT_EQ(c.f26, 2);
    } else {
      EXPECT_EQ(c.f26, 3);
      EXPECT_EQ(c.f59, 1);
      EXPECT_EQ(painters(), 1);
    }
  }
}

// ---- Death and respawn ----

// A rival holding Fireball, Possess and Create Castle, whose castle stands at level n, is killed
// away from home. Its landing scatters the tokens, in list order, with three draws A, B, C of the
// wizard's random word each: no longer held, lying for C mod 90 + 200 ticks in state 3, still its
// own, at (X - 256 + A mod 512, Y - 256 + B mod 512, Z) around the landing point; the list keeps
// the spell numbers. At its respawn (skill 255: 32 ticks later) the new Create Castle token costs
// the capacity of the castle's level (0 past level 7) and charges a 101st of it a step.
TEST(SimRivalDeathTick, TheLandingScattersTheTokensAndTheRespawnRepricesTheCastle) {
  std::vector<int16_t> levels;
  for (const uint8_t castle_level : {uint8_t{2}, uint8_t{5}, uint8_t{8}}) {
    Vn1LevelSetup setup = DeathLevel::setup();
    setup.rivals[1] = test_rival_config({0, 3, 16}, 255, 200, 255, castle_level);
    RivalLevel level(setup);
    for (int t = 0; t < 300 && (level.rival().mail_guard != 0 || level.goal() == RivalGoal::Home); ++t) level.tick();
    ASSERT_EQ(level.rival().mail_guard, 0) << int{castle_level};
    const uint16_t wizard = level.rival().wizard;
    std::vector<uint16_t> tokens;
    for (const int32_t entry : level.rival().token_list)
      if (entry > 0) tokens.push_back(static_cast<uint16_t>(entry));
    ASSERT_EQ(tokens.size(), 3u);
    post_mail(level.w, MailTarget::thing_at(wizard), 0, 20000, level.w.g.human_tag[0]);
    uint32_t rand = 0;
    uint8_t frame = 0;
    for (int t = 0; t < 100 && level.wizard().f70 != 3; ++t) {
      rand = level.wizard().rand;
      frame = level.wizard().f63;
      level.tick();
    }
    ASSERT_EQ(level.wizard().f70, 3) << int{castle_level};
    const auto step = [&](uint32_t r) {
      r = r * 9377u + 9439u;
      return level.w.g.chassis.ent_rand_width != 0 ? r & 0xFFFFu : r;
    };
    if (frame % 64 == 0) rand = step(rand);  // the falling step's sound draw
    const Entity& wz = level.wizard();
    for (size_t k = 0; k < tokens.size(); ++k) {
      const uint32_t a = rand = step(rand), b = rand = step(rand), c = rand = step(rand);
      const Entity& t = level.w.g.ent[tokens[k]];
      EXPECT_EQ(level.rival().token_list[k], t.model65) << k;
      EXPECT_EQ(t.flags & 1u, 0u) << k;
      EXPECT_EQ(t.f26, static_cast<int16_t>(c % 90 + 200 - 1)) << k << ": its own step has counted one";
      EXPECT_EQ(t.f70, 3) << k;
      EXPECT_EQ(t.f144, wizard) << k;
      EXPECT_EQ(t.x, static_cast<uint16_t>(wz.x - 256 + a % 512)) << k;
      EXPECT_EQ(t.y, static_cast<uint16_t>(wz.y - 256 + b % 512)) << k;
      EXPECT_EQ(t.z, wz.z) << k;
    }
    for (int t = 0; t < 100 && level.wizard().f70 == 3; ++t) level.tick();
    ASSERT_EQ(level.wizard().f70, 1) << int{castle_level} << ": respawned";
    const Entity& castle = level.w.g.ent[level.w.g.castle_reg[1]];
    ASSERT_GE(castle.f26, castle_level - 1) << "it may have grown meanwhile";
    const uint16_t fresh = level.rival().tokens[16];
    ASSERT_NE(fresh, 0);
    EXPECT_EQ(std::find(tokens.begin(), tokens.end(), fresh), tokens.end()) << "a new token";
    const Entity& token = level.w.g.ent[fresh];
    const int32_t cost = castle.f26 <= 7 ? kCastleCapacity[static_cast<size_t>(castle.f26)] : 0;
    levels.push_back(castle.f26);
    EXPECT_EQ(token.f136, cost) << int{castle_level};
    EXPECT_EQ(token.f140, cost / 101) << int{castle_level};
  }
  EXPECT_NE(std::find(levels.begin(), levels.end(), 8), levels.end()) << "a castle past level 7";
}
}  // namespace

}  // namespace rivals_world_tick_test
