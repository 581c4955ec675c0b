#include "present/ui_atlas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "present/map_markers.hpp"
#include "support/ui_sheets.hpp"

namespace ruv::present {
namespace {

using Rgba = std::array<uint8_t, 4>;

Rgba pixel(const UiAtlas& a, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * a.width + x) * 4;
  return {a.pixels[i], a.pixels[i + 1], a.pixels[i + 2], a.pixels[i + 3]};
}

formats::Palette test_palette() {
  formats::Palette p{};
  for (uint32_t i = 0; i < 256; ++i) p[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 99};
  return p;
}
Rgba colour(uint8_t p) { return {p, static_cast<uint8_t>(255 - p), 7, 255}; }
constexpr Rgba clear = {0, 0, 0, 0};
constexpr Rgba white = {255, 255, 255, 255};

// A sheet `width` wide with the given sprites; a sprite's pixels are its rows of palette indices,
// placed at its frame. A sprite with no pixels and a size gets a frame of zeros.
struct Piece {
  uint16_t w, h;
  uint32_t x, y;
  std::vector<uint8_t> pixels;  // empty: all zeros
  bool framed = true;
};
formats::SpriteAtlas sheet(uint32_t width, uint32_t height, const std::vector<Piece>& pieces) {
  formats::SpriteAtlas s;
  s.index.atlas_width = width;
  s.index.atlas_height = height;
  s.pixels.assign(size_t{width} * height, 0);
  for (const Piece& p : pieces) {
    formats::SpriteEntry e;
    e.width = p.w;
    e.height = p.h;
    if (p.framed) e.frames.push_back({p.x, p.y});
    for (size_t i = 0; i < p.pixels.size(); ++i) s.pixels[(p.y + i / p.w) * width + p.x + i % p.w] = p.pixels[i];
    s.index.sprites.push_back(e);
  }
  return s;
}

TEST(PresentUiAtlas, FirstGameStacksTheSheetsAndFillsTheTables) {
  formats::SpriteAtlas ui = sheet(8, 3, {{2, 2, 0, 0, {0, 5, 6, 0}}, {3, 1, 4, 2, {1, 2, 3}}, {0, 2, 7, 0, {}}});
  ui.index.pointer_base = 1;
  ui.index.sprites.push_back({});  // no frame
  formats::SpriteAtlas font = sheet(10, 2, {{1, 2, 9, 0, {4, 4}}, {0, 7, 0, 0, {}}, {2, 1, 0, 1, {0, 9}}});
  const formats::SpriteAtlas web = sheet(4, 1, {{2, 1, 1, 0, {3, 0}}});
  const formats::Palette palette = test_palette();
  const UiAtlas a = build_ui_atlas(ui, palette, std::nullopt, true, &font, &web);
  EXPECT_EQ(a.width, 8u);
  EXPECT_EQ(a.height, 3u + 2 + 1);
  ASSERT_EQ(a.pixels.size(), 8u * 6 * 4);
  EXPECT_EQ(pixel(a, 0, 0), clear);
  EXPECT_EQ(pixel(a, 1, 0), colour(5));
  EXPECT_EQ(pixel(a, 0, 1), colour(6));
  EXPECT_EQ(pixel(a, 6, 2), colour(3));
  EXPECT_EQ(pixel(a, 1, 4), white);  // font rows start at 3; glyphs are white
  EXPECT_EQ(pixel(a, 0, 4), clear);
  EXPECT_EQ(pixel(a, 1, 5), colour(3));  // web rows start at 5 and keep their colours
  EXPECT_EQ(pixel(a, 2, 5), clear);
  // Font column 9 lies beyond the atlas width: lost, though its glyph rectangle is kept.
  EXPECT_EQ(a.glyphs[0], (SheetRectF{1, 9, 3, 1, 2}));
  EXPECT_EQ(a.glyphs[1].present, 0u);  // zero width
  EXPECT_EQ(a.glyphs[2], (SheetRectF{1, 0, 4, 2, 1}));
  EXPECT_EQ(a.line_height, 7.0f);  // the zero-width entry still counts
  EXPECT_EQ(a.web_sprites, (std::vector<SheetRectF>{{1, 1, 5, 2, 1}}));
  EXPECT_EQ(a.sprites, (std::vector<SheetRect>{{1, 0, 0, 2, 2}, {1, 4, 2, 3, 1}, {1, 7, 0, 0, 2}, {0, 0, 0, 0, 0}}));
  EXPECT_EQ(a.pointer_base, 1u);
  EXPECT_TRUE(a.slot_cells.empty() && a.level_cells.empty());

  const UiAtlas bare = build_ui_atlas(ui, palette, std::nullopt, true, nullptr, nullptr);
  EXPECT_EQ(bare.height, 3u);
  EXPECT_TRUE(bare.glyphs.empty() && bare.web_sprites.empty());
  EXPECT_EQ(bare.line_height, 0.0f);
}

TEST(PresentUiAtlas, SecondGameWithoutItsPiecesKeepsDefaultCells) {
  const formats::SpriteAtlas ui = sheet(256, 4, {{2, 2, 0, 0, {1, 1, 1, 1}}});  // fewer than 90 entries
  const UiAtlas a = build_ui_atlas(ui, test_palette(), std::nullopt, false, nullptr, nullptr);
  ASSERT_EQ(a.slot_cells.size(), 26u);
  ASSERT_EQ(a.level_cells.size(), 78u);
  // perA = 256 / 48 = 5: 21 rows of slot cells, then 47 rows of level cells.
  EXPECT_EQ(a.height, 4u + 21 * 40 + 47 * 36);
  EXPECT_EQ(a.slot_cells[0][0], (CellRect{0, 4, 48, 40}));
  EXPECT_EQ(a.slot_cells[1][1], (CellRect{0, 44, 48, 40}));              // cell 5 starts the second row
  EXPECT_EQ(a.slot_cells[25][3], (CellRect{144, 4 + 20 * 40, 48, 40}));  // cell 103
  EXPECT_EQ(a.level_cells[0][0], (CellRect{0, 4 + 840, 48, 36}));
  EXPECT_EQ(a.level_cells[77][2], (CellRect{144, 4 + 840 + 46 * 36, 48, 36}));  // cell 233
  for (uint32_t y = 4; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x) ASSERT_EQ(pixel(a, x, y), clear) << x << "," << y;
}

// UI sprites for the cells: base 89 (3 x 2), 87 and 91, icon 97 (2 x 1), the level pieces 161,
// 162, badge 165 and art 179.
formats::SpriteAtlas cell_sheet(uint32_t width) {
  std::vector<Piece> pieces(180, Piece{1, 1, 0, 0, {}, false});
  pieces[89] = {3, 2, 0, 0, {10, 11, 0, 12, 13, 14}};
  pieces[87] = {3, 2, 3, 0, {20, 20, 20, 20, 20, 20}};
  pieces[91] = {3, 2, 6, 0, {0, 30, 30, 30, 30, 30}};
  pieces[97] = {2, 1, 9, 0, {40, 41}};
  pieces[161] = {20, 12, 0, 2, std::vector<uint8_t>(240, 50)};
  pieces[162] = {20, 12, 0, 2, std::vector<uint8_t>(240, 50)};
  pieces[165] = {1, 1, 11, 0, {60}};
  pieces[179] = {3, 7, 20, 2, std::vector<uint8_t>(21, 70)};  // reaches past the cell's corner
  return sheet(width, 14, pieces);
}

TEST(PresentUiAtlas, CellsComposeTheirPiecesInEachMode) {
  const formats::SpriteAtlas ui = cell_sheet(32);
  const formats::Palette palette = test_palette();
  std::vector<uint8_t> lut(65536);
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t f = 0; f < 256; ++f) lut[b * 256 + f] = static_cast<uint8_t>((b + f) % 256);
  lut[11 * 256 + 166] = 0;  // a silhouette over 11 turns clear
  struct Case {
    bool with_lut;
    std::array<std::array<uint8_t, 3>, 4> top_rows;  // row 0 of each variant's cell (3 columns)
  };
  const Case cases[] = {
      // plain icon over 89; plain over 87; blend over 91: LUT[q, p] = q + p; silhouette over 89:
      // LUT[q, 166], which is 0 (clear) over 11.
      {true, {{{40, 41, 0}, {40, 41, 20}, {40, 71, 30}, {176, 0, 0}}}},
      // Without a LUT the blend is plain and the silhouette is index 166.
      {false, {{{40, 41, 0}, {40, 41, 20}, {40, 41, 30}, {166, 166, 0}}}},
  };
  for (const Case& c : cases) {
    std::optional<std::span<const uint8_t>> table;
    if (c.with_lut) table = std::span<const uint8_t>(lut);
    const UiAtlas a = build_ui_atlas(ui, palette, table, false, nullptr, nullptr);
    // 89 is 3 x 2: perA = 32 / 3 = 10, cells at x = 3 (c mod 10).
    for (uint32_t v = 0; v < 4; ++v) {
      const CellRect r = a.slot_cells[0][v];
      EXPECT_EQ(r, (CellRect{3.0f * v, 14, 3, 2})) << v;
      for (uint32_t x = 0; x < 3; ++x) {
        const uint8_t want = c.top_rows[v][x];
        EXPECT_EQ(pixel(a, 3 * v + x, 14), want == 0 ? clear : colour(want)) << c.with_lut << " " << v << " " << x;
      }
    }
    // Row 1 of variant 0 is the base's; items without an icon show their bases alone.
    EXPECT_EQ(pixel(a, 0, 15), colour(12));
    EXPECT_EQ(pixel(a, 3 * 4 + 0, 14), colour(10));  // item 1, variant 0
    // Level cell of item 0, level 0, variant 0 (20 x 12 at the level rows): base, badge at (6, 10),
    // art at (18, 6) cut to the cell: two columns, six rows.
    const CellRect l = a.level_cells[0][0];
    const uint32_t lx = static_cast<uint32_t>(l.x), ly = static_cast<uint32_t>(l.y);
    EXPECT_EQ(l, (CellRect{0, 14 + 11 * 2, 20, 12}));  // 104 slot cells, 10 a row: 11 rows of 2
    EXPECT_EQ(pixel(a, lx + 6, ly + 10), colour(60));
    EXPECT_EQ(pixel(a, lx + 18, ly + 6), colour(70));
    EXPECT_EQ(pixel(a, lx + 19, ly + 11), colour(70));
    EXPECT_EQ(pixel(a, lx, ly), colour(50));
    // Variant 1 blends the art over 162 (50 + 70 with the LUT).
    const CellRect l1 = a.level_cells[0][1];
    EXPECT_EQ(pixel(a, static_cast<uint32_t>(l1.x) + 18, static_cast<uint32_t>(l1.y) + 6),
              colour(c.with_lut ? 120 : 70));
  }
}

TEST(PresentUiAtlas, DefaultCellsInANarrowSheetStayInsideTheAtlas) {
  // Without sprites 89 and 161 the cells are 48 wide in a 32-wide atlas: their rectangles keep
  // their width, but no column at or past the atlas width is written (it would wrap into the next
  // row).
  std::vector<Piece> pieces(180, Piece{1, 1, 0, 0, {}, false});
  pieces[87] = {32, 1, 0, 0, std::vector<uint8_t>(32, 9)};
  pieces[179] = {20, 1, 0, 1, std::vector<uint8_t>(20, 8)};  // level art at column 18: 18..37
  const formats::SpriteAtlas ui = sheet(32, 2, pieces);
  const UiAtlas a = build_ui_atlas(ui, test_palette(), std::nullopt, false, nullptr, nullptr);
  EXPECT_EQ(a.slot_cells[0][1], (CellRect{0, 42, 48, 40}));  // perA = 1: one cell a row
  EXPECT_EQ(a.height, 2u + 104 * 40 + 234 * 36);
  EXPECT_EQ(pixel(a, 31, 42), colour(9));  // variant 1's base, 87
  const uint32_t art_row = 2 + 104 * 40 + 6;
  EXPECT_EQ(a.level_cells[0][0], (CellRect{0, art_row - 6.0f, 48, 36}));
  for (uint32_t x = 18; x < 32; ++x) EXPECT_EQ(pixel(a, x, art_row), colour(8)) << x;
  for (uint32_t x = 0; x < 32; ++x) EXPECT_EQ(pixel(a, x, art_row + 1), clear) << x;
}

TEST(PresentUiAtlas, CuttingSprites) {
  const formats::SpriteAtlas s = sheet(
      4, 3,
      {{2, 2, 2, 1, {1, 2, 3, 4}}, {1, 1, 0, 0, {}, false}, {3, 1, 2, 0, {}}, {1, 3, 0, 1, {}}, {0, 2, 1, 0, {}}});
  EXPECT_EQ(cut_sheet_sprite(s.index, s.pixels, 4, 0), (SheetSprite{2, 2, {1, 2, 3, 4}}));
  EXPECT_FALSE(cut_sheet_sprite(s.index, s.pixels, 4, 1));  // no frame
  EXPECT_FALSE(cut_sheet_sprite(s.index, s.pixels, 4, 2));  // past the sheet's right edge
  EXPECT_FALSE(cut_sheet_sprite(s.index, s.pixels, 4, 3));  // past its bottom
  EXPECT_EQ(cut_sheet_sprite(s.index, s.pixels, 4, 4), (SheetSprite{0, 2, {}}));
  EXPECT_FALSE(cut_sheet_sprite(s.index, s.pixels, 4, 5));  // beyond the entries
  const std::vector<uint8_t> short_sheet(s.pixels.begin(), s.pixels.end() - 1);
  EXPECT_FALSE(cut_sheet_sprite(s.index, short_sheet, 4, 0));
}

TEST(PresentUiAtlas, MapIconsGrowTheAtlas) {
  const formats::Palette palette = test_palette();
  const formats::SpriteAtlas ui = sheet(30, 2, {{1, 1, 0, 0, {5}}});
  std::vector<uint8_t> big(24 * 16, 0);
  big[0] = 10, big[1] = 30, big[24 * 15 + 23] = 20;
  const formats::SpriteAtlas world = sheet(
      40, 20, {{24, 16, 0, 0, big}, {6, 4, 24, 0, {}}, {1, 1, 30, 0, {200}}, {31, 1, 0, 19, {}}, {2, 2, 39, 0, {}}});
  UiAtlas a = build_ui_atlas(ui, palette, std::nullopt, true, nullptr, nullptr);
  struct Case {
    uint16_t id;
    float scale;
    std::array<uint32_t, 2> size;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {{0, 1, {12, 8}},
                        {1, 1, {6, 4}},
                        {2, 0.375f, {1, 1}},
                        {0, 0.5f, {6, 4}},
                        {0, -2, {1, 1}},
                        {0, nan, {1, 1}},
                        {0, 1e12f, {UINT32_MAX, UINT32_MAX}}};
  uint32_t top = 2;
  for (const Case& c : cases) {
    const std::optional<render::MapStamp> stamp = append_map_icon(a, world.index, world.pixels, c.id, palette, c.scale);
    ASSERT_TRUE(stamp) << c.id;
    EXPECT_EQ(stamp->size, c.size) << c.id << " " << c.scale;
    EXPECT_EQ(stamp->uv_pos, (std::array<float, 2>{0, static_cast<float>(top)})) << c.id;
    top += world.index.sprites[c.id].height;
    EXPECT_EQ(a.height, top);
    EXPECT_EQ(a.pixels.size(), size_t{30} * top * 4);
  }
  // The first icon: its pixels below the UI sheet, its template.
  EXPECT_EQ(pixel(a, 0, 2), colour(10));
  EXPECT_EQ(pixel(a, 2, 2), clear);
  EXPECT_EQ(pixel(a, 23, 17), colour(20));
  const UiAtlas before = a;
  const render::MapStamp s = *append_map_icon(a, world.index, world.pixels, 0, palette, 1);
  EXPECT_EQ(s.flags, 1u);
  EXPECT_EQ(s.color, (std::array<float, 3>{static_cast<float>(60 / 3.0 / 255.0), static_cast<float>(705 / 3.0 / 255.0),
                                           static_cast<float>(7 / 255.0)}));
  EXPECT_EQ(s.halo_alpha, 0.45f);
  EXPECT_EQ(
      std::vector<float>({s.x, s.z, s.uv_size[0], s.uv_size[1], s.anchor[0], s.anchor[1], s.offset[0], s.offset[1]}),
      std::vector<float>({0, 0, 24, 16, 0.5f, 1, 0, 0}));
  EXPECT_EQ(s.tint, (std::array<float, 4>{1, 1, 1, 1}));
  // A clear sprite is black; unusable sprites leave the atlas alone.
  EXPECT_EQ(append_map_icon(a, world.index, world.pixels, 1, palette, 1)->color, (std::array<float, 3>{0, 0, 0}));
  a = before;
  for (uint16_t id : {3, 4, 5, 600}) {  // wider than the atlas, past the sheet's edge, beyond the index
    EXPECT_FALSE(append_map_icon(a, world.index, world.pixels, id, palette, 1)) << id;
    EXPECT_EQ(a, before) << id;
  }
}

// Every map icon side for a longer side up to 4,096 pixels, against the rule in whole numbers:
// side x min(12, longer) x p / (longer x q) for the scale p / q, truncated, at least 1. A large
// sprite's longer side is 12 pixels at scale 1 (the rule in floats made it 11 for a longer side
// of 37, 74, 79, 148 and others), 9 at the scale 3/4 and 4 at 3/8.
TEST(PresentUiAtlas, MapIconSidesAreExactForEverySizeUpTo4096) {
  struct Scale {
    float value;
    uint64_t p, q;
  };
  const Scale scales[] = {{1.0f, 1, 1}, {0.75f, 3, 4}, {0.375f, 3, 8}};
  size_t wrong = 0;
  for (uint32_t longer = 1; longer <= 4096; ++longer) {
    for (uint32_t side = 1; side <= longer; ++side) {
      for (const Scale& k : scales) {
        const uint64_t exact = uint64_t{side} * std::min<uint32_t>(longer, 12) * k.p / (uint64_t{longer} * k.q);
        if (map_icon_side(side, longer, k.value) != std::max<uint64_t>(exact, 1)) ++wrong;
      }
    }
    ASSERT_EQ(wrong, 0u) << "longer side " << longer;
  }
  // The spell icons and the per-seat stamps of sprites of every size: the longer side of the
  // stamp is the sprite's own up to 12 pixels and 12 beyond, whichever of the two sides is longer.
  std::vector<SheetRect> sprites(98);
  for (uint32_t longer = 1; longer <= 4096; ++longer) {
    const uint32_t shorter = longer / 3 + 1;
    sprites[97] = {1, 0, 0, longer, std::min(shorter, longer)};
    sprites[6] = {1, 0, 0, std::min(shorter, longer), longer};
    const uint32_t want = std::min<uint32_t>(longer, 12);
    const std::optional<render::MapStamp> wide = spell_icon_templates(sim::GameId::vn2, 0, 1, &sprites)[0];
    const std::optional<render::MapStamp> tall = spell_icon_templates(sim::GameId::vn1, 0, 1, &sprites)[0];
    ASSERT_TRUE(wide && tall) << longer;
    ASSERT_EQ(wide->size[0], want) << longer;
    ASSERT_EQ(tall->size[1], want) << longer;
    ASSERT_EQ(wide->size[1], map_icon_side(std::min(shorter, longer), longer, 1.0f)) << longer;
  }
  // A world sprite appended as a map icon follows the same rule.
  const formats::Palette palette = test_palette();
  const formats::SpriteAtlas ui = sheet(160, 1, {{1, 1, 0, 0, {5}}});
  const formats::SpriteAtlas world =
      sheet(160, 40, {{37, 5, 0, 0, {}}, {74, 20, 37, 0, {}}, {79, 40, 0, 0, {}}, {148, 3, 0, 0, {}}});
  UiAtlas a = build_ui_atlas(ui, palette, std::nullopt, true, nullptr, nullptr);
  const std::array<std::array<uint32_t, 2>, 4> sizes = {{{12, 1}, {12, 3}, {12, 6}, {12, 1}}};
  for (uint16_t id = 0; id < 4; ++id)
    EXPECT_EQ(append_map_icon(a, world.index, world.pixels, id, palette, 1)->size, sizes[id]) << id;
  EXPECT_EQ(append_map_icon(a, world.index, world.pixels, 2, palette, 0.75f)->size, (std::array<uint32_t, 2>{9, 4}));
}

TEST(PresentUiAtlas, SyntheticBundlesBuildWhole) {
  // Slot sizes from sprites 89 and 161 where they exist; the font and web rows after the cells.
  for (bool second : {false, true}) {
    for (bool models : {false, true}) {
      test::UiSheetOptions o;
      o.slot_models = models;
      const test::UiSheets s = test::synthetic_ui_sheets(o);
      const UiAtlas a =
          build_ui_atlas(s.ui, s.palette, std::span<const uint8_t>(*s.blend_lut), !second, &*s.font, &*s.web);
      const uint32_t cells = second ? 21 * 40 + 47 * 36 : 0;  // sprites 89 and 161 have the default sizes
      EXPECT_EQ(a.height, s.ui.index.atlas_height + cells + s.font->index.atlas_height + s.web->index.atlas_height);
      EXPECT_EQ(a.glyphs[34].y,
                static_cast<float>(s.font->index.sprites[34].frames[0].y + s.ui.index.atlas_height + cells));
      EXPECT_EQ(a.line_height, 20.0f);
      EXPECT_EQ(a.slot_cells.size(), second ? 26u : 0u);
    }
  }
}

}  // namespace
}  // namespace ruv::present
