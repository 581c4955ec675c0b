/*
 * Lays out a kill table as quads, with a leading column for name and mana. The wizards present are
 * first packed into a list of their numbers, and that one list orders both rows and columns. Each
 * cell is then emitted as background, inset fill and, where it has any, text, so later quads
 * belong on top of earlier ones. The palette index lookup is separate and shares no state with the
 * layout.
 */
#include "present/wizard_table.hpp"

#include <string>

#include "present/text.hpp"

namespace ruv::present {
namespace {

// The count in decimal, zero-padded to at least three digits.
std::string three_digits(uint16_t count) {
  std::string text = std::to_string(count);
  // Pads but does not cut: 7 becomes "007", 1234 stays "1234".
  return text.size() < 3 ? std::string(3 - text.size(), '0') + text : text;
}

}  // namespace

std::array<uint8_t, 16> wizard_colour_indices(sim::GameId game, uint8_t palette_variant) {
  if (game != sim::GameId::vn2)
    return {183, 113, 125, 122, 157, 154, 7, 90, 29, 27, 221, 218, 60, 57, 16, 14};
  if (palette_variant == 0) return {96, 100, 123, 119, 28, 24, 91, 87, 154, 151, 219, 216, 118, 160, 61, 58};
  std::array<uint8_t, 16> other = {164, 170, 119, 125, 192, 198, 88, 93, 151, 157, 215, 221, 105, 98, 201, 207};
  // Variant 2 differs from the other non-zero variants only in wizard 0's pair.
  if (palette_variant == 2) other[0] = 224, other[1] = 88;
  return other;
}

std::vector<render::UiQuad> hud_wizard_table_quads(const UiAtlas& atlas,
                                                   const std::array<std::optional<WizardTableRow>, 8>& rows, bool vn2,
                                                   float window_width, float window_height) {
  std::vector<render::UiQuad> out;
  // Ascending wizard numbers without gaps: wizards 0, 2 and 5 give a 3 x 3 table.
  std::vector<size_t> present;
  for (size_t w = 0; w < rows.size(); ++w)
    if (rows[w]) present.push_back(w);
  if (present.empty()) return out;

  const float s = hud_scale(window_width, window_height);
  const size_t sprites = atlas.sprites.size();
  const bool name_sprite = sprites >= 86 && ui_sprite_usable(atlas, 85);
  const bool number_sprite = sprites > 86 && ui_sprite_usable(atlas, 86);
  const float nw = name_sprite ? sprite_width(atlas, 85) : 104.0f;
  const float nh = name_sprite ? sprite_height(atlas, 85) : 38.0f;
  const float cw = number_sprite ? sprite_width(atlas, 86) : 36.0f;
  const float ch = number_sprite ? sprite_height(atlas, 86) : 38.0f;
  const auto n = static_cast<float>(present.size());
  const float fw = vn2 ? cw : nw;
  // fw enters only this centring; the name cells below are nw wide in either game. With three
  // wizards, fallback sizes, s = 1, vn2 false and a 640-pixel window, x0 = (640 - (108 + 104)) / 2
  // = 214.
  const float x0 = (window_width - (n * cw + fw) * s) / 2.0f;
  const float y0 = (window_height - n * nh * s) / 2.0f;
  const Tint backing = {0.1f, 0.09f, 0.08f, 0.92f};

  for (size_t r = 0; r < present.size(); ++r) {
    const size_t w = present[r];
    const WizardTableRow& row = *rows[w];
    const float y = y0 + static_cast<float>(r) * nh * s;
    if (name_sprite)
      out.push_back(corner_quad(x0, y, x0 + nw * s, y + nh * s, sprite_uv(atlas, 85), kOpaqueWhite));
    else
      out.push_back(solid_quad(x0, y, x0 + nw * s, y + nh * s, backing));
    // Starting 4 units in and being 8 units smaller, the fill leaves a 4-unit border on each side.
    out.push_back(solid_quad(x0 + 4.0f * s, y + 4.0f * s, x0 + 4.0f * s + nw * s - 8.0f * s,
                             y + 4.0f * s + nh * s - 8.0f * s, row.bright));
    append_text_quads(out, atlas, row.name, x0 + 8.0f * s, y + 6.0f * s, row.dim, s);
    append_text_quads(out, atlas, std::to_string(row.mana), x0 + 8.0f * s, y + 20.0f * s, row.dim, s);
    for (size_t c = 0; c < present.size(); ++c) {
      const size_t k = present[c];
      const float xc = x0 + nw * s + static_cast<float>(c) * cw * s;
      if (number_sprite)
        out.push_back(corner_quad(xc, y, xc + cw * s, y + ch * s, sprite_uv(atlas, 86), kOpaqueWhite));
      else
        out.push_back(solid_quad(xc, y, xc + cw * s, y + ch * s, backing));
      out.push_back(solid_quad(xc + 4.0f * s, y + 4.0f * s, xc + 4.0f * s + cw * s - 8.0f * s,
                               y + 4.0f * s + ch * s - 8.0f * s, k == w ? Tint{0, 0, 0, 1} : rows[k]->bright));
      // kills is indexed by wizard number k, not by column c; the two differ as soon as a wizard
      // is absent.
      if (k != w)
        append_text_quads(out, atlas, three_digits(row.kills[k]), xc + 8.0f * s, y + 10.0f * s, rows[k]->dim,
                          s);
    }
  }
  return out;
}

}  // namespace ruv::present
