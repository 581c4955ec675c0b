/*
 * Checks the text helpers of the bake: hex digests, manifest and marker lines, and the wording of
 * its errors. Expected strings are written out in full, because the exact format is what these
 * tests hold fixed.
 */
#include "import/bake.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace bake_test {

namespace {

using namespace ruv::import;

// Takes the characters without a closing zero, so "abc" is hashed as three bytes.
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(ImportBake, DigestText) {
  // Each byte gives two lower-case digits with its leading zero kept: 0x0f becomes 0f.
  EXPECT_EQ(hex_encode(std::vector<uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
  EXPECT_EQ(hex_encode({}), "");
  // The standard test vectors of SHA-256.
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(bytes_of("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A thousand bytes span many 64-byte blocks of the hash. Only the size is checked here: 32 bytes
  // as 64 digits.
  EXPECT_EQ(sha256_hex(std::vector<uint8_t>(1000, 0x61)).size(), 64u);
}

TEST(ImportBake, ManifestAndMarkerText) {
  std::string text = "kept\n";
  // The function appends to the text it is given, and no entries means no change.
  manifest_text({}, text);
  EXPECT_EQ(text, "kept\n");
  const std::vector<ManifestEntry> entries = {{"vn2/level-000.obll", std::string(64, 'a')},
                                              {"assets/vn1-ui/bundle.json", "0f"}};
  // Entries keep their given order, and a line is digest, two blanks, path, the layout sha256sum
  // uses. The digest goes in as it is, so the short 0f passes.
  manifest_text(entries, text);
  EXPECT_EQ(text, "kept\n" + std::string(64, 'a') + "  vn2/level-000.obll\n0f  assets/vn1-ui/bundle.json\n");

  std::string marker;
  append_lines({}, marker);
  EXPECT_EQ(marker, "");
  // An empty line still gets its newline, so the marker ends in two of them.
  const std::vector<std::string> lines = {"vn1/level-003.obll <- vn1/levels/LEV00003.DAT", ""};
  append_lines(lines, marker);
  EXPECT_EQ(marker, "vn1/level-003.obll <- vn1/levels/LEV00003.DAT\n\n");
}

TEST(ImportBake, ErrorTexts) {
  struct Case {
    BakeError error;
    const char* text;
  };
  // Only a level error puts a number between the file and the message. It is printed without
  // padding, also when it is 0 or the largest uint32_t.
  const Case cases[] = {
      {bake_io_error("out/vn1/level-007.obll", "No space left on device"),
       "out/vn1/level-007.obll: No space left on device"},
      {bake_archive_error("LEVELS/LEVELS.DAT", "TAB offsets not monotonic or beyond DAT end"),
       "LEVELS/LEVELS.DAT: TAB offsets not monotonic or beyond DAT end"},
      {bake_level_error("LEVELS/LEVELS.DAT", 7, "VN1 level must be 38812 bytes, got 12"),
       "LEVELS/LEVELS.DAT level 7: VN1 level must be 38812 bytes, got 12"},
      {bake_level_error("DATA/SCREEN.DAT", 0, "screen too small"), "DATA/SCREEN.DAT level 0: screen too small"},
      {bake_level_error("L.DAT", 4294967295u, "m"), "L.DAT level 4294967295: m"},
      {bake_package_format_error("vn1/level-001.obll", "zip: finish: Write error"),
       "vn1/level-001.obll: zip: finish: Write error"},
      {bake_impostor_error("vn1-temperate", "atlas holds 10 bytes, want 12"),
       "vn1-temperate: atlas holds 10 bytes, want 12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_string(c.error), c.text);
    // Turning a BakeError into the general error must keep the same wording.
    EXPECT_EQ(to_error(c.error).message, c.text);
  }
}

}  // namespace

}  // namespace bake_test
