// The model 9 creature in the second game's test world: opening, roaming, attacking and preying.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/mob_m9.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m9_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint8_t kM9Row = 80;
constexpr uint16_t kX = 60 * 256 + 128, kY = 60 * 256 + 128;
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;   // beyond every test pool
constexpr uint16_t kOwner = 500;    // the creature's owner tag
constexpr uint16_t kCastleHalf = 300;

int16_t m9_radius() { return vn2_mob_type_row(kM9Row)[kMobScanRadius]; }

// A model 9 standing still at (kX, kY), settled on the ground, roaming (hunting) on a think tick.
uint16_t m9(World& w) {
  const uint16_t n = *place_test_vn2_mob(w, 9, kM9Row, kX, kY, kGroundZ);
  Entity& e = thing(w.g, n);
  e.id24 = kOwner;
  e.f70 = 73;
  e.f71 = 0;
  e.f26 = 300;
  e.f128 = 20;
  e.f63 = 1;
  tick_vn2_m9(w, n, TickContext{});  // settles z (speed 0; no think tick)
  set_vn2_sprite(w, n, 201);
  thing(w.g, n).f63 = 0;
  thing(w.g, n).f26 = 300;
  return n;
}

// A townsperson (model 4) 500 east of the model 9 at its height, in its bucket, and the model 9
// set to prey on model 4: the split eats it (hides it) and leaves a copy in its place.
uint16_t prey_beside(World& w, uint16_t n) {
  thing(w.g, n).f63 = 0;
  const uint16_t prey = *place_test_vn2_mob(w, 4, kM9Row, static_cast<uint16_t>(kX + 500), kY, thing(w.g, n).z);
  thing(w.g, prey).z = thing(w.g, n).z;
  ruv::test::bucket_test_vn2_mob(w, prey);
  return prey;
}

// A castle of another owner at distance d east of the creature, listed on the wizard chain.
uint16_t castle(World& w, uint16_t n, uint16_t d, int32_t life = 100) {
  const Entity& e = thing(w.g, n);
  const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, static_cast<uint16_t>(e.x + d), e.y, e.z);
  Entity& k = thing(w.g, c);
  k.id24 = 777;
  k.f82 = kCastleHalf;
  k.act_life = life;
  if (life < 0) k.flags |= kEntHidden;
  w.g.wiz_chain.ids.push_back(c);
  return c;
}

void ticked(World& w, uint16_t n, const TickContext& context = {}) { tick_vn2_m9(w, n, context); }

size_t shots(const World& w) {
  size_t k = 0;
  for (const Entity& e : w.g.ent) k += e.class64 == kClassShot ? 1 : 0;
  return k;
}

TEST(SimVn2M9, OpeningAdvancesOnEvenTicksBelow16ThenHunts) {
  World w = make_vn2_test_world();
  const uint16_t n = *place_test_vn2_mob(w, 9, kM9Row, kX, kY, kGroundZ);
  Entity& e = thing(w.g, n);
  e.f70 = 72;
  e.f26 = 20;
  e.f128 = 20;
  e.frame88 = 0;
  e.frames89 = 6;
  std::vector<int> frames;
  for (int t = 0; t < 20; ++t) {
    tick_vn2_m9(w, n, {});
    frames.push_back(thing(w.g, n).frame88);
  }
  // New timer values 14, 12, ..., 0 advance the frame; the count stops at frames89.
  EXPECT_EQ(frames, (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6, 6, 6}));
  EXPECT_EQ(thing(w.g, n).f70, 72);
  tick_vn2_m9(w, n, {});  // the timer was 0: the creature opens
  const Entity& a = thing(w.g, n);
  EXPECT_EQ(a.f70, 73);
  EXPECT_EQ(a.f26, 400);
  EXPECT_EQ(a.f71, 0);
  EXPECT_EQ(a.type86, 201);
  EXPECT_EQ(a.frames89, 1);
  EXPECT_EQ(a.f126, 20);
  EXPECT_EQ(a.f66, 3);
  EXPECT_EQ(a.f67, 255);
  // Sprite 201 measures (466, 932): half extents from the table.
  EXPECT_EQ(a.f78, 466);
  EXPECT_EQ(a.f80, 233);
}

TEST(DISABLED_SimVn2M9Child, OpeningFrames) {
  World w = make_vn2_test_world();
  const uint16_t n = *place_test_vn2_mob(w, 9, kM9Row, kX, kY, kGroundZ);
  thing(w.g, n).f70 = 72;
  thing(w.g, n).f26 = 20;
  thing(w.g, n).frames89 = 3;
  for (int t = 0; t < 20; ++t) tick_vn2_m9(w, n, {});
  child_report(std::to_string(thing(w.g, n).frame88));
}

TEST(SimVn2M9, OpeningFrameCapSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M9Child.OpeningFrames", {}).out, "3\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M9Child.OpeningFrames", {{"RUV_NO_VN2_FRAME_CAP", "1"}}).out, "8\n");
}

TEST(SimVn2M9, CastleReachIsInclusiveToEngageAndStrictToShoot) {
  struct Case {
    int extra;        // distance minus (word 14 + castle half extent)
    uint8_t state;    // 73 hunting or 74 attacking the castle
    uint8_t after;
    bool shoots;
  };
  const Case cases[] = {{0, 73, 74, false}, {1, 73, 73, false}, {0, 74, 73, false}, {-1, 74, 74, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("extra " + std::to_string(c.extra) + " state " + std::to_string(c.state));
    World w = make_vn2_test_world();
    const uint16_t n = m9(w);
    const uint16_t k = castle(w, n, static_cast<uint16_t>(m9_radius() + kCastleHalf + c.extra));
    const bool preys = c.state == 73 && c.after == 73;
    const uint16_t prey = preys ? prey_beside(w, n) : 0;
    if (c.state == 74) {
      thing(w.g, n).f70 = 74;
      thing(w.g, n).f146 = k;
    }
    ticked(w, n);
    const Entity& a = thing(w.g, n);
    EXPECT_EQ(a.f70, c.after);
    EXPECT_EQ(shots(w), c.shoots ? 1u : 0u);
    if (c.state == 73 && c.after == 74) {
      EXPECT_EQ(a.f146, k);
      EXPECT_EQ(a.type86, 202);
      EXPECT_EQ(a.f126, 0);
      EXPECT_EQ(a.f66, kClassWizard);
      EXPECT_EQ(a.f67, 2);
    }
    if (c.state == 73 && c.after == 73) {
      // Out of reach and not awake: it preys on townsfolk.
      EXPECT_NE(thing(w.g, prey).flags & kEntHidden, 0u);
    }
    if (c.state == 74 && c.after == 73) {
      EXPECT_EQ(a.f26, 50);
      EXPECT_EQ(a.f67, 255);
      EXPECT_EQ(a.type86, 201);
    }
  }
}

TEST(SimVn2M9, Transitions) {
  enum class Setup {
    self_hit, seat_hit, resting_awake, roaming_runs_out, dead_seat, resting_hit, dies_attacking, wizard_ahead
  };
  struct Case {
    Setup setup;
    uint8_t state;      // f70 after the tick
    uint16_t target;    // f146 after (0xFFFF: the creature itself)
    int16_t f26_after;
    uint8_t f71_after;
    uint16_t sprite;
    bool eats_prey;  // a townsperson beside it is eaten (the split on prey ran)
  };
  const Case cases[] = {
      // Hit by itself: the attack pose, then back to roaming.
      {Setup::self_hit, 73, 0xFFFF, 299, 0, 202, false},
      // Hit by a seat: attacking it, target kind (3, 0).
      {Setup::seat_hit, 74, kSeatId, 299, 0, 202, false},
      // Resting and awake: waking in 50 ticks.
      {Setup::resting_awake, 73, 0, -50, 1, 201, false},
      // The hunt timer runs out: resting, and on the think tick it preys, inheriting.
      {Setup::roaming_runs_out, 73, 0, 0, 1, 201, true},
      // A dead seat target ends the attack.
      {Setup::dead_seat, 73, kSeatId, 50, 0, 201, false},
      // A resting creature that is hit takes the attack pose.
      {Setup::resting_hit, 74, kSeatId, 29, 1, 202, false},
      {Setup::dies_attacking, 76, kSeatId, 50, 0, 201, false},
      // Hunting and awake without a castle: a wizard ahead in the cone is attacked.
      {Setup::wizard_ahead, 74, kSeatId, 400, 0, 202, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("setup " + std::to_string(static_cast<int>(c.setup)));
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY + 9000), kGroundZ);
    const uint16_t n = m9(w);
    Entity& e = thing(w.g, n);
    e.f58 = 0;
    switch (c.setup) {
      case Setup::self_hit:
        e.mail0.src = n;
        e.mail0.amt = 1;
        break;
      case Setup::seat_hit:
        e.mail0.src = kSeatId;
        e.mail0.amt = 1;
        break;
      case Setup::resting_awake:
        e.f71 = 1;
        e.f26 = 0;
        e.f58 = 5;
        break;
      case Setup::roaming_runs_out:
        e.f26 = 1;
        break;
      case Setup::dead_seat:
        e.f70 = 74;
        e.f146 = kSeatId;
        w.g.seat_view[0].dead = 1;
        break;
      case Setup::resting_hit:
        e.f71 = 1;
        e.f26 = 30;
        e.mail0.src = kSeatId;
        e.mail0.amt = 1;
        break;
      case Setup::wizard_ahead:
        e.f58 = 5;
        e.f30 = e.f34 = 0;
        place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY - m9_radius() / 2), kGroundZ);
        break;
      case Setup::dies_attacking:
        e.f70 = 74;
        e.f146 = kSeatId;
        e.mail0.src = kSeatId;
        e.mail0.amt = 1000;
        break;
    }
    const uint16_t want_target = c.target == 0xFFFF ? n : c.target;
    const uint16_t prey = c.eats_prey ? prey_beside(w, n) : 0;
    ticked(w, n);
    const Entity& a = thing(w.g, n);
    EXPECT_EQ(a.f70, c.state);
    EXPECT_EQ(a.f146, want_target);
    EXPECT_EQ(a.f26, c.f26_after);
    EXPECT_EQ(a.f71, c.f71_after);
    EXPECT_EQ(a.type86, c.sprite);
    if (c.eats_prey) {
      EXPECT_NE(thing(w.g, prey).flags & kEntHidden, 0u);
    }
    if (c.setup == Setup::seat_hit) {
      EXPECT_EQ(a.f66, 3);
      EXPECT_EQ(a.f67, 0);
    }
  }
}

TEST(SimVn2M9, RestingWakesAfter50TicksAndHuntsWhileAwake) {
  World w = make_vn2_test_world();
  const uint16_t n = m9(w);
  Entity& e = thing(w.g, n);
  e.f71 = 1;
  e.f26 = -50;
  e.f58 = 0;
  for (int t = 0; t < 49; ++t) {
    thing(w.g, n).f63 = 1;
    tick_vn2_m9(w, n, {});
  }
  EXPECT_EQ(thing(w.g, n).f26, -1);
  EXPECT_EQ(thing(w.g, n).f71, 1);
  tick_vn2_m9(w, n, {});
  EXPECT_EQ(thing(w.g, n).f26, 400);
  EXPECT_EQ(thing(w.g, n).f71, 0);
  // Hunting while awake holds the timer at 400 (it counts 399 before the hold).
  thing(w.g, n).f58 = 3;
  thing(w.g, n).f63 = 1;
  tick_vn2_m9(w, n, {});
  EXPECT_EQ(thing(w.g, n).f26, 400);
}

TEST(SimVn2M9, HuntsTheNearestCastleOfAnotherOwnerFromTheList) {
  World w = make_vn2_test_world();
  const uint16_t n = m9(w);
  const uint16_t reach = static_cast<uint16_t>(m9_radius() + kCastleHalf);
  const uint16_t far = castle(w, n, static_cast<uint16_t>(reach - 10));
  const uint16_t own = castle(w, n, 100);
  thing(w.g, own).id24 = kOwner;
  const uint16_t dead = castle(w, n, static_cast<uint16_t>(reach - 20), -1);
  tick_vn2_m9(w, n, {});
  // A dead castle in the list is still the nearest; its own castle is never one.
  EXPECT_EQ(thing(w.g, n).f146, dead);
  EXPECT_EQ(thing(w.g, n).f70, 74);
  (void)far;
}

TEST(DISABLED_SimVn2M9Child, PoolScanCastle) {
  World w = make_vn2_test_world();
  const uint16_t n = m9(w);
  const uint16_t reach = static_cast<uint16_t>(m9_radius() + kCastleHalf);
  const uint16_t live = castle(w, n, static_cast<uint16_t>(reach - 10));
  castle(w, n, static_cast<uint16_t>(reach - 20), -1);
  w.g.wiz_chain.ids.clear();
  tick_vn2_m9(w, n, {});
  child_report(thing(w.g, n).f146 == live ? "live" : std::to_string(thing(w.g, n).f146));
}

TEST(SimVn2M9, PreyRosterSwitchScansThePool) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M9Child.PoolScanCastle", {{"RUV_NO_M9_PREY_ROSTER", "1"}}).out, "live\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M9Child.PoolScanCastle", {}).out, "0\n");
}

TEST(DISABLED_SimVn2M9Child, RestingHitPose) {
  World w = make_vn2_test_world();
  place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY + 9000), kGroundZ);
  const uint16_t n = m9(w);
  thing(w.g, n).f71 = 1;
  thing(w.g, n).mail0.src = kSeatId;
  thing(w.g, n).mail0.amt = 1;
  tick_vn2_m9(w, n, {});
  child_report(std::to_string(thing(w.g, n).f70) + " " + std::to_string(thing(w.g, n).type86));
}

TEST(SimVn2M9, GroundedPoseTailSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M9Child.RestingHitPose", {}).out, "74 202\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M9Child.RestingHitPose", {{"RUV_NO_M9_GROUNDED_POSE_TAIL", "1"}}).out,
            "74 201\n");
}

}  // namespace

}  // namespace vn2_mob_m9_test
