// The camera: the view-projection matrix against a numpy model (camera_oracle.py) for random
// cameras, the field-of-view correction, screen projection and the place of a billboard's image.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "formats/bundle.hpp"
#include "formats/impostor.hpp"
#include "render/camera.hpp"
#include "render/renderer.hpp"
#include "render/settings.hpp"
#include "support/python_ref.hpp"

namespace camera_test {

namespace {

using namespace ruv::render;
namespace formats = ruv::formats;

constexpr float pi = 3.14159265f;

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

TEST(RenderCamera, ViewProjectionAgreesWithTheModel) {
  std::mt19937 random(59);
  std::uniform_real_distribution<float> position(-20.0f, 280.0f), angle(-4.0f, 4.0f), fov(0.3f, 2.5f),
      aspect(0.5f, 2.5f);
  std::string json = "[";
  for (int i = 0; i < 40; ++i) {
    Camera camera;
    camera.x = position(random);
    camera.y = position(random) / 4.0f;
    camera.z = position(random);
    camera.yaw = angle(random);
    camera.pitch = angle(random) / 3.0f;
    camera.roll = i % 2 == 0 ? 0.0f : angle(random);
    camera.vfov = fov(random);
    const float a = aspect(random);
    const Matrix4 m = view_projection(camera, a);
    json += std::string(i == 0 ? "" : ", ") + "{\"camera\": [" + number(camera.x) + ", " + number(camera.y) + ", " +
            number(camera.z) + ", " + number(camera.yaw) + ", " + number(camera.pitch) + ", " +
            number(camera.roll) + ", " + number(camera.vfov) + "], \"aspect\": " + number(a) + ", \"matrix\": [";
    for (std::size_t k = 0; k < 16; ++k) json += (k == 0 ? "" : ", ") + number(m[k]);
    json += "]}";
  }
  json += "]";
  const auto run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/camera_oracle.py", {}, json);
  EXPECT_EQ(run.exit_code, 0) << run.out;
}

TEST(RenderCamera, DepthRunsFromNearToFar) {
  Camera camera;
  camera.vfov = 1.0f;
  const Matrix4 m = view_projection(camera, 1.0f);
  for (const auto& [distance, depth] : {std::pair{camera_near, 0.0f}, {camera_far, 1.0f}}) {
    const float clip_z = m[8 + 2] * -distance + m[12 + 2];  // a point straight ahead at -z
    const float clip_w = m[8 + 3] * -distance + m[12 + 3];
    EXPECT_NEAR(clip_z / clip_w, depth, 1e-5f) << distance;
  }
}

TEST(RenderCamera, CorrectFov) {
  struct Case {
    float vfov, aspect, want;
  };
  const Case cases[] = {{1.0f, 4.0f / 3.0f, 1.0f}, {1.0f, 16.0f / 9.0f, 1.0f}, {1.0f, 1.0f, 1.2591f},
                        {1.0f, 1.3333333f, 1.0f}};
  for (const Case& c : cases) EXPECT_NEAR(correct_fov(c.vfov, c.aspect), c.want, 1e-4f) << c.aspect;
  EXPECT_NEAR(correct_fov(1.0f, 1.0f), 2.0f * std::atan(std::tan(0.5f) * 4.0f / 3.0f), 1e-6f);
}

TEST(RenderCamera, ProjectToScreen) {
  Camera camera;
  camera.x = 10;
  camera.y = 5;
  camera.z = 10;
  camera.vfov = 1.0f;
  // One tile straight ahead (yaw 0 looks toward -z), level with the eye: the window centre.
  auto centre = project_to_screen(camera, 640, 480, 10, 5, 9);
  ASSERT_TRUE(centre.has_value());
  EXPECT_NEAR((*centre)[0], 320, 1e-3);
  EXPECT_NEAR((*centre)[1], 240, 1e-3);
  EXPECT_FALSE(project_to_screen(camera, 640, 480, 10, 5, 10).has_value());  // at the eye
  EXPECT_FALSE(project_to_screen(camera, 640, 480, 10, 5, 11).has_value());  // behind
  // Higher and to the right show up and right; y runs down.
  const auto up_right = project_to_screen(camera, 640, 480, 10.2f, 5.2f, 9);
  ASSERT_TRUE(up_right.has_value());
  EXPECT_GT((*up_right)[0], 320);
  EXPECT_LT((*up_right)[1], 240);

  // Looking west: a point 200 tiles east is its copy 56 tiles west, straight ahead.
  camera.yaw = -pi / 2;
  const auto east = project_to_screen(camera, 640, 480, 210, 5, 10);
  const auto west = project_to_screen(camera, 640, 480, -46, 5, 10);
  ASSERT_TRUE(east.has_value() && west.has_value());
  EXPECT_EQ(*east, *west);
  EXPECT_NEAR((*east)[0], 320, 1e-2);

  // Rolled a quarter turn: the screen's up axis is the world's former right.
  camera.yaw = 0;
  camera.roll = pi / 2;
  const auto rolled = project_to_screen(camera, 640, 480, 10.2f, 5, 9);
  ASSERT_TRUE(rolled.has_value());
  EXPECT_NEAR((*rolled)[0], 320, 1e-2);
  EXPECT_LT((*rolled)[1], 240);
}

// A pack from the landed builder: sprite 0 (6 x 12 texels) as the still model (0, 0).
formats::ImpostorPack small_pack() {
  formats::SpriteIndex sheet;
  sheet.atlas_width = 16;
  sheet.atlas_height = 16;
  sheet.sprites.push_back({0, 0, 6, 12, 0, {{0, 0}}});
  const std::vector<std::uint8_t> atlas(256, 3);
  const formats::ModelKey key{0, 0};
  formats::ImpostorPack pack = formats::build_impostor_set(sheet, atlas, {&key, 1});
  EXPECT_EQ(pack.index.images.size(), 1u);
  pack.index.images[0].anchor = {0.25f, 0.1f};
  return pack;
}

TEST(RenderCamera, LocateBillboardImage) {
  auto made = new_offscreen(8, 8);
  ASSERT_TRUE(made.ok());
  Renderer renderer = std::move(made.value());
  Camera camera;
  camera.x = 100;
  camera.y = 10;
  camera.z = 100;
  camera.yaw = 0.4f;
  camera.pitch = -0.3f;
  camera.vfov = 1.0f;
  Billboard near_one;
  near_one.x = 100.25f;
  near_one.y = 2;
  near_one.z = 90;
  near_one.height = 2;
  near_one.stretch = 1.5f;
  Billboard twin = near_one;  // as far from the point on the other side, later in the list
  twin.x = 99.75f;
  twin.height = 4;
  renderer.billboards = {near_one, twin};
  EXPECT_FALSE(locate_billboard_image(renderer, camera, 100, 2, 90).has_value());  // no pack

  set_impostor_pack(renderer, small_pack());
  const auto offset = locate_billboard_image(renderer, camera, 100, 2, 90);
  ASSERT_TRUE(offset.has_value());
  const CameraAxes axes = camera_axes(camera);
  const float width = 2.0f * 6.0f / 12.0f;  // height x image aspect
  const float height = 2.0f * 1.5f;
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR((*offset)[k], 0.25f * width * axes.right0[k] + 0.9f * height * axes.up0[k], 1e-5f) << k;
  }
  // Roll changes nothing; a point past half a tile finds nothing; so does an unknown model.
  camera.roll = 1.0f;
  const auto rolled = locate_billboard_image(renderer, camera, 100, 2, 90);
  ASSERT_TRUE(rolled.has_value());
  EXPECT_EQ(*rolled, *offset);
  EXPECT_FALSE(locate_billboard_image(renderer, camera, 101, 2, 90).has_value());
  EXPECT_TRUE(locate_billboard_image(renderer, camera, 100.2f, 2.3f, 90.1f).has_value());
  // Across the seam: the billboard at x 0.1 is 0.2 tiles from a point at x 255.9.
  renderer.billboards[0].x = 0.1f;
  renderer.billboards[1].x = 200;
  EXPECT_TRUE(locate_billboard_image(renderer, camera, 255.9f, 2, 90).has_value());
  renderer.billboards[0].sprite_base = 9;
  EXPECT_FALSE(locate_billboard_image(renderer, camera, 255.9f, 2, 90).has_value());
}

}  // namespace

}  // namespace camera_test
