#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/cast.hpp"
#include "sim/vn2/proj_fools.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/tokens.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_cast_test {

namespace {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::default_vn2_test_spells;
using ruv::test::install_vn2_test_spells;
using ruv::test::make_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;
using ruv::test::TestSpellTable;

constexpr uint16_t kX = 10000, kY = 12000;
constexpr TickPose kPose{kX, kY, 0, 300, 0, 0};

// A second-game world with a spell table; seat 0 has a live vaskel at (kX, kY, 0).
struct CastWorld {
  World w;
  explicit CastWorld(const TestSpellTable& table = default_vn2_test_spells(), bool cave = false,
                     std::optional<uint64_t> pool = std::nullopt)
      : w(make_test_world({.game = GameId::vn2, .pool_slots = pool, .cave = cave})) {
    add_test_vaskel(w, 0, kX, kY, 0);
    install_vn2_test_spells(w, table);
  }
  uint16_t tag() const { return w.g.human_tag[0]; }
  Entity& e(uint16_t slot) { return w.g.ent[slot]; }
  // Grants the spell and presses its button (hand 0).
  uint16_t press(uint8_t spell) {
    const uint16_t tok = *grant_spell_token(w, 0, spell);
    start_vn2_spell_cast(w, 0, spell, 0);
    return tok;
  }
  void step(uint8_t spell, uint16_t tok, int n = 1, const TickPose& pose = kPose) {
    for (int i = 0; i < n; ++i) cast_vn2_spell_token(w, 0, spell, tok, pose);
  }
  std::vector<uint16_t> shots() const {
    std::vector<uint16_t> out;
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 == kClassShot) out.push_back(static_cast<uint16_t>(i));
    return out;
  }
  bool sounded(uint8_t id) const {
    for (const SoundRequest& r : w.g.sounds)
      if (r.sound == id) return true;
    return false;
  }
  int32_t income() const { return w.player[0].income; }
};

TEST(SimVn2Cast, EverySpellsFirstStep) {
  struct Case {
    uint8_t spell;
    uint8_t mode;
    int kind;  // -1: no shot
    size_t shots;
    uint8_t f68, f69, sound;
    int32_t xp;
    int32_t debit;
  };
  const Case cases[] = {
      {0, 0, 0, 1, 10, 0, 9, 0, 100},    {0, 2, 28, 1, 10, 76, 9, 0, 100},   {1, 0, 1, 1, 10, 12, 40, 0, 100},
      {1, 1, 17, 1, 10, 54, 40, 0, 100}, {1, 2, 17, 1, 10, 69, 40, 0, 100},  {1, 3, 17, 1, 10, 0, 40, 0, 100},
      {1, 4, -1, 0, 0, 0, 0, 0, 100},    {2, 0, 10, 1, 3, 2, 15, 0, 100},    {3, 0, -1, 0, 0, 0, 19, 1, 100},
      {4, 0, -1, 0, 0, 0, 0, 0, 100},    {5, 0, -1, 0, 0, 0, 25, 0, 0},      {6, 0, -1, 0, 0, 0, 0, 0, 100},
      {6, 1, -1, 0, 0, 0, 0, 0, 0},      {7, 0, 9, 1, 10, 23, 23, 0, 100},   {7, 1, 12, 1, 9, 9, 9, 0, 100},
      {7, 2, 12, 2, 9, 9, 9, 0, 100},    {8, 0, -1, 0, 0, 0, 0, 0, 100},     {9, 0, 3, 1, 10, 17, 15, 0, 100},
      {10, 0, -1, 0, 0, 0, 0, 1, 100},   {11, 2, -1, 0, 0, 0, 0, 1, 100},    {12, 0, -1, 0, 0, 0, 0, 1, 100},
      {13, 0, 8, 1, 10, 25, 15, 0, 100}, {14, 0, 7, 1, 10, 26, 9, 0, 100},   {15, 0, 23, 1, 10, 71, 15, 0, 100},
      {16, 0, 5, 1, 10, 11, 15, 0, 100}, {17, 0, 2, 1, 10, 15, 15, 0, 100},  {18, 0, 4, 1, 10, 9, 15, 0, 100},
      {19, 0, 24, 1, 10, 72, 9, 0, 100}, {20, 0, 22, 1, 10, 67, 15, 0, 100}, {21, 0, 26, 1, 10, 22, 15, 0, 100},
      {22, 0, -1, 0, 0, 0, 0, 0, 100},   {23, 0, 29, 1, 10, 78, 15, 0, 100}, {24, 0, 25, 1, 10, 74, 9, 0, 100},
      {25, 3, 30, 1, 10, 89, 15, 0, 100},
  };
  for (const Case& c : cases) {
    TestSpellTable table = default_vn2_test_spells();
    table[c.spell].levels[0].mode = c.mode;
    if (c.spell == 25) table[25].levels[0].amount = 90;
    CastWorld t(table, c.spell == 25);
    if (c.spell == 23) {
      // MAGIC MINE's castle cost (the installer's defaults) needs a castle holding that much.
      const uint16_t castle = *spawn_test_thing(t.w, kClassWizard, 2, 30000, 30000);
      t.e(castle).id24 = t.tag();
      t.e(castle).f140 = 100000;
    }
    const uint16_t tok = t.press(c.spell);
    ASSERT_EQ(t.e(tok).f26, 20) << int{c.spell};
    t.step(c.spell, tok);
    const std::string at = std::to_string(c.spell) + " mode " + std::to_string(c.mode);
    const std::vector<uint16_t> shots = t.shots();
    ASSERT_EQ(shots.size(), c.shots) << at;
    for (const uint16_t s : shots) {
      const Entity& e = t.e(s);
      EXPECT_EQ(e.model65, c.kind) << at;
      EXPECT_EQ(e.f68, c.f68) << at;
      EXPECT_EQ(e.f69, c.f69) << at;
      EXPECT_EQ(e.id24, t.tag()) << at;
    }
    if (c.sound != 0) {
      EXPECT_TRUE(t.sounded(c.sound)) << at;
    }
    EXPECT_EQ(t.w.vn2_book.books[0].earned_xp[c.spell], c.xp) << at;
    EXPECT_EQ(t.income(), -c.debit) << at;
    if (c.spell != 2) {
      EXPECT_EQ(t.e(tok).f26, 19) << at;
    }
    if (c.spell == 25) {
      EXPECT_EQ(t.e(shots[0]).f44, 30) << "CAVE IN divides its amount by the mode";
    }
    if (c.spell == 9) {
      EXPECT_EQ(t.e(shots[0]).f71, 0) << "the record flag passes the mode";
    }
    if (c.spell == 23) {
      EXPECT_EQ(t.e(shots[0]).f44, 0) << "a mine carries the token's level";
    }
    if (c.spell == 0) {
      EXPECT_EQ(t.e(shots[0]).type86, 42);
    }
  }
}

TEST(SimVn2Cast, LaunchPointSpeedAndTarget) {
  CastWorld t;
  const uint16_t tok = t.press(9);
  t.step(9, tok, 1, TickPose{kX, kY, 50, 0, 0, 200});
  const Entity& s = t.e(t.shots().at(0));
  // Hand 0: one cell to the left of the heading; z + 100; speed 384 + 200; the target 0x2800
  // ahead of the input point.
  EXPECT_EQ(s.x, kX - 256);
  EXPECT_EQ(s.y, kY);
  EXPECT_EQ(s.z, 150);
  EXPECT_EQ(s.f126, 584);
  EXPECT_EQ(s.dest_x, kX);
  EXPECT_EQ(s.dest_y, kY - 0x2800);
  EXPECT_EQ(s.site_z, 50);
  EXPECT_EQ(s.f40, tok);
  EXPECT_EQ(s.f140, 5) << "the token's price per step";
  // A side point under the ground: the input point is used.
  TestSpellTable table = default_vn2_test_spells();
  CastWorld u(table);
  u.w.g.t.height.assign(u.w.g.t.height.size(), 10);
  const uint16_t b = u.press(9);
  u.step(9, b, 1, TickPose{kX, kY, 100, 0, 0, 0});
  EXPECT_EQ(u.e(u.shots().at(0)).x, kX);
}

TEST(SimVn2Cast, LightningOfMode2FiresTwoLinkedShots) {
  TestSpellTable table = default_vn2_test_spells();
  table[7].levels[0].mode = 2;
  CastWorld t(table);
  const uint16_t tok = t.press(7);
  t.step(7, tok);
  const auto shots = t.shots();
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(t.e(shots[0]).f30, 300 + 113);
  EXPECT_EQ(t.e(shots[1]).f30, 300 - 113);
  EXPECT_EQ(t.e(shots[0]).f54, shots[1]);
  EXPECT_EQ(t.e(shots[1]).f54, shots[0]);
}

TEST(SimVn2Cast, ADuelWithoutAPartnerEndsOnItsTwentyNinthStep) {
  for (const bool established : {false, true}) {
    TestSpellTable table = default_vn2_test_spells();
    table[14].levels[0].charge_steps = 40;
    CastWorld t(table);
    t.w.spell_effect_rows[0][0] = established ? 1 : 0;
    const uint16_t tok = t.press(14);
    int steps = 0;
    while (t.e(tok).f26 > 0 && steps < 100) {
      t.step(14, tok);
      ++steps;
    }
    EXPECT_EQ(steps, established ? 40 : 29) << established;
  }
}

TEST(SimVn2Cast, HealHealsAndPaysOnlyBelowFullLife) {
  CastWorld t;
  const uint16_t tok = t.press(5);
  t.step(5, tok, 3);
  EXPECT_EQ(t.e(tok).f26, 17) << "keeps running at full life";
  EXPECT_EQ(t.income(), 0);
  EXPECT_EQ(t.w.vn2_book.books[0].earned_xp[5], 0);
  EXPECT_EQ(t.w.player[0].heal_on, 1);
  CastWorld u;
  set_seat_life(u.w, 0, 8000);
  const uint16_t h = u.press(5);
  u.step(5, h, 1);
  EXPECT_EQ(seat_life_mirrored(u.w, 0), 8000 + 10 * 100);
  EXPECT_EQ(u.w.player[0].life, 8000 + 10 * 100);
  EXPECT_EQ(u.income(), -100);
  EXPECT_EQ(u.w.vn2_book.books[0].earned_xp[5], 1);
  u.step(5, h, 1);
  EXPECT_EQ(seat_life_mirrored(u.w, 0), 10000) << "capped";
  u.step(5, h, 18);
  EXPECT_EQ(u.e(h).f26, 0);
  EXPECT_EQ(u.w.player[0].heal_on, 0);
}

TEST(SimVn2Cast, SpeedUpCommandsTheSpeedAndEnds) {
  CastWorld t;
  const uint16_t tok = t.press(3);
  t.step(3, tok);
  EXPECT_EQ(t.w.speed_request[0], (OptPair16{1, (1 + 10) * 80, 0}));
  EXPECT_EQ(t.w.player[0].accel_mag, 8);
  EXPECT_EQ(t.w.player[0].accel_dir, 1);
  t.step(3, tok);
  EXPECT_EQ(t.w.speed_request[0].a, 10 * 80);
  // Unaffordable from here on (a castle cost without a castle): it keeps running.
  t.e(tok).f136 = 5;
  t.step(3, tok);
  EXPECT_EQ(t.e(tok).f26, 17);
  t.step(3, tok, 17);
  EXPECT_EQ(t.e(tok).f26, 0);
  EXPECT_EQ(t.w.speed_request[0].a, 80) << "the last step writes 80";
  EXPECT_EQ(t.w.player[0].accel_mag, 0);
}

TEST(DISABLED_SimVn2CastChild, UnaffordableSpeedUp) {
  CastWorld t;
  const uint16_t tok = t.press(3);
  t.step(3, tok);
  t.e(tok).f136 = 5;
  t.step(3, tok);
  child_report(std::to_string(t.e(tok).f26) + " " + std::to_string(static_cast<int16_t>(t.w.speed_request[0].a)));
}

TEST(SimVn2Cast, AnUnaffordableSpeedUpEndsAtOnceWithTheSwitch) {
  const auto r = run_child_test("DISABLED_SimVn2CastChild.UnaffordableSpeedUp", {{"RUV_NO_VN2_SPEED_BROKE_SURVIVES", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "0 80\n");
}

TEST(SimVn2Cast, ACastleCastWithoutABallRecastsAndPaysAgain) {
  CastWorld t(default_vn2_test_spells(), false, 24);
  const uint16_t tok = t.press(2);
  while (spawn_test_thing(t.w, kClassScenery, 1, 0, 0)) {
  }
  t.step(2, tok);
  EXPECT_EQ(t.e(tok).f26, 20) << "no ball in flight: the timer stays at the first step";
  EXPECT_EQ(t.income(), -100);
  t.step(2, tok);
  EXPECT_EQ(t.income(), -200);
  // With room for the ball the cast holds one step short of the charge until the castle grows.
  CastWorld u;
  const uint16_t c = u.press(2);
  u.step(2, c);
  ASSERT_EQ(u.shots().size(), 1u);
  EXPECT_EQ(u.e(c).f26, 19);
  u.step(2, c, 5);
  EXPECT_EQ(u.e(c).f26, 19);
  EXPECT_EQ(u.income(), -100);
}

TEST(SimVn2Cast, ShieldSustainsAndEnds) {
  CastWorld t;
  const uint16_t tok = t.press(6);
  t.w.player[0].income = 50;
  t.step(6, tok);
  EXPECT_TRUE(seat_shield_flag(t.w, 0));
  EXPECT_EQ(t.income(), -100);
  t.w.player[0].income = 50;
  t.step(6, tok);
  EXPECT_EQ(t.income(), 0) << "no income while the cast runs";
  // Pressing while it runs ends it on the next step.
  start_vn2_spell_cast(t.w, 0, 6, 0);
  t.step(6, tok);
  EXPECT_EQ(t.e(tok).f26, 0);
  EXPECT_FALSE(seat_shield_flag(t.w, 0));
}

TEST(SimVn2Cast, TeleportToTheCastle) {
  CastWorld t;
  const uint16_t castle = *spawn_test_thing(t.w, kClassWizard, 2, 40000, 30000, 256);
  t.e(castle).id24 = t.tag();
  t.w.g.castle_reg[0] = castle;
  const uint16_t tok = t.press(10);
  t.step(10, tok, 1, TickPose{kX, kY, 0, 204, 0, 0});
  const PendingTeleport& p = t.w.pending_teleport[0];
  EXPECT_EQ(p.state, 1u);
  EXPECT_FLOAT_EQ(p.x, 40000.0f / 256.0f);
  EXPECT_FLOAT_EQ(p.y, (30000.0f + 448.0f) / 256.0f) << "448 units back along heading 0";
  EXPECT_FLOAT_EQ(p.z, 1.0f);
  EXPECT_EQ(t.w.warp_row[0], (OptPair16{1, tok, 0}));
  EXPECT_EQ(t.w.stop_request[0], 1);
  EXPECT_TRUE(t.sounded(22));
}

TEST(SimVn2Cast, FoolsManaThrowsSixBallsWhenTheFreeStackAllows) {
  struct Case {
    const char* what;
    uint8_t mode;
    bool short_stack;
    size_t balls;
  };
  const Case cases[] = {
      {"mode 1", 1, false, 6},
      {"mode 3 aims the balls at the caster's own id", 3, false, 6},
      {"fewer than 7 free slots", 1, true, 0},
  };
  for (const Case& c : cases) {
    TestSpellTable table = default_vn2_test_spells();
    table[22].levels[0].mode = c.mode;
    CastWorld t(table);
    const uint16_t tok = t.press(22);
    if (c.short_stack) t.w.g.free.resize(6);
    t.step(22, tok, 1, TickPose{kX, kY, 0, 300, 5, 30});
    std::vector<uint16_t> balls;
    for (size_t i = 1; i < t.w.g.ent.size(); ++i)
      if (t.w.g.ent[i].class64 == kClassEffect && t.w.g.ent[i].model65 == 57) balls.push_back(static_cast<uint16_t>(i));
    ASSERT_EQ(balls.size(), c.balls) << c.what;
    EXPECT_EQ(t.sounded(11), c.balls != 0) << c.what;
    EXPECT_EQ(t.income(), -100) << c.what << ": the price is paid either way";
    for (const uint16_t b : balls) {
      const Entity& e = t.e(b);
      EXPECT_EQ(e.id24, t.tag()) << c.what;
      EXPECT_EQ(e.f44, 10) << c.what << ": the level's amount";
      EXPECT_EQ(e.f71, c.mode) << c.what;
      EXPECT_EQ(e.f32, 5) << c.what;
      EXPECT_GE(e.f126, 140) << c.what << ": input speed 30 x 4 lifts to the base 140";
      EXPECT_LT(e.f126, 140 + 128) << c.what;
      const int spread = static_cast<int>((e.f30 - (300 - 85)) & 2047);
      EXPECT_LT(spread, 170) << c.what << ": within 85 of the heading either way";
      EXPECT_EQ(e.f144, c.mode >= 3 ? t.tag() : 0) << c.what;
    }
  }
}

TEST(SimVn2Cast, APossessRePressFiresABoltAtHigherLevels) {
  // A re-press of a running POSSESS marks it (f56 1); the next steps fire one bolt of kind 1 and
  // walk the mark 1, 2, 3, 0. At level 0 the mark is only cleared.
  for (const uint8_t level : {uint8_t{0}, uint8_t{1}}) {
    CastWorld t;
    const uint16_t tok = t.press(1);
    t.e(tok).f71 = level;
    t.step(1, tok);  // the first step's bolt
    const size_t first = t.shots().size();
    start_vn2_spell_cast(t.w, 0, 1, 0);
    ASSERT_EQ(t.e(tok).f56, 1);
    std::vector<uint16_t> marks;
    for (int i = 0; i < 3; ++i) {
      t.step(1, tok);
      marks.push_back(t.e(tok).f56);
    }
    const std::vector<uint16_t> want = level == 0 ? std::vector<uint16_t>{0, 0, 0} : std::vector<uint16_t>{2, 3, 0};
    EXPECT_EQ(marks, want) << int{level};
    const std::vector<uint16_t> shots = t.shots();
    ASSERT_EQ(shots.size(), first + (level == 0 ? 0 : 1)) << int{level};
    if (level != 0) {
      EXPECT_EQ(t.e(shots.back()).model65, 1);
      EXPECT_EQ(t.e(shots.back()).f69, 12);
      EXPECT_EQ(t.e(shots.back()).f26, 200);
    }
  }
}

TEST(SimVn2Cast, TeleportLevelsReturnAndPortToWizardCastles) {
  // Level 1: the first cast saves the seat's point and goes to the castle, the second comes back.
  // Level 2: the castle counter tries the seat's own castle, skips 1 and the seat's own wizard
  // number, then names the castle of wizard number 1; with no other castle it wraps round to the
  // seat's own in nine tries.
  const auto castle_at = [](CastWorld& t, uint16_t owner, uint16_t x, uint16_t y) {
    const uint16_t c = *spawn_test_thing(t.w, kClassWizard, 2, x, y, 0);
    t.e(c).id24 = owner;
    return c;
  };
  const auto cast_at = [](CastWorld& t, uint16_t tok, uint16_t x, uint16_t y) {
    t.e(tok).f26 = static_cast<int16_t>(std::max<int>(t.e(tok).f28, 1));
    t.step(10, tok, 1, TickPose{x, y, 0, 204, 0, 0});
    const PendingTeleport& p = t.w.pending_teleport[0];
    return std::pair<float, float>{p.x * 256.0f, p.y * 256.0f};
  };
  using Point = std::pair<float, float>;
  {
    CastWorld t;
    t.w.g.castle_reg[0] = castle_at(t, t.tag(), 40000, 30000);
    const uint16_t tok = *grant_spell_token(t.w, 0, 10);
    t.e(tok).f71 = 1;
    EXPECT_EQ(cast_at(t, tok, 5000, 6000), (Point{40000.0f, 30448.0f})) << "out to the castle";
    EXPECT_EQ(t.e(tok).f146, 1);
    EXPECT_EQ(t.e(tok).dest_x, 5000);
    EXPECT_EQ(t.e(tok).dest_y, 6000);
    EXPECT_EQ(cast_at(t, tok, 41000, 31000), (Point{5000.0f, 6000.0f})) << "back to the saved point";
    EXPECT_EQ(t.e(tok).f146, 0);
  }
  for (const bool rival : {false, true}) {
    CastWorld t;
    t.w.g.castle_reg[0] = castle_at(t, t.tag(), 40000, 30000);
    if (rival) {
      const uint16_t wizard = *spawn_test_thing(t.w, kClassWizard, 1, 20000, 20000, 0);
      RivalVn2 r;
      r.wizard = wizard;
      r.wizard_number = 1;
      t.w.vn2_rivals.push_back(r);
      castle_at(t, wizard, 20000, 50000);
    }
    const uint16_t tok = *grant_spell_token(t.w, 0, 10);
    t.e(tok).f71 = 2;
    EXPECT_EQ(cast_at(t, tok, 5000, 6000), (Point{40000.0f, 30448.0f})) << rival;
    EXPECT_EQ(t.e(tok).f146, 1) << rival;
    const Point second = rival ? Point{20000.0f, 50448.0f} : Point{40000.0f, 30448.0f};
    EXPECT_EQ(cast_at(t, tok, 5000, 6000), second) << rival;
    EXPECT_EQ(t.e(tok).f146, 1 + (rival ? 3 : 0)) << rival;
  }
}

TEST(SimVn2Cast, StealManaMovesCastleManaInBallsOfAtMost500) {
  struct Case {
    int32_t percent;
    uint8_t mode;
    int32_t mana;
    int32_t result;
    int32_t left;
    int rand_steps;
  };
  const Case cases[] = {
      {30, 1, 1000, 0, 700, 1}, {100, 1, 1200, 0, 0, 3}, {100, 2, 1000, 0, 0, 2},
      {30, 0, 1000, 30, 1000, 0}, {30, 3, 1000, 0, 1000, 0}, {30, 1, 0, 30, 0, 0},
      {250, 1, 1000, 0, 0, 2},  // more than the castle holds: at most its mana
      {1, 1, 50, 0, 50, 0},     // nothing taken
  };
  for (const Case& c : cases) {
    TestSpellTable table = default_vn2_test_spells();
    table[13].levels[1].amount = c.percent;
    table[13].levels[1].mode = c.mode;
    CastWorld t(table);
    const uint16_t victim = *spawn_test_thing(t.w, kClassWizard, 2, 20000, 20000);
    t.e(victim).id24 = t.tag();
    t.e(victim).f140 = c.mana;
    const uint16_t thief = *spawn_test_thing(t.w, kClassWizard, 2, 50000, 50000);
    t.e(thief).id24 = 0x123;
    t.e(thief).f80 = t.e(thief).f82 = 300;
    const uint16_t vaskel = t.w.vn2_seat_vaskels[0];
    uint32_t expect = t.e(vaskel).rand;
    for (int i = 0; i < c.rand_steps; ++i) {
      expect = expect * 9377u + 9439u;
      if (t.w.g.chassis.ent_rand_width != 0) expect &= 0xFFFFu;
    }
    EXPECT_EQ(steal_castle_mana(t.w, t.tag(), 0x123, 1), c.result) << c.percent << " " << int{c.mode};
    EXPECT_EQ(t.e(victim).f140, c.left) << c.percent << " " << int{c.mode};
    EXPECT_EQ(t.e(vaskel).rand, expect) << "one step of the victim's word per ball";
  }
}

TEST(DISABLED_SimVn2CastChild, MeteorTarget) {
  CastWorld t;
  const uint16_t tok = t.press(9);
  t.step(9, tok);
  const Entity& s = t.e(t.shots().at(0));
  child_report(std::to_string(s.dest_x) + " " + std::to_string(s.dest_y));
}

TEST(SimVn2Cast, TheLaunchAxisSwitchLeavesNoTarget) {
  const auto on = run_child_test("DISABLED_SimVn2CastChild.MeteorTarget", {});
  const auto off = run_child_test("DISABLED_SimVn2CastChild.MeteorTarget", {{"RUV_NO_VN2_LAUNCH_AXIS", "1"}});
  EXPECT_EQ(on.exit_code, 0);
  EXPECT_NE(on.out, "0 0\n");
  EXPECT_EQ(off.out, "0 0\n");
}

// ---- FOOL'S MANA bursts ----

TEST(SimVn2FoolsShot, ABurstAimsAtASeatAnEntityOrAlongTheBall) {
  CastWorld t;
  const auto ball_at = [&](uint16_t x) {
    const uint16_t b = *spawn_test_thing(t.w, kClassEffect, 57, x, kY, 100);
    t.e(b).f84 = 20;
    t.e(b).id24 = 0x0456;
    t.e(b).f30 = 700;
    t.e(b).f44 = 55;
    return b;
  };
  // At the seat (1000 units east of the ball, on the ground): a fireball, its owner left as made.
  const uint16_t b0 = ball_at(kX - 1000);
  const std::optional<uint16_t> fire = fire_fools_mana_shot(t.w, b0, 0, 7, t.tag(), TickContext{});
  ASSERT_TRUE(fire);
  const Entity& f = t.e(*fire);
  EXPECT_EQ(f.model65, 0);
  EXPECT_EQ(f.z, 120) << "launched at the ball's z + f84";
  EXPECT_EQ(f.f30, 512);
  EXPECT_EQ(f.f34, 512);
  EXPECT_EQ(f.f32, 0) << "start z - 100 = 0 against the seat's z 0";
  EXPECT_EQ(f.id24, *fire);
  EXPECT_EQ(f.f68, 10);
  EXPECT_EQ(f.f69, 7);
  EXPECT_EQ(f.f44, 55);
  EXPECT_EQ(f.f144, t.tag());
  EXPECT_TRUE(t.sounded(9));
  // At a creature: a kind-9 bolt owned by the ball, tagged with the target's class and model.
  const uint16_t mob = *spawn_test_thing(t.w, kClassCreature, 7, kX - 1000, kY + 1000, 100);
  const uint16_t b1 = ball_at(kX - 1000);
  const std::optional<uint16_t> bolt = fire_fools_mana_shot(t.w, b1, 9, 3, mob, TickContext{});
  ASSERT_TRUE(bolt);
  EXPECT_EQ(t.e(*bolt).f30, 1024);
  EXPECT_EQ(t.e(*bolt).id24, b1);
  EXPECT_EQ(t.e(*bolt).type_row, 64);
  EXPECT_EQ(t.e(*bolt).f66, kClassCreature);
  EXPECT_EQ(t.e(*bolt).f67, 7);
  // No seat and no live entity: along the ball's heading, pitch 0, tagged (3, 0).
  const uint16_t b2 = ball_at(kX - 1000);
  const std::optional<uint16_t> lost = fire_fools_mana_shot(t.w, b2, 9, 3, 0xFFF0, TickContext{});
  ASSERT_TRUE(lost);
  EXPECT_EQ(t.e(*lost).f30, 700);
  EXPECT_EQ(t.e(*lost).f32, 0);
  EXPECT_EQ(t.e(*lost).f66, 3);
  EXPECT_EQ(t.e(*lost).f67, 0);
  // A kind without a row makes nothing.
  EXPECT_FALSE(fire_fools_mana_shot(t.w, ball_at(kX), 6, 3, t.tag(), TickContext{}));
}

TEST(SimVn2FoolsShot, AFireballBurstOverWaterSplashes) {
  // Water is tile id 0; the cell's per-cell bits (class, covered, variant) say nothing about it.
  struct Case {
    const char* what;
    uint8_t tile, bits;
    uint8_t kind;
    bool splash;
  };
  const Case cases[] = {
      {"water tile with a variant", 0, 0x31, 0, true},
      {"land tile without bits", 5, 0x00, 0, false},
      {"a bolt over water", 0, 0x00, 9, false},
  };
  for (const Case& c : cases) {
    CastWorld t;
    const uint32_t cell = map_cell_of(kX - 1000, kY);
    t.w.g.t.type[cell] = c.tile;
    t.w.g.t.angle[cell] = c.bits;
    const uint16_t b = *spawn_test_thing(t.w, kClassEffect, 57, kX - 1000, kY, 100);
    t.e(b).id24 = 0x0456;
    ASSERT_TRUE(fire_fools_mana_shot(t.w, b, c.kind, 3, t.tag(), TickContext{})) << c.what;
    EXPECT_EQ(t.sounded(27), c.splash) << c.what;
  }
}

// ---- Casts in the world tick ----

// A one-seat second-game world on land with a spell table: seat 0 flies its vaskel at (60, 60)
// cells, 512 above the ground.
struct TickCastWorld {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 200});
  SeatPose pose;
  explicit TickCastWorld(const TestSpellTable& table = default_vn2_test_spells()) {
    install_vn2_test_spells(w, table);
    pose.x = 60 * 256;
    pose.y = 60 * 256;
    pose.z = ruv::test::kVn2TestGround * 32 + 512;
    add_test_vaskel(w, 0, pose.x, pose.y, pose.z);
  }
  uint16_t tag() const { return w.g.human_tag[0]; }
  Entity& e(uint16_t slot) { return w.g.ent[slot]; }
  // The spell's token, granted and held in hand 0.
  uint16_t hold(uint8_t spell) {
    const uint16_t tok = *grant_spell_token(w, 0, spell);
    set_hand_spell(w, 0, 0, spell);
    return tok;
  }
  void tick(bool fire = false) {
    SeatCommands commands;
    commands.fire_left = fire;
    ruv::test::tick_test_world(w, pose, commands);
  }
  // Castle balls in the pool: one that struck in this tick stays until the next tick's reap.
  size_t castle_balls() const {
    size_t n = 0;
    for (const Entity& s : w.g.ent)
      if (s.class64 == kClassShot && s.model65 == 10) ++n;
    return n;
  }
};

// A running REBOUND of a level whose mode is below 2 keeps the seat rebounding on every paid step:
// its rebound byte, the vaskel's rebound bit 15, its rebound register and, as the mode, whether
// the rebound is precise; a mode of 2 does none of it. The end of the cast clears the byte and the
// mode.
TEST(SimVn2Cast, ReboundUpkeepByItsMode) {
  for (const uint8_t mode : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(int{mode});
    TestSpellTable spells = default_vn2_test_spells();
    for (auto& level : spells[8].levels) level.mode = mode;
    TickCastWorld f(spells);
    const uint16_t tok = f.hold(8);
    const uint16_t vaskel = f.w.vn2_seat_vaskels[0];
    f.tick(true);
    ASSERT_GT(f.e(tok).f26, 0) << "the press started the cast";
    const bool on = mode < 2;
    for (int step = 0; step < 5; ++step) {
      EXPECT_EQ(f.w.player[0].rebound_on, on ? 1 : 0);
      EXPECT_EQ((f.e(vaskel).flags & kEntRebound) != 0, on);
      EXPECT_EQ(f.w.g.player_rebound_reg[0], on ? 1 : 0);
      EXPECT_EQ(f.w.g.vn2_rebound_precise[0], on ? mode : 0u);
      f.tick();
    }
    while (f.e(tok).f26 > 0) f.tick();
    EXPECT_EQ(f.w.player[0].rebound_on, 0);
    EXPECT_EQ(f.w.g.vn2_rebound_precise[0], 0u);
  }
}

// METEOR pressed in the world tick: its held token casts on the tick of the press from an aim point
// 256 to the side of its hand (the left of the heading for hand 0, the right for hand 1), which the
// residue latch takes packed and the shot's target lies ahead of; where the ground there stands
// above the seat (the ridge of column 100), the aim stays at the seat.
TEST(SimVn2Cast, MeteorAimsFromTheSideOfItsHand) {
  struct Case {
    const char* name;
    uint8_t hand;
    uint16_t x;
    int32_t side;  // the aim's offset along x
  };
  const Case cases[] = {
      {"hand 0: to the left", 0, 60 * 256, -256},
      {"hand 1: to the right", 1, 60 * 256, 256},
      {"hand 1 toward the ridge", 1, 99 * 256 + 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickCastWorld f;
    f.pose.x = c.x;
    set_seat_position(f.w, 0, SeatPoint{f.pose.x, f.pose.y, f.pose.z});
    const uint16_t tok = *grant_spell_token(f.w, 0, 9);
    set_hand_spell(f.w, 0, c.hand, 9);
    SeatCommands commands;
    (c.hand == 0 ? commands.fire_left : commands.fire_right) = true;
    ruv::test::tick_test_world(f.w, f.pose, commands);
    ASSERT_GT(f.e(tok).f26, 0) << "cast";
    const Entity& seat = f.e(f.w.vn2_seat_vaskels[0]);
    const auto aim_x = static_cast<uint16_t>(seat.x + c.side);
    EXPECT_EQ(f.w.g.m27_v34_slot.value, uint32_t{aim_x} | uint32_t{seat.y} << 16);
    EXPECT_EQ(f.w.g.m27_v34_slot.slot, tok);
    std::optional<uint16_t> shot;
    for (size_t i = 1; i < f.w.g.ent.size(); ++i)
      if (f.w.g.ent[i].class64 == kClassShot && f.w.g.ent[i].model65 == 3) shot = static_cast<uint16_t>(i);
    ASSERT_TRUE(shot);
    EXPECT_EQ(f.e(*shot).dest_x, aim_x);
    EXPECT_EQ(f.e(*shot).dest_y, static_cast<uint16_t>(seat.y - 0x2800)) << "ahead of the aim";
  }
}

// With grant mode on, the seat's select key gives it a missing spell (METEOR) and marks the grant.
// Flying into a lying METEOR token in the world tick (made where the seat hovers) then revokes the granted copy (freed, the
// grant mark cleared) and binds the found token in its place, owned as a spell picked up; turning
// grant mode off afterwards takes nothing back.
TEST(SimVn2SpellGrant, AFoundTokenReplacesTheGrantedCopy) {
  TickCastWorld f;
  set_spell_grant_mode(f.w, 0, 1);
  SeatCommands select;
  select.vn2_select = std::array<uint8_t, 3>{9, 2, 0};
  ruv::test::tick_test_world(f.w, f.pose, select);
  const uint16_t copy = f.w.vn2_book.books[0].tokens[9];
  ASSERT_NE(copy, 0);
  ASSERT_EQ(f.w.granted_spells, 1u << 9);
  EXPECT_EQ(f.w.g.vn2_spell_tokens[0] & (1u << 9), 0u) << "a grant is not a spell picked up";

  const Entity& seat = f.e(f.w.vn2_seat_vaskels[0]);
  const uint16_t found = *spawn_spell_token(f.w, 9, seat.x, seat.y, seat.z);
  f.e(found).f70 = 3 * 9 + 1;  // lying
  // A lying token is taken on a tick whose f63 has bits 0 and 1 clear: one in four.
  for (int t = 0; t < 4 && f.w.vn2_book.books[0].tokens[9] == copy; ++t) {
    f.w.item_changed = 0;
    f.tick();
  }
  EXPECT_EQ(f.e(copy).class64, kClassFree) << "the granted copy is freed";
  EXPECT_EQ(f.w.vn2_book.books[0].tokens[9], found);
  EXPECT_EQ(f.e(found).f70, 27) << "held";
  EXPECT_EQ(f.w.granted_spells, 0u);
  EXPECT_EQ(f.w.g.vn2_spell_tokens[0] & (1u << 9), 1u << 9);
  EXPECT_EQ(f.w.item_changed, 1);

  set_spell_grant_mode(f.w, 0, 0);
  EXPECT_EQ(f.w.vn2_book.books[0].tokens[9], found) << "no grant left to take back";
  EXPECT_EQ(f.e(found).class64, kClassVn2Token);
}

// A seat flying at speed 200 launches its shot at 384 + 200 while the shot's cruise speed stays
// 384: a METEOR shot (state 3) slows by 2 a tick toward its cruise speed, a FIREBALL (state 0)
// keeps its launch speed.
TEST(SimVn2Cast, LaunchedShotsRampTowardTheirCruiseSpeed) {
  const struct {
    uint8_t spell;
    int16_t step;
  } cases[] = {{9, -2}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.spell});
    TickCastWorld f;
    f.hold(c.spell);
    f.pose.act_speed = f.pose.tgt_speed = 200;
    f.pose.aim_pitch = 1900;  // climbing, clear of the ground
    f.tick(true);
    std::optional<uint16_t> shot;
    for (size_t i = 1; i < f.w.g.ent.size(); ++i)
      if (f.e(static_cast<uint16_t>(i)).class64 == kClassShot) shot = static_cast<uint16_t>(i);
    ASSERT_TRUE(shot);
    ASSERT_EQ(f.e(*shot).f128, 384);
    const int16_t launched = f.e(*shot).f126;
    ASSERT_GT(launched, 384 + 190);
    for (int tick = 1; tick <= 5; ++tick) {
      f.tick();
      ASSERT_EQ(f.e(*shot).flags & kEntHidden, 0u) << tick;
      EXPECT_EQ(f.e(*shot).f126, launched + c.step * tick) << tick;
    }
  }
}

// The CASTLE cast of a seat at its standing castle, tick by tick: the token's timer and the castle
// balls in flight; then an idle CASTLE token of a seat without a castle.
std::string castle_cast_course() {
  TickCastWorld f;
  const uint16_t castle = *spawn_test_thing(f.w, kClassWizard, 2, 60 * 256, 50 * 256, ruv::test::kVn2TestGround * 32);
  Entity& c = f.e(castle);
  c.id24 = f.tag();
  c.f70 = 4;
  c.f26 = 1;
  c.f136 = 100000;
  c.max_life = c.act_life = 40000;
  c.f80 = c.f82 = 600;
  c.f84 = 2000;
  const uint16_t tok = f.hold(2);
  std::string out;
  for (int t = 0; t < 3; ++t) {
    f.tick(t == 0);
    out += std::to_string(f.e(tok).f26) + "/" + std::to_string(f.castle_balls()) + " ";
  }
  TickCastWorld idle;
  const uint16_t idle_tok = idle.hold(2);
  idle.tick();
  return out + "idle " + std::to_string(idle.e(idle_tok).f26);
}

// A DUEL shot from the seat's hand that strikes a rival wizard leaves the duel tether, made by the
// impact effect's step on the slot the impact took: model and state 26, full life 8, f126 16, the
// shot's level and amount, the sprite 213 with its half height and a box of 512, the mail bit
// cleared, at the impact point; and the impact's own fields: the caster, the victim, the heading.
TEST(SimVn2Cast, ADuelShotStrikingAWizardLeavesItsTether) {
  TickCastWorld f;
  ruv::test::spawn_test_vn2_rival(f.w, 1, 60, 52);  // 2048 north of the seat, 128 east
  const uint16_t wizard = f.w.vn2_rivals[0].wizard;
  f.e(wizard).z = f.pose.z;
  f.hold(kSpellDuel);
  std::optional<uint16_t> tether;
  uint16_t shot = 0;
  for (int tick = 0; tick < 20 && !tether; ++tick) {
    f.tick(tick == 0);
    for (size_t i = 1; i < f.w.g.ent.size(); ++i) {
      const Entity& e = f.w.g.ent[i];
      if (e.class64 == kClassShot && e.model65 == 7) shot = static_cast<uint16_t>(i);
      if (e.class64 == kClassEffect && e.model65 == 26) tether = static_cast<uint16_t>(i);
    }
  }
  ASSERT_TRUE(tether);
  ASSERT_NE(shot, 0);
  const Entity& t = f.e(*tether);
  const Entity& s = f.e(shot);
  EXPECT_EQ(t.f70, 26);
  EXPECT_EQ(t.max_life, 8u);
  EXPECT_EQ(t.f126, 16);
  EXPECT_EQ(t.f71, s.f71);
  EXPECT_EQ(t.f44, s.f44);
  EXPECT_EQ(t.type86, 213);
  EXPECT_EQ(t.f78, (4 * 213 + 128) / 2);
  EXPECT_EQ(t.f80, 512);
  EXPECT_EQ(t.f82, 512);
  EXPECT_EQ(t.f84, 512);
  EXPECT_EQ(t.flags & kEntMail, 0u);
  EXPECT_EQ(t.id24, f.tag());
  EXPECT_EQ(t.f146, wizard);
  EXPECT_EQ(t.f30, s.f30);
  EXPECT_EQ(t.x, s.x);
  EXPECT_EQ(t.y, s.y);
}

TEST(DISABLED_SimVn2CastChild, CastleCastCourse) { child_report(castle_cast_course()); }

// By default the walk's castle-cast row ends the cast in the tick of its ball. With
// RUV_NO_VN2_CASTLE_CAST_LATCH the token holds at its charge less one while its ball flies (or while
// the seat's castle does not stand) and is repriced, which ends it, once the castle stands without
// a ball; an idle token of a seat without a standing castle is held the same way.
TEST(SimVn2Cast, CastleCastLatchVariant) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2CastChild.CastleCastCourse", {}).out, "0/1 0/0 0/0 idle 0\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2CastChild.CastleCastCourse", {{"RUV_NO_VN2_CASTLE_CAST_LATCH", "1"}}).out,
            "19/1 0/0 0/0 idle 19\n");
}

}  // namespace

}  // namespace vn2_cast_test
