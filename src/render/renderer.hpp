#pragma once
// The renderer: the one object through which the game program draws, on a window or
// offscreen. It owns the GPU device, the output and scene targets and the per-frame record
// lists; it never reads the simulation. GPU objects live behind `gpu` (render/renderer_gpu.hpp),
// so that this header carries no GPU, GL or SDL header.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/impostor.hpp"
#include "platform/result.hpp"
#include "render/overhead_map.hpp"
#include "render/records.hpp"

struct SDL_Window;

namespace ruv::render {

enum class RenderErrorKind : std::uint8_t { NoAdapter, Device, Surface };

// The construction error; `detail` is the GPU layer's text for Device and Surface.
struct RenderError {
  RenderErrorKind kind = RenderErrorKind::NoAdapter;
  std::string detail;
};

// "no compatible GPU adapter found", "device: {}", "surface: {}".
std::string to_string(const RenderError& error);

struct Extent {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Extent&, const Extent&) = default;
};

struct RendererGpu;

// The guide line on the maps.
struct GuidePath {
  float from_x = 0, from_z = 0, to_x = 0, to_z = 0;  // tiles
  std::uint8_t phase = 0;  // low two bits: the march phase of the line's ants
};

// A run of the culled terrain index list: one torus copy's indices.
struct IndexRange {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

struct Renderer {
  std::unique_ptr<RendererGpu> gpu;

  std::uint32_t sample_count = 1;  // 1..8, fixed at construction
  float render_scale = 1.0f;       // supersampling factor, 1..4

  // Per-frame lists, each replaced whole by its setter.
  std::vector<Billboard> billboards;
  std::vector<MapStamp> map_stamps;
  std::vector<UiQuad> ui_quads;
  std::vector<BoltSegment> bolts;
  std::vector<HealthBar> health_bars;
  std::vector<FireParticle> fire_particles;
  std::vector<MapDot> map_dots;
  std::uint32_t map_dot_blink = 0;
  std::vector<PointLight> lights;  // at most max_point_lights
  std::vector<SightEffector> sight_effectors;

  // ---- Presentation settings (render/settings.hpp has the setters) ----
  std::array<float, 3> sky_color = {0.42f, 0.55f, 0.75f};  // sRGB 0..1, also the fog colour
  float greyscale = 0;               // multiple of 1/16 in 0..1
  float sight_ripple_strength = 0;   // 0..1
  float sight_ripple_clock = 0;      // seconds
  float end_fade = 0;                // 0..1, 1 = black
  float radar_zoom = 128;            // tiles across, 32..224
  float book_map_zoom = 1;           // 0.125..sqrt(2)
  float map_marker_scale = 1;        // 0.25..8
  // Written directly by the application.
  float fog_distance = 20;  // tiles; 0 or less: no fog
  float hud_alpha = 1;
  float anim_clock = 0;  // simulation ticks, fractional
  bool reflections = true;
  bool smooth_shading = false;
  bool horizon_cull = true;
  bool book_screen = false;
  bool tall_panel = false;
  bool map_extent_fog = false;
  bool smooth_textures = false;
  bool segment_order = false;
  bool autocontrasting_markers = false;
  std::optional<GuidePath> guide_path;

  // ---- Level state ----
  std::array<std::uint8_t, 768> palette{};  // the level's, zero before the first level
  std::array<std::uint8_t, 256> glow{};     // glow flag per palette index
  bool has_water = false;
  std::array<std::uint8_t, 1024> water_mask{};  // per 8 x 8 block of tiles: 1 holds water
  std::uint32_t atlas_cells = 0;   // 32 x 32 cells of the terrain atlas
  std::uint8_t water_waves = 0;
  std::uint32_t terrain_index_count = 0;
  std::vector<std::uint8_t> kept_types;   // the type plane last baked into the shore field
  std::vector<std::uint8_t> shore_field;  // 1024 x 1024
  std::vector<std::uint8_t> sky_image;    // the blurred sky, 256 x 256 RGBA; empty: none
  std::optional<formats::ImpostorPack> impostor_pack;
  std::vector<MarkerDot> marker_dots;  // empty while the dots are baked into the map picture
  // The culled terrain index list of the frame and what it was built for.
  bool cull_current = false;
  std::int32_t cull_cell_x = 0, cull_cell_z = 0;
  float cull_radius = 0;
  std::array<IndexRange, 9> cull_ranges{};
  std::vector<std::uint32_t> cull_indices;
  // The mirror's share of it: the cells the mirror draw discards whole are left out.
  std::array<std::uint8_t, 256> water_types{};   // types whose every texel is water
  std::vector<std::uint8_t> mirror_discarded;    // per cell, 1: the mirror discards all of it
  std::array<IndexRange, 9> mirror_cull_ranges{};
  std::vector<std::uint32_t> mirror_cull_indices;

  Renderer();
  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  ~Renderer();
};

// Sets the GL attributes that the renderer's window needs; returns the SDL window flags to
// create the window with. Call it before SDL_CreateWindow.
std::uint32_t renderer_window_flags();

// Windowed construction. The renderer keeps the window for as long as it lives. Errors carry
// the display text of a RenderError.
Result<Renderer> renderer_new(std::shared_ptr<SDL_Window> window, std::uint32_t sample_count);
// Offscreen construction with an sRGB RGBA target of width x height (each at least 1).
Result<Renderer> new_offscreen(std::uint32_t width, std::uint32_t height);

bool is_windowed(const Renderer& renderer);
// The size of the depth and multisample targets: the supersampled target's while it exists,
// else the output's.
Extent scene_size(const Renderer& renderer);

// The window's client area changed; zero sides count as 1.
void resize_renderer(Renderer& renderer, std::uint32_t width, std::uint32_t height);
// Clamped to 1..4 (NaN counts as 1); a change below single-precision epsilon does nothing.
void set_render_scale(Renderer& renderer, float scale);
void set_vsync(Renderer& renderer, bool on);

// ---- Per-frame lists ----

void set_billboards(Renderer& renderer, std::vector<Billboard> billboards);
void set_map_stamps(Renderer& renderer, std::vector<MapStamp> stamps);
// Rescales the rects to the supersampled target while one exists.
void set_ui_quads(Renderer& renderer, std::vector<UiQuad> quads);
void set_bolts(Renderer& renderer, std::vector<BoltSegment> bolts);
void set_health_bars(Renderer& renderer, std::vector<HealthBar> bars);
void set_fire_particles(Renderer& renderer, std::vector<FireParticle> particles);
void set_map_dots(Renderer& renderer, std::vector<MapDot> dots, std::uint32_t blink);
// Keeps the first max_point_lights records.
void set_lights(Renderer& renderer, std::span<const PointLight> lights);
// Re-bakes and uploads the sight field only when the records changed.
void set_sight_effectors(Renderer& renderer, std::span<const SightEffector> effectors);

// ---- Frames ----

// Why a window's surface gave no image; our GL surface always gives one, so these are kept for
// callers that report them and are never produced.
enum class SurfaceFailure : std::uint8_t { Timeout, Outdated, Lost, OutOfMemory, Other };
std::string_view to_string(SurfaceFailure failure);

// Pixels read back from the GPU: width x height RGBA texels, rows top to bottom.
struct CapturedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Draws one frame into the window's next image and presents it, or into the offscreen target.
std::optional<SurfaceFailure> render_frame(Renderer& renderer, const Camera& camera);
// Draws the frame again into the "capture color" target (kept while its size stays) and reads
// it back; never presents.
CapturedImage capture_frame(Renderer& renderer, const Camera& camera);
// The offscreen target as last rendered; aborts on a windowed renderer.
CapturedImage read_offscreen(const Renderer& renderer);

// ---- Rules ----

// 0 gives 1, 1..8 stay, more gives 8.
std::uint32_t effective_sample_count(std::uint32_t requested);
// The supersampled target for a window and render scale: each side times the scale,
// truncated and saturated to 32 bits, at least 1.
Extent ssaa_target_size(Extent window, float scale);
// The factors (sx, sy) that take window pixels to the supersampled target's.
std::array<float, 2> ui_scale_factors(Extent target, Extent window);
// Rows of a texture readback are padded to multiples of 256 bytes.
std::uint32_t readback_row_pitch(std::uint32_t width);
// Tight RGBA rows (top row first) from padded readback rows; BGRA texels are swapped.
std::vector<std::uint8_t> unpack_readback_rows(std::span<const std::uint8_t> padded, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t pitch, bool bgra);

}  // namespace ruv::render
