/*
 * Turns the renderer's state and a camera into the passes of one frame. Small pure functions
 * settle the layout, fog band, camera tile and reach of the sea's mirror; encode_frame feeds their
 * results into the uniforms, the cached cull lists and the choice of pipelines, then records the
 * passes. Data is uploaded before the pass that reads it, and the mirror is drawn and blurred
 * before the scene that samples it. Cull lists, mirror targets and chosen pipelines live in the
 * renderer between frames, so the draw helpers rely on encode_frame having refreshed them.
 */
#include "render/frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "render/camera.hpp"
#include "render/draw_order.hpp"
#include "render/instance_streams.hpp"
#include "render/level.hpp"
#include "render/overlays.hpp"
#include "render/renderer_gpu.hpp"
#include "render/settings.hpp"

namespace ruv::render {

FrameGeometry frame_geometry(Extent scene, bool tall_panel) {
  FrameGeometry g;
  g.width = static_cast<float>(scene.width);
  g.height = static_cast<float>(scene.height);
  g.ui_scale = std::fmin(g.width / 640.0f, g.height / 480.0f);
  g.panel = tall_panel ? 80.0f : 64.0f;
  const float s = g.ui_scale;
  // The strip is 256 base pixels wide against the right edge. A 1280 x 960 scene has scale 2, so
  // it starts at 768 and is 512 wide; its height is 800 with the tall panel and 960 - 572 - 4 =
  // 384 without. The clamp to 0 covers scenes too short for the panel.
  g.view_x = g.width - 256.0f * s;
  g.view_width = 256.0f * s;
  g.view_height = tall_panel ? g.height - 80.0f * s : std::max(g.height - 286.0f * s - 2.0f * s, 0.0f);
  return g;
}

}  // namespace ruv::render

namespace ruv::render {

// The standard sRGB decoding curve: a straight segment near black, a power curve above it.
float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// Alpha is a coverage value, not a colour, so it passes through unconverted.
std::array<float, 4> ui_colour(float r, float g, float b, float a) {
  return {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a};
}

namespace {

constexpr float infinite = std::numeric_limits<float>::infinity();
constexpr float sea_level = 0.9f;

// Converting a float outside the target's range is undefined in C++, so both ends are handled
// before the cast. The negated test also sends NaN to 0.
std::uint32_t saturate_u32(float v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// The ray through a view corner, with sh and sv as -1 or 1 for the side. It is not normalised;
// mirror_reach uses only ratios of its components.
Vec3 corner(const CameraAxes& axes, float sh, float sv, float tan_h, float tan_v) {
  Vec3 ray;
  for (std::size_t i = 0; i < 3; ++i) ray[i] = axes.forward[i] + sh * tan_h * axes.right[i] + sv * tan_v * axes.up[i];
  return ray;
}

gpu::TextureRef colour_target(const Renderer& renderer, const std::string& label, Extent size) {
  gpu::TextureDesc desc;
  desc.label = label;
  // A scene or half size of 0 still yields a one-pixel texture. The usage flags let one pass draw
  // into it and a later one sample it.
  desc.width = std::max(size.width, 1u);
  desc.height = std::max(size.height, 1u);
  desc.format = renderer.gpu->color_format;
  desc.usage = gpu::texture_usage::texture_binding | gpu::texture_usage::render_attachment;
  return gpu::create_texture(renderer.gpu->device, desc);
}

// Creates the mirror's textures on first need and again when the scene size changes. The image
// keeps the full scene size because its pass shares the scene's depth texture; the two blur steps
// work at half size.
void ensure_mirror_targets(Renderer& renderer, Extent size) {
  RendererGpu& gpu = *renderer.gpu;
  if (gpu.reflection && gpu.mirror_size == size) return;
  const Extent half{std::max(size.width / 2, 1u), std::max(size.height / 2, 1u)};
  gpu.reflection = colour_target(renderer, "reflection", size);
  gpu.reflection_blur_a = colour_target(renderer, "reflection-blur-a", half);
  gpu.mirror_blurred = colour_target(renderer, "reflection-blur-b", half);
  const gpu::BindGroupLayoutRef& blur = gpu.layouts.group(GroupLayoutId::Blur);
  // Bind groups hold on to the textures they were made with, so they are rebuilt along with them.
  // The chain runs from reflection to blur-a to mirror_blurred, each step sampling the one before.
  gpu.blur_h_group =
      gpu::create_bind_group(gpu.device, "blur-h", blur, {{0, gpu.reflection}, {1, gpu.reflection_sampler}});
  gpu.blur_v_group =
      gpu::create_bind_group(gpu.device, "blur-v", blur, {{0, gpu.reflection_blur_a}, {1, gpu.reflection_sampler}});
  rebuild_reflection_bind_groups(renderer);
  gpu.msaa_mirror = make_msaa_target(renderer, size.width, size.height, "msaa-mirror");
  // Recorded last, as the early return above compares against it.
  gpu.mirror_size = size;
}

// Specialises the terrain, sprite and map pipelines for this frame: the pass arms, the
// smoothing switches, whether the sea may show the mirror and the map effects that are off are
// fixed in each, so that their shaders carry only the code this frame runs. The sky goes on the
// far plane behind the terrain, so that the pixels the terrain covers are never shaded. A level with a
// ceiling draws ground and ceiling with one pipeline that reads its arm from the globals.
void choose_frame_pipelines(Renderer& renderer, bool mirror_allowed, bool mirror_needed) {
  RendererGpu& gpu = *renderer.gpu;
  // Empty choices make frame_pipeline and draw_sky fall back to the table's pipelines, so choices
  // from an earlier frame must not linger here.
  if (!gpu.specialise) {
    gpu.frame_pipelines = {};
    return;
  }
  const std::int64_t smooth_shading = renderer.smooth_shading ? 1 : 0;
  const std::int64_t smooth_textures = renderer.smooth_textures ? 1 : 0;
  const auto terrain = [&](std::int64_t arm, bool reflection) {
    return specialised_pipeline(gpu, PipelineId::Terrain,
                                {{"TERRAIN_ARM", arm},
                                 {"SMOOTH_SHADING", smooth_shading},
                                 {"SMOOTH_TEXTURES", smooth_textures},
                                 {"SEA_REFLECTION", reflection ? 1 : 0}});
  };
  const auto billboard = [&](PipelineId id, std::int64_t arm) {
    return specialised_pipeline(gpu, id, {{"BILLBOARD_ARM", arm}, {"SMOOTH_TEXTURES", smooth_textures}});
  };
  FramePipelines& chosen = gpu.frame_pipelines;
  // Arm 0 is the ground, 1 the ceiling and 2 the mirror, the same numbers encode_frame stores in
  // atlas[3]. With -1 the shader reads that value at run time, which lets one pipeline serve both
  // ground and ceiling.
  chosen.terrain = terrain(gpu.terrain_ceiling_group ? -1 : 0, mirror_allowed);
  chosen.billboard = billboard(PipelineId::Billboard, 0);
  chosen.billboard_blend = billboard(PipelineId::BillboardBlend, 0);
  // Depth is cleared to 1, so LessEqual lets a sky fragment on the far plane pass only where
  // nothing nearer was drawn.
  chosen.sky_behind = specialised_pipeline(
      gpu, PipelineId::Sky, {{"SKY_BEHIND", 1}},
      gpu::DepthState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::LessEqual});
  // An effect at strength 0 is fixed off, while -1 leaves its strength to be read at run time. A
  // changing strength therefore needs no new pipeline as long as it stays above 0.
  chosen.map = specialised_pipeline(gpu, PipelineId::Map,
                                    {{"MAP_RIPPLE", renderer.sight_ripple_strength > 0 ? -1 : 0},
                                     {"MAP_GREYSCALE", renderer.greyscale > 0 ? -1 : 0}});
  // Left untouched when no mirror is needed, since the mirror pass, their only user, is skipped
  // then too. Its terrain is built without the sea reflection because it draws the very image that
  // reflection would sample.
  if (mirror_needed) {
    chosen.mirror_terrain = terrain(2, false);
    chosen.mirror_billboard = billboard(PipelineId::Billboard, 2);
  }
}

// The frame's choice, or the table's pipeline when no frame has chosen one.
const gpu::RenderPipelineRef& frame_pipeline(const RendererGpu& gpu, const gpu::RenderPipelineRef& chosen,
                                             PipelineId id) {
  return chosen ? chosen : pipeline(gpu, id);
}

// The sky of a scene sequence: before the terrain with the table's pipeline, or after it on the
// far plane when the frame chose that pipeline (`behind`); the other call draws nothing.
void draw_sky(const RendererGpu& gpu, gpu::RenderPass& pass, const gpu::BindGroupRef& group, bool behind) {
  if (!group || behind != (gpu.frame_pipelines.sky_behind != nullptr)) return;
  gpu::set_pipeline(pass, behind ? gpu.frame_pipelines.sky_behind : pipeline(gpu, PipelineId::Sky));
  gpu::set_bind_group(pass, 0, group);
  gpu::draw(pass, 0, 3, 0, 1);
}

// With a multisampled texture the pass draws into it and resolves into the target; without one it
// draws into the target directly.
gpu::ColorAttachment attachment(const gpu::TextureRef& msaa, const gpu::TextureRef& target, gpu::Color clear) {
  if (msaa) return {msaa, target, clear};
  return {target, nullptr, clear};
}

}  // namespace

// Distance 30 gives 45 to 55; distance 12 gives 18 to 24, where the minimum width of 6 applies;
// from 90 upward both caps hold and the band is 95 to 125. The negated test catches NaN, so the
// result is finite for any input.
MeltBand melt_band(float fog_distance) {
  if (!(fog_distance > 0)) return {};
  const float start = std::min(1.5f * fog_distance, 95.0f);
  return {start, std::min(start + std::max(fog_distance / 3.0f, 6.0f), 125.0f)};
}

float horizon_cull_radius(float fog_distance) { return melt_band(fog_distance).end + 1.0f; }

std::array<float, 3> linear_sky_colour(const std::array<float, 3>& sky_color, float greyscale) {
  const float mean = (sky_color[0] + sky_color[1] + sky_color[2]) / 3.0f;
  std::array<float, 3> out;
  // The mix toward the mean happens on the encoded values, before decoding; the other order would
  // give a different grey. A greyscale of 1 yields the plain mean in all three channels.
  for (std::size_t i = 0; i < 3; ++i) out[i] = srgb_to_linear(sky_color[i] + (mean - sky_color[i]) * greyscale);
  return out;
}

std::array<std::int32_t, 2> camera_tile(const Camera& camera) {
  const auto tile = [](float v) -> std::int32_t {
    // Flooring first keeps the remainder a whole number, so adding 256 cannot round up to 256
    // itself: -0.5 floors to -1 and becomes tile 255. An infinite coordinate turns into NaN in
    // fmod and ends as 0.
    float r = std::fmod(std::floor(v), 256.0f);
    if (r < 0) r += 256.0f;
    if (!(r == r)) return 0;
    return static_cast<std::int32_t>(std::clamp(r, -2147483648.0f, 2147483520.0f));
  };
  return {tile(camera.x), tile(camera.z)};
}

// Each corner ray is followed down to the sea plane, and the farthest landing point bounds the
// view of the water. With the camera 4 above the plane and a ray going 1 outward for 0.5 down,
// that point is 8 tiles away.
float mirror_reach(const Camera& camera, const CameraAxes& axes, float fog_distance, float tan_h, float tan_v) {
  float reach = fog_distance > 0 ? fog_distance : infinite;
  const float h = camera.y - sea_level;
  if (!(h > 0)) return reach;
  float farthest = 0;
  for (const float sh : {-1.0f, 1.0f}) {
    for (const float sv : {-1.0f, 1.0f}) {
      const Vec3 ray = corner(axes, sh, sv, tan_h, tan_v);
      // A level or rising corner sees to the horizon, so its distance stays infinite and only the
      // fog can limit the result.
      float d = infinite;
      if (ray[1] < 0) {
        d = std::hypot(ray[0], ray[2]) * h / -ray[1];
        if (!(d > 0)) d = 0;
      }
      farthest = std::max(farthest, d);
    }
  }
  return std::min(reach, farthest);
}

// The mask is stored by rows of z, then x. Distances run to the nearest edge of a block, not its
// centre, so a block the camera stands over counts as 0 away.
bool water_within(std::span<const std::uint8_t, 1024> mask, float camera_x, float camera_z, float reach) {
  const double limit = double{reach} * 1.05 + 2.0;
  const double limit2 = limit * limit;
  for (std::size_t i = 0; i < 32; ++i) {
    for (std::size_t j = 0; j < 32; ++j) {
      if (mask[i * 32 + j] == 0) continue;
      // For column 0 the centre is 4; with the camera at 250 the offset -246 wraps to 10, and
      // taking off the half width leaves 6, the gap to the block's copy at 256.
      const double dx = std::max(std::fabs(wrap_offset(8.0f * j + 4.0f - camera_x)) - 4.0, 0.0);
      const double dz = std::max(std::fabs(wrap_offset(8.0f * i + 4.0f - camera_z)) - 4.0, 0.0);
      if (dx * dx + dz * dz <= limit2) return true;
    }
  }
  return false;
}

bool mirror_allowed(const Renderer& renderer) {
  const RendererGpu& gpu = *renderer.gpu;
  return !renderer.book_screen && renderer.reflections && renderer.water_waves != 0 && !gpu.terrain_ceiling_group &&
         gpu.terrain_mirror_group;
}

namespace {

// One draw per torus copy with indices.
void draw_copies(gpu::RenderPass& pass, const gpu::BufferRef& indices, const std::array<IndexRange, 9>& ranges) {
  gpu::set_index_buffer(pass, indices, gpu::IndexFormat::Uint32);
  // The copy's number travels as the first instance, so the vertex stage sees the same instance
  // index as in the unculled draw of instances 0 to 8. Copies culled to nothing cost no draw.
  for (std::uint32_t i = 0; i < 9; ++i) {
    if (ranges[i].count > 0) gpu::draw_indexed(pass, ranges[i].start, ranges[i].count, 0, i, 1);
  }
}

// The mirror's terrain: with its specialised pipelines a frame leaves out the cells that the
// mirror discards whole (the same image, fewer fragments shaded); else as the ground.
void draw_mirror_terrain(const Renderer& renderer, gpu::RenderPass& pass) {
  // The shorter list leaves out what the mirror discards, so it suits only this pass. cull_current
  // vouches for both lists, as they are rebuilt together.
  const RendererGpu& gpu = *renderer.gpu;
  if (gpu.specialise && renderer.horizon_cull && renderer.cull_current && gpu.terrain_mirror_cull_indices) {
    draw_copies(pass, gpu.terrain_mirror_cull_indices, renderer.mirror_cull_ranges);
    return;
  }
  draw_terrain(renderer, pass, gpu.terrain_indices);
}

}  // namespace

// Sets only the index buffer and draws; the caller must already have set the pipeline, both bind
// groups and the vertex buffer. The mirror pass and the ceiling rely on this to reuse it with
// other groups.
void draw_terrain(const Renderer& renderer, gpu::RenderPass& pass, const gpu::BufferRef& full_indices) {
  const RendererGpu& gpu = *renderer.gpu;
  if (renderer.horizon_cull && renderer.cull_current && gpu.terrain_cull_indices) {
    draw_copies(pass, gpu.terrain_cull_indices, renderer.cull_ranges);
    return;
  }
  gpu::set_index_buffer(pass, full_indices, gpu::IndexFormat::Uint32);
  gpu::draw_indexed(pass, 0, renderer.terrain_index_count, 0, 0, 9);
}

// Records into a pass the caller has opened, within whatever viewport and scissor it has set. The
// order matters: opaque surfaces come first, so that blended sprites mix with what is already
// behind them.
void draw_scene_lists(const Renderer& renderer, gpu::RenderPass& pass, const StreamCounts& counts, bool mirror_drawn) {
  const RendererGpu& gpu = *renderer.gpu;
  const gpu::BindGroupRef& reflection =
      mirror_drawn && gpu.reflection_group ? gpu.reflection_group : gpu.reflection_dummy_group;
  draw_sky(gpu, pass, gpu.sky_group, false);
  if (gpu.terrain_group && gpu.terrain_vertices && gpu.terrain_indices) {
    gpu::set_pipeline(pass, frame_pipeline(gpu, gpu.frame_pipelines.terrain, PipelineId::Terrain));
    gpu::set_bind_group(pass, 0, gpu.terrain_group);
    gpu::set_bind_group(pass, 1, reflection);
    gpu::set_vertex_buffer(pass, 0, gpu.terrain_vertices);
    draw_terrain(renderer, pass, gpu.terrain_indices);
    // Only group 0 changes, bringing in the globals whose arm is 1; pipeline, group 1 and vertices
    // carry over from the ground.
    if (gpu.terrain_ceiling_group) {
      gpu::set_bind_group(pass, 0, gpu.terrain_ceiling_group);
      draw_terrain(renderer, pass, gpu.terrain_indices);
    }
  }
  // After the terrain, so that covered pixels fail the depth test, yet before the sprites, whose
  // translucent parts need the sky beneath them.
  draw_sky(gpu, pass, gpu.sky_group, true);
  if (counts.billboards > 0 && gpu.billboard_group && gpu.billboard_instances) {
    gpu::set_bind_group(pass, 0, gpu.billboard_group);
    gpu::set_bind_group(pass, 1, reflection);
    gpu::set_vertex_buffer(pass, 0, gpu.billboard_instances);
    if (counts.opaque > 0) {
      gpu::set_pipeline(pass, frame_pipeline(gpu, gpu.frame_pipelines.billboard, PipelineId::Billboard));
      gpu::draw(pass, 0, 6, 0, counts.opaque);
    }
    // Both kinds share one buffer, opaque first. With 40 billboards of which 30 are opaque, this
    // draws 10 instances starting at 30.
    if (counts.billboards > counts.opaque) {
      gpu::set_pipeline(pass,
                        frame_pipeline(gpu, gpu.frame_pipelines.billboard_blend, PipelineId::BillboardBlend));
      gpu::draw(pass, 0, 6, counts.opaque, counts.billboards - counts.opaque);
    }
  }
  // Covers the lists that need just one group and six vertices per instance. Bolts have their own
  // pipeline and instances but share the fire's group.
  const auto instanced = [&](std::uint32_t count, const gpu::BufferRef& buffer, PipelineId id,
                             const gpu::BindGroupRef& group) {
    if (count == 0 || !buffer || !group) return;
    gpu::set_pipeline(pass, pipeline(gpu, id));
    gpu::set_bind_group(pass, 0, group);
    gpu::set_vertex_buffer(pass, 0, buffer);
    gpu::draw(pass, 0, 6, 0, count);
  };
  instanced(counts.fire, gpu.fire_instances, PipelineId::Fire, gpu.fire_group);
  instanced(counts.bolts, gpu.bolt_instances, PipelineId::Bolt, gpu.fire_group);
  instanced(counts.bars, gpu.bar_instances, PipelineId::Bar, gpu.bar_group);
}

// Runs in numbered steps whose order carries dependencies: the mirror decision needs the field of
// view, the pipelines need that decision, and the passes need all uploads done. The cull lists are
// rewritten only when their inputs change.
void encode_frame(Renderer& renderer, const Camera& camera, const gpu::TextureRef& output) {
  RendererGpu& gpu = *renderer.gpu;
  // 1. Geometry.
  const Extent scene = scene_size(renderer);
  const FrameGeometry frame = frame_geometry(scene, renderer.tall_panel);
  const float w = frame.width, h = frame.height, s = frame.ui_scale;
  // 2. Field of view and aspect.
  float aspect = w / h;
  float fov = correct_fov(camera.vfov, aspect);
  // The world fills only the strip here, so the aspect is the strip's. Its width is truncated to
  // match the whole-pixel viewport set later, and a height of at least 1 avoids dividing by zero.
  // The camera's own field of view is kept uncorrected.
  if (renderer.book_screen) {
    aspect = std::trunc(256.0f * s) / std::max(frame.view_height, 1.0f);
    fov = camera.vfov;
  }
  const float tan_v = std::tan(fov / 2.0f);
  const float tan_h = tan_v * aspect;
  Camera corrected = camera;
  corrected.vfov = fov;
  // 3-5. Sky colour, bases, band.
  const std::array<float, 3> sky = linear_sky_colour(renderer.sky_color, renderer.greyscale);
  const CameraAxes axes = camera_axes(camera);
  const float fog = renderer.fog_distance;
  const MeltBand band = melt_band(fog);
  // 6. Reflection decision.
  const bool allowed = mirror_allowed(renderer);
  bool needed = false;
  if (allowed && renderer.has_water) {
    const float reach = mirror_reach(camera, axes, fog, tan_h, tan_v);
    // An unbounded reach takes in any water there is, so the block scan is skipped.
    needed = std::isinf(reach) || water_within(renderer.water_mask, camera.x, camera.z, reach);
  }
  // 7. Horizon cull.
  if (renderer.horizon_cull && gpu.terrain_cull_indices) {
    const auto [tx, tz] = camera_tile(camera);
    const float radius = horizon_cull_radius(fog);
    // The lists depend only on the camera's tile and the radius, so moving within a tile reuses
    // them. Clearing cull_current forces a rebuild, for instance after the mesh changes.
    if (!renderer.cull_current || renderer.cull_cell_x != tx || renderer.cull_cell_z != tz ||
        renderer.cull_radius != radius) {
      renderer.cull_ranges = cull_terrain_cells(256, tx, tz, radius, renderer.cull_indices);
      if (!renderer.cull_indices.empty())
        gpu::write_buffer(gpu.device, *gpu.terrain_cull_indices, 0, std::as_bytes(std::span(renderer.cull_indices)));
      // Derived from the ground's fresh list, so it must follow cull_terrain_cells.
      renderer.mirror_cull_ranges = drop_discarded_cells(renderer.cull_indices, renderer.cull_ranges,
                                                         renderer.mirror_discarded, renderer.mirror_cull_indices);
      if (!renderer.mirror_cull_indices.empty() && gpu.terrain_mirror_cull_indices) {
        gpu::write_buffer(gpu.device, *gpu.terrain_mirror_cull_indices, 0,
                          std::as_bytes(std::span(renderer.mirror_cull_indices)));
      }
      renderer.cull_current = true;
      renderer.cull_cell_x = tx;
      renderer.cull_cell_z = tz;
      renderer.cull_radius = radius;
    }
  }
  // 8. Globals.
  Globals globals{};
  // Only the projection takes the corrected field of view. tan_h and tan_v, packed beside the axes
  // below, come from the same angle and aspect, so rays built from them match the projected
  // geometry.
  globals.view_proj = view_projection(corrected, aspect);
  globals.camera = {camera.x, camera.y, camera.z, fog};
  globals.fog_color = {sky[0], sky[1], sky[2], renderer.anim_clock};
  globals.atlas = {renderer.atlas_cells, renderer.smooth_shading ? 1u : 0u, renderer.water_waves, 0};
  globals.cam_right = {axes.right[0], axes.right[1], axes.right[2], tan_h};
  globals.cam_up = {axes.up[0], axes.up[1], axes.up[2], tan_v};
  globals.bb_right = {axes.right0[0], axes.right0[1], axes.right0[2], band.start};
  globals.bb_up = {axes.up0[0], axes.up0[1], axes.up0[2], band.end};
  // The third value says the mirror is allowed, not that it is drawn this frame; it agrees with
  // the switch given to the specialised terrain pipeline.
  globals.viewport = {w, h, allowed ? 1.0f : 0.0f, static_cast<float>(renderer.lights.size())};
  for (std::size_t i = 0; i < renderer.lights.size() && i < max_point_lights; ++i) {
    const PointLight& light = renderer.lights[i];
    globals.lights[i] = {light.x, light.y, light.z, light.intensity};
  }
  globals.grade = {renderer.greyscale, renderer.smooth_textures ? 2.0f : 0.0f, 0, 0};
  gpu::write_buffer_value(gpu.device, *gpu.uniforms.globals, 0, globals);
  // Ground and ceiling are drawn within one pass, so their differing arms need separate buffers
  // rather than a rewrite between the draws.
  if (gpu.terrain_ceiling_group) {
    Globals ceiling = globals;
    ceiling.atlas[3] = 1;
    gpu::write_buffer_value(gpu.device, *gpu.uniforms.ceiling_globals, 0, ceiling);
  }
  if (needed) {
    // The copy selects arm 2 and clears the mirror flag, so that the sea inside the mirror image
    // does not ask for a reflection of its own.
    Globals mirror = globals;
    mirror.atlas[3] = 2;
    mirror.viewport[2] = 0;
    gpu::write_buffer_value(gpu.device, *gpu.uniforms.mirror_globals, 0, mirror);
    // 9. Mirror targets.
    ensure_mirror_targets(renderer, scene);
  }
  choose_frame_pipelines(renderer, allowed, needed);
  // 10. Instance streams and overlays.
  const StreamCounts counts = upload_world_instances(renderer, camera);
  const OverlayCounts overlay = upload_overlays(renderer, camera, frame);
  // 11. Multisampled scene target.
  if (!gpu.msaa_scene && renderer.sample_count > 1)
    gpu.msaa_scene = make_msaa_target(renderer, scene.width, scene.height, "msaa-scene");

  // 12. Passes.
  const gpu::Color sky_clear{sky[0], sky[1], sky[2], 1};
  const std::uint32_t quads = overlay.ui + overlay.markers;
  // Markers go into a texture of their own first, since a pass cannot be opened inside the scene
  // pass. In this case their quads lie after the interface's in the buffer, hence the first
  // instance overlay.ui.
  const bool layer_pass =
      !renderer.book_screen && overlay.markers > 0 && gpu.marker_layer && gpu.ui_group && gpu.ui_quads;
  if (layer_pass) {
    gpu::RenderPass pass = gpu::begin_render_pass(
        gpu.device, {"marker layer", gpu::ColorAttachment{gpu.marker_layer, nullptr, gpu::Color{0, 0, 0, 0}}, {}});
    gpu::set_pipeline(pass, pipeline(gpu, PipelineId::MarkerLayer));
    gpu::set_bind_group(pass, 0, gpu.ui_group);
    gpu::set_vertex_buffer(pass, 0, gpu.ui_quads);
    gpu::draw(pass, 0, 6, overlay.ui, overlay.markers);
    gpu::end_render_pass(pass);
  }
  if (needed && gpu.reflection && gpu.terrain_mirror_group && gpu.terrain_vertices && gpu.terrain_indices) {
    // Uses the same depth texture as the scene pass; each of the two clears it to 1, so no mirror
    // depth leaks into the scene.
    gpu::RenderPass pass = gpu::begin_render_pass(
        gpu.device,
        {"mirror", attachment(gpu.msaa_mirror, gpu.reflection, sky_clear), gpu::DepthAttachment{gpu.depth, 1.0f}});
    draw_sky(gpu, pass, gpu.sky_mirror_group, false);
    gpu::set_pipeline(pass, frame_pipeline(gpu, gpu.frame_pipelines.mirror_terrain, PipelineId::Terrain));
    gpu::set_bind_group(pass, 0, gpu.terrain_mirror_group);
    gpu::set_bind_group(pass, 1, gpu.reflection_dummy_group);
    gpu::set_vertex_buffer(pass, 0, gpu.terrain_vertices);
    draw_mirror_terrain(renderer, pass);
    draw_sky(gpu, pass, gpu.sky_mirror_group, true);
    // Only the opaque part of the billboard buffer is mirrored; translucent sprites and health
    // bars are left out.
    if (counts.opaque > 0 && gpu.billboard_mirror_group && gpu.billboard_instances) {
      gpu::set_pipeline(pass, frame_pipeline(gpu, gpu.frame_pipelines.mirror_billboard, PipelineId::Billboard));
      gpu::set_bind_group(pass, 0, gpu.billboard_mirror_group);
      gpu::set_bind_group(pass, 1, gpu.reflection_dummy_group);
      gpu::set_vertex_buffer(pass, 0, gpu.billboard_instances);
      gpu::draw(pass, 0, 6, 0, counts.opaque);
    }
    for (const auto& [count, buffer, id] : {std::tuple{counts.fire, gpu.fire_instances, PipelineId::Fire},
                                            std::tuple{counts.bolts, gpu.bolt_instances, PipelineId::Bolt}}) {
      if (count == 0 || !buffer || !gpu.fire_mirror_group) continue;
      gpu::set_pipeline(pass, pipeline(gpu, id));
      gpu::set_bind_group(pass, 0, gpu.fire_mirror_group);
      gpu::set_vertex_buffer(pass, 0, buffer);
      gpu::draw(pass, 0, 6, 0, count);
    }
    gpu::end_render_pass(pass);
  }
  if (needed && gpu.reflection_blur_a && gpu.mirror_blurred && gpu.blur_h_group && gpu.blur_v_group) {
    // The vertical step samples what the horizontal one wrote, so the two need separate passes in
    // this order.
    for (const auto& [target, id, group] : {std::tuple{gpu.reflection_blur_a, PipelineId::BlurH, gpu.blur_h_group},
                                            std::tuple{gpu.mirror_blurred, PipelineId::BlurV, gpu.blur_v_group}}) {
      gpu::RenderPass pass = gpu::begin_render_pass(
          gpu.device, {"reflection blur", gpu::ColorAttachment{target, nullptr, gpu::Color{0, 0, 0, 1}}, {}});
      gpu::set_pipeline(pass, pipeline(gpu, id));
      gpu::set_bind_group(pass, 0, group);
      gpu::draw(pass, 0, 3, 0, 1);
      gpu::end_render_pass(pass);
    }
  }
  {
    // With supersampling the frame goes to the intermediate texture, and the last pass brings it
    // down to the output.
    const gpu::TextureRef& target = gpu.ssaa ? gpu.ssaa->texture : output;
    const gpu::Color clear = renderer.book_screen ? gpu::Color{0, 0, 0, 1} : sky_clear;
    gpu::RenderPass pass = gpu::begin_render_pass(
        gpu.device, {"terrain", attachment(gpu.msaa_scene, target, clear), gpu::DepthAttachment{gpu.depth, 1.0f}});
    const bool mirror_drawn = needed;
    if (!renderer.book_screen) {
      draw_scene_lists(renderer, pass, counts, mirror_drawn);
      if (gpu.minimap_group) {
        gpu::set_pipeline(pass, frame_pipeline(gpu, gpu.frame_pipelines.map, PipelineId::Map));
        gpu::set_bind_group(pass, 0, gpu.minimap_group);
        gpu::draw(pass, 0, 6, 0, 1);
      }
    } else {
      // Whole pixels are needed for the scissor. An empty strip skips the world altogether, while
      // the map below is still drawn.
      const std::uint32_t vx = saturate_u32(frame.view_x), vw = saturate_u32(frame.view_width),
                          vh = saturate_u32(frame.view_height);
      if (vw != 0 && vh != 0) {
        gpu::set_viewport(pass, float(vx), 0, float(vw), float(vh), 0, 1);
        gpu::set_scissor_rect(pass, vx, 0, vw, vh);
        // The clear made the whole target black, so the strip gets its own background before the
        // scene; the scissor keeps it from spreading.
        gpu::set_pipeline(pass, pipeline(gpu, PipelineId::Fill));
        gpu::set_bind_group(pass, 0, gpu.fill_group);
        gpu::draw(pass, 0, 3, 0, 1);
        draw_scene_lists(renderer, pass, counts, mirror_drawn);
        // Back to the full scene, or the map and the interface quads would be squeezed into the
        // strip and cut by it.
        gpu::set_viewport(pass, 0, 0, w, h, 0, 1);
        gpu::set_scissor_rect(pass, 0, 0, scene.width, scene.height);
      }
      if (gpu.map_group) {
        gpu::set_pipeline(pass, frame_pipeline(gpu, gpu.frame_pipelines.map, PipelineId::Map));
        gpu::set_bind_group(pass, 0, gpu.map_group);
        gpu::draw(pass, 0, 6, 0, 1);
      }
    }
    const bool extent_fog = renderer.book_screen && renderer.map_extent_fog && gpu.map_group;
    const auto draw_extent_fog = [&] {
      gpu::set_pipeline(pass, pipeline(gpu, PipelineId::MapExtentFog));
      gpu::set_bind_group(pass, 0, gpu.map_group);
      gpu::draw(pass, 0, 6, 0, 1);
    };
    // Kept as a step of its own because the extent fog replaces both pipeline and group 0 and the
    // interface must restore them. The quad buffer in slot 0 stays bound throughout.
    const auto bind_ui = [&] {
      gpu::set_pipeline(pass, pipeline(gpu, PipelineId::Ui));
      gpu::set_bind_group(pass, 0, gpu.ui_group);
    };
    // Without quads to draw, the extent fog must still cover the map.
    if (quads == 0 || !gpu.ui_group || !gpu.ui_quads) {
      if (extent_fog) draw_extent_fog();
    } else {
      bind_ui();
      gpu::set_vertex_buffer(pass, 0, gpu.ui_quads);
      // The fog goes over the markers but under the interface, which splits the quads into two
      // draws. Here the markers come first in the buffer: with 5 markers and 20 interface quads,
      // the second draw starts at 5.
      if (extent_fog) {
        if (overlay.markers > 0) gpu::draw(pass, 0, 6, 0, overlay.markers);
        draw_extent_fog();
        if (overlay.ui > 0) {
          bind_ui();
          gpu::draw(pass, 0, 6, overlay.markers, overlay.ui);
        }
      } else if (layer_pass) {
        // The layer is composited after the interface quads, so markers end up on top of them.
        if (overlay.ui > 0) gpu::draw(pass, 0, 6, 0, overlay.ui);
        if (gpu.marker_layer_group) {
          gpu::set_pipeline(pass, pipeline(gpu, PipelineId::MarkerComposite));
          gpu::set_bind_group(pass, 0, gpu.marker_layer_group);
          gpu::draw(pass, 0, 6, 0, 1);
        }
      } else {
        gpu::draw(pass, 0, 6, 0, quads);
      }
    }
    gpu::end_render_pass(pass);
  }
  // Runs after the scene pass has ended, since it samples the texture that pass was drawing into.
  if (gpu.ssaa) {
    gpu::RenderPass pass = gpu::begin_render_pass(
        gpu.device, {"ssaa-resolve", gpu::ColorAttachment{output, nullptr, gpu::Color{0, 0, 0, 1}}, {}});
    gpu::set_pipeline(pass, pipeline(gpu, PipelineId::Ssaa));
    gpu::set_bind_group(pass, 0, gpu.ssaa->group);
    gpu::draw(pass, 0, 3, 0, 1);
    gpu::end_render_pass(pass);
  }
}

}  // namespace ruv::render
