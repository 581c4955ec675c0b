/*
 * Drives the asset bundle and audio bundle loaders against real files in temporary directories.
 * The world bundle tests start from a minimal valid bundle, then add, resize, break or remove
 * members before loading; the audio tests write their own bundle.json and indexes instead. A load
 * is judged by the fields it returns, or by the error's kind, path and display text, which the
 * on() helper rebuilds. Members are filled with a numbered byte pattern, so a test can regenerate
 * the same bytes and compare them with what was loaded. Most tables use a new directory per row,
 * while the tests that walk one directory through several states depend on the order of their
 * steps.
 */
#include "formats/bundle.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/bundle_dir.hpp"

namespace ruv::formats::bundle_test {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_member;
using test::write_sized_member;

// The display text the loaders give for an error on dir / member.
std::string on(const fs::path& dir, std::string_view member, std::string_view cause) {
  // The cause is copied into a std::string because a std::string and a std::string_view have no
  // common operator+ before C++26.
  return (dir / member).string() + ": " + std::string(cause);
}

// Two sprites of 4 x 3 and 2 x 5, sizes that later tests expect back as {4, 3} and {2, 5}. The
// second has frames at x 4 and x 6, so the frames reach x 6 + 2 = 8 and y 5. A sheet smaller than
// 8 x 5 would put a frame outside the atlas.
SpriteIndex small_sheet(uint32_t width, uint32_t height) {
  SpriteIndex index;
  index.atlas_width = width;
  index.atlas_height = height;
  index.sprites.push_back({0, 0, 4, 3, 0, {{0, 0}}});
  index.sprites.push_back({1, 0, 2, 5, 1, {{4, 0}, {6, 0}}});
  return index;
}

// The variant is passed to the bundle writer and must come back through the manifest, which shows
// that bundle.json was really parsed.
TEST(FormatsBundleLoad, MinimalBundleHasEveryOptionalMemberAbsent) {
  TempDir dir;
  test::write_minimal_world_bundle(dir.path(), "vn1-arctic");
  write_member(dir.path(), "sprites.json", "not even JSON");  // ignored without sprites.bin
  const auto bundle = load_bundle(dir.path());
  ASSERT_TRUE(bundle.ok()) << bundle.to_error().message;
  EXPECT_EQ(bundle->manifest.variant, "vn1-arctic");
  EXPECT_EQ(bundle->manifest.format_version, 1u);
  const std::vector<uint8_t> palette = test::pattern_bytes(1024, 1);
  // Four consecutive bytes make one palette entry, so entry 0 is bytes 0 to 3 and the last byte of
  // entry 255 is 255 * 4 + 3 = 1023. Checking both ends catches a shifted or short copy.
  EXPECT_EQ(bundle->palette[0], (std::array<uint8_t, 4>{palette[0], palette[1], palette[2], palette[3]}));
  EXPECT_EQ(bundle->palette[255][3], palette[1023]);
  EXPECT_EQ(bundle->shade_lut, test::pattern_bytes(16384, 2));
  EXPECT_EQ(bundle->tile_colors, test::pattern_bytes(256, 3));
  // One member that is present makes the whole chain true, so a failure here says that something
  // was loaded but not which member.
  EXPECT_FALSE(bundle->terrain_atlas || bundle->sprites || bundle->impostors || bundle->ui_sprites ||
               bundle->font || bundle->web_sprites || bundle->book_palette || bundle->blend_lut ||
               bundle->etext || bundle->sky || bundle->search || bundle->build_tab || bundle->build_dat ||
               bundle->bldgprm || bundle->spells || bundle->clrd);
  // Without a sprite atlas the sizes are nullopt, which is a different answer from an empty list
  // of sizes.
  EXPECT_EQ(bundle_sprite_sizes(*bundle), std::nullopt);
}

// One member written at a size: the load passes, keeps or drops the member, or refuses it.
struct SizeCase {
  const char* member;
  uint64_t size;
  const char* error;  // cause on the member's path; nullptr: loads
  // Read only in rows without an error, since the loop moves on after checking a refusal; the
  // false in the error rows has no effect.
  bool kept;          // when it loads: whether the member is present
};

// Maps a file name to the optional field it fills. A name not listed counts as present, which
// suits palette.bin because a bundle cannot load without it. A new optional member in the size
// table needs its own branch here, or its row would pass without looking at the field.
bool member_present(const AssetBundle& b, std::string_view member) {
  if (member == "book-palette.bin") return b.book_palette.has_value();
  if (member == "blend-lut.bin") return b.blend_lut.has_value();
  if (member == "sky.bin") return b.sky.has_value();
  if (member == "search.bin") return b.search.has_value();
  if (member == "build.tab.bin") return b.build_tab.has_value();
  if (member == "spells.bin") return b.spells.has_value();
  if (member == "clrd.bin") return b.clrd.has_value();
  return true;
}

// Covers three size policies. Members with a fixed size refuse the load at any other size, even
// when the member is optional. Raw tables such as search.bin load at the sizes given, including 0.
// A clrd.bin of the wrong size is dropped while the rest of the bundle still loads.
TEST(FormatsBundleLoad, MemberSizeTable) {
  const SizeCase cases[] = {
      {"palette.bin", 1024, nullptr, true},
      {"palette.bin", 768, "768 bytes, expected 1024", false},
      {"palette.bin", 1025, "1025 bytes, expected 1024", false},
      {"palette.bin", 0, "0 bytes, expected 1024", false},
      {"shade-lut.bin", 16383, "16383 bytes, expected 16384", false},
      {"tile-colors.bin", 257, "257 bytes, expected 256", false},
      {"book-palette.bin", 1024, nullptr, true},
      {"book-palette.bin", 1023, "1023 bytes, expected 1024", false},
      {"blend-lut.bin", 65536, nullptr, true},
      {"blend-lut.bin", 65535, "65535 bytes, expected 65536", false},
      {"sky.bin", 65536, nullptr, true},
      {"sky.bin", 0, "0 bytes, expected 65536", false},
      {"search.bin", 0, nullptr, true},
      {"build.tab.bin", 12345, nullptr, true},
      {"spells.bin", 1, nullptr, true},
      {"clrd.bin", 4096, nullptr, true},
      {"clrd.bin", 4095, nullptr, false},
      {"clrd.bin", 4097, nullptr, false},
      {"clrd.bin", 0, nullptr, false},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " of " + std::to_string(c.size));
    TempDir dir;
    test::write_minimal_world_bundle(dir.path());
    // Has to follow the minimal bundle, so that a required member such as palette.bin is replaced
    // by the row's size and not restored to a valid one.
    write_sized_member(dir.path(), c.member, c.size);
    const auto bundle = load_bundle(dir.path());
    if (c.error != nullptr) {
      // ASSERT leaves the whole test on failure, so error() is not asked of a load that succeeded;
      // the remaining rows are then not run.
      ASSERT_FALSE(bundle.ok());
      EXPECT_EQ(bundle.error().kind, BundleErrorKind::Message);
      EXPECT_EQ(bundle.error().path, dir.path() / c.member);
      EXPECT_EQ(bundle_error_display(bundle.error()), on(dir.path(), c.member, c.error));
      continue;
    }
    ASSERT_TRUE(bundle.ok()) << bundle.to_error().message;
    // This is what separates a dropped member from a loaded one: clrd.bin at 4095 bytes gives a
    // successful load with an empty field.
    EXPECT_EQ(member_present(*bundle, c.member), c.kept);
  }
}

// An atlas index with its .bin at a size: the expected size is taken in 64 bits, so an index
// whose size wraps to 0 in 32 bits does not pass with an empty .bin.
TEST(FormatsBundleLoad, AtlasSizeTable) {
  struct Case {
    const char* what;
    // Used without an extension, because the loop appends .json for the index and .bin for the
    // pixels.
    const char* name;  // "sprites", "font", ... or "terrain-atlas"
    std::string json;
    uint64_t size;
    const char* error;  // on <name>.bin; nullptr: loads
  };
  // Sizes are one byte per pixel: 256 x 128 gives 32768. Terrain derives its height from the cell
  // count: 256 / 32 is 8 cells a row, 17 cells need 3 rows, and 256 * 32 * 3 is 24576, while two
  // rows give only 16384. For the wrapping rows, 65536 * 65536 is 4294967296, which is 0 when cut
  // to 32 bits.
  const Case cases[] = {
      {"sprite index 256 x 128", "sprites", test::sprite_index_json(small_sheet(256, 128)), 32768, nullptr},
      {"sprite index 256 x 128, one byte short", "sprites", test::sprite_index_json(small_sheet(256, 128)), 32767,
       "32767 bytes, expected 32768"},
      {"ui sprites", "ui-sprites", test::sprite_index_json(small_sheet(16, 8)), 128, nullptr},
      {"font one byte long", "font", test::sprite_index_json(small_sheet(16, 8)), 129, "129 bytes, expected 128"},
      {"web sprites", "web-sprites", test::sprite_index_json(small_sheet(8, 8)), 63, "63 bytes, expected 64"},
      {"sprite index whose size wraps 32 bits", "sprites", test::sprite_index_json(small_sheet(65536, 65536)), 0,
       "0 bytes, expected 4294967296"},
      {"terrain 32-cells, 256 wide, 17 cells: 3 rows", "terrain-atlas", test::terrain_atlas_json(32, 256, 17),
       24576, nullptr},
      {"terrain one row short", "terrain-atlas", test::terrain_atlas_json(32, 256, 17), 16384,
       "16384 bytes, expected 24576"},
      {"terrain with no cells", "terrain-atlas", test::terrain_atlas_json(32, 256, 0), 0, nullptr},
      {"terrain whose size wraps 32 bits", "terrain-atlas", test::terrain_atlas_json(65536, 65536, 1), 0,
       "0 bytes, expected 4294967296"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    test::write_minimal_world_bundle(dir.path());
    write_member(dir.path(), std::string(c.name) + ".json", c.json);
    // The last argument picks the byte pattern, and the checks below regenerate it with the same 9
    // to compare the pixels and not just their count.
    write_sized_member(dir.path(), std::string(c.name) + ".bin", c.size, 9);
    const auto bundle = load_bundle(dir.path());
    if (c.error != nullptr) {
      ASSERT_FALSE(bundle.ok());
      EXPECT_EQ(bundle.error().kind, BundleErrorKind::Message);
      EXPECT_EQ(bundle_error_display(bundle.error()), on(dir.path(), std::string(c.name) + ".bin", c.error));
      continue;
    }
    ASSERT_TRUE(bundle.ok()) << bundle.to_error().message;
    const std::string name = c.name;
    if (name == "terrain-atlas") {
      ASSERT_TRUE(bundle->terrain_atlas.has_value());
      EXPECT_EQ(bundle->terrain_atlas->pixels, test::pattern_bytes(c.size, 9));
    } else {
      // Any name other than the first three ends up at web_sprites, so a further atlas kind in the
      // table needs its own arm here.
      const std::optional<SpriteAtlas>& atlas = name == "sprites"      ? bundle->sprites
                                                : name == "ui-sprites" ? bundle->ui_sprites
                                                : name == "font"       ? bundle->font
                                                                       : bundle->web_sprites;
      ASSERT_TRUE(atlas.has_value());
      EXPECT_EQ(atlas->pixels, test::pattern_bytes(c.size, 9));
      EXPECT_EQ(atlas->index.sprites.size(), 2u);
    }
  }
}

// Checks which file gets the blame. A .bin without its index is reported on the .json, and JSON
// that parses but has the wrong shape, such as a number in etext.json, has the same Json kind as a
// syntax error.
TEST(FormatsBundleLoad, IndexRefusals) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; whatever a row needs
    // must come through the directory argument.
    void (*write)(const fs::path&);
    BundleErrorKind kind;
    const char* member;
    const char* cause;  // nullptr: only kind and member are checked (the JSON reader's text)
  };
  // The unreadable rows put a directory where a file belongs. It exists, so it does not count as
  // absent, yet reading it fails with "Is a directory", even for a user whom permission bits would
  // not stop.
  const Case cases[] = {
      {"sprites.bin without sprites.json",
       [](const fs::path& d) { write_sized_member(d, "sprites.bin", 16); }, BundleErrorKind::Io, "sprites.json",
       "No such file or directory"},
      {"terrain-atlas.bin without its index",
       [](const fs::path& d) { write_sized_member(d, "terrain-atlas.bin", 16); }, BundleErrorKind::Io,
       "terrain-atlas.json", "No such file or directory"},
      {"impostors.bin without impostors.json",
       [](const fs::path& d) { write_sized_member(d, "impostors.bin", 16); }, BundleErrorKind::Io, "impostors.json",
       "No such file or directory"},
      {"terrain cell 0",
       [](const fs::path& d) {
         // A cell size of 0 gives no usable number of cells per row. The .bin is there so that the
         // index is read at all, and the refusal must name the index and not the size of the .bin.
         write_member(d, "terrain-atlas.json", test::terrain_atlas_json(0, 256, 4));
         write_sized_member(d, "terrain-atlas.bin", 0);
       },
       BundleErrorKind::Message, "terrain-atlas.json", "cell 0 does not fit an atlas 256 wide"},
      {"terrain narrower than a cell",
       [](const fs::path& d) {
         // 32 / 64 is 0 in whole numbers, so not even one cell fits in a row although the cell
         // size itself is not zero.
         write_member(d, "terrain-atlas.json", test::terrain_atlas_json(64, 32, 4));
         write_sized_member(d, "terrain-atlas.bin", 0);
       },
       BundleErrorKind::Message, "terrain-atlas.json", "cell 64 does not fit an atlas 32 wide"},
      {"sprite frame past the atlas",
       [](const fs::path& d) {
         // On an 8 wide sheet the untouched frame ends at 6 + 2 = 8 and just fits. Moved to x 7 it
         // ends at 9, one past the edge. The sprite and frame numbers in the message count from
         // zero.
         SpriteIndex index = small_sheet(8, 8);
         index.sprites[1].frames[1] = {7, 0};  // 2 wide from x 7
         test::write_sprite_atlas(d, "font", index);
       },
       BundleErrorKind::Message, "font.json", "sprite 1 frame 1 outside the atlas"},
      {"broken bundle.json", [](const fs::path& d) { write_member(d, "bundle.json", "{"); }, BundleErrorKind::Json,
       "bundle.json", nullptr},
      {"broken sprites.json",
       [](const fs::path& d) {
         // The broken index would be ignored without sprites.bin beside it, and the load would
         // succeed.
         write_sized_member(d, "sprites.bin", 16);
         write_member(d, "sprites.json", "[]x");
       },
       BundleErrorKind::Json, "sprites.json", nullptr},
      {"broken etext.json", [](const fs::path& d) { write_member(d, "etext.json", "[1]"); }, BundleErrorKind::Json,
       "etext.json", nullptr},
      {"missing palette", [](const fs::path& d) { fs::remove(d / "palette.bin"); }, BundleErrorKind::Io,
       "palette.bin", "No such file or directory"},
      {"missing bundle.json", [](const fs::path& d) { fs::remove(d / "bundle.json"); }, BundleErrorKind::Io,
       "bundle.json", "No such file or directory"},
      // An optional member that exists but cannot be read is an error, not absent.
      {"unreadable sky.bin", [](const fs::path& d) { fs::create_directory(d / "sky.bin"); }, BundleErrorKind::Io,
       "sky.bin", "Is a directory"},
      {"unreadable clrd.bin", [](const fs::path& d) { fs::create_directory(d / "clrd.bin"); }, BundleErrorKind::Io,
       "clrd.bin", "Is a directory"},
      {"unreadable etext.json", [](const fs::path& d) { fs::create_directory(d / "etext.json"); },
       BundleErrorKind::Io, "etext.json", "Is a directory"},
      {"unreadable sprites.bin", [](const fs::path& d) { fs::create_directory(d / "sprites.bin"); },
       BundleErrorKind::Io, "sprites.bin", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    test::write_minimal_world_bundle(dir.path());
    // Runs on a complete minimal bundle, so the row's change is the only reason to refuse, and the
    // rows that delete a required file have one to delete.
    c.write(dir.path());
    const auto bundle = load_bundle(dir.path());
    ASSERT_FALSE(bundle.ok());
    EXPECT_EQ(bundle.error().kind, c.kind);
    EXPECT_EQ(bundle.error().path, dir.path() / c.member);
    // The path is checked for every row, but the text of a JSON failure belongs to the parser and
    // is left open so that its wording may change.
    if (c.cause != nullptr) {
      EXPECT_EQ(bundle_error_display(bundle.error()), on(dir.path(), c.member, c.cause));
    }
  }
}

TEST(FormatsBundleLoad, EveryOptionalMemberLoads) {
  TempDir dir;
  test::write_minimal_world_bundle(dir.path());
  // Kept in a variable because it is used three times: written as the sprites index, compared
  // after loading, and used as the source of the impostor set.
  SpriteIndex sheet = small_sheet(16, 8);
  test::write_sprite_atlas(dir.path(), "sprites", sheet);
  test::write_sprite_atlas(dir.path(), "ui-sprites", small_sheet(8, 8));
  // The smallest sheet that holds the frames: they end at exactly x 8 and y 5, so this also shows
  // that touching the edge is allowed.
  test::write_sprite_atlas(dir.path(), "font", small_sheet(8, 5));
  test::write_sprite_atlas(dir.path(), "web-sprites", small_sheet(8, 6));
  // An 8 wide atlas holds two cells of 4 in a row, so 3 cells take 2 rows and the .bin needs 8 * 4
  // * 2 = 64 bytes.
  write_member(dir.path(), "terrain-atlas.json", test::terrain_atlas_json(4, 8, 3));
  write_sized_member(dir.path(), "terrain-atlas.bin", 8 * 4 * 2);
  write_sized_member(dir.path(), "book-palette.bin", 1024, 5);
  write_sized_member(dir.path(), "blend-lut.bin", 65536);
  write_member(dir.path(), "etext.json", "[\"one\", \"two\"]");
  write_sized_member(dir.path(), "sky.bin", 65536);
  for (const char* table : {"search.bin", "build.tab.bin", "build.dat.bin", "bldgprm.bin", "spells.bin"}) {
    write_sized_member(dir.path(), table, 10);
  }
  write_sized_member(dir.path(), "clrd.bin", 4096);
  // One byte for each pixel of the 16 x 8 sheet. These bytes feed only the impostor set, and the
  // resulting pack is what the loaded one is compared with.
  const std::vector<uint8_t> atlas = test::pattern_bytes(16 * 8, 4);
  const ModelKey keys[] = {{0, 1}, {1, 0}};
  const Result<ImpostorPack> pack = pack_impostor_atlas(build_impostor_set(sheet, atlas, keys), 8);
  // Must hold before the pack is dereferenced and written out on the next line.
  ASSERT_TRUE(pack.ok());
  test::write_impostor_pack(dir.path(), *pack);

  const auto bundle = load_bundle(dir.path());
  ASSERT_TRUE(bundle.ok()) << bundle.to_error().message;
  // The members missing from this chain, sprites, book_palette, etext and impostors, are checked
  // by value further down.
  EXPECT_TRUE(bundle->terrain_atlas && bundle->ui_sprites && bundle->font && bundle->web_sprites &&
              bundle->blend_lut && bundle->sky && bundle->search && bundle->build_tab && bundle->build_dat &&
              bundle->bldgprm && bundle->spells && bundle->clrd);
  EXPECT_EQ(bundle->terrain_atlas->info, (TerrainAtlasInfo{4, 8, 3}));
  ASSERT_TRUE(bundle->sprites.has_value());
  EXPECT_EQ(bundle->sprites->index, sheet);
  ASSERT_TRUE(bundle->book_palette.has_value());
  // Entry 1 starts at byte 4 of the file, so this catches a palette whose four-byte groups are
  // misaligned.
  EXPECT_EQ((*bundle->book_palette)[1][0], test::pattern_bytes(1024, 5)[4]);
  EXPECT_EQ(bundle->etext, (std::vector<std::string>{"one", "two"}));
  ASSERT_TRUE(bundle->impostors.has_value());
  EXPECT_EQ(*bundle->impostors, *pack);
  EXPECT_EQ(bundle_sprite_sizes(*bundle), (SpriteSizes{{4, 3}, {2, 5}}));
}

// Each row breaks one property of a small pack and expects the same refusal from the full bundle
// loader and from load_impostors alone. The error is placed on impostors.json even when the atlas
// length is what disagrees.
TEST(FormatsBundleLoad, ImpostorPackIsChecked) {
  ImpostorPack pack;
  pack.index.atlas_width = 4;
  pack.index.atlas_height = 2;
  // A 4 x 2 atlas with 8 bytes matches its index; the next test loads a pack of this shape, so
  // only the row's edit can cause the refusal.
  pack.atlas.assign(8, 1);
  struct Case {
    const char* what;
    void (*edit)(ImpostorPack&);
    const char* cause;
  };
  const Case cases[] = {
      {"version 2", [](ImpostorPack& p) { p.index.version = 2; }, "impostor version 2 unsupported"},
      {"rgba8 atlas of 4 x 2 holding 32 bytes",
       [](ImpostorPack& p) {
         // Four bytes for each of the 8 pixels make 32, but the loader wants 40 for this pixel
         // format, so a plain width * height * 4 is refused.
         p.index.pixels = ImpostorPixels::rgba8;
         p.atlas.assign(32, 1);
       },
       "atlas holds 32 bytes, want 40"},
      {"model with 15 of 16 cells",
       [](ImpostorPack& p) { p.index.models.push_back({{120, 17}, 16, {0.0f}, 1, std::vector<Cell>(15)}); },
       "model ModelKey { sprite_base: 120, draw_type: 17 }: 15 cells, axes want 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Edits go to a copy; otherwise the version change of the first row would still be there and
    // hide the later causes.
    ImpostorPack edited = pack;
    c.edit(edited);
    TempDir dir;
    test::write_minimal_world_bundle(dir.path());
    test::write_impostor_pack(dir.path(), edited);
    const auto bundle = load_bundle(dir.path());
    ASSERT_FALSE(bundle.ok());
    EXPECT_EQ(bundle.error().kind, BundleErrorKind::Message);
    EXPECT_EQ(bundle_error_display(bundle.error()), on(dir.path(), "impostors.json", c.cause));
    // The same pack in a directory of its own.
    const auto loose = load_impostors(dir.path());
    ASSERT_FALSE(loose.ok());
    // Equal text for both entry points means a caller can report the failure the same way
    // whichever loader it used.
    EXPECT_EQ(bundle_error_display(loose.error()), on(dir.path(), "impostors.json", c.cause));
  }
}

// Walks one directory from empty to valid, so the steps cannot be reordered. Each stage leaves one
// more thing in place and checks which file the next failure names.
TEST(FormatsBundleLoad, LoadImpostorsReadsIndexBeforeAtlas) {
  TempDir dir;
  // Neither file exists and the index is the one reported. Here a missing pack is an error,
  // whereas load_bundle treats it as an absent member.
  auto missing = load_impostors(dir.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().path, dir.path() / "impostors.json");
  write_sized_member(dir.path(), "impostors.bin", 8);
  write_member(dir.path(), "impostors.json", "{");
  auto broken = load_impostors(dir.path());
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind, BundleErrorKind::Json);
  // With the atlas gone and a valid index written below, the failure has to move from
  // impostors.json to impostors.bin.
  fs::remove(dir.path() / "impostors.bin");
  ImpostorPack pack;
  pack.index.atlas_width = 4;
  pack.index.atlas_height = 2;
  test::write_member(dir.path(), "impostors.json", test::impostor_index_json(pack.index));
  auto no_atlas = load_impostors(dir.path());
  ASSERT_FALSE(no_atlas.ok());
  EXPECT_EQ(bundle_error_display(no_atlas.error()), on(dir.path(), "impostors.bin", "No such file or directory"));
  write_sized_member(dir.path(), "impostors.bin", 8, 7);
  auto loaded = load_impostors(dir.path());
  ASSERT_TRUE(loaded.ok()) << loaded.to_error().message;
  EXPECT_EQ(loaded->atlas, test::pattern_bytes(8, 7));
}

// Sprite sizes are looked up in the sibling vn2-day directory first, then in the bundle passed in.
// The second argument is therefore the directory that holds the bundles, not a bundle itself.
TEST(FormatsBundleLoad, Vn2DaySpriteSizes) {
  TempDir assets;
  const fs::path own = assets.path() / "vn2-night";
  test::write_minimal_world_bundle(own, "vn2-night");
  test::write_sprite_atlas(own, "sprites", small_sheet(16, 8));
  auto bundle = load_bundle(own);
  ASSERT_TRUE(bundle.ok()) << bundle.to_error().message;
  // A copy of the loaded bundle with its atlas removed, which gives the fallback nothing to fall
  // back on without writing a second bundle.
  AssetBundle without_sprites = *bundle;
  without_sprites.sprites.reset();

  // No vn2-day bundle: the level's own sizes, or none.
  auto sizes = load_vn2_day_sprite_sizes(*bundle, assets.path());
  ASSERT_TRUE(sizes.ok());
  EXPECT_EQ(*sizes, (SpriteSizes{{4, 3}, {2, 5}}));
  sizes = load_vn2_day_sprite_sizes(without_sprites, assets.path());
  ASSERT_TRUE(sizes.ok());
  // Having no sizes anywhere is a success holding nullopt, not an error.
  EXPECT_EQ(*sizes, std::nullopt);

  // The day bundle's index wins, even when empty.
  SpriteIndex day;
  day.sprites.push_back({0, 0, 9, 7, 0, {}});
  // Only the index is written for vn2-day, with no manifest, palette or sprites.bin, so the lookup
  // must not need a complete bundle there.
  write_member(assets.path() / "vn2-day", "sprites.json", test::sprite_index_json(day));
  sizes = load_vn2_day_sprite_sizes(*bundle, assets.path());
  ASSERT_TRUE(sizes.ok());
  EXPECT_EQ(*sizes, (SpriteSizes{{9, 7}}));
  day.sprites.clear();
  write_member(assets.path() / "vn2-day", "sprites.json", test::sprite_index_json(day));
  sizes = load_vn2_day_sprite_sizes(*bundle, assets.path());
  ASSERT_TRUE(sizes.ok());
  // The result holds an empty list and not nullopt. Treating an empty list as missing would
  // wrongly bring back the level's own two sizes.
  EXPECT_EQ(*sizes, SpriteSizes{});

  // A day index that is there but broken is an error, not a silent fallback.
  write_member(assets.path() / "vn2-day", "sprites.json", "{\"atlas_width\":");
  sizes = load_vn2_day_sprite_sizes(*bundle, assets.path());
  ASSERT_FALSE(sizes.ok());
  EXPECT_EQ(sizes.error().kind, BundleErrorKind::Json);
  EXPECT_EQ(sizes.error().path, assets.path() / "vn2-day" / "sprites.json");
}

// --- Audio bundles ----------------------------------------------------------------------------

SoundIndex sounds(uint32_t offset, uint32_t len) {
  // Only "boom" takes the arguments. "click" covers bytes 0 to 10 and "hum" 10 to 15, so with a
  // sounds.bin of 20 bytes they fit and just the last entry can be refused.
  SoundIndex index{22050, "pcm8", {}};
  index.banks.push_back({0, {{1, "click", 0, 10}}});
  index.banks.push_back({3, {{6, "hum", 10, 5}, {7, "boom", offset, len}}});
  return index;
}

TEST(FormatsBundleAudio, SoundsTable) {
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t len;
    uint64_t bin_size;
    bool ok;
  };
  // An entry may end exactly at the file size: 15 + 5 = 20 passes and 15 + 6 = 21 does not.
  // 4294967295 + 1 becomes 0 in 32 bits, which would look in range, so the sum must be taken
  // wider. An empty entry at offset 20 points at no byte and is accepted.
  const Case cases[] = {
      {"entry ends at the end of sounds.bin", 15, 5, 20, true},
      {"entry one byte past the end", 15, 6, 20, false},
      {"offset + len wraps in 32 bits", 4294967295u, 1, 20, false},
      {"empty entry at the end", 20, 0, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_member(dir.path(), "bundle.json", test::manifest_json("vn1-audio"));
    write_member(dir.path(), "sounds.json", test::sound_index_json(sounds(c.offset, c.len)));
    write_sized_member(dir.path(), "sounds.bin", c.bin_size, 3);
    const auto audio = read_audio_bundle(dir.path());
    if (!c.ok) {
      ASSERT_FALSE(audio.ok());
      EXPECT_EQ(audio.error().kind, BundleErrorKind::Message);
      // The message gives the bank and sound numbers stored in the index: bank 3 is the second in
      // the list. The path is that of the index, although the comparison is with the length of
      // sounds.bin.
      EXPECT_EQ(bundle_error_display(audio.error()),
                on(dir.path(), "sounds.json", "bank 3 id 7 (boom) spans past sounds.bin"));
      continue;
    }
    ASSERT_TRUE(audio.ok()) << audio.to_error().message;
    ASSERT_TRUE(audio->sounds.has_value());
    EXPECT_EQ(audio->sounds->index, sounds(c.offset, c.len));
    EXPECT_EQ(audio->sounds->data, test::pattern_bytes(c.bin_size, 3));
    EXPECT_EQ(audio->dir, dir.path());
    EXPECT_FALSE(audio->music.has_value());
    EXPECT_FALSE(audio->speech.has_value());
  }
}

// Sounds are triggered by sounds.bin, while music and speech are each triggered by their own
// index. The directory is reused throughout, so each stage first clears the failure left by the
// one before.
TEST(FormatsBundleAudio, OptionalIndexes) {
  TempDir dir;
  write_member(dir.path(), "bundle.json", test::manifest_json("vn2-audio", "vn2"));
  write_member(dir.path(), "sounds.json", "broken");  // not read without sounds.bin
  auto audio = read_audio_bundle(dir.path());
  ASSERT_TRUE(audio.ok()) << audio.to_error().message;
  EXPECT_EQ(audio->manifest.game, sim::GameId::vn2);
  EXPECT_FALSE(audio->sounds.has_value());

  // Now that the .bin exists its index becomes mandatory, so removing sounds.json turns the
  // earlier success into an Io error.
  write_sized_member(dir.path(), "sounds.bin", 4);
  fs::remove(dir.path() / "sounds.json");
  audio = read_audio_bundle(dir.path());
  ASSERT_FALSE(audio.ok());
  EXPECT_EQ(bundle_error_display(audio.error()), on(dir.path(), "sounds.json", "No such file or directory"));
  // Left in place, this file would keep failing the load over sounds.json before the music and
  // speech results could be checked.
  fs::remove(dir.path() / "sounds.bin");

  MusicIndex music;
  // The audio files named here are not created, yet the load below succeeds, so reading the bundle
  // does not require them to exist.
  music.tracks.push_back({1, "theme", "music/theme.flac", "music/theme-danger.flac", std::nullopt, "gm/theme.flac",
                          "SONG1.XMI"});
  SpeechIndex speech;
  speech.clips.push_back({4, 1, "speech/04-1.flac", 1500, "track 2"});
  write_member(dir.path(), "music.json", test::music_index_json(music));
  write_member(dir.path(), "speech.json", test::speech_index_json(speech));
  audio = read_audio_bundle(dir.path());
  ASSERT_TRUE(audio.ok()) << audio.to_error().message;
  EXPECT_EQ(audio->music, music);
  EXPECT_EQ(audio->speech, speech);

  write_member(dir.path(), "music.json", "{\"tracks\":[{]}");
  audio = read_audio_bundle(dir.path());
  ASSERT_FALSE(audio.ok());
  EXPECT_EQ(audio.error().kind, BundleErrorKind::Json);
  EXPECT_EQ(audio.error().path, dir.path() / "music.json");

  // The broken music.json has to go first, or its error would be reported in place of the one for
  // speech.json.
  fs::remove(dir.path() / "music.json");
  fs::remove(dir.path() / "speech.json");
  fs::create_directory(dir.path() / "speech.json");
  audio = read_audio_bundle(dir.path());
  ASSERT_FALSE(audio.ok());
  EXPECT_EQ(bundle_error_display(audio.error()), on(dir.path(), "speech.json", "Is a directory"));
}

// File names in the music and speech indexes must resolve to something inside the bundle
// directory. The accepted names do not exist as files, so the check cannot depend on the final
// file being there.
TEST(FormatsBundleAudio, FilesStayInsideTheBundle) {
  TempDir root;
  // The bundle sits one level below the temporary root, which leaves room for a sibling directory
  // that is outside the bundle but still cleaned up with it.
  const fs::path dir = root.path() / "vn1-audio";
  fs::create_directories(dir / "music");
  fs::create_directories(root.path() / "elsewhere");
  fs::create_directory_symlink(root.path() / "elsewhere", dir / "escape");
  // Leads from the bundle back into itself and must be accepted, so the rule is about where a link
  // ends and not about links as such.
  fs::create_directory_symlink(dir / "music", dir / "alias");
  write_member(dir, "bundle.json", test::manifest_json("vn1-audio"));
  struct Case {
    const char* file;
    const char* cause;  // nullptr: accepted
  };
  const Case cases[] = {
      {"theme.flac", nullptr},
      {"music/theme.flac", nullptr},
      {"alias/theme.flac", nullptr},
      {"music/./theme.flac", nullptr},
      {"", "an empty file name"},
      {"/etc/passwd", "\"/etc/passwd\" is an absolute path"},
      {"../theme.flac", "\"../theme.flac\" climbs out with \"..\""},
      {"music/../../theme.flac", "\"music/../../theme.flac\" climbs out with \"..\""},
      {"escape/theme.flac", "\"escape/theme.flac\" leaves the bundle directory through a link"},
      {".", "\".\" names the bundle directory itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("file \"") + c.file + "\"");
    // The same names go through the main track file, the danger variant and the speech clip in
    // turn, because each field has to be checked on its own and reported under its own label.
    for (int field = 0; field < 3; ++field) {
      MusicIndex music;
      SpeechIndex speech;
      // A valid track comes first, so the bad one is at position 1 and the message shows that the
      // check goes beyond the first element.
      music.tracks.push_back({1, "theme", "ok.flac", std::nullopt, std::nullopt, std::nullopt, "SONG1"});
      if (field == 0) music.tracks.push_back({2, "war", c.file, std::nullopt, std::nullopt, std::nullopt, "SONG2"});
      // An empty name in this optional field is still a value, unlike nullopt, so the "" row
      // expects a refusal here too.
      if (field == 1) music.tracks.push_back({2, "war", "ok.flac", std::nullopt, std::nullopt, c.file, "SONG2"});
      if (field == 2) speech.clips.push_back({0, 0, c.file, 10, "cd"});
      // Both indexes are rewritten on every pass, so a bad name from the previous field or row
      // cannot cause the next result.
      write_member(dir, "music.json", test::music_index_json(music));
      write_member(dir, "speech.json", test::speech_index_json(speech));
      const auto audio = read_audio_bundle(dir);
      if (c.cause == nullptr) {
        EXPECT_TRUE(audio.ok()) << audio.to_error().message;
        continue;
      }
      ASSERT_FALSE(audio.ok());
      EXPECT_EQ(audio.error().kind, BundleErrorKind::Message);
      // Labels use positions counted from zero, not stored ids: the bad track has id 2 but is
      // "track 1", and the single clip is "clip 0".
      const std::string where = field == 0   ? "track 1 file: "
                                : field == 1 ? "track 1 gm_danger_file: "
                                             : "clip 0 file: ";
      EXPECT_EQ(bundle_error_display(audio.error()),
                on(dir, field == 2 ? "speech.json" : "music.json", where + c.cause));
    }
  }
}

// Needs no files: the path is only joined and printed, so the expected text can be written out in
// full.
TEST(FormatsBundleError, DisplayAndConversion) {
  const BundleError error{BundleErrorKind::Io, fs::path("baked/assets/vn1-audio") / "bundle.json",
                          "No such file or directory"};
  EXPECT_EQ(bundle_error_display(error), "baked/assets/vn1-audio/bundle.json: No such file or directory");
  const BundleResult<int> result(error);
  // Converting to the general error turns path and cause into one message, and context() puts its
  // label in front of it, so the file name survives when a caller adds its own prefix.
  EXPECT_EQ(result.to_error().context("audio").message,
            "audio: baked/assets/vn1-audio/bundle.json: No such file or directory");
}

}  // namespace
}  // namespace ruv::formats::bundle_test
