/*
 * Packs a floating-point pose into six 16-bit words: positions and angles are wrapped first, and
 * each value is scaled and clamped before its narrowing cast.
 */
#include "app/tick_sound.hpp"

#include <cmath>

#include "sim/flight_float.hpp"

namespace ruv::app {

namespace {

// Clamped into lo..hi and truncated; NaN counts as 0.
int32_t clamp_to(float v, float lo, float hi) {
  if (std::isnan(v)) return 0;
  if (v < lo) return static_cast<int32_t>(lo);
  if (v > hi) return static_cast<int32_t>(hi);
  return static_cast<int32_t>(v);
}

uint16_t map_word(float v) { return static_cast<uint16_t>(clamp_to(sim::wrap_float(v, 256.0f) * 256.0f, 0, 65535)); }

// The mask folds 2048, a full turn, back to 0.
uint16_t angle_word(float v) {
  return static_cast<uint16_t>(clamp_to(sim::wrap_float(v, sim::kTwoPi) * sim::kInvAngleUnit, 0, 65535) & 0x7FF);
}

}  // namespace

QuantizedPose quantize_pose(float x, float height, float y, float yaw, float pitch) {
  // Height saturates instead of wrapping: -1.0 becomes -256, stored as 0xFF00.
  const int16_t h = static_cast<int16_t>(clamp_to(height * 256.0f, -32768, 32767));
  return {map_word(x), map_word(y), static_cast<uint16_t>(h), angle_word(yaw), angle_word(-pitch), 0};
}

}  // namespace ruv::app
