/*
 * Checks the camera that follows a target, the blend between two poses, the tag colours and the
 * projection of hand markers to the screen. The camera call takes a kept state, a target, a time
 * step and queries for ground and ceiling; it returns a pose and writes the new position and
 * angles back to the state. A fresh state takes the ideal pose at once, and a valid one eases
 * toward it. The map repeats every 256 tiles, so distances are folded before they are compared. A
 * pose has its height in y and the map's y in z.
 */
#include "present/chase_camera.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "present/common.hpp"

namespace ruv::present {
namespace {

// 60 degrees in radians.
constexpr float kChaseFov = 1.0471976f;

GroundQuery flat_ground(float height) {
  return [height](float, float) { return height; };
}
// An empty value means there is no ceiling above the point.
CeilingQuery ceiling_at(std::optional<float> height) {
  return [height](float, float) { return height; };
}

// Folds the horizontal differences so that a camera and target on opposite sides of the seam
// measure as close. The target's y is compared with the pose's z.
float distance_to(const render::Camera& pose, const ChaseTarget& t) {
  const float dx = fold_period(t.x - pose.x, 256.0f);
  const float dy = fold_period(t.y - pose.z, 256.0f);
  const float dh = t.height - pose.y;
  return std::sqrt(dx * dx + dy * dy + dh * dh);
}

TEST(PresentChaseCamera, YawTurnsTheShortWayAndEasesWithTime) {
  struct Case {
    float stored_yaw, target_yaw, dt;
  };
  const Case cases[] = {
      {-3.1f, 3.1f, 0.1f},   // through -pi, not through 0
      {3.1f, -3.1f, 0.1f},   // through +pi
      {0.5f, 1.5f, 0.3f},    // plainly toward the target
      {1.0f, -2.0f, 0.0f},   // no time, no turn
      {1.0f, -2.0f, -1.0f},  // a negative step counts as none
  };
  for (const Case& c : cases) {
    ChaseCameraState state;
    // Marks the state as already running. Without it the call would take the target's yaw at once
    // and there would be no turn to measure.
    state.valid = 1;
    state.x = 100, state.height = 3, state.y = 100;
    state.yaw = c.stored_yaw;
    state.pitch = -0.2f;
    const ChaseTarget target{100, 2, 100, c.target_yaw, 0};
    chase_camera(state, target, kChaseFov, c.dt, flat_ground(0), ceiling_at(std::nullopt));
    // Works out the short turn in double precision, apart from the code under test. fmod keeps the
    // sign of its first argument, hence the correction below. From -3.1 to 3.1: 6.2 + pi = 9.342,
    // less 2 pi is 3.058, less pi is -0.083.
    double d = std::fmod(double(c.target_yaw) - c.stored_yaw + std::numbers::pi, 2 * std::numbers::pi);
    if (d < 0) d += 2 * std::numbers::pi;
    d -= std::numbers::pi;
    // The share of the turn made in dt is 1 - exp(-dt / 0.3), about 0.28 for 0.1 s, so the result
    // does not depend on how time is cut into frames. In the first case the yaw goes from -3.1 to
    // about -3.124.
    double expected = c.stored_yaw + (1 - std::exp(-std::max(c.dt, 0.0f) / 0.3)) * d;
    if (expected < -std::numbers::pi) expected += 2 * std::numbers::pi;
    if (expected >= std::numbers::pi) expected -= 2 * std::numbers::pi;
    EXPECT_NEAR(state.yaw, expected, 1e-5) << c.stored_yaw << " -> " << c.target_yaw;
    EXPECT_GE(state.yaw, -std::numbers::pi_v<float>);
    EXPECT_LT(state.yaw, std::numbers::pi_v<float>);
    // For a level target the camera looks down by 12 degrees, 0.20943952 radians. The pitch eases
    // with its own, slower constant of 0.35 s.
    const double goal = -0.20943952;
    EXPECT_NEAR(state.pitch, -0.2 + (1 - std::exp(-std::max(c.dt, 0.0f) / 0.35)) * (goal + 0.2), 1e-6);
  }
  ChaseCameraState state;
  state.valid = 1, state.yaw = -3.1f;
  const ChaseTarget target{100, 2, 100, 3.1f, 0};
  chase_camera(state, target, kChaseFov, 0.1f, flat_ground(0), ceiling_at(std::nullopt));
  EXPECT_LT(state.yaw, -3.1f);  // went on past -3.1 toward -pi
}

TEST(PresentChaseCamera, FirstFrameFramesTheTargetFromBehind) {
  // The target stands beside the seam on both axes, so a boom of 4 tiles can reach past the edge
  // and the pose has to be wrapped back into [0, 256).
  const ChaseTarget target{255.5f, 4, 0.5f, 0.25f, 0.1f};
  ChaseCameraState state;
  const render::Camera pose = chase_camera(state, target, kChaseFov, 0.016f, flat_ground(0), ceiling_at(std::nullopt));
  EXPECT_EQ(state.valid, 1u);
  EXPECT_EQ(state.yaw, 0.25f);  // starts from the target's own yaw
  // The camera takes half of the target's pitch and then looks 12 degrees lower: 0.05 - 0.2094 =
  // -0.1594.
  EXPECT_FLOAT_EQ(state.pitch, 0.1f * 0.5f - 0.20943952f);
  EXPECT_NEAR(distance_to(pose, target), 4.0f, 1e-4);  // the longest boom, nothing in the way
  EXPECT_GE(pose.x, 0.0f);
  EXPECT_LT(pose.x, 256.0f);
  EXPECT_GE(pose.z, 0.0f);
  EXPECT_LT(pose.z, 256.0f);
  EXPECT_NEAR(pose.yaw, 0.25f, 1e-4);  // behind the target, looking its way
  EXPECT_EQ(pose.roll, 0.0f);
  // The state keeps the pose just returned, as the next frame eases from it.
  EXPECT_EQ(state.x, pose.x);
  EXPECT_EQ(state.height, pose.y);
  EXPECT_EQ(state.y, pose.z);
}

TEST(PresentChaseCamera, BoomShortensUnderCeilingAndStaysAboveGround) {
  // Target pitch 0: the boom rises by sin(framing + 12 degrees) per tile.
  const float framing = std::atan(std::tan(kChaseFov / 2) / 3);
  const float rise = std::sin(framing + 0.20943952f);
  struct Case {
    float target_height, target_pitch;
    std::optional<float> ceiling;
    float ground;
    float distance;  // camera to target; < 0: check only the height below
    float camera_height;  // < 0: not checked
  };
  // The camera keeps 0.5 below the ceiling. The rise is about 0.389 per tile, so this ceiling
  // stands at about 3.28 and leaves room for a boom of just 2 tiles.
  const float low_ceiling = 2.0f + 0.5f + 2.0f * rise;  // clears lengths up to 2 tiles
  // The boom is tried in 12 equal steps between 0.75 and 4 tiles. Step 4 gives 1.8333 and step 5
  // would give 2.104, which is too long here, so the result is 1.8333 and not 2.
  const float longest_under = 0.75f + 3.25f * 4 / 12;    // 1.8333, the last length under 2
  // In the third case even the shortest boom would put the camera at 2 + 0.75 * 0.389 = 2.29, so
  // its height is cut to 2.2 - 0.5 = 1.7.
  const Case cases[] = {
      {2.0f, 0.0f, std::nullopt, 0.0f, 4.0f, -1},
      {2.0f, 0.0f, low_ceiling, 0.0f, longest_under, -1},
      {2.0f, 0.0f, 2.2f, 0.0f, -1, 1.7f},    // no length fits: 0.75, pressed under the ceiling
      {0.1f, 1.4f, std::nullopt, 0.0f, -1, 0.5f},  // looking up, the boom dives: kept 0.5 above ground
      {0.1f, 1.4f, std::nullopt, -3.0f, 4.0f, -1},  // with room below the full boom fits
  };
  for (const Case& c : cases) {
    const ChaseTarget target{30, c.target_height, 30, 1.0f, c.target_pitch};
    // A fresh state for each case keeps the easing out, so the pose shows the boom alone.
    ChaseCameraState state;
    const render::Camera pose = chase_camera(state, target, kChaseFov, 0.02f, flat_ground(c.ground), ceiling_at(c.ceiling));
    if (c.distance >= 0) {
      EXPECT_NEAR(distance_to(pose, target), c.distance, 1e-4) << c.target_height;
    }
    if (c.camera_height >= 0) {
      EXPECT_FLOAT_EQ(pose.y, c.camera_height) << c.target_height;
    }
    // The clearance of 0.5 above the ground holds in each case, also where the ceiling or a steep
    // pitch sets the height.
    EXPECT_GE(pose.y, c.ground + 0.5f);
  }
}

TEST(PresentChaseCamera, SmoothsNearbyMovesAndJumpsOnTeleport) {
  const ChaseTarget target{10, 3, 250, -0.5f, 0};
  ChaseCameraState fresh;
  // With a fresh state the call returns the ideal pose, which serves as the goal for the cases
  // below.
  const render::Camera goal = chase_camera(fresh, target, kChaseFov, 0.05f, flat_ground(0), ceiling_at(std::nullopt));
  struct Case {
    float from_x, from_y, from_h, dt;
    bool jumps;
  };
  // Offsets of 4 and 4 make 5.66 tiles and still ease, while 5 and 5 make 7.07 and jump, so the
  // limit lies between them. A jump happens even with dt 0. The goal is within 4 tiles of y 250,
  // so these offsets can carry the start across the seam.
  const Case cases[] = {
      {fresh.x + 1, fresh.y, fresh.height, 0.05f, false},
      {fresh.x, fresh.y, fresh.height + 2, 0.0f, false},  // no time: stays put
      {wrap_period(fresh.x + 4, 256), wrap_period(fresh.y + 4, 256), fresh.height, 0.05f, false},
      {wrap_period(fresh.x + 5, 256), wrap_period(fresh.y + 5, 256), fresh.height, 0.05f, true},  // 7.07 tiles
      {fresh.x + 100, fresh.y, fresh.height, 0.0f, true},
  };
  for (const Case& c : cases) {
    ChaseCameraState state;
    state.valid = 1;
    state.x = c.from_x, state.y = c.from_y, state.height = c.from_h;
    state.yaw = fresh.yaw, state.pitch = fresh.pitch;  // already settled: only the position moves
    const render::Camera pose = chase_camera(state, target, kChaseFov, c.dt, flat_ground(0), ceiling_at(std::nullopt));
    if (c.jumps) {
      EXPECT_FLOAT_EQ(pose.x, goal.x);
      EXPECT_FLOAT_EQ(pose.z, goal.z);
      EXPECT_FLOAT_EQ(pose.y, goal.y);
      continue;
    }
    // With dt 0.05 this is 1 - exp(-0.417), about 0.34, so a camera one tile off moves back by a
    // third of a tile. With dt 0 it is 0 and the camera stays.
    const float a = 1 - std::exp(-c.dt / 0.12f);
    // The step is folded before it is scaled and the sum wrapped after it, or a goal across the
    // seam would pull the camera the long way round.
    EXPECT_NEAR(pose.x, wrap_period(c.from_x + fold_period(goal.x - c.from_x, 256) * a, 256), 1e-4);
    EXPECT_NEAR(pose.z, wrap_period(c.from_y + fold_period(goal.z - c.from_y, 256) * a, 256), 1e-4);
    EXPECT_NEAR(pose.y, c.from_h + (goal.y - c.from_h) * a, 1e-4);
  }
}

TEST(PresentChaseCamera, PoseBlendEasesTheShortWay) {
  const render::Camera a{255, 2, 10, 3.0f, 0.5f, 0.25f, 1.0f};
  const render::Camera b{1, 6, 250, -3.0f, -0.5f, -2.0f, 2.0f};
  struct Case {
    float t;
    float s;  // smoothstep of clamp(t, 0, 1)
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Smoothstep is 3 t^2 - 2 t^3: 0.25 gives 0.1875 - 0.03125 = 0.15625. A NaN has to count as 0,
  // so the blend stays at the first pose.
  const Case cases[] = {{-1, 0}, {0, 0}, {nan, 0}, {0.5f, 0.5f}, {0.25f, 0.15625f}, {1, 1}, {2, 1}};
  for (const Case& c : cases) {
    const render::Camera p = interpolate_pose(a, b, c.t);
    // From 255 to 1 is 2 tiles forward and from 10 to 250 is 16 back, both across the seam.
    // Height, pitch, roll and field of view are blended without folding.
    EXPECT_FLOAT_EQ(p.x, wrap_period(255 + 2 * c.s, 256)) << c.t;
    EXPECT_FLOAT_EQ(p.z, wrap_period(10 - 16 * c.s, 256)) << c.t;
    EXPECT_FLOAT_EQ(p.y, 2 + 4 * c.s);
    // From 3 to -3 the folded turn is 2 pi - 6 = 0.283, so the yaw ends at 3.283, above pi.
    EXPECT_FLOAT_EQ(p.yaw, 3.0f + fold_period(-6.0f, 2 * std::numbers::pi_v<float>) * c.s);  // through pi, not rewrapped
    EXPECT_FLOAT_EQ(p.pitch, 0.5f - c.s);
    EXPECT_FLOAT_EQ(p.roll, 0.25f - 2.25f * c.s);
    EXPECT_FLOAT_EQ(p.vfov, 1 + c.s);
  }
  EXPECT_EQ(interpolate_pose(a, b, 0.5f).x, 0.0f);  // 255 -> 1 passes through 0
  // A t past 1 must land exactly on the second pose, without rounding error, in each field but the
  // yaw.
  const render::Camera end = interpolate_pose(a, b, 2);
  EXPECT_EQ(end.x, b.x);
  EXPECT_EQ(end.y, b.y);
  EXPECT_EQ(end.z, b.z);
  EXPECT_EQ(end.pitch, b.pitch);
  EXPECT_EQ(end.roll, b.roll);
  EXPECT_EQ(end.vfov, b.vfov);
  EXPECT_NEAR(end.yaw, 3.0f + 0.2831853f, 1e-6);  // b's direction, the long value kept
}

TEST(PresentChaseCamera, TagColoursAndColourPairs) {
  formats::Palette palette{};
  // Red equals the index and green runs against it, so no two entries are alike and a wrong index
  // shows up in the result.
  for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 7};
  struct Case {
    sim::GameId game;
    uint8_t variant;
    std::array<int, 4> indices;  // < 0: the first games' fixed colours
  };
  // An unknown variant, such as 9, gets the colours of variant 0. The games vn1 and vn1uf have
  // fixed colours that use neither the variant nor the palette.
  const Case cases[] = {
      {sim::GameId::vn2, 0, {170, 99, 13, 0}},
      {sim::GameId::vn2, 1, {51, 17, 59, 0}},
      {sim::GameId::vn2, 2, {51, 136, 59, 0}},
      {sim::GameId::vn2, 9, {170, 99, 13, 0}},
      {sim::GameId::vn1, 1, {-1, -1, -1, -1}},
      {sim::GameId::vn1uf, 2, {-1, -1, -1, -1}},
  };
  const std::array<std::array<uint8_t, 3>, 4> fixed = {{{101, 101, 101}, {158, 162, 178}, {32, 28, 24}, {0, 0, 0}}};
  for (const Case& c : cases) {
    const std::array<LinearRgba, 4> colours = rival_tag_colours(c.game, c.variant, palette);
    for (size_t k = 0; k < 4; ++k) {
      const LinearRgba expected =
          c.indices[k] >= 0
              ? palette_linear_rgba(palette, uint8_t(c.indices[k]))
              : LinearRgba{srgb_to_linear(fixed[k][0]), srgb_to_linear(fixed[k][1]), srgb_to_linear(fixed[k][2]), 1};
      for (size_t ch = 0; ch < 4; ++ch) EXPECT_NEAR(colours[k][ch], expected[ch], 1e-7) << int(c.variant) << " " << k;
    }
  }
  // The pair keeps the order of the two indices.
  const std::array<LinearRgba, 2> pair = palette_colour_pair(palette, 200, 3);
  EXPECT_EQ(pair[0], palette_linear_rgba(palette, 200));
  EXPECT_EQ(pair[1], palette_linear_rgba(palette, 3));
}

TEST(PresentChaseCamera, HandMarkersWithinRangeReachTheScreen) {
  // At yaw 0 the camera looks toward smaller y, from height 1. A marker holds its present flag, x,
  // y and height, so {1, 255, 5, 1} is level with the eye and exactly 5 tiles ahead.
  render::Camera camera{255, 1, 10, 0, 0, 0, kChaseFov};  // looking toward -y
  struct Case {
    HandMarker marker;
    float range, width, height;
    bool present;
  };
  // The range is a distance in tiles: 4.9 is just short of the 5 to the marker, and 6 covers
  // sqrt(2 * 2 + 5 * 5) = 5.39 across the seam. A range of 0 turns the limit off.
  const Case cases[] = {
      {{1, 255, 5, 1}, 10, 640, 480, true},    // straight ahead: the screen's centre
      {{1, 255, 5, 1}, 4.9f, 640, 480, false},  // past the range though on screen
      {{1, 255, 5, 1}, 0, 640, 480, true},     // no range: no limit
      {{0, 255, 5, 1}, 10, 640, 480, false},    // absent stays absent
      {{1, 255, 15, 1}, 10, 640, 480, false},   // behind the eye
      {{1, 1, 5, 1}, 6, 640, 480, true},        // across the seam: 5.39 tiles away
      {{1, 255, 5, 1}, 10, 0, 0, false},        // nothing to draw on
  };
  for (const Case& c : cases) {
    // The second slot is left at its default, to show that an absent marker stays absent whatever
    // the first one does.
    const auto out = project_hand_markers({c.marker, HandMarker{}}, camera, c.range, c.width, c.height);
    EXPECT_EQ(out[0].present, c.present ? 1u : 0u) << c.marker.x << " " << c.marker.y << " " << c.range;
    EXPECT_EQ(out[1].present, 0u);
    // Only the markers at x 255 lie on the camera's axis and so at the centre, 320 by 240.
    if (c.present && c.marker.x == 255) {
      EXPECT_NEAR(out[0].x, 320, 1e-3);
      EXPECT_NEAR(out[0].y, 240, 1e-3);
    }
  }
  // x 1 is 2 tiles east of 255 across the seam. Without folding it would seem 254 tiles to the
  // west.
  const auto both = project_hand_markers({HandMarker{1, 1, 5, 1}, HandMarker{1, 255, 5, 1}}, camera, 10, 640, 480);
  EXPECT_EQ(both[1].present, 1u);
  EXPECT_GT(both[0].x, both[1].x);  // the marker east of the camera lands to the right
}

}  // namespace
}  // namespace ruv::present
