#pragma once
// The camera operations the frame loop calls around the level-exit view and the floating labels:
// the eased chase camera that follows a target from behind and above, the blend between two
// camera poses, the colours of the rival tags and seat colour pairs, and the autoaim markers.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "formats/bundle.hpp"
#include "render/records.hpp"
#include "sim/game_id.hpp"

namespace ruv::present {

// Kept by the application between frames; cleared (valid = 0) on the first frame of every chase
// view, so the view starts from the target's own yaw and the pitch goal.
struct ChaseCameraState {
  uint32_t valid = 0;
  float x = 0, height = 0, y = 0;  // the last camera position, tiles
  float yaw = 0, pitch = 0;        // smoothed, radians
};

// Where the chase camera looks: a position in tiles (x, y on the wrapping plane) and its heading.
struct ChaseTarget {
  float x = 0, height = 0, y = 0;
  float yaw = 0, pitch = 0;
};

// Ground height at (x, y), and the cave ceiling's height there when there is one.
using GroundQuery = std::function<float(float x, float y)>;
using CeilingQuery = std::function<std::optional<float>(float x, float y)>;

// The chase pose after `dt` seconds: position and orientation, roll 0. `vfov` frames the target;
// the returned pose's vfov is 0 and the caller sets the one it draws with.
render::Camera chase_camera(ChaseCameraState& state, const ChaseTarget& target, float vfov, float dt,
                            const GroundQuery& ground, const CeilingQuery& ceiling);

// Pose a eased into pose b by t seconds of a one-second blend (smoothstep): plane positions the
// short way across the world seam, yaw and roll the short way round.
render::Camera interpolate_pose(const render::Camera& a, const render::Camera& b, float t);

using LinearRgba = std::array<float, 4>;

// The frame colours of the floating rival tags, in the order backing, light bevel, dark bevel,
// bar backing. The second game takes them from the palette by the level's lighting variant
// (0..2; any other value reads as 0), the first games use fixed colours.
std::array<LinearRgba, 4> rival_tag_colours(sim::GameId game, uint8_t lighting_variant,
                                            const formats::Palette& palette);

// Two palette entries as linear colours, in the order given.
std::array<LinearRgba, 2> palette_colour_pair(const formats::Palette& palette, uint8_t a, uint8_t b);

// An autoaim marker of one hand in the world, and where it lands on the screen.
struct HandMarker {
  uint32_t present = 0;
  float x = 0, y = 0, height = 0;
};
struct ScreenMarker {
  uint32_t present = 0;
  float x = 0, y = 0;
};

// Both hands' markers on a width x height screen; a marker past `range` (when range > 0), behind
// the eye or on an empty screen is absent.
std::array<ScreenMarker, 2> project_hand_markers(const std::array<HandMarker, 2>& markers,
                                                 const render::Camera& camera, float range, float width,
                                                 float height);

}  // namespace ruv::present
