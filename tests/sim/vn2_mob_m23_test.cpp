// The model 23 mana-ball eater in the second game's test world: cruise, approach, grab, attack
// and the guard step, the heavy shot's pacing mask, the residue latch and one full cycle.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/mob_m23.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m23_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint8_t kEaterRow = 91;  // think word 3, scan radius 3072
constexpr uint16_t kX = 60 * 256 + 128, kY = 60 * 256 + 128;
constexpr int16_t kGround = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;

uint16_t eater(World& w, uint8_t state, uint8_t sub, int16_t timer, uint8_t tick, int16_t z) {
  const uint16_t n = *place_test_vn2_mob(w, 23, kEaterRow, kX, kY, z);
  Entity& e = thing(w.g, n);
  e.f70 = state;
  e.f71 = sub;
  e.f26 = timer;
  e.f63 = tick;
  e.f44 = 8192;
  e.f126 = e.f128 = 24;
  e.f130 = 14;
  e.f78 = 0;
  e.f80 = e.f82 = e.f84 = 384;
  return n;
}

// A mana ball of 700 mana dx east of the eater at height z, listed on the ball chain.
uint16_t ball(World& w, int dx, int16_t z) {
  const uint16_t b = *spawn_test_thing(w, kClassEffect, 39, static_cast<uint16_t>(kX + dx), kY, z);
  Entity& e = thing(w.g, b);
  e.f140 = 700;
  e.f84 = 100;
  w.g.ball_chain.ids.push_back(b);
  return b;
}

void mail(World& w, uint16_t n, uint16_t from, int32_t amount) {
  Entity& e = thing(w.g, n);
  e.f58 = 50;
  e.mail0.src = from;
  e.mail0.amt = amount;
}

struct Row {
  const char* name;
  uint8_t state, sub;
  int16_t timer;
  uint8_t tick;
  int16_t z;
  std::function<uint16_t(World&, uint16_t)> setup;  // returns the expected f146 (0xFFFF: the ball it made)
  uint8_t state_after, sub_after;
  int16_t timer_after;
  int armed = -1, saved_armed = -1;  // residue latch words after (-1: not checked)
};

TEST(SimVn2M23, Transitions) {
  const auto none = [](World&, uint16_t) { return uint16_t{0}; };
  const auto far_ball = [](World& w, uint16_t) { return ball(w, 2000, kGround); };
  const Row rows[] = {
      // Cruise: the wait ends when the timer was not positive before the step.
      {"wait ends", 184, 0, 0, 1, 8192, none, 184, 1, 0, -1, 1},
      {"wait counts", 184, 0, 5, 1, 8192, none, 184, 0, 4},
      {"pick a ball", 184, 1, 0, 1, 8192, far_ball, 184, 2, 0, 0, 0},
      {"pick nothing", 184, 1, 0, 1, 8192, none, 184, 0, 80, 0, 0},
      {"track a done ball", 184, 2, 0, 4, 8192,
       [](World& w, uint16_t n) {
         const uint16_t b = ball(w, 500, kGround);
         thing(w.g, n).f146 = b;
         thing(w.g, b).flags |= kEntHidden;
         return b;
       },
       184, 1, 0},
      {"track into reach", 184, 2, 0, 4, 8192,
       [](World& w, uint16_t n) { return thing(w.g, n).f146 = ball(w, 500, kGround); }, 185, 0, 500, 0, 0},
      {"track off the 4th tick", 184, 2, 0, 5, 8192,
       [](World& w, uint16_t n) { return thing(w.g, n).f146 = ball(w, 500, kGround); }, 184, 2, 0, -1, 1},
      // Approach.
      {"climb done", 185, 1, 0, 1, 8192, none, 184, 0, 80},
      {"approach runs out", 185, 0, 1, 1, 4000,
       [](World& w, uint16_t n) { return thing(w.g, n).f146 = ball(w, 0, kGround); }, 185, 1, 0},
      {"hover arrives", 185, 0, 100, 1, kGround + 640,
       [](World& w, uint16_t n) { return thing(w.g, n).f146 = ball(w, 0, kGround); }, 187, 0, 0},
      // Grab: a ball another holder has is not grabbed; a free one far below is lifted; one
      // within the box is absorbed.
      {"ball held by another", 187, 0, 0, 1, kGround + 2000,
       [](World& w, uint16_t n) {
         const uint16_t b = ball(w, 0, kGround);
         thing(w.g, b).flags |= 0x40;
         thing(w.g, b).f146 = 7;
         return thing(w.g, n).f146 = b;
       },
       187, 3, 0},
      {"free ball lifted", 187, 0, 0, 1, kGround + 2000,
       [](World& w, uint16_t n) { return thing(w.g, n).f146 = ball(w, 0, kGround); }, 187, 1, 63},
      {"ball absorbed", 187, 0, 0, 1, kGround,
       [](World& w, uint16_t n) { return thing(w.g, n).f146 = ball(w, 0, kGround); }, 187, 3, 0},
      {"search near", 187, 3, 0, 1, 8192, [](World& w, uint16_t) { return ball(w, 3584, kGround); }, 185, 0, 500},
      {"search far", 187, 3, 0, 1, 8192, [](World& w, uint16_t) { return ball(w, 3585, kGround); }, 185, 1, 0},
      {"search nothing", 187, 3, 0, 1, 8192, none, 185, 1, 0},
      // A lost attack target sends it to search at once.
      {"attack target lost", 186, 0, 0, 1, 2000, none, 187, 3, 0},
      // Guard step (state 187, sub-state 2 runs it alone).
      {"hit by a seat", 187, 2, 0, 1, kGround,
       [](World& w, uint16_t n) {
         place_test_vn2_seat(w, 0, kSeatId, kX + 9000, kY, kGround);
         mail(w, n, kSeatId, 5);
         return kSeatId;
       },
       186, 0, 0},
      {"hit by a creature", 187, 2, 0, 1, kGround,
       [](World& w, uint16_t n) {
         const uint16_t c = *place_test_vn2_mob(w, 4, 80, kX, kY + 9000, kGround);
         mail(w, n, c, 5);
         return uint16_t{0};
       },
       187, 2, 0},
      {"killed", 187, 2, 0, 1, kGround,
       [](World& w, uint16_t n) {
         const uint16_t c = *place_test_vn2_mob(w, 4, 80, kX, kY + 9000, kGround);
         mail(w, n, c, 500);
         return uint16_t{0};
       },
       188, 0, 0},
      {"wizard strays", 187, 2, 0, 32, kGround,
       [](World& w, uint16_t) {
         place_test_vn2_seat(w, 0, kSeatId, kX + 3000, kY, kGround);
         return kSeatId;
       },
       186, 0, 0},
      {"wizard beyond reach", 187, 2, 0, 32, kGround,
       [](World& w, uint16_t) {
         place_test_vn2_seat(w, 0, kSeatId, kX + 3072, kY, kGround);
         return uint16_t{0};
       },
       187, 2, 0},
      {"wizard at home", 187, 2, 0, 32, kGround,
       [](World& w, uint16_t) {
         place_test_vn2_seat(w, 0, kSeatId, kX + 1000, kY, kGround);
         const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, kX + 1200, kY, kGround);
         thing(w.g, c).id24 = kSeatId;
         thing(w.g, c).f80 = thing(w.g, c).f82 = 80;  // 200 away: within 80 + 121
         return uint16_t{0};
       },
       187, 2, 0},
      {"scan between beats", 187, 2, 0, 33, kGround,
       [](World& w, uint16_t) {
         place_test_vn2_seat(w, 0, kSeatId, kX + 1000, kY, kGround);
         return uint16_t{0};
       },
       187, 2, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    World w = make_vn2_test_world();
    const uint16_t n = eater(w, r.state, r.sub, r.timer, r.tick, r.z);
    const uint16_t target = r.setup(w, n);
    tick_vn2_m23(w, n, TickContext{});
    const Entity& e = thing(w.g, n);
    EXPECT_EQ(e.f70, r.state_after);
    EXPECT_EQ(e.f71, r.sub_after);
    EXPECT_EQ(e.f26, r.timer_after);
    if (r.state_after == 186 || r.sub_after == 2 || (r.state_after == 185 && r.sub_after == 0)) {
      if (target != 0) {
        EXPECT_EQ(e.f146, target);
      }
    }
    if (r.armed >= 0) {
      EXPECT_EQ(w.g.m27_v34_slot.armed, static_cast<uint32_t>(r.armed));
    }
    if (r.saved_armed >= 0) {
      EXPECT_EQ(w.g.m27_v34_slot.saved_armed, static_cast<uint32_t>(r.saved_armed));
    }
    const std::string name = r.name;
    if (name == "pick nothing") {
      EXPECT_EQ(e.f44, kGround + 1792);
    }
    if (name == "pick a ball") {
      EXPECT_EQ(e.f44, 8192);
    }
    if (name == "free ball lifted") {
      EXPECT_EQ(e.f44, 28);
      EXPECT_EQ(thing(w.g, target).f146, n);
      EXPECT_NE(thing(w.g, target).flags & 0x40u, 0u);
    }
    if (name == "ball absorbed") {
      EXPECT_EQ(e.f140, 700);
      EXPECT_NE(thing(w.g, target).flags & kEntHidden, 0u);
    }
    if (name == "ball held by another") {
      EXPECT_EQ(e.f140, 0);
    }
    if (name == "attack target lost") {
      EXPECT_EQ(e.f146, 0);
    }
    if (name == "hit by a creature") {
      EXPECT_NE(e.f40, 0);
    }
    if (name == "track off the 4th tick") {
      EXPECT_EQ(w.g.m27_v34_slot.saved_value, e.f34);
    }
  }
}

// The heavy shot is paced by f63 AND word 13: word 3 fires on every 4th tick, word 8 on the
// eight ticks whose bit 3 is clear (a modulo would fire on one).
TEST(SimVn2M23, HeavyShotFollowsTheThinkWordAsAMask) {
  struct Case {
    uint8_t row;
    std::vector<int> fired;
  };
  const Case cases[] = {{91, {0, 4, 8, 12}}, {102, {0, 1, 2, 3, 4, 5, 6, 7}}};
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, kX + 1500, kY, kGround);
    const uint16_t n = eater(w, 186, 0, 0, 0, kGround);
    thing(w.g, n).type_row = c.row;
    thing(w.g, n).f146 = kSeatId;
    std::vector<int> fired;
    for (int t = 0; t < 16; ++t) {
      size_t before = 0, after = 0;
      for (const Entity& e : w.g.ent) before += e.class64 == kClassShot ? 1 : 0;
      thing(w.g, n).f63 = static_cast<uint8_t>(t);
      tick_vn2_m23(w, n, TickContext{});
      for (const Entity& e : w.g.ent) after += e.class64 == kClassShot ? 1 : 0;
      if (after > before) fired.push_back(t);
      ASSERT_EQ(thing(w.g, n).f70, 186);
    }
    EXPECT_EQ(fired, c.fired) << "row " << int(c.row);
  }
}

TEST(DISABLED_SimVn2M23Child, LatchAndLockRow) {
  World w = make_vn2_test_world();
  const uint16_t n = eater(w, 184, 0, 5, 1, 8192);
  tick_vn2_m23(w, n, TickContext{});
  const uint16_t b = ball(w, 0, kGround);
  thing(w.g, b).act_life = 0;
  thing(w.g, b).f70 = 62;
  child_report(std::to_string(w.g.m27_v34_slot.pending) + " " + std::to_string(m23_ball_lockable(w, b)));
}

TEST(SimVn2M23, LatchAndLockSwitches) {
  const char* test = "DISABLED_SimVn2M23Child.LatchAndLockRow";
  EXPECT_EQ(run_child_test(test, {}).out, "1 1\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_M27_V34_LEVIATHAN_RESIDUE", "1"}}).out, "0 1\n");
  // The other lock test: a ball in state 62 is refused whatever its life.
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_VN2_M23_LOCK_TESTS", "1"}}).out, "1 0\n");
}

// From its constructor the eater finds the ball, hovers over it, grabs it and takes its mana,
// then searches again.
TEST(SimVn2M23, CycleEatsABall) {
  World w = make_vn2_test_world();
  const uint16_t b = ball(w, 3000, kGround);
  // A tall ball: its box reaches the eater hovering 640 above it.
  thing(w.g, b).f78 = 640;
  thing(w.g, b).f84 = 640;
  const uint16_t n = *spawn_vn2_mob_m23(w, kX, kY);
  std::vector<uint8_t> states;
  for (int t = 0; t < 1500 && (thing(w.g, b).flags & kEntHidden) == 0; ++t) {
    tick_vn2_mob(w, n, TickContext{});
    Entity& e = thing(w.g, n);
    if (states.empty() || states.back() != e.f70) states.push_back(e.f70);
    e.f63 = static_cast<uint8_t>(e.f63 + 1);
  }
  const Entity& e = thing(w.g, n);
  EXPECT_EQ(e.f140, 100 + 700) << "its own 100 and the ball's";
  EXPECT_NE(thing(w.g, b).flags & kEntHidden, 0u);
  EXPECT_EQ((std::vector<uint8_t>{184, 185, 187}), states);
  EXPECT_EQ(e.f70, 187);
  EXPECT_EQ(e.f71, 3);
}

}  // namespace

}  // namespace vn2_mob_m23_test
