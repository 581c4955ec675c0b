#pragma once
// The classic flight model: the original games' integer, tick-exact flight of a wizard's vaskel.
//
//   classic_flight_step      one tick of first-game flight (and of free flight without a World)
//   classic_flight_controls  one tick of second-game flight, driven by the seat's ControllerRow
//   steer_pose_toward_point  pull a candidate toward a point, turn a heading toward it
//   step_barrel_roll         the staged barrel roll of a seat
//   classic_altitude_rule / band_altitude_rule
//                            the two games' altitude rules, handed to a FlightDriver
//
// Angles are 2048 units a turn; sin/cos are the engine's 16.16 tables. Products are 32-bit,
// >> 16 is arithmetic, and values stored into 16-bit fields wrap (positions wrap around the
// 65536-unit map). Heading 0 points toward decreasing y, 512 toward increasing x.
#include <cstdint>
#include <optional>

#include "sim/fn_ref.hpp"

namespace ruv::sim {

// A position in the engine's units (256 a cell).
struct FlightPos {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  friend bool operator==(const FlightPos&, const FlightPos&) = default;
};

// The integer pose of one seat's vaskel, shared by the session, the World's seat drive and the
// snapshot.
struct SeatPose {
  uint32_t rand = 0;       // random word, steps every 64 ticks of tick_ctr
  uint16_t x = 0;          // position, wrapping
  uint16_t y = 0;
  int16_t z = 0;           // height
  uint16_t yaw = 0;        // heading 0..2047
  int16_t roll_f = 0;      // smoothed horizontal stick: the bank; turns the heading by roll_f / 8
  int16_t pitch_f = 0;     // smoothed vertical stick
  uint16_t aim_pitch = 0;  // pitch_f & 2047: the pitch the rider aims at
  uint16_t eff_pitch = 0;  // the pitch flown after terrain following (kept between ticks)
  int16_t act_speed = 0;   // actual forward speed, units a tick
  int16_t tgt_speed = 0;   // commanded forward speed
  int16_t strafe = 0;      // sideways speed (positive = right)
  uint8_t tick_ctr = 0;
  friend bool operator==(const SeatPose&, const SeatPose&) = default;
};
static_assert(sizeof(SeatPose) == 28);

// The digital controls of one tick.
struct FlightKeys {
  int16_t stick_x = 0;
  int16_t stick_y = 0;
  bool thrust = false;
  bool decel = false;
  bool strafe_left = false;
  bool strafe_right = false;
  bool hold = false;       // leave target speed and strafe alone this tick
  bool full_stop = false;  // classic_flight_controls only
  bool freeze = false;     // classic_flight_controls only: no steering, no motion
};

// The second game's per-seat flight controller. Other rules queue pushes, damping and crank
// steps into it; classic_flight_controls consumes and counts them down. The session sets band,
// clearance and descent every tick.
struct ControllerRow {
  uint8_t damp = 0;        // steering and speed scaled by (4 - damp) / 4; drops every 8 ticks
  uint8_t damp_timer = 0;
  uint8_t slow = 0;        // while damp is 0: no own motion; an accepted move sinks 51
  uint8_t slow_timer = 0;
  int16_t push_x = 0;      // one-tick displacement added to the candidate
  int16_t push_y = 0;
  int16_t push_z = 0;
  uint16_t water_ctr = 0;
  bool under_ceiling = false;
  int16_t band = 1024;     // altitude band (3072 under a cave ceiling)
  int16_t clearance = 256; // hover height above the ground
  int16_t descent = -16;   // height change a tick above the hover height (-8 under a ceiling)
  uint8_t crank = 0;       // pending whirlwind crank steps (not stored in snapshots)
  uint8_t nose_down = 0;   // pitch straight down next tick (not stored in snapshots)
  friend bool operator==(const ControllerRow&, const ControllerRow&) = default;
};

// A seat's staged barrel roll.
struct BarrelRoll {
  uint16_t angle = 0;
  int16_t rate = 0;
  uint8_t stage = 0;  // 0 idle, 1 requested, 2..7 running
  int8_t dir = 0;     // +1 or -1
  friend bool operator==(const BarrelRoll&, const BarrelRoll&) = default;
};
static_assert(sizeof(BarrelRoll) == 6);

// Pull of classic_flight_step toward a point.
struct SteerTarget {
  int32_t stand_off = 0;  // distance kept from the point
  FlightPos point;
  uint16_t rate = 0;      // pull rate
  bool turn = false;      // also turn the pose's heading toward the point
};

// A knock or a leash: a heading and a magnitude.
struct HeadingPush {
  uint16_t heading = 0;
  int16_t magnitude = 0;
};

// The movement gate's answer in classic_flight_controls.
struct GatePass {
  FlightPos pos;
  int16_t dyaw = 0;
};
struct GateResult {
  std::optional<GatePass> pass;  // absent: the move is refused
  bool wet = false;              // the candidate lies in a cave cell
  bool zero = false;             // a cave ceiling blocks the way
};

using TerrainFn = FnRef<int16_t(uint16_t x, uint16_t y)>;
using CeilingFn = FnRef<std::optional<int16_t>(uint16_t x, uint16_t y)>;
using MoverFn = FnRef<std::optional<FlightPos>(FlightPos from, FlightPos candidate)>;
using GateFn = FnRef<GateResult(FlightPos from, FlightPos candidate)>;
using UnderCeilingFn = FnRef<bool(FlightPos at, bool under_ceiling)>;
// Altitude rule handed to a driver: (pose, speed) -> new z; may update the pose's eff_pitch.
using AltitudeFn = FnRef<int16_t(SeatPose& pose, int16_t speed)>;
// A driver that replaces the key, speed and forward-motion handling: (pose, damp, slow,
// nose_down, altitude rule) -> candidate position.
using FlightDriver = FnRef<FlightPos(SeatPose& pose, uint8_t damp, uint8_t slow, bool nose_down, AltitudeFn altitude)>;

struct ClassicStepResult {
  FlightPos pos;               // the final position tried
  bool idle_sound = false;     // the random word stepped this tick and is divisible by 11
  bool speed_stepped = false;  // a key stepped the target speed
};

struct ClassicControlsResult {
  bool stalled = false;  // the gate set `zero` and refused the move
  bool speed_stepped = false;
};

struct BarrelRollStep {
  std::optional<uint16_t> angle;  // bank angle 0..2047 to write
  bool event = false;             // the roll started or ended
};

ClassicStepResult classic_flight_step(SeatPose& pose, const FlightKeys& keys, bool use_analog, float analog,
                                      const std::optional<HeadingPush>& knock, const std::optional<SteerTarget>& target,
                                      TerrainFn terrain, MoverFn mover, const FlightDriver* driver);

ClassicControlsResult classic_flight_controls(SeatPose& pose, ControllerRow& row, const FlightKeys& keys,
                                              bool use_analog, float analog, const std::optional<HeadingPush>& knock,
                                              const std::optional<HeadingPush>& leash, TerrainFn terrain,
                                              CeilingFn ceiling, GateFn gate, UnderCeilingFn under_ceiling,
                                              const FlightDriver* driver);

// Pulls `candidate` toward `point` (beyond `stand_off`, at most 3 * rate / 2 a tick) and
// returns `yaw` turned toward the point by at most 130 units.
uint16_t steer_pose_toward_point(FlightPos& candidate, uint16_t yaw, uint16_t aim_pitch, FlightPos from,
                                 FlightPos point, int32_t stand_off, int16_t rate);

// Turns `yaw` toward `target` by at most 130 units (the shorter way; an exact half turn by the
// sign of the difference, or always upward with RUV_NO_TURN_TIE set).
uint16_t turn_heading_toward(uint16_t yaw, uint16_t target);

BarrelRollStep step_barrel_roll(BarrelRoll& roll, int16_t bank, int16_t stick);

int16_t classic_altitude_rule(SeatPose& pose, int16_t speed, TerrainFn terrain);
int16_t band_altitude_rule(SeatPose& pose, int16_t speed, int16_t band, TerrainFn terrain);

// The signed form of an angle: a when a <= 1024, a - 2048 otherwise (a taken & 2047).
constexpr int32_t signed_angle(uint32_t a) {
  a &= 2047;
  return a <= 1024 ? static_cast<int32_t>(a) : static_cast<int32_t>(a) - 2048;
}

}  // namespace ruv::sim
