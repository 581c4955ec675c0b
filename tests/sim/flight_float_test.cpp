/*
 * Checks the float flight laws bit for bit against a Python reference script. In the tests that
 * use it, each case runs through the C++ code and is also written as one text line holding the
 * same inputs. The script then answers the whole batch in a single run, one result line per input
 * line. Floats cross in both directions as hex bit patterns, so a difference in the last bit
 * fails. Direct assertions beside the comparison pin figures and limits that a mistake shared by
 * both implementations would miss.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "sim/flight_altitude.hpp"
#include "sim/flight_float.hpp"
#include "support/python_ref.hpp"

namespace flight_float_test {

namespace {

using namespace ruv::sim;

// Gives the bit pattern as eight hex digits, so 1.0f becomes 3f800000. Comparing the text is
// stricter than comparing floats: 0.0f and -0.0f are equal as numbers but differ here.
std::string hexf(float v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", std::bit_cast<uint32_t>(v));
  return buf;
}
// Joins the patterns with single spaces. The empty check leaves out a leading space, which matters
// because whole lines are compared as text.
std::string hexs(std::initializer_list<float> vs) {
  std::string s;
  for (float v : vs) s += (s.empty() ? "" : " ") + hexf(v);
  return s;
}
// Fixes the field order for both directions of the exchange. Height comes second and vz fifth,
// before y and vy, so a change of order here has to be made in the script too.
std::string state_hex(const FlightState& f) {
  return hexs({f.x, f.height, f.y, f.vx, f.vz, f.vy, f.yaw, f.pitch, f.roll});
}

// Runs the reference script over `lines` ("<law> <args>") and returns its result lines.
std::vector<std::string> reference(const std::vector<std::string>& lines) {
  std::string input;
  for (const auto& l : lines) input += l + "\n";
  const auto run = ruv::test::run_python(RUV_PYTHON3, std::string(RUV_TEST_SOURCE_DIR) + "/flight_ref.py", {"laws"}, input);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::vector<std::string> out;
  std::istringstream in(run.out);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  EXPECT_EQ(out.size(), lines.size());
  // After a failed or short run this pads with empty strings. Callers can then index one result
  // per case without running off the end, and the missing ones show up as mismatches.
  out.resize(lines.size());
  return out;
}

TEST(SimFlightFloat, TurnLawAgainstReference) {
  struct Case {
    float pending, turn, yaw;
  } cases[] = {
      {0.0f, 0.00005f, 0.0f},  // below 0.0001: applied whole
      {0.6f, 0.0f, 0.0f},      // 0.6 * 5 / 24 = 0.125, clamped to 0.10000001
      {0.0f, 2.0f, 1.0f},      // only 0.6 reaches the pending yaw
      {0.0f, 0.0f, 2.5f},      // nothing to turn: rate 0
      {-0.3f, 0.1f, -1.0f},
      {0.2f, -0.25f, 6.0f},
      {0.00009f, 0.0f, 3.0f},
  };
  std::vector<std::string> lines, mine;
  for (const auto& c : cases) {
    // The rate is not part of the line sent to the script, so it has to be purely a result.
    // Starting at -1 exposes a law that leaves it unwritten, as in the case with nothing to turn,
    // where 0 is expected.
    float p = c.pending, rate = -1.0f, yaw = c.yaw;
    turn_law(p, rate, yaw, c.turn);
    lines.push_back("turn " + hexs({c.pending, c.turn, c.yaw}));
    mine.push_back(hexs({p, rate, yaw}));
  }
  EXPECT_EQ(mine, reference(lines));
  {
    float p = 0.0f, rate = 0.0f, yaw = 0.0f;
    turn_law(p, rate, yaw, 0.00005f);
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(yaw, 0.00005f);
    p = 0.6f;
    yaw = 0.0f;
    turn_law(p, rate, yaw, 0.0f);
    EXPECT_EQ(yaw, 0.10000001f);
    p = 0.0f;
    // With nothing pending, a turn of 2.0 adds only 0.6, and the same call already moves
    // 0.10000001 of it into the yaw, which leaves about 0.5 pending.
    turn_law(p, rate, yaw, 2.0f);
    EXPECT_EQ(p, 0.6f - 0.10000001f);
  }
}

TEST(SimFlightFloat, BankAngle) {
  // Equal results of opposite sign pin the limit of 0.6 for turns both ways.
  EXPECT_EQ(bank_angle_for_turn(2.4f, 20.0f), 0.6f);
  EXPECT_EQ(bank_angle_for_turn(-2.4f, 20.0f), -0.6f);
  std::vector<std::string> lines, mine;
  for (auto [r, s] : {std::pair{-1.0f, 10.0f}, {0.5f, 3.0f}, {2.4f, 20.0f}}) {
    lines.push_back("bank " + hexs({r, s}));
    mine.push_back(hexf(bank_angle_for_turn(r, s)));
  }
  const auto ref = reference(lines);
  EXPECT_EQ(mine, ref);
  // The bits of this case are already compared above. This line only ties them to a readable
  // figure, so it allows for float rounding.
  EXPECT_NEAR(bank_angle_for_turn(-1.0f, 10.0f), -0.15f, 1e-7f);
}

// One run of the flight model. `published` holds what the controller last gave out and `pose` what
// the World holds now, so a difference between them stands for something the World did in between.
// The two arrays order their values differently, and initialisers must follow each one's own
// order.
struct ModelCase {
  const char* what;
  FlightState state;
  float pending = 0.0f;
  uint32_t boost_flag = 0;
  float boost = 0.0f;
  float thrust = 0, strafe = 0, yaw_delta = 0, pitch_delta = 0;
  std::array<int, 6> published{};  // tgt, act, x, y, z, yaw
  std::array<int, 6> pose{};       // x, y, z, yaw, tgt, act
  int terrain_flag = 0;
  int ground = 0;
  int ticks = 1;  // further ticks see the World accept each returned position
};

struct ModelOut {
  FlightState state;
  float pending, rate;
  FlightPos pos;
  SeatPose pose;
};

ModelOut run_model(const ModelCase& c) {
  ModelOut o;
  o.state = c.state;
  o.pending = c.pending;
  o.rate = 0.0f;
  FlightController fc;
  fc.boost_flag = c.boost_flag;
  fc.boost_value = c.boost;
  // The controller works through pointers into `o`, so the step's results land there directly. The
  // controller is local and ends with this function, so returning `o` leaves no pointer in use.
  fc.state = &o.state;
  fc.pending_yaw = &o.pending;
  fc.yaw_rate = &o.rate;
  fc.input.thrust = c.thrust;
  fc.input.strafe = c.strafe;
  fc.input.yaw_delta = c.yaw_delta;
  fc.input.pitch_delta = c.pitch_delta;
  fc.published_tgt_speed = static_cast<int16_t>(c.published[0]);
  fc.published_act_speed = static_cast<int16_t>(c.published[1]);
  fc.published_x = static_cast<uint16_t>(c.published[2]);
  fc.published_y = static_cast<uint16_t>(c.published[3]);
  fc.published_z = static_cast<int16_t>(c.published[4]);
  fc.published_yaw = static_cast<uint16_t>(c.published[5]);
  fc.terrain_flag = static_cast<uint8_t>(c.terrain_flag);
  o.pose.x = static_cast<uint16_t>(c.pose[0]);
  o.pose.y = static_cast<uint16_t>(c.pose[1]);
  o.pose.z = static_cast<int16_t>(c.pose[2]);
  o.pose.yaw = static_cast<uint16_t>(c.pose[3]);
  o.pose.tgt_speed = static_cast<int16_t>(c.pose[4]);
  o.pose.act_speed = static_cast<int16_t>(c.pose[5]);
  const int16_t ground = static_cast<int16_t>(c.ground);
  // The ground is the same height in every cell, so the altitude rule depends only on the pose and
  // the speed.
  auto follow = [&](SeatPose& p, int16_t speed) {
    return classic_altitude_rule(p, speed, [&](uint16_t, uint16_t) { return ground; });
  };
  for (int t = 0; t < c.ticks; ++t) {
    o.pos = flight_model_step(fc, o.pose, follow);
    // Puts the returned position into the pose, the part the World would play, so that a 60-tick
    // case is one continuous flight. `o.pos` ends as the last tick's position.
    o.pose.x = o.pos.x;
    o.pose.y = o.pos.y;
    o.pose.z = o.pos.z;
  }
  return o;
}

TEST(SimFlightFloat, FlightModelStepAgainstReference) {
  FlightState rest;
  rest.x = 10.0f;
  rest.y = 20.0f;
  rest.height = 3.0f;
  rest.pitch = 0.0f;
  // The resting state in World units of 256 to a cell: 10, 20 and 3 cells become 2560, 5120 and
  // 768. `pose_rest` holds the same numbers in the pose's order.
  const std::array<int, 6> pub_rest{0, 0, 2560, 5120, 768, 0};
  const std::array<int, 6> pose_rest{2560, 5120, 768, 0, 0, 0};
  FlightState turned = rest;
  // A yaw of 1 radian is 2048 / (2 * pi) = 325.9 units, hence the 326 in the cases that start from
  // this state.
  turned.yaw = 1.0f;
  turned.vx = 2.0f;
  turned.vy = -3.0f;
  // Where pose and published agree, the World left the seat alone. In the moved seat's case x goes
  // from 65500 to 200, which is 236 units forward across the map's edge and not 65300 back. The
  // checks at the end of the test pick cases 0, 3 and 5 by index, so a new case belongs after
  // those.
  const std::vector<ModelCase> cases = {
      {"full thrust from rest", rest, 0, 0, 0, 1.0f, 0, 0, 0, pub_rest, pose_rest},
      {"thrust and strafe, turning", turned, 0.3f, 0, 0, 0.7f, -0.4f, 0.05f, 0.1f, {0, 0, 2560, 5120, 768, 326},
       {2560, 5120, 768, 326, 0, 0}},
      {"boost ignores thrust", turned, 0, 1, 1.7f, 1.0f, 0, 0, 0, {10, 10, 2560, 5120, 768, 326},
       {2560, 5120, 768, 326, 10, 10}},
      {"the World sets act_speed 48", rest, 0, 0, 0, 0, 0, 0, 0, pub_rest, {2560, 5120, 768, 0, 48, 48}},
      {"the World moved and turned the seat", turned, 0, 0, 0, 0, 0, 0, 0, {0, 0, 65500, 5120, 768, 2000},
       {200, 4900, 900, 100, 0, 0}},
      {"the World stopped the seat", turned, 0, 0, 0, 0, 0, 0, 0, {20, 20, 2560, 5120, 768, 326},
       {2560, 5120, 768, 326, 0, 20}},
      {"classic altitude follows the terrain, nose up", turned, 0, 0, 0, 1.0f, 0, 0, 0.4f,
       {0, 0, 2560, 5120, 900, 326}, {2560, 5120, 900, 326, 0, 0}, 1, 0},
      {"60 ticks of thrust, strafe and a turn", rest, 0, 0, 0, 0.9f, 0.35f, 0.5f, 0.0f, pub_rest, pose_rest, 0, 0, 60},
      {"60 ticks of boost", turned, 0, 1, 1.3f, 0.0f, 0.0f, -0.2f, 0.0f, {0, 0, 2560, 5120, 768, 326},
       {2560, 5120, 768, 326, 0, 0}, 0, 0, 60},
      {"60 ticks of terrain following, nose down", turned, 0, 0, 0, 1.0f, 0.0f, 0.0f, -0.3f,
       {0, 0, 2560, 5120, 2000, 326}, {2560, 5120, 2000, 326, 0, 0}, 1, 300, 60},
  };
  std::vector<std::string> lines, mine;
  for (const auto& c : cases) {
    std::string l = "model " + state_hex(c.state) + " " + hexf(c.pending) + " " + std::to_string(c.boost_flag) + " " +
                    hexs({c.boost, c.thrust, c.strafe, c.yaw_delta, c.pitch_delta});
    for (int v : c.published) l += " " + std::to_string(v);
    for (int v : c.pose) l += " " + std::to_string(v);
    l += " " + std::to_string(c.terrain_flag) + " " + std::to_string(c.ground) + " " + std::to_string(c.ticks);
    lines.push_back(l);
    const ModelOut o = run_model(c);
    std::string m = state_hex(o.state) + " " + hexs({o.pending, o.rate});
    // The fields mix signed and unsigned 16-bit types. Casting each to long gives the list one
    // type and prints negative values with their sign.
    for (long v : {long(o.pos.x), long(o.pos.y), long(o.pos.z), long(o.pose.yaw), long(o.pose.pitch_f),
                   long(o.pose.aim_pitch), long(o.pose.act_speed), long(o.pose.tgt_speed), long(o.pose.eff_pitch)})
      m += " " + std::to_string(v);
    mine.push_back(m);
  }
  const auto ref = reference(lines);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(mine[i], ref[i]) << cases[i].what;

  // The documented figures.
  const ModelOut a = run_model(cases[0]);
  // Heading 0 looks toward decreasing y, so forward speed is -vy.
  EXPECT_NEAR(-a.state.vy, 0.75f, 1e-6f);
  EXPECT_EQ(a.state.vx, 0.0f);
  const ModelOut d = run_model(cases[3]);
  EXPECT_NEAR(-d.state.vy, 4.5f * 0.9f, 1e-5f);  // 4.5 cells/s along the heading, then damped
  // The World cleared the target speed (20 published, 0 in the pose) while the actual speed stayed
  // 20. Both velocity parts must drop to 0 although the state began with vx 2 and vy -3.
  const ModelOut e = run_model(cases[5]);
  EXPECT_EQ(e.state.vx, 0.0f);
  EXPECT_EQ(e.state.vy, 0.0f);
  EXPECT_EQ(e.pose.strafe, 0);
}

TEST(SimFlightFloat, ThrustAndBoostTendTowardTheirSpeeds) {
  // Flies level from rest for a number of ticks and returns the speed along the heading. The
  // follow callback hands back the pose's own z, so terrain plays no part.
  auto forward_after = [](uint32_t boost_flag, float boost, float thrust, int ticks) {
    FlightState f;
    f.pitch = 0.0f;
    float pending = 0.0f, rate = 0.0f;
    SeatPose pose;
    FlightController c;
    c.boost_flag = boost_flag;
    c.boost_value = boost;
    c.state = &f;
    c.pending_yaw = &pending;
    c.yaw_rate = &rate;
    c.input.thrust = thrust;
    auto follow = [](SeatPose& p, int16_t) { return p.z; };
    for (int i = 0; i < ticks; ++i) flight_model_step(c, pose, follow);
    // Projects the velocity onto the heading: at yaw 0 this is -vy, and a quarter turn on it is
    // +vx.
    return flight_sin(f.yaw) * f.vx - flight_cos(f.yaw) * f.vy;
  };
  EXPECT_NEAR(forward_after(0, 0, 1.0f, 1), 0.75f, 1e-6f);
  // The first tick gives 0.75, a tenth of the 7.5 reached here; 400 ticks are enough to settle
  // within the tolerance.
  EXPECT_NEAR(forward_after(0, 0, 1.0f, 400), 7.5f, 1e-3f);
  EXPECT_NEAR(forward_after(1, 2.0f, 1.0f, 400), 3.75f * 2.0f / 0.55f, 1e-3f);
  // A tolerance of 0 demands equality: with boost on, thrust must not change the result at all.
  EXPECT_NEAR(forward_after(1, 2.0f, 0.0f, 400), forward_after(1, 2.0f, 1.0f, 400), 0.0f);
}

struct FreeCase {
  const char* what;
  FlightState state;
  uint16_t clearance;
  float thrust, strafe, lift, yaw_delta, pitch_delta;
  AltitudeModel altitude;
  bool weightless;
  int map_kind;  // 0 empty, 1 flat `value`, 2 flat `value` with one cell at 255
  int value;
  int ticks;
};

TEST(SimFlightFloat, FreeFlightAgainstReference) {
  FlightState low;
  low.height = 2.0f;
  low.pitch = 0.0f;
  FlightState nose_up = low;
  nose_up.pitch = 0.3f;
  FlightState hovering = low;
  hovering.height = 20.0f;
  // A map value of 8 is one cell of ground, so `low` at height 2 starts one cell above it,
  // matching its clearance of 256 units.
  const std::vector<FreeCase> cases = {
      {"empty map: the climb stops at 4 cells", low, 0, 1.0f, 0, 1.0f, 0, 0, AltitudeModel::enhanced, false, 0, 0, 200},
      {"lift up from g + 1 cell", low, 256, 0, 0, 1.0f, 0, 0, AltitudeModel::enhanced, false, 1, 8, 30},
      {"lift down", hovering, 256, 0.5f, 0.2f, -1.0f, 0.01f, 0, AltitudeModel::enhanced, false, 1, 80, 300},
      {"weightless climb to the peak + 4", low, 256, 0, 0, 1.0f, 0, 0, AltitudeModel::enhanced, true, 2, 8, 800},
      {"classic altitude, nose up, terrain follow", nose_up, 0, 1.0f, 0, 0, 0.02f, 0, AltitudeModel::classic, false,
       1, 16, 400},
      {"classic altitude, hovering high sinks", hovering, 0, 0, 0, 0, 0, 0, AltitudeModel::classic, false, 1, 16, 50},
      {"turning dive", hovering, 0, 1.0f, -0.5f, 0, -0.3f, -0.05f, AltitudeModel::classic, false, 1, 40, 300},
  };
  std::vector<std::string> lines, mine;
  for (const auto& c : cases) {
    std::vector<uint8_t> map;
    if (c.map_kind != 0) map.assign(65536, static_cast<uint8_t>(c.value));
    if (c.map_kind == 2) map[0] = 255;
    FlightState f = c.state;
    float pending = 0.0f, rate = 0.0f;
    uint16_t clr = c.clearance;
    FlightInput in;
    in.thrust = c.thrust;
    in.strafe = c.strafe;
    in.lift = c.lift;
    in.yaw_delta = c.yaw_delta;
    in.pitch_delta = c.pitch_delta;
    for (int i = 0; i < c.ticks; ++i) free_flight_float_step(f, pending, rate, clr, in, c.altitude, map, c.weightless);
    // Built from the case and not from `f`, `pending` or `clr`, which the loop above has already
    // changed in place. The lone zero is the starting pending yaw.
    lines.push_back("free " + state_hex(c.state) + " " + hexf(0.0f) + " " + std::to_string(c.clearance) + " " +
                    hexs({c.thrust, c.strafe, c.lift, c.yaw_delta, c.pitch_delta}) + " " +
                    std::to_string(static_cast<int>(c.altitude)) + " " + std::to_string(c.weightless) + " " +
                    std::to_string(c.map_kind) + " " + std::to_string(c.value) + " " + std::to_string(c.ticks));
    mine.push_back(state_hex(f) + " " + hexs({pending, rate}) + " " + std::to_string(clr));
    if (c.map_kind == 0 && c.lift > 0) {
      EXPECT_EQ(f.height, 4.0f) << c.what;
    }
    if (c.weightless) {
      // Map heights count eighths of a cell, so the peak of 255 is 31.875 cells and the climb must
      // end at exactly 35.875.
      EXPECT_EQ(f.height, 255.0f / 8.0f + 4.0f) << c.what;
    }
  }
  const auto ref = reference(lines);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(mine[i], ref[i]) << cases[i].what;
}

TEST(SimFlightFloat, GhostFlightStaysInItsBand) {
  struct GhostCase {
    FlightState state;
    float thrust, strafe, lift, yaw_delta, pitch_delta;
    int16_t stick_x, stick_y;
    AltitudeModel altitude;
    float ground;
    int ticks;
  };
  FlightState high;
  high.height = 30.0f;
  FlightState low;
  low.height = 5.0f;
  // The first case starts 20 cells above its ground, outside the band of 0.75 to 12, so a single
  // step has to bring it inside. The low cases start just 1 cell above theirs.
  const std::vector<GhostCase> cases = {
      {high, 1.0f, 0.3f, 1.0f, 0.1f, 0.0f, 200, -90, AltitudeModel::enhanced, 10.0f, 120},
      {low, 2.0f, -3.0f, -1.0f, -0.2f, 0.05f, -50, 127, AltitudeModel::classic, 4.0f, 150},
      {low, 1.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0, -127, AltitudeModel::classic, 4.0f, 150},
      {low, 0.6f, 0.2f, 0.0f, 0.03f, 0.0f, 60, 0, AltitudeModel::classic, 4.0f, 90},
      {high, -0.4f, 0.0f, 0.5f, 0.0f, -0.1f, -99, 17, AltitudeModel::enhanced, 25.0f, 90},
      {high, 0.9f, -0.7f, -0.3f, 0.0f, 0.0f, -125, -3, AltitudeModel::enhanced, 21.0f, 90},
  };
  std::vector<std::string> lines, mine;
  for (const auto& c : cases) {
    FlightState f = c.state;
    float pending = 0.0f, rate = 0.0f;
    FlightInput in;
    in.thrust = c.thrust;
    in.strafe = c.strafe;
    in.lift = c.lift;
    in.yaw_delta = c.yaw_delta;
    in.pitch_delta = c.pitch_delta;
    in.stick_x = c.stick_x;
    in.stick_y = c.stick_y;
    const float g = c.ground;
    for (int i = 0; i < c.ticks; ++i) {
      ghost_flight_step(f, pending, rate, in, c.altitude, [g](float, float) { return g; });
      // The limits are checked after each tick because the comparison with the script sees only
      // the final state and would miss a brief excursion.
      ASSERT_GE(f.height, g + 0.75f);
      ASSERT_LE(f.height, g + 12.0f);
      ASSERT_GE(f.yaw, 0.0f);
      ASSERT_LT(f.yaw, kTwoPi);
      ASSERT_LE(std::fabs(f.roll), 0.6f);
    }
    lines.push_back("ghost " + state_hex(c.state) + " " + hexf(0.0f) + " " +
                    hexs({c.thrust, c.strafe, c.lift, c.yaw_delta, c.pitch_delta}) + " " + std::to_string(c.stick_x) +
                    " " + std::to_string(c.stick_y) + " " + std::to_string(static_cast<int>(c.altitude)) + " " +
                    hexf(c.ground) + " " + std::to_string(c.ticks));
    mine.push_back(state_hex(f) + " " + hexs({pending, rate}));
  }
  EXPECT_EQ(mine, reference(lines));
}

TEST(SimFlightFloat, PendingTurnUnits) {
  float pending = 0.1f;
  FlightController c;
  c.pending_yaw = &pending;
  // 0.1 radian is 32.6 units of 2048 to the circle. The result must round to 33, not truncate to
  // 32, and do the same with the sign reversed.
  EXPECT_EQ(pending_turn_units(c), 33);
  pending = -0.1f;
  EXPECT_EQ(pending_turn_units(c), -33);
}

}  // namespace

}  // namespace flight_float_test
