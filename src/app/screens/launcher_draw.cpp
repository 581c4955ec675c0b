/*
 * Paints the launcher screen in software into an RGBA pixel canvas and returns it with one quad
 * that covers the window. launcher_draw first settles the hover and gathers the visible state into
 * a key; if the key equals the one cached on the screen, it returns the quad without an image.
 * Otherwise it paints from back to front: gradient, titles, tiles, status, setting rows, buttons
 * and last the notice. The drawing helpers take positions in a 960 x 720 reference layout, which
 * the canvas's scale and offsets turn into pixels. Text goes through FreeType outlines, so the
 * font must be loaded before the first draw.
 */
#include "app/screens/launcher_draw.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/play/hud_texts.hpp"
#include "app/screens/launcher_input.hpp"
#include "present/common.hpp"

namespace ruv::app {

// The typeface: FreeType's library and face over the built-in bytes, used on the main thread only.
struct LauncherFont {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  float units_tall = 2406;  // ascender - descender, in font units

  // Copying is off because two copies would release the same FreeType handles.
  LauncherFont() = default;
  LauncherFont(const LauncherFont&) = delete;
  LauncherFont& operator=(const LauncherFont&) = delete;
  // The face goes first: FT_Done_FreeType also destroys the faces that belong to the library, so
  // the reverse order would release the face twice.
  ~LauncherFont() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

namespace {

// The layout's size in reference units. The literal positions in the draw functions below are
// measured against it, so changing it alone would shift the content off centre.
constexpr float kRefWidth = 960, kRefHeight = 720;

constexpr Rgba kGold{232, 196, 110, 255};
constexpr Rgba kGrey{138, 132, 150, 255};
constexpr Rgba kLight{222, 216, 204, 255};
constexpr Rgba kHover{172, 152, 214, 255};
constexpr Rgba kIdleBorder{88, 78, 116, 255};
// Alpha 235 lets about 8 percent of the background gradient show through the panel.
constexpr Rgba kPanel{30, 26, 46, 235};
constexpr Rgba kPictureBacking{20, 18, 30, 255};
constexpr Rgba kStart{112, 80, 28, 245};
constexpr Rgba kStartDisabled{40, 38, 46, 235};
constexpr Rgba kNoticePanel{30, 26, 46, 252};
constexpr Rgba kCross{176, 44, 44, 230};

// Ends the process, so load_launcher_font can go on after each check as if it had passed.
[[noreturn]] void font_broken() {
  std::fputs("error: the launcher font is compiled in\n", stderr);
  std::abort();
}

// round(old + (new - old) * a) clamped to 0..255; the rounding (half away from zero) done inline.
uint8_t mix(uint8_t old_value, uint8_t new_value, float a) {
  // For example 100 towards 200 with a = 0.25 gives 125. A weight above 1 may overshoot, which the
  // two limits below catch.
  const float v = static_cast<float>(old_value) + (static_cast<float>(new_value) - old_value) * a;
  // Written as a negated test so that NaN also ends up as 0 and never reaches the integer cast.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  const auto whole = static_cast<uint32_t>(v);
  return static_cast<uint8_t>(v - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole);
}

// Blends a pixel known to lie inside the canvas with weight a (> 0).
void blend_at(LauncherCanvas& canvas, uint32_t column, uint32_t row, Rgba colour, float a) {
  // The row is widened to size_t before multiplying, so the byte offset is not computed in 32
  // bits. No bounds check happens here; callers cut their ranges to the canvas first.
  uint8_t* p = &canvas.pixels[(size_t{row} * canvas.width + column) * 4];
  p[0] = mix(p[0], colour.r, a);
  p[1] = mix(p[1], colour.g, a);
  p[2] = mix(p[2], colour.b, a);
  p[3] = 255;
}

// The pixel range [floor(lo), ceil(hi)) cut to [0, size).
std::pair<int64_t, int64_t> pixel_span(float lo, float hi, uint32_t size) {
  // Edges at 2.3 and 4.1 give [2, 5), so partly covered pixels are included. A shape off the
  // canvas gives first >= last, and the callers' loops then do not run.
  const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(lo)));
  const int64_t last = std::min<int64_t>(size, static_cast<int64_t>(std::ceil(hi)));
  return {first, last};
}

// The share of a one-pixel cell that lies between lo and hi. With edges 2.3 and 4.1, pixel 2 gets
// 0.7, pixel 3 gets 1 and pixel 4 gets 0.1; the clamp turns a miss, which comes out negative, into
// 0.
float overlap(int64_t pixel, float lo, float hi) {
  const float p = static_cast<float>(pixel);
  return std::clamp(std::min(p + 1, hi) - std::max(p, lo), 0.0f, 1.0f);
}

// Reference units to canvas pixels. In a 1280 x 720 window s is 1 and ox is 160, so x = 480 lands
// on 640, the middle of the window.
float px(const LauncherCanvas& c, float x) { return x * c.s + c.ox; }
float py(const LauncherCanvas& c, float y) { return y * c.s + c.oy; }

// FreeType returns index 0 for a character the font lacks, so such a character is drawn as the
// font's missing-glyph shape instead of being dropped.
uint32_t glyph_of(const LauncherFont& font, char32_t code) { return FT_Get_Char_Index(font.face, code); }

// The glyph's advance and the pair kerning, in font units.
float advance_units(const LauncherFont& font, uint32_t glyph) {
  // FT_LOAD_NO_SCALE keeps the advance in font units, so no pixel size has to be set on the face.
  // A failed lookup counts as zero width.
  FT_Fixed advance = 0;
  if (FT_Get_Advance(font.face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
  return static_cast<float>(advance);
}
float kerning_units(const LauncherFont& font, uint32_t left, uint32_t right) {
  // Unscaled like the advance, so that both can be multiplied by the same scale.
  FT_Vector k{0, 0};
  if (FT_Get_Kerning(font.face, left, right, FT_KERNING_UNSCALED, &k) != 0) return 0;
  return static_cast<float>(k.x);
}

std::vector<uint32_t> glyphs_of(const LauncherFont& font, std::string_view text) {
  std::vector<uint32_t> glyphs;
  // Moves by whole UTF-8 characters. The loop ends only if next_utf8_char reports a length of at
  // least 1 at each position.
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    glyphs.push_back(glyph_of(font, c.code));
    at += c.length;
  }
  return glyphs;
}

// The width of the glyph run at `scale` pixels per font unit.
float run_width(const LauncherFont& font, const std::vector<uint32_t>& glyphs, float scale) {
  float width = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // Kerning belongs to a pair, so the first glyph has none. draw_launcher_text moves its pen by
    // the same sums; the two must stay in step or centred and right-aligned text would drift.
    if (i > 0) width += kerning_units(font, glyphs[i - 1], glyphs[i]) * scale;
    width += advance_units(font, glyphs[i]) * scale;
  }
  return width;
}

// What glyph_spans needs, passed through FreeType's untyped user pointer. It lives on draw_glyph's
// stack, which is enough because the spans are delivered before FT_Outline_Render returns.
struct SpanTarget {
  LauncherCanvas* canvas;
  Rgba colour;
};

// FreeType's scanlines run upwards; canvas row r is scanline -r - 1.
void glyph_spans(int y, int count, const FT_Span* spans, void* user) {
  auto* target = static_cast<SpanTarget*>(user);
  // Scanline -1 is the canvas's top row 0, and scanline -90 is row 89.
  const int64_t row = -static_cast<int64_t>(y) - 1;
  for (int i = 0; i < count; ++i) {
    for (int64_t k = 0; k < spans[i].len; ++k)
      blend_glyph_coverage(*target->canvas, spans[i].x + k, row, spans[i].coverage / 255.0f, target->colour);
  }
}

// Outlines the glyph in font units, places it at the pen (pixels, fractional) and rasterises it.
void draw_glyph(LauncherCanvas& canvas, LauncherFont& font, uint32_t glyph, float scale, float pen_x, float baseline,
                Rgba colour) {
  // Loaded unscaled and unhinted, so the points arrive in font units and the fractional pen
  // position below is kept.
  if (FT_Load_Glyph(font.face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
  FT_GlyphSlot slot = font.face->glyph;
  // A space has no points. Leaving here is fine for the layout, because the caller advances the
  // pen itself.
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return;
  FT_Outline& outline = slot->outline;
  // Rewrites the points in the face's glyph slot, which the next FT_Load_Glyph refills. FreeType
  // wants 26.6 fixed point, hence the factor 64.
  for (int i = 0; i < outline.n_points; ++i) {
    const double x = (static_cast<double>(outline.points[i].x) * scale + pen_x) * 64.0;
    // Font y grows upwards and canvas y downwards, so the canvas occupies y from -height to 0. A
    // point 10 pixels above a baseline at 100 becomes -90, which is 90 pixels below the canvas
    // top.
    const double y = (static_cast<double>(outline.points[i].y) * scale - baseline) * 64.0;
    // The limit of 1e9 keeps the value inside a 32-bit FT_Pos, which is what a long is on some
    // platforms.
    outline.points[i].x = static_cast<FT_Pos>(std::lround(std::clamp(x, -1.0e9, 1.0e9)));
    outline.points[i].y = static_cast<FT_Pos>(std::lround(std::clamp(y, -1.0e9, 1.0e9)));
  }
  FT_BBox box;
  // The control box also encloses the curves' control points, so it can be larger than the glyph
  // but not smaller, and the test below does not drop a visible glyph.
  FT_Outline_Get_CBox(&outline, &box);
  // Glyphs wholly off the canvas are skipped; the rasteriser's range is limited.
  if (box.xMax < 0 || box.xMin > int64_t{canvas.width} * 64 || box.yMax < -int64_t{canvas.height} * 64 || box.yMin > 0)
    return;
  SpanTarget target{&canvas, colour};
  FT_Raster_Params params{};
  params.source = &outline;
  // Direct mode hands coverage spans to the callback instead of filling a bitmap; the clip flag
  // makes the rasteriser honour clip_box.
  params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
  params.gray_spans = glyph_spans;
  params.user = &target;
  // In whole pixels, not 26.6 units, and in the same upward coordinates: rows run from -height to
  // 0.
  params.clip_box = {0, -static_cast<FT_Pos>(canvas.height), static_cast<FT_Pos>(canvas.width), 0};
  FT_Outline_Render(font.library, &outline, &params);
}

// A window dimension as whole pixels, at least 1 (and at most 16384).
uint32_t whole_pixels(float v) {
  // The negated comparison also sends NaN to 1. Fractions are cut off, so 1279.9 becomes 1279.
  if (!(v >= 1)) return 1;
  return v < 16384 ? static_cast<uint32_t>(v) : 16384u;
}

std::string gamedata_display_path() {
  // The error_code overload does not throw when the working directory can't be read; the notice
  // then shows the bare relative name.
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return "gamedata";
  return (cwd / "gamedata").string();
}

// The border lies inside the rectangle. The side bars start below the top bar and stop above the
// bottom one, so the corners are not blended twice.
void draw_border(LauncherCanvas& c, float x, float y, float w, float h, float b, Rgba colour) {
  fill_rect_blend(c, x, y, w, b, colour);
  fill_rect_blend(c, x, y + h - b, w, b, colour);
  fill_rect_blend(c, x, y + b, b, h - 2 * b, colour);
  fill_rect_blend(c, x + w - b, y + b, b, h - 2 * b, colour);
}

void draw_picture(LauncherCanvas& c, const LauncherArt& art, float x) {
  const float left = px(c, x), right = px(c, x + 280), top = py(c, 150), bottom = py(c, 325);
  const float tw = right - left, th = bottom - top;
  // Without a picture or a target area the divisions below would have no meaning; the tile keeps
  // its plain panel.
  if (art.width == 0 || art.height == 0 || !(tw > 0) || !(th > 0)) return;
  const float pw = static_cast<float>(art.width), ph = static_cast<float>(art.height);
  // Source pixels per canvas pixel. The smaller ratio fills the whole target and crops the rest
  // evenly: a 1600 x 900 picture in a 280 x 175 target gives min(5.71, 5.14) = 5.14, so 1440
  // source columns are used and hoff is 80.
  const float k = std::min(pw / tw, ph / th);
  const float hoff = (pw - k * tw) / 2, voff = (ph - k * th) / 2;
  // The picture's edges snap to whole pixels and are cut to the canvas, because the loop below
  // writes pixels directly without blending.
  const int64_t c0 = std::max<int64_t>(0, std::lround(left)), c1 = std::min<int64_t>(c.width, std::lround(right));
  const int64_t r0 = std::max<int64_t>(0, std::lround(top)), r1 = std::min<int64_t>(c.height, std::lround(bottom));
  for (int64_t r = r0; r < r1; ++r) {
    // Maps pixel centre to source centre: with k = 1 and no crop, the first row reads source row
    // 0. The clamp keeps y0 inside the picture, and y1 repeats the last row at the bottom edge.
    const float sy = std::clamp((static_cast<float>(r) + 0.5f - top) * k + voff - 0.5f, 0.0f, ph - 1);
    const uint32_t y0 = static_cast<uint32_t>(sy), y1 = std::min(y0 + 1, art.height - 1);
    const float fy = sy - static_cast<float>(y0);
    for (int64_t col = c0; col < c1; ++col) {
      const float sx = std::clamp((static_cast<float>(col) + 0.5f - left) * k + hoff - 0.5f, 0.0f, pw - 1);
      const uint32_t x0 = static_cast<uint32_t>(sx), x1 = std::min(x0 + 1, art.width - 1);
      const float fx = sx - static_cast<float>(x0);
      uint8_t* out = &c.pixels[(static_cast<size_t>(r) * c.width + static_cast<size_t>(col)) * 4];
      for (int ch = 0; ch < 3; ++ch) {
        const auto at = [&](uint32_t xx, uint32_t yy) {
          return static_cast<float>(art.rgb[(size_t{yy} * art.width + xx) * 3 + ch]);
        };
        // Bilinear filtering: mixes along x in both source rows, then between the rows by fy.
        const float top_mix = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
        const float bottom_mix = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
        out[ch] = static_cast<uint8_t>(std::clamp(std::round(top_mix + (bottom_mix - top_mix) * fy), 0.0f, 255.0f));
      }
      out[3] = 255;
    }
  }
}

void draw_tile(LauncherCanvas& c, LauncherScreen& l, uint32_t i) {
  // Three tiles of 280 with gaps of 35 start at 25, 340 and 655 and end at 935, which leaves 25 on
  // both sides.
  const float x = 25.0f + 315.0f * static_cast<float>(i);
  const bool available = l.check.available[i];
  const bool selected = l.selection == i;
  fill_rect_blend(c, x, 150, 280, 229, kPanel);
  if (!available || !l.art[i]) {
    fill_rect_blend(c, x, 150, 280, 175, kPictureBacking);
    draw_launcher_text(c, *l.font, "Not available", x + 140, 244.5f, 20, kGrey, false);
  } else {
    draw_picture(c, *l.art[i], x);
  }
  Rgba label = selected ? kGold : kLight;
  // Drawn after the picture area so that the cross stays on top. Swapping the two x values gives
  // the other diagonal, and the grey label overrides the selection colour.
  if (!available) {
    draw_cross_stroke(c, x + 18, x + 262);
    draw_cross_stroke(c, x + 262, x + 18);
    label = kGrey;
  }
  const std::string_view title = kLauncherGames[i].title;
  // A title with ": " is split over two lines, the part after it smaller; the separator itself is
  // not drawn.
  if (const size_t colon = title.find(": "); colon != std::string_view::npos) {
    draw_launcher_text(c, *l.font, title.substr(0, colon), x + 140, 349, 22, label, false);
    draw_launcher_text(c, *l.font, title.substr(colon + 2), x + 140, 370, 16, label, false);
  } else {
    draw_launcher_text(c, *l.font, title, x + 140, 360, 22, label, false);
  }
  const LauncherHit tile{LauncherHitKind::game_tile, 0, static_cast<uint8_t>(i)};
  // Selection wins over hover, and the selected border is thicker while keyboard focus is on the
  // tiles. A tile that isn't available shows no hover.
  if (selected) {
    draw_border(c, x, 150, 280, 229, l.focus.kind == LauncherFocusKind::games ? 4 : 3, kGold);
  } else if (l.hover == tile && available) {
    draw_border(c, x, 150, 280, 229, 2, kHover);
  } else {
    draw_border(c, x, 150, 280, 229, 1.5f, kIdleBorder);
  }
}

void draw_row(LauncherCanvas& c, LauncherScreen& l, uint32_t r, const std::string& value) {
  static constexpr const char* kLabels[] = {"Display", "Controls", "Visuals"};
  const float top = 428.0f + 52.0f * static_cast<float>(r);
  const bool focused = l.focus.kind == LauncherFocusKind::row && l.focus.row == r;
  const Rgba row_colour = focused ? kGold : kLight;
  draw_launcher_text(c, *l.font, kLabels[r], 330, top + 27, 21, row_colour, true);
  const uint8_t row = static_cast<uint8_t>(r);
  // The middle field of the hit tells the arrows apart, 0 for left and 1 for right; the last is
  // the row.
  const bool left_hover = l.hover == LauncherHit{LauncherHitKind::row_arrow, 0, row};
  const bool right_hover = l.hover == LauncherHit{LauncherHitKind::row_arrow, 1, row};
  // For the arrows hover wins over focus, while for the value box below focus wins over hover.
  fill_triangle_blend(c, {{{377, top + 9}, {363, top + 20}, {377, top + 31}}}, left_hover ? kHover : row_colour);
  fill_triangle_blend(c, {{{683, top + 9}, {697, top + 20}, {683, top + 31}}}, right_hover ? kHover : row_colour);
  fill_rect_blend(c, 395, top, 270, 40, kPanel);
  if (focused) {
    draw_border(c, 395, top, 270, 40, 2, kGold);
  } else {
    const bool hovered = l.hover == LauncherHit{LauncherHitKind::row_value, 0, row};
    draw_border(c, 395, top, 270, 40, 1.5f, hovered ? kHover : kIdleBorder);
  }
  draw_launcher_text(c, *l.font, value, 530, top + 27, 19, kLight, false);
}

void draw_buttons(LauncherCanvas& c, LauncherScreen& l) {
  const bool on_buttons = l.focus.kind == LauncherFocusKind::buttons;
  const bool selected = l.selection.has_value();
  fill_rect_blend(c, 250, 618, 200, 58, kPanel);
  if (on_buttons && l.focus.side == 0) {
    draw_border(c, 250, 618, 200, 58, 2.5f, kGold);
  } else {
    const bool hovered = l.hover == LauncherHit{LauncherHitKind::button, 0, 0};
    draw_border(c, 250, 618, 200, 58, 1.5f, hovered ? kHover : kIdleBorder);
  }
  draw_launcher_text(c, *l.font, "Exit", 350, 656, 26, kLight, false);
  // Without a selection Start is dimmed and ignores hover, yet it still shows the focus border
  // when the keyboard is on it.
  fill_rect_blend(c, 510, 618, 200, 58, selected ? kStart : kStartDisabled);
  if (on_buttons && l.focus.side == 1) {
    draw_border(c, 510, 618, 200, 58, 2.5f, kGold);
  } else {
    const bool hovered = l.hover == LauncherHit{LauncherHitKind::button, 1, 0} && selected;
    draw_border(c, 510, 618, 200, 58, 1.5f, hovered ? kHover : kIdleBorder);
  }
  draw_launcher_text(c, *l.font, "Start", 610, 656, 26, selected ? kGold : kGrey, false);
}

void draw_notice(LauncherCanvas& c, LauncherScreen& l, const std::vector<NoticeLine>& lines) {
  // Darkens the finished screen to a third, leaving alpha alone. This has to run after the rest is
  // painted and before the notice panel, or the panel would be darkened too.
  for (size_t i = 0; i < c.pixels.size(); i += 4) {
    c.pixels[i] = static_cast<uint8_t>(c.pixels[i] / 3);
    c.pixels[i + 1] = static_cast<uint8_t>(c.pixels[i + 1] / 3);
    c.pixels[i + 2] = static_cast<uint8_t>(c.pixels[i + 2] / 3);
  }
  fill_rect_blend(c, 110, 100, 740, 540, kNoticePanel);
  draw_border(c, 110, 100, 740, 540, 2, kGold);
  draw_launcher_text(c, *l.font, "No games found", 480, 158, 32, kGold, false);
  float y = 205;
  for (const NoticeLine& line : lines) {
    // An empty entry is a gap of half a line, 12.5 against the 25 of a text line. wrap_notice_line
    // would return nothing for it.
    if (line.text.empty()) {
      y += 12.5f;
      continue;
    }
    const float size = line.style == 1 ? 15.0f : 18.0f;
    for (const std::string& wrapped : wrap_notice_line(*l.font, line, size, 670)) {
      draw_launcher_text(c, *l.font, wrapped, 480, y, size, line.style == 1 ? kGold : kLight, false);
      y += 25;
    }
  }
  fill_rect_blend(c, 380, 554, 200, 58, kStart);
  draw_border(c, 380, 554, 200, 58, 2.5f,
              l.hover == LauncherHit{LauncherHitKind::notice_ok, 0, 0} ? kHover : kGold);
  draw_launcher_text(c, *l.font, "OK", 480, 592, 26, kGold, false);
}

}  // namespace

std::shared_ptr<LauncherFont> load_launcher_font() {
  auto font = std::make_shared<LauncherFont>();
  if (FT_Init_FreeType(&font->library) != 0) font_broken();
  // FT_New_Memory_Face does not copy the data, so these bytes must stay valid as long as the face
  // does.
  const std::span<const uint8_t> bytes = launcher_font_bytes();
  if (FT_New_Memory_Face(font->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &font->face) != 0)
    font_broken();
  // Drawing needs outlines, and units_tall is a divisor in the text functions, so a face without a
  // positive height is refused here. The descender is normally negative, so the difference is the
  // full height.
  if (!FT_IS_SCALABLE(font->face) || font->face->ascender - font->face->descender <= 0) font_broken();
  font->units_tall = static_cast<float>(font->face->ascender - font->face->descender);
  return font;
}

LauncherFrame launcher_frame(float width, float height) {
  // The smaller ratio makes the whole layout fit, and the leftover space is split evenly. 1280 x
  // 720 gives s = min(1.33, 1) = 1, ox = 160 and oy = 0.
  float s = std::fmin(width / kRefWidth, height / kRefHeight);
  // Keeps the scale positive for a zero-sized window, and catches NaN as well. The offsets can
  // then be negative, which the drawing functions handle by cutting to the canvas.
  if (!(s >= 0.01f)) s = 0.01f;
  return {s, (width - kRefWidth * s) / 2, (height - kRefHeight * s) / 2};
}

LauncherCanvas launcher_canvas(float width, float height) {
  LauncherCanvas c;
  c.width = whole_pixels(width);
  c.height = whole_pixels(height);
  // Starts fully transparent black; blending sets alpha to 255 only where something is drawn.
  c.pixels.assign(size_t{c.width} * c.height * 4, 0);
  const LauncherFrame f = launcher_frame(width, height);
  c.s = f.s;
  c.ox = f.ox;
  c.oy = f.oy;
  return c;
}

void fill_rect_blend(LauncherCanvas& c, float x, float y, float w, float h, Rgba colour) {
  const float x0 = px(c, x), x1 = px(c, x + w), y0 = py(c, y), y1 = py(c, y + h);
  const auto [rows_begin, rows_end] = pixel_span(y0, y1, c.height);
  const auto [cols_begin, cols_end] = pixel_span(x0, x1, c.width);
  for (int64_t r = rows_begin; r < rows_end; ++r) {
    // Row cover times column cover is the exact share of the pixel inside the rectangle, so
    // fractional edges come out smooth.
    const float cover_y = overlap(r, y0, y1);
    for (int64_t col = cols_begin; col < cols_end; ++col) {
      const float a = cover_y * overlap(col, x0, x1) * colour.a / 255.0f;
      if (a > 0) blend_at(c, static_cast<uint32_t>(col), static_cast<uint32_t>(r), colour, a);
    }
  }
}

// The vertical ends are fixed at 168 and 307, inside the tile's picture area; callers choose only
// the direction through x0 and x1.
void draw_cross_stroke(LauncherCanvas& c, float x0, float x1) {
  const float ax = px(c, x0), ay = py(c, 168), bx = px(c, x1), by = py(c, 307);
  const float half = 2.5f * c.s;
  // The stroke fades out at half + 0.5 from its centre line, so growing the box by half + 1 takes
  // in all the pixels it can touch.
  const float grow = half + 1;
  const auto [rows_begin, rows_end] = pixel_span(std::min(ay, by) - grow, std::max(ay, by) + grow, c.height);
  const auto [cols_begin, cols_end] = pixel_span(std::min(ax, bx) - grow, std::max(ax, bx) + grow, c.width);
  const float dx = bx - ax, dy = by - ay;
  const float length2 = dx * dx + dy * dy;
  for (int64_t r = rows_begin; r < rows_end; ++r) {
    for (int64_t col = cols_begin; col < cols_end; ++col) {
      const float cx = static_cast<float>(col) + 0.5f, cy = static_cast<float>(r) + 0.5f;
      // The nearest point on the segment, as a fraction from 0 to 1; clamping it gives round ends.
      // A segment of zero length is treated as a point to avoid dividing by zero.
      const float t = length2 > 0 ? std::clamp(((cx - ax) * dx + (cy - ay) * dy) / length2, 0.0f, 1.0f) : 0.0f;
      const float d = std::hypot(cx - (ax + t * dx), cy - (ay + t * dy));
      // At scale 1 half is 2.5: a pixel centre 2 away is fully covered, one 2.7 away gets 0.3 and
      // one 3 away gets nothing.
      const float a = std::clamp(half + 0.5f - d, 0.0f, 1.0f) * kCross.a / 255.0f;
      if (a > 0) blend_at(c, static_cast<uint32_t>(col), static_cast<uint32_t>(r), kCross, a);
    }
  }
}

void fill_triangle_blend(LauncherCanvas& c, std::array<std::array<float, 2>, 3> points, Rgba colour) {
  std::array<std::array<float, 2>, 3> p{};
  for (size_t i = 0; i < 3; ++i) p[i] = {px(c, points[i][0]), py(c, points[i][1])};
  // Twice the signed area; its sign tells the winding. The left row arrow comes out negative and
  // the right one positive, and multiplying by the sign makes inside distances positive for both.
  const float area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
  if (area == 0 || std::isnan(area)) return;
  const float sign = area > 0 ? 1.0f : -1.0f;
  float lo_x = p[0][0], hi_x = p[0][0], lo_y = p[0][1], hi_y = p[0][1];
  for (const auto& v : p) {
    lo_x = std::min(lo_x, v[0]), hi_x = std::max(hi_x, v[0]);
    lo_y = std::min(lo_y, v[1]), hi_y = std::max(hi_y, v[1]);
  }
  const auto [rows_begin, rows_end] = pixel_span(lo_y - 1, hi_y + 1, c.height);
  const auto [cols_begin, cols_end] = pixel_span(lo_x - 1, hi_x + 1, c.width);
  for (int64_t r = rows_begin; r < rows_end; ++r) {
    for (int64_t col = cols_begin; col < cols_end; ++col) {
      const float cx = static_cast<float>(col) + 0.5f, cy = static_cast<float>(r) + 0.5f;
      float inside = INFINITY;
      for (size_t e = 0; e < 3; ++e) {
        const auto& a = p[e];
        const auto& b = p[(e + 1) % 3];
        const float ex = b[0] - a[0], ey = b[1] - a[1];
        const float len = std::hypot(ex, ey);
        if (len == 0) continue;
        // The cross product divided by the edge length is the distance to that edge. The smallest
        // of them decides, so a centre exactly on an edge gets cover 0.5, and one half a pixel or
        // more inside gets 1.
        inside = std::min(inside, sign * (ex * (cy - a[1]) - ey * (cx - a[0])) / len);
      }
      const float a = std::clamp(inside + 0.5f, 0.0f, 1.0f) * colour.a / 255.0f;
      if (a > 0) blend_at(c, static_cast<uint32_t>(col), static_cast<uint32_t>(r), colour, a);
    }
  }
}

void blend_glyph_coverage(LauncherCanvas& c, int64_t column, int64_t row, float coverage, Rgba colour) {
  // The one drawing function that checks each pixel itself, since its positions come from outside
  // as signed numbers and are narrowed to unsigned below.
  if (column < 0 || row < 0 || column >= c.width || row >= c.height) return;
  const float a = colour.a / 255.0f * std::fabs(coverage);
  if (a > 0) blend_at(c, static_cast<uint32_t>(column), static_cast<uint32_t>(row), colour, a);
}

void draw_launcher_text(LauncherCanvas& c, LauncherFont& font, std::string_view text, float x, float y, float size,
                        Rgba colour, bool right_aligned) {
  // Pixels per font unit: size is the height from ascender to descender. At 2406 units, size 60
  // and s = 1 this is about 0.025, so an advance of 1000 units is about 25 pixels.
  const float scale = size * c.s / font.units_tall;
  const std::vector<uint32_t> glyphs = glyphs_of(font, text);
  const float width = run_width(font, glyphs, scale);
  // x is the text's right edge or its centre, and y is the baseline, not the top. A centred run
  // 100 pixels wide at pixel 480 starts at 430.
  float pen = px(c, x) - (right_aligned ? width : width / 2);
  const float baseline = py(c, y);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (i > 0) pen += kerning_units(font, glyphs[i - 1], glyphs[i]) * scale;
    draw_glyph(c, font, glyphs[i], scale, pen, baseline, colour);
    pen += advance_units(font, glyphs[i]) * scale;
  }
}

float launcher_text_width(LauncherFont& font, std::string_view text, float size) {
  // Leaves out the canvas scale, so the result is in reference units and lines wrap at the same
  // places in any window size.
  return run_width(font, glyphs_of(font, text), size / font.units_tall);
}

std::vector<std::string> wrap_notice_line(LauncherFont& font, const NoticeLine& line, float size, float room) {
  std::vector<std::string> lines;
  std::string current;
  // Style 1, used for the path, breaks between characters because a path may have no spaces. A
  // character is accepted on an empty line even if it is wider than the room, so the loop always
  // moves on.
  if (line.style == 1) {
    for (size_t at = 0; at < line.text.size();) {
      const present::Utf8Char c = present::next_utf8_char(line.text, at);
      std::string longer = current;
      longer.append(line.text, at, c.length);
      if (!current.empty() && launcher_text_width(font, longer, size) > room) {
        lines.push_back(std::move(current));
        current.assign(line.text, at, c.length);
      } else {
        current = std::move(longer);
      }
      at += c.length;
    }
  } else {
    for (std::string& word : split_words(line.text)) {
      // The first word of a line is taken without measuring, so a word wider than the room stands
      // alone on its line and is not split.
      if (current.empty()) {
        current = std::move(word);
      } else if (launcher_text_width(font, current + " " + word, size) <= room) {
        current += " " + word;
      } else {
        lines.push_back(std::move(current));
        current = std::move(word);
      }
    }
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::string launcher_status_line(const LauncherScreen& l) {
  // A running bake wins over the stored status text. Without a clock function the start time
  // stands in for now, so the elapsed time shown is zero.
  if (l.bake) {
    const std::chrono::nanoseconds now = l.now ? l.now() : l.bake->started;
    return "Preparing the game data\u2026 " + bake_clock_text(now - l.bake->started) +
           "  (the first run also renders the music)";
  }
  if (l.status_text) return *l.status_text;
  if (l.selection) return "Enter starts  \u00b7  Esc quits";
  return "No game is ready to play.";
}

std::vector<NoticeLine> launcher_notice_lines(const LauncherScreen& l) {
  std::vector<NoticeLine> lines;
  lines.push_back({0,
                   "vivivide plays the original Derezaz games from your own copies, and it did not find any "
                   "usable game data on this computer."});
  lines.push_back({0, ""});
  // Only a status about preparing is repeated in the notice; other status texts are left out.
  if (l.status_text && l.status_text->size() > 8 && l.status_text->starts_with("Preparing")) {
    lines.push_back({0, *l.status_text});
    lines.push_back({0, ""});
  }
  lines.push_back({0, "Copy your store installs of Derezaz Plus and/or Derezaz 2, unchanged, into:"});
  lines.push_back({1, gamedata_display_path()});
  lines.push_back({0, ""});
  lines.push_back(
      {0, "gamedata/README.md explains the layout. The game prepares the data by itself the next time it starts."});
  return lines;
}

LauncherDrawing launcher_draw(LauncherScreen& l, float width, float height, float pointer_x, float pointer_y,
                              const Config& config) {
  // The hover is settled first because both the key and the draw functions read it. While the
  // notice is open only its OK button can be hovered, so nothing behind it lights up.
  if (l.notice_open) {
    l.hover = launcher_notice_ok_hit(width, height, pointer_x, pointer_y)
                  ? LauncherHit{LauncherHitKind::notice_ok, 0, 0}
                  : LauncherHit{};
  } else {
    l.hover = launcher_hit_test(width, height, pointer_x, pointer_y);
  }
  // The key holds the state that is compared to decide on a repaint. A new input to the drawing
  // has to be added here, or a change in it alone leaves the old image on screen. Sizes are whole
  // pixels, so 1280.2 and 1280.7 count as equal.
  LauncherDrawKey key;
  key.width = whole_pixels(width);
  key.height = whole_pixels(height);
  key.selection = l.selection;
  key.focus = l.focus;
  key.hover = l.hover;
  for (uint32_t r = 0; r < 3; ++r) key.rows[r] = display_row_value(l, r, config);
  key.available = l.check.available;
  key.status = launcher_status_line(l);
  if (l.notice_open) key.notice = launcher_notice_lines(l);

  LauncherDrawing out;
  const float w = static_cast<float>(key.width), h = static_cast<float>(key.height);
  out.quads.push_back({{0, 0, w, h}, {0, 0, w, h}, {1, 1, 1, 1}});
  // The image stays empty here, which tells the caller to keep showing the pixels it got earlier.
  if (l.draw_cache == key) return out;

  LauncherCanvas c = launcher_canvas(width, height);
  // The gradient fills the whole canvas, margins included, and makes it opaque. Halfway down, t =
  // 0.5 gives red 26 - 10 = 16, green 18 - 6 = 12 and blue 46 - 16 = 30.
  for (uint32_t j = 0; j < c.height; ++j) {
    const float t = static_cast<float>(j) / h;
    const auto shade = [t](float base, float fall) {
      return static_cast<uint8_t>(std::clamp(base - fall * t, 0.0f, 255.0f));
    };
    const uint8_t row[4] = {shade(26, 20), shade(18, 12), shade(46, 32), 255};
    uint8_t* p = &c.pixels[size_t{j} * c.width * 4];
    for (uint32_t i = 0; i < c.width; ++i) std::copy_n(row, 4, p + size_t{i} * 4);
  }
  draw_launcher_text(c, *l.font, "Derezaz", 480, 82, 60, kGold, false);
  draw_launcher_text(c, *l.font, "Choose your world", 480, 118, 20, kGrey, false);
  for (uint32_t i = 0; i < 3; ++i) draw_tile(c, l, i);
  // Draws the text stored in the key instead of asking again, so a running bake clock can't differ
  // between key and picture.
  draw_launcher_text(c, *l.font, key.status, 480, 406, 17, kGrey, false);
  for (uint32_t r = 0; r < 3; ++r) draw_row(c, l, r, key.rows[r]);
  draw_buttons(c, l);
  draw_launcher_text(c, *l.font, "vivivide 0.1.0", 948, 708, 13, kGrey, true);
  if (l.notice_open) draw_notice(c, l, key.notice);
  // Moved only now, because the status, the rows and the notice were still read from the key
  // above.
  l.draw_cache = std::move(key);
  out.image = std::move(c.pixels);
  return out;
}

}  // namespace ruv::app
