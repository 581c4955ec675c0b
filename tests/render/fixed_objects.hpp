/*
 * Compares the GPU objects that a renderer holds, field by field, with tables of expected values.
 * One function walks them in turn: shader modules, pipelines, uniform buffers, samplers, textures,
 * bind groups and last the depth target. Modules and pipelines are matched by position, so their
 * tables must keep the renderer's order; the rest are reached through named members. The closing
 * check reads the GL error flag, so the renderer's GL context must be current.
 */
#pragma once
// Checks of the objects that build_pipelines makes, shared by the offscreen and the windowed
// renderer tests.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <string>

#include "render/renderer_gpu.hpp"

namespace ruv::render::test {

// The sample count is the one expected of the multisampled pipelines and the depth target. A
// failed ASSERT returns from this function alone, so the calling test carries on after it.
inline void expect_fixed_objects(const Renderer& renderer, std::uint32_t samples) {
  const RendererGpu& gpu = *renderer.gpu;
  const char* modules[] = {"terrain", "blur", "map",       "fill", "sky", "ssaa",
                           "billboard", "fire", "bolt", "bar", "ui",  "marker composite"};
  // Stops before the loop when the count differs, since the loop indexes the vector up to 11
  // without a bounds check.
  ASSERT_EQ(gpu.modules.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(gpu.modules[i]->label, modules[i]);

  // label, module, layout, fragment entry, blend (0 none, 1 alpha, 2 premultiplied), depth
  // (0 none, 1 write+less, 2 less, 3 always), multisampled
  struct Want {
    const char* label;
    const char* module;
    const char* layout;
    const char* fragment;
    int blend;
    int depth;
    bool multisampled;
  };
  // Row i describes pipelines[i], so a pipeline added in the middle needs its row at the same
  // place. Label and module may differ: bolt has its own module but the layout of fire, and marker
  // layer draws with the ui module, single-sampled and without depth.
  const Want wants[] = {
      {"terrain", "terrain", "terrain", "fs_main", 0, 1, true},
      {"blur-h", "blur", "blur", "fs_h", 0, 0, false},
      {"blur-v", "blur", "blur", "fs_v", 0, 0, false},
      {"map", "map", "map", "fs_main", 1, 3, true},
      {"map extent fog", "map", "map", "fs_fog", 1, 3, true},
      {"fill", "fill", "fill", "fs_main", 0, 3, true},
      {"sky", "sky", "sky", "fs_main", 0, 3, true},
      {"ssaa", "ssaa", "ssaa", "fs_main", 0, 0, false},
      {"billboard", "billboard", "billboard", "fs_main", 0, 1, true},
      {"billboard-blend", "billboard", "billboard", "fs_main", 1, 2, true},
      {"fire", "fire", "fire", "fs_main", 2, 2, true},
      {"bolt", "bolt", "fire", "fs_main", 2, 2, true},
      {"bar", "bar", "bar", "fs_main", 0, 1, true},
      {"ui", "ui", "ui", "fs_main", 1, 3, true},
      {"marker layer", "ui", "ui", "fs_main", 1, 0, false},
      {"marker composite", "marker composite", "marker composite", "fs_main", 2, 3, true},
  };
  ASSERT_EQ(gpu.pipelines.size(), std::size(wants));
  for (std::size_t i = 0; i < std::size(wants); ++i) {
    const Want& want = wants[i];
    // Adds the row's label to each failure in this round, as the checks below carry no message of
    // their own.
    SCOPED_TRACE(want.label);
    ASSERT_NE(gpu.pipelines[i], nullptr);
    const gpu::RenderPipelineDesc& desc = gpu.pipelines[i]->desc;
    EXPECT_EQ(desc.label, want.label);
    EXPECT_EQ(desc.module->label, want.module);
    EXPECT_EQ(desc.layout->label, want.layout);
    EXPECT_EQ(desc.vertex_entry, "vs_main");
    EXPECT_EQ(desc.fragment_entry, want.fragment);
    EXPECT_EQ(desc.color_format, gpu.color_format);
    // With samples at 4, terrain must report 4 and blur-h 1.
    EXPECT_EQ(desc.sample_count, want.multisampled ? samples : 1u);
    EXPECT_EQ(gpu.pipelines[i]->samples, want.multisampled ? samples : 1u);
    using F = gpu::BlendFactor;
    if (want.blend == 0) {
      EXPECT_FALSE(desc.blend.has_value());
    } else {
      ASSERT_TRUE(desc.blend.has_value());
      // Code 1 scales the source colour by its alpha while blending; code 2 takes it as already
      // scaled, so its factor is One. The alpha factors are the same for both: 0.5 over 0.5 gives
      // 0.5 + 0.5 * 0.5 = 0.75.
      const F src = want.blend == 1 ? F::SrcAlpha : F::One;
      EXPECT_EQ(desc.blend->color.src, src);
      EXPECT_EQ(desc.blend->color.dst, F::OneMinusSrcAlpha);
      EXPECT_EQ(desc.blend->alpha.src, F::One);
      EXPECT_EQ(desc.blend->alpha.dst, F::OneMinusSrcAlpha);
    }
    if (want.depth == 0) {
      EXPECT_FALSE(desc.depth.has_value());
    } else {
      ASSERT_TRUE(desc.depth.has_value());
      EXPECT_EQ(desc.depth->format, gpu::TextureFormat::Depth32Float);
      // Only code 1 writes depth. Code 2 still tests against it, so solid things hide the blended
      // ones, while blended ones leave no depth behind to hide what is drawn later.
      EXPECT_EQ(desc.depth->write, want.depth == 1);
      EXPECT_EQ(desc.depth->compare, want.depth == 3 ? gpu::CompareFunction::Always : gpu::CompareFunction::Less);
    }
  }

  // Holds pointers to the renderer's handles, so that a null handle is reported by its label below
  // instead of being followed.
  const std::pair<const gpu::BufferRef*, std::pair<const char*, std::uint64_t>> buffers[] = {
      {&gpu.uniforms.globals, {"globals", 464}},
      {&gpu.uniforms.ceiling_globals, {"ceiling globals", 464}},
      {&gpu.uniforms.mirror_globals, {"mirror globals", 464}},
      {&gpu.uniforms.map_globals, {"map globals", 64}},
      {&gpu.uniforms.minimap_globals, {"minimap globals", 64}},
      {&gpu.uniforms.ui_globals, {"ui globals", 16}},
      {&gpu.uniforms.marker_globals, {"marker composite globals", 48}},
  };
  for (const auto& [buffer, want] : buffers) {
    ASSERT_NE(*buffer, nullptr) << want.first;
    EXPECT_EQ((*buffer)->desc.label, want.first);
    EXPECT_EQ((*buffer)->desc.size, want.second) << want.first;
    // Equality, not a bit test: an extra usage flag fails as surely as a lacking one.
    EXPECT_EQ((*buffer)->desc.usage, gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst) << want.first;
  }

  using A = gpu::AddressMode;
  const std::pair<const gpu::SamplerRef*, std::pair<const char*, A>> samplers[] = {
      {&gpu.reflection_sampler, {"reflection", A::ClampToEdge}},
      {&gpu.grade_sampler, {"grade", A::ClampToEdge}},
      {&gpu.sky_sampler, {"sky", A::Repeat}},
      {&gpu.sight_sampler, {"beyond-sight mist field", A::Repeat}},
      {&gpu.ssaa_sampler, {"ssaa", A::ClampToEdge}},
  };
  for (const auto& [sampler, want] : samplers) {
    ASSERT_NE(*sampler, nullptr) << want.first;
    const gpu::SamplerDesc& desc = (*sampler)->desc;
    EXPECT_EQ(desc.label, want.first);
    EXPECT_EQ(desc.address_u, want.second) << want.first;
    EXPECT_EQ(desc.address_v, want.second) << want.first;
    EXPECT_EQ(desc.address_w, A::ClampToEdge) << want.first;
    EXPECT_EQ(desc.mag_filter, gpu::FilterMode::Linear) << want.first;
    EXPECT_EQ(desc.min_filter, gpu::FilterMode::Linear) << want.first;
    EXPECT_EQ(desc.mipmap_filter, gpu::FilterMode::Nearest) << want.first;
    EXPECT_EQ(desc.lod_min_clamp, 0.0f);
    EXPECT_EQ(desc.lod_max_clamp, 32.0f);
  }

  const std::uint32_t binding = gpu::texture_usage::texture_binding;
  const std::uint32_t upload = gpu::texture_usage::copy_dst;
  struct TextureWant {
    const gpu::TextureRef* texture;
    const char* label;
    std::uint32_t side;
    gpu::TextureFormat format;
    std::uint32_t usage;
  };
  const TextureWant textures[] = {
      {&gpu.reflection_dummy, "reflection dummy", 1, gpu.color_format, binding},
      {&gpu.sky_dummy, "sky dummy", 1, gpu::TextureFormat::Rgba8UnormSrgb, binding | upload},
      {&gpu.sight_field, "beyond-sight mist field", 256, gpu::TextureFormat::Rgba8Unorm, binding | upload},
  };
  for (const TextureWant& want : textures) {
    ASSERT_NE(*want.texture, nullptr) << want.label;
    const gpu::TextureDesc& desc = (*want.texture)->desc;
    EXPECT_EQ(desc.label, want.label);
    EXPECT_EQ(desc.width, want.side) << want.label;
    EXPECT_EQ(desc.height, want.side) << want.label;
    EXPECT_EQ(desc.format, want.format) << want.label;
    EXPECT_EQ(desc.usage, want.usage) << want.label;
    EXPECT_EQ(desc.sample_count, 1u) << want.label;
  }

  // Each row gives the group's own label, then its layout's. The two fire groups share one layout
  // and are told apart by the buffers they bind.
  const std::pair<const gpu::BindGroupRef*, std::pair<const char*, const char*>> groups[] = {
      {&gpu.reflection_dummy_group, {"reflection dummy", "reflection"}},
      {&gpu.fill_group, {"fill", "fill"}},
      {&gpu.fire_group, {"fire", "fire"}},
      {&gpu.fire_mirror_group, {"fire-mirror", "fire"}},
      {&gpu.bar_group, {"bar", "bar"}},
  };
  for (const auto& [group, want] : groups) {
    ASSERT_NE(*group, nullptr) << want.first;
    EXPECT_EQ((*group)->label, want.first);
    EXPECT_EQ((*group)->layout->label, want.second);
  }
  // The mirror's fire must bind the mirror copy of the globals, not the main one. std::get throws
  // if the slot holds another kind of resource, which fails the test too.
  EXPECT_EQ(std::get<gpu::BufferBinding>(gpu.fire_mirror_group->resources[0]).buffer, gpu.uniforms.mirror_globals);
  EXPECT_EQ(std::get<gpu::BufferBinding>(gpu.bar_group->resources[0]).buffer, gpu.uniforms.globals);
  EXPECT_EQ(std::get<gpu::TextureRef>(gpu.reflection_dummy_group->resources[2]), gpu.sky_dummy);

  EXPECT_EQ(gpu.depth->desc.sample_count, samples);
  EXPECT_EQ(gpu.depth->desc.format, gpu::TextureFormat::Depth32Float);
  // glGetError returns a recorded error and clears it, so this also catches errors raised by
  // earlier GL calls in the same context that nobody has read yet.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace ruv::render::test
