#include <gtest/gtest.h>

#include "import/bake_driver.hpp"
#include "platform/files.hpp"
#include "support/bundle_dir.hpp"
#include "support/game_data.hpp"
#include "support/vn1_level_record.hpp"

namespace bake_driver_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;

// A bake on one worker with what it printed on standard output and standard error.
struct Baked {
  ruv::Result<std::vector<ManifestEntry>> result;
  std::string out, err;
};

Baked run_bake(const fs::path& gamedata, const fs::path& out) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto result = bake_all(gamedata, out, 1);
  std::string said = testing::internal::GetCapturedStdout();
  return Baked{std::move(result), std::move(said), testing::internal::GetCapturedStderr()};
}

// A first-game install without the expansion's archive: the expansion is skipped with a note and
// the first game's levels are baked and listed.
TEST(ImportBakeDriver, FirstGameWithoutTheExpansion) {
  ruv::test::TempDir dir;
  const fs::path gamedata = dir.path() / "gamedata";
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  ruv::test::write_vn1_flat_install(gamedata / "first", {ruv::test::vn1_sample_record()});
  const Baked said = run_bake(gamedata, out);
  const auto& baked = said.result;
  ASSERT_TRUE(baked.ok()) << baked.error().message;
  ASSERT_EQ(baked->size(), 1u);
  EXPECT_EQ(baked->at(0).path, "vn1/level-000.obll");
  EXPECT_EQ(said.out, "vn1 source: first (flat install)\n"
                      "vn1: baking levels\u2026\n"
                      "vn1: baked 1 levels\n"
                      "1 packages, manifest: " + (out / "manifest.sha256").string() + "\n");
  EXPECT_NE(said.err.find("note: LEVELS/DDLEVELS.DAT not found \u2014 skipping vn1uf\n"), std::string::npos) << said.err;
  EXPECT_FALSE(fs::exists(out / "vn1uf"));
}

// Two overlay files for one member end the bake with the overlay selection's own text, before
// any level is written and without a manifest.
TEST(ImportBakeDriver, OverlaysThatCollideEndTheBake) {
  ruv::test::TempDir dir;
  const fs::path gamedata = dir.path() / "gamedata";
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  ruv::test::write_vn1_flat_install(gamedata / "first", {ruv::test::vn1_sample_record()});
  const std::vector<uint8_t> record = ruv::test::vn1_sample_record();
  ruv::test::write_bytes(gamedata / "overlay/vn1/levels", "LEV00000.DAT", record);
  ruv::test::write_bytes(gamedata / "overlay/vn1/levels", "lev00000.dat", record);
  const Baked said = run_bake(gamedata, out);
  const auto& baked = said.result;
  ASSERT_FALSE(baked.ok());
  EXPECT_EQ(baked.error().message, "overlay/vn1/levels: LEV00000.DAT and lev00000.dat both target member 0");
  EXPECT_EQ(said.out, "vn1 source: first (flat install)\n"
                      "overlay: " + (gamedata / "overlay").string() + "\n"
                      "vn1: baking levels\u2026\n");
  EXPECT_FALSE(fs::exists(out / "vn1"));
  EXPECT_FALSE(fs::exists(out / "manifest.sha256"));
  EXPECT_FALSE(fs::exists(out / "MODDED"));
}

}  // namespace

}  // namespace bake_driver_test
