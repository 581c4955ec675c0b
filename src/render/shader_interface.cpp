/*
 * Describes as data how the pipelines read their inputs: buffer layouts for the vertex and
 * instance records, bind group layouts, pipeline layouts, and a table that ties each shader module
 * to them. The descriptions are plain lookups that need no device; create_shader_layouts walks
 * both id enums and turns them into device objects, bind group layouts before the pipeline layouts
 * that refer to them. Binding numbers, names and byte offsets must agree with the shader sources,
 * the record structs and the code that creates the bind groups.
 */
#include "render/shader_interface.hpp"

namespace ruv::render {

namespace {

using gpu::BindGroupLayoutEntry;
using gpu::BindingKind;
using gpu::SampleType;
using gpu::SamplerKind;
using gpu::TextureDimension;
using gpu::VertexFormat;

// Stage masks kept short for the tables below; V | F makes a binding visible to both stages.
constexpr std::uint32_t V = gpu::shader_stage::vertex;
constexpr std::uint32_t F = gpu::shader_stage::fragment;

// The entry's name is that of the uniform block, such as "Globals", which must match the block
// name in the shader.
BindGroupLayoutEntry uniform(std::uint32_t binding, const char* block, std::uint32_t stages) {
  BindGroupLayoutEntry entry;
  entry.binding = binding;
  entry.name = block;
  entry.visibility = stages;
  entry.kind = BindingKind::UniformBuffer;
  return entry;
}

// The sampler argument is the binding number of the sampler paired with this texture in the same
// group: the terrain's t_grade passes 9, where s_grade sits. Textures without a paired sampler
// leave it empty.
BindGroupLayoutEntry texture(std::uint32_t binding, const char* name, std::uint32_t stages, SampleType type,
                             std::optional<std::uint32_t> sampler = std::nullopt,
                             TextureDimension dimension = TextureDimension::D2) {
  BindGroupLayoutEntry entry;
  entry.binding = binding;
  entry.name = name;
  entry.visibility = stages;
  entry.kind = BindingKind::Texture;
  entry.sample_type = type;
  entry.view_dimension = dimension;
  entry.sampler_binding = sampler;
  return entry;
}

// Filtering unless stated otherwise; the ui group is the one that asks for a non-filtering
// sampler.
BindGroupLayoutEntry sampler(std::uint32_t binding, const char* name, std::uint32_t stages,
                             SamplerKind kind = SamplerKind::Filtering) {
  BindGroupLayoutEntry entry;
  entry.binding = binding;
  entry.name = name;
  entry.visibility = stages;
  entry.kind = BindingKind::Sampler;
  entry.sampler_kind = kind;
  return entry;
}

// The stride is the sizeof of the record and the last number of each attribute its byte offset
// there, so reordering or resizing a struct member means changing the matching row.
gpu::VertexBufferLayout layout(std::uint32_t stride, gpu::StepMode step,
                               std::vector<gpu::VertexAttribute> attributes) {
  return gpu::VertexBufferLayout{stride, step, std::move(attributes)};
}

}  // namespace

// The one layout here that steps per vertex; the others advance once per instance.
gpu::VertexBufferLayout terrain_vertex_layout() {
  return layout(sizeof(TerrainVertex), gpu::StepMode::Vertex,
                {{0, "pos", VertexFormat::Float32x3, 0}, {1, "light", VertexFormat::Float32, 12}});
}

// The offsets are packed without gaps, each being the previous offset plus the previous size:
// flags start at 36 and take 8 bytes, so alpha is at 44. The last row, 60 + 8, reaches the 68-byte
// stride. The flags are unsigned integers, so the shader input must be an integer vector as well.
gpu::VertexBufferLayout billboard_instance_layout() {
  return layout(sizeof(BillboardInstance), gpu::StepMode::Instance,
                {{0, "pos", VertexFormat::Float32x3, 0},
                 {1, "size", VertexFormat::Float32x2, 12},
                 {2, "uv_pos", VertexFormat::Float32x2, 20},
                 {3, "uv_size", VertexFormat::Float32x2, 28},
                 {4, "flags", VertexFormat::Uint32x2, 36},
                 {5, "alpha", VertexFormat::Float32, 44},
                 {6, "chain", VertexFormat::Float32, 48},
                 {7, "roll", VertexFormat::Float32, 52},
                 {8, "key", VertexFormat::Float32, 56},
                 {9, "anchor", VertexFormat::Float32x2, 60}});
}

gpu::VertexBufferLayout fire_instance_layout() {
  return layout(sizeof(FireInstance), gpu::StepMode::Instance,
                {{0, "pos", VertexFormat::Float32x3, 0},
                 {1, "size", VertexFormat::Float32x2, 12},
                 {2, "heat", VertexFormat::Float32, 20},
                 {3, "alpha", VertexFormat::Float32, 24},
                 {4, "seed", VertexFormat::Float32, 28}});
}

// Both end points travel in one instance, at bytes 0 and 12; the seed at 36 closes the 40-byte
// record.
gpu::VertexBufferLayout bolt_instance_layout() {
  return layout(sizeof(BoltInstance), gpu::StepMode::Instance,
                {{0, "p0", VertexFormat::Float32x3, 0},
                 {1, "p1", VertexFormat::Float32x3, 12},
                 {2, "width", VertexFormat::Float32, 24},
                 {3, "energy", VertexFormat::Float32, 28},
                 {4, "alpha", VertexFormat::Float32, 32},
                 {5, "seed", VertexFormat::Float32, 36}});
}

gpu::VertexBufferLayout bar_instance_layout() {
  return layout(sizeof(BarInstance), gpu::StepMode::Instance,
                {{0, "pos", VertexFormat::Float32x3, 0},
                 {1, "size", VertexFormat::Float32x2, 12},
                 {2, "frac", VertexFormat::Float32, 20}});
}

// Three four-float vectors at 0, 16 and 32, matching the offsets asserted for UiQuad in the
// header.
gpu::VertexBufferLayout ui_instance_layout() {
  return layout(sizeof(UiQuad), gpu::StepMode::Instance,
                {{0, "rect", VertexFormat::Float32x4, 0},
                 {1, "uv", VertexFormat::Float32x4, 16},
                 {2, "tint", VertexFormat::Float32x4, 32}});
}

gpu::BindGroupLayout group_layout_desc(GroupLayoutId id) {
  constexpr auto Uint = SampleType::Uint;
  constexpr auto Float = SampleType::Float;
  constexpr auto Unfilterable = SampleType::UnfilterableFloat;
  constexpr auto Array = TextureDimension::D2Array;
  // There is no default case, so a compiler with switch warnings enabled can point out an id that
  // was added without a layout.
  switch (id) {
    case GroupLayoutId::Terrain:
      // Type, shade, angle and height are visible to the vertex stage too; the remaining textures
      // are read by the fragment stage alone.
      return {"terrain",
              {uniform(0, "Globals", V | F), texture(1, "t_type", V | F, Uint), texture(2, "t_shade", V | F, Uint),
               texture(3, "t_grade", F, Float, 9, Array), texture(4, "t_tile_colors", F, Uint),
               texture(5, "t_atlas", F, Uint), texture(6, "t_angle", V | F, Uint), texture(7, "t_height", V | F, Uint),
               texture(8, "t_shore", F, Unfilterable), sampler(9, "s_grade", F)}};
    case GroupLayoutId::Reflection:
      // reflection_group in settings.cpp fills these four slots by number: mirror, its sampler,
      // sky, its sampler.
      return {"reflection",
              {texture(0, "t_mirror", F, Float, 1), sampler(1, "s_mirror", F), texture(2, "t_sky", F, Float, 3),
               sampler(3, "s_sky", F)}};
    case GroupLayoutId::Blur:
      return {"blur", {texture(0, "t_src", F, Float, 1), sampler(1, "s_src", F)}};
    case GroupLayoutId::Map:
      return {"map",
              {uniform(0, "MapGlobals", V | F), texture(1, "t_map", F, Unfilterable),
               texture(2, "t_sight", F, Float, 3), sampler(3, "s_sight", F)}};
    case GroupLayoutId::Fill:
      return {"fill", {uniform(0, "Globals", F)}};
    case GroupLayoutId::Sky:
      return {"sky", {uniform(0, "Globals", F), texture(1, "t_sky", F, Float, 2), sampler(2, "s_sky", F)}};
    case GroupLayoutId::Ssaa:
      return {"ssaa", {texture(0, "scene_tex", F, Float, 1), sampler(1, "scene_samp", F)}};
    case GroupLayoutId::Billboard:
      // The two Uint textures correspond to the Rgba8Uint and R8Uint formats upload_sprite_atlas
      // creates; a normalised format would not fit these entries.
      return {"billboard",
              {uniform(0, "Globals", V | F), texture(1, "t_sprites", F, Uint), texture(2, "t_grade", F, Float, 3, Array),
               sampler(3, "s_grade", F), texture(4, "t_sprite_mat", F, Uint)}};
    case GroupLayoutId::Fire:
      return {"fire", {uniform(0, "Globals", V | F)}};
    case GroupLayoutId::Bar:
      return {"bar", {uniform(0, "Globals", V | F)}};
    case GroupLayoutId::Ui:
      // The unfilterable atlas goes with a non-filtering sampler, which suits the nearest sampler
      // set_ui_atlas creates. Changing one of them to filtering means changing the texture's
      // sample type as well.
      return {"ui",
              {uniform(0, "UiGlobals", V | F), texture(1, "atlas_tex", V | F, Unfilterable, 2),
               sampler(2, "atlas_samp", F, SamplerKind::NonFiltering)}};
    case GroupLayoutId::MarkerComposite:
      return {"marker composite", {uniform(0, "LayerGlobals", V | F), texture(1, "t_layer", F, Unfilterable)}};
  }
  // Reached only by a value outside the enum, which gets an empty layout.
  return {};
}

std::string_view pipeline_layout_label(PipelineLayoutId id) {
  // Indexed by the enum value, so the order must follow PipelineLayoutId. Too many labels fail to
  // compile, but a missing one leaves an empty label at the end.
  static constexpr std::string_view labels[pipeline_layout_count] = {
      "terrain", "billboard", "blur", "map", "fill", "sky", "ssaa", "fire", "bar", "ui", "marker composite"};
  return labels[static_cast<std::size_t>(id)];
}

// The position in the returned list is the group index in the pipeline: terrain and billboard both
// have Reflection at index 1, so the same reflection group serves either.
std::vector<GroupLayoutId> pipeline_layout_groups(PipelineLayoutId id) {
  switch (id) {
    case PipelineLayoutId::Terrain:
      return {GroupLayoutId::Terrain, GroupLayoutId::Reflection};
    case PipelineLayoutId::Billboard:
      return {GroupLayoutId::Billboard, GroupLayoutId::Reflection};
    case PipelineLayoutId::Blur:
      return {GroupLayoutId::Blur};
    case PipelineLayoutId::Map:
      return {GroupLayoutId::Map};
    case PipelineLayoutId::Fill:
      return {GroupLayoutId::Fill};
    case PipelineLayoutId::Sky:
      return {GroupLayoutId::Sky};
    case PipelineLayoutId::Ssaa:
      return {GroupLayoutId::Ssaa};
    case PipelineLayoutId::Fire:
      return {GroupLayoutId::Fire};
    case PipelineLayoutId::Bar:
      return {GroupLayoutId::Bar};
    case PipelineLayoutId::Ui:
      return {GroupLayoutId::Ui};
    case PipelineLayoutId::MarkerComposite:
      return {GroupLayoutId::MarkerComposite};
  }
  return {};
}

ShaderLayouts create_shader_layouts(const gpu::Device& device) {
  ShaderLayouts layouts;
  // The index is cast straight to the id, so the enumerators must run from 0 without gaps and the
  // count constant must grow with them; otherwise the last layouts would stay unset.
  for (std::size_t i = 0; i < group_layout_count; ++i) {
    layouts.groups[i] = gpu::create_bind_group_layout(device, group_layout_desc(static_cast<GroupLayoutId>(i)));
  }
  for (std::size_t i = 0; i < pipeline_layout_count; ++i) {
    const auto id = static_cast<PipelineLayoutId>(i);
    std::vector<gpu::BindGroupLayoutRef> groups;
    // Copies references made by the first loop, which therefore has to finish before any pipeline
    // layout is built.
    for (const GroupLayoutId group : pipeline_layout_groups(id)) groups.push_back(layouts.group(group));
    layouts.pipelines[i] = gpu::create_pipeline_layout(device, std::string(pipeline_layout_label(id)), std::move(groups));
  }
  return layouts;
}

// The string views point at literals, so they stay valid after the returned vector is gone.
std::vector<ShaderModuleInfo> shader_modules() {
  using P = PipelineLayoutId;
  // A module lists each fragment entry it offers, so blur's two and map's two share one source and
  // one layout. Modules with std::nullopt take no vertex buffer. Bolt borrows only the layout of
  // fire; its instance records are its own.
  return {
      {"terrain", "terrain", P::Terrain, {"fs_main"}, terrain_vertex_layout()},
      {"blur", "blur", P::Blur, {"fs_h", "fs_v"}, std::nullopt},
      {"map", "map", P::Map, {"fs_main", "fs_fog"}, std::nullopt},
      {"fill", "fill", P::Fill, {"fs_main"}, std::nullopt},
      {"sky", "sky", P::Sky, {"fs_main"}, std::nullopt},
      {"ssaa", "ssaa", P::Ssaa, {"fs_main"}, std::nullopt},
      {"billboard", "billboard", P::Billboard, {"fs_main"}, billboard_instance_layout()},
      {"fire", "fire", P::Fire, {"fs_main"}, fire_instance_layout()},
      {"bolt", "bolt", P::Fire, {"fs_main"}, bolt_instance_layout()},
      {"bar", "bar", P::Bar, {"fs_main"}, bar_instance_layout()},
      {"ui", "ui", P::Ui, {"fs_main"}, ui_instance_layout()},
      {"marker composite", "marker_composite", P::MarkerComposite, {"fs_main"}, std::nullopt},
  };
}

}  // namespace ruv::render
