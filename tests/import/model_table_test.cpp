// The model tables read from the games' executables: the search for a table's first rows and its
// checks over LE and plain files made at test time, the choice among a game's executables with
// its notes, and models.bin in the world bundles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/bake.hpp"
#include "import/model_table.hpp"
#include "import/world_bundle.hpp"
#include "platform/files.hpp"
#include "sim/engine/model_tables.hpp"
#include "support/bundle_dir.hpp"
#include "support/game_data.hpp"
#include "support/model_tables.hpp"
#include "support/world_install.hpp"

namespace model_table_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;
using ruv::sim::GameId;
using ruv::test::le_executable;
using ruv::test::plain_executable;
using ruv::test::set_model_word;
using ruv::test::synthetic_vn1_model_table;
using ruv::test::synthetic_vn2_model_table;
using ruv::test::TempDir;
using Bytes = std::vector<uint8_t>;

// One directory layer rooted at `root`, its other fields left empty, is enough for the search and
// the bakes to read a plain folder as an install.
GameSource dir_source(const fs::path& root) {
  return GameSource{"test", {SourceLayer{SourceLayer::Kind::directory, root, {}, {}, {}}}};
}

// Different seeds give tables that differ in bytes but are accepted alike, so a test can tell by
// content which executable a table was taken from.
Bytes table_of(GameId game, uint8_t seed = 0) {
  return ruv::sim::is_vn2(game) ? synthetic_vn2_model_table(seed) : synthetic_vn1_model_table(seed);
}

// A part starts at the summed size of the parts before it, which is how the expected offsets of
// second candidates are worked out.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// What a search gives: "at {offset}" with the bytes checked against `want`, or the error.
std::string outcome(GameId game, const Bytes& exe, const Bytes& want) {
  const auto found = find_model_table(game, exe);
  // On a refusal `want` is never looked at, so cases that expect an error can pass empty bytes.
  if (!found.ok()) return found.error().message;
  EXPECT_EQ(found->bytes, want);
  return "at " + std::to_string(found->offset);
}

TEST(ImportModelTable, TablesAreFoundAtAnyOffsetOfLeAndPlainFiles) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    const Bytes table = table_of(game, 4);
    // Odd offsets and one just past 4096 show that the search assumes no alignment and no page
    // boundary.
    for (const size_t offset : {0, 1, 0x345, 4097}) {
      // In the LE files the table lies `offset` bytes after 0x2000, and the search reports its
      // place in the whole file: offset 0x345 is found at 8192 + 837 = 9029.
      EXPECT_EQ(outcome(game, le_executable(table, offset), table), "at " + std::to_string(0x2000 + offset));
      // The last argument is the file's full length, not the padding after the table; 0 ends the
      // file with the table itself.
      EXPECT_EQ(outcome(game, plain_executable(table, offset, 9000), table), "at " + std::to_string(offset));
    }
    // A table ending exactly at the end of the file.
    EXPECT_EQ(outcome(game, plain_executable(table, 50, 0), table), "at 50");
    // The other game's table is no candidate; nothing is no candidate.
    EXPECT_EQ(outcome(game, plain_executable(table_of(ruv::sim::is_vn2(game) ? GameId::vn1 : GameId::vn2), 9, 0), {}),
              "no row pattern");
    // An empty file and one of seven bytes are both shorter than a single row (8 bytes for vn1, 14
    // for vn2), so the search must cope without reading past the end.
    EXPECT_EQ(outcome(game, {}, {}), "no row pattern");
    EXPECT_EQ(outcome(game, Bytes(7, 8), {}), "no row pattern");
  }
}

TEST(ImportModelTable, NearMissesAreRefusedAndALaterCandidateStillCounts) {
  struct Case {
    const char* what;
    GameId game;
    Bytes exe;
    std::string want;
  };
  const Bytes vn1 = table_of(GameId::vn1);
  const Bytes vn2 = table_of(GameId::vn2);
  Bytes vn1_key = vn1;
  // The arguments are row size, row, word and value. The draw type sits in the high byte of word
  // 3, so 99 << 8 sets it to 99 while the row's sprite number, word 0, stays as it was.
  set_model_word(vn1_key, 8, 100, 3, 99 << 8);
  Bytes vn1_last = vn1;
  // The table's last byte belongs to row 285, the closing row, which must be all zeros.
  vn1_last.back() = 1;
  Bytes vn2_key = vn2;
  // Word 0 of a vn2 row is its sprite number; the message names the 7 written here.
  set_model_word(vn2_key, 14, 100, 0, 7);
  Bytes vn2_telling = vn2;
  // Row 35 keeps its sprite number and only its second extent, word 4, goes from 800 to 801, so
  // the refusal has to come from the extents check.
  set_model_word(vn2_telling, 14, 35, 4, 801);
  // `rows` is a count of bytes: 64 keeps eight vn1 rows, and 14 * 12 keeps twelve vn2 rows.
  const auto lead_only = [](const Bytes& table, size_t rows) {
    return Bytes(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(rows));
  };
  // The sprite number is read back from the generated table rather than written out, so the
  // expected text follows whatever the generator puts in row 100.
  const std::string vn1_key_text =
      "row 100: key (sprite " + std::to_string(ruv::test::model_word(vn1, 8, 100, 0)) + ", draw type 99) is not a known model";
  // A refusal counts all candidates but gives the reason for the first alone, and a refused
  // candidate does not end the search. The offsets follow from the layout: 0x2000 + 16 = 8208 for
  // an LE file, 3000 for a table joined after a 3000-byte file, and 9 + 14 * 12 = 177 where twelve
  // leading rows come before a whole table. That last case fails if a partial match makes the
  // search skip the real start.
  const Case cases[] = {
      {"one key changed", GameId::vn1, plain_executable(vn1_key, 300, 5000),
       "1 candidate refused, the first at offset 300: " + vn1_key_text},
      {"last row not zero", GameId::vn1, le_executable(vn1_last, 16),
       "1 candidate refused, the first at offset 8208: row 285 is not all zeros"},
      {"cut by the end of the file", GameId::vn1, plain_executable(lead_only(vn1, vn1.size() - 1), 40, 0),
       "1 candidate refused, the first at offset 40: cut by the end of the file"},
      {"first rows only, then filler", GameId::vn1, plain_executable(lead_only(vn1, 64), 70, 6000),
       "1 candidate refused, the first at offset 70: row 285 is not all zeros"},
      {"two candidates, the second passes", GameId::vn1, join({plain_executable(vn1_key, 11, 3000), vn1}), "at 3000"},
      {"two refused", GameId::vn1, join({plain_executable(vn1_last, 5, 3000), vn1_key}),
       "2 candidates refused, the first at offset 5: row 285 is not all zeros"},
      {"a changed sprite number", GameId::vn2, le_executable(vn2_key, 0),
       "1 candidate refused, the first at offset 8192: row 100: sprite 7 is not a known model"},
      {"a telling row", GameId::vn2, plain_executable(vn2_telling, 3, 6000),
       "1 candidate refused, the first at offset 3: row 35 has extents (0, 801), expected (0, 800)"},
      {"cut by the end of the file", GameId::vn2, plain_executable(lead_only(vn2, 4857), 1, 0),
       "1 candidate refused, the first at offset 1: cut by the end of the file"},
      {"two candidates, the second passes", GameId::vn2, join({plain_executable(vn2_telling, 0, 5000), vn2}),
       "at 5000"},
      {"first rows inside a longer run", GameId::vn2, plain_executable(join({lead_only(vn2, 14 * 12), vn2}), 9, 0),
       "at 177"},
  };
  for (const Case& c : cases) {
    // The wanted text itself marks a success. Passing cases are compared with the seed 0 table, so
    // the candidate that passes must be an unchanged seed 0 table.
    const bool found = c.want.starts_with("at ");
    EXPECT_EQ(outcome(c.game, c.exe, found ? table_of(c.game) : Bytes{}), c.want)
        << to_string(c.game) << ": " << c.what;
  }
}

// Writes `files` (install path → bytes) under a fresh directory and searches it.
struct Searched {
  ModelTableSearch search;
  std::string notes;
};
// The folder is a local of this function, so tests can look only at what the search returned, not
// at the files it read.
Searched search_in(const std::vector<std::pair<std::string, Bytes>>& files, GameId game) {
  TempDir install;
  for (const auto& [name, bytes] : files) ruv::test::write_bytes(install.path(), name, bytes);
  // Capture starts after the files are written, so the notes hold just what the search prints.
  // GoogleTest allows one stderr capture at a time, so each start needs its matching
  // GetCapturedStderr.
  testing::internal::CaptureStderr();
  // The notes are filled in afterwards because the captured text is complete only once the search
  // has returned.
  Searched s{search_model_table(dir_source(install.path()), game), {}};
  s.notes = testing::internal::GetCapturedStderr();
  return s;
}

TEST(ImportModelTable, TheFirstGameTakesVaskelThenUmbrin) {
  const Bytes table = table_of(GameId::vn1);
  const Bytes other = table_of(GameId::vn1, 1);
  const Bytes vaskel = le_executable(table, 0x345);
  const Bytes umbrin = plain_executable(other, 77, 4000);
  const Bytes bare = plain_executable({}, 0, 4000);

  // The two executables differ but hold the same table, and no note is expected: the comparison is
  // between tables, not files.
  Searched s = search_in({{"VASKEL.EXE", vaskel}, {"UMBRIN.EXE", plain_executable(table, 5, 3000)}}, GameId::vn1);
  ASSERT_TRUE(s.search.table);
  EXPECT_EQ(s.search.table->path, "VASKEL.EXE");
  EXPECT_EQ(s.search.table->pin.file, "VASKEL.EXE");
  // The pin hashes the whole executable, not the table cut out of it.
  EXPECT_EQ(s.search.table->pin.sha256, sha256_hex(vaskel));
  EXPECT_EQ(s.search.table->bytes, table);
  EXPECT_EQ(s.notes, "");

  // VASKEL.EXE is present but has no table, so UMBRIN.EXE is used. Falling back like this is
  // silent.
  s = search_in({{"VASKEL.EXE", bare}, {"UMBRIN.EXE", umbrin}}, GameId::vn1uf);
  ASSERT_TRUE(s.search.table);
  EXPECT_EQ(s.search.table->path, "UMBRIN.EXE");
  EXPECT_EQ(s.search.table->pin.sha256, sha256_hex(umbrin));
  EXPECT_EQ(s.search.table->bytes, other);
  EXPECT_EQ(s.notes, "");

  // Both tables are valid and differ by seed, so the order decides and the note tells which one
  // was used.
  s = search_in({{"VASKEL.EXE", vaskel}, {"UMBRIN.EXE", umbrin}}, GameId::vn1);
  ASSERT_TRUE(s.search.table);
  EXPECT_EQ(s.search.table->path, "VASKEL.EXE");
  EXPECT_EQ(s.notes, "note: vn1: VASKEL.EXE and UMBRIN.EXE hold different model tables; VASKEL.EXE's is used\n");

  Bytes broken = table;
  broken.back() = 9;
  // One file is absent and the other refused, so the reasons must list both, in search order and
  // joined by "; ". The note then repeats that same text.
  s = search_in({{"UMBRIN.EXE", plain_executable(broken, 1001, 8000)}}, GameId::vn1);
  EXPECT_FALSE(s.search.table);
  const std::string reasons =
      "VASKEL.EXE: not in the install; UMBRIN.EXE: 1 candidate refused, the first at offset 1001: row 285 is not "
      "all zeros";
  EXPECT_EQ(s.search.reasons, reasons);
  EXPECT_EQ(s.notes, "note: vn1: no model table found (" + reasons +
                         ") — world bundles written without models.bin; its levels will not load\n");
}

TEST(ImportModelTable, TheSecondGameTakesTheFirstExecutableInNameOrderWithATable) {
  const Bytes table = table_of(GameId::vn2);
  const Bytes other = table_of(GameId::vn2, 2);
  Bytes broken = table;
  // Word 4 of row 207 becomes 1 where 1500 is expected, so B.EXE holds a candidate that is
  // refused.
  set_model_word(broken, 14, 207, 4, 1);
  // By name the order is A.EXE (no rows), B.EXE (refused), GAME/RUN.EXE (taken), ZED.EXE. ZED.EXE
  // holds a different table, yet no note is expected, unlike for the first game. RUN.DAT holds a
  // bare table that must not count, since its name does not end in .EXE.
  Searched s = search_in({{"ZED.EXE", le_executable(other, 0)},
                          {"b.exe", plain_executable(broken, 10, 6000)},
                          {"GAME/RUN.EXE", plain_executable(table, 20, 6000)},
                          {"A.EXE", plain_executable({}, 0, 100)},
                          {"GAME/RUN.DAT", plain_executable(other, 0, 0)}},
                         GameId::vn2);
  ASSERT_TRUE(s.search.table);
  EXPECT_EQ(s.search.table->path, "GAME/RUN.EXE");
  // `path` keeps the folder inside the install, while the pin has the file name alone.
  EXPECT_EQ(s.search.table->pin.file, "RUN.EXE");
  EXPECT_EQ(s.search.table->bytes, table);
  EXPECT_EQ(s.notes, "");

  // With no good executable left, every one tried gives its reason in name order, and b.exe is
  // reported in upper case.
  s = search_in({{"b.exe", plain_executable(broken, 10, 6000)}, {"A.EXE", plain_executable({}, 0, 100)}},
                GameId::vn2);
  EXPECT_FALSE(s.search.table);
  EXPECT_EQ(s.search.reasons,
            "A.EXE: no row pattern; B.EXE: 1 candidate refused, the first at offset 10: row 207 has extents (0, 1), "
            "expected (0, 1500)");

  // The file is a valid table from its first byte, so only its extension keeps it out.
  s = search_in({{"DATA/X.DAT", table}}, GameId::vn2);
  EXPECT_FALSE(s.search.table);
  EXPECT_EQ(s.notes, "note: vn2: no model table found (no .EXE file in the install) — world bundles written without "
                     "models.bin; its levels will not load\n");
}

// The manifest's order is kept because the callers check which file was pinned last.
std::vector<std::string> pinned_files(const fs::path& bundle) {
  auto manifest = ruv::formats::parse_bundle_manifest(ruv::platform::read_file(bundle / "bundle.json").bytes);
  // GoogleTest's ASSERT macros return without a value and cannot be used in a function that
  // returns one, so this is an EXPECT and the loop below has its own guard.
  EXPECT_TRUE(manifest.ok());
  std::vector<std::string> files;
  if (manifest.ok()) {
    for (const auto& s : manifest->sources) files.push_back(s.file);
  }
  return files;
}

TEST(ImportModelTable, WorldBundlesCarryTheTableOrGoWithoutIt) {
  TempDir install, out;
  ruv::test::write_install(install.path(), ruv::test::vn2_world_files());
  testing::internal::CaptureStderr();
  auto baked = bake_vn2_world_bundles(dir_source(install.path()), out.path(), vn2_world_variants());
  const std::string notes = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(baked.ok()) << to_string(baked.error());
  // The bake may print other notes, so only the absence of one about the model table is checked.
  EXPECT_EQ(notes.find("model table"), std::string::npos) << notes;
  for (const char* name : {"vn2-day", "vn2-cave"}) {
    const fs::path dir = out.path() / "assets" / name;
    const auto models = ruv::platform::read_file(dir / "models.bin");
    ASSERT_TRUE(models.ok);
    // models.bin is the table byte for byte, with no header or conversion.
    EXPECT_EQ(Bytes(models.bytes.begin(), models.bytes.end()), table_of(GameId::vn2));
    EXPECT_EQ(pinned_files(dir).back(), "WIZARDS.EXE");
  }
  // models.bin is the member before bundle.json.
  const auto day_end = std::find_if(baked->begin(), baked->end(),
                                    [](const ManifestEntry& e) { return e.path == "assets/vn2-day/bundle.json"; });
  // std::prev needs an entry before this one. The check also stops on an empty list, where begin
  // and end are equal.
  ASSERT_NE(day_end, baked->begin());
  EXPECT_EQ(std::prev(day_end)->path, "assets/vn2-day/models.bin");

  // Without executables: one note for the game, no models.bin, no executable pinned.
  TempDir bare_install, bare_out;
  ruv::test::write_install(bare_install.path(), ruv::test::vn1_world_files({.executables = false}));
  testing::internal::CaptureStderr();
  auto bare = bake_vn1_world_bundles(dir_source(bare_install.path()), bare_out.path());
  const std::string bare_notes = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(bare.ok()) << to_string(bare.error());
  // The first place of the full text must equal the last place of its opening words, which holds
  // only if the note appears once and in full, even though two bundles are baked.
  EXPECT_EQ(bare_notes.find("note: vn1: no model table found (VASKEL.EXE: not in the install; UMBRIN.EXE: not in "
                            "the install) — world bundles written without models.bin; its levels will not load\n"),
            bare_notes.rfind("note: vn1: no model table"))
      << bare_notes;
  // If neither text were present, both searches above would give npos and compare equal, so the
  // note's presence is checked separately.
  EXPECT_NE(bare_notes.find("note: vn1: no model table"), std::string::npos);
  for (const char* name : {"vn1-temperate", "vn1-arctic"}) {
    const fs::path dir = bare_out.path() / "assets" / name;
    EXPECT_FALSE(fs::exists(dir / "models.bin"));
    // With no executable to pin, the last source is an ordinary data file. Wrapping the name in
    // std::string makes this compare text rather than pointers.
    EXPECT_EQ(pinned_files(dir).back(), name == std::string("vn1-arctic") ? "SKY1-0.DAT" : "SKY.DAT");
  }
}

}  // namespace

}  // namespace model_table_test
