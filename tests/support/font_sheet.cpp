/*
 * Rasterises the printable ASCII characters one at a time into boxes of their own, then packs the
 * boxes left to right, row by row, into one sheet. The separate boxes are needed because FreeType
 * reuses the face's glyph slot on each load, and because the sheet's height is known only once the
 * last box has its place.
 */
#include "support/font_sheet.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>

namespace ruv::test {

namespace {

// Frees the face before the library, since closing the library also destroys its faces. The null
// checks let an early return at any step of the set-up clean up just what was opened.
struct FtLibrary {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~FtLibrary() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

struct Glyph {
  uint32_t advance = 0;
  std::vector<uint8_t> box;  // advance x line height
};

}  // namespace

Result<formats::SpriteAtlas> dejavu_font_sheet(uint32_t pixel_height, uint32_t width, uint8_t ink,
                                               const std::string& font_path) {
  FtLibrary ft;
  if (FT_Init_FreeType(&ft.lib) != 0) return make_error("FreeType: cannot start");
  if (FT_New_Face(ft.lib, font_path.c_str(), 0, &ft.face) != 0) return make_error(font_path + ": cannot open");
  if (FT_Set_Pixel_Sizes(ft.face, 0, pixel_height) != 0) return make_error(font_path + ": cannot size");
  // FreeType gives these in 1/64 pixel. The ascender rounds up and the descender rounds down, so
  // the line holds both: 976 (15.25) becomes 16, -224 (-3.5) becomes -4, and the line is 20.
  const auto ascender = static_cast<int32_t>((ft.face->size->metrics.ascender + 63) >> 6);
  const auto descender = static_cast<int32_t>(ft.face->size->metrics.descender >> 6);  // negative
  const auto line = static_cast<uint32_t>(ascender - descender);

  std::vector<Glyph> glyphs(129);
  for (uint32_t code = 32; code <= 126; ++code) {
    if (FT_Load_Char(ft.face, code, FT_LOAD_RENDER) != 0) return make_error(font_path + ": no glyph");
    const FT_GlyphSlot slot = ft.face->glyph;
    Glyph& g = glyphs[code + 1];
    g.advance = static_cast<uint32_t>((slot->advance.x + 63) >> 6);
    g.box.assign(size_t{g.advance} * line, 0);
    const FT_Bitmap& bm = slot->bitmap;
    for (uint32_t r = 0; r < bm.rows; ++r) {
      // The baseline lies `ascender` rows below the top of the box: with an ascender of 16, a
      // bitmap whose top is 12 above the baseline starts at row 4.
      const int32_t y = ascender - slot->bitmap_top + static_cast<int32_t>(r);
      for (uint32_t c = 0; c < bm.width; ++c) {
        const int32_t x = slot->bitmap_left + static_cast<int32_t>(c);
        // A glyph may reach left of its origin or past its advance; what falls outside the box is
        // cut off.
        if (x < 0 || y < 0 || x >= static_cast<int32_t>(g.advance) || y >= static_cast<int32_t>(line)) continue;
        if (bm.buffer[static_cast<ptrdiff_t>(r) * bm.pitch + c] >= 128)
          g.box[static_cast<size_t>(y) * g.advance + static_cast<size_t>(x)] = ink;
      }
    }
  }

  formats::SpriteAtlas sheet;
  sheet.index.atlas_width = width;
  uint32_t x = 0, y = 0;
  for (uint32_t k = 0; k < glyphs.size(); ++k) {
    formats::SpriteEntry e;
    e.id = k;
    if (glyphs[k].advance != 0) {
      e.width = static_cast<uint16_t>(glyphs[k].advance);
      e.height = static_cast<uint16_t>(line);
      // A box that ends exactly at the right edge stays in the row: at width 64 and x 56, a box of
      // 8 fits and one of 9 wraps.
      if (x + e.width > width) x = 0, y += line;
      e.frames.push_back({x, y});
      x += e.width;
    }
    sheet.index.sprites.push_back(e);
  }
  sheet.index.atlas_height = y + line;
  sheet.pixels.assign(size_t{width} * sheet.index.atlas_height, 0);
  for (uint32_t k = 0; k < glyphs.size(); ++k) {
    const formats::SpriteEntry& e = sheet.index.sprites[k];
    if (e.frames.empty()) continue;
    for (uint32_t r = 0; r < e.height; ++r)
      std::copy_n(glyphs[k].box.begin() + static_cast<ptrdiff_t>(r) * e.width, e.width,
                  sheet.pixels.begin() + static_cast<ptrdiff_t>((e.frames[0].y + r) * width + e.frames[0].x));
  }
  return sheet;
}

}  // namespace ruv::test
