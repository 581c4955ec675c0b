/*
 * Checks how an overlay directory is found, filtered and turned into level replacements keyed by
 * member, and how that is worded for the user. Tests that need files build their own folder
 * through GameData, whose destructor removes it again. The scanning tests run the call inside
 * stderr_of and compare the whole captured text, so an extra, missing or reordered warning fails.
 * The name filters, the UTF-8 repair and the message builders are called directly on tables of
 * cases.
 */
#include "import/bake_overlays.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bake_overlays_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;
using ruv::sim::GameId;

// A fresh game-data folder, removed at the end of the test.
struct GameData {
  fs::path root;
  // The process id keeps two test processes running at once apart, and the name keeps the tests of
  // one process apart.
  explicit GameData(const std::string& name)
      : root(fs::temp_directory_path() / ("ruv_overlays_" + std::to_string(::getpid()) + "_" + name)) {
    // A folder left behind under the same process id would add stray entries to the scans.
    // remove_all does nothing when the path is missing.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~GameData() { fs::remove_all(root); }

  void file(const fs::path& relative, const std::string& bytes = "x") const {
    // Parents are made on demand, so one call for overlay/vn2/levels/X also creates the game and
    // category directories.
    fs::create_directories((root / relative).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // code under test looks.
    std::ofstream(root / relative, std::ios::binary) << bytes;
  }
  void dir(const fs::path& relative) const { fs::create_directories(root / relative); }
};

// The lines written to standard error while `run` runs.
template <class F>
std::string stderr_of(F&& run) {
  // gtest allows one stderr capture at a time, so calls of this helper must not be nested.
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

TEST(ImportBakeOverlays, NoOverlayDirectory) {
  GameData g("none");
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(scan_overlays(g.root).has_value()); }), "");
  // The name exists now, but a plain file called overlay counts as no overlay directory and brings
  // no warning.
  g.file("overlay", "a plain file");
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(scan_overlays(g.root).has_value()); }), "");
  // No levels directory: no overlays, no warning.
  g.dir("o2/vn1");
  // ASSERT_TRUE inside the lambda leaves only the lambda, so stderr_of still ends the capture.
  std::string err = stderr_of([&] {
    auto list = apply_level_overlay(g.root / "o2", GameId::vn1);
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(list->empty());
  });
  EXPECT_EQ(err, "");
}

TEST(ImportBakeOverlays, ScanWarnsAboutEverythingUnused) {
  GameData g("scan");
  // README.md, .hidden, license, and further down LICENSE.txt and .DS_Store must stay silent at
  // whatever depth they are met.
  g.file("overlay/README.md");
  g.file("overlay/.hidden/x");
  g.file("overlay/license");
  // Game directory names are matched with their case, so Vn2 is refused though vn2 is known. The
  // test needs a file system that keeps the two apart.
  g.file("overlay/Vn2/levels/LEV00001.DAT");
  g.file("overlay/notes.txt");
  g.file("overlay/vn2/LICENSE.txt");
  g.file("overlay/vn2/Levels/LEV00001.DAT");
  // A plain file inside a game directory gets the same unknown category warning as a directory
  // would.
  g.file("overlay/vn2/sprites");
  g.file("overlay/vn2/levels/.DS_Store");
  // Known directories with nothing in them are valid and give no warning.
  g.dir("overlay/vn1/levels");
  g.dir("overlay/vn1uf");
  std::optional<fs::path> root;
  const std::string err = stderr_of([&] { root = scan_overlays(g.root); });
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root, g.root / "overlay");
  // The order is that of bytes: V (0x56) comes before n (0x6E), and the entries inside vn2 follow
  // when its turn comes.
  EXPECT_EQ(err,
            "warning: overlay/Vn2: not a game dir ([\"vn1\", \"vn1uf\", \"vn2\"]) — ignored\n"
            "warning: overlay/notes.txt: not a game dir ([\"vn1\", \"vn1uf\", \"vn2\"]) — ignored\n"
            "warning: overlay/vn2/Levels: unknown category (this build supports [\"levels\"]) — ignored\n"
            "warning: overlay/vn2/sprites: unknown category (this build supports [\"levels\"]) — ignored\n");
}

TEST(ImportBakeOverlays, LevelFilesByMember) {
  GameData g("levels");
  // Created in the order 12, 7, 3 so that the sorted result below cannot come from creation order.
  // The lower-case spelling is accepted and kept in the path and the display name.
  g.file("overlay/vn2/levels/lev00012.dat");
  g.file("overlay/vn2/levels/LEV00007.DAT");
  g.file("overlay/vn2/levels/LEV00003.DAT");
  g.file("overlay/vn2/levels/LEV0012.DAT");
  g.file("overlay/vn2/levels/LEV000123.DAT");
  g.file("overlay/vn2/levels/LEV00012.BIN");
  g.file("overlay/vn2/levels/README");
  g.file("overlay/vn2/levels/.DS_Store");
  // The same member under another game must not appear in the vn2 list.
  g.file("overlay/vn1/levels/LEV00003.DAT");
  // The optional lets the lambda build the Result in place and keeps it alive after the capture
  // has ended.
  std::optional<ruv::Result<std::vector<LevelOverlay>>> list;
  const std::string err = stderr_of([&] { list.emplace(apply_level_overlay(g.root / "overlay", GameId::vn2)); });
  ASSERT_TRUE(list->ok()) << list->error().message;
  const fs::path dir = g.root / "overlay" / "vn2" / "levels";
  EXPECT_EQ(list->value(), (std::vector<LevelOverlay>{{3, dir / "LEV00003.DAT", "vn2/levels/LEV00003.DAT"},
                                                      {7, dir / "LEV00007.DAT", "vn2/levels/LEV00007.DAT"},
                                                      {12, dir / "lev00012.dat", "vn2/levels/lev00012.dat"}}));
  // A dot (0x2E) sorts before the digit 3 (0x33), so LEV00012.BIN is reported before
  // LEV000123.DAT. README and .DS_Store are skipped without a line.
  const std::string tail = ": not LEVnnnnn.DAT (LEV + 5-digit member index + .DAT) — ignored\n";
  // In byte order of the names.
  EXPECT_EQ(err, "warning: overlay/vn2/levels/LEV00012.BIN" + tail + "warning: overlay/vn2/levels/LEV000123.DAT" + tail +
                     "warning: overlay/vn2/levels/LEV0012.DAT" + tail);

  // The index is keyed by member number, not by position: 7 finds the second entry, and a member
  // without an overlay is simply absent.
  const auto index = index_overlays(list->value());
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index.at(7).display_name, "vn2/levels/LEV00007.DAT");
  EXPECT_FALSE(index.contains(4));
}

TEST(ImportBakeOverlays, TwoFilesForOneMemberFail) {
  GameData g("twice");
  g.file("overlay/vn1uf/levels/LEV00003.DAT");
  g.file("overlay/vn1uf/levels/lev00003.dat");
  // Names differing only in case reach the same member, and that is an error instead of a silent
  // choice. The message lists them in byte order, upper case first.
  auto list = apply_level_overlay(g.root / "overlay", GameId::vn1uf);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().message, "overlay/vn1uf/levels: LEV00003.DAT and lev00003.dat both target member 3");
}

TEST(ImportBakeOverlays, OnlyPlainLevelNamesAreAccepted) {
  struct Case {
    const char* name;
    std::optional<uint32_t> member;
  };
  // The refused names LEV0001A.DAT, LEV-0001.DAT, LEV00/12.DAT and LEV00012DAT. all have the right
  // twelve characters in number, so a length check alone would let them through. Five digits end
  // at 99999, which fits the uint32_t.
  const Case cases[] = {
      {"LEV00000.DAT", 0u},     {"lev99999.dat", 99999u}, {"Lev00042.Dat", 42u},   {"LEV0012.DAT", std::nullopt},
      {"LEV000123.DAT", std::nullopt}, {"LEV00012.BIN", std::nullopt}, {"LEV0001A.DAT", std::nullopt},
      {"LEV00/12.DAT", std::nullopt},  {"LEV00\\12.DAT", std::nullopt}, {"..", std::nullopt}, {".", std::nullopt},
      {"../LEV1.DAT", std::nullopt},   {"LEV-0001.DAT", std::nullopt},  {"LEV00012DAT.", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(overlay_member_of(c.name), c.member) << c.name;

  for (const char* name : {".DS_Store", ".", "README", "readme.md", "License.txt", "LICENSE"}) {
    EXPECT_TRUE(is_ignored_overlay_name(name)) << name;
  }
  // The word must be complete and stand at the start: READ and LICENS are too short, and "my
  // README" has it too late.
  for (const char* name : {"READ", "vn1", "LEV00001.DAT", "my README", "LICENS"}) {
    EXPECT_FALSE(is_ignored_overlay_name(name)) << name;
  }
}

TEST(ImportBakeOverlays, DirectoryNamesSortedAsText) {
  GameData g("names");
  g.file("b");
  g.file("B");
  // A byte that can't occur in UTF-8. The file system has to store names as raw bytes for this
  // file to be created.
  g.file("a\xff" "z");
  g.dir("c");
  g.file(".d");
  // Files and directories, hidden ones included, are listed together, and the bad byte comes back
  // as U+FFFD. A missing directory gives an empty list, not an error.
  EXPECT_EQ(sorted_dir_names(g.root), (std::vector<std::string>{".d", "B", "a\xEF\xBF\xBDz", "b", "c"}));
  EXPECT_TRUE(sorted_dir_names(g.root / "missing").empty());

  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // One U+FFFD replaces the longest piece that could still begin a valid sequence. E2 82 therefore
  // gives one, while ED A0 80 gives three, as A0 may not follow ED. Literals are split before a
  // hex digit because \x80b would be read as a single escape.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},         // valid two-byte sequences kept
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},           // a valid four-byte sequence kept
      {"a\x80" "b", "a" + r + "b"},                       // a lone continuation byte
      {"\xE2\x82", r},                                    // a cut sequence at the end
      {"\xE2\x82" "A", r + "A"},                          // a cut sequence, then text
      {"\xC0\xAF", r + r},                                // an overlong lead, then a continuation
      {"\xED\xA0\x80", r + r + r},                        // a surrogate: not a valid beginning
      {"\xF4\x90\x80\x80", r + r + r + r},                // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST(ImportBakeOverlays, ReportLines) {
  // The level number is padded to at least three digits and never cut: 3 gives 003, 1234 stays
  // 1234.
  EXPECT_EQ(overlay_used_line("vn1", 3, "vn1/levels/LEV00003.DAT"), "vn1: level 003 OVERLAY vn1/levels/LEV00003.DAT");
  EXPECT_EQ(overlay_used_line("vn2", 1234, "vn2/levels/LEV01234.DAT"),
            "vn2: level 1234 OVERLAY vn2/levels/LEV01234.DAT");
  EXPECT_EQ(overlay_applied_line("vn1uf", 12, "vn1uf/levels/lev00012.dat"),
            "vn1uf/level-012.obll <- vn1uf/levels/lev00012.dat");
  EXPECT_EQ(overlay_not_applied_warning("vn1/levels/LEV00099.DAT", "LEVELS/LEVELS.DAT", 99),
            "warning: overlay vn1/levels/LEV00099.DAT NOT applied — LEVELS/LEVELS.DAT has no bakeable member 99");
}

}  // namespace

}  // namespace bake_overlays_test
