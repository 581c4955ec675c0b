/*
 * Builds save archives in memory, writes them and reads them back through three readers: the full
 * load, the header read and the recovery read. A Python script stands on the other side, judging
 * the container our writer makes and producing damaged archives whose exact error texts are
 * compared. The fixture tests share one directory, which must be filled before the first of them
 * runs and is removed after the last. The final test carries a simulation snapshot through an
 * archive to the session's own restore.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/save_archive.hpp"
#include "platform/files.hpp"
#include "sim/snapshot.hpp"
#include "support/python_ref.hpp"
#include "support/soak_levels.hpp"

namespace save_archive_test {

namespace {

using namespace ruv::formats;
using ruv::sim::GameId;
namespace fs = std::filesystem;

// Adjacent literals are joined here, so RUV_TEST_SOURCE_DIR must be a string literal. The script
// is run in two modes: "check" on one archive and "make" on a directory.
const std::string kScript = RUV_TEST_SOURCE_DIR "/save_archive_fixtures.py";

// The view borrows the vector's storage, so the vector must outlive every use of the view.
std::string_view text_of(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Byte i is i * step modulo 256: with step 7, index 37 gives 259, stored as 3. Content that
// depends on position lets a comparison notice shifted or swapped bytes, not only a wrong length.
std::vector<uint8_t> counting_bytes(size_t n, uint8_t step) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * step);
  return bytes;
}

SaveArchive mid_level_archive() {
  SaveArchive archive;
  // The quotes in the label must be escaped in the JSON header and come back unchanged.
  archive.header = new_save_header(GameId::vn1uf, "Mid \"level\"", 12, 3);
  archive.header.resume = InLevel{"vn1-world", "0f", kSaveSnapshotVersion, 99999, 57, "Vn1", std::nullopt};
  // Only three values are given; the other 21 are zero.
  archive.header.vn1_spell_ring = std::array<uint8_t, 24>{1, 2, 3};
  archive.campaign = counting_bytes(142, 7);
  archive.snapshot = counting_bytes(300000, 13);
  return archive;
}

// Opens the file and moves it into the loader, so each call needs a fresh open.
SaveResult<SaveArchive> load_file(const fs::path& path) {
  auto file = ruv::platform::open_input_file(path);
  EXPECT_TRUE(file.ok()) << path;
  return load_save_archive(std::move(*file));
}

TEST(FormatsSaveArchive, NewHeaderIsVersionTwoOfThisBakeSavedNow) {
  // Taken before the header is made, so saved_unix can't be smaller; the five seconds above it
  // leave room for a slow run.
  const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
  const SaveHeader h = new_save_header(GameId::vn2, "Slot", 4, 6);
  EXPECT_EQ(h.save_version, 2u);
  EXPECT_EQ(h.bake_epoch, 30u);
  EXPECT_GE(h.saved_unix, before);
  EXPECT_LE(h.saved_unix, before + 5);
  EXPECT_EQ(h.campaign_level, 4u);
  EXPECT_EQ(h.level, 6u);
  EXPECT_FALSE(h.resume || h.vn1_spell_ring || h.vn1_quick_keys);
  EXPECT_TRUE(h.vn2_map_stats.empty());
}

TEST(FormatsSaveArchive, WrittenArchivesReadBackWhole) {
  SaveArchive with_snapshot = mid_level_archive();
  SaveArchive without = with_snapshot;
  without.header.resume.reset();
  without.snapshot.reset();
  // The last value is the largest a uint32_t holds, so a narrower or signed number on the way
  // through JSON would show.
  without.header.vn2_map_stats = {0, 7, 4294967295u};
  // A snapshot without resume data is accepted. The reverse is not: the resume_no_snapshot fixture
  // below fails the full read.
  SaveArchive snapshot_without_resume = with_snapshot;
  snapshot_without_resume.header.resume.reset();

  for (const SaveArchive* archive : {&with_snapshot, &without, &snapshot_without_resume}) {
    auto bytes = write_save(*archive);
    ASSERT_TRUE(bytes.ok()) << to_string(bytes.error());
    auto loaded = load_save_archive_from(text_of(*bytes));
    ASSERT_TRUE(loaded.ok()) << to_string(loaded.error());
    EXPECT_EQ(*loaded, *archive);
    auto header = read_save_header_from(text_of(*bytes));
    ASSERT_TRUE(header.ok());
    EXPECT_EQ(*header, archive->header);
    auto recovery = read_save_recovery_from(text_of(*bytes));
    ASSERT_TRUE(recovery.ok());
    EXPECT_EQ(recovery->probe.label, archive->header.label);
    EXPECT_EQ(recovery->probe.campaign_level, 12u);
    EXPECT_EQ(recovery->campaign, archive->campaign);

    // save.json is the header text and one line feed.
    auto zip = open_zip_bytes(text_of(*bytes));
    ASSERT_TRUE(zip.ok());
    auto member = read_save_member(*zip, "save.json");
    // The read gives a result holding an optional: a failed read and an absent member are
    // different answers, hence the double dereference below.
    ASSERT_TRUE(member.ok() && member->has_value());
    EXPECT_EQ(text_of(**member), write_save_header_json(archive->header) + "\n");
  }
}

// Python's zipfile and Info-ZIP's unzip judge the container our writer makes.
TEST(FormatsSaveArchive, ContainerLayoutPassesPythonAndUnzip) {
  SaveArchive without = mid_level_archive();
  without.header.resume.reset();
  without.snapshot.reset();
  for (const SaveArchive& archive : {mid_level_archive(), without}) {
    auto bytes = write_save(archive);
    ASSERT_TRUE(bytes.ok());
    const std::string path = ruv::test::temp_path("ruv-save-layout") + ".obls";
    ASSERT_TRUE(ruv::platform::write_file(path, text_of(*bytes)).ok());
    const auto run = ruv::test::run_python(RUV_PYTHON3, kScript, {"check", path}, "");
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "ok\n");
    fs::remove(path);
  }
}

// Runs the script once for the whole suite. The directory is static because the suite's set-up and
// tear-down are static, and the tests only read from it.
class FormatsSaveArchiveFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = ruv::test::temp_path("ruv-save-fixtures");
    const auto run = ruv::test::run_python(RUV_PYTHON3, kScript, {"make", dir_}, "");
    ASSERT_EQ(run.exit_code, 0) << run.out;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path path(const std::string& name) { return fs::path(dir_) / (name + ".obls"); }
  static inline std::string dir_;
};

// Each fixture through the full read, the header read and the recovery read: "ok" or the text.
TEST_F(FormatsSaveArchiveFixtures, ReadsAndTheirErrors) {
  // An empty header or recovery expectation: the same text as the full read.
  struct Case {
    const char* name;
    std::string full;
    std::string header;
    std::string recovery;
  };
  // All three reads need this field. The line and column belong to the exact JSON the script
  // writes, so changing its layout changes this text.
  const std::string no_version = "json: missing field `save_version` at line 1 column 35";
  // The rows show what each read depends on. The full read needs all parts, and a snapshot only
  // when the header has resume data. The header read ignores the campaign and snapshot; recovery
  // ignores the snapshot and accepts an unknown version or game. Declared sizes are checked too:
  // Deflate expands at most about 1032 to 1, so 103 bytes can give roughly 106,000, far below the
  // 3221225472 claimed by forged_header.
  const Case cases[] = {
      {"plain", "ok", "ok", "ok"},
      {"resume", "ok", "ok", "ok"},
      {"extra_reordered", "ok", "ok", "ok"},
      {"version3", "save version 3 unsupported (this build knows 2)", "save version 3 unsupported (this build knows 2)",
       "ok"},
      {"no_version", no_version, no_version, no_version},
      {"no_campaign", "missing required member campaign.bin", "ok", "missing required member campaign.bin"},
      {"no_header", "missing required member save.json", "missing required member save.json",
       "missing required member save.json"},
      {"resume_no_snapshot", "missing required member snapshot.bin", "ok", "ok"},
      {"bad_game", "json: unknown variant `vn3`, expected one of `vn1`, `vn1uf`, `vn2` at line 3 column 15", "", "ok"},
      {"campaign_over_cap", "io: campaign.bin: declares 70000 bytes, more than the 65536 allowed", "ok", ""},
      {"forged_campaign", "io: campaign.bin: declares 60000 bytes but stores 142", "ok", ""},
      {"forged_header", "io: save.json: declares 3221225472 bytes from 103 compressed, beyond what Deflate can expand to",
       "", ""},
      {"flipped_snapshot", "io: snapshot.bin: Zlib error: data error", "ok", "ok"},
      {"not_zip", "container: Not a zip archive", "", ""},
      {"empty", "container: Not a zip archive", "", ""},
  };
  // Generic because the three reads return different result types; each becomes one comparable
  // string.
  auto outcome = [](const auto& result) { return result.ok() ? std::string("ok") : to_string(result.error()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = ruv::platform::read_file(path(c.name));
    ASSERT_TRUE(bytes.ok);
    const std::string full = outcome(load_file(path(c.name)));
    // Reading from a file and from memory must end alike, down to the error text.
    EXPECT_EQ(full, outcome(load_save_archive_from(bytes.bytes)));
    auto file = ruv::platform::open_input_file(path(c.name));
    ASSERT_TRUE(file.ok());
    const std::string header = outcome(read_save_header(std::move(*file)));
    // The header read took the first handle by move, so recovery needs a newly opened one.
    file = ruv::platform::open_input_file(path(c.name));
    ASSERT_TRUE(file.ok());
    const std::string recovery = outcome(read_save_recovery(std::move(*file)));
    EXPECT_EQ(full, c.full);
    EXPECT_EQ(header, c.header.empty() ? full : c.header);
    EXPECT_EQ(recovery, c.recovery.empty() ? full : c.recovery);
  }
}

TEST_F(FormatsSaveArchiveFixtures, WhatTheReadsGive) {
  auto resume = load_file(path("extra_reordered"));
  ASSERT_TRUE(resume.ok());
  EXPECT_EQ(resume->header.label, "Fixture");
  EXPECT_EQ(resume->header.level, 9u);
  ASSERT_TRUE(resume->header.resume.has_value());
  EXPECT_EQ(resume->header.resume->tick, 77u);
  EXPECT_EQ(resume->header.resume->mana_pct, 41u);
  // Bytes 0 to 141 in order, which the script must write as the campaign for this to hold.
  EXPECT_EQ(resume->campaign, counting_bytes(142, 1));
  ASSERT_TRUE(resume->snapshot.has_value());
  EXPECT_EQ(resume->snapshot->size(), 4u + 768u);

  auto plain = load_file(path("plain"));
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->snapshot.has_value());

  // The full read refuses this version, yet recovery still gives the version number and campaign
  // bytes, with an empty label and level 0.
  auto file = ruv::platform::open_input_file(path("version3"));
  ASSERT_TRUE(file.ok());
  auto recovered = read_save_recovery(std::move(*file));
  ASSERT_TRUE(recovered.ok());
  EXPECT_EQ(recovered->probe.save_version, 3u);
  EXPECT_EQ(recovered->probe.label, "");
  EXPECT_EQ(recovered->probe.campaign_level, 0u);
  EXPECT_EQ(recovered->campaign, counting_bytes(142, 1));
}

// A mid-level save carries the session's plain snapshot; restored from the slot, a value the tick
// cannot take is refused as from any other snapshot, and the session is left as it was.
TEST(FormatsSaveArchive, ASlotSnapshotMeetsTheRestoreChecks) {
  using namespace ruv::sim;
  const SimSession fresh = ruv::test::soak_level_session("vn1", 300);
  // The test relies on a copied session having its own world; a shared one would carry the edit
  // below into fresh and spoil the final comparison.
  SimSession changed = fresh;
  for (Entity& e : changed.world->g.ent)
    if (e.class64 == kClassCreature) e.type_row = 0xFF;
  SaveArchive archive;
  archive.header = new_save_header(GameId::vn1, "hostile", 1, 1);
  archive.header.resume = InLevel{"vn1-world", "0f", kSaveSnapshotVersion, 300, 50, "Vn1", std::nullopt};
  archive.snapshot = write_session_snapshot(changed);
  const auto written = write_save(archive);
  // Writing and loading both succeed, because the archive carries the snapshot as plain bytes; its
  // values are judged only on restore.
  ASSERT_TRUE(written.ok());
  const auto loaded = load_save_archive_from(text_of(*written));
  ASSERT_TRUE(loaded.ok());
  ASSERT_TRUE(loaded->snapshot.has_value());
  SimSession s = fresh;
  const SnapshotStatus st = restore_session_snapshot(s, *loaded->snapshot);
  ASSERT_FALSE(st);
  EXPECT_EQ(to_string(st.error()), to_string(snapshot_out_of_range("ent.type_row")));
  // Comparing serialized sessions shows that the refused restore changed nothing a snapshot
  // records.
  EXPECT_EQ(write_session_snapshot(s), write_session_snapshot(fresh));
}

}  // namespace

}  // namespace save_archive_test
