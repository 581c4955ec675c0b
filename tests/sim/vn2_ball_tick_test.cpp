/*
 * Exercises the second game's ball tick in small worlds holding one seat and a few balls. A test
 * plants its input straight into an entity, such as a claim in mail1, a pull in mail4, speeds, a
 * claimant or a tether, then ticks one ball and reads the pool back. The harness also checks the
 * pool's invariants after each tick. Behaviour that an environment variable switches is covered by
 * disabled child tests that report one line; the last test runs them in child processes with and
 * without the variable and compares the output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/ball_tick.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn2/ball_tick.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_ball_tick_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;
using ruv::test::child_report;
using ruv::test::run_child_test;

// Position units are 256 to a cell, so this is 12928, the middle of cell 50. Starting at mid-cell
// lets a ball move up to 127 units either way without leaving the cell.
constexpr uint16_t kAt = 50 * 256 + 128;
// Serves both as the owner written to id24 and as the claim source in mail1, so the caster and the
// claimant compare equal.
constexpr uint16_t kSeatTag = 900;
constexpr int32_t kTestGroundZ = ruv::test::kVn2TestGround * 32;

// The seat stands at (2000, 2000), far from the balls at kAt. The context is kept for the life of
// the world, so successive ticks share it.
struct BallWorld {
  World w;
  TickContext context{};
  explicit BallWorld(bool cave = false) : w(ruv::test::make_vn2_test_world({.cave = cave})) {
    ruv::test::place_test_vn2_seat(w, 0, kSeatTag, 2000, 2000, kTestGroundZ);
  }
  // Balls share y = kAt, so the distance between two of them is just the difference in x.
  uint16_t ball(uint16_t x, int32_t mana, uint8_t kind = 39) {
    return *ruv::test::place_test_vn2_mana_ball(w, x, kAt, mana, kind);
  }
  // A fool's ball of the level, cast by the seat.
  uint16_t fools(uint8_t level) {
    const uint16_t b = ball(kAt, 700, 57);
    thing(w.g, b).id24 = kSeatTag;
    thing(w.g, b).f71 = level;
    return b;
  }
  // Capacity goes in f136, which the merge cases compare. The default position keeps the wizard
  // well away from the ball, so it acts on it only through mail or a claim.
  uint16_t wizard(int32_t capacity, uint16_t x = 3000, uint16_t y = 3000) {
    const uint16_t k = *ruv::test::spawn_test_thing(w, kClassWizard, 1, x, y);
    thing(w.g, k).f136 = capacity;
    return k;
  }
  // Ticks through the effect tick's entry, as the walk does.
  void tick(uint16_t b) {
    // A failed ASSERT in here leaves this helper alone; the calling test carries on with its next
    // line.
    tick_ball_merge(w, b, context);
    ASSERT_EQ(check_pool_invariants(w.g), "");
  }
  // Matches on class and model and ignores the hidden flag, so spent things whose slots are not
  // yet freed are counted too.
  size_t count(uint8_t class64, uint8_t model65) const {
    size_t n = 0;
    for (const Entity& e : w.g.ent) n += e.class64 == class64 && e.model65 == model65 ? 1 : 0;
    return n;
  }
  std::optional<uint16_t> find(uint8_t class64, uint8_t model65) const {
    // Slot 0 is passed over because 0 stands for no thing, as in ball_parent. The lowest matching
    // slot wins.
    for (size_t i = 1; i < w.g.ent.size(); ++i)
      if (w.g.ent[i].class64 == class64 && w.g.ent[i].model65 == model65) return static_cast<uint16_t>(i);
    return std::nullopt;
  }
};

TEST(SimVn2BallTick, ParentAndSelfOwnership) {
  BallWorld k;
  const uint16_t b = k.ball(kAt, 500, 57);
  std::vector<Entity>& pool = k.w.g.ent;
  pool[b].id24 = kSeatTag;
  EXPECT_EQ(ball_parent(pool, b), kSeatTag);
  pool[b].id24 = b;
  EXPECT_EQ(ball_parent(pool, b), 0) << "a ball that owns itself has no parent";
  EXPECT_EQ(ball_parent(pool, static_cast<uint16_t>(pool.size())), 0) << "outside the pool";
  EXPECT_TRUE(is_fools_ball(pool[b]));
  const uint16_t plain = k.ball(kAt + 3000, 500);
  EXPECT_FALSE(is_fools_ball(pool[plain]));
  pool[plain].f70 = 62;
  EXPECT_TRUE(is_fools_ball(pool[plain])) << "state 62 is a fool's ball whatever its model";
}

TEST(SimVn2BallTick, FoolsBallTakesItsParentsClaimAndPulsesAtAStrangers) {
  BallWorld k;
  const uint16_t b = k.fools(3);
  const size_t sounds = k.w.g.sounds.size();
  // A claim is the claimant's slot in the middle member; the amount stays 0.
  thing(k.w.g, b).mail1 = MailSlot{0, kSeatTag, 0};
  k.tick(b);
  const Entity& e = thing(k.w.g, b);
  EXPECT_EQ(e.f144, kSeatTag) << "the caster's claim takes it like any ball";
  EXPECT_EQ(e.f26, 0);
  EXPECT_EQ(e.mail1, MailSlot{});
  EXPECT_EQ(k.w.g.sounds.size(), sounds + 1) << "the claiming seat hears it";
  EXPECT_EQ(k.count(kClassEffect, 12), 0u);

  // The reference e is read again after this spawn and the next tick, which holds only as long as
  // the pool vector is not resized.
  const uint16_t stranger = k.wizard(1000);
  thing(k.w.g, b).mail1 = MailSlot{0, stranger, 0};
  k.tick(b);
  EXPECT_EQ(e.f144, kSeatTag) << "a stranger's claim does not take it";
  EXPECT_EQ(e.f26, 1);
  EXPECT_EQ(e.mail1, MailSlot{});
  // The pulse is an effect of model 12 at the ball's position, and it carries the ball's owner
  // rather than the stranger who set it off.
  const std::optional<uint16_t> pulse = k.find(kClassEffect, 12);
  ASSERT_TRUE(pulse);
  EXPECT_EQ(thing(k.w.g, *pulse).id24, kSeatTag);
  EXPECT_EQ(thing(k.w.g, *pulse).x, e.x);
  EXPECT_FALSE(entity_hidden(e));
  EXPECT_EQ(k.count(kClassShot, 0) + k.count(kClassShot, 9), 0u) << "no burst before level + 1 pulses";
}

TEST(SimVn2BallTick, FoolsBallBurstsAfterLevelPlusOnePulses) {
  struct Case {
    uint8_t level;
    uint8_t shot;  // 0 fireball, 9 lightning
  };
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 9}, Case{4, 9}}) {
    BallWorld k;
    const uint16_t b = k.fools(c.level);
    // Same y and larger x puts the claimant due east. Headings run 512 to a quarter turn: 512 is
    // +x and 1024 is +y.
    const uint16_t stranger = k.wizard(1000, kAt + 3000, kAt);
    for (int pulse = 1; pulse <= c.level + 1; ++pulse) {
      ASSERT_FALSE(entity_hidden(thing(k.w.g, b))) << int(c.level) << " pulse " << pulse;
      // The tick empties the slot, so each pulse needs a fresh claim. At level 2 the third claim
      // makes the third pulse and the burst in the same tick.
      thing(k.w.g, b).mail1 = MailSlot{0, stranger, 0};
      k.tick(b);
      // Pulses pile up because only the ball is ticked here, so the count equals the number of
      // claims so far.
      EXPECT_EQ(k.count(kClassEffect, 12), static_cast<size_t>(pulse)) << int(c.level);
    }
    EXPECT_TRUE(entity_hidden(thing(k.w.g, b))) << "spent: " << int(c.level);
    const std::optional<uint16_t> shot = k.find(kClassShot, c.shot);
    ASSERT_TRUE(shot) << int(c.level);
    EXPECT_EQ(k.count(kClassShot, c.shot == 0 ? 9 : 0), 0u) << int(c.level);
    const Entity& s = thing(k.w.g, *shot);
    EXPECT_EQ(s.f144, stranger) << "aimed at the claimant";
    EXPECT_EQ(s.f30, 512) << "the claimant lies due east";
    EXPECT_EQ(s.f69, thing(k.w.g, b).f69) << "the ball's impact parameter";
  }
}

TEST(SimVn2BallTick, MagnetSetsTheVelocityFromItsStrength) {
  BallWorld k;
  const uint16_t b = k.ball(kAt, 600);
  const uint16_t magnet = *ruv::test::spawn_test_thing(k.w, kClassEffect, 54, kAt + 2000, kAt);
  Entity& e = thing(k.w.g, b);
  // Were the pull of 40 added to this, the sum of 70 would break the expected move of exactly 40.
  e.dest_x = 30;  // replaced, not added to
  e.mail4 = MailSlot{40, magnet, 0};
  k.tick(b);
  EXPECT_EQ(e.f30, 512);
  EXPECT_EQ(e.mail4, MailSlot{}) << "source and amount both cleared";
  EXPECT_EQ(e.x, kAt + 40);
  EXPECT_EQ(e.y, kAt);
  // A source outside the pool pulls along the ball's own heading (1024: toward +y).
  BallWorld far;
  // The pool has no slot 60000, so there is no position to aim at and the heading in f30 must be
  // kept.
  const uint16_t c = far.ball(kAt, 600);
  thing(far.w.g, c).f30 = 1024;
  thing(far.w.g, c).mail4 = MailSlot{20, 60000, 0};
  far.tick(c);
  EXPECT_EQ(thing(far.w.g, c).f30, 1024);
  EXPECT_EQ(thing(far.w.g, c).x, kAt);
  EXPECT_EQ(thing(far.w.g, c).y, kAt + 20);
  // A fool's ball is pulled (its mail is taken) but never moves.
  BallWorld fools;
  const uint16_t f = fools.fools(2);
  thing(fools.w.g, f).mail4 = MailSlot{40, 60000, 0};
  fools.tick(f);
  EXPECT_EQ(thing(fools.w.g, f).mail4, MailSlot{});
  EXPECT_EQ(thing(fools.w.g, f).x, kAt);
}

TEST(SimVn2BallTick, FlightIsClampedAndKeepsBelowTheCeiling) {
  struct Case {
    const char* what;
    bool cave;
    uint8_t type_row;
    int16_t lift;
  };
  const Case cases[] = {
      {"open sky", false, 0, 3000},
      {"cave, row 3's clearance", true, 3, 9000},
      {"cave, a row beyond the table: no clearance", true, 200, 9000},
      {"falling at terminal speed", false, 0, -1000},
  };
  for (const Case& c : cases) {
    BallWorld k(c.cave);
    // An even ceiling of 200 puts the limit at 200 * 32 = 6400. A lift of 9000 from 3000 would
    // reach 12000, so both cave cases must hit it.
    if (c.cave) std::fill(k.w.g.t.ceiling.begin(), k.w.g.t.ceiling.end(), uint8_t{200});
    const uint16_t b = k.ball(kAt, 600);
    Entity& e = thing(k.w.g, b);
    e.type_row = c.type_row;
    e.z = 3000;
    e.f58 = 128;
    e.f46 = c.lift;
    // Speeds are signed values held in unsigned fields: -300 is stored as 65236, and the checks
    // cast back before comparing.
    e.dest_x = static_cast<uint16_t>(int16_t{-300});
    e.dest_y = 90;
    k.tick(b);
    EXPECT_EQ(static_cast<int16_t>(e.dest_x), -64) << c.what;
    EXPECT_EQ(static_cast<int16_t>(e.dest_y), 64) << c.what;
    EXPECT_EQ(e.x, kAt - 64) << c.what;
    EXPECT_EQ(e.y, kAt + 64) << c.what;
    if (!c.cave) {
      // Height changes by the speed as it was before the tick, and only then does gravity take 16
      // and the floor of -128 apply. So -1000 drops the ball from 3000 to 2000 and leaves -128,
      // while 3000 lifts it to 6000 and leaves 2984.
      EXPECT_EQ(e.z, c.lift > 0 ? 3000 + c.lift : 3000 - 1000) << c.what;
      EXPECT_EQ(e.f46, c.lift > 0 ? c.lift - 16 : -128) << c.what;
      continue;
    }
    const int32_t clearance = c.type_row < kVn2MobTypeRows ? vn2_mob_type_row(c.type_row)[kMobClearance] : 0;
    EXPECT_EQ(e.z, 200 * 32 - clearance) << c.what;
    EXPECT_EQ(e.f46, 0) << "stopped rising: " << c.what;
  }
}

TEST(SimVn2BallTick, RestingBallsMergeUnderTheClaimantRule) {
  // These values index the ids array below, so the two orders must match. kEven has the capacity
  // of kSmall but is a different wizard, which shows whose claim survives a tie.
  enum Claimant { kNobody, kSmall, kBig, kEven, kGrave };
  struct Case {
    const char* what;
    Claimant h, q, want;
  };
  const Case cases[] = {
      {"larger partner capacity wins", kSmall, kBig, kBig},
      {"smaller partner capacity loses", kBig, kSmall, kBig},
      {"equal capacities: the partner's", kSmall, kEven, kEven},
      {"a grave gives way to a wizard", kGrave, kSmall, kSmall},
      {"the same claimant", kBig, kBig, kBig},
  };
  for (const Case& c : cases) {
    BallWorld k;
    const uint16_t ids[] = {0, k.wizard(1000), k.wizard(5000), k.wizard(1000),
                            *ruv::test::spawn_test_thing(k.w, kClassEffect, 40, 3000, 3000)};
    const uint16_t a = k.ball(kAt, 600);
    const uint16_t p = k.ball(kAt + 10, 900);
    thing(k.w.g, a).f144 = ids[c.h];
    thing(k.w.g, p).f144 = ids[c.q];
    // Only the first ball is ticked: it takes the partner's mana, 600 + 900 = 1500, and settles
    // the claimant in the same step.
    k.tick(a);
    EXPECT_EQ(thing(k.w.g, a).f140, 1500) << c.what;
    EXPECT_EQ(thing(k.w.g, a).f144, ids[c.want]) << c.what;
    EXPECT_EQ(thing(k.w.g, p).class64, kClassFree) << "freed the same tick: " << c.what;
  }
  // Apart, or a plain ball beside a fool's ball (each merges only with its own model): no merge.
  for (const bool fools : {false, true}) {
    BallWorld k;
    const uint16_t a = k.ball(kAt, 600);
    // The fool's ball is put 10 units away, near enough for two plain balls to merge, so only its
    // model can prevent it. The plain one is kept apart by distance alone.
    const uint16_t p = fools ? k.ball(kAt + 10, 900, 57) : k.ball(kAt + 3000, 900);
    k.tick(a);
    EXPECT_EQ(thing(k.w.g, a).f140, 600) << fools;
    EXPECT_EQ(thing(k.w.g, p).class64, kClassEffect) << fools;
  }
}

// f52 holds the leader's slot and f56 the length in steps of 256. A ball 3000 away is moved until
// 1024 remain, which is 1976 along x; at exactly 1024 the next tick leaves it.
TEST(SimVn2BallTick, TetherHoldsTheBallWithinItsLength) {
  BallWorld k;
  const uint16_t leader = k.ball(kAt + 3000, 500);
  const uint16_t b = k.ball(kAt, 500);
  Entity& e = thing(k.w.g, b);
  e.f52 = leader;
  e.f56 = 4;  // 1024 units
  k.tick(b);
  EXPECT_EQ(e.x, kAt + 3000 - 1024);
  EXPECT_EQ(e.y, kAt);
  EXPECT_EQ(e.z, kTestGroundZ);
  k.tick(b);
  EXPECT_EQ(e.x, kAt + 3000 - 1024) << "within its length it stays";
  EXPECT_EQ(e.f52, leader);
  // The leader gone, the link decays and the ball stays where it is.
  free_thing_slot(k.w, leader);
  k.tick(b);
  EXPECT_EQ(e.f52, 0);
  EXPECT_EQ(e.x, kAt + 3000 - 1024);
}

// ---- Switch variants (each child reports one line) ----

TEST(DISABLED_SimVn2BallTickChild, TrapFallthrough) {
  // Level 5 needs six pulses to burst, so a single claim leaves the ball in place to be read.
  // Claim and pull arrive together to show whether the pull is still taken after a pulse.
  BallWorld k;
  const uint16_t b = k.fools(5);
  thing(k.w.g, b).mail1 = MailSlot{0, k.wizard(1000), 0};
  thing(k.w.g, b).mail4 = MailSlot{40, 60000, 0};
  k.tick(b);
  child_report("pulses " + std::to_string(thing(k.w.g, b).f26) + " magnet " +
               std::to_string(thing(k.w.g, b).mail4.src));
}

TEST(DISABLED_SimVn2BallTickChild, ParentZero) {
  BallWorld k;
  const uint16_t b = k.fools(5);
  // A ball that owns itself has parent 0, so its own claim counts as a stranger's and gives a
  // pulse. With the switch set, the claim takes the ball instead.
  thing(k.w.g, b).id24 = b;
  thing(k.w.g, b).mail1 = MailSlot{0, b, 0};
  k.tick(b);
  child_report("pulses " + std::to_string(thing(k.w.g, b).f26) + " holder " +
               std::to_string(thing(k.w.g, b).f144 == b ? 1 : 0));
}

TEST(DISABLED_SimVn2BallTickChild, TickResize) {
  BallWorld k;
  const uint16_t b = k.fools(5);
  const uint16_t sprite = thing(k.w.g, b).type86;
  // The mana is raised after the ball was made, so the sprite in type86 changes only if the tick
  // picks it again.
  thing(k.w.g, b).f140 = 20000;
  thing(k.w.g, b).mail1 = MailSlot{0, kSeatTag, 0};
  k.tick(b);
  child_report(thing(k.w.g, b).type86 == sprite ? "kept" : "resized");
}

TEST(DISABLED_SimVn2BallTickChild, SlopePair) {
  BallWorld k;
  // Heights fall by one per cell toward +x and are level along y, so the reported pair has a
  // positive x and a zero y. The patch reaches well beyond cell 50, where the ball stands.
  for (uint32_t row = 40; row < 60; ++row)
    for (uint32_t column = 40; column < 60; ++column)
      k.w.g.t.height[row * 256 + column] = static_cast<uint8_t>(100 - column);
  const uint16_t b = k.ball(kAt, 600);
  thing(k.w.g, b).f58 = 1;
  k.tick(b);
  child_report(std::to_string(static_cast<int16_t>(k.w.g.vn2_pred_axis.x)) + " " +
               std::to_string(static_cast<int16_t>(k.w.g.vn2_pred_axis.y)));
}

TEST(DISABLED_SimVn2BallTickChild, MergedPartner) {
  BallWorld k;
  const uint16_t a = k.ball(kAt, 600);
  const uint16_t p = k.ball(kAt + 10, 900);
  k.tick(a);
  const Entity& q = thing(k.w.g, p);
  child_report(std::to_string(thing(k.w.g, a).f140) + (q.class64 == kClassFree ? " freed" : " kept") +
               (entity_hidden(q) ? " expired" : ""));
}

TEST(DISABLED_SimVn2BallTickChild, TetherDecay) {
  BallWorld k;
  const uint16_t leader = k.ball(kAt + 3000, 500);
  const uint16_t b = k.ball(kAt, 500);
  thing(k.w.g, b).f52 = leader;
  thing(k.w.g, b).f56 = 4;
  // The leader is hidden but its slot is not freed, unlike in the tether test above. The link must
  // decay on the flag alone, or the ball is dragged 3000 - 1024 = 1976.
  thing(k.w.g, leader).flags |= kEntHidden;
  k.tick(b);
  child_report("leader " + std::to_string(thing(k.w.g, b).f52 == leader ? 1 : 0) + " x " +
               std::to_string(thing(k.w.g, b).x - kAt));
}

// Child names must match the disabled tests above, since the filter is built from them. The
// expected lines end in a newline that the children do not pass themselves.
TEST(SimVn2BallTick, SwitchVariants) {
  struct Case {
    const char* child;
    const char* variable;
    const char* fixed;     // the child's line with every fix on
    const char* switched;  // with the variable set
  };
  const Case cases[] = {
      {"TrapFallthrough", "RUV_NO_M57_TRAP_FALLTHROUGH", "pulses 1 magnet 0\n", "pulses 1 magnet 60000\n"},
      {"ParentZero", "RUV_NO_M57_PARENT_ZERO", "pulses 1 holder 0\n", "pulses 0 holder 1\n"},
      {"TickResize", "RUV_NO_M57_TICK_RESIZE", "resized\n", "kept\n"},
      {"SlopePair", "RUV_NO_VN2_BALL_SLOPE_PRED_AXIS", "2 0\n", "0 0\n"},
      {"MergedPartner", "RUV_NO_BALL_MERGE_FIX", "1500 freed\n", "1500 kept expired\n"},
      {"TetherDecay", "RUV_NO_VN2_BALL_TETHER_DECAY", "leader 0 x 0\n", "leader 1 x 1976\n"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("DISABLED_SimVn2BallTickChild.") + c.child;
    const auto fixed = run_child_test(name, {});
    // The exit code is checked as well as the text, so a child that prints the right line but
    // fails an assertion is still caught.
    EXPECT_EQ(fixed.exit_code, 0) << c.child;
    EXPECT_EQ(fixed.out, c.fixed) << c.child;
    const auto switched = run_child_test(name, {{c.variable, "1"}});
    EXPECT_EQ(switched.exit_code, 0) << c.variable;
    EXPECT_EQ(switched.out, c.switched) << c.variable;
  }
}

}  // namespace

}  // namespace vn2_ball_tick_test
