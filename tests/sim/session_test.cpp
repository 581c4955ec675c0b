#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/session.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/shot_impact.hpp"
#include "support/child.hpp"
#include "support/sim_world.hpp"

namespace session_test {

namespace {

using namespace ruv::sim;
using ruv::test::make_test_world;
using ruv::test::TestWorldSpec;

World world_with_seats(int seats, TestWorldSpec options = {}) {
  World w = make_test_world(options);
  for (int i = 1; i < seats; ++i) append_seat_rows(w, static_cast<uint8_t>(i));
  return w;
}

float forward_speed(const FlightState& f) { return flight_sin(f.yaw) * f.vx - flight_cos(f.yaw) * f.vy; }

TEST(SimSession, Constructors) {
  {
    const SimSession s = session_default();
    EXPECT_EQ(session_seat_count(s), 1);
    EXPECT_FALSE(s.world.has_value());
    EXPECT_EQ(s.tick, 0u);
    EXPECT_EQ(s.flight_states[0], FlightState{});
    EXPECT_EQ(s.controller_rows[0], ControllerRow{});
    for (float x : {0.0f, 17.5f, 255.9f, -3.0f}) EXPECT_EQ(session_terrain_height(s, x, x * 0.5f), 0.0f);
  }
  {  // One seat record: no rows added; seat 0 published from the default state.
    const SimSession s = session_new(world_with_seats(1));
    EXPECT_EQ(session_seat_count(s), 1);
    EXPECT_EQ(s.poses[0].x, 128 * 256);
    EXPECT_EQ(s.poses[0].y, 160 * 256);
    EXPECT_EQ(s.poses[0].z, 20 * 256);
  }
  {  // Three seats: seat 1 takes its vaskel's position, seat 2 its position row.
    World w = world_with_seats(3, TestWorldSpec{.ground = 4});
    const auto v = ruv::test::spawn_test_thing(w, 3, 0, 1000, 2000, 700);
    ASSERT_TRUE(v.has_value());
    w.vn1_seat_vaskels[1] = *v;
    w.seat_fallback[2] = SeatPoint{5120, 7680, 512};
    SimSession s = session_new(std::move(w));
    ASSERT_EQ(session_seat_count(s), 3);
    EXPECT_EQ(s.poses[0].x, 128 * 256);
    EXPECT_EQ(s.flight_states[0], FlightState{});
    EXPECT_EQ((FlightPos{s.poses[1].x, s.poses[1].y, s.poses[1].z}), (FlightPos{1000, 2000, 700}));
    EXPECT_EQ(s.flight_states[1].x, 1000.0f / 256.0f);
    EXPECT_EQ(s.flight_states[1].height, 700.0f / 256.0f);
    EXPECT_EQ(s.flight_states[2].x, 20.0f);
    EXPECT_EQ(s.flight_states[2].y, 30.0f);
    EXPECT_EQ(s.clearances[2], 384);  // 2 cells above the ground of 0.5 cells
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.thrust_models[i], ThrustModel::classic);
      EXPECT_EQ(s.altitude_models[i], AltitudeModel::classic);
    }
    EXPECT_EQ(session_flight_states(s).size(), 3u);
  }
  {  // Free flight over a map: ground = entry / 8 with the low eight bits of the floored point.
    std::vector<uint8_t> map(65536, 0);
    map[255 * 256 + 255] = 40;
    map[3 * 256 + 2] = 12;
    const SimSession s = session_free_flight(map);
    EXPECT_EQ(session_terrain_height(s, -0.5f, -0.25f), 5.0f);
    EXPECT_EQ(session_terrain_height(s, 2.9f, 3.1f), 1.5f);
  }
}

TEST(SimSession, PoseConversions) {
  SimSession s = session_default();
  struct Case {
    float x, yaw;
    uint16_t px, pyaw;
  } cases[] = {
      {-0.5f, -std::numbers::pi_v<float> / 2, 65408, 1536},
      {256.0f, 0.0f, 0, 0},
      {12.25f, std::numbers::pi_v<float>, 3136, 1024},
  };
  for (const auto& c : cases) {
    s.flight_states[0].x = c.x;
    s.flight_states[0].yaw = c.yaw;
    s.poses[0].act_speed = 99;
    publish_seat_pose(s, 0);
    EXPECT_EQ(s.poses[0].x, c.px) << c.x;
    EXPECT_EQ(s.poses[0].yaw, c.pyaw) << c.yaw;
    EXPECT_EQ(s.poses[0].act_speed, 0);
  }
  s.poses[0].aim_pitch = 1025;
  load_seat_pose(s, 0);
  EXPECT_EQ(s.flight_states[0].pitch, 1023.0f * kAngleUnit);
  s.poses[0].aim_pitch = 1024;
  load_seat_pose(s, 0);
  EXPECT_EQ(s.flight_states[0].pitch, -1024.0f * kAngleUnit);

  // Across the map seam the velocity is the short way round.
  SeatPose prev = s.poses[0];
  prev.x = 65500;
  s.poses[0].x = 20;
  flight_state_from_pose_step(s, 0, prev);
  EXPECT_EQ(s.flight_states[0].vx, 56.0f / 256.0f * 24.0f);
  prev = s.poses[0];
  s.poses[0].yaw = static_cast<uint16_t>((prev.yaw + 2000) & 2047);
  const float yaw = s.flight_states[0].yaw;
  flight_state_from_pose_step(s, 0, prev);
  EXPECT_EQ(s.flight_states[0].yaw, yaw + -48.0f * kAngleUnit);
}

TEST(SimSession, ThrustModelSwitchKeepsSpeed) {
  for (int speed : {48, -32, 80}) {
    SimSession s = session_default();
    s.flight_states[0].yaw = 0.7f;
    publish_seat_pose(s, 0);
    s.poses[0].act_speed = s.poses[0].tgt_speed = static_cast<int16_t>(speed);
    s.poses[0].strafe = 16;
    s.pending_yaws[0] = 0.3f;
    set_seat_thrust_model(s, 0, ThrustModel::enhanced);
    EXPECT_NEAR(forward_speed(s.flight_states[0]), speed * 24.0f / 256.0f, 1e-5f);
    EXPECT_EQ(s.pending_yaws[0], 0.0f);
    set_seat_thrust_model(s, 0, ThrustModel::classic);
    SCOPED_TRACE(speed);
    EXPECT_LE(std::abs(s.poses[0].act_speed - speed), 1);
    EXPECT_EQ(s.poses[0].tgt_speed, s.poses[0].act_speed);
    EXPECT_LE(std::abs(s.poses[0].strafe - 16), 1);
  }
  {  // The classic pose's speeds are clamped to 80.
    SimSession s = session_default();
    set_seat_thrust_model(s, 0, ThrustModel::enhanced);
    s.flight_states[0].vy = -30.0f;
    s.flight_states[0].pitch = 2.0f;
    set_seat_thrust_model(s, 0, ThrustModel::classic);
    EXPECT_EQ(s.poses[0].act_speed, 80);
    EXPECT_EQ(s.poses[0].pitch_f, -254);
    EXPECT_EQ(s.poses[0].aim_pitch, 2048 - 254);
  }
}

TEST(SimSession, ClearanceBounds) {
  struct Case {
    const char* what;
    int kind;  // 0 free flight, 1 first game, 2 second game, 3 second game with a cave ceiling
    int lo, hi;
  } cases[] = {{"free flight", 0, 128, 1024}, {"first game", 1, 128, 1024}, {"second game", 2, 256, 1024},
               {"second game, cave", 3, 256, 3072}};
  for (const auto& c : cases) {
    SimSession s = c.kind == 0 ? session_free_flight({})
                               : session_new(world_with_seats(1, TestWorldSpec{.game = c.kind >= 2 ? GameId::vn2 : GameId::vn1,
                                                                               .cave = c.kind == 3}));
    int seen_lo = 1 << 20, seen_hi = -1;
    for (float h : {-50.0f, 0.0f, 0.3f, 2.0f, 5.0f, 11.0f, 40.0f, 1e9f, NAN}) {
      s.flight_states[0].height = h;
      update_seat_clearance(s, 0);
      seen_lo = std::min<int>(seen_lo, s.clearances[0]);
      seen_hi = std::max<int>(seen_hi, s.clearances[0]);
    }
    EXPECT_EQ(seen_lo, c.lo) << c.what;
    EXPECT_EQ(seen_hi, c.hi) << c.what;
  }
}

TEST(SimSession, AutofireWithoutWorld) {
  SimSession s = session_default();
  const SimSession before = s;
  EXPECT_EQ(session_autofire(s, 0, 0), 0);
  EXPECT_EQ(session_autofire(s, 0, 1), 0);
  EXPECT_EQ(s.flight_states, before.flight_states);
}

TEST(SimSessionDeathTest, WrongInputCount) {
  SimSession s = session_default();
  std::vector<FlightInput> two(2);
  EXPECT_DEATH(session_step(s, two), "one FlightInput per human seat");
  EXPECT_EQ(s.tick, 0u);
}

TEST(SimSession, FreeFlightFloatSteps) {
  SimSession s = session_free_flight({});
  s.thrust_models[0] = ThrustModel::enhanced;
  s.flight_states[0].pitch = 0.0f;
  FlightInput in;
  in.thrust = 1.0f;
  session_step_single(s, in);
  EXPECT_EQ(s.tick, 1u);
  EXPECT_NEAR(forward_speed(s.flight_states[0]), 0.75f, 1e-6f);
  // full_stop zeroes the speeds before the tick's flight: only this tick's increment remains.
  for (int i = 0; i < 30; ++i) session_step_single(s, in);
  EXPECT_GT(forward_speed(s.flight_states[0]), 5.0f);
  in.full_stop = true;
  session_step_single(s, in);
  EXPECT_NEAR(forward_speed(s.flight_states[0]), 0.75f, 1e-6f);
  // Over an empty map the climb ceiling is 4 cells.
  EXPECT_LE(s.flight_states[0].height, 20.0f);
}

TEST(SimSession, FreeFlightClassicOverEmptyMap) {
  SimSession s = session_free_flight({});
  s.flight_states[0].height = 1.0f;
  publish_seat_pose(s, 0);
  FlightInput in;
  in.thrust = 1.0f;
  in.stick_y = 127;  // nose down
  for (int i = 0; i < 60; ++i) session_step_single(s, in);
  EXPECT_EQ(s.poses[0].z, 128);  // ground 0 + 128
  EXPECT_EQ(s.flight_states[0].height, 0.5f);
  EXPECT_GT(s.poses[0].act_speed, 0);
  EXPECT_GT(std::abs(s.flight_states[0].vy), 0.0f);
  // Enhanced altitude over free flight with the classic thrust: lift raises the clearance.
  s.altitude_models[0] = AltitudeModel::enhanced;
  FlightInput up;
  up.lift = 1.0f;
  const int z0 = s.poses[0].z;
  session_step_single(s, up);
  EXPECT_EQ(s.poses[0].z, z0 + 56);
}

TEST(SimSession, WorldSessionStepsEachSeat) {
  // First game, two seats: seat 0 classic, seat 1 enhanced with a flight controller.
  World w = world_with_seats(2, TestWorldSpec{.ground = 8});
  SimSession s = session_new(std::move(w));
  s.thrust_models[1] = ThrustModel::enhanced;
  s.flight_states[1] = FlightState{};
  s.flight_states[1].pitch = 0.0f;
  publish_seat_pose(s, 1);
  std::vector<FlightInput> in(2);
  in[0].thrust = 1.0f;
  in[1].thrust = 1.0f;
  for (int t = 0; t < 48; ++t) {
    in[1].yaw_delta = t == 0 ? 0.2f : 0.0f;
    session_step(s, in);
  }
  EXPECT_EQ(s.tick, 48u);
  // The classic seat flew north (decreasing y) at up to 80 units a tick.
  EXPECT_EQ(s.poses[0].tgt_speed, 80);
  EXPECT_LT(s.poses[0].y, 160 * 256);
  EXPECT_EQ(s.flight_states[0].y, s.poses[0].y / 256.0f);
  EXPECT_EQ(s.world->seat_fallback[0].y, s.poses[0].y);
  // The enhanced seat turned and flew; its float state and pose agree.
  EXPECT_NEAR(s.flight_states[1].yaw, 0.2f, 1e-6f);
  EXPECT_GT(forward_speed(s.flight_states[1]), 6.0f);
  EXPECT_EQ(s.poses[1].x, static_cast<uint16_t>(std::floor(s.flight_states[1].x * 256.0f)));
  EXPECT_EQ(s.poses[1].y, static_cast<uint16_t>(std::floor(s.flight_states[1].y * 256.0f)));
  EXPECT_EQ(s.world->seat_fallback[1].x, s.poses[1].x);
  // Thrust keys reached the World.
  EXPECT_EQ(s.world->accel_veto[0].second, 1);
  EXPECT_EQ(s.world->accel_veto[0].first, 0);
}

TEST(SimSession, WorldRequestsAreTaken) {
  SimSession s = session_new(world_with_seats(1, TestWorldSpec{.ground = 8}));
  World& w = *s.world;
  // Teleport: the clearance becomes 256 even with the classic altitude model.
  w.pending_respawn[0] = PendingRespawn{1, 40.0f, 50.0f, 6.0f};
  session_step_single(s, FlightInput{});
  EXPECT_EQ(s.flight_states[0].x, 40.0f);
  EXPECT_EQ(s.flight_states[0].y, 50.0f);
  EXPECT_EQ(s.flight_states[0].height, 6.0f);
  EXPECT_EQ(s.poses[0].x, 40 * 256);
  EXPECT_EQ(s.clearances[0], 256);
  EXPECT_EQ(w.pending_respawn[0].present, 0);
  // Position request with height; then a speed and a stop request. The World's seat drive takes
  // the position request before its flight step (which sinks a still seat high above the ground by
  // 8), so the session finds none and leaves the clearance as it was.
  w.pending_teleport[0] = PendingTeleport{70.0f, 80.0f, 1, 9.0f};
  session_step_single(s, FlightInput{});
  EXPECT_EQ(s.flight_states[0].x, 70.0f);
  EXPECT_EQ(s.flight_states[0].height, (9.0f * 256 - 8) / 256);
  EXPECT_EQ(s.poses[0].z, 9 * 256 - 8);
  EXPECT_EQ(w.pending_teleport[0].state, 2u);
  EXPECT_EQ(s.clearances[0], 256);
  w.speed_request[0] = OptPair16{1, 48, 0};
  session_step_single(s, FlightInput{});
  EXPECT_EQ(s.poses[0].tgt_speed, 48);
  EXPECT_EQ(s.poses[0].act_speed, 48);
  w.stop_request[0] = 1;
  session_step_single(s, FlightInput{});
  EXPECT_EQ(s.poses[0].tgt_speed, 0);
  // A turn queued by the World reaches the pose heading in second-game flight only.
  w.g.player_spin[0] = 100;
  const uint16_t yaw = s.poses[0].yaw;
  session_step_single(s, FlightInput{});
  EXPECT_EQ(s.poses[0].yaw, yaw);
}

TEST(SimSession, BoostLockHoldPoseAndTickMarkerRows) {
  SimSession s = session_new(world_with_seats(1, TestWorldSpec{.ground = 8}));
  World& w = *s.world;
  // A running Speed Up (the record's acceleration magnitude) locks the thrust keys.
  w.player[0].accel_mag = 3;
  FlightInput in;
  in.thrust = 1.0f;
  session_step_single(s, in);
  EXPECT_EQ(w.accel_veto[0].second, 0);
  w.player[0].accel_mag = 0;
  session_step_single(s, in);
  EXPECT_EQ(w.accel_veto[0].second, 1);
  // The tick marker's first word is cleared after the tick; the rest of the row stays.
  w.seat_step_results[0] = SeatStepResult{1, 11, 22, 33};
  session_step_single(s, FlightInput{});
  EXPECT_EQ(w.seat_step_results[0], (SeatStepResult{0, 11, 22, 33}));
  // An open event row holds an enhanced seat at its pose and ignores the input; the row stays.
  s.thrust_models[0] = ThrustModel::enhanced;
  SeatEventRow hold;
  hold.present = 1;
  hold.x = 30 * 256;
  hold.y = 40 * 256;
  hold.z = 12 * 256;
  hold.yaw = 512;
  w.seat_event[0] = hold;
  session_step_single(s, in);
  EXPECT_EQ(s.flight_states[0].x, 30.0f);
  EXPECT_EQ(s.flight_states[0].y, 40.0f);
  EXPECT_EQ(s.flight_states[0].height, 12.0f);
  EXPECT_EQ(s.poses[0].yaw, 512);
  EXPECT_EQ(s.poses[0].act_speed, 0);
  EXPECT_EQ(w.seat_event[0], hold);
}

TEST(SimSession, SecondGameControllerRowAndCommandedSpeed) {
  SimSession s = session_new(world_with_seats(1, TestWorldSpec{.game = GameId::vn2, .ground = 8, .cave = true}));
  s.controller_rows[0] = ControllerRow{};
  s.world->g.player_spin[0] = 100;
  const uint16_t yaw = s.poses[0].yaw;
  FlightInput in;
  in.thrust = 1.0f;
  in.vn2_cmd_speed = 32;
  session_step_single(s, in);
  EXPECT_EQ(s.controller_rows[0].band, 3072);
  EXPECT_EQ(s.controller_rows[0].descent, -8);
  EXPECT_EQ(s.controller_rows[0].clearance, 256);
  EXPECT_EQ(s.world->g.player_spin[0], 0);
  EXPECT_EQ(s.poses[0].yaw, (yaw + 100) & 2047);
  // The commanded speed holds: no forward key reached the flight.
  EXPECT_EQ(s.poses[0].tgt_speed, 32);
  session_step_single(s, in);
  EXPECT_EQ(s.poses[0].tgt_speed, 32);
  // vn1_move_byte 3 (forward and backward) gives thrust value +1.
  FlightInput keys;
  keys.vn1_move_byte = 3;
  session_step_single(s, keys);
  EXPECT_EQ(s.world->accel_veto[0].second, 1);
  EXPECT_EQ(s.world->accel_veto[0].first, 0);
}

TEST(SimSession, BarrelRollOnlyInSecondGameFlight) {
  {
    SimSession s = session_new(world_with_seats(1));
    FlightInput in;
    in.barrel_roll = true;
    session_step_single(s, in);
    EXPECT_EQ(s.barrel_rolls[0], BarrelRoll{});
  }
  {
    SimSession s = session_new(world_with_seats(1, TestWorldSpec{.game = GameId::vn2, .ground = 2}));
    FlightInput in;
    in.barrel_roll = true;
    session_step_single(s, in);
    EXPECT_EQ(s.barrel_rolls[0].stage, 2);
    EXPECT_NE(s.flight_states[0].roll, 0.0f);
    // Pressed again during the roll: no restart, and the turn of the tick is dropped.
    s.thrust_models[0] = ThrustModel::enhanced;
    in.yaw_delta = 0.3f;
    in.stick_x = 100;
    const BarrelRoll before = s.barrel_rolls[0];
    session_step_single(s, in);
    EXPECT_NE(s.barrel_rolls[0].stage, 1);
    EXPECT_GE(s.barrel_rolls[0].angle, before.angle);
    EXPECT_EQ(s.pending_yaws[0], 0.0f);
    EXPECT_EQ(s.poses[0].roll_f, 0);
  }
}

TEST(SimSession, DeadSeatAndGhostRising) {
  SimSession s = session_new(world_with_seats(1, TestWorldSpec{.ground = 16}));
  World& w = *s.world;
  s.thrust_models[0] = ThrustModel::enhanced;
  s.flight_states[0].vx = 3.0f;
  s.pending_yaws[0] = 0.4f;
  w.player[0].state = 2;  // dead
  FlightInput in;
  in.thrust = 1.0f;
  in.full_stop = true;
  session_step_single(s, in);
  EXPECT_EQ(s.flight_states[0].vx, 0.0f);
  EXPECT_EQ(s.pending_yaws[0], 0.0f);
  EXPECT_EQ(w.accel_veto[0].second, 0);  // the thrust was cleared with the input
  // A banished dead seat pressing respawn rises as a ghost, one cell higher.
  w.player[0].banished = 1;
  const float h = s.flight_states[0].height;
  in = FlightInput{};
  in.respawn = true;
  session_step_single(s, in);
  EXPECT_TRUE(seat_ghost(w, 0));
  EXPECT_EQ(s.flight_states[0].height, h + 1.0f);
  // From then on it flies with its raw controls, 0.75 to 12 cells above the ground (2 cells).
  FlightInput fly;
  fly.thrust = 1.0f;
  fly.lift = 1.0f;
  fly.stick_x = 60;
  const float x0 = s.flight_states[0].x;
  for (int t = 0; t < 200; ++t) {
    session_step_single(s, fly);
    ASSERT_GE(s.flight_states[0].height, 2.0f + 0.75f);
    ASSERT_LE(s.flight_states[0].height, 2.0f + 12.0f);
  }
  EXPECT_NE(s.flight_states[0].x, x0);
}


// What a full stop leaves of a charging second-game Speed Up token: by default its charge is
// cleared; with RUV_NO_VN2_FULL_STOP_KILLS_SPEED it is kept. Without a full stop it is kept.
int16_t speed_charge_after_step(bool full_stop) {
  SimSession s = session_new(world_with_seats(1, TestWorldSpec{.game = GameId::vn2, .ground = 8}));
  World& w = *s.world;
  const uint16_t token = *ruv::test::spawn_test_thing(w, kClassVn2Token, 3, 0x4000, 0x4000);
  w.g.ent[token].f70 = 3 * 3;
  w.g.ent[token].id24 = w.g.human_tag[0];
  w.g.ent[token].f26 = 7;
  w.vn2_book.books[0].tokens[3] = token;
  FlightInput in;
  in.full_stop = full_stop;
  session_step_single(s, in);
  return w.g.ent[token].f26;
}

TEST(DISABLED_SimSessionChild, FullStopSpeedCharge) {
  ruv::test::child_report(std::to_string(speed_charge_after_step(true)));
}

TEST(SimSession, FullStopClearsASecondGameSpeedUpCharge) {
  const int16_t kept = speed_charge_after_step(false);
  EXPECT_NE(kept, 0);
  EXPECT_EQ(speed_charge_after_step(true), 0);
  EXPECT_EQ(ruv::test::run_child_test("DISABLED_SimSessionChild.FullStopSpeedCharge",
                                      {{"RUV_NO_VN2_FULL_STOP_KILLS_SPEED", ""}})
                .out,
            std::to_string(kept) + "\n");
}

// The altitude pass after the World tick, for a second-game seat with the enhanced altitude model
// holding lift up from its hover height (ground 640 + 256): it climbs 56 + 16 = 72 on the first
// tick and 56 on each later one (the World's own flight sinks it 16 above its hover height) up to
// the band top, ground + 1024. While the controller row's hold byte is set (a mobilize debuff's
// slow) the pass is skipped and the seat only sinks back to its hover height; a dying or dead
// seat (after a suicide) is never raised. Under a cave ceiling of height 56 the steps are 64 and
// 56 and the climb stops 384 below the ceiling, at 1408, far under its band of 3072.
TEST(SimSession, SecondGameAltitudePassAfterTheWorldTick) {
  enum class Case { climb, held, suicide, cave };
  for (const Case c : {Case::climb, Case::held, Case::suicide, Case::cave}) {
    SCOPED_TRACE(static_cast<int>(c));
    World w = ruv::test::make_vn2_test_world({.pool_slots = 200, .cave = c == Case::cave});
    if (c == Case::cave) std::fill(w.g.t.ceiling.begin(), w.g.t.ceiling.end(), 56);
    constexpr int16_t kGround = ruv::test::kVn2TestGround * 32, kHover = kGround + 256;
    ruv::test::add_test_vaskel(w, 0, 60 * 256 + 128, 60 * 256 + 128, kHover);
    SimSession s = ruv::test::start_test_session(std::move(w));
    s.altitude_models[0] = AltitudeModel::enhanced;
    if (c == Case::held) {
      const auto debuff = spawn_mobilize_debuff(*s.world, 60 * 256, 60 * 256, 0);
      s.world->g.ent[*debuff].f146 = s.world->g.human_tag[0];
    }
    const int16_t top = c == Case::cave ? 56 * 32 - 384 : kGround + 1024;
    FlightInput in;
    in.lift = 1.0f;
    int held = 0, fallen = 0;
    for (int t = 0; t < 30; ++t) {
      const int16_t z = s.poses[0].z;
      const uint8_t state = seat_state(*s.world, 0);
      in.suicide = c == Case::suicide && t == 2;
      session_step_single(s, in);
      const int16_t now = s.poses[0].z;
      if (s.controller_rows[0].slow != 0) {
        ++held;
        EXPECT_LE(now, z) << t;
        EXPECT_GE(now, kHover) << t;
        continue;
      }
      if (state != 0) {
        ++fallen;
        EXPECT_LE(now, z) << t << " state " << int{state};
        continue;
      }
      if (c == Case::suicide && t == 2) continue;  // the suicide's own tick
      const int16_t step = z == kHover ? (c == Case::cave ? 64 : 72) : 56;
      EXPECT_EQ(now, std::min<int16_t>(static_cast<int16_t>(z + step), top)) << t;
    }
    EXPECT_EQ(held > 0, c == Case::held);
    EXPECT_EQ(fallen > 0, c == Case::suicide);
    if (c == Case::suicide) {
      EXPECT_EQ(seat_state(*s.world, 0), 2);
    } else {
      EXPECT_EQ(s.poses[0].z, top);
    }
  }
}

}  // namespace

}  // namespace session_test
