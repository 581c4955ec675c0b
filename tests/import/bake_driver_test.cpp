#include <gtest/gtest.h>

#include <algorithm>

#include "import/bake_driver.hpp"
#include "platform/files.hpp"
#include "support/bundle_dir.hpp"
#include "support/file_bytes.hpp"
#include "support/game_data.hpp"
#include "support/vn1_level_record.hpp"
#include "support/vn2_level_record.hpp"
#include "support/world_install.hpp"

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

// The manifest file lists its entries by their paths' bytes: every assets/ entry, then vn1/ with
// level 2 before level 10, then vn1uf/ ("/" sorts before "u"), each line the 64 hex digits, two
// spaces, the path and a line feed; the list the bake returns is the file's, line for line.
TEST(ImportBakeDriver, TheManifestListsAssetsThenTheFirstGameThenItsExpansion) {
  ruv::test::TempDir dir;
  const fs::path gamedata = dir.path() / "gamedata";
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const std::vector<uint8_t> record = ruv::test::vn1_sample_record();
  std::vector<std::vector<uint8_t>> levels(11);
  levels[10] = levels[2] = record;
  ruv::test::write_vn1_flat_install(gamedata / "first", levels, {record});
  ruv::test::write_install(gamedata / "first", ruv::test::vn1_world_files());
  const Baked said = run_bake(gamedata, out);
  ASSERT_TRUE(said.result.ok()) << said.result.error().message;

  const std::string manifest = ruv::test::read_file_text(out / "manifest.sha256");
  std::vector<std::string> paths, digests;
  size_t at = 0;
  while (at < manifest.size()) {
    const size_t end = manifest.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the last line ends in a line feed";
    const std::string line = manifest.substr(at, end - at);
    ASSERT_GT(line.size(), 66u) << line;
    EXPECT_EQ(line.find_first_not_of("0123456789abcdef"), 64u) << line;
    EXPECT_EQ(line.substr(64, 2), "  ") << line;
    digests.push_back(line.substr(0, 64));
    paths.push_back(line.substr(66));
    at = end + 1;
  }
  ASSERT_EQ(paths.size(), said.result->size());
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(paths[i], said.result->at(i).path);
    EXPECT_EQ(digests[i], said.result->at(i).sha256);
  }
  ASSERT_EQ(paths.size(), 44u + 3u);
  for (size_t i = 0; i < 44; ++i) EXPECT_EQ(paths[i].rfind("assets/vn1-", 0), 0u) << paths[i];
  EXPECT_EQ(std::vector<std::string>(paths.end() - 3, paths.end()),
            (std::vector<std::string>{"vn1/level-002.obll", "vn1/level-010.obll", "vn1uf/level-000.obll"}));
  // Within assets/, the arctic bundle before the temperate one and each bundle's members by name.
  EXPECT_EQ(paths[0], "assets/vn1-arctic/blend-lut.bin");
  EXPECT_EQ(paths[43], "assets/vn1-temperate/ui-sprites.json");
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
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

// The marker lists the applied overlays sorted as text, not in the order the levels were baked:
// level 1000 sorts before level 999. A later bake without overlays into the same directory takes
// the stale marker away.
TEST(ImportBakeDriver, TheModdedMarkerSortsItsLinesAndGoesWithTheOverlays) {
  ruv::test::TempDir dir;
  const fs::path gamedata = dir.path() / "gamedata";
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const std::vector<uint8_t> record = ruv::test::vn1_sample_record();
  std::vector<std::vector<uint8_t>> levels(1001);
  levels[999] = levels[1000] = record;
  ruv::test::write_vn1_flat_install(gamedata / "first", levels);
  ruv::test::write_bytes(gamedata / "overlay/vn1/levels", "lev00999.dat", record);
  ruv::test::write_bytes(gamedata / "overlay/vn1/levels", "LEV01000.DAT", record);
  const Baked modded = run_bake(gamedata, out);
  ASSERT_TRUE(modded.result.ok()) << modded.result.error().message;
  EXPECT_EQ(ruv::test::read_file_text(out / "MODDED"),
            "# MODDED bake: community-overlay files were applied (docs/MODDING.md).\n"
            "# Not a faithful fixture \u2014 goldens and conformance refuse this tree.\n"
            "# For a pristine tree, delete baked/ and rebake without gamedata/overlay/.\n"
            "vn1/level-1000.obll <- vn1/levels/LEV01000.DAT\n"
            "vn1/level-999.obll <- vn1/levels/lev00999.dat\n");
  EXPECT_NE(modded.out.find("MODDED bake: 2 overlay file(s) applied \u2014 not a faithful fixture (" +
                            (out / "MODDED").string() + ")\n"),
            std::string::npos)
      << modded.out;

  fs::remove_all(gamedata / "overlay");
  const Baked pristine = run_bake(gamedata, out);
  ASSERT_TRUE(pristine.result.ok()) << pristine.result.error().message;
  EXPECT_FALSE(fs::exists(out / "MODDED"));
  EXPECT_EQ(pristine.out.find("MODDED"), std::string::npos) << pristine.out;
}

// The second game's skipped extended-format records are named in one line, in the order the level
// bake met them.
TEST(ImportBakeDriver, SecondGameLeftoversAreListed) {
  ruv::test::TempDir dir;
  const fs::path gamedata = dir.path() / "gamedata";
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const std::vector<uint8_t> leftover(30000, 1);
  ruv::test::write_vn2_hard_disk_install(gamedata / "second", {ruv::test::vn2_sample_record(0), leftover,
                                                               ruv::test::vn2_sample_record(2), leftover});
  const Baked said = run_bake(gamedata, out);
  ASSERT_TRUE(said.result.ok()) << said.result.error().message;
  ASSERT_EQ(said.result->size(), 2u);
  EXPECT_NE(said.out.find("vn2: baked 2 levels\n"
                          "vn2: skipped 2 extended-format dev leftovers (indices [1, 3])\n"),
            std::string::npos)
      << said.out;
}

}  // namespace

}  // namespace bake_driver_test
