/*
 * Computes, on the CPU, the pixels and quads that make up two wrapping 256 x 256 maps. One group
 * of functions fills RGBA byte images: the sight field, and the map picture, which
 * `refresh_map_image` uploads to the GPU texture. The other turns stamps and guide lines into
 * `UiQuad` records appended to a caller's list. Level dots go either into the picture or into
 * `renderer.marker_dots`, with `map_dots_in_image` making that choice. Tile coordinates wrap at
 * the edges throughout, and float input is saturated or tested before it becomes an integer.
 */
#include "render/overhead_map.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"

namespace ruv::render {

namespace {

// Float to i32 by truncation toward zero, saturating; NaN gives 0.
std::int64_t saturating_i32(float value) {
  // Converting NaN or an out-of-range float to an integer is undefined in C++, so these cases are
  // handled before the cast. The largest float below 2147483648 still fits.
  if (std::isnan(value)) return 0;
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

// Float to u32 by truncation toward zero, saturating; negative values and NaN give 0.
std::uint32_t saturating_u32(float value) {
  // The negated comparison is also true for NaN, so it catches that along with zero and negative
  // values.
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// The remainder keeps the sign of its left operand, so the side is added before the second one: -1
// gives -1, then 255. `map_pixels` uses this as well, so `sight_field_side` and `map_side` must
// stay equal.
std::size_t wrap_index(std::int64_t value) {
  const auto side = static_cast<std::int64_t>(sight_field_side);
  return static_cast<std::size_t>(((value % side) + side) % side);
}

// Moves a channel the fraction t of the way to the target and drops the fraction: 100 towards 200
// at 0.75 gives 175.
std::uint8_t mix_channel(std::uint8_t old, std::uint8_t target, float t) {
  const float old_value = static_cast<float>(old);
  const float moved = old_value + (static_cast<float>(target) - old_value) * t;
  return static_cast<std::uint8_t>(std::clamp(moved, 0.0f, 255.0f));
}

// The overlay radius as drawn: at least 0.5; a NaN radius draws the smallest disc and one
// past 256 tiles draws as 256, a disc that already covers the whole map.
float area_radius(float radius) {
  // Clamping would let NaN through, and the caller casts the rounded-up radius to an integer.
  if (std::isnan(radius)) return 0.5f;
  return std::clamp(radius, 0.5f, 256.0f);
}

float srgb_to_linear(std::uint8_t byte) {
  const double v = byte / 255.0;
  return static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
}

// Weighs the channels by the Rec. 709 luma coefficients, so pure green (0.7152) counts as light
// and pure red (0.2126) as dark.
bool light_colour(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b > 0.5; }

// x mod 256 in [0, 256).
float wrap_period(float value) {
  float m = std::fmod(value, 256.0f);
  if (m < 0.0f) m += 256.0f;
  // Adding 256 to a tiny negative remainder can round to exactly 256, which would break the
  // half-open range.
  return m >= 256.0f ? 0.0f : m;
}

struct Rect {
  float min_x, min_y, max_x, max_y;
};

// The part of the quad at `pos` of size `size` inside `clip`, with its uv rectangle shrunk in
// proportion; nothing when that part is empty.
void append_clipped(std::vector<UiQuad>& out, const Rect& clip, std::array<float, 2> pos, std::array<float, 2> size,
                    const MapStamp& stamp, bool silhouette, const std::array<float, 4>& tint) {
  const float x0 = std::max(pos[0], clip.min_x);
  const float y0 = std::max(pos[1], clip.min_y);
  const float x1 = std::min(pos[0] + size[0], clip.max_x);
  const float y1 = std::min(pos[1] + size[1], clip.max_y);
  const float w = x1 - x0;
  const float h = y1 - y0;
  // Written as a negated test so that NaN sizes are dropped too; it also keeps the divisions below
  // from dividing by zero.
  if (!(w > 0.0f && h > 0.0f && size[0] > 0.0f && size[1] > 0.0f)) return;
  UiQuad quad;
  quad.rect = {x0, y0, w, h};
  const float uw = w / size[0] * stamp.uv_size[0];
  // With x 90, width 20 and a clip edge at 100, the uv starts halfway across the stamp and spans
  // half its width. A silhouette is marked only by the negative sign of its uv width; the uv start
  // is not moved to the opposite edge.
  quad.uv = {stamp.uv_pos[0] + (x0 - pos[0]) / size[0] * stamp.uv_size[0],
             stamp.uv_pos[1] + (y0 - pos[1]) / size[1] * stamp.uv_size[1], silhouette ? -uw : uw,
             h / size[1] * stamp.uv_size[1]};
  quad.tint = tint;
  out.push_back(quad);
}

}  // namespace

std::vector<std::uint8_t> sight_field_pixels(std::span<const SightEffector> effectors) {
  std::vector<std::uint8_t> field(sight_field_side * sight_field_side * 4, 0);
  for (const SightEffector& effector : effectors) {
    const float r = std::fmax(effector.radius, 0.5f);
    const float s = std::fmin(std::fmax(effector.strength, 0.0f), 1.0f);
    const std::size_t channel = effector.trap ? 0 : 2;
    // Past half the field every tile has been met at its nearest copy, where the density is
    // highest, so a huge radius costs no more than the whole field.
    const std::int64_t reach = std::min<std::int64_t>(saturating_i32(std::ceil(r + 1.5f)) + 1, 129);
    const std::int64_t row0 = saturating_i32(std::floor(effector.z));
    const std::int64_t column0 = saturating_i32(std::floor(effector.x));
    const float inner = 0.45f * r;
    for (std::int64_t i = -reach; i <= reach; ++i) {
      const std::int64_t t = row0 + i;
      const float dz = static_cast<float>(t) + 0.5f - effector.z;
      for (std::int64_t j = -reach; j <= reach; ++j) {
        const std::int64_t u = column0 + j;
        const float dx = static_cast<float>(u) + 0.5f - effector.x;
        // The fourth-power distance makes the shape a rounded square: one tile away on both axes
        // counts as about 1.19, not 1.41.
        const float d = std::pow(dx * dx * dx * dx + dz * dz * dz * dz, 0.25f);
        // Density is full up to 0.45 r and falls smoothly to zero at r + 1.5. For radius 10 the
        // fade runs from 4.5 to 11.5, so at distance 8 w is 0.5, v is half the strength, and full
        // strength stores 127.
        const float w = std::clamp((d - inner) / (r + 1.5f - inner), 0.0f, 1.0f);
        const float v = (1.0f - (3.0f - 2.0f * w) * w * w) * s;
        // Skips NaN as well, so an effector at a NaN position leaves the field untouched and the
        // cast below never sees NaN.
        if (!(v > 0.0f)) continue;
        const auto value = static_cast<std::uint8_t>(std::clamp(v * 255.0f, 0.0f, 255.0f));
        std::uint8_t& texel = field[(wrap_index(t) * sight_field_side + wrap_index(u)) * 4 + channel];
        texel = std::max(texel, value);
      }
    }
  }
  return field;
}

std::vector<std::uint8_t> map_pixels(const LevelTerrain& terrain, const MapOverlay& overlay, bool draw_dots,
                                     std::uint8_t b) {
  constexpr std::size_t tiles = map_side * map_side;
  // The shade table is 64 rows of 256 entries, which is why the row is capped at 63 below: 63 *
  // 256 + 255 is its last entry.
  RUV_ASSERT(terrain.type.size() == tiles && terrain.shade_lut.size() == 16384 && terrain.palette.size() == 768 &&
             terrain.tile_colors.size() == 256);
  RUV_ASSERT(!terrain.shading || terrain.shading->size() == tiles);
  const bool caves = terrain.angle && terrain.ceiling;
  RUV_ASSERT(!caves || terrain.angle->size() == tiles);
  const auto& palette = terrain.palette;
  std::vector<std::uint8_t> image(tiles * 4);
  for (std::size_t i = 0; i < tiles; ++i) {
    // Cave cells, those with bit 8 set in the angle plane, skip the shade table and keep palette
    // entry 0. The bit counts only when the level has a ceiling plane too.
    std::size_t index = 0;
    if (!(caves && ((*terrain.angle)[i] & 8) != 0)) {
      const std::size_t row = terrain.shading ? std::min<std::size_t>((*terrain.shading)[i], 63) : 32;
      index = terrain.shade_lut[row * 256 + terrain.tile_colors[terrain.type[i]]];
    }
    image[i * 4] = palette[index * 3];
    image[i * 4 + 1] = palette[index * 3 + 1];
    image[i * 4 + 2] = palette[index * 3 + 2];
    image[i * 4 + 3] = 255;
  }
  for (const OverlayArea& area : overlay.areas) {
    const float r = area_radius(area.radius);
    const auto e = static_cast<std::int64_t>(std::ceil(r));
    const std::int64_t cx = saturating_i32(area.x);
    const std::int64_t cy = saturating_i32(area.y);
    for (std::int64_t i = -e; i <= e; ++i) {
      for (std::int64_t j = -e; j <= e; ++j) {
        const float d = std::sqrt(static_cast<float>(i * i + j * j));
        if (!(d <= r + 0.5f)) continue;
        // The rim is tinted more strongly than the interior: for radius 5, tiles up to distance 4
        // mix at 0.3 and those beyond, up to 5.5, at 0.75. Areas mix over the result of earlier
        // ones, so their order matters.
        const float t = d > r - 1.0f ? 0.75f : 0.3f;
        std::uint8_t* pixel = &image[(wrap_index(cy + i) * map_side + wrap_index(cx + j)) * 4];
        pixel[0] = mix_channel(pixel[0], area.red, t);
        pixel[1] = mix_channel(pixel[1], area.green, t);
        pixel[2] = mix_channel(pixel[2], area.blue, t);
      }
    }
  }
  if (draw_dots) {
    // Wraps in a byte: b = 0 gives alpha 255 and b = 1 gives alpha 0.
    const auto alpha = static_cast<std::uint8_t>(b - 1);
    for (const OverlayDot& dot : overlay.dots) {
      // The position is the dot's first row and column, held to 0..255, with NaN becoming 255. The
      // dot itself may wrap: size 2 at row 255 covers rows 255 and 0.
      const std::size_t row0 = saturating_u32(std::fmin(dot.y, 255.0f));
      const std::size_t column0 = saturating_u32(std::fmin(dot.x, 255.0f));
      for (std::size_t i = 0; i < dot.size; ++i) {
        for (std::size_t j = 0; j < dot.size; ++j) {
          std::uint8_t* pixel = &image[(((row0 + i) % map_side) * map_side + (column0 + j) % map_side) * 4];
          pixel[0] = palette[dot.color * 3u];
          pixel[1] = palette[dot.color * 3u + 1];
          pixel[2] = palette[dot.color * 3u + 2];
          pixel[3] = alpha;
        }
      }
    }
  }
  return image;
}

std::vector<std::uint8_t> overhead_map_image(const LevelTerrain& terrain, const MapOverlay& overlay) {
  return map_pixels(terrain, overlay, true, 0);
}

std::vector<MarkerDot> build_marker_dots(std::span<const OverlayDot> dots, std::span<const std::uint8_t> palette) {
  RUV_ASSERT(palette.size() == 768);
  std::vector<MarkerDot> out;
  out.reserve(dots.size());
  for (const OverlayDot& dot : dots) {
    MarkerDot marker;
    for (std::size_t k = 0; k < 3; ++k) marker.color[k] = srgb_to_linear(palette[dot.color * 3u + k]);
    marker.x = dot.x;
    marker.y = dot.y;
    marker.size = static_cast<float>(dot.size);
    if (dot.halo_color) {
      const std::size_t at = *dot.halo_color * 3u;
      // Lightness is judged on the palette bytes as stored, not on linear values. The halo palette
      // entry only selects black (for a light entry) or white; its own colour is not used.
      const bool light = light_colour(palette[at] / 255.0, palette[at + 1] / 255.0, palette[at + 2] / 255.0);
      marker.halo = 1;
      marker.halo_color = light ? std::array<float, 3>{0, 0, 0} : std::array<float, 3>{1, 1, 1};
    }
    out.push_back(marker);
  }
  return out;
}

bool map_dots_in_image(const Renderer& renderer) {
  // The comparison is exact, so any other scale, however close to 1, moves the dots out of the
  // picture.
  return renderer.map_marker_scale == 1.0f && !renderer.autocontrasting_markers;
}

void refresh_map_image(Renderer& renderer, const LevelTerrain& terrain, const MapOverlay& overlay) {
  const bool in_image = map_dots_in_image(renderer);
  // Done before the early return, so the marker list is current even when there is no map texture.
  // Clearing it when the dots are in the picture keeps them from existing in both places.
  if (in_image) {
    renderer.marker_dots.clear();
  } else {
    renderer.marker_dots = build_marker_dots(overlay.dots, terrain.palette);
  }
  RendererGpu& gpu = *renderer.gpu;
  if (!gpu.overhead_map) return;
  // Passing 1 gives baked dot texels alpha 0 while the other texels have 255, so the two can be
  // told apart in the texture.
  const std::vector<std::uint8_t> image = map_pixels(terrain, overlay, in_image, 1);
  gpu::TextureWrite region;
  region.width = static_cast<std::uint32_t>(map_side);
  region.height = static_cast<std::uint32_t>(map_side);
  region.bytes_per_row = static_cast<std::uint32_t>(map_side * 4);
  gpu::write_texture(gpu.device, *gpu.overhead_map, region, image);
}

void project_map_stamps(std::vector<UiQuad>& out, std::span<const MapStamp> stamps, const StampView& view) {
  const auto [cx, cy] = view.centre;
  const auto [ex, ey] = view.half_size;
  const Rect clip{cx - ex, cy - ey, cx + ex, cy + ey};
  const float sn = std::sin(view.heading);
  const float cs = std::cos(view.heading);
  // Half the zoom, so that u and v run from -1 to 1 across the shorter side. At zoom 64 and
  // heading 0 on a square map, a stamp 16 tiles away in x gets u = 0.5.
  const float z = view.zoom / 2.0f;
  const float scale = view.marker_scale;
  for (const MapStamp& stamp : stamps) {
    const bool halo = (stamp.flags & 1) != 0;
    const float q = light_colour(stamp.color[0], stamp.color[1], stamp.color[2]) ? 0.0f : 1.0f;
    const float dx = wrap_period(stamp.x - view.camera_x);
    const float dz = wrap_period(stamp.z - view.camera_z);
    // Both offsets lie in [0, 256), so subtracting 256 gives the copy on the other side of the
    // camera. With the camera at 10 and a stamp at 250, dx is 240 and the near copy is at -16.
    // More than one copy can pass the tests below.
    const std::array<std::array<float, 2>, 4> candidates = {
        {{dx, dz}, {dx, dz - 256.0f}, {dx - 256.0f, dz}, {dx - 256.0f, dz - 256.0f}}};
    for (const auto& [cdx, cdz] : candidates) {
      float u = (cs * cdx + sn * cdz) / z;
      float v = (cs * cdz - sn * cdx) / z;
      if (view.aspect >= 1.0f) {
        u = u / view.aspect;
      } else {
        v = v * view.aspect;
      }
      // Tests the stamp's point, not its quad, which is clipped to the rectangle afterwards. The
      // negated form also rejects the NaN and infinite values that a zoom of 0 produces.
      if (!(std::fabs(u) <= 1.0f && std::fabs(v) <= 1.0f)) continue;
      if (view.round_clip && !(u * u + v * v <= 1.0f)) continue;
      const std::array<float, 2> size = {static_cast<float>(stamp.size[0]) * scale,
                                         static_cast<float>(stamp.size[1]) * scale};
      const std::array<float, 2> pos = {cx + u * ex - stamp.anchor[0] * size[0] + stamp.offset[0] * scale,
                                        cy + v * ey - stamp.anchor[1] * size[1] + stamp.offset[1] * scale};
      if (halo) {
        // The offsets are one pixel whatever the marker scale. Silhouettes are appended before the
        // stamp so that it comes after them in the list.
        constexpr std::array<std::array<float, 2>, 4> sides = {{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
        for (const auto& [ox, oy] : sides) {
          append_clipped(out, clip, {pos[0] + ox, pos[1] + oy}, size, stamp, true, {q, q, q, stamp.halo_alpha});
        }
      }
      append_clipped(out, clip, pos, size, stamp, false, stamp.tint);
    }
  }
}

void dot_guide_segment(const GuideDots& context, std::array<float, 2> start, std::array<float, 2> end) {
  // Rotates the point and flips y, so a positive second coordinate moves up the screen when the
  // rotation is zero.
  const auto map = [&](std::array<float, 2> p) {
    return std::array<float, 2>{context.origin_x + p[0] * context.cos_term - p[1] * context.sin_term,
                                context.origin_y - p[0] * context.sin_term - p[1] * context.cos_term};
  };
  const std::array<float, 2> a = map(start);
  const std::array<float, 2> b = map(end);
  const std::array<float, 2> d = {b[0] - a[0], b[1] - a[1]};
  const float length = std::max(std::hypot(d[0], d[1]), 1.0f);
  const float n = std::ceil(length / context.dot_size);
  // Must come before the cast: a dot size of 0 makes n infinite and a negative one makes it
  // non-positive, and both end here.
  if (!(n >= 1.0f && n <= max_guide_dots) || !std::isfinite(length)) return;
  const auto count = static_cast<std::uint32_t>(n);
  // Length 10 with dot size 4 gives n = 3 and four dots 3.33 pixels apart. Rounding n up keeps the
  // spacing no larger than a dot.
  for (std::uint32_t k = 0; k <= count; ++k) {
    const float f = static_cast<float>(k) / n;
    UiQuad quad;
    quad.rect = {a[0] + f * d[0], a[1] + f * d[1], context.dot_size, context.dot_size};
    quad.uv = {0, 0, 0, 0};
    quad.tint = context.color;
    context.out->push_back(quad);
  }
}

}  // namespace ruv::render
