// The offscreen renderer: construction, its targets, the render scale and the per-frame lists.
#include <gtest/gtest.h>

#include <limits>

#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"
#include "render_test_util.hpp"

namespace renderer_test {

namespace {

using namespace ruv::render;

// ASSERT macros return without a value, so they cannot be used in a helper that returns a
// Renderer; ADD_FAILURE records the error text instead.
Renderer offscreen(std::uint32_t width, std::uint32_t height) {
  auto made = new_offscreen(width, height);
  if (!made) ADD_FAILURE() << made.error().message;
  return std::move(made.value());
}

TEST(RenderRenderer, OffscreenClearsAndReadsBack) {
  Renderer renderer = offscreen(100, 2);
  const RendererGpu& gpu = *renderer.gpu;
  EXPECT_FALSE(is_windowed(renderer));
  EXPECT_EQ(renderer.sample_count, 1u);
  EXPECT_EQ(gpu.color_format, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(gpu.offscreen_color->desc.label, "offscreen color");
  EXPECT_EQ(scene_size(renderer), (Extent{100, 2}));
  EXPECT_EQ(gpu.depth->desc.label, "depth");
  EXPECT_EQ(gpu.depth->desc.width, 100u);
  // With one sample per pixel there is nothing to resolve, so no multisample target exists.
  EXPECT_EQ(gpu.msaa_scene, nullptr);

  // A frame cleared to a linear colour reads back sRGB-encoded, rows of 400 bytes.
  gpu::RenderPassDesc pass_desc;
  pass_desc.label = "clear";
  pass_desc.color = gpu::ColorAttachment{gpu.offscreen_color, nullptr, gpu::Color{1.0, 0.5, 0.0, 1.0}};
  pass_desc.depth = gpu::DepthAttachment{gpu.depth, 1.0f};
  auto pass = gpu::begin_render_pass(gpu.device, pass_desc);
  // Nothing is drawn: beginning and ending the pass is enough to apply the clear. The pass has to
  // end before the texture is read back.
  gpu::end_render_pass(pass);
  const auto pixels = read_back_texture(renderer, *gpu.offscreen_color, 100, 2);
  // 100 * 2 * 4 = 800 bytes, so the padding that brings a 400-byte row up to a 512-byte pitch is
  // already gone. The assertion also stops the test before the loop could index a buffer of
  // another size.
  ASSERT_EQ(pixels.size(), 800u);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_EQ(pixels[i], 255);
    // Linear 0.5 encodes to 1.055 * 0.5^(1/2.4) - 0.055 = 0.7354, and 0.7354 * 255 = 187.5, which
    // is stored as 188. An unencoded target would give about 128. The channels at 0 and 1 are the
    // same in both encodings.
    ASSERT_EQ(pixels[i + 1], 188);
    ASSERT_EQ(pixels[i + 2], 0);
    ASSERT_EQ(pixels[i + 3], 255);
  }
  EXPECT_TRUE(test::write_png("render_renderer_offscreen.png", {100, 2, pixels}));
}

TEST(RenderRenderer, BgraTexturesReadBackAsRgba) {
  // Only the device of this renderer matters; the texture read back below has its own size and
  // format.
  Renderer renderer = offscreen(8, 8);
  const RendererGpu& gpu = *renderer.gpu;
  gpu::TextureDesc desc{"capture color", 64, 3};
  desc.format = gpu::TextureFormat::Bgra8UnormSrgb;
  desc.usage = gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src;
  const auto texture = gpu::create_texture(gpu.device, desc);
  auto pass = gpu::begin_render_pass(gpu.device, {"red", gpu::ColorAttachment{texture, nullptr, gpu::Color{1, 0, 0, 1}}, {}});
  gpu::end_render_pass(pass);
  const auto pixels = read_back_texture(renderer, *texture, 64, 3);  // a pitch of exactly 256
  ASSERT_EQ(pixels.size(), 64u * 3 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // Red lies in a BGRA texture as 0, 0, 255, 255. Without the channel swap the pixels would come
    // back as blue.
    ASSERT_EQ((std::array<std::uint8_t, 4>{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]}),
              (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  }
}

TEST(RenderRenderer, OffscreenResizeRebuildsOnlyTheSceneTargets) {
  Renderer renderer = offscreen(32, 16);
  // Both handles are taken before the resize, so that identity as well as size can be compared
  // afterwards.
  const gpu::TextureRef color = renderer.gpu->offscreen_color;
  const gpu::TextureRef depth = renderer.gpu->depth;
  resize_renderer(renderer, 640, 0);
  EXPECT_EQ(renderer.gpu->offscreen_color, color);
  EXPECT_EQ(renderer.gpu->offscreen_color->desc.width, 32u);
  // The rebuilt depth texture is as wide as the old one, so only the changed handle shows that it
  // was replaced.
  EXPECT_NE(renderer.gpu->depth, depth);
  EXPECT_EQ(renderer.gpu->depth->desc.width, 32u);  // the scene keeps the offscreen size
  EXPECT_EQ(renderer.gpu->msaa_scene, nullptr);
}

TEST(RenderRenderer, RenderScaleClampsAndSkipsNoChange) {
  Renderer renderer = offscreen(16, 16);
  struct Case {
    float scale;
    float want;
  };
  // Values outside 1 to 4 go to the nearer limit and 2.5 passes unchanged. NaN needs its own
  // handling, since std::clamp would hand it back: every comparison with NaN is false.
  const Case cases[] = {{0.5f, 1.0f}, {9.0f, 4.0f}, {2.5f, 2.5f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                        {-std::numeric_limits<float>::infinity(), 1.0f}};
  for (const Case& c : cases) {
    set_render_scale(renderer, c.scale);
    EXPECT_EQ(renderer.render_scale, c.want) << c.scale;
  }
  // The same value again rebuilds nothing; an offscreen renderer never supersamples.
  set_render_scale(renderer, 3.0f);
  // Taken after the first call with 3.0, so a rebuild caused by that call does not count.
  const gpu::TextureRef depth = renderer.gpu->depth;
  // Floats near 3 are about 2.4e-7 apart, so adding 1e-7 rounds back to 3.0f and the call passes
  // an equal value.
  set_render_scale(renderer, 3.0f + 1e-7f);
  EXPECT_EQ(renderer.gpu->depth, depth);
  EXPECT_FALSE(renderer.gpu->ssaa.has_value());
  EXPECT_EQ(scene_size(renderer), (Extent{16, 16}));
}

TEST(RenderRenderer, VsyncLeavesAnOffscreenRendererAlone) {
  Renderer renderer = offscreen(4, 4);
  // Both values are passed, so at least one call asks for a change whatever the initial setting
  // is.
  set_vsync(renderer, false);
  set_vsync(renderer, true);
  EXPECT_FALSE(renderer.gpu->config.has_value());
}

TEST(RenderRenderer, MultisampleTargetsFollowTheSampleCount) {
  Renderer renderer = offscreen(4, 4);
  EXPECT_EQ(make_msaa_target(renderer, 10, 10, "msaa-scene"), nullptr);
  // make_msaa_target reads the count from the renderer at each call, so setting the field is
  // enough to get a target from the next one. make_depth_target takes its count as an argument
  // instead.
  renderer.sample_count = 4;
  const auto target = make_msaa_target(renderer, 0, 7, "msaa-mirror");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->desc.label, "msaa-mirror");
  // The requested width of 0 is raised to 1, while the height of 7 is kept.
  EXPECT_EQ(target->desc.width, 1u);
  EXPECT_EQ(target->desc.height, 7u);
  EXPECT_EQ(target->samples, 4u);
  EXPECT_EQ(target->desc.format, renderer.gpu->color_format);
  const auto depth = make_depth_target(renderer.gpu->device, 3, 5, 4);
  EXPECT_EQ(depth->desc.format, gpu::TextureFormat::Depth32Float);
  EXPECT_EQ(depth->samples, 4u);
}

TEST(RenderRenderer, ListSettersReplaceTheirLists) {
  Renderer renderer = offscreen(8, 8);
  EXPECT_TRUE(renderer.billboards.empty());
  EXPECT_TRUE(renderer.lights.empty());

  // This first list carries a member link so that the checks below can tell replacing from
  // appending or merging: afterwards there are two entries, and the first has no link.
  set_billboards(renderer, {Billboard{.x = 1, .sprite_base = 7, .member = MemberLink{0, 1, 2, 3}, .translucency = 3}});
  set_billboards(renderer, {Billboard{.x = 2}, Billboard{.x = 3}});
  ASSERT_EQ(renderer.billboards.size(), 2u);
  EXPECT_EQ(renderer.billboards[0].x, 2.0f);
  EXPECT_FALSE(renderer.billboards[0].member.has_value());

  set_map_stamps(renderer, {MapStamp{.flags = 1}});
  set_bolts(renderer, {BoltSegment{.width = 0.5f}});
  set_health_bars(renderer, {HealthBar{.fraction = 0.25f}});
  set_fire_particles(renderer, {FireParticle{.heat = 1}});
  set_map_dots(renderer, {MapDot{.x = 4, .target = true}}, 0xA5u);
  EXPECT_EQ(renderer.map_stamps.size(), 1u);
  EXPECT_EQ(renderer.bolts.front().width, 0.5f);
  EXPECT_EQ(renderer.health_bars.front().fraction, 0.25f);
  EXPECT_EQ(renderer.fire_particles.front().heat, 1.0f);
  EXPECT_TRUE(renderer.map_dots.front().target);
  // The third argument of set_map_dots is stored beside the list.
  EXPECT_EQ(renderer.map_dot_blink, 0xA5u);
  set_map_dots(renderer, {}, 0);
  EXPECT_TRUE(renderer.map_dots.empty());

  // Offscreen, UI quads are kept as given.
  set_ui_quads(renderer, {UiQuad{{10, 20, 30, 40}, {0, 0, 0, 0}, {1, 1, 1, 1}}});
  EXPECT_EQ(renderer.ui_quads.front().rect, (std::array<float, 4>{10, 20, 30, 40}));
}

TEST(RenderRenderer, LightsKeepTheFirstSixteen) {
  Renderer renderer = offscreen(8, 8);
  std::vector<PointLight> lights;
  // The x values run from 0 to 19 and so identify each light: keeping the first sixteen leaves x =
  // 15 at the back, whereas keeping the last sixteen would leave 19.
  for (int i = 0; i < 20; ++i) lights.push_back({static_cast<float>(i), 0, 0, 1});
  set_lights(renderer, lights);
  ASSERT_EQ(renderer.lights.size(), 16u);
  EXPECT_EQ(renderer.lights.back().x, 15.0f);
  // A shorter list after a full one has to shrink the stored list to 3, with no older lights left
  // behind.
  set_lights(renderer, std::span(lights).first(3));
  EXPECT_EQ(renderer.lights.size(), 3u);
  set_lights(renderer, {});
  EXPECT_TRUE(renderer.lights.empty());
}

TEST(RenderRenderer, SightEffectorsUploadOnlyOnChange) {
  Renderer renderer = offscreen(8, 8);
  // A reference to the renderer's own GPU state, so each read of sight_field_uploads below sees
  // the current count.
  const RendererGpu& gpu = *renderer.gpu;
  std::vector<SightEffector> effectors = {{10.5f, 20.5f, 2, 1, false}, {3, 4, 1, 0.5f, true}};
  set_sight_effectors(renderer, effectors);
  EXPECT_EQ(gpu.sight_field_uploads, 1u);
  set_sight_effectors(renderer, effectors);
  EXPECT_EQ(gpu.sight_field_uploads, 1u);
  // One changed flag in the second effector is enough to make the lists differ and cause an
  // upload.
  effectors[1].trap = false;
  set_sight_effectors(renderer, effectors);
  EXPECT_EQ(gpu.sight_field_uploads, 2u);
  effectors[0].radius = std::numeric_limits<float>::quiet_NaN();  // NaN never equals itself
  set_sight_effectors(renderer, effectors);
  set_sight_effectors(renderer, effectors);
  // Both calls with the NaN radius upload, taking the count from 2 to 4. A bytewise comparison
  // would find the second list equal and stop at 3.
  EXPECT_EQ(gpu.sight_field_uploads, 4u);
  set_sight_effectors(renderer, {});
  set_sight_effectors(renderer, {});
  // Only the first empty list is a change; the second equals what is already stored, so the count
  // goes from 4 to 5.
  EXPECT_EQ(gpu.sight_field_uploads, 5u);
  EXPECT_TRUE(renderer.sight_effectors.empty());

  // The field lands in the texture.
  effectors = {{10.5f, 20.5f, 2, 1, false}};
  set_sight_effectors(renderer, effectors);
  // A row is 256 texels of 4 bytes, which gives the pitch of 1024 with no padding, so the result
  // can be indexed directly.
  const auto field = gpu::read_texture(gpu.device, *gpu.sight_field, 1024);
  // The effector at (10.5, 20.5) sits on the centre of the texel in column 10, row 20, where
  // strength 1 gives the full 255. It is not a trap, so it fills channel 2 and leaves channel 0 at
  // zero.
  EXPECT_EQ(field[(20 * 256 + 10) * 4 + 2], 255);
  EXPECT_EQ(field[(20 * 256 + 10) * 4 + 0], 0);
}

}  // namespace

}  // namespace renderer_test
