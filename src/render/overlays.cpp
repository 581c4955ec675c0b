/*
 * Turns the camera and the frame's marker lists into coloured rectangles in window pixels and
 * uploads them with the map's uniforms. upload_overlays drives it: map_view fixes the map
 * rectangle and scale for the current screen, and the resulting MapView feeds both the uniforms
 * and build_marker_quads. The append helpers take camera-relative tile offsets, pass them through
 * project_to_map and push quads onto one shared vector, whose order is the drawing order. The quad
 * counts go back to the caller, while buffers and the marker layer stay in the renderer's GPU
 * state and are reused between frames.
 */
#include "render/overlays.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "render/draw_order.hpp"
#include "render/overhead_map.hpp"
#include "render/renderer_gpu.hpp"

namespace ruv::render {

namespace {

constexpr std::array<float, 4> guide_colour = {1, 1, 0.95f, 0.8f};
// Mark and highlight tints need alpha 1: the four edge strips of a mark overlap at its corners,
// and a translucent tint would blend twice there.
constexpr std::array<float, 4> mark_colour = {1, 0.15f, 0.15f, 1};
constexpr std::array<float, 4> highlight_colour = {1, 1, 0.15f, 1};
constexpr std::array<float, 4> arrow_colour = {1, 0.1f, 0.1f, 1};

// A solid quad of the rectangle [x0, x1] x [y0, y1] clipped to the map; dropped
// when empty.
void append_solid(std::vector<UiQuad> &out, const MapView &view, float x0, float y0, float x1, float y1,
                  std::array<float, 4> colour) {
  // Clipping is to the bounding rectangle even on the round radar, so a marker near the rim can
  // reach past the circle.
  x0 = std::max(x0, view.cx - view.ex);
  y0 = std::max(y0, view.cy - view.ey);
  x1 = std::min(x1, view.cx + view.ex);
  y1 = std::min(y1, view.cy + view.ey);
  // Written as a negated test so that a NaN coordinate is dropped as well as an empty rectangle.
  if (!(x1 > x0 && y1 > y0)) return;
  // The uv stays zero, and a uv width of 0 is what marks a quad as solid.
  UiQuad quad;
  quad.rect = {x0, y0, x1 - x0, y1 - y0};
  quad.tint = colour;
  out.push_back(quad);
}

void append_centred(std::vector<UiQuad> &out, const MapView &view, std::array<float, 2> p, float side,
                    std::array<float, 4> colour) {
  const float h = side / 2.0f;
  append_solid(out, view, p[0] - h, p[1] - h, p[0] + h, p[1] + h, colour);
}

// Remainder in 0..256 for either sign: fmod keeps the sign of its argument, so -3 stays -3 and
// becomes 253 here.
float positive_mod(float v) {
  float m = std::fmod(v, 256.0f);
  if (m < 0) m += 256.0f;
  return m;
}

// Takes map coordinates where the edges lie at -1 and 1. The round map also cuts the corners, so
// (0.8, 0.8) is on a square map but off the radar.
bool on_the_map(const MapView &view, float u, float v) {
  if (!(std::fabs(u) <= 1.0f && std::fabs(v) <= 1.0f)) return false;
  return !view.round || u * u + v * v <= 1.0f;
}

void append_map_dots(std::vector<UiQuad> &out, const Renderer &renderer, const MapView &view) {
  // Pixels per unit of dot size. A radar 256 pixels wide with a dot_base of 128 and marker scale 1
  // gives 2, so a dot of size 3 is 6 pixels wide.
  const float side = 2.0f * std::min(view.ex, view.ey) * renderer.map_marker_scale / view.dot_base;
  for (const MarkerDot &dot : renderer.marker_dots) {
    const float dx = positive_mod(dot.x - view.camera_x);
    const float dz = positive_mod(dot.y - view.camera_z);
    // The dot's four nearest wrapped copies. With the camera at x 10 and a dot at 250, dx is 240
    // and the other copy lies at -16. Each copy on the map is drawn, so a map showing more than
    // one world width can repeat a dot.
    const std::array<std::array<float, 2>, 4> candidates = {
        {{dx, dz}, {dx, dz - 256.0f}, {dx - 256.0f, dz}, {dx - 256.0f, dz - 256.0f}}};
    const float dot_side = dot.size * side;
    for (const auto &[cdx, cdz] : candidates) {
      const auto p = project_to_map(view, cdx, cdz, true);
      if (!p) continue;
      // The halo is pushed before its dot so that the dot covers its middle, leaving a rim one
      // pixel wide on each side whatever the marker scale.
      if (renderer.autocontrasting_markers && (dot.halo & 1u) != 0) {
        append_centred(out, view, *p, dot_side + 2.0f,
                       {dot.halo_color[0], dot.halo_color[1], dot.halo_color[2], dot.halo_alpha});
      }
      if (dot_side > 0) append_centred(out, view, *p, dot_side, {dot.color[0], dot.color[1], dot.color[2], dot.alpha});
    }
  }
}

void append_stamps(std::vector<UiQuad> &out, const Renderer &renderer, const MapView &view) {
  StampView stamps;
  stamps.centre = {view.cx, view.cy};
  stamps.half_size = {view.ex, view.ey};
  stamps.camera_x = view.camera_x;
  stamps.camera_z = view.camera_z;
  stamps.heading = view.heading;
  stamps.zoom = view.zoom;
  stamps.round_clip = view.round;
  stamps.aspect = view.aspect;
  stamps.marker_scale = renderer.map_marker_scale * view.unit;
  if (renderer.autocontrasting_markers) {
    project_map_stamps(out, renderer.map_stamps, stamps);
    return;
  }
  // Without contrasting markers the halo flags are cleared on a copy, because the renderer's own
  // list is const here and must keep them for later frames.
  std::vector<MapStamp> plain = renderer.map_stamps;
  for (MapStamp &stamp : plain) stamp.flags = 0;
  project_map_stamps(out, plain, stamps);
}

// Objective marks; returns the offset of the arrow's target, the last marked
// one.
std::optional<std::array<float, 2>> append_marks(std::vector<UiQuad> &out, const Renderer &renderer,
                                                 const MapView &view) {
  std::optional<std::array<float, 2>> target;
  // Marks show on one blink count in four.
  const bool shown = (renderer.map_dot_blink & 3u) == 0;
  const float h = std::max(1.5f * view.unit, 1.5f);
  const float t = std::max(view.unit, 1.0f);
  for (const MapDot &mark : renderer.map_dots) {
    const float dx = wrap_offset(mark.x - view.camera_x);
    const float dz = wrap_offset(mark.z - view.camera_z);
    // Recorded before the blink and on-map tests, so the arrow still gets its target when the mark
    // itself is not drawn. A later target replaces an earlier one.
    if (mark.target) target = std::array<float, 2>{dx, dz};
    if (!shown) continue;
    const auto p = project_to_map(view, dx, dz, true);
    if (!p) continue;
    const std::array<float, 4> colour = mark.highlight ? highlight_colour : mark_colour;
    // A hollow square made of four strips. At unit 2, h is 3 and t is 2, giving a 6 pixel square
    // with a 2 pixel hole.
    const float left = (*p)[0] - h, top = (*p)[1] - h, right = (*p)[0] + h, bottom = (*p)[1] + h;
    append_solid(out, view, left, top, left + t, bottom, colour);
    append_solid(out, view, right - t, top, right, bottom, colour);
    append_solid(out, view, left, top, right, top + t, colour);
    append_solid(out, view, left, bottom - t, right, bottom, colour);
  }
  return target;
}

void append_arrow(std::vector<UiQuad> &out, const Renderer &renderer, const MapView &view,
                  std::array<float, 2> target) {
  const std::uint32_t blink = renderer.map_dot_blink;
  // The arrow is off for 64 counts, then for the next 64 it alternates in steps of six: counts 66
  // to 71 draw it (66 / 6 = 11, odd), 72 to 77 do not.
  if ((blink & 64u) == 0 || (blink / 6u) % 2u == 0) return;
  const float length = std::hypot(target[0], target[1]);
  if (!(length > 0.01f)) return;
  // The tip stops 2 tiles short of the target and at most 60 tiles from the camera. An offset of
  // (30, 40) has length 50, so r is 48 and the tip sits at (28.8, 38.4).
  const float r = std::clamp(length - 2.0f, 0.0f, 60.0f);
  // With on_map false project_to_map returns a value for any offset, which is why both results are
  // dereferenced unchecked.
  const auto tip = project_to_map(view, target[0] / length * r, target[1] / length * r, false);
  const auto goal = project_to_map(view, target[0], target[1], false);
  // The direction is taken between projected pixels rather than tile offsets, so it already
  // includes the map's rotation.
  std::array<float, 2> dir = {(*goal)[0] - (*tip)[0], (*goal)[1] - (*tip)[1]};
  if (std::hypot(dir[0], dir[1]) < 0.01f) dir = {(*goal)[0] - view.cx, (*goal)[1] - view.cy};
  const float dir_length = std::max(std::hypot(dir[0], dir[1]), 0.01f);
  dir = {dir[0] / dir_length, dir[1] / dir_length};
  // dot_guide_segment maps (across, back) to origin + (a cos - b sin, -a sin -
  // b cos): with sin = dir.x and cos = dir.y, "back" runs away from the target.
  GuideDots dots;
  dots.origin_x = (*tip)[0];
  dots.origin_y = (*tip)[1];
  dots.cos_term = dir[1];
  dots.sin_term = dir[0];
  dots.dot_size = std::max(view.unit, 1.0f);
  dots.out = &out;
  dots.color = arrow_colour;
  // Pairs of (across, back) in base pixels, starting at the tip. With the target to the right, dir
  // is (1, 0) and the tail's back of 23 lands 23 units left of the tip.
  constexpr std::array<std::array<float, 2>, 7> outline = {
      {{0, 0}, {9, 13}, {4, 13}, {4, 23}, {-4, 23}, {-4, 13}, {-9, 13}}};
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const auto &a = outline[i];
    // The modulo joins the last corner back to the tip and closes the outline.
    const auto &b = outline[(i + 1) % outline.size()];
    dot_guide_segment(dots, {a[0] * view.unit, a[1] * view.unit}, {b[0] * view.unit, b[1] * view.unit});
  }
}

}  // namespace

MapView map_view(const Renderer &renderer, const Camera &camera, const FrameGeometry &frame) {
  MapView view;
  view.heading = camera.yaw;
  view.camera_x = camera.x;
  view.camera_z = camera.z;
  const float s = frame.ui_scale;
  if (!renderer.book_screen) {
    // The radar is a circle in the top left corner, 128 base pixels across but never larger than
    // the window's shorter side. Unit follows the clamped size, so marker art shrinks with it.
    const float d = std::min(128.0f * s, std::min(frame.width, frame.height));
    view.round = true;
    view.cx = view.cy = view.ex = view.ey = d / 2.0f;
    view.aspect = 1;
    view.zoom = renderer.radar_zoom;
    view.unit = d / 128.0f;
    view.dot_base = 128;
    return view;
  }
  // The book map fills the top left, leaving 256 base pixels free at the right and the panel's
  // height at the bottom.
  const float x1 = frame.width - 256.0f * s;
  const float y1 = frame.height - frame.panel * s;
  const float a = x1 / y1;
  view.cx = view.ex = x1 / 2.0f;
  view.cy = view.ey = y1 / 2.0f;
  view.aspect = a;
  const float f = renderer.book_map_zoom;
  // Zoom counts tiles across the shorter side. With the tall panel the factor a on narrow maps
  // keeps the map's height at 318.75 * f tiles for any aspect: at a = 0.8 the width spans 255 * f,
  // and 255 / 0.8 is 318.75.
  view.zoom = !renderer.tall_panel ? 256.0f * f : a >= 1 ? 318.75f * f : 318.75f * a * f;
  view.unit = s;
  // Leaves out book_map_zoom, so zooming the book map does not resize its dots.
  view.dot_base = renderer.tall_panel ? 318.75f * std::min(a, 1.0f) : 256.0f;
  return view;
}

MapGlobals map_globals(const Renderer &renderer, const Camera &camera, const MapView &view,
                       const FrameGeometry &frame) {
  MapGlobals g{};
  const float w = frame.width, h = frame.height;
  g.fx = {renderer.sight_ripple_strength, renderer.sight_ripple_clock, renderer.greyscale, 0};
  if (view.round) {
    const float d = 2.0f * view.ex;
    // Clip-space centre and half-size of the map, with y flipped because pixels count downwards. A
    // radar of 256 pixels in a 1280 pixel window gets centre -0.8 and half-width 0.2, spanning -1
    // to -0.6.
    g.rect = {-1.0f + d / w, 1.0f - d / h, d / w, d / h};
    g.player = {camera.x, camera.z, camera.yaw, renderer.radar_zoom};
    g.mode = {1, 1, renderer.hud_alpha, 256};
  } else {
    const float x0 = 2.0f * view.ex, y1 = 2.0f * view.ey;
    g.rect = {-1.0f + x0 / w, 1.0f - y1 / h, x0 / w, y1 / h};
    g.player = {camera.x, camera.z, camera.yaw, view.zoom};
    g.mode = {0, view.aspect, 1, 256};
  }
  return g;
}

std::optional<std::array<float, 2>> project_to_map(const MapView &view, float dx, float dz, bool on_map) {
  const float c = std::cos(view.heading);
  const float sn = std::sin(view.heading);
  const float half = view.zoom / 2.0f;
  // Rotates the offset so that the view direction points up the map: at yaw 0 an offset of (0,
  // -10) gives a negative v, above the centre.
  float u = (c * dx + sn * dz) / half;
  float v = (c * dz - sn * dx) / half;
  // The longer side shows proportionally more tiles. At zoom 32 and aspect 2, an offset of 16
  // tiles reaches the top or bottom edge but only half way to the side.
  if (view.aspect >= 1.0f) {
    u = u / view.aspect;
  } else {
    v = v * view.aspect;
  }
  if (on_map && !on_the_map(view, u, v)) return std::nullopt;
  return std::array<float, 2>{view.cx + u * view.ex, view.cy + v * view.ey};
}

void project_guide_path(std::vector<UiQuad> &out, const MapView &view, const std::optional<GuidePath> &path) {
  if (!path || !(view.unit > 0)) return;
  const auto a =
      project_to_map(view, wrap_offset(path->from_x - view.camera_x), wrap_offset(path->from_z - view.camera_z), false);
  const auto b =
      project_to_map(view, wrap_offset(path->to_x - view.camera_x), wrap_offset(path->to_z - view.camera_z), false);
  const std::array<float, 2> d = {(*b)[0] - (*a)[0], (*b)[1] - (*a)[1]};
  const float length = std::hypot(d[0], d[1]);
  // Also keeps the divisions by length below away from zero.
  if (!(length >= 1.0f)) return;
  const float side = std::max(view.unit, 1.0f);
  // The first dot lies 4 to 7 units along the line, so the dots creep towards the far end as phase
  // counts up. When phase wraps from 3 to 0 the dots fall in step again, since they are 4 units
  // apart. At unit 2, phase 5 starts at 10, then 18, 26.
  float t = static_cast<float>((path->phase & 3u) | 4u) * view.unit;
  for (double placed = 0; t <= length && placed < max_guide_dots; t += 4.0f * view.unit, ++placed) {
    const std::array<float, 2> p = {(*a)[0] + d[0] * t / length, (*a)[1] + d[1] * t / length};
    // The line ends at the first dot off the map; a path whose first dot is outside draws nothing.
    if (!on_the_map(view, (p[0] - view.cx) / view.ex, (p[1] - view.cy) / view.ey)) break;
    UiQuad quad;
    // Here p is the top left corner, not the centre, and the quad is not clipped to the map.
    quad.rect = {p[0], p[1], side, side};
    quad.tint = guide_colour;
    out.push_back(quad);
  }
}

std::vector<UiQuad> build_marker_quads(const Renderer &renderer, const MapView &view) {
  std::vector<UiQuad> out;
  // Later quads cover earlier ones, so reordering these calls changes which markers stay visible
  // where they overlap.
  append_map_dots(out, renderer, view);
  append_stamps(out, renderer, view);
  project_guide_path(out, view, renderer.guide_path);
  const auto target = append_marks(out, renderer, view);
  if (target) append_arrow(out, renderer, view, *target);
  return out;
}

OverlayCounts upload_overlays(Renderer &renderer, const Camera &camera, const FrameGeometry &frame) {
  RendererGpu &gpu = *renderer.gpu;
  const MapView view = map_view(renderer, camera, frame);
  const MapGlobals globals = map_globals(renderer, camera, view, frame);
  gpu::write_buffer_value(gpu.device, renderer.book_screen ? *gpu.uniforms.map_globals : *gpu.uniforms.minimap_globals,
                          0, globals);
  const std::vector<UiQuad> markers = build_marker_quads(renderer, view);
  OverlayCounts counts{static_cast<std::uint32_t>(renderer.ui_quads.size()),
                       static_cast<std::uint32_t>(markers.size())};
  // Summed in 64 bits so that the byte size cannot wrap.
  const std::uint64_t total = std::uint64_t{counts.ui} + counts.markers;
  if (total != 0) {
    gpu::write_buffer_value(gpu.device, *gpu.uniforms.ui_globals, 0, UiGlobals{{frame.width, frame.height, 0, 0}});
    const std::uint64_t bytes = total * sizeof(UiQuad);
    if (gpu.ui_quads == nullptr || gpu.ui_quads->desc.size < bytes) {
      // The buffer only grows, to a power of two: 100 quads need 4800 bytes and get 8192, room for
      // 170. Replacing it loses the old contents, which is harmless as both lists are written in
      // full below.
      gpu.ui_quads = gpu::create_buffer(
          gpu.device, {"ui quads", std::bit_ceil(bytes), gpu::buffer_usage::vertex | gpu::buffer_usage::copy_dst});
    }
    const std::span<const std::byte> ui = std::as_bytes(std::span(renderer.ui_quads));
    const std::span<const std::byte> marks = std::as_bytes(std::span(markers));
    // Markers come first on the book screen and last in flight, so an instance offset into this
    // buffer depends on the screen as well as on the counts.
    const auto &first = renderer.book_screen ? marks : ui;
    const auto &second = renderer.book_screen ? ui : marks;
    if (!first.empty()) gpu::write_buffer(gpu.device, *gpu.ui_quads, 0, first);
    if (!second.empty()) gpu::write_buffer(gpu.device, *gpu.ui_quads, first.size(), second);
  }
  if (!renderer.book_screen && counts.markers > 0) {
    const Extent size{static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height)};
    if (gpu.marker_layer == nullptr || gpu.marker_layer_size != size) {
      gpu::TextureDesc desc;
      desc.label = "marker layer";
      desc.width = std::max(size.width, 1u);
      desc.height = std::max(size.height, 1u);
      // Must equal the colour format the marker layer pipeline was built with.
      desc.format = gpu.color_format;
      desc.usage = gpu::texture_usage::texture_binding | gpu::texture_usage::render_attachment;
      gpu.marker_layer = gpu::create_texture(gpu.device, desc);
      // The bind group refers to the texture, so it has to be remade whenever the layer is.
      gpu.marker_layer_group =
          gpu::create_bind_group(gpu.device, "marker composite", gpu.layouts.group(GroupLayoutId::MarkerComposite),
                                 {{0, gpu::BufferBinding{gpu.uniforms.marker_globals}}, {1, gpu.marker_layer}});
      // Stores the unclamped size; storing the clamped one would make a zero-sized frame recreate
      // the layer each time.
      gpu.marker_layer_size = size;
    }
    const float d = 2.0f * view.ex;
    LayerGlobals layer{};
    layer.rect = {0, 0, d, d};
    layer.screen = {frame.width, frame.height, 0, 0};
    layer.fx = {renderer.hud_alpha, 1.0f - renderer.end_fade, renderer.greyscale, 0};
    gpu::write_buffer_value(gpu.device, *gpu.uniforms.marker_globals, 0, layer);
  }
  return counts;
}

}  // namespace ruv::render
