// Impostor baking: the model keys of both games, the cropped title view of the second game,
// and packs that validate and widen.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "import/impostor_bake.hpp"
#include "import/world_bundle.hpp"
#include "support/model_tables.hpp"

namespace impostor_bake_test {

namespace {

using namespace ruv::import;
using ruv::formats::FramePos;
using ruv::formats::ModelKey;
using ruv::formats::SpriteEntry;
using ruv::formats::SpriteIndex;
using ruv::sim::GameId;

// Key lists may repeat a key, one entry per table row, so the tests compare them as sets when
// neither order nor repeats matter.
std::set<ModelKey> distinct(const std::vector<ModelKey>& keys) { return {keys.begin(), keys.end()}; }

// `count` sprites of 10 x 10 with the given flags and one frame each at (0, 0).
SpriteIndex sized_index(uint32_t count, uint16_t flags) {
  // The sprites share one frame position and no pixels exist, because the key functions get just
  // this index. Sprite number, size and flags are what the tests vary.
  SpriteIndex index;
  index.atlas_width = 16;
  index.atlas_height = 16;
  for (uint32_t i = 0; i < count; ++i) index.sprites.push_back(SpriteEntry{i, i, 10, 10, flags, {FramePos{0, 0}}});
  return index;
}

// Runs the first game with no sprites, then with 600 sized and flagged ones, and expects the same
// 157 keys, so neither sprite count nor flags may feed into them. The vn1uf game must give the
// same set.
TEST(ImportImpostorBake, FirstGameKeysDoNotDependOnTheSprites) {
  const std::vector<ModelKey> none = impostor_model_keys(GameId::vn1, SpriteIndex{});
  const std::set<ModelKey> keys = distinct(none);
  EXPECT_EQ(keys.size(), 157u);
  EXPECT_EQ(distinct(impostor_model_keys(GameId::vn1, sized_index(600, 0x2400))), keys);
  EXPECT_EQ(distinct(impostor_model_keys(GameId::vn1uf, SpriteIndex{})), keys);
  // Both halves of a key count: {0, 0} and {0, 17} share a sprite number and are still two keys.
  for (const ModelKey k : {ModelKey{0, 0}, ModelKey{0, 17}, ModelKey{172, 0}, ModelKey{325, 11}, ModelKey{528, 1},
                           ModelKey{458, 20}, ModelKey{527, 21}, ModelKey{277, 36}, ModelKey{448, 16}}) {
    EXPECT_TRUE(keys.contains(k)) << to_string(k);
  }
  EXPECT_FALSE(keys.contains(ModelKey{142, 0}));
  EXPECT_FALSE(keys.contains(ModelKey{116, 21}));
}

// For the second game a table number yields a key when the index holds that sprite with a non-zero
// width and height. The key's second half is the high byte of the sprite's flags.
TEST(ImportImpostorBake, SecondGameKeysComeFromPresentSprites) {
  SpriteIndex index = sized_index(453, 0x1100);  // sprites 0..452
  // A zero in one dimension is enough to drop a sprite: 8 loses its height here, 54 its width
  // below.
  index.sprites[8].height = 0;
  index.sprites[11].flags = 0x2401;
  index.sprites[54].width = 0;
  const std::set<ModelKey> keys = distinct(impostor_model_keys(GameId::vn2, index));
  // 144 numbers, less 8 and 54 (no size) and the 9 numbers from 453 up.
  EXPECT_EQ(keys.size(), 133u);
  EXPECT_FALSE(std::any_of(keys.begin(), keys.end(), [](const ModelKey& k) {
    return k.sprite_base == 8 || k.sprite_base == 54 || k.sprite_base >= 453;
  }));
  // Flags 0x2401 give 0x24: the low byte 0x01 does not reach the key.
  EXPECT_TRUE(keys.contains(ModelKey{11, 0x24}));
  EXPECT_TRUE(keys.contains(ModelKey{0, 0x11}));
  EXPECT_TRUE(keys.contains(ModelKey{445, 0x11}));
  EXPECT_FALSE(keys.contains(ModelKey{106, 0x11}));  // not a table number

  // Sprite 453 now exists and nothing is zero-sized, so 8 of the 144 numbers are missing: 144 - 8
  // = 136.
  EXPECT_EQ(distinct(impostor_model_keys(GameId::vn2, sized_index(454, 0))).size(), 136u);
  EXPECT_TRUE(impostor_model_keys(GameId::vn2, SpriteIndex{}).empty());
}

// With a model table passed in, keys come out in row order with repeats kept, and their distinct
// set must equal the one obtained without a table.
TEST(ImportImpostorBake, KeysComeFromTheModelTableInRowOrder) {
  const std::vector<uint8_t> vn1 = ruv::test::synthetic_vn1_model_table(2);
  const std::vector<ModelKey> keys = impostor_model_keys(GameId::vn1, SpriteIndex{}, vn1);
  ASSERT_EQ(keys.size(), 286u);
  EXPECT_EQ(keys[0], (ModelKey{8, 20}));
  EXPECT_EQ(keys[7], (ModelKey{94, 36}));
  EXPECT_EQ(keys[285], (ModelKey{0, 0}));
  EXPECT_EQ(distinct(keys), distinct(impostor_model_keys(GameId::vn1, SpriteIndex{})));

  const std::vector<uint8_t> vn2 = ruv::test::synthetic_vn2_model_table(2);
  SpriteIndex index = sized_index(453, 0x0300);
  index.sprites[63].width = 0;
  const std::vector<ModelKey> vn2_keys = impostor_model_keys(GameId::vn2, index, vn2);
  // Rows 9, 10 and 11 (sprite 63) add nothing; rows 0..8 come first, in order.
  const std::vector<ModelKey> head(vn2_keys.begin(), vn2_keys.begin() + 10);
  // Sprite 14 stands four times in a row, so repeats are not merged. The tenth key belongs to the
  // first row after the skipped ones and is read back from the table.
  EXPECT_EQ(head, (std::vector<ModelKey>{{8, 3}, {11, 3}, {0, 3}, {14, 3}, {14, 3}, {14, 3}, {14, 3}, {38, 3}, {60, 3},
                                         {ruv::test::model_word(vn2, 14, 12, 0), 3}}));
  EXPECT_EQ(distinct(vn2_keys), distinct(impostor_model_keys(GameId::vn2, index)));
}

// An index of 453 sprites whose last is the title picture at (30, 7) in a 400 x 210 atlas.
struct TitleCase {
  SpriteIndex index;
  std::vector<uint8_t> atlas;
};
// Sets four texels inside an otherwise zero picture. Columns run from 10 to 309 and rows from 5 to
// 194, and the point at (200, 100) lies inside that box, so it must not affect the crop.
TitleCase title_case() {
  TitleCase c;
  c.index.atlas_width = 400;
  c.index.atlas_height = 210;
  c.index.sprites.resize(453);
  c.index.sprites[452] = SpriteEntry{452, 452, 320, 200, 0, {FramePos{30, 7}}};
  c.atlas.assign(400 * 210, 0);
  // Takes picture coordinates and adds the frame position: put(10, 50) writes atlas index (7 + 50)
  // * 400 + 30 + 10 = 22840.
  const auto put = [&](uint32_t col, uint32_t row) { c.atlas[(7 + row) * 400 + 30 + col] = 9; };
  put(10, 50);
  put(309, 5);
  put(150, 194);
  put(200, 100);
  return c;
}

TEST(ImportImpostorBake, TitleViewIsCroppedToWhatItShows) {
  const TitleCase c = title_case();
  const SpriteIndex views = impostor_sprite_views(GameId::vn2, c.index, c.atlas);
  // Width is 309 - 10 + 1 = 300 and height 194 - 5 + 1 = 190. The frame moves by the cropped
  // margin, from (30, 7) to (30 + 10, 7 + 5).
  EXPECT_EQ(views.sprites[452], (SpriteEntry{452, 452, 300, 190, 0, {FramePos{40, 12}}}));
  EXPECT_EQ(c.index.sprites[452].width, 320);  // the index itself is not changed

  struct NonCase {
    const char* what;
    void (*change)(TitleCase&);
    GameId game;
  };
  // Each entry breaks one condition for cropping, and the index must then come back unchanged. For
  // "past the atlas", the picture's last texel has index 206 * 400 + 349 = 82749, and the atlas is
  // cut to 82749 bytes, one too few.
  const NonCase non_cases[] = {
      {"all zero", [](TitleCase& t) { std::fill(t.atlas.begin(), t.atlas.end(), 0); }, GameId::vn2},
      {"321 wide", [](TitleCase& t) { t.index.sprites[452].width = 321; }, GameId::vn2},
      {"two frames", [](TitleCase& t) { t.index.sprites[452].frames.push_back(FramePos{0, 0}); }, GameId::vn2},
      {"first game", [](TitleCase&) {}, GameId::vn1},
      {"past the atlas", [](TitleCase& t) { t.atlas.resize((7 + 199) * 400 + 30 + 319); }, GameId::vn2},
      {"452 sprites", [](TitleCase& t) { t.index.sprites.pop_back(); }, GameId::vn2},
  };
  for (const NonCase& n : non_cases) {
    // A fresh case per entry, since the change edits it in place.
    TitleCase t = title_case();
    n.change(t);
    EXPECT_EQ(impostor_sprite_views(n.game, t.index, t.atlas), t.index) << n.what;
  }
}

TEST(ImportImpostorBake, PacksValidateAndWidenUntilTheyFit) {
  // Ten 600 x 1000 sprites among the second game's numbers 54..63: one per row at 1024 makes
  // 10000 rows, so the impostor atlas goes to 2048.
  std::vector<DecodedSprite> sprites;
  // Sprites 0 to 53 are small fillers that put the big ones at numbers 54 to 63. The fill value i
  // + 1 keeps sprite 0 from being all zero.
  for (uint32_t i = 0; i < 64; ++i) {
    const bool big = i >= 54;
    const uint16_t w = big ? 600 : 4;
    const uint16_t h = big ? 1000 : 4;
    sprites.push_back(DecodedSprite{{std::vector<uint8_t>(size_t{w} * h, static_cast<uint8_t>(i + 1))}, i, i, 0, w, h});
  }
  auto atlas = pack_world_sprites(sprites);
  ASSERT_TRUE(atlas.ok());
  auto pack = bake_impostor_pack(GameId::vn2, atlas->index, atlas->pixels, 1024, 8192);
  ASSERT_TRUE(pack.ok()) << pack.error().message;
  EXPECT_TRUE(ruv::formats::validate_impostor_pack(*pack).ok());
  // At 2048 three images of 600 fit side by side, so the ten need four rows of 1000, well under
  // 8192.
  EXPECT_EQ(pack->index.atlas_width, 2048u);
  EXPECT_LE(pack->index.atlas_height, 8192u);

  // Forty 16 x 10 images: 400 rows at 16, 200 at 32, 100 at 64, kept at the limit of 64.
  std::vector<DecodedSprite> small;
  // The first 54 sprites have no size and yield no image, which leaves the forty from 54 to 93.
  for (uint32_t i = 0; i < 94; ++i) {
    const uint16_t w = i >= 54 ? 16 : 0;
    const uint16_t h = i >= 54 ? 10 : 0;
    small.push_back(DecodedSprite{{std::vector<uint8_t>(size_t{w} * h, static_cast<uint8_t>(i))}, i, i, 0, w, h});
  }
  auto small_atlas = pack_sprite_atlas(small, 1024);
  ASSERT_TRUE(small_atlas.ok());
  auto kept = bake_impostor_pack(GameId::vn2, small_atlas->index, small_atlas->pixels, 16, 64);
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_TRUE(ruv::formats::validate_impostor_pack(*kept).ok());
  EXPECT_EQ(kept->index.images.size(), 40u);
  EXPECT_EQ(kept->index.atlas_width, 64u);
  // Four images per row make ten rows of 10. The height of 100 is over the limit of 64, yet the
  // bake succeeds: the limit ends the widening and is no error.
  EXPECT_EQ(kept->index.atlas_height, 100u);

  auto narrow = bake_impostor_pack(GameId::vn1, atlas->index, atlas->pixels, 1024, 8192);
  ASSERT_TRUE(narrow.ok());
  EXPECT_TRUE(ruv::formats::validate_impostor_pack(*narrow).ok());
  // The first game keeps all its 157 models although this atlas has just 64 sprites and some keys,
  // such as {528, 1}, name numbers beyond them.
  EXPECT_EQ(narrow->index.models.size(), 157u);
}

}  // namespace

}  // namespace impostor_bake_test
