// The model 20 charger: it shoots, and charges a wizard whose seat is mobilised by a debuff.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn2/mob_m20.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m20_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint8_t kM20Row = 89;
constexpr int16_t kGround = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kX = 60 * 256 + 128, kY = 60 * 256 + 128;
constexpr uint16_t kSeatId = 900;

uint16_t charger(World& w, uint8_t sub, int16_t f26 = 0) {
  const uint16_t n = *place_test_vn2_mob(w, 20, kM20Row, kX, kY, kGround, 512);
  Entity& e = thing(w.g, n);
  e.f70 = 162;
  e.f71 = sub;
  e.f26 = f26;
  e.f128 = 32;
  e.f130 = 20;
  e.f126 = 32;
  e.f63 = 0;
  return n;
}

enum class Aim : uint8_t { none, beyond_pool, seat, vaskel, creature };

size_t sounds_32(const World& w) {
  size_t k = 0;
  for (const auto& s : w.g.sounds) k += s.sound == 32 ? 1 : 0;
  return k;
}

TEST(SimVn2M20, ChargeTable) {
  struct Case {
    Aim aim;
    uint8_t sub;
    int16_t f26;
    bool debuffed;  // the target's seat (or the context seat for a vaskel) is mobilised
    int dx;         // the target's distance east
    uint8_t state_after, sub_after;
    int16_t speed;
    int16_t f26_after;
  };
  const Case cases[] = {
      // No target, or one beyond the pool: the wander, no sound.
      {Aim::none, 0, 0, false, 0, 161, 0, 32, 0},
      {Aim::beyond_pool, 0, 0, false, 0, 161, 0, 32, 0},
      // Shooting at a seat charges only when the seat is debuffed.
      {Aim::seat, 0, 0, false, 2000, 162, 0, 32, 0},
      {Aim::seat, 0, 0, true, 2000, 162, 1, 32, 0},
      // A vaskel that is no seat id: the context seat's debuff decides.
      {Aim::vaskel, 0, 0, false, 2000, 162, 0, 32, 0},
      {Aim::vaskel, 0, 0, true, 2000, 162, 1, 32, 0},
      // Any other target: the shot routine's answer (it fires within the scan radius).
      {Aim::creature, 0, 0, false, 2000, 162, 1, 32, 0},
      // The charge starts at double speed for 32 ticks (one spent this tick).
      {Aim::seat, 1, 0, false, 3000, 162, 2, 64, 31},
      // Its last tick, or a strike within 1024, ends it at full speed.
      {Aim::seat, 2, 1, false, 3000, 162, 0, 32, 0},
      {Aim::seat, 2, 20, false, 800, 162, 0, 32, 19},
      // Beyond the scan radius the chase gives up: the wander at full speed.
      {Aim::seat, 2, 20, false, 9000, 161, 2, 32, 19},
  };
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t n = charger(w, c.sub, c.f26);
    if (c.sub >= 2) thing(w.g, n).f126 = 64;
    const auto tx = static_cast<uint16_t>(kX + c.dx);
    uint16_t t = 0;
    switch (c.aim) {
      case Aim::none: break;
      case Aim::beyond_pool: t = 5000; break;
      case Aim::seat:
        place_test_vn2_seat(w, 0, kSeatId, tx, kY, kGround);
        t = kSeatId;
        break;
      case Aim::vaskel:
        t = *spawn_test_thing(w, kClassWizard, 0, tx, kY, kGround);
        thing(w.g, t).act_life = 1000;
        break;
      case Aim::creature:
        t = *place_test_vn2_mob(w, 4, 75, tx, kY, kGround);
        break;
    }
    thing(w.g, n).f146 = t;
    w.g.vn2_mobilize.assign(1, c.debuffed ? 1u : 0u);
    tick_vn2_m20(w, n, TickContext{});
    const Entity& e = thing(w.g, n);
    const std::string row = "aim " + std::to_string(static_cast<int>(c.aim)) + " sub " + std::to_string(c.sub) +
                            " dx " + std::to_string(c.dx);
    EXPECT_EQ(e.f70, c.state_after) << row;
    EXPECT_EQ(e.f71, c.sub_after) << row;
    EXPECT_EQ(e.f126, c.speed) << row;
    EXPECT_EQ(e.f26, c.f26_after) << row;
    EXPECT_EQ(sounds_32(w), c.aim == Aim::none || c.aim == Aim::beyond_pool ? 0u : 1u) << row;
  }
}

// The target id that decides the charge: by default the one read before the shot step, which a
// hit in that step replaces; switched, the new one.
TEST(DISABLED_SimVn2M20Child, HoistRow) {
  World w = make_vn2_test_world();
  const uint16_t n = charger(w, 0);
  place_test_vn2_seat(w, 0, kSeatId, kX + 2000, kY, kGround);
  thing(w.g, n).f146 = kSeatId;
  w.g.vn2_mobilize.assign(1, 1u);
  const uint16_t a = *place_test_vn2_mob(w, 4, 75, 30000, 30000, kGround);
  thing(w.g, n).mail0.src = a;
  thing(w.g, n).mail0.amt = 10;
  tick_vn2_m20(w, n, TickContext{});
  child_report(std::to_string(thing(w.g, n).f71));
}

TEST(SimVn2M20, TargetHoistSwitch) {
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M20Child.HoistRow", {}).out, "1\n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M20Child.HoistRow", {{"RUV_NO_VN2_M20_TARGET_HOIST", "1"}}).out, "0\n");
}

// In the test world a charger shooting at a seat that becomes debuffed charges and strikes it.
TEST(SimVn2M20, CycleShootThenChargeTheDebuffedSeat) {
  World w = make_vn2_test_world();
  const uint16_t n = *spawn_vn2_mob_m20(w, kX, kY, kGround);
  thing(w.g, n).f70 = 162;
  thing(w.g, n).f30 = 512;
  thing(w.g, n).f34 = 512;
  place_test_vn2_seat(w, 0, kSeatId, kX + 3000, kY, kGround);
  thing(w.g, n).f146 = kSeatId;
  w.g.vn2_mobilize.assign(1, 0u);
  bool charged = false, shot = false;
  int16_t fastest = 0;
  for (int k = 0; k < 400; ++k) {
    if (k == 100) w.g.vn2_mobilize[0] = 1;
    tick_vn2_mob(w, n, TickContext{});
    thing(w.g, n).f63 = static_cast<uint8_t>(thing(w.g, n).f63 + 1);
    for (const Entity& s : w.g.ent) shot = shot || s.class64 == kClassShot;
    if (k < 100) {
      EXPECT_EQ(thing(w.g, n).f71, 0) << k;
    }
    charged = charged || thing(w.g, n).f71 == 2;
    fastest = std::max(fastest, thing(w.g, n).f126);
  }
  EXPECT_TRUE(shot);
  EXPECT_TRUE(charged);
  EXPECT_EQ(fastest, 64);
}

}  // namespace

}  // namespace vn2_mob_m20_test
