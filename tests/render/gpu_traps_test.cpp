// Where GLSL on GL 3.3 differs from the WGSL rules the shaders are written to, the GPU layer and
// the prelude close the gap; each is checked by drawing, with and without clip control.
#include <gtest/gtest.h>

#include <string>

#include "render/gpu/gpu.hpp"
#include "render_test_util.hpp"

namespace gpu_traps_test {

namespace {

using namespace ruv::render;

// One triangle per draw from the vertex index; `mode` picks what the fragment shows.
constexpr const char* probe_shader = R"(#version 330 core
layout(std140) uniform Probe {
  vec4 mode;  // x: 0 facing, 1 flat colour, 2 instance index, 3 falling smoothstep
} probe;

#ifdef RUV_VERTEX
flat out vec4 v_flat;

void main() {
  // Counter-clockwise in clip space (y up), covering the whole target.
  const vec2 ccw[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  const vec2 cw[3] = vec2[3](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(3.0, -1.0));
  int i = gl_VertexID % 3;
  bool clockwise = gl_VertexID >= 3;
  v_flat = vec4(float(i == 0), float(i == 1), float(i == 2), float(ruv_instance_index()) / 255.0);
  gl_Position = ruv_clip(vec4(clockwise ? cw[i] : ccw[i], 0.5, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
flat in vec4 v_flat;
layout(location = 0) out vec4 frag_color;

void main() {
  if (probe.mode.x == 0.0) {
    frag_color = gl_FrontFacing ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);
  } else if (probe.mode.x == 1.0) {
    frag_color = vec4(v_flat.rgb, 1.0);
  } else if (probe.mode.x == 2.0) {
    frag_color = vec4(v_flat.a, 0.0, 0.0, 1.0);
  } else {
    frag_color = vec4(ruv_smoothstep(1.0, 0.0, 0.25), ruv_smoothstep(0.42, 0.04, 0.5), 0.0, 1.0);
  }
}
#endif
)";

// Draws vertices first_vertex.. (3 of them) of instance first_instance with the probe mode and
// returns the centre pixel.
test::Rgba probe_pixel(const gpu::Device& device, float mode, std::uint32_t first_vertex,
                       std::uint32_t first_instance) {
  // The Probe block stands outside the stage sections of the shader, so both stages declare it,
  // although only the fragment stage reads the mode.
  const std::uint32_t both = gpu::shader_stage::vertex | gpu::shader_stage::fragment;
  const auto group_layout =
      gpu::create_bind_group_layout(device, {"probe", {{0, "Probe", both, gpu::BindingKind::UniformBuffer}}});
  gpu::RenderPipelineDesc desc;
  desc.label = "probe";
  desc.layout = gpu::create_pipeline_layout(device, "probe", {group_layout});
  desc.module = gpu::create_shader_module(device, "probe", probe_shader);
  desc.color_format = gpu::TextureFormat::Rgba8Unorm;
  const auto pipeline = gpu::create_render_pipeline(device, desc);
  const float value[4] = {mode, 0, 0, 0};
  // Sixteen bytes are one std140 vec4, which the four floats of value fill exactly.
  const auto buffer = gpu::create_buffer(device, {"probe", 16, gpu::buffer_usage::uniform});
  gpu::write_buffer_value(device, *buffer, 0, value);
  const auto group = gpu::create_bind_group(device, "probe", group_layout, {{0, gpu::BufferBinding{buffer}}});
  gpu::TextureDesc target_desc{"target", 4, 4};
  target_desc.usage = gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src;
  const auto target = gpu::create_texture(device, target_desc);
  auto pass = gpu::begin_render_pass(device, {"probe", gpu::ColorAttachment{target, nullptr, gpu::Color{}}, {}});
  gpu::set_pipeline(pass, pipeline);
  gpu::set_bind_group(pass, 0, group);
  // No vertex buffer is bound; the shader builds positions from gl_VertexID alone. A first vertex
  // of 0 gives ids 0 to 2 and the counter-clockwise triangle, 3 gives ids 3 to 5 and the clockwise
  // one.
  gpu::draw(pass, first_vertex, 3, first_instance, 1);
  gpu::end_render_pass(pass);
  const auto pixels = gpu::read_texture(device, *target, 256);
  // Rows are read back 256 bytes apart although four texels fill only 16. Row 2, column 2
  // therefore starts at byte 2 * 256 + 2 * 4 = 520.
  const std::uint8_t* p = pixels.data() + 2 * 256 + 2 * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The parameter goes straight to test::offscreen_device and selects the device with clip control
// (true) or without it (false).
class RenderGpuTraps : public ::testing::TestWithParam<bool> {};

// Green means gl_FrontFacing was true, red that it was false. Both windings are drawn because a
// facing value that never changed would still pass one of the two checks.
TEST_P(RenderGpuTraps, CounterClockwiseInClipSpaceIsFront) {
  const gpu::Device device = test::offscreen_device(GetParam());
  EXPECT_EQ(probe_pixel(device, 0, 0, 0), (test::Rgba{0, 255, 0, 255}));
  EXPECT_EQ(probe_pixel(device, 0, 3, 0), (test::Rgba{255, 0, 0, 255}));
}

// Each vertex carries its own pure colour: red for vertex 0, green for 1, blue for 2. GL takes
// flat outputs from the last vertex by default, which would show blue here; red proves that the
// first one is used.
TEST_P(RenderGpuTraps, FlatOutputsTakeTheFirstVertex) {
  const gpu::Device device = test::offscreen_device(GetParam());
  EXPECT_EQ(probe_pixel(device, 1, 0, 0), (test::Rgba{255, 0, 0, 255}));
}

// In GL, gl_InstanceID starts at 0 whatever the first instance is, so the shader asks
// ruv_instance_index() instead. The index is divided by 255 and stored in an 8-bit channel, so
// instance 8 reads back as the byte 8.
TEST_P(RenderGpuTraps, InstanceIndexCountsFromTheFirstInstance) {
  const gpu::Device device = test::offscreen_device(GetParam());
  EXPECT_EQ(probe_pixel(device, 2, 0, 0)[0], 0);
  EXPECT_EQ(probe_pixel(device, 2, 0, 8)[0], 8);
}

// smoothstep(1, 0, 0.25) = 0.84375 and smoothstep(0.42, 0.04, 0.5) = 0 by WGSL's formula.
TEST_P(RenderGpuTraps, SmoothstepFallsOnFallingEdges) {
  const gpu::Device device = test::offscreen_device(GetParam());
  // GLSL leaves smoothstep undefined when the first edge is not below the second. For red, t =
  // (0.25 - 1) / (0 - 1) = 0.75, and 0.75 * 0.75 * (3 - 1.5) = 0.84375, which times 255 rounds to
  // 215. For green, t = 0.08 / -0.38 is negative and clamps to 0.
  const test::Rgba got = probe_pixel(device, 3, 0, 0);
  EXPECT_EQ(got[0], 215);
  EXPECT_EQ(got[1], 0);
}

// Runs each test above once per clip mode; the names keep a failure in one mode apart from the
// other.
INSTANTIATE_TEST_SUITE_P(ClipModes, RenderGpuTraps, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ClipControl" : "NoClipControl"; });

}  // namespace

}  // namespace gpu_traps_test
