#pragma once
// The geometry and the decisions of one frame: scene size, UI scale, panel
// height, the book screen's world view, the extinction band, the horizon-cull
// radius and whether the water's mirror image is drawn.
#include <array>
#include <cstdint>
#include <span>

#include "render/gpu/gpu.hpp"
#include "render/renderer.hpp"

namespace ruv::render {

struct FrameGeometry {
  float width = 0, height = 0;  // scene size, pixels
  float ui_scale = 0;           // min(W / 640, H / 480)
  float panel = 64;             // bottom panel height in base pixels: 80 with the tall panel
  // The book screen's world view: a strip at the right edge, from the top.
  float view_x = 0, view_width = 0, view_height = 0;
};

FrameGeometry frame_geometry(Extent scene, bool tall_panel);

}  // namespace ruv::render

namespace ruv::render {

struct StreamCounts;
struct CameraAxes;

// Where terrain and sprites melt into the fog: from min(1.5 D, 95) to min(start + max(D / 3, 6),
// 125) tiles; 95 to 125 with fog off (D <= 0 or not a number).
struct MeltBand {
  float start = 95, end = 125;
};
MeltBand melt_band(float fog_distance);
// The radius of the horizon cull: the band's end plus one tile.
float horizon_cull_radius(float fog_distance);

// The sky colour mixed toward its grey by `greyscale`, then made linear.
std::array<float, 3> linear_sky_colour(const std::array<float, 3>& sky_color, float greyscale);

// The camera's tile, x and z reduced into 0..256 and saturated to 32 bits (NaN gives 0).
std::array<std::int32_t, 2> camera_tile(const Camera& camera);

// How far the water's mirror must reach: the fog distance (unbounded with fog off), cut to the
// farthest point where a view corner meets the sea plane at 0.9 tiles when the camera is above
// it and every corner descends.
float mirror_reach(const Camera& camera, const CameraAxes& axes, float fog_distance, float tan_h, float tan_v);
// Whether a water block (32 x 32 blocks of 8 x 8 tiles, non-zero = water) lies within
// reach x 1.05 + 2 tiles of the camera across the torus.
bool water_within(std::span<const std::uint8_t, 1024> mask, float camera_x, float camera_z, float reach);

// The world's GPU objects allow a mirror image this frame (book screen off, reflections on, a
// wave rule, no ceiling, a mirror terrain group).
bool mirror_allowed(const Renderer& renderer);

// Draws the terrain mesh (or the ceiling with its group already set) as its nine torus copies:
// the culled ranges while horizon culling holds a valid list, else every index once per copy.
void draw_terrain(const Renderer& renderer, gpu::RenderPass& pass, const gpu::BufferRef& full_indices);
// Sky, terrain and ceiling, opaque then translucent billboards, fire, bolts and health bars.
void draw_scene_lists(const Renderer& renderer, gpu::RenderPass& pass, const StreamCounts& counts, bool mirror_drawn);

// Refreshes the uniforms, instance buffers and targets of one frame and draws it into `output`.
void encode_frame(Renderer& renderer, const Camera& camera, const gpu::TextureRef& output);

}  // namespace ruv::render
