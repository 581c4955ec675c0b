#pragma once
// What the application hands the renderer each frame: the camera and the records of the
// per-frame lists. Plain values, no pointers; the renderer copies or takes them. Also the
// level's inputs, handed over at level upload and map refresh: the terrain planes (views the
// renderer reads during the call only) and the static map marks.
//
// World positions are in tiles (256 position units), x and z horizontal, y up; the world
// wraps every 256 tiles and each record is drawn at the copy of its x and z nearest the
// camera. Angles are radians, colours 0..1, screen sizes window pixels from the top left.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ruv::render {

struct Camera {
  float x = 0, y = 0, z = 0;  // eye position; y is the eye height
  float yaw = 0;  // 0 looks along -z, positive turns toward +x
  float pitch = 0;  // positive looks up
  float roll = 0;  // bank about the view direction
  float vfov = 0;  // vertical field of view
};
static_assert(sizeof(Camera) == 28);

// Orders the members of a body drawn as several sprites.
struct MemberLink {
  std::uint16_t tag = 0;  // not read by the renderer
  std::uint16_t rank = 0;  // place along the body, 0 = the head
  std::uint16_t id = 0;  // unique within the frame
  std::uint16_t parent = 0;  // id of the member this one follows
};
static_assert(sizeof(MemberLink) == 8);

// A world sprite: one entity image from the impostor atlas.
struct Billboard {
  float x = 0, y = 0, z = 0;  // feet position
  float heading = 0;  // the view is chosen with heading - camera yaw
  float height = 0;  // world size; the quad is height x image aspect wide
  float stretch = 0;  // the quad is height x stretch tall
  float chain = 0;  // place in the tile's entity chain, (0, 1); higher draws over lower
  float roll = 0;  // screen-plane bank about the quad's centre
  std::uint16_t sprite_base = 0;  // with draw_type, the impostor model's key (formats::ModelKey)
  bool hold_frame = false;  // show `frame` instead of cycling by the animation clock
  std::uint8_t frame = 0;  // clamped to the clip's last frame
  std::optional<MemberLink> member = std::nullopt;
  std::uint8_t draw_type = 0;
  std::uint8_t pose = 0;  // clamped to the model's last pose
  std::uint8_t translucency = 0;  // 2: 1/3, 3: 2/3, 4: 1/6 opaque, other: opaque
  bool distance_fade = false;  // fades out from 15 to 19 tiles from the camera
};
static_assert(sizeof(Billboard) == 52);

// An icon miniature over the overhead map and the radar.
struct MapStamp {
  std::uint32_t flags = 0;  // bit 0: contrasting halo
  std::array<float, 3> color = {};  // decides the halo's shade
  float halo_alpha = 0;
  float x = 0, z = 0;
  std::array<std::uint32_t, 2> size = {};  // pixels at marker scale 1
  std::array<float, 2> uv_pos = {};  // UI-atlas texels, top left
  std::array<float, 2> uv_size = {};  // UI-atlas texels
  std::array<float, 2> anchor = {};  // fractions of the size from the top left
  std::array<float, 2> offset = {};  // pixels at marker scale 1
  std::array<float, 4> tint = {};
};
static_assert(sizeof(MapStamp) == 84);

// A screen-space quad; also the instance of the UI shader.
struct UiQuad {
  std::array<float, 4> rect = {};  // x, y, w, h in window pixels
  std::array<float, 4> uv = {};  // u, v, w, h in UI-atlas texels; w 0: solid; w < 0: darkening mask
  std::array<float, 4> tint = {};
};
static_assert(sizeof(UiQuad) == 48);

// The UI pass blends in linear light. A colour meant to look like the sRGB value (r, g, b), each
// 0..1, enters it as `ui_colour`: each component made linear, alpha kept.
float srgb_to_linear(float c);
std::array<float, 4> ui_colour(float r, float g, float b, float a);

// One segment of a lightning ribbon; a bolt is a run of consecutive segments.
struct BoltSegment {
  float anchor_x = 0, anchor_z = 0;  // the bolt's wrap anchor
  std::array<float, 3> p0 = {};
  std::array<float, 3> p1 = {};
  float width = 0;  // ribbon half-width (tiles)
  float energy = 0;  // 0..1, 1 = return stroke
  float alpha = 0;  // 0..1 envelope
  float seed = 0;  // flicker phase
};
static_assert(sizeof(BoltSegment) == 48);

struct HealthBar {
  float x = 0, y = 0, z = 0;  // bottom centre
  float width = 0;  // tiles
  float fraction = 0;  // remaining life, clamped to 0..1 when drawn
};
static_assert(sizeof(HealthBar) == 20);

// A source of the Beyond-Sight mist on the overhead map.
struct SightEffector {
  float x = 0, z = 0;
  float radius = 0;  // below 0.5 acts as 0.5
  float strength = 0;  // peak density, clamped to 0..1
  bool trap = false;  // trap channel (red) or effector channel (blue)
};
static_assert(sizeof(SightEffector) == 20);

struct FireParticle {
  float x = 0, y = 0, z = 0;  // centre
  float half_width = 0, half_height = 0;
  float heat = 0;  // 1 white-hot core, 0 dark ember
  float alpha = 0;  // coverage
  float seed = 0;  // flicker phase
};
static_assert(sizeof(FireParticle) == 32);

// An objective mark on the radar and the book map.
struct MapDot {
  float x = 0, z = 0;
  bool target = false;  // the last target in list order is what the guide arrow points at
  bool highlight = false;  // yellow instead of red
};
static_assert(sizeof(MapDot) == 12);

// A dynamic light for night and cave levels.
struct PointLight {
  float x = 0, y = 0, z = 0;
  float intensity = 0;  // 1 = the original games' baseline spell light
};
static_assert(sizeof(PointLight) == 16);

constexpr std::size_t max_point_lights = 16;

// ---- Level inputs ----

// A level's terrain as the renderer reads it; borrowed for the duration of each call. Planes
// are 256 x 256 bytes, byte i = row * 256 + column; heights are per grid corner, 1 = 1/8 tile.
struct LevelTerrain {
  std::span<const std::uint8_t> type;       // terrain type per tile, 0 = water
  std::span<const std::uint8_t> height;     // corner heights
  std::span<const std::uint8_t> shade_lut;  // 64 rows of 256 palette indices
  std::optional<std::span<const std::uint8_t>> shading = std::nullopt;  // shade row per tile, 0..63 used
  // Palette indices, 256 texels wide, cells of 32 x 32 texels, 8 cells a row.
  std::optional<std::span<const std::uint8_t>> terrain_atlas = std::nullopt;
  // Bits 4-6 orient atlas textures; with a ceiling plane, bit 3 marks a cave cell.
  std::optional<std::span<const std::uint8_t>> angle = std::nullopt;
  std::optional<std::span<const std::uint8_t>> ceiling = std::nullopt;  // cave ceiling per corner
  std::span<const std::uint8_t> palette;      // 256 RGB triples
  std::span<const std::uint8_t> tile_colors;  // palette index of each terrain type's flat colour
  std::uint8_t water_waves = 0;               // 0 none, 1 the first game's, 2 the second game's
};

// A static mark of the level on the overhead map.
struct OverlayDot {
  float x = 0, y = 0;  // tiles; y runs along rows
  std::uint8_t color = 0;  // palette index
  std::uint8_t size = 0;  // side of the square in pixels
  std::optional<std::uint8_t> halo_color = std::nullopt;  // palette index; read by the marker dots only
};

// A tinted disc of the level on the overhead map.
struct OverlayArea {
  float x = 0, y = 0;
  float radius = 0;  // tiles
  std::uint8_t red = 0, green = 0, blue = 0;
};

struct MapOverlay {
  std::vector<OverlayDot> dots;
  std::vector<OverlayArea> areas;
};

}  // namespace ruv::render
