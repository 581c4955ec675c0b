/*
 * Exercises impostor packs along their whole path: a sprite sheet and a list of model keys are
 * built into a pack, the pack's images are moved into a narrower atlas, the result is validated,
 * and a view is looked up from it. A lookup goes from model key to cell, from cell to clip and
 * from clip to image, so each fixture encodes its origin in an image's x coordinate and the tests
 * read that back. Each stage is first tested alone with hand-made packs, and the last test chains
 * them in order. The fixtures are functions that return fresh packs or sheets, so a test can edit
 * its own without affecting another.
 */
#include "formats/impostor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "formats/bundle.hpp"

namespace ruv::formats::impostor_test {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A pack whose "grid" model (key 10/4) has 4 poses, pitches -10, 0, 10 and 16 sectors, every
// cell showing its own one-image clip whose image has x = cell index; odd cells are mirrored.
// Model 20/1 shows a 5-image loop (images 500..504), 30/1 a 1-image loop (image 505),
// 40/1 a 3-image still clip (506..508). 50/1 has a cell without a clip, 60/1 a cell whose
// clip index is past the clips, 70/1 a clip past the images, 80/1 too few cells.
ImpostorPack lookup_pack() {
  ImpostorPack pack;
  ImpostorIndex& ix = pack.index;
  // The atlas bytes stay empty, so this pack would not pass validate_impostor_pack. It serves only
  // lookups, which are expected to cope with the bad entries added further down.
  ix.atlas_width = 1024;
  ix.atlas_height = 8;
  // The fields are key, yaw sectors, pitches, poses and cells. The cell count must equal the
  // product of the three axes, here 16 * 3 * 4 = 192.
  ImpostorModel grid{{10, 4}, 16, {-10.0f, 0.0f, 10.0f}, 4, {}};
  for (uint32_t i = 0; i < 4 * 3 * 16; ++i) {
    ix.images.push_back({i, 0, 1, 1, {0.5f, 0.0f}});
    ix.clips.push_back({i, 1, ClipPlayback::still});
    // Cell i names clip i, which names image i, so the x of a looked-up image is the cell index
    // itself. Mirroring odd cells ties the mirror flag to the same cell.
    grid.cells.push_back({i, i % 2 == 1});
  }
  // Pads the 192 grid images with blank ones so that the next push lands at index 500. That keeps
  // x equal to the index for images 500 to 508 as well.
  ix.images.resize(500);
  for (uint32_t i = 500; i < 509; ++i) ix.images.push_back({i, 1, 1, 1, {0.5f, 0.0f}});
  // Taken before the pushes, this is the index of the five-image loop's clip, 192. The next three
  // clips are therefore loop5 + 1 to loop5 + 3, so inserting a clip between them would shift what
  // the models below point at.
  const uint32_t loop5 = static_cast<uint32_t>(ix.clips.size());
  ix.clips.push_back({500, 5, ClipPlayback::flc_loop});
  ix.clips.push_back({505, 1, ClipPlayback::flc_loop});
  ix.clips.push_back({506, 3, ClipPlayback::still});
  // Only 509 images exist, so first = 600 points past them.
  ix.clips.push_back({600, 1, ClipPlayback::still});
  // Models are added in ascending key order, the order validate_impostor_pack insists on. Keep it
  // when adding one; the case for key 25/1 depends on falling between 20/1 and 30/1.
  ix.models.push_back(grid);
  ix.models.push_back({{20, 1}, 1, {0.0f}, 1, {{loop5, false}}});
  ix.models.push_back({{30, 1}, 1, {0.0f}, 1, {{loop5 + 1, true}}});
  ix.models.push_back({{40, 1}, 1, {0.0f}, 1, {{loop5 + 2, false}}});
  ix.models.push_back({{50, 1}, 1, {0.0f}, 1, {{std::nullopt, false}}});
  ix.models.push_back({{60, 1}, 1, {0.0f}, 1, {{9999, false}}});
  ix.models.push_back({{70, 1}, 1, {0.0f}, 1, {{loop5 + 3, false}}});
  // Sixteen sectors but one cell: sector 0 would still resolve, so the case for this model turns
  // by pi, to sector 8, to reach past the cells.
  ix.models.push_back({{80, 1}, 16, {0.0f}, 1, {{loop5, false}}});
  return pack;
}

// One lookup and its expected result. Yaw is in radians, while pitch is in the same unit as the
// model's pitch list.
struct LookupCase {
  const char* what;
  uint16_t base;
  uint8_t draw_type;
  uint8_t pose;
  float yaw;
  float pitch;
  bool hold;
  uint8_t frame;
  uint64_t clock;
  // Signed and 64 bits wide, so -1 cannot collide with a real x coordinate.
  int64_t image;  // expected image x (-1: nothing)
  bool mirror;
};

// The yaw expectations treat a full turn as 2048 units and a sector of the grid as 128. For
// example, -1.3 pi wraps to 0.7 pi, which is 716.8 units, cut to 716, and 716 / 128 gives sector
// 5. With pitch 0 at index 1 and pose 0, the expected cell is 16 + 5 = 21, an odd one and so
// mirrored.
TEST(FormatsImpostorLookup, Table) {
  // The running-loop expectations fit first + 1 + clock % (len - 1): with five images, clock 7
  // gives 1 + 3 = 4 and clock 4 gives 1 + 0 = 1. Image 0 of such a loop thus appears only when
  // held, and a loop of one image needs its own path because len - 1 is zero. A held frame is
  // clamped to the last image, so frame 9 shows image 4.
  const ImpostorPack pack = lookup_pack();
  // Grid cell = (pose * 3 + pitch index) * 16 + sector.
  const LookupCase cases[] = {
      {"yaw 0 -> sector 0", 10, 4, 0, 0.0f, 0.0f, false, 0, 0, 16, false},
      {"yaw -pi/2 -> 1536 units, sector 12", 10, 4, 0, -kPi / 2, 0.0f, false, 0, 0, 16 + 12, false},
      {"yaw pi/8 -> 128 units, sector 1", 10, 4, 0, kPi / 8, 0.0f, false, 0, 0, 16 + 1, true},
      {"yaw 2pi + 3pi/16 wraps to sector 1", 10, 4, 0, 2 * kPi + 3 * kPi / 16, 0.0f, false, 0, 0, 16 + 1, true},
      {"yaw -1.3pi -> 716 units, sector 5", 10, 4, 0, -1.3f * kPi, 0.0f, false, 0, 0, 16 + 5, true},
      {"tiny negative yaw -> 2048 units, clamped to sector 15", 10, 4, 0, -1e-9f, 0.0f, false, 0, 0, 16 + 15, true},
      {"non-number yaw -> sector 0", 10, 4, 0, kNaN, 0.0f, false, 0, 0, 16, false},
      {"infinite yaw -> sector 0", 10, 4, 0, kInf, 0.0f, false, 0, 0, 16, false},
      {"pose 2", 10, 4, 2, 0.0f, 0.0f, false, 0, 0, (2 * 3 + 1) * 16, false},
      {"pose 9 of 4 clamps to pose 3", 10, 4, 9, 0.0f, 0.0f, false, 0, 0, (3 * 3 + 1) * 16, false},
      {"pitch -100 -> nearest entry -10", 10, 4, 0, 0.0f, -100.0f, false, 0, 0, 0, false},
      {"pitch 7 -> entry 10", 10, 4, 0, 0.0f, 7.0f, false, 0, 0, 32, false},
      {"pitch 5 halfway between 0 and 10 -> earlier", 10, 4, 0, 0.0f, 5.0f, false, 0, 0, 16, false},
      {"pitch -5 halfway between -10 and 0 -> earlier", 10, 4, 0, 0.0f, -5.0f, false, 0, 0, 0, false},
      {"non-number pitch -> first entry", 10, 4, 0, 0.0f, kNaN, false, 0, 0, 0, false},
      {"loop of 5, clock 7 -> first + 4", 20, 1, 0, 0.0f, 0.0f, false, 0, 7, 504, false},
      {"loop of 5, clock 4 -> first + 1", 20, 1, 0, 0.0f, 0.0f, false, 0, 4, 501, false},
      {"loop of 5, clock 0 -> first + 1", 20, 1, 0, 0.0f, 0.0f, false, 0, 0, 501, false},
      {"loop of 5, huge clock", 20, 1, 0, 0.0f, 0.0f, false, 0, UINT64_MAX, 504, false},
      {"loop of 5 held at frame 9 -> first + 4", 20, 1, 0, 0.0f, 0.0f, true, 9, 3, 504, false},
      {"loop of 5 held at frame 0 -> first", 20, 1, 0, 0.0f, 0.0f, true, 0, 3, 500, false},
      {"loop of 1 always first", 30, 1, 0, 0.0f, 0.0f, false, 0, 11, 505, true},
      {"loop of 1 held always first", 30, 1, 0, 0.0f, 0.0f, true, 3, 11, 505, true},
      {"still clip of 3 always first", 40, 1, 0, 0.0f, 0.0f, false, 0, 2, 506, false},
      {"still clip held always first", 40, 1, 0, 0.0f, 0.0f, true, 2, 2, 506, false},
      {"unknown key", 10, 5, 0, 0.0f, 0.0f, false, 0, 0, -1, false},
      {"unknown key between models", 25, 1, 0, 0.0f, 0.0f, false, 0, 0, -1, false},
      {"cell without a clip", 50, 1, 0, 0.0f, 0.0f, false, 0, 0, -1, false},
      {"clip index past the clips", 60, 1, 0, 0.0f, 0.0f, false, 0, 0, -1, false},
      {"image past the images", 70, 1, 0, 0.0f, 0.0f, false, 0, 0, -1, false},
      {"cell index past the cells", 80, 1, 0, kPi, 0.0f, false, 0, 0, -1, false},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto view = impostor_lookup(pack, c.base, c.draw_type, c.pose, c.yaw, c.pitch, c.hold, c.frame, c.clock);
    // A negative expectation ends the case here, since there is no view to read in the checks
    // below.
    if (c.image < 0) {
      EXPECT_FALSE(view.has_value());
      continue;
    }
    // A failed ASSERT leaves the whole test, so the cases after it do not run. Dereferencing the
    // empty optional below would be undefined behaviour.
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->image.x, c.image);
    EXPECT_EQ(view->mirror, c.mirror);
  }
}

// Walks the sectors in turn, so a swapped direction or a shifted start would show up as a wrong
// index.
TEST(FormatsImpostorLookup, EverySectorOfAFullTurn) {
  // Sector s of 16 covers yaw [s, s + 1) * 2π / 16; sample each sector's middle.
  const ImpostorPack pack = lookup_pack();
  for (int s = 0; s < 16; ++s) {
    // The half-sector offset keeps float rounding away from the sector borders. Sector 3, for
    // example, is sampled at 3.5 * 128 = 448 units, well inside 384 to 511.
    const float yaw = (static_cast<float>(s) + 0.5f) * 2 * kPi / 16;
    const auto view = impostor_lookup(pack, 10, 4, 0, yaw, 0.0f, false, 0, 0);
    ASSERT_TRUE(view.has_value());
    // The 16 skips the cells of pitch -10, because pitch 0 is the second entry of the grid's pitch
    // list.
    EXPECT_EQ(view->image.x, 16u + s) << "sector " << s;
  }
}

TEST(FormatsImpostorLookup, ZeroAxesDoNotReadOutside) {
  // Unchecked packs: zero sectors/poses and no pitches still look up cell 0 only.
  ImpostorPack pack;
  // The x of 7 is a marker: reading it back proves the view came from this image and not from a
  // default one.
  pack.index.images.push_back({7, 0, 1, 1, {0.5f, 0.0f}});
  pack.index.clips.push_back({0, 1, ClipPlayback::still});
  // Sector count and pose count are zero and the pitch list is empty, yet one cell is present.
  // Dividing by an axis or clamping to count - 1 without a guard would go wrong here.
  pack.index.models.push_back({{1, 1}, 0, {}, 0, {{0u, false}}});
  // Pose 200, yaw 3.0 and pitch 45 all have to collapse to index 0 on their empty axes.
  const auto view = impostor_lookup(pack, 1, 1, 200, 3.0f, 45.0f, false, 0, 0);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->image.x, 7u);
  // With the cells gone, even index 0 is out of range, so the lookup must return nothing.
  pack.index.models[0].cells.clear();
  EXPECT_FALSE(impostor_lookup(pack, 1, 1, 0, 0.0f, 0.0f, false, 0, 0).has_value());
}

// --- Checks -----------------------------------------------------------------------------------

ImpostorPack valid_pack() {
  // The smallest pack that uses every check: the images tile the 8 x 4 atlas exactly, so moving
  // one by a single texel puts it outside. Version and pixel format keep their defaults, and
  // validation accepts them as they are.
  ImpostorPack pack;
  ImpostorIndex& ix = pack.index;
  ix.atlas_width = 8;
  ix.atlas_height = 4;
  ix.images = {{0, 0, 4, 4, {0.5f, 0.0f}}, {4, 0, 4, 2, {0.5f, 0.0f}}, {4, 2, 4, 2, {0.5f, 0.0f}}};
  // Clip 1 ends exactly at the last image, 1 + 2 = 3, so a valid clip touches the upper limit.
  ix.clips = {{0, 1, ClipPlayback::still}, {1, 2, ClipPlayback::flc_loop}};
  // The cell counts follow from the axes: 16 * 1 * 1 = 16 for the first model and 1 * 2 * 2 = 4
  // for the second. The second model's cells have no clip, which is valid.
  ix.models = {{{120, 17}, 16, {0.0f}, 1, std::vector<Cell>(16, Cell{1u, false})},
               {{120, 18}, 1, {0.0f, 30.0f}, 2, std::vector<Cell>(4, Cell{std::nullopt, true})}};
  // One byte per texel: 8 * 4 = 32.
  pack.atlas.assign(32, 0);
  return pack;
}

// Each row damages a valid pack in one respect and expects the exact message. The wrap rows need
// sums wider than 32 bits: x = 0xfffffffe plus w = 4 would wrap to 2 and pass as inside. Keys
// order by sprite_base first, so 119/200 after 120/17 counts as descending although its draw type
// is larger.
TEST(FormatsImpostorValidate, Table) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*edit)(ImpostorPack&);
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {"valid pack", [](ImpostorPack&) {}, nullptr},
      {"version 2", [](ImpostorPack& p) { p.index.version = 2; }, "impostor version 2 unsupported"},
      {"image ends at the right edge", [](ImpostorPack& p) { p.index.images[1].x = 4; }, nullptr},
      {"image one texel past the right edge", [](ImpostorPack& p) { p.index.images[1].x = 5; },
       "image 1 outside the atlas"},
      {"image one texel past the bottom", [](ImpostorPack& p) { p.index.images[2].y = 3; },
       "image 2 outside the atlas"},
      {"image x + w wraps in 32 bits", [](ImpostorPack& p) { p.index.images[0].x = 0xfffffffe; },
       "image 0 outside the atlas"},
      {"image height past u32 range of the atlas", [](ImpostorPack& p) { p.index.images[2].y = 2; p.index.images[2].h = 0xffffffff; },
       "image 2 outside the atlas"},
      {"clip with len 0", [](ImpostorPack& p) { p.index.clips[0].len = 0; }, "clip 0 out of range"},
      {"clip ending at the last image", [](ImpostorPack& p) { p.index.clips[0] = {2, 1, ClipPlayback::still}; }, nullptr},
      {"clip one past the last image", [](ImpostorPack& p) { p.index.clips[1] = {2, 2, ClipPlayback::still}; },
       "clip 1 out of range"},
      {"clip first + len wraps in 32 bits", [](ImpostorPack& p) { p.index.clips[1] = {0xffffffff, 2, ClipPlayback::still}; },
       "clip 1 out of range"},
      {"repeated key", [](ImpostorPack& p) { p.index.models[1].key = p.index.models[0].key; },
       "models not sorted/unique at ModelKey { sprite_base: 120, draw_type: 17 }"},
      {"descending keys", [](ImpostorPack& p) { p.index.models[1].key = {119, 200}; },
       "models not sorted/unique at ModelKey { sprite_base: 119, draw_type: 200 }"},
      {"no sectors", [](ImpostorPack& p) { p.index.models[0].yaw_sectors = 0; },
       "model ModelKey { sprite_base: 120, draw_type: 17 }: empty axis"},
      {"no poses", [](ImpostorPack& p) { p.index.models[1].poses = 0; },
       "model ModelKey { sprite_base: 120, draw_type: 18 }: empty axis"},
      {"no pitches", [](ImpostorPack& p) { p.index.models[1].pitches.clear(); },
       "model ModelKey { sprite_base: 120, draw_type: 18 }: empty axis"},
      {"16 sectors but 15 cells", [](ImpostorPack& p) { p.index.models[0].cells.pop_back(); },
       "model ModelKey { sprite_base: 120, draw_type: 17 }: 15 cells, axes want 16"},
      {"cell clip past the clips", [](ImpostorPack& p) { p.index.models[1].cells[3].clip = 2; },
       "model ModelKey { sprite_base: 120, draw_type: 18 }: clip out of range"},
      {"atlas one byte short", [](ImpostorPack& p) { p.atlas.pop_back(); }, "atlas holds 31 bytes, want 32"},
      {"rgba8 atlas of 4 x 2 texels holding 32 bytes",
       [](ImpostorPack& p) {
         // Rgba8 takes five bytes per texel, so 4 * 2 * 5 = 40 are wanted.
         p.index.pixels = ImpostorPixels::rgba8;
         p.index.atlas_width = 4;
         p.index.atlas_height = 2;
         // Images, clips and models are removed because the images would no longer fit a 4 x 2
         // atlas and would be reported in place of the byte count.
         p.index.images.clear();
         p.index.clips.clear();
         p.index.models.clear();
       },
       "atlas holds 32 bytes, want 40"},
      {"atlas size wants 64 bits",
       [](ImpostorPack& p) {
         p.index.pixels = ImpostorPixels::rgba8;
         // 65536 * 65536 is already 2^32, which is 0 in 32 bits; times five bytes it gives
         // 21474836480. The images can stay, as they still fit the larger atlas.
         p.index.atlas_width = 0x10000;
         p.index.atlas_height = 0x10000;
       },
       "atlas holds 32 bytes, want 21474836480"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new pack for each row keeps one edit from leaking into the next.
    ImpostorPack pack = valid_pack();
    c.edit(pack);
    const Status status = validate_impostor_pack(pack);
    if (c.message == nullptr) {
      EXPECT_TRUE(status.ok()) << status.error().message;
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error().message, c.message);
    }
  }
}

// --- Building ---------------------------------------------------------------------------------

// A 128 x 8 sheet of 40 sprites; sprite i has (i % 3) + 1 frames, width i + 1, height 2, its
// frames at (i, f); sprite 7 loops (flag bit 0), sprite 12 has no frames.
SpriteIndex sheet() {
  // Placing frames at x = i lets cell_sprite recover the sprite number from an image. Frames of
  // neighbouring sprites overlap, which is harmless because these tests compare rectangles and not
  // the texels inside them.
  SpriteIndex index;
  index.atlas_width = 128;
  index.atlas_height = 8;
  for (uint32_t i = 0; i < 40; ++i) {
    SpriteEntry e{i, 0, static_cast<uint16_t>(i + 1), 2, 0, {}};
    for (uint32_t f = 0; f < i % 3 + 1; ++f) e.frames.push_back({i, f});
    index.sprites.push_back(e);
  }
  index.sprites[7].flags = 1;
  // Sprite 12 stays in the list with no frames, so later sprites keep their positions.
  index.sprites[12].frames.clear();
  return index;
}

// The sprite whose image a cell shows (its first image's x), or -1 without a clip.
int64_t cell_sprite(const ImpostorPack& pack, const Cell& cell) {
  // The clip index and its first image must be in range; only a missing clip is handled. The
  // answer holds only for packs built from sheet(), whose frames sit at x = sprite number.
  if (!cell.clip) return -1;
  return pack.index.images[pack.index.clips[*cell.clip].first].x;
}

// Offsets count from the key's sprite_base. Types 17, 19 and 20 cover the turn with 8, 5 and 3
// sprites by mirroring sectors 8 to 15, while type 18 uses 16 sprites and no mirror. In the rows
// given, types 2, 5 and 16 have as many poses as their number, and 22 and 25 have their number
// minus 20.
TEST(FormatsImpostorBuild, DrawTypeLayouts) {
  const SpriteIndex sprites = sheet();
  const std::vector<uint8_t> atlas(128 * 8, 0);
  struct Case {
    uint8_t draw_type;
    uint16_t poses;
    uint16_t sectors;
    std::vector<int> offsets;  // per cell
    std::vector<int> mirrored;  // cells that mirror
  };
  const Case cases[] = {
      {17, 1, 16, {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0}, {8, 9, 10, 11, 12, 13, 14, 15}},
      {18, 1, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}},
      {19, 1, 16, {0, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 2, 2, 1, 1, 0}, {8, 9, 10, 11, 12, 13, 14, 15}},
      {20, 1, 16, {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1, 0, 0}, {8, 9, 10, 11, 12, 13, 14, 15}},
      {2, 2, 1, {0, 1}, {}},
      {5, 5, 1, {0, 1, 2, 3, 4}, {}},
      {16, 16, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}},
      {22, 2, 1, {0, 1}, {}},
      {25, 5, 1, {0, 1, 2, 3, 4}, {}},
      {0, 1, 1, {0}, {}},
      {1, 1, 1, {0}, {}},
      {21, 1, 1, {0}, {}},
      {37, 1, 1, {0}, {}},
      {255, 1, 1, {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.draw_type));
    // Base 13 comes just after the frameless sprite 12, and the largest layout needs 16 sprites in
    // a row. An empty sprite among them would give -1 in place of an offset.
    const ModelKey key{13, c.draw_type};  // sprites 13..28 all have frames
    const ImpostorPack pack = build_impostor_set(sprites, atlas, {&key, 1});
    ASSERT_EQ(pack.index.models.size(), 1u);
    const ImpostorModel& m = pack.index.models[0];
    EXPECT_EQ(m.key, key);
    EXPECT_EQ(m.poses, c.poses);
    EXPECT_EQ(m.yaw_sectors, c.sectors);
    EXPECT_EQ(m.pitches, std::vector<float>{0.0f});
    ASSERT_EQ(m.cells.size(), c.offsets.size());
    for (size_t i = 0; i < m.cells.size(); ++i) {
      EXPECT_EQ(cell_sprite(pack, m.cells[i]), 13 + c.offsets[i]) << "cell " << i;
      const bool mirror = std::find(c.mirrored.begin(), c.mirrored.end(), static_cast<int>(i)) != c.mirrored.end();
      EXPECT_EQ(m.cells[i].mirror, mirror) << "cell " << i;
    }
    EXPECT_TRUE(validate_impostor_pack(pack).ok());
  }
}

// Shows that keys are sorted and deduplicated, and that a sprite reached by several models gets
// one clip. A still sprite contributes only its first frame: sprite 5 has three frames but one
// image. A looping sprite contributes all of its frames.
TEST(FormatsImpostorBuild, ClipsImagesAndSharing) {
  const SpriteIndex sprites = sheet();
  const std::vector<uint8_t> atlas(128 * 8, 0x5a);
  // Repeated and unordered keys; 7/1 (looping, 2 frames) is reached again by 5/4 (pose 2);
  // 8/1 is a non-looping sprite of 3 frames; 12/1 has no frames; 39/18 runs past the sheet.
  const std::vector<ModelKey> keys{{39, 18}, {8, 1}, {7, 1}, {5, 4}, {12, 1}, {8, 1}, {7, 1}};
  const ImpostorPack pack = build_impostor_set(sprites, atlas, keys);
  const ImpostorIndex& ix = pack.index;
  EXPECT_EQ(ix.version, 1u);
  EXPECT_EQ(ix.atlas_width, 128u);
  EXPECT_EQ(ix.atlas_height, 8u);
  EXPECT_EQ(ix.pixels, ImpostorPixels::indexed8);
  EXPECT_EQ(pack.atlas, atlas);
  ASSERT_EQ(ix.models.size(), 5u);
  const ModelKey order[] = {{5, 4}, {7, 1}, {8, 1}, {12, 1}, {39, 18}};
  // Seven keys shrink to five, since 8/1 and 7/1 were each given twice.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(ix.models[i].key, order[i]);

  // Sprites in the order first reached: 5, 6, 7 (looping: both frames), 8, 39.
  const std::vector<Clip> clips{{0, 1, ClipPlayback::still},
                                {1, 1, ClipPlayback::still},
                                {2, 2, ClipPlayback::flc_loop},
                                {4, 1, ClipPlayback::still},
                                {5, 1, ClipPlayback::still}};
  // The clip's first index follows the images added before it: sprite 7 takes images 2 and 3, so
  // sprite 8 starts at 4.
  EXPECT_EQ(ix.clips, clips);
  const std::vector<ImpostorImage> images{{5, 0, 6, 2, {0.5f, 0.0f}}, {6, 0, 7, 2, {0.5f, 0.0f}},
                                          {7, 0, 8, 2, {0.5f, 0.0f}}, {7, 1, 8, 2, {0.5f, 0.0f}},
                                          {8, 0, 9, 2, {0.5f, 0.0f}}, {39, 0, 40, 2, {0.5f, 0.0f}}};
  EXPECT_EQ(ix.images, images);
  // Model 5/4 covers sprites 5 to 8, so its cell 2 is sprite 5 + 2 = 7, the one model 7/1 starts
  // from.
  EXPECT_EQ(ix.models[1].cells[0].clip, ix.models[0].cells[2].clip);  // sprite 7 shared
  EXPECT_EQ(ix.models[3].cells[0].clip, std::nullopt);              // no frames
  const auto& past = ix.models[4].cells;                              // 39 + k, k >= 1 beyond
  EXPECT_EQ(past[0].clip, 4u);
  for (size_t k = 1; k < 16; ++k) EXPECT_EQ(past[k].clip, std::nullopt) << k;
  EXPECT_TRUE(validate_impostor_pack(pack).ok());
}

// In 16 bits 65535 + 1 would be 0, and sprite 0 exists here with a frame, so a wrapped sum would
// produce a clip in cell 1.
TEST(FormatsImpostorBuild, SpriteNumberDoesNotWrapAt16Bits) {
  SpriteIndex sprites;
  sprites.atlas_width = 4;
  sprites.atlas_height = 4;
  sprites.sprites.push_back({0, 0, 1, 1, 0, {{0, 0}}});
  const std::vector<uint8_t> atlas(16, 0);
  const ModelKey key{65535, 18};  // 65535 + k never reaches sprite 0
  const ImpostorPack pack = build_impostor_set(sprites, atlas, {&key, 1});
  for (const Cell& cell : pack.index.models[0].cells) EXPECT_EQ(cell.clip, std::nullopt);
  EXPECT_TRUE(pack.index.images.empty());
}

// --- Packing ----------------------------------------------------------------------------------

TEST(FormatsImpostorPack, ShelvesAndSharedRectangles) {
  ImpostorPack pack;
  pack.index.atlas_width = 100;
  pack.index.atlas_height = 40;
  pack.index.images = {{0, 0, 40, 20, {0.5f, 0.0f}},
                       {40, 0, 30, 20, {0.5f, 0.0f}},
                       {0, 0, 40, 20, {0.25f, 1.0f}},  // same rectangle, own anchor
                       {0, 20, 20, 10, {0.5f, 0.0f}}};
  pack.index.clips = {{0, 4, ClipPlayback::flc_loop}};
  pack.index.models = {{{1, 2}, 1, {0.0f}, 1, {{0u, false}}}};
  pack.atlas.resize(100 * 40);
  // Values run from 1 to 251, never 0, so a zero in the packed atlas can only be an uncovered
  // texel.
  for (size_t i = 0; i < pack.atlas.size(); ++i) pack.atlas[i] = static_cast<uint8_t>(i % 251 + 1);

  const Result<ImpostorPack> packed = pack_impostor_atlas(pack, 64);
  ASSERT_TRUE(packed.ok()) << packed.error().message;
  const ImpostorIndex& ix = packed->index;
  EXPECT_EQ(ix.atlas_width, 64u);
  EXPECT_EQ(ix.atlas_height, 40u);
  const std::vector<ImpostorImage> images{{0, 0, 40, 20, {0.5f, 0.0f}},
                                          {0, 20, 30, 20, {0.5f, 0.0f}},
                                          {0, 0, 40, 20, {0.25f, 1.0f}},
                                          {40, 0, 20, 10, {0.5f, 0.0f}}};
  EXPECT_EQ(ix.images, images);
  // Packing keeps the images in their original order, whatever order they are placed in, so clip
  // and model indices stay valid unchanged.
  EXPECT_EQ(ix.clips, pack.index.clips);
  EXPECT_EQ(ix.models, pack.index.models);
  ASSERT_EQ(packed->atlas.size(), 64u * 40);
  EXPECT_TRUE(validate_impostor_pack(*packed).ok());
  // Texels: each packed image holds its source rectangle; uncovered texels are 0.
  for (size_t i = 0; i < images.size(); ++i) {
    const ImpostorImage& s = pack.index.images[i];
    const ImpostorImage& d = images[i];
    // The two strides differ: a packed row is 64 bytes long and a source row 100.
    for (uint32_t y = 0; y < s.h; ++y)
      for (uint32_t x = 0; x < s.w; ++x)
        ASSERT_EQ(packed->atlas[(d.y + y) * 64 + d.x + x], pack.atlas[(s.y + y) * 100 + s.x + x]) << i;
  }
  EXPECT_EQ(packed->atlas[15 * 64 + 45], 0);  // below the 20 x 10 slot on the first shelf
  EXPECT_EQ(packed->atlas[25 * 64 + 35], 0);  // right of the second shelf's 30-wide slot
  EXPECT_EQ(packed->atlas[5 * 64 + 62], 0);   // past the first shelf's used width
}

// An rgba8 atlas holds four colour bytes per texel for the whole sheet, followed by a plane with
// one material byte per texel. Both must be copied with the same rectangle: source texel (1, 1)
// has index 4, so its colour is 17 to 20 and its material byte 105.
TEST(FormatsImpostorPack, Rgba8PlanesMoveTogether) {
  ImpostorPack pack;
  pack.index.pixels = ImpostorPixels::rgba8;
  pack.index.atlas_width = 3;
  pack.index.atlas_height = 2;
  // The shorter image is listed first on purpose, so placement by height differs from list order.
  // The widths 1 + 2 fill the 3-texel atlas exactly.
  pack.index.images = {{1, 1, 2, 1, {0.5f, 0.0f}}, {0, 0, 1, 2, {0.5f, 0.0f}}};
  // Colour bytes 1..24, material bytes 101..106.
  for (uint8_t b = 1; b <= 24; ++b) pack.atlas.push_back(b);
  for (uint8_t b = 101; b <= 106; ++b) pack.atlas.push_back(b);
  const Result<ImpostorPack> packed = pack_impostor_atlas(pack, 3);
  ASSERT_TRUE(packed.ok()) << packed.error().message;
  // The 1 x 2 slot is taller and goes first at (0, 0); the 2 x 1 slot fits beside it at (1, 0).
  const std::vector<ImpostorImage> images{{1, 0, 2, 1, {0.5f, 0.0f}}, {0, 0, 1, 2, {0.5f, 0.0f}}};
  EXPECT_EQ(packed->index.images, images);
  const std::vector<uint8_t> atlas{
      1,  2,  3,  4,  17, 18, 19, 20, 21, 22, 23, 24,  // row 0: src (0,0), src (1,1), src (2,1)
      13, 14, 15, 16, 0,  0,  0,  0,  0,  0,  0,  0,   // row 1: src (0,1), nothing
      101, 105, 106, 104, 0, 0};
  EXPECT_EQ(packed->atlas, atlas);
  EXPECT_TRUE(validate_impostor_pack(*packed).ok());
}

// Covers an image wider than the target and two broken inputs. The latter give the same messages
// as validate_impostor_pack.
TEST(FormatsImpostorPack, RefusalsAreReturnedNotFatal) {
  ImpostorPack pack;
  pack.index.atlas_width = 100;
  pack.index.atlas_height = 10;
  pack.index.images = {{0, 0, 65, 10, {0.5f, 0.0f}}};
  pack.atlas.assign(1000, 1);
  const Result<ImpostorPack> wide = pack_impostor_atlas(pack, 64);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(wide.error().message, "impostor image 65 wide > atlas 64");

  // An image exactly as wide as the atlas is still accepted.
  EXPECT_TRUE(pack_impostor_atlas(pack, 65).ok());

  ImpostorPack outside = pack;
  // 36 + 65 = 101 is one texel past the 100-wide source. The target of 128 is wide enough, so only
  // the source check can refuse.
  outside.index.images[0].x = 36;
  const Result<ImpostorPack> o = pack_impostor_atlas(outside, 128);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error().message, "image 0 outside the atlas");

  ImpostorPack short_atlas = pack;
  short_atlas.atlas.pop_back();
  const Result<ImpostorPack> s = pack_impostor_atlas(short_atlas, 128);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "atlas holds 999 bytes, want 1000");
}

// The requested width is kept although nothing is placed; the height falls to 0 and the source
// bytes are dropped.
TEST(FormatsImpostorPack, NoImagesGiveAnEmptyAtlas) {
  ImpostorPack pack;
  pack.index.atlas_width = 2;
  pack.index.atlas_height = 2;
  pack.atlas.assign(4, 9);
  const Result<ImpostorPack> packed = pack_impostor_atlas(pack, 1024);
  ASSERT_TRUE(packed.ok());
  EXPECT_EQ(packed->index.atlas_width, 1024u);
  EXPECT_EQ(packed->index.atlas_height, 0u);
  EXPECT_TRUE(packed->atlas.empty());
}

TEST(FormatsImpostorPipeline, BuildPackValidateLookup) {
  // A sheet of three sprites with distinct texels: a still tree, an 8-view walker (draw type
  // 17) and a looping fire of 3 frames.
  SpriteIndex sprites;
  sprites.atlas_width = 32;
  sprites.atlas_height = 16;
  sprites.sprites.push_back({0, 0, 4, 6, 0, {{0, 0}}});
  // The walker's views sit side by side from x = 4 in steps of their width 3, the last ending at 4
  // + 21 + 3 = 28, inside the 32-wide sheet.
  for (uint32_t v = 0; v < 8; ++v) sprites.sprites.push_back({1 + v, 1, 3, 5, 0, {{4 + 3 * v, 0}}});
  sprites.sprites.push_back({9, 2, 5, 4, 1, {{0, 8}, {5, 8}, {10, 8}}});
  std::vector<uint8_t> atlas(32 * 16);
  // The step 7 is odd, so the byte runs through all 256 values before repeating, and a rectangle
  // copied from a slightly wrong place shows a mismatch.
  for (size_t i = 0; i < atlas.size(); ++i) atlas[i] = static_cast<uint8_t>(i * 7 + 3);

  const std::vector<ModelKey> keys{{9, 0}, {1, 17}, {0, 1}};
  const ImpostorPack built = build_impostor_set(sprites, atlas, keys);
  const Result<ImpostorPack> packed = pack_impostor_atlas(built, 16);
  ASSERT_TRUE(packed.ok()) << packed.error().message;
  ASSERT_TRUE(validate_impostor_pack(*packed).ok()) << validate_impostor_pack(*packed).error().message;

  // The texels of a looked-up image equal the sprite frame it came from.
  auto expect_texels = [&](const ImpostorView& view, const FramePos& frame) {
    // The packed atlas has rows of 16 bytes and the sheet rows of 32. Texels are compared
    // unflipped even for a mirrored view, since mirroring is only a flag on the view.
    for (uint32_t y = 0; y < view.image.h; ++y)
      for (uint32_t x = 0; x < view.image.w; ++x)
        ASSERT_EQ(packed->atlas[(view.image.y + y) * 16 + view.image.x + x],
                  atlas[(frame.y + y) * 32 + frame.x + x]);
  };
  // The tree has one sector and a still clip, so neither yaw 1.0 nor clock 5 changes the result.
  auto tree = impostor_lookup(*packed, 0, 1, 0, 1.0f, 0.0f, false, 0, 5);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->image.w, 4u);
  expect_texels(*tree, {0, 0});
  // Walker seen from sector 9 shows view 6, mirrored.
  auto walker = impostor_lookup(*packed, 1, 17, 0, 9.5f * 2 * kPi / 16, 0.0f, false, 0, 0);
  ASSERT_TRUE(walker.has_value());
  EXPECT_TRUE(walker->mirror);
  // The walker starts at sprite 1, so view 6 is sprite 1 + 6 = 7.
  expect_texels(*walker, sprites.sprites[7].frames[0]);
  // Fire: clock 1 shows frame 2 (first + 2), held at frame 0 shows frame 0.
  auto fire = impostor_lookup(*packed, 9, 0, 0, 0.0f, 0.0f, false, 0, 1);
  ASSERT_TRUE(fire.has_value());
  expect_texels(*fire, {10, 8});
  // Same clock as before, but holding makes the given frame win over it.
  fire = impostor_lookup(*packed, 9, 0, 0, 0.0f, 0.0f, true, 0, 1);
  ASSERT_TRUE(fire.has_value());
  expect_texels(*fire, {0, 8});
}

}  // namespace
}  // namespace ruv::formats::impostor_test
