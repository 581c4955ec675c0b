// The model 15 archer in the second game's test world: probes, keeping clear, the watch, shooting
// and the residue latch each wander tick leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn2/latch.hpp"
#include "sim/vn2/mob_m15.hpp"
#include "sim/vn2/mobs.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_mob_m15_test {

namespace {

using namespace ruv::sim;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::map_cell;
using ruv::test::place_test_vn2_mob;
using ruv::test::place_test_vn2_seat;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint8_t kArcherRow = 83;
constexpr uint8_t kHomeTile = 21;  // terrain class 17, the only class row 83 may enter
constexpr uint8_t kCol = 60, kRow = 60;
constexpr uint16_t kX = kCol * 256 + 128, kY = kRow * 256 + 128;
constexpr int16_t kGroundZ = ruv::test::kVn2TestGround * 32;
constexpr uint16_t kOwner = 500;
constexpr uint16_t kSeatId = 900;
constexpr uint32_t kCarryHigh = 0x10000000;  // the default carry word with its low byte cleared

void home(World& w, int col, int row) { w.g.t.type[map_cell(col, row)] = kHomeTile; }

void home_block(World& w, int radius) {
  for (int r = -radius; r <= radius; ++r)
    for (int c = -radius; c <= radius; ++c) home(w, kCol + c, kRow + r);
}

// A wandering archer of owner kOwner at (x, y) on the ground, standing still, not watching, on a
// tick that neither probes nor thinks.
uint16_t archer(World& w, uint16_t x = kX, uint16_t y = kY, uint16_t heading = 0) {
  const uint16_t n = *place_test_vn2_mob(w, 15, kArcherRow, x, y, kGroundZ, heading, 0);
  Entity& e = thing(w.g, n);
  e.f70 = 121;
  e.id24 = kOwner;
  e.f63 = 1;
  e.f58 = 0;
  e.f128 = 30;
  e.rand = 4321;
  return n;
}

uint32_t draw(const World& w, uint32_t x) {
  x = x * 9377u + 9439u;
  return w.g.chassis.ent_rand_width != 0 ? x & 0xFFFFu : x;
}

size_t arrows(const World& w) {
  size_t k = 0;
  for (const Entity& e : w.g.ent) k += e.class64 == kClassShot && e.model65 == 13 ? 1 : 0;
  return k;
}

// ---- The latch update ----

TEST(SimVn2M15Latch, UpdateTableByCodeStateAndPendingSlot) {
  struct Case {
    const char* name;
    M15Code code;
    bool shooting;
    uint16_t pending;
    bool live_between;   // the pending slot is the archer's own (a live thing "between")
    uint32_t saved_armed, saved_value;
    int16_t clearance;
    M27V34Slot want;     // slot 0 stands for the archer's index, 1 for the old slot
  };
  // Old latch: armed 7, value 9, saved (saved_armed, saved_value), mark 1.
  const Case cases[] = {
      {"died, nothing pending", M15Code::died, false, 0, false, 5, 6, 0, {7, 9, 5, 6, 0, 1, 1}},
      {"died, live between", M15Code::died, false, 1, true, 5, 6, 0, {0, 9, 0, 6, 0, 1, 1}},
      {"died, none between", M15Code::died, false, 1, false, 5, 6, 0, {7, 9, 5, 6, 1, 0, 1}},
      {"shooting after a wander", M15Code::wandered, true, 1, true, 5, 6, 0, {0, 0, 0, 1, 1, 0, 0}},
      {"shooting after a hit", M15Code::hit, true, 0, false, 5, 6, -3, {0, 0, 0, 0, 1, 0, 0}},
      {"hit", M15Code::hit, false, 1, true, 5, 6, -3, {0, 0, 1, 0xFFFFFFFDu, 1, 0, 0}},
      {"watched", M15Code::watched, false, 1, false, 5, 6, 0, {0, 0, 0, 0, 1, 0, 0}},
      {"off home, live between", M15Code::off_home, false, 1, true, 5, 6, 0, {1, 0, 0, 1, 1, 0, 0}},
      {"off home, nothing pending", M15Code::off_home, false, 0, false, 5, 6, 0, {1, 0, 5, 6, 1, 0, 0}},
      {"wandered, live between", M15Code::wandered, false, 1, true, 5, 0xABCDEF77u, 0, {1, 0, 1, kCarryHigh, 1, 0, 0}},
      {"turned, saved unarmed", M15Code::turned_away, false, 0, false, 0, 0xABCDEF77u, 0,
       {1, 0, 1, kCarryHigh | 1, 1, 0, 0}},
      {"turned, saved armed", M15Code::turned_away, false, 1, false, 5, 0xABCDEF77u, 0, {1, 0, 1, 0xABCDEF01u, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = make_vn2_test_world();
    spawn_test_thing(w, kClassEffect, 1, 100, 100);
    const uint16_t n = archer(w);
    const uint16_t old_slot = c.live_between ? n : static_cast<uint16_t>(n - 1);
    w.g.m27_v34_slot = M27V34Slot{7, 9, c.saved_armed, c.saved_value, c.pending, old_slot, 1};
    m15_latch_update(w, n, c.code, c.shooting, c.clearance);
    M27V34Slot want = c.want;
    want.slot = want.slot == 0 ? n : old_slot;
    EXPECT_EQ(w.g.m27_v34_slot, want);
  }
}

// ---- Wander: probes, start point, keeping clear ----

TEST(SimVn2M15Wander, DirectionProbesKeepHeadingWhenBlockedAndNeedAStrictlyHigherScore) {
  // Free probe cells by direction: north (h0 = 0), east (512), south (1024, the opposite), west.
  // Scores: r mod 7000 + 2, the opposite r mod 10 + 2. Neighbouring draws of the entity word differ
  // by 7 mod 8, so only the first and the third draw (north against the opposite) can tie.
  struct Case {
    const char* name;
    bool north, east, south, west;
    int opposite_lead;  // -1: any seed; else the opposite's score minus north's
    uint16_t want;
  };
  const Case cases[] = {
      {"all blocked", false, false, false, false, -1, 0},
      {"only the opposite free", false, false, true, false, -1, 1024},
      {"only west free", false, false, false, true, -1, 1536},
      {"north and the opposite tie", true, false, true, false, 0, 0},
      {"the opposite two more", true, false, true, false, 2, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = make_vn2_test_world();
    home(w, kCol, kRow);
    if (c.north) home(w, kCol, kRow - 1);
    if (c.east) home(w, kCol + 1, kRow);
    if (c.south) home(w, kCol, kRow + 1);
    if (c.west) home(w, kCol - 1, kRow);
    const uint16_t n = archer(w);
    thing(w.g, n).f63 = 8;
    if (c.opposite_lead >= 0) {
      uint32_t seed = 1;
      for (; seed < 1000000; ++seed) {
        const uint32_t r1 = draw(w, seed), r3 = draw(w, draw(w, r1));
        if (r1 % 7000u < 8u && r3 % 10u == r1 % 7000u + static_cast<uint32_t>(c.opposite_lead)) break;
      }
      ASSERT_LT(seed, 1000000u);
      thing(w.g, n).rand = seed;
    }
    tick_m15_archer(w, n, {});
    EXPECT_EQ(thing(w.g, n).f30, c.want);
    EXPECT_EQ(thing(w.g, n).f70, 121);
  }
}

TEST(SimVn2M15Wander, SixteenthTickSnapsTheCrossAxisOnlyWhenTheArcherMoves) {
  struct Case {
    const char* name;
    uint16_t heading;
    bool moves;
    uint16_t x0, y0;
    uint16_t want_x, want_y;
    PredAxis start;
  };
  constexpr uint16_t kOffX = kCol * 256 + 40, kOffY = kRow * 256 + 200;
  const Case cases[] = {
      {"north snaps x", 0, true, kOffX, kOffY, kX, kOffY - 30, {kX, kOffY, kGroundZ}},
      {"east snaps y", 512, true, kOffX, kOffY, kOffX + 30, kY, {kOffX, kY, kGroundZ}},
      {"no move keeps the position", 0, false, kOffX, kOffY, kOffX, kOffY, {kX, kOffY, kGroundZ}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = make_vn2_test_world();
    home(w, kCol, kRow);
    home(w, kCol + (c.heading == 512 ? 1 : 0), kRow - (c.heading == 0 ? 1 : 0));  // only h0 free
    const uint16_t n = archer(w, c.x0, c.y0, c.heading);
    Entity& e = thing(w.g, n);
    e.f63 = 16;
    e.f126 = 30;
    if (!c.moves) {
      e.f34 = static_cast<uint16_t>(c.heading + 100);
      uint32_t seed = 1;
      for (; seed < 100000; ++seed) {  // four probe draws, then the move draw must refuse (mod 20 >= 11)
        uint32_t r = seed;
        for (int k = 0; k < 5; ++k) r = draw(w, r);
        if (r % 20u >= 11u) break;
      }
      e.rand = seed;
    }
    tick_m15_archer(w, n, {});
    EXPECT_EQ(thing(w.g, n).x, c.want_x);
    EXPECT_EQ(thing(w.g, n).y, c.want_y);
    // The start point is recorded; a move records its own end point after it.
    if (!c.moves) {
      EXPECT_EQ(w.g.vn2_pred_axis, c.start);
    }
  }
}

TEST(SimVn2M15Wander, KeepsClearOfOtherOwnersWithinACellOnBothAxes) {
  struct Case {
    const char* name;
    uint16_t other_owner;
    int dx, dy;
    uint8_t code;
    uint16_t f34;
  };
  const Case cases[] = {
      {"same owner", kOwner, 10, 10, 0, 0},
      {"other owner east", 501, 255, 0, 1, 1536},
      {"other owner north", 501, 0, -255, 1, 1024},
      {"a cell away on x", 501, 256, 0, 0, 0},
      {"a cell away on y", 501, 255, 256, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = make_vn2_test_world();
    home_block(w, 2);
    const uint16_t n = archer(w);
    const uint16_t k = archer(w, static_cast<uint16_t>(kX + c.dx), static_cast<uint16_t>(kY + c.dy));
    thing(w.g, k).id24 = c.other_owner;
    ruv::test::bucket_test_vn2_mob(w, n);
    ruv::test::bucket_test_vn2_mob(w, k);
    tick_m15_archer(w, n, {});
    EXPECT_EQ(thing(w.g, n).f34, c.f34);
    EXPECT_EQ(w.g.m27_v34_slot.saved_value, kCarryHigh | c.code);
    EXPECT_EQ(w.g.m27_v34_slot.saved_armed, 1u);
  }
}

TEST(SimVn2M15Wander, OffHomeTerrainDiesUnlessTheSameTickFindsATarget) {
  for (const bool target : {false, true}) {
    SCOPED_TRACE(target ? "target ahead" : "no target");
    World w = make_vn2_test_world();  // every cell is tile 2: barred to row 83
    const uint16_t n = archer(w);
    thing(w.g, n).f63 = 0;  // probe and think tick
    thing(w.g, n).f58 = 100;
    if (target) place_test_vn2_seat(w, 0, kSeatId, kX, kY - 1000, kGroundZ);
    tick_m15_archer(w, n, {});
    EXPECT_EQ(thing(w.g, n).f70, target ? 122 : 124);
    // Off home: the latch is armed with the saved pair kept; a found target disarms it.
    EXPECT_EQ(w.g.m27_v34_slot.armed, target ? 0u : 1u);
  }
}

// ---- Watch ----

TEST(SimVn2M15Watch, ConeScanAndRangePreCheckOnAThinkTick) {
  const int16_t range = vn2_mob_type_row(kArcherRow)[kMobScanRadius];
  struct Case {
    const char* name;
    int dx, dy;            // the candidate's offset (north is -y; the archer faces north)
    bool seat;             // the seat, else a class 3 entity on the wizard chain
    uint16_t cand_owner;   // the seat's player id, or the entity's owner
    bool invisible;
    uint8_t state;
    bool watched;          // code 6: the latch is disarmed with saved armed 0
  };
  const Case cases[] = {
      {"seat ahead at the range", 0, -range, true, kSeatId, false, 122, true},
      {"seat ahead beyond", 0, -range - 1, true, kSeatId, false, 121, false},
      {"seat behind in range", 0, 1000, true, kSeatId, false, 121, true},
      {"invisible seat", 0, -1000, true, kSeatId, true, 121, false},
      {"the archer's own seat", 0, -1000, true, kOwner, false, 121, false},
      {"wizard of another owner", 300, -1000, false, 777, false, 122, true},
      {"wizard of the same owner", 300, -1000, false, kOwner, false, 121, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = make_vn2_test_world();
    home_block(w, 1);
    const uint16_t n = archer(w);
    thing(w.g, n).f63 = 15;  // a think tick that does not probe
    thing(w.g, n).f58 = 100;
    const auto cx = static_cast<uint16_t>(kX + c.dx), cy = static_cast<uint16_t>(kY + c.dy);
    uint16_t id = c.cand_owner;
    if (c.seat) {
      place_test_vn2_seat(w, 0, c.cand_owner, cx, cy, kGroundZ);
      if (c.invisible) w.g.player_invisible[0] = 1;
    } else {
      id = *spawn_test_thing(w, kClassWizard, 1, cx, cy, kGroundZ);
      thing(w.g, id).id24 = c.cand_owner;
      thing(w.g, id).act_life = 100;
      w.g.wiz_chain.ids.push_back(id);
    }
    tick_m15_archer(w, n, {});
    const Entity& e = thing(w.g, n);
    EXPECT_EQ(e.f70, c.state);
    if (c.state == 122) {
      EXPECT_EQ(e.f146, id);
      EXPECT_EQ(e.f126, 0);
      EXPECT_TRUE(e.type86 == 206 || e.type86 == 1);
    }
    EXPECT_EQ(w.g.m27_v34_slot.saved_armed, c.watched ? 0u : 1u);
  }
}

// ---- Hits and the owner gate (switch rows in a child) ----

TEST(DISABLED_SimVn2M15Child, HitGateRows) {
  // Rows: archer owner, attacker kind → state and target.
  struct Case {
    bool seat_owner;   // the archer belongs to the seat
    int attacker;      // 0 the seat, 1 a wizard of the archer's owner, 2 a wizard of another owner, 3 a creature
  };
  const Case cases[] = {{false, 0}, {true, 0}, {false, 1}, {false, 2}, {true, 1}, {false, 3}};
  std::string out;
  for (const Case& c : cases) {
    World w = make_vn2_test_world();
    home_block(w, 1);
    place_test_vn2_seat(w, 0, kSeatId, 200, 200, kGroundZ);
    const uint16_t n = archer(w);
    const uint16_t owner = c.seat_owner ? kSeatId : kOwner;
    thing(w.g, n).id24 = owner;
    uint16_t a = kSeatId;
    if (c.attacker != 0) {
      a = *spawn_test_thing(w, c.attacker == 3 ? kClassCreature : kClassWizard, 1, 300, 300, kGroundZ);
      thing(w.g, a).id24 = c.attacker == 2 ? 777 : owner;
    }
    thing(w.g, n).mail0 = MailSlot{1, a, 0};
    tick_m15_archer(w, n, {});
    const Entity& e = thing(w.g, n);
    out += std::to_string(e.f70) + (e.f70 == 122 ? (e.f146 == a ? "a" : "?") : "") + " ";
  }
  child_report(out);
}

TEST(SimVn2M15, HitOwnerGateBothWays) {
  // Default: seat hits are ignored by seat-owned archers; wizards by their owner's tag.
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M15Child.HitGateRows", {}).out, "122a 121 121 122a 121 121 \n");
  EXPECT_EQ(run_child_test("DISABLED_SimVn2M15Child.HitGateRows", {{"RUV_NO_VN2_M15_HIT_OWNER_GATE", "1"}}).out,
            "122a 121 122a 122a 122a 121 \n");
}

// ---- Shoot ----

TEST(SimVn2M15Shoot, RangeIsStrictAndTheArrowCarriesOwnerTargetAndHeading) {
  const int16_t range = vn2_mob_type_row(kArcherRow)[kMobScanRadius];
  struct Case {
    const char* name;
    int distance;
    bool alive;
    uint8_t state;
    size_t arrows;
  };
  const Case cases[] = {
      {"at the range", range, true, 121, 0},
      {"just inside", range - 1, true, 122, 1},
      {"dead target", 500, false, 121, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = make_vn2_test_world();
    home_block(w, 1);
    const uint16_t n = archer(w);
    const uint16_t t = *spawn_test_thing(w, kClassWizard, 1, static_cast<uint16_t>(kX + c.distance), kY, kGroundZ);
    thing(w.g, t).act_life = c.alive ? 100 : -1;
    Entity& e = thing(w.g, n);
    e.z = kGroundZ;
    e.f70 = 122;
    e.f146 = t;
    e.f63 = 0;
    e.f66 = 3;
    e.f67 = 7;
    e.type86 = 206;
    tick_m15_archer(w, n, {});
    const Entity& m = thing(w.g, n);
    EXPECT_EQ(m.f70, c.state);
    EXPECT_EQ(arrows(w), c.arrows);
    if (c.state == 121) {
      EXPECT_EQ(m.f126, 30);  // the fast speed back
      EXPECT_EQ(m.type86, 0);
    }
    for (const Entity& a : w.g.ent) {
      if (a.class64 != kClassShot) continue;
      EXPECT_EQ(a.id24, kOwner);
      EXPECT_EQ(a.f146, t);
      EXPECT_EQ(a.f30, 512);
      EXPECT_EQ(a.f66, 3);
      EXPECT_EQ(a.f67, 7);
    }
  }
}

TEST(SimVn2M15Shoot, SeatTargetIsAlertedAndAFullPoolKeepsTheArcherShooting) {
  World w = make_vn2_test_world({.pool_slots = 8});
  home_block(w, 1);
  place_test_vn2_seat(w, 0, kSeatId, kX, kY - 1000, kGroundZ);
  const uint16_t n = archer(w);
  Entity& e = thing(w.g, n);
  e.f70 = 122;
  e.f146 = kSeatId;
  e.f63 = 0;
  tick_m15_archer(w, n, {});
  EXPECT_EQ(arrows(w), 1u);
  EXPECT_EQ(w.g.player_danger[0], 100);
  EXPECT_EQ(thing(w.g, n).f34, 0);  // aimed north
  while (alloc_thing_slot(w)) {
  }
  thing(w.g, n).f63 = 15;
  tick_m15_archer(w, n, {});
  EXPECT_EQ(thing(w.g, n).f70, 122);
  EXPECT_EQ(arrows(w), 1u);
}

// ---- Switch rows (each in a child) ----

TEST(DISABLED_SimVn2M15Child, SwitchRows) {
  std::string out;
  {  // A no-move wander tick: the latch and the recorded start point.
    World w = make_vn2_test_world();
    home_block(w, 1);
    const uint16_t n = archer(w);
    w.g.vn2_pred_axis = PredAxis{1, 2, 3};
    w.g.m27_v34_slot = M27V34Slot{};
    thing(w.g, n).f34 = 100;
    uint32_t seed = 1;
    while (draw(w, seed) % 20u < 11u) ++seed;  // the move draw refuses
    thing(w.g, n).rand = seed;
    tick_m15_archer(w, n, {});
    out += std::to_string(w.g.m27_v34_slot.pending) + "/" + std::to_string(w.g.vn2_pred_axis.x == kX) + " ";
  }
  {  // An archer of another owner beside it that is not in the model's chain list.
    World w = make_vn2_test_world();
    home_block(w, 1);
    const uint16_t n = archer(w);
    const uint16_t k = archer(w, kX + 100, kY);
    thing(w.g, k).id24 = 501;
    ruv::test::bucket_test_vn2_mob(w, n);
    tick_m15_archer(w, n, {});
    out += std::to_string(thing(w.g, n).f34) + " ";
  }
  {  // A dead target east of a shooting archer on an aim tick.
    World w = make_vn2_test_world();
    home_block(w, 1);
    const uint16_t n = archer(w);
    const uint16_t t = *spawn_test_thing(w, kClassWizard, 1, kX + 500, kY, kGroundZ);
    thing(w.g, t).act_life = -1;
    thing(w.g, n).f70 = 122;
    thing(w.g, n).f146 = t;
    thing(w.g, n).f63 = 0;
    tick_m15_archer(w, n, {});
    out += std::to_string(thing(w.g, n).f34) + "/" + std::to_string(thing(w.g, n).f70) + " ";
  }
  {  // A wizard of another owner ahead on a think tick that is not on the wizard chain.
    World w = make_vn2_test_world();
    home_block(w, 1);
    const uint16_t n = archer(w);
    thing(w.g, n).f63 = 15;
    thing(w.g, n).f58 = 100;
    const uint16_t t = *spawn_test_thing(w, kClassWizard, 1, kX, kY - 1000, kGroundZ);
    thing(w.g, t).id24 = 777;
    thing(w.g, t).act_life = 100;
    tick_m15_archer(w, n, {});
    out += std::to_string(thing(w.g, n).f70);
  }
  child_report(out);
}

TEST(SimVn2M15, SwitchesOfTheLatchStartPointChainAimAndScan) {
  const std::string row = "DISABLED_SimVn2M15Child.SwitchRows";
  EXPECT_EQ(run_child_test(row, {}).out, "1/1 0 512/121 121\n");
  EXPECT_EQ(run_child_test(row, {{"RUV_NO_VN2_M27_V34_GUARD_RESIDUE", "1"}}).out, "0/1 0 512/121 121\n");
  EXPECT_EQ(run_child_test(row, {{"RUV_NO_VN2_M15_WANDER_PRED_AXIS", "1"}}).out, "1/0 0 512/121 121\n");
  EXPECT_EQ(run_child_test(row, {{"RUV_NO_VN2_MOB_CHAIN_PREDICATE", "1"}}).out, "1/1 1536 512/121 121\n");
  EXPECT_EQ(run_child_test(row, {{"RUV_NO_VN2_M15_AIM_BEFORE_LIFE_TEST", "1"}}).out, "1/1 0 0/121 121\n");
  EXPECT_EQ(run_child_test(row, {{"RUV_NO_VN2_M15_SCAN_ROSTER", "1"}}).out, "1/1 0 512/121 122\n");
}

// ---- Cycle ----

TEST(SimVn2M15, CycleWandersSpotsTheSeatAndShoots) {
  World w = make_vn2_test_world({.pool_slots = 128});
  home_block(w, 8);
  const uint16_t n = *spawn_vn2_mob_m15(w, kX, kY, kGroundZ);
  thing(w.g, n).id24 = kOwner;
  thing(w.g, n).f58 = 500;
  ruv::test::bucket_test_vn2_mob(w, n);
  place_test_vn2_seat(w, 0, kSeatId, kX + 1200, kY + 300, kGroundZ);
  bool shot = false, wandered = false;
  for (int t = 0; t < 400 && !shot; ++t) {
    thing(w.g, n).f63 = static_cast<uint8_t>(t);
    wandered |= thing(w.g, n).f70 == 121;
    tick_vn2_mob(w, n, {});
    shot = arrows(w) > 0;
    thing(w.g, n).f58 = 500;
  }
  EXPECT_TRUE(wandered);
  EXPECT_TRUE(shot);
  EXPECT_EQ(thing(w.g, n).f70, 122);
  EXPECT_EQ(w.g.m27_v34_slot.slot, n);
}

}  // namespace

}  // namespace vn2_mob_m15_test
