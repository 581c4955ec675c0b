/*
 * Builds small installs in a temporary folder, hands them straight to the two level bakes and
 * checks what comes back. Each test writes an archive of good, empty or damaged members, wraps its
 * folder as a source, adds overlay files where needed, and compares the returned entries, applied
 * lines, skipped indexes or error text. Files on disk and captured output are checked as well,
 * since a bake writes packages as it goes and reports overlays on the standard streams. The error
 * texts are compared in full, so a change of wording in the importer shows up here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>

#include "import/bake_levels.hpp"
#include "support/bundle_dir.hpp"
#include "support/child.hpp"
#include "support/game_data.hpp"
#include "support/rnc_packer.hpp"
#include "support/vn1_level_record.hpp"
#include "support/vn2_level_record.hpp"

namespace bake_levels_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A source with a single folder layer. The label comes back in the error for a file that no layer
// holds. The second game's tests pass a rewrite from LEVELS/ to CLEVELS/, because its install
// keeps the archive in CLEVELS while the bake asks for, and names in its errors,
// LEVELS/LEVELS.DAT.
GameSource directory_source(const fs::path& root, std::vector<PathRewrite> rewrites = {}) {
  return GameSource{"test (flat install)", {SourceLayer{SourceLayer::Kind::directory, root, std::move(rewrites), {}, {}}}};
}

// Writes the overlay file and returns the entry that describes it. Member 3 of vn1uf gives
// lev00003.dat, shown as vn1uf/levels/lev00003.dat in warnings and applied lines, while errors
// about the content use the path on disk. The shown name is built from the game alone, so dir may
// be any folder.
LevelOverlay overlay(const fs::path& dir, const std::string& game, uint32_t member, const Bytes& bytes) {
  char name[32];
  std::snprintf(name, sizeof name, "lev%05u.dat", member);
  ruv::test::write_bytes(dir, name, bytes);
  return LevelOverlay{member, dir / name, game + "/levels/" + name};
}

// Keeps the order of the entries, so a comparison checks the order of baking as well as the set of
// levels.
std::vector<std::string> paths(const LevelBake& bake) {
  std::vector<std::string> out;
  for (const auto& e : bake.entries) out.push_back(e.path);
  return out;
}

TEST(ImportBakeLevels, FirstGameMembersAndOverlays) {
  ruv::test::TempDir dir;
  const Bytes level = ruv::test::vn1_sample_record();
  Bytes damaged = ruv::test::rnc_pack(level, {});
  // XOR with 0xFF turns every bit, so the byte is sure to differ while the member keeps its
  // length.
  damaged[40] ^= 0xFF;
  // Member 3 is empty, member 5 damaged; overlays stand in for 3 (not applied) and 5.
  ruv::test::write_vn1_flat_install(dir.path() / "install", {level, {}, level, {}, level, damaged});
  const fs::path levels = dir.path() / "overlay/vn1uf/levels";
  // Both overlays hold the same good record, so their different fates come from the archive's
  // members alone: an empty member takes no overlay, a damaged one does.
  const std::vector<LevelOverlay> overlays = {overlay(levels, "vn1uf", 3, level), overlay(levels, "vn1uf", 5, level)};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const LevelBake bake = bake_vn1_levels(ruv::sim::GameId::vn1uf, "vn1uf", directory_source(dir.path() / "install"),
                                         "LEVELS/LEVELS", dir.path() / "out", overlays);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(bake.ok) << to_string(bake.error);
  // Package numbers are the archive's indexes, not a running count: the empty members 1 and 3
  // leave gaps.
  EXPECT_EQ(paths(bake), (std::vector<std::string>{"vn1uf/level-000.obll", "vn1uf/level-002.obll", "vn1uf/level-004.obll",
                                                   "vn1uf/level-005.obll"}));
  EXPECT_EQ(bake.applied, (std::vector<std::string>{"vn1uf/level-005.obll <- vn1uf/levels/lev00005.dat"}));
  EXPECT_EQ(out, "vn1uf: level 005 OVERLAY vn1uf/levels/lev00005.dat\n");
  EXPECT_EQ(err, "warning: overlay vn1uf/levels/lev00003.dat NOT applied — vn1uf has no bakeable member 3\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out/vn1uf/level-003.obll"));
  // A second bake of the same archive writes the same bytes.
  testing::internal::CaptureStdout();
  // Captured only to keep the repeated overlay messages out of the test's own output.
  testing::internal::CaptureStderr();
  const LevelBake again = bake_vn1_levels(ruv::sim::GameId::vn1uf, "vn1uf", directory_source(dir.path() / "install"),
                                          "LEVELS/LEVELS", dir.path() / "again", overlays);
  (void)testing::internal::GetCapturedStdout();
  (void)testing::internal::GetCapturedStderr();
  // Entries carry each package's SHA-256 beside its path, so equal lists mean equal bytes without
  // reading the files. The second bake has its own output folder and cannot pick up the first
  // one's packages.
  EXPECT_EQ(again.entries, bake.entries);
}

TEST(ImportBakeLevels, FirstGameFailuresNameTheirFile) {
  ruv::test::TempDir dir;
  const Bytes level = ruv::test::vn1_sample_record();
  // One byte short of a record, 38812 - 1 = 38811. It is packed whole below, so unpacking succeeds
  // and the length check is what fails.
  const Bytes short_level(level.begin(), level.end() - 1);
  ruv::test::write_vn1_flat_install(dir.path() / "install", {level, ruv::test::rnc_pack(short_level, {})});
  const auto source = directory_source(dir.path() / "install");
  const LevelBake bad = bake_vn1_levels(ruv::sim::GameId::vn1, "vn1", source, "LEVELS/LEVELS", dir.path() / "out", {});
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(to_string(bad.error), "LEVELS/LEVELS.DAT level 1: VN1 level must be 38812 bytes, got 38811");
  // The package written before the failure stays.
  EXPECT_TRUE(fs::exists(dir.path() / "out/vn1/level-000.obll"));

  // Member 0 is good in the archive, yet its bad overlay ends the bake: there is no falling back
  // to the archive's record. The error names the overlay file instead of the archive.
  const std::vector<LevelOverlay> short_overlay = {overlay(dir.path() / "ov", "vn1", 0, short_level)};
  const LevelBake bad_overlay =
      bake_vn1_levels(ruv::sim::GameId::vn1, "vn1", source, "LEVELS/LEVELS", dir.path() / "out", short_overlay);
  EXPECT_EQ(to_string(bad_overlay.error),
            (dir.path() / "ov/lev00000.dat").string() + " level 0: VN1 level must be 38812 bytes, got 38811");

  const LevelBake missing = bake_vn1_levels(ruv::sim::GameId::vn1uf, "vn1uf", source, "LEVELS/DDLEVELS", dir.path() / "out", {});
  EXPECT_EQ(to_string(missing.error), "LEVELS/DDLEVELS.DAT: test (flat install): no LEVELS/DDLEVELS.DAT in any layer");
}

// An overlay file is whatever lies in the overlay folder: one that is no plain file (a pipe, a
// device, a folder) is refused without being opened, and one of another length than a record is
// refused by its length without being read. Each case runs in a child bounded in time, so that a
// bake that waits on the pipe or reads a device without end fails the test instead of hanging it.
TEST(ImportBakeLevels, OverlaysThatAreNoRecordFileAreNeverRead) {
  ruv::test::TempDir dir;
  ruv::test::write_vn1_flat_install(dir.path() / "install", {ruv::test::vn1_sample_record()});
  ruv::test::write_vn2_hard_disk_install(dir.path() / "install", {ruv::test::vn2_sample_record(0)});
  const fs::path levels = dir.path() / "overlay";
  // Needed before the cases are made: mkfifo, create_symlink and create_directory do not create
  // missing parent folders.
  fs::create_directories(levels);
  // One overlay path that must be refused: make puts the object there, vn2 chooses which game's
  // bake meets it.
  struct Case {
    const char* what;
    bool vn2;
    std::function<void(const fs::path&)> make;
    std::string tail;  // the error after the overlay's path
  };
  const Case cases[] = {
      {"a pipe", false, [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ": not a regular file"},
      {"a device", true, [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, ": not a regular file"},
      {"a folder", false, [](const fs::path& p) { fs::create_directory(p); }, ": not a regular file"},
      {"a huge file", false, [](const fs::path& p) {
         ruv::test::write_bytes(p.parent_path(), p.filename().string(), Bytes{});
         // 2^40 = 1099511627776 bytes, the length the error must report. Growing the file by
         // resizing writes no data, so on a file system with sparse files it takes almost no
         // space. The shift needs the 64-bit operand, as an int would overflow.
         fs::resize_file(p, uint64_t{1} << 40);
       },
       " level 0: VN1 level must be 38812 bytes, got 1099511627776"},
      {"a huge second-game file", true, [](const fs::path& p) {
         ruv::test::write_bytes(p.parent_path(), p.filename().string(), Bytes{});
         fs::resize_file(p, uint64_t{1} << 40);
       },
       " level 0: VN2 level must be 26116 bytes, got 1099511627776"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const fs::path path = levels / ("lev0000" + std::to_string(i) + ".dat");
    cases[i].make(path);
  }
  const ruv::test::EndedCases ended = ruv::test::cases_that_end_the_process(std::size(cases), 2, [&](size_t i) {
    const Case& c = cases[i];
    const fs::path path = levels / ("lev0000" + std::to_string(i) + ".dat");
    // The entry says member 0 whatever number the file name carries, so lev00003.dat is still
    // reported as level 0, the one member both installs have.
    const std::vector<LevelOverlay> one = {LevelOverlay{0, path, std::string(c.vn2 ? "vn2" : "vn1") + "/levels/x"}};
    const fs::path out = dir.path() / ("out" + std::to_string(i));
    const LevelBake bake =
        c.vn2 ? bake_vn2_levels(directory_source(dir.path() / "install/GAME/DUSKLND", {{"LEVELS/", "CLEVELS/"}}), out, one)
              : bake_vn1_levels(ruv::sim::GameId::vn1, "vn1", directory_source(dir.path() / "install"), "LEVELS/LEVELS",
                                out, one);
    const std::string want = path.string() + c.tail;
    if (bake.ok || to_string(bake.error) != want) {
      std::fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", c.what, bake.ok ? "ok" : to_string(bake.error).c_str(),
                   want.c_str());
      // A failed expectation would be recorded only in the child, so a wrong outcome is passed on
      // by dying, after the text got and the text wanted are printed.
      std::abort();
    }
  });
  EXPECT_TRUE(ended.died.empty()) << ended.died.size() << " case(s) gave another outcome, the first: "
                                  << cases[ended.died.empty() ? 0 : ended.died[0]].what;
  // Kept apart from the wrong outcomes: a case listed here never finished, as when a bake waits
  // for a writer on the pipe.
  EXPECT_TRUE(ended.timed_out.empty()) << ended.timed_out.size() << " case(s) did not end, the first: "
                                       << cases[ended.timed_out.empty() ? 0 : ended.timed_out[0]].what;
}

// A member that cannot be unpacked, with no overlay standing in for it, ends the bake of the
// whole set with the archive's path, the member and the unpacker's text; the package written
// before it stays and none is written for it. Both games read every member this way.
TEST(ImportBakeLevels, AMemberThatCannotBeUnpackedEndsTheBake) {
  ruv::test::TempDir dir;
  // One game's way through the same check. The bake writes an install with a good member 0 and the
  // damaged member 1; game also names the folder the packages go to.
  struct Row {
    const char* game;
    Bytes record;
    std::function<LevelBake(const Bytes& damaged, const fs::path& out)> bake;
  };
  const Row rows[] = {
      {"vn1", ruv::test::vn1_sample_record(),
       [&](const Bytes& damaged, const fs::path& out) {
         ruv::test::write_vn1_flat_install(dir.path() / "vn1", {ruv::test::vn1_sample_record(), damaged});
         return bake_vn1_levels(ruv::sim::GameId::vn1, "vn1", directory_source(dir.path() / "vn1"), "LEVELS/LEVELS",
                                out, {});
       }},
      {"vn2", ruv::test::vn2_sample_record(0),
       [&](const Bytes& damaged, const fs::path& out) {
         ruv::test::write_vn2_hard_disk_install(dir.path() / "vn2", {ruv::test::vn2_sample_record(0), damaged});
         return bake_vn2_levels(directory_source(dir.path() / "vn2/GAME/DUSKLND", {{"LEVELS/", "CLEVELS/"}}), out, {});
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.game);
    // The packed member cut short: its header promises more packed bytes than the member holds.
    Bytes damaged = ruv::test::rnc_pack(row.record, {});
    damaged.resize(damaged.size() - 16);
    const fs::path out = dir.path() / (std::string("out-") + row.game);
    const LevelBake bake = row.bake(damaged, out);
    ASSERT_FALSE(bake.ok);
    // The same text for both games, although the second game's archive lies in CLEVELS: the error
    // gives the path as asked for, before the rewrite.
    EXPECT_EQ(to_string(bake.error), "LEVELS/LEVELS.DAT level 1: data shorter than header claims");
    EXPECT_TRUE(fs::exists(out / row.game / "level-000.obll"));
    EXPECT_FALSE(fs::exists(out / row.game / "level-001.obll"));
  }
}

// Three digits are the least width of a package number, not a limit: member 2 gives level-002,
// member 1000 gives level-1000. The thousand empty members before it yield no packages and no
// error.
TEST(ImportBakeLevels, FourDigitMemberNames) {
  ruv::test::TempDir dir;
  std::vector<Bytes> members(1001);
  members[1000] = ruv::test::vn1_sample_record();
  ruv::test::write_vn1_flat_install(dir.path() / "install", members);
  const LevelBake bake = bake_vn1_levels(ruv::sim::GameId::vn1, "vn1", directory_source(dir.path() / "install"),
                                         "LEVELS/LEVELS", dir.path() / "out", {});
  ASSERT_TRUE(bake.ok) << to_string(bake.error);
  EXPECT_EQ(paths(bake), (std::vector<std::string>{"vn1/level-1000.obll"}));
}

TEST(ImportBakeLevels, SecondGameSkipsLeftoversAndChecksOverlays) {
  ruv::test::TempDir dir;
  const Bytes day = ruv::test::vn2_sample_record(0);
  // The 30000-byte member at index 1 is no error: the bake passes over it, lists it in skipped and
  // goes on to member 2.
  ruv::test::write_vn2_hard_disk_install(dir.path() / "install", {day, Bytes(30000, 1), ruv::test::vn2_sample_record(2)});
  const auto source = directory_source(dir.path() / "install/GAME/DUSKLND", {{"LEVELS/", "CLEVELS/"}});
  const fs::path levels = dir.path() / "overlay/vn2/levels";
  // An overlay for the skipped member is not applied.
  const std::vector<LevelOverlay> skipped_overlay = {overlay(levels, "vn2", 1, day)};
  testing::internal::CaptureStderr();
  const LevelBake bake = bake_vn2_levels(source, dir.path() / "out", skipped_overlay);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(bake.ok) << to_string(bake.error);
  EXPECT_EQ(paths(bake), (std::vector<std::string>{"vn2/level-000.obll", "vn2/level-002.obll"}));
  EXPECT_EQ(bake.skipped, (std::vector<uint32_t>{1}));
  EXPECT_TRUE(bake.applied.empty());
  EXPECT_EQ(err, "warning: overlay vn2/levels/lev00001.dat NOT applied — vn2 has no bakeable member 1\n");

  const Bytes short_record(day.begin(), day.end() - 1);
  // Member 2 can be baked, so here the overlay is taken up and its length checked: 26116 - 1 =
  // 26115.
  const std::vector<LevelOverlay> short_overlay = {overlay(levels, "vn2", 2, short_record)};
  const LevelBake bad = bake_vn2_levels(source, dir.path() / "out", short_overlay);
  EXPECT_EQ(to_string(bad.error), (levels / "lev00002.dat").string() + " level 2: VN2 level must be 26116 bytes, got 26115");

  Bytes unknown_map = day;
  // Each record differs from the good one in a single byte, so only the check under test can fail:
  // byte 6 for the map type, byte 0 for the version.
  unknown_map[6] = 7;
  Bytes bad_version = day;
  bad_version[0] = 3;
  ruv::test::write_vn2_hard_disk_install(dir.path() / "install", {unknown_map, bad_version});
  EXPECT_EQ(to_string(bake_vn2_levels(source, dir.path() / "out", {}).error), "LEVELS/LEVELS.DAT level 0: unknown map type");
  // With the unknown map type at member 0 the bake ended before it reached member 1, so a good
  // record goes first here to let the version check be met. The source holds only the folder's
  // path, so it reads the rewritten archive without being rebuilt.
  ruv::test::write_vn2_hard_disk_install(dir.path() / "install", {day, bad_version});
  EXPECT_EQ(to_string(bake_vn2_levels(source, dir.path() / "out", {}).error),
            "LEVELS/LEVELS.DAT level 1: VN2 level version must be 2, got 3");
}

}  // namespace

}  // namespace bake_levels_test
