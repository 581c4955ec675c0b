/*
 * Exercises the per-tick steps of the vn2 creatures (turning, diving, damage, hovering, stacking,
 * scanning and splitting) by building a fresh World, setting raw entity fields and calling one
 * step directly. Rules that an environment variable can switch off are checked through a signature
 * function, which packs the outcomes into a short string. The parent test compares that string
 * with the default answer in its own process. It then uses run_child_test to run the matching
 * DISABLED_ test with the variable set, and compares the printed signature. A signature's format
 * and the strings expected from it must therefore change together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/roster.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace roster_ops_test {

namespace {

using namespace ruv::sim;
using ruv::test::bucket_test_vn2_mob;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kX = 40000, kY = 40000;
// Seats are addressed by id, like creatures: this value goes into f146 as a target and into mail0
// as a source. ModelEighteenAim shows that 60000 resolves to the seat while 5000 resolves to
// nothing.
constexpr uint16_t kSeatId = 60000;

// f30 after one turn toward a point at `bearing` (one of 0, 512, 1024, 1536) from f30 = `from`.
uint16_t turned(uint16_t from, uint16_t bearing, int16_t step) {
  World w = make_vn2_test_world();
  const uint16_t m = *spawn_test_thing(w, kClassCreature, 18, kX, kY, 0);
  thing(w.g, m).f30 = from;
  // Heading 0 points to smaller y and 512 to larger x, so a quarter turn is 512 and a full circle
  // 2048. Bearing 1536 gives dx -1000 and dy 0. Another bearing would leave both at 0 and put the
  // point on the creature itself.
  const int dx = bearing == 512 ? 1000 : (bearing == 1536 ? -1000 : 0);
  const int dy = bearing == 0 ? -1000 : (bearing == 1024 ? 1000 : 0);
  turn_toward_point(w, m, static_cast<uint16_t>(kX + dx), static_cast<uint16_t>(kY + dy), step);
  // f34 receives the whole bearing at once, while f30 moves toward it by at most one step.
  EXPECT_EQ(thing(w.g, m).f34, bearing);
  return thing(w.g, m).f30;
}

std::string turn_signature() {
  std::string out;
  // Each pair is exactly 1024 apart, so neither way round is shorter and only the tie rule
  // decides. By default the turn stays between the two numbers and does not cross 0: 1024 to 0
  // gives 1014. With the switch set it goes up, to 1034.
  for (const auto& [from, bearing] : {std::pair{0, 1024}, std::pair{1024, 0}, std::pair{512, 1536}, std::pair{1536, 512}})
    out += std::to_string(turned(static_cast<uint16_t>(from), static_cast<uint16_t>(bearing), 10)) + " ";
  return out;
}

// GoogleTest skips DISABLED_ tests in a normal run, so this body matters only when the parent test
// names it for a child process.
TEST(DISABLED_SimRosterOpsChild, Turn) { child_report(turn_signature()); }

TEST(SimRosterOps, TurnTowardPoint) {
  struct Case {
    uint16_t from, bearing;
    int16_t step;
    uint16_t want;
  };
  // The gap is measured the shorter way round 2048. From 2000 to 0 it is 48 going up, so one step
  // of 22 gives 2022. From 2040 it is only 8, less than the step, so the heading stops on 0 and
  // does not overshoot to 14.
  const Case cases[] = {
      {100, 0, 22, 78},       // the short way down
      {2000, 0, 22, 2022},    // the short way up across 0
      {2040, 0, 22, 0},       // a gap below the step lands on the bearing
      {512, 512, 22, 512},    // no gap
      {1030, 1536, 600, 1536},
  };
  for (const Case& c : cases) EXPECT_EQ(turned(c.from, c.bearing, c.step), c.want) << c.from << " to " << c.bearing;
  // Exactly opposite (gap 1024): toward the larger heading number by default, always up with
  // RUV_NO_TURN_TIE set.
  EXPECT_EQ(turn_signature(), "10 1014 522 1526 ");
  const auto r = run_child_test("DISABLED_SimRosterOpsChild.Turn", {{"RUV_NO_TURN_TIE", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  // The space before the newline belongs to turn_signature, which puts one after each number; the
  // newline comes with the child's output.
  EXPECT_EQ(r.out, "10 1034 522 1546 \n");
}

TEST(SimRosterOps, ModelEighteenAim) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, kX + 1000, kY, 0);
  const uint16_t m = *spawn_test_thing(w, kClassCreature, 18, kX, kY, 0);
  thing(w.g, m).f30 = 0;
  thing(w.g, m).f146 = kSeatId;
  m18_aim_step(w, m, {});
  EXPECT_EQ(thing(w.g, m).f34, 512);
  // The seat lies at larger x, bearing 512, and one call moves f30 by 22 of those 512 units.
  EXPECT_EQ(thing(w.g, m).f30, 22);
  // A target beyond the pool: nothing.
  thing(w.g, m).f146 = 5000;
  m18_aim_step(w, m, {});
  EXPECT_EQ(thing(w.g, m).f30, 22);
}

// ---- Model 28 dive ----

struct DiveCase {
  // The countdown before the step. The strike window tests this value, while the signature shows
  // it already lowered by one.
  int16_t f26;
  int16_t target_dz;
  uint16_t f84;
  uint8_t option24;
  uint8_t f71_after;  // 5 struck, 4 not, 6 dive over
};

std::string dive_signature(const DiveCase& c) {
  World w = make_vn2_test_world();
  const uint16_t m = *spawn_vn2_mob(w, 28, kX, kY, 2000);
  const uint16_t prey = *spawn_test_thing(w, kClassCreature, 13, kX + 100, kY, static_cast<int16_t>(2000 + c.target_dz));
  thing(w.g, prey).act_life = 100;
  Entity& e = thing(w.g, m);
  e.f26 = c.f26;
  e.f71 = 4;
  e.f63 = 1;
  e.f84 = c.f84;
  // The strike's damage: the same 77 has to turn up as the amount in the prey's mail.
  e.f44 = 77;
  e.f50 = 300;
  TickContext context{};
  context.rule_options[24] = c.option24;
  m28_strike_step(w, m, prey, context);
  const Entity& a = thing(w.g, m);
  // A hit shows up as mail in the prey's mail0, with the diver's id24 as source, so both source
  // and amount must match to earn the "m".
  const MailSlot mail = thing(w.g, prey).mail0;
  return std::to_string(a.f71) + (mail.src == a.id24 && mail.amt == 77 ? "m" : "-") + std::to_string(a.f26);
}

TEST(DISABLED_SimRosterOpsChild, Dive) {
  child_report(dive_signature({20, 0, 100, 0, 0}) + " " + dive_signature({12, 0, 100, 0, 0}));
}

TEST(SimRosterOps, ModelTwentyEightStrikeWindow) {
  // A strike needs f26 - 4, taken as unsigned, to be below 17, so 4 to 20 hit while 3 and 21 miss.
  // At zero or below the dive ends and f26 reads 0.
  const std::vector<std::pair<DiveCase, std::string>> cases = {
      {{0, 0, 100, 0, 6}, "6-0"},       // dive over
      {{-3, 0, 100, 0, 6}, "6-0"},
      {{3, 0, 100, 0, 4}, "4-2"},       // 3 - 4 wraps: outside the window
      {{4, 0, 100, 0, 5}, "5m3"},
      {{20, 0, 100, 0, 5}, "5m19"},     // 16 < 17
      {{21, 0, 100, 0, 4}, "4-20"},     // 17: outside
      {{20, 900, 100, 0, 4}, "4-19"},   // too far above for 768
      {{20, 1200, 1536, 1, 5}, "5m19"}, // a tall diver reaches up: 1200 counts as 600
      {{20, 1200, 768, 1, 4}, "4-19"},  // not tall enough to scale
      {{20, 1200, 1536, 0, 4}, "4-19"}, // the option off
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(dive_signature(c), want) << c.f26 << " " << c.target_dz;
  const auto r = run_child_test("DISABLED_SimRosterOpsChild.Dive", {{"RUV_NO_M28_STRIKE_FRAMES", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  // With the switch set, 20 - 4 = 16 is no longer below 9 and misses, while 12 - 4 = 8 still hits.
  EXPECT_EQ(r.out, "4-19 5m11\n") << "the window narrows to 9";
}

TEST(SimRosterOps, ModelTwentyEightTurnsAsItDives) {
  World w = make_vn2_test_world();
  // In the water square, where nothing turns it aside.
  const uint16_t m = *spawn_vn2_mob(w, 28, 2000, 2000, 2000);
  Entity& e = thing(w.g, m);
  e.f71 = 3;
  e.f63 = 1;
  e.f50 = 300;
  // The heading swings 56 to either side of f50, which stays as the centre. A countdown of 13
  // drops to 12, whose bit 2 is set, giving 300 + 56 = 356; 12 drops to 11, whose bit 2 is clear,
  // giving 300 - 56 = 244.
  for (const auto& [f26, f30] : {std::pair{13, 356}, std::pair{12, 244}}) {
    e.f26 = static_cast<int16_t>(f26);
    e.f50 = 300;
    m28_strike_step(w, m, 0, {});
    EXPECT_EQ(e.f50, 300);
    EXPECT_EQ(e.f30, f30) << "bit 2 of the new countdown " << f26 - 1;
  }
}

// ---- Damage ----

std::string damage_signature() {
  std::string out;
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, kX, kY, 0);
  const uint16_t rival = *spawn_test_thing(w, kClassWizard, 1, kX, kY, 0);
  const uint16_t m = *spawn_vn2_mob(w, 14, kX, kY, 0);
  thing(w.g, m).act_life = 100;
  // With no mail waiting the step returns 0. The later calls return 1 for a hit that is survived
  // (30 of 100 life) and 2 for one that kills (500 against the rest).
  out += std::to_string(m14_damage_step(w, m));
  thing(w.g, m).mail0 = {30, kSeatId, 0};
  out += std::to_string(m14_damage_step(w, m));
  out += w.g.player_aggro[0] == 200 ? "W" : "w";
  thing(w.g, m).mail0 = {500, rival, 0};
  out += std::to_string(m14_damage_step(w, m));
  // By default the killing blow does not put the rival in vn2_wanted, though f38 still names it as
  // the killer. With the switch set the rival is added, which turns this letter into "W".
  out += w.g.vn2_wanted.count(rival) != 0 ? "W" : "w";
  out += thing(w.g, m).f38 == rival ? "k" : "-";
  return out;
}

TEST(DISABLED_SimRosterOpsChild, Damage) { child_report(damage_signature()); }

TEST(SimRosterOps, DamageMarksTheHitterWanted) {
  EXPECT_EQ(damage_signature(), "01W2wk");
  const auto r = run_child_test("DISABLED_SimRosterOpsChild.Damage", {{"RUV_NO_VN2_HEAD_WANTED_HIT_ONLY", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "01W2Wk\n");
}

// ---- Model 23 and the ball ----

TEST(SimRosterOps, HoverOverTheBall) {
  struct Case {
    int dx;
    int dz;
    bool in_place;
    int z_step;
  };
  // In place means at most 128 away sideways and within 64 of 640 above the ball, so 576 to 704
  // passes. One unit outside that height band moves the creature 32 back toward it.
  const Case cases[] = {
      {128, 640, true, 0}, {129, 640, false, 0}, {0, 704, true, 0},  {0, 705, false, -32},
      {0, 576, true, 0},   {0, 575, false, 32},  {-128, 640, true, 0},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t ball = *spawn_test_thing(w, kClassEffect, 39, kX, kY, 1000);
    const uint16_t m = *spawn_vn2_mob(w, 23, static_cast<uint16_t>(kX - c.dx), kY, 0);
    thing(w.g, m).z = static_cast<int16_t>(1000 + c.dz);
    const int16_t z0 = thing(w.g, m).z;
    EXPECT_EQ(m23_hover_over_ball(w, m, ball), c.in_place) << c.dx << " " << c.dz;
    // Past 128 sideways only the return value is checked, so the z_step of 0 in the 129 case is
    // not an expectation.
    if (std::abs(c.dx) <= 128) {
      EXPECT_EQ(thing(w.g, m).z - z0, c.z_step) << c.dx << " " << c.dz;
    }
  }
}

TEST(SimRosterOps, NearestBallAndRelease) {
  World w = make_vn2_test_world();
  const uint16_t m = *spawn_vn2_mob(w, 23, kX, kY, 0);
  const uint16_t far = *spawn_test_thing(w, kClassEffect, 39, kX + 900, kY, 0);
  const uint16_t near = *spawn_test_thing(w, kClassEffect, 39, kX - 500, kY, 0);
  const uint16_t other = *spawn_test_thing(w, kClassEffect, 40, kX, kY, 0);
  w.g.ball_chain.ids = {far, other, near};
  // The cursor is the number of ids in use. At 3 the ball 500 away wins over the one 900 away; at
  // 2 the last entry drops out. The model 40 effect sits at distance 0 and still loses, since it
  // is not a ball.
  w.g.ball_chain.cursor = 3;
  EXPECT_EQ(m23_nearest_ball(w, m), near);
  w.g.ball_chain.cursor = 2;
  EXPECT_EQ(m23_nearest_ball(w, m), far) << "the watermark bounds the list";
  Entity& b = thing(w.g, near);
  b.flags |= 0x40u;
  b.f146 = m;
  thing(w.g, m).f146 = near;
  // Below zero counts as dead and keeps the lock, while exactly 0 still releases. The lock has two
  // ends, the ball's f146 with flag 0x40 and the creature's f146, so the test sets both first.
  b.act_life = -1;
  m23_release_ball(w, m);
  EXPECT_EQ(b.f146, m) << "a dead ball is not let go";
  b.act_life = 0;
  m23_release_ball(w, m);
  EXPECT_EQ(b.f146, 0);
  EXPECT_EQ(b.flags & 0x40u, 0u);
}

TEST(SimRosterOps, StackingTests) {
  World w = make_vn2_test_world();
  const uint16_t a = *spawn_vn2_mob(w, 23, kX, kY, 0);
  const uint16_t b = *spawn_vn2_mob(w, 23, kX + 10, kY, 0);
  bucket_test_vn2_mob(w, a);
  bucket_test_vn2_mob(w, b);
  thing(w.g, a).z = 3000;
  thing(w.g, b).z = 2990;
  thing(w.g, b).id24 = 999;
  EXPECT_TRUE(m23_stacked_below(w, a));
  // The upper of two stacked creatures is pushed up by 16, from 3000 to 3016.
  EXPECT_EQ(thing(w.g, a).z, 3016);
  EXPECT_FALSE(m23_stacked_below(w, b)) << "the lower one stays";
  thing(w.g, b).id24 = thing(w.g, a).id24;
  EXPECT_FALSE(m23_stacked_below(w, a)) << "kin of the same owner may stack";

  const uint16_t d1 = *spawn_vn2_mob(w, 28, kX, kY, 0);
  const uint16_t d2 = *spawn_vn2_mob(w, 28, kX, kY, 0);
  bucket_test_vn2_mob(w, d1);
  bucket_test_vn2_mob(w, d2);
  thing(w.g, d1).f70 = 226;
  // Tries the edges of the diving states: 3 and 5 count, 2 and 6 do not. Only d1 has f70 at 226,
  // so d1 finds no diver but itself and must answer false.
  for (const auto& [sub, diving] : {std::pair{2, false}, std::pair{3, true}, std::pair{5, true}, std::pair{6, false}}) {
    thing(w.g, d1).f71 = static_cast<uint8_t>(sub);
    EXPECT_EQ(m28_stacked_below(w, d2), diving) << sub;
    EXPECT_FALSE(m28_stacked_below(w, d1)) << "not itself";
  }
}

// ---- Model 9 ----

TEST(SimRosterOps, WizardConeScan) {
  World w = make_vn2_test_world();
  const uint16_t m = *spawn_vn2_mob(w, 9, kX, kY, 0);
  const MobTypeRow& row = vn2_mob_type_row(thing(w.g, m).type_row);
  const int r = row[kMobScanRadius];
  // The radius must exceed 600 so that the seat, placed 10 inside it, is farther off than the
  // wizard at 300. The expected answers then follow from removing the nearest candidate each time.
  ASSERT_GT(r, 600);
  ASSERT_GT(row[kMobScanCone], 0);
  thing(w.g, m).f30 = 0;
  place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY - r + 10), 0);
  const uint16_t near_wizard = *spawn_test_thing(w, kClassWizard, 1, kX, kY - 300, 0);
  const uint16_t behind = *spawn_test_thing(w, kClassWizard, 1, kX, kY + 100, 0);
  thing(w.g, near_wizard).act_life = thing(w.g, behind).act_life = 10;
  EXPECT_EQ(scan_m9_wizard_cone(w, m, {}), near_wizard);
  thing(w.g, near_wizard).flags |= kEntInvisible;
  EXPECT_EQ(scan_m9_wizard_cone(w, m, {}), kSeatId);
  thing(w.g, near_wizard).flags &= ~kEntInvisible;
  thing(w.g, near_wizard).id24 = thing(w.g, m).id24;
  EXPECT_EQ(scan_m9_wizard_cone(w, m, {}), kSeatId) << "its own side is skipped";
  w.g.seat_view[0].dead = 1;
  EXPECT_EQ(scan_m9_wizard_cone(w, m, {}), std::nullopt) << "the one behind is outside the cone";
}

TEST(SimRosterOps, SplitOnPreyAtExactly1536) {
  for (const int gap : {1536, 1537}) {
    World w = make_vn2_test_world();
    const uint16_t m = *spawn_vn2_mob(w, 9, kX, kY, 0);
    const int r = vn2_mob_type_row(thing(w.g, m).type_row)[kMobScanRadius];
    // Keeps the scan radius from deciding the outcome: both gaps lie within it, so only the 1536
    // limit can separate them.
    ASSERT_GE(r, 1537);
    thing(w.g, m).f63 = 0;  // prey model 4
    const uint16_t prey = *spawn_vn2_mob(w, 4, static_cast<uint16_t>(kX + gap), kY, thing(w.g, m).z);
    thing(w.g, prey).z = thing(w.g, m).z;
    bucket_test_vn2_mob(w, prey);
    const uint16_t owner = *spawn_test_thing(w, kClassWizard, 2, kX, kY, 0);
    thing(w.g, m).id24 = owner;
    const size_t free_before = w.g.free.size();
    split_m9_on_prey(w, m, false);
    const bool split = gap == 1536;
    EXPECT_EQ((thing(w.g, prey).flags & kEntHidden) != 0, split) << gap;
    // A split takes one free slot for the new creature. The eaten prey is only hidden and its slot
    // is not given back, so the count falls by exactly one.
    EXPECT_EQ(w.g.free.size(), split ? free_before - 1 : free_before) << gap;
    if (split) {
      bool found = false;
      for (uint16_t s = 1; s < w.g.ent.size(); ++s) {
        const Entity& e = w.g.ent[s];
        if (s != m && e.class64 == kClassCreature && e.model65 == 9) {
          found = true;
          EXPECT_EQ(e.x, static_cast<uint16_t>(kX + gap));
          EXPECT_EQ(e.id24, owner) << "a castle-side owner passes on";
        }
      }
      EXPECT_TRUE(found);
    }
  }
}

// The prey model cycles through 4, 12, 13 by think period, and through 4, 12, 13, 14 while the
// world's extra-prey byte is set: at the fourth period the byte decides between 4 and 14.
TEST(SimRosterOps, ExtraPreyByteAddsModel14) {
  struct Case {
    uint8_t extra;
    uint8_t eaten_model;
  };
  for (const Case c : {Case{0, 4}, Case{1, 14}}) {
    World w = make_vn2_test_world();
    w.m9_extra_prey = c.extra;
    const uint16_t m = *spawn_vn2_mob(w, 9, kX, kY, 0);
    // The floor of 1 keeps a zero period from collapsing the think count, and the check below
    // keeps three periods within the 8 bits of f63.
    const int period = std::max<int>(vn2_mob_type_row(thing(w.g, m).type_row)[kMobThinkPeriod], 1);
    ASSERT_LT(3 * period, 256);
    thing(w.g, m).f63 = static_cast<uint8_t>(3 * period);
    std::vector<std::pair<uint8_t, uint16_t>> prey;
    // Both prey stand on the same spot, so distance cannot favour one. Period index 3 picks model
    // 4 in the cycle of three (3 % 3 = 0) and model 14 in the cycle of four.
    for (const uint8_t model : {uint8_t{4}, uint8_t{14}}) {
      const uint16_t p = *spawn_vn2_mob(w, model, static_cast<uint16_t>(kX + 300), kY, thing(w.g, m).z);
      thing(w.g, p).z = thing(w.g, m).z;
      bucket_test_vn2_mob(w, p);
      prey.emplace_back(model, p);
    }
    split_m9_on_prey(w, m, false);
    for (const auto& [model, p] : prey)
      EXPECT_EQ((thing(w.g, p).flags & kEntHidden) != 0, model == c.eaten_model) << int(c.extra) << " " << int(model);
  }
}

// Letters: a prey outside the bucket is found (P) or not (p); the split copy takes the castle-side
// owner (O) or keeps its own (o); the release of a dead ball (D) or not (d).
std::string split_signature() {
  std::string out;
  World w = make_vn2_test_world();
  const uint16_t m = *spawn_vn2_mob(w, 9, kX, kY, 0);
  thing(w.g, m).f63 = 0;
  const uint16_t owner = *spawn_test_thing(w, kClassWizard, 2, kX, kY, 0);
  thing(w.g, m).id24 = owner;
  const uint16_t prey = *spawn_vn2_mob(w, 4, static_cast<uint16_t>(kX + 500), kY, thing(w.g, m).z);
  thing(w.g, prey).z = thing(w.g, m).z;
  bucket_test_vn2_mob(w, m);  // the buckets exist, but the prey is not in its own
  split_m9_on_prey(w, m, false);
  out += (thing(w.g, prey).flags & kEntHidden) != 0 ? "P" : "p";
  bucket_test_vn2_mob(w, prey);
  thing(w.g, prey).flags &= ~kEntHidden;
  // Clears any copy made by the first call, which happens when the bucket rule is switched off, so
  // that the letter for the owner describes the second split alone.
  for (uint16_t s = 1; s < w.g.ent.size(); ++s)
    if (s != m && w.g.ent[s].model65 == 9 && w.g.ent[s].class64 == kClassCreature) w.g.ent[s].class64 = kClassFree;
  split_m9_on_prey(w, m, false);
  char owned = '?';
  for (uint16_t s = 1; s < w.g.ent.size(); ++s)
    if (s != m && w.g.ent[s].model65 == 9 && w.g.ent[s].class64 == kClassCreature) owned = w.g.ent[s].id24 == owner ? 'O' : 'o';
  out += owned;
  const uint16_t ball = *spawn_test_thing(w, kClassEffect, 39, kX, kY, 0);
  thing(w.g, ball).flags |= 0x40u;
  thing(w.g, ball).f146 = m;
  thing(w.g, ball).act_life = -1;
  thing(w.g, m).f146 = ball;
  m23_release_ball(w, m);
  out += thing(w.g, ball).f146 == 0 ? "D" : "d";
  return out;
}

TEST(DISABLED_SimRosterOpsChild, Split) { child_report(split_signature()); }

TEST(SimRosterOps, PreySplitAndBallRulesBehindTheirSwitches) {
  EXPECT_EQ(split_signature(), "pOd");
  // Each variable flips exactly one letter of the default "pOd", which shows that the three
  // switches act independently.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"RUV_NO_VN2_MOB_CHAIN_PREDICATE", "POd"},
      {"RUV_NO_M9_SPLIT_INHERITS_ID", "pod"},
      {"RUV_NO_VN2_M23_LOCK_TESTS", "pOD"},
  };
  for (const auto& [variable, want] : cases) {
    const auto r = run_child_test("DISABLED_SimRosterOpsChild.Split", {{variable, "1"}});
    EXPECT_EQ(r.exit_code, 0) << variable;
    EXPECT_EQ(r.out, want + "\n") << variable;
  }
}

}  // namespace

}  // namespace roster_ops_test
