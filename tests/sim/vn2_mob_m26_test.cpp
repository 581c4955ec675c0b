// The model 26 mana leech in the second game's test world: the drain and theft lists it writes for
// the world tick, the world random word it steps, and how it gives up a chase.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/mob_m26.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m26_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::spawn_test_thing;

constexpr uint8_t kLeechRow = 99;  // think word 40, scan radius 3584
constexpr uint16_t kX = 60 * 256 + 128, kY = 60 * 256 + 128;
constexpr int16_t kGround = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;

// A world random seed whose next step gives r mod 63 == want.
uint32_t world_seed_for(uint32_t want) {
  for (uint32_t s = 1;; ++s)
    if ((s * 9377u + 9439u) % 63u == want) return s;
}

uint16_t leech(World& w, uint8_t state, uint8_t tick) {
  const uint16_t n = *place_test_vn2_mob(w, 26, kLeechRow, kX, kY, kGround);
  Entity& e = thing(w.g, n);
  e.f70 = state;
  e.f63 = tick;
  e.f128 = 60;
  e.f130 = 25;
  // A chasing leech drains at its fast speed with bit 23 clear.
  if (state == 210) {
    e.f126 = 60;
  } else {
    e.flags |= kLeechIdle;
  }
  return n;
}

void seat_at(World& w, int dx) { place_test_vn2_seat(w, 0, kSeatId, static_cast<uint16_t>(kX + dx), kY, kGround); }

uint16_t wizard_at(World& w, uint8_t model, int dx) {
  const uint16_t k = *spawn_test_thing(w, kClassWizard, model, static_cast<uint16_t>(kX + dx), kY, kGround);
  thing(w.g, k).act_life = 10;
  return k;
}

struct Row {
  const char* name;
  uint8_t state, tick;
  std::function<uint16_t(World&, uint16_t)> setup;  // the target id
  uint32_t seed_want;                                // r mod 63 of the world's next step
  uint8_t state_after;
  uint32_t drain;    // seat 0's drain row after
  bool leech_set;    // vn2_rival_leech = the target
  bool rand_steps;   // the world random word stepped
  int steal_hand;    // the hand of a queued theft, 0 none
};

TEST(SimVn2M26, Transitions) {
  const auto chase_seat = [](int dx) {
    return [dx](World& w, uint16_t n) {
      seat_at(w, dx);
      return thing(w.g, n).f146 = kSeatId;
    };
  };
  const Row rows[] = {
      {"drain between checks", 210, 1, chase_seat(1000), 4, 210, 14, true, false, 0},
      // At 2047 a theft may be asked (r 4: hand 1, r 5: hand 2); at 2048 it only drains.
      {"theft of hand 1 at 2047", 210, 4, chase_seat(2047), 4, 210, 14, true, true, 1},
      {"theft of hand 2", 210, 4, chase_seat(1000), 5, 210, 14, true, true, 2},
      {"no theft on 6", 210, 4, chase_seat(1000), 6, 210, 14, true, true, 0},
      {"no check at 2048", 210, 4, chase_seat(2048), 4, 210, 14, true, false, 0},
      {"a vaskel: roll, no theft", 210, 4,
       [](World& w, uint16_t n) { return thing(w.g, n).f146 = wizard_at(w, 0, 1000); }, 4, 210, 0, true, true, 0},
      {"a rival wizard: no roll", 210, 4,
       [](World& w, uint16_t n) { return thing(w.g, n).f146 = wizard_at(w, 1, 1000); }, 4, 210, 0, true, false, 0},
      {"beyond the scan radius", 210, 4, chase_seat(3585), 4, 209, 14, true, false, 0},
      {"dead seat", 210, 4,
       [](World& w, uint16_t n) {
         seat_at(w, 1000);
         w.g.seat_view[0].dead = w.g.seat_view[0].dead_copy = 1;
         return thing(w.g, n).f146 = kSeatId;
       },
       4, 209, 0, false, false, 0},
      {"not a wizard", 210, 4,
       [](World& w, uint16_t n) { return thing(w.g, n).f146 = *place_test_vn2_mob(w, 4, 80, kX + 900, kY, kGround); },
       4, 209, 0, false, false, 0},
      {"killed", 210, 4,
       [](World& w, uint16_t n) {
         seat_at(w, 1000);
         thing(w.g, n).f146 = kSeatId;
         thing(w.g, n).mail0 = {500, kSeatId, 0};
         return uint16_t{0};
       },
       4, 212, 0, false, false, 0},
      {"wander hit starts the chase", 209, 1,
       [](World& w, uint16_t n) {
         seat_at(w, 1000);
         thing(w.g, n).mail0 = {5, kSeatId, 0};
         return uint16_t{0};
       },
       4, 210, 0, false, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    World w = make_vn2_test_world();
    w.g.vn2_player_drain.assign(w.g.human_tag.size(), 0);
    const uint16_t n = leech(w, r.state, r.tick);
    const uint16_t target = r.setup(w, n);
    w.g.rand = world_seed_for(r.seed_want);
    const uint32_t seed = w.g.rand;
    tick_vn2_m26(w, n, TickContext{});
    const Entity& e = thing(w.g, n);
    EXPECT_EQ(e.f70, r.state_after);
    EXPECT_EQ(w.g.vn2_player_drain[0], r.drain);
    EXPECT_EQ(w.g.vn2_rival_leech, r.leech_set ? target : 0u);
    EXPECT_EQ(w.g.rand != seed, r.rand_steps);
    if (r.steal_hand == 0) {
      EXPECT_TRUE(w.g.vn2_steal_mail.empty());
    } else {
      ASSERT_EQ(w.g.vn2_steal_mail.size(), 1u);
      EXPECT_EQ(w.g.vn2_steal_mail[0].id, n);
      EXPECT_EQ(w.g.vn2_steal_mail[0].value, r.steal_hand);
    }
    // Draining: bit 23 clear and the fast speed; otherwise no target, bit 23, the slow speed.
    const bool draining = e.f70 == 210;
    EXPECT_EQ((e.flags & kLeechIdle) == 0, draining);
    EXPECT_EQ(e.f126, draining ? 60 : 25);
    if (!draining) {
      EXPECT_EQ(e.f146, 0);
    }
    if (r.state == 209) {
      EXPECT_EQ(e.f146, kSeatId);
    }
  }
}

// Chasing a seat at arm's length, the leech owes the seat 14 mana each tick and, over a run of
// ticks, queues thefts of both hands; every 4th tick steps the world random word once.
TEST(SimVn2M26, CycleQueuesThefts) {
  World w = make_vn2_test_world();
  w.g.vn2_player_drain.assign(w.g.human_tag.size(), 0);
  seat_at(w, 600);
  const uint16_t n = *spawn_vn2_mob_m26(w, kX, kY, kGround);
  Entity& e = thing(w.g, n);
  e.f70 = 210;
  e.f146 = kSeatId;
  e.f126 = 0;
  e.f128 = 0;  // it keeps its distance
  e.f63 = 0;
  std::vector<uint8_t> hands;
  uint32_t rand = w.g.rand;
  for (int t = 0; t < 2000; ++t) {
    tick_vn2_mob(w, n, TickContext{});
    for (const SeatMailRow& m : w.g.vn2_steal_mail) hands.push_back(m.value);
    w.g.vn2_steal_mail.clear();
    const bool stepped = w.g.rand != rand;
    ASSERT_EQ(stepped, t % 4 == 0) << t;
    rand = w.g.rand;
    thing(w.g, n).f63 = static_cast<uint8_t>(thing(w.g, n).f63 + 1);
  }
  EXPECT_EQ(w.g.vn2_player_drain[0], 2000u * 14u);
  EXPECT_NE(std::count(hands.begin(), hands.end(), 1), 0);
  EXPECT_NE(std::count(hands.begin(), hands.end(), 2), 0);
  EXPECT_EQ(thing(w.g, n).f70, 210);
}

}  // namespace

}  // namespace vn2_mob_m26_test
