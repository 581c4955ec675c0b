#include "present/sheets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace ruv::present {
namespace {

formats::SpriteEntry entry(uint16_t w, uint16_t h, std::vector<formats::FramePos> frames) {
  formats::SpriteEntry e;
  e.width = w;
  e.height = h;
  e.frames = std::move(frames);
  return e;
}

TEST(PresentSheets, RectangleFamilyReadsTheFirstFrame) {
  const std::vector<formats::SpriteEntry> entries = {
      entry(10, 8, {{3, 4}, {50, 60}}),  // only the first frame counts
      entry(0, 8, {{1, 2}}),             // zero width: integer present, float absent
      entry(10, 8, {}),                  // no frame: absent everywhere
      entry(7, 0, {{5, 5}}),             // zero height
      entry(2, 3, {{4294967295u, 16777217u}}),
  };
  const std::vector<SheetRect> ints = ui_sprite_rects(entries);
  EXPECT_EQ(
      ints,
      (std::vector<SheetRect>{
          {1, 3, 4, 10, 8}, {1, 1, 2, 0, 8}, {0, 0, 0, 0, 0}, {1, 5, 5, 7, 0}, {1, 4294967295u, 16777217u, 2, 3}}));
  struct Member {
    std::vector<SheetRectF> rects;
    float dx, dy;
  };
  const Member members[] = {
      {sheet_glyph_rects(entries, 300), 0, 300},
      {worldmap_sprite_rects(entries), 0, 960},
      {worldmap_sprite_frames(entries, 17), 0, 17},
      {frontend_vn2_sprite_rects(entries, 5), 0, 5},
      {lobby_vn2_sprite_rects(entries, 640, 480), 640, 480},
  };
  for (const Member& m : members) {
    ASSERT_EQ(m.rects.size(), entries.size());
    EXPECT_EQ(m.rects[0], (SheetRectF{1, 3 + m.dx, 4 + m.dy, 10, 8})) << m.dy;
    for (size_t i : {1u, 2u, 3u}) EXPECT_EQ(m.rects[i].present, 0u) << m.dy << " " << i;
    // The offset joins the integer position before the conversion to float.
    EXPECT_EQ(m.rects[4].x, static_cast<float>(4294967295.0 + m.dx)) << m.dy;
    EXPECT_EQ(m.rects[4].y, static_cast<float>(16777217.0 + m.dy)) << m.dy;
  }
}

std::vector<uint8_t> art_palette() {
  std::vector<uint8_t> p(768);
  for (size_t i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<uint8_t>(i % 64);
    p[3 * i + 1] = static_cast<uint8_t>((i * 5) % 64);
    p[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
  }
  return p;
}

TEST(PresentSheets, PalettePixelRules) {
  std::vector<uint8_t> palette = art_palette();
  palette[3 * 255] = 63, palette[3 * 255 + 1] = 0, palette[3 * 255 + 2] = 1;
  const std::vector<uint8_t> pixels = {0, 1, 255};
  const auto colour = [&](uint8_t i) {
    return std::vector<uint8_t>{static_cast<uint8_t>(palette[3 * i] << 2),
                                static_cast<uint8_t>(palette[3 * i + 1] << 2),
                                static_cast<uint8_t>(palette[3 * i + 2] << 2), 255};
  };
  const auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<uint8_t> clear = {0, 0, 0, 0}, white = {255, 255, 255, 255};
  EXPECT_EQ(palette_rgba_opaque(pixels, palette), join({colour(0), colour(1), colour(255)}));
  EXPECT_EQ(colour(255), (std::vector<uint8_t>{252, 0, 4, 255}));  // 63 becomes 252
  EXPECT_EQ(palette_rgba_keyed(pixels, palette, false), join({clear, colour(1), colour(255)}));
  EXPECT_EQ(palette_rgba_keyed(pixels, palette, true), join({clear, white, white}));
  EXPECT_EQ(palette_rgba_two_keys(pixels, palette), join({clear, colour(1), clear}));
  // Into an image: rows of 2 indices land 12 bytes apart; the bytes between them and a short last
  // row stay as they were.
  const std::vector<uint8_t> sheet = {1, 0, 255, 1, 7};
  const std::vector<uint8_t> mark(4, 9);
  std::vector<uint8_t> image(24, 9);
  palette_rgba_keyed_rows(image, 12, sheet, 2, palette, false);
  EXPECT_EQ(image, join({colour(1), clear, mark, colour(255), colour(1), mark}));
  palette_rgba_opaque_rows(image, 12, sheet, 2, palette);
  EXPECT_EQ(image, join({colour(1), colour(0), mark, colour(255), colour(1), mark}));
  palette_rgba_keyed_rows(image, 12, sheet, 0, palette, true);  // no columns: nothing written
  EXPECT_EQ(image, join({colour(1), colour(0), mark, colour(255), colour(1), mark}));
  // The launcher's RGB repeats the high bits: 63 becomes 255, 1 becomes 4, 16 becomes 65.
  palette[3] = 16;
  const std::vector<uint8_t> prefix = {'P', '6'}, suffix = {'!'};
  EXPECT_EQ(indexed_to_rgb_bytes(prefix, std::vector<uint8_t>{255, 1}, palette, suffix),
            (std::vector<uint8_t>{'P', '6', 255, 0, 4, 65, 5 << 2 | 0, 62 << 2 | 3, '!'}));
  EXPECT_EQ(indexed_to_rgb_bytes({}, std::vector<uint8_t>{}, palette, {}), std::vector<uint8_t>{});
  // A component past 6 bits (a malformed movie palette) still takes c * 4 + (c >> 4), kept to a byte.
  palette[3] = 71;
  EXPECT_EQ(indexed_to_rgb_bytes({}, std::vector<uint8_t>{1}, palette, {}),
            (std::vector<uint8_t>{(71 * 4 + 4) & 0xFF, 5 << 2 | 0, 62 << 2 | 3}));
}

TEST(PresentSheets, PaletteSearches) {
  std::vector<uint8_t> palette(768, 0);
  const auto set = [&](size_t i, uint8_t r, uint8_t g, uint8_t b) {
    palette[3 * i] = r, palette[3 * i + 1] = g, palette[3 * i + 2] = b;
  };
  for (size_t i = 0; i < 256; ++i) set(i, 10, 10, 10);
  set(3, 60, 60, 60);
  set(9, 63, 63, 63);  // nearest to (63, 63, 63); 12 ties with it and loses
  set(12, 63, 63, 63);
  set(20, 49, 50, 63);  // every component at 49 or above: target (63, 63, 63)
  set(21, 13, 13, 13);  // 10 * 1.3 = 13
  const std::array<uint8_t, 256> remap = brighten_remap_table(palette);
  EXPECT_EQ(remap[3], 9);
  EXPECT_EQ(remap[20], 9);
  EXPECT_EQ(remap[12], 9);
  EXPECT_EQ(remap[0], 21);
  EXPECT_EQ(remap[21], 21) << "13 * 1.3 floors to 16: (13, 13, 13) is nearest";

  // The fold keeps the first minimum and its seed unless an entry is strictly nearer.
  const std::array<uint8_t, 3> grey = {10, 10, 10};
  EXPECT_EQ(nearest_palette_fold(palette, 1, 256, grey, {0, 0}), (PaletteMatch{0, 0}));
  EXPECT_EQ(nearest_palette_fold(palette, 1, 256, {13, 13, 13}, {27, 0}), (PaletteMatch{0, 21}));
  EXPECT_EQ(nearest_palette_fold(palette, 1, 256, {62, 62, 62}, {3 * 52 * 52, 0}), (PaletteMatch{3, 9}));
  EXPECT_EQ(nearest_palette_fold(palette, 13, 13, grey, {7, 5}), (PaletteMatch{7, 5}));  // an empty range

  // Brightness order: r + g + b, a stable sort keeping equal sums in index order.
  std::vector<uint8_t> order(256);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint8_t a, uint8_t b) { return palette_brightness_less(palette, a, b); });
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(order[1], 1);
  EXPECT_EQ(order[250], 255);  // the last of the 251 equal greys
  EXPECT_EQ((std::vector<uint8_t>(order.end() - 5, order.end())), (std::vector<uint8_t>{21, 20, 3, 9, 12}));
  EXPECT_FALSE(palette_brightness_less(palette, 9, 12));
  EXPECT_TRUE(palette_brightness_less(palette, 20, 9));

  std::array<uint32_t, 256> counts{};
  EXPECT_EQ(most_common_index(counts), (IndexCount{0, 255}));  // all equal: the highest index
  counts[4] = 9, counts[200] = 9, counts[201] = 8;
  EXPECT_EQ(most_common_index(counts), (IndexCount{9, 200}));
  counts[0] = 10;
  EXPECT_EQ(most_common_index(counts), (IndexCount{10, 0}));
}

}  // namespace
}  // namespace ruv::present
