/*
 * Walks a pen through UTF-8 text, turning each character into a glyph quad from the atlas, and
 * builds the label, message box and question dialog around that text. Measuring and drawing share
 * one glyph lookup and one fallback advance, so the boxes can be sized, centred or shortened
 * before their text is laid out. Each box appends its backing first and its text afterwards, so a
 * renderer that draws the list in order puts the text on top. The functions keep no state between
 * calls; the appending ones only add to the caller's list.
 */
#include "present/text.hpp"

#include <cmath>

#include "present/common.hpp"

namespace ruv::present {
namespace {

// In unscaled glyph units; callers multiply it by their text scale.
constexpr float kMissingAdvance = 6.0f;
// Not fully clear despite its name: black at 45% opacity, the backing of the question and of
// buttons without a sprite.
constexpr Tint kClear = {0, 0, 0, 0.45f};

// An index beyond the table and an entry marked absent both give null, so an empty glyph table
// makes every character a blank gap instead of a bad read.
const SheetRectF* glyph_of(const UiAtlas& atlas, uint32_t index) {
  if (index >= atlas.glyphs.size() || atlas.glyphs[index].present == 0) return nullptr;
  return &atlas.glyphs[index];
}

float advance_of(const UiAtlas& atlas, char32_t code) {
  const SheetRectF* glyph = glyph_of(atlas, glyph_index(code));
  return glyph != nullptr ? glyph->width : kMissingAdvance;
}

// UI sprite n's size when it is usable, else the default.
std::pair<float, float> tile_size(const UiAtlas& atlas, uint32_t n, float w, float h) {
  if (!ui_sprite_usable(atlas, n)) return {w, h};
  return {sprite_width(atlas, n), sprite_height(atlas, n)};
}

// Rounds up so that whole tiles cover the span, with at least one: 3.2 gives 4 and 0 gives 1.
uint32_t tile_count(float v) {
  const uint32_t n = saturating_u32(std::ceil(v));
  return n < 1 ? 1 : n;
}

}  // namespace

// 'A' (65) gives 66. '?' (63) gives 64, the same slot that every code from 128 up falls back to.
uint32_t glyph_index(char32_t code) { return code < 128 ? static_cast<uint32_t>(code) + 1 : 64; }

float text_advance(const UiAtlas& atlas, std::string_view text) {
  float width = 0;
  for (size_t at = 0; at < text.size();) {
    // The loop advances by the decoded length alone, so it relies on that length being at least
    // one byte.
    const Utf8Char c = next_utf8_char(text, at);
    width += advance_of(atlas, c.code);
    at += c.length;
  }
  return width;
}

void append_text_quads(std::vector<render::UiQuad>& out, const UiAtlas& atlas, std::string_view text, float x,
                       float y, const Tint& tint, float scale) {
  // The byte count is an upper bound on the quads, since each character takes at least one byte
  // and adds at most one quad.
  out.reserve(out.size() + text.size());
  float pen = x, top = y;
  for (size_t at = 0; at < text.size();) {
    const Utf8Char c = next_utf8_char(text, at);
    at += c.length;
    if (c.code == U'\t') {
      const SheetRectF* space = glyph_of(atlas, glyph_index(U' '));
      pen += (space != nullptr ? space->width : kMissingAdvance) * scale;
      continue;
    }
    if (c.code == U'\n') {
      top += atlas.line_height * scale;
      pen = x;
      continue;
    }
    const SheetRectF* glyph = glyph_of(atlas, glyph_index(c.code));
    if (glyph == nullptr) {
      pen += kMissingAdvance * scale;
      continue;
    }
    const render::UiQuad quad = corner_quad(pen, top, pen + glyph->width * scale, top + glyph->height * scale,
                                            {glyph->x, glyph->y, glyph->width, glyph->height}, tint);
    // A glyph squeezed to no width or height is left out, yet the pen still moves below. The pen
    // uses the exact scaled width, not the quad's, so rounding in a quad cannot build up along the
    // line.
    if (quad.rect[2] > 0 && quad.rect[3] > 0) out.push_back(quad);
    pen += glyph->width * scale;
  }
}

std::vector<render::UiQuad> layout_text_quads(const UiAtlas& atlas, std::string_view text, float x, float y,
                                              const Tint& tint, float scale) {
  std::vector<render::UiQuad> out;
  append_text_quads(out, atlas, text, x, y, tint, scale);
  return out;
}

void floating_label_quads(std::vector<render::UiQuad>& out, const UiAtlas& atlas, std::string_view text,
                          float fraction, const Tint& text_colour, const std::array<Tint, 4>& frame_colours,
                          float x, float y, float s, float right_limit) {
  if (text.empty()) return;
  // Scales a text line to 11 units of s, at most doubling it: a line height of 8 gives 1.375,
  // while 5 would give 2.2 and is held at 2.
  const float k = std::fmin(11.0f / atlas.line_height, 2.0f);
  // Where each character ends, and the advance of the text up to there.
  std::vector<size_t> ends;
  std::vector<float> widths;
  float width = 0;
  for (size_t at = 0; at < text.size();) {
    const Utf8Char c = next_utf8_char(text, at);
    at += c.length;
    width += advance_of(atlas, c.code);
    ends.push_back(at);
    widths.push_back(width);
  }
  size_t count = ends.size();
  // The text starts 4 units in and ends at o, where the 2-unit right bevel begins. An advance of
  // 40 with k at 1.375 gives o = 59 and a box 61 units wide.
  float o = widths[count - 1] * k + 4.0f;
  float box = (o + 2.0f) * s;
  // The negated test also holds for NaN, so an unusable coordinate ends in the return rather than
  // in a NaN box. Nothing has been appended yet, so that return leaves the list as it was.
  while (!(x + box <= right_limit - 4.0f * s)) {
    if (count == 1) return;
    --count;
    o = widths[count - 1] * k + 4.0f;
    box = (o + 2.0f) * s;
  }
  // The ends are byte offsets just past whole characters, so the cut cannot split a multi-byte
  // one.
  const std::string_view shown = text.substr(0, ends[count - 1]);
  out.push_back(solid_quad(x, y, x + box, y + 18.0f * s, frame_colours[0]));
  const std::array<float, 4> top = snapped_rect(x, y, box, 2.0f * s);
  const std::array<float, 4> bottom = snapped_rect(x, y + 16.0f * s, box, 2.0f * s);
  const std::array<float, 4> left = snapped_rect(x, y, 2.0f * s, 16.0f * s);
  const std::array<float, 4> right = snapped_rect(x + o * s, y, 2.0f * s, 18.0f * s);
  out.push_back({top, {}, frame_colours[1]});
  out.push_back({bottom, {}, frame_colours[2]});
  out.push_back({left, {}, frame_colours[1]});
  out.push_back({right, {}, frame_colours[2]});
  append_text_quads(out, atlas, shown, x + 4.0f * s, y + 3.0f * s, text_colour, k * s);
  out.push_back({snapped_rect(x + 2.0f * s, y + 14.0f * s, (o - 2.0f) * s, 2.0f * s), {}, frame_colours[3]});
  // The fill is cut to whole units before scaling: half of a 57-unit bar gives 28. A fraction too
  // small for one unit draws no fill.
  const float filled = std::floor(clamp_unit(fraction) * (o - 2.0f));
  if (filled > 0) out.push_back({snapped_rect(x + 2.0f * s, y + 14.0f * s, filled * s, 2.0f * s), {}, text_colour});
}

std::vector<render::UiQuad> message_lines_quads(const UiAtlas& atlas, std::span<const std::string> lines,
                                                float window_width, float window_height) {
  std::vector<render::UiQuad> out;
  if (lines.empty() || atlas.glyphs.empty()) return out;
  const float s = hud_scale(window_width, window_height);
  const float k = 2.0f * s;
  std::vector<float> advances;
  float widest = 0;
  for (const std::string& line : lines) {
    // Every entry must be a single line, because the box height below counts entries and not
    // newlines.
    advances.push_back(text_advance(atlas, line));
    widest = std::fmax(widest, advances.back());
  }
  const float tw = widest * k;
  const float th = static_cast<float>(lines.size()) * atlas.line_height * k;
  // Sprite 173 tiles the top and bottom edges, 172 the sides. The default sizes keep the tile
  // arithmetic working when a sprite is unusable, so the grey-framed box is also sized in tiles.
  const auto [u, v] = tile_size(atlas, 173, 32, 10);
  const auto [e, f] = tile_size(atlas, 172, 16, 14);
  // The box grows to a whole number of tiles so that the edges need no cut tile. With s = 2, u =
  // 32 and tw = 200, 232 / 64 = 3.625 gives 4 tiles and a width of 256.
  const uint32_t nx = tile_count((16.0f * s + tw) / (s * u));
  const uint32_t ny = tile_count((8.0f * s + th) / (s * f));
  const float bw = static_cast<float>(nx) * u * s, bh = static_cast<float>(ny) * f * s;
  const float bx = (window_width - bw) / 2.0f, by = 0.32f * window_height - bh / 2.0f;

  out.push_back({snapped_rect(bx, by, bw, bh), {}, {0, 0, 0, 0.55f}});
  for (size_t i = 0; i < lines.size(); ++i)
    append_text_quads(out, atlas, lines[i], bx + (bw - advances[i] * k) / 2.0f,
                      by + (bh - th) / 2.0f + static_cast<float>(i) * atlas.line_height * k, {1, 0, 0, 1}, k);

  // Corner sprite 171 alone decides between the tiled and the grey frame. An unusable edge sprite
  // only leaves its own edges out.
  if (atlas.sprites.size() >= 172 && ui_sprite_usable(atlas, 171)) {
    const auto tile = [&](uint32_t n, float x, float y) {
      out.push_back({snapped_rect(x, y, sprite_width(atlas, n) * s, sprite_height(atlas, n) * s),
                     sprite_uv(atlas, n), kOpaqueWhite});
    };
    if (atlas.sprites.size() >= 174 && ui_sprite_usable(atlas, 173))
      for (uint32_t i = 0; i < nx; ++i) {
        tile(173, bx + static_cast<float>(i) * u * s, by - v * s);
        tile(173, bx + static_cast<float>(i) * u * s, by + bh);
      }
    if (atlas.sprites.size() >= 173 && ui_sprite_usable(atlas, 172))
      for (uint32_t j = 0; j < ny; ++j) {
        tile(172, bx - e * s, by + static_cast<float>(j) * f * s);
        tile(172, bx + bw, by + static_cast<float>(j) * f * s);
      }
    // The corners lie wholly outside the box, offset by their own size, and use the same sprite
    // unturned.
    const float cw = sprite_width(atlas, 171) * s, ch = sprite_height(atlas, 171) * s;
    tile(171, bx - cw, by - ch);
    tile(171, bx + bw, by - ch);
    tile(171, bx - cw, by + bh);
    tile(171, bx + bw, by + bh);
  } else {
    const Tint grey = {0.6f, 0.6f, 0.6f, 0.9f};
    // The horizontal strips reach k past both sides to fill the corners, while the vertical ones
    // span only the box height, so the translucent strips do not double up there.
    out.push_back({snapped_rect(bx - k, by - k, bw + 2.0f * k, k), {}, grey});
    out.push_back({snapped_rect(bx - k, by + bh, bw + 2.0f * k, k), {}, grey});
    out.push_back({snapped_rect(bx - k, by, k, bh), {}, grey});
    out.push_back({snapped_rect(bx + bw, by, k, bh), {}, grey});
  }
  return out;
}

std::array<std::array<float, 4>, 2> confirm_dialog_buttons(float window_width, float window_height) {
  const float s = at_least(hud_scale(window_width, window_height), 1.0f);
  const float top = window_height / 2.0f - 16.0f * s;
  // The buttons meet at mid-window. In a 1280 x 720 window with s = 2, OK covers x 540 to 640 and
  // Cancel 640 to 740, both y 328 to 392.
  return {{{window_width / 2.0f - 50.0f * s, top, 50.0f * s, 32.0f * s},
           {window_width / 2.0f, top, 50.0f * s, 32.0f * s}}};
}

std::vector<render::UiQuad> confirm_dialog_quads(const UiAtlas& atlas, std::string_view question,
                                                 float window_width, float window_height, float pointer_x,
                                                 float pointer_y) {
  const float k = window_width / 320.0f;
  const float lh = atlas.line_height * k;
  // Must match the scale in confirm_dialog_buttons, or the question loses its place above the
  // buttons. The text scale k follows the window width alone.
  const float s = at_least(hud_scale(window_width, window_height), 1.0f);
  const float tw = text_advance(atlas, question) * k;
  const float tx = (window_width - tw) / 2.0f;
  // Puts the question's top two line heights above the buttons. With its own line and the 0.4
  // margin taken off, 0.6 of a line stays free.
  const float ty = window_height / 2.0f - 16.0f * s - 2.0f * lh;
  const float m = 0.4f * lh;
  std::vector<render::UiQuad> out;
  out.push_back({snapped_rect(tx - m, ty - m, tw + 2.0f * m, lh + 2.0f * m), {}, kClear});
  append_text_quads(out, atlas, question, tx, ty, kOpaqueWhite, k);

  struct Button {
    uint32_t sprite;
    std::string_view label;
  };
  const Button buttons[] = {{257, "OK"}, {258, "Cancel"}};
  const std::array<std::array<float, 4>, 2> rects = confirm_dialog_buttons(window_width, window_height);
  for (size_t b = 0; b < 2; ++b) {
    const auto [bx, by, bw, bh] = rects[b];
    if (ui_sprite_usable(atlas, buttons[b].sprite)) {
      out.push_back({rects[b], sprite_uv(atlas, buttons[b].sprite), kOpaqueWhite});
    } else {
      const Tint edge = {0.75f, 0.75f, 0.75f, 0.35f};
      out.push_back({snapped_rect(bx, by, bw, bh), {}, kClear});
      out.push_back({snapped_rect(bx, by, bw, s), {}, edge});
      out.push_back({snapped_rect(bx, by + bh - s, bw, s), {}, edge});
      out.push_back({snapped_rect(bx, by, s, bh), {}, edge});
      out.push_back({snapped_rect(bx + bw - s, by, s, bh), {}, edge});
      const float label = text_advance(atlas, buttons[b].label) * k;
      append_text_quads(out, atlas, buttons[b].label, bx + (bw - label) / 2.0f, by + (bh - lh) / 2.0f,
                        kOpaqueWhite, k);
    }
    // The right and bottom edges are excluded, so a pointer on the shared edge lights only Cancel.
    if (bx <= pointer_x && pointer_x < bx + bw && by <= pointer_y && pointer_y < by + bh)
      out.push_back({snapped_rect(bx, by, bw, bh), {}, {1, 1, 1, 0.1f}});
  }
  return out;
}

}  // namespace ruv::present
