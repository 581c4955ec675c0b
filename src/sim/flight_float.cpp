/*
 * Flies a vaskel in single precision, with positions in cells and angles in radians.
 * flight_model_step serves as a World driver: it takes in what changed in the integer pose since
 * its last publish, moves the float state and returns a candidate position. free_flight_float_step
 * and ghost_flight_step move the float state without a pose. Each of the three turns first through
 * turn_law, then builds velocity along the new heading, moves, settles the height and banks from
 * the resulting forward speed.
 */
#include "sim/flight_float.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/engine/arith.hpp"
#include "sim/flight_altitude.hpp"

namespace ruv::sim {
namespace {

constexpr float kTurnLimit = 0.6f;
constexpr float kTurnStepLimit = 0.10000001f;  // one step above 0.1 in single precision
constexpr float kThrustAccel = 20.000004f;     // two steps above 20
constexpr float kBoostSpeed = 7.4999995f;      // one step below 7.5
// Applied after the thrust is added, so speed settles at 9 times the gain of a tick: at 24 ticks a
// second, full thrust gives 9 * 20 / 24 = 7.5 cells a second.
constexpr float kDamping = 0.9f;
constexpr float kPitchLimit = 1.45f;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (hi < v ? hi : v); }

// Going through int64 makes negative values wrap modulo 65536 (-1 becomes 65535); a direct cast of
// a negative float would be undefined.
uint16_t floor_u16(float v) { return static_cast<uint16_t>(saturate_i64(std::floor(v))); }

}  // namespace

// The double-precision library functions rounded once to single precision: the same bits
// wherever the library's double sine is correctly rounded (glibc, and the reference scripts'
// interpreter on the same machine). Single-precision sinf/cosf differ between libraries.
float flight_sin(float v) {
  volatile double d = v;  // keeps the compiler from narrowing this to sinf
  return static_cast<float>(std::sin(d));
}
float flight_cos(float v) {
  volatile double d = v;
  return static_cast<float>(std::cos(d));
}

// fmod keeps the sign of v, hence the added m. A remainder just below zero can round up to m
// itself; floor_u16 and own_map_entry bring 256 cells back to 0.
float wrap_float(float v, float m) {
  float r = std::fmod(v, m);
  if (r < 0.0f) r = r + m;
  return r;
}

// NaN becomes 0. The limits are tested before the cast because casting an out-of-range float is
// undefined.
int64_t saturate_i64(float v) {
  if (v != v) return 0;
  if (v <= -9223372036854775808.0f) return std::numeric_limits<int64_t>::min();
  if (v >= 9223372036854775808.0f) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(v);
}
int32_t saturate_i32(float v) {
  return static_cast<int32_t>(std::clamp<int64_t>(saturate_i64(v), INT32_MIN, INT32_MAX));
}
int16_t saturate_i16(float v) { return static_cast<int16_t>(std::clamp<int64_t>(saturate_i64(v), -32768, 32767)); }

// Input collects in pending and is paid out over several ticks, a share of what is left each time.
// At 24 ticks a second a pending 0.24 turns 0.05 now and leaves 0.19; from 0.48 up the step limit
// applies. Below 0.0001 the rest is paid at once, so pending reaches exactly zero.
float turn_law(float& pending, float& yaw_rate, float& yaw, float turn, bool add_to_yaw) {
  pending = clampf(pending + turn, -kTurnLimit, kTurnLimit);
  float step;
  if (std::fabs(pending) < 0.0001f) {
    step = pending;
  } else {
    step = clampf(pending * 5.0f * kTickSeconds, -kTurnStepLimit, kTurnStepLimit);
  }
  pending = pending - step;
  yaw_rate = step / kTickSeconds;
  if (add_to_yaw) yaw = yaw + step;
  return step;
}

void bank_law(FlightState& s, float yaw_rate, float forward) { s.roll = bank_angle_for_turn(yaw_rate, forward); }

// Scales with forward speed, so there is no bank at a standstill and an opposite one when flying
// backward.
float bank_angle_for_turn(float turn_rate, float speed) { return clampf(turn_rate * 0.015f * speed, -0.6f, 0.6f); }

FlightPos flight_model_step(FlightController& c, SeatPose& p, AltitudeFn terrain_follow) {
  FlightState& f = *c.state;
  // What the World changed since the last publish.
  const int16_t dx = static_cast<int16_t>(static_cast<uint16_t>(p.x - c.published_x));
  // The 16-bit difference takes the short way over the map edge: published 65530 and now 4 gives
  // 10.
  const int16_t dy = static_cast<int16_t>(static_cast<uint16_t>(p.y - c.published_y));
  // Adding the difference instead of copying p keeps the fraction finer than 1/256 cell, which
  // slow movement needs to build up.
  f.x = wrap_float(f.x + static_cast<float>(dx) / 256.0f, 256.0f);
  f.y = wrap_float(f.y + static_cast<float>(dy) / 256.0f, 256.0f);
  f.yaw = f.yaw + static_cast<float>(signed_angle(static_cast<uint32_t>(p.yaw - c.published_yaw))) * kAngleUnit;
  if (p.tgt_speed == 0 && c.published_tgt_speed != 0) f.vx = f.vy = 0.0f;
  // A speed set from outside replaces the whole velocity, so sideways drift is lost. It is
  // converted from units a tick to cells a second: 64 becomes 6 at 24 ticks a second.
  if (p.act_speed != c.published_act_speed) {
    const float v = static_cast<float>(p.act_speed) / 256.0f / kTickSeconds;
    f.vx = flight_sin(f.yaw) * v;
    f.vy = -flight_cos(f.yaw) * v;
  }
  turn_law(*c.pending_yaw, *c.yaw_rate, f.yaw, c.input.yaw_delta);
  f.pitch = clampf(f.pitch + c.input.pitch_delta, -kPitchLimit, kPitchLimit);
  const float s = flight_sin(f.yaw);
  const float co = flight_cos(f.yaw);
  // Any nonzero flag cuts the thrust, but only 1 adds the boost below; strafe stays active in both
  // cases.
  const float thrust = c.boost_flag != 0 ? 0.0f : c.input.thrust;
  const float strafe = c.input.strafe;
  f.vx = (f.vx + (thrust * s + strafe * co) * kThrustAccel * kTickSeconds) * kDamping;
  f.vy = (f.vy + (strafe * s - thrust * co) * kThrustAccel * kTickSeconds) * kDamping;
  f.vz = 0.0f;
  if (c.boost_flag == 1) {
    const float b = c.boost_value;
    // Closes half the gap to the boost velocity each tick, which also halves the sideways drift.
    f.vx = f.vx + (s * b * kBoostSpeed - f.vx) * 0.5f;
    f.vy = f.vy + (-co * b * kBoostSpeed - f.vy) * 0.5f;
  }
  f.x = wrap_float(f.x + f.vx * kTickSeconds, 256.0f);
  f.y = wrap_float(f.y + f.vy * kTickSeconds, 256.0f);
  p.yaw = static_cast<uint16_t>(saturate_i64(std::round(f.yaw / kAngleUnit)) & 2047);
  // The sign flips: a raised nose is positive in f.pitch and negative in pitch_f. The mask then
  // stores -100 as 1948 in aim_pitch.
  p.pitch_f = static_cast<int16_t>(saturate_i64(std::round(f.pitch / -kAngleUnit)));
  p.aim_pitch = static_cast<uint16_t>(p.pitch_f) & 2047u;
  const float forward = s * f.vx - co * f.vy;
  const int16_t q = saturate_i16(std::round(forward * kTickSeconds * 256.0f));
  p.act_speed = p.tgt_speed = q;
  // Sideways motion is already part of the returned position.
  p.strafe = 0;
  // Runs after yaw, pitch and speed are written, since the rule is handed the pose and may update
  // it.
  const int16_t z = c.terrain_flag != 0 ? terrain_follow(p, q) : p.z;
  bank_law(f, *c.yaw_rate, forward);
  const uint16_t x16 = floor_u16(f.x * 256.0f);
  const uint16_t y16 = floor_u16(f.y * 256.0f);
  f.height = static_cast<float>(z) / 256.0f;
  // Records the candidate without writing it to p. If the move is refused, the next call sees the
  // difference and shifts f back by it.
  c.published_tgt_speed = q;
  c.published_act_speed = q;
  c.published_x = x16;
  c.published_y = y16;
  c.published_z = z;
  c.published_yaw = p.yaw;
  return {x16, y16, z};
}

int16_t pending_turn_units(const FlightController& c) { return yaw_to_heading(*c.pending_yaw); }

// Coordinates wrap around the 256-cell map, so -1 reads column 255; an entry beyond a short map
// counts as 0.
uint8_t own_map_entry(std::span<const uint8_t> heights, float x, float y) {
  if (heights.empty()) return 0;
  const uint32_t cx = static_cast<uint32_t>(saturate_i64(std::floor(x))) & 255u;
  const uint32_t cy = static_cast<uint32_t>(saturate_i64(std::floor(y))) & 255u;
  const size_t index = cy * 256u + cx;
  return index < heights.size() ? heights[index] : 0;
}

uint8_t height_map_peak(std::span<const uint8_t> heights) {
  if (heights.empty()) return 0;
  return *std::max_element(heights.begin(), heights.end());
}

void free_flight_float_step(FlightState& f, float& pending_yaw, float& yaw_rate, uint16_t& clearance,
                            const FlightInput& in, AltitudeModel altitude, std::span<const uint8_t> heights,
                            bool weightless) {
  turn_law(pending_yaw, yaw_rate, f.yaw, in.yaw_delta);
  f.pitch = clampf(f.pitch + in.pitch_delta, -kPitchLimit, kPitchLimit);
  const float s = flight_sin(f.yaw);
  const float co = flight_cos(f.yaw);
  f.vx = (f.vx + (in.thrust * s + in.strafe * co) * kThrustAccel * kTickSeconds) * kDamping;
  f.vy = (f.vy + (in.strafe * s - in.thrust * co) * kThrustAccel * kTickSeconds) * kDamping;
  // No input feeds vz here; lift acts through the clearance law instead.
  f.vz = f.vz * kDamping;
  const float h0 = f.height;
  f.x = wrap_float(f.x + f.vx / 24.0f, 256.0f);
  f.y = wrap_float(f.y + f.vy / 24.0f, 256.0f);
  f.height = f.height + f.vz / 24.0f;

  const uint8_t entry = own_map_entry(heights, f.x, f.y);
  const float g = static_cast<float>(entry) / 8.0f;
  // -1 means not scanned yet: the whole map is searched at most once a tick, and only if a law
  // asks.
  int peak_cache = -1;
  auto peak = [&]() -> uint8_t {
    if (peak_cache < 0) peak_cache = height_map_peak(heights);
    return static_cast<uint8_t>(peak_cache);
  };
  if (altitude == AltitudeModel::classic) terrain_follow_climb(f, g);
  flight_floor(f, g);
  if (altitude == AltitudeModel::enhanced) {
    const int16_t z = saturate_i16(std::round(f.height * 256.0f));
    // The law counts in position units: entry 80 is 10 cells in g and 2560 here.
    const ClearanceOutcome out =
        apply_clearance_law(clearance_law_free_float(), static_cast<int32_t>(entry) * 32, z, clearance, in.lift,
                            weightless, FnRef<uint8_t()>(peak));
    clearance = out.clearance;
    f.height = static_cast<float>(out.z) / 256.0f;
  }
  // The cap lies at least 4 cells above the ground under the vaskel, so it cannot undo the floor.
  climb_ceiling(f, h0, FnRef<uint8_t()>(peak));
  bank_law(f, yaw_rate, s * f.vx - co * f.vy);
}

void ghost_flight_step(FlightState& f, float& pending_yaw, float& yaw_rate, const FlightInput& raw,
                       AltitudeModel altitude, FnRef<float(float x, float y)> ground_cells) {
  // The yaw is left alone here because the stick's share is added below and both are wrapped
  // together.
  const float step = turn_law(pending_yaw, yaw_rate, f.yaw, raw.yaw_delta, /*add_to_yaw=*/false);
  const float sx = static_cast<float>(std::clamp<int32_t>(raw.stick_x, -127, 127));
  const float e = sx / 127.0f * 2.4f * kTickSeconds;
  yaw_rate = (step + e) / kTickSeconds;
  f.yaw = wrap_float(f.yaw + step + e, kTwoPi);
  if (raw.stick_y != 0) {
    const float sy = static_cast<float>(std::clamp<int32_t>(raw.stick_y, -127, 127));
    // Moves a quarter of the way to -2 angle units per stick step, -254 at full stick. A centred
    // stick keeps the pitch.
    f.pitch = f.pitch + (sy * -2.0f * kAngleUnit - f.pitch) * 0.25f;
  }
  f.pitch = clampf(f.pitch + raw.pitch_delta, -kPitchLimit, kPitchLimit);
  const float s = flight_sin(f.yaw);
  const float co = flight_cos(f.yaw);
  const float t = clampf(raw.thrust, -1.0f, 1.0f);
  const float st = clampf(raw.strafe, -1.0f, 1.0f);
  // Enhanced lift reaches half the top speed; classic climbs along the pitch, so it needs thrust.
  const float u = altitude == AltitudeModel::enhanced ? clampf(raw.lift, -1.0f, 1.0f) * 0.5f : flight_sin(f.pitch) * t;
  f.vx = f.vx + (15.0f * (s * t + co * st) - f.vx) * 0.15f;
  f.vz = f.vz + (15.0f * u - f.vz) * 0.15f;
  f.vy = f.vy + (15.0f * (s * st - co * t) - f.vy) * 0.15f;
  f.x = wrap_float(f.x + f.vx / 24.0f, 256.0f);
  f.y = wrap_float(f.y + f.vy / 24.0f, 256.0f);
  f.height = f.height + f.vz / 24.0f;
  // The factor 7.5 / 15 makes a ghost at 15 cells a second bank like a vaskel at 7.5 under
  // bank_law.
  f.roll = clampf(yaw_rate * 0.015f * (s * f.vx - co * f.vy) * 7.5f / 15.0f, -0.6f, 0.6f);
  const float g = ground_cells(f.x, f.y);
  f.height = clampf(f.height, g + 0.75f, g + 12.0f);
}

}  // namespace ruv::sim
