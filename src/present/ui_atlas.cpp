/*
 * Assembles an RGBA image from palette-indexed sheets and records where each piece landed.
 * build_ui_atlas works out the top row of each region, allocates the pixels once, then copies the
 * UI sheet, composes the second game's cells and copies the font and web sheets. Cells are built
 * as palette indices in a scratch cell, because the blend table works on indices; colours are
 * looked up when the finished cell is placed. append_map_icon later adds rows to a built atlas;
 * the width stays fixed, so rectangles handed out earlier remain valid.
 */
#include "present/ui_atlas.hpp"

#include <algorithm>
#include <cmath>

#include "platform/result.hpp"
#include "present/common.hpp"

namespace ruv::present {

namespace {

constexpr uint32_t kSlotItems = 26;
constexpr uint32_t kSlotVariants = 4;
constexpr uint32_t kLevelVariants = 3;
constexpr uint32_t kSlotCells = kSlotItems * kSlotVariants;        // 104
constexpr uint32_t kLevelCells = kSlotItems * 3 * kLevelVariants;  // 234
// Stands in for the piece's own colours in silhouette mode: only the piece's shape matters there.
constexpr uint8_t kSilhouette = 166;

// Palette index p (not 0) written as an opaque atlas pixel.
void put_colour(std::vector<uint8_t>& pixels, size_t pixel, const formats::Palette& palette, uint8_t p) {
  uint8_t* out = pixels.data() + pixel * 4;
  out[0] = palette[p][0];
  out[1] = palette[p][1];
  out[2] = palette[p][2];
  out[3] = 255;
}

// Saturates instead of wrapping, so an oversized sum of heights does not turn into a small one.
uint32_t to_u32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

enum class Mode : uint8_t { plain, blend, silhouette };

// A cell being composed: palette indices, 0 transparent.
struct Cell {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Draws the piece with its top left at (c0, r0), clipped at the cell's right and bottom edges. A
// piece that could not be cut leaves the cell as it is, so a missing sprite costs only its own
// layer.
void draw_piece(Cell& cell, const std::optional<SheetSprite>& piece, uint32_t c0, uint32_t r0, Mode mode,
                std::optional<std::span<const uint8_t>> lut) {
  if (!piece || piece->width == 0 || piece->height == 0) return;
  for (uint32_t r = 0; r < piece->height; ++r) {
    const uint64_t tr = uint64_t{r0} + r;
    if (tr >= cell.height) break;
    for (uint32_t c = 0; c < piece->width; ++c) {
      const uint8_t p = piece->pixels[size_t{r} * piece->width + c];
      const uint64_t tc = uint64_t{c0} + c;
      if (p == 0 || tc >= cell.width) continue;
      uint8_t& q = cell.pixels[static_cast<size_t>(tr * cell.width + tc)];
      switch (mode) {
        case Mode::plain: q = p; break;
        // The index underneath selects the table row: q = 2 under p = 5 reads entry 2 * 256 + 5 =
        // 517. Without a table the piece is drawn opaque.
        case Mode::blend: q = lut ? (*lut)[size_t{q} * 256 + p] : p; break;
        case Mode::silhouette: q = lut ? (*lut)[size_t{q} * 256 + kSilhouette] : kSilhouette; break;
      }
    }
  }
}

// The cell's opaque pixels at (x, y) of the atlas; columns at or past the atlas width are dropped.
void place_cell(UiAtlas& atlas, const Cell& cell, uint64_t x, uint64_t y, const formats::Palette& palette) {
  // x is tested first because atlas.width - x is unsigned and would wrap. Rows are not clipped:
  // the atlas must already reach down to y + cell.height.
  const uint64_t columns = x >= atlas.width ? 0 : std::min<uint64_t>(cell.width, atlas.width - x);
  for (uint32_t r = 0; r < cell.height; ++r) {
    const uint8_t* row = cell.pixels.data() + size_t{r} * cell.width;
    for (uint64_t c = 0; c < columns; ++c)
      if (row[c] != 0) put_colour(atlas.pixels, static_cast<size_t>((y + r) * atlas.width + x + c), palette, row[c]);
  }
}

// Cells of one kind, per_row to a row, in rows from atlas row `top`.
struct CellGrid {
  uint32_t width = 0, height = 0;
  uint32_t per_row = 1;
  uint64_t rows = 0;
  // Left at 0 by cell_grid; build_ui_atlas sets it once the regions above have been sized.
  uint64_t top = 0;
};

// Cells of `model`'s size (UI sprite 89 or 161) when it cuts, else 48 x default_height.
CellGrid cell_grid(uint32_t atlas_width, std::optional<SheetSprite> model, uint32_t default_height, uint32_t cells) {
  CellGrid g{48, default_height};
  if (model) g.width = model->width, g.height = model->height;
  // The inner maximum guards against a zero cell width, the outer one against a cell wider than
  // the atlas, which would make the next line divide by zero.
  g.per_row = std::max<uint32_t>(1, atlas_width / std::max<uint32_t>(1, g.width));
  // Rounds up: a 256-pixel atlas takes 5 cells of 48 to a row, so 104 cells need (104 + 4) / 5 =
  // 21 rows, the last holding 4.
  g.rows = (cells + g.per_row - 1) / g.per_row;
  return g;
}

// Composes the cell of grid index c in `scratch` with `draw` and places it; its rectangle.
template <class Draw>
CellRect compose_cell(UiAtlas& atlas, const CellGrid& g, uint32_t c, const formats::Palette& palette, Cell& scratch,
                      Draw draw) {
  scratch.width = g.width;
  scratch.height = g.height;
  // The scratch cell is reused, so without this clearing the previous cell would show through
  // transparent pixels.
  scratch.pixels.assign(size_t{g.width} * g.height, 0);
  draw(scratch);
  const uint64_t x = uint64_t{c % g.per_row} * g.width;
  const uint64_t y = g.top + uint64_t{c / g.per_row} * g.height;
  place_cell(atlas, scratch, x, y, palette);
  // The rectangle has the full cell size even when place_cell dropped columns at the atlas edge.
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(g.width), static_cast<float>(g.height)};
}

// A variant of a cell: which of the cell kind's bases lies under the item, and how the item's
// own piece is drawn over it.
struct Variant {
  size_t base;
  Mode mode;
};

void compose_cells(UiAtlas& atlas, const formats::SpriteAtlas& ui, const formats::Palette& palette,
                   std::optional<std::span<const uint8_t>> lut, const CellGrid& slots, const CellGrid& levels) {
  // Pieces are cut from the UI sheet, not from the atlas, since composing needs palette indices.
  const auto piece = [&](uint32_t n) { return cut_sheet_sprite(ui.index, ui.pixels, ui.index.atlas_width, n); };
  Cell scratch;
  // Slot cells: bases 89, 87 and 91 under icon 97 + item.
  const std::array<std::optional<SheetSprite>, 3> slot_bases = {piece(89), piece(87), piece(91)};
  // Indexed by variant, with `base` counting into slot_bases: variant 2 blends the icon over
  // sprite 91, variant 3 lays its silhouette on sprite 89.
  static constexpr std::array<Variant, kSlotVariants> kSlot = {
      {{0, Mode::plain}, {1, Mode::plain}, {2, Mode::blend}, {0, Mode::silhouette}}};
  for (uint32_t i = 0; i < kSlotItems; ++i) {
    const std::optional<SheetSprite> icon = piece(97 + i);
    std::array<CellRect, kSlotVariants> record{};
    for (uint32_t v = 0; v < kSlotVariants; ++v) {
      record[v] = compose_cell(atlas, slots, kSlotVariants * i + v, palette, scratch, [&](Cell& cell) {
        draw_piece(cell, slot_bases[kSlot[v].base], 0, 0, Mode::plain, lut);
        draw_piece(cell, icon, 0, 0, kSlot[v].mode, lut);
      });
    }
    atlas.slot_cells.push_back(record);
  }
  // Level cells: bases 161 and 162, badge 165 + level at (6, 10), art 179 + 3 item + level at
  // (18, 6).
  const std::array<std::optional<SheetSprite>, 2> level_bases = {piece(161), piece(162)};
  const std::array<std::optional<SheetSprite>, 3> badges = {piece(165), piece(166), piece(167)};
  static constexpr std::array<Variant, kLevelVariants> kLevel = {
      {{0, Mode::plain}, {1, Mode::blend}, {1, Mode::plain}}};
  for (uint32_t i = 0; i < kSlotItems; ++i) {
    for (uint32_t k = 0; k < 3; ++k) {
      const std::optional<SheetSprite> art = piece(179 + 3 * i + k);
      std::array<CellRect, kLevelVariants> record{};
      for (uint32_t v = 0; v < kLevelVariants; ++v) {
        // Nine cells per item, three per level: item 2, level 1, variant 2 is grid cell 18 + 3 + 2
        // = 23, and its record is number 3 * 2 + 1 = 7.
        record[v] = compose_cell(atlas, levels, 9 * i + 3 * k + v, palette, scratch, [&](Cell& cell) {
          draw_piece(cell, level_bases[kLevel[v].base], 0, 0, Mode::plain, lut);
          draw_piece(cell, badges[k], 6, 10, Mode::plain, lut);
          draw_piece(cell, art, 18, 6, kLevel[v].mode, lut);
        });
      }
      atlas.level_cells.push_back(record);
    }
  }
}

// The rows of a font or web-sprite sheet from atlas row `top`: columns below both widths, each
// non-zero byte white (`white`) or its palette colour.
void copy_sheet_rows(UiAtlas& atlas, const formats::SpriteAtlas& sheet, uint64_t top, const formats::Palette& palette,
                     bool white) {
  const uint32_t sheet_width = sheet.index.atlas_width;
  const uint32_t columns = std::min(atlas.width, sheet_width);
  if (columns == 0) return;
  for (uint64_t r = 0; r < sheet.index.atlas_height; ++r) {
    const uint64_t row_start = r * sheet_width;
    if (row_start >= sheet.pixels.size()) break;
    // A pixel buffer shorter than width x height is copied as far as it goes, so the last row may
    // be partial.
    const uint64_t usable = std::min<uint64_t>(columns, sheet.pixels.size() - row_start);
    for (uint64_t c = 0; c < usable; ++c) {
      const uint8_t p = sheet.pixels[static_cast<size_t>(row_start + c)];
      if (p == 0) continue;
      const size_t pixel = static_cast<size_t>((top + r) * atlas.width + c);
      if (white)
        std::fill_n(atlas.pixels.begin() + static_cast<std::ptrdiff_t>(pixel * 4), 4, uint8_t{255});
      else
        put_colour(atlas.pixels, pixel, palette, p);
    }
  }
}

}  // namespace

std::optional<SheetSprite> cut_sheet_sprite(const formats::SpriteIndex& index, std::span<const uint8_t> sheet,
                                            uint32_t sheet_width, uint32_t n) {
  if (n >= index.sprites.size() || index.sprites[n].frames.empty()) return std::nullopt;
  const formats::SpriteEntry& e = index.sprites[n];
  const formats::FramePos at = e.frames[0];
  // The right-edge test keeps a frame from running on into the next sheet row, and the 64-bit sums
  // do not wrap. A frame with a zero side passes and yields no pixels, so callers have to cope
  // with that.
  if (uint64_t{at.x} + e.width > sheet_width || (uint64_t{at.y} + e.height) * sheet_width > sheet.size())
    return std::nullopt;
  SheetSprite out{e.width, e.height, {}};
  out.pixels.reserve(size_t{e.width} * e.height);
  for (uint32_t r = 0; r < e.height; ++r) {
    const auto row = sheet.begin() + static_cast<std::ptrdiff_t>((uint64_t{at.y} + r) * sheet_width + at.x);
    out.pixels.insert(out.pixels.end(), row, row + e.width);
  }
  return out;
}

UiAtlas build_ui_atlas(const formats::SpriteAtlas& ui, const formats::Palette& palette,
                       std::optional<std::span<const uint8_t>> blend_lut, bool first_game,
                       const formats::SpriteAtlas* font, const formats::SpriteAtlas* web) {
  // draw_piece indexes the table unchecked; its highest entry is 255 * 256 + 255 = 65535.
  RUV_ASSERT(!blend_lut || blend_lut->size() == 65536);
  UiAtlas atlas;
  atlas.width = ui.index.atlas_width;
  const uint32_t w = atlas.width;
  const auto piece = [&](uint32_t n) { return cut_sheet_sprite(ui.index, ui.pixels, w, n); };
  // For the first game both grids keep zero rows and zero height, so the font follows directly
  // below the UI sheet.
  CellGrid slots, levels;
  if (!first_game) {
    slots = cell_grid(w, piece(89), 40, kSlotCells);
    levels = cell_grid(w, piece(161), 36, kLevelCells);
  }
  // With a 256 x 256 UI sheet and default cell sizes, the slots start at row 256 and take 21 rows
  // of 40, the levels start at 1096 and take 47 rows of 36, and the font starts at 2788.
  slots.top = ui.index.atlas_height;
  levels.top = slots.top + slots.rows * slots.height;
  const uint64_t font_top = levels.top + levels.rows * levels.height;
  const uint64_t web_top = font_top + (font ? font->index.atlas_height : 0);
  atlas.height = to_u32(web_top + (web ? web->index.atlas_height : 0));
  atlas.pixels.assign(size_t{w} * atlas.height * 4, 0);

  // Sheet and atlas share one width, so byte i is pixel i. The limit keeps surplus bytes of the
  // sheet buffer out of the rows below.
  const size_t sheet_pixels =
      static_cast<size_t>(std::min<uint64_t>(ui.pixels.size(), uint64_t{w} * ui.index.atlas_height));
  for (size_t i = 0; i < sheet_pixels; ++i)
    if (ui.pixels[i] != 0) put_colour(atlas.pixels, i, palette, ui.pixels[i]);
  if (!first_game) compose_cells(atlas, ui, palette, blend_lut, slots, levels);
  if (font) copy_sheet_rows(atlas, *font, font_top, palette, true);
  if (web) copy_sheet_rows(atlas, *web, web_top, palette, false);

  atlas.sprites = ui_sprite_rects(ui.index.sprites);
  if (font) {
    atlas.glyphs = sheet_glyph_rects(font->index.sprites, to_u32(font_top));
    for (const formats::SpriteEntry& e : font->index.sprites)
      atlas.line_height = std::max(atlas.line_height, static_cast<float>(e.height));
  }
  if (web) atlas.web_sprites = sheet_glyph_rects(web->index.sprites, to_u32(web_top));
  atlas.pointer_base = ui.index.pointer_base;
  return atlas;
}

// Splits the scale into whole mantissa and exponent so that truncation is exact. Side 24 of longer
// 48 at scale 1 gives num = 24 * 12 = 288, m = 2^23 and e = -23; the shift gives back 288, and 288
// / 48 = 6.
uint32_t map_icon_side(uint32_t side, uint32_t longer, float scale) {
  RUV_ASSERT(longer > 0 && side <= longer);
  // At scale 1 the side is num / longer; below 2^36.
  const uint64_t num = uint64_t{side} * std::min<uint32_t>(longer, 12);
  // The negated test also catches NaN. Infinity is handled next, before frexp, which leaves the
  // exponent unspecified for it.
  if (!(scale > 0.0f)) return 1;
  if (std::isinf(scale)) return UINT32_MAX;
  // scale = m x 2^e with m a whole number below 2^24 (a float's mantissa), so the side is
  // m x num x 2^e / longer, m x num below 2^60.
  int e = 0;
  const auto m = static_cast<uint64_t>(std::ldexp(std::frexp(scale, &e), 24));
  e -= 24;
  const uint64_t a = m * num;
  uint64_t value = 0;
  if (e < 0) {
    // Shifting by 64 or more is undefined; `a` is below 2^60, so 0 is the exact result there.
    value = -e >= 64 ? 0 : (a >> -e) / longer;  // floor(floor(a / 2^k) / longer) = floor(a / (2^k longer))
  } else {
    if (e > 31) return UINT32_MAX;  // m is at least 2^23 and num at least 1
    // a << e could exceed 64 bits, so quotient and remainder are scaled apart. r is below
    // `longer`, so r << e stays below 2^63, and the test on q keeps the final sum within 32 bits.
    const uint64_t q = a / longer, r = a % longer;
    if (q > (UINT32_MAX >> e)) return UINT32_MAX;
    value = (q << e) + ((r << e) / longer);
  }
  return static_cast<uint32_t>(std::clamp<uint64_t>(value, 1, UINT32_MAX));
}

std::optional<render::MapStamp> append_map_icon(UiAtlas& atlas, const formats::SpriteIndex& index,
                                                std::span<const uint8_t> sheet, uint16_t id,
                                                const formats::Palette& palette, float scale) {
  const std::optional<SheetSprite> sprite = cut_sheet_sprite(index, sheet, index.atlas_width, id);
  // Each refusal comes before the first change to the atlas.
  if (!sprite || sprite->width == 0 || sprite->height == 0 || sprite->width > atlas.width) return std::nullopt;
  const uint32_t w = sprite->width, h = sprite->height;
  const uint32_t y0 = atlas.height;
  RUV_ASSERT(uint64_t{y0} + h <= UINT32_MAX);
  // The buffer is row-major with a fixed width, so new rows go at its end and existing pixels keep
  // their index. Growing may reallocate, which invalidates pointers into `pixels`.
  atlas.pixels.resize(size_t{atlas.width} * (y0 + h) * 4, 0);
  std::array<uint64_t, 3> sum{};
  uint64_t opaque = 0;
  for (uint32_t r = 0; r < h; ++r) {
    for (uint32_t c = 0; c < w; ++c) {
      const uint8_t p = sprite->pixels[size_t{r} * w + c];
      if (p == 0) continue;
      put_colour(atlas.pixels, size_t{y0 + r} * atlas.width + c, palette, p);
      for (size_t k = 0; k < 3; ++k) sum[k] += palette[p][k];
      ++opaque;
    }
  }
  atlas.height = y0 + h;

  render::MapStamp stamp;
  stamp.flags = 1;
  // Averages opaque pixels only, scaled to 0..1: reds of 100 and 200 give 300 / 2 / 255 = 0.588. A
  // fully transparent sprite gets black instead of a division by zero.
  for (size_t c = 0; c < 3; ++c)
    stamp.color[c] =
        opaque == 0 ? 0.0f : static_cast<float>(static_cast<double>(sum[c]) / static_cast<double>(opaque) / 255.0);
  stamp.halo_alpha = 0.45f;
  // Both sides are measured against the longer one, which keeps the proportions up to truncation:
  // 48 x 24 at scale 1 becomes 12 x 6.
  stamp.size = {map_icon_side(w, std::max(w, h), scale), map_icon_side(h, std::max(w, h), scale)};
  // Given in atlas pixels, not fractions, so later growth of the atlas does not shift it.
  stamp.uv_pos = {0.0f, static_cast<float>(y0)};
  stamp.uv_size = {static_cast<float>(w), static_cast<float>(h)};
  stamp.anchor = {0.5f, 1.0f};
  stamp.offset = {0.0f, 0.0f};
  stamp.tint = {1.0f, 1.0f, 1.0f, 1.0f};
  return stamp;
}

}  // namespace ruv::present
