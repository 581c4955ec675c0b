#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>

#include "import/bake_install.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "support/bundle_dir.hpp"
#include "support/child.hpp"
#include "support/game_data.hpp"
#include "support/vn2_level_record.hpp"

namespace bake_install_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;

// Every file below root with its content, for before/after comparisons.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = ruv::platform::read_file(e.path()).bytes;
  }
  return out;
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

struct ImportBakeInstall : ::testing::Test {
  ruv::test::TempDir dir;
  fs::path gamedata, out, nothing;

  void SetUp() override {
    gamedata = dir.path() / "gamedata";
    nothing = dir.path() / "nothing";
    out = dir.path() / "baked";
    fs::create_directories(nothing);
    ruv::test::write_vn2_hard_disk_install(gamedata / "second", {ruv::test::vn2_sample_record(0)});
  }
  std::vector<std::string> siblings() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("baked", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ImportBakeInstall, FirstBakeAndReplacement) {
  auto first = bake_and_install(gamedata, out);
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->at(0).path, "vn2/level-000.obll");
  EXPECT_TRUE(fs::exists(out / "vn2/level-000.obll"));
  EXPECT_EQ(siblings(), (std::vector<std::string>{"baked", "baked.lock"}));

  // A left-over staging directory and retired tree are cleared; the tree is replaced whole.
  write_text(out / "stale.txt", "old");
  write_text(dir.path() / "baked.baking/junk", "partial");
  write_text(dir.path() / "baked.old/older", "older");
  auto second = bake_and_install(gamedata, out);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), first.value());
  EXPECT_FALSE(fs::exists(out / "stale.txt"));
  EXPECT_EQ(siblings(), (std::vector<std::string>{"baked", "baked.lock"}));
}

TEST_F(ImportBakeInstall, NothingOrFailureLeavesTheTree) {
  write_text(out / "keep.txt", "keep");
  write_text(dir.path() / "baked.old/older", "older");
  auto none = bake_and_install(nothing, out);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(snapshot(out), (std::map<std::string, std::string>{{"keep.txt", "keep"}}));
  // The retired tree beside a live tree stays while nothing new was installed.
  EXPECT_EQ(siblings(), (std::vector<std::string>{"baked", "baked.lock", "baked.old"}));

  ruv::test::write_bytes(gamedata / "second", "GAME/DUSKLND/CLEVELS/LEVELS.TAB", std::vector<uint8_t>(6, 0));
  auto failed = bake_and_install(gamedata, out);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "LEVELS/LEVELS.DAT: TAB length 6 is not a non-zero multiple of 4");
  EXPECT_EQ(snapshot(out), (std::map<std::string, std::string>{{"keep.txt", "keep"}}));
  EXPECT_FALSE(fs::exists(dir.path() / "baked.baking"));
}

TEST_F(ImportBakeInstall, RetiredTreeIsRestoredOnlyWhenItIsADirectory) {
  write_text(dir.path() / "baked.old/keep.txt", "restored");
  auto none = bake_and_install(nothing, out);
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(snapshot(out), (std::map<std::string, std::string>{{"keep.txt", "restored"}}));

  fs::remove_all(out);
  write_text(dir.path() / "baked.old", "a plain file");
  ASSERT_TRUE(bake_and_install(nothing, out).ok());
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ImportBakeInstall, PathsAndRefusals) {
  auto empty = bake_and_install(gamedata, "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "cannot resolve : cannot make an empty path absolute");

  // A staging directory that is a link to a precious tree: the link goes, the tree stays.
  write_text(dir.path() / "precious/file", "precious");
  fs::create_directory_symlink(dir.path() / "precious", dir.path() / "baked.baking");
  ASSERT_TRUE(bake_and_install(gamedata, out).ok());
  EXPECT_EQ(snapshot(dir.path() / "precious"), (std::map<std::string, std::string>{{"file", "precious"}}));

  // A second bake of the same tree while one holds the lock is refused.
  auto held = ruv::platform::try_lock_file(dir.path() / "baked.lock");
  ASSERT_TRUE(held.ok());
  auto refused = bake_and_install(gamedata, out);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "cannot lock " + (dir.path() / "baked.lock").string() + ": held by another process");

  // The suffix is added to the whole final name; the tree's path may be relative.
  held = ruv::platform::FileLock{};
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  auto relative = bake_and_install(gamedata, "baked.main");
  fs::current_path(cwd);
  ASSERT_TRUE(relative.ok());
  EXPECT_TRUE(fs::exists(dir.path() / "baked.main/vn2/level-000.obll"));
  EXPECT_TRUE(fs::exists(dir.path() / "baked.main.lock"));

  // A tree whose folder cannot be made: the staging directory is what could not be created.
  write_text(dir.path() / "plain", "a file");
  auto blocked = bake_and_install(gamedata, dir.path() / "plain" / "baked");
  ASSERT_FALSE(blocked.ok());
  const std::string staging = (dir.path() / "plain" / "baked.baking").string();
  EXPECT_EQ(blocked.error().message.rfind("cannot create " + staging + ": ", 0), 0u) << blocked.error().message;
}

// A bake of the tree under RUV_FAULT_FILE_OP: prints what is left.
TEST(ImportBakeFaults, DISABLED_Child) {
  const fs::path root = ruv::platform::env_text("IMPORT_FAULT_ROOT").value_or("");
  auto result = bake_and_install(root / "gamedata", root / "baked");
  ruv::test::child_report(result.ok() ? "ok" : "error: " + result.error().message);
}

TEST(ImportBakeFaults, AnInterruptedBakeLeavesTheOldTreeOrTheNewOne) {
  ruv::test::TempDir dir;
  ruv::test::write_vn2_hard_disk_install(dir.path() / "gamedata/second",
                                         {ruv::test::vn2_sample_record(0), ruv::test::vn2_sample_record(1)});
  write_text(dir.path() / "baked/old.txt", "old tree");
  const auto old_tree = snapshot(dir.path() / "baked");
  std::map<std::string, std::string> new_tree;
  int failed_runs = 0;
  // A bake of this tree makes 13 changes to the file system; the last runs fault nothing.
  for (int n = 1; n <= 15; ++n) {
    // Each run starts from the old tree.
    fs::remove_all(dir.path() / "baked");
    fs::remove_all(dir.path() / "baked.old");
    fs::remove_all(dir.path() / "baked.baking");
    write_text(dir.path() / "baked/old.txt", "old tree");
    const auto child = ruv::test::run_child_test(
        "ImportBakeFaults.DISABLED_Child", {{"RUV_FAULT_FILE_OP", std::to_string(n)}, {"IMPORT_FAULT_ROOT", dir.path().string()}});
    SCOPED_TRACE("fault at operation " + std::to_string(n) + ": " + child.out);
    const auto live = snapshot(dir.path() / "baked");
    if (child.out == "ok\n") {
      // The fault fell on a step whose failure is ignored, or past the last operation.
      if (new_tree.empty()) new_tree = live;
      EXPECT_EQ(live, new_tree);
      continue;
    }
    ++failed_runs;
    ASSERT_EQ(child.out.rfind("error: ", 0), 0u);
    if (fs::exists(dir.path() / "baked")) {
      EXPECT_EQ(live, old_tree);
    } else {
      // Cut between retiring and installing: the old tree waits beside, and the next call puts
      // it back.
      EXPECT_EQ(snapshot(dir.path() / "baked.old"), old_tree);
    }
  }
  EXPECT_EQ(failed_runs, 11);  // every change but the two clean-ups whose failure is ignored
  EXPECT_EQ(new_tree.size(), 3u);  // two packages and the manifest
}

}  // namespace

}  // namespace bake_install_test
