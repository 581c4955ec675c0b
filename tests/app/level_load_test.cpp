/*
 * Drives the level load against small asset trees written to temporary folders, and compares the
 * result with values worked out by hand or built a second time through the presentation and
 * simulation code. Two helpers make the level packages: one strips a sample down to a bare level,
 * the other runs a sample record through the importer. They are written to disk, named in a
 * request, and loaded with both output streams captured, so notices and refusals can be compared
 * as text. The plain tests use minimal bundles or call single functions directly. The fixture
 * tests write full bundles, so a world can be built, drawn and, in one case, played through the
 * app.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/level/level_load.hpp"
#include "app/play/window_events.hpp"
#include "import/bake_vn1_level.hpp"
#include "import/level_vn2.hpp"
#include "platform/files.hpp"
#include "present/level_things.hpp"
#include "present/thing_views.hpp"
#include "sim/engine/model_tables.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/vn2/rivals.hpp"
#include "support/app_fakes.hpp"
#include "support/baked_tree.hpp"
#include "support/bundle_dir.hpp"
#include "support/level_package_fixture.hpp"
#include "support/model_tables.hpp"
#include "support/play_app.hpp"
#include "support/ui_sheets.hpp"
#include "support/world_tables.hpp"
#include "support/vn1_level_record.hpp"
#include "support/vn2_level_record.hpp"

namespace level_load_test {

namespace {

using namespace ruv::app;
using ruv::formats::MapType;
using ruv::formats::Thing;
using ruv::formats::ThingKind;
using ruv::test::entity_thing;
using ruv::sim::GameId;
using ruv::test::TempDir;
namespace fs = std::filesystem;

// Starts from the sample of the right family (vn1uf shares the first game's) and then stamps game
// and level over it. Overlay, wizards and stages are cleared so a test sees just what it sets
// itself. The header survives for the second game alone, which is why tests may write through
// `header->` there and must not for the others.
ruv::import::LevelPackage package_of(GameId game, uint32_t level, std::vector<Thing> things = {}) {
  ruv::import::LevelPackage p = game == GameId::vn2 ? ruv::test::sample_vn2_package() : ruv::test::sample_vn1_package();
  p.meta.game = game;
  p.meta.level = level;
  p.meta.overlay.reset();
  p.things.things = std::move(things);
  p.wizards.reset();
  p.stages.reset();
  if (game != GameId::vn2) p.header.reset();
  return p;
}

// Goes through the importer rather than a ready-made package, so wizards, stages and things come
// from the record's own bytes. Tests that need a populated world use this; `package_of` gives the
// stripped kind.
ruv::import::LevelPackage from_record(GameId game) {
  ruv::import::LevelOrigin origin;
  origin.member = 0;
  origin.source = ruv::formats::Source{"LEVELS/LEVELS.DAT", 0, std::string(64, '0')};
  auto p = game == GameId::vn2 ? ruv::import::vn2_level_package(ruv::test::vn2_sample_record(0), origin)
                               : ruv::import::vn1_level_package(ruv::test::vn1_sample_record(), game, origin);
  EXPECT_TRUE(p.ok());
  return std::move(*p);
}

// Seats are counted from zero here, while the `--seat` messages count from one: seat 2 is reported
// as `--seat 3`. The default is a single local seat 0.
LoadRequest request_for(const fs::path& path, std::vector<uint8_t> seats = {0}) {
  LoadRequest r;
  r.package_path = path;
  r.seats = std::move(seats);
  return r;
}

// Loads with standard output and standard error captured.
struct Loaded {
  ruv::Result<LoadedLevel> level;
  std::string out;
  std::string err;
};
// Both captures are closed before returning, because gtest allows one capturer per stream at a
// time and a later load opens them again. The text is taken after `load_level` has returned, so it
// covers the whole load whether it succeeded or not.
Loaded load(const LoadRequest& request) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ruv::Result<LoadedLevel> level = load_level(request);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {std::move(level), std::move(out), std::move(err)};
}

// Folds success into the string "ok", so a table can hold wanted successes and wanted refusals in
// one column and a failed check prints the real message.
std::string error_of(const Loaded& l) { return l.level.ok() ? "ok" : l.level.error().message; }

// Covers the two pure choices, `choose_tileset` and `choose_music`, without touching the disk.
TEST(AppLevelLoad, TilesetLightingMusicAndBankFollowTheGame) {
  struct Case {
    GameId game;
    std::optional<MapType> map;  // none: no level header
    uint8_t gfx;
    std::optional<uint8_t> tileset;
    uint32_t level;
    const char* bundle;
    uint8_t lighting;
    const char* music;
    uint32_t bank;
  };
  // For the first game the explicit tileset wins (0 temperate, 1 arctic), and without one vn1
  // takes temperate and vn1uf arctic. Its rows fit music number level % 3 + 1: level 7 gives 2 and
  // level 5 gives 3. The second game goes by the header's map type and falls to day without a
  // header, even with tileset 1 given. A gfx value of 2 turns night into the fog bundle but leaves
  // day and cave alone, and fog changes neither lighting, music nor bank.
  const Case cases[] = {
      {GameId::vn1, std::nullopt, 0, std::nullopt, 0, "vn1-temperate", 0, "cgame1", 0},
      {GameId::vn1, std::nullopt, 0, uint8_t{1}, 7, "vn1-arctic", 0, "cgame2", 0},
      {GameId::vn1, std::nullopt, 0, uint8_t{0}, 5, "vn1-temperate", 0, "cgame3", 0},
      {GameId::vn1uf, std::nullopt, 0, std::nullopt, 0, "vn1-arctic", 0, "cgame1", 0},
      {GameId::vn1uf, std::nullopt, 0, uint8_t{0}, 0, "vn1-temperate", 0, "cgame1", 0},
      {GameId::vn1uf, std::nullopt, 0, uint8_t{1}, 0, "vn1-arctic", 0, "cgame1", 0},
      {GameId::vn2, std::nullopt, 0, uint8_t{1}, 3, "vn2-day", 0, "vn2-day", 0},
      {GameId::vn2, MapType::day, 2, std::nullopt, 3, "vn2-day", 0, "vn2-day", 0},
      {GameId::vn2, MapType::night, 0, std::nullopt, 3, "vn2-night", 1, "vn2-night", 1},
      {GameId::vn2, MapType::night, 2, std::nullopt, 3, "vn2-night-fog", 1, "vn2-night", 1},
      {GameId::vn2, MapType::night, 4, std::nullopt, 3, "vn2-night", 1, "vn2-night", 1},
      {GameId::vn2, MapType::cave, 2, std::nullopt, 3, "vn2-cave", 2, "vn2-cave", 2},
  };
  for (const Case& c : cases) {
    std::optional<ruv::formats::LevelHeader> header;
    // Rows without a map type pass an empty header, which is a different input from a header left
    // at its defaults.
    if (c.map) {
      header.emplace();
      header->map_type = *c.map;
      header->gfx_type = c.gfx;
    }
    const TilesetChoice tileset = choose_tileset(c.game, header, c.tileset);
    // The gfx value goes into the message because two night rows expect the same bundle name and
    // could not be told apart by it.
    EXPECT_EQ(tileset.bundle, c.bundle) << c.bundle << " " << int(c.gfx);
    EXPECT_EQ(tileset.lighting, c.lighting) << c.bundle;
    const auto [music, bank] = choose_music(c.game, header, c.level);
    EXPECT_EQ(music, c.music) << c.bundle;
    EXPECT_EQ(bank, c.bank) << c.bundle;
  }
}

TEST(AppLevelLoad, MissingBundlesFallBackOnlyForTheSecondGame) {
  TempDir dir;
  const fs::path root = dir.path() / "baked";
  // This is the one bundle in the tree, so both the fog bundle the second game wants and the
  // arctic bundle vn1uf wants are absent.
  ruv::test::write_minimal_world_bundle(root / "assets/vn1-temperate", "vn1-temperate");
  ruv::import::LevelPackage night = package_of(GameId::vn2, 4);
  // Night with gfx type 2 selects `vn2-night-fog`, the bundle that has to be replaced.
  night.header->map_type = MapType::night;
  night.header->gfx_type = 2;
  ruv::test::write_package_file(root / "vn2/level-004.obll", night);
  ruv::test::write_package_file(root / "vn1uf/level-000.obll", package_of(GameId::vn1uf, 0));

  LoadRequest request = request_for(root / "vn2/level-004.obll");
  request.terrain_features = false;
  Loaded l = load(request);
  ASSERT_TRUE(l.level.ok()) << error_of(l);
  EXPECT_EQ(l.err, "note: vn2-night-fog bundle not baked — using vn1-temperate as a stand-in (rebake)\n");
  EXPECT_EQ(l.level->tileset_bundle, "vn1-temperate");
  EXPECT_EQ(l.level->lighting, 1);
  EXPECT_EQ(l.level->music, "vn2-night");
  EXPECT_EQ(l.level->sample_bank, 1u);
  EXPECT_EQ(l.level->label, "vn2 level 4");
  // The line is printed even for an empty level. Live poses come from a world, so the count is
  // zero when none is built.
  EXPECT_EQ(l.out, "vn2 boot: 0 billboards / 0 live poses\n");
  EXPECT_FALSE(l.level->world);
  EXPECT_FALSE(l.level->setup);
  EXPECT_FALSE(l.level->audio_dir);

  request = request_for(root / "vn1uf/level-000.obll");
  l = load(request);
  // `rfind(prefix, 0) == 0` is a starts-with test. The prefix fixes which bundle and which path
  // are named, and the reason that follows it is left open.
  EXPECT_EQ(error_of(l).rfind("bundle vn1-arctic: " + (root / "assets/vn1-arctic/bundle.json").string() + ": ", 0), 0u)
      << error_of(l);
  // No note is printed, since the first game's family refuses the load instead of borrowing
  // another bundle.
  EXPECT_EQ(l.err, "");

  // A package path without two ancestors looks in the working folder's assets.
  request = request_for("level-000.obll");
  l = load(request);
  EXPECT_EQ(error_of(l).rfind("level-000.obll: ", 0), 0u);
}

// What the package itself decides: an overlay's notice on standard output, and the refusals of a
// file that cannot be opened, is no package, or carries no terrain, each naming the path.
TEST(AppLevelLoad, ThePackageFileItselfNoticesAndRefusals) {
  TempDir dir;
  const fs::path root = dir.path() / "baked";
  ruv::test::write_minimal_world_bundle(root / "assets/vn1-temperate", "vn1-temperate");
  ruv::import::LevelPackage overlaid = package_of(GameId::vn1, 0);
  // Set after `package_of`, which clears the overlay.
  overlaid.meta.overlay = "vn1/levels/lev00000.dat";
  ruv::test::write_package_file(root / "vn1/level-000.obll", overlaid);
  ruv::import::LevelPackage bare = package_of(GameId::vn1, 1);
  // The package still opens and parses without its terrain, so the refusal comes from the load's
  // own check and not from the container reader.
  bare.terrain.reset();
  ruv::test::write_package_file(root / "vn1/level-001.obll", bare);
  // This file exists but is no zip archive. Level 3 in the table below is not written at all,
  // which separates a bad container from a file that cannot be opened.
  ruv::test::write_member(root / "vn1", "level-002.obll", std::string_view("not a package"));
  struct Row {
    const char* file;
    std::string error;  // empty: the load succeeds
    std::string out;
  };
  const auto path = [&](const char* file) { return (root / "vn1" / file).string(); };
  const Row rows[] = {
      {"level-000.obll", "", "level: OVERLAY vn1/levels/lev00000.dat — community-modified data, not a faithful run\n"},
      {"level-001.obll", path("level-001.obll") + ": package has no terrain (bake with the vn2-genlevel oracle available)",
       ""},
      {"level-002.obll", path("level-002.obll") + ": container: Not a zip archive", ""},
      {"level-003.obll", path("level-003.obll") + ": No such file or directory", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    LoadRequest request = request_for(root / "vn1" / row.file);
    request.terrain_features = false;
    const Loaded l = load(request);
    // A success is mapped to the empty string so that it matches the empty `error` column of the
    // first row.
    EXPECT_EQ(l.level.ok() ? std::string() : l.level.error().message, row.error);
    // The overlay notice goes to standard output and does not stop the load; the refused rows
    // print nothing there.
    EXPECT_EQ(l.out, row.out);
    EXPECT_EQ(l.err, "");
  }
}

// Checks that the atlas must be 256 texels wide in 32-texel cells, and that the refusal states the
// geometry it found.
TEST(AppLevelLoad, ATerrainAtlasTheRendererCannotTakeFailsTheLoad) {
  TempDir dir;
  const fs::path root = dir.path() / "baked";
  const fs::path bundle = root / "assets/vn1-temperate";
  ruv::test::write_minimal_world_bundle(bundle, "vn1-temperate");
  ruv::test::write_package_file(root / "vn1/level-000.obll", package_of(GameId::vn1, 0));
  LoadRequest request = request_for(root / "vn1/level-000.obll");
  request.terrain_features = false;
  struct Case {
    uint32_t cell, width, cells;
    bool ok;
  };
  // The refused rows break the width, the cell size, and then both. The last still has 512 / 64 =
  // 8 cells in a row, the same as the accepted one, so a check on cells per row alone would let it
  // through.
  const Case cases[] = {{32, 256, 10, true}, {32, 128, 4, false}, {16, 256, 16, false}, {64, 512, 2, false}};
  for (const Case& c : cases) {
    // Both atlas members are rewritten for each row and the same request is loaded again, so each
    // load has to read the bundle from disk.
    ruv::test::write_member(bundle, "terrain-atlas.json", ruv::test::terrain_atlas_json(c.cell, c.width, c.cells));
    const uint64_t per_row = c.width / c.cell;
    // The size is kept consistent with the JSON, so a refusal is about geometry and not about a
    // short or long file. Cells are rounded up to whole rows: 10 cells at 8 per row give (10 + 7)
    // / 8 = 2 rows, or 256 * 32 * 2 = 16384 texels. The 64-bit operands keep the product from
    // being worked out in 32 bits.
    ruv::test::write_sized_member(bundle, "terrain-atlas.bin", uint64_t{c.width} * c.cell * ((c.cells + per_row - 1) / per_row));
    Loaded l = load(request);
    if (c.ok) {
      ASSERT_TRUE(l.level.ok()) << error_of(l);
      EXPECT_EQ(l.level->terrain.terrain_atlas->size(), 256u * 32 * 2);
      // `level_terrain` has to hand on the same atlas that the loaded level holds.
      EXPECT_EQ(level_terrain(*l.level).terrain_atlas->size(), 256u * 32 * 2);
    } else {
      EXPECT_EQ(error_of(l), "bundle vn1-temperate: terrain atlas is " + std::to_string(c.width) + " texels wide in " +
                                 std::to_string(c.cell) + "-texel cells (256 wide in 32-texel cells expected)");
    }
  }
}

// One seat is checked against the level's wizard count and several seats against the start
// markers. Seat 0 passes without either.
TEST(AppLevelLoad, SeatsNeedACountAndAStartMarker) {
  TempDir dir;
  const fs::path root = dir.path() / "baked";
  ruv::test::write_minimal_world_bundle(root / "assets/vn1-temperate", "vn1-temperate");
  ruv::test::write_minimal_world_bundle(root / "assets/vn2-day", "vn2-day");
  // A start marker is a class 3 thing whose model is the seat plus 4: model 6 serves seat 2 and
  // model 5 serves seat 1. Seat 3 would need model 7, which this level lacks.
  ruv::import::LevelPackage vn1 = package_of(GameId::vn1, 0, {entity_thing(3, 6, 40, 50), entity_thing(3, 5, 1, 1, 1)});
  // No wizard configs but a count of 2, so seats 0 and 1 fit and seat 2 is one too many when it
  // comes alone.
  vn1.wizards = ruv::formats::Wizards{{}, 2, std::nullopt};
  ruv::test::write_package_file(root / "vn1/level-000.obll", vn1);
  ruv::import::LevelPackage vn2 = package_of(GameId::vn2, 0, {entity_thing(3, 5)});
  vn2.header->map_type = MapType::day;
  vn2.header->number_of_players = 0;  // raised to 1
  ruv::test::write_package_file(root / "vn2/level-000.obll", vn2);
  const fs::path p1 = root / "vn1/level-000.obll";
  const fs::path p2 = root / "vn2/level-000.obll";
  struct Case {
    fs::path path;
    std::vector<uint8_t> seats;
    const char* want;
  };
  // The same seat can pass or fail depending on its company: {2} fails the count of 2, while {0,
  // 2} passes because its marker exists. An empty seat list is refused before either rule applies.
  const Case cases[] = {
      {p1, {}, "load_level: no human seat"},
      {p1, {0}, "ok"},                                                     // seat 0 needs no marker
      {p1, {1}, "ok"},                                                     // marker with dis_id 1 still counts
      {p1, {2}, "--seat 3: this level seats 2 wizard(s)"},                 // one seat: the count is checked
      {p1, {0, 2}, "ok"},                                                  // two seats: only the marker
      {p1, {0, 3}, "--seat 4: this level authors no start marker for that seat"},
      {p2, {1}, "--seat 2: this level seats 1 wizard(s)"},
      {p2, {0, 1}, "ok"},
  };
  for (const Case& c : cases) {
    LoadRequest request = request_for(c.path, c.seats);
    request.terrain_features = false;
    EXPECT_EQ(error_of(load(request)), c.want) << c.path << " " << c.seats.size();
  }
  // The plausible book's summary comes after the seat checks: a load they refuse prints none.
  struct Plausible {
    std::vector<uint8_t> seats;
    bool printed;
  };
  // Seat 2 alone is refused and prints no summary. Seat 0 passes, and as this is level 0 there are
  // no earlier levels to gather from, hence "0 spell(s)".
  for (const Plausible& c : {Plausible{{2}, false}, Plausible{{0}, true}}) {
    LoadRequest r = request_for(p1, c.seats);
    r.terrain_features = false;
    r.spellbook.kind = SpellbookChoice::Kind::plausible;
    const Loaded l = load(r);
    EXPECT_EQ(l.out.find("plausible-spellbook: 0 spell(s)") != std::string::npos, c.printed) << l.out;
  }
  // The local seat's start: the marker's centre at the sampled height plus one.
  LoadRequest request = request_for(p1, {2, 0});
  request.terrain_features = false;
  Loaded l = load(request);
  ASSERT_TRUE(l.level.ok());
  EXPECT_TRUE(l.level->start.found);
  EXPECT_FLOAT_EQ(l.level->start.x, 40.5f);
  EXPECT_FLOAT_EQ(l.level->start.y, 50.5f);
  // The height is sampled at the marker's centre, not at its corner, and from the same height
  // plane that the level returns.
  EXPECT_FLOAT_EQ(l.level->start.z, ruv::present::sample_plane_bilinear(l.level->height, 40.5f, 50.5f) + 1.0f);
}

TEST(AppLevelLoad, SeatNamesComeFromTheListElseTheGamesWizardNames) {
  // Seat 2 is listed twice on purpose: the first entry, "Ann", has to win.
  const std::vector<std::pair<uint8_t, std::string>> names = {{2, "Ann"}, {5, "Bo"}, {2, "Later"}};
  std::array<std::string_view, 8> first, second;
  for (uint8_t w = 0; w < 8; ++w) {
    first[w] = ruv::sim::wizard_name_table(GameId::vn1)[w];
    second[w] = ruv::sim::wizard_name_table(GameId::vn2)[w];
  }
  struct Case {
    uint8_t seat;
    bool second_game;
    std::string_view name;
  };
  // A listed name applies to both games. A seat missing from the list takes the game's table, and
  // seats past the end use the last entry: 8 and 255 both read index 7.
  const Case cases[] = {
      {2, false, "Ann"},      {2, true, "Ann"},       {5, true, "Bo"},         {0, false, first[0]},
      {7, false, first[7]},   {0, true, second[0]},   {3, true, second[3]},    {8, false, first[7]},
      {255, true, second[7]},
  };
  for (const Case& c : cases)
    EXPECT_EQ(seat_wizard_name(names, c.seat, c.second_game), c.name) << int(c.seat) << " " << c.second_game;
  EXPECT_EQ(seat_wizard_name({}, 4, false), first[4]);
  // Guards the test itself: if both tables held the same name at index 4, the check above could
  // not show which game's table was read.
  EXPECT_NE(first[4], second[4]);
}

TEST(AppLevelLoad, HudRectanglesAndTemplatesReadTheAtlasSprites) {
  ruv::present::UiAtlas atlas;
  // The last index is 109, which makes it easy to reach past the end: second-game spell 12 is
  // sprite 97 + 12 = 109, the last one, and spell 25 would be 122.
  atlas.sprites.resize(110);
  // Each sprite gets a position worked out from its index, so a rectangle shows which sprite was
  // read. Sprite 58 lies at x = 2 * 58 = 116 and y = 300 + 58 = 358.
  for (uint32_t i = 0; i < atlas.sprites.size(); ++i) atlas.sprites[i] = {1, 2 * i, 300 + i, 10, 8};
  atlas.sprites[60] = {0, 5, 5, 10, 8};   // not present
  atlas.sprites[70] = {1, 5, 5, 0, 8};    // zero width
  atlas.sprites[83] = {1, 7, 9, 16, 4};
  atlas.sprites[6] = {1, 0, 0, 30, 20};   // spell icon 0 of the first game: 12 x 8
  atlas.sprites[7] = {1, 0, 0, 100, 1};   // spell 1: 12 x 1 (at least one pixel)
  atlas.sprites[8] = {1, 0, 0, 12, 3};    // spell 2: its own size
  atlas.sprites[97] = {1, 0, 0, 13, 25};  // second game's spell 0: 6 x 12
  atlas.sprites[99] = {1, 0, 0, 0, 25};   // second game's spell 2: absent

  const HudRects rects = read_hud_rects(atlas);
  // Element n of `sprites_58` is sprite 58 + n, and `sprites_66` works the same way. Element 2 is
  // therefore sprite 60, marked absent above, element 7 of the other is sprite 73 at (146, 373),
  // and its element 4 is sprite 70 with zero width.
  EXPECT_EQ(rects.sprites_58[0], (HudRect{116, 358, 10, 8}));
  EXPECT_FALSE(rects.sprites_58[2]);
  EXPECT_EQ(rects.sprites_66[7], (HudRect{146, 373, 10, 8}));
  EXPECT_FALSE(rects.sprites_66[4]);
  EXPECT_EQ(rects.sprite_83, (HudRect{7, 9, 16, 4}));
  EXPECT_FALSE(hud_sprite_rect(atlas, 110));
  ruv::present::UiAtlas short_atlas = atlas;
  // Leaves 83 as the last index, so sprite 84 is missing because of the atlas size and not because
  // of its own flag or width.
  short_atlas.sprites.resize(84);  // sprite 84 beyond the atlas
  EXPECT_FALSE(read_hud_rects(short_atlas).sprite_84);
  EXPECT_TRUE(read_hud_rects(atlas).sprite_84);

  const HudTemplates first = hud_templates(&atlas, false);
  // Interface sprites keep their own size: this one stays 16 wide, where a spell icon would be
  // shrunk to 12.
  EXPECT_EQ(first.ui_sprites[83], (HudTemplate{true, 16, 4, {7, 9, 16, 4}, {1, 1, 1, 1}}));
  EXPECT_FALSE(first.ui_sprites[60].present);
  EXPECT_FALSE(first.ui_sprites[70].present);
  EXPECT_FALSE(first.ui_sprites[200].present);  // beyond the atlas's sprites
  struct Icon {
    uint32_t spell;
    bool present;
    uint32_t width, height;
  };
  // Icons shrink until the longer side is 12 and are not enlarged: 30 x 20 becomes 12 x 8, and 10
  // x 8 stays. For 100 x 1 the height would be 0.12, so it is raised to 1. Spells 24 and 25 are
  // absent although sprites 30 and 31 exist, because the first game's ids end at 23.
  for (const Icon& c : {Icon{0, true, 12, 8}, Icon{1, true, 12, 1}, Icon{2, true, 12, 3}, Icon{23, true, 10, 8},
                        Icon{24, false, 0, 0}, Icon{25, false, 0, 0}}) {
    const HudTemplate& icon = first.spell_icons[c.spell];
    EXPECT_EQ(icon.present, c.present) << c.spell;
    EXPECT_EQ(icon.width, c.width) << c.spell;
    EXPECT_EQ(icon.height, c.height) << c.spell;
  }
  // The atlas rectangle stays at full size; the shrinking applies to the drawn size alone.
  EXPECT_EQ(first.spell_icons[0].atlas, (HudRect{0, 0, 30, 20}));
  const HudTemplates second = hud_templates(&atlas, true);
  // 13 x 25 scaled by 12 / 25 gives a width of 6.24, which becomes 6.
  EXPECT_EQ(second.spell_icons[0].width, 6u);
  EXPECT_EQ(second.spell_icons[0].height, 12u);
  EXPECT_FALSE(second.spell_icons[2].present);
  EXPECT_FALSE(second.spell_icons[25].present);  // sprite 122, beyond the atlas
  EXPECT_EQ(second.spell_icons[12].atlas, (HudRect{218, 409, 10, 8}));  // sprite 109

  // Without an atlas the tables keep their full length with each entry absent, so code that
  // indexes them needs no special case.
  const HudTemplates none = hud_templates(nullptr, false);
  for (const HudTemplate& t : none.ui_sprites) EXPECT_FALSE(t.present);
  for (const HudTemplate& t : none.spell_icons) EXPECT_FALSE(t.present);
}

// All ids are checked before any experience value. An out-of-range id is therefore reported even
// when an earlier entry carries experience the first game does not allow.
TEST(AppLevelLoad, ExplicitSpellbooksAreValidatedIdsFirst) {
  struct Case {
    GameId game;
    std::vector<SpellbookEntry> list;
    const char* head;  // first line of the error, or "ok"
  };
  // The last row shows the order: entry 3 has the forbidden experience and comes first, yet the
  // message is about id 40. Id 25 passes in the second game and 23 is the highest id in the first.
  const Case cases[] = {
      {GameId::vn1, {{24, 0}}, "--set-spellbook: spell id 24 does not exist in VN1 / UF (0..23)"},
      {GameId::vn1uf, {{0, 0}, {23, 0}}, "ok"},
      {GameId::vn2, {{25, 9}}, "ok"},
      {GameId::vn2, {{26, 0}}, "--set-spellbook: spell id 26 does not exist in VN2 (0..25)"},
      {GameId::vn1, {{3, 5}}, "--set-spellbook: `id:xp` is VN2-only — VN1 / UF spells carry no experience"},
      {GameId::vn1, {{3, 5}, {40, 5}}, "--set-spellbook: spell id 40 does not exist in VN1 / UF (0..23)"},
  };
  for (const Case& c : cases) {
    ruv::Status s = validate_spellbook_list(c.game, c.list);
    if (std::string(c.head) == "ok") {
      EXPECT_TRUE(s.ok()) << s.error().message;
    } else {
      ASSERT_FALSE(s.ok());
      // The refusal ends with the full listing of ids, so the table needs to hold the first line
      // alone.
      EXPECT_EQ(s.error().message, std::string(c.head) + "\n" + spell_id_listing());
    }
  }
}

// Follows first-game spells from the campaign scan through to the starting book. One mask treats
// ids beyond its end differently on the two paths: the scan and carried spells keep them, the
// netplay seating does not.
TEST(AppLevelLoad, FirstGameBooksFromListsCarriesAndPlausibleScans) {
  TempDir dir;
  const fs::path levels = dir.path() / "vn1";
  // Level i holds spell jar i; level 8 (skipped) holds spell 20; level 3 is unreadable.
  for (uint32_t i = 0; i <= 10; ++i) {
    // Number 3 is left out here because a broken file is written under that name after the loop.
    if (i == 3) continue;
    char name[32];
    std::snprintf(name, sizeof name, "level-%03u.obll", i);
    // Class 12 things are the jars the scan counts. The other two must add nothing: id 24 is
    // outside 0..23, and the class 11 thing is no jar.
    ruv::test::write_package_file(levels / name,
                                  package_of(GameId::vn1, i, {entity_thing(12, static_cast<uint16_t>(i == 8 ? 20 : i)),
                                                              entity_thing(12, 24), entity_thing(11, 2)}));
  }
  ruv::test::write_member(levels, "level-003.obll", std::string_view("broken"));
  ruv::import::LevelPackage p10 = package_of(GameId::vn1, 10);
  // The first config's mask forbids spell 5; the local seat 0 uses the same config.
  ruv::formats::WizardConfig first;
  // The mask has seven entries, so ids 7 and up have none. That gap is what the 7, 9, 20 and 30
  // below rely on.
  first.allowed_spells = std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 1};
  first.starting_spells = {1, 0, 1, 0, 0, 1, 0, 1};
  p10.wizards = ruv::formats::Wizards{{first}, 1, std::nullopt};
  ruv::test::write_package_file(levels / "level-010.obll", p10);
  // The current level is read back from its file, so the mask has been through the package format
  // before it is used.
  PackageResult<LevelPackage> current = read_level_package_from(ruv::platform::read_file(levels / "level-010.obll").bytes);
  ASSERT_TRUE(current.ok());

  const PlausibleVn1 scan = plausible_spellbook_vn1(levels, *current);
  // Level i adds jar i for the levels before 10. Level 3 is unreadable, level 8 is passed over,
  // and spell 5 is stripped by the mask, which leaves seven. Spells 7 and 9 lie beyond the mask
  // and stay.
  EXPECT_EQ(scan.spells, (std::vector<uint8_t>{0, 1, 2, 4, 6, 7, 9}));
  EXPECT_EQ(scan.levels_read, (std::vector<uint32_t>{0, 1, 2, 4, 5, 6, 7, 9}));
  // Level 8 appears in neither list: it is left out of the scan, while level 3 was tried and
  // failed.
  EXPECT_EQ(scan.levels_skipped, (std::vector<uint32_t>{3}));
  EXPECT_EQ(scan.stripped, (std::vector<uint8_t>{5}));
  EXPECT_EQ(plausible_vn1_line(scan, 10),
            "plausible-spellbook: 7 spell(s) from 8 campaign level(s) before level 10 [Fireball, Heal, Accelerate, "
            "Shield, Earthquake, Meteor, Crater] (skipped unreadable levels: [3]) (level mask strips: Beyond Sight)\n");
  LevelPackage level0 = *current;
  // At level 0 nothing comes before, so the scan is empty even though the folder is full of
  // readable levels.
  level0.meta.level = 0;
  EXPECT_EQ(plausible_vn1_line(plausible_spellbook_vn1(levels, level0), 0),
            "plausible-spellbook: 0 spell(s) from 0 campaign level(s) before level 0 []\n");

  // Carried spells the mask forbids drop silently; plausible ones follow in their order.
  const uint8_t carried[] = {9, 5, 2, 30};
  SpellbookChoice plausible{SpellbookChoice::Kind::plausible, {}};
  Vn1Book book = vn1_starting_spellbook(*current, plausible, carried, &scan, 0, false);
  EXPECT_EQ(book.spells, (std::vector<uint8_t>{9, 2, 30, 0, 1, 4, 6, 7}));
  EXPECT_FALSE(book.line);
  // An explicit list is granted whatever the mask says.
  SpellbookChoice list{SpellbookChoice::Kind::list, {{5, 0}, {1, 0}, {20, 0}}};
  // An explicit list replaces the carried spells and keeps its own order. The notice names spell 5
  // alone, since 1 is allowed and 20 lies beyond the mask.
  book = vn1_starting_spellbook(*current, list, carried, nullptr, 0, false);
  EXPECT_EQ(book.spells, (std::vector<uint8_t>{5, 1, 20}));
  EXPECT_EQ(*book.line, "set-spellbook: 3 spell(s) [Beyond Sight, Heal, Wall of Fire] (the level's mask would strip "
                        "Beyond Sight — granted anyway)\n");
  // Netplay seating: the first config's starting spells its own mask allows; beyond the mask is
  // not allowed here.
  book = vn1_starting_spellbook(*current, SpellbookChoice{}, carried, nullptr, 0, true);
  // The starting spells are ids 0, 2, 5 and 7. The mask forbids 5 and has no entry for 7, so 0 and
  // 2 remain, and the carried spells play no part.
  EXPECT_EQ(book.spells, (std::vector<uint8_t>{0, 2}));
}

// The campaign order is not numeric: level 30 comes between 4 and 5. "Before this level" has to
// follow that order.
TEST(AppLevelLoad, SecondGamePlausibleScanWalksTheCampaignOrder) {
  TempDir dir;
  const fs::path levels = dir.path() / "vn2";
  const uint32_t present[] = {0, 1, 2, 3, 4, 30, 5};
  for (uint32_t i : present) {
    char name[32];
    std::snprintf(name, sizeof name, "level-%03u.obll", i);
    // Level 30 holds spell 4 again: no new spell.
    std::vector<Thing> things = {entity_thing(15, static_cast<uint16_t>(i % 26)), entity_thing(14, 5), entity_thing(15, 26)};
    ruv::test::write_package_file(levels / name, package_of(GameId::vn2, i, things));
  }
  // The scan needs just the game and the level number of the current package, so the rest stays at
  // its defaults.
  const auto current = [&](uint32_t level) {
    LevelPackage p;
    p.meta.game = GameId::vn2;
    p.meta.level = level;
    return p;
  };
  PlausibleVn2 scan = plausible_spellbook_vn2(levels, current(30));
  // Level 5 is on disk with a lower number than 30, yet it is not read, because it comes after 30
  // in the order.
  EXPECT_EQ(scan.levels_read, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(scan.scrolls, 5u);
  std::vector<SpellbookEntry> want;
  // Five scrolls give each of the five spells 40 experience. The sixth, found below in level 30,
  // repeats spell 4: it raises the share to 48 without adding a spell.
  for (uint8_t id : {0, 1, 2, 3, 4}) want.push_back({id, 40});
  EXPECT_EQ(scan.entries, want);
  scan = plausible_spellbook_vn2(levels, current(5));
  EXPECT_EQ(scan.levels_read, (std::vector<uint32_t>{0, 1, 2, 3, 4, 30}));
  EXPECT_EQ(plausible_vn2_line(scan, 5),
            "plausible-spellbook (VN2): 5 spell(s) at ~48 XP each from 6 scroll(s) across 6 campaign level(s) before "
            "level 5\n");
  // A level not in the order walks all of it; absent levels are listed as skipped.
  scan = plausible_spellbook_vn2(levels, current(99));
  // The 7 files present and the 23 absent ones add up to the 30 levels of the whole walk.
  EXPECT_EQ(scan.levels_read.size(), 7u);
  EXPECT_EQ(scan.levels_skipped.size(), 23u);
  // With a missing folder and nothing before level 0 the book still holds two spells, with no
  // experience.
  EXPECT_EQ(plausible_vn2_line(plausible_spellbook_vn2(fs::path(dir.path() / "none"), current(0)), 0),
            "plausible-spellbook (VN2): 2 spell(s) at ~0 XP each from 0 scroll(s) across 0 campaign level(s) before "
            "level 0\n");
  // These levels hold class 14 and 15 things and no class 12 jar, so the first game's scan comes
  // back empty.
  EXPECT_TRUE(plausible_spellbook_vn1(levels, current(5)).spells.empty());
}

// The awake range is given in tiles but kept as a squared distance at 256 units per tile, capped
// at the largest signed 32-bit value.
TEST(AppLevelLoad, ChassisOverridesAndTheirNotices) {
  struct Case {
    std::optional<uint64_t> pool;
    std::optional<uint32_t> awake;
    uint64_t pool_slots;
    uint32_t gate;
    std::vector<std::string> notices;
  };
  const std::string faithful = " (faithful = 24 tiles; G-class — not a faithful run)\n";
  // 24 tiles give (24 * 256)^2 = 37748736, the default. 181 tiles give 46336^2 = 2147024896, which
  // still fits, while 182 give 2170814464 and are capped; 0 switches the range off by using the
  // cap. A pool equal to the default prints no notice, but an awake range that was asked for does,
  // even at 24.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 1000, 37748736, {}},
      {1000, std::nullopt, 1000, 37748736, {}},
      {20000, std::nullopt, 20000, 37748736, {"chassis: pool_slots 20000 (retail 1000; G-class — not a faithful run)\n"}},
      {std::nullopt, 24, 1000, 37748736, {"chassis: awake_range 24 tiles" + faithful}},
      {std::nullopt, 0, 1000, 2147483647, {"chassis: awake_range off (always awake)" + faithful}},
      {std::nullopt, 181, 1000, 2147024896, {"chassis: awake_range 181 tiles" + faithful}},
      {std::nullopt, 182, 1000, 2147483647, {"chassis: awake_range 182 tiles" + faithful}},
      {std::nullopt, 8000, 1000, 2147483647, {"chassis: awake_range 8000 tiles" + faithful}},
      {std::nullopt, 4294967295u, 1000, 2147483647, {"chassis: awake_range 4294967295 tiles" + faithful}},
  };
  for (const Case& c : cases) {
    for (GameId game : {GameId::vn1, GameId::vn2}) {
      const ChassisChoice choice = level_chassis(game, c.pool, c.awake);
      EXPECT_EQ(choice.chassis.pool_slots, c.pool_slots);
      EXPECT_EQ(choice.chassis.awake_gate_sq, c.gate);
      EXPECT_EQ(choice.notices, c.notices);
      // The level table size follows the game alone and does not move with a pool override.
      EXPECT_EQ(choice.chassis.level_table_slots, game == GameId::vn2 ? 1200u : 2096u);
    }
  }
}

// Configs turn into rival rows only when the needed fields are there, and wide values are clamped
// into a byte.
TEST(AppLevelLoad, RivalRowsTakeOnlyCompleteConfigs) {
  ruv::formats::WizardConfig full;
  full.aggression = 300;
  full.accuracy = -4;
  full.tempo = 7;
  full.allowed_spells = std::vector<uint8_t>{1, 0, 2};
  full.starting_spells = {1, 1, 0, 1};
  ruv::formats::WizardConfig no_tempo = full;
  no_tempo.tempo.reset();
  ruv::formats::WizardConfig no_mask = full;
  no_mask.allowed_spells.reset();
  // The incomplete configs sit in the middle, so the checks can show that a gap stays a gap:
  // config 4 keeps row 4 and does not move up. The count of 12 is cut to 8.
  ruv::formats::Wizards wizards{{full, full, no_tempo, no_mask, full}, 12, std::nullopt};
  const RivalRows<RivalConfigVn1> rows = vn1_rival_rows(wizards);
  EXPECT_EQ(rows.count, 8);
  EXPECT_TRUE(rows.configs[0] && rows.configs[1] && rows.configs[4]);
  EXPECT_FALSE(rows.configs[2]);  // lacks tempo
  EXPECT_FALSE(rows.configs[3]);
  EXPECT_FALSE(rows.configs[5]);
  const RivalConfigVn1& c = *rows.configs[0];
  // Out-of-range values go to the nearest end: 300 becomes 255 and -4 becomes 0. A castle level
  // that was not given reads as 0.
  EXPECT_EQ(c.aggression, 255);
  EXPECT_EQ(c.accuracy, 0);
  EXPECT_EQ(c.tempo, 7);
  EXPECT_EQ(c.castle_level, 0);
  // Any non-zero mask value allows the spell, so the 2 counts, and an id past the end of the mask
  // is not allowed.
  EXPECT_TRUE(c.allowed_spells[0] && !c.allowed_spells[1] && c.allowed_spells[2] && !c.allowed_spells[3]);
  // Starting spells are cut by the mask as well. Spells 1 and 3 are set in the list but drop out,
  // one forbidden by the mask and the other beyond it.
  EXPECT_TRUE(c.starting_spells[0] && !c.starting_spells[1] && !c.starting_spells[2] && !c.starting_spells[3]);
  EXPECT_EQ(vn1_rival_rows(std::nullopt).count, 1);
  // A missing count gives 1, the same as having no wizards at all, while an explicit 0 is kept.
  EXPECT_EQ(vn1_rival_rows(ruv::formats::Wizards{{full}, std::nullopt, std::nullopt}).count, 1);
  EXPECT_EQ(vn1_rival_rows(ruv::formats::Wizards{{full}, 0, std::nullopt}).count, 0);  // no floor in the first game

  ruv::formats::WizardConfig v2;
  v2.reflexes = 400;
  v2.perception = 3;
  v2.life = -50;
  v2.aggression = -1;
  v2.starting_spell_levels = {0, 1, 2, 3, 9};
  v2.blocked_spells = {0, 1};
  ruv::formats::WizardConfig v2_no_perception = v2;
  v2_no_perception.perception.reset();
  ruv::formats::LevelHeader header;
  header.number_of_players = 0;
  header.players = {-3, 5, 0, 0, 0, 0, 0, 0};
  const ruv::formats::Wizards w2{{v2, v2, v2_no_perception}, std::nullopt, std::nullopt};
  RivalRows<RivalConfigVn2> rows2 = vn2_rival_rows(w2, header);
  // The second game raises a count of 0 to 1. Rows are filled past that count, so the second
  // config is present although one player is counted.
  EXPECT_EQ(rows2.count, 1);
  ASSERT_TRUE(rows2.configs[0] && rows2.configs[1]);
  EXPECT_FALSE(rows2.configs[2]);
  EXPECT_EQ(rows2.configs[0]->life, 0);
  EXPECT_EQ(rows2.configs[0]->reflexes, 255);
  EXPECT_EQ(rows2.configs[0]->aggression, 0);
  // The entry comes from the header's player list, matched by position. The negative -3 becomes 0
  // and the 5 passes unchanged.
  EXPECT_EQ(rows2.configs[0]->player_entry, 0);
  EXPECT_EQ(rows2.configs[1]->player_entry, 5);
  // Spell levels are capped at 2, so 3 and 9 both become 2, and ids past the end of the list read
  // as 0.
  EXPECT_EQ((std::vector<uint8_t>(rows2.configs[0]->spell_levels.begin(), rows2.configs[0]->spell_levels.begin() + 6)),
            (std::vector<uint8_t>{0, 1, 2, 2, 2, 0}));
  EXPECT_TRUE(rows2.configs[0]->blocked_spells[1] && !rows2.configs[0]->blocked_spells[0]);
  header.number_of_players = 12;
  EXPECT_EQ(vn2_rival_rows(w2, header).count, 8);
  // Without a header the second game builds no row, even though the configs are complete, since
  // part of each row comes from the header.
  rows2 = vn2_rival_rows(w2, std::nullopt);
  EXPECT_EQ(rows2.count, 1);
  EXPECT_FALSE(rows2.configs[0]);
}

TEST(AppLevelLoad, StageRowsPackTheirFields) {
  ruv::formats::StageCheckpoint c{static_cast<int8_t>(-2), 0x1234, -1, 0x0102};
  // From the low end: 16 bits of stage (1234), 16 bits of x (-1 as FFFF), the index as one byte
  // (-2 as FE) under a zero byte, then 16 bits of y. The negative fields must be cut to their
  // width before shifting, or their sign bits would spill into the fields above.
  EXPECT_EQ(level_item_row(c), 0x0102'00FE'FFFF'1234ull);
  // The World takes them back as checkpoints: index sign-extended, the stage's low byte.
  const uint64_t rows[] = {level_item_row(c), level_item_row({5, 9, -3, 4})};
  EXPECT_EQ(level_checkpoints(rows), (std::vector<ruv::sim::LevelCheckpoint>{{-2, -1, 0x34, 0x0102}, {5, -3, 9, 4}}));
  ruv::formats::StageVar v{static_cast<int8_t>(-1), 7, 0xAB, 0xCD, 0xDEADBEEF};
  // Four single bytes from the low end (FF, 07, AB, CD), then the 32-bit value on top. The -1 has
  // to take up one byte only.
  EXPECT_EQ(stage_var_row(v), 0xDEADBEEF'CDAB'07FFull);
}

// A tree of full bundles for world builds.
class AppLevelWorld : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so tests may delete or overwrite bundle members
  // without affecting one another. The arctic bundle is there because vn1uf selects it by default.
  void SetUp() override {
    root_ = dir_.path() / "baked";
    for (const char* b : {"vn1-temperate", "vn1-arctic", "vn2-day"}) {
      const fs::path dir = root_ / "assets" / b;
      ruv::test::write_world_bundle_with_tables(dir, b);
      ruv::test::write_ui_members(dir, sheets_);
      ruv::test::write_sheet(dir, "sprites", sprites_);
    }
  }
  const ruv::test::UiSheets sheets_ = ruv::test::synthetic_ui_sheets();
  const ruv::formats::SpriteAtlas sprites_ = ruv::test::synthetic_sprite_sheet(500, 256);
  TempDir dir_;
  fs::path root_;
};

// Builds a full world for each game, then checks the loaded level against the same pictures made
// again from that world.
TEST_F(AppLevelWorld, TheLivingWorldIsBuiltAndRebuiltIdentically) {
  for (GameId game : {GameId::vn1, GameId::vn1uf, GameId::vn2}) {
    const fs::path path = root_ / std::string(ruv::sim::to_string(game)) / "level-000.obll";
    ruv::test::write_package_file(path, from_record(game));
    LoadRequest request = request_for(path);
    // This equals the default pool; the check on the setup below shows that the request's value
    // arrives there.
    request.pool_slots = 1000;
    Loaded l = load(request);
    ASSERT_TRUE(l.level.ok()) << error_of(l);
    ASSERT_TRUE(l.level->world && l.level->setup) << ruv::sim::to_string(game);
    const ruv::sim::World& world = *l.level->world;
    EXPECT_EQ(l.level->terrain.height, world.g.t.height);
    EXPECT_EQ(l.level->height, world.g.t.height);
    EXPECT_EQ(*l.level->terrain.angle, world.g.t.angle);
    EXPECT_EQ(l.level->setup->chassis.pool_slots, 1000u);
    // The request builds the same World again, and stays as it was.
    const LevelSetup kept = *l.level->setup;
    const ruv::sim::World again = build_world_from_setup(*l.level->setup);
    // Equal state from a second build is what makes the kept setup usable for starting the level
    // again.
    EXPECT_TRUE(again.g == world.g) << ruv::sim::to_string(game);
    EXPECT_EQ(again.start_markers, world.start_markers);
    EXPECT_EQ(again.player, world.player);
    EXPECT_TRUE(l.level->setup->planes == kept.planes && l.level->setup->baked == kept.baked);
    // Each model the world could not place has to be reported on standard output with its class,
    // model and count.
    for (const ruv::sim::Misfit& m : world.g.misfits)
      EXPECT_NE(l.out.find("misfit: (" + std::to_string(m.class_) + "," + std::to_string(m.model) + ") x" +
                           std::to_string(m.count) + " — unported model (placeholder art)\n"),
                std::string::npos);
    EXPECT_EQ(l.level->trigger_areas.size(), ruv::sim::collect_map_markers(world).size());
    // The views of the World drawn through the bundle's model table and sprite set.
    const std::vector<ruv::sim::RenderThing> views = ruv::sim::extract_render_view(world, 0);
    ASSERT_TRUE(l.level->sprite_set);
    EXPECT_EQ(*l.level->sprite_set, sprites_.index);
    const std::vector<ruv::render::Billboard> drawn = ruv::present::build_billboards(
        game, views, ruv::present::model_rows_of(world.g.assets), &*l.level->sprite_set, {});
    // Keeps the element-by-element comparison below from passing on two empty lists.
    EXPECT_FALSE(drawn.empty()) << ruv::sim::to_string(game);
    // The map dots of the same views, with the level's palette and lighting, before any tick.
    std::optional<std::span<const uint8_t>> cube;
    // The colour table is passed for the second game alone, so the first game's dots are coloured
    // from the palette.
    if (game == GameId::vn2 && l.level->colour_table) cube = std::span<const uint8_t>(*l.level->colour_table);
    const std::vector<ruv::render::OverlayDot> dots = ruv::present::build_map_dots(
        game, views, {l.level->terrain.palette, cube}, {false, l.level->lighting, 0}, {});
    ASSERT_EQ(l.level->map_dots.size(), dots.size());
    for (size_t i = 0; i < dots.size(); ++i)
      EXPECT_TRUE(l.level->map_dots[i].x == dots[i].x && l.level->map_dots[i].color == dots[i].color) << i;
    ASSERT_EQ(l.level->static_billboards.size(), drawn.size());
    // Compared by index, so the order of the billboards has to match as well as their content.
    for (size_t i = 0; i < drawn.size(); ++i) {
      const ruv::render::Billboard &a = l.level->static_billboards[i], &b = drawn[i];
      EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.sprite_base == b.sprite_base &&
                  a.draw_type == b.draw_type && a.height == b.height)
          << i;
    }
    if (game == GameId::vn2) {
      // The two numbers can differ: the first counts the billboards that were drawn, the second
      // the views taken from the world.
      EXPECT_NE(l.out.find("vn2 boot: " + std::to_string(drawn.size()) + " billboards / " +
                           std::to_string(views.size()) + " live poses\n"),
                std::string::npos)
          << l.out;
    }
  }
}

// A second-game castle shape row may run past the end of the shape bytes (the castle rules skip
// such a row; the bundle's last row does), but a row that starts past them fails the load.
TEST_F(AppLevelWorld, ASecondGameShapeRowStartingPastTheShapesFailsTheLoad) {
  const fs::path path = root_ / "vn2" / "level-000.obll";
  ruv::test::write_package_file(path, from_record(GameId::vn2));
  const ruv::test::CastleTables castle = ruv::test::castle_table_bytes();
  // The untouched table is loaded first, which shows that its last row, although it runs past the
  // shapes, is accepted.
  Loaded kept = load(request_for(path));
  ASSERT_TRUE(kept.level.ok()) << error_of(kept);
  ASSERT_TRUE(kept.level->world);
  const ruv::sim::World& world = *kept.level->world;
  ASSERT_EQ(world.g.assets.castle_shapes.size(), castle.tab.size() / 6);
  const ruv::sim::CastleShapeRow& last = world.g.assets.castle_shapes.back();
  // A shape takes two bytes per cell, so its end is offset + 2 * width * height. This confirms
  // that the test data really has a row of the tolerated kind.
  EXPECT_GT(last.offset + 2u * last.width * last.height, world.g.assets.shape_blob.size()) << "a row running past";

  std::vector<uint8_t> tab = castle.tab;
  const auto past = static_cast<uint32_t>(castle.dat.size() + 10);
  // A row is six bytes: the offset in four bytes with the lowest first, then width and height. The
  // offset points 10 bytes past the end of the shape data.
  for (int b = 0; b < 4; ++b) tab.push_back(static_cast<uint8_t>(past >> (8 * b)));
  tab.push_back(3);
  tab.push_back(3);
  ruv::test::write_member(root_ / "assets" / "vn2-day", "build.tab.bin", tab);
  const Loaded refused = load(request_for(path));
  // The appended row's index is the number of rows before it, which is the old size divided by 6.
  EXPECT_EQ(error_of(refused), "build tab entry " + std::to_string(castle.tab.size() / 6) + " offset " +
                                   std::to_string(past) + " past dat");
}

// Builds the atlas again from the fixture's sheets and checks that the level's atlas, HUD data and
// map icons all come from it.
TEST_F(AppLevelWorld, TheBundlesUiSheetsBecomeTheLevelsAtlas) {
  for (GameId game : {GameId::vn1, GameId::vn2}) {
    const bool vn2 = game == GameId::vn2;
    const fs::path path = root_ / std::string(ruv::sim::to_string(game)) / "level-000.obll";
    ruv::test::write_package_file(path, from_record(game));
    Loaded l = load(request_for(path));
    ASSERT_TRUE(l.level.ok()) << error_of(l);
    ASSERT_TRUE(l.level->ui_atlas);
    const ruv::present::UiAtlas want = ruv::present::build_ui_atlas(
        sheets_.ui, sheets_.palette, std::span<const uint8_t>(*sheets_.blend_lut), !vn2, &*sheets_.font, &*sheets_.web);
    EXPECT_TRUE(*l.level->ui_atlas == want);
    // The second game has a slot cell for each of its 26 spell ids; the first has none.
    EXPECT_EQ(l.level->ui_atlas->slot_cells.size(), vn2 ? 26u : 0u);
    // The HUD's rectangles and templates now come from it.
    EXPECT_EQ(l.level->hud_rects, read_hud_rects(want));
    EXPECT_TRUE(l.level->hud_rects.sprite_83 && l.level->hud_rects.sprites_58[0]);
    EXPECT_TRUE(l.level->hud_templates.ui_sprites[40].present);
    EXPECT_TRUE(l.level->hud_templates.spell_icons[4].present);
    // The map's spell stamps and glyphs come from the same atlas.
    ASSERT_EQ(l.level->map_icons.spells.size(), 27u);
    ASSERT_TRUE(l.level->map_icons.spells[4]);
    // The map stamp and the HUD icon of one spell share a width, so a change to the shrinking rule
    // has to reach both.
    EXPECT_EQ(l.level->map_icons.spells[4]->size[0], l.level->hud_templates.spell_icons[4].width);
    EXPECT_EQ(l.level->map_icons.glyphs.size(), 256u);
    EXPECT_TRUE(l.level->map_icons.glyphs['A'].stamp);
    // So do the castles and balloons of each owner slot and the two HUD item stamps, from the
    // sprites whose rectangles the HUD reads.
    const ruv::present::MapIconSet& icons = l.level->map_icons;
    // A stamp shows its sprite's rectangle, at most 12 pixels on its longer side, hanging from its
    // bottom centre.
    const auto same = [](const std::optional<ruv::render::MapStamp>& stamp, const std::optional<HudRect>& rect) {
      // An absent stamp or rectangle counts as a mismatch, so two missing ones cannot pass as
      // equal.
      if (!stamp || !rect) return false;
      const float longer = std::max(rect->width, rect->height);
      return stamp->uv_pos == (std::array<float, 2>{rect->x, rect->y}) &&
             stamp->uv_size == (std::array<float, 2>{rect->width, rect->height}) &&
             stamp->anchor == (std::array<float, 2>{0.5f, 1.0f}) &&
             static_cast<float>(std::max(stamp->size[0], stamp->size[1])) == std::min(longer, 12.0f);
    };
    for (size_t slot = 0; slot < 8; ++slot) {
      EXPECT_TRUE(same(icons.castles[slot], l.level->hud_rects.sprites_58[slot])) << slot;
      EXPECT_TRUE(same(icons.seat_markers[slot], l.level->hud_rects.sprites_66[slot])) << slot;
    }
    EXPECT_TRUE(same(icons.item_orb, l.level->hud_rects.sprite_83));
    EXPECT_TRUE(same(icons.item_31, l.level->hud_rects.sprite_84));
  }
}

// With the world left out, billboards and map dots come from the package's things, by the path
// that needs just the model table and the height plane.
TEST_F(AppLevelWorld, ALevelWithoutItsWorldDrawsItsThings) {
  const fs::path path = root_ / "vn1/level-000.obll";
  const ruv::import::LevelPackage package = from_record(GameId::vn1);
  ruv::test::write_package_file(path, package);
  LoadRequest request = request_for(path);
  request.terrain_features = false;
  Loaded l = load(request);
  ASSERT_TRUE(l.level.ok()) << error_of(l);
  ASSERT_FALSE(l.level->world);
  const auto rows = ruv::sim::read_vn1_model_table(ruv::test::synthetic_vn1_model_table());
  ASSERT_TRUE(rows.ok());
  // The table pair has the first game's rows filled and the second's empty, and no sprite index is
  // passed. The second game's call below is the reverse on both counts.
  const std::vector<ruv::render::Billboard> want =
      ruv::present::level_thing_billboards(GameId::vn1, package.things.things, l.level->height, {*rows, {}}, nullptr);
  EXPECT_GT(want.size(), 10u);
  ASSERT_EQ(l.level->static_billboards.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(l.level->static_billboards[i].sprite_base, want[i].sprite_base) << i;
  // Its map dots come from the things' class and model.
  const std::vector<ruv::render::OverlayDot> dots =
      ruv::present::level_thing_map_dots(package.things.things, l.level->terrain.palette);
  EXPECT_FALSE(dots.empty());
  ASSERT_EQ(l.level->map_dots.size(), dots.size());
  for (size_t i = 0; i < dots.size(); ++i) EXPECT_EQ(l.level->map_dots[i].color, dots[i].color) << i;
  // The second game's things (with the trees of the map-marker things) draw through the second
  // game's table in its bundle and the bundle's sprite set.
  const fs::path second = root_ / "vn2/level-000.obll";
  ruv::import::LevelPackage second_package = from_record(GameId::vn2);
  ruv::test::add_map_marker_things(second_package);
  ruv::test::write_package_file(second, second_package);
  request = request_for(second);
  request.terrain_features = false;
  l = load(request);
  ASSERT_TRUE(l.level.ok()) << error_of(l);
  EXPECT_EQ(l.level->tileset_bundle, "vn2-day");
  const auto vn2_rows = ruv::sim::read_vn2_model_table(ruv::test::synthetic_vn2_model_table());
  ASSERT_TRUE(vn2_rows.ok());
  const std::vector<ruv::render::Billboard> second_want = ruv::present::level_thing_billboards(
      GameId::vn2, second_package.things.things, l.level->height, {{}, *vn2_rows}, &sprites_.index);
  EXPECT_FALSE(second_want.empty());
  ASSERT_EQ(l.level->static_billboards.size(), second_want.size());
  for (size_t i = 0; i < second_want.size(); ++i) {
    const ruv::render::Billboard &a = l.level->static_billboards[i], &b = second_want[i];
    EXPECT_TRUE(a.x == b.x && a.z == b.z && a.sprite_base == b.sprite_base && a.height == b.height) << i;
  }
  // Billboards are counted although no world exists, while live poses stay at zero.
  EXPECT_NE(l.out.find("vn2 boot: " + std::to_string(second_want.size()) + " billboards / 0 live poses\n"),
            std::string::npos)
      << l.out;
}

// A first-game level's footer word is the share of the world's mana a seat must pass to win. The
// seat plays for it as a player would: it raises a castle and possesses the mana ball ahead of it,
// which its castle takes in: 512 of the world's 1512, a share of 33 percent. Past the footer's
// share the won latch is set; at it, or with no share to pass, never.
TEST_F(AppLevelWorld, TheFirstGameFooterIsTheManaShareASeatMustPass) {
  namespace key = ruv::render::key;
  using ruv::render::MouseButton;
  using ruv::render::MouseInput;
  // The share is 512 / 1512 = 33.86 percent, taken as 33. A footer of 25 is passed and 33 is
  // merely met, so the test must be a strict one. A footer of 0 means there is nothing to win by.
  const struct {
    uint16_t footer;
    bool won;
  } rows[] = {{25, true}, {33, false}, {0, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.footer);
    const fs::path path = root_ / "vn1" / "level-000.obll";
    ruv::test::write_package_file(path, ruv::test::mana_objective_play_package(row.footer));
    LoadRequest request = request_for(path);
    request.spellbook.kind = SpellbookChoice::Kind::list;
    // The order matters, because the quick keys are bound in list order and the casts below refer
    // to keys 1 and 2.
    request.spellbook.list = {{3, 0}, {16, 0}};  // Possess, Create Castle
    Loaded l = load(request);
    ASSERT_TRUE(l.level.ok()) << error_of(l);
    ruv::test::ScriptedClock clock;
    App app = ruv::test::play_app(std::move(*l.level), Config{}, clock);
    ruv::test::PortLog log;
    ruv::test::TestAppParts parts;
    parts.audio = false;
    ruv::test::attach_fakes(app, log, parts);
    // Taken from the app's session, because the loaded level was moved into the app and `l` no
    // longer owns the world.
    const ruv::sim::World& world = *app.level_state->session.world;
    EventLoop loop;
    const auto tick = [&] { ruv::test::run_frame(app, clock, std::chrono::milliseconds(42)); };
    const auto cast = [&](int quick_key) {  // the spell of the quick key into the left hand, then a shot
      ruv::render::KeyInput digit;
      digit.physical = key::digit(quick_key);
      digit.pressed = true;
      app_window_event(app, loop, digit);
      digit.pressed = false;
      app_window_event(app, loop, digit);
      // A press made while the pointer is free goes into grabbing it, so a further press is needed
      // for the shot.
      if (!app.pointer_grabbed) app_window_event(app, loop, MouseInput{true, MouseButton::left});
      app_window_event(app, loop, MouseInput{true, MouseButton::left});
      // The button is held for three frames, so that the simulation gets to see it down before the
      // release arrives.
      for (int i = 0; i < 3; ++i) tick();
      app_window_event(app, loop, MouseInput{false, MouseButton::left});
    };
    const auto until = [&](auto done) {
      // Stops after 2400 frames so that a goal that is not reached fails the test instead of
      // hanging it. The condition is asked once more at the end, so success on the last frame
      // counts.
      for (int frame = 0; frame < 2400 && !done(); ++frame) tick();
      return done();
    };
    tick();  // the first frame binds the book to the quick keys: 1 Possess, 2 Create Castle
    // The castle has to come first, since it is what takes in the ball's mana later on.
    cast(2);
    ASSERT_TRUE(until([&] { return ruv::sim::hud_spell_panel(world, 0).has_castle != 0; }));
    // The ball is the seat's once its mana counts toward the seat's capacity; a shot that misses the
    // rolling ball is followed by another.
    const auto ball_held = [&] { return ruv::sim::hud_spell_panel(world, 0).mana_capacity == 1512; };
    // Up to 20 shots, each followed by up to 24 ticks of waiting, so that a slow hit is noticed
    // before the next shot.
    for (int shot = 0; shot < 20 && !ball_held(); ++shot) {
      cast(1);
      for (int i = 0; i < 24 && !ball_held(); ++i) tick();
    }
    ASSERT_TRUE(ball_held());
    // Owning the ball is not enough: the share is counted once the mana lies in the castle, so the
    // wait goes on until all 512 have arrived.
    ASSERT_TRUE(until([&] { return ruv::sim::hud_spell_panel(world, 0).castle_mana == 512; }));
    EXPECT_EQ(world.mana_census_total, 1512u);
    for (int i = 0; i < 48; ++i) tick();  // three times the 16 ticks in a row that win
    // For the two rows that must not win, the long wait above is what gives the zero its meaning.
    EXPECT_EQ(world.won[0], row.won ? 1 : 0);
  }
}

TEST_F(AppLevelWorld, SecondGameLevelItemsBecomeTheWorldsObjectives) {
  ruv::import::LevelPackage p = from_record(GameId::vn2);
  ASSERT_TRUE(p.stages);
  // Item 1's stage byte is 0xFF (no objective) and is skipped; item 2's stage word keeps its low
  // byte; a kind 3 row keys on the index less one.
  p.stages->checkpoints = {{4, 5, 10, 20}, {6, 0x00FF, 1, 1}, {3, 0x0103, -1, 300}, {0, 3, 2, 3}};
  const fs::path path = root_ / "vn2/level-000.obll";
  ruv::test::write_package_file(path, p);
  Loaded l = load(request_for(path));
  ASSERT_TRUE(l.level.ok()) << error_of(l);
  ASSERT_TRUE(l.level->world);
  const ruv::sim::World& world = *l.level->world;
  struct Row {
    uint32_t value;
    int16_t x, y;
    uint8_t kind, item;
  };
  // The item number is the position in the package's list, so the dropped item leaves a gap: 0, 2,
  // 3. Cell 300 gives 76800, which wraps to 11264 in 16 bits, and cell -1 gives -256. For kind 3
  // the index 3 becomes 2, and index 0 stays at 0 and does not go below.
  const Row want[] = {{4, 2560, 5120, 5, 0}, {2, -256, 11264, 3, 2}, {0, 512, 768, 3, 3}};  // cells × 256 in 16 bits
  ASSERT_EQ(world.objectives.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const ruv::sim::ObjectiveRow& o = world.objectives[i];
    // The fields are widened to one type, so a failed check prints them as plain numbers,
    // including the single-byte ones.
    EXPECT_EQ(std::vector<int64_t>({o.value, o.x, o.y, o.kind, o.item, o.state}),
              std::vector<int64_t>({want[i].value, want[i].x, want[i].y, want[i].kind, want[i].item, 1}))
        << i;
  }
  EXPECT_EQ(world.level_end_countdown, 1);
  // The first game has no level items: its World keeps no objectives.
  ruv::test::write_package_file(root_ / "vn1/level-000.obll", from_record(GameId::vn1));
  l = load(request_for(root_ / "vn1/level-000.obll"));
  ASSERT_TRUE(l.level.ok() && l.level->world) << error_of(l);
  EXPECT_TRUE(l.level->world->objectives.empty());
}

TEST_F(AppLevelWorld, SecondGameRivalsRaiseTheCastleTheirHeaderEntryGives) {
  // Wizard 1 of the sample level is a rival; it starts with CREATE CASTLE here. Its starting
  // castle is its entry of the level header's `players` (negative: none); a `castle_level` in its
  // wizard record is the first game's and is not read.
  const auto castles_of_rival = [&](int8_t entry, std::optional<uint8_t> castle_level) {
    // Each call starts from a new package, so the entry and castle level of one case do not carry
    // over to the next.
    ruv::import::LevelPackage p = from_record(GameId::vn2);
    EXPECT_TRUE(p.header && p.wizards && p.wizards->wizards.size() > 1);
    std::vector<int16_t> tiers;
    if (!p.header || !p.wizards || p.wizards->wizards.size() < 2) return tiers;
    p.header->players[1] = entry;
    ruv::formats::WizardConfig& w = p.wizards->wizards[1];
    // The list may be shorter than the castle spell's id, so it is grown to the second game's 26
    // ids before it is indexed.
    w.starting_spells.resize(26);
    w.starting_spells[ruv::sim::kSpellCastle] = 1;
    w.castle_level = castle_level;
    const fs::path path = root_ / "vn2/level-000.obll";
    ruv::test::write_package_file(path, p);
    Loaded l = load(request_for(path));
    EXPECT_TRUE(l.level.ok() && l.level->world) << error_of(l);
    if (!l.level.ok() || !l.level->world) return tiers;
    const ruv::sim::World& world = *l.level->world;
    for (const ruv::sim::RivalVn2& r : world.vn2_rivals) {
      // The rival is found by its wizard number, and its castles then by the owner id on the
      // entities, so castles of other wizards are not counted.
      if (r.wizard_number != 1) continue;
      for (const ruv::sim::Entity& e : world.g.ent)
        if (e.class64 == ruv::sim::kClassWizard && e.model65 == 2 && e.id24 == r.wizard) tiers.push_back(e.f26);
    }
    return tiers;
  };
  struct Case {
    int8_t entry;
    std::optional<uint8_t> castle_level;
    std::vector<int16_t> tiers;  // tier = levels - 1
  };
  // An entry of 3 gives tier 2 and an entry of 1 gives tier 0, while zero and negative entries
  // give no castle. The rows with a castle level show it has no effect: 9 does not raise the tier
  // and 3 does not create a castle.
  const Case cases[] = {
      {0, std::nullopt, {}},
      {3, std::nullopt, {2}},
      {1, uint8_t{9}, {0}},
      {-5, std::nullopt, {}},
      {0, uint8_t{3}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(castles_of_rival(c.entry, c.castle_level), c.tiers)
        << int{c.entry} << " " << (c.castle_level ? int{*c.castle_level} : -1);
}

// Separates three outcomes: a world that was not asked for is skipped silently, missing data skips
// it with one note, and malformed data fails the load.
TEST_F(AppLevelWorld, MissingFeatureDataSkipsTheWorldWithOneNote) {
  ruv::import::LevelPackage p = package_of(GameId::vn1, 0);
  const fs::path path = root_ / "vn1/level-000.obll";
  ruv::test::write_package_file(path, p);
  LoadRequest request = request_for(path);
  request.terrain_features = false;
  Loaded l = load(request);
  ASSERT_TRUE(l.level.ok());
  EXPECT_FALSE(l.level->world);
  EXPECT_FALSE(l.level->setup);
  EXPECT_EQ(l.err, "");

  // No angle plane: the planes note, even when the bundle lacks search data too.
  p.terrain->angle.reset();
  ruv::test::write_package_file(path, p);
  // Both faults are present for the next load. One note must appear, and it is the one about the
  // planes, so they are checked before the bundle.
  fs::remove(root_ / "assets/vn1-temperate/search.bin");
  l = load(request_for(path));
  ASSERT_TRUE(l.level.ok());
  EXPECT_EQ(l.err, "note: package lacks shading/angle planes — terrain features skipped (rebake)\n");
  EXPECT_FALSE(l.level->world);

  // The new package has its angle plane back, which leaves the deleted search data as the one
  // thing missing.
  p = package_of(GameId::vn1, 0);
  ruv::test::write_package_file(path, p);
  l = load(request_for(path));
  ASSERT_TRUE(l.level.ok());
  EXPECT_EQ(l.err, "note: feature-pass data missing (bundle search/build) — living world skipped (rebake)\n");
  EXPECT_FALSE(l.level->world);

  // A malformed table ends the load with its own message.
  ruv::test::write_member(root_ / "assets/vn1-temperate", "search.bin", std::vector<uint8_t>(1000));
  l = load(request_for(path));
  // A file that is present but has the wrong size is treated more strictly than an absent one: the
  // whole load fails, not just the world.
  EXPECT_EQ(error_of(l), "search grid: expected 1024 bytes, got 1000");
}

TEST_F(AppLevelWorld, SecondGameBundleWithoutBuildDataBorrowsTheFirstGames) {
  fs::remove(root_ / "assets/vn2-day/build.dat.bin");
  // At 10 bytes this grid would fail the load if it were read, as the previous test shows. The
  // load succeeding proves that the search data is borrowed together with the build data.
  ruv::test::write_member(root_ / "assets/vn2-day", "search.bin", std::vector<uint8_t>(10));  // replaced as well
  const fs::path path = root_ / "vn2/level-000.obll";
  ruv::test::write_package_file(path, from_record(GameId::vn2));
  Loaded l = load(request_for(path));
  ASSERT_TRUE(l.level.ok()) << error_of(l);
  EXPECT_EQ(l.err, "note: vn2 bundle lacks build data — vn1-temperate stand-in (rebake)\n");
  EXPECT_TRUE(l.level->world);
  EXPECT_EQ(l.level->setup->baked.rings.size(), 32u);
}

// A second-game level's building sites are laid by their building entries: a type whose entry has
// bit 4 set (or that lies beyond the table) in one pass, the others in a later one, each site taking
// its entry's value and link. Entry 76 is the one the level load appends to the 76 the games ship,
// unless the file gives a 77th; the bytes of a cut entry are ignored.
TEST_F(AppLevelWorld, SecondGameBuildingSitesReadTheAppendedBuildingEntry) {
  // Has 76 entries of four bytes, numbered 0 to 75, so type 76 used below lies just past the end.
  const std::vector<uint8_t> shipped = ruv::test::bldgprm_bytes();  // entry 74: bit 4 set, value 174, link 75
  std::vector<uint8_t> with_byte = shipped;
  with_byte.push_back(0x5A);
  std::vector<uint8_t> with_entry = shipped;
  // Read with the low byte first, 0x20 0x01 is 0x0120 = 288; then come the flag byte, with bit 4
  // set, and the link.
  with_entry.insert(with_entry.end(), {0x20, 0x01, 0x10, 0x04});  // value 288, bit 4, link 4
  using Site = std::tuple<unsigned, unsigned, unsigned>;  // type, value, link
  struct Case {
    const char* what;
    std::vector<uint8_t> bldgprm;
    std::vector<Site> sites;  // in slot order
  };
  // The site of type 76 has the lower slot number in the package, yet it comes second in the first
  // two cases: the appended entry lacks bit 4 and waits for the later pass. When the file gives
  // its own entry with bit 4 set, both sites fall in the first pass and the package order holds.
  const Case cases[] = {
      {"76 entries", shipped, {{74, 174, 75}, {76, 0x00AA, 0x0D}}},
      {"76 entries and a byte", with_byte, {{74, 174, 75}, {76, 0x00AA, 0x0D}}},
      {"77 entries", with_entry, {{76, 288, 4}, {74, 174, 75}}},
  };
  const auto site = [](uint32_t slot, uint16_t x, uint16_t type) {
    Thing t = entity_thing(10, 45, x, 30, 0xFFFF);
    t.slot = slot;
    // The building type travels in the thing's parent field, and the load uses it to pick the
    // building entry.
    t.parent = type;
    return t;
  };
  ruv::import::LevelPackage p = from_record(GameId::vn2);
  p.things.things = {site(1, 30, 76), site(2, 60, 74)};
  p.wizards.reset();
  p.stages.reset();
  const fs::path path = root_ / "vn2/level-000.obll";
  ruv::test::write_package_file(path, p);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the table changes between cases. The package is written once, so any difference in the
    // sites comes from the entries.
    ruv::test::write_member(root_ / "assets/vn2-day", "bldgprm.bin", c.bldgprm);
    const Loaded l = load(request_for(path));
    ASSERT_TRUE(l.level.ok()) << error_of(l);
    ASSERT_TRUE(l.level->world);
    std::vector<Site> sites;
    // Reads the entities in slot order, so the collected list shows which pass laid each site as
    // well as the value and link it took.
    for (const ruv::sim::Entity& e : l.level->world->g.ent)
      if (e.class64 == ruv::sim::kClassEffect && e.model65 == 45)
        sites.emplace_back(e.f71, e.f44, static_cast<uint16_t>(e.f46));
    EXPECT_EQ(sites, c.sites);
  }
}

}  // namespace

}  // namespace level_load_test
