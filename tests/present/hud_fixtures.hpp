#pragma once
// Small atlases and quad views shared by the HUD layout tests.
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "present/text.hpp"
#include "present/ui_atlas.hpp"
#include "render/records.hpp"

namespace ruv::present::hud_test {

using Rect = std::array<float, 4>;
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Glyph of code c at (8c, 100), 5 x 10; the space 3 wide, 'A' 8 wide, '?' 7 wide, 'Z' absent.
inline UiAtlas font_atlas(float line_height = 12) {
  UiAtlas a;
  for (uint32_t i = 0; i < 129; ++i) a.glyphs.push_back({1, 8.0f * static_cast<float>(i), 100, 5, 10});
  a.glyphs[glyph_index(U' ')].width = 3;
  a.glyphs[glyph_index(U'A')].width = 8;
  a.glyphs[glyph_index(U'?')].width = 7;
  a.glyphs[glyph_index(U'Z')].present = 0;
  a.line_height = line_height;
  return a;
}

// `count` UI sprites, sprite n at (n, 2n) and 4 x 4 texels.
inline UiAtlas with_sprites(UiAtlas a, size_t count) {
  a.sprites.clear();
  for (uint32_t n = 0; n < count; ++n) a.sprites.push_back(SheetRect{1, n, 2 * n, 4, 4});
  return a;
}

inline std::vector<Rect> rects(const std::vector<render::UiQuad>& quads) {
  std::vector<Rect> out;
  for (const render::UiQuad& q : quads) out.push_back(q.rect);
  return out;
}

inline bool solid(const render::UiQuad& q) { return q.uv == Rect{0, 0, 0, 0}; }

}  // namespace ruv::present::hud_test

namespace ruv::present::hud_test {

// The quads sampling UI sprite n of an atlas made by with_sprites (its atlas origin is (n, 2n)).
inline std::vector<render::UiQuad> sprite_quads(const std::vector<render::UiQuad>& quads, uint32_t n) {
  std::vector<render::UiQuad> out;
  for (const render::UiQuad& q : quads)
    if (q.uv[0] == static_cast<float>(n) && q.uv[1] == static_cast<float>(2 * n) && q.uv[2] != 0) out.push_back(q);
  return out;
}

// The solid quads of one tint.
inline std::vector<Rect> solid_rects(const std::vector<render::UiQuad>& quads, const std::array<float, 4>& tint) {
  std::vector<Rect> out;
  for (const render::UiQuad& q : quads)
    if (solid(q) && q.tint == tint) out.push_back(q.rect);
  return out;
}

}  // namespace ruv::present::hud_test
