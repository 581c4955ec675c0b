#pragma once
// The camera model shared by the frame and the application's screen queries: the field-of-view
// correction for narrow windows, the view-projection matrix, the projection of a world point
// to window pixels and the place of a billboard's drawn image.
#include <array>
#include <optional>

#include "render/records.hpp"

namespace ruv::render {

struct Renderer;

constexpr float camera_near = 0.05f;  // tiles
constexpr float camera_far = 600.0f;  // tiles

// Four columns of four.
using Matrix4 = std::array<float, 16>;
using Vec3 = std::array<float, 3>;

struct CameraAxes {
  Vec3 forward;  // yaw 0 looks toward -z, positive yaw turns toward +x, positive pitch looks up
  Vec3 right0;   // before roll
  Vec3 up0;      // before roll
  Vec3 right;    // rolled
  Vec3 up;       // rolled
};
CameraAxes camera_axes(const Camera& camera);

// The vertical field of view that keeps a 4:3 window's horizontal field in narrower windows.
float correct_fov(float vfov, float aspect);
// Clip depth 0 at the near plane, 1 at the far plane; the camera's own vfov.
Matrix4 view_projection(const Camera& camera, float aspect);
// Window pixels from the top left, or none for a point at or behind the eye plane. The point is
// first moved to its copy nearest the camera.
std::optional<std::array<float, 2>> project_to_screen(const Camera& camera, float width, float height, float x,
                                                      float y, float z);
// The offset in tiles from the billboard within half a tile of the point (the earlier one of
// equals) to the top centre of its drawn image; none without an impostor pack, without such a
// billboard, or when the pack has no image for it. Roll is ignored.
std::optional<Vec3> locate_billboard_image(const Renderer& renderer, const Camera& camera, float x, float y,
                                           float z);

}  // namespace ruv::render
