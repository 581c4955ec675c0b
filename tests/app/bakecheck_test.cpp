/*
 * Checks the rules that decide whether a baked tree can be used, has to be regenerated, or must
 * not be written to. Small trees are built in temporary folders, and the exact message of each
 * refusal is compared, because the wording also shows which check ran first. Level files, asset
 * bundles and the manifest are tested one by one, then the choice of game data and of bake root,
 * and finally the two entry points that combine them. Two scope guards change process-wide state,
 * the working folder and RUV_GAMEDATA, and undo it when a test ends.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/tools/bakecheck.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "support/baked_tree.hpp"
#include "support/bundle_dir.hpp"
#include "support/level_package_fixture.hpp"

namespace bakecheck_test {

namespace {

using namespace ruv::app;
using ruv::test::TempDir;
using ruv::test::write_member;
namespace fs = std::filesystem;

// Runs the body with the working folder moved into `dir`.
class InFolder {
 public:
  // The old folder is saved in the initialiser, before the body moves away. Declare this after the
  // TempDir: locals are destroyed in reverse order, so the process leaves the folder before it is
  // removed.
  explicit InFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// RUV_GAMEDATA set (or unset) for the scope.
class GamedataVar {
 public:
  // The previous value is read before the new one is set. No value means the variable is unset,
  // which is a different state from an empty string, and the tests rely on that difference.
  explicit GamedataVar(const std::optional<std::string>& value) : old_(ruv::platform::env_bytes("RUV_GAMEDATA")) {
    set(value);
  }
  ~GamedataVar() { set(old_); }

 private:
  static void set(const std::optional<std::string>& value) {
    if (value) {
      ruv::platform::env_set("RUV_GAMEDATA", value->c_str());
    } else {
      ruv::platform::env_unset("RUV_GAMEDATA");
    }
  }
  std::optional<std::string> old_;
};

// Flattens a status to one string, so a failed comparison prints the actual message instead of
// just true or false.
std::string reason(const ruv::Status& s) { return s.ok() ? "ok" : s.error().message; }

// A current tree: vn1 and vn2 level 0, two bundles, the manifest.
void write_current_tree(const fs::path& root) { ruv::test::write_current_baked_tree(root); }

TEST(AppBakeCheck, LevelVersionsMustMatchExactly) {
  TempDir dir;
  struct Case {
    uint32_t format, epoch;
    const char* want;  // after "{path}: ", or "ok"
  };
  // Both numbers must be equal, not merely high enough: epoch 31 is refused just like epoch 29.
  const Case cases[] = {
      {2, 30, "ok"},
      {2, 29, "baked as format 2 epoch 29, this build wants 2/30"},
      {2, 31, "baked as format 2 epoch 31, this build wants 2/30"},
      {1, 30, "baked as format 1 epoch 30, this build wants 2/30"},
  };
  for (const Case& c : cases) {
    ruv::import::LevelPackage p = ruv::test::sample_vn1_package();
    // Only the two version numbers are altered in an otherwise valid package, so a refusal can
    // come from nothing else. Each round overwrites the same path.
    p.meta.format_version = c.format;
    p.meta.bake_epoch = c.epoch;
    const fs::path path = dir.path() / "vn1/level-000.obll";
    ruv::test::write_package_file(path, p);
    const std::string got = reason(check_baked_level(path));
    EXPECT_EQ(got, std::string(c.want) == "ok" ? "ok" : path.string() + ": " + c.want) << c.format << "/" << c.epoch;
  }
  // Level 1 was never written, and an absent file gets its own wording rather than "unreadable".
  EXPECT_EQ(reason(check_baked_level(dir.path() / "vn1/level-001.obll")),
            (dir.path() / "vn1/level-001.obll").string() + " is not baked yet");
  write_member(dir.path(), "vn1/level-002.obll", std::string_view("not a zip"));
  // Prefix match only: the text after "container: " describes the archive error and is not pinned.
  EXPECT_EQ(reason(check_baked_level(dir.path() / "vn1/level-002.obll")).rfind(
                (dir.path() / "vn1/level-002.obll").string() + ": unreadable (container: ", 0),
            0u);
}

TEST(AppBakeCheck, BundlesAreCheckedInNameOrder) {
  TempDir dir;
  const fs::path root = dir.path();
  const std::string none = (root / "assets").string() + ": no asset bundles baked";
  // The assets folder does not exist yet; below, a folder holding no bundles has to give the same
  // message.
  EXPECT_EQ(reason(check_asset_bundles(root)), none);
  // Entries without a bundle.json are passed over.
  fs::create_directories(root / "assets/empty");
  write_member(root / "assets", "plain-file", std::string_view("x"));
  EXPECT_EQ(reason(check_asset_bundles(root)), none);

  ruv::test::write_minimal_world_bundle(root / "assets/m-good", "m-good");
  EXPECT_EQ(reason(check_asset_bundles(root)), "ok");

  std::string newer = ruv::test::manifest_json("z-newer");
  // The searched text is 15 characters long, quotes included, so the replacement swaps exactly the
  // epoch. If the manifest helper stopped writing it in this form, find would return npos and
  // replace would throw.
  newer.replace(newer.find("\"bake_epoch\":30"), 15, "\"bake_epoch\":31");
  write_member(root / "assets/z-newer", "bundle.json", newer);
  // The good bundle sorts before z-newer, so this also shows that the scan goes on past a good
  // one.
  EXPECT_EQ(reason(check_asset_bundles(root)), "bundle z-newer: baked as format 1 epoch 31, this build wants 1/30");
  std::string older = ruv::test::manifest_json("c-older");
  older.replace(older.find("\"bake_epoch\":30"), 15, "\"bake_epoch\":29");
  write_member(root / "assets/c-older", "bundle.json", older);
  // Two bundles are now stale and z-newer was written first, yet c-older is reported: name order
  // decides, not creation order.
  EXPECT_EQ(reason(check_asset_bundles(root)), "bundle c-older: baked as format 1 epoch 29, this build wants 1/30");
  // A malformed manifest stops the check even with good bundles beside it.
  write_member(root / "assets/a-broken", "bundle.json", std::string_view("{\"format_version\":"));
  // The name a-broken sorts ahead of the others, so its parse failure replaces the c-older
  // message.
  EXPECT_EQ(reason(check_asset_bundles(root)).rfind((root / "assets/a-broken/bundle.json").string() + ": unreadable (", 0),
            0u);
}

TEST(AppBakeCheck, ManifestLinesSplitAtTheFirstDoubleSpace) {
  struct Case {
    const char* text;
    std::vector<std::string> paths;
  };
  // The separator is the first pair of spaces and the rest of the line is the path. With three
  // spaces the third belongs to the path, and "aa  a  b" yields "a  b". Lines without a pair are
  // dropped silently.
  const Case cases[] = {
      {"", {}},
      {"aa  vn1/level-000.obll\nbb  assets/x/bundle.json\n", {"vn1/level-000.obll", "assets/x/bundle.json"}},
      {"aa  one\r\nbb  two\r\n", {"one", "two"}},
      {"aa  last without a line feed", {"last without a line feed"}},
      {"aa  kept\r", {"kept\r"}},  // no line feed: the carriage return stays
      {"aa   leading space\n", {" leading space"}},
      {"no double space here\n\n\r\n", {}},
      {"aa  a  b\n", {"a  b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    // The listed paths are views, so they are copied into strings before the comparison.
    for (std::string_view p : manifest_listed_paths(c.text)) got.emplace_back(p);
    EXPECT_EQ(got, c.paths) << c.text;
  }
}

TEST(AppBakeCheck, ManifestListsOnlyFilesInsideTheTree) {
  TempDir dir;
  const fs::path root = dir.path() / "baked";
  // The root itself does not exist at this point; that is reported as a missing manifest.
  EXPECT_EQ(reason(verify_baked_manifest(root)),
            (root / "manifest.sha256").string() + ": missing — the previous bake did not run to completion");
  write_member(root, "vn1/level-000.obll", std::string_view("x"));
  fs::create_directories(root / "assets/dir");
  write_member(dir.path(), "outside.txt", std::string_view("x"));
  struct Case {
    std::string manifest;
    std::string want;
  };
  const std::string digest(64, 'f');  // digests are not compared
  // Being listed is not enough: the entry must be a regular file below the root. The directory and
  // outside.txt both exist on disk, yet they count as missing, whether reached through ".." or by
  // absolute path. An empty path fails too, and a manifest with bytes that are not valid UTF-8 is
  // treated as if there were none.
  const Case cases[] = {
      {digest + "  vn1/level-000.obll\nignored line\n", "ok"},
      {digest + "  vn1/level-001.obll\n", "vn1/level-001.obll: listed in manifest.sha256 but missing from the baked tree"},
      {digest + "  assets/dir\n", "assets/dir: listed in manifest.sha256 but missing from the baked tree"},
      {digest + "  ../outside.txt\n", "../outside.txt: listed in manifest.sha256 but missing from the baked tree"},
      {digest + "  " + (dir.path() / "outside.txt").string() + "\n",
       (dir.path() / "outside.txt").string() + ": listed in manifest.sha256 but missing from the baked tree"},
      {digest + "  \n", ": listed in manifest.sha256 but missing from the baked tree"},
      {"\xff\xfe  vn1/level-000.obll\n",
       (root / "manifest.sha256").string() + ": missing — the previous bake did not run to completion"},
  };
  for (const Case& c : cases) {
    write_member(root, "manifest.sha256", c.manifest);
    EXPECT_EQ(reason(verify_baked_manifest(root)), c.want) << c.manifest;
  }
}

TEST(AppBakeCheck, GameDataComesFromOneSourceWithoutFallThrough) {
  TempDir dir;
  InFolder here(dir.path());
  // Just these two folders exist, so "missing" stands for a source that names nothing on disk.
  fs::create_directories(dir.path() / "gamedata");
  fs::create_directories(dir.path() / "elsewhere");
  {
    GamedataVar unset(std::nullopt);
    // Sources rank as argument, then RUV_GAMEDATA, then gamedata/. The first one that is set
    // decides alone, even when it leads nowhere.
    EXPECT_EQ(gamedata_root(std::nullopt), fs::path("gamedata"));
    EXPECT_EQ(gamedata_root(std::string("elsewhere")), fs::path("elsewhere"));
    EXPECT_EQ(gamedata_root(std::string("missing")), std::nullopt);
  }
  {
    GamedataVar empty(std::string(""));
    EXPECT_EQ(gamedata_root(std::nullopt), std::nullopt);  // hides gamedata/
  }
  {
    GamedataVar set(std::string("elsewhere"));
    EXPECT_EQ(gamedata_root(std::nullopt), fs::path("elsewhere"));
    EXPECT_EQ(gamedata_root(std::string("missing")), std::nullopt);  // the variable is not consulted
    EXPECT_EQ(gamedata_root(std::string("")), std::nullopt);         // set, though it names nothing
  }
  {
    GamedataVar missing(std::string("missing"));
    EXPECT_EQ(gamedata_root(std::nullopt), std::nullopt);  // gamedata/ is not consulted
  }
}

TEST(AppBakeCheck, TheBakeRefusesRootsItWouldDestroy) {
  TempDir dir;
  InFolder here(dir.path());
  const fs::path top = dir.path();
  fs::create_directories(top / "work/data");
  fs::create_directories(top / "tree/assets");
  fs::create_directories(top / "listed");
  write_member(top / "listed", "manifest.sha256", std::string_view(""));
  fs::create_directories(top / "games");
  write_member(top / "games", "saved.txt", std::string_view("keep"));
  write_member(top, "file", std::string_view("x"));
  fs::create_directories(top / "holder/assets");
  fs::create_directories(top / "holder/install");
  const fs::path data = top / "work/data";
  struct Case {
    fs::path root;
    fs::path gamedata;
    const char* why;  // nullptr: allowed
  };
  // The order of the checks shows in the reasons. The temporary folder also contains the game
  // data, but is refused as the working folder; "work" has neither a manifest nor assets/, but is
  // refused for the game data. Either marker is enough to pass as a tree: "tree" has only assets/,
  // "listed" only an empty manifest. A root that does not exist yet, such as "baked", is allowed.
  // "tree/.." is caught because paths are resolved before comparing.
  const Case cases[] = {
      {"baked", data, nullptr},
      {top / "tree", data, nullptr},
      {"listed", data, nullptr},
      {".", data, "it is the working folder or one of its parents"},
      {top, data, "it is the working folder or one of its parents"},
      {top.parent_path(), data, "it is the working folder or one of its parents"},
      {"tree/..", data, "it is the working folder or one of its parents"},
      {"games", data, "it is not a baked tree (no manifest.sha256 or assets/)"},
      {"file", data, "it is not a baked tree (no manifest.sha256 or assets/)"},
      {"holder", top / "holder/install", "it holds the game data"},
      {"work", data, "it holds the game data"},
  };
  for (const Case& c : cases) {
    // The message repeats the root as the caller spelled it, not in resolved form.
    const std::string want = c.why ? "refusing to bake into " + c.root.string() + ": " + c.why : "ok";
    EXPECT_EQ(reason(check_bake_root(c.root, c.gamedata)), want) << c.root;
  }
  // A refusal comes before the bake: nothing of the folder is touched.
  EXPECT_EQ(reason(bake_worker(data, "games")),
            "refusing to bake into games: it is not a baked tree (no manifest.sha256 or assets/)");
  EXPECT_TRUE(fs::exists(top / "games/saved.txt"));
}

TEST(AppBakeCheck, EnsureBakedDataChecksOnlyPathsInATree) {
  TempDir dir;
  InFolder here(dir.path());
  // An empty value hides any game data, so no case here can start a real bake by way of the
  // environment.
  GamedataVar empty(std::string(""));
  write_member(dir.path(), "mine.obll", std::string_view("not a package at all"));
  // The path is outside the <root>/<game>/level-NNN.obll layout and the file exists, so it is
  // accepted although its content is no package.
  EXPECT_EQ(reason(ensure_baked_data("mine.obll", std::nullopt)), "ok");
  EXPECT_EQ(reason(ensure_baked_data("levels/mine.obll", std::nullopt)),
            "levels/mine.obll: not found, and the path does not follow <root>/<game>/level-NNN.obll, so there is no "
            "baked tree to (re)generate for it. Try `--level vn1:0` or a path under baked/.");
  // A game folder without a parent: the working folder is the root.
  write_current_tree(dir.path());
  EXPECT_EQ(reason(ensure_baked_data("vn1/level-000.obll", std::nullopt)), "ok");
  write_current_tree(dir.path() / "baked");
  EXPECT_EQ(reason(ensure_baked_data("baked/vn2/level-000.obll", std::nullopt)), "ok");
  // The tree has no vn1uf level, so a bake would be needed; the reason from the level check is
  // embedded in the longer advice.
  EXPECT_EQ(reason(ensure_baked_data("baked/vn1uf/level-000.obll", std::nullopt)),
            "baked data needs (re)generating (baked/vn1uf/level-000.obll is not baked yet), but no game data was "
            "found.\nPoint the game at your original store install(s): set `gamedata` in the\nconfig file, set "
            "RUV_GAMEDATA, or place them under gamedata/ (see\ngamedata/README.md for the expected layout).");
  // The configured folder wins over RUV_GAMEDATA; an empty one bakes nothing.
  fs::create_directories(dir.path() / "nothing");
  EXPECT_EQ(reason(ensure_baked_data("baked/vn1uf/level-000.obll", std::string("nothing"))),
            "no game data found under nothing — nothing baked. Point `gamedata` in the\nconfig or RUV_GAMEDATA at your "
            "original store install(s).");
  // The failed attempt must leave the levels that were already baked in place.
  EXPECT_TRUE(fs::exists(dir.path() / "baked/vn1/level-000.obll"));
}

TEST(AppBakeCheck, LauncherStatusNeedsTheWholeTree) {
  TempDir dir;
  const fs::path root = dir.path() / "baked";
  write_current_tree(root);
  BakeStatus status = check_and_bake(root);
  EXPECT_TRUE(status.status.ok());
  // The tree holds levels for vn1 and vn2 only, hence two true entries.
  EXPECT_EQ(status.available, (std::array<bool, 3>{true, false, true}));
  fs::remove(root / "manifest.sha256");
  status = check_and_bake(root);
  EXPECT_EQ(reason(status.status),
            (root / "manifest.sha256").string() + ": missing — the previous bake did not run to completion");
  // The level files are still there, but without the manifest no game is offered.
  EXPECT_EQ(status.available, (std::array<bool, 3>{false, false, false}));
  fs::remove_all(root / "assets");
  // The manifest is still gone as well, so this message shows that bundles are checked before the
  // manifest.
  EXPECT_EQ(reason(check_and_bake(root).status), (root / "assets").string() + ": no asset bundles baked");
}

}  // namespace

}  // namespace bakecheck_test
