// World asset bundles: the six bundles of synthetic installs baked and read back, size and
// decoder failures with what stays on disk, the mouse pointers, the interface sprites' colour-0
// substitute, the world atlas's widening, the old vn1/assets tree and pinned packed originals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/bundle.hpp"
#include "formats/bundle_records.hpp"
#include "import/bake_driver.hpp"
#include "import/rnc.hpp"
#include "import/world_bundle.hpp"
#include "platform/files.hpp"
#include "support/bundle_dir.hpp"
#include "support/game_data.hpp"
#include "support/rnc_packer.hpp"
#include "support/world_install.hpp"

namespace world_bundle_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;
using ruv::test::InstallFiles;
using ruv::test::sha256sum;
using ruv::test::TempDir;

// A source with a single layer, the directory itself. Its name "test" turns up in the messages for
// absent files, as in "test: no DATA/POINTERS.TAB in any layer".
GameSource dir_source(const fs::path& root) {
  return GameSource{"test", {SourceLayer{SourceLayer::Kind::directory, root, {}, {}, {}}}};
}

// The members of a second-game bundle with a sky, in write order.
const std::vector<std::string> kVn2Members = {
    "palette.bin",      "shade-lut.bin",   "tile-colors.bin", "terrain-atlas.bin", "terrain-atlas.json",
    "sprites.bin",      "sprites.json",    "impostors.bin",   "impostors.json",    "search.bin",
    "build.tab.bin",    "build.dat.bin",   "bldgprm.bin",     "spells.bin",        "clrd.bin",
    "ui-sprites.bin",   "ui-sprites.json", "blend-lut.bin",   "font.bin",          "font.json",
    "web-sprites.bin",  "web-sprites.json", "etext.json",     "sky.bin",           "models.bin",
    "bundle.json"};

// The 22 members of a first-game bundle in write order. Compared with the second game's 26, the
// book palette follows the blend table, and the building parameters, spells, clrd and web sprites
// are absent. The failure tests count into these lists, so their order matters as much as their
// content.
const std::vector<std::string> kVn1Members = {
    "palette.bin",    "shade-lut.bin",   "tile-colors.bin", "terrain-atlas.bin", "terrain-atlas.json",
    "sprites.bin",    "sprites.json",    "impostors.bin",   "impostors.json",    "search.bin",
    "build.tab.bin",  "build.dat.bin",   "ui-sprites.bin",  "ui-sprites.json",   "blend-lut.bin",
    "book-palette.bin", "font.bin",      "font.json",       "etext.json",        "sky.bin",
    "models.bin",     "bundle.json"};

// Sorted, because a directory iterator promises no order. A directory that does not exist gives an
// empty list, the same as one with nothing in it.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Turns "the first n members were written" into the form files_in returns. The cut is made in
// write order and the sorting comes after it; the other way round would pick the wrong names. n
// must not exceed the length of the list.
std::vector<std::string> sorted_prefix(const std::vector<std::string>& order, size_t n) {
  std::vector<std::string> names(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n));
  std::sort(names.begin(), names.end());
  return names;
}

// A failed read is recorded against the test without ending it, and the caller goes on with
// whatever bytes there are.
std::vector<uint8_t> read_all(const fs::path& file) {
  const auto read = ruv::platform::read_file(file);
  EXPECT_TRUE(read.ok) << file;
  return {read.bytes.begin(), read.bytes.end()};
}

// On a parse failure the test is marked as failed and an empty index comes back, so callers check
// the number of sprites before they index into it.
ruv::formats::SpriteIndex sprite_index_at(const fs::path& file) {
  const auto read = ruv::platform::read_file(file);
  auto index = ruv::formats::parse_sprite_index(read.bytes);
  EXPECT_TRUE(index.ok()) << file;
  return index.ok() ? *index : ruv::formats::SpriteIndex{};
}

// The one row of `rows` named `name`.
const WorldVariant& row_named(std::span<const WorldVariant> rows, std::string_view name) {
  // The result refers into the table behind `rows` and is not a copy, so that table has to outlive
  // it.
  const auto found = std::find_if(rows.begin(), rows.end(), [&](const WorldVariant& v) { return v.name == name; });
  EXPECT_NE(found, rows.end()) << name;
  return *found;
}

// Bakes both games into one output directory, then checks the result from three sides: the
// returned manifest entries against the files, the bundles through load_bundle, and the sources
// recorded in one bundle.json.
TEST(ImportWorldBundle, SixBundlesBakeAndReadBack) {
  TempDir vn1, vn2, out;
  ruv::test::write_install(vn1.path(), ruv::test::vn1_world_files());
  ruv::test::write_install(vn2.path(), ruv::test::vn2_world_files());
  // An old first-game tree goes when the first game's bundles are baked.
  ruv::test::write_member(out.path() / "vn1/assets/vn1-temperate", "palette.bin", std::string_view("old"));

  // Every capture in these tests ends before the first ASSERT. A failing ASSERT leaves the test at
  // once, and GoogleTest allows only one stderr capture at a time, so one left open would break
  // the next test that starts its own.
  testing::internal::CaptureStderr();
  auto first = bake_vn1_world_bundles(dir_source(vn1.path()), out.path());
  auto second = bake_vn2_world_bundles(dir_source(vn2.path()), out.path(), vn2_world_variants());
  const std::string notes = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first.ok()) << to_string(first.error());
  ASSERT_TRUE(second.ok()) << to_string(second.error());
  // Only the assets directory goes; vn1 itself stays, since it may hold other output.
  EXPECT_FALSE(fs::exists(out.path() / "vn1/assets"));
  EXPECT_TRUE(fs::is_directory(out.path() / "vn1"));

  // The corrupt TMAPS entry is a note of every bundle, in the bundle's name.
  for (const char* name : {"vn1-temperate", "vn1-arctic", "vn2-day", "vn2-night", "vn2-night-fog", "vn2-cave"}) {
    // A corrupt sprite is a note and not an error: the bake goes on, and further down sprite 3 is
    // expected in the index with no frames.
    EXPECT_NE(notes.find(std::string("note: ") + name +
                         ": sprite 3: 10x10 with 56-byte payload (flags 0x0000) — corrupt entry, baked frame-less\n"),
              std::string::npos)
        << notes;
  }

  std::vector<ManifestEntry> entries = *first;
  entries.insert(entries.end(), second->begin(), second->end());
  // Two bundles of 22 members give 44 for the first game. The second game's four bundles of 26
  // would give 104, less the one sky.
  EXPECT_EQ(first->size(), 2 * kVn1Members.size());
  EXPECT_EQ(second->size(), 4 * kVn2Members.size() - 1);  // the cave has no sky
  for (const ManifestEntry& e : entries) {
    // Hashes the file on disk, so an entry whose hash was taken from other bytes than those
    // written is caught.
    EXPECT_EQ(sha256sum(out.path() / e.path), e.sha256) << e.path;
  }
  // Each bundle's members in write order, bundle.json last.
  for (size_t i = 0; i < kVn1Members.size(); ++i) {
    // Entries come bundle after bundle, so the first 22 belong to vn1-temperate. Paths are
    // relative to the output directory.
    EXPECT_EQ((*first)[i].path, "assets/vn1-temperate/" + kVn1Members[i]);
  }
  for (size_t i = 0; i < kVn2Members.size(); ++i) {
    EXPECT_EQ((*second)[i].path, "assets/vn2-day/" + kVn2Members[i]);
  }
  EXPECT_EQ(second->back().path, "assets/vn2-cave/bundle.json");
  EXPECT_FALSE(fs::exists(out.path() / "assets/vn2-cave/sky.bin"));

  for (const char* name : {"vn1-temperate", "vn1-arctic", "vn2-day", "vn2-night", "vn2-night-fog", "vn2-cave"}) {
    const fs::path dir = out.path() / "assets" / name;
    auto bundle = ruv::formats::load_bundle(dir);
    ASSERT_TRUE(bundle.ok()) << to_string(bundle.error());
    EXPECT_EQ(bundle->manifest.variant, name);
    // The format version and the bake epoch are pinned as plain numbers, so raising either in the
    // importer needs a change here as well.
    EXPECT_EQ(bundle->manifest.format_version, 1u);
    EXPECT_EQ(bundle->manifest.bake_epoch, 30u);
    EXPECT_EQ(bundle->manifest.importer.name, "ruv-import");
    ASSERT_TRUE(bundle->impostors);
    EXPECT_TRUE(ruv::formats::validate_impostor_pack(*bundle->impostors).ok()) << name;
    EXPECT_FALSE(bundle->impostors->index.models.empty()) << name;
    ASSERT_TRUE(bundle->sprites);
    ASSERT_EQ(bundle->sprites->index.sprites.size(), 5u);
    // Sprite 3 is the corrupt entry of the notes. It keeps its place with no frames, so the
    // numbers of the sprites after it do not shift.
    const std::vector<size_t> frames = {1, 4, 1, 0, 0};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(bundle->sprites->index.sprites[i].frames.size(), frames[i]) << name;
    EXPECT_EQ(bundle->sprites->index.sprites[2].group, 1u);
    // Palette entry 0 is transparent and entry 1 opaque; the fourth byte of an entry is its alpha.
    EXPECT_EQ(bundle->palette[0][3], 0);
    EXPECT_EQ(bundle->palette[1][3], 255);
    ASSERT_TRUE(bundle->etext);
    // The empty string in the middle is kept, because texts are found by their position. The
    // accented letter is expected as UTF-8.
    EXPECT_EQ(*bundle->etext, (std::vector<std::string>{"Level one", "", "Castle \xC3\xA9tage"}));
    ASSERT_TRUE(bundle->ui_sprites);
    // The 40 interface sprites come first and the 6 mouse pointers after them: 40 is the index of
    // the first pointer and 46 the total.
    EXPECT_EQ(bundle->ui_sprites->index.pointer_base, 40u);
    EXPECT_EQ(bundle->ui_sprites->index.sprites.size(), 46u);
    // These three members tell the games apart, and a bundle must also lack what belongs to the
    // other game.
    EXPECT_EQ(bundle->book_palette.has_value(), std::string_view(name).starts_with("vn1"));
    EXPECT_EQ(bundle->web_sprites.has_value(), std::string_view(name).starts_with("vn2"));
    EXPECT_EQ(bundle->clrd.has_value(), std::string_view(name).starts_with("vn2"));
  }

  // Every original read once, in reading order, by its bare name.
  auto manifest = ruv::formats::parse_bundle_manifest(
      ruv::platform::read_file(out.path() / "assets/vn1-arctic/bundle.json").bytes);
  ASSERT_TRUE(manifest.ok());
  std::vector<std::string> pinned;
  for (const auto& s : manifest->sources) pinned.push_back(s.file);
  EXPECT_EQ(pinned, (std::vector<std::string>{"PAL1-0.DAT", "DTABLES.DAT", "BLK1-1.DAT", "TMAPS1-0.DAT",
                                              "TMAPS1-0.TAB", "SEARCH.DAT", "BUILD1-0.TAB", "BUILD1-0.DAT",
                                              "HSPR1-0.DAT", "HSPR1-0.TAB", "POINTERS.DAT", "POINTERS.TAB",
                                              "BOOK.PAL", "FONT1.DAT", "FONT1.TAB", "ETEXT.DAT", "SKY1-0.DAT",
                                              "VASKEL.EXE"}));
  // The recorded hash is that of the original file in the install, not of palette.bin, which holds
  // the converted colours.
  EXPECT_EQ(manifest->sources[0].sha256, sha256sum(vn1.path() / "DATA/PAL1-0.DAT"));
}

// Each case spoils one original of vn2-day and names the error and how many members were finished
// before it. SEARCH.DAT one byte short gives 9: the names up to impostors.json are on disk, while
// search.bin and everything after it are not.
TEST(ImportWorldBundle, FailuresEndTheBundleAndKeepWhatWasWritten) {
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;  // empty with `remove`: the file is absent
    bool remove;
    const char* message;
    size_t written;  // members of the full order present afterwards
  };
  // Neither length is a whole number of table entries: 15 bytes are one and a half entries of 10,
  // and 7 bytes are one entry of 6 and a byte over.
  std::vector<uint8_t> tab15(15, 0);
  std::vector<uint8_t> tab7(7, 0);
  // One column wider than the 1024 pixels at which the world atlas starts. The atlas grows only
  // for height, so a sprite this wide is refused.
  const auto wide = ruv::test::tmaps_archive({ruv::test::tmaps_stored(
      ruv::test::texture_payload(0, 1025, 1, ruv::test::picture(1025, 1, 1)), 0)});
  const std::vector<Case> cases = {
      {"DATA/PALD-0.DAT", std::vector<uint8_t>(700), false, "DATA/PALD-0.DAT level 0: 700 bytes, expected 768", 0},
      {"DATA/TABLESD.DAT", std::vector<uint8_t>(83455), false,
       "DATA/TABLESD.DAT level 0: 83455 bytes, expected 83456", 1},
      {"DATA/TABLESD.DAT", std::vector<uint8_t>(83457), false,
       "DATA/TABLESD.DAT level 0: 83457 bytes, expected 83456", 1},
      {"DATA/BLOCK32.DAT", std::vector<uint8_t>(155647), false,
       "DATA/BLOCK32.DAT level 0: 155647 bytes, expected 155648", 3},
      {"DATA/TMAPS0-0.TAB", tab15, false, "DATA/TMAPS0-0.DAT level 0: TAB length 15 is not a multiple of 10", 5},
      {"DATA/TMAPS0-0.DAT", wide.dat, false, "DATA/TMAPS0-0.DAT level 0: sprite 0 wider than atlas", 5},
      {"DATA/SEARCH.DAT", std::vector<uint8_t>(1023), false, "DATA/SEARCH.DAT level 0: 1023 bytes, expected 1024", 9},
      {"DATA/BUILD0-0.TAB", std::vector<uint8_t>(605), false,
       "DATA/BUILD0-0.TAB level 0: 605 bytes is not 6-byte entries", 10},
      {"DATA/BLDGPRM.DAT", std::vector<uint8_t>(306), false,
       "DATA/BLDGPRM.DAT level 0: 306 bytes is not 4-byte records", 12},
      {"DATA/SPELLS.DAT", std::vector<uint8_t>(2079), false, "DATA/SPELLS.DAT level 0: 2079 bytes, expected 2080", 13},
      {"DATA/CLRD-0.DAT", std::vector<uint8_t>(4097), false, "DATA/CLRD-0.DAT level 0: 4097 bytes, expected 4096", 14},
      {"DATA/HSPRD0-0.TAB", tab7, false, "DATA/HSPRD0-0.DAT level 0: HSPR TAB is 7 bytes (not 6-byte entries)", 15},
      // Only the pointers' DAT is looked for: without its TAB the read fails.
      {"DATA/POINTERS.TAB", {}, true, "DATA/POINTERS.TAB: test: no DATA/POINTERS.TAB in any layer", 15},
      {"DATA/HWEBD0-0.DAT", {}, true, "DATA/HWEBD0-0.DAT: test: no DATA/HWEBD0-0.DAT in any layer", 20},
      {"DATA/SKYD0-0.DAT", std::vector<uint8_t>(65535), false,
       "DATA/SKYD0-0.DAT level 0: 65535 bytes, expected 65536", 23},
  };
  const WorldVariant& day = row_named(vn2_world_variants(), "vn2-day");
  for (const Case& c : cases) {
    TempDir install, out;
    // A fresh set of files for each case, so that one case's damage does not carry over into the
    // next.
    InstallFiles files = ruv::test::vn2_world_files();
    if (c.remove) {
      files.erase(c.file);
    } else {
      files[c.file] = c.bytes;
    }
    // The wide sprite needs the table made with it. With the fixture's own table the bake could
    // fail over mismatched entries before it came to the width.
    if (std::string_view(c.file) == "DATA/TMAPS0-0.DAT") files["DATA/TMAPS0-0.TAB"] = wide.tab;
    ruv::test::write_install(install.path(), files);
    testing::internal::CaptureStderr();
    // Called directly, the bake writes its members straight into the given directory. The
    // assets/<name> folders belong to the functions that bake several bundles.
    auto baked = bake_world_bundle(dir_source(install.path()), out.path(), day);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(baked.ok()) << c.file;
    EXPECT_EQ(to_string(baked.error()), c.message);
    // Compares the whole directory, so both a lost member and a half-finished extra one would
    // show. bundle.json is missing in all these cases because it is written last.
    EXPECT_EQ(files_in(out.path()), sorted_prefix(kVn2Members, c.written)) << c.file;
  }

  // A first-game row without DATA/BOOK.PAL fails after the blend table.
  TempDir install, out;
  InstallFiles files = ruv::test::vn1_world_files();
  // The file is present but one byte short of 256 colours of three bytes. The 15 members up to
  // blend-lut.bin are already written by then.
  files["DATA/BOOK.PAL"] = std::vector<uint8_t>(767);
  ruv::test::write_install(install.path(), files);
  testing::internal::CaptureStderr();
  auto baked = bake_world_bundle(dir_source(install.path()), out.path(), vn1_world_variants()[0]);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(baked.ok());
  EXPECT_EQ(to_string(baked.error()), "DATA/BOOK.PAL level 0: 767 bytes, expected 768");
  EXPECT_EQ(files_in(out.path()), sorted_prefix(kVn1Members, 15));
}

// Bakes the same install with and without the pointer files. Their absence costs a note and the
// pointers, but not the bundle.
TEST(ImportWorldBundle, PointersFollowTheInterfaceSpritesWhenPresent) {
  for (const bool pointers : {false, true}) {
    TempDir install, out;
    ruv::test::WorldInstallOptions options;
    options.pointers = pointers;
    ruv::test::write_install(install.path(), ruv::test::vn2_world_files(options));
    testing::internal::CaptureStderr();
    auto baked = bake_world_bundle(dir_source(install.path()), out.path(), vn2_world_variants()[0]);
    const std::string notes = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(baked.ok()) << to_string(baked.error());
    const auto index = sprite_index_at(out.path() / "ui-sprites.json");
    const bool noted = notes.find("note: vn2-day: no DATA/POINTERS.DAT — no retail cursor\n") != std::string::npos;
    EXPECT_EQ(noted, !pointers);
    // A base of 0 stands for no pointers. It cannot be mistaken for a real position, since
    // pointers come after the interface sprites.
    EXPECT_EQ(index.pointer_base, pointers ? 40u : 0u);
    // An ASSERT, because the checks below index up to sprite 45.
    ASSERT_EQ(index.sprites.size(), pointers ? 46u : 40u);
    if (pointers) {
      // The pointers keep their own numbers and sizes after the 40 interface sprites.
      EXPECT_EQ(index.sprites[40].id, 0u);
      // The ids start again at 0 for the pointers, so index 40 has id 0 and index 45 has id 5. A
      // pointer is found by adding its number to pointer_base.
      EXPECT_EQ(index.sprites[40].width, 4);
      EXPECT_EQ(index.sprites[45].id, 5u);
    }
    // The font goes through the same index format but takes no pointers, whether the install has
    // them or not.
    EXPECT_EQ(sprite_index_at(out.path() / "font.json").pointer_base, 0u);
  }
}

TEST(ImportWorldBundle, ColourZeroSpritesTakeThePalettesFirstBlack) {
  // Interface sprite 1 is drawn in colour 0 only; sprite 0 has colour 0 among other colours.
  std::vector<ruv::test::HsprPicture> pictures = ruv::test::hspr_pictures(2, 3);
  // Pixel 1 of the first row becomes colour 0 while its neighbours keep their colours, so this
  // picture must not be substituted.
  pictures[0].pixels[1] = 0;
  pictures[0].literal_zeros = true;
  pictures[1].pixels.assign(pictures[1].pixels.size(), 0);
  pictures[1].literal_zeros = true;
  // With 5 the palette has a black entry to substitute. With 0 there is none, and the all-zero
  // sprite is expected to stay at colour 0.
  for (const uint8_t black : {uint8_t{5}, uint8_t{0}}) {
    TempDir install, out;
    ruv::test::WorldInstallOptions options;
    options.black = black;
    InstallFiles files = ruv::test::vn2_world_files(options);
    const auto set = ruv::test::hspr_set(pictures);
    files["DATA/HSPRD0-0.DAT"] = set.dat;
    files["DATA/HSPRD0-0.TAB"] = set.tab;
    // Entries 1 to 4 are not black, so the first black one after 0 is 5.
    files["DATA/PALD-0.DAT"][3 * 4] = 0;
    // Entry 4 loses its first and third bytes, 12 and 14, but keeps the green one at 13. Black has
    // to be judged on all three: a test of red or blue alone would stop at 4 instead of 5.
    files["DATA/PALD-0.DAT"][3 * 4 + 2] = 0;
    ruv::test::write_install(install.path(), files);
    testing::internal::CaptureStderr();
    auto baked = bake_world_bundle(dir_source(install.path()), out.path(), vn2_world_variants()[0]);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(baked.ok()) << to_string(baked.error());
    const auto index = sprite_index_at(out.path() / "ui-sprites.json");
    const std::vector<uint8_t> atlas = read_all(out.path() / "ui-sprites.bin");
    // One byte per pixel. The product is taken in 64 bits so that it cannot overflow, and the
    // check comes before `pixel` reads by computed position.
    ASSERT_EQ(atlas.size(), uint64_t{index.atlas_width} * index.atlas_height);
    // Coordinates count from the corner of the sprite's first frame, wherever the packer placed
    // it. at(0) throws for a sprite without frames instead of reading past the list.
    const auto pixel = [&](size_t sprite, uint32_t x, uint32_t y) {
      const auto at = index.sprites[sprite].frames.at(0);
      return atlas[(at.y + y) * index.atlas_width + at.x + x];
    };
    EXPECT_EQ(pixel(1, 0, 0), black) << int{black};
    EXPECT_EQ(pixel(1, 3, 2), black);
    EXPECT_EQ(pixel(0, 1, 0), 0);  // among other colours colour 0 stays
    EXPECT_EQ(pixel(0, 2, 0), pictures[0].pixels[2]);
  }
}

TEST(ImportWorldBundle, WorldAtlasWidensWhileTooTall) {
  // Frames need no pixels to take their room: a short frame leaves its rows 0.
  const auto tall = [](uint32_t count, uint16_t width, uint16_t height) {
    // Each sprite has one frame with no pixel data, so only the stated width and height drive the
    // packing and the large cases stay cheap.
    std::vector<DecodedSprite> sprites;
    for (uint32_t i = 0; i < count; ++i) sprites.push_back(DecodedSprite{{{}}, i, i, 0, width, height});
    return sprites;
  };
  struct Case {
    uint32_t count;
    uint16_t width, height;
    uint32_t atlas_width, atlas_height;
  };
  // The width doubles from 1024 until the height is at most 8192 or the width is 8192. Nine
  // 600x1000 sprites stand one to a row at 1024, 9000 high; at 2048 three fit in a row, which
  // gives 3000. Three of 1024x5000 need 15000, then 10000 at 2048, and fit side by side at 4096.
  const Case cases[] = {
      {9, 600, 1000, 2048, 3000},  // 9000 high at 1024
      {8, 600, 1024, 1024, 8192},  // exactly 8192 stays at 1024
      {1, 1024, 9000, 8192, 9000}, // kept at 8192 however tall
      {3, 1024, 5000, 4096, 5000},
  };
  for (const Case& c : cases) {
    auto atlas = pack_world_sprites(tall(c.count, c.width, c.height));
    ASSERT_TRUE(atlas.ok()) << atlas.error().message;
    EXPECT_EQ(atlas->index.atlas_width, c.atlas_width) << c.count << "x" << c.height;
    EXPECT_EQ(atlas->index.atlas_height, c.atlas_height) << c.count << "x" << c.height;
  }
}

TEST(ImportWorldBundle, PalettesTextsAndSubstitutes) {
  std::vector<uint8_t> vga(768, 0);
  vga[0] = 63;  // entry 0 white: still transparent
  vga[1] = 63;
  vga[2] = 63;
  vga[3] = 63;
  vga[4] = 32;
  vga[5] = 1;
  const std::vector<uint8_t> rgba = convert_world_palette(vga);
  ASSERT_EQ(rgba.size(), 1024u);
  // Six-bit colour values widen to eight bits: 63 becomes 255, 32 becomes 128 + 2 = 130 and 1
  // becomes 4. Entry 0 gets alpha 0 even though it is white here.
  EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 8),
            (std::vector<uint8_t>{255, 255, 255, 0, 255, 130, 4, 255}));
  EXPECT_EQ(rgba[1023], 255);
  EXPECT_EQ(black_substitute(rgba), 2);  // entry 1 is not black, entry 2 is

  std::vector<uint8_t> none = ruv::test::vga_palette(0, 1);
  // No entry after 0 is black, and the answer is 0, which leaves the pixels as they are.
  EXPECT_EQ(black_substitute(convert_world_palette(none)), 0);

  const std::vector<uint8_t> text = {'A', 0, 0, 'B', 0, 0, 0};
  // The bytes split into "A", "", "B" and then two empty strings. Those at the end are dropped,
  // while the one between A and B stays, since it holds the place of a text number.
  EXPECT_EQ(etext_strings(text), (std::vector<std::string>{"A", "", "B"}));
  EXPECT_TRUE(etext_strings(std::vector<uint8_t>(5, 0)).empty());
  EXPECT_TRUE(etext_strings({}).empty());
}

// The old tree is removed only when vn1/assets is a directory. A plain file of that name is left
// alone, with its content unchanged, and does not fail the bake.
TEST(ImportWorldBundle, Vn1AssetsGoesWhenADirectoryAndStaysWhenAFile) {
  TempDir install;
  ruv::test::write_install(install.path(), ruv::test::vn1_world_files());
  for (const bool directory : {true, false}) {
    TempDir out;
    if (directory) {
      ruv::test::write_member(out.path() / "vn1/assets/sub", "x.bin", std::string_view("x"));
    } else {
      ruv::test::write_member(out.path() / "vn1", "assets", std::string_view("a file"));
    }
    testing::internal::CaptureStderr();
    auto baked = bake_vn1_world_bundles(dir_source(install.path()), out.path());
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(baked.ok()) << to_string(baked.error());
    EXPECT_EQ(fs::exists(out.path() / "vn1/assets"), !directory);
    if (!directory) {
      EXPECT_EQ(ruv::platform::read_file(out.path() / "vn1/assets").bytes, "a file");
    }
    // The removed tree leaves no trace in the manifest either: its entries name only the new
    // bundles.
    for (const ManifestEntry& e : *baked) EXPECT_TRUE(e.path.starts_with("assets/vn1-")) << e.path;
  }
}

// Bundles are baked one after another, and the first failure ends the run. Earlier bundles stay
// complete, the failing one keeps its members up to the missing file, and later ones have no
// directory at all.
TEST(ImportWorldBundle, AMissingFileStopsAtTheFirstBundleThatReadsIt) {
  struct Case {
    const char* removed;
    const char* failing;       // the bundle that fails
    const char* last_written;  // its member written just before the failing read
    std::vector<std::string> complete;
    std::vector<std::string> untouched;
  };
  // SKYN0-0.DAT is first needed by vn2-night, right after etext.json. HWEBC0-0.DAT is needed only
  // by the cave, the last bundle, so nothing is left untouched there.
  const Case cases[] = {
      {"DATA/SKYN0-0.DAT", "vn2-night", "etext.json", {"vn2-day"}, {"vn2-night-fog", "vn2-cave"}},
      {"DATA/HWEBC0-0.DAT", "vn2-cave", "font.json", {"vn2-day", "vn2-night", "vn2-night-fog"}, {}},
  };
  for (const Case& c : cases) {
    TempDir install, out;
    InstallFiles files = ruv::test::vn2_world_files();
    files.erase(c.removed);
    ruv::test::write_install(install.path(), files);
    testing::internal::CaptureStderr();
    auto baked = bake_vn2_world_bundles(dir_source(install.path()), out.path(), vn2_world_variants());
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(baked.ok()) << c.removed;
    EXPECT_EQ(to_string(baked.error()), std::string(c.removed) + ": test: no " + c.removed + " in any layer");
    for (const std::string& name : c.complete) EXPECT_TRUE(fs::exists(out.path() / "assets" / name / "bundle.json"));
    EXPECT_TRUE(fs::exists(out.path() / "assets" / c.failing / c.last_written)) << c.removed;
    // bundle.json is written last, so its presence tells a finished bundle from a broken-off one.
    EXPECT_FALSE(fs::exists(out.path() / "assets" / c.failing / "bundle.json")) << c.removed;
    for (const std::string& name : c.untouched) EXPECT_FALSE(fs::exists(out.path() / "assets" / name)) << name;
  }

  // The cave row reads no sky, so the cave bundle alone bakes without either.
  InstallFiles files = ruv::test::vn2_world_files();
  files.erase("DATA/SKYN0-0.DAT");
  files.erase("DATA/SKYD0-0.DAT");
  TempDir cave_install, cave_out;
  ruv::test::write_install(cave_install.path(), files);
  testing::internal::CaptureStderr();
  const WorldVariant& cave = row_named(vn2_world_variants(), "vn2-cave");
  // A span of one row, which runs the same function as the full bake with only the cave in it.
  auto cave_baked = bake_vn2_world_bundles(dir_source(cave_install.path()), cave_out.path(), {&cave, 1});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(cave_baked.ok()) << to_string(cave_baked.error());
}

// An original may be stored packed. The bundle member then holds the unpacked bytes, while the
// recorded source hash stays that of the packed file, so it can be compared with the install as it
// lies on disk.
TEST(ImportWorldBundle, PackedOriginalsArePinnedPackedAndWrittenUnpacked) {
  TempDir install, out;
  InstallFiles files = ruv::test::vn2_world_files();
  const std::vector<uint8_t> search = files["DATA/SEARCH.DAT"];
  const std::vector<uint8_t> packed = ruv::test::rnc_pack(search, {});
  files["DATA/SEARCH.DAT"] = packed;
  ruv::test::write_install(install.path(), files);
  testing::internal::CaptureStderr();
  auto baked = bake_world_bundle(dir_source(install.path()), out.path(), vn2_world_variants()[0]);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(baked.ok()) << to_string(baked.error());
  EXPECT_EQ(read_all(out.path() / "search.bin"), search);
  auto manifest = ruv::formats::parse_bundle_manifest(ruv::platform::read_file(out.path() / "bundle.json").bytes);
  ASSERT_TRUE(manifest.ok());
  const auto pin = std::find_if(manifest->sources.begin(), manifest->sources.end(),
                                [](const auto& s) { return s.file == "SEARCH.DAT"; });
  ASSERT_NE(pin, manifest->sources.end());
  // Checked twice: against the packed bytes in memory and against the file in the install, which
  // must be the same thing.
  EXPECT_EQ(pin->sha256, sha256_hex(packed));
  EXPECT_EQ(pin->sha256, sha256sum(install.path() / "DATA/SEARCH.DAT"));
}

// Runs the complete bake over both games and checks that the world bundles reach the common
// manifest.
TEST(ImportWorldBundle, TheBakeWritesBothGamesBundlesIntoItsManifest) {
  TempDir gamedata, out;
  const fs::path vn1 = gamedata.path() / "vn1";
  const fs::path vn2 = gamedata.path() / "vn2";
  ruv::test::write_vn1_flat_install(vn1, {{}});
  // Adds the world files to an install that is already there, so the bake finds a recognisable
  // game along with the originals its bundles need.
  ruv::test::write_install(vn1, ruv::test::vn1_world_files());
  ruv::test::write_vn2_hard_disk_install(vn2, {{}});
  ruv::test::write_install(vn2 / "GAME/DUSKLND", ruv::test::vn2_world_files(), "CDATA");

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto baked = bake_all(gamedata.path(), out.path());
  const std::string said = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(baked.ok()) << baked.error().message << said;
  EXPECT_NE(said.find("vn1: baked asset bundles vn1-temperate + vn1-arctic (44 members)\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("vn2: baked asset bundles vn2-day/night/night-fog/cave (103 members)\n"), std::string::npos)
      << said;
  // 44 + 103 = 147, so the manifest holds the members of the world bundles and nothing else.
  ASSERT_EQ(baked->size(), 147u);
  const std::string manifest = ruv::platform::read_file(out.path() / "manifest.sha256").bytes;
  for (const ManifestEntry& e : *baked) {
    // The line format of sha256sum: the hash, two spaces, the path and a newline. The command at
    // the end of this test depends on it.
    EXPECT_NE(manifest.find(e.sha256 + "  " + e.path + "\n"), std::string::npos) << e.path;
    EXPECT_EQ(sha256sum(out.path() / e.path), e.sha256) << e.path;
  }
  // The combined list is put into the manifest's own order, unlike the lists of the single
  // bundles, which keep write order.
  EXPECT_TRUE(std::is_sorted(baked->begin(), baked->end(), manifest_order));
  // Every world bundle carries its game's model table; the tree checks with sha256sum.
  for (const char* name : {"vn1-temperate", "vn1-arctic", "vn2-day", "vn2-night", "vn2-night-fog", "vn2-cave"}) {
    const auto models = ruv::platform::read_file(out.path() / "assets" / name / "models.bin");
    EXPECT_TRUE(models.ok) << name;
    // The table's size depends only on the game, so all variants of one game must agree.
    EXPECT_EQ(models.bytes.size(), std::string_view(name).starts_with("vn1") ? 2288u : 4858u) << name;
  }
  // The manifest's paths are relative, so the check has to run from inside the output directory.
  // The quotes keep a path with spaces in one piece.
  const std::string check = "cd '" + out.path().string() + "' && sha256sum -c --quiet manifest.sha256";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace

}  // namespace world_bundle_test
