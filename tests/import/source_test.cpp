/*
 * Checks how game installs are found below a root directory and how their files are read through
 * ordered layers. The helpers write tiny installs into a temporary directory, often with contents
 * that tell which install or layer answered. find_game_sources then picks at most one source per
 * game; the lookup tests instead build a GameSource by hand to try paths and links on a single
 * directory layer.
 */
#include <gtest/gtest.h>

#include "import/source.hpp"
#include "support/bundle_dir.hpp"
#include "support/game_data.hpp"

namespace source_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;
using ruv::test::write_bytes;

std::vector<uint8_t> text(std::string_view t) { return {t.begin(), t.end()}; }

// Writes the two files that make a directory pass as a flat first-game install. The tag lands in
// LEVELS.DAT, so a test can read it back to see which install was picked.
void flat_vn1(const fs::path& d, std::string_view tag) {
  write_bytes(d, "DATA/DTABLES.DAT", text("tables"));
  write_bytes(d, "LEVELS/LEVELS.DAT", text(tag));
}

std::string read_text(const GameSource& source, std::string_view path) {
  auto bytes = read_source_file(source, path);
  if (!bytes) return "error: " + bytes.error().message;
  return std::string(bytes->begin(), bytes->end());
}

TEST(ImportSourceFind, FlatInstallsInRootAndSubdirectories) {
  ruv::test::TempDir dir;
  const fs::path root = dir.path() / "games";
  // b is written before a, so picking a shows that the name decides and not the order of creation.
  flat_vn1(root / "b", "b");
  flat_vn1(root / "a", "a");
  auto sources = find_game_sources(root);
  ASSERT_TRUE(sources.vn1);
  EXPECT_EQ(sources.vn1->description, "a (flat install)");
  EXPECT_FALSE(sources.vn2);

  flat_vn1(root, "root");
  // The empty last component gives the path a trailing slash and an empty filename(), yet the
  // description must still say games. The root itself now qualifies and goes before its
  // subdirectories a and b.
  sources = find_game_sources(root / "");
  ASSERT_TRUE(sources.vn1);
  EXPECT_EQ(sources.vn1->description, "games (flat install)");
  EXPECT_EQ(read_text(*sources.vn1, "levels/levels.dat"), "root");

  EXPECT_FALSE(find_game_sources(dir.path() / "missing").vn1);
}

struct ImportSourceStore : ::testing::Test {
  ruv::test::TempDir dir;
  fs::path root;

  void SetUp() override { root = dir.path() / "data"; }
  // A first-game store install in `d`: the VASKEL.CD directory and its image.
  void vn1_store(const fs::path& d, bool with_marker) {
    // The tree for the image lies beside root, not below it, so the search cannot take its loose
    // files for an install.
    const fs::path tree = dir.path() / ("tree-" + d.filename().string());
    write_bytes(tree, "vaskel/data/pal0-0.dat", text("image palette"));
    write_bytes(tree, "vaskel/data/sky.dat", text("image sky"));
    if (with_marker) write_bytes(tree, "vaskel/levels/levels.dat", text("image levels"));
    write_bytes(tree, "other/x.dat", text("outside the prefix"));
    write_bytes(d / "VASKEL.CD", "DATA/SKY.DAT", text("disk sky"));
    write_bytes(d / "VASKEL.CD", "Saves/slot1.sav", text("save"));
    ruv::test::make_iso(tree, d / "VASKEL.CD/game.gog");
  }
};

TEST_F(ImportSourceStore, StoreInstallWinsAndLayersAreOrdered) {
  // aaa sorts before zzz, so the store install must win by its kind and not by its name.
  flat_vn1(root / "aaa", "flat");
  vn1_store(root / "zzz", true);
  auto sources = find_game_sources(root);
  ASSERT_TRUE(sources.vn1);
  const GameSource& s = *sources.vn1;
  EXPECT_EQ(s.description, "zzz (store install, CD image + VASKEL.CD overlay)");
  ASSERT_EQ(s.layers.size(), 2u);
  EXPECT_EQ(s.layers[1].path, root / "zzz/VASKEL.CD/game.gog");
  EXPECT_EQ(read_text(s, "DATA/SKY.DAT"), "disk sky");        // the directory layer first
  EXPECT_EQ(read_text(s, "data/pal0-0.dat"), "image palette");  // then the image
  EXPECT_EQ(read_text(s, "LEVELS/LEVELS.DAT"), "image levels");
  EXPECT_FALSE(source_file_exists(s, "OTHER/X.DAT"));
  EXPECT_FALSE(source_file_exists(s, "DATA"));
  // The listing merges both layers in upper case and sorted: SKY.DAT is in both but appears once,
  // the image's vaskel/ prefix is gone, and GAME.GOG shows up because the image file lies inside
  // VASKEL.CD.
  EXPECT_EQ(list_source_dir(s), (std::vector<std::string>{"DATA/PAL0-0.DAT", "DATA/SKY.DAT", "GAME.GOG",
                                                           "LEVELS/LEVELS.DAT", "SAVES/SLOT1.SAV"}));
}

TEST_F(ImportSourceStore, ImageWithoutMarkerIsNoSource) {
  // Without levels.dat in the image this install drops out, though it would come first both by
  // name and by kind.
  vn1_store(root / "aaa", false);
  flat_vn1(root / "zzz", "flat");
  auto sources = find_game_sources(root);
  ASSERT_TRUE(sources.vn1);
  EXPECT_EQ(sources.vn1->description, "zzz (flat install)");
}

TEST_F(ImportSourceStore, SecondGameKinds) {
  // Hard-disk portion only: the CD's names are rewritten to the hard disk's.
  const fs::path hd = root / "hd";
  write_bytes(hd, "GAME/DUSKLND/CLEVELS/LEVELS.DAT", text("hd levels"));
  write_bytes(hd, "GAME/DUSKLND/CDATA/PALD-0.DAT", text("hd palette"));
  auto sources = find_game_sources(root);
  ASSERT_TRUE(sources.vn2);
  EXPECT_EQ(sources.vn2->description, "hd (hard-disk portion only, no CD image)");
  EXPECT_EQ(read_text(*sources.vn2, "LEVELS/LEVELS.DAT"), "hd levels");
  EXPECT_EQ(read_text(*sources.vn2, "DATA/PALD-0.DAT"), "hd palette");
  EXPECT_EQ(list_source_dir(*sources.vn2), (std::vector<std::string>{"DATA/PALD-0.DAT", "LEVELS/LEVELS.DAT"}));

  // A store install elsewhere wins; the hard disk's files come first, the image's after.
  const fs::path store = root / "store";
  const fs::path tree = dir.path() / "vn2-tree";
  write_bytes(tree, "levels/levels.dat", text("cd levels"));
  write_bytes(tree, "levels/levels.tab", text("cd tab"));
  // CLEVELS/LEVELS.DAT becomes LEVELS/LEVELS.DAT and hides the image's file of that name;
  // LEVELS.TAB is on the image alone and must come from there.
  write_bytes(store, "GAME/DUSKLND/CLEVELS/LEVELS.DAT", text("store hd levels"));
  ruv::test::make_iso(tree, store / "game.gog");
  sources = find_game_sources(root);
  ASSERT_TRUE(sources.vn2);
  EXPECT_EQ(sources.vn2->description, "store (store install, CD image + DUSKLND overlay)");
  EXPECT_EQ(read_text(*sources.vn2, "LEVELS/LEVELS.DAT"), "store hd levels");
  EXPECT_EQ(read_text(*sources.vn2, "LEVELS/LEVELS.TAB"), "cd tab");

  // With a game.gog that is no image, neither kind qualifies.
  fs::remove_all(root);
  write_bytes(hd, "GAME/DUSKLND/CLEVELS/LEVELS.DAT", text("hd levels"));
  write_bytes(hd, "game.gog", text("not an image"));
  EXPECT_FALSE(find_game_sources(root).vn2);
}

TEST(ImportSourceLookup, PathsStayInsideTheLayer) {
  ruv::test::TempDir dir;
  const fs::path root = dir.path() / "install";
  flat_vn1(root, "levels");
  // This file is really there, so the paths with .. fail because they are refused and not because
  // nothing lies at their end.
  write_bytes(dir.path(), "outside.txt", text("secret"));
  write_bytes(root, "LEVELS/sub/inner.dat", text("inner"));
  GameSource s{"install (flat install)", {SourceLayer{SourceLayer::Kind::directory, root, {}, {}, {}}}};
  EXPECT_EQ(read_text(s, "LEVELS/Sub/INNER.DAT"), "inner");
  for (const char* bad : {"../outside.txt", "LEVELS/../../outside.txt", "./LEVELS/LEVELS.DAT", "LEVELS//LEVELS.DAT",
                          "/LEVELS/LEVELS.DAT", "", "LEVELS/", "LEVELS/."}) {
    EXPECT_FALSE(source_file_exists(s, bad)) << bad;
    EXPECT_EQ(read_text(s, bad), std::string("error: install (flat install): no ") + bad + " in any layer");
  }
  EXPECT_EQ(read_text(s, "LEVELS/NONE.DAT"), "error: install (flat install): no LEVELS/NONE.DAT in any layer");
}

TEST(ImportSourceLookup, ListingSurvivesLinkCycles) {
  ruv::test::TempDir dir;
  const fs::path root = dir.path() / "install";
  write_bytes(root, "A/file.dat", text("x"));
  fs::create_directory_symlink(root, root / "A" / "loop");
  // alias is walked under its own name too, since A is not above it, so file.dat is listed twice;
  // loop points at root, which is above it on both ways.
  fs::create_directory_symlink(root / "A", root / "alias");
  GameSource s{"x", {SourceLayer{SourceLayer::Kind::directory, root, {}, {}, {}}}};
  // Both links lead back to a directory being walked and are not followed again.
  EXPECT_EQ(list_source_dir(s), (std::vector<std::string>{"A/FILE.DAT", "ALIAS/FILE.DAT"}));
}

}  // namespace

}  // namespace source_test
