// Bundle member writing: member files and their digests, reading originals (unpacked and
// pinned), manifest entries, NUL-separated text tables and the HSPR bake error.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "import/bundle.hpp"
#include "import/rnc.hpp"
#include "platform/files.hpp"
#include "support/bundle_dir.hpp"
#include "support/game_data.hpp"
#include "support/rnc_packer.hpp"

namespace bundle_test {

namespace {

using namespace ruv::import;
namespace fs = std::filesystem;
using ruv::test::sha256sum;

// A string literal reaches the view through its length up to the first NUL, so an input with an
// embedded zero byte would be cut short. The literals passed in below hold none.
std::vector<uint8_t> bytes_of(std::string_view t) { return {t.begin(), t.end()}; }

// One directory layer is enough for these reads. The label is part of the result: a failed lookup
// quotes it, as in "test (flat install): no DATA/NONE.DAT in any layer", so changing it breaks the
// expected texts below.
GameSource dir_source(const fs::path& root) {
  return GameSource{"test (flat install)", {SourceLayer{SourceLayer::Kind::directory, root, {}, {}, {}}}};
}

TEST(ImportBundleMember, WritesFilesWithTheDigestsSha256sumGives) {
  ruv::test::TempDir dir;
  MemberList members;
  const std::vector<uint8_t> big = ruv::test::pattern_bytes(100000, 3);
  // The writer returns an optional error, so a false value means success here and in the other
  // calls.
  ASSERT_FALSE(write_bundle_member(dir.path(), members, "palette.bin", big));
  ASSERT_FALSE(write_bundle_member(dir.path(), members, "empty.bin", std::string_view()));
  ASSERT_FALSE(write_bundle_member(dir.path(), members, "bundle.json", std::string_view("{\n  \"a\": 1\n}")));
  ASSERT_EQ(members.size(), 3u);
  for (const WrittenMember& m : members) {
    EXPECT_EQ(m.sha256, sha256sum(dir.path() / m.name)) << m.name;
  }
  // This is the SHA-256 of empty input, spelled out so that one digest is checked without the
  // sha256sum helper.
  EXPECT_EQ(members[1].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const auto read = ruv::platform::read_file(dir.path() / "palette.bin");
  ASSERT_TRUE(read.ok);
  // The platform reader hands back a std::string, so the vector is converted before the two are
  // compared.
  EXPECT_EQ(read.bytes, std::string(big.begin(), big.end()));

  // The same name again replaces the file and lists it a second time with the new digest.
  ASSERT_FALSE(write_bundle_member(dir.path(), members, "palette.bin", std::string_view("x")));
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members[3].name, "palette.bin");
  EXPECT_EQ(members[3].sha256, sha256sum(dir.path() / "palette.bin"));
  // members[0] still carries the digest of the 100000-byte content although the file on disk now
  // holds "x". Earlier entries are not updated by a rewrite.
  EXPECT_NE(members[3].sha256, members[0].sha256);

  // The list is moved from and must not be read after this. Order and the duplicate name both
  // survive the conversion, so entries[3] is the second palette.bin.
  const std::vector<ManifestEntry> entries = to_manifest_entries("vn1-ui", std::move(members));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].path, "assets/vn1-ui/palette.bin");
  EXPECT_EQ(entries[2].path, "assets/vn1-ui/bundle.json");
  EXPECT_EQ(entries[3].sha256, sha256sum(dir.path() / "palette.bin"));
}

TEST(ImportBundleMember, SubdirectoryMustExistAndFailuresNameTheFile) {
  ruv::test::TempDir dir;
  MemberList members;
  // Nothing has created movies/ yet. The writer does not make parent directories, so this fails as
  // an io error and adds nothing to the list.
  const auto failed = write_bundle_member(dir.path(), members, "movies/intro.fmv", std::string_view("abc"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, BakeError::Kind::io);
  EXPECT_EQ(failed->path, (dir.path() / "movies/intro.fmv").string());
  // An io error prints as path and message alone, without the "level 0" that errors of kind level
  // carry in the tests below.
  EXPECT_EQ(to_string(*failed), failed->path + ": " + failed->message);
  EXPECT_TRUE(members.empty());

  ASSERT_TRUE(ruv::platform::create_directories(dir.path() / "movies").ok());
  ASSERT_FALSE(write_bundle_member(dir.path(), members, "movies/intro.fmv", std::string_view("abc")));
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "movies/intro.fmv");
  // The subdirectory stays part of the member name, so the manifest path is "assets/", the bundle
  // name, then "movies/intro.fmv".
  EXPECT_EQ(to_manifest_entries("vn2-movies", std::move(members))[0].path, "assets/vn2-movies/movies/intro.fmv");
}

TEST(ImportBundleSource, UnpackedAndPinnedReads) {
  ruv::test::TempDir dir;
  const std::vector<uint8_t> content = ruv::test::pattern_bytes(3000, 9);
  const std::vector<uint8_t> packed = ruv::test::rnc_pack(content, {});
  std::vector<uint8_t> broken = packed;
  // Changing only the last byte keeps the header and the length intact, so the file is still taken
  // for RNC and fails while unpacking.
  broken.back() ^= 0x5A;
  // The literal is split because a hex escape swallows every hex digit after it: "\x010123" would
  // not be the byte 1 followed by text. At 4 + 13 = 17 bytes the file is too short to be treated
  // as packed and comes back as it is. One byte more, as in bad_rnc, and the method byte is judged
  // and refused.
  const std::vector<uint8_t> short_rnc = bytes_of("RNC\x01" "0123456789abc");  // 17 bytes
  std::vector<uint8_t> bad_rnc = bytes_of("RNC\x07" "0123456789abcd");       // 18 bytes, method 7
  ASSERT_EQ(short_rnc.size(), 17u);
  ASSERT_EQ(bad_rnc.size(), 18u);
  ruv::test::write_bytes(dir.path(), "DATA/PLAIN.DAT", bytes_of("plain bytes"));
  ruv::test::write_bytes(dir.path(), "DATA/PACKED.DAT", packed);
  ruv::test::write_bytes(dir.path(), "DATA/BROKEN.DAT", broken);
  ruv::test::write_bytes(dir.path(), "DATA/SHORT.DAT", short_rnc);
  ruv::test::write_bytes(dir.path(), "DATA/BAD.DAT", bad_rnc);
  ruv::test::write_bytes(dir.path(), "ROOT.DAT", bytes_of("r"));
  const GameSource source = dir_source(dir.path());
  // The expected reasons come from the unpacker itself, so the cases below check how the two
  // readers wrap a message and not its wording.
  const std::string broken_text = to_string(rnc_unpack(broken).error());
  const std::string bad_text = to_string(rnc_unpack(bad_rnc).error());

  struct Case {
    const char* path;
    std::vector<uint8_t> stored;  // what is pinned
    std::vector<uint8_t> result;  // empty with an error
    std::string unpacked_error;   // read_source_unpacked's error text, or ""
    std::string pinned_error;     // read_pinned_source's
    // Null marks a path that no layer holds. Such a read adds no pin and fails with kind io, while
    // a file that is found but cannot be unpacked fails with kind level.
    const char* pin_file;
  };
  // The lower-case path finds DATA/PACKED.DAT, and its pin keeps the spelling of the request,
  // "packed.dat", not that of the file on disk.
  const Case cases[] = {
      {"DATA/PLAIN.DAT", bytes_of("plain bytes"), bytes_of("plain bytes"), "", "", "PLAIN.DAT"},
      {"data/packed.dat", packed, content, "", "", "packed.dat"},
      {"DATA/SHORT.DAT", short_rnc, short_rnc, "", "", "SHORT.DAT"},
      {"DATA/BAD.DAT", bad_rnc, {}, "DATA/BAD.DAT level 0: RNC: " + bad_text, "DATA/BAD.DAT level 0: " + bad_text,
       "BAD.DAT"},
      {"DATA/BROKEN.DAT", broken, {}, "DATA/BROKEN.DAT level 0: RNC: " + broken_text,
       "DATA/BROKEN.DAT level 0: " + broken_text, "BROKEN.DAT"},
      {"ROOT.DAT", bytes_of("r"), bytes_of("r"), "", "", "ROOT.DAT"},
      {"DATA/NONE.DAT", {}, {}, "DATA/NONE.DAT: test (flat install): no DATA/NONE.DAT in any layer",
       "DATA/NONE.DAT: test (flat install): no DATA/NONE.DAT in any layer", nullptr},
  };
  // Both lists grow over the whole loop and are compared in full after each case, so a missing,
  // extra or misplaced pin shows at the case that caused it.
  std::vector<ruv::formats::BundleSource> pins;
  std::vector<ruv::formats::BundleSource> expected_pins;
  for (const Case& c : cases) {
    const auto unpacked = read_source_unpacked(source, c.path);
    const auto pinned = read_pinned_source(source, c.path, pins);
    // The digest is of the stored bytes: for packed.dat it covers the RNC data, not the 3000 bytes
    // inside. BAD.DAT and BROKEN.DAT are pinned too, although their reads end in an error.
    if (c.pin_file != nullptr) expected_pins.push_back({c.pin_file, sha256_hex(c.stored)});
    if (c.unpacked_error.empty()) {
      ASSERT_TRUE(unpacked.ok()) << c.path << ": " << to_string(unpacked.error());
      ASSERT_TRUE(pinned.ok()) << c.path << ": " << to_string(pinned.error());
      EXPECT_EQ(*unpacked, c.result) << c.path;
      EXPECT_EQ(*pinned, c.result) << c.path;
    } else {
      ASSERT_FALSE(unpacked.ok()) << c.path;
      ASSERT_FALSE(pinned.ok()) << c.path;
      EXPECT_EQ(to_string(unpacked.error()), c.unpacked_error);
      EXPECT_EQ(to_string(pinned.error()), c.pinned_error);
      EXPECT_EQ(pinned.error().kind, c.pin_file ? BakeError::Kind::level : BakeError::Kind::io) << c.path;
    }
    EXPECT_EQ(pins, expected_pins) << c.path;
  }
}

TEST(ImportBundleText, SplitNulStrings) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<std::string> strings;
  };
  // Each NUL ends a string and whatever follows the last one is a string too, so n NULs give n + 1
  // strings and empty input gives one empty string. Bytes from 0x80 up are turned from Latin-1
  // into UTF-8: 0xE9 becomes C3 A9 and 0xFF becomes C3 BF, while 0x7F stays a single byte.
  const Case cases[] = {
      {{0x41, 0x00, 0x42, 0x00}, {"A", "B", ""}},
      {{}, {""}},
      {{0x00}, {"", ""}},
      {{0x00, 0x00, 0x43}, {"", "", "C"}},
      {{0x63, 0x61, 0x66, 0xE9, 0x00, 0x80, 0xFF, 0x7F}, {"caf\xC3\xA9", "\xC2\x80\xC3\xBF\x7F"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_nul_strings(c.bytes), c.strings);
}

TEST(ImportBundleText, HsprBakeErrors) {
  // The number in HsprError depends on its kind. Here 12 is the index of the entry, while in the
  // TAB case below 7 is the length in bytes, which is no multiple of 6.
  EXPECT_EQ(to_string(hspr_bake_error("DATA/HSPR0-0.DAT", HsprError{HsprError::Kind::bad_entry, 12})),
            "DATA/HSPR0-0.DAT level 0: HSPR entry 12: RLE overruns row or data");
  const BakeError tab = hspr_bake_error("FONT1", HsprError{HsprError::Kind::bad_tab_length, 7});
  EXPECT_EQ(tab.kind, BakeError::Kind::level);
  EXPECT_EQ(to_string(tab), "FONT1 level 0: HSPR TAB is 7 bytes (not 6-byte entries)");
}

}  // namespace

}  // namespace bundle_test
