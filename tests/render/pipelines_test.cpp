// build_pipelines: every fixed object with its label, at one and at four samples.
#include <gtest/gtest.h>

#include "fixed_objects.hpp"
#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"
#include "render_test_util.hpp"

namespace pipelines_test {

namespace {

using namespace ruv::render;

// One sample per pixel is what a plain new_offscreen renderer is expected to use, hence the 1
// given to the check.
TEST(RenderPipelines, OffscreenRendererMakesEveryFixedObject) {
  auto made = new_offscreen(16, 8);
  ASSERT_TRUE(made.ok()) << made.error().message;
  test::expect_fixed_objects(made.value(), 1);
}

TEST(RenderPipelines, FourSamplesReachTheSceneDrawsOnly) {
  // The renderer is assembled by hand here so that a sample count of 4 can be passed straight to
  // build_pipelines.
  gpu::Device device = test::offscreen_device();
  gpu::TextureDesc desc{"offscreen color", 16, 8};
  desc.format = gpu::TextureFormat::Rgba8UnormSrgb;
  desc.usage = gpu::texture_usage::copy_src | gpu::texture_usage::render_attachment;
  gpu::TextureRef color = gpu::create_texture(device, desc);
  // The texture has to be created before this call, because device and color are both moved into
  // the renderer.
  const Renderer renderer = build_pipelines(std::move(device), nullptr, std::nullopt, std::move(color),
                                            gpu::TextureFormat::Rgba8UnormSrgb, 16, 8, 4);
  test::expect_fixed_objects(renderer, 4);
}

}  // namespace

}  // namespace pipelines_test
