// The windowed renderer and a whole windowed frame on an X display (ctest runs these under
// Xvfb; without a display they skip, unless RUV_REQUIRE_DISPLAY is set).
#include <gtest/gtest.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>

#include "platform/env.hpp"
#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"
#include "fixed_objects.hpp"
#include "frame_scene.hpp"
#include "render_test_util.hpp"

namespace renderer_window_test {

namespace {

using namespace ruv::render;

// The static holds the outcome of one SDL_Init for the whole process, so a failed start is not
// tried again by each later test.
bool video_ready() {
  static const bool ready = SDL_Init(SDL_INIT_VIDEO) == 0;
  return ready;
}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in:
// inside a helper they would end only the helper, and the test would go on to open a window. The
// do/while makes it one statement that takes a semicolon.
#define REQUIRE_VIDEO()                                                              \
  do {                                                                               \
    if (!video_ready()) {                                                            \
      if (ruv::platform::env_present("RUV_REQUIRE_DISPLAY")) {                       \
        FAIL() << "no video: " << SDL_GetError();                                    \
      }                                                                              \
      GTEST_SKIP() << "no display: " << SDL_GetError();                              \
    }                                                                                \
  } while (false)

// The window stays hidden and is destroyed with its last shared owner. Passing false for
// for_renderer leaves out the renderer's own window flags, which is how the surface error test
// gets a window that is not for OpenGL.
std::shared_ptr<SDL_Window> open_window(int width, int height, bool for_renderer = true) {
  const std::uint32_t flags = (for_renderer ? renderer_window_flags() : 0) | SDL_WINDOW_HIDDEN;
  SDL_Window* window = SDL_CreateWindow("ruv test", 0, 0, width, height, flags);
  if (window == nullptr) ADD_FAILURE() << SDL_GetError();
  return std::shared_ptr<SDL_Window>(window, SDL_DestroyWindow);
}

// Sizes and sample count go to the window and to renderer_new unchanged, so tests can ask for
// values such as 0 x 0 or 32 samples and see what the renderer makes of them.
Renderer windowed(int width, int height, std::uint32_t samples = 1) {
  auto made = renderer_new(open_window(width, height), samples);
  if (!made) ADD_FAILURE() << made.error().message;
  return std::move(made.value());
}

TEST(RenderRendererWindow, DrawsPresentsAndReadsBack) {
  REQUIRE_VIDEO();
  Renderer renderer = windowed(64, 48);
  RendererGpu& gpu = *renderer.gpu;
  ASSERT_TRUE(is_windowed(renderer));
  EXPECT_EQ(gpu.config->width, 64u);
  EXPECT_EQ(gpu.config->height, 48u);
  EXPECT_EQ(gpu.config->desired_maximum_frame_latency, 2u);
  EXPECT_EQ(gpu.config->present_mode, gpu::PresentMode::Fifo);
  EXPECT_EQ(gpu.color_format, gpu.config->format);
  EXPECT_EQ(scene_size(renderer), (Extent{64, 48}));
  EXPECT_EQ(gpu.depth->desc.width, 64u);

  // Clear the frame to blue, then paint the top half red.
  const gpu::TextureRef frame = gpu::surface_texture(*gpu.surface);
  // No draw follows in this pass: its clear values alone fill the frame with blue and the depth
  // with 1.
  auto pass = gpu::begin_render_pass(gpu.device, {"clear", gpu::ColorAttachment{frame, nullptr, gpu::Color{0, 0, 1, 1}},
                                                  gpu::DepthAttachment{gpu.depth, 1.0f}});
  gpu::end_render_pass(pass);
  // Half of the 48 rows: 64 * 24 texels of 4 bytes, 6144 in all. Setting bytes 0 and 3 of each
  // texel gives opaque red, as the vector starts out zeroed.
  std::vector<std::uint8_t> red(64 * 24 * 4);
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
  // The 256 is the length of one source row, 64 texels * 4 bytes. The upload starts at row 0,
  // which is the top of the frame, so rows 24 to 47 stay blue.
  gpu::write_texture(gpu.device, *frame, {0, 0, 0, 64, 24, 1, 256, 0}, red);
  const auto pixels = read_back_texture(renderer, *frame, 64, 48);
  EXPECT_TRUE(test::write_png("render_renderer_window.png", {64, 48, pixels}));
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[2], 0);
  // Row 47 is the last one; its first texel starts at byte 47 * 64 * 4 = 12032, where red must be
  // 0 and blue 255.
  EXPECT_EQ(pixels[(47 * 64) * 4 + 0], 0);
  EXPECT_EQ(pixels[(47 * 64) * 4 + 2], 255);

  // The window gets the frame upright: its bottom row (GL row 0) is blue.
  gpu::copy_surface_to_window(*gpu.surface);
  // Framebuffer 0 is the window itself. Its back buffer has to be read before present_surface,
  // since the contents of a back buffer are undefined after a swap.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  std::uint8_t bottom[4] = {}, top[4] = {};
  // GL counts window rows from the bottom, while row 0 of the frame texture is the top. Blue at y
  // = 0 and red at y = 47 therefore show that the copy turned the image over; a plain copy would
  // swap the two.
  glReadPixels(10, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
  glReadPixels(10, 47, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
  EXPECT_EQ(bottom[2], 255);
  EXPECT_EQ(bottom[0], 0);
  EXPECT_EQ(top[0], 255);
  EXPECT_EQ(top[2], 0);
  gpu::present_surface(*gpu.surface);
}

// Each side is raised on its own: 0 x 0 becomes 1 x 1, and a resize to 0 x 500 gives 1 x 500. The
// depth texture and the surface texture must follow the corrected size and not the requested one.
TEST(RenderRendererWindow, ZeroSidesBecomeOne) {
  REQUIRE_VIDEO();
  Renderer renderer = windowed(0, 0);
  EXPECT_EQ(renderer.gpu->config->width, 1u);
  EXPECT_EQ(renderer.gpu->config->height, 1u);
  resize_renderer(renderer, 0, 500);
  EXPECT_EQ(renderer.gpu->config->width, 1u);
  EXPECT_EQ(renderer.gpu->config->height, 500u);
  EXPECT_EQ(renderer.gpu->depth->desc.height, 500u);
  EXPECT_EQ(gpu::surface_texture(*renderer.gpu->surface)->desc.height, 500u);
}

// The requested count is brought into range: 0 becomes 1 and 32 becomes 8. At one sample there is
// no multisampled target, even after a resize.
TEST(RenderRendererWindow, SampleCounts) {
  REQUIRE_VIDEO();
  Renderer single = windowed(32, 32, 0);
  EXPECT_EQ(single.sample_count, 1u);
  resize_renderer(single, 40, 40);
  EXPECT_EQ(single.gpu->msaa_scene, nullptr);
  EXPECT_EQ(single.gpu->depth->samples, 1u);

  Renderer many = windowed(32, 32, 32);
  EXPECT_EQ(many.sample_count, 8u);
  EXPECT_EQ(many.gpu->msaa_scene, nullptr);  // made by the first frame or resize
  resize_renderer(many, 40, 30);
  ASSERT_NE(many.gpu->msaa_scene, nullptr);
  EXPECT_EQ(many.gpu->msaa_scene->desc.label, "msaa-scene");
  // The descriptor keeps the count that was asked for, while the samples field holds what was
  // really allocated. Code that needs a matching attachment has to use the latter, because colour
  // and depth in one framebuffer must have equal sample counts.
  EXPECT_EQ(many.gpu->msaa_scene->desc.sample_count, 8u);
  EXPECT_GT(many.gpu->msaa_scene->samples, 1u);  // as many as the driver gives
  EXPECT_EQ(many.gpu->depth->samples, many.gpu->msaa_scene->samples);
  EXPECT_EQ(many.gpu->msaa_scene->desc.width, 40u);
}

TEST(RenderRendererWindow, RenderScaleSupersamples) {
  REQUIRE_VIDEO();
  Renderer renderer = windowed(1280, 720, 4);
  // Unlike creation, a change of scale makes the targets at once: the supersampling texture, the
  // depth and the multisampled scene are all checked below with no frame drawn.
  set_render_scale(renderer, 2.0f);
  ASSERT_TRUE(renderer.gpu->ssaa.has_value());
  EXPECT_EQ(renderer.gpu->ssaa->texture->desc.label, "ssaa-scene");
  EXPECT_EQ(renderer.gpu->ssaa->group->label, "ssaa");
  EXPECT_EQ(scene_size(renderer), (Extent{2560, 1440}));
  EXPECT_EQ(renderer.gpu->depth->desc.width, 2560u);
  EXPECT_EQ(renderer.gpu->msaa_scene->desc.height, 1440u);

  set_ui_quads(renderer, {UiQuad{{10, 20, 30, 40}, {1, 2, 3, 4}, {1, 1, 1, 0.5f}}});
  // Rectangles are given in window pixels and stored in scene pixels, so {10, 20, 30, 40} doubles
  // at scale 2. Texture coordinates do not depend on the scale and stay as given.
  EXPECT_EQ(renderer.ui_quads.front().rect, (std::array<float, 4>{20, 40, 60, 80}));
  EXPECT_EQ(renderer.ui_quads.front().uv, (std::array<float, 4>{1, 2, 3, 4}));

  // The depth handle serves as a marker: if the second call rebuilt the targets, the renderer
  // would hold a different texture.
  const gpu::TextureRef depth = renderer.gpu->depth;
  set_render_scale(renderer, 2.0f);  // unchanged: nothing rebuilt
  EXPECT_EQ(renderer.gpu->depth, depth);

  resize_renderer(renderer, 1001, 601);
  set_render_scale(renderer, 1.5f);
  // The odd sides give halves, 1001 * 1.5 = 1501.5 and 601 * 1.5 = 901.5, so this pins down that
  // the fraction is dropped and not rounded up.
  EXPECT_EQ(scene_size(renderer), (Extent{1501, 901}));
  set_render_scale(renderer, 0.5f);  // stored as 1: no supersampling
  EXPECT_EQ(renderer.render_scale, 1.0f);
  EXPECT_FALSE(renderer.gpu->ssaa.has_value());
  EXPECT_EQ(scene_size(renderer), (Extent{1001, 601}));
  EXPECT_EQ(renderer.gpu->depth->desc.width, 1001u);
  set_ui_quads(renderer, {UiQuad{{10, 20, 30, 40}, {}, {}}});
  EXPECT_EQ(renderer.ui_quads.front().rect, (std::array<float, 4>{10, 20, 30, 40}));
}

// The count starts at 1 from creation. Going from Fifo to AutoVsync counts as a change and makes
// it 2, the repeated call adds nothing, and turning vsync off makes it 3.
TEST(RenderRendererWindow, VsyncReconfiguresOnlyOnChange) {
  REQUIRE_VIDEO();
  Renderer renderer = windowed(16, 16);
  const gpu::Surface& surface = *renderer.gpu->surface;
  EXPECT_EQ(surface.configure_count, 1u);
  set_vsync(renderer, true);
  EXPECT_EQ(renderer.gpu->config->present_mode, gpu::PresentMode::AutoVsync);
  set_vsync(renderer, true);
  EXPECT_EQ(surface.configure_count, 2u);
  set_vsync(renderer, false);
  EXPECT_EQ(renderer.gpu->config->present_mode, gpu::PresentMode::AutoNoVsync);
  EXPECT_EQ(surface.configure_count, 3u);
}

// The failure comes back as an error value with a "surface: " prefix, so a caller can report it;
// creation does not abort.
TEST(RenderRendererWindow, AWindowWithoutOpenGlIsASurfaceError) {
  REQUIRE_VIDEO();
  auto made = renderer_new(open_window(16, 16, false), 1);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().message, "surface: the window was not created for OpenGL");
}

// Two devices live side by side and are used in alternation. The second round returns to the
// window after the offscreen renderer has worked, which would expose a device that relies on
// having been the last one in use.
TEST(RenderRendererWindow, WindowedAndOffscreenRenderersTakeTurns) {
  REQUIRE_VIDEO();
  Renderer window = windowed(8, 8);
  auto made = new_offscreen(8, 8);
  ASSERT_TRUE(made.ok()) << made.error().message;
  Renderer offscreen = std::move(made.value());
  for (int round = 0; round < 2; ++round) {
    for (Renderer* renderer : {&window, &offscreen}) {
      RendererGpu& gpu = *renderer->gpu;
      // Only a windowed renderer has a config, so its presence picks the target: the surface's
      // texture, or else the offscreen colour texture.
      const gpu::TextureRef target = gpu.config ? gpu::surface_texture(*gpu.surface) : gpu.offscreen_color;
      // The window is cleared to yellow and the offscreen target to red, so the green byte tells
      // which of the two was really written and read.
      const double green = renderer == &window ? 1.0 : 0.0;
      auto pass = gpu::begin_render_pass(gpu.device, {"clear", gpu::ColorAttachment{target, nullptr, gpu::Color{1, green, 0, 1}}, {}});
      gpu::end_render_pass(pass);
      const auto pixels = read_back_texture(*renderer, *target, 8, 8);
      EXPECT_EQ(pixels[0], 255);
      EXPECT_EQ(pixels[1], renderer == &window ? 255 : 0);
    }
  }
}

TEST(RenderRendererWindow, MakesEveryFixedObjectAtOneAndFourSamples) {
  REQUIRE_VIDEO();
  for (const std::uint32_t samples : {1u, 4u}) {
    SCOPED_TRACE(samples);
    // Declared inside the loop, so each sample count gets a new window and renderer and nothing
    // carries over from the round before.
    const Renderer renderer = windowed(32, 24, samples);
    test::expect_fixed_objects(renderer, samples);
  }
}

TEST(RenderFrameWindow, FlightFrameAtFourSamplesAndRenderScaleTwo) {
  REQUIRE_VIDEO();
  const test::SyntheticLevel level = test::open_sea_level();
  Renderer renderer = windowed(640, 360, 4);
  // The scale is set before the quads, because set_ui_quads multiplies the rectangle by the scale
  // in force.
  set_render_scale(renderer, 2.0f);
  test::load_flight_level(renderer, level);
  const UiQuad panel{{100, 300, 200, 40}, {}, {0.1f, 0.8f, 0.2f, 1}};
  set_ui_quads(renderer, {panel});  // in window pixels, drawn at twice the size
  // An empty optional means the frame was drawn.
  EXPECT_FALSE(render_frame(renderer, test::flight_camera).has_value());
  const RendererGpu& gpu = *renderer.gpu;
  ASSERT_TRUE(gpu.msaa_scene != nullptr && gpu.msaa_mirror != nullptr);
  EXPECT_EQ(gpu.msaa_scene->desc.width, 1280u);
  EXPECT_GT(gpu.msaa_scene->samples, 1u);
  EXPECT_EQ(gpu.mirror_size, (Extent{1280, 720}));

  // The scene is 1280 x 720, yet the capture has the window's size: each output pixel is the
  // average of a 2 x 2 block.
  const CapturedImage shot = capture_frame(renderer, test::flight_camera);
  ASSERT_EQ(shot.width, 640u);
  ASSERT_EQ(shot.height, 360u);
  const test::Image image{shot.width, shot.height, shot.pixels};
  test::write_png("frame_window_msaa4_scale2.png", image);
  // The panel covers whole window pixels: multisampling and the 2 x 2 average keep its flat
  // colour up to its very edge.
  for (const auto& [x, y] : {std::pair{100u, 300u}, {299u, 300u}, {100u, 339u}, {299u, 339u}, {200u, 320u}}) {
    const test::Rgba p = image.at(x, y);
    // The panel colour is linear and the image holds sRGB bytes: 0.1 encodes to about 0.349, which
    // is 89 of 255, 0.8 to 231 and 0.2 to 124. The tolerance of 1 leaves room for rounding.
    EXPECT_NEAR(p[0], 89, 1) << x << "," << y;
    EXPECT_NEAR(p[1], 231, 1) << x << "," << y;
    EXPECT_NEAR(p[2], 124, 1) << x << "," << y;
  }

  // The same frame drawn offscreen at one sample and window size: the sky and the fogged island
  // in the upper third agree; below, the finely textured ground is averaged differently.
  auto made = new_offscreen(640, 360);
  ASSERT_TRUE(made.ok()) << made.error().message;
  Renderer plain = std::move(made.value());
  test::load_flight_level(plain, level);
  set_ui_quads(plain, {panel});
  render_frame(plain, test::flight_camera);
  const CapturedImage reference = read_offscreen(plain);
  test::write_png("frame_offscreen_640x360.png", {reference.width, reference.height, reference.pixels});
  // The first 120 of 360 rows, 640 * 120 * 4 = 307200 bytes with alpha included.
  const std::size_t upper = std::size_t{640} * 120 * 4;
  double total = 0;
  // The bytes are promoted to int before the subtraction, so a negative difference does not wrap.
  // The limit below is on the mean, so a few strongly differing edge pixels are allowed.
  for (std::size_t i = 0; i < upper; ++i) total += std::abs(shot.pixels[i] - reference.pixels[i]);
  EXPECT_LT(total / static_cast<double>(upper), 1.0);
}

}  // namespace

}  // namespace renderer_window_test
