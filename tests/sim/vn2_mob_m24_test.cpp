// The model 24 striker in the second game's test world: standing, wandering, charging, fleeing
// and its pose, and one cycle from sighting to flight.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/mob_m24.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m24_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint8_t kStrikerRow = 102;  // think word 8, scan radius 3072, cone 853
constexpr uint16_t kX = 60 * 256 + 128, kY = 60 * 256 + 128;
constexpr int16_t kGround = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;

// A seed whose entity random step after `skip` steps gives a value with (value mod 3 == 0) == want.
void seed_rand(World& w, uint16_t n, bool want, int skip = 0) {
  for (uint32_t s = 1;; ++s) {
    thing(w.g, n).rand = s;
    for (int k = 0; k < skip; ++k) step_thing_rand(w.g, n);
    const bool zero = step_thing_rand(w.g, n) % 3u == 0;
    thing(w.g, n).rand = s;
    if (zero == want) return;
  }
}

uint16_t striker(World& w, uint8_t state, uint8_t tick) {
  const uint16_t n = *place_test_vn2_mob(w, 24, kStrikerRow, kX, kY, kGround);
  Entity& e = thing(w.g, n);
  e.f70 = state;
  e.f63 = tick;
  e.f128 = 80;
  e.f130 = 24;
  e.type86 = 1;
  e.f80 = 5;
  seed_rand(w, n, false);
  return n;
}

// The seat straight ahead (north) at distance d.
void seat_ahead(World& w, int d) { place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY - d), kGround); }

void hit(World& w, uint16_t n) {
  const uint16_t c = *place_test_vn2_mob(w, 4, 80, kX + 9000, kY, kGround);
  thing(w.g, n).mail0 = {5, c, 0};
}

struct Row {
  const char* name;
  uint8_t state, tick;
  std::function<void(World&, uint16_t)> setup;
  uint8_t state_after;
  int16_t speed_after;  // f126 after the pose
  uint16_t sprite_after;
};

TEST(SimVn2M24, Transitions) {
  const auto none = [](World&, uint16_t) {};
  const Row rows[] = {
      // A hit while standing: the idle step's chase state becomes flight.
      {"stand hit", 192, 1, hit, 198, 48, 335},
      {"stand drifts to wander", 192, 8, [](World& w, uint16_t n) { seed_rand(w, n, true); }, 193, 24, 335},
      {"stand stays", 192, 8, none, 192, 0, 336},
      {"stand sees a wizard", 192, 16, [](World& w, uint16_t n) { seat_ahead(w, 1000); thing(w.g, n).f58 = 9; },
       194, 80, 335},
      {"stand asleep ignores it", 192, 16, [](World& w, uint16_t n) { seat_ahead(w, 1000); thing(w.g, n).f58 = 0; },
       192, 0, 336},
      {"wander hit flees", 193, 1, hit, 198, 48, 335},
      // The wander's heading jitter takes two steps first.
      {"wander drifts to stand", 193, 8, [](World& w, uint16_t n) { seed_rand(w, n, true, 2); }, 192, 0, 336},
      {"charge strikes within 1536", 194, 8,
       [](World& w, uint16_t n) { seat_ahead(w, 1535); thing(w.g, n).f146 = kSeatId; }, 198, 48, 335},
      {"charge out of strike reach", 194, 8,
       [](World& w, uint16_t n) { seat_ahead(w, 1537); thing(w.g, n).f146 = kSeatId; }, 194, 80, 335},
      {"revive", 195, 1, none, 193, 24, 335},
      {"flee far enough", 198, 8,
       [](World& w, uint16_t n) { seat_ahead(w, 3100); thing(w.g, n).f146 = kSeatId; }, 193, 24, 335},
      {"flee sees the wizard again", 198, 16,
       [](World& w, uint16_t n) {
         seat_ahead(w, 1000);
         thing(w.g, n).f146 = kSeatId;
         thing(w.g, n).f58 = 9;
       },
       194, 80, 335},
      {"held pose", 199, 1, none, 199, 24, 335},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    World w = make_vn2_test_world();
    const uint16_t n = striker(w, r.state, r.tick);
    r.setup(w, n);
    tick_vn2_m24(w, n, TickContext{});
    const Entity& e = thing(w.g, n);
    EXPECT_EQ(e.f70, r.state_after);
    EXPECT_EQ(e.f126, r.speed_after);
    EXPECT_EQ(e.type86, r.sprite_after);
    EXPECT_EQ(e.f80, 5) << "the pose keeps the extents";
    if (r.state_after == 194) {
      EXPECT_EQ(e.f146, kSeatId);
    }
  }
}

TEST(DISABLED_SimVn2M24Child, PoseRow) {
  World w = make_vn2_test_world();
  const uint16_t n = striker(w, 192, 1);
  thing(w.g, n).type86 = 336;
  m24_pose_sprite(w, n);
  const uint16_t stand_half = thing(w.g, n).f80;
  thing(w.g, n).f70 = 194;
  m24_pose_sprite(w, n);
  hit(w, n);
  thing(w.g, n).f70 = 193;
  tick_vn2_m24(w, n, TickContext{});
  child_report(std::to_string(stand_half) + " " + std::to_string(thing(w.g, n).type86) + " " +
               std::to_string(thing(w.g, n).f70));
}

TEST(SimVn2M24, PoseAndChargeSwitches) {
  const char* test = "DISABLED_SimVn2M24Child.PoseRow";
  // Default: standing keeps the extents, charging shows sprite 335, a wandering hit flees.
  EXPECT_EQ(run_child_test(test, {}).out, "5 335 198\n");
  // Plain sprites: standing takes sprite 336's half sizes ((2 * 336 + 64) / 2), charging sets the
  // speed only.
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_VN2_M24_POSE_PLAIN_SPRITE", "1"}}).out, "368 336 198\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_VN2_M24_IDLE_ELSE_FORCES_CHARGE", "1"}}).out, "5 335 194\n");
}

// Standing, it sees the wizard ahead, charges, strikes once and runs.
TEST(SimVn2M24, CycleChargesStrikesAndFlees) {
  World w = make_vn2_test_world();
  seat_ahead(w, 2500);
  const uint16_t n = *spawn_vn2_mob_m24(w, kX, kY, kGround);
  Entity& e = thing(w.g, n);
  e.f70 = 192;
  e.f30 = e.f34 = 0;
  e.f63 = 16;
  seed_rand(w, n, false);
  std::vector<uint8_t> states;
  for (int t = 0; t < 400; ++t) {
    tick_vn2_mob(w, n, TickContext{});
    Entity& e = thing(w.g, n);
    if (e.f70 != 192 && e.f70 != 193 && (states.empty() || states.back() != e.f70)) states.push_back(e.f70);
    if (e.f70 == 198) break;
    e.f63 = static_cast<uint8_t>(e.f63 + 1);
  }
  EXPECT_EQ((std::vector<uint8_t>{194, 198}), states);
}

// The striker standing on a scan tick, awake by the seat 4000 behind it (south), with wizard-class
// things ahead (north) inside its reach, and one world tick: where it charges, or "none". Ahead, by
// distance: an invisible one (500), a dead one (800), a castle knocked down to tier 0 that finishes
// in the walk before the striker's step (1100), a scenery thing (1400) and a live one (2000).
TEST(DISABLED_SimVn2M24Child, SightThroughTheWorldTick) {
  World w = make_vn2_test_world();
  const uint16_t castle = *spawn_test_thing(w, kClassWizard, 2, kX, static_cast<uint16_t>(kY - 1100), kGround);
  Entity& c = thing(w.g, castle);
  c.f70 = 6;  // hit
  c.f26 = 0;
  c.max_life = c.act_life = 1000;
  const uint16_t n = striker(w, 192, 16);
  ASSERT_LT(castle, n);
  const uint16_t invisible = *spawn_test_thing(w, kClassWizard, 4, kX, static_cast<uint16_t>(kY - 500), kGround);
  thing(w.g, invisible).flags |= kEntInvisible;
  const uint16_t dead = *spawn_test_thing(w, kClassWizard, 4, kX, static_cast<uint16_t>(kY - 800), kGround);
  thing(w.g, dead).act_life = -1;
  spawn_test_thing(w, kClassScenery, 1, kX, static_cast<uint16_t>(kY - 1400), kGround);
  const uint16_t live = *spawn_test_thing(w, kClassWizard, 4, kX, static_cast<uint16_t>(kY - 2000), kGround);
  place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY + 4000), kGround);
  SeatPose pose;
  pose.x = kX;
  pose.y = static_cast<uint16_t>(kY + 4000);
  pose.z = kGround;
  SeatTickEntry entry;
  entry.drive.pose = &pose;
  world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  const Entity& e = thing(w.g, n);
  const uint16_t t = e.f146;
  const char* name = t == live        ? "live"
                     : t == castle    ? "castle"
                     : t == dead      ? "dead"
                     : t == invisible ? "invisible"
                                      : "other";
  child_report(e.f70 == 194 ? name : "none");
}

// The creature target scan's second step: the wizard list by default, in which the castle that
// finished in this walk is still listed; with RUV_NO_VN2_CLASS3_SCAN_ROSTER set, the pool walk,
// which takes only live, visible class 3 things without the done flag.
TEST(SimVn2M24, SightByTheWizardListOrThePoolWalk) {
  const char* test = "DISABLED_SimVn2M24Child.SightThroughTheWorldTick";
  EXPECT_EQ(run_child_test(test, {}).out, "castle\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_VN2_CLASS3_SCAN_ROSTER", "1"}}).out, "live\n");
}

}  // namespace

}  // namespace vn2_mob_m24_test
