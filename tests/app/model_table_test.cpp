// The level load's model table step: a world bundle baked from a synthetic install carrying the
// game's executables, read back, installed and used by a World; a bundle without models.bin (or
// with a broken one) refuses the level.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/level/model_table.hpp"
#include "formats/bundle.hpp"
#include "import/world_bundle.hpp"
#include "platform/files.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/world_build.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "support/bundle_dir.hpp"
#include "support/model_tables.hpp"
#include "support/sim_world.hpp"
#include "support/world_install.hpp"

namespace model_table_test {

namespace {

using namespace ruv::sim;
namespace fs = std::filesystem;
using ruv::test::model_word;
using ruv::test::TempDir;

// Describes the install as a single layer read straight from a directory, with the layer's
// remaining fields left empty.
ruv::import::GameSource dir_source(const fs::path& root) {
  return {"test", {ruv::import::SourceLayer{ruv::import::SourceLayer::Kind::directory, root, {}, {}, {}}}};
}

// The game's world bundles baked from a synthetic install into `out`.
void bake(GameId game, const fs::path& out) {
  // The synthetic install belongs to this call, while the bundles go to the caller's folder. The
  // tests afterwards read only from out.
  TempDir install;
  const bool vn2 = is_vn2(game);
  ruv::test::write_install(install.path(), vn2 ? ruv::test::vn2_world_files() : ruv::test::vn1_world_files());
  // Keeps the bake's messages out of the test output. The capture has to be closed before the
  // ASSERT below, which returns on failure and would leave it open.
  testing::internal::CaptureStderr();
  auto baked = vn2 ? ruv::import::bake_vn2_world_bundles(dir_source(install.path()), out,
                                                         ruv::import::vn2_world_variants())
                   : ruv::import::bake_vn1_world_bundles(dir_source(install.path()), out);
  testing::internal::GetCapturedStderr();
  // Leaves only this helper, not the calling test, so each test asserts for itself that its bundle
  // loads.
  ASSERT_TRUE(baked.ok()) << to_string(baked.error());
}

// Builds a small flat world around the given tables, with the pool set to 64 slots, so the sprite
// setters can be tried on a real thing.
World level_world(GameId game, BakedTables tables) {
  Chassis chassis = standard_chassis(game);
  chassis.pool_slots = 64;
  return build_world_from_level(ruv::test::flat_planes(4, false), {}, 9, std::move(tables), chassis, game, 0, 0);
}

TEST(AppModelTable, ABakedFirstGameLevelSetsSpritesFromTheTable) {
  TempDir out;
  bake(GameId::vn1, out.path());
  auto bundle = ruv::formats::load_bundle(out.path() / "assets/vn1-temperate");
  ASSERT_TRUE(bundle.ok()) << to_string(bundle.error());
  auto tables = ruv::app::install_bundle_model_table(BakedTables{}, GameId::vn1, *bundle);
  ASSERT_TRUE(tables.ok()) << tables.error().message;

  // Made afresh by the generator instead of being read from the bundle, so a fault in baking,
  // loading or installing shows up as a difference.
  const std::vector<uint8_t> table = ruv::test::synthetic_vn1_model_table(0);  // what VASKEL.EXE holds
  World w = level_world(GameId::vn1, *tables);
  const uint16_t e = *ruv::test::spawn_test_thing(w, kClassWizard, 2, 5, 5);
  // Rows are 8 bytes long, and words 1 and 2 of a row, halved, become f80 and f84. 285 is the last
  // of the 286 rows, so the far end of the table is covered too.
  for (const uint16_t row : {0, 1, 2, 3, 4, 5, 6, 7, 177, 285}) {
    set_vn1_sprite(w, e, row);
    EXPECT_EQ(thing(w.g, e).f80, model_word(table, 8, row, 1) / 2) << row;
    EXPECT_EQ(thing(w.g, e).f84, model_word(table, 8, row, 2) / 2) << row;
  }
  set_vn1_sprite(w, e, 2);
  // Fixed numbers for one row, which do not move along if the generator changes as the loop's
  // expected values would.
  EXPECT_EQ(thing(w.g, e).f80, 89);
  EXPECT_EQ(thing(w.g, e).f78, 75);

  // The sheet extents over the bundle's sprites keep every row's half-height.
  const auto sizes = ruv::formats::bundle_sprite_sizes(*bundle);
  ASSERT_TRUE(sizes);
  std::vector<SpriteSize> list;
  for (const auto& [width, height] : *sizes) list.push_back({width, height});
  const std::vector<SpriteExtent> sheet = vn1_sprite_sheet_extents(tables->vn1_model_rows, list);
  ASSERT_EQ(sheet.size(), 286u);
  // Word 2 is compared whole here, whereas f84 above holds it divided by 2.
  for (size_t row = 0; row < sheet.size(); ++row) EXPECT_EQ(sheet[row].second, model_word(table, 8, row, 2));
}

TEST(AppModelTable, ASecondGameLevelTakesItsExtentRows) {
  TempDir out;
  bake(GameId::vn2, out.path());
  auto bundle = ruv::formats::load_bundle(out.path() / "assets/vn2-night");
  ASSERT_TRUE(bundle.ok()) << to_string(bundle.error());
  auto tables = ruv::app::install_bundle_model_table(BakedTables{}, GameId::vn2, *bundle);
  ASSERT_TRUE(tables.ok()) << tables.error().message;
  // 347 rows make 346 the last valid one, which the second set_vn2_sprite below uses.
  ASSERT_EQ(tables->vn2_model_rows.size(), 347u);
  World w = level_world(GameId::vn2, *tables);
  const uint16_t e = *ruv::test::spawn_test_thing(w, 5, 0, 5, 5);
  set_vn2_sprite(w, e, 35);
  EXPECT_EQ(thing(w.g, e).f84, 400);
  set_vn2_sprite(w, e, 346);
  EXPECT_EQ(thing(w.g, e).f84, 0);
}

TEST(AppModelTable, ALevelWithoutATableDoesNotLoad) {
  TempDir out;
  bake(GameId::vn1, out.path());
  const fs::path dir = out.path() / "assets/vn1-arctic";
  // Starts with the bracket that closes the reason in both expected messages.
  const std::string tail = "); this release of the game files is not supported";

  const auto table = ruv::platform::read_file(dir / "models.bin");
  ASSERT_TRUE(table.ok);
  // A full table is 286 * 8 = 2288 bytes, so this is one byte short.
  ruv::test::write_member(dir, "models.bin", std::string_view(table.bytes).substr(0, 2287));
  auto bundle = ruv::formats::load_bundle(dir);
  // The bundle still loads with a short or absent table; it is the install step that refuses the
  // level.
  ASSERT_TRUE(bundle.ok());
  // The bundle is a vn1 one, but the message must name the game passed here, hence the "vn1uf" at
  // its start.
  auto tables = ruv::app::install_bundle_model_table(BakedTables{}, GameId::vn1uf, *bundle);
  ASSERT_FALSE(tables.ok());
  EXPECT_EQ(tables.error().message,
            "vn1uf: the model table was not found in your install (models.bin: 2287 bytes, expected 2288" + tail);

  fs::remove(dir / "models.bin");
  // Loaded again because the earlier bundle was read before the file was removed. Now models is
  // empty, and the reason names the bundle instead of a size.
  bundle = ruv::formats::load_bundle(dir);
  ASSERT_TRUE(bundle.ok());
  EXPECT_FALSE(bundle->models);
  tables = ruv::app::install_bundle_model_table(BakedTables{}, GameId::vn1, *bundle);
  ASSERT_FALSE(tables.ok());
  EXPECT_EQ(tables.error().message,
            "vn1: the model table was not found in your install (bundle vn1-arctic has no models.bin" + tail);
}

}  // namespace

}  // namespace model_table_test
