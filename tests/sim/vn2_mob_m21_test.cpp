// The model 21 water leaper: its leap stepper, its pose sprite and its roam and attack phases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/vn2/mob_m21.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m21_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;

constexpr uint8_t kM21Row = 96;
constexpr int16_t kGround = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kWaterX = 8 * 256 + 128, kWaterY = 8 * 256 + 128;
constexpr uint16_t kLandX = 60 * 256 + 128, kLandY = 60 * 256 + 128;
constexpr uint16_t kSeatId = 900;

struct Leaper {
  bool water = true;
  uint8_t state = 169;
  uint8_t sub = 0;
  int16_t f26 = 0;
  int16_t f44 = 0;
  uint8_t f68 = 64;
  int16_t above = 0;  // height above the ground
};

uint16_t leaper(World& w, const Leaper& l) {
  const uint16_t x = l.water ? kWaterX : kLandX, y = l.water ? kWaterY : kLandY;
  const uint16_t n = *place_test_vn2_mob(w, 21, kM21Row, x, y, static_cast<int16_t>(kGround + l.above));
  Entity& e = thing(w.g, n);
  e.f70 = l.state;
  e.f71 = l.sub;
  e.f26 = l.f26;
  e.f44 = static_cast<uint16_t>(l.f44);
  e.f68 = l.f68;
  e.f84 = 100;
  return n;
}

size_t splashes(const World& w) {
  size_t k = 0;
  for (const Entity& e : w.g.ent) k += e.class64 == kClassEffect && e.model65 == 5 && e.f70 == 5 ? 1 : 0;
  return k;
}

TEST(SimVn2M21, LeapStepperTable) {
  struct Case {
    Leaper in;
    uint8_t sub;
    int16_t f26;
    int16_t f44;
    int16_t above;
    bool skip;       // the next movement step is skipped
    size_t splashes;
    int16_t speed;
  };
  const Case cases[] = {
      // Waiting counts down, then sinks to the launch.
      {{.water = false, .sub = 0, .f26 = 3, .above = 100}, 0, 2, 0, 58, true, 0, 60},
      {{.water = false, .sub = 1, .f26 = 0, .above = 100}, 2, 0, 0, 58, true, 0, 60},
      {{.water = false, .sub = 2}, 3, 0, 0, 0, true, 0, 60},
      // The arc rises by its speed, which loses 42 a tick; the arc keeps the movement step.
      {{.water = false, .sub = 3, .f44 = 50, .above = 100}, 4, 0, 8, 150, false, 0, 60},
      {{.water = false, .sub = 5, .f44 = 0, .above = 300}, 5, 0, -42, 300, false, 0, 60},
      {{.water = false, .sub = 5, .f44 = -1, .above = 300}, 6, 0, -43, 299, false, 0, 60},
      // Falling: near the ground is measured before this tick's move.
      {{.water = false, .sub = 6, .f44 = -10, .above = 230}, 6, 0, -52, 220, false, 0, 60},
      {{.water = false, .sub = 6, .f44 = -10, .above = 229}, 7, 0, -52, 219, false, 0, 60},
      {{.water = false, .sub = 7, .f44 = -100, .above = 50}, 8, 0, -142, 0, true, 0, 60},
      {{.water = false, .sub = 8, .above = 50}, 9, 0, 0, 8, true, 0, 60},
      // The pause: attacking (no wait range) always waits one tick in sub-state 0.
      {{.water = false, .sub = 9, .f68 = 0}, 0, 1, 0, 0, true, 0, 60},
      // At the surface on land the sub-state clears at once; attacking walks faster.
      {{.water = false, .state = 170, .sub = 10}, 0, 0, 0, 0, false, 0, 96},
      // On water: the sub-state becomes 10 with a splash on the tick the height meets the ground.
      {{.water = true, .sub = 0, .f26 = 5, .above = 30}, 10, 4, 0, 0, true, 1, 40},
      {{.water = true, .state = 170, .sub = 8, .above = 42}, 10, 0, 0, 0, true, 1, 66},
      {{.water = true, .sub = 8, .above = 43}, 9, 0, 0, 1, true, 0, 40},
      // At the surface it stays (keeping its movement step) until it is above the water.
      {{.water = true, .sub = 10}, 10, 0, 0, 0, false, 0, 40},
      {{.water = true, .sub = 10, .above = 43}, 0, 0, 0, 1, false, 0, 40},
      // Leaving the arc over water at the ground does splash.
      {{.water = true, .sub = 7, .f44 = -100, .above = 50}, 10, 0, -142, 0, true, 1, 40},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t n = leaper(w, c.in);
    step_mob_substate(w, n);
    const Entity& e = thing(w.g, n);
    const std::string row = "sub " + std::to_string(c.in.sub) + " above " + std::to_string(c.in.above) +
                            (c.in.water ? " water" : " land");
    EXPECT_EQ(e.f71, c.sub) << row;
    EXPECT_EQ(e.f26, c.f26) << row;
    EXPECT_EQ(static_cast<int16_t>(e.f44), c.f44) << row;
    EXPECT_EQ(e.z - kGround, c.above) << row;
    EXPECT_EQ((e.flags & kEntSkipStep) != 0, c.skip) << row;
    EXPECT_EQ(splashes(w), c.splashes) << row;
    EXPECT_EQ(e.f126, c.speed) << row;
    EXPECT_EQ(e.type86, m21_substate_sprite(e.f71)) << row;
  }
}

TEST(SimVn2M21, LaunchAndRoamingPauseDraw) {
  // The launch draws an upward speed of 140..239; the roaming pause a wait of 0..63 that starts in
  // sub-state 1 when even and 0 when odd.
  for (uint32_t seed = 1; seed < 200; seed += 7) {
    World w = make_vn2_test_world();
    const uint16_t n = leaper(w, {.water = false, .sub = 4, .above = 0});
    thing(w.g, n).rand = seed;
    step_mob_substate(w, n);
    const Entity& e = thing(w.g, n);
    const int32_t speed = static_cast<int16_t>(e.f44) + 42;
    EXPECT_GE(speed, 140);
    EXPECT_LE(speed, 239);
    EXPECT_EQ(e.z - kGround, speed) << "the new speed lifts it the same tick";

    World v = make_vn2_test_world();
    const uint16_t m = leaper(v, {.water = false, .sub = 9, .f68 = 64});
    thing(v.g, m).rand = seed;
    step_mob_substate(v, m);
    const Entity& p = thing(v.g, m);
    EXPECT_GE(p.f26, 0);
    EXPECT_LE(p.f26, 63);
    EXPECT_EQ(p.f71, p.f26 % 2 == 0 ? 1 : 0) << p.f26;
  }
}

TEST(SimVn2M21, CeilingStopsTheArc) {
  World w = make_vn2_test_world({.cave = true});
  const uint16_t n = leaper(w, {.water = false, .sub = 5, .f44 = 300, .above = 500});
  // A ceiling of height 40 (1280) over the creature's cell: the arc stops at 1280 - f84.
  w.g.t.ceiling[map_cell_of(kLandX, kLandY)] = 40;
  for (uint32_t k : {1u, 256u, 257u}) w.g.t.ceiling[(map_cell_of(kLandX, kLandY) + k) & 0xFFFFu] = 40;
  step_mob_substate(w, n);
  const Entity& e = thing(w.g, n);
  EXPECT_EQ(e.z, 1280 - 100);
  EXPECT_EQ(e.f44, 0);
  EXPECT_EQ(e.f71, 5);
}

TEST(DISABLED_SimVn2M21Child, SplashPoint) {
  World w = make_vn2_test_world();
  w.g.vn2_pred_axis = {3000, 1000, 0};
  const uint16_t n = leaper(w, {.water = true, .sub = 8, .above = 10});
  step_mob_substate(w, n);
  for (const Entity& e : w.g.ent)
    if (e.class64 == kClassEffect && e.model65 == 5) child_report(std::to_string(e.x) + "," + std::to_string(e.y));
  (void)n;
}

TEST(SimVn2M21, SplashAtThePredictedAxisPointUnlessSwitched) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M21Child.SplashPoint", {}).out, "3000,1000\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M21Child.SplashPoint", {{"RUV_NO_VN2_SPLASH_PRED_AXIS", "1"}}).out,
            "2176,2176\n");
}

TEST(SimVn2M21, PhaseTable) {
  struct Case {
    uint8_t state;
    uint8_t f68;
    uint16_t f146;
    bool hit;
    int32_t life_after_mail;
    uint8_t state_after;
    uint8_t f68_after;
    bool keeps_target;
  };
  // Slot 1 is the seat-less attacker of the hit rows.
  const Case cases[] = {
      {168, 0, 7, false, 100, 169, 64, false},
      {171, 0, 7, false, 100, 169, 64, false},
      {174, 0, 7, false, 100, 174, 0, true},
      // Roaming, hit: it attacks the attacker at once.
      {169, 64, 0, true, 50, 170, 0, true},
      {169, 64, 0, true, -1, 172, 64, false},
      // Attacking a target that is not live: back to roaming, target dropped.
      {170, 0, 63, false, 100, 169, 64, false},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t attacker = *place_test_vn2_mob(w, 4, 75, 30000, 30000, kGround);
    const uint16_t n = leaper(w, {.water = false, .state = c.state, .sub = 0, .f26 = 10, .f68 = c.f68});
    Entity& e = thing(w.g, n);
    e.f146 = c.f146;
    if (c.hit) {
      e.mail0.src = attacker;
      e.mail0.amt = 100 - c.life_after_mail;
    }
    tick_vn2_m21(w, n, TickContext{});
    const Entity& a = thing(w.g, n);
    EXPECT_EQ(a.f70, c.state_after) << int(c.state);
    EXPECT_EQ(a.f68, c.f68_after) << int(c.state);
    EXPECT_EQ(a.f146 != 0, c.keeps_target) << int(c.state);
    if (c.hit && c.state_after == 170) {
      EXPECT_EQ(a.f146, attacker);
    }
  }
}

// A leaper attacking a seat: it turns toward it at its pause, shoots while within the scan radius
// on every 32nd tick and gives up (roams) once it is beyond.
TEST(SimVn2M21, AttackShootsInRangeAndRoamsBeyond) {
  const int16_t radius = vn2_mob_type_row(kM21Row)[kMobScanRadius];
  for (const bool near : {true, false}) {
    World w = make_vn2_test_world();
    const uint16_t n = leaper(w, {.water = false, .state = 170, .sub = 9, .f68 = 0});
    const uint16_t dx = near ? static_cast<uint16_t>(radius - 100) : static_cast<uint16_t>(radius + 100);
    place_test_vn2_seat(w, 0, kSeatId, static_cast<uint16_t>(kLandX + dx), kLandY, kGround);
    thing(w.g, n).f146 = kSeatId;
    thing(w.g, n).f63 = 32;
    tick_vn2_m21(w, n, TickContext{});
    const Entity& e = thing(w.g, n);
    size_t shots = 0;
    for (const Entity& s : w.g.ent) shots += s.class64 == kClassShot ? 1 : 0;
    EXPECT_EQ(e.f34, 512) << "faces east toward the seat";
    EXPECT_EQ(shots, near ? 1u : 0u);
    EXPECT_EQ(e.f70, near ? 170 : 169);
    EXPECT_EQ(e.f146, near ? kSeatId : 0);
  }
}

// The constructor's pose: sub-state 0 shows sprite 311.
TEST(SimVn2M21, ConstructorShowsThePoseSprite) {
  World w = make_vn2_test_world();
  const uint16_t n = *spawn_vn2_mob_m21(w, kLandX, kLandY, kGround);
  EXPECT_EQ(thing(w.g, n).type86, 311);
  EXPECT_EQ(thing(w.g, n).f71, 0);
  EXPECT_EQ(thing(w.g, n).f68, 64);
}

// In the test world a leaper on the shore, facing the water, leaps and splashes into it; there it
// stays at the surface (the surface sub-state ends only when it is above the water).
TEST(SimVn2M21, CycleLeapsAndSplashes) {
  World w = make_vn2_test_world();
  const uint16_t n = *spawn_vn2_mob_m21(w, 16 * 256 + 128, kWaterY, kGround);
  thing(w.g, n).f30 = 1536;
  thing(w.g, n).f34 = 1536;
  int16_t top = kGround;
  bool splashed = false;
  for (int t = 0; t < 400 && !splashed; ++t) {
    tick_vn2_mob(w, n, TickContext{});
    thing(w.g, n).f63 = static_cast<uint8_t>(thing(w.g, n).f63 + 1);
    top = std::max(top, thing(w.g, n).z);
    splashed = splashes(w) > 0;
  }
  EXPECT_TRUE(splashed);
  EXPECT_GT(top, kGround + 200) << "it leapt before it splashed";
  EXPECT_EQ(thing(w.g, n).f71, 10);
  EXPECT_EQ(thing(w.g, n).type86, 312);
  EXPECT_LT(thing(w.g, n).x, 16 * 256) << "in the water";
  for (int t = 0; t < 50; ++t) tick_vn2_mob(w, n, TickContext{});
  EXPECT_EQ(thing(w.g, n).f71, 10);
  EXPECT_EQ(splashes(w), 1u);
}

// ---- The roam in the world tick ----

// A roaming leaper of the level build turns at random only on the ticks it ends in its pause (sub-
// state 9) or at the surface (10) on a tick with f63 mod 8 = 0, by 85 to 340, and keeps its wanted
// heading on its heading. Once the seat comes within 2000 and wakes it, it takes the seat as its
// target, and only on a tick with f63 mod 64 = 0.
TEST(SimVn2M21, RoamTurnsAtItsPauseAndScansEverySixtyFourthTick) {
  World w = make_vn2_test_world();
  const uint16_t n = *ruv::test::populate_test_vn2_creature(w, 21, 8, 8);
  ASSERT_EQ(thing(w.g, n).f70, 169);
  SeatPose pose;
  const auto seat_at = [&](uint16_t x, uint16_t y) {
    place_test_vn2_seat(w, 0, kSeatId, x, y, kGround);
    pose.x = x;
    pose.y = y;
    pose.z = kGround;
  };
  seat_at(200 * 256, 200 * 256);
  int turns = 0;
  std::optional<int> attack_tick;
  for (int tick = 0; tick < 2000 && !attack_tick; ++tick) {
    if (tick == 300) seat_at(kWaterX, static_cast<uint16_t>(kWaterY - 2000));
    const Entity before = thing(w.g, n);
    ruv::test::tick_test_world(w, pose);
    const Entity& e = thing(w.g, n);
    if (e.f70 == 170) {
      attack_tick = tick;
      EXPECT_GE(tick, 300);
      EXPECT_EQ(before.f63 % 64, 0) << tick;
      EXPECT_EQ(e.f146, kSeatId);
      continue;
    }
    ASSERT_EQ(e.f70, 169) << tick;
    const bool turn_tick = e.f71 == 9 || (e.f71 == 10 && before.f63 % 8 == 0);
    const int turned = std::abs(static_cast<int16_t>(static_cast<uint16_t>((e.f30 - before.f30) & 2047) << 5) >> 5);
    EXPECT_EQ(turned != 0, turn_tick) << tick;
    if (turn_tick) {
      ++turns;
      EXPECT_GE(turned, 85) << tick;
      EXPECT_LE(turned, 340) << tick;
    }
    EXPECT_EQ(e.f34, e.f30) << tick;
  }
  EXPECT_GT(turns, 1);
  EXPECT_TRUE(attack_tick);
}

}  // namespace

}  // namespace vn2_mob_m21_test
