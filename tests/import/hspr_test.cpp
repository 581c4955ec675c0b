// HSPR sprite sets and the sprite atlas packer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/hspr.hpp"
#include "import/sprites.hpp"

namespace hspr_test {

namespace {

using namespace ruv::import;
using Bytes = std::vector<uint8_t>;

// Appends one 6-byte TAB record: the offset low byte first, then width and height. Offset 4 and
// size 2 x 1 give 04 00 00 00 02 01.
void tab_record(Bytes& tab, uint32_t offset, uint8_t width, uint8_t height) {
  for (int k = 0; k < 4; ++k) tab.push_back(static_cast<uint8_t>(offset >> (8 * k)));
  tab.push_back(width);
  tab.push_back(height);
}

// A skip is a negative signed byte: skip(2) is 0xFE. It holds for n from 1 to 128; 0 would read as
// a row end.
uint8_t skip(int n) { return static_cast<uint8_t>(-n); }

// One sprite at offset 0 of `dat`.
ruv::ResultOf<std::vector<DecodedSprite>, HsprError> one(const Bytes& dat, uint8_t w, uint8_t h, uint8_t sub = 0) {
  Bytes tab;
  tab_record(tab, 0, w, h);
  return decode_hspr(dat, tab, sub);
}

TEST(ImportHspr, DecodesRowsAndReportsOverruns) {
  struct Case {
    const char* what;
    Bytes dat;
    uint8_t width, height, substitute;
    Bytes frame;  // empty: bad entry 0
  };
  // A positive byte n is followed by n pixels, a negative one skips, and 0 ends the row; what a
  // row leaves open is 0. Each row needs its end byte, even when its pixels are complete. The
  // substitute applies only if all literal pixels of the sprite are 0, and then only to those, not
  // to skipped ones: {0, 7, 7}. A single coloured literal anywhere leaves the zeros alone.
  const Case cases[] = {
      {"literal then row end leaves the rest 0", {3, 7, 8, 9, 0}, 5, 1, 0, {7, 8, 9, 0, 0}},
      {"skip then literal", {skip(2), 2, 4, 5, 0, 1, 6, 0}, 4, 2, 0, {0, 0, 4, 5, 6, 0, 0, 0}},
      {"skip to exactly the row end", {skip(4), 0}, 4, 1, 0, {0, 0, 0, 0}},
      {"skip one past the row end", {skip(5), 0}, 4, 1, 0, {}},
      {"literal past the row end", {skip(2), 3, 1, 1, 1, 0}, 4, 1, 0, {}},
      {"literal past the data", {4, 1, 2}, 4, 1, 0, {}},
      {"last row end missing", {2, 1, 2, 0, 2, 3, 4}, 2, 2, 0, {}},
      {"empty rows", {0, 0}, 3, 2, 0, {0, 0, 0, 0, 0, 0}},
      {"colour 0 literals take the substitute", {skip(1), 2, 0, 0, 0}, 3, 1, 7, {0, 7, 7}},
      {"one coloured literal keeps the zeros", {1, 0, skip(1), 1, 5, 0}, 3, 1, 7, {0, 0, 5}},
      {"no substitute keeps the zeros", {skip(1), 2, 0, 0, 0}, 3, 1, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto got = one(c.dat, c.width, c.height, c.substitute);
    // An empty frame stands for the expected error, so this table cannot hold a sprite of no size;
    // the next test covers those.
    if (c.frame.empty()) {
      ASSERT_FALSE(got.ok()) << c.what;
      EXPECT_EQ(to_string(got.error()), "HSPR entry 0: RLE overruns row or data") << c.what;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.what << ": " << to_string(got.error());
    ASSERT_EQ(got->size(), 1u);
    const DecodedSprite& s = (*got)[0];
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.flags, 0);
    ASSERT_EQ(s.frames.size(), 1u) << c.what;
    EXPECT_EQ(s.frames[0], c.frame) << c.what;
  }
}

TEST(ImportHspr, TabRecordsEmptySpritesAndSharedData) {
  EXPECT_TRUE(decode_hspr({}, {}, 0).ok());
  EXPECT_TRUE(decode_hspr({}, {}, 0)->empty());
  const auto seven = decode_hspr({}, Bytes(7, 0), 0);
  ASSERT_FALSE(seven.ok());
  EXPECT_EQ(to_string(seven.error()), "HSPR TAB is 7 bytes (not 6-byte entries)");

  // Records: 2x1 at 4, 5x0 (empty), 0x9 (empty), 2x1 at 4 again (shared), 1x1 at 0.
  const Bytes dat = {1, 9, 0, 0xEE, 2, 3, 4, 0};
  Bytes tab;
  tab_record(tab, 4, 2, 1);
  tab_record(tab, 4, 5, 0);
  // An empty sprite has no data to read, so even this offset far past the DAT is no error.
  tab_record(tab, 0xFFFFFFFF, 0, 9);
  tab_record(tab, 4, 2, 1);
  tab_record(tab, 0, 1, 1);
  const auto got = decode_hspr(dat, tab, 0);
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    // The id is the record's index, so empty records still use up a number.
    EXPECT_EQ((*got)[i].id, i);
    EXPECT_EQ((*got)[i].group, i);
  }
  EXPECT_EQ((*got)[0].frames, std::vector<Bytes>{Bytes({3, 4})});
  // One zero side is enough to make both 0: neither the 5 of 5x0 nor the 9 of 0x9 is kept.
  for (int i : {1, 2}) {
    EXPECT_EQ((*got)[i].width, 0);
    EXPECT_EQ((*got)[i].height, 0);
    EXPECT_TRUE((*got)[i].frames.empty());
  }
  EXPECT_EQ((*got)[3].frames, (*got)[0].frames);
  EXPECT_EQ((*got)[4].frames, std::vector<Bytes>{Bytes({9})});

  // A bad record anywhere ends the whole decode with its number; an offset past the DAT too.
  tab_record(tab, static_cast<uint32_t>(dat.size()), 1, 1);
  const auto bad = decode_hspr(dat, tab, 0);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), (HsprError{HsprError::Kind::bad_entry, 5}));
}

// Derives group and flags from the id by different rules, so swapped fields show up in the index.
// Pixels count up from the fill value, with 16 added per frame: fill 1, frame 2, pixel 7 gives 1 +
// 32 + 7 = 40.
DecodedSprite sprite(uint32_t id, uint16_t w, uint16_t h, size_t frames, uint8_t fill) {
  DecodedSprite s;
  s.id = id;
  s.group = id + 100;
  s.flags = static_cast<uint16_t>(id * 3);
  s.width = w;
  s.height = h;
  for (size_t f = 0; f < frames; ++f) {
    Bytes px(size_t{w} * h);
    for (size_t k = 0; k < px.size(); ++k) px[k] = static_cast<uint8_t>(fill + f * 16 + k);
    s.frames.push_back(px);
  }
  return s;
}

TEST(ImportSpriteAtlas, FirstFitShelves) {
  // Heights 10, 20, 10: the second opens a shelf of 20 below the first, the third fits beside
  // the first.
  const std::vector<DecodedSprite> sprites = {sprite(0, 30, 10, 1, 1), sprite(1, 40, 20, 1, 2), sprite(2, 50, 10, 1, 3)};
  const auto packed = pack_sprite_atlas(sprites, 512);
  ASSERT_TRUE(packed.ok());
  const auto& index = packed->index;
  EXPECT_EQ(index.atlas_width, 512u);
  // The two shelves stacked: 10 + 20.
  EXPECT_EQ(index.atlas_height, 30u);
  EXPECT_EQ(index.pointer_base, 0u);
  ASSERT_EQ(index.sprites.size(), 3u);
  using FP = ruv::formats::FramePos;
  EXPECT_EQ(index.sprites[0].frames, std::vector<FP>{FP({0, 0})});
  EXPECT_EQ(index.sprites[1].frames, std::vector<FP>{FP({0, 10})});
  EXPECT_EQ(index.sprites[2].frames, std::vector<FP>{FP({30, 0})});
  EXPECT_EQ(index.sprites[1].id, 1u);
  EXPECT_EQ(index.sprites[1].group, 101u);
  EXPECT_EQ(index.sprites[1].flags, 3);
  EXPECT_EQ(index.sprites[1].width, 40);
  EXPECT_EQ(index.sprites[1].height, 20);
  ASSERT_EQ(packed->pixels.size(), 512u * 30);
  for (const auto& [k, x, y] : {std::tuple{0, 0, 0}, std::tuple{1, 0, 10}, std::tuple{2, 30, 0}}) {
    const DecodedSprite& s = sprites[k];
    for (int r = 0; r < s.height; ++r) {
      for (int c = 0; c < s.width; ++c) {
        ASSERT_EQ(packed->pixels[(y + r) * 512 + x + c], s.frames[0][r * s.width + c]) << k;
      }
    }
  }
  // Row 10, column 45 lies on the second shelf, whose only sprite ends at column 39.
  EXPECT_EQ(packed->pixels[10 * 512 + 45], 0);  // beside the tall shelf: nothing placed
}

TEST(ImportSpriteAtlas, FramesEdgesAndRefusals) {
  // Three frames go one after another; an exact fit closes the row; frameless sprites take no
  // room; a tall sprite does not fit a low shelf.
  std::vector<DecodedSprite> sprites = {sprite(7, 4, 2, 3, 1), sprite(8, 4, 2, 0, 0), sprite(9, 4, 3, 1, 9),
                                        sprite(10, 4, 2, 1, 5), sprite(11, 4, 1, 1, 6)};
  // The first shelf is 2 high and holds the three frames at 0, 4 and 8. The 4x3 sprite is too tall
  // for it and opens a shelf at y 2. The next 4x2 goes back and fills columns 12 to 15, so the 4x1
  // has to take (4, 2). The height is 2 + 3 = 5.
  auto packed = pack_sprite_atlas(sprites, 16);
  ASSERT_TRUE(packed.ok());
  using FP = ruv::formats::FramePos;
  EXPECT_EQ(packed->index.sprites[0].frames, (std::vector<FP>{{0, 0}, {4, 0}, {8, 0}}));
  EXPECT_TRUE(packed->index.sprites[1].frames.empty());
  EXPECT_EQ(packed->index.sprites[2].frames, std::vector<FP>{FP({0, 2})});
  EXPECT_EQ(packed->index.sprites[3].frames, std::vector<FP>{FP({12, 0})});
  EXPECT_EQ(packed->index.sprites[4].frames, std::vector<FP>{FP({4, 2})});
  EXPECT_EQ(packed->index.atlas_height, 5u);
  EXPECT_EQ(packed->pixels[0 * 16 + 4], sprites[0].frames[1][0]);
  // Row 1, column 11 is the last pixel of the third frame: it starts at column 8, so this is its
  // pixel 1 * 4 + 3 = 7.
  EXPECT_EQ(packed->pixels[1 * 16 + 11], sprites[0].frames[2][7]);

  // A frame shorter than its sprite copies its whole rows only; a longer one stops at its height.
  std::vector<DecodedSprite> odd = {sprite(1, 3, 2, 1, 1), sprite(2, 3, 1, 1, 1)};
  // Five bytes hold one whole row of 3; the two left over are not copied and the second row stays
  // 0.
  odd[0].frames[0].resize(5);
  odd[1].frames[0].resize(9, 0xAB);
  packed = pack_sprite_atlas(odd, 3);
  ASSERT_TRUE(packed.ok());
  EXPECT_EQ(packed->pixels, (Bytes{1, 2, 3, 0, 0, 0, 1, 2, 3}));

  EXPECT_TRUE(pack_sprite_atlas({}, 512).ok());
  EXPECT_TRUE(pack_sprite_atlas({}, 512)->pixels.empty());
  EXPECT_EQ(pack_sprite_atlas({}, 512)->index.atlas_height, 0u);

  // A sprite as wide as the atlas is accepted, and the width check covers sprite 42 although it
  // has no frames to place.
  const auto wide = pack_sprite_atlas(std::vector<DecodedSprite>{sprite(1, 8, 1, 1, 0), sprite(42, 9, 1, 0, 0)}, 8);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().message, "sprite 42 wider than atlas");

  // Ten frames of 1024 x 65535: the ninth shelf passes the cap, refused before allocating.
  DecodedSprite tall;
  tall.width = 1024;
  tall.height = 65535;
  // The frames are empty, so the test itself needs no memory for them; the size comes from width
  // and height. A shelf takes 1024 * 65535 = 67107840 bytes: eight come to 536862720, just under
  // the cap, and nine go over it at height 589815.
  tall.frames.assign(10, Bytes{});
  const auto huge = pack_sprite_atlas(std::vector<DecodedSprite>{tall}, 1024);
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().message, "sprite atlas 1024x589815 above 536870912 bytes");
}

}  // namespace

}  // namespace hspr_test
