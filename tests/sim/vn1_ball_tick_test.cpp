/*
 * Exercises the per-tick behaviour of a mana ball: merging with neighbours, choosing whose claim
 * survives a merge, answering claim and magnet mail, hopping to rest and rolling downhill. Each
 * test builds its own world through the fixture, places balls, sets raw entity fields to stage a
 * state, then ticks one chosen ball and reads the same fields back. Every tick made through the
 * fixture also checks the pool invariants, so a slot freed by a merge is checked at once. One case
 * runs in a child process because its outcome depends on a switch passed to that process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/ball_tick.hpp"
#include "sim/vn1/combat.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_ball_tick_test {

namespace {

using namespace ruv::sim;
using ruv::test::check_pool_invariants;
using ruv::test::child_report;
using ruv::test::run_child_test;

constexpr uint8_t kGround = 3;  // 96 units
constexpr int16_t kGroundZ = kGround * 32;
// Cells are 256 units wide, so this is the middle of cell 50 (12928), half a cell from either
// edge.
constexpr uint16_t kAt = 50 * 256 + 128;

struct ManaBallWorld {
  World w;
  TickContext context{};
  ManaBallWorld() : w(ruv::test::make_test_world({.ground = kGround})) {
    ruv::test::install_test_model_table(w);
    w.g.assets.rings = ruv::test::chebyshev_rings();
  }
  // A settled ball of the mana on the ground.
  uint16_t ball(uint16_t x, int32_t mana, uint16_t holder = 0) {
    const uint16_t b = *spawn_mana_ball(w, x, kAt, kGroundZ);
    Entity& e = thing(w.g, b);
    e.f140 = mana;
    e.f144 = holder;
    // Zero in both f58 (the hop state, nonzero while moving) and f46 (vertical speed) makes the
    // ball start at rest; tests that need motion overwrite them afterwards.
    e.f58 = 0;
    e.f46 = 0;
    refresh_mana_ball(w, b);
    return b;
  }
  void tick(uint16_t b) {
    tick_ball_merge(w, b, context);
    // A fatal assertion returns from this helper only, so the calling test still runs its
    // remaining checks.
    ASSERT_EQ(check_pool_invariants(w.g), "");
  }
};

TEST(SimVn1BallTick, RestingBallsMerge) {
  ManaBallWorld k;
  const uint16_t a = k.ball(kAt, 600);
  const uint16_t b = k.ball(kAt + 10, 900);
  k.tick(a);
  EXPECT_EQ(thing(k.w.g, a).f140, 1500);
  EXPECT_EQ(thing(k.w.g, b).class64, kClassFree) << "the partner's slot is freed the same tick";
  // Apart, nothing merges; a ball marked no-merge keeps to itself.
  ManaBallWorld apart;
  const uint16_t c = apart.ball(kAt, 600);
  apart.ball(kAt + 3000, 900);
  apart.tick(c);
  EXPECT_EQ(thing(apart.w.g, c).f140, 600);
  ManaBallWorld marked;
  const uint16_t d = marked.ball(kAt, 600);
  const uint16_t e = marked.ball(kAt + 10, 900);
  // Only the ball being ticked carries the mark, so this covers the refusal to absorb, not the
  // refusal to be absorbed.
  thing(marked.w.g, d).flags |= 0x2000;
  marked.tick(d);
  EXPECT_EQ(thing(marked.w.g, e).class64, kClassEffect);
}

TEST(SimVn1BallTick, MergedHolder) {
  ManaBallWorld k;
  const uint16_t seat_tag = *ruv::test::add_test_vaskel(k.w, 0, 1000, 1000);  // capacity 1000
  const uint16_t big = *ruv::test::spawn_test_thing(k.w, kClassWizard, 1, 2000, 2000);
  thing(k.w.g, big).f136 = 5000;
  const uint16_t equal = *ruv::test::spawn_test_thing(k.w, kClassWizard, 1, 2000, 2000);
  thing(k.w.g, equal).f136 = 1000;
  const uint16_t grave = *ruv::test::spawn_test_thing(k.w, kClassEffect, 40, 2000, 2000);
  const uint16_t grave2 = *ruv::test::spawn_test_thing(k.w, kClassEffect, 40, 2000, 2000);
  struct Case {
    const char* name;
    uint16_t h, q, want;
  };
  // h is the ball's own holder and q the partner's. Capacity is f136: 1000 for seat_tag and equal,
  // 5000 for big. Ties go opposite ways: wizards of 1000 and 1000 yield the partner's, while two
  // graves keep the ball's own, so a plain capacity comparison cannot replace the class rule.
  const Case cases[] = {
      {"no claim takes the partner's", 0, big, big},
      {"partner unclaimed", big, 0, big},
      {"same claimant", big, big, big},
      {"grave gives way to a wizard", grave, seat_tag, seat_tag},
      {"two graves keep the ball's", grave, grave2, grave},
      {"wizard keeps it from a grave", seat_tag, grave, seat_tag},
      {"larger capacity wins", seat_tag, big, big},
      {"smaller partner capacity loses", big, seat_tag, big},
      {"equal capacities: the partner's", seat_tag, equal, equal},
      {"outside the pool counts 0", 65000, seat_tag, seat_tag},
  };
  for (const Case& c : cases) EXPECT_EQ(merged_ball_holder(k.w, c.h, c.q), c.want) << c.name;
}

TEST(SimVn1BallTick, ClaimAndMagnet) {
  ManaBallWorld k;
  const uint16_t seat_tag = *ruv::test::add_test_vaskel(k.w, 0, 1000, 1000);
  const uint16_t b = k.ball(kAt, 600);
  Entity& e = thing(k.w.g, b);
  e.flags |= 0x40;
  e.mail1 = MailSlot{5, seat_tag, 0};
  // The count is taken before the tick because the claim must add exactly one sound to whatever is
  // already queued.
  const size_t sounds = k.w.g.sounds.size();
  k.tick(b);
  EXPECT_EQ(e.f144, seat_tag);
  EXPECT_EQ(e.flags & 0x40u, 0u);
  EXPECT_EQ(e.mail1, MailSlot{});
  ASSERT_EQ(k.w.g.sounds.size(), sounds + 1);

  // A magnet due east pulls 4 a tick and keeps its amount in the slot.
  const uint16_t magnet = *ruv::test::spawn_test_thing(k.w, kClassEffect, 54, kAt + 2000, kAt);
  e.mail4 = MailSlot{100, magnet, 0};
  k.tick(b);
  EXPECT_EQ(e.f30, 512);
  EXPECT_EQ(e.mail4.src, 0);
  EXPECT_EQ(e.mail4.amt, 100);
  EXPECT_EQ(e.x, kAt + 4);
}

// The DISABLED_ prefix keeps this out of normal runs; the test below starts it by name and
// compares the amount it reports.
TEST(DISABLED_SimVn1BallTickChild, MagnetAmount) {
  ManaBallWorld k;
  const uint16_t b = k.ball(kAt, 600);
  thing(k.w.g, b).mail4 = MailSlot{100, 9, 0};
  k.tick(b);
  child_report(std::to_string(thing(k.w.g, b).mail4.amt));
}

TEST(SimVn1BallTick, MagnetAmountSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn1BallTickChild.MagnetAmount", {}).out, "100\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn1BallTickChild.MagnetAmount", {{"RUV_NO_VN1_CH4_AMOUNT_KEEP", ""}}).out, "0\n");
}

TEST(SimVn1BallTick, HopBounceAndRest) {
  ManaBallWorld k;
  const uint16_t b = k.ball(kAt, 600);
  Entity& e = thing(k.w.g, b);
  e.f58 = 128;
  // dest_x is unsigned but holds a signed horizontal speed, so -300 is stored as 65236 and must be
  // cast back to read it. The tick limits each axis to 64 either way: -300 becomes -64, and 90
  // moves y by 64.
  e.dest_x = static_cast<uint16_t>(int16_t{-300});
  e.dest_y = 90;
  e.f46 = 128;
  k.tick(b);
  EXPECT_EQ(static_cast<int16_t>(e.dest_x), -64);
  EXPECT_EQ(e.x, kAt - 64);
  EXPECT_EQ(e.y, kAt + 64);
  EXPECT_EQ(e.z, kGroundZ + 128);
  EXPECT_EQ(e.f46, 112);
  int32_t lowest = 0;
  int ticks = 0;
  bool bounced = false;
  // The 200-tick cap keeps a ball that never settles from hanging the run; the f58 check after the
  // loop then fails instead.
  while (e.f58 != 0 && ticks < 200) {
    const int16_t before = e.f46;
    k.tick(b);
    lowest = std::min<int32_t>(lowest, e.f46);
    if (before < -67 && e.f46 > 0) {
      // Gravity takes 16 and the fall is capped at -128 before the bounce: entering at -128 gives
      // max(-144, -128) / -4 = 32.
      EXPECT_EQ(e.f46, std::max(before - 16, -128) / -4) << "a quarter of the impact speed";
      bounced = true;
    }
    ++ticks;
  }
  EXPECT_TRUE(bounced);
  EXPECT_GE(lowest, -128);
  EXPECT_EQ(e.f58, 0) << "settled on flat ground";
  EXPECT_EQ(e.z, kGroundZ);
  EXPECT_EQ(e.dest_x, 0);
  EXPECT_EQ(e.dest_y, 0);
}

TEST(SimVn1BallTick, RollsDownhill) {
  ManaBallWorld k;
  // The ground falls toward +x: the corners of higher columns are lower.
  for (uint32_t row = 0; row < 256; ++row)
    for (uint32_t column = 40; column < 60; ++column) k.w.g.t.height[row * 256 + column] = static_cast<uint8_t>(100 - column);
  const uint16_t b = k.ball(kAt, 600);
  Entity& e = thing(k.w.g, b);
  // The ball was spawned at the flat ground height, so it is put on the new slope before ticking.
  // Heights drop one step per column, from 50 at column 50 to 49 at column 51, and are equal along
  // y.
  e.z = static_cast<int16_t>(terrain_height_at(k.w.g.t.height, e.x, e.y));
  e.f58 = 1;
  k.tick(b);
  k.tick(b);
  EXPECT_GT(static_cast<int16_t>(e.dest_x), 0);
  EXPECT_GT(e.x, kAt);
}

}  // namespace

}  // namespace vn1_ball_tick_test
