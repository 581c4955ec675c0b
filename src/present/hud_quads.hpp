#pragma once
// The few quad shapes every HUD layout builds: rectangles snapped at both corners, solid or
// sampling a UI sprite, and the guards its arithmetic needs against a degenerate window.
#include <array>
#include <cstdint>
#include <vector>

#include "present/hud_frame.hpp"
#include "present/ui_atlas.hpp"
#include "render/records.hpp"

namespace ruv::present {

using Tint = std::array<float, 4>;
inline constexpr Tint kOpaqueWhite = {1, 1, 1, 1};

// v, or `least` when v is below it or not a number: max(v, least) where NaN takes the lower bound.
inline float at_least(float v, float least) { return v >= least ? v : least; }
// v brought into 0..1; NaN stays NaN, so every comparison made with it fails.
inline float clamp_unit(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The quad whose exact corners are (x0, y0) and (x1, y1), each snapped.
inline render::UiQuad corner_quad(float x0, float y0, float x1, float y1, const std::array<float, 4>& uv,
                                  const Tint& tint) {
  const float left = snap(x0), top = snap(y0);
  return render::UiQuad{{left, top, snap(x1) - left, snap(y1) - top}, uv, tint};
}
inline render::UiQuad solid_quad(float x0, float y0, float x1, float y1, const Tint& tint) {
  return corner_quad(x0, y0, x1, y1, {0, 0, 0, 0}, tint);
}

// UI sprite n's atlas rectangle (the caller has checked ui_sprite_usable).
inline std::array<float, 4> sprite_uv(const UiAtlas& atlas, uint64_t n) {
  const SheetRect& r = atlas.sprites[static_cast<size_t>(n)];
  return {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
          static_cast<float>(r.height)};
}
inline float sprite_width(const UiAtlas& atlas, uint64_t n) {
  return static_cast<float>(atlas.sprites[static_cast<size_t>(n)].width);
}
inline float sprite_height(const UiAtlas& atlas, uint64_t n) {
  return static_cast<float>(atlas.sprites[static_cast<size_t>(n)].height);
}

// UI sprite n at (x, y) at its natural size times s; nothing when it is not usable.
inline void push_sprite(std::vector<render::UiQuad>& out, const UiAtlas& atlas, uint64_t n, float x, float y,
                        float s, const Tint& tint = kOpaqueWhite) {
  if (!ui_sprite_usable(atlas, n)) return;
  out.push_back(corner_quad(x, y, x + sprite_width(atlas, n) * s, y + sprite_height(atlas, n) * s,
                            sprite_uv(atlas, n), tint));
}
// UI sprite n stretched over (x0, y0)-(x1, y1); nothing when it is not usable.
inline void push_stretched(std::vector<render::UiQuad>& out, const UiAtlas& atlas, uint64_t n, float x0, float y0,
                           float x1, float y1, const Tint& tint = kOpaqueWhite) {
  if (!ui_sprite_usable(atlas, n)) return;
  out.push_back(corner_quad(x0, y0, x1, y1, sprite_uv(atlas, n), tint));
}

// Four solid strips `px` window pixels thick just inside (x0, y0)-(x1, y1): top, bottom, left,
// right.
inline void push_outline(std::vector<render::UiQuad>& out, float x0, float y0, float x1, float y1, float px,
                         const Tint& tint) {
  out.push_back(solid_quad(x0, y0, x1, y0 + px, tint));
  out.push_back(solid_quad(x0, y1 - px, x1, y1, tint));
  out.push_back(solid_quad(x0, y0, x0 + px, y1, tint));
  out.push_back(solid_quad(x1 - px, y0, x1, y1, tint));
}

}  // namespace ruv::present
