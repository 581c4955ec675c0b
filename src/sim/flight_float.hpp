#pragma once
// The enhanced (floating-point) thrust model: hold-to-fly physics with damping, turns spread
// over several ticks and a bank into turns. Three forms share the turn law and the bank law:
//   flight_model_step       the flight controller the World's seat drive calls for a seat
//   free_flight_float_step  flight without a World, over the session's own height map
//   ghost_flight_step       a banished seat that rose as a ghost
//
// All arithmetic is single precision, one rounding per operation, in the order written (the
// library is built without FMA contraction). Sine and cosine are the double-precision library
// functions rounded to single precision (flight_sin / flight_cos).
#include <cstdint>
#include <optional>
#include <span>
#include <array>

#include "sim/flight.hpp"

namespace ruv::sim {

// 2*pi/2048 and its inverse in single precision.
inline constexpr float kAngleUnit = 0.0030679617f;
inline constexpr float kInvAngleUnit = 325.9493f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kTickSeconds = 1.0f / 24.0f;

// A seat's floating-point flight state: position in cells, velocity in cells per second
// (vz vertical), angles in radians. Forward is (sin yaw, -cos yaw) in (x, y).
struct FlightState {
  float x = 128.0f;
  float height = 20.0f;
  float y = 160.0f;
  float vx = 0.0f;
  float vz = 0.0f;
  float vy = 0.0f;
  float yaw = 0.0f;
  float pitch = -0.2f;
  float roll = 0.0f;
  friend bool operator==(const FlightState&, const FlightState&) = default;
};
static_assert(sizeof(FlightState) == 36);

enum class ThrustModel : uint8_t { classic = 0, enhanced = 1 };
enum class AltitudeModel : uint8_t { classic = 0, enhanced = 1 };

inline constexpr uint8_t kCheatNone = 11;

// The controls of one human seat for one tick.
struct FlightInput {
  float thrust = 0.0f;       // forward axis (the integer model uses its sign)
  float strafe = 0.0f;       // positive = right
  float lift = 0.0f;         // climb axis; its sign drives the enhanced altitude model
  float yaw_delta = 0.0f;    // radians added to the pending yaw
  float pitch_delta = 0.0f;  // radians
  int16_t stick_x = 0;
  int16_t stick_y = 0;
  bool fire_left = false;
  bool fire_right = false;
  std::optional<uint8_t> equip_left;
  std::optional<uint8_t> equip_right;
  std::optional<std::array<uint8_t, 3>> vn2_select;
  std::optional<std::array<uint8_t, 2>> spell_ring;
  bool full_stop = false;
  bool respawn = false;
  bool demolish = false;
  bool barrel_roll = false;
  int16_t raw_dx = 0;
  std::optional<uint8_t> vn1_move_byte;  // bit 0 forward, 1 backward, 2 strafe left, 3 strafe right
  std::optional<int16_t> vn2_cmd_speed;
  bool vn2_park = false;
  bool suicide = false;
  uint8_t cheat = kCheatNone;  // 0..10, 11 for none
};

// Every optional absent, every bool false, every axis, stick and raw_dx 0, no cheat.
inline void clear_input(FlightInput& in) { in = FlightInput{}; }

// The flight controller the session builds each tick for a seat with the enhanced thrust model
// inside a World. The published fields are what the controller last told the World.
struct FlightController {
  uint32_t boost_flag = 0;
  float boost_value = 0.0f;
  FlightState* state = nullptr;
  float* pending_yaw = nullptr;
  float* yaw_rate = nullptr;
  FlightInput input;
  int16_t published_tgt_speed = 0;
  int16_t published_act_speed = 0;
  uint16_t published_x = 0;
  uint16_t published_y = 0;
  int16_t published_z = 0;
  uint16_t published_yaw = 0;
  uint8_t terrain_flag = 0;  // 1: classic altitude (terrain following through the callback)
};

float flight_sin(float v);
float flight_cos(float v);
// v wrapped into 0 <= v < m by the remainder of the division, plus m when negative.
float wrap_float(float v, float m);

// The turn law on the pending yaw: applies at most 0.10000001 rad a tick. Adds the step to
// `yaw` unless add_to_yaw is false; returns the step.
float turn_law(float& pending_yaw, float& yaw_rate, float& yaw, float turn, bool add_to_yaw = true);
// roll = clamp(yaw_rate * 0.015 * forward, -0.6, 0.6).
void bank_law(FlightState& state, float yaw_rate, float forward);
float bank_angle_for_turn(float turn_rate, float speed);

// One tick of the controller: writes the flight state, pending yaw, yaw rate and the pose's
// heading, pitch and speeds (not its position) and returns the new integer position.
// `terrain_follow` is the integer flight's classic altitude step (pose, forward distance) -> z.
FlightPos flight_model_step(FlightController& controller, SeatPose& pose, AltitudeFn terrain_follow);

// The controller's pending yaw in heading units (rounded, saturated to 16 bits).
int16_t pending_turn_units(const FlightController& controller);

// Free flight (no World) with the enhanced thrust model over the session's own height map
// (empty, or 65,536 bytes).
void free_flight_float_step(FlightState& state, float& pending_yaw, float& yaw_rate, uint16_t& clearance,
                            const FlightInput& input, AltitudeModel altitude, std::span<const uint8_t> heights,
                            bool weightless);

// Ghost flight, with the raw (not blanked) input; `ground_cells` gives the ground in cells
// under a position in cells.
void ghost_flight_step(FlightState& state, float& pending_yaw, float& yaw_rate, const FlightInput& raw,
                       AltitudeModel altitude, FnRef<float(float x, float y)> ground_cells);

// Height-map helpers of free flight: the entry at (floor(y) & 255) * 256 + (floor(x) & 255),
// 0 for an empty map; and the highest entry (0 for an empty map).
uint8_t own_map_entry(std::span<const uint8_t> heights, float x, float y);
uint8_t height_map_peak(std::span<const uint8_t> heights);

// Saturating float -> integer conversions (NaN gives 0).
int64_t saturate_i64(float v);
int16_t saturate_i16(float v);
int32_t saturate_i32(float v);

}  // namespace ruv::sim
