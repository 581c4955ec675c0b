// The model 25 castle raider in the second game's test world: the raid machine, the split at its
// death (with the creature total counting the children made), the after-death credit and one
// cycle from a killing blow to children marching on the killer's castle.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/mob_m25.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m25_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint8_t kRaiderRow = 92;
constexpr uint16_t kX = 60 * 256 + 128, kY = 60 * 256 + 128;
constexpr int16_t kGround = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;
constexpr uint16_t kOwner = 600;

uint16_t raider(World& w, uint8_t state, uint8_t sub, uint8_t tick) {
  const uint16_t n = *place_test_vn2_mob(w, 25, kRaiderRow, kX, kY, kGround);
  Entity& e = thing(w.g, n);
  e.f70 = state;
  e.f71 = sub;
  e.f63 = tick;
  e.f44 = 1000;
  e.f128 = 60;
  e.f80 = e.f82 = 32;
  e.type86 = 313;
  e.id24 = kOwner;
  return n;
}

// Seat 0 with the id kSeatId at (x, y) and its castle, registered for its wizard, dx east of the
// raider with half extents 100.
uint16_t seat_with_castle(World& w, int dx) {
  place_test_vn2_seat(w, 0, kSeatId, kX + 5000, kY, kGround);
  const uint16_t c = *spawn_test_thing(w, kClassWizard, 2, static_cast<uint16_t>(kX + dx), kY, kGround);
  Entity& k = thing(w.g, c);
  k.id24 = kSeatId;
  k.f80 = k.f82 = 100;
  k.act_life = 1000;
  w.g.castle_reg[seat_wizard_number(w, 0)] = c;
  return c;
}

struct Row {
  const char* name;
  uint8_t state, sub, tick;
  std::function<void(World&, uint16_t)> setup;
  uint8_t state_after, sub_after;
  int16_t timer_after;  // f26 (-999: not checked)
};

TEST(SimVn2M25, RaidTransitions) {
  const auto none = [](World&, uint16_t) {};
  const auto after_seat = [](int castle_dx) {
    return [castle_dx](World& w, uint16_t n) {
      seat_with_castle(w, castle_dx);
      thing(w.g, n).f38 = kSeatId;
      thing(w.g, n).f146 = kSeatId;
    };
  };
  const Row rows[] = {
      {"appear", 200, 1, 1, none, 200, 2, 51},
      {"spin ends", 200, 2, 1, [](World& w, uint16_t n) { thing(w.g, n).f26 = 0; }, 200, 3, -1},
      {"choose without a wizard", 200, 3, 1, none, 200, 8, 100},
      {"choose a wizard with a castle", 200, 3, 1, after_seat(3000), 200, 5, -999},
      {"choose a wizard without a castle", 200, 3, 1,
       [](World& w, uint16_t n) {
         place_test_vn2_seat(w, 0, kSeatId, kX + 5000, kY, kGround);
         thing(w.g, n).f38 = kSeatId;
       },
       200, 4, -999},
      {"wait ends", 200, 4, 1, none, 200, 3, -1},
      {"march reaches the castle", 200, 5, 8, after_seat(131), 200, 6, -999},
      {"march off the 8th tick", 200, 5, 9, after_seat(131), 200, 5, -999},
      {"march loses the castle", 200, 5, 1, [](World& w, uint16_t n) { thing(w.g, n).f146 = kSeatId; }, 200, 3, -999},
      {"raid touching", 200, 6, 1, after_seat(131), 200, 7, -999},
      {"raid out of touch", 200, 7, 1, after_seat(133), 200, 5, -999},
      {"expire ends", 200, 8, 1, none, 204, 8, -1},
      {"life span ends", 200, 5, 1, [](World& w, uint16_t n) { thing(w.g, n).f44 = 1; }, 204, 5, -999},
      {"killed marching", 200, 5, 1,
       [](World& w, uint16_t n) { thing(w.g, n).mail0 = {500, kSeatId, 0}; }, 204, 5, -999},
      // No intake while appearing or spinning: the life stays full.
      {"spin ignores mail", 200, 2, 1,
       [](World& w, uint16_t n) {
         thing(w.g, n).f26 = 30;
         thing(w.g, n).mail0 = {500, kSeatId, 0};
       },
       200, 2, 29},
      {"follow state", 203, 0, 1, none, 201, 0, -999},
      {"leftover state rejoins", 207, 4, 1, none, 200, 3, -999},
      {"leftover state idle", 207, 0, 1, none, 207, 0, -999},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    World w = make_vn2_test_world();
    const uint16_t n = raider(w, r.state, r.sub, r.tick);
    r.setup(w, n);
    tick_vn2_m25(w, n, TickContext{});
    const Entity& e = thing(w.g, n);
    EXPECT_EQ(e.f70, r.state_after);
    EXPECT_EQ(e.f71, r.sub_after);
    if (r.timer_after != -999) {
      EXPECT_EQ(e.f26, r.timer_after);
    }
    const std::string name = r.name;
    if (name == "choose a wizard without a castle") {
      EXPECT_GE(e.f26, 100);
      EXPECT_LT(e.f26, 200);
    }
    if (name == "raid touching") {
      EXPECT_EQ(thing(w.g, w.g.castle_reg[seat_wizard_number(w, 0)]).mail0.amt, 60);
      EXPECT_EQ(e.f126, e.f128) << "the first raid tick sets the speed";
    }
    if (name == "spin ignores mail") {
      EXPECT_EQ(e.act_life, 100);
      EXPECT_EQ(e.mail0.src, 0);
      EXPECT_EQ(e.f126, e.f128 + 50);
    }
    if (name == "killed marching") {
      EXPECT_EQ(e.f38, kSeatId);
    }
  }
}

// A raider without a wizard expires 101 ticks after it chose; the spin turns f34 by 256 while the
// timer is at least 14, keeping the low byte.
TEST(SimVn2M25, ExpiryAndSpin) {
  {
    World w = make_vn2_test_world();
    const uint16_t n = raider(w, 200, 3, 1);
    int ticks = 0;
    for (; ticks < 300 && thing(w.g, n).f70 == 200; ++ticks) tick_vn2_m25(w, n, TickContext{});
    EXPECT_EQ(ticks, 102) << "the choice, then 101 ticks of sub-state 8";
  }
  World w = make_vn2_test_world();
  const uint16_t n = raider(w, 200, 1, 1);
  thing(w.g, n).f34 = 300;
  std::vector<int> headings;
  for (int t = 0; t < 8; ++t) {
    tick_vn2_m25(w, n, TickContext{});
    headings.push_back(thing(w.g, n).f34);
  }
  EXPECT_EQ(headings, (std::vector<int>{556, 812, 1068, 1324, 1580, 1836, 44, 300}));
}

// Water: sprite 314 and the slow swim; back on land sprite 313 and speed 60.
TEST(SimVn2M25, SpriteFollowsTheGround) {
  struct Case {
    uint16_t x;
    uint16_t sprite_before;
    uint16_t sprite_after;
    int16_t fast_after;
  };
  const Case cases[] = {{5 * 256, 313, 314, 35}, {kX, 314, 313, 60}, {kX, 313, 313, 60}};
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    const uint16_t n = raider(w, 200, 4, 1);
    thing(w.g, n).f26 = 50;
    move_thing(w, n, c.x, 5 * 256, kGround);
    thing(w.g, n).type86 = c.sprite_before;
    thing(w.g, n).f128 = 1;
    tick_vn2_m25(w, n, TickContext{});
    EXPECT_EQ(thing(w.g, n).type86, c.sprite_after) << c.x;
    EXPECT_EQ(thing(w.g, n).f128, c.fast_after) << c.x;
  }
}

// The split: three children share the mana exactly; the creature total grows by 3 whether the pool
// had room for three children, fewer or none.
TEST(SimVn2M25, SplitSharesManaAndCountsThree) {
  struct Case {
    int32_t mana;
    size_t free_slots;  // 0: as many as the pool has
    std::vector<int32_t> shares;
    uint32_t total_added;
    bool scattered;
  };
  const Case cases[] = {
      {1000, 0, {333, 333, 334}, 3, false},
      {-7, 0, {-2, -2, -3}, 3, false},
      {1000, 2, {333, 333}, 3, false},
      {1000, 1, {}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mana) + " free " + std::to_string(c.free_slots));
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, kX + 5000, kY, kGround);
    const uint16_t n = raider(w, 204, 0, 1);
    Entity& e = thing(w.g, n);
    e.f140 = c.mana;
    e.f40 = kSeatId;
    e.act_life = -1;
    while (c.free_slots != 0 && w.g.free.size() > c.free_slots) spawn_test_thing(w, kClassScenery, 0, 100, 100, 0);
    w.g.stats.creature_total = 10;
    const uint8_t order = w.g.vn2_spawn_ord[25];
    const size_t before = w.g.ent.size();
    tick_vn2_m25(w, n, TickContext{});
    std::vector<int32_t> shares;
    size_t balls = 0;
    for (size_t k = 1; k < w.g.ent.size(); ++k) {
      const Entity& ch = w.g.ent[k];
      if (ch.class64 == kClassEffect && ch.model65 == 39) ++balls;
      if (k == n || ch.class64 != kClassCreature || ch.model65 != 25) continue;
      shares.push_back(ch.f140);
      EXPECT_EQ(ch.f70, 200);
      EXPECT_EQ(ch.f71, 1);
      EXPECT_EQ(ch.act_life, 80);
      EXPECT_EQ(ch.f44, 15000);
      EXPECT_EQ(ch.f38, kSeatId) << "children go after the parent's last attacker";
      EXPECT_EQ(ch.type_row, 95);
      EXPECT_EQ(ch.type86, 314);
      EXPECT_EQ(ch.f80, 32);
      EXPECT_EQ(ch.f84, 32);
      EXPECT_EQ(ch.x, kX);
      EXPECT_EQ(ch.z, kGround);
    }
    // Children are allocated for k = 3, 2, 1 from the free stack.
    std::sort(shares.begin(), shares.end());
    std::vector<int32_t> want = c.shares;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(shares, want);
    EXPECT_EQ(w.g.vn2_spawn_ord[25], static_cast<uint8_t>(order + c.shares.size()));
    EXPECT_EQ(w.g.stats.creature_total, 10u + c.total_added);
    EXPECT_EQ(balls > 0, c.scattered);
    EXPECT_EQ(w.g.ent.size(), before);
    EXPECT_EQ(thing(w.g, n).f70, 205);
    EXPECT_EQ(thing(w.g, n).f71, 0);
  }
}

// After death: the killer seat is credited unless it owns the raider; a split raider is gone at
// once, a child (sub-state set) leaves a corpse step.
TEST(SimVn2M25, AfterDeathCreditAndEnd) {
  struct Case {
    uint16_t owner;
    uint8_t sub;
    uint32_t kills;
    bool done;
  };
  const Case cases[] = {{kOwner, 0, 1, true}, {kSeatId, 0, 0, true}, {kOwner, 1, 1, false}};
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, kX + 5000, kY, kGround);
    const uint16_t n = raider(w, 205, c.sub, 3);
    thing(w.g, n).id24 = c.owner;
    thing(w.g, n).f38 = kSeatId;
    const uint32_t before = w.g.kills[0];
    tick_vn2_m25(w, n, TickContext{});
    EXPECT_EQ(w.g.kills[0] - before, c.kills) << c.owner;
    EXPECT_EQ((thing(w.g, n).flags & kEntHidden) != 0, c.done);
    if (c.done) {
      EXPECT_EQ(thing(w.g, n).act_life, -1);
    }
  }
}

TEST(DISABLED_SimVn2M25Child, SwitchRow) {
  World w = make_vn2_test_world();
  const uint16_t n = raider(w, 200, 8, 1);
  thing(w.g, n).f26 = 0;
  thing(w.g, n).f126 = 60;
  const uint16_t x = thing(w.g, n).x, y = thing(w.g, n).y;
  tick_vn2_m25(w, n, TickContext{});
  const bool moved = thing(w.g, n).x != x || thing(w.g, n).y != y;
  const uint16_t m = raider(w, 200, 4, 1);
  thing(w.g, m).f26 = 50;
  thing(w.g, m).f38 = 0;
  const uint16_t c = *place_test_vn2_mob(w, 4, 80, kX + 9000, kY, kGround);
  thing(w.g, m).mail0 = {5, c, 0};
  tick_vn2_m25(w, m, TickContext{});
  child_report(std::to_string(moved) + " " + std::to_string(thing(w.g, m).f38 == c));
}

TEST(SimVn2M25, ExpiryAndRetargetSwitches) {
  const char* test = "DISABLED_SimVn2M25Child.SwitchRow";
  // Default: the expiring raider still moves this tick; a hit does not change its wizard.
  EXPECT_EQ(run_child_test(test, {}).out, "1 0\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_M25_C8_FALLTHROUGH", "1"}}).out, "0 0\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_M25_HIT_RETARGET_ABSENCE", "1"}}).out, "1 1\n");
}

// A level raider struck dead by the seat splits; the children spin in and march on that seat's
// castle.
TEST(SimVn2M25, CycleSplitsAndChildrenMarch) {
  World w = make_vn2_test_world();
  const uint16_t castle = seat_with_castle(w, 6000);
  const uint16_t n = *spawn_vn2_mob_m25(w, kX, kY, kGround);
  thing(w.g, n).f140 = 900;
  thing(w.g, n).mail0 = {100000, kSeatId, 0};
  const uint32_t total = w.g.stats.creature_total;
  tick_vn2_mob(w, n, TickContext{});
  EXPECT_EQ(thing(w.g, n).f70, 204);
  tick_vn2_mob(w, n, TickContext{});
  EXPECT_EQ(thing(w.g, n).f70, 205);
  EXPECT_EQ(w.g.stats.creature_total, total + 3);
  std::vector<uint16_t> children;
  for (size_t k = 1; k < w.g.ent.size(); ++k)
    if (k != n && w.g.ent[k].class64 == kClassCreature && w.g.ent[k].model65 == 25)
      children.push_back(static_cast<uint16_t>(k));
  ASSERT_EQ(children.size(), 3u);
  for (int t = 0; t < 80; ++t) {
    for (const uint16_t c : children) {
      tick_vn2_mob(w, c, TickContext{});
      thing(w.g, c).f63 = static_cast<uint8_t>(thing(w.g, c).f63 + 1);
    }
  }
  for (const uint16_t c : children) {
    EXPECT_EQ(thing(w.g, c).f70, 200);
    EXPECT_EQ(thing(w.g, c).f71, 5) << "marching";
    EXPECT_EQ(thing(w.g, c).f146, kSeatId);
    EXPECT_EQ(thing(w.g, c).act_life, 80);
  }
  EXPECT_NE(castle, 0);
}

}  // namespace

}  // namespace vn2_mob_m25_test
