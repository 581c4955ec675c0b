/*
 * Computes the chase camera's pose and supplies the pose blend, tag colours and autoaim marker
 * projection used around it. A chase step eases yaw and pitch toward the target, sweeps a boom out
 * behind it until terrain blocks the way, eases the position, then aims from where the camera
 * ended up. ChaseCameraState carries the result into the next step, so it has to be the same
 * object from frame to frame. Plane coordinates wrap at 256 tiles, so differences are folded
 * before they are scaled or measured.
 */
#include "present/chase_camera.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "present/common.hpp"
#include "render/camera.hpp"

namespace ruv::present {
namespace {

constexpr float kRadiansPerTurn = 2.0f * std::numbers::pi_v<float>;
constexpr float kPlaneTiles = 256.0f;
constexpr float kCameraClearance = 0.5f;

// The easing factor of a first-order follow with time constant `tau` over k seconds.
float follow_factor(float k, float tau) { return 1.0f - std::exp(-k / tau); }

// `height` kept under the ceiling's clearance (when there is one) and then over the ground's.
float clear_of_terrain(float height, float x, float y, const GroundQuery& ground, const CeilingQuery& ceiling) {
  // The ceiling limit goes first so that the ground limit wins where the gap is under one tile:
  // the camera may then touch the ceiling but never sinks below the ground clearance.
  if (const std::optional<float> top = ceiling(x, y)) height = std::min(height, *top - kCameraClearance);
  return std::max(height, ground(x, y) + kCameraClearance);
}

}  // namespace

render::Camera chase_camera(ChaseCameraState& state, const ChaseTarget& target, float vfov, float dt,
                            const GroundQuery& ground, const CeilingQuery& ceiling) {
  // A negative dt counts as 0, which makes every follow factor 0 and leaves a valid state's angles
  // where they were.
  const float k = std::max(dt, 0.0f);
  // Half the target's pitch, tilted down by 12 degrees, so a level target is seen from slightly
  // above.
  const float goal_pitch = target.pitch * 0.5f - 0.20943952f;

  const float yaw0 = state.valid ? state.yaw : target.yaw;
  // The difference is folded to turn the short way: from 3.0 to -3.0 radians it is +0.283, not -6.
  // The outer fold keeps the stored yaw within half a turn of zero.
  const float yaw = fold_period(yaw0 + follow_factor(k, 0.3f) * fold_period(target.yaw - yaw0, kRadiansPerTurn), kRadiansPerTurn);
  const float pitch0 = state.valid ? state.pitch : goal_pitch;
  const float pitch = pitch0 + follow_factor(k, 0.35f) * (goal_pitch - pitch0);
  state.yaw = yaw;
  state.pitch = pitch;

  // The angle that puts the target a third of the half-height below the screen centre. For a 90
  // degree vfov it is atan(1/3), about 18.4 degrees. The boom is tilted by it here and the final
  // pitch adds it back.
  const float framing = std::atan(std::tan(vfov / 2.0f) / 3.0f);
  const float level = std::cos(pitch - framing);
  const float off_x = -std::sin(yaw) * level;
  const float off_h = std::sin(framing - pitch);
  const float off_y = std::cos(yaw) * level;

  // Tries 13 lengths from 0.75 to 4 tiles and keeps the last one before the first blocked sample,
  // so the camera does not jump past an obstacle to free space behind it. If even the first is
  // blocked, the boom stays 0.75 and the height is corrected below.
  float boom = 0.75f;
  for (int i = 0; i <= 12; ++i) {
    const float length = 0.75f + 3.25f * static_cast<float>(i) / 12.0f;
    const float px = wrap_period(target.x + length * off_x, kPlaneTiles);
    const float py = wrap_period(target.y + length * off_y, kPlaneTiles);
    const float ph = target.height + length * off_h;
    const std::optional<float> top = ceiling(px, py);
    // The comparisons are negated so that a NaN height counts as blocked.
    if (!(ph >= ground(px, py) + kCameraClearance) || (top && !(ph <= *top - kCameraClearance))) break;
    boom = length;
  }

  float x = wrap_period(target.x + boom * off_x, kPlaneTiles);
  float y = wrap_period(target.y + boom * off_y, kPlaneTiles);
  float height = clear_of_terrain(target.height + boom * off_h, x, y, ground, ceiling);

  if (state.valid) {
    const float dx = fold_period(x - state.x, kPlaneTiles);
    const float dy = fold_period(y - state.y, kPlaneTiles);
    const float dh = height - state.height;
    // Moves of up to 6 tiles are eased; a longer one, such as a teleport of the target, is taken
    // at once instead of sweeping the camera across the level.
    if (dx * dx + dy * dy + dh * dh <= 36.0f) {
      const float a = follow_factor(k, 0.12f);
      x = state.x + dx * a;
      y = state.y + dy * a;
      height = state.height + dh * a;
    }
  }
  x = wrap_period(x, kPlaneTiles);
  y = wrap_period(y, kPlaneTiles);
  // The eased point lies between two cleared positions but may itself be over higher ground or
  // under a lower ceiling, so it is cleared again before being stored.
  height = clear_of_terrain(height, x, y, ground, ceiling);
  state.x = x;
  state.height = height;
  state.y = y;
  state.valid = 1;

  // The aim is taken from the eased position, not from the smoothed angles, so the target keeps
  // its place in the frame while the camera lags behind.
  const float dx = fold_period(target.x - x, kPlaneTiles);
  const float dy = fold_period(target.y - y, kPlaneTiles);
  const float dh = target.height - height;
  const float distance = std::sqrt(dx * dx + dh * dh + dy * dy);
  render::Camera pose;
  pose.x = x;
  pose.y = height;
  pose.z = y;
  pose.yaw = std::atan2(dx, -dy);
  // The floor on the distance avoids dividing by zero when camera and target coincide, and the
  // clamp keeps rounding from pushing asin out of its domain.
  pose.pitch = std::asin(std::clamp(dh / std::max(distance, 1e-4f), -1.0f, 1.0f)) + framing;
  return pose;
}

render::Camera interpolate_pose(const render::Camera& a, const render::Camera& b, float t) {
  float s = t > 0.0f ? std::min(t, 1.0f) : 0.0f;  // NaN starts at a
  // Smoothstep starts and ends with zero speed: t = 0.25 gives 0.15625, t = 0.5 gives 0.5.
  s = s * s * (3.0f - 2.0f * s);
  const auto plane = [s](float from, float to) {
    return wrap_period(from + fold_period(to - from, kPlaneTiles) * s, kPlaneTiles);
  };
  // The result is not folded back, so an angle may end a whole turn away from b's value while
  // facing the same way.
  const auto angle = [s](float from, float to) { return from + fold_period(to - from, kRadiansPerTurn) * s; };
  const auto straight = [s](float from, float to) { return from + (to - from) * s; };
  render::Camera pose;
  pose.x = plane(a.x, b.x);
  pose.y = straight(a.y, b.y);
  pose.z = plane(a.z, b.z);
  pose.yaw = angle(a.yaw, b.yaw);
  pose.pitch = straight(a.pitch, b.pitch);
  pose.roll = angle(a.roll, b.roll);
  pose.vfov = straight(a.vfov, b.vfov);
  return pose;
}

std::array<LinearRgba, 4> rival_tag_colours(sim::GameId game, uint8_t lighting_variant,
                                            const formats::Palette& palette) {
  if (game == sim::GameId::vn2) {
    static constexpr uint8_t kIndices[3][3] = {{170, 99, 13}, {51, 17, 59}, {51, 136, 59}};
    // The bound check must come before the row is picked, as the variant indexes the table
    // directly.
    const uint8_t* row = kIndices[lighting_variant < 3 ? lighting_variant : 0];
    return {palette_linear_rgba(palette, row[0]), palette_linear_rgba(palette, row[1]),
            palette_linear_rgba(palette, row[2]), palette_linear_rgba(palette, 0)};
  }
  return {{{0.13013649f, 0.13013649f, 0.13013649f, 1.0f},
           {0.34191445f, 0.36130688f, 0.44520125f, 1.0f},
           {0.014443844f, 0.011612245f, 0.009134057f, 1.0f},
           {0.0f, 0.0f, 0.0f, 1.0f}}};
}

std::array<LinearRgba, 2> palette_colour_pair(const formats::Palette& palette, uint8_t a, uint8_t b) {
  return {palette_linear_rgba(palette, a), palette_linear_rgba(palette, b)};
}

std::array<ScreenMarker, 2> project_hand_markers(const std::array<HandMarker, 2>& markers,
                                                 const render::Camera& camera, float range, float width,
                                                 float height) {
  std::array<ScreenMarker, 2> out{};
  // Negated so that a NaN size also leaves both markers absent.
  if (!(width > 0.0f && height > 0.0f)) return out;
  for (size_t hand = 0; hand < markers.size(); ++hand) {
    const HandMarker& m = markers[hand];
    if (m.present != 1) continue;
    if (range > 0.0f) {
      // The camera holds height in y and the second plane coordinate in z, hence m.y against
      // camera.z.
      const float dx = fold_period(m.x - camera.x, kPlaneTiles);
      const float dy = fold_period(m.y - camera.z, kPlaneTiles);
      const float dh = m.height - camera.y;
      if (dx * dx + dy * dy + dh * dh > range * range) continue;
    }
    if (const auto at = render::project_to_screen(camera, width, height, m.x, m.height, m.y))
      out[hand] = {1, (*at)[0], (*at)[1]};
  }
  return out;
}

}  // namespace ruv::present
