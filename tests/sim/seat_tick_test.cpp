#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/cheats.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seat_life.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seat_tick.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/spell_tokens.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/tokens.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace seat_tick_test {

namespace {

using namespace ruv::sim;

constexpr uint16_t kSeatAt = 50 * 256 + 128;

int32_t ground_at(const World& w, uint16_t x, uint16_t y) { return terrain_height_at(w.g.t.height, x, y); }

// Seat 0 of a second-game world with a vaskel and a drive record with its controller row.
struct Vn2Seat {
  World w;
  uint16_t vaskel = 0;
  SeatPose pose;
  ControllerRow crow;
  uint8_t flag = 0;
  SeatDrive drive;
  Vn2Seat() : w(ruv::test::make_vn2_test_world()) {
    vaskel = *ruv::test::add_test_vaskel(w, 0, kSeatAt, kSeatAt, 1000);
    pose = SeatPose{0, kSeatAt, kSeatAt, 1000, 0, 0, 0, 0, 0, 40, 40, 0, 0};
    drive.pose = &pose;
    drive.controller_row = &crow;
    drive.flag_cell = &flag;
  }
  TickInput input() {
    TickInput in;
    in.controller = &drive;
    in.seat = 0;
    in.context.seat = 0;
    in.pose = TickPose{pose.x, pose.y, pose.z, pose.yaw, pose.aim_pitch, pose.act_speed};
    in.alive = seat_state(w, 0) == 0 ? 1 : 0;
    return in;
  }
  // One drive; the pose is handed back to the vaskel, as the tick does.
  TickPose drive_once() {
    TickInput in = input();
    const TickPose p = drive_human_seats(w, in);
    set_seat_position(w, 0, SeatPoint{p.x, p.y, p.z});
    return p;
  }
};

// ---- The second game's drive ----

TEST(SimVn2Drive, DeadSeatTurnsTowardItsKillerOrSpinsAndHovers) {
  struct Case {
    const char* name;
    std::optional<uint16_t> killer_class;  // none: no killer
    uint16_t yaw;
    uint16_t expected_yaw;
    int32_t above_ground;
  };
  const Case cases[] = {
      {"no killer", std::nullopt, 100, 105, 256},
      {"no killer wraps", std::nullopt, 2045, 2, 256},
      {"creature killer to +x", kClassCreature, 0, 22, 0},
      {"creature killer within reach", kClassCreature, 505, 512, 0},
      {"freed slot still counts", kClassFree, 100, 122, 0},
  };
  for (const Case& c : cases) {
    Vn2Seat s;
    if (c.killer_class) {
      const uint16_t k = *ruv::test::spawn_test_thing(s.w, kClassCreature, 1, kSeatAt + 2000, kSeatAt, 0);
      if (*c.killer_class == kClassFree) {
        // A freed slot keeps its last position: the seat turns toward it.
        free_thing_slot(s.w, k);
      }
      set_seat_vaskel_f26(s.w, 0, k);
    }
    set_seat_state(s.w, 0, 2);
    s.w.g.player_knock[0] = SeatKnock{300, 90};
    thing(s.w.g, s.vaskel).f30 = c.yaw;  // the drive takes its heading from the vaskel
    s.pose.roll_f = 40;
    s.pose.pitch_f = 30;
    const TickPose p = s.drive_once();
    EXPECT_EQ(p.yaw, c.expected_yaw) << c.name;
    EXPECT_EQ(p.z, ground_at(s.w, kSeatAt, kSeatAt) + c.above_ground) << c.name;
    EXPECT_EQ(p.x, kSeatAt) << c.name;
    EXPECT_EQ(s.pose.roll_f, 0) << c.name;
    EXPECT_EQ(s.pose.aim_pitch, 0) << c.name;
    EXPECT_EQ(s.w.g.player_knock[0], (SeatKnock{300, 0})) << c.name << ": only the strength is dropped";
  }
}

TEST(SimVn2Drive, KillerBearingBecomesTheSeatRoll) {
  Vn2Seat s;
  const uint16_t k = *ruv::test::spawn_test_thing(s.w, kClassCreature, 1, kSeatAt, kSeatAt + 3000, 0);
  set_seat_vaskel_f26(s.w, 0, k);
  set_seat_state(s.w, 0, 2);
  s.drive_once();
  EXPECT_EQ(seat_roll(s.w, 0), 1024);
}

TEST(SimVn2Drive, HaltValueOneStopsTheSeatAndTwoDoesNot) {
  for (const uint8_t halt : {uint8_t{1}, uint8_t{2}}) {
    Vn2Seat s;
    s.w.stop_request[0] = halt;
    s.w.speed_request[0] = OptPair16{1, 60, 0};
    s.drive_once();
    EXPECT_EQ(s.pose.tgt_speed, halt == 1 ? 0 : 60) << int{halt};
    EXPECT_EQ(s.w.stop_request[0], 0) << int{halt};
    EXPECT_EQ(s.w.speed_request[0].tag, 0) << int{halt};
  }
}

TEST(SimVn2Drive, WarpRequestPlacesTheSeat) {
  Vn2Seat s;
  s.pose.act_speed = s.pose.tgt_speed = 0;
  s.w.pending_teleport[0] = PendingTeleport{20.0f, 30.0f, 1, 8.0f};
  const TickPose p = s.drive_once();
  EXPECT_EQ(p.x, 20 * 256);
  EXPECT_EQ(p.y, 30 * 256);
  EXPECT_EQ(s.w.pending_teleport[0].state, 2u);
}

TEST(SimVn2Drive, DyingSeatFallsNoLowerThan256AboveTheTerrain) {
  Vn2Seat s;
  s.drive.controls.dying = true;
  s.w.player[0].death_timer = 0;
  std::vector<int> zs;
  for (int i = 0; i < 60; ++i) zs.push_back(s.drive_once().z);
  EXPECT_EQ(zs[0], 1000);
  EXPECT_EQ(zs[1], 998);
  EXPECT_EQ(zs[2], 994);
  EXPECT_EQ(zs.back(), ground_at(s.w, kSeatAt, kSeatAt) + 256);
  EXPECT_EQ(s.w.seat_pair_c[0].tag, 1);
}

// The rows move the seat before its flight: the same flight from a moved start.
TEST(SimVn2Drive, HurlFloodAndWhirlRowsMoveTheSeatAndAreConsumed) {
  struct Case {
    const char* name;
    void (*set)(World&);
    int32_t dx, dy;
    bool nose_down = false;  // the flood's lift pitches the flight straight down: no forward step
  };
  const Case cases[] = {
      {"flood", [](World& w) { write_flood_row(w.g.player_flood_pull[0], SeatFloodRow{0, 300, -200, 0, 0, 1, 0, 0, 0}); }, 300, -200},
      {"flood lift only", [](World& w) { write_flood_row(w.g.player_flood_pull[0], SeatFloodRow{0, 40, 0, 0, 0, 0, 0, 1, 0}); }, 40, 40, true},
      {"flood mode bit 0", [](World& w) { write_flood_row(w.g.player_flood_pull[0], SeatFloodRow{0, 300, 0, 0, 0, 1, 0, 0, 1}); }, 0, 0},
      {"flood mode 2", [](World& w) { write_flood_row(w.g.player_flood_pull[0], SeatFloodRow{0, 300, 0, 0, 0, 1, 0, 0, 2}); }, 0, 0},
      {"hurl toward +x", [](World& w) { write_hurl_request(w.g.player_hurl[0], HurlRequest{512, 700, 1, 0}); }, 700, 0},
      {"hurl not pending", [](World& w) { write_hurl_request(w.g.player_hurl[0], HurlRequest{512, 700, 0, 0}); }, 0, 0},
  };
  Vn2Seat base;
  const TickPose b = base.drive_once();
  for (const Case& c : cases) {
    Vn2Seat s;
    c.set(s.w);
    const TickPose p = s.drive_once();
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(p.x - b.x)), c.dx) << c.name;
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(p.y - b.y)), c.dy) << c.name;
    EXPECT_EQ(s.pose.pitch_f == 512, c.nose_down) << c.name;
    EXPECT_EQ(s.crow.nose_down, 0) << c.name;
    EXPECT_EQ(s.w.g.player_flood_pull[0], (std::array<uint8_t, 20>{})) << c.name;
    EXPECT_EQ(s.w.g.player_hurl[0], (std::array<uint8_t, 6>{})) << c.name;
  }
}

TEST(SimVn2Drive, WhirlwindPlacesTheSeatAndCountsItsCrank) {
  Vn2Seat s;
  PlayerWhirl row;
  row.funnel = 1;
  row.pose_a = {9000, 11000, 2000, 2048 + 300};
  row.armed = 1;
  row.crank_flag = 1;
  row.bumps = 3;
  s.w.g.player_whirl[0] = row;
  s.w.whirl_roll_count = 10;
  s.pose.act_speed = s.pose.tgt_speed = 0;
  s.pose.roll_f = 300;  // above 255: the crank steps leave the roll alone
  const TickPose p = s.drive_once();
  EXPECT_EQ(s.w.whirl_roll_count, 13u);
  EXPECT_EQ(s.w.g.player_whirl[0], PlayerWhirl{});
  // Placed at the row's point with its yaw, then one flight step at speed 80 from there.
  EXPECT_NEAR(p.x, 9000, 100);
  EXPECT_NEAR(p.y, 11000, 100);
  // An inactive row is consumed and does nothing.
  Vn2Seat idle;
  row.armed = 0;
  idle.w.g.player_whirl[0] = row;
  idle.drive_once();
  EXPECT_EQ(idle.w.whirl_roll_count, 0u);
  EXPECT_NEAR(idle.pose.x, kSeatAt, 100);
}

TEST(SimVn2Drive, DebuffHitsAndTheWhirlwindGrab) {
  Vn2Seat s;
  s.w.g.vn2_debuffs[0] = ByteFlagPair{5, 1};
  s.w.g.player_knock[0] = SeatKnock{0, 100};
  thing(s.w.g, s.vaskel).flags |= 0x04000000u;
  s.drive_once();
  EXPECT_EQ(s.crow.damp, 3) << "slow hits saturate at 3";
  EXPECT_EQ(s.crow.damp_timer, 7) << "8, then one tick of flight";
  EXPECT_EQ(s.crow.slow, 1);
  EXPECT_EQ(s.crow.slow_timer, 9);
  EXPECT_EQ(s.w.g.vn2_slow[0], 3u);
  EXPECT_EQ(s.w.g.vn2_mobilize[0], 1u);
  EXPECT_EQ(s.w.g.vn2_debuffs[0], (ByteFlagPair{0, 0}));
  EXPECT_EQ(thing(s.w.g, s.vaskel).flags & 0x04000000u, 0u);
  EXPECT_EQ(s.w.g.ww_walk_published[0], 1) << "the grab mark";
  EXPECT_EQ(s.w.g.player_knock[0].step, 100) << "a grabbed seat's knock waits";
  s.drive_once();
  EXPECT_EQ(s.w.g.player_knock[0].step, 96) << "free again: the knock decays";
}

TEST(SimVn2Drive, SpeedCancelFromTheKeys) {
  // First game: a key against the running speed spell's direction cancels it.
  struct Case {
    uint8_t dir;
    bool forward, backward, dying;
    bool cancel;
  };
  const Case cases[] = {
      {1, false, true, false, true},  {1, true, false, false, false}, {0xFF, true, false, false, true},
      {0xFF, false, true, false, false}, {1, false, true, true, false},
  };
  for (const Case& c : cases) {
    World w = ruv::test::make_test_world({.game = GameId::vn1, .ground = 4});
    ruv::test::add_test_vaskel(w, 0, kSeatAt, kSeatAt, 1000);
    SeatPose pose{0, kSeatAt, kSeatAt, 1000, 0, 0, 0, 0, 0, 40, 40, 0, 0};
    SeatDrive drive;
    drive.pose = &pose;
    drive.controls.forward = c.forward;
    drive.controls.backward = c.backward;
    drive.controls.dying = c.dying;
    w.player[0].accel_dir = c.dir;
    w.vn2_vaskel_stall[0] = 1;
    TickInput in;
    in.controller = &drive;
    drive_human_seats(w, in);
    EXPECT_EQ(seat_speed_cancel(w, 0), c.cancel) << int{c.dir} << c.forward << c.backward << c.dying;
  }
}

TEST(DISABLED_SimVn2DriveChild, RawKillerNeedsAClass) {
  Vn2Seat s;
  const uint16_t k = *ruv::test::spawn_test_thing(s.w, kClassCreature, 1, kSeatAt + 2000, kSeatAt, 0);
  free_thing_slot(s.w, k);
  set_seat_vaskel_f26(s.w, 0, k);
  set_seat_state(s.w, 0, 2);
  thing(s.w.g, s.vaskel).f30 = 100;
  ruv::test::child_report("yaw " + std::to_string(s.drive_once().yaw));
}

TEST(SimVn2Drive, Switches) {
  const auto r = ruv::test::run_child_test("DISABLED_SimVn2DriveChild.RawKillerNeedsAClass",
                                           {{"RUV_NO_VN2_CORPSE_RAW_KILLER", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "yaw 105\n") << "a freed killer is no killer: the seat spins";
}

// ---- The carry ----

struct CarrySeat {
  World w;
  CarrySeat() : w(ruv::test::make_vn2_test_world()) {}
  SeatEventRow& row() { return w.seat_event[0]; }
  void open(uint8_t state, int16_t speed, int16_t z = 1000) {
    row() = SeatEventRow{};
    row().present = 1;
    row().kind = state;
    row().word = speed;
    row().x = kSeatAt;
    row().y = kSeatAt;
    row().z = z;
  }
  TickPose step() {
    TickInput in;
    in.seat = 0;
    in.context.seat = 0;
    in.alive = 1;
    tick_seat(w, in);
    return in.pose;
  }
};

TEST(SimSeatTick, CarryTriggerOpensOneSeatsRow) {
  CarrySeat c;
  append_seat_rows(c.w, 1);
  c.w.marker_request = OptByte{1, 3};
  const auto target = ruv::test::spawn_test_thing(c.w, 14, 3, kSeatAt + 5000, kSeatAt, 0);
  TickInput a;
  a.seat = 0;
  a.pose = TickPose{kSeatAt, kSeatAt, 900, 512, 0, 0};
  tick_seat(c.w, a);
  TickInput b;
  b.seat = 1;
  tick_seat(c.w, b);
  EXPECT_EQ(c.w.seat_event[0].present, 1);
  EXPECT_EQ(c.w.seat_event[0].kind, 1) << "state 0 ran in the same step";
  EXPECT_EQ(c.w.seat_event[0].kind_arg, 3);
  EXPECT_EQ(c.w.seat_event[0].target, *target);
  EXPECT_EQ(c.w.seat_event[1].present, 0);
  EXPECT_EQ(c.w.marker_request, (OptByte{}));
  EXPECT_EQ(c.w.g.sounds.size(), 1u) << "sound 41 to the seat";
}

TEST(SimSeatTick, CarryStatesStepByStep) {
  struct Step {
    uint8_t state;
    int16_t speed;
  };
  struct Case {
    const char* name;
    uint8_t state;
    int16_t speed;
    std::vector<Step> after;
  };
  const std::vector<Case> cases = {
      {"slowing to a stop", 1, 6, {{1, 2}, {4, 0}, {5, 0}}},
      {"backwards to a stop", 1, -9, {{1, -5}, {1, -1}, {4, 0}}},
      {"lift off without a target", 8, 0, {{9, 108}, {9, 116}, {9, 124}}},
      {"a standing lift starts at 8", 9, 0, {{9, 8}, {9, 16}}},
      {"fastest at 200", 9, 196, {{9, 200}, {9, 200}}},
      {"state 2 ends like 12", 2, 50, {{2, 50}}},
  };
  for (const Case& k : cases) {
    CarrySeat c;
    c.open(k.state, k.speed);
    c.row().timer = 100;
    for (size_t i = 0; i < k.after.size(); ++i) {
      c.step();
      EXPECT_EQ(c.row().kind, k.after[i].state) << k.name << " step " << i;
      EXPECT_EQ(c.row().word, k.after[i].speed) << k.name << " step " << i;
      EXPECT_EQ(c.row().present, 1) << k.name;
    }
  }
  CarrySeat ended;
  ended.open(12, 0);
  const uint16_t x = ended.row().x;
  ended.step();
  EXPECT_EQ(ended.w.carry_ended, 1);
  EXPECT_EQ(ended.row().x, x);
}

TEST(SimSeatTick, CarryCountdownsAndDrift) {
  CarrySeat c;
  c.open(4, 0);
  c.step();
  EXPECT_EQ(c.row().kind, 5);
  EXPECT_EQ(c.row().timer, 11);
  for (int i = 0; i < 10; ++i) c.step();
  EXPECT_EQ(c.row().kind, 5);
  c.step();
  EXPECT_EQ(c.row().kind, 8) << "no target: the lift";
  // The end drift: yaw 0 moves 2 units toward decreasing y a tick (cos 65536 / 32768).
  CarrySeat d;
  d.open(10, 0);
  d.step();
  EXPECT_EQ(d.row().kind, 11);
  EXPECT_EQ(d.row().timer, 31);
  EXPECT_EQ(d.row().y, kSeatAt - 2);
  for (int i = 0; i < 29; ++i) d.step();
  EXPECT_EQ(d.row().kind, 11);
  d.step();
  EXPECT_EQ(d.row().kind, 12);
}

TEST(SimSeatTick, CarryFollowsTheGroundAndTurnsTowardItsTarget) {
  CarrySeat c;
  const int32_t h = ground_at(c.w, kSeatAt, kSeatAt);
  struct Case {
    int32_t z, expected;
  };
  for (const Case k : {Case{h + 1000, h + 872}, Case{h + 257, h + 129}, Case{h + 256, h + 128}, Case{h - 300, h - 172},
                       Case{h, h + 128}}) {
    c.open(5, 0, static_cast<int16_t>(k.z));
    c.row().timer = 50;
    const TickPose p = c.step();
    EXPECT_EQ(c.row().z, k.expected) << k.z;
    EXPECT_EQ(p.z, k.expected) << k.z;
  }
  CarrySeat t;
  t.open(3, 0);
  t.row().target = *ruv::test::spawn_test_thing(t.w, 14, 3, kSeatAt + 4000, kSeatAt, 0);  // bearing 512
  t.step();
  EXPECT_EQ(t.row().yaw, 11);
  EXPECT_EQ(t.row().kind, 3);
  t.row().yaw = 505;
  t.step();
  EXPECT_EQ(t.row().yaw, 512);
  EXPECT_EQ(t.row().kind, 4);
}

TEST(SimSeatTick, CarryRunsToItsTarget) {
  CarrySeat c;
  c.open(6, 0);
  c.row().yaw = 512;
  c.row().target = *ruv::test::spawn_test_thing(c.w, 14, 3, kSeatAt + 1000, kSeatAt, 0);
  c.step();
  EXPECT_EQ(c.row().kind, 7);
  EXPECT_EQ(c.row().x, kSeatAt + 100);
  EXPECT_EQ(c.row().word, 108);
  EXPECT_EQ(c.row().timer, 511);
  c.step();
  c.step();
  EXPECT_EQ(c.row().x, kSeatAt + 100 + 108 + 116);
  c.step();
  c.step();
  EXPECT_EQ(c.row().kind, 7);
  c.step();
  EXPECT_EQ(c.row().kind, 10) << "within 384 of the target";
}

TEST(SimSeatTick, TeleportTargetIsConsumedOnlyByASeatWithAControllerAndAVaskel) {
  // Without a vaskel the target stays; with one the seat lands there.
  CarrySeat bare;
  bare.w.pending_respawn[0] = PendingRespawn{1, 20.0f, 30.0f, 4.0f};
  bare.step();
  EXPECT_EQ(bare.w.pending_respawn[0].present, 1);
  Vn2Seat s;
  s.w.pending_respawn[0] = PendingRespawn{1, 20.0f, 30.0f, 4.0f};
  TickInput in = s.input();
  tick_seat(s.w, in);
  EXPECT_EQ(s.w.pending_respawn[0].present, 0);
  EXPECT_EQ(s.pose.tgt_speed, 0);
  EXPECT_NEAR(in.pose.x, 20 * 256, 40);
  EXPECT_NEAR(in.pose.y, 30 * 256, 40);
  EXPECT_EQ(thing(s.w.g, s.vaskel).x, in.pose.x) << "the pose is adopted";
}

// A pending warp's landing test: the shrine there counts, unless the armed gate sends the
// shrines at or below its threshold to the seat's own point (seen in the regeneration rate).
TEST(SimSeatTick, WarpLandingShrineTestAndItsGate) {
  struct Case {
    const char* name;
    bool shrine;
    std::optional<int32_t> threshold_from_shrine;  // none: the gate is not armed
    int32_t regen_step;
  };
  const Case cases[] = {
      {"no shrine", false, std::nullopt, 5},
      {"shrine at the warp point", true, std::nullopt, 40},
      {"gate below the shrine", true, -1, 40},
      {"gate at the shrine", true, 0, 5},
  };
  constexpr uint16_t kWarpAt = 120 * 256;
  for (const Case& c : cases) {
    World w = ruv::test::make_vn2_test_world();
    ruv::test::add_test_vaskel(w, 0, kSeatAt, kSeatAt, static_cast<int16_t>(ground_at(w, kSeatAt, kSeatAt)));
    if (c.shrine) {
      const uint16_t shrine = *ruv::test::spawn_test_thing(w, kClassScenery, 2, kWarpAt, kWarpAt,
                                                           static_cast<int16_t>(ground_at(w, kWarpAt, kWarpAt)));
      thing(w.g, shrine).f80 = thing(w.g, shrine).f82 = thing(w.g, shrine).f84 = 200;
      if (c.threshold_from_shrine)
        w.seat_dolmen_gate[0] = DolmenGate{1, static_cast<uint16_t>(shrine + *c.threshold_from_shrine)};
    }
    w.pending_teleport[0] = PendingTeleport{120.0f, 120.0f, 0, 0.0f};
    TickInput in;
    in.seat = 0;
    in.alive = 1;
    in.pose = TickPose{kSeatAt, kSeatAt, static_cast<int16_t>(ground_at(w, kWarpAt, kWarpAt)), 0, 0, 0};
    tick_seat(w, in);
    EXPECT_EQ(w.player[0].regen_step, c.regen_step) << c.name;
  }
}

// ---- Pose helpers ----

TEST(SimSeatTick, HurlAndFloodPoses) {
  World w = ruv::test::make_vn2_test_world();
  const TickPose at{kSeatAt, kSeatAt, 2000, 7, 0, 0};
  EXPECT_EQ(seat_hurl_pose(w, 0, at), at);
  write_hurl_request(w.g.player_hurl[0], HurlRequest{1024, 300, 1, 0});
  const TickPose hurled = seat_hurl_pose(w, 0, at);
  EXPECT_EQ(hurled.x, kSeatAt);
  EXPECT_EQ(hurled.y, kSeatAt + 300);
  EXPECT_EQ(hurled.yaw, 7);
  EXPECT_EQ(seat_flood_pose(w, 0, at), at);
  write_flood_row(w.g.player_flood_pull[0], SeatFloodRow{-100, 50, -60, 512, 999, 1, 0, 0, 0});
  const TickPose flooded = seat_flood_pose(w, 0, at);
  EXPECT_EQ(flooded.x, kSeatAt + 50);
  EXPECT_EQ(flooded.y, kSeatAt - 60);
  EXPECT_EQ(flooded.z, 2100);
  // The spell tokens' pose rows take the hurl first, then the flood.
  TickInput in;
  in.seat = 0;
  in.pose = at;
  const std::vector<InputPoseRow> rows = collect_input_pose_rows(w, std::span<const TickInput>(&in, 1));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pose, seat_flood_pose(w, 0, hurled));
  EXPECT_EQ(rows[0].pose.y, kSeatAt + 300 - 60);
  EXPECT_EQ(rows[0].seat, 0);
}

// The hurl of 300 south and the flood row of HurlAndFloodPoses (its distance 999 east) under the
// walk-pose switches: the moves of each pose from the seat's point.
TEST(DISABLED_SimSeatTickChild, HurlAndFloodPoseMoves) {
  World w = ruv::test::make_vn2_test_world();
  const TickPose at{kSeatAt, kSeatAt, 2000, 7, 0, 0};
  write_hurl_request(w.g.player_hurl[0], HurlRequest{1024, 300, 1, 0});
  write_flood_row(w.g.player_flood_pull[0], SeatFloodRow{-100, 50, -60, 512, 999, 1, 0, 0, 0});
  const auto moved = [&](const TickPose& p) {
    return std::to_string(static_cast<int16_t>(static_cast<uint16_t>(p.x - at.x))) + "," +
           std::to_string(static_cast<int16_t>(static_cast<uint16_t>(p.y - at.y))) + "," + std::to_string(p.z);
  };
  ruv::test::child_report("hurl " + moved(seat_hurl_pose(w, 0, at)) + " flood " + moved(seat_flood_pose(w, 0, at)));
}

TEST(SimSeatTick, HurlAndFloodPoseSwitches) {
  struct Case {
    const char* var;
    const char* out;
  };
  const Case cases[] = {
      {nullptr, "hurl 0,300,2000 flood 50,-60,2100\n"},
      {"RUV_NO_VN2_HURL_WALK_POSE", "hurl 0,0,2000 flood 50,-60,2100\n"},
      {"RUV_NO_VN2_FLOOD_WALK_POSE", "hurl 0,300,2000 flood 0,0,2000\n"},
      {"RUV_NO_VN2_FLOOD_HUMAN_SEAT", "hurl 0,300,2000 flood 999,0,2100\n"},
  };
  for (const Case& c : cases) {
    const char* label = c.var != nullptr ? c.var : "all fixes on";
    const auto r = c.var != nullptr
                       ? ruv::test::run_child_test("DISABLED_SimSeatTickChild.HurlAndFloodPoseMoves", {{c.var, ""}})
                       : ruv::test::run_child_test("DISABLED_SimSeatTickChild.HurlAndFloodPoseMoves", {});
    EXPECT_EQ(r.exit_code, 0) << label;
    EXPECT_EQ(r.out, c.out) << label;
  }
}

// ---- The walk's republish of the second game's seat poses ----

// The seat's vaskel at slot s.vaskel; the walk republishes after the thing at `slot` stepped.
struct WalkPoseCase {
  const char* name;
  bool controller;
  bool below;  // the stepping slot lies above the vaskel's (else below it)
  void (*set)(Vn2Seat&);
  int32_t dx, dy;        // the vaskel's move
  bool hurl_left;        // the hurl row is still pending afterwards
  uint8_t flood_again;  // the flood row's pending byte afterwards
  uint8_t flood_written;
  bool whirl_left;
};

void hurl_east(Vn2Seat& s) { write_hurl_request(s.w.g.player_hurl[0], HurlRequest{512, 700, 1, 0}); }
void flood_fresh(Vn2Seat& s) {
  write_flood_row(s.w.g.player_flood_pull[0], SeatFloodRow{0, 300, -200, 0, 0, 1, 1, 0, 0});
}
void flood_settled(Vn2Seat& s) {
  write_flood_row(s.w.g.player_flood_pull[0], SeatFloodRow{0, 300, -200, 0, 0, 1, 0, 0, 0});
}
void whirl_placed(Vn2Seat& s) {
  PlayerWhirl row;
  row.funnel = 1;
  row.pose_a = WhirlPose{kSeatAt + 400, kSeatAt - 100, 3000, 0};
  row.armed = 1;
  row.bumps = 2;
  s.w.g.player_whirl[0] = row;
}
void whirl_pushed(Vn2Seat& s) {
  PlayerWhirl row;
  row.funnel = 0;
  row.mid_heading = 1024;
  row.speed = 250;
  row.armed = 1;
  s.w.g.player_whirl[0] = row;
}

TEST(SimSeatTick, WalkRepublishesHurlFloodAndWhirlwindPoses) {
  const WalkPoseCase cases[] = {
      {"hurl, controller", true, true, hurl_east, 700, 0, false, 0, 0, false},
      {"hurl, no controller: applied, row kept", false, true, hurl_east, 700, 0, true, 0, 0, false},
      {"flood pending: once, then marked written", true, true, flood_fresh, 300, -200, false, 0, 1, false},
      {"flood settled: marked only", true, true, flood_settled, 0, 0, false, 0, 1, false},
      {"whirl placed, above the vaskel", true, true, whirl_placed, 400, -100, false, 0, 0, false},
      {"whirl pushed, above the vaskel", true, true, whirl_pushed, 0, 250, false, 0, 0, false},
      {"whirl above, no controller", false, true, whirl_placed, 0, 0, false, 0, 0, true},
      {"whirl below the vaskel, not a whirlwind", true, false, whirl_placed, 0, 0, false, 0, 0, true},
  };
  for (const WalkPoseCase& c : cases) {
    Vn2Seat s;
    c.set(s);
    TickInput in = s.input();
    if (!c.controller) in.controller = nullptr;
    const uint16_t slot = c.below ? static_cast<uint16_t>(s.vaskel + 1) : static_cast<uint16_t>(s.vaskel - 1);
    if (!c.below) s.w.g.ent[slot] = Entity{};
    walk_seat_poses_vn2(s.w, in, slot);
    walk_seat_poses_vn2(s.w, in, slot);  // a second slot: nothing is applied twice
    const Entity& v = thing(s.w.g, s.vaskel);
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(v.x - kSeatAt)), c.dx) << c.name;
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(v.y - kSeatAt)), c.dy) << c.name;
    EXPECT_EQ(read_hurl_request(s.w.g.player_hurl[0]).pending, c.hurl_left ? 1 : 0) << c.name;
    const SeatFloodRow flood = read_flood_row(s.w.g.player_flood_pull[0]);
    EXPECT_EQ(flood.moved_again, c.flood_again) << c.name;
    EXPECT_EQ(flood.spare, c.flood_written) << c.name;
    EXPECT_EQ(s.w.g.player_whirl[0].armed, c.whirl_left ? 1 : 0) << c.name;
    // A hurl or a whirlwind moves the controller, whose pose the input takes; the flood's pose goes
    // to the vaskel only.
    if (c.controller && c.set != flood_fresh) {
      EXPECT_EQ(in.pose.x, v.x) << c.name;
      EXPECT_EQ(in.pose.y, v.y) << c.name;
    }
  }
}

TEST(SimSeatTick, WalkWhirlwindCranksAndPlacesBelowTheVaskel) {
  Vn2Seat s;
  whirl_placed(s);
  s.w.whirl_roll_count = 5;
  TickInput in = s.input();
  walk_seat_poses_vn2(s.w, in, static_cast<uint16_t>(s.vaskel + 1));
  EXPECT_EQ(s.w.whirl_roll_count, 7u);
  EXPECT_EQ(s.crow.crank, 2);
  EXPECT_EQ(s.pose.z, 3000);
  EXPECT_EQ(in.pose.z, 3000);

  // Below the vaskel a whirlwind's placement moves the input's pose; the row stays for the drive.
  Vn2Seat b;
  whirl_placed(b);
  const uint16_t slot = static_cast<uint16_t>(b.vaskel - 1);
  b.w.g.ent[slot] = Entity{};
  b.w.g.ent[slot].class64 = kClassEffect;
  b.w.g.ent[slot].model65 = 22;
  TickInput below = b.input();
  walk_seat_poses_vn2(b.w, below, slot);
  EXPECT_EQ(below.pose.x, kSeatAt + 400);
  EXPECT_EQ(below.pose.z, 3000);
  EXPECT_EQ(thing(b.w.g, b.vaskel).x, kSeatAt + 400);
  EXPECT_EQ(b.w.g.player_whirl[0].armed, 1);
  EXPECT_EQ(b.w.whirl_roll_count, 0u);
}

TEST(DISABLED_SimSeatTickChild, WalkPoses) {
  Vn2Seat s;
  hurl_east(s);
  flood_fresh(s);
  whirl_placed(s);
  TickInput in = s.input();
  walk_seat_poses_vn2(s.w, in, static_cast<uint16_t>(s.vaskel + 1));
  const Entity& v = thing(s.w.g, s.vaskel);
  const SeatFloodRow flood = read_flood_row(s.w.g.player_flood_pull[0]);
  ruv::test::child_report("dx " + std::to_string(static_cast<int16_t>(static_cast<uint16_t>(v.x - kSeatAt))) +
                          " z " + std::to_string(v.z) + " hurl " +
                          std::to_string(read_hurl_request(s.w.g.player_hurl[0]).pending) + " flood " +
                          std::to_string(flood.moved_again) + "/" + std::to_string(flood.spare) + " whirl " +
                          std::to_string(s.w.g.player_whirl[0].armed) + " rolls " +
                          std::to_string(s.w.whirl_roll_count));
}

TEST(SimSeatTick, WalkPoseSwitches) {
  struct Case {
    const char* var;
    const char* out;
  };
  // All three rows at once, from a slot above the vaskel: hurl 700 east, flood 300 east (pending),
  // whirlwind placing the seat 400 east at z 3000 with two cranks.
  const Case cases[] = {
      {nullptr, "dx 400 z 3000 hurl 0 flood 0/1 whirl 0 rolls 2\n"},
      {"RUV_NO_VN2_HURL_WALK_REPUBLISH", "dx 400 z 3000 hurl 1 flood 0/1 whirl 0 rolls 2\n"},
      {"RUV_NO_VN2_FLOOD_WALK_POSE", "dx 400 z 3000 hurl 0 flood 1/0 whirl 0 rolls 2\n"},
      {"RUV_NO_VN2_FLOOD_RECORD_WRITE", "dx 400 z 3000 hurl 0 flood 0/0 whirl 0 rolls 2\n"},
      {"RUV_NO_VN2_WHIRL_ABOVE_SEAT", "dx 1000 z 1000 hurl 0 flood 0/1 whirl 1 rolls 0\n"},
      {"RUV_NO_VN2_WHIRL_ROLL_CRANK", "dx 400 z 3000 hurl 0 flood 0/1 whirl 0 rolls 0\n"},
  };
  for (const Case& c : cases) {
    const char* label = c.var != nullptr ? c.var : "all fixes on";
    const auto r = c.var != nullptr ? ruv::test::run_child_test("DISABLED_SimSeatTickChild.WalkPoses", {{c.var, "1"}})
                                    : ruv::test::run_child_test("DISABLED_SimSeatTickChild.WalkPoses", {});
    EXPECT_EQ(r.exit_code, 0) << label;
    EXPECT_EQ(r.out, c.out) << label;
  }
}

TEST(SimSeatTick, CastleForCastAndRandomHop) {
  World w = ruv::test::make_vn2_test_world();
  ruv::test::add_test_vaskel(w, 0, kSeatAt, kSeatAt, 1000);
  EXPECT_FALSE(seat_castle_for_cast(w, 0).ok);
  const uint16_t token = *ruv::test::spawn_test_thing(w, kClassVn2Token, 1, 0, 0, 0);
  Entity& t = thing(w.g, token);
  t.rand = 0;
  t.f146 = 9;
  random_teleport_offset(w, 0, token, TickPose{1000, 1000, 300, 0, 0, 0});
  // rand 9439 (16-bit world), a = 9439 & 2047 = 1247: sin < 0, cos < 0.
  const uint32_t r = 9439u & (w.g.chassis.ent_rand_width != 0 ? 0xFFFFu : 0xFFFFFFFFu);
  const size_t a = r & 2047u;
  const auto x = static_cast<uint16_t>(1000 + (SIN_TABLE[a] >> 2));
  const auto y = static_cast<uint16_t>(1000 - (COS_TABLE[a] >> 2));
  EXPECT_EQ(t.rand, r);
  EXPECT_EQ(t.dest_x, x);
  EXPECT_EQ(t.dest_y, y);
  EXPECT_EQ(t.site_z, 300);
  EXPECT_EQ(t.f146, 0);
  EXPECT_EQ(w.pending_teleport[0].state, 0u);
  EXPECT_EQ(w.pending_teleport[0].x, static_cast<float>(x) / 256.0f);
  EXPECT_EQ(w.pending_teleport[0].y, static_cast<float>(y) / 256.0f);
}

// ---- The seat tick in the world tick ----

// Seat 0 of a second-game world in the world tick: hovering at rest 300 above the ground at
// (kSeatAt, kSeatAt), with a vaskel (made first, so it steps before what is made after it) or as a
// bare seat.
struct TickedSeat {
  World w;
  SeatPose pose;
  explicit TickedSeat(bool vaskel) : w(ruv::test::make_vn2_test_world()) {
    const auto z = static_cast<int16_t>(ground_at(w, kSeatAt, kSeatAt) + 300);
    if (vaskel) {
      ruv::test::add_test_vaskel(w, 0, kSeatAt, kSeatAt, z);
    } else {
      ruv::test::place_test_vn2_seat(w, 0, 900, kSeatAt, kSeatAt, z);
      set_seat_life(w, 0, 10000);
      set_seat_position(w, 0, SeatPoint{kSeatAt, kSeatAt, z});
    }
    pose.x = pose.y = kSeatAt;
    pose.z = z;
  }
  ControllerRow crow;
  uint8_t flag = 0;
  // One world tick, the seat's controller as the session gives it: its pose, controller row and
  // flag cell.
  void tick(const SeatCommands& commands = {}) {
    SeatTickEntry entry;
    entry.drive.pose = &pose;
    entry.drive.controller_row = &crow;
    entry.drive.flag_cell = &flag;
    entry.commands = commands;
    world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  }
  void move_to(uint16_t x, uint16_t y) {
    pose.x = x;
    pose.y = y;
    set_seat_position(w, 0, SeatPoint{x, y, pose.z});
  }
};

// A shrine's own step marks the seats in its box (the bit-12 latch) and a seat with a vaskel reads
// its shrine test from that latch, taken and cleared by its regeneration: stepping before the shrine
// it gains the shrine's rates (life step 40, income 1000) a tick after it arrives and keeps them a
// tick after it leaves. A bare seat tests the shrine's box at its own point.
TEST(SimSeatTickInTheWorld, ShrineLatchLagsASeatWithAVaskelByATick) {
  struct Case {
    bool vaskel;
    std::vector<int32_t> steps;  // regeneration steps of ticks 1 and 2 at the shrine, then 1 and 2 away
  };
  for (const Case& c : {Case{true, {5, 40, 40, 5}}, Case{false, {40, 40, 5, 5}}}) {
    SCOPED_TRACE(c.vaskel);
    TickedSeat s(c.vaskel);
    ASSERT_TRUE(spawn_vn2_scenery_sub2(s.w, kSeatAt, kSeatAt, static_cast<int16_t>(ground_at(s.w, kSeatAt, kSeatAt))));
    std::vector<int32_t> steps, incomes;
    for (int t = 0; t < 4; ++t) {
      if (t == 2) s.move_to(kSeatAt + 8000, kSeatAt);
      s.tick();
      steps.push_back(s.w.player[0].regen_step);
      incomes.push_back(s.w.player[0].income);
    }
    EXPECT_EQ(steps, c.steps);
    for (size_t t = 0; t < 4; ++t) EXPECT_EQ(incomes[t], c.steps[t] == 40 ? 1000 : 100) << t;
  }
}

// The one-seat tick without a controller (the map tool's settling ticks): the seat takes the pose
// it is given with no flight (its vaskel stands exactly there, heading and speed aside), and is
// tested there, the tick head having made the pose its position: a bare seat posed at a shrine
// regenerates at the shrine's rate on that tick, one posed away from it at the plain rate.
TEST(SimSeatTickInTheWorld, ASeatWithoutAControllerIsTestedAtThePoseItTakes) {
  const uint16_t away = kSeatAt + 8000;
  struct Case {
    const char* name;
    uint16_t stands, posed;
    std::vector<int32_t> steps;
  };
  const Case cases[] = {{"posed away from the shrine", kSeatAt, away, {5, 5}},
                        {"posed at the shrine", away, kSeatAt, {40, 40}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickedSeat s(false);
    s.move_to(c.stands, kSeatAt);
    ASSERT_TRUE(spawn_vn2_scenery_sub2(s.w, kSeatAt, kSeatAt, static_cast<int16_t>(ground_at(s.w, kSeatAt, kSeatAt))));
    std::vector<int32_t> steps;
    for (int t = 0; t < 2; ++t) {
      tick_world_single_seat(s.w, TickPose{c.posed, kSeatAt, s.pose.z, 0, 0, 0}, SeatCommands{});
      steps.push_back(s.w.player[0].regen_step);
      EXPECT_EQ(seat_point(s.w, 0).x, c.posed);
    }
    EXPECT_EQ(steps, c.steps);
  }
  TickedSeat v(true);
  tick_world_single_seat(v.w, TickPose{away, kSeatAt + 300, 2000, 512, 0, 90}, SeatCommands{});
  const Entity& vaskel = thing(v.w.g, v.w.vn2_seat_vaskels[0]);
  EXPECT_EQ(std::vector<int>({vaskel.x, vaskel.y, vaskel.z}), std::vector<int>({away, kSeatAt + 300, 2000}));
}

// A seat flying into a marker switch (state 12) is carried toward the first class-14 model-3
// marker, 5000 east and north of it (bearing 256), past three cave tiles north-east of its cell
// (50, 50) that the carry's sweep probe refuses to cross on a diagonal. Carried from 38 units off the
// cell's corner at speed 100, the first move is refused: the row stays, its speed -4, still state 1,
// its height sinking on; the next tick it backs off 4 (the probe allows) and turns to the marker
// (state 3) at rest. Carried from further off at rest, it turns and waits (states 3 to 5), makes its
// first run of 100 in state 6 (allowed), and the run of 108 in state 7 is refused: state 10 with the
// row where it stood and its height kept, its speed already up by 8.
TEST(SimSeatTickInTheWorld, CarryProbesRefusedInStatesOneAndSeven) {
  struct Case {
    const char* name;
    uint16_t x, y;
    int16_t speed;
  };
  const Case cases[] = {{"refused in state 1", 13018, 12838, 100}, {"refused in state 7", 12948, 12908, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickedSeat s(true);
    const int32_t h = ground_at(s.w, c.x, c.y);
    s.pose.z = static_cast<int16_t>(h + 4000);
    s.move_to(c.x, c.y);
    s.pose.yaw = 256;
    s.pose.act_speed = s.pose.tgt_speed = c.speed;
    for (const auto& [column, row] : {std::pair{50, 49}, {51, 50}, {51, 49}})
      s.w.g.t.type[ruv::test::map_cell(column, row)] = kCaveTile;
    const uint16_t sw = *ruv::test::spawn_test_thing(s.w, kClassSwitch, 1, c.x, c.y, 0);
    thing(s.w.g, sw).f70 = 12;
    thing(s.w.g, sw).f80 = thing(s.w.g, sw).f82 = 50;
    const uint16_t marker = *ruv::test::spawn_test_thing(s.w, 14, 3, static_cast<uint16_t>(c.x + 5000),
                                                         static_cast<uint16_t>(c.y - 5000), 0);
    const SeatEventRow& row = s.w.seat_event[0];
    for (int t = 0; t < 20 && row.present == 0; ++t) s.tick();
    ASSERT_EQ(row.present, 1) << "the switch opened the carry";
    EXPECT_EQ(row.target, marker);
    EXPECT_EQ(row.kind, 1);
    EXPECT_EQ(row.word, c.speed) << "the pose's speed";
    if (c.speed != 0) {
      const SeatEventRow open = row;
      s.tick();
      EXPECT_EQ(std::vector<int>({row.kind, row.word, row.x, row.y, row.z}),
                std::vector<int>({1, -4, open.x, open.y, open.z - 128}));
      s.tick();
      EXPECT_EQ(std::vector<int>({row.kind, row.word, row.x, row.y}), std::vector<int>({3, 0, open.x - 3, open.y + 3}));
      continue;
    }
    for (int t = 0; t < 20 && row.kind != 7; ++t) s.tick();
    ASSERT_EQ(row.kind, 7);
    EXPECT_EQ(std::vector<int>({row.x, row.y}), std::vector<int>({c.x + 70, c.y - 70})) << "the run of state 6";
    const SeatEventRow running = row;
    s.tick();
    EXPECT_EQ(std::vector<int>({row.kind, row.word, row.x, row.y, row.z, row.yaw}),
              std::vector<int>({10, 116, running.x, running.y, running.z, 256}));
    EXPECT_EQ(std::vector<int>({s.pose.x, s.pose.y}), std::vector<int>({running.x, running.y})) << "the seat goes along";
  }
}

// ---- The second game's death ----

struct DyingSeat {
  World w;
  uint16_t vaskel = 0;
  DyingSeat() : w(ruv::test::make_vn2_test_world({.pool_slots = 96})) {
    vaskel = *ruv::test::add_test_vaskel(w, 0, kSeatAt, kSeatAt, 1000);
    set_seat_life(w, 0, -1);
    set_seat_state(w, 0, 1);
  }
  int16_t landing() const { return static_cast<int16_t>(ground_at(w, kSeatAt, kSeatAt) + 256); }
  void die(int16_t z, bool fresh = true, uint16_t x = kSeatAt) {
    vn2_seat_death_phase(w, 0, TickPose{x, kSeatAt, z, 0, 0, 0}, fresh);
  }
  size_t count(uint8_t class64, uint8_t model) const {
    size_t n = 0;
    for (const Entity& e : w.g.ent) n += e.class64 == class64 && e.model65 == model && (e.flags & kEntHidden) == 0;
    return n;
  }
};

TEST(SimVn2SeatDeath, FallingSeatsPuffAndLandExactlyAt256) {
  DyingSeat d;
  d.die(static_cast<int16_t>(d.landing() + 1));
  EXPECT_EQ(seat_state(d.w, 0), 1) << "one unit above: still falling";
  EXPECT_TRUE(d.w.messages.empty());
  d.die(d.landing());
  EXPECT_EQ(seat_state(d.w, 0), 2);
  ASSERT_FALSE(d.w.messages.empty());
  EXPECT_EQ(d.w.messages.back().text, "has died.");
  EXPECT_EQ(d.w.messages.back().ticks, 100);
  EXPECT_EQ(d.w.player[0].timer, 1200) << "the wait";
  EXPECT_EQ(d.count(kClassEffect, 40), 1u) << "a grave";
  EXPECT_EQ(thing(d.w.g, d.vaskel).z, d.landing()) << "the vaskel waits at the grave";
  EXPECT_EQ(d.w.seat_fallback[0], (SeatPoint{kSeatAt, kSeatAt, d.landing()}));
  EXPECT_TRUE(seat_is_invisible(d.w, 0));
  EXPECT_EQ(ruv::test::check_pool_invariants(d.w.g), "");
}

TEST(SimVn2SeatDeath, AHeldSeatPuffsAtTheLastFreePoint) {
  DyingSeat d;
  d.die(3000, true, 7000);
  d.die(2500, false, 9000);
  std::vector<uint16_t> xs;
  for (const Entity& e : d.w.g.ent)
    if (e.class64 == kClassEffect && (e.flags & 0x80u) != 0) xs.push_back(e.x);
  EXPECT_EQ(xs, (std::vector<uint16_t>{7000, 7000}));
  EXPECT_EQ(d.w.fall_puff_anchor, (SeatPoint{7000, kSeatAt, 3000}));
}

TEST(SimVn2SeatDeath, TheKillIsBookedOnlyForAWizardKiller) {
  struct Case {
    const char* name;
    uint8_t class64, model65;
    bool booked;
  };
  const Case cases[] = {{"another seat's vaskel", kClassWizard, 0, true},
                        {"scenery", kClassScenery, 0, false},
                        {"a castle", kClassWizard, 2, false}};
  for (const Case& c : cases) {
    DyingSeat d;
    append_seat_rows(d.w, 3);
    const uint16_t other = *ruv::test::add_test_vaskel(d.w, 1, 9000, 9000, 1000);
    uint16_t killer = other;
    if (c.class64 != kClassWizard || c.model65 != 0) {
      killer = *ruv::test::spawn_test_thing(d.w, c.class64, c.model65, 100, 100, 0);
      thing(d.w.g, killer).id24 = d.w.g.human_tag[1];
    }
    set_seat_vaskel_f26(d.w, 0, killer);
    d.die(d.landing());
    EXPECT_EQ(d.w.kill_tally[3][0], c.booked ? 1 : 0) << c.name;
  }
}

TEST(SimVn2SeatDeath, SpellsBecomeJarsOrScatter) {
  for (const bool jars : {true, false}) {
    DyingSeat d;
    d.w.rule_options[7] = jars ? 1 : 0;
    SpellBook& book = d.w.vn2_book.books[0];
    std::vector<uint16_t> tokens;
    for (const uint8_t spell : {uint8_t{0}, uint8_t{5}}) {
      const uint16_t t = *spawn_spell_token(d.w, spell, kSeatAt, kSeatAt, 1000);
      thing(d.w.g, t).flags |= 1u;
      book.tokens[spell] = t;
      tokens.push_back(t);
    }
    d.w.g.vn2_spell_tokens[0] = 0x21;
    d.die(d.landing());
    std::vector<uint16_t> states, lives;
    for (size_t i = 1; i < d.w.g.ent.size(); ++i) {
      const Entity& e = d.w.g.ent[i];
      if (e.class64 != kClassVn2Token || e.f70 % 3 != 1) continue;
      states.push_back(e.f70);
      lives.push_back(static_cast<uint16_t>(e.act_life));
      EXPECT_GE(e.act_life, 200) << jars;
      EXPECT_LE(e.act_life, 289) << jars;
      EXPECT_LE(std::abs(static_cast<int16_t>(static_cast<uint16_t>(e.x - kSeatAt))), 256) << jars;
    }
    EXPECT_EQ(states, (std::vector<uint16_t>{1, 16})) << jars;
    if (jars) {
      EXPECT_EQ(book.tokens[0], tokens[0]);
      EXPECT_EQ(book.tokens[5], tokens[1]);
      EXPECT_EQ(thing(d.w.g, tokens[0]).f70, 0) << "the seat's own token stays";
      EXPECT_EQ(d.w.g.vn2_spell_tokens[0], 0x21u);
    } else {
      EXPECT_EQ(book.tokens[0], 1);
      EXPECT_EQ(book.tokens[5], 1);
      EXPECT_EQ(thing(d.w.g, tokens[1]).f70, 16) << "the old token is the jar";
      EXPECT_EQ(thing(d.w.g, tokens[1]).flags & 1u, 0u);
      EXPECT_EQ(d.w.g.vn2_spell_tokens[0], 0u);
    }
    EXPECT_EQ(ruv::test::check_pool_invariants(d.w.g), "") << jars;
  }
}

// A book slot holding the lost-spell marker 1 names no token: the retail scatter still draws its
// random step but leaves entity 1 alone (rewriting and moving it would corrupt whatever lives
// there).
TEST(SimVn2SeatDeath, TheScatterLeavesALostSpellMarkerAlone) {
  // The same death with a real token of spell 5 and with the marker in its slot: entity 1 and the
  // random word end the same.
  const auto die_with_slot5 = [](bool marker) {
    DyingSeat d;
    SpellBook& book = d.w.vn2_book.books[0];
    book.tokens[0] = *spawn_spell_token(d.w, 0, kSeatAt, kSeatAt, 1000);
    book.tokens[5] = marker ? uint16_t{1} : *spawn_spell_token(d.w, 5, kSeatAt, kSeatAt, 1000);
    EXPECT_NE(book.tokens[0], 1);
    if (!marker) {
      EXPECT_NE(book.tokens[5], 1);
    }
    d.die(d.landing());
    EXPECT_EQ(book.tokens[5], 1) << marker;
    EXPECT_EQ(ruv::test::check_pool_invariants(d.w.g), "") << marker;
    const Entity& one = d.w.g.ent[1];  // what the scatter would write on a token
    const std::vector<int64_t> fields = {one.f70, one.act_life, one.f26, one.flags & 1u, one.x, one.y, one.z};
    return std::pair(fields, thing(d.w.g, d.vaskel).rand);
  };
  const auto [one_marked, rand_marked] = die_with_slot5(true);
  const auto [one_plain, rand_plain] = die_with_slot5(false);
  EXPECT_EQ(one_marked, one_plain) << "entity 1 untouched by the marker's slot";
  EXPECT_EQ(rand_marked, rand_plain) << "the marker's slot still takes its random step";
}

// ---- The second game's death through the world tick ----

// A dying second-game seat (life below 0, falling at 8 a tick) on its vaskel, its input without a
// controller: the tick's seat step runs the death phase at the input's pose.
struct DyingTick {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 96});
  uint16_t vaskel = 0;
  std::vector<TickInput> inputs = std::vector<TickInput>(1);
  DyingTick() {
    vaskel = *ruv::test::add_test_vaskel(w, 0, kSeatAt, kSeatAt, 3000);
    set_seat_life(w, 0, -1);
    set_seat_state(w, 0, 1);
    w.player[0].death_timer = -8;
  }
  int16_t landing() const { return static_cast<int16_t>(ground_at(w, kSeatAt, kSeatAt) + 256); }
  void tick(uint16_t x, int16_t z) {
    inputs[0].pose = TickPose{x, kSeatAt, z, 0, 0, 0};
    world_tick_core(w, inputs);
  }
};

// The puffs of a seat falling at (7000, 3000), then, held by a whirlwind (its vaskel's flags bit
// 26), at (9000, 2500): by default a puff stands where the seat was a fall step before (z less the
// fall speed) and a held seat's puff stays at the last free one;
// RUV_NO_VN2_FALL_PUFF_PINNED_PRE_Z takes the pose's own height, RUV_NO_VN2_FALL_PUFF_PRED_AXIS
// puts the held seat's puff at its pose.
std::string fall_puff_report() {
  DyingTick d;
  d.tick(7000, 3000);
  thing(d.w.g, d.vaskel).flags |= 0x04000000u;
  d.tick(9000, 2500);
  std::string out;
  for (const Entity& e : d.w.g.ent)
    if (e.class64 == kClassEffect && (e.flags & 0x80u) != 0) out += std::to_string(e.x) + "," + std::to_string(e.z) + " ";
  return out;
}

TEST(DISABLED_SimSeatTickChild, FallPuffs) { ruv::test::child_report(fall_puff_report()); }

TEST(SimVn2SeatDeathTick, FallPuffsByTheirSwitches) {
  struct Case {
    const char* var;
    const char* out;
  };
  const Case cases[] = {{nullptr, "7000,3008 7000,3008 \n"},
                        {"RUV_NO_VN2_FALL_PUFF_PINNED_PRE_Z", "7000,3000 7000,3000 \n"},
                        {"RUV_NO_VN2_FALL_PUFF_PRED_AXIS", "7000,3008 9000,2508 \n"}};
  for (const Case& c : cases) {
    const auto r = c.var != nullptr ? ruv::test::run_child_test("DISABLED_SimSeatTickChild.FallPuffs", {{c.var, "1"}})
                                    : ruv::test::run_child_test("DISABLED_SimSeatTickChild.FallPuffs", {});
    EXPECT_EQ(r.out, c.out) << (c.var != nullptr ? c.var : "all fixes on");
  }
}

// With no spell loss the seat landing dead keeps its tokens; its own tokens stop: Fire (0) and a
// spell from 3 up (Speed Up, 3) end their timers and take the level they had parked (2 - 1), the
// second through the end of its effect; Castle (2) is left running. Read as the seat's step
// leaves them (the tokens' own steps, later in the walk, stop a dead seat's tokens anyway).
TEST(SimVn2SeatDeathTick, KeptTokensStopAndTakeTheirParkedLevels) {
  DyingTick d;
  ruv::test::install_vn2_test_spells(d.w, ruv::test::default_vn2_test_spells());
  d.w.rule_options[7] = 1;  // no spell loss
  SpellBook& book = d.w.vn2_book.books[0];
  for (const uint8_t spell : {0, 2, 3}) {
    const uint16_t t = *spawn_spell_token(d.w, spell, kSeatAt, kSeatAt, 1000);
    Entity& e = thing(d.w.g, t);
    e.flags |= 1u;
    e.f70 = static_cast<uint8_t>(3 * spell);
    e.f26 = 400;
    e.f44 = 2;
    book.tokens[spell] = t;
  }
  std::vector<Entity> after_seat;
  auto on_phase = [&](std::string_view label) {
    if (label.starts_with("vaskel_dispatch"))
      for (const uint8_t spell : {0, 2, 3}) after_seat.push_back(thing(d.w.g, book.tokens[spell]));
  };
  const FnRef<void(std::string_view)> phase = on_phase;
  const TickObserver observer{&phase, nullptr};
  d.inputs[0].pose = TickPose{kSeatAt, kSeatAt, d.landing(), 0, 0, 0};
  world_tick_core(d.w, d.inputs, &observer);
  ASSERT_EQ(seat_state(d.w, 0), 2);
  ASSERT_EQ(after_seat.size(), 3u);
  for (const size_t k : {0u, 2u}) {
    EXPECT_EQ(after_seat[k].f26, 0) << k;
    EXPECT_EQ(after_seat[k].f44, 0) << k;
    EXPECT_EQ(after_seat[k].f71, 1) << k;
  }
  EXPECT_EQ(after_seat[1].f26, 400);
  EXPECT_EQ(after_seat[1].f44, 2);
}

// The jars of a seat kept by the no-spell-loss option are free (capacity 0, mana 1) while the
// free-spells cheat is on: the tick that lands the seat dead takes the cheat first.
TEST(SimVn2SeatDeathTick, JarsAreFreeWhileTheFreeSpellsCheatIsOn) {
  for (const bool free_spells : {false, true}) {
    DyingTick d;
    ruv::test::install_vn2_test_spells(d.w, ruv::test::default_vn2_test_spells());
    d.w.rule_options[7] = 1;
    const uint16_t t = *spawn_spell_token(d.w, 1, kSeatAt, kSeatAt, 1000);
    thing(d.w.g, t).f70 = 3;
    d.w.vn2_book.books[0].tokens[1] = t;
    if (free_spells) d.inputs[0].buttons.cheat = static_cast<uint8_t>(CheatKind::FreeSpells);
    d.tick(kSeatAt, d.landing());
    std::vector<std::pair<int32_t, int32_t>> jars;
    for (const Entity& e : d.w.g.ent)
      if (e.class64 == kClassVn2Token && e.f70 == 3 * 1 + 1) jars.emplace_back(e.f136, e.f140);
    ASSERT_EQ(jars.size(), 1u) << free_spells;
    if (free_spells) {
      EXPECT_EQ(jars[0], (std::pair<int32_t, int32_t>{0, 1}));
    } else {
      EXPECT_NE(jars[0], (std::pair<int32_t, int32_t>{0, 1}));
    }
  }
}

// The landing drops the last entry of the recycle list (after the death's own rebuild, which
// finds three recyclable effects and the fall's puff), unless RUV_NO_HUMAN_PAYOUT_VICTIM_POP is set.
std::string victim_pop_report() {
  DyingTick d;
  for (int i = 0; i < 3; ++i) {
    const uint16_t e = *ruv::test::spawn_test_thing(d.w, kClassEffect, 7, static_cast<uint16_t>(2000 + 300 * i), 2000);
    thing(d.w.g, e).f70 = 56;
    thing(d.w.g, e).flags |= kRecycleRebuildMask;
  }
  d.tick(kSeatAt, d.landing());
  return "state=" + std::to_string(seat_state(d.w, 0)) + " recycle=" + std::to_string(d.w.g.vn2_recycle.size());
}

TEST(DISABLED_SimSeatTickChild, VictimPop) { ruv::test::child_report(victim_pop_report()); }

TEST(SimVn2SeatDeathTick, TheLandingPopsTheRecycleListUnlessSwitched) {
  const auto on = ruv::test::run_child_test("DISABLED_SimSeatTickChild.VictimPop", {});
  const auto off = ruv::test::run_child_test("DISABLED_SimSeatTickChild.VictimPop", {{"RUV_NO_HUMAN_PAYOUT_VICTIM_POP", "1"}});
  EXPECT_EQ(on.out, "state=2 recycle=3\n");
  EXPECT_EQ(off.out, "state=2 recycle=4\n");
}

TEST(SimVn2SeatDeath, TheGraveTakesOverTheSeatsManaBalls) {
  DyingSeat d;
  const uint16_t tag = d.w.g.human_tag[0];
  const uint16_t own = *ruv::test::spawn_test_thing(d.w, kClassEffect, 39, 100, 100, 0);
  const uint16_t other = *ruv::test::spawn_test_thing(d.w, kClassEffect, 39, 100, 100, 0);
  const uint16_t not_ball = *ruv::test::spawn_test_thing(d.w, kClassEffect, 38, 100, 100, 0);
  thing(d.w.g, own).f144 = tag;
  thing(d.w.g, other).f144 = static_cast<uint16_t>(tag + 1);
  thing(d.w.g, not_ball).f144 = tag;
  d.die(d.landing());
  uint16_t grave = 0;
  for (size_t i = 1; i < d.w.g.ent.size(); ++i)
    if (d.w.g.ent[i].class64 == kClassEffect && d.w.g.ent[i].model65 == 40) grave = static_cast<uint16_t>(i);
  ASSERT_NE(grave, 0);
  EXPECT_EQ(thing(d.w.g, own).f144, grave);
  EXPECT_EQ(thing(d.w.g, other).f144, tag + 1);
  EXPECT_EQ(thing(d.w.g, not_ball).f144, tag);
}

// Through the tick: a mailed seat dies, falls and lands with its death posted.
TEST(SimVn2SeatDeath, ThroughTheTick) {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 96});
  append_seat_rows(w, 2);
  const uint16_t v = *ruv::test::add_test_vaskel(w, 0, kSeatAt, kSeatAt, 1000);
  const uint16_t rival = *ruv::test::add_test_vaskel(w, 1, 9000, 9000, 1000);
  set_seat_life(w, 0, -5);
  set_seat_vaskel_f26(w, 0, rival);
  std::vector<TickInput> inputs(1);
  inputs[0].seat = 0;
  inputs[0].context.seat = 0;
  inputs[0].pose = TickPose{kSeatAt, kSeatAt, 1000, 0, 0, 0};
  world_tick_core(w, inputs);
  EXPECT_EQ(seat_state(w, 0), 1) << "its regeneration starts the dying";
  const int32_t landing = ground_at(w, kSeatAt, kSeatAt) + 256;
  for (int i = 0; i < 200 && seat_state(w, 0) == 1; ++i) {
    // Without a controller the pose falls by the test's hand, as a session's drive would.
    inputs[0].pose.z = static_cast<int16_t>(std::max<int32_t>(inputs[0].pose.z - 40, landing));
    world_tick_core(w, inputs);
  }
  EXPECT_EQ(seat_state(w, 0), 2);
  ASSERT_FALSE(w.messages.empty());
  EXPECT_EQ(w.messages.back().text, "has died.");
  EXPECT_EQ(w.kill_tally[2][0], 1);
  EXPECT_EQ(thing(w.g, v).z, landing);
  EXPECT_EQ(ruv::test::check_pool_invariants(w.g), "");
}


}  // namespace

}  // namespace seat_tick_test
