/*
 * Checks the HUD's frame geometry: the scale from window size to reference units of 640 by 480,
 * the rounding to whole pixels, the anchor point, the pointer, the 24-piece web picture and the
 * final clipping. Each test builds small atlases or quads by hand and compares exact pixels. The
 * scale feeds the pointer and picture sizes, and rounding is applied to edges so that neighbours
 * meet. Rectangles are x, y, width, height, in pixels for the screen and in texels for the atlas.
 */
#include "present/hud_frame.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace ruv::present {
namespace {

using render::UiQuad;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(PresentHudFrame, ScaleSnapAndAnchoring) {
  struct Case {
    float w, h, s;
  };
  // The scale is the smaller of w / 640 and h / 480: 1920 x 1080 gives min(3, 2.25) = 2.25. If one
  // side is NaN, the other decides alone.
  for (const Case& c : {Case{1280, 960, 2}, Case{1920, 1080, 2.25f}, Case{800, 1000, 1.25f}, Case{640, 480, 1},
                        Case{320, 240, 0.5f}, Case{1280, nan, 2}, Case{nan, 960, 2}})
    EXPECT_FLOAT_EQ(hud_scale(c.w, c.h), c.s) << c.w << "x" << c.h;
  // NaN never compares equal, even to itself, so this case can't sit in the table above.
  EXPECT_TRUE(std::isnan(hud_scale(nan, nan)));
  // A piece at x0 = 510 hung from the right edge of a 1280-pixel window.
  const float s = hud_scale(1280, 960);
  EXPECT_EQ(1280 - (640 - 510) * s, 1020);

  // Halves round away from zero on both sides, so -0.5 gives -1 and 2.5 gives 3; rounding to even
  // would give 0 and 2.
  for (const auto& [v, want] : std::vector<std::pair<float, float>>{
           {0.5f, 1}, {1.5f, 2}, {2.5f, 3}, {-0.5f, -1}, {-1.5f, -2}, {1.49f, 1}, {-2.51f, -3}})
    EXPECT_EQ(snap(v), want) << v;
  // Two pieces sharing an edge in reference units share it in pixels.
  const std::array<float, 4> left = snapped_rect(10.4f, 0.5f, 20.3f, 9.2f);
  // Both pieces snap the shared edge 30.7 to 31, so the left one is 31 - 10 = 21 wide. Rounding
  // its width of 20.3 by itself would give 20 and leave a one-pixel gap.
  const std::array<float, 4> right = snapped_rect(30.7f, 0.5f, 5, 9.2f);
  EXPECT_EQ(left, (std::array<float, 4>{10, 1, 21, 9}));
  EXPECT_EQ(left[0] + left[2], right[0]);
}

UiAtlas atlas_with(size_t count) {
  UiAtlas a;
  a.sprites.assign(count, SheetRect{1, 0, 0, 10, 10});
  return a;
}

// The anchor is 8 past sprite 40's width and 4 past a height, so 120 x 40 gives {128, 44}. Sprite
// 41 affects only the height: its 50 gives 54, while its width of 7 is ignored. Each axis falls
// back separately, to 132 or 49, when no usable sprite supplies it.
TEST(PresentHudFrame, AnchorBesideTheBackdrop) {
  struct Case {
    const char* name;
    UiAtlas atlas;
    std::pair<float, float> want;
  };
  UiAtlas forty = atlas_with(40);
  UiAtlas only_40 = atlas_with(41);
  only_40.sprites[40] = {1, 0, 0, 120, 40};
  UiAtlas both = atlas_with(42);
  both.sprites[40] = {1, 0, 0, 120, 40};
  both.sprites[41] = {1, 0, 0, 7, 50};
  UiAtlas no_40 = both;
  no_40.sprites[40].width = 0;
  UiAtlas absent_41 = both;
  absent_41.sprites[41].present = 0;
  UiAtlas neither = both;
  neither.sprites[40].present = 0;
  neither.sprites[41].height = 0;
  const Case cases[] = {
      {"40 sprites", forty, {132, 49}},        {"sprite 40 only", only_40, {128, 44}},
      {"41 sets the height", both, {128, 54}}, {"empty 40", no_40, {132, 54}},
      {"absent 41", absent_41, {128, 44}},     {"neither", neither, {132, 49}},
      {"no sprites", UiAtlas{}, {132, 49}},
  };
  for (const Case& c : cases) EXPECT_EQ(hud_anchor_point(c.atlas), c.want) << c.name;
}

TEST(PresentHudFrame, PointerFromTheAtlas) {
  // With the base at 200, shape 3 picks sprite 203, and 210 sprites make shape 9 the last one in
  // range.
  UiAtlas a = atlas_with(210);
  a.pointer_base = 200;
  a.sprites[203] = {1, 30, 40, 16, 20};
  a.sprites[204] = {1, 30, 40, 0, 20};
  const std::optional<UiQuad> big = pointer_sprite_quad(a, 10.3f, 20.6f, 2.0f, 3);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->rect, (std::array<float, 4>{10, 21, 32, 40}));
  EXPECT_EQ(big->uv, (std::array<float, 4>{30, 40, 16, 20}));
  EXPECT_EQ(big->tint, (std::array<float, 4>{1, 1, 1, 1}));
  // The frame loop passes max(s, 1): in a 320 x 240 window the pointer keeps its size.
  const float scale = std::max(hud_scale(320, 240), 1.0f);
  EXPECT_EQ(pointer_sprite_quad(a, 5, 5, scale, 3)->rect, (std::array<float, 4>{5, 5, 16, 20}));
  EXPECT_FALSE(pointer_sprite_quad(a, 0, 0, 1, 4));   // zero width
  EXPECT_FALSE(pointer_sprite_quad(a, 0, 0, 1, 10));  // beyond the sprites
  // In 32 bits 200 + UINT32_MAX wraps to 199, a sprite that exists, so a wrapped sum must not pass
  // the range check.
  EXPECT_FALSE(pointer_sprite_quad(a, 0, 0, 1, UINT32_MAX));
  a.pointer_base = 0;
  EXPECT_FALSE(pointer_sprite_quad(a, 0, 0, 1, 203));  // no pointer sprites
}

TEST(PresentHudFrame, WebPictureTilesFourRowsOfSix) {
  UiAtlas a;
  a.web_sprites.assign(25, SheetRectF{});
  // Entry 0 stays empty because the picture starts at 1. Every sixth piece is 9 high and the
  // others 10 to 14, so stepping rows by another piece's height would fail.
  for (uint32_t n = 1; n <= 24; ++n)
    a.web_sprites[n] = {1, 100.0f + n, 7.0f * n, 10.0f + static_cast<float>(n % 3), 9.0f + static_cast<float>(n % 6)};
  const std::vector<UiQuad> quads = hud_aux_quads_b(a, 960, 720);  // s = 1.5
  ASSERT_EQ(quads.size(), 24u);
  float row_top = 0;
  for (uint32_t row = 0; row < 4; ++row) {
    float left = 0;
    for (uint32_t col = 0; col < 6; ++col) {
      const SheetRectF& r = a.web_sprites[6 * row + col + 1];
      const UiQuad& q = quads[6 * row + col];
      const float x = snap(1.5f * left), y = snap(1.5f * row_top);
      // Size is the difference of two snapped edges: pieces 1 and 4 are both 11 wide, or 16.5
      // pixels, yet come out 17 and 16.
      EXPECT_EQ(q.rect, (std::array<float, 4>{x, y, snap(1.5f * left + 1.5f * r.width) - x,
                                              snap(1.5f * row_top + 1.5f * r.height) - y}))
          << row << " " << col;
      EXPECT_EQ(q.uv, (std::array<float, 4>{r.x, r.y, r.width, r.height}));
      left += r.width;
    }
    row_top += a.web_sprites[6 * row + 6].height;  // the row's last piece sets the next row
  }
  EXPECT_EQ(quads[6].rect[1], snap(1.5f * a.web_sprites[6].height));
  // Adjacent pieces share their edges.
  for (size_t i = 0; i + 1 < quads.size(); ++i)
    if (i % 6 != 5) {
      EXPECT_EQ(quads[i].rect[0] + quads[i].rect[2], quads[i + 1].rect[0]) << i;
    }

  UiAtlas gap = a;
  // Tiling stops at the first absent piece: 8 to 24 are still present but are not drawn, as their
  // places depend on the sizes before them.
  gap.web_sprites[7].present = 0;
  EXPECT_EQ(hud_aux_quads_b(gap, 960, 720).size(), 6u);  // only the first row
  gap.web_sprites.resize(3);
  EXPECT_EQ(hud_aux_quads_b(gap, 960, 720).size(), 2u);
  EXPECT_TRUE(hud_aux_quads_b(UiAtlas{}, 960, 720).empty());
}

UiQuad quad(std::array<float, 4> rect, std::array<float, 4> uv) { return {rect, uv, {1, 1, 1, 1}}; }

// Cutting a fraction off a side cuts the same fraction off the atlas rectangle: 20 of 100 pixels
// moves u from 10 to 20 and leaves 40 of 50 texels. A negative atlas width keeps its sign, while
// the origin still moves forward by its magnitude. Quads that only touch the window's edge are
// removed.
TEST(PresentHudFrame, ClippingKeepsOrderAndCutsTheAtlasInProportion) {
  struct Case {
    const char* name;
    UiQuad in;
    std::optional<std::array<float, 8>> out;  // rect then uv; none: removed
  };
  const Case cases[] = {
      {"the example", quad({-20, 5, 100, 50}, {10, 10, 50, 25}), std::array<float, 8>{0, 5, 80, 50, 20, 10, 40, 25}},
      {"inside", quad({1, 2, 3, 4}, {5, 6, 7, 8}), std::array<float, 8>{1, 2, 3, 4, 5, 6, 7, 8}},
      {"past the bottom right", quad({600, 440, 80, 80}, {0, 0, 16, 16}),
       std::array<float, 8>{600, 440, 40, 40, 0, 0, 8, 8}},
      {"above", quad({10, -40, 20, 60}, {0, 100, 10, 30}), std::array<float, 8>{10, 0, 20, 20, 0, 120, 10, 10}},
      {"solid stays solid", quad({-5, -5, 10, 10}, {0, 0, 0, 0}), std::array<float, 8>{0, 0, 5, 5, 0, 0, 0, 0}},
      {"a mask's origin moves into the icon", quad({-20, 0, 100, 50}, {10, 10, -50, 25}),
       std::array<float, 8>{0, 0, 80, 50, 20, 10, -40, 25}},
      {"on the right edge", quad({640, 10, 5, 5}, {0, 0, 1, 1}), std::nullopt},
      {"on the bottom edge", quad({10, 480, 5, 5}, {0, 0, 1, 1}), std::nullopt},
      {"ends at the left edge", quad({-5, 10, 5, 5}, {0, 0, 1, 1}), std::nullopt},
      {"ends at the top edge", quad({10, -5, 5, 5}, {0, 0, 1, 1}), std::nullopt},
      {"zero width", quad({10, 10, 0, 5}, {0, 0, 1, 1}), std::nullopt},
      {"negative height", quad({10, 10, 5, -1}, {0, 0, 1, 1}), std::nullopt},
      {"width not a number", quad({10, 10, nan, 5}, {0, 0, 1, 1}), std::nullopt},
      {"x not a number keeps its own", quad({nan, 10, 5, 5}, {0, 0, 1, 1}),
       std::array<float, 8>{nan, 10, nan, 5, nan, 0, nan, 1}},
  };
  std::vector<UiQuad> all;
  for (const Case& c : cases) {
    std::vector<UiQuad> one = {c.in};
    clip_quads_to_rect(one, 640, 480);
    ASSERT_EQ(one.size(), c.out ? 1u : 0u) << c.name;
    // The unclipped input is collected so that one call can also be checked on the whole mixed
    // list.
    all.push_back(c.in);
    if (!c.out) continue;
    for (size_t i = 0; i < 8; ++i) {
      const float got = i < 4 ? one[0].rect[i] : one[0].uv[i - 4];
      if (std::isnan((*c.out)[i]))
        EXPECT_TRUE(std::isnan(got)) << c.name << " " << i;
      else
        EXPECT_EQ(got, (*c.out)[i]) << c.name << " " << i;
    }
    EXPECT_EQ(one[0].tint, c.in.tint);
  }
  // Survivors keep their order.
  clip_quads_to_rect(all, 640, 480);
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[1].rect, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(all[5].uv[2], -40);
  // A window size that is not a number keeps the quad's own edges.
  std::vector<UiQuad> odd = {quad({-20, 5, 100, 50}, {10, 10, 50, 25})};
  clip_quads_to_rect(odd, nan, 480);
  ASSERT_EQ(odd.size(), 1u);
  // The left edge is still cut at 0; only the right limit is lost, so the quad ends at its own 80.
  EXPECT_EQ(odd[0].rect, (std::array<float, 4>{0, 5, 80, 50}));
}

}  // namespace
}  // namespace ruv::present
