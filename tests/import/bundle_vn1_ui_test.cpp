// The first game's interface bundle baked from a synthetic install: members in order with their
// digests, the reduced menu movies, the name tables and the pins; then a table of installs that
// leave out or break one original, with the notes, members, sources or error each gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/bundle_vn1_ui.hpp"
#include "platform/files.hpp"
#include "support/bundle_dir.hpp"
#include "support/exe_names.hpp"
#include "support/frontend_install.hpp"
#include "support/game_data.hpp"
#include "support/hscreen_file.hpp"

namespace bundle_vn1_ui_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;
namespace test = ruv::test;
using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// Holds the originals in memory until bake() writes them out, so a test has to make its changes to
// files before that call. Originals go to install/ and results to out/ in the same temporary
// directory, which keeps the two from mixing.
struct Install {
  test::TempDir dir;
  test::InstallFiles files = test::vn1_ui_files();

  GameSource source() const {
    return GameSource{"test (flat install)", {SourceLayer{SourceLayer::Kind::directory, dir.path() / "install", {}, {}, {}}}};
  }
  fs::path bundle() const { return dir.path() / "out/assets/vn1-ui"; }
  // A file that cannot be read gives empty bytes rather than a failure, so a comparison with
  // non-empty expected data still catches it. A check that expects an empty member could not tell
  // the two apart.
  Bytes member(const std::string& name) const {
    const auto read = ruv::platform::read_file(bundle() / name);
    return read.ok ? Bytes(read.bytes.begin(), read.bytes.end()) : Bytes{};
  }
  std::string text(const std::string& name) const {
    const Bytes b = member(name);
    return std::string(b.begin(), b.end());
  }
  // When the manifest is missing or does not parse, the made-up "unreadable" entry is returned, so
  // that a broken bundle.json cannot pass for one with no sources.
  std::vector<ruv::formats::BundleSource> sources() const {
    const auto manifest = ruv::formats::parse_bundle_manifest(text("bundle.json"));
    return manifest.ok() ? manifest->sources : std::vector<ruv::formats::BundleSource>{{"unreadable", ""}};
  }
};

// Keeps the notes printed to standard error next to the result, since a bake may succeed and still
// report what it skipped.
struct Baked {
  BakeResult<std::vector<ManifestEntry>> result;
  std::string err;
};

// Writes the install to disk, then bakes it. The out directory is not created here, so the bake
// has to make its own. Files are only added or overwritten: erasing a name from the map after a
// first bake would leave the old file in place, which is why each bake in these tests has its own
// Install.
Baked bake(const Install& install) {
  fs::create_directories(install.dir.path() / "install");
  for (const auto& [name, bytes] : install.files) test::write_bytes(install.dir.path() / "install", name, bytes);
  // Capturing starts after the files are written and ends right after the bake, so the text holds
  // only what the bake printed. Each capture needs its matching GetCapturedStderr before another
  // one may start.
  testing::internal::CaptureStderr();
  BakeResult<std::vector<ManifestEntry>> result = bake_vn1_ui_bundle(install.source(), install.dir.path() / "out");
  return {std::move(result), testing::internal::GetCapturedStderr()};
}

Names member_names(const std::vector<ManifestEntry>& entries) {
  Names names;
  // The prefix is cut off by its length without being compared. A path shorter than it would make
  // substr throw, and another prefix of the same length would go unnoticed here.
  for (const ManifestEntry& e : entries) names.push_back(e.path.substr(std::string("assets/vn1-ui/").size()));
  return names;
}

// Comparisons with this list are ordered, so it fixes the sequence in which the bake returns its
// members, with bundle.json last. A new member has to be inserted at its place in that sequence.
const Names kAllMembers = {
    "menu-pal.bin",        "menu-mask.bin",      "menu-sprites.bin", "menu-sprites.json", "pointer-sprites.bin",
    "pointer-sprites.json", "menu-bg.bin",       "globe.bin",        "globe-mask.bin",    "globe.json",
    "timer.bin",           "timer-mask.bin",     "timer.json",       "scroll-bg.bin",     "pperf-bg.bin",
    "pperf-pal.bin",       "sfont2.bin",         "sfont2.json",      "pmulti-bg.bin",     "pmulti-pal.bin",
    "pmulti-sprites.bin",  "pmulti-sprites.json", "sfont1.bin",      "sfont1.json",       "arena-names.json",
    "level-names.json",    "font.bin",           "font.json",        "bundle.json"};

const Names kAllSources = {"MAINMENU.DAT", "MAINMENU.PAL", "MMMASK.DAT",   "POINTERS.DAT", "POINTERS.TAB",
                           "GLOBE.DAT",    "TIMER.DAT",    "SCROLL.DAT",   "SFONT2.DAT",   "PPERF.DAT",
                           "PPERF.PAL",    "PMULTI.DAT",   "PMULTI.PAL",   "PMULTSPR.DAT", "PMULTSPR.TAB",
                           "SFONT1.DAT",   "SFONT1.TAB",   "VASKEL.EXE",   "UMBRIN.EXE"};

// Where each source's bytes live in the install.
std::string install_path(const std::string& file) {
  if (file.ends_with(".EXE")) return file;
  if (file.starts_with("POINTERS")) return "DATA/" + file;
  return "DATA/SCREENS/" + file;
}

// Spells out the expected JSON by hand, so that layout and key order are checked along with the
// names. Nothing is escaped, so a name with a quote or backslash would give wrong text. One table
// "vn1" with the names A and B gives the key at two spaces, each name on its own line at four, and
// the closing bracket at two.
std::string names_json(const std::vector<std::pair<std::string, Names>>& tables) {
  std::string text = "{";
  for (size_t t = 0; t < tables.size(); ++t) {
    text += (t ? ",\n  \"" : "\n  \"") + tables[t].first + "\": [";
    for (size_t i = 0; i < tables[t].second.size(); ++i) text += (i ? ",\n    \"" : "\n    \"") + tables[t].second[i] + "\"";
    text += "\n  ]";
  }
  return text + "\n}";
}

TEST(ImportVn1UiBundle, WholeInstall) {
  const Install install;
  const Baked baked = bake(install);
  ASSERT_TRUE(baked.result.ok()) << to_string(baked.result.error());
  // A complete install must not print a single note.
  EXPECT_EQ(baked.err, "");
  EXPECT_EQ(member_names(*baked.result), kAllMembers);
  for (const ManifestEntry& e : *baked.result) {
    EXPECT_EQ(e.sha256, test::sha256sum(install.dir.path() / "out" / e.path)) << e.path;
  }
  const test::InstallFiles& f = install.files;
  // These originals are stored unpacked in the install and must arrive in the bundle byte for
  // byte.
  EXPECT_EQ(install.member("menu-pal.bin"), f.at("DATA/SCREENS/MAINMENU.PAL"));
  EXPECT_EQ(install.member("menu-mask.bin"), f.at("DATA/SCREENS/MMMASK.DAT"));
  EXPECT_EQ(install.member("menu-bg.bin"), f.at("DATA/SCREENS/MAINMENU.DAT"));
  EXPECT_EQ(install.member("pperf-bg.bin"), f.at("DATA/SCREENS/PPERF.DAT"));
  EXPECT_EQ(install.member("pmulti-pal.bin"), f.at("DATA/SCREENS/PMULTI.PAL"));

  // The globe's square, all three frames, every pixel animating.
  EXPECT_EQ(install.text("globe.json"), "{\n  \"frames\": 3,\n  \"h\": 16,\n  \"w\": 20,\n  \"x\": 40,\n  \"y\": 30\n}");
  // Frames follow one another, each stored row by row and cropped to the square. A pixel is x + y
  // + 50 * k, so with the square at 40, 30 the first pixel of frame 1 is 40 + 30 + 50 = 120, and
  // the last of frame 2 is 59 + 45 + 100 = 204, still within a byte.
  Bytes globe;
  for (uint32_t k = 0; k < 3; ++k) {
    for (uint32_t y = test::kGlobeY; y < test::kGlobeY + test::kGlobeH; ++y) {
      for (uint32_t x = test::kGlobeX; x < test::kGlobeX + test::kGlobeW; ++x) globe.push_back(static_cast<uint8_t>(x + y + 50 * k));
    }
  }
  EXPECT_EQ(install.member("globe.bin"), globe);
  // One mask serves all frames, with one byte per pixel: 20 * 16 = 320 bytes, against 960 for the
  // three frames in globe.bin.
  EXPECT_EQ(install.member("globe-mask.bin"), Bytes(test::kGlobeW * test::kGlobeH, 1));
  // The timer: its square by the colour rule, with one pixel that also changes.
  EXPECT_EQ(install.text("timer.json"), "{\n  \"frames\": 2,\n  \"h\": 6,\n  \"w\": 12,\n  \"x\": 200,\n  \"y\": 10\n}");
  // Only the length of the frames is checked here, 2 * 6 * 12 = 144 bytes.
  EXPECT_EQ(install.member("timer.bin").size(), 2u * 6 * 12);
  EXPECT_EQ(install.member("timer-mask.bin"), Bytes(6 * 12, 1));
  // The scroll's palette differs from the menu's in the low bit of red: each colour ties between
  // menu entries i and i ^ 1, and the lower wins.
  Bytes scroll(160 * 100);
  // Clearing bit 0 picks the lower index of each tied pair, and the same mask drops what exceeds a
  // byte. Pixel 0 gives 27 and so 26, pixel 1 gives 30 and stays 30, and pixel 77 gives 258 and so
  // 2.
  for (size_t i = 0; i < scroll.size(); ++i) scroll[i] = static_cast<uint8_t>((i * 3 + 27) & 0xFE);
  EXPECT_EQ(install.member("scroll-bg.bin"), scroll);

  EXPECT_EQ(install.text("arena-names.json"),
            names_json({{"vn1", test::vaskel_arena_names()}, {"vn1uf", test::umbrin_arena_names()}}));
  EXPECT_EQ(install.text("level-names.json"),
            names_json({{"vn1", test::vaskel_level_names()}, {"vn1uf", test::umbrin_level_names()}}));

  const auto sources = install.sources();
  // The lengths have to match before the loop indexes both lists together, hence an ASSERT and not
  // an EXPECT.
  ASSERT_EQ(sources.size(), kAllSources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(sources[i].file, kAllSources[i]);
    EXPECT_EQ(sources[i].sha256, sha256_hex(f.at(install_path(kAllSources[i])))) << kAllSources[i];
  }
  const auto manifest = ruv::formats::parse_bundle_manifest(install.text("bundle.json"));
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(manifest->variant, "vn1-ui");
  EXPECT_EQ(manifest->game, ruv::sim::GameId::vn1);
}

// Takes the list by value and keeps the order of what remains. A name in gone that the list does
// not hold is ignored, so a misspelt one shows only when the comparison fails.
Names without(Names names, const Names& gone) {
  std::erase_if(names, [&](const std::string& n) { return std::find(gone.begin(), gone.end(), n) != gone.end(); });
  return names;
}

TEST(ImportVn1UiBundle, MissingAndBrokenOriginals) {
  const std::string s = "DATA/SCREENS/";
  // An executable that carries neither name table.
  const Bytes plain_exe = test::le_file(test::LeLayout{}, 0x3000);
  struct Case {
    const char* what;
    // Edits the in-memory originals before they are written, so each case starts from the full
    // install and describes just its difference.
    std::function<void(test::InstallFiles&)> change;
    std::string error;   // the BakeError's text, or empty
    std::string err;     // standard error
    // Also empty when the whole bundle is skipped, which counts as success with no members.
    Names members;       // when it succeeds
    Names sources;
    // Checked after failed bakes as well. The entry "." stands for the bundle directory itself,
    // which must not exist when the bundle is skipped.
    Names absent = {};   // members that must not be on disk
  };
  // A single frame equal to the menu background. Nothing in it differs from that background or
  // changes over time, so neither the globe nor the timer finds an animated pixel.
  const Bytes one_frame = test::fmv_movie(320, 200, {test::menu_background()});
  // Damage has three outcomes: a missing MAINMENU.DAT skips the bundle, an incomplete optional
  // group drops its members and pins, and other faults stop the bake. Groups go as a whole, so
  // losing SFONT1.TAB alone removes all the lobby art, and losing PPERF.PAL takes SFONT2 with it.
  // The error may name another file than the damaged one: a short MMMASK.DAT is reported under
  // MAINMENU.DAT. In the bad movie header, 16843009 is 0x01010101, four of the filler bytes of
  // value 1 read as one number.
  const Case cases[] = {
      {"no MAINMENU.DAT", [&](auto& f) { f.erase(s + "MAINMENU.DAT"); }, "",
       "note: vn1: no DATA/SCREENS/MAINMENU.DAT — skipping frontend bundle\n", {}, {}, {"."}},
      {"MMMASK.DAT of 63999 bytes", [&](auto& f) { f[s + "MMMASK.DAT"].pop_back(); },
       "DATA/SCREENS/MAINMENU.DAT level 0: unexpected sizes: bg 64000 mask 63999 pal 768", "", {}, {},
       {"menu-pal.bin", "menu-mask.bin"}},
      {"RNC-packed MAINMENU.DAT", [&](auto& f) { f[s + "MAINMENU.DAT"] = test::rnc_packed(f[s + "MAINMENU.DAT"]); }, "",
       "", kAllMembers, kAllSources},
      {"PPERF.DAT of 64001 bytes", [&](auto& f) { f[s + "PPERF.DAT"].push_back(1); }, "",
       "note: vn1: PPERF sizes bg 64001 pal 768 — skipping the stats backdrop\n",
       without(kAllMembers, {"pperf-bg.bin", "pperf-pal.bin", "sfont2.bin", "sfont2.json"}),
       without(kAllSources, {"PPERF.DAT", "PPERF.PAL", "SFONT2.DAT"}), {"pperf-bg.bin", "sfont2.bin"}},
      {"no PPERF.PAL", [&](auto& f) { f.erase(s + "PPERF.PAL"); }, "", "",
       without(kAllMembers, {"pperf-bg.bin", "pperf-pal.bin", "sfont2.bin", "sfont2.json"}),
       without(kAllSources, {"PPERF.DAT", "PPERF.PAL", "SFONT2.DAT"})},
      {"no SFONT2.TAB", [&](auto& f) { f.erase(s + "SFONT2.TAB"); }, "", "",
       without(kAllMembers, {"sfont2.bin", "sfont2.json"}), without(kAllSources, {"SFONT2.DAT"})},
      {"no POINTERS.DAT", [&](auto& f) { f.erase("DATA/POINTERS.DAT"); }, "", "",
       without(kAllMembers, {"pointer-sprites.bin", "pointer-sprites.json"}),
       without(kAllSources, {"POINTERS.DAT", "POINTERS.TAB"})},
      {"POINTERS.DAT without its TAB", [&](auto& f) { f.erase("DATA/POINTERS.TAB"); },
       "DATA/POINTERS.TAB: test (flat install): no DATA/POINTERS.TAB in any layer", "", {}, {}},
      {"five of the six lobby files", [&](auto& f) { f.erase(s + "SFONT1.TAB"); }, "",
       "note: vn1: no DATA/SCREENS/PMULTI* — skipping the lobby art\n",
       without(kAllMembers, {"pmulti-bg.bin", "pmulti-pal.bin", "pmulti-sprites.bin", "pmulti-sprites.json",
                             "sfont1.bin", "sfont1.json"}),
       without(kAllSources, {"PMULTI.DAT", "PMULTI.PAL", "PMULTSPR.DAT", "PMULTSPR.TAB", "SFONT1.DAT", "SFONT1.TAB"}),
       {"pmulti-bg.bin"}},
      {"PMULTI.PAL of 767 bytes", [&](auto& f) { f[s + "PMULTI.PAL"].pop_back(); },
       "DATA/SCREENS/PMULTI.DAT level 0: unexpected sizes: bg 64000 pal 767", "", {}, {}},
      {"neither executable", [&](auto& f) {
         // With both files gone the two name members are left out without a note. An executable
         // that is present but lacks a table does give notes, as the next case shows.
         f.erase("VASKEL.EXE");
         f.erase("UMBRIN.EXE");
       }, "", "",
       without(kAllMembers, {"arena-names.json", "level-names.json"}), without(kAllSources, {"VASKEL.EXE", "UMBRIN.EXE"})},
      {"VASKEL.EXE without tables", [&](auto& f) { f["VASKEL.EXE"] = plain_exe; }, "",
       "note: vn1: no arena-name table in VASKEL.EXE\nnote: vn1: no level-name table in VASKEL.EXE\n", kAllMembers,
       without(kAllSources, {"VASKEL.EXE"})},
      {"bad MMSPR.TAB", [&](auto& f) { f[s + "MMSPR.TAB"].resize(7); },
       "DATA/SCREENS/MMSPR.DAT level 0: HSPR TAB is 7 bytes (not 6-byte entries)", "", {}, {}},
      {"bad SFONT1.TAB", [&](auto& f) { f[s + "SFONT1.TAB"].resize(13); },
       "DATA/SCREENS/SFONT1.DAT level 0: HSPR TAB is 13 bytes (not 6-byte entries)", "", {}, {}},
      {"bad FONT1.TAB", [&](auto& f) { f["DATA/FONT1.TAB"].resize(5); },
       "DATA/FONT1.DAT level 0: HSPR TAB is 5 bytes (not 6-byte entries)", "", {}, {}},
      {"GLOBE.DAT no movie", [&](auto& f) { f[s + "GLOBE.DAT"] = Bytes(40, 1); },
       "GLOBE.DAT level 0: fmv: bad header (16843009, 0x101)", "", {}, {}},
      {"GLOBE.DAT of another size", [&](auto& f) { f[s + "GLOBE.DAT"] = test::fmv_movie(160, 100, {Bytes(16000, 1)}); },
       "GLOBE.DAT level 0: fmv: seed does not match dimensions", "", {}, {}},
      {"GLOBE.DAT of one frame", [&](auto& f) { f[s + "GLOBE.DAT"] = one_frame; },
       "GLOBE.DAT level 0: movie has no animated pixels", "", {}, {}},
      {"TIMER.DAT of the background", [&](auto& f) { f[s + "TIMER.DAT"] = one_frame; },
       "TIMER.DAT level 0: movie has no animated pixels", "", {}, {}},
      {"SCROLL.DAT without frames", [&](auto& f) { f[s + "SCROLL.DAT"] = test::fmv_movie(16, 16, {}); },
       "SCROLL.DAT level 0: scroll movie has no frames", "", {}, {}},
  };
  for (const Case& c : cases) {
    // A new Install per case gives a fresh temporary directory, so no file or change carries over
    // from the case before.
    Install install;
    c.change(install.files);
    const Baked baked = bake(install);
    // Compared for failures too: the failing cases all expect an empty text, so an error has to
    // come back through the result and not as a note.
    EXPECT_EQ(baked.err, c.err) << c.what;
    if (!c.error.empty()) {
      ASSERT_FALSE(baked.result.ok()) << c.what;
      EXPECT_EQ(to_string(baked.result.error()), c.error) << c.what;
    } else {
      ASSERT_TRUE(baked.result.ok()) << c.what << ": " << to_string(baked.result.error());
      EXPECT_EQ(member_names(*baked.result), c.members) << c.what;
      // A skipped bundle has no bundle.json, and sources() would answer with its "unreadable"
      // entry, so the pins are compared only when there are members.
      if (!c.members.empty()) {
        Names files;
        for (const auto& pin : install.sources()) files.push_back(pin.file);
        EXPECT_EQ(files, c.sources) << c.what;
      }
    }
    // After the short MMMASK.DAT this shows that the sizes are checked before the palette and mask
    // are written.
    for (const std::string& gone : c.absent) EXPECT_FALSE(fs::exists(install.bundle() / gone)) << c.what << " " << gone;
  }
}

TEST(ImportVn1UiBundle, NameTablesFromOneExecutable) {
  // VASKEL.EXE holds neither table; UMBRIN.EXE both: members with the key vn1uf alone.
  Install install;
  install.files["VASKEL.EXE"] = test::le_file(test::LeLayout{}, 0x3000);
  const Baked baked = bake(install);
  ASSERT_TRUE(baked.result.ok()) << to_string(baked.result.error());
  EXPECT_EQ(install.text("arena-names.json"), names_json({{"vn1uf", test::umbrin_arena_names()}}));
  EXPECT_EQ(install.text("level-names.json"), names_json({{"vn1uf", test::umbrin_level_names()}}));
  // Only the level table pins its executable.
  Install arena_only;
  // Fifty names of 33 characters, which the search for level names does not accept. The arena
  // names in the same executable stay valid, so just one of the two tables is lost.
  const Names levels_broken(50, std::string(33, 'x'));
  arena_only.files["UMBRIN.EXE"] = test::name_table_executable(test::umbrin_arena_names(), levels_broken);
  const Baked second = bake(arena_only);
  ASSERT_TRUE(second.result.ok());
  EXPECT_EQ(second.err, "note: vn1: no level-name table in UMBRIN.EXE\n");
  // UMBRIN.EXE still contributes its arena names under vn1uf, although its level table was not
  // found.
  EXPECT_EQ(arena_only.text("arena-names.json"),
            names_json({{"vn1", test::vaskel_arena_names()}, {"vn1uf", test::umbrin_arena_names()}}));
  // In a full install UMBRIN.EXE is the last source. VASKEL.EXE at the end therefore shows that
  // UMBRIN.EXE was not pinned, even though arena names were taken from it.
  EXPECT_EQ(arena_only.sources().back().file, "VASKEL.EXE");
}

TEST(ImportVn1UiBundle, PackedOriginalsPinnedUnpacked) {
  Install install;
  // Copies of the unpacked bytes, taken before the map entries are replaced, because both the
  // member and the pins are compared with them later.
  const Bytes background = install.files.at("DATA/SCREENS/MAINMENU.DAT");
  const Bytes globe = install.files.at("DATA/SCREENS/GLOBE.DAT");
  install.files["DATA/SCREENS/MAINMENU.DAT"] = test::rnc_packed(background);
  install.files["DATA/SCREENS/GLOBE.DAT"] = test::rnc_packed(globe);
  const Baked baked = bake(install);
  ASSERT_TRUE(baked.result.ok()) << to_string(baked.result.error());
  EXPECT_EQ(install.member("menu-bg.bin"), background);
  const auto sources = install.sources();
  ASSERT_EQ(sources.size(), kAllSources.size());
  // Positions 0 and 5 follow kAllSources. The digest is that of the unpacked content, so an
  // install gives the same pin whether or not the original was packed. read_pinned_source differs
  // in this: its pins cover the bytes as stored.
  EXPECT_EQ(sources[0], (ruv::formats::BundleSource{"MAINMENU.DAT", sha256_hex(background)}));
  EXPECT_EQ(sources[5], (ruv::formats::BundleSource{"GLOBE.DAT", sha256_hex(globe)}));
}

}  // namespace

}  // namespace bundle_vn1_ui_test
