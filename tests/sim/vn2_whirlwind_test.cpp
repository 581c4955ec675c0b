// The second game's whirlwind tick: the distance bands around the eye, what a swirled thing and a
// held human go through, the per-seat records and their trace, the single bill and the life span.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/whirlwind.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace vn2_whirlwind_test {

using namespace ruv::sim;
using ruv::test::add_test_vaskel;
using ruv::test::child_report;
using ruv::test::make_vn2_test_world;
using ruv::test::run_child_test;
using ruv::test::spawn_test_thing;

constexpr uint16_t kHeadX = 40000, kHeadY = 40000;
// With f34 one step short of 0 and f46 = 1 the eye lies 32 units north of the head.
constexpr uint16_t kEyeX = kHeadX, kEyeY = kHeadY - 32;

// A whirlwind whose first tick puts its eye at (kEyeX, kEyeY), drawing no random word and skipping
// the castle pass (f63 = 1).
struct WindWorld {
  World w = make_vn2_test_world({.pool_slots = 200});
  uint16_t head = 0;
  int16_t ground = 0;
  TickContext ctx{};
  // seat_first: seat 0's vaskel at the given offset south of the eye and height above the ground,
  // made before the whirlwind (so it lies before it in the pool).
  struct SeatFirst {
    uint16_t south = 0;
    int16_t above = 0;
  };
  uint16_t vaskel = 0;
  explicit WindWorld(std::optional<SeatFirst> seat_first = std::nullopt) {
    ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, kHeadX, kHeadY));
    if (seat_first)
      vaskel = *add_test_vaskel(w, 0, kEyeX, static_cast<uint16_t>(kEyeY + seat_first->south),
                                static_cast<int16_t>(ground + seat_first->above));
    head = *spawn_whirlwind(w, kHeadX, kHeadY, ground);
    Entity& h = w.g.ent[head];
    h.f34 = 2048 - 11;
    h.f46 = 1;
    h.f63 = 1;
  }
  void tick() { tick_whirlwind(w, head, ctx); }
  Entity& at(uint16_t slot) { return w.g.ent[slot]; }
};

TEST(SimVn2Whirlwind, BandsAtTheirBoundaries) {
  struct Case {
    int64_t d2;
    bool held;
    WhirlBand band;
  };
  const Case cases[] = {
      {262143, false, WhirlBand::core},      {262144, false, WhirlBand::ring},
      {3211263, false, WhirlBand::ring},     {3211264, false, WhirlBand::outside},
      {3211263, true, WhirlBand::near},      {3211264, true, WhirlBand::flung},
      {5308415, true, WhirlBand::flung},     {5308416, true, WhirlBand::released},
      {0, true, WhirlBand::near},            {5308416, false, WhirlBand::outside},
  };
  for (const Case& c : cases)
    EXPECT_EQ(whirlwind_band(c.d2, c.held), c.band) << c.d2 << (c.held ? " held" : "");
}

TEST(SimVn2Whirlwind, ThingsAroundTheEyeBySwirlBand) {
  struct Case {
    const char* name;
    uint8_t class64, model, state;
    int16_t dy;  // south of the eye
    bool held;
    bool touched, held_after, at_eye, billed;
  };
  const Case cases[] = {
      {"core 511", kClassScenery, 7, 0, 511, false, true, false, true, false},
      {"ring 512", kClassScenery, 7, 0, 512, false, false, false, false, false},
      {"held near 1791", kClassScenery, 8, 0, 1791, true, true, true, false, true},
      {"held flung 1792", kClassScenery, 8, 0, 1792, true, true, true, false, true},
      {"held flung 2303", kClassScenery, 8, 0, 2303, true, true, true, false, true},
      {"held released 2304", kClassScenery, 8, 0, 2304, true, true, false, false, true},
      {"loose beyond 1792", kClassScenery, 7, 0, 1792, false, false, false, false, false},
      {"creature core", kClassCreature, 3, 0, 100, false, true, false, true, false},
      {"creature model 10", kClassCreature, 10, 0, 100, false, false, false, false, false},
      {"creature model 28", kClassCreature, 28, 0, 100, false, false, false, false, false},
      {"creature state 180", kClassCreature, 3, 180, 100, false, false, false, false, false},
      {"creature state 232", kClassCreature, 3, 232, 100, false, false, false, false, false},
      {"mana ball", kClassEffect, 39, 41, 100, false, true, false, true, false},
      {"scenery model 6", kClassScenery, 6, 0, 100, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    WindWorld ww;
    const uint16_t s = *spawn_test_thing(ww.w, c.class64, c.model, kEyeX, static_cast<uint16_t>(kEyeY + c.dy), ww.ground);
    ww.at(s).f70 = c.state;
    if (c.held) ww.at(s).flags |= kEntWhirlHeld;
    ww.tick();
    const Entity& h = ww.at(ww.head);
    ASSERT_EQ(h.dest_x, kEyeX) << c.name;
    ASSERT_EQ(h.dest_y, kEyeY) << c.name;
    const Entity& e = ww.at(s);
    EXPECT_EQ((e.flags & kEntWhirlTouched) != 0, c.touched) << c.name;
    EXPECT_EQ((e.flags & kEntWhirlHeld) != 0, c.held_after) << c.name;
    EXPECT_EQ(e.x == kEyeX && e.y == kEyeY, c.at_eye) << c.name;
    EXPECT_EQ(e.mail0.src == h.id24 && e.mail0.amt == 1000, c.billed) << c.name;
    if (std::string(c.name) == "ring 512") {
      EXPECT_EQ(e.f30, (atan2_2048(0, 512) + 591) & 2047) << c.name;
      EXPECT_EQ(e.f50, static_cast<int16_t>(e.f30)) << c.name;
    }
  }
}

TEST(SimVn2Whirlwind, LivesFiveHundredOneTicksAndLetsGo) {
  WindWorld ww;
  // Scenery of model 6 is never swirled: it stays where it is put.
  const uint16_t s = *spawn_test_thing(ww.w, kClassScenery, 6, kEyeX, kEyeY, ww.ground);
  int ticks = 0;
  while ((ww.at(ww.head).flags & kEntHidden) == 0 && ticks < 600) {
    if (ww.at(ww.head).act_life == 0) {
      // Before the last tick: marked as held and touched, 2000 from the funnel.
      move_thing(ww.w, s, ww.at(ww.head).x, static_cast<uint16_t>(ww.at(ww.head).y + 2000), ww.ground);
      ww.at(s).flags |= kEntWhirlHeld | kEntWhirlTouched;
    }
    ww.tick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 501);
  size_t parts = 0;
  for (uint16_t at = ww.at(ww.head).f54; at != 0; at = ww.at(at).f54) {
    EXPECT_NE(ww.at(at).flags & kEntHidden, 0u);
    ++parts;
  }
  EXPECT_EQ(parts, kWhirlwindTailParts);
  EXPECT_EQ(ww.at(s).flags & (kEntWhirlHeld | kEntWhirlTouched), 0u) << "let go at the end";
}

TEST(SimVn2Whirlwind, TailKeepsItsSpacingAndCastlesAreBattered) {
  WindWorld ww;
  ww.at(ww.head).f63 = 0;
  const uint16_t castle = *spawn_test_thing(ww.w, kClassWizard, 2, kHeadX, kHeadY, ww.ground);
  ww.at(castle).act_life = 100;
  ww.at(castle).f80 = ww.at(castle).f82 = 2000;
  for (int i = 0; i < 30; ++i) ww.tick();
  uint16_t previous = ww.head;
  for (uint16_t at = ww.at(ww.head).f54; at != 0; at = ww.at(at).f54) {
    const Entity& p = ww.at(previous);
    const Entity& e = ww.at(at);
    const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(p.x - e.x));
    const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(p.y - e.y));
    EXPECT_LE(dx * dx + dy * dy, (4 * e.f44 + 26) * (4 * e.f44 + 26)) << "part " << e.f44;
    EXPECT_EQ(e.z, terrain_height_at(ww.w.g.t.height, ww.at(ww.head).x, ww.at(ww.head).y) + e.f50);
    previous = at;
  }
  // A castle takes the value on every tick: its slot adds up whatever the single-bill fix says.
  EXPECT_EQ(ww.at(castle).mail0.amt, 30 * 1000);
  EXPECT_EQ(ww.at(castle).f50, 30);
  EXPECT_EQ(ww.at(castle).f40, ww.head);
}

// A human 2000 above the eye: seized in the core on the first tick (placed at the eye, raised by
// the height over the funnel plus 57), carried and lifted by 114 on the second, billed into its
// vaskel's mail; the seat's record places it and keeps its bumps.
TEST(SimVn2Whirlwind, HumanAtTheEyeIsSeizedThenCarried) {
  WindWorld ww;
  const uint16_t v = *add_test_vaskel(ww.w, 0, kEyeX, kEyeY, static_cast<int16_t>(ww.ground + 2000));
  ww.tick();
  const PlayerWhirl first = ww.w.g.player_whirl[0];
  EXPECT_EQ(first.funnel, 1);
  EXPECT_EQ(first.pose_a.x, kEyeX);
  EXPECT_EQ(first.pose_a.y, kEyeY);
  EXPECT_EQ(first.pose_a.z, ww.ground + 2057);
  EXPECT_EQ(first.armed, 1);
  EXPECT_EQ(first.crank_flag, 1);
  EXPECT_EQ(first.bumps, 1);
  EXPECT_EQ(first.speed, 0);
  EXPECT_EQ(ww.at(v).flags & (kEntWhirlHeld | kEntWhirlTouched), kEntWhirlHeld | kEntWhirlTouched);
  EXPECT_EQ(ww.at(v).mail0.src, 0) << "the core does not bill";
  EXPECT_EQ(ww.w.g.ww_walk_published[0], 1);
  ww.tick();
  const PlayerWhirl second = ww.w.g.player_whirl[0];
  EXPECT_EQ(second.funnel, 1);
  EXPECT_EQ(second.pose_a.z, ww.ground + 2000 + 114) << "lifted from the seat's own height";
  EXPECT_EQ(second.crank_flag, 1) << "kept from the armed record of the same walk";
  EXPECT_EQ(second.bumps, 1) << "a held human adds no crank";
  EXPECT_EQ(second.pose_b, first.pose_b);
  EXPECT_EQ(ww.at(v).mail0.amt, 1000);
  EXPECT_EQ(ww.at(v).mail0.src, ww.at(ww.head).id24);
  EXPECT_EQ(ww.at(v).x, kEyeX) << "the tick moves the record, not the vaskel";
}

// The walk republishes a seat that the whirlwind holds at the whirlwind's own slot. A whirlwind
// after the seat's vaskel in the pool (above the seat) hands its record to the seat's controller
// there: the flight pose takes the record's position, the record's bumps go to the roll count and
// the controller's crank, the seat stands at the new pose and the record is used up. A whirlwind
// before the vaskel (below the seat) puts the seat at the record's position at once, ahead of the
// seat's own step, and leaves the record to that step.
TEST(SimVn2Whirlwind, WalkRepublishesAHeldSeatAboveAndBelowItsVaskel) {
  constexpr uint16_t kSouth = 300;  // in the core: seized and put at the eye
  for (const bool seat_first : {true, false}) {
    const char* name = seat_first ? "above the seat" : "below the seat";
    WindWorld ww(seat_first ? std::optional(WindWorld::SeatFirst{kSouth, 2000}) : std::nullopt);
    if (!seat_first)
      ww.vaskel = *add_test_vaskel(ww.w, 0, kEyeX, kEyeY + kSouth, static_cast<int16_t>(ww.ground + 2000));
    ASSERT_EQ(ww.vaskel < ww.head, seat_first) << name;
    SeatPose pose;
    pose.x = kEyeX;
    pose.y = kEyeY + kSouth;
    pose.z = static_cast<int16_t>(ww.ground + 2000);
    ControllerRow crow;
    uint8_t flag = 0;
    SeatTickEntry entry;
    entry.drive.pose = &pose;
    entry.drive.controller_row = &crow;
    entry.drive.flag_cell = &flag;
    // What the seat looks like once the whirlwind's slot is done.
    std::optional<WhirlPose> at_wind;
    PlayerWhirl record_at_wind;
    SeatPose pose_at_wind;
    uint8_t crank_at_wind = 0;
    const std::string wind_label = "slot " + std::to_string(ww.head) + " (10,22) f70=22";
    auto on_phase = [&](std::string_view label) {
      if (label != wind_label) return;
      const Entity& v = ww.at(ww.vaskel);
      at_wind = WhirlPose{v.x, v.y, v.z, 0};
      record_at_wind = ww.w.g.player_whirl[0];
      pose_at_wind = pose;
      crank_at_wind = crow.crank;
    };
    const FnRef<void(std::string_view)> phase = on_phase;
    const TickObserver observer{&phase, nullptr};
    world_tick(ww.w, std::span<SeatTickEntry>(&entry, 1), &observer);
    ASSERT_TRUE(at_wind) << name;
    EXPECT_EQ(at_wind->x, kEyeX) << name;
    EXPECT_EQ(at_wind->y, kEyeY) << name;
    if (seat_first) {
      EXPECT_EQ(record_at_wind.armed, 0) << name << ": the record is taken";
      EXPECT_EQ(pose_at_wind.x, kEyeX) << name;
      EXPECT_EQ(pose_at_wind.y, kEyeY) << name;
      EXPECT_EQ(pose_at_wind.z, at_wind->z) << name;
      EXPECT_EQ(crank_at_wind, 1) << name;
      EXPECT_EQ(ww.w.whirl_roll_count, 1u) << name;
    } else {
      EXPECT_EQ(record_at_wind.armed, 1) << name << ": the record waits for the seat's step";
      EXPECT_EQ(record_at_wind.funnel, 1) << name;
      EXPECT_EQ(record_at_wind.pose_a.x, at_wind->x) << name;
      EXPECT_EQ(record_at_wind.pose_a.y, at_wind->y) << name;
      EXPECT_EQ(record_at_wind.pose_a.z, at_wind->z) << name;
      EXPECT_EQ(crank_at_wind, 0) << name;
    }
    // By the tick's end the record is used (by the walk, or by the seat's step, whose flight goes
    // on from the eye); a seat the walk placed above its vaskel stays at the eye.
    EXPECT_EQ(ww.w.g.player_whirl[0].armed, 0) << name;
    if (seat_first) {
      EXPECT_EQ(ww.at(ww.vaskel).x, kEyeX) << name;
      EXPECT_EQ(ww.at(ww.vaskel).y, kEyeY) << name;
      EXPECT_EQ(pose.x, kEyeX) << name;
      EXPECT_EQ(pose.y, kEyeY) << name;
    }
  }
}

// ---- Children: the single bill and the [ww] trace ----

// A held thing at the eye, billed on each of ten ticks; the owner is seat 0's, so the carried
// credit of spell 21 counts the bills (a thing that moves into a cell the walk reaches later in
// the tick is swirled and billed again).
TEST(DISABLED_SimVn2WhirlwindChild, TenBills) {
  WindWorld ww;
  ww.w.g.human_tag[0] = 900;
  ww.at(ww.head).id24 = 900;
  const uint16_t s = *spawn_test_thing(ww.w, kClassScenery, 8, kEyeX, kEyeY, ww.ground);
  ww.at(s).flags |= kEntWhirlHeld;
  uint32_t bills = 0;
  int billed_ticks = 0;
  for (int i = 0; i < 10; ++i) {
    ww.w.g.vn2_cast_xp.clear();
    ww.tick();
    for (const CastXp& x : ww.w.g.vn2_cast_xp) bills += x.spell == 21 ? x.xp : 0;
    billed_ticks += ww.w.g.vn2_cast_xp.empty() ? 0 : 1;
  }
  child_report("amt=" + std::to_string(ww.at(s).mail0.amt) + " bills=" + std::to_string(bills) +
               " ticks=" + std::to_string(billed_ticks) + " held=" + std::to_string((ww.at(s).flags & kEntWhirlHeld) != 0));
}

TEST(SimVn2Whirlwind, SingleBillAgainstAccumulationOverTenTicks) {
  const auto single = run_child_test("DISABLED_SimVn2WhirlwindChild.TenBills", {});
  ASSERT_EQ(single.exit_code, 0);
  const auto summed = run_child_test("DISABLED_SimVn2WhirlwindChild.TenBills", {{"RUV_NO_WHIRLWIND_SINGLE_BILL", ""}});
  ASSERT_EQ(summed.exit_code, 0);
  // The same bills either way; one bill of the value stays with the fix, all of them add up without.
  const size_t at = single.out.find(" bills=");
  ASSERT_NE(at, std::string::npos) << single.out;
  const std::string rest = single.out.substr(at);
  const int bills = std::stoi(rest.substr(7));
  EXPECT_GE(bills, 10);
  EXPECT_EQ(single.out, "amt=1000" + rest);
  EXPECT_EQ(summed.out, "amt=" + std::to_string(1000 * bills) + rest);
  EXPECT_NE(rest.find(" ticks=10 held=1"), std::string::npos) << rest;
}

// Two things in one cell 1000 south of the eye, the first of its chain swirled into the next cell
// west: the walk goes on with its link read after the move (the other cell's chain, empty), so the
// second is not reached; with RUV_NO_VN2_WW_WALK the link is read before and the second swirls.
TEST(DISABLED_SimVn2WhirlwindChild, LinkAfterTheMove) {
  WindWorld ww;
  const uint16_t second = *spawn_test_thing(ww.w, kClassScenery, 7, kEyeX + 50, kEyeY + 1000, ww.ground);
  const uint16_t first = *spawn_test_thing(ww.w, kClassScenery, 7, kEyeX, kEyeY + 1000, ww.ground);
  ww.at(second).f30 = 7;
  ww.tick();
  child_report("first cell " + std::to_string(ww.at(first).x >> 8) + " second swirled " +
               std::to_string(ww.at(second).f30 != 7));
}

TEST(SimVn2Whirlwind, WalkReadsTheLinkAfterTheMove) {
  const auto after = run_child_test("DISABLED_SimVn2WhirlwindChild.LinkAfterTheMove", {});
  EXPECT_EQ(after.out, "first cell 155 second swirled 0\n");
  const auto before = run_child_test("DISABLED_SimVn2WhirlwindChild.LinkAfterTheMove", {{"RUV_NO_VN2_WW_WALK", ""}});
  EXPECT_EQ(before.out, "first cell 155 second swirled 1\n");
}

// In the world tick a seat the whirlwind cannot grab (one without a vaskel) is handled by the mid
// ring, and its drive takes what the ring left in the same tick. In the ring (512 to 1792 from the
// eye) its whirl record turns it to the outward heading + 591 and pushes it on (the record is used
// up); in the core it is knocked toward the eye (heading + 256, step at most 80 and at most its
// distance, which the drive then decays by 4) and spun by 56; beyond 1792, or when it is the
// whirlwind's owner, it gets nothing.
TEST(SimVn2Whirlwind, MidRingInTheWorldTick) {
  constexpr uint16_t kSeat = 900;
  constexpr uint16_t kYaw = 100;
  const struct {
    const char* what;
    int16_t south;
    uint16_t owner;
    bool pushed, knocked;
  } cases[] = {
      {"ring", 1000, 77, true, false},
      {"core", 40, 77, false, true},
      {"beyond the reach", 1850, 77, false, false},
      {"the owner's seat in the ring", 1000, kSeat, false, false},
      {"the owner's seat in the core", 40, kSeat, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w = make_vn2_test_world({.pool_slots = 200});
    const auto ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, kHeadX, kHeadY));
    SeatPose pose;
    pose.x = kHeadX;
    pose.y = static_cast<uint16_t>(kHeadY + c.south);
    pose.z = static_cast<int16_t>(ground + 300);
    pose.yaw = kYaw;
    const SeatPose before = pose;
    ruv::test::place_test_vn2_seat(w, 0, kSeat, pose.x, pose.y, pose.z);
    const uint16_t head = *spawn_whirlwind(w, kHeadX, kHeadY, ground);
    w.g.ent[head].id24 = c.owner;
    ruv::test::tick_test_world(w, pose);
    const Entity& h = w.g.ent[head];
    const auto dx = static_cast<int16_t>(before.x - h.dest_x), dy = static_cast<int16_t>(before.y - h.dest_y);
    const auto distance = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx + dy * dy)));
    const uint16_t outward = static_cast<uint16_t>((atan2_2048(dx, dy) + 591) & 2047);
    EXPECT_EQ(w.g.player_whirl[0], PlayerWhirl{}) << "used up or never written";
    if (c.pushed) {
      EXPECT_EQ(pose.yaw, outward);
      const auto moved = static_cast<int16_t>(pose.x - before.x), rose = static_cast<int16_t>(pose.y - before.y);
      EXPECT_GE(isqrt(static_cast<uint32_t>(moved * moved + rose * rose)), 96u);
    } else {
      EXPECT_EQ(pose.yaw, kYaw);
    }
    const SeatKnock& k = w.g.player_knock[0];
    if (c.knocked) {
      ASSERT_LT(distance, 80);
      EXPECT_EQ(k.heading, (atan2_2048(static_cast<int16_t>(-dx), static_cast<int16_t>(-dy)) + 256) & 2047);
      EXPECT_EQ(k.step, distance - 4);
      EXPECT_EQ(w.g.player_spin[0], 56);
    } else {
      EXPECT_EQ(k.step, 0);
      EXPECT_EQ(w.g.player_spin[0], 0);
    }
  }
}

// A human seat 1000 south of the first eye, in the ring, over three traced ticks; then its record.
TEST(DISABLED_SimVn2WhirlwindChild, SeatInTheRing) {
  WindWorld ww;
  const uint16_t v = *add_test_vaskel(ww.w, 0, kEyeX, kEyeY + 1000, ww.ground);
  testing::internal::CaptureStderr();
  for (uint64_t t = 1; t <= 3; ++t) {
    set_trace_tick(t);
    ww.tick();
  }
  std::istringstream err(testing::internal::GetCapturedStderr());
  for (std::string line; std::getline(err, line);)
    if (line.rfind("[ww]", 0) == 0) child_report(line);
  const PlayerWhirl& r = ww.w.g.player_whirl[0];
  const Entity& e = ww.at(v);
  child_report("record funnel=" + std::to_string(r.funnel) + " speed=" + std::to_string(r.speed) +
               " mid=" + std::to_string(r.mid_heading) + " armed=" + std::to_string(r.armed) +
               " crank=" + std::to_string(r.crank_flag) + " bumps=" + std::to_string(r.bumps) +
               " pose_b=" + std::to_string(r.pose_b.x == e.x && r.pose_b.y == e.y));
}

TEST(SimVn2Whirlwind, RollTraceLineForLine) {
  const auto traced = run_child_test("DISABLED_SimVn2WhirlwindChild.SeatInTheRing", {{"RUV_WW_ROLL_TRACE", "1"}});
  ASSERT_EQ(traced.exit_code, 0);
  // The first eye lies at (kEyeX, kEyeY); the seat stays put (the record, not the vaskel, moves),
  // 1000 south of it, in the ring for the three ticks: carried and mid, its bumps adding up while
  // the record stays armed from the same walk. 1653 is the heading round the third eye.
  EXPECT_EQ(traced.out,
            "[ww] t=1 funnel=1 hcrank=1 carried=1 seized=0 mid=1 vis=1 grab=0 stop=0 prior_armed=0 same_walk=0 -> bumps=1\n"
            "[ww] t=2 funnel=1 hcrank=1 carried=1 seized=0 mid=1 vis=1 grab=0 stop=0 prior_armed=1 same_walk=1 -> bumps=2\n"
            "[ww] t=3 funnel=1 hcrank=1 carried=1 seized=0 mid=1 vis=1 grab=0 stop=0 prior_armed=1 same_walk=1 -> bumps=3\n"
            "record funnel=1 speed=0 mid=1653 armed=1 crank=1 bumps=3 pose_b=1\n");
  // Without the human grab nothing is traced: the mid ring pushes the seat (funnel 0 at 96).
  const auto ungrabbed = run_child_test("DISABLED_SimVn2WhirlwindChild.SeatInTheRing",
                                        {{"RUV_WW_ROLL_TRACE", "1"}, {"RUV_NO_VN2_WW_HUMAN_GRAB", ""}});
  ASSERT_EQ(ungrabbed.exit_code, 0);
  EXPECT_EQ(ungrabbed.out.find("[ww]"), std::string::npos);
  EXPECT_NE(ungrabbed.out.find("record funnel=0 speed=96 "), std::string::npos) << ungrabbed.out;
  EXPECT_NE(ungrabbed.out.find(" armed=1 crank=1 bumps=1 pose_b=1"), std::string::npos) << ungrabbed.out;
}

// In a world with caves a seat's step advances the world's random word once more, by the world
// counter: w = w * 9377 + 9439 + counter, after the tick's own step (w * 9377 + 9439). A seat that
// a whirlwind holds does not: its drive takes the whirlwind's touch (flags bit 26) as the seat's
// grab mark, and its step clears the mark instead. The whirlwind (the eye's fixture, drawing no
// random word) touches the seat on the first tick, after the seat has stepped; from the second on
// the seat is held. Without caves no seat steps the word.
TEST(SimVn2WhirlwindTick, AHeldSeatSkipsTheCaveRandomStep) {
  struct Case {
    const char* name;
    bool cave, wind;
    std::vector<bool> seat_steps;  // per tick
  };
  const Case cases[] = {
      {"caves", true, false, {true, true, true}},
      {"caves, held from the second tick", true, true, {true, false, false}},
      {"no caves", false, true, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w = make_vn2_test_world({.pool_slots = 200, .cave = c.cave});
    const auto ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, kEyeX, kEyeY));
    add_test_vaskel(w, 0, kEyeX, kEyeY, static_cast<int16_t>(ground + 300));
    if (c.wind) {
      const uint16_t head = *spawn_whirlwind(w, kHeadX, kHeadY, ground);
      w.g.ent[head].f34 = 2048 - 11;
      w.g.ent[head].f46 = 1;
      w.g.ent[head].f63 = 1;
    }
    SeatPose pose;
    pose.x = kEyeX;
    pose.y = kEyeY;
    pose.z = static_cast<int16_t>(ground + 300);
    ControllerRow crow;
    uint8_t flag = 0;
    for (size_t t = 0; t < c.seat_steps.size(); ++t) {
      const uint32_t before = w.g.rand;
      SeatTickEntry entry;
      entry.drive.pose = &pose;
      entry.drive.controller_row = &crow;
      entry.drive.flag_cell = &flag;
      world_tick(w, std::span<SeatTickEntry>(&entry, 1));
      const uint32_t tick_step = before * 9377u + 9439u;
      EXPECT_EQ(w.g.rand, c.seat_steps[t] ? tick_step * 9377u + 9439u + w.vn2_turn : tick_step) << t;
    }
  }
}

}  // namespace vn2_whirlwind_test
