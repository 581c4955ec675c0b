// Menu movie reduction: remap rules, the change mask, the timer's colour rule and the crop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/menu_animation.hpp"

namespace menu_animation_test {

namespace {

using namespace ruv::import;
using ruv::formats::FmvClip;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kW = 320;
constexpr uint16_t kH = 200;
// Widening before the multiplication keeps the product in size_t.
constexpr size_t kPixels = size_t{kW} * kH;

// A grey ramp: entry i is (i, i, i).
Bytes grey_palette() {
  // Three bytes per colour for 256 entries. On this ramp, two indexes n apart differ by n in each
  // channel, so by 3 * n in total.
  Bytes p(768);
  for (size_t i = 0; i < 256; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<uint8_t>(i);
  return p;
}

// Leaves the clip's palette empty; the reductions get the palettes they need as arguments.
FmvClip clip_of(std::vector<Bytes> frames) {
  FmvClip clip;
  clip.width = kW;
  clip.height = kH;
  clip.frames = std::move(frames);
  return clip;
}

// Pixels are stored row by row, so (10, 20) is 20 * 320 + 10 = 6410.
size_t at(size_t x, size_t y) { return y * kW + x; }

TEST(ImportMenuAnimation, Reductions) {
  const Bytes palette = grey_palette();
  const Bytes background(kPixels, 40);
  Bytes regions(kPixels, 0);
  // Region 11 is where the timer's colour rule is tried: four pixels in row 50, and one at (5, 5)
  // for the pixel 0 case.
  for (size_t x = 100; x < 104; ++x) regions[at(x, 50)] = 11;
  regions[at(5, 5)] = 11;

  Bytes still(kPixels, 7);
  Bytes timer_15 = background;  // region-11 pixels 5 grey steps away: distance 15
  Bytes timer_16 = background;
  // Distance is the sum of the channel differences: 45 against 40 gives 5 + 5 + 5 = 15, one short
  // of the 16 that marks a pixel.
  for (size_t x = 100; x < 104; ++x) timer_15[at(x, 50)] = 45;
  Bytes timer_zero = background;  // pixel 0 far from the background, never marked
  // Index 0 is 3 * 40 = 120 away from the background and lies in region 11, yet it must not be
  // marked.
  timer_zero[at(5, 5)] = 0;
  Bytes varied(kPixels, 7);
  varied[at(10, 20)] = 8;
  Bytes varied2 = still;
  varied2[at(10, 20)] = 9;

  // Distance 16: entry 200 of this palette is (45, 45, 46), the background's entry 40 is (40, 40, 40).
  Bytes palette_16 = palette;
  palette_16[3 * 200] = 45;
  palette_16[3 * 200 + 1] = 45;
  palette_16[3 * 200 + 2] = 46;
  // Two of the four region pixels get entry 200, at 5 + 5 + 6 = 16, so the crop must start at x
  // 101 and be 2 wide.
  for (size_t x = 101; x < 103; ++x) timer_16[at(x, 50)] = 200;

  struct Case {
    const char* what;
    bool timer;
    std::vector<Bytes> frames;
    Bytes palette;
    std::string error;  // empty: reduced to `meta`
    AnimationMeta meta;
  };
  // The meta values are frames, h, w, x and y. In the last case the colour rule marks (101, 50)
  // and (102, 50) and the change marks (300, 150), so w = 300 - 101 + 1 = 200 and h = 150 - 50 + 1
  // = 101.
  const Case cases[] = {
      {"globe of one frame", false, {still}, palette, "movie has no animated pixels", {}},
      {"globe of identical frames", false, {still, still, still}, palette, "movie has no animated pixels", {}},
      {"globe without frames", false, {}, palette, "movie has no animated pixels", {}},
      {"three frames differing at (10, 20)", false, {still, varied, varied2}, palette, "", {3, 1, 1, 10, 20}},
      {"changes at both ends of a frame", false, {still, [] {
         Bytes f(kPixels, 7);
         f[0] = 1;
         f[kPixels - 1] = 1;
         return f;
       }()}, palette, "", {2, kH, kW, 0, 0}},
      {"timer without frames", true, {}, palette, "movie has no animated pixels", {}},
      {"timer distance 15", true, {timer_15}, palette, "movie has no animated pixels", {}},
      {"timer distance 16", true, {timer_16}, palette_16, "", {1, 1, 2, 101, 50}},
      {"timer pixel 0", true, {timer_zero}, palette, "movie has no animated pixels", {}},
      {"timer change and colour together", true, {timer_16, [&] {
         Bytes f = timer_16;
         f[at(300, 150)] = 1;
         return f;
       }()}, palette_16, "", {2, 101, 200, 101, 50}},
  };
  for (const Case& c : cases) {
    const FmvClip clip = clip_of(c.frames);
    const auto got = c.timer ? reduce_timer_animation(clip, c.palette, background, regions) : reduce_menu_animation(clip);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << c.what;
      EXPECT_EQ(got.error().message, c.error) << c.what;
      // A refused case has no reduced value, so the checks below must not run for it.
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message;
    EXPECT_EQ(got->meta, c.meta) << c.what;
    // The cropped frames lie one after another without padding, at one byte per pixel, and one
    // mask serves all of them.
    EXPECT_EQ(got->frames.size(), size_t{c.meta.frames} * c.meta.w * c.meta.h) << c.what;
    EXPECT_EQ(got->mask.size(), size_t{c.meta.w} * c.meta.h) << c.what;
  }
}

TEST(ImportMenuAnimation, CropAndMaskBytes) {
  Bytes still(kPixels, 7);
  Bytes a = still, b = still;
  a[at(10, 20)] = 8;
  b[at(10, 20)] = 9;
  const auto globe = reduce_menu_animation(clip_of({still, a, b}));
  ASSERT_TRUE(globe.ok());
  // One pixel is left after the crop, so this is its value in each of the three frames.
  EXPECT_EQ(globe->frames, (Bytes{7, 8, 9}));
  EXPECT_EQ(globe->mask, (Bytes{1}));
  EXPECT_EQ(ruv::formats::serialize_free_json(animation_meta_json(globe->meta)),
            "{\n  \"frames\": 3,\n  \"h\": 1,\n  \"w\": 1,\n  \"x\": 10,\n  \"y\": 20\n}");

  // A 2 x 2 rectangle whose corner (12, 21) never changes: in the rectangle, masked 0.
  Bytes c = still;
  // Three corners of the square change, which is enough to stretch the rectangle over the fourth.
  c[at(11, 20)] = 1;
  c[at(12, 20)] = 2;
  c[at(11, 21)] = 3;
  const auto square = reduce_menu_animation(clip_of({still, c}));
  ASSERT_TRUE(square.ok());
  EXPECT_EQ(square->meta, (AnimationMeta{2, 2, 2, 11, 20}));
  // The first four bytes are the still frame. The next four are the second frame row by row,
  // ending in the unchanged 7 at (12, 21), the pixel the mask marks 0.
  EXPECT_EQ(square->frames, (Bytes{7, 7, 7, 7, 1, 2, 3, 7}));
  EXPECT_EQ(square->mask, (Bytes{1, 1, 1, 0}));
}

TEST(ImportMenuAnimation, PaletteRemap) {
  Bytes menu(768, 0);
  const auto set = [](Bytes& p, size_t i, uint8_t r, uint8_t g, uint8_t b) {
    p[3 * i] = r;
    p[3 * i + 1] = g;
    p[3 * i + 2] = b;
  };
  // Filling the menu with light grey gives the unset entries a colour far from the dark ones
  // tested below.
  for (size_t i = 0; i < 256; ++i) set(menu, i, 200, 200, 200);
  set(menu, 0, 10, 10, 10);
  set(menu, 7, 50, 60, 70);  // a tie: entries 7 and 9 hold one colour
  set(menu, 9, 50, 60, 70);
  set(menu, 3, 100, 0, 0);
  Bytes movie(768, 0);
  set(movie, 0, 200, 200, 200);  // index 0 stays 0 although entry 1 matches it exactly
  set(movie, 1, 50, 60, 71);     // nearest: 7 and 9 at distance 1, the lower wins
  set(movie, 2, 90, 0, 0);       // nearest: 3
  set(movie, 4, 10, 10, 10);     // nearest: menu index 0, a candidate like any other
  const auto table = build_palette_remap(movie, menu);
  // Entry 0 is fixed by rule, not by colour: a nearest-colour search would give 1.
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 7);
  EXPECT_EQ(table[2], 3);
  EXPECT_EQ(table[4], 0);
  EXPECT_EQ(table[5], 0);  // (0, 0, 0): nearest is menu 0, (10, 10, 10)
  EXPECT_EQ(palette_rgb(menu, 3), (std::array<int32_t, 3>{100, 0, 0}));

  const Bytes frame = {0, 1, 2, 4, 5};
  FmvClip clip;
  clip.width = 5;
  clip.height = 1;
  clip.frames = {frame, frame};
  FmvClip bare = clip;
  remap_clip_to_palette(menu, bare);  // no palette: unchanged
  EXPECT_EQ(bare.frames, clip.frames);
  FmvClip same = clip;
  same.palette = menu;
  // Skipping the lookup matters because the menu repeats colours: entries 1, 2, 4 and 5 are all
  // light grey, and a search for the lowest match would turn them all into 1.
  remap_clip_to_palette(menu, same);  // equal palette: unchanged
  EXPECT_EQ(same.frames, clip.frames);
  FmvClip other = clip;
  other.palette = movie;
  remap_clip_to_palette(menu, other);
  // Follows the table above: 0 stays 0, 1 becomes 7, 2 becomes 3, and 4 and 5 both become 0.
  // Checking the second frame shows that the remap goes past the first.
  EXPECT_EQ(other.frames[1], (Bytes{0, 7, 3, 0, 0}));
}

TEST(ImportMenuAnimation, ScrollBackdrop) {
  std::vector<Bytes> frames;
  // Each frame is filled with its own number, so the result shows which one was taken.
  for (uint8_t k = 1; k <= 5; ++k) frames.push_back(Bytes(12, k));
  FmvClip clip;
  clip.width = 4;
  clip.height = 3;
  clip.frames = frames;
  Bytes menu(768, 0);
  for (size_t i = 0; i < 768; ++i) menu[i] = static_cast<uint8_t>(i / 3);
  Bytes movie = menu;
  // The last frame holds index 5, so this one entry decides the outcome: the expected 99 needs
  // both the last frame and the remap done before scroll_backdrop.
  movie[3 * 5] = movie[3 * 5 + 1] = movie[3 * 5 + 2] = 99;  // movie 5 is menu 99
  clip.palette = movie;
  remap_clip_to_palette(menu, clip);
  const auto last = scroll_backdrop(clip);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(*last, Bytes(12, 99));
  // With no frames there is no last one to return, so the call must give an error.
  clip.frames.clear();
  const auto none = scroll_backdrop(clip);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "scroll movie has no frames");
}

}  // namespace

}  // namespace menu_animation_test
