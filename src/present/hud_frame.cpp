/*
 * Carries layouts from the 640 x 480 reference frame to whole window pixels. hud_scale gives the
 * factor, snapping rounds corners rather than sizes, and ui_sprite_usable guards the atlas lookups
 * made for the anchor and the pointer. Clipping works afterwards on a finished quad list and edits
 * it in place.
 */
#include "present/hud_frame.hpp"

#include <cmath>

namespace ruv::present {

float hud_scale(float window_width, float window_height) {
  const float across = window_width / 640.0f;
  const float down = window_height / 480.0f;
  // A comparison with NaN is false and picks `across`, so the next two lines put the valid ratio
  // back. A 1280 x 720 window has ratios 2 and 1.5 and gets 1.5.
  float least = down < across ? down : across;
  if (std::isnan(across)) least = down;
  if (std::isnan(down)) least = across;
  return std::isnan(least) ? across : least;
}

float snap(float v) { return std::round(v); }

std::array<float, 4> snapped_rect(float x, float y, float w, float h) {
  const float left = snap(x), top = snap(y);
  // The size is the distance between rounded corners: x = 0.4 and w = 1.2 give left 0 and width 2,
  // where rounding w alone would give 1.
  return {left, top, snap(x + w) - left, snap(y + h) - top};
}

bool ui_sprite_usable(const UiAtlas& atlas, uint64_t n) {
  if (n >= atlas.sprites.size()) return false;
  const SheetRect& r = atlas.sprites[static_cast<size_t>(n)];
  return r.present != 0 && r.width != 0 && r.height != 0;
}

std::pair<float, float> hud_anchor_point(const UiAtlas& atlas) {
  if (atlas.sprites.size() <= 40) return {132.0f, 49.0f};
  const bool backdrop = ui_sprite_usable(atlas, 40);
  const float x = backdrop ? static_cast<float>(atlas.sprites[40].width) + 8.0f : 132.0f;
  float y = 49.0f;
  // Sprite 41 affects only y; x still comes from sprite 40. With 40 usable at 100 x 60 and 41 not
  // usable, the point is (108, 64).
  if (atlas.sprites.size() > 41 && ui_sprite_usable(atlas, 41))
    y = static_cast<float>(atlas.sprites[41].height) + 4.0f;
  else if (backdrop)
    y = static_cast<float>(atlas.sprites[40].height) + 4.0f;
  return {x, y};
}

std::optional<render::UiQuad> pointer_sprite_quad(const UiAtlas& atlas, float x, float y, float scale, uint32_t n) {
  // Added in 64 bits, so a large n cannot wrap round to a valid sprite.
  const uint64_t sprite = uint64_t{atlas.pointer_base} + n;
  if (atlas.pointer_base == 0 || !ui_sprite_usable(atlas, sprite)) return std::nullopt;
  const SheetRect& r = atlas.sprites[static_cast<size_t>(sprite)];
  const auto w = static_cast<float>(r.width), h = static_cast<float>(r.height);
  render::UiQuad quad;
  quad.rect = snapped_rect(x, y, w * scale, h * scale);
  quad.uv = {static_cast<float>(r.x), static_cast<float>(r.y), w, h};
  quad.tint = {1, 1, 1, 1};
  return quad;
}

std::vector<render::UiQuad> hud_aux_quads_b(const UiAtlas& atlas, float window_width, float window_height) {
  const float s = hud_scale(window_width, window_height);
  std::vector<render::UiQuad> quads;
  quads.reserve(24);
  float row_top = 0;
  for (size_t row = 0; row < 4; ++row) {
    float left = 0;
    float last_height = 0;
    for (size_t col = 0; col < 6; ++col) {
      // Numbering starts at 1: row 1, column 0 is sprite 7.
      const size_t n = 6 * row + col + 1;
      if (n >= atlas.web_sprites.size() || atlas.web_sprites[n].present == 0) return quads;
      const SheetRectF& piece = atlas.web_sprites[n];
      // Offsets add up unscaled and are snapped only here, so rounding errors do not build up
      // along a row.
      const float x = snap(s * left), y = snap(s * row_top);
      render::UiQuad quad;
      quad.rect = {x, y, snap(s * left + s * piece.width) - x, snap(s * row_top + s * piece.height) - y};
      quad.uv = {piece.x, piece.y, piece.width, piece.height};
      quad.tint = {1, 1, 1, 1};
      quads.push_back(quad);
      left += piece.width;
      last_height = piece.height;
    }
    // The next row starts below the height of this row's sixth piece.
    row_top += last_height;
  }
  return quads;
}

void clip_quads_to_rect(std::vector<render::UiQuad>& quads, float width, float height) {
  size_t kept = 0;
  for (const render::UiQuad& quad : quads) {
    const auto [x, y, w, h] = quad.rect;
    // Written as !(w > 0) so that NaN sizes are dropped too.
    if (!(w > 0) || !(h > 0) || x >= width || y >= height || x + w <= 0 || y + h <= 0) continue;
    const float x0 = x < 0 ? 0.0f : x;
    const float y0 = y < 0 ? 0.0f : y;
    const float x1 = width < x + w ? width : x + w;
    const float y1 = height < y + h ? height : y + h;
    // Atlas units per window pixel, taken before the write below, because `out` may be the very
    // quad being read.
    const float kx = quad.uv[2] / w, ky = quad.uv[3] / h;
    render::UiQuad& out = quads[kept++];
    out = quad;
    // A mask's atlas width is negative; its origin still moves into the icon.
    out.uv[0] = quad.uv[0] + (x0 - x) * std::fabs(kx);
    out.uv[1] = quad.uv[1] + (y0 - y) * ky;
    // A quad at x = -10, 40 wide with atlas width 20, has kx 0.5: its origin moves in by 5 and its
    // atlas width becomes 15.
    out.uv[2] = (x1 - x0) * kx;
    out.uv[3] = (y1 - y0) * ky;
    out.rect = {x0, y0, x1 - x0, y1 - y0};
  }
  quads.resize(kept);
}

}  // namespace ruv::present
