// The renderer's fixed GPU objects: shader modules, the sixteen pipelines, uniform buffers,
// samplers, the stand-in textures and the bind groups that need no level, window or frame.
#include <algorithm>

#include "render/overhead_map.hpp"
#include "render/renderer_gpu.hpp"
#include "render/shader_sources.hpp"

namespace ruv::render {

namespace {

using P = PipelineLayoutId;

// A row's position is its index in RendererGpu::pipelines, so rows cannot be reordered on their
// own. Each row gives label, shader module, layout, fragment entry, blend, depth and whether it is
// multisampled. The rows with DepthKind::None are the single-sampled ones; the others share the
// sample count of the depth target. The bolt row has its own module but the fire layout, so bind
// groups made for fire fit it too.
constexpr PipelineInfo pipelines_in_order[pipeline_count] = {
    {"terrain", "terrain", P::Terrain, "fs_main", BlendKind::None, DepthKind::WriteLess, true},
    {"blur-h", "blur", P::Blur, "fs_h", BlendKind::None, DepthKind::None, false},
    {"blur-v", "blur", P::Blur, "fs_v", BlendKind::None, DepthKind::None, false},
    {"map", "map", P::Map, "fs_main", BlendKind::Alpha, DepthKind::Always, true},
    {"map extent fog", "map", P::Map, "fs_fog", BlendKind::Alpha, DepthKind::Always, true},
    {"fill", "fill", P::Fill, "fs_main", BlendKind::None, DepthKind::Always, true},
    {"sky", "sky", P::Sky, "fs_main", BlendKind::None, DepthKind::Always, true},
    {"ssaa", "ssaa", P::Ssaa, "fs_main", BlendKind::None, DepthKind::None, false},
    {"billboard", "billboard", P::Billboard, "fs_main", BlendKind::None, DepthKind::WriteLess, true},
    {"billboard-blend", "billboard", P::Billboard, "fs_main", BlendKind::Alpha, DepthKind::TestLess, true},
    {"fire", "fire", P::Fire, "fs_main", BlendKind::Premultiplied, DepthKind::TestLess, true},
    {"bolt", "bolt", P::Fire, "fs_main", BlendKind::Premultiplied, DepthKind::TestLess, true},
    {"bar", "bar", P::Bar, "fs_main", BlendKind::None, DepthKind::WriteLess, true},
    {"ui", "ui", P::Ui, "fs_main", BlendKind::Alpha, DepthKind::Always, true},
    {"marker layer", "ui", P::Ui, "fs_main", BlendKind::Alpha, DepthKind::None, false},
    {"marker composite", "marker composite", P::MarkerComposite, "fs_main", BlendKind::Premultiplied,
     DepthKind::Always, true},
};

// The copy_dst usage is what lets write_buffer_value refill the buffer each frame.
gpu::BufferRef uniform_buffer(const gpu::Device& device, const char* label, std::uint64_t size) {
  return gpu::create_buffer(device, {label, size, gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst});
}

// Filters linearly within a mip level but picks the nearest level. The caller chooses clamping or
// repeating for u and v; w is clamped in either case.
gpu::SamplerRef linear_sampler(const gpu::Device& device, const char* label, gpu::AddressMode uv) {
  gpu::SamplerDesc desc;
  desc.label = label;
  desc.address_u = uv;
  desc.address_v = uv;
  desc.address_w = gpu::AddressMode::ClampToEdge;
  desc.mag_filter = gpu::FilterMode::Linear;
  desc.min_filter = gpu::FilterMode::Linear;
  desc.mipmap_filter = gpu::FilterMode::Nearest;
  desc.lod_min_clamp = 0.0f;
  desc.lod_max_clamp = 32.0f;
  return gpu::create_sampler(device, desc);
}

// A square texture whose contents are not set here; usage must include copy_dst if the caller
// means to write to it.
gpu::TextureRef small_texture(const gpu::Device& device, const char* label, std::uint32_t side,
                              gpu::TextureFormat format, std::uint32_t usage) {
  gpu::TextureDesc desc;
  desc.label = label;
  desc.width = side;
  desc.height = side;
  desc.format = format;
  desc.usage = usage;
  return gpu::create_texture(device, desc);
}

}  // namespace

std::span<const PipelineInfo> pipeline_table() { return pipelines_in_order; }

// Returns the variant of a fixed pipeline with other shader constants and, if given, another depth
// state, building it on first use. The fixed pipeline must already exist, since its description is
// the template. The result refers to an entry of gpu.specialised, so it lasts no longer than that
// entry.
const gpu::RenderPipelineRef& specialised_pipeline(RendererGpu& gpu, PipelineId id,
                                                   const gpu::PipelineConstants& constants,
                                                   const std::optional<gpu::DepthState>& depth) {
  for (const SpecialisedPipeline& known : gpu.specialised) {
    // The key holds depth as it was passed: no depth and an explicit copy of the base pipeline's
    // depth count as two variants.
    if (known.id == id && known.constants == constants && known.depth == depth) return known.pipeline;
  }
  // Works on a copy, so the fixed pipeline keeps its own description.
  gpu::RenderPipelineDesc desc = pipeline(gpu, id)->desc;
  desc.constants = constants;
  // An empty depth keeps the template's state; it does not switch depth off.
  if (depth) desc.depth = depth;
  gpu.specialised.push_back({id, constants, depth, gpu::create_render_pipeline(gpu.device, std::move(desc))});
  return gpu.specialised.back().pipeline;
}

std::optional<gpu::BlendState> blend_state(BlendKind kind) {
  using F = gpu::BlendFactor;
  switch (kind) {
    case BlendKind::None:
      return std::nullopt;
    case BlendKind::Alpha:
      // Colour is weighted by source alpha while alpha itself accumulates: 0.5 over 0.5 gives
      // 0.75. Drawn into a transparent layer, a colour of 1 at alpha 0.5 is therefore stored as
      // 0.5, already multiplied by its alpha.
      return gpu::BlendState{{F::SrcAlpha, F::OneMinusSrcAlpha}, {F::One, F::OneMinusSrcAlpha}};
    case BlendKind::Premultiplied:
      // The source colour is added as it stands because it already contains its alpha. The marker
      // composite needs this, as weighting the layer by alpha again would darken its translucent
      // parts.
      return gpu::BlendState{{F::One, F::OneMinusSrcAlpha}, {F::One, F::OneMinusSrcAlpha}};
  }
  return std::nullopt;
}

std::optional<gpu::DepthState> depth_state(DepthKind kind) {
  using C = gpu::CompareFunction;
  // Has to match the depth attachment of any pass these pipelines are used in.
  constexpr auto format = gpu::TextureFormat::Depth32Float;
  switch (kind) {
    case DepthKind::None:
      return std::nullopt;
    case DepthKind::WriteLess:
      // With Less, a fragment at exactly the stored depth loses, so of two equal surfaces the
      // first one drawn stays.
      return gpu::DepthState{format, true, C::Less};
    case DepthKind::TestLess:
      // Tests without writing: solid geometry hides these translucent draws, but they do not hide
      // one another.
      return gpu::DepthState{format, false, C::Less};
    case DepthKind::Always:
      // Neither tests nor writes, yet still names the format, because a pipeline used in a pass
      // with a depth attachment must declare one.
      return gpu::DepthState{format, false, C::Always};
  }
  return std::nullopt;
}

Renderer build_pipelines(gpu::Device device, gpu::SurfaceRef surface, std::optional<gpu::SurfaceConfiguration> config,
                         gpu::TextureRef offscreen_color, gpu::TextureFormat color_format, std::uint32_t width,
                         std::uint32_t height, std::uint32_t sample_count) {
  // Exactly one output is allowed: a surface together with its configuration, or an offscreen
  // texture without either. The check has to precede the moves below, which empty these
  // parameters.
  RUV_ASSERT((surface != nullptr) == config.has_value() && (surface != nullptr) != (offscreen_color != nullptr));
  Renderer renderer;
  renderer.sample_count = sample_count;
  renderer.render_scale = 1.0f;
  renderer.gpu = std::make_unique<RendererGpu>();
  // RendererGpu lives on the heap, so this reference and dev below stay valid even if the Renderer
  // itself is moved.
  RendererGpu& gpu = *renderer.gpu;
  gpu.device = std::move(device);
  gpu.surface = std::move(surface);
  gpu.config = std::move(config);
  gpu.offscreen_color = std::move(offscreen_color);
  gpu.color_format = color_format;
  // From here on the device must be used through dev, as the parameter has been moved from.
  const gpu::Device& dev = gpu.device;
  gpu.layouts = create_shader_layouts(dev);

  const std::vector<ShaderModuleInfo> modules = shader_modules();
  // gpu.modules runs parallel to the list of module infos, so one index serves both.
  gpu.modules.resize(modules.size());
  const auto module_index = [&](std::string_view label) {
    const auto at = std::find_if(modules.begin(), modules.end(), [&](const auto& m) { return m.label == label; });
    // A label that no module carries stops here instead of indexing past the end.
    RUV_ASSERT(at != modules.end());
    return static_cast<std::size_t>(at - modules.begin());
  };
  // Scans the whole table, so one module can fill several rows; "ui" makes both the ui and the
  // marker layer pipelines. A row is built only when its module is passed to family below, so a
  // new module needs a call of its own.
  const auto make_pipelines_of = [&](std::string_view module_label) {
    const std::size_t m = module_index(module_label);
    for (std::size_t i = 0; i < pipeline_count; ++i) {
      const PipelineInfo& info = pipelines_in_order[i];
      if (info.module != module_label) continue;
      gpu::RenderPipelineDesc desc;
      desc.label = std::string(info.label);
      desc.layout = gpu.layouts.pipeline(info.layout);
      desc.module = gpu.modules[m];
      desc.fragment_entry = std::string(info.fragment_entry);
      // A module without a vertex buffer layout leaves the description's buffers at their default.
      if (modules[m].buffer) desc.buffers = {*modules[m].buffer};
      desc.color_format = gpu.color_format;
      desc.blend = blend_state(info.blend);
      desc.depth = depth_state(info.depth);
      // With a sample_count of 4 the ui pipeline gets 4, while the marker layer pipeline from the
      // same module gets 1.
      desc.sample_count = info.multisampled ? sample_count : 1;
      gpu.pipelines[i] = gpu::create_render_pipeline(dev, std::move(desc));
    }
  };
  // Each family compiles its module, then makes its own objects and pipelines.
  const auto family = [&](std::string_view module_label, auto&& objects) {
    const std::size_t m = module_index(module_label);
    // The module has to exist before the pipelines are made, since their descriptions take it from
    // gpu.modules.
    gpu.modules[m] = gpu::create_shader_module(dev, std::string(modules[m].label),
                                               std::string(shader_source(modules[m].source)));
    objects();
    make_pipelines_of(module_label);
  };
  constexpr std::uint32_t binding = gpu::texture_usage::texture_binding;
  constexpr std::uint32_t upload = gpu::texture_usage::copy_dst;

  // Must come before fill, fire and bar, whose bind groups take the globals buffers created here.
  family("terrain", [&] {
    gpu.uniforms.globals = uniform_buffer(dev, "globals", sizeof(Globals));
    gpu.uniforms.ceiling_globals = uniform_buffer(dev, "ceiling globals", sizeof(Globals));
    gpu.uniforms.mirror_globals = uniform_buffer(dev, "mirror globals", sizeof(Globals));
    gpu.reflection_sampler = linear_sampler(dev, "reflection", gpu::AddressMode::ClampToEdge);
    gpu.grade_sampler = linear_sampler(dev, "grade", gpu::AddressMode::ClampToEdge);
    gpu.sky_sampler = linear_sampler(dev, "sky", gpu::AddressMode::Repeat);
    gpu.reflection_dummy = small_texture(dev, "reflection dummy", 1, gpu.color_format, binding);
    // Needs the upload usage for the write below; the reflection dummy is left unwritten and has
    // only the binding usage.
    gpu.sky_dummy = small_texture(dev, "sky dummy", 1, gpu::TextureFormat::Rgba8UnormSrgb, binding | upload);
    gpu::TextureWrite texel;
    texel.width = 1;
    texel.height = 1;
    // One texel of four 8-bit channels.
    texel.bytes_per_row = 4;
    gpu::write_texture(dev, *gpu.sky_dummy, texel, default_sky_texel);
    // Built on the Reflection layout, so it can be bound wherever a group of that layout is
    // expected.
    gpu.reflection_dummy_group = gpu::create_bind_group(
        dev, "reflection dummy", gpu.layouts.group(GroupLayoutId::Reflection),
        {{0, gpu.reflection_dummy}, {1, gpu.reflection_sampler}, {2, gpu.sky_dummy}, {3, gpu.sky_sampler}});
  });
  family("blur", [] {});
  family("map", [&] {
    // Two buffers of the same type: upload_overlays fills the one for the current screen and
    // leaves the other alone.
    gpu.uniforms.map_globals = uniform_buffer(dev, "map globals", sizeof(MapGlobals));
    gpu.uniforms.minimap_globals = uniform_buffer(dev, "minimap globals", sizeof(MapGlobals));
    gpu.sight_field = small_texture(dev, "beyond-sight mist field", static_cast<std::uint32_t>(sight_field_side),
                                    gpu::TextureFormat::Rgba8Unorm, binding | upload);
    // Repeat makes lookups past one edge continue at the opposite one, in keeping with a world
    // that wraps.
    gpu.sight_sampler = linear_sampler(dev, "beyond-sight mist field", gpu::AddressMode::Repeat);
  });
  family("fill", [&] {
    gpu.fill_group = gpu::create_bind_group(dev, "fill", gpu.layouts.group(GroupLayoutId::Fill),
                                            {{0, gpu::BufferBinding{gpu.uniforms.globals}}});
  });
  family("sky", [] {});
  family("ssaa", [&] { gpu.ssaa_sampler = linear_sampler(dev, "ssaa", gpu::AddressMode::ClampToEdge); });
  family("billboard", [] {});
  family("fire", [&] {
    // Both fire groups share one layout and differ only in the globals they bind, so the mirrored
    // view needs another group but no other pipeline.
    gpu.fire_group = gpu::create_bind_group(dev, "fire", gpu.layouts.group(GroupLayoutId::Fire),
                                            {{0, gpu::BufferBinding{gpu.uniforms.globals}}});
    gpu.fire_mirror_group = gpu::create_bind_group(dev, "fire-mirror", gpu.layouts.group(GroupLayoutId::Fire),
                                                   {{0, gpu::BufferBinding{gpu.uniforms.mirror_globals}}});
  });
  family("bolt", [] {});
  family("bar", [&] {
    gpu.bar_group = gpu::create_bind_group(dev, "bar", gpu.layouts.group(GroupLayoutId::Bar),
                                           {{0, gpu::BufferBinding{gpu.uniforms.globals}}});
  });
  family("ui", [&] { gpu.uniforms.ui_globals = uniform_buffer(dev, "ui globals", sizeof(UiGlobals)); });
  // Only the uniform buffer is made here. The bind group also names the marker layer, whose size
  // follows the frame, so upload_overlays creates the two together.
  family("marker composite",
         [&] { gpu.uniforms.marker_globals = uniform_buffer(dev, "marker composite globals", sizeof(LayerGlobals)); });

  // Uses the same sample count as the multisampled pipelines, which could not be used with this
  // target otherwise.
  gpu.depth = make_depth_target(dev, width, height, sample_count);
  return renderer;
}

}  // namespace ruv::render
