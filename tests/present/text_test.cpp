#include "present/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hud_fixtures.hpp"

namespace ruv::present {
namespace {

using render::UiQuad;
using namespace hud_test;
constexpr Tint kRed = {1, 0, 0, 1};

TEST(PresentText, LayoutPlacesGlyphsFromTheLineTop) {
  const UiAtlas atlas = font_atlas();
  struct Case {
    const char* name;
    std::string text;
    float scale;
    std::vector<Rect> want;
  };
  const Case cases[] = {
      {"two letters", "AB", 1, {{10, 20, 8, 10}, {18, 20, 5, 10}}},
      {"tab is a space wide", "A\tB", 1, {{10, 20, 8, 10}, {21, 20, 5, 10}}},
      {"newline back to x, a line lower", "AB\nA", 1, {{10, 20, 8, 10}, {18, 20, 5, 10}, {10, 32, 8, 10}}},
      {"accented e is a question mark", "\xC3\xA9" "B", 1, {{10, 20, 7, 10}, {17, 20, 5, 10}}},
      {"four bytes are one character", "\xF0\x9F\x98\x80" "B", 1, {{10, 20, 7, 10}, {17, 20, 5, 10}}},
      {"a stray byte is a question mark", "\x80" "B", 1, {{10, 20, 7, 10}, {17, 20, 5, 10}}},
      {"absent glyph advances 6", "ZB", 1, {{16, 20, 5, 10}}},
      {"scaled and snapped", "AB", 1.5f, {{10, 20, 12, 15}, {22, 20, 8, 15}}},
      {"too small to see", "AB", 0.01f, {}},
  };
  for (const Case& c : cases) {
    const std::vector<UiQuad> quads = layout_text_quads(atlas, c.text, 10, 20, kRed, c.scale);
    EXPECT_EQ(rects(quads), c.want) << c.name;
    for (const UiQuad& q : quads) EXPECT_EQ(q.tint, kRed) << c.name;
  }
  // The atlas rectangle is the glyph's; '?' stands for the accented letter.
  EXPECT_EQ(layout_text_quads(atlas, "\xC3\xA9", 0, 0, kRed, 1).at(0).uv, (Rect{8 * 64, 100, 7, 10}));

  UiAtlas spaceless = atlas;
  spaceless.glyphs[glyph_index(U' ')].present = 0;
  EXPECT_EQ(rects(layout_text_quads(spaceless, "A\tB", 0, 0, kRed, 2))[1], (Rect{28, 0, 10, 20}));
  EXPECT_TRUE(layout_text_quads(UiAtlas{}, "AB", 0, 0, kRed, 1).empty());
  // The advance counts tab and newline as characters, a missing glyph as 6.
  EXPECT_EQ(text_advance(atlas, "A\t\nZ\xC3\xA9"), 8 + 5 + 5 + 6 + 7);
}

TEST(PresentText, FloatingLabelBoxFitAndBar) {
  const std::array<Tint, 4> frame = {Tint{0, 0, 0, 1}, Tint{1, 1, 1, 1}, Tint{0.5f, 0.5f, 0.5f, 1},
                                     Tint{0.2f, 0.2f, 0.2f, 1}};
  const Tint text = {0, 1, 0, 1};
  // line_height 22: k = 0.5; "AB" is 13 wide, so o = 10.5 and the box (o + 2) s = 25 at s = 2.
  const UiAtlas atlas = font_atlas(22);
  std::vector<UiQuad> out;
  floating_label_quads(out, atlas, "AB", 0.5f, text, frame, 100, 50, 2, 1000);
  ASSERT_EQ(out.size(), 9u);
  const std::vector<Rect> want = {{100, 50, 25, 36}, {100, 50, 25, 4}, {100, 82, 25, 4}, {100, 50, 4, 32},
                                  {121, 50, 4, 36},  {108, 56, 8, 10}, {116, 56, 5, 10}, {104, 78, 17, 4},
                                  {104, 78, 8, 4}};
  EXPECT_EQ(rects(out), want);
  EXPECT_EQ(out[0].tint, frame[0]);
  EXPECT_EQ(out[4].tint, frame[2]);
  EXPECT_EQ(out[7].tint, frame[3]);
  EXPECT_EQ(out[8].tint, text);
  EXPECT_EQ(out[8].uv, (Rect{0, 0, 0, 0}));

  struct Case {
    const char* name;
    float fraction;
    float line_height;
    float right_limit;
    size_t glyphs;     // text quads drawn
    float fill_width;  // 0: no fill quad
  };
  const Case cases[] = {
      {"fraction above 1 fills like 1: floor(8.5) units", 1.5f, 22, 1000, 2, 16},
      {"negative fraction, no fill", -0.2f, 22, 1000, 2, 0},
      {"NaN fraction, no fill", kNaN, 22, 1000, 2, 0},
      {"line height 4 caps the font scale at 2", 1, 4, 1000, 2, 2 * 28},
      // 100 + 25 > 130 - 8: "A" alone, o = 8, box 20.
      {"shortened to fit", 1, 22, 130, 1, 2 * 6},
      {"one character that does not fit", 1, 22, 120, 0, 0},
      {"NaN limit", 1, 22, kNaN, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<UiQuad> quads = {UiQuad{}};  // appended after what is there
    floating_label_quads(quads, font_atlas(c.line_height), "AB", c.fraction, text, frame, 100, 50, 2, c.right_limit);
    if (c.glyphs == 0) {
      EXPECT_EQ(quads.size(), 1u) << c.name;
      continue;
    }
    const size_t fills = c.fill_width > 0 ? 1 : 0;
    ASSERT_EQ(quads.size(), 1 + 5 + c.glyphs + 1 + fills) << c.name;
    if (fills) {
      EXPECT_EQ(quads.back().rect[2], c.fill_width) << c.name;
    }
  }
  std::vector<UiQuad> none;
  floating_label_quads(none, atlas, "", 1, text, frame, 0, 0, 1, 1000);
  EXPECT_TRUE(none.empty());
}

TEST(PresentText, MessageBoxTilesAndFrames) {
  // 640 x 480: k = 2, "AB" 26 wide, one line 24 tall; default tiles 32 x 10 and 16 x 14.
  // nx = ceil(42 / 32) = 2, ny = ceil(32 / 14) = 3: box 64 x 42 at (288, 132.6).
  const UiAtlas plain = font_atlas();
  const std::vector<std::string> one = {"AB"};
  std::vector<UiQuad> q = message_lines_quads(plain, one, 640, 480);
  ASSERT_EQ(q.size(), 1u + 2 + 4);
  EXPECT_EQ(q[0].rect, (Rect{288, 133, 64, 42}));
  EXPECT_EQ(q[0].tint, (Tint{0, 0, 0, 0.55f}));
  EXPECT_EQ(q[1].rect, (Rect{307, 142, 16, 20}));  // (64 - 26) / 2 = 19 in, (42 - 24) / 2 = 9 down
  EXPECT_EQ(q[1].tint, kRed);
  EXPECT_EQ(q[3].rect, (Rect{286, 131, 68, 2}));   // grey top edge, thickness k
  EXPECT_EQ(q[6].rect, (Rect{352, 133, 2, 42}));   // right edge

  // One empty line: still a tile each way and a frame.
  const std::vector<std::string> empty_line = {""};
  q = message_lines_quads(plain, empty_line, 640, 480);
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[0].rect[2], 32);
  EXPECT_EQ(q[0].rect[3], 42);

  // Tiled frame: 173 (20 x 6) above and below per column, 172 (8 x 12) left and right per row,
  // then the four 171 corners (5 x 5).
  UiAtlas tiled = with_sprites(plain, 174);
  tiled.sprites[171] = {1, 0, 0, 5, 5};
  tiled.sprites[172] = {1, 10, 0, 8, 12};
  tiled.sprites[173] = {1, 20, 0, 20, 6};
  q = message_lines_quads(tiled, one, 640, 480);
  // nx = ceil(42 / 20) = 3, ny = ceil(32 / 12) = 3: box 60 x 36 at (290, 135.6).
  ASSERT_EQ(q.size(), 1u + 2 + 2 * 3 + 2 * 3 + 4);
  EXPECT_EQ(q[3].rect, (Rect{290, 130, 20, 6}));
  EXPECT_EQ(q[3].uv, (Rect{20, 0, 20, 6}));
  EXPECT_EQ(q[4].rect, (Rect{290, 172, 20, 6}));
  EXPECT_EQ(q[9].rect, (Rect{282, 136, 8, 12}));
  EXPECT_EQ(q[10].rect, (Rect{350, 136, 8, 12}));
  EXPECT_EQ(q[15].rect, (Rect{285, 131, 5, 5}));
  EXPECT_EQ(q[18].rect, (Rect{350, 172, 5, 5}));
  // Without 171 the frame is solid even when 172 and 173 exist.
  tiled.sprites[171].present = 0;
  EXPECT_EQ(message_lines_quads(tiled, one, 640, 480).size(), 1u + 2 + 4);

  EXPECT_TRUE(message_lines_quads(plain, {}, 640, 480).empty());
  EXPECT_TRUE(message_lines_quads(UiAtlas{}, one, 640, 480).empty());
  // A 0 x 0 window: s = 0, the tile counts fall to 1 and no quad has a NaN side.
  for (const UiQuad& quad : message_lines_quads(plain, one, 0, 0))
    for (float v : quad.rect) EXPECT_FALSE(std::isnan(v));
}

TEST(PresentText, DialogButtonsAndHighlight) {
  const UiAtlas atlas = font_atlas();
  struct Case {
    const char* name;
    float w, h;
    Rect ok, cancel;
  };
  const Case cases[] = {
      {"640 x 480", 640, 480, {270, 224, 50, 32}, {320, 224, 50, 32}},
      {"320 x 240 keeps the buttons' size", 320, 240, {110, 104, 50, 32}, {160, 104, 50, 32}},
      {"1280 x 960", 1280, 960, {540, 448, 100, 64}, {640, 448, 100, 64}},
      {"0 x 0", 0, 0, {-50, -16, 50, 32}, {0, -16, 50, 32}},
  };
  for (const Case& c : cases) {
    const auto buttons = confirm_dialog_buttons(c.w, c.h);
    EXPECT_EQ(buttons[0], c.ok) << c.name;
    EXPECT_EQ(buttons[1], c.cancel) << c.name;
  }
  // 640 x 480 drawn boxes: k = 2, lh = 24; "AB" 26 wide at (307, 176) on a backing 9.6 wider.
  std::vector<UiQuad> q = confirm_dialog_quads(atlas, "AB", 640, 480, 300, 230);
  EXPECT_EQ(q[0].rect, (Rect{297, 166, 46, 44}));
  EXPECT_EQ(q[1].rect, (Rect{307, 176, 16, 20}));
  // Per button: backing, four edges, label; the pointer lights OK after its label.
  EXPECT_EQ(q[3].rect, (Rect{270, 224, 50, 32}));
  EXPECT_EQ(q[5].rect, (Rect{270, 255, 50, 1}));
  // "OK": 'O' and 'K' 5 wide at scale 2 = 20; (50 - 20) / 2 = 15 in, (32 - 24) / 2 = 4 down.
  EXPECT_EQ(q[8].rect, (Rect{285, 228, 10, 20}));
  EXPECT_EQ(q[10].rect, (Rect{270, 224, 50, 32}));
  EXPECT_EQ(q[10].tint, (Tint{1, 1, 1, 0.1f}));
  // Cancel: backing, 4 edges, 6 glyphs; no highlight.
  EXPECT_EQ(q.size(), 11u + 5 + 6);

  // Button sprites are drawn unsnapped at the button rectangle; the pointer on the right edge
  // of OK lies in Cancel.
  UiAtlas sprites = with_sprites(atlas, 259);
  sprites.sprites[257] = {1, 1, 2, 30, 20};
  sprites.sprites[258] = {1, 3, 4, 30, 20};
  q = confirm_dialog_quads(sprites, "AB", 700, 500, 350, 240);
  ASSERT_EQ(q.size(), 2u + 2 + 2);
  const float s = hud_scale(700, 500);
  EXPECT_EQ(q[3].rect, (Rect{350 - 50 * s, 250 - 16 * s, 50 * s, 32 * s}));
  EXPECT_EQ(q[3].uv, (Rect{1, 2, 30, 20}));
  EXPECT_EQ(q[4].uv, (Rect{3, 4, 30, 20}));
  EXPECT_EQ(q[5].tint, (Tint{1, 1, 1, 0.1f}));
}

}  // namespace
}  // namespace ruv::present
