#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sim/engine/human_drive.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace human_drive_test {

namespace {

using namespace ruv::sim;

constexpr uint16_t kDriveAt = 90 * 256 + 128;
constexpr uint8_t kDriveGround = 4;  // 128 units

// Seat 0 of a first-game world with a vaskel and a drive record (no flight model).
struct DriveWorld {
  World w;
  uint16_t vaskel = 0;
  SeatPose pose;
  SeatDrive drive;
  DriveWorld() : w(ruv::test::make_test_world({.game = GameId::vn1, .ground = kDriveGround})) {
    vaskel = *ruv::test::add_test_vaskel(w, 0, kDriveAt, kDriveAt, 1000);
    pose = SeatPose{0, kDriveAt, kDriveAt, 1000, 0, 0, 0, 0, 0, 40, 40, 0, 0};
    drive.pose = &pose;
  }
  TickPose step() {
    TickInput in;
    in.controller = &drive;
    in.seat = 0;
    const TickPose p = drive_human_seats(w, in);
    Entity& v = thing(w.g, vaskel);  // the pose handed back to the vaskel, as the tick does
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    return p;
  }
};

TEST(SimHumanDrive, KnockDecay) {
  struct Case {
    int16_t stored;
    std::optional<int16_t> handed;
    int16_t after;
  };
  const Case cases[] = {{200, 128, 124}, {3, 3, 0}, {7, 7, 0}, {8, 8, 4}, {-9, -9, -5}, {-300, -128, -124}, {0, std::nullopt, 0}};
  for (const Case& c : cases) {
    DriveWorld dw;
    dw.w.g.player_knock[0] = SeatKnock{700, static_cast<uint16_t>(c.stored)};
    const auto push = take_knock_decay(dw.w, 0);
    ASSERT_EQ(push.has_value(), c.handed.has_value()) << c.stored;
    if (push) {
      EXPECT_EQ(push->magnitude, *c.handed) << c.stored;
      EXPECT_EQ(push->heading, 700);
    }
    EXPECT_EQ(static_cast<int16_t>(dw.w.g.player_knock[0].step), c.after) << c.stored;
  }
}

TEST(SimHumanDrive, SpinTowardAPoint) {
  // From the origin: a point straight toward +x lies at heading 512.
  struct Case {
    uint16_t yaw;
    uint16_t expected;
  };
  const Case cases[] = {
      {502, 512},          // within 22: lands on the bearing
      {400, 422},          // +22
      {600, 578},          // -22
      {(512 + 2048 - 1024) & 2047, (512 + 2048 - 1024 + 22) & 2047},  // difference exactly 1024: +22
      {(512 + 2048 - 1025) & 2047, (512 + 2048 - 1025 - 22) & 2047},  // 1025: -22
  };
  for (const Case& c : cases) EXPECT_EQ(spin_toward(c.yaw, 1000, 1000, 2000, 1000), c.expected) << c.yaw;
}

TEST(SimHumanDrive, WarpRequestConversion) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y, z;
    uint32_t mode;
    uint16_t ex, ey;
    int16_t ez;
  };
  const Case cases[] = {
      {10.5f, 3.0f, 2.0f, 0, 2688, 768, 1000},   // mode 0 keeps z (the vaskel's)
      {-0.5f, 300.0f, -200.0f, 1, 65408, 11264, -32768},
      {nan, inf, nan, 1, 0, 0, 0},
      {255.999f, 1.0f, 500.0f, 1, 65535, 256, 32767},
  };
  for (const Case& c : cases) {
    DriveWorld dw;
    dw.pose.act_speed = dw.pose.tgt_speed = 0;
    dw.w.pending_teleport[0] = PendingTeleport{c.x, c.y, c.mode, c.z};
    dw.drive.controls.dead = true;  // no flight: only the requests act
    const TickPose p = dw.step();
    EXPECT_EQ(p.x, c.ex) << c.x;
    EXPECT_EQ(p.y, c.ey) << c.y;
    EXPECT_EQ(p.z, c.ez) << c.z;
    EXPECT_EQ(dw.w.pending_teleport[0].state, 2u);
  }
}

TEST(SimHumanDrive, HaltSpeedRequestAndFlight) {
  DriveWorld dw;
  dw.w.stop_request[0] = 2;
  dw.w.speed_request[0] = OptPair16{1, 60, 0};
  const TickPose p = dw.step();
  EXPECT_EQ(dw.pose.tgt_speed, 0);  // the halt after the speed request
  EXPECT_EQ(dw.w.stop_request[0], 0);
  EXPECT_EQ(dw.w.speed_request[0].tag, 0);
  EXPECT_NE(p.y, kDriveAt);  // it flew toward decreasing y at its speed
  EXPECT_EQ(thing(dw.w.g, dw.vaskel).rand, dw.pose.rand);
}

TEST(SimHumanDrive, DyingSeatFliesOnItsSticksAndFallsToTerrainPlus128) {
  DriveWorld dw;
  dw.drive.controls.dying = true;
  dw.drive.controls.stick_x = 100;  // the sticks are all a dying seat keeps
  dw.w.player[0].death_timer = 0;
  std::vector<int> zs;
  for (int i = 0; i < 40; ++i) {
    const TickPose before = {dw.pose.x, dw.pose.y, dw.pose.z, dw.pose.yaw, 0, 0};
    const TickPose p = dw.step();
    zs.push_back(p.z);
    EXPECT_NE(p.yaw, 0) << i;  // still steering away from the vaskel's heading of 0
    EXPECT_NE(std::pair(p.x, p.y), std::pair(before.x, before.y)) << i;  // still flying
    // The step's own position (before the fall) is kept for the death puff.
    const SeatStepResult& r = dw.w.seat_step_results[0];
    EXPECT_EQ(r.set, 1);
    EXPECT_EQ(std::pair(r.x, r.y), std::pair(p.x, p.y)) << i;
    EXPECT_EQ(r.z, before.z) << i;
  }
  EXPECT_EQ(zs[0], 1000);
  EXPECT_EQ(zs[1], 998);
  EXPECT_EQ(zs[2], 994);
  EXPECT_EQ(zs.back(), kDriveGround * 32 + 128);
  EXPECT_EQ(dw.w.seat_pair_c[0].tag, 1);
  for (int i = 0; i < 200; ++i) dw.step();
  EXPECT_EQ(dw.w.player[0].death_timer, -256);
}

TEST(SimHumanDrive, DeadSeatSpinsTowardItsKiller) {
  DriveWorld dw;
  const uint16_t killer = *ruv::test::spawn_test_thing(dw.w, kClassCreature, 1, kDriveAt + 1000, kDriveAt, 0);
  set_seat_vaskel_f26(dw.w, 0, killer);
  dw.drive.controls.dead = true;
  dw.pose.yaw = 0;
  dw.pose.roll_f = 50;
  const TickPose p = dw.step();
  EXPECT_EQ(p.yaw, 22);
  EXPECT_EQ(dw.pose.roll_f, 0);
  EXPECT_EQ(p.x, kDriveAt);
  EXPECT_EQ(dw.pose.tick_ctr, 1);
}

// The drive first loads the pose back from the vaskel; a seat flown by a controller row is loaded
// back only in a second-game world. The seat is dead without a killer, so it only spins 5 units
// and hovers where the pose stands.
TEST(SimHumanDrive, ControllerRowSeatIsLoadedBackOnlyInTheSecondGame) {
  for (const GameId game : {GameId::vn1, GameId::vn1uf, GameId::vn2}) {
    World w = game == GameId::vn2 ? ruv::test::make_vn2_test_world() : ruv::test::make_test_world({.game = game});
    const uint16_t vaskel = *ruv::test::add_test_vaskel(w, 0, kDriveAt + 4000, kDriveAt, 1000);
    thing(w.g, vaskel).f30 = 600;
    set_seat_state(w, 0, 2);
    SeatPose pose{0, kDriveAt, kDriveAt, 1000, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ControllerRow crow;
    uint8_t flag = 0;
    SeatDrive drive;
    drive.pose = &pose;
    drive.controller_row = &crow;
    drive.flag_cell = &flag;
    TickInput in;
    in.controller = &drive;
    in.seat = 0;
    const TickPose p = drive_human_seats(w, in);
    const bool second = game == GameId::vn2;
    EXPECT_EQ(p.x, second ? kDriveAt + 4000 : kDriveAt) << to_string(game);
    EXPECT_EQ(p.yaw, second ? 605 : 5) << to_string(game);
  }
}

// A second-game seat whose every move is blocked under a low ceiling (floor 128 + 356 above the
// ceiling 640 less 384, on an uncovered cell): the blocked branch nudges it 128 units along its
// heading (0: toward lower y) and keeps it latched only when it was latched before or its cell is covered, so a seat
// that is not latched yet stays where it is.
TEST(SimHumanDrive, BlockedUnderALowCeilingNudgesOnlyALatchedOrCoveredSeat) {
  struct Case {
    bool latched;
    bool covered;
    bool nudged;
  };
  const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  for (const Case& c : cases) {
    World w = ruv::test::make_test_world({.game = GameId::vn2, .ground = kDriveGround, .cave = true});
    std::fill(w.g.t.ceiling.begin(), w.g.t.ceiling.end(), 20);
    if (c.covered) w.g.t.angle[map_cell_of(kDriveAt, kDriveAt)] |= kAngleCovered;
    ruv::test::add_test_vaskel(w, 0, kDriveAt, kDriveAt, 200);
    SeatPose pose{0, kDriveAt, kDriveAt, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ControllerRow crow;
    crow.under_ceiling = c.latched;
    uint8_t flag = 0;
    SeatDrive drive;
    drive.pose = &pose;
    drive.controller_row = &crow;
    drive.flag_cell = &flag;
    TickInput in;
    in.controller = &drive;
    in.seat = 0;
    const TickPose p = drive_human_seats(w, in);
    EXPECT_EQ(p.x, kDriveAt) << c.latched << c.covered;
    EXPECT_EQ(p.y, c.nudged ? kDriveAt - 128 : kDriveAt) << c.latched << c.covered;
    EXPECT_EQ(crow.under_ceiling, c.nudged) << c.latched << c.covered;
  }
}

// ---- The cave probes of the second game's drive, through the session ----

// A second-game seat riding its vaskel north (heading 0) from just inside cell (100, 100), on
// ground of height 4; with a cave, under a ceiling of height `ceiling` everywhere. Cells of tile
// 8 (cave walls) are laid by rows.
constexpr uint16_t kCaveX = 100 * 256 + 128, kCaveY = 100 * 256 + 20;
struct CaveDrive {
  World w;
  explicit CaveDrive(bool cave = false, uint8_t ceiling = 0)
      : w(ruv::test::make_test_world({.game = GameId::vn2, .ground = kDriveGround, .cave = cave})) {
    if (cave) std::fill(w.g.t.ceiling.begin(), w.g.t.ceiling.end(), ceiling);
  }
  void wall_rows(int first, int last) {
    for (int row = first; row <= last; ++row)
      for (int column = 90; column <= 110; ++column) w.g.t.type[ruv::test::map_cell(column, row)] = 8;
  }
  // The seat's y after each of `ticks` steps of the session, with the thrust held or not.
  std::vector<uint16_t> fly(bool ghost, bool thrust, int ticks) {
    const uint16_t vaskel = *ruv::test::add_test_vaskel(w, 0, kCaveX, kCaveY, 384);
    if (ghost) set_ghost_option(w, 0, 1);
    SimSession s = ruv::test::start_test_session(std::move(w));
    FlightInput in;
    in.thrust = thrust ? 1.0f : 0.0f;
    std::vector<uint16_t> ys;
    for (int t = 0; t < ticks; ++t) {
      session_step_single(s, in);
      ys.push_back(thing(s.world->g, vaskel).y);
    }
    return ys;
  }
};

// The drive's sweep probe takes the cave walls (tile 8) as solid: a seat flying at a wall stops
// short of it, unless the ghost option lets it pass.
TEST(SimHumanDriveCave, TheSweepProbeStopsAtACaveWallUnlessGhosted) {
  for (const bool ghost : {false, true}) {
    CaveDrive d;
    d.wall_rows(97, 99);
    const std::vector<uint16_t> ys = d.fly(ghost, true, 48);
    const uint16_t north = *std::min_element(ys.begin(), ys.end());
    if (ghost) {
      EXPECT_LT(north, 97 * 256) << "through the wall";
    } else {
      EXPECT_GE(north, 100 * 256) << "never into the wall's row";
      EXPECT_LT(ys.front(), kCaveY) << "it moved toward it first";
    }
  }
}

// A seat standing still inside a cave wall is under the ceiling (its cell is a wall): each refused
// move nudges it 128 along its heading. The ghost option ignores the wall: it stays.
TEST(SimHumanDriveCave, ASeatInsideAWallIsNudgedAlongItsHeading) {
  for (const bool ghost : {false, true}) {
    CaveDrive d;
    d.wall_rows(90, 100);
    const std::vector<uint16_t> ys = d.fly(ghost, false, 3);
    const int step = ghost ? 0 : 128;
    EXPECT_EQ(ys, (std::vector<uint16_t>{static_cast<uint16_t>(kCaveY - step),
                                         static_cast<uint16_t>(kCaveY - 2 * step),
                                         static_cast<uint16_t>(kCaveY - 3 * step)}))
        << ghost;
  }
}

// Under a cave ceiling the probe wants the seat's two margins (100 and 256) between the floor
// (height 4: 128) and the ceiling less 384: a ceiling of height 28 (896) leaves room, one of 27
// (864) does not, and the seat, refused and not latched under it, stays where it is.
TEST(SimHumanDriveCave, TheProbeWantsBothMarginsUnderTheCeiling) {
  for (const uint8_t ceiling : {27, 28}) {
    CaveDrive d(true, ceiling);
    const std::vector<uint16_t> ys = d.fly(false, true, 24);
    if (ceiling == 28) {
      EXPECT_LT(ys.back(), 100 * 256) << "it flies on";
    } else {
      EXPECT_EQ(ys.back(), kCaveY) << "refused";
    }
  }
}

// Under a ceiling of height 28 the probe finds too little room straight ahead (the floor and both
// margins above the ceiling less 576), so it searches sideways: higher rock from column 102 on (to
// the seat's right, east of a seat heading north) or up to column 99 (its left) is first met at
// 176 units, where the wider side is taken with a turn of +14 or -14; the seat moves there and
// turns.
TEST(SimHumanDriveCave, TheSideSearchTakesTheWiderSide) {
  const struct {
    const char* what;
    int first_column, last_column;  // of the higher rock
    int dx;
    uint16_t yaw;
  } cases[] = {
      {"room to the right", 102, 255, 176, 14},
      {"room to the left", 0, 99, -176, 2048 - 14},
  };
  for (const auto& c : cases) {
    CaveDrive d(true, 28);
    for (int row = 0; row < 256; ++row)
      for (int column = c.first_column; column <= c.last_column; ++column)
        d.w.g.t.ceiling[ruv::test::map_cell(column, row)] = 40;
    const uint16_t vaskel = *ruv::test::add_test_vaskel(d.w, 0, kCaveX, kCaveY, 384);
    SimSession s = ruv::test::start_test_session(std::move(d.w));
    session_step_single(s, FlightInput{});
    const Entity& v = thing(s.world->g, vaskel);
    EXPECT_EQ(v.x, static_cast<uint16_t>(kCaveX + c.dx)) << c.what;
    EXPECT_EQ(v.y, kCaveY) << c.what;
    EXPECT_EQ(s.poses[0].yaw, c.yaw) << c.what;
  }
}

// ---- Second-game drive switches, through the session ----

// A second-game seat on its vaskel at (kCaveX, kCaveY), stepped once by the session with no
// controls after `setup`.
SimSession vn2_seat_session(const std::function<void(World&, uint16_t)>& setup) {
  World w = ruv::test::make_test_world({.game = GameId::vn2, .ground = kDriveGround});
  const uint16_t vaskel = *ruv::test::add_test_vaskel(w, 0, kCaveX, kCaveY, 384);
  setup(w, vaskel);
  return ruv::test::start_test_session(std::move(w));
}

// A seat a whirlwind holds (its vaskel's flags bit 26) with a knock of 40 toward +x pending: the
// grab skips the knock (kept whole, the seat unmoved) unless RUV_NO_VN2_STOP_VETO_KNOCK is set,
// when it decays and pushes as usual. Either way the grab is released.
std::string grabbed_knock_report() {
  uint16_t vaskel = 0;
  SimSession s = vn2_seat_session([&](World& w, uint16_t v) {
    vaskel = v;
    w.g.ent[v].flags |= 0x04000000u;
    w.g.player_knock[0] = SeatKnock{512, 40};
  });
  session_step_single(s, FlightInput{});
  const World& w = *s.world;
  return "knock=" + std::to_string(w.g.player_knock[0].step) +
         " moved=" + std::to_string(static_cast<uint16_t>(thing(w.g, vaskel).x - kCaveX)) +
         " grab=" + std::to_string((thing(w.g, vaskel).flags >> 26) & 1u);
}

TEST(DISABLED_SimHumanDriveChild, GrabbedKnock) { ruv::test::child_report(grabbed_knock_report()); }

TEST(SimHumanDriveSession, AGrabbedSeatTakesNoKnockUnlessSwitched) {
  EXPECT_EQ(ruv::test::run_child_test("DISABLED_SimHumanDriveChild.GrabbedKnock", {}).out,
            "knock=40 moved=0 grab=0\n");
  EXPECT_EQ(ruv::test::run_child_test("DISABLED_SimHumanDriveChild.GrabbedKnock", {{"RUV_NO_VN2_STOP_VETO_KNOCK", "1"}}).out,
            "knock=36 moved=40 grab=0\n");
}

// A dead seat that asks to respawn comes back at its castle in this tick's head; its drive still
// knows it was dead at the step. Its killer (slot 3), east of the castle, is kept over the
// respawn; the revived seat does not turn toward it, unless RUV_NO_VN2_REVIVE_TICK_TURN is set (a
// turn of 22 toward heading 512).
std::string revived_turn_report() {
  SimSession s = vn2_seat_session([](World& w, uint16_t) {
    const uint16_t castle = *ruv::test::spawn_test_thing(w, kClassWizard, 2, 5120, 7680, 256);
    w.g.ent[castle].id24 = w.g.human_tag[0];
    const uint16_t killer = *ruv::test::spawn_test_thing(w, kClassCreature, 3, 5120 + 4000, 7680, 256);
    set_seat_state(w, 0, 2);
    set_seat_life(w, 0, -1);
    set_seat_vaskel_f26(w, 0, killer);
  });
  FlightInput in;
  in.respawn = true;
  session_step_single(s, in);
  return "state=" + std::to_string(seat_state(*s.world, 0)) + " killer=" + std::to_string(seat_vaskel_f38(*s.world, 0)) +
         " yaw=" + std::to_string(s.poses[0].yaw);
}

TEST(DISABLED_SimHumanDriveChild, RevivedTurn) { ruv::test::child_report(revived_turn_report()); }

TEST(SimHumanDriveSession, ASeatRevivedThisTickTurnsTowardItsKillerOnlyWithTheSwitch) {
  EXPECT_EQ(ruv::test::run_child_test("DISABLED_SimHumanDriveChild.RevivedTurn", {}).out, "state=0 killer=3 yaw=0\n");
  EXPECT_EQ(ruv::test::run_child_test("DISABLED_SimHumanDriveChild.RevivedTurn", {{"RUV_NO_VN2_REVIVE_TICK_TURN", "1"}}).out,
            "state=0 killer=3 yaw=22\n");
}

// ---- Duel tether ----

struct TetherCase {
  int32_t beyond;  // distance beyond the rest length
  std::optional<int16_t> pull;
};

void set_drive_tether(World& w, uint16_t partner, uint32_t rest, uint8_t level) {
  uint8_t row[12] = {};
  const uint32_t active = 1;
  std::memcpy(row, &active, 4);
  std::memcpy(row + 4, &rest, 4);
  std::memcpy(row + 8, &partner, 2);
  row[10] = level;
  std::memcpy(w.spell_effect_rows[0].data(), row, 12);
}

TEST(SimHumanDrive, TetherPull) {
  const TetherCase cases[] = {{200, 25}, {1000, 120}, {-1000, -120}, {-7, 0}, {15, 1}, {-15, -1}};
  for (const TetherCase& c : cases) {
    DriveWorld dw;
    const uint16_t token = *ruv::test::spawn_test_thing(dw.w, kClassVn2Token, 14, 0, 0, 0);
    thing(dw.w.g, token).f26 = 5;
    dw.w.vn2_book.books[0].tokens[14] = token;
    const uint16_t partner = *ruv::test::spawn_test_thing(dw.w, kClassWizard, 1, 10000, 10000, 0);
    set_drive_tether(dw.w, partner, 2000, 0);
    const auto term = duel_tether_input(dw.w, 0, SeatPoint{static_cast<uint16_t>(10000 - 2000 - c.beyond), 10000, 0});
    ASSERT_TRUE(term) << c.beyond;
    EXPECT_EQ(term->pull, *c.pull) << c.beyond;
    EXPECT_EQ(term->heading, 512);
  }
}

// A rest length at the top of its 32-bit range: the difference wraps as the original's 32-bit
// arithmetic does (the seat is then far short of it) instead of overflowing.
TEST(SimHumanDrive, TetherPullWithAHugeRestLengthWraps) {
  struct Case {
    uint32_t rest;
    int16_t pull;
  };
  for (const Case c : {Case{0x80000000u, -120}, Case{0xFFFFFFFFu, 120}, Case{0x7FFFFFFFu, -120}}) {
    DriveWorld dw;
    const uint16_t token = *ruv::test::spawn_test_thing(dw.w, kClassVn2Token, 14, 0, 0, 0);
    thing(dw.w.g, token).f26 = 5;
    dw.w.vn2_book.books[0].tokens[14] = token;
    const uint16_t partner = *ruv::test::spawn_test_thing(dw.w, kClassWizard, 1, 10000, 10000, 0);
    set_drive_tether(dw.w, partner, c.rest, 0);
    const auto term = duel_tether_input(dw.w, 0, SeatPoint{9000, 10000, 0});
    ASSERT_TRUE(term) << c.rest;
    EXPECT_EQ(term->pull, c.pull) << c.rest;
  }
}

TEST(SimHumanDrive, TetherBreaks) {
  for (const int variant : {0, 1, 2, 3}) {
    DriveWorld dw;
    const uint16_t token = *ruv::test::spawn_test_thing(dw.w, kClassVn2Token, 14, 0, 0, 0);
    thing(dw.w.g, token).f26 = variant == 1 ? 0 : 5;
    dw.w.vn2_book.books[0].tokens[14] = token;
    const uint16_t partner = *ruv::test::spawn_test_thing(dw.w, kClassWizard, 1, 10000, 10000, 0);
    if (variant == 2) thing(dw.w.g, partner).act_life = -1;
    set_drive_tether(dw.w, partner, 1000, 0);
    // Without a spell table the reach is 5120: exactly there the tether breaks.
    const uint16_t x = variant == 3 ? 10000 - 5120 : 10000 - 5119;
    const auto term = duel_tether_input(dw.w, 0, SeatPoint{x, 10000, 0});
    EXPECT_EQ(term.has_value(), variant == 0) << variant;
    uint32_t active = 0;
    std::memcpy(&active, dw.w.spell_effect_rows[0].data(), 4);
    EXPECT_EQ(active, variant == 0 ? 1u : 0u) << variant;
  }
}

// ---- Utilities ----

TEST(SimHumanDrive, ProbePoseTextAndPlaneCopies) {
  DriveWorld dw;
  EXPECT_EQ(format_probe_pose(dw.w, 128, SeatPoint{100, 200, 300}), "100,200,300 g=128 floor=256 ceil=-");
  World cave = ruv::test::make_test_world({.game = GameId::vn1, .ground = 1, .cave = true});
  std::fill(cave.g.t.ceiling.begin(), cave.g.t.ceiling.end(), 20);
  EXPECT_EQ(format_probe_pose(cave, 256, SeatPoint{0, 0, -5}), "0,0,-5 g=32 floor=288 ceil=256");

  dw.w.g.t.angle[7] = 9;
  std::vector<uint8_t> h(kPlaneBytes), a(kPlaneBytes), s(kPlaneBytes), t(kPlaneBytes);
  copy_terrain_planes_out(dw.w, h, a, s, t);
  EXPECT_EQ(h, dw.w.g.t.height);
  EXPECT_EQ(a[7], 9);

  const uint16_t e = *ruv::test::spawn_test_thing(dw.w, kClassEffect, 3, 0, 0, 0);
  thing(dw.w.g, e).f71 = 200;
  const std::vector<uint16_t> things = {dw.vaskel, e};
  EXPECT_TRUE(any_thing_in_set(dw.w, things, std::vector<int32_t>{5, 200}));
  EXPECT_FALSE(any_thing_in_set(dw.w, things, std::vector<int32_t>{-56}));
}

// ---- Gate stop ----

// A second-game seat whose SPEED UP runs (token 3 with a running timer), stopped at a gate: the
// child prints the seat's direction, rate and the token's timer.
std::string gate_stop_report() {
  World w = ruv::test::make_vn2_test_world();
  SeatRecord& r = w.player[0];
  r.accel_dir = 1;
  r.accel_rate = 2.5f;
  const uint16_t token = *ruv::test::spawn_test_thing(w, kClassVn2Token, 3, 0, 0, 0);
  thing(w.g, token).f26 = 50;
  w.vn2_book.books[0].tokens[3] = token;
  stop_seat_speed(w, 0);
  return std::to_string(int{r.accel_dir}) + " " + std::to_string(r.accel_rate) + " " +
         std::to_string(thing(w.g, token).f26);
}

TEST(DISABLED_SimHumanDriveChild, GateStop) { ruv::test::child_report(gate_stop_report()); }

TEST(SimHumanDrive, GateStopsTheSpeedAndItsToken) {
  EXPECT_EQ(gate_stop_report(), "0 0.000000 0");
  // Without the fix the token keeps running.
  const auto r = ruv::test::run_child_test("DISABLED_SimHumanDriveChild.GateStop", {{"RUV_NO_VN2_GATE_KILLS_SPEED", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "0 0.000000 50\n");
}

// The probe trace: run by CTest with RUV_VASKEL_PROBE and RUV_PROBE_CELLS (human_drive.cmake).
// The watched cell's tile id (7) differs from its per-cell bits (3): the line shows the tile id.
TEST(DISABLED_SimHumanDriveChild, VaskelProbe) {
  DriveWorld dw;
  dw.w.g.t.type[90 * 256 + 90] = 7;
  dw.w.g.t.angle[90 * 256 + 90] = 3;
  for (uint64_t t = 8; t < 12; ++t) {
    set_trace_tick(t);
    dw.step();
  }
  set_trace_tick(0);
}

}  // namespace

}  // namespace human_drive_test
