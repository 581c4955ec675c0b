/*
 * Turns ground, lift and pitch into a new height. apply_clearance_law works in position units on a
 * remembered clearance, which the caller must carry from tick to tick; the float functions change
 * a FlightState in cells. climb_ceiling compares with the height before the movement, so it
 * belongs after the other height changes.
 */
#include "sim/flight_altitude.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace ruv::sim {

ClearanceLaw clearance_law_free_float() { return {192, 1024, 56, 56, 8, true, false}; }
ClearanceLaw clearance_law_free_classic() { return {128, 1024, 56, 56, 8, true, false}; }
ClearanceLaw clearance_law_first_game() { return {128, 1024, 56, 56, 8, true, true}; }

// A descent of -16 gives steps of 72 up and 40 down, which come to 56 each way once the row's own
// 16 a tick is counted in. The max keeps a larger descent from making the down step negative.
ClearanceLaw clearance_law_second_game(const ControllerRow& row) {
  const int32_t step = std::abs(static_cast<int32_t>(row.descent));
  return {row.clearance, row.band, 56 + step, std::max(56 - step, 0), 2 * step, false, false};
}

ClearanceOutcome apply_clearance_law(const ClearanceLaw& law, int32_t g, int32_t z, uint16_t c, float lift,
                                     bool weightless, FnRef<uint8_t()> peak) {
  const int32_t m = law.min_clearance;
  int32_t top;
  int32_t band;
  if (weightless) {
    // (peak / 8 + 4) * 256 is exact in single precision: peak * 32 + 1024.
    top = std::min(static_cast<int32_t>(peak()) * 32 + 1024, 32767);
    band = 16383;
  } else {
    const int32_t sum = g + law.band;
    top = law.wrapping_top ? static_cast<int16_t>(static_cast<uint16_t>(sum)) : std::min(sum, 32767);
    band = law.band;
  }
  const int32_t lowest = std::min(top, g + m);
  int32_t cl;
  // Read as signed: a clearance of 32768 or more counts as negative and becomes m.
  if (static_cast<int16_t>(c) < m) {
    cl = m;
  } else {
    cl = static_cast<int32_t>(std::min<uint32_t>(c, static_cast<uint32_t>(band)));
  }
  int32_t nz = z;
  if (lift > 0.0f) {
    nz = std::min(std::max(z, top), z + law.up);
    cl = std::max(cl, std::min(band, nz - g));
  } else if (lift < 0.0f) {
    nz = std::max(std::min(z, lowest), z - law.down);
    cl = std::min(cl, std::max(m, nz - g));
  } else {
    const int32_t t = std::min(top, g + cl);
    if (t > z) {
      nz = std::min(t, z + law.settle);
    } else if (t < z && law.sinks) {
      nz = std::max(t, z - law.settle);
    }
  }
  return {nz, static_cast<uint16_t>(cl)};
}

int32_t apply_cave_ceiling(int32_t z, int32_t ceiling, int32_t g, int32_t min_clearance) {
  // The ground side wins in a low cave: ceiling 1000, g 500, m 256 give max(616, 756) = 756.
  const int32_t limit = std::max(ceiling - 384, std::min(g + min_clearance, 32767));
  return z > limit ? limit : z;
}

void terrain_follow_climb(FlightState& s, float g) {
  const float d = (flight_sin(s.yaw) * s.vx - flight_cos(s.yaw) * s.vy) / 24.0f;
  if (d != 0.0f && s.pitch != 0.0f) {
    // Opposite signs sink at the full slope. Equal signs climb, less and less near g + 4 (f is 0.5
    // at g + 3.5), and sink above it.
    if ((d > 0.0f) != (s.pitch > 0.0f)) {
      s.height = s.height + d * flight_sin(s.pitch);
    } else {
      const float f = std::clamp(g + 4.0f - s.height, -1.0f, 1.0f);
      s.height = s.height + d * flight_sin(s.pitch * f);
    }
  }
  if (std::sqrt(s.vx * s.vx + s.vy * s.vy) < 0.05f && s.height > g + 4.0f) s.height = s.height - 0.03125f;
}

void flight_floor(FlightState& s, float g) {
  if (s.height < g + 0.75f) {
    s.height = g + 0.75f;
    s.vz = std::max(s.vz, 0.0f);
  }
}

void climb_ceiling(FlightState& s, float h0, FnRef<uint8_t()> peak) {
  // Without a rise nothing is capped, so a vaskel already above the cap is held at h0, not pulled
  // down.
  if (!(s.height > h0)) return;
  const float cap = static_cast<float>(peak()) / 8.0f + 4.0f;
  if (s.height > cap) {
    s.height = h0 > cap ? h0 : cap;
    s.vz = std::min(s.vz, 0.0f);
  }
}

}  // namespace ruv::sim
