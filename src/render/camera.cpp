/*
 * Derives view axes from the camera's angles and builds screen queries on them. view_projection
 * puts the axes into a matrix, and project_to_screen corrects the field of view, applies that
 * matrix and maps the result to pixels. locate_billboard_image instead searches the renderer's
 * billboards and uses the unrolled axes to place an offset. Both queries treat x and z as wrapping
 * every 256 units, while y does not wrap.
 */
#include "render/camera.hpp"

#include <cmath>
#include <limits>

#include "render/renderer.hpp"

namespace ruv::render {

namespace {

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 mix(float a, const Vec3& u, float b, const Vec3& v) {
  return {a * u[0] + b * v[0], a * u[1] + b * v[1], a * u[2] + b * v[2]};
}

// A difference moved into [-128, 128).
float wrap_difference(float d) { return d - 256.0f * std::floor((d + 128.0f) / 256.0f); }

std::uint64_t saturating_u64(float value) {
  // Converting a negative, NaN or too large float to an integer is undefined, so those cases are
  // settled first; NaN fails the comparison and gives 0.
  if (!(value > 0.0f)) return 0;
  if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

CameraAxes camera_axes(const Camera& camera) {
  const float sy = std::sin(camera.yaw), cy = std::cos(camera.yaw);
  const float sp = std::sin(camera.pitch), cp = std::cos(camera.pitch);
  const float sr = std::sin(camera.roll), cr = std::cos(camera.roll);
  CameraAxes axes;
  // At yaw and pitch 0 this gives forward (0, 0, -1), right0 (1, 0, 0) and up0 (0, 1, 0).
  axes.forward = {sy * cp, sp, -cy * cp};
  axes.right0 = {cy, 0.0f, sy};
  axes.up0 = {-sy * sp, cp, cy * sp};
  axes.right = mix(cr, axes.right0, -sr, axes.up0);
  axes.up = mix(sr, axes.right0, cr, axes.up0);
  return axes;
}

float correct_fov(float vfov, float aspect) {
  if (aspect >= 1.3333334f) return vfov;
  // Horizontal extent is tan(vfov / 2) * aspect, so the tangent grows as aspect shrinks: 90
  // degrees at aspect 1 becomes 2 * atan(4 / 3), about 106.3 degrees.
  return 2.0f * std::atan(std::tan(vfov / 2.0f) * (4.0f / 3.0f) / aspect);
}

Matrix4 view_projection(const Camera& camera, float aspect) {
  const CameraAxes axes = camera_axes(camera);
  const Vec3 eye = {camera.x, camera.y, camera.z};
  const float f = 1.0f / std::tan(camera.vfov / 2.0f);
  const float k = camera_far / (camera_far - camera_near);
  // Forward appears twice: row 2 becomes depth, and row 3 the distance along the view that serves
  // as the divisor w.
  const std::array<Vec3, 4> rows = {axes.right, axes.up, axes.forward, axes.forward};
  const std::array<float, 4> scales = {f / aspect, f, k, 1.0f};
  Matrix4 m{};
  for (std::size_t row = 0; row < 4; ++row) {
    for (std::size_t column = 0; column < 3; ++column) m[column * 4 + row] = rows[row][column] * scales[row];
    m[12 + row] = -dot(rows[row], eye) * scales[row];
  }
  // This is k * camera_near written out, so it must change together with the near and far
  // constants. It makes depth 0 at distance 0.05.
  m[12 + 2] -= 0.050004166f;
  return m;
}

std::optional<std::array<float, 2>> project_to_screen(const Camera& camera, float width, float height, float x,
                                                      float y, float z) {
  const float aspect = width / height;
  Camera corrected = camera;
  // view_projection takes vfov as given, so callers pass the uncorrected camera here.
  corrected.vfov = correct_fov(camera.vfov, aspect);
  const Matrix4 m = view_projection(corrected, aspect);
  const auto near_copy = [](float point, float eye) {
    float d = point - eye;
    // One step of 256 is enough for points less than 384 from the eye: point 250 with eye 10 gives
    // 240, then -16, hence -6.
    if (d > 128.0f) d -= 256.0f;
    if (d < -128.0f) d += 256.0f;
    return eye + d;
  };
  const std::array<float, 4> p = {near_copy(x, camera.x), y, near_copy(z, camera.z), 1.0f};
  std::array<float, 4> clip{};
  for (std::size_t row = 0; row < 4; ++row) {
    for (std::size_t column = 0; column < 4; ++column) clip[row] += m[column * 4 + row] * p[column];
  }
  // Also rejects NaN. Points outside the window's edges still return coordinates.
  if (!(clip[3] > 0.05f)) return std::nullopt;
  const float nx = clip[0] / clip[3];
  const float ny = clip[1] / clip[3];
  return std::array<float, 2>{width * (0.5f + 0.5f * nx), height * (0.5f - 0.5f * ny)};
}

std::optional<Vec3> locate_billboard_image(const Renderer& renderer, const Camera& camera, float x, float y,
                                           float z) {
  if (!renderer.impostor_pack) return std::nullopt;
  const Billboard* nearest = nullptr;
  float best = 0.25f;
  for (const Billboard& b : renderer.billboards) {
    const float dx = wrap_difference(b.x - x);
    const float dy = b.y - y;
    const float dz = wrap_difference(b.z - z);
    const float d2 = dx * dx + dy * dy + dz * dz;
    // The strict comparison keeps the earlier of equals; the second clause admits a first match at
    // exactly half a tile, where d2 is 0.25.
    if (d2 < best || (nearest == nullptr && d2 <= best)) {
      best = d2;
      nearest = &b;
    }
  }
  if (nearest == nullptr) return std::nullopt;
  const Billboard& b = *nearest;
  const float plan = std::hypot(wrap_difference(b.x - camera.x), wrap_difference(b.z - camera.z));
  // In degrees, positive when the camera is higher: 10 up at plan distance 10 is 45.
  const float elevation = std::atan2(camera.y - b.y, plan) * 57.29578f;
  const auto view = formats::impostor_lookup(*renderer.impostor_pack, b.sprite_base, b.draw_type, b.pose,
                                             b.heading - camera.yaw, elevation, b.hold_frame, b.frame,
                                             saturating_u64(renderer.anim_clock));
  if (!view) return std::nullopt;
  float ax = view->image.anchor[0];
  const float ay = view->image.anchor[1];
  if (view->mirror) ax = 1.0f - ax;
  const float drawn_width = b.height * static_cast<float>(view->image.w) / static_cast<float>(view->image.h);
  const float drawn_height = b.height * b.stretch;
  const CameraAxes axes = camera_axes(camera);
  // The vertical anchor counts upward from the image's bottom: anchor (0.5, 0) with height 2 and
  // stretch 1 gives 2 units along up0.
  return mix((0.5f - ax) * drawn_width, axes.right0, (1.0f - ay) * drawn_height, axes.up0);
}

}  // namespace ruv::render
