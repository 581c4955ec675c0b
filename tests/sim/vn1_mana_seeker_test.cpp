#include <gtest/gtest.h>

#include <string>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mana_seeker.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn1_mana_seeker_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::run_child_test;

constexpr uint16_t kAt = 20000;
constexpr int16_t kZ = 800;
constexpr uint16_t kOwner = 65000;  // a wizard's identity, outside the pool
constexpr uint16_t kRival = 65001;

// A Possess (model 1) or Mana Magnet (model 17) shot flying east from (kAt, kAt, kZ) at speed 256.
struct SeekerWorld {
  World w = ruv::test::make_test_world({});
  TickContext context{};
  SeekerWorld() {
    w.g.ball_chain.ids.clear();
    w.g.ball_chain.cursor = kUnlimitedCursor;
    w.g.assets.rings = ruv::test::chebyshev_rings();
  }
  uint16_t shot(uint8_t model, uint32_t life = 20) {
    const uint8_t state = model == 17 ? 18 : 1;
    const uint16_t s = *spawn_shot(w, model, state, kAt, kAt, kZ, 256, life, 7, 42);
    Entity& e = thing(w.g, s);
    e.f30 = 512;
    e.f32 = 0;
    e.id24 = kOwner;
    e.f69 = 12;
    e.f80 = e.f82 = e.f84 = 64;
    return s;
  }
  // A mana entity `ahead` units east, its box centre level with the shot.
  uint16_t mana(uint8_t model, int32_t ahead, uint16_t holder, int32_t side = 0, bool chained = true) {
    const uint16_t b = *ruv::test::spawn_test_thing(w, kClassEffect, model, static_cast<uint16_t>(kAt + ahead),
                                                   static_cast<uint16_t>(kAt + side), kZ);
    Entity& e = thing(w.g, b);
    e.f58 = 50;
    e.f144 = holder;
    e.id24 = holder;
    e.f80 = e.f82 = e.f84 = 64;
    if (chained) w.g.ball_chain.ids.push_back(b);
    return b;
  }
};

TEST(SimVn1ManaSeeker, TargetChoice) {
  {
    // Possess passes over its owner's own ball for a rival's farther one.
    SeekerWorld t;
    t.mana(39, 1000, kOwner);
    const uint16_t foreign = t.mana(39, 2000, kRival);
    const uint16_t s = t.shot(1);
    tick_mana_seeker(t.w, s, t.context);
    EXPECT_EQ(thing(t.w.g, s).f146, foreign);
  }
  {
    // Possess also finds possessed balls (model 45) by walking the pool; the nearer line wins.
    SeekerWorld t;
    t.mana(39, 3000, kRival, 900);
    const uint16_t possessed = t.mana(45, 3000, kRival, 0, false);
    const uint16_t s = t.shot(1);
    tick_mana_seeker(t.w, s, t.context);
    EXPECT_EQ(thing(t.w.g, s).f146, possessed);
  }
  {
    // The magnet homes on its owner's ball and on a grave: every chain entry counts.
    SeekerWorld t;
    const uint16_t grave = t.mana(40, 1500, kOwner);
    const uint16_t s = t.shot(17);
    tick_mana_seeker(t.w, s, t.context);
    EXPECT_EQ(thing(t.w.g, s).f146, grave);
  }
  {
    // Sleeping balls, balls outside the cone and beyond 5120 are not chosen; the aim stays.
    SeekerWorld t;
    Entity& asleep = thing(t.w.g, t.mana(39, 1000, kRival));
    asleep.f58 = 0;
    t.mana(39, 5200, kRival);
    t.mana(39, 300, kRival, 2000);
    const uint16_t s = t.shot(1);
    thing(t.w.g, s).f26 = 40;
    tick_mana_seeker(t.w, s, t.context);
    EXPECT_EQ(thing(t.w.g, s).f146, 0);
    EXPECT_EQ(thing(t.w.g, s).f30, 512);
    EXPECT_EQ(thing(t.w.g, s).f26, 16);  // the timer is capped on the first tick all the same
  }
}

TEST(DISABLED_SimVn1ManaSeekerChild, MagnetSkipsGraves) {
  SeekerWorld t;
  t.mana(40, 1500, kOwner);
  const uint16_t ball = t.mana(39, 2500, kOwner);
  const uint16_t s = t.shot(17);
  tick_mana_seeker(t.w, s, t.context);
  child_report(std::to_string(thing(t.w.g, s).f146 == ball));
}

TEST(SimVn1ManaSeeker, MagnetGraveSwitch) {
  const auto r =
      run_child_test("DISABLED_SimVn1ManaSeekerChild.MagnetSkipsGraves", {{"RUV_NO_VN1_MAGNET_HOMES_ON_GRAVES", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "1\n");
}

TEST(SimVn1ManaSeeker, ClimbsWithTheGround) {
  SeekerWorld t;
  const uint16_t s = t.shot(17);
  thing(t.w.g, s).z = 0;
  // A hill of height byte 40 under the next point.
  const uint32_t column = (kAt + 256) >> 8, row = kAt >> 8;
  for (uint32_t dr = 0; dr < 3; ++dr)
    for (uint32_t dc = 0; dc < 3; ++dc) t.w.g.t.height[cell_at(column + dc - 1, row + dr - 1)] = 40;
  tick_mana_seeker(t.w, s, t.context);
  const Entity& e = thing(t.w.g, s);
  EXPECT_EQ(e.x, kAt + 256);
  EXPECT_EQ(e.z, terrain_height_at(t.w.g.t.height, e.x, e.y));
  EXPECT_GT(e.z, 0);
  EXPECT_FALSE(entity_hidden(e));
}

TEST(SimVn1ManaSeeker, HitAndEnd) {
  {
    // Possess meets a foreign ball on its way: it stands at the ball's box centre and releases.
    SeekerWorld t;
    const uint16_t ball = t.mana(39, 200, kRival);
    thing(t.w.g, ball).f78 = 30;
    const uint16_t s = t.shot(1);
    thing(t.w.g, s).f146 = ball;
    tick_mana_seeker(t.w, s, t.context);
    const Entity& e = thing(t.w.g, s);
    EXPECT_TRUE(entity_hidden(e));
    EXPECT_EQ(e.x, kAt + 200);
    EXPECT_EQ(e.z, kZ + 30);
  }
  {
    // Its owner's own ball is no hit: the shot flies through.
    SeekerWorld t;
    t.mana(39, 200, kOwner);
    const uint16_t s = t.shot(1);
    tick_mana_seeker(t.w, s, t.context);
    EXPECT_FALSE(entity_hidden(thing(t.w.g, s)));
    EXPECT_EQ(thing(t.w.g, s).act_life, 19);
  }
  {
    // The magnet hits its owner's own ball (model 39 only).
    SeekerWorld t;
    t.mana(39, 200, kOwner);
    const uint16_t s = t.shot(17);
    tick_mana_seeker(t.w, s, t.context);
    EXPECT_TRUE(entity_hidden(thing(t.w.g, s)));
  }
  {
    // Life 0: one more step, then the shot ends where it is.
    SeekerWorld t;
    const uint16_t s = t.shot(1, 0);
    tick_mana_seeker(t.w, s, t.context);
    EXPECT_TRUE(entity_hidden(thing(t.w.g, s)));
    EXPECT_EQ(thing(t.w.g, s).x, kAt + 256);
  }
}

TEST(SimVn1ManaSeeker, MagnetClaims) {
  SeekerWorld t;
  const uint16_t fresh = t.mana(45, 256, kRival, 0, false);
  const uint16_t claimed = t.mana(45, 256, kRival, 40, false);
  thing(t.w.g, claimed).mail1 = {777, 123, 0};
  thing(t.w.g, fresh).mail1.amt = 55;  // an amount without a source is dropped
  const uint16_t own = t.mana(45, 256, kOwner, -40, false);
  const uint16_t far = t.mana(45, 256 + 3 * 256, kRival, 0, false);
  const uint16_t s = t.shot(17);
  tick_mana_seeker(t.w, s, t.context);
  EXPECT_EQ(thing(t.w.g, fresh).mail1, (MailSlot{0, kOwner, 0}));
  EXPECT_EQ(thing(t.w.g, claimed).mail1, (MailSlot{777, kOwner, 0}));
  EXPECT_EQ(thing(t.w.g, own).mail1, MailSlot{});
  EXPECT_EQ(thing(t.w.g, far).mail1, MailSlot{});
}

TEST(SimVn1ManaSeeker, BallClaimant) {
  SeekerWorld t;
  ASSERT_TRUE(ruv::test::add_test_vaskel(t.w, 0, kAt, kAt, kZ));
  const uint16_t seat_tag = t.w.g.human_tag[0];
  const int32_t seat_capacity = seat_mana_capacity(t.w, 0);
  ASSERT_GT(seat_capacity, 1);
  const uint16_t effect = t.mana(45, 0, kRival, 0, false);
  const auto wizard_with = [&](int32_t capacity) {
    const uint16_t v = *ruv::test::spawn_test_thing(t.w, kClassWizard, 1, kAt, kAt, kZ);
    thing(t.w.g, v).f136 = capacity;
    return v;
  };
  const uint16_t small = wizard_with(seat_capacity - 1);
  const uint16_t equal = wizard_with(seat_capacity);
  const uint16_t big = wizard_with(seat_capacity + 1);
  const uint16_t effect2 = t.mana(45, 0, kRival, 0, false);
  struct Case {
    uint16_t a, b, want;
  };
  const Case cases[] = {
      {effect, seat_tag, seat_tag},   // an effect loses to a seat
      {seat_tag, seat_tag, seat_tag},  // the same claimant
      {small, seat_tag, seat_tag},    // capacities: the seat's is larger
      {big, seat_tag, big},           // the wizard's is larger
      {equal, seat_tag, seat_tag},    // equal capacities give b
      {effect, 64000, 64000},         // outside the pool, against an effect
      {small, 64000, small},          // outside the pool has capacity 0
      {effect, effect2, effect},      // two effects: a keeps it
      {effect, small, small},         // an effect loses to a wizard
      {small, effect, small},         // b an effect: a keeps it
      {big, small, big},              {small, big, big},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_ball_claimant(t.w, c.a, c.b, 5, 1), c.want) << c.a << " vs " << c.b;
}

TEST(DISABLED_SimVn1ManaSeekerChild, AmountsDecide) {
  SeekerWorld t;
  child_report(std::to_string(pick_ball_claimant(t.w, 1, 2, 1, 5)) + " " +
               std::to_string(pick_ball_claimant(t.w, 1, 2, 5, 5)));
}

TEST(SimVn1ManaSeeker, ClaimantLadderSwitch) {
  const auto r = run_child_test("DISABLED_SimVn1ManaSeekerChild.AmountsDecide", {{"RUV_NO_VN2_BALL_OWNER_LADDER", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "2 1\n");
}

}  // namespace

}  // namespace vn1_mana_seeker_test
