#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <fstream>
#include <string>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/flight.hpp"
#include "support/child.hpp"
#include "support/python_ref.hpp"

namespace flight_classic_test {

namespace {

using namespace ruv::sim;

// Flat ground at `ground`, a mover that accepts every move.
struct Flat {
  int16_t ground = 0;
  int16_t operator()(uint16_t, uint16_t) const { return ground; }
};
std::optional<FlightPos> accept(FlightPos, FlightPos c) { return c; }
std::optional<FlightPos> refuse(FlightPos, FlightPos) { return std::nullopt; }

ClassicStepResult step(SeatPose& p, const FlightKeys& k, int16_t ground = 0, bool refuse_move = false) {
  Flat flat{ground};
  if (refuse_move) return classic_flight_step(p, k, false, 0.0f, std::nullopt, std::nullopt, flat, refuse, nullptr);
  return classic_flight_step(p, k, false, 0.0f, std::nullopt, std::nullopt, flat, accept, nullptr);
}

TEST(SimFlightClassic, SpeedAndStrafeKeys) {
  {  // Both speed keys: down by 16 to -80, then alternating -80 / -64.
    SeatPose p;
    p.z = 1000;
    FlightKeys k;
    k.thrust = k.decel = true;
    std::vector<int> seen;
    for (int i = 0; i < 8; ++i) {
      EXPECT_TRUE(step(p, k).speed_stepped);
      seen.push_back(p.tgt_speed);
    }
    EXPECT_EQ(seen, (std::vector<int>{-16, -32, -48, -64, -80, -64, -80, -64}));
  }
  {  // Both strafe keys: right wins, up to 80; a strafe of 2 with no key decays straight to 0.
    SeatPose p;
    FlightKeys k;
    k.strafe_left = k.strafe_right = true;
    for (int i = 0; i < 7; ++i) step(p, k);
    EXPECT_EQ(p.strafe, 80);
    p.strafe = 2;
    step(p, FlightKeys{});
    EXPECT_EQ(p.strafe, 0);
    p.strafe = -6;
    step(p, FlightKeys{});
    EXPECT_EQ(p.strafe, -2);
  }
  {  // Hold: no key handling at all.
    SeatPose p;
    FlightKeys k;
    k.thrust = k.strafe_right = k.hold = true;
    EXPECT_FALSE(step(p, k).speed_stepped);
    EXPECT_EQ(p.tgt_speed, 0);
    EXPECT_EQ(p.strafe, 0);
  }
  {  // A target not a multiple of 16 away: the actual speed alternates around it.
    SeatPose p;
    p.z = 1000;
    p.tgt_speed = 40;
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
      step(p, FlightKeys{});
      seen.push_back(p.act_speed);
    }
    EXPECT_EQ(seen, (std::vector<int>{16, 32, 48, 32, 48, 32}));
  }
}

TEST(SimFlightClassic, StationaryHeightAndClimbByClearance) {
  {  // Stationary at 1100 above the ground: falls by 8 to at most ground + 1024; at 1000 stays.
    SeatPose p;
    p.z = 500 + 1100;
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
      step(p, FlightKeys{}, 500);
      seen.push_back(p.z - 500);
    }
    EXPECT_EQ(seen, (std::vector<int>{1092, 1084, 1076, 1068, 1060, 1052, 1044, 1036, 1028, 1020, 1020, 1020}));
    p.z = 1500;
    step(p, FlightKeys{}, 500);
    EXPECT_EQ(p.z, 1500);
  }
  // Forward with the nose up (negative signed pitch against a positive speed) at 768, 1024 and
  // 1280 above the ground: full climb, level, descent.
  struct Case {
    int above;
    int dz;  // z change of one tick
  } cases[] = {{768, 64}, {1024, 0}, {1280, -64}};
  for (const auto& c : cases) {
    SeatPose p;
    p.z = static_cast<int16_t>(c.above);
    p.act_speed = p.tgt_speed = 64;
    p.pitch_f = -512;  // straight up, aim 1536 (signed -512)
    FlightKeys k;
    k.stick_y = -256;  // 2 * stick_y keeps pitch_f at -512
    step(p, k);
    SCOPED_TRACE(c.above);
    EXPECT_EQ(p.z - c.above, c.dz);
  }
}

TEST(SimFlightClassic, FloorRefusedMoveAndRandomWord) {
  {  // A dive below the ground ends at ground + 128 at the reached point.
    SeatPose p;
    p.z = 300;
    p.act_speed = p.tgt_speed = 80;
    p.pitch_f = 512;
    FlightKeys k;
    k.stick_y = 256;
    const auto r = step(p, k, 200);
    EXPECT_EQ(p.z, 328);
    EXPECT_EQ(r.pos.z, 328);
  }
  {  // A refused move leaves the position untouched; the result holds the pose's own x, y.
    SeatPose p;
    p.x = 1000;
    p.y = 2000;
    p.z = 50;
    p.act_speed = p.tgt_speed = 64;
    const auto r = step(p, FlightKeys{}, 100, /*refuse_move=*/true);
    EXPECT_EQ(p.x, 1000);
    EXPECT_EQ(p.y, 2000);
    EXPECT_EQ(p.z, 50);
    EXPECT_EQ(r.pos, (FlightPos{1000, 2000, 228}));
  }
  {  // The random word steps on tick_ctr 0, 64, 128, ...; idle_sound only on those ticks.
    SeatPose p;
    p.rand = 12345;
    int steps = 0;
    int idle = 0;
    uint32_t expect = 12345;
    for (int i = 0; i < 64 * 40; ++i) {
      const uint8_t ctr = p.tick_ctr;
      const uint32_t before = p.rand;
      const auto r = step(p, FlightKeys{});
      if (ctr % 64 == 0) {
        expect = expect * 9377u + 9439u;
        EXPECT_EQ(p.rand, expect);
        ++steps;
        idle += r.idle_sound;
        EXPECT_EQ(r.idle_sound, p.rand % 11 == 0);
      } else {
        EXPECT_EQ(p.rand, before);
        EXPECT_FALSE(r.idle_sound);
      }
    }
    EXPECT_EQ(steps, 40);
    EXPECT_GT(idle, 0);
  }
}

TEST(SimFlightClassic, SteerTowardPoint) {
  // Rate 80: an eighth of the distance beyond the stand-off a tick, at most 120.
  struct Case {
    int dist, stand_off, moved;
  } cases[] = {{800, 0, 100}, {5000, 0, 120}, {800, 400, 50}, {300, 400, -12}};
  for (const auto& c : cases) {
    FlightPos cand{10000, 10000, 0};
    const FlightPos from = cand;
    const FlightPos point{static_cast<uint16_t>(10000 + c.dist), 10000, 0};
    const uint16_t h = steer_pose_toward_point(cand, 0, 0, from, point, c.stand_off, 80);
    SCOPED_TRACE(c.dist);
    EXPECT_EQ(static_cast<int>(cand.x) - 10000, c.moved);
    EXPECT_EQ(cand.y, 10000);
    EXPECT_EQ(h, 130);  // heading 0 turns toward the bearing 512 by at most 130
  }
  // The turn never exceeds 130 and stops on the bearing.
  EXPECT_EQ(turn_heading_toward(500, 512), 512);
  EXPECT_EQ(turn_heading_toward(2000, 100), 82);
  EXPECT_EQ(turn_heading_toward(100, 1900), 2018);
}

TEST(DISABLED_SimFlightClassicChild, TurnTie) {
  ruv::test::child_report("tie_up=" + std::to_string(turn_heading_toward(1500, 476)) +
                          " tie_down=" + std::to_string(turn_heading_toward(476, 1500)));
}

TEST(SimFlightClassic, HalfTurnTie) {
  // Heading 1024 away: by default the turn follows the plain difference; with RUV_NO_TURN_TIE
  // set it always increases the heading.
  EXPECT_EQ(turn_heading_toward(1500, 476), 1370);
  EXPECT_EQ(turn_heading_toward(476, 1500), 606);
  const auto r = ruv::test::run_child_test("DISABLED_SimFlightClassicChild.TurnTie", {{"RUV_NO_TURN_TIE", ""}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "tie_up=1630 tie_down=606\n");
}

TEST(SimFlightClassic, BarrelRoll) {
  {  // Started at bank -300: dir -1, runs through the stages and ends when stage 8 is reached.
    BarrelRoll roll;
    roll.stage = 1;
    auto first = step_barrel_roll(roll, -300, 0);
    EXPECT_TRUE(first.event);
    EXPECT_EQ(roll.dir, -1);
    EXPECT_EQ(roll.angle, 391);
    EXPECT_EQ(roll.rate, 68);
    EXPECT_EQ(first.angle, static_cast<uint16_t>(-391 & 2047));
    int ticks = 1;
    int max_stage = 2;
    while (roll.stage != 0 && ticks < 500) {
      auto s = step_barrel_roll(roll, -300, 0);
      ++ticks;
      if (roll.stage != 0) {
        max_stage = std::max<int>(max_stage, roll.stage);
        EXPECT_FALSE(s.event);
        ASSERT_TRUE(s.angle.has_value());
      } else {
        EXPECT_TRUE(s.event);
        EXPECT_FALSE(s.angle.has_value());
      }
    }
    EXPECT_EQ(max_stage, 7);
    EXPECT_LT(ticks, 500);
    EXPECT_EQ(roll, BarrelRoll{});
  }
  {  // A stick of 17 cancels only once past stage 3.
    BarrelRoll roll;
    roll.stage = 1;
    step_barrel_roll(roll, 0, 17);
    while (roll.stage != 0 && roll.stage <= 3) step_barrel_roll(roll, 0, 17);
    EXPECT_EQ(roll, BarrelRoll{});
    BarrelRoll held;
    held.stage = 1;
    for (int i = 0; i < 200 && held.stage != 0 && held.stage <= 3; ++i) step_barrel_roll(held, 0, 16);
    EXPECT_GT(held.stage, 3);
    EXPECT_TRUE(step_barrel_roll(held, 0, 16).angle.has_value());
  }
}

std::optional<int16_t> no_ceiling(uint16_t, uint16_t) { return std::nullopt; }
bool not_under(FlightPos, bool) { return false; }

TEST(SimFlightClassic, ControlsFreezeAndSlow) {
  {  // freeze: keys, full_stop, the crank and nose_down act; bank, pitch, heading, position stay.
    SeatPose p;
    p.x = 5000;
    p.y = 6000;
    p.z = 900;
    p.yaw = 300;
    p.act_speed = 48;
    p.tgt_speed = 48;
    p.strafe = 8;
    ControllerRow row;
    row.crank = 2;
    row.nose_down = 1;
    FlightKeys k;
    k.full_stop = true;
    k.thrust = true;
    k.freeze = true;
    k.stick_x = 100;
    Flat flat{0};
    auto gate = [](FlightPos, FlightPos c) { return GateResult{GatePass{c, 0}, false, false}; };
    const auto r = classic_flight_controls(p, row, k, false, 0.0f, std::nullopt, std::nullopt, flat, no_ceiling, gate,
                                           not_under, nullptr);
    EXPECT_FALSE(r.stalled);
    EXPECT_TRUE(r.speed_stepped);
    EXPECT_EQ(p.act_speed, 0);
    EXPECT_EQ(p.tgt_speed, 16);
    EXPECT_EQ(p.strafe, 4);
    EXPECT_EQ(p.roll_f, 56);  // the crank, not the stick
    EXPECT_EQ(p.pitch_f, 512);
    EXPECT_EQ(p.aim_pitch, 512);
    EXPECT_EQ(row.crank, 0);
    EXPECT_EQ(row.nose_down, 0);
    EXPECT_EQ(p.yaw, 300);
    EXPECT_EQ((FlightPos{p.x, p.y, p.z}), (FlightPos{5000, 6000, 900}));
  }
  {  // slow with damp 0: no own progress, sinks 51 a tick to the hover floor.
    SeatPose p;
    p.x = 5000;
    p.y = 6000;
    p.z = 1000;
    p.act_speed = p.tgt_speed = 64;
    ControllerRow row;
    row.slow = 3;
    row.slow_timer = 200;
    Flat flat{400};
    auto gate = [](FlightPos, FlightPos c) { return GateResult{GatePass{c, 0}, false, false}; };
    std::vector<int> zs;
    for (int i = 0; i < 8; ++i) {
      classic_flight_controls(p, row, FlightKeys{}, false, 0.0f, std::nullopt, std::nullopt, flat, no_ceiling, gate,
                              not_under, nullptr);
      zs.push_back(p.z);
      EXPECT_EQ(p.x, 5000);
      EXPECT_EQ(p.y, 6000);
    }
    EXPECT_EQ(zs, (std::vector<int>{949, 898, 847, 796, 745, 694, 656, 656}));
  }
}

// What a driver is handed, and the candidate it returns built from its altitude rule.
struct DriverSeen {
  uint8_t damp = 0xFF;
  uint8_t slow = 0xFF;
  bool nose_down = false;
};

// A driver replaces the keys, the speed and the forward motion; the knock, the floor, the gate,
// the timers and the random word still act, and each game's altitude rule is the one handed over.
TEST(SimFlightClassic, ADriverReplacesKeysSpeedAndForwardMotion) {
  {  // First game: levels 0 and 0, no nose-down request, the classic rule.
    SeatPose p;
    p.x = 5000;
    p.y = 6000;
    p.z = 1200;
    p.yaw = 100;
    p.roll_f = 40;
    p.rand = 5;
    FlightKeys k;
    k.thrust = true;
    k.stick_x = 127;
    DriverSeen seen;
    auto model = [&](SeatPose& pose, uint8_t damp, uint8_t slow, bool nose, AltitudeFn altitude) {
      seen = {damp, slow, nose};
      const int16_t z = altitude(pose, 0);  // stationary 1200 above the ground: sinks 8
      return FlightPos{pose.x, static_cast<uint16_t>(pose.y + 7), z};
    };
    const FlightDriver driver(model);
    Flat flat{0};
    const auto r = classic_flight_step(p, k, false, 0.0f, HeadingPush{512, 20}, std::nullopt, flat, accept, &driver);
    EXPECT_EQ(seen.damp, 0);
    EXPECT_EQ(seen.slow, 0);
    EXPECT_FALSE(seen.nose_down);
    EXPECT_FALSE(r.speed_stepped);
    EXPECT_EQ(p.tgt_speed, 0);
    EXPECT_EQ(p.roll_f, 40);  // no stick smoothing
    EXPECT_EQ(p.yaw, 100);
    EXPECT_EQ((FlightPos{p.x, p.y, p.z}), (FlightPos{5020, 6007, 1192}));  // the knock moved it 20 along 512
    EXPECT_EQ(p.rand, 5u * 9377u + 9439u);
    EXPECT_EQ(p.tick_ctr, 1);
  }
  {  // Second game: the bank decays, the row's levels and the nose-down request go to the driver,
     // the band rule sets the pitch, and the slow-down still sinks an accepted move.
    SeatPose p;
    p.x = 5000;
    p.y = 6000;
    p.z = 1100;
    p.yaw = 300;
    p.roll_f = 100;
    p.pitch_f = -100;
    p.act_speed = p.tgt_speed = 64;
    ControllerRow row;
    row.band = 3072;
    row.descent = -8;
    row.slow = 2;
    row.slow_timer = 5;
    FlightKeys k;
    k.thrust = true;
    k.stick_x = 127;
    k.stick_y = 127;
    DriverSeen seen;
    auto model = [&](SeatPose& pose, uint8_t damp, uint8_t slow, bool nose, AltitudeFn altitude) {
      seen = {damp, slow, nose};
      const int16_t z = altitude(pose, 64);
      return FlightPos{static_cast<uint16_t>(pose.x + 10), pose.y, z};
    };
    const FlightDriver driver(model);
    Flat flat{0};
    auto gate = [](FlightPos, FlightPos c) { return GateResult{GatePass{c, 0}, false, false}; };
    auto r = classic_flight_controls(p, row, k, false, 0.0f, std::nullopt, std::nullopt, flat, no_ceiling, gate,
                                     not_under, &driver);
    EXPECT_FALSE(r.stalled);
    EXPECT_FALSE(r.speed_stepped);
    EXPECT_EQ(p.tgt_speed, 64);
    EXPECT_EQ(seen.damp, 0);
    EXPECT_EQ(seen.slow, 2);
    EXPECT_FALSE(seen.nose_down);
    EXPECT_EQ(p.roll_f, 75);  // -(100 / 4), the sticks unread
    EXPECT_EQ(p.pitch_f, -100);
    EXPECT_EQ(p.yaw, 309);
    // Nose up 2000 below the band of 3072: the band rule climbs at the full aim (the classic rule
    // would give a pitch of 29 here and sink).
    EXPECT_EQ(p.aim_pitch, 1948);
    EXPECT_EQ(p.eff_pitch, 1948);
    const int16_t climbed = static_cast<int16_t>(1100 - ((64 * SIN_TABLE[1948]) >> 16));
    ASSERT_GT(climbed, 1100);
    EXPECT_EQ((FlightPos{p.x, p.y, p.z}), (FlightPos{5010, 6000, static_cast<int16_t>(climbed - 51)}));
    EXPECT_EQ(row.slow_timer, 4);

    row.nose_down = 1;
    row.damp = 2;
    row.damp_timer = 1;
    const int16_t z0 = p.z;
    r = classic_flight_controls(p, row, k, false, 0.0f, std::nullopt, std::nullopt, flat, no_ceiling, gate, not_under,
                                &driver);
    EXPECT_EQ(seen.damp, 2);
    EXPECT_TRUE(seen.nose_down);
    EXPECT_EQ(row.nose_down, 0);
    EXPECT_EQ(p.roll_f, 66);  // 75 + (-(75 / 4)) * 2 / 4
    EXPECT_EQ(p.pitch_f, 512);
    EXPECT_EQ(p.eff_pitch, 512);
    EXPECT_EQ(p.yaw, 317);
    EXPECT_EQ(p.z, z0 - 64 - 51);  // straight down by the speed, then the slow-down's sink
    EXPECT_EQ(row.damp, 1);
    EXPECT_EQ(row.damp_timer, 8);
  }
}

// A frozen tick, then a free one, with two crank steps pending: "roll crank" after each.
TEST(DISABLED_SimFlightClassicChild, CrankAndFreeze) {
  SeatPose p;
  ControllerRow row;
  row.crank = 2;
  FlightKeys frozen;
  frozen.freeze = true;
  Flat flat{0};
  auto gate = [](FlightPos, FlightPos c) { return GateResult{GatePass{c, 0}, false, false}; };
  std::string out;
  for (const FlightKeys& k : {frozen, FlightKeys{}}) {
    classic_flight_controls(p, row, k, false, 0.0f, std::nullopt, std::nullopt, flat, no_ceiling, gate, not_under,
                            nullptr);
    out += (out.empty() ? "" : " ") + std::to_string(p.roll_f) + " " + std::to_string(row.crank);
  }
  ruv::test::child_report(out);
}

TEST(SimFlightClassic, TheCrankRunsBeforeTheFreezeUnlessSwitchedBack) {
  // By default a frozen tick takes the crank steps (the free tick's stick then eases the bank);
  // with RUV_NO_VN2_WW_CRANK_BEFORE_VETO set they wait for the first tick that is not frozen.
  const std::pair<const char*, const char*> cases[] = {{"", "56 0 42 0"},
                                                      {"RUV_NO_VN2_WW_CRANK_BEFORE_VETO", "0 2 56 0"}};
  for (const auto& [variable, expect] : cases) {
    std::vector<std::pair<std::string, std::string>> env;
    if (variable[0] != '\0') env.emplace_back(variable, "");
    const auto r = ruv::test::run_child_test("DISABLED_SimFlightClassicChild.CrankAndFreeze", env);
    EXPECT_EQ(r.exit_code, 0) << variable;
    EXPECT_EQ(r.out, std::string(expect) + "\n") << variable;
  }
}

// ---- The python transliteration agrees pose for pose over random key streams.

struct Rng {
  uint64_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
  bool chance(int pct) { return static_cast<int>(next() % 100) < pct; }
};

std::string pose_fields(const SeatPose& p) {
  std::string s;
  for (long v : {long(p.rand), long(p.x), long(p.y), long(p.z), long(p.yaw), long(p.roll_f), long(p.pitch_f),
                 long(p.aim_pitch), long(p.eff_pitch), long(p.act_speed), long(p.tgt_speed), long(p.strafe),
                 long(p.tick_ctr)})
    s += " " + std::to_string(v);
  return s;
}
std::string row_fields(const ControllerRow& r) {
  std::string s;
  for (long v : {long(r.damp), long(r.damp_timer), long(r.slow), long(r.slow_timer), long(r.push_x), long(r.push_y),
                 long(r.push_z), long(r.water_ctr), long(r.under_ceiling), long(r.band), long(r.clearance),
                 long(r.descent), long(r.crank), long(r.nose_down)})
    s += " " + std::to_string(v);
  return s;
}
std::string roll_fields(const BarrelRoll& b) {
  return " " + std::to_string(b.angle) + " " + std::to_string(b.rate) + " " + std::to_string(b.stage) + " " +
         std::to_string(b.dir);
}

TEST(SimFlightClassic, PythonTransliterationAgreesOverRandomStreams) {
  constexpr int kTicks = 10000;
  Rng rng{0x9E3779B97F4A7C15ull};
  std::vector<uint8_t> heights(65536);
  for (auto& h : heights) h = static_cast<uint8_t>(rng.range(0, 60));
  auto at = [&](uint16_t x, uint16_t y) { return heights[(y & 0xFF00u) | (x >> 8)]; };
  auto terrain = [&](uint16_t x, uint16_t y) { return static_cast<int16_t>(at(x, y) * 32); };
  auto ceiling = [&](uint16_t x, uint16_t y) -> std::optional<int16_t> {
    if ((at(x, y) & 1) == 0) return std::nullopt;
    return static_cast<int16_t>(at(x, y) * 32 + 2000 - 384);
  };
  auto mover = [&](FlightPos, FlightPos c) -> std::optional<FlightPos> {
    if (at(c.x, c.y) % 7 == 0) return std::nullopt;
    return c;
  };
  auto gate = [&](FlightPos, FlightPos c) {
    const uint8_t h = at(c.x, c.y);
    GateResult g;
    g.wet = h % 5 == 0;
    g.zero = h % 11 == 0;
    if (h % 13 != 0) g.pass = GatePass{c, static_cast<int16_t>(h % 3 - 1)};
    return g;
  };
  auto under = [&](FlightPos p, bool flag) { return (at(p.x, p.y) + (flag ? 1 : 0)) % 2 == 0; };

  std::string dump = "heights ";
  static const char* hex = "0123456789abcdef";
  for (uint8_t h : heights) {
    dump += hex[h >> 4];
    dump += hex[h & 15];
  }
  dump += "\n";

  auto start = [&](const char* kind, SeatPose& p, const ControllerRow& row) {
    p.rand = rng.next();
    p.x = static_cast<uint16_t>(rng.next());
    p.y = static_cast<uint16_t>(rng.next());
    p.z = static_cast<int16_t>(rng.range(0, 3000));
    p.yaw = static_cast<uint16_t>(rng.range(0, 2047));
    dump += std::string("run ") + kind + pose_fields(p) + row_fields(row) + "\n";
  };
  auto keys_of = [&](FlightKeys& k) {
    k.stick_x = static_cast<int16_t>(rng.chance(50) ? rng.range(-127, 127) : 0);
    k.stick_y = static_cast<int16_t>(rng.chance(50) ? rng.range(-127, 127) : 0);
    k.thrust = rng.chance(40);
    k.decel = rng.chance(25);
    k.strafe_left = rng.chance(20);
    k.strafe_right = rng.chance(20);
    k.hold = rng.chance(5);
  };
  auto kf = [](const FlightKeys& k) {
    std::string s;
    for (long v : {long(k.stick_x), long(k.stick_y), long(k.thrust), long(k.decel), long(k.strafe_left),
                   long(k.strafe_right), long(k.hold)})
      s += " " + std::to_string(v);
    return s;
  };

  {  // classic_flight_step with knocks and a steering target.
    SeatPose p;
    ControllerRow unused;
    start("step", p, unused);
    for (int t = 0; t < kTicks; ++t) {
      FlightKeys k;
      keys_of(k);
      std::optional<HeadingPush> knock;
      if (rng.chance(10)) knock = HeadingPush{static_cast<uint16_t>(rng.range(0, 2047)), static_cast<int16_t>(rng.range(-128, 128))};
      std::optional<SteerTarget> target;
      if (rng.chance(15))
        target = SteerTarget{rng.range(0, 600),
                             {static_cast<uint16_t>(rng.next()), static_cast<uint16_t>(rng.next()),
                              static_cast<int16_t>(rng.range(-2000, 4000))},
                             static_cast<uint16_t>(rng.range(0, 200)),
                             rng.chance(50)};
      const bool use_analog = rng.chance(5);
      const float analog = static_cast<float>(rng.range(-1500, 1500)) / 1000.0f;
      const auto r = classic_flight_step(p, k, use_analog, analog, knock, target, terrain, mover, nullptr);
      dump += "k" + kf(k);
      dump += knock ? " " + std::to_string(knock->heading) + " " + std::to_string(knock->magnitude) + " 1" : " 0 0 0";
      if (target) {
        dump += " " + std::to_string(target->stand_off) + " " + std::to_string(target->point.x) + " " +
                std::to_string(target->point.y) + " " + std::to_string(target->point.z) + " " +
                std::to_string(target->rate) + " " + std::to_string(target->turn) + " 1";
      } else {
        dump += " 0 0 0 0 0 0 0";
      }
      dump += " " + std::to_string(use_analog) + " " + std::to_string(std::bit_cast<uint32_t>(analog));
      dump += "\np " + std::to_string(r.pos.x) + " " + std::to_string(r.pos.y) + " " + std::to_string(r.pos.z) + " " +
              std::to_string(r.idle_sound) + " " + std::to_string(r.speed_stepped) + pose_fields(p) +
              row_fields(unused) + roll_fields(BarrelRoll{}) + "\n";
    }
  }
  {  // classic_flight_controls with pushes, damping, slow-down, cranks, knocks and leashes.
    SeatPose p;
    ControllerRow row;
    row.band = 3072;
    row.descent = -8;
    start("controls", p, row);
    for (int t = 0; t < kTicks; ++t) {
      FlightKeys k;
      keys_of(k);
      k.full_stop = rng.chance(3);
      k.freeze = rng.chance(3);
      std::optional<HeadingPush> knock, leash;
      if (rng.chance(10)) knock = HeadingPush{static_cast<uint16_t>(rng.range(0, 2047)), static_cast<int16_t>(rng.range(-128, 128))};
      if (rng.chance(10)) leash = HeadingPush{static_cast<uint16_t>(rng.range(0, 2047)), static_cast<int16_t>(rng.range(-100, 100))};
      const int crank = rng.chance(5) ? rng.range(1, 3) : 0;
      const int nose = rng.chance(2);
      const int px = rng.chance(10) ? rng.range(-300, 300) : 0;
      const int py = rng.chance(10) ? rng.range(-300, 300) : 0;
      const int pz = rng.chance(10) ? rng.range(-300, 300) : 0;
      const int damp = rng.chance(3) ? rng.range(1, 3) : 0;
      const int damp_timer = damp ? rng.range(1, 8) : 0;
      const int slow = rng.chance(3) ? rng.range(1, 3) : 0;
      const int slow_timer = slow ? rng.range(1, 20) : 0;
      row.crank = static_cast<uint8_t>(row.crank + crank);
      if (nose) row.nose_down = 1;
      row.push_x = static_cast<int16_t>(px);
      row.push_y = static_cast<int16_t>(py);
      row.push_z = static_cast<int16_t>(pz);
      if (damp) {
        row.damp = static_cast<uint8_t>(damp);
        row.damp_timer = static_cast<uint8_t>(damp_timer);
      }
      if (slow) {
        row.slow = static_cast<uint8_t>(slow);
        row.slow_timer = static_cast<uint8_t>(slow_timer);
      }
      const auto r = classic_flight_controls(p, row, k, false, 0.0f, knock, leash, terrain, ceiling, gate, under, nullptr);
      dump += "k" + kf(k) + " " + std::to_string(k.full_stop) + " " + std::to_string(k.freeze);
      dump += knock ? " " + std::to_string(knock->heading) + " " + std::to_string(knock->magnitude) + " 1" : " 0 0 0";
      dump += leash ? " " + std::to_string(leash->heading) + " " + std::to_string(leash->magnitude) + " 1" : " 0 0 0";
      for (int v : {crank, nose, px, py, pz, damp, damp_timer, slow, slow_timer}) dump += " " + std::to_string(v);
      dump += "\np " + std::to_string(r.stalled) + " " + std::to_string(r.speed_stepped) + pose_fields(p) +
              row_fields(row) + roll_fields(BarrelRoll{}) + "\n";
    }
  }
  {  // Barrel rolls requested at random, with random banks and sticks.
    SeatPose p;
    ControllerRow unused;
    start("roll", p, unused);
    BarrelRoll roll;
    for (int t = 0; t < kTicks; ++t) {
      const int bank = rng.range(-400, 400);
      const int stick = rng.chance(90) ? rng.range(-16, 16) : rng.range(-127, 127);
      const int request = rng.chance(10);
      if (request && roll.stage == 0) roll.stage = 1;
      int angle = -1;
      int event = 0;
      if (roll.stage != 0) {
        const auto s = step_barrel_roll(roll, static_cast<int16_t>(bank), static_cast<int16_t>(stick));
        angle = s.angle ? *s.angle : -1;
        event = s.event;
      }
      dump += "k " + std::to_string(bank) + " " + std::to_string(stick) + " " + std::to_string(request) + "\np " +
              std::to_string(angle) + " " + std::to_string(event) + pose_fields(p) + row_fields(unused) +
              roll_fields(roll) + "\n";
    }
  }
  const std::string path = ruv::test::temp_path("ruv-classic-flight");
  {
    std::ofstream out(path);
    out << dump;
  }
  const auto run = ruv::test::run_python(RUV_PYTHON3, std::string(RUV_TEST_SOURCE_DIR) + "/flight_ref.py",
                                         {"classic", path}, "");
  std::remove(path.c_str());
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, "30000 ticks agree\n");
}

}  // namespace

namespace {

// Run by the SimFlightMoveTrace ctest case with RUV_VN2_MOVE_TRACE set; the case checks the lines.
TEST(DISABLED_SimFlightTrace, Controls) {
  SeatPose p;
  p.x = 5000;
  p.y = 6000;
  p.z = 900;
  p.act_speed = p.tgt_speed = 48;
  ControllerRow row;
  FlightKeys k;
  k.strafe_right = true;
  auto flat = [](uint16_t, uint16_t) { return int16_t{0}; };
  auto gate = [](FlightPos, FlightPos c) { return GateResult{GatePass{c, 0}, false, false}; };
  classic_flight_controls(p, row, k, false, 0.0f, std::nullopt, std::nullopt, flat, no_ceiling, gate, not_under,
                          nullptr);
}

}  // namespace

}  // namespace flight_classic_test
