#pragma once
// The contract between the renderer and its shaders: the uniform structures the frame fills,
// the vertex and instance records of the instanced passes with their buffer layouts, and the
// bind group and pipeline layouts. The GLSL sources under shaders/ declare the same
// structures (std140) and names.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "render/gpu/gpu.hpp"
#include "render/records.hpp"

namespace ruv::render {

using Vec4 = std::array<float, 4>;

// Uniform of the world passes. view_proj holds four column vectors.
struct Globals {
  std::array<float, 16> view_proj;
  Vec4 camera;     // xyz camera position (tiles); w fog view distance, 0 = off
  Vec4 fog_color;  // rgb fog and sky colour (linear); a water animation turn
  std::array<std::uint32_t, 4> atlas;  // atlas cell count, smooth shading, wave rule, pass arm
  Vec4 cam_right;  // xyz right axis with roll; w tan(horizontal fov / 2)
  Vec4 cam_up;     // xyz up axis with roll; w tan(vertical fov / 2)
  Vec4 bb_right;   // xyz right axis before roll; w extinction band start
  Vec4 bb_up;      // xyz up axis before roll; w extinction band end
  Vec4 viewport;   // xy framebuffer size; z mirror may be sampled; w light count
  std::array<Vec4, 16> lights;  // xyz position (tiles), w intensity
  Vec4 grade;      // x greyscale amount; y smooth-texture sharpness
};
static_assert(sizeof(Globals) == 464);
static_assert(offsetof(Globals, camera) == 64 && offsetof(Globals, atlas) == 96 &&
              offsetof(Globals, viewport) == 176 && offsetof(Globals, lights) == 192 &&
              offsetof(Globals, grade) == 448);
// The fill, sky and bolt shaders declare the first six members, fire and bar the first eight.
constexpr std::size_t globals_six_members_size = offsetof(Globals, bb_right);
constexpr std::size_t globals_eight_members_size = offsetof(Globals, viewport);
static_assert(globals_six_members_size == 144 && globals_eight_members_size == 176);

struct MapGlobals {
  Vec4 rect;    // xy quad centre, zw half-extents (NDC)
  Vec4 player;  // xy player position (tiles), z heading (radians), w zoom (tiles across)
  Vec4 mode;    // x round mask, y aspect, z output alpha, w world period (tiles)
  Vec4 fx;      // x beyond-sight ripple strength, y its clock (s), z greyscale amount
};
static_assert(sizeof(MapGlobals) == 64);

struct UiGlobals {
  Vec4 screen;  // xy surface size (pixels)
};
static_assert(sizeof(UiGlobals) == 16);

struct LayerGlobals {
  Vec4 rect;    // x, y, w, h of the composited square (pixels)
  Vec4 screen;  // xy scene size (pixels)
  Vec4 fx;      // x layer alpha, y keep factor, z greyscale amount
};
static_assert(sizeof(LayerGlobals) == 48);

// ---- Vertex and instance records ----

struct TerrainVertex {
  std::array<float, 3> pos;  // grid corner x, 0, z (tiles)
  float light;
};
static_assert(sizeof(TerrainVertex) == 16);

struct BillboardInstance {
  std::array<float, 3> pos;
  std::array<float, 2> size;
  std::array<float, 2> uv_pos;
  std::array<float, 2> uv_size;
  std::array<std::uint32_t, 2> flags;
  float alpha;
  float chain;
  float roll;
  float key;
  std::array<float, 2> anchor;
};
static_assert(sizeof(BillboardInstance) == 68);
static_assert(offsetof(BillboardInstance, flags) == 36 && offsetof(BillboardInstance, anchor) == 60);

struct FireInstance {
  std::array<float, 3> pos;
  std::array<float, 2> size;
  float heat;
  float alpha;
  float seed;
};
static_assert(sizeof(FireInstance) == 32);

struct BoltInstance {
  std::array<float, 3> p0;
  std::array<float, 3> p1;
  float width;
  float energy;
  float alpha;
  float seed;
};
static_assert(sizeof(BoltInstance) == 40);

struct BarInstance {
  std::array<float, 3> pos;
  std::array<float, 2> size;
  float frac;
};
static_assert(sizeof(BarInstance) == 24);

// The ui and marker-layer instance is the UiQuad record itself.
static_assert(sizeof(UiQuad) == 48 && offsetof(UiQuad, uv) == 16 && offsetof(UiQuad, tint) == 32);

gpu::VertexBufferLayout terrain_vertex_layout();      // per vertex, 16 bytes
gpu::VertexBufferLayout billboard_instance_layout();  // billboard, billboard-blend: 68 bytes
gpu::VertexBufferLayout fire_instance_layout();       // 32 bytes
gpu::VertexBufferLayout bolt_instance_layout();       // 40 bytes
gpu::VertexBufferLayout bar_instance_layout();        // 24 bytes
gpu::VertexBufferLayout ui_instance_layout();         // ui, marker layer: 48 bytes

// ---- Bind group and pipeline layouts ----

enum class GroupLayoutId : std::uint8_t {
  Terrain,
  Reflection,
  Blur,
  Map,
  Fill,
  Sky,
  Ssaa,
  Billboard,
  Fire,
  Bar,
  Ui,
  MarkerComposite,
};
constexpr std::size_t group_layout_count = 12;

enum class PipelineLayoutId : std::uint8_t {
  Terrain,    // ["terrain", "reflection"]
  Billboard,  // ["billboard", "reflection"]
  Blur,
  Map,
  Fill,
  Sky,
  Ssaa,
  Fire,
  Bar,
  Ui,
  MarkerComposite,
};
constexpr std::size_t pipeline_layout_count = 11;

// The labelled layout; no dynamic offsets, no minimum sizes, nothing multisampled.
gpu::BindGroupLayout group_layout_desc(GroupLayoutId id);
std::string_view pipeline_layout_label(PipelineLayoutId id);
std::vector<GroupLayoutId> pipeline_layout_groups(PipelineLayoutId id);

struct ShaderLayouts {
  std::array<gpu::BindGroupLayoutRef, group_layout_count> groups;
  std::array<gpu::PipelineLayoutRef, pipeline_layout_count> pipelines;

  const gpu::BindGroupLayoutRef& group(GroupLayoutId id) const { return groups[static_cast<std::size_t>(id)]; }
  const gpu::PipelineLayoutRef& pipeline(PipelineLayoutId id) const {
    return pipelines[static_cast<std::size_t>(id)];
  }
};

ShaderLayouts create_shader_layouts(const gpu::Device& device);

// ---- Shader modules ----

struct ShaderModuleInfo {
  std::string_view label;   // "marker composite"
  std::string_view source;  // name of the embedded source, "marker_composite"
  PipelineLayoutId layout;
  std::vector<std::string_view> fragment_entries;
  std::optional<gpu::VertexBufferLayout> buffer;  // none: geometry from the vertex index
};

// The twelve modules in creation order. The "bolt" pipeline uses the "fire" layout and the
// "marker layer" pipeline the "ui" module.
std::vector<ShaderModuleInfo> shader_modules();

}  // namespace ruv::render
