// The GPU layer on Mesa's surfaceless EGL platform: drawing, bindings, orientation, depth,
// multisampling and readback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/gpu/gpu.hpp"
#include "render_test_util.hpp"

namespace gpu_test {

namespace {

using namespace ruv::render;
using gpu::TextureFormat;
using test::Image;
using test::Rgba;

// Quads given as instances: rect (x0, y0, x1, y1) in NDC (y up), colour, and (depth step,
// textured). Textured quads show t_pattern, masked by the unsigned t_mask.
constexpr const char* quad_shader = R"(#version 330 core
layout(std140) uniform Scene {
  vec4 tint;
  vec4 depth_step;
} scene;
uniform sampler2D t_pattern;
uniform usampler2D t_mask;

#ifdef RUV_VERTEX
layout(location = 0) in vec2 corner;
layout(location = 1) in vec4 rect;
layout(location = 2) in vec4 color;
layout(location = 3) in uvec2 info;
out vec4 v_color;
out vec2 v_uv;
flat out uint v_textured;

void main() {
  // corner (0, 0) is the quad's top left, so that v = 0 is its top row.
  vec2 p = vec2(mix(rect.x, rect.z, corner.x), mix(rect.w, rect.y, corner.y));
  v_uv = corner;
  v_color = color * scene.tint;
  v_textured = info.y;
  gl_Position = ruv_clip(vec4(p, float(info.x) * scene.depth_step.x, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec4 v_color;
in vec2 v_uv;
flat in uint v_textured;
layout(location = 0) out vec4 frag_color;

void main() {
  if (v_textured != 0u) {
    uint keep = texelFetch(t_mask, ivec2(min(v_uv * 2.0, vec2(1.0))), 0).r;
    frag_color = vec4(texture(t_pattern, v_uv).rgb * float(keep), 1.0);
  } else {
    frag_color = v_color;
  }
}
#endif
)";

// One instance record as the vertex shader reads it: the attribute offsets 0, 16 and 32 in
// QuadKit::pipeline() follow this field order, so moving or resizing a field means changing them
// too. info holds the depth step count first, then non-zero for a textured quad.
struct QuadInstance {
  float rect[4];
  float color[4];
  std::uint32_t info[2];
};
// 16 + 16 + 8 bytes with no padding. The size is also the instance buffer's stride, so a mismatch
// would shift every instance after the first.
static_assert(sizeof(QuadInstance) == 40);

// Mirrors the std140 Scene block. Two vec4s have the same layout in std140 and in C++, so the
// struct can be uploaded byte for byte; a lone float or vec3 added here would need explicit
// padding.
struct Scene {
  float tint[4];
  float depth_step[4];
};

// Returns a view and copies nothing, so the array or vector passed in must outlive the use of the
// span.
std::span<const std::byte> bytes_of(const auto& values) { return std::as_bytes(std::span(values)); }

// Everything a quad pipeline needs, on one device.
struct QuadKit {
  // Declared first, so it is destroyed last, after the kit's own handles to objects created on it.
  gpu::Device device;
  gpu::BindGroupLayoutRef group_layout;
  gpu::PipelineLayoutRef layout;
  gpu::ShaderModuleRef module;
  gpu::BufferRef corners;  // four padding vertices, then the quad's corners
  gpu::BufferRef indices;
  gpu::BufferRef scene;
  gpu::BindGroupRef group;

  // Builds everything that does not depend on the target: layouts, shader, geometry, uniforms and
  // textures. Pipelines, instance buffers and targets vary by test and come from the methods
  // below.
  explicit QuadKit(gpu::Device d) : device(std::move(d)) {
    using gpu::BindGroupLayoutEntry;
    using gpu::BindingKind;
    // Scene is visible to both stages because the shader declares the block outside the stage
    // #ifdefs, although only the vertex code reads it.
    const std::uint32_t both = gpu::shader_stage::vertex | gpu::shader_stage::fragment;
    BindGroupLayoutEntry scene_entry{0, "Scene", both, BindingKind::UniformBuffer};
    BindGroupLayoutEntry pattern{1, "t_pattern", gpu::shader_stage::fragment, BindingKind::Texture};
    // Ties the texture to the sampler entry at binding 2. The shader has a single combined
    // sampler2D, t_pattern, and s_pattern never appears in it, so this number is what links the
    // pair.
    pattern.sampler_binding = 2;
    BindGroupLayoutEntry sampler{2, "s_pattern", gpu::shader_stage::fragment, BindingKind::Sampler};
    BindGroupLayoutEntry mask{3, "t_mask", gpu::shader_stage::fragment, BindingKind::Texture};
    // The shader reads the mask through a usampler2D with texelFetch, so it needs an integer
    // sample type and no sampler.
    mask.sample_type = gpu::SampleType::Uint;
    group_layout = gpu::create_bind_group_layout(device, {"quads", {scene_entry, pattern, sampler, mask}});
    layout = gpu::create_pipeline_layout(device, "quads", {group_layout});
    module = gpu::create_shader_module(device, "quads", quad_shader);

    // Eight vec2 corners. The first four all sit at (9, 9), so a draw that lost its base vertex of
    // 4 would collapse every quad to a single point and show nothing.
    const float corner_data[] = {9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 1, 0, 0, 1, 1, 1};
    corners = gpu::create_buffer(device, {"corners", sizeof corner_data, gpu::buffer_usage::vertex});
    gpu::write_buffer(device, *corners, 0, bytes_of(corner_data));
    // Relative to the base vertex, the first triangle is (0,0), (1,0), (0,1), the upper-left half,
    // and the second is the lower-right half. The multisampling test draws just the first three
    // indices and relies on this order.
    const std::uint16_t index_data[] = {0, 1, 2, 2, 1, 3};
    indices = gpu::create_buffer(device, {"indices", sizeof index_data, gpu::buffer_usage::index});
    gpu::write_buffer(device, *indices, 0, bytes_of(index_data));

    // A white tint leaves instance colours unchanged. The step of 0.25 turns info[0] into depth: 1
    // gives 0.25 and 2 gives 0.5.
    const Scene scene_value{{1, 1, 1, 1}, {0.25f, 0, 0, 0}};
    scene = gpu::create_buffer(device, {"scene", sizeof(Scene), gpu::buffer_usage::uniform});
    gpu::write_buffer_value(device, *scene, 0, scene_value);

    // 2 x 2 pattern, rows top first: red, green / blue, white.
    gpu::TextureDesc pattern_desc{"pattern", 2, 2};
    pattern_desc.format = TextureFormat::Rgba8Unorm;
    pattern_desc.usage = gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst;
    const auto pattern_texture = gpu::create_texture(device, pattern_desc);
    const std::uint8_t pattern_data[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // The 8 is the source row pitch in bytes: two texels of four bytes, tightly packed.
    gpu::write_texture(device, *pattern_texture, {0, 0, 0, 2, 2, 1, 8, 0}, pattern_data);
    // Mask: everything but the bottom-right texel.
    gpu::TextureDesc mask_desc{"mask", 2, 2};
    mask_desc.format = TextureFormat::R8Uint;
    mask_desc.usage = gpu::texture_usage::texture_binding | gpu::texture_usage::copy_dst;
    const auto mask_texture = gpu::create_texture(device, mask_desc);
    // The shader multiplies rgb by this value and sets alpha to 1, so the 0 turns the pattern's
    // white texel into opaque black.
    const std::uint8_t mask_data[] = {1, 1, 1, 0};
    gpu::write_texture(device, *mask_texture, {0, 0, 0, 2, 2, 1, 2, 0}, mask_data);

    const auto nearest = gpu::create_sampler(device, {"nearest"});
    // The textures and the sampler are locals of this constructor, so later draws reach them only
    // through this group.
    group = gpu::create_bind_group(device, "quads", group_layout,
                                   {{0, gpu::BufferBinding{scene}}, {1, pattern_texture}, {2, nearest},
                                    {3, mask_texture}});
  }

  // Format and sample count must agree with the attachments of the pass it is used in, and depth
  // must be true exactly when that pass has a depth attachment.
  gpu::RenderPipelineRef pipeline(TextureFormat format, std::uint32_t samples, bool depth) {
    gpu::RenderPipelineDesc desc;
    desc.label = "quads";
    desc.layout = layout;
    desc.module = module;
    // Slot 0 advances per vertex by 8 bytes, one vec2 corner; slot 1 advances once per instance.
    // Callers must bind kit.corners and the instance buffer to those slots in that order.
    desc.buffers = {{8, gpu::StepMode::Vertex, {{0, "corner", gpu::VertexFormat::Float32x2, 0}}},
                    {sizeof(QuadInstance),
                     gpu::StepMode::Instance,
                     {{1, "rect", gpu::VertexFormat::Float32x4, 0},
                      {2, "color", gpu::VertexFormat::Float32x4, 16},
                      {3, "info", gpu::VertexFormat::Uint32x2, 32}}}};
    desc.color_format = format;
    desc.sample_count = samples;
    // Less with depth writes on: a later quad at equal or greater depth loses to what is already
    // there.
    if (depth) desc.depth = gpu::DepthState{TextureFormat::Depth32Float, true, gpu::CompareFunction::Less};
    return gpu::create_render_pipeline(device, desc);
  }

  gpu::BufferRef instances(const std::vector<QuadInstance>& quads) {
    auto buffer = gpu::create_buffer(device, {"instances", quads.size() * sizeof(QuadInstance), gpu::buffer_usage::vertex});
    gpu::write_buffer(device, *buffer, 0, bytes_of(quads));
    return buffer;
  }

  // A single-sampled target can also be copied from and sampled. A multisampled one can only be
  // rendered to, so its contents have to be resolved into a single-sampled target before read()
  // can fetch them.
  gpu::TextureRef target(const char* label, std::uint32_t width, std::uint32_t height, TextureFormat format,
                         std::uint32_t samples = 1) {
    gpu::TextureDesc desc{label, width, height};
    desc.format = format;
    desc.sample_count = samples;
    desc.usage = gpu::texture_usage::render_attachment |
                 (samples == 1 ? gpu::texture_usage::copy_src | gpu::texture_usage::texture_binding : 0);
    return gpu::create_texture(device, desc);
  }

  // Reads a texture back as tightly packed rows, top row first. It assumes four bytes per texel,
  // and the texture needs copy_src usage.
  Image read(const gpu::Texture& texture) {
    // Rounds the row size up to a multiple of 256: a 16-pixel row is 64 bytes and gets a pitch of
    // 256, while a 64-pixel row is exactly 256 and stays so.
    const std::uint32_t pitch = (texture.desc.width * 4 + 255) / 256 * 256;
    const auto padded = gpu::read_texture(device, texture, pitch);
    Image image{texture.desc.width, texture.desc.height, {}};
    for (std::uint32_t y = 0; y < image.height; ++y) {
      // Drops the padding: row y starts at y * pitch and only width * 4 bytes of it are kept.
      image.pixels.insert(image.pixels.end(), padded.begin() + std::ptrdiff_t{y} * pitch,
                          padded.begin() + std::ptrdiff_t{y} * pitch + image.width * 4);
    }
    return image;
  }
};

// The scene of the smoke test, 64 x 64: quads in three rows of the image.
std::vector<QuadInstance> smoke_quads() {
  // On a 64-pixel target NDC -1, -0.5, 0 and 1 fall on pixel boundaries 0, 16, 32 and 64. Quads 1
  // and 2 therefore overlap in columns 16 to 31 of the top half.
  return {
      // 0: never drawn (the draw starts at instance 1).
      {{-1, -1, 1, 1}, {1, 0, 1, 1}, {0, 0}},
      // 1: top half, left: opaque linear 0.5 grey at depth 0.25.
      {{-1, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 0}},
      // 2: overlaps quad 1 from the right, drawn later but farther (depth 0.5): hidden where
      //    they overlap.
      {{-0.5f, 0, 1, 1}, {0, 0, 1, 1}, {2, 0}},
      // 3: the textured quad, bottom-left quarter.
      {{-1, -1, 0, 0}, {0, 0, 0, 1}, {0, 1}},
      // 4: never drawn (the draw ends before it).
      {{0, -1, 1, 0}, {1, 1, 0, 1}, {0, 0}},
  };
}

// Draws smoke_quads() with a depth test and returns the single-sampled result. Pipeline, instances
// and targets are made anew on each call, so one kit can be drawn with repeatedly and the images
// compared.
Image draw_smoke(QuadKit& kit, TextureFormat format, std::uint32_t samples) {
  const auto pipeline = kit.pipeline(format, samples, true);
  const auto instances = kit.instances(smoke_quads());
  const auto color = kit.target("color", 64, 64, format);
  const auto msaa = samples > 1 ? kit.target("msaa", 64, 64, format, samples) : nullptr;
  gpu::TextureDesc depth_desc{"depth", 64, 64};
  depth_desc.format = TextureFormat::Depth32Float;
  // Colour and depth attachments of one pass must have the same sample count.
  depth_desc.sample_count = samples;
  depth_desc.usage = gpu::texture_usage::render_attachment;
  const auto depth = gpu::create_texture(kit.device, depth_desc);

  gpu::RenderPassDesc desc;
  desc.label = "smoke";
  // With several samples the pass draws into msaa and resolves into color; otherwise it draws
  // straight into color and has no resolve target. Either way the result ends up in color.
  desc.color = gpu::ColorAttachment{msaa ? msaa : color, msaa ? color : nullptr, gpu::Color{0.0, 0.0, 0.0, 1.0}};
  // Cleared to the far value 1, so the first quad at each pixel passes the Less test.
  desc.depth = gpu::DepthAttachment{depth, 1.0f};
  auto pass = gpu::begin_render_pass(kit.device, desc);
  // The group is set before the pipeline here, whereas the other tests set the pipeline first, so
  // both orders are exercised.
  gpu::set_bind_group(pass, 0, kit.group);
  gpu::set_pipeline(pass, pipeline);
  gpu::set_vertex_buffer(pass, 0, kit.corners);
  gpu::set_vertex_buffer(pass, 1, instances);
  gpu::set_index_buffer(pass, kit.indices, gpu::IndexFormat::Uint16);
  // Corners 4..7 of the buffer: base vertex 4. Instances 1, 2, 3.
  gpu::draw_indexed(pass, 0, 6, 4, 1, 3);
  gpu::end_render_pass(pass);
  return kit.read(*color);
}

// The default tolerance of 0 demands an exact match. EXPECT_NEAR does not stop the test, so every
// wrong channel is reported.
void expect_pixel(const Image& image, std::uint32_t x, std::uint32_t y, Rgba want, int tolerance = 0) {
  const Rgba got = image.at(x, y);
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(got[c], want[c], tolerance) << "pixel (" << x << ", " << y << ") channel " << c;
  }
}

TEST(RenderGpu, SmokeDrawsAndReadsBack) {
  QuadKit kit(test::offscreen_device());
  const Image image = draw_smoke(kit, TextureFormat::Rgba8UnormSrgb, 1);
  EXPECT_TRUE(test::write_png("render_gpu_smoke.png", image));

  // Top half (NDC y > 0 lands in the top rows): grey left, blue right of the overlap.
  expect_pixel(image, 8, 8, {188, 188, 188, 255}, 1);   // linear 0.5 written as sRGB (187.5)
  // Column 20 lies in the overlap. Quad 2 is drawn later, but its depth of 0.5 fails against the
  // 0.25 already stored.
  expect_pixel(image, 20, 8, {188, 188, 188, 255}, 1);  // quad 2 lost the depth test here
  expect_pixel(image, 48, 8, {0, 0, 255, 255});
  // Bottom-left: the pattern upright (red, green over blue, and the masked corner black).
  expect_pixel(image, 8, 40, {255, 0, 0, 255});
  expect_pixel(image, 24, 40, {0, 255, 0, 255});
  expect_pixel(image, 8, 56, {0, 0, 255, 255});
  // The textured quad covers columns 0 to 31 and rows 32 to 63. Pixel (24, 56) has uv of about
  // (0.77, 0.77); doubled and capped at 1 it selects mask texel (1, 1), which is 0.
  expect_pixel(image, 24, 56, {0, 0, 0, 255});
  // Bottom-right: cleared only (instances 0 and 4 are outside the range drawn).
  expect_pixel(image, 48, 48, {0, 0, 0, 255});
}

// Renders the same scene on two devices and compares every byte. The top and bottom halves differ,
// so a vertical flip on just one of them would show.
TEST(RenderGpu, ClipSpaceWithoutClipControlMatches) {
  QuadKit with(test::offscreen_device(true));
  QuadKit without(test::offscreen_device(false));
  EXPECT_FALSE(without.device.clip_control);
  EXPECT_EQ(draw_smoke(with, TextureFormat::Rgba8Unorm, 1).pixels,
            draw_smoke(without, TextureFormat::Rgba8Unorm, 1).pixels);
}

TEST(RenderGpu, MultisampledPassResolves) {
  QuadKit kit(test::offscreen_device());
  const Image single = draw_smoke(kit, TextureFormat::Rgba8Unorm, 1);
  const Image multi = draw_smoke(kit, TextureFormat::Rgba8Unorm, 4);
  EXPECT_TRUE(test::write_png("render_gpu_msaa.png", multi));
  // Flat areas agree; the quads' edges are pixel-aligned here, so the images are equal.
  EXPECT_EQ(single.pixels, multi.pixels);

  // A diagonal edge gets intermediate coverage only with samples.
  const auto pipeline = kit.pipeline(TextureFormat::Rgba8Unorm, 4, false);
  const auto color = kit.target("color", 16, 16, TextureFormat::Rgba8Unorm);
  const auto msaa = kit.target("msaa", 16, 16, TextureFormat::Rgba8Unorm, 4);
  const auto instances = kit.instances({{{-1, -1, 1, 1}, {1, 1, 1, 1}, {0, 0}}});
  // No depth attachment, matching the pipeline built with depth set to false.
  auto pass = gpu::begin_render_pass(kit.device, {"edge", gpu::ColorAttachment{msaa, color, gpu::Color{0, 0, 0, 1}}, {}});
  gpu::set_pipeline(pass, pipeline);
  gpu::set_bind_group(pass, 0, kit.group);
  gpu::set_vertex_buffer(pass, 0, kit.corners);
  gpu::set_vertex_buffer(pass, 1, instances);
  gpu::set_index_buffer(pass, kit.indices, gpu::IndexFormat::Uint16);
  gpu::draw_indexed(pass, 0, 3, 4, 0, 1);  // the upper-left half triangle
  gpu::end_render_pass(pass);
  const Image edge = kit.read(*color);
  int partial = 0;
  for (std::uint32_t i = 0; i < 16; ++i) {
    // The triangle's long edge runs from the top right to the bottom left, through the pixels (i,
    // 15 - i). A resolved value strictly between 0 and 255 means only some of a pixel's samples
    // were covered.
    const int r = edge.at(i, 15 - i)[0];
    if (r > 0 && r < 255) ++partial;
  }
  // More than half of the 16 diagonal pixels must be partial. Asking for all of them would depend
  // on where the implementation places its samples.
  EXPECT_GT(partial, 8);
}

// Draws a full-target quad twice, limited first by the viewport and then by the scissor. If the
// viewport were counted from the bottom, the first quad would fill rows 16 to 31 and at(0, 16)
// would read 255.
TEST(RenderGpu, ViewportAndScissorCountFromTheTopLeft) {
  QuadKit kit(test::offscreen_device());
  const auto pipeline = kit.pipeline(TextureFormat::Rgba8Unorm, 1, false);
  const auto color = kit.target("color", 32, 32, TextureFormat::Rgba8Unorm);
  const auto instances = kit.instances({{{-1, -1, 1, 1}, {1, 1, 1, 1}, {0, 0}}});
  auto pass = gpu::begin_render_pass(kit.device, {"corners", gpu::ColorAttachment{color, nullptr, gpu::Color{}}, {}});
  gpu::set_pipeline(pass, pipeline);
  gpu::set_bind_group(pass, 0, kit.group);
  gpu::set_vertex_buffer(pass, 0, kit.corners);
  gpu::set_vertex_buffer(pass, 1, instances);
  gpu::set_index_buffer(pass, kit.indices, gpu::IndexFormat::Uint16);
  gpu::set_viewport(pass, 0, 0, 16, 16, 0, 1);  // top-left quarter
  gpu::draw_indexed(pass, 0, 6, 4, 0, 1);
  // The full viewport has to come back first: the scissor rectangle lies wholly outside the
  // top-left quarter, so the second draw would otherwise leave no pixels.
  gpu::set_viewport(pass, 0, 0, 32, 32, 0, 1);
  // Columns 24 to 31 and rows 28 to 31 stay writable. The checks below probe two of its corners
  // and the pixels just outside its left and top edges.
  gpu::set_scissor_rect(pass, 24, 28, 8, 4);  // bottom-right strip
  gpu::draw_indexed(pass, 0, 6, 4, 0, 1);
  gpu::end_render_pass(pass);
  const Image image = kit.read(*color);
  EXPECT_EQ(image.at(0, 0)[0], 255);
  EXPECT_EQ(image.at(15, 15)[0], 255);
  EXPECT_EQ(image.at(16, 0)[0], 0);
  EXPECT_EQ(image.at(0, 16)[0], 0);
  EXPECT_EQ(image.at(24, 28)[0], 255);
  EXPECT_EQ(image.at(31, 31)[0], 255);
  EXPECT_EQ(image.at(23, 31)[0], 0);
  EXPECT_EQ(image.at(31, 27)[0], 0);
}

TEST(RenderGpu, NewObjectsReadAsZeroAndUploadsKeepRowOrder) {
  const gpu::Device device = test::offscreen_device();
  gpu::TextureDesc desc{"fresh", 3, 2};
  desc.format = TextureFormat::Bgra8Unorm;
  desc.usage = gpu::texture_usage::render_attachment | gpu::texture_usage::copy_src | gpu::texture_usage::copy_dst;
  const auto texture = gpu::create_texture(device, desc);
  const auto fresh = gpu::read_texture(device, *texture, 256);
  // Two rows at a pitch of 256 make 512 bytes. Each row has only 12 bytes of texels, so this also
  // requires the padding to be zero.
  EXPECT_EQ(fresh, std::vector<std::uint8_t>(512, 0));

  // Rows given top first come back top first, in the format's byte order (B, G, R, A).
  std::vector<std::uint8_t> rows(2 * 16, 0);
  // The bytes count 1 to 12 in the first row and 101 to 112 in the second, so swapped rows or
  // channels cannot go unnoticed.
  for (std::uint8_t i = 0; i < 12; ++i) rows[i] = i + 1;
  for (std::uint8_t i = 0; i < 12; ++i) rows[16 + i] = 101 + i;
  // The source pitch of 16 exceeds the 12 bytes of texels per row, so the upload must skip four
  // bytes after each row.
  gpu::write_texture(device, *texture, {0, 0, 0, 3, 2, 1, 16, 0}, rows);
  const auto back = gpu::read_texture(device, *texture, 256);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 12), std::vector<std::uint8_t>(rows.begin(), rows.begin() + 12));
  // The second row starts at the read pitch, 256, not at the upload's 16.
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 256, back.begin() + 268),
            std::vector<std::uint8_t>(rows.begin() + 16, rows.begin() + 28));
}

TEST(RenderGpu, DevicesOfBothKindsLiveSideBySide) {
  // Two offscreen devices share the surfaceless display; dropping one keeps the other usable.
  auto first = std::make_unique<QuadKit>(test::offscreen_device());
  QuadKit second(test::offscreen_device());
  const Image before = draw_smoke(second, TextureFormat::Rgba8Unorm, 1);
  // Destroys the whole first kit, its device included, while second is still alive. The same scene
  // must then draw exactly as before.
  first.reset();
  EXPECT_EQ(draw_smoke(second, TextureFormat::Rgba8Unorm, 1).pixels, before.pixels);
}

using RenderGpuDeathTest = ::testing::Test;

// EXPECT_DEATH runs its statement in a child process and matches the error output against the
// given text, so each failed check ends only the child and the test goes on.
TEST(RenderGpuDeathTest, BindGroupsMustMatchTheirLayout) {
  // Layout checks run on the CPU: no GL context needed.
  const gpu::Device device;
  gpu::BindGroupLayoutEntry entry{0, "t_type", gpu::shader_stage::fragment, gpu::BindingKind::Texture};
  entry.sample_type = gpu::SampleType::Uint;
  const auto layout = gpu::create_bind_group_layout(device, {"planes", {entry}});
  // A bare texture object with only its description filled in. Its usage is the one wanted, but
  // Rgba8Unorm does not yield the unsigned integers the layout entry asks for.
  auto float_texture = std::make_shared<gpu::Texture>();
  float_texture->desc.format = TextureFormat::Rgba8Unorm;
  float_texture->desc.usage = gpu::texture_usage::texture_binding;
  EXPECT_DEATH(gpu::create_bind_group(device, "planes", layout, {{0, float_texture}}), "does not fit");
  // With no entries given, binding 0 is left unfilled.
  EXPECT_DEATH(gpu::create_bind_group(device, "planes", layout, {}), "wanted once, given 0 times");

  gpu::BindGroupLayoutEntry paired{0, "t_src", gpu::shader_stage::fragment, gpu::BindingKind::Texture};
  // The layout's one entry is at binding 0, so 5 names no sampler in it, unlike t_pattern in
  // QuadKit, whose sampler entry is listed too. Creating the layout must already fail, before any
  // group exists.
  paired.sampler_binding = 5;
  EXPECT_DEATH(gpu::create_bind_group_layout(device, {"blur", {paired}}), "cannot sample it");
}

}  // namespace

}  // namespace gpu_test
