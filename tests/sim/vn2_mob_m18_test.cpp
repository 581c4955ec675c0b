// The model 18 watcher: its behaviour codes, the watch, the attack's sub-states and its cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/vn2/mob_m18.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m18_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;

constexpr uint8_t kM18Row = 86;
constexpr int16_t kGround = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kX = 60 * 256 + 128, kY = 60 * 256 + 128;
constexpr uint16_t kSeatId = 900;

uint16_t watcher(World& w, uint8_t state, uint8_t sub, int16_t f26) {
  const uint16_t n = *place_test_vn2_mob(w, 18, kM18Row, kX, kY, kGround, 512);
  Entity& e = thing(w.g, n);
  e.f70 = state;
  e.f71 = sub;
  e.f26 = f26;
  return n;
}

// An attacker (a townsperson) whose mail of `amount` waits in the watcher's slot 0.
uint16_t mail_hit(World& w, uint16_t n, int32_t amount) {
  const uint16_t a = *place_test_vn2_mob(w, 4, 75, 30000, 30000, kGround);
  thing(w.g, n).mail0.src = a;
  thing(w.g, n).mail0.amt = amount;
  return a;
}

size_t shots(const World& w) {
  size_t k = 0;
  for (const Entity& e : w.g.ent) k += e.class64 == kClassShot ? 1 : 0;
  return k;
}

TEST(SimVn2M18, BehaviourCodeTable) {
  struct Case {
    uint8_t code;
    uint8_t sub;
    uint8_t state;
    int16_t low, high;  // the timer's range; low = high = -5 keeps the old -5 without a draw
  };
  const Case cases[] = {
      {0, 0, 144, 400, 799}, {0, 1, 144, 60, 119}, {0, 2, 144, -5, -5},   {1, 0, 145, 400, 799},
      {1, 7, 145, 400, 799}, {2, 0, 146, 200, 399}, {2, 1, 146, 10, 10},   {2, 2, 146, 12, 12},
      {2, 3, 146, 14, 14},   {2, 4, 146, -5, -5},   {3, 0, 147, -5, -5},   {200, 1, 88, -5, -5},
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 77u, 4000u, 65535u}) {
      World w = make_vn2_test_world();
      const uint16_t n = watcher(w, 150, 9, -5);
      thing(w.g, n).rand = seed;
      set_mob_behaviour(w, n, c.code, c.sub);
      const Entity& e = thing(w.g, n);
      const std::string row = std::to_string(c.code) + "," + std::to_string(c.sub);
      EXPECT_EQ(e.f70, c.state) << row;
      EXPECT_EQ(e.f71, c.sub) << row;
      EXPECT_GE(e.f26, c.low) << row;
      EXPECT_LE(e.f26, c.high) << row;
      const bool drawn = c.low != c.high;
      EXPECT_EQ(e.rand != seed, drawn) << row << ": one random step only for a drawn timer";
    }
  }
}

TEST(SimVn2M18, WatchAndAttackTable) {
  struct Case {
    uint8_t state, sub;
    int16_t f26;
    bool seat_near;   // a live seat target 1000 east (else none)
    int32_t hit;      // mail amount (0 none)
    bool think;       // f63 = 0 (else 1)
    uint8_t state_after, sub_after;
    int16_t low, high;
    bool has_target;
  };
  const Case cases[] = {
      // Start: the watch with a fresh timer.
      {147, 0, 0, false, 0, true, 144, 0, 400, 799, false},
      // The watch counts down to the wander; asleep it does not scan.
      {144, 0, 1, false, 0, true, 145, 0, 400, 799, false},
      {144, 0, 5, false, 0, true, 144, 0, 4, 4, false},
      // A watched target that is gone: back to sub-state 0, fresh timer, no target.
      {144, 1, 30, false, 0, true, 144, 0, 400, 799, false},
      // A hit while watching starts the attack at once, on the attacker.
      {144, 0, 30, false, 10, true, 146, 0, 200, 399, true},
      // A hit while wandering turns to watch it.
      {145, 0, 30, false, 10, true, 144, 1, 60, 119, true},
      // Turning in, hit: the timer drops by 47; below 0 it fires.
      {146, 0, 100, true, 10, true, 146, 0, 53, 53, true},
      {146, 0, 40, true, 10, true, 146, 1, 10, 10, true},
      // Firing: the last tick pauses; a target that is not live (a free slot, kept) pauses on a think
      // tick.
      {146, 1, 1, true, 0, true, 146, 2, 12, 12, true},
      {146, 1, 5, false, 0, true, 146, 2, 12, 12, true},
      {146, 1, 5, false, 0, false, 146, 1, 4, 4, true},
      // The pause turns away; turning away ends in the wander.
      {146, 2, 1, true, 0, true, 146, 3, 14, 14, true},
      {146, 3, 0, true, 0, true, 145, 0, 400, 799, true},
      {146, 4, 7, true, 0, true, 146, 4, 7, 7, true},
      // Dying.
      {144, 0, 30, false, 1000, true, 148, 0, 30, 30, false},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t n = watcher(w, c.state, c.sub, c.f26);
    if (c.seat_near) {
      place_test_vn2_seat(w, 0, kSeatId, kX + 1000, kY, kGround);
      thing(w.g, n).f146 = kSeatId;
    } else if (c.sub != 0) {
      thing(w.g, n).f146 = 63;  // a free slot
    }
    thing(w.g, n).f63 = c.think ? 0 : 1;
    const uint16_t attacker = c.hit != 0 ? mail_hit(w, n, c.hit) : 0;
    tick_vn2_m18(w, n, TickContext{});
    const Entity& e = thing(w.g, n);
    const std::string row = std::to_string(c.state) + "/" + std::to_string(c.sub) + " f26 " + std::to_string(c.f26);
    EXPECT_EQ(e.f70, c.state_after) << row;
    EXPECT_EQ(e.f71, c.sub_after) << row;
    EXPECT_GE(e.f26, c.low) << row;
    EXPECT_LE(e.f26, c.high) << row;
    EXPECT_EQ(e.f146 != 0, c.has_target) << row;
    if (attacker != 0 && c.hit < 100) {
      EXPECT_EQ(e.f146, attacker) << row;
    }
    if (c.hit >= 100) {
      EXPECT_EQ(e.f38, attacker) << row;
    }
    EXPECT_EQ(e.z, kGround) << row;
  }
}

TEST(SimVn2M18, FiringFacesTheTargetAndShootsOnThinkTicks) {
  World w = make_vn2_test_world();
  const uint16_t n = watcher(w, 146, 1, 5);
  place_test_vn2_seat(w, 0, kSeatId, kX, kY - 1000, kGround);
  thing(w.g, n).f146 = kSeatId;
  thing(w.g, n).f63 = 0;
  tick_vn2_m18(w, n, TickContext{});
  EXPECT_EQ(thing(w.g, n).f30, 0) << "a full turn north toward the seat";
  EXPECT_GT(shots(w), 0u);
  EXPECT_EQ(thing(w.g, n).f71, 1);
}

TEST(SimVn2M18, TurningAwayTurnsSixTicks) {
  World w = make_vn2_test_world();
  const uint16_t n = watcher(w, 146, 3, 14);
  for (int t = 0; t < 15; ++t) tick_vn2_m18(w, n, TickContext{});
  EXPECT_EQ(thing(w.g, n).f30, (512 + 6 * 170) & 2047);
  EXPECT_EQ(thing(w.g, n).f34, thing(w.g, n).f30);
  EXPECT_EQ(thing(w.g, n).f70, 145);
}

TEST(DISABLED_SimVn2M18Child, HitWhileWatching) {
  World w = make_vn2_test_world();
  const uint16_t n = watcher(w, 144, 0, 30);
  thing(w.g, n).f146 = 7;
  mail_hit(w, n, 10);
  tick_vn2_m18(w, n, TickContext{});
  child_report(std::to_string(thing(w.g, n).f70) + " " + std::to_string(thing(w.g, n).f146));
}

TEST(SimVn2M18, HitTargetLatchSwitch) {
  World w = make_vn2_test_world();
  const uint16_t n = watcher(w, 144, 0, 30);
  const uint16_t attacker = mail_hit(w, n, 10);
  (void)n;
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M18Child.HitWhileWatching", {}).out,
            "146 " + std::to_string(attacker) + "\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M18Child.HitWhileWatching", {{"RUV_NO_M18_HIT_TARGET_LATCH", "1"}}).out,
            "146 7\n");
}

// Watching in sub-state 2 (or with no target): by default the watch waits; with the guard switched
// off the missing target sends it back to sub-state 0.
TEST(DISABLED_SimVn2M18Child, WatchGuard) {
  World w = make_vn2_test_world();
  const uint16_t n = watcher(w, 144, 2, 30);
  tick_vn2_m18(w, n, TickContext{});
  child_report(std::to_string(thing(w.g, n).f71) + " " + std::to_string(thing(w.g, n).f26 >= 400));
}

TEST(SimVn2M18, WatchGuardSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M18Child.WatchGuard", {}).out, "2 0\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M18Child.WatchGuard", {{"RUV_NO_VN2_M18_WATCH_UNGUARDED", "1"}}).out,
            "0 1\n");
}

// A watched seat beyond the scan radius is dropped; within it the watcher turns toward it by 22.
TEST(SimVn2M18, WatchRadius) {
  const int16_t radius = vn2_mob_type_row(kM18Row)[kMobScanRadius];
  for (const int extra : {-1, 0}) {
    World w = make_vn2_test_world();
    const uint16_t n = watcher(w, 144, 1, 100);
    place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY + radius + extra), kGround);
    thing(w.g, n).f146 = kSeatId;
    tick_vn2_m18(w, n, TickContext{});
    const Entity& e = thing(w.g, n);
    if (extra < 0) {
      EXPECT_EQ(e.f146, kSeatId);
      EXPECT_EQ(e.f30, 512 + 22) << "turns toward the seat (south) by 22";
      EXPECT_EQ(e.f34, 1024);
    } else {
      EXPECT_EQ(e.f146, 0);
      EXPECT_EQ(e.f71, 0);
      EXPECT_GE(e.f26, 400);
    }
  }
}

// In the world tick a watcher keeps watching a target by its position alone: a creature that
// died 1000 east is still watched (the watcher turns toward it), one past the pool's end is
// dropped. With RUV_NO_VN2_M18_WATCH_UNGUARDED the target must be live: the dead one is dropped too.
std::string watch_in_the_world_tick() {
  std::string out;
  for (const bool beyond_the_pool : {false, true}) {
    World w = make_vn2_test_world();
    SeatPose pose;
    pose.x = pose.y = 200 * 256;
    place_test_vn2_seat(w, 0, kSeatId, pose.x, pose.y, kGround);
    const uint16_t n = watcher(w, 144, 1, 100);
    const uint16_t dead = *place_test_vn2_mob(w, 3, 62, kX + 1000, kY, kGround);
    thing(w.g, dead).act_life = -1;
    thing(w.g, dead).f70 = 29;
    thing(w.g, dead).f63 = 1;
    thing(w.g, n).f34 = 0;
    thing(w.g, n).f146 = beyond_the_pool ? static_cast<uint16_t>(w.g.ent.size()) : dead;
    ruv::test::tick_test_world(w, pose);
    const Entity& e = thing(w.g, n);
    out += (e.f146 != 0 ? "kept" : "dropped") + std::string(e.f34 == 512 ? " facing " : " ");
  }
  return out;
}

TEST(DISABLED_SimVn2M18Child, WatchInTheWorldTick) { child_report(watch_in_the_world_tick()); }

TEST(SimVn2M18, WatchedTargetByPositionOrByLife) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M18Child.WatchInTheWorldTick", {}).out, "kept facing dropped \n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M18Child.WatchInTheWorldTick", {{"RUV_NO_VN2_M18_WATCH_UNGUARDED", "1"}}).out,
            "dropped dropped \n");
}

// In the test world an awake watcher sees a seat, attacks, fires, pauses, turns away and wanders.
TEST(SimVn2M18, CycleWatchAttackWander) {
  World w = make_vn2_test_world();
  const uint16_t n = *spawn_vn2_mob_m18(w, kX, kY, kGround);
  thing(w.g, n).f30 = 512;
  thing(w.g, n).f34 = 512;
  thing(w.g, n).f58 = 1000;
  place_test_vn2_seat(w, 0, kSeatId, kX + 1500, kY, kGround);
  std::set<std::pair<int, int>> seen;
  size_t fired = 0;
  for (int t = 0; t < 2000 && thing(w.g, n).f70 != 145; ++t) {
    tick_vn2_mob(w, n, TickContext{});
    thing(w.g, n).f63 = static_cast<uint8_t>(thing(w.g, n).f63 + 1);
    seen.insert({thing(w.g, n).f70, thing(w.g, n).f71});
    fired = std::max(fired, shots(w));
  }
  for (const auto& s : {std::pair{144, 1}, {146, 0}, {146, 1}, {146, 2}, {146, 3}, {145, 0}})
    EXPECT_TRUE(seen.count(s)) << s.first << "/" << s.second;
  EXPECT_GT(fired, 0u);
}

}  // namespace

}  // namespace vn2_mob_m18_test
