#pragma once
// Overhead-map images: the level's map picture composed through the games' colour path, the
// marker dots drawn over it, the beyond-sight field, and the screen-space stamps and guide
// dots of the two maps.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "render/records.hpp"

namespace ruv::render {

struct Renderer;

constexpr std::size_t sight_field_side = 256;
constexpr std::size_t map_side = 256;

// The 256 x 256 beyond-sight field, one RGBA texel per tile (row = tile row z, column = tile
// column x): red the trap density, blue the effector density, green and alpha 0.
// Overlapping effectors combine by maximum.
std::vector<std::uint8_t> sight_field_pixels(std::span<const SightEffector> effectors);

// The map picture, 256 x 256 RGBA (row = tile row): each tile's flat colour through its shade
// row (32 without a shading plane, at most 63), cave cells black, then the areas, then (when
// draw_dots) the dots with alpha (b - 1) mod 256.
std::vector<std::uint8_t> map_pixels(const LevelTerrain& terrain, const MapOverlay& overlay, bool draw_dots,
                                     std::uint8_t b);
// The picture of the headless map tool: dots drawn with alpha 255.
std::vector<std::uint8_t> overhead_map_image(const LevelTerrain& terrain, const MapOverlay& overlay);

// The renderer's drawing record of one level map dot, drawn as a quad over the maps.
struct MarkerDot {
  std::uint32_t halo = 0;  // 1: the dot has a halo
  std::array<float, 3> halo_color = {};  // black or white
  float halo_alpha = 0.6f;
  float x = 0, y = 0;  // tiles
  float size = 0;  // pixels at marker scale 1
  std::array<float, 3> color = {};  // linear RGB
  float alpha = 1.0f;
};

// One marker dot per overlay dot, colours from the level palette (768 bytes).
std::vector<MarkerDot> build_marker_dots(std::span<const OverlayDot> dots, std::span<const std::uint8_t> palette);

// Whether the level's dots are baked into the map picture (marker scale exactly 1 and no
// autocontrasting markers) rather than drawn as marker dots.
bool map_dots_in_image(const Renderer& renderer);

// Rebuilds the marker dots (or empties them) and rewrites the "overhead map" texture when a
// level has been uploaded. Called after map settings change and after terrain edits.
void refresh_map_image(Renderer& renderer, const LevelTerrain& terrain, const MapOverlay& overlay);

// Where the map rectangle lies and what it shows, for project_map_stamps.
struct StampView {
  std::array<float, 2> centre = {};  // pixels
  std::array<float, 2> half_size = {};  // pixels
  float camera_x = 0, camera_z = 0;  // tiles
  float heading = 0;  // radians
  float zoom = 0;  // tiles across the shorter side
  bool round_clip = false;
  float aspect = 1;  // width / height
  float marker_scale = 1;
};

// Appends the quads of the stamps that fall inside the rectangle (each torus copy that does),
// clipped to it, with the four silhouettes of a halo first when the stamp asks for one.
void project_map_stamps(std::vector<UiQuad>& out, std::span<const MapStamp> stamps, const StampView& view);

// The map transform and look of a dotted guide line.
struct GuideDots {
  float origin_x = 0, origin_y = 0;
  float cos_term = 0, sin_term = 0;
  float dot_size = 0;  // pixels
  std::vector<UiQuad>* out = nullptr;
  std::array<float, 4> color = {};
};

// Appends n + 1 evenly spaced solid dots from the mapped start to the mapped end (both
// included), n = ceil(max(length, 1) / dot size). A segment whose dot count is not finite, or
// beyond max_guide_dots, draws nothing.
constexpr double max_guide_dots = 65536;
void dot_guide_segment(const GuideDots& context, std::array<float, 2> start, std::array<float, 2> end);

}  // namespace ruv::render
