/*
 * Turns the menu's art into one RGBA atlas with rectangles for sprites and glyphs, and builds the
 * quads that draw from it. Loading checks each member before the atlas is allocated, then stacks
 * background, sprites and font from top to bottom, so a failed load returns an error and no
 * half-built menu. Drawing works in 640 x 480 frame units: vn2_quad applies the scale, and text,
 * panels, titles and buttons go through it. Measuring and laying out text share glyph_advance,
 * which keeps wrapped and centred lines in step with what is drawn.
 */
#include "app/screens/frontend_vn2.hpp"

#include <algorithm>

#include "app/play/hud_texts.hpp"
#include "formats/bundle_records.hpp"
#include "present/common.hpp"

namespace ruv::app {

namespace {

constexpr float kVn2WrapWidth = 230;
constexpr float kVn2MissingAdvance = 4;
constexpr size_t kVn2BarSprite = 72;
// The tallest atlas the renderer is sure to take.
constexpr uint32_t kVn2AtlasRowLimit = 8192;

std::string_view bytes_view(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A paletted sheet read and checked against its index.
struct Vn2Sheet {
  std::vector<uint8_t> pixels;
  formats::SpriteIndex index;
};

Result<Vn2Sheet> load_vn2_sheet(const MenuArtSource& source, const std::string& name, uint32_t rows_left) {
  Result<std::vector<uint8_t>> bin = read_ui_member(source, name + ".bin");
  if (!bin) return bin.error();
  Result<std::vector<uint8_t>> json = read_ui_member(source, name + ".json");
  if (!json) return json.error();
  Result<formats::SpriteIndex> index = formats::parse_sprite_index(bytes_view(*json));
  if (!index) return Error{name + ".json: " + index.error().message};
  if (index->atlas_width > kVn2FrameWidth) return Error{name + ".bin: wider than 640"};
  // A sheet with rows must have columns, and the bin must hold every byte the index claims.
  const uint64_t claimed = uint64_t{index->atlas_width} * index->atlas_height;
  // The product is taken in 64 bits so that large index values cannot wrap and pass. A longer bin
  // is accepted; put_vn2_sheet reads just the claimed bytes.
  if ((index->atlas_height != 0 && index->atlas_width == 0) || bin->size() < claimed)
    return Error{name + ".bin does not match its index"};
  if (index->atlas_height > rows_left)
    return Error{name + ".bin: more than " + std::to_string(rows_left) + " rows for the atlas"};
  return Vn2Sheet{std::move(*bin), std::move(*index)};
}

// Copies a sheet's rows into the atlas from row `top`: index 0 transparent, the rest white or its
// palette colour.
void put_vn2_sheet(FrontendVn2& menu, const Vn2Sheet& sheet, uint32_t top, std::span<const uint8_t> palette,
                   bool white) {
  // A step of one atlas row, 2560 bytes, even for a narrower sheet; its rows then start at column
  // 0, and a sheet placed at row 480 begins at byte 1228800.
  const size_t stride = size_t{kVn2FrameWidth} * 4;
  const std::span<const uint8_t> pixels(sheet.pixels.data(), size_t{sheet.index.atlas_width} * sheet.index.atlas_height);
  present::palette_rgba_keyed_rows(std::span(menu.atlas).subspan(size_t{top} * stride), stride, pixels,
                                   sheet.index.atlas_width, palette, white);
}

float glyph_advance(std::span<const SpriteRect> glyphs, char32_t c, const SpriteRect** glyph) {
  // Entry 0 belongs to no character: 'A' (65) is entry 66. Widening before the addition keeps the
  // largest char32_t from wrapping round to entry 0.
  const uint64_t n = uint64_t{c} + 1;
  *glyph = n < glyphs.size() && glyphs[n].present ? &glyphs[n] : nullptr;
  return *glyph ? (*glyph)->width : kVn2MissingAdvance;
}

}  // namespace

const SpriteRect* vn2_sprite(std::span<const SpriteRect> sprites, size_t id) {
  return id < sprites.size() && sprites[id].present ? &sprites[id] : nullptr;
}

render::UiQuad vn2_quad(float x, float y, float w, float h, const SpriteRect* uv, const Vn2Tint& tint, float s) {
  render::UiQuad quad;
  quad.rect = {x * s, y * s, w * s, h * s};
  if (uv) quad.uv = {uv->x, uv->y, uv->width, uv->height};
  quad.tint = tint;
  return quad;
}

Result<FrontendVn2> load_frontend_vn2(const std::filesystem::path& folder) {
  return load_frontend_vn2(menu_art_folder(folder));
}

Result<FrontendVn2> load_frontend_vn2(const MenuArtSource& source) {
  Result<std::vector<uint8_t>> bg = read_ui_member(source, "menu-bg.bin");
  if (!bg) return bg.error();
  if (bg->size() != kVn2BackgroundBytes) return Error{"menu-bg.bin: " + std::to_string(bg->size()) + " bytes"};
  Result<std::vector<uint8_t>> palette = read_ui_member(source, "menu-pal.bin");
  if (!palette) return palette.error();
  if (palette->size() != kMenuPaletteBytes) return Error{"menu-pal.bin: not 768 bytes"};
  // The background takes 480 of the 8192 rows, which leaves 7712 for the sprites and the font
  // together.
  Result<Vn2Sheet> sprites = load_vn2_sheet(source, "menu-sprites", kVn2AtlasRowLimit - kVn2FrameHeight);
  if (!sprites) return sprites.error();
  // This subtraction cannot go below zero, because load_vn2_sheet has already refused sprites
  // taller than 7712 rows.
  Result<Vn2Sheet> font = load_vn2_sheet(source, "font", kVn2AtlasRowLimit - kVn2FrameHeight - sprites->index.atlas_height);
  if (!font) return font.error();
  Result<std::vector<uint8_t>> strings = read_ui_member(source, "strings.json");
  if (!strings) return strings.error();
  Result<std::vector<std::string>> texts = formats::parse_etext(bytes_view(*strings));
  if (!texts) return Error{"strings.json: " + texts.error().message};

  FrontendVn2 menu;
  const uint32_t sprites_top = kVn2FrameHeight;
  const uint32_t font_top = sprites_top + sprites->index.atlas_height;
  menu.atlas_height = font_top + font->index.atlas_height;
  menu.atlas.assign(size_t{kVn2FrameWidth} * menu.atlas_height * 4, 0);
  present::palette_rgba_opaque_rows(menu.atlas, size_t{kVn2FrameWidth} * 4, *bg, kVn2FrameWidth, *palette);
  put_vn2_sheet(menu, *sprites, sprites_top, *palette, false);
  put_vn2_sheet(menu, *font, font_top, *palette, true);
  // The rectangles get the same top rows as the copies above; if the two differed, quads would
  // sample the wrong part of the atlas.
  menu.sprites = present::frontend_vn2_sprite_rects(sprites->index.sprites, sprites_top);
  menu.glyphs = present::frontend_vn2_sprite_rects(font->index.sprites, font_top);
  menu.texts = std::move(*texts);
  return menu;
}

// Each component wraps at 64: 63 gives 252 and 64 gives 0. Entry 255 ends at byte 767, so a
// 768-byte palette serves any index.
std::array<uint8_t, 3> vga_rgb(std::span<const uint8_t> palette, uint8_t index) {
  const size_t at = size_t{index} * 3;
  RUV_ASSERT(at + 2 < palette.size());
  return {static_cast<uint8_t>(palette[at] * 4), static_cast<uint8_t>((palette[at + 1] % 64) * 4),
          static_cast<uint8_t>(palette[at + 2] * 4)};
}

std::vector<render::UiQuad> layout_vn2_text(std::span<const SpriteRect> glyphs, std::string_view text, float x,
                                            float y, const Vn2Tint& tint, float scale) {
  std::vector<render::UiQuad> quads;
  float pen = x;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    at += c.length;
    const SpriteRect* glyph = nullptr;
    const float advance = glyph_advance(glyphs, c.code, &glyph);
    // pen stays in unscaled units and vn2_quad multiplies it, so advances are not scaled twice. A
    // space moves the pen without a quad.
    if (glyph && c.code != U' ') quads.push_back(vn2_quad(pen, y, glyph->width, glyph->height, glyph, tint, scale));
    pen += advance;
  }
  return quads;
}

float vn2_text_width(std::span<const SpriteRect> glyphs, std::string_view text) {
  float width = 0;
  for (size_t at = 0; at < text.size();) {
    const present::Utf8Char c = present::next_utf8_char(text, at);
    at += c.length;
    const SpriteRect* glyph = nullptr;
    width += glyph_advance(glyphs, c.code, &glyph);
  }
  return width;
}

// Fills lines greedily, adding a word while the line with it stays within 230. With words 100 wide
// and a space of 5, two make 205 and share a line; a third would make 310 and starts the next.
MessageLines wrap_message_lines(std::span<const SpriteRect> glyphs, std::string_view text) {
  MessageLines out;
  for (std::string& word : split_words(text)) {
    if (!out.lines.empty()) {
      std::string candidate = out.lines.back() + " " + word;
      if (vn2_text_width(glyphs, candidate) <= kVn2WrapWidth) {
        out.lines.back() = std::move(candidate);
        continue;
      }
    }
    out.lines.push_back(std::move(word));
  }
  // One line gives 68 and is raised to 80, two give exactly 80, three give 92. Empty text has no
  // lines and still gets 80.
  out.height = std::max(12.0f * static_cast<float>(out.lines.size()) + 22 + 34, 80.0f);
  return out;
}

void frontend_vn2_sprite_quad(std::span<const SpriteRect> sprites, size_t id, float x, float y, float scale,
                              std::vector<render::UiQuad>& quads) {
  if (const SpriteRect* sprite = vn2_sprite(sprites, id))
    quads.push_back(vn2_quad(x, y, sprite->width, sprite->height, sprite, kVn2White, scale));
}

void frontend_vn2_panel_quads(std::span<const SpriteRect> sprites, float x, float y, float w, float h, float scale,
                              std::vector<render::UiQuad>& quads) {
  const SpriteRect* bar_sprite = vn2_sprite(sprites, kVn2BarSprite);
  const float bar = bar_sprite ? bar_sprite->height : 12;
  if (h > 0) {
    // The body starts 2 units inside the top bar, and the bars are pushed afterwards so that they
    // cover its ends. For w = 114 it spans x + 10 to x + 102, the column where the right edge is
    // drawn.
    quads.push_back(vn2_quad(x + 10, y + bar - 2, w - 22, h, nullptr, kVn2PanelBody, scale));
    quads.push_back(vn2_quad(x + 10, y + bar - 2, 1, h, nullptr, kVn2PanelEdge, scale));
    quads.push_back(vn2_quad(x + w - 12, y + bar - 2, 1, h, nullptr, kVn2PanelEdge, scale));
  }
  if (bar_sprite) {
    quads.push_back(vn2_quad(x, y, w, bar, bar_sprite, kVn2White, scale));
    quads.push_back(vn2_quad(x, y + h, w, bar, bar_sprite, kVn2White, scale));
  }
}

void frontend_vn2_title_quads(const FrontendVn2& menu, size_t index, float x, float y, float scale,
                              std::vector<render::UiQuad>& quads) {
  if (index >= menu.texts.size()) return;
  const std::string& text = menu.texts[index];
  const float t = vn2_text_width(menu.glyphs, text);
  // 92 is the body width of a 114-wide panel. Text 60 wide starts 16 in, at x + 26; wider than 92,
  // it spreads evenly past both sides.
  const std::vector<render::UiQuad> line = layout_vn2_text(menu.glyphs, text, x + 10 + (92 - t) / 2, y + 14, kVn2Ink, scale);
  quads.insert(quads.end(), line.begin(), line.end());
}

void frontend_vn2_button_quads(std::span<const SpriteRect> sprites, float x, float y, float h, float px, float py,
                               float scale, std::vector<render::UiQuad>& quads) {
  const auto button = [&](const std::array<float, 4>& box, size_t sprite, size_t lit) {
    // The box decides the hit and the position; the sprite is drawn at its own size, which need
    // not match the box.
    const bool hovered = in_vn2_box(px, py, box[0], box[1], box[2], box[3]);
    frontend_vn2_sprite_quad(sprites, hovered ? lit : sprite, box[0], box[1], scale, quads);
  };
  button(vn2_ok_box(x, y, h), 70, 71);
  button(vn2_cancel_box(x, y, h), 68, 69);
}

}  // namespace ruv::app
