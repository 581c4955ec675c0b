#pragma once
// The GPU objects of a Renderer and the operations on them. Included by the renderer's own
// sources and tests; the rest of the program uses render/renderer.hpp.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/gpu/gpu.hpp"
#include "render/renderer.hpp"
#include "render/shader_interface.hpp"

namespace ruv::render {

// The supersampled scene target "ssaa-scene" and the "ssaa" group that samples it.
struct SsaaTarget {
  gpu::TextureRef texture;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  gpu::BindGroupRef group;
};

// The sixteen render pipelines, in creation order.
enum class PipelineId : std::uint8_t {
  Terrain,
  BlurH,
  BlurV,
  Map,
  MapExtentFog,
  Fill,
  Sky,
  Ssaa,
  Billboard,
  BillboardBlend,
  Fire,
  Bolt,
  Bar,
  Ui,
  MarkerLayer,
  MarkerComposite,
};
constexpr std::size_t pipeline_count = 16;

enum class BlendKind : std::uint8_t { None, Alpha, Premultiplied };
enum class DepthKind : std::uint8_t { None, WriteLess, TestLess, Always };  // "write on, compare less", ...

struct PipelineInfo {
  std::string_view label;
  std::string_view module;  // the module's label
  PipelineLayoutId layout;
  std::string_view fragment_entry;
  BlendKind blend;
  DepthKind depth;
  bool multisampled;  // the renderer's sample count, else 1
};

// The table of the sixteen pipelines, indexed by PipelineId.
std::span<const PipelineInfo> pipeline_table();
std::optional<gpu::BlendState> blend_state(BlendKind kind);
std::optional<gpu::DepthState> depth_state(DepthKind kind);

// A pipeline of the table compiled with some of its shader's settings fixed (pipeline
// constants): the same label, layout and state (but for a depth state of its own, where one is
// given), made on first use and kept.
struct SpecialisedPipeline {
  PipelineId id;
  gpu::PipelineConstants constants;
  std::optional<gpu::DepthState> depth;
  gpu::RenderPipelineRef pipeline;
};

// The pipelines a frame draws the terrain, the sprites, the sky and the maps with:
// specialisations of "terrain", "billboard", "billboard-blend", "sky" and "map" for the frame's
// pass arms and settings.
struct FramePipelines {
  gpu::RenderPipelineRef terrain;  // the ground, and the ceiling (which then reads its arm)
  gpu::RenderPipelineRef mirror_terrain;
  gpu::RenderPipelineRef billboard;
  gpu::RenderPipelineRef billboard_blend;
  gpu::RenderPipelineRef mirror_billboard;
  // The sky on the far plane, tested against the depth: drawn after the terrain, it shades only
  // the pixels that the terrain left, which is the picture of drawing it first.
  gpu::RenderPipelineRef sky_behind;
  gpu::RenderPipelineRef map;
};

// The uniform buffers that the frame fills.
struct UniformBuffers {
  gpu::BufferRef globals;           // "globals", 464
  gpu::BufferRef ceiling_globals;   // "ceiling globals", 464
  gpu::BufferRef mirror_globals;    // "mirror globals", 464
  gpu::BufferRef map_globals;       // "map globals", 64
  gpu::BufferRef minimap_globals;   // "minimap globals", 64
  gpu::BufferRef ui_globals;        // "ui globals", 16
  gpu::BufferRef marker_globals;    // "marker composite globals", 48
};

struct RendererGpu {
  gpu::Device device;
  gpu::SurfaceRef surface;                             // windowed only
  std::optional<gpu::SurfaceConfiguration> config;     // windowed exactly when present
  gpu::TextureRef offscreen_color;                     // offscreen only
  gpu::TextureFormat color_format = gpu::TextureFormat::Rgba8UnormSrgb;

  gpu::TextureRef depth;       // "depth", scene size
  gpu::TextureRef msaa_scene;  // "msaa-scene", only with more than one sample
  std::optional<SsaaTarget> ssaa;

  ShaderLayouts layouts;
  std::vector<gpu::ShaderModuleRef> modules;             // the twelve, in shader_modules() order
  std::array<gpu::RenderPipelineRef, pipeline_count> pipelines;
  std::vector<SpecialisedPipeline> specialised;
  FramePipelines frame_pipelines;  // chosen by each frame before its passes
  bool specialise = true;          // off: frames draw with the table's pipelines (to compare)
  UniformBuffers uniforms;

  gpu::SamplerRef reflection_sampler;  // "reflection"
  gpu::SamplerRef grade_sampler;       // "grade"
  gpu::SamplerRef sky_sampler;         // "sky"
  gpu::SamplerRef sight_sampler;       // "beyond-sight mist field"
  gpu::SamplerRef ssaa_sampler;        // "ssaa"

  gpu::TextureRef reflection_dummy;  // 1 x 1, reads as zero
  gpu::TextureRef sky_dummy;         // 1 x 1, the sky colour
  gpu::TextureRef sight_field;       // "beyond-sight mist field"

  gpu::BindGroupRef reflection_dummy_group;  // "reflection dummy": the mirror and sky stand-ins
  gpu::BindGroupRef fill_group;              // "fill"
  gpu::BindGroupRef fire_group;              // "fire"
  gpu::BindGroupRef fire_mirror_group;       // "fire-mirror"
  gpu::BindGroupRef bar_group;               // "bar"
  std::uint32_t sight_field_uploads = 0;

  // Level objects (render/level.hpp).
  gpu::BufferRef terrain_vertices;      // "terrain vertices"
  gpu::BufferRef terrain_indices;       // "terrain indices"
  gpu::BufferRef terrain_cull_indices;  // "terrain cull indices"
  gpu::BufferRef terrain_mirror_cull_indices;  // "terrain mirror cull indices"
  gpu::TextureRef tile_types;           // "tile types"
  gpu::TextureRef tile_shading;         // "tile shading"
  gpu::TextureRef colour_grade;         // "colour grade", two layers
  gpu::TextureRef tile_colors;          // "tile colors"
  gpu::TextureRef terrain_atlas;        // "terrain atlas"
  gpu::TextureRef tile_angles;          // "tile angles"
  gpu::TextureRef tile_heights;         // "tile heights"
  gpu::TextureRef ceiling_heights;      // "ceiling heights", cave levels only
  gpu::TextureRef shore_field;          // "shore field"
  gpu::TextureRef overhead_map;         // "overhead map"
  gpu::BindGroupRef terrain_group;          // "terrain"
  gpu::BindGroupRef terrain_mirror_group;   // "terrain mirror"
  gpu::BindGroupRef terrain_ceiling_group;  // "terrain ceiling"
  gpu::BindGroupRef map_group;              // "map"
  gpu::BindGroupRef minimap_group;          // "minimap"

  // The sky image and the textures derived from settings and assets (render/settings.hpp).
  gpu::TextureRef sky;               // "sky"
  gpu::BindGroupRef sky_group;       // "sky" with "globals"
  gpu::BindGroupRef sky_mirror_group;  // "sky" with "mirror globals"
  gpu::TextureRef ui_atlas;          // "ui atlas"
  gpu::SamplerRef ui_sampler;        // "ui"
  gpu::BindGroupRef ui_group;        // "ui"
  gpu::TextureRef sprite_atlas;      // "sprite atlas"
  gpu::TextureRef sprite_material;   // "sprite material"
  gpu::BindGroupRef billboard_group;         // "billboard" with "globals"
  gpu::BindGroupRef billboard_mirror_group;  // "billboard" with "mirror globals"
  gpu::TextureRef mirror_blurred;    // the blurred mirror image, made by the frame
  gpu::BindGroupRef reflection_group;  // "reflection": the blurred mirror and the sky
  std::uint32_t sky_texture_writes = 0;  // writes of the "sky" texture and the sky texel

  // Instance buffers of the frame (render/instance_streams.hpp, render/overlays.hpp); they
  // only grow, by powers of two.
  gpu::BufferRef billboard_instances;  // "billboard instances"
  gpu::BufferRef fire_instances;       // "fire instances"
  gpu::BufferRef bolt_instances;       // "bolt instances"
  gpu::BufferRef bar_instances;        // "bar instances"
  gpu::BufferRef ui_quads;             // "ui quads"
  // The radar's marker layer, remade when the scene size changes (render/overlays.hpp).
  gpu::TextureRef marker_layer;          // "marker layer"
  gpu::BindGroupRef marker_layer_group;  // "marker composite"
  Extent marker_layer_size;
  // The water's mirror targets (render/frame.hpp); mirror_blurred is the second blur target.
  gpu::TextureRef reflection;         // "reflection"
  gpu::TextureRef reflection_blur_a;  // "reflection-blur-a"
  gpu::TextureRef msaa_mirror;        // "msaa-mirror", only with more than one sample
  gpu::BindGroupRef blur_h_group;     // "blur-h"
  gpu::BindGroupRef blur_v_group;     // "blur-v"
  Extent mirror_size;
  gpu::TextureRef capture;  // "capture color", made by the first capture
};

inline const gpu::RenderPipelineRef& pipeline(const RendererGpu& gpu, PipelineId id) {
  return gpu.pipelines[static_cast<std::size_t>(id)];
}

// The pipeline `id` with its shader's constants fixed to `constants`, and with `depth` in place
// of its depth state when given; made on first use.
const gpu::RenderPipelineRef& specialised_pipeline(RendererGpu& gpu, PipelineId id,
                                                   const gpu::PipelineConstants& constants,
                                                   const std::optional<gpu::DepthState>& depth = std::nullopt);

// The default sky colour (0.42, 0.55, 0.75) as sRGB bytes: the sky dummy's texel.
constexpr std::array<std::uint8_t, 4> default_sky_texel = {107, 140, 191, 255};

// The first sRGB-encoded format of the surface's list, else the fallback.
gpu::TextureFormat choose_color_format(std::span<const gpu::TextureFormat> formats, gpu::TextureFormat fallback);

// Makes the renderer record: layouts, fixed objects, the first depth target. Exactly one of
// surface (with config) and offscreen_color is given.
Renderer build_pipelines(gpu::Device device, gpu::SurfaceRef surface, std::optional<gpu::SurfaceConfiguration> config,
                         gpu::TextureRef offscreen_color, gpu::TextureFormat color_format, std::uint32_t width,
                         std::uint32_t height, std::uint32_t sample_count);

gpu::TextureRef make_depth_target(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t sample_count);
// A multisampled colour target of at least 1 x 1, or null when the renderer does not
// multisample.
gpu::TextureRef make_msaa_target(const Renderer& renderer, std::uint32_t width, std::uint32_t height,
                                 const std::string& label);
void ensure_ssaa_target(Renderer& renderer);

// A sampled texture (usage texture binding and copy destination) of one mip level holding the
// bytes: layers x height rows of width texels, top row first.
gpu::TextureRef make_filled_texture(const gpu::Device& device, std::string label, std::uint32_t width,
                                    std::uint32_t height, gpu::TextureFormat format,
                                    std::span<const std::uint8_t> bytes, std::uint32_t layers = 1);
// Rewrites the whole of a texture made by make_filled_texture.
void rewrite_texture(const gpu::Device& device, const gpu::Texture& texture, std::span<const std::uint8_t> bytes);

// The window's size (windowed) or the offscreen target's.
Extent output_size(const Renderer& renderer);

// The texture's pixels as tight RGBA rows, top row first. Blocks until the GPU is idle.
std::vector<std::uint8_t> read_back_texture(const Renderer& renderer, const gpu::Texture& texture,
                                            std::uint32_t width, std::uint32_t height);

}  // namespace ruv::render
