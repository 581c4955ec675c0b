// The model 28 water ambusher in the second game's test world: the ambush sub-states, the lead
// point it swims for, the switches and one whole ambush.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn2/mob_m28.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m28_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kX = 8 * 256 + 128, kY = 8 * 256 + 128;  // mid-water
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kSeatId = 900;
// The two type rows the ambusher alternates between. Each goes with one pose flag, 0x1 for
// submerged and 0x8 for surfaced, and the tests check row and flag together.
constexpr uint8_t kSurfacedRow = 93, kSubmergedRow = 94;

int32_t reach(uint8_t row) { return vn2_mob_type_row(row)[kMobScanRadius]; }

// An ambusher in state 226 at sub-state `sub` with the timer, fast speed 120 and slow speed 64.
uint16_t ambusher(World& w, uint8_t sub, int16_t timer, uint8_t row = kSubmergedRow) {
  const uint16_t n = *place_test_vn2_mob(w, 28, row, kX, kY, kGroundZ);
  Entity& e = thing(w.g, n);
  e.f70 = 226;
  e.f71 = sub;
  e.f26 = timer;
  e.f128 = 120;
  e.f130 = 64;
  e.f126 = 64;
  // Callers that test stalking or the transition table put this counter back to 0 before they
  // tick.
  e.f63 = 1;
  // Clears both pose bits before setting one, so the flags agree with the type row whatever the
  // placed mob started with.
  e.flags = (e.flags & ~0x9u) | (row == kSubmergedRow ? 0x1u : 0x8u);
  return n;
}

// A live standing entity target (class 3) at (x, y) facing `heading` with speed `speed`.
uint16_t target_at(World& w, uint16_t x, uint16_t y, uint16_t heading = 0, int16_t speed = 0) {
  const uint16_t t = *spawn_test_thing(w, kClassWizard, 0, x, y, kGroundZ);
  Entity& e = thing(w.g, t);
  e.act_life = 100;
  e.f30 = heading;
  e.f126 = speed;
  return t;
}

// Counts every pool entry whose class is not free. The transition test compares the count before
// and after a tick to see a splash being spawned.
size_t live_things(const World& w) {
  size_t n = 0;
  for (const Entity& e : w.g.ent) n += e.class64 != kClassFree ? 1 : 0;
  return n;
}

// The lead is 768 units along the target's motion, scaled down below speed 80: 40 gives 768 * 40 /
// 80 = 384. At higher speeds only the direction counts, so velocity (60, 80), length 100, gives
// 460 and 614. Fractions are cut toward zero: -3 gives -28.8, stored as -28. Headings run 2048 to
// the circle, with 0 north (negative y), 512 east and 1024 south.
TEST(SimVn2M28, LeadOffsetTable) {
  struct Row {
    const char* name;
    bool seat;
    int16_t vx, vy;       // seat velocity
    int16_t speed;        // entity f126
    uint16_t heading;
    int32_t dx, dy;
  };
  const Row rows[] = {
      {"fast seat: 768 along its velocity", true, 100, 0, 0, 0, 768, 0},
      {"seat at exactly 80", true, 0, -80, 0, 0, 0, -768},
      {"slow seat: shorter", true, 40, 0, 0, 0, 384, 0},
      {"diagonal seat", true, 60, 80, 0, 0, 460, 614},
      {"crawling seat divides by 80", true, -3, 4, 0, 0, -28, 38},
      {"seat at rest", true, 0, 0, 0, 0, 0, 0},
      {"fastest seat", true, -32768, -32768, 0, 0, -543, -543},
      {"entity at rest", false, 0, 0, 0, 512, 0, 0},
      {"entity east at 80", false, 0, 0, 80, 512, 768, 0},
      {"entity capped at 80", false, 0, 0, 300, 512, 768, 0},
      {"entity north at 40", false, 0, 0, 40, 0, 0, -384},
      {"entity backing west", false, 0, 0, -200, 512, -768, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    World w = make_vn2_test_world();
    place_test_vn2_seat(w, 0, kSeatId, kX, kY, kGroundZ);
    auto& v = w.g.player_vel.at(0);
    const auto ux = static_cast<uint16_t>(row.vx), uy = static_cast<uint16_t>(row.vy);
    // A seat's velocity is stored as four bytes, x then y, low byte first. The unsigned copies
    // keep the bit pattern of negative values: -80 is 0xFFB0, stored as B0 FF.
    v = {static_cast<uint8_t>(ux), static_cast<uint8_t>(ux >> 8), static_cast<uint8_t>(uy), static_cast<uint8_t>(uy >> 8)};
    const uint16_t t = row.seat ? kSeatId : target_at(w, kX, kY, row.heading, row.speed);
    const auto [dx, dy] = m28_lead_offset(w, t, row.heading);
    EXPECT_EQ(dx, row.dx);
    EXPECT_EQ(dy, row.dy);
  }
}

// Each row runs a single tick from a given sub-state, so an expected timer already includes what
// that tick counted down. Surfacing at 3 sets 24 and runs on into 4, leaving 23; swimming off at 7
// sets 16 and runs on into 8, leaving 15. The stalk timer drops before the range test: a near seat
// triggers the strike from 14 (now 13) but not from 15 (now 14).
TEST(SimVn2M28, AmbushTransitions) {
  enum Target { none, seat_near, seat_far, seat_in_reach, diver };
  struct Row {
    const char* name;
    uint8_t sub;
    int16_t timer;
    Target target;
    // Expected:
    uint8_t state, sub_after;
    int16_t timer_after;
    uint8_t type_row;
  };
  const Row rows[] = {
      {"submerge", 0, 5, none, 226, 1, 0, kSubmergedRow},
      {"splash", 1, 0, none, 226, 2, 32, kSubmergedRow},
      {"stalk without a target surfaces", 2, 20, none, 226, 3, 0, kSubmergedRow},
      {"stalk without a target, another diving", 2, 20, diver, 226, 2, 20, kSubmergedRow},
      {"stalk timer runs out", 2, 1, seat_far, 226, 3, 0, kSubmergedRow},
      {"stalk far off", 2, 10, seat_far, 226, 2, 9, kSubmergedRow},
      {"stalk close, timer 14 left", 2, 14, seat_near, 226, 3, 0, kSubmergedRow},
      {"stalk close, timer still 14", 2, 15, seat_near, 226, 2, 14, kSubmergedRow},
      {"surface and strike", 3, 0, seat_far, 226, 4, 23, kSurfacedRow},
      {"strike over", 4, 0, seat_far, 226, 6, 0, kSurfacedRow},
      {"re-submerge within reach", 6, 0, seat_in_reach, 226, 2, 32, kSubmergedRow},
      {"re-submerge, target gone", 6, 0, none, 226, 8, 15, kSubmergedRow},
      {"swim off", 7, 0, none, 226, 8, 15, kSubmergedRow},
      {"swim off ends", 8, 1, none, 226, 9, 0, kSubmergedRow},
      {"resurface", 9, 0, seat_near, 225, 9, 0, kSurfacedRow},
      {"resurface from above 9", 200, 0, none, 225, 200, 0, kSurfacedRow},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    World w = make_vn2_test_world();
    // Sub-states 3 to 5 start surfaced and the rest submerged. The rows for 9 and 200 therefore
    // have to change type row within the tick, while the other rows end on the one they started
    // with.
    const uint16_t n = ambusher(w, row.sub, row.timer, row.sub >= 3 && row.sub <= 5 ? kSurfacedRow : kSubmergedRow);
    thing(w.g, n).f63 = 0;
    uint16_t target = 0;
    const int32_t r = reach(kSubmergedRow);
    switch (row.target) {
      case seat_near: place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY - 700), kGroundZ); break;
      case seat_far: place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY + 6000), kGroundZ); break;
      case seat_in_reach:
        // Half the submerged scan radius keeps the seat well inside reach, so sub-state 6 goes
        // back to stalking instead of swimming off.
        place_test_vn2_seat(w, 0, kSeatId, static_cast<uint16_t>(kX + r / 2), kY, kGroundZ);
        break;
      case diver: {
        // The other ambusher is in the middle of its own strike, at sub-state 4. With it present,
        // a stalker without a target holds at sub-state 2 and its timer stays at 20.
        const uint16_t other = ambusher(w, 4, 10, kSurfacedRow);
        ruv::test::bucket_test_vn2_mob(w, other);
        break;
      }
      case none: break;
    }
    // For none and diver the target stays 0, which stands for no target.
    if (row.target == seat_near || row.target == seat_far || row.target == seat_in_reach) target = kSeatId;
    thing(w.g, n).f146 = target;
    // Counted after the seat or second ambusher is placed, so that only things spawned by the tick
    // itself show up as a difference.
    const size_t before = live_things(w);
    tick_vn2_mob(w, n, TickContext{});
    const Entity& e = thing(w.g, n);
    EXPECT_EQ(e.f70, row.state);
    EXPECT_EQ(e.f71, row.sub_after);
    EXPECT_EQ(e.f26, row.timer_after);
    EXPECT_EQ(e.type_row, row.type_row);
    const bool submerged = row.type_row == kSubmergedRow;
    EXPECT_EQ(e.flags & 0x9u, submerged ? 0x1u : 0x8u);
    if (row.sub == 1 || row.sub == 6) {
      EXPECT_EQ(live_things(w), before + 1);  // the splash
    }
    if (row.sub == 0) {
      // 92 lies midway between the slow speed 64 and the fast speed 120.
      EXPECT_EQ(e.f126, 92);
      EXPECT_EQ(e.f58, 0);
    }
    if (row.sub == 3) {
      EXPECT_EQ(e.type86, 291);
      EXPECT_EQ(e.f80, 384);
      EXPECT_EQ(e.f84, 768);
      EXPECT_EQ(e.f126, 120);
    }
    // Leaving the ambush for state 225 restores the slow speed and drops the target. The
    // "resurface" row starts with a seat as its target, so the 0 there shows a real clearing. f71
    // keeps its last value, 9 or 200.
    if (row.state == 225) {
      EXPECT_EQ(e.type86, 292);
      EXPECT_EQ(e.f80, 85);
      EXPECT_EQ(e.f84, 42);
      EXPECT_EQ(e.f126, 64);
      EXPECT_EQ(e.f146, 0);
    }
  }
}

TEST(SimVn2M28, DamageDuringTheAmbush) {
  World w = make_vn2_test_world();
  const uint16_t n = ambusher(w, 0, 0);
  const uint16_t attacker = target_at(w, kX, static_cast<uint16_t>(kY + 2000));
  // A survivable hit turns the ambusher on its attacker without holding up the ambush: the same
  // tick still moves sub-state 0 to 1.
  thing(w.g, n).mail0 = MailSlot{10, attacker, 0};
  tick_vn2_mob(w, n, TickContext{});
  EXPECT_EQ(thing(w.g, n).f146, attacker);
  EXPECT_EQ(thing(w.g, n).f71, 1);
  thing(w.g, n).mail0 = MailSlot{100000, attacker, 0};
  tick_vn2_mob(w, n, TickContext{});
  EXPECT_EQ(thing(w.g, n).f70, 228);
  // The killing blow takes the tick before the ambush step can run; otherwise sub-state 1 would
  // have moved on to 2.
  EXPECT_EQ(thing(w.g, n).f71, 1);
}

// The target stands 3000 east and faces north or south, so the lead changes only dy, and the
// wanted heading f34 reveals which lead was used. By default the lead is the full 768 along the
// target's heading even when it stands still. With pose_flag_c set and status_flag clear it scales
// with speed instead, so speed 40 gives 384.
TEST(SimVn2M28, StalkSwimsForThePointAheadOfTheTarget) {
  struct Row {
    const char* name;
    uint8_t pose_c, status;
    uint16_t heading;
    int16_t speed;
    int16_t lead_dx, lead_dy;  // the lead point from the target
  };
  const Row rows[] = {
      {"default: 768 ahead", 0, 0, 0, 0, 0, -768},
      {"default facing south", 0, 0, 1024, 80, 0, 768},
      {"predicted, standing target: no lead", 1, 0, 0, 0, 0, 0},
      {"predicted, full speed", 1, 0, 0, 80, 0, -768},
      {"predicted, half speed south", 1, 0, 1024, 40, 0, 384},
      {"status flag set: default lead", 1, 1, 0, 0, 0, -768},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    World w = make_vn2_test_world();
    const uint16_t n = ambusher(w, 2, 20);
    thing(w.g, n).f63 = 0;
    const uint16_t t = target_at(w, static_cast<uint16_t>(kX + 3000), kY, row.heading, row.speed);
    thing(w.g, n).f146 = t;
    TickContext context;
    context.pose_flag_c = row.pose_c;
    context.status_flag = row.status;
    tick_vn2_mob(w, n, context);
    EXPECT_EQ(thing(w.g, n).f71, 2);
    EXPECT_EQ(thing(w.g, n).f34, atan2_2048(3000, row.lead_dy));
    (void)row.lead_dx;
  }
}

// One tick of each switch-dependent step, reported as "<surface timer> <swim-off sub-state>
// <pose flags> <range test sub-state>".
TEST(DISABLED_SimVn2M28Child, Switches) {
  std::string out;
  {
    World w = make_vn2_test_world();
    const uint16_t n = ambusher(w, 3, 0, kSurfacedRow);
    thing(w.g, n).f146 = target_at(w, kX, static_cast<uint16_t>(kY + 6000));
    tick_vn2_mob(w, n, TickContext{});
    out += std::to_string(thing(w.g, n).f26);
  }
  {
    World w = make_vn2_test_world();
    const uint16_t n = ambusher(w, 7, 0);
    tick_vn2_mob(w, n, TickContext{});
    out += " " + std::to_string(thing(w.g, n).f26);
  }
  {
    World w = make_vn2_test_world();
    const uint16_t n = ambusher(w, 0, 0);
    // Starts in the surfaced pose so that submerging has to swap the flags: 1 is reported if it
    // did, 8 if the old flag remained.
    thing(w.g, n).flags = (thing(w.g, n).flags & ~0x1u) | 0x8u;
    tick_vn2_mob(w, n, TickContext{});
    out += " " + std::to_string(thing(w.g, n).flags & 0x9u);
  }
  {
    // A target 1000 off facing away: its lead point lies 1768 off.
    World w = make_vn2_test_world();
    // The timer of 10 is already below 14, which leaves the distance to decide. Measured to the
    // lead point the target is too far and the stalk goes on (2); measured to the target itself it
    // is close enough to surface (3).
    const uint16_t n = ambusher(w, 2, 10);
    thing(w.g, n).f63 = 0;
    thing(w.g, n).f146 = target_at(w, kX, static_cast<uint16_t>(kY + 1000), 1024);
    tick_vn2_mob(w, n, TickContext{});
    out += " " + std::to_string(thing(w.g, n).f71);
  }
  child_report(out);
}

// Each switch is an environment variable given to a child process, so it cannot affect other
// tests. The first one alters two fields, because surfacing and swimming off both run on into
// their next sub-state: without that the timers stay at their full 24 and 16. Without the strike
// frames the surface timer starts at 16 and reads 15.
TEST(SimVn2M28, Switches) {
  const std::string test = "DISABLED_SimVn2M28Child.Switches";
  EXPECT_EQ(run_child_test(test, {}).out, "23 15 1 2\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_M28_STRIKE_FALLTHROUGH", "1"}}).out, "24 16 1 2\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_M28_STRIKE_FRAMES", "1"}}).out, "15 15 1 2\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_M28_POSE_FLAGS", "1"}}).out, "23 15 8 2\n");
  EXPECT_EQ(run_child_test(test, {{"RUV_NO_M28_STRIKE_RANGE_PRED", "1"}}).out, "23 15 1 3\n");
}

// Ticks the visible creatures in pool order, then advances the tick counters in a separate pass.
// Slot 0 is skipped, as id 0 means no target. done() runs before each step, so a callback that
// records state also sees the starting one. The loop goes by index because a tick can spawn things
// into the pool.
void m28_world_steps(World& w, int ticks, const std::function<bool()>& done) {
  for (int t = 0; t < ticks && !done(); ++t) {
    for (size_t i = 1; i < w.g.ent.size(); ++i) {
      const Entity& e = w.g.ent[i];
      if (e.class64 == kClassCreature && (e.flags & kEntHidden) == 0) tick_vn2_mob(w, static_cast<uint16_t>(i), TickContext{});
    }
    for (Entity& e : w.g.ent)
      if (e.class64 == kClassCreature) e.f63 = static_cast<uint8_t>(e.f63 + 1);
  }
}

TEST(SimVn2M28, AmbushesASeatThenSwimsOffWhenItDies) {
  World w = make_vn2_test_world();
  const uint16_t n = ambusher(w, 0, 0);
  place_test_vn2_seat(w, 0, kSeatId, kX, static_cast<uint16_t>(kY + 1200), kGroundZ);
  thing(w.g, n).f146 = kSeatId;
  std::vector<int> subs;
  const auto watch = [&] {
    const Entity& e = thing(w.g, n);
    // Sub-states of the ambush are recorded as they are and any other state as its negative, so
    // -225 cannot be confused with a sub-state.
    const int s = e.f70 == 226 ? e.f71 : -e.f70;
    if (subs.empty() || subs.back() != s) subs.push_back(s);
  };
  bool again = false;
  m28_world_steps(w, 400, [&] {
    watch();
    // A 6 followed directly by a 2 means it submerged after a strike and went back to stalking the
    // living seat.
    again = subs.size() >= 2 && subs[subs.size() - 2] == 6 && subs.back() == 2;
    return again;
  });
  ASSERT_TRUE(again) << ::testing::PrintToString(subs);
  EXPECT_EQ(std::vector<int>(subs.begin(), subs.begin() + 4), (std::vector<int>{0, 1, 2, 3}));
  w.g.seat_view[0].dead = w.g.seat_view[0].dead_copy = 1;
  // Forgets the first ambush, so that the final check covers only what follows the seat's death.
  subs.clear();
  m28_world_steps(w, 400, [&] {
    watch();
    return thing(w.g, n).f70 != 226;
  });
  EXPECT_EQ(thing(w.g, n).f70, 225);
  // The check below steps back four entries from the end, which is valid only if there are that
  // many.
  ASSERT_GE(subs.size(), 4u);
  // Sub-state 7 is missing because it is passed within the same tick that leaves 6, and the
  // watcher looks only between ticks.
  EXPECT_EQ(std::vector<int>(subs.end() - 4, subs.end()), (std::vector<int>{6, 8, 9, -225}));
  EXPECT_EQ(thing(w.g, n).type86, 292);
}

}  // namespace

}  // namespace vn2_mob_m28_test
