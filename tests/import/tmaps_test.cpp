// TMAPS archives: the TAB's records and groups, entry payloads (stored and RNC-packed), and
// sprites decoded from stills, animations and corrupt entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/tmaps.hpp"
#include "support/rnc_packer.hpp"
#include "support/world_install.hpp"

namespace tmaps_test {

namespace {

using namespace ruv::import;
using ruv::test::compact_flc;
using ruv::test::picture;
using ruv::test::texture_payload;
using ruv::test::tmaps_archive;
using ruv::test::tmaps_packed;
using ruv::test::tmaps_stored;
using ruv::test::TmapsEntrySpec;

// One ten-byte TAB record. An entry's stored size is not in it but follows from the next record's
// offset, so a table closes with an end record that is no entry itself.
struct Record {
  uint32_t unpacked;
  uint32_t offset;
  uint16_t group;
};

// Writes the fields low byte first by shifting, so the bytes do not depend on the host: {10, 20,
// 2} becomes 0A 00 00 00 14 00 00 00 02 00. No end record is added; the caller lists it.
std::vector<uint8_t> tab_of(const std::vector<Record>& records) {
  std::vector<uint8_t> tab;
  for (const Record& r : records) {
    for (int i = 0; i < 4; ++i) tab.push_back(static_cast<uint8_t>(r.unpacked >> (8 * i)));
    for (int i = 0; i < 4; ++i) tab.push_back(static_cast<uint8_t>(r.offset >> (8 * i)));
    tab.push_back(static_cast<uint8_t>(r.group));
    tab.push_back(static_cast<uint8_t>(r.group >> 8));
  }
  return tab;
}

// Flattens the parser's result into one line, so one table of cases can hold good and bad outcomes
// alike. [1 g0 @10+10 u10] gives index, group, offset, stored size and unpacked size.
std::string parse_text(const std::vector<uint8_t>& dat, const std::vector<uint8_t>& tab) {
  auto parsed = parse_tmaps(dat, tab);
  if (!parsed.ok()) return to_string(parsed.error());
  std::string text = "ok";
  for (const TmapsEntry& e : parsed->entries) {
    text += " [" + std::to_string(e.index) + " g" + std::to_string(e.group) + " @" + std::to_string(e.offset) + "+" +
            std::to_string(e.size) + " u" + std::to_string(e.unpacked) + "]";
  }
  return text;
}

TEST(ImportTmaps, ParsesRecordsOffsetsAndGroups) {
  // The end record's offset must equal the DAT's length, here 50; 40 is refused although it lies
  // inside.
  const std::vector<uint8_t> dat(50, 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> dat;
    std::vector<uint8_t> tab;
    std::string want;
  };
  std::vector<uint8_t> fifteen(15, 0);
  // A group is the index of its first entry. After an entry 1 of group 1, entry 2 passes with
  // group 2 or 1 but fails with 0, which would reach back over a head, and with 3, which lies
  // ahead. Equal offsets are fine and give size 0. An empty TAB is refused because even an archive
  // without entries needs its end record.
  const std::vector<Case> cases = {
      {"end record only", {}, tab_of({{0, 0, 0}}), "ok"},
      {"end record off the DAT's end", dat, tab_of({{0, 40, 0}}), "TAB offsets not monotonic or beyond DAT end"},
      {"15-byte TAB", dat, fifteen, "TAB length 15 is not a multiple of 10"},
      {"empty TAB", dat, {}, "TAB length 0 is not a multiple of 10"},
      {"groups 0 0 2 2 2", dat, tab_of({{10, 0, 0}, {10, 10, 0}, {10, 20, 2}, {10, 30, 2}, {10, 40, 2}, {0, 50, 0}}),
       "ok [0 g0 @0+10 u10] [1 g0 @10+10 u10] [2 g2 @20+10 u10] [3 g2 @30+10 u10] [4 g2 @40+10 u10]"},
      {"group 0 across a head of 1", dat, tab_of({{10, 0, 0}, {10, 10, 1}, {30, 20, 0}, {0, 50, 0}}),
       "entry 2: group head is not a preceding index"},
      {"group head after the entry", dat, tab_of({{10, 0, 0}, {10, 10, 1}, {30, 20, 3}, {0, 50, 0}}),
       "entry 2: group head is not a preceding index"},
      {"a group starting at entry 1 reaching entry 2", dat,
       tab_of({{10, 0, 0}, {10, 10, 1}, {30, 20, 1}, {0, 50, 0}}), "ok [0 g0 @0+10 u10] [1 g1 @10+10 u10] [2 g1 @20+30 u30]"},
      {"offsets going back", dat, tab_of({{10, 20, 0}, {10, 10, 1}, {0, 50, 0}}),
       "TAB offsets not monotonic or beyond DAT end"},
      {"entry past the DAT", dat, tab_of({{10, 0, 0}, {10, 60, 1}, {0, 50, 0}}),
       "TAB offsets not monotonic or beyond DAT end"},
      {"empty entries", dat, tab_of({{0, 0, 0}, {0, 0, 1}, {50, 0, 2}, {0, 50, 0}}),
       "ok [0 g0 @0+0 u0] [1 g1 @0+0 u0] [2 g2 @0+50 u50]"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_text(c.dat, c.tab), c.want) << c.what;
}

TEST(ImportTmaps, ReadsStoredAndPackedEntries) {
  // An RNC header takes 18 bytes, so 17 bytes with the signature must pass through as stored data.
  std::vector<uint8_t> rnc17 = {'R', 'N', 'C', 1};
  rnc17.resize(17, 9);
  std::vector<uint8_t> plain(120);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i % 5);
  std::vector<uint8_t> broken = ruv::test::rnc_pack(plain, {});
  broken[broken.size() - 1] ^= 0x55;  // the packed data's CRC no longer holds

  // The braced entries give bytes, claimed unpacked size and group. Entries 2 and 4 claim one byte
  // too many, 18 for 17 and 121 for 120, while entry 3 claims the right 120, so that its broken
  // CRC is what fails. Parsing still succeeds, as the sizes are compared when an entry is read.
  const auto pair = tmaps_archive({tmaps_stored(rnc17, 0), tmaps_packed(plain, 1), {rnc17, 18, 2}, {broken, 120, 3},
                                   {plain, 121, 4}});
  auto archive = parse_tmaps(pair.dat, pair.tab);
  ASSERT_TRUE(archive.ok()) << to_string(archive.error());
  ASSERT_EQ(archive->entries.size(), 5u);

  auto raw = read_tmaps_entry(*archive, archive->entries[0]);
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(*raw, rnc17);  // 17 bytes are too short to be packed
  auto unpacked = read_tmaps_entry(*archive, archive->entries[1]);
  ASSERT_TRUE(unpacked.ok());
  EXPECT_EQ(*unpacked, plain);
  EXPECT_LT(archive->entries[1].size, plain.size());

  auto short17 = read_tmaps_entry(*archive, archive->entries[2]);
  ASSERT_FALSE(short17.ok());
  EXPECT_EQ(to_string(short17.error()), "entry 2: TAB says 18 bytes, RNC yields 17");
  auto bad = read_tmaps_entry(*archive, archive->entries[3]);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, TmapsError::Kind::unpack_failed);
  EXPECT_TRUE(to_string(bad.error()).starts_with("entry decompression: ")) << to_string(bad.error());
  auto wrong = read_tmaps_entry(*archive, archive->entries[4]);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(to_string(wrong.error()), "entry 4: TAB says 121 bytes, RNC yields 120");
}

TEST(ImportTmaps, DecodesStillsAnimationsAndCorruptEntries) {
  const std::vector<uint8_t> still = picture(5, 4, 1);
  const std::vector<std::vector<uint8_t>> frames = {picture(6, 5, 2), picture(6, 5, 3), picture(6, 5, 4)};
  const std::vector<uint8_t> seed = picture(6, 5, 9);
  std::vector<uint8_t> bad_magic = compact_flc(frames);
  // The first frame chunk starts at byte 6 with a four-byte size; the magic follows, low byte
  // first.
  bad_magic[6 + 4] = 0x34;  // the first frame's magic becomes 0x1234
  bad_magic[6 + 5] = 0x12;

  // A payload is a six-byte header, the first image and, for an animation, the FLC stream. A 5x4
  // still therefore needs 6 + 20 = 26 bytes: entry 4 has 21 and entry 6 has 27, so both are
  // corrupt. Entry 5 is flagged as an animation but ends after its image, at 6 + 30 = 36, and
  // entry 9 stops within the image, at 30.
  const std::vector<TmapsEntrySpec> entries = {
      tmaps_stored(texture_payload(0x1100, 5, 4, still), 0),
      tmaps_packed(texture_payload(0x0201, 6, 5, seed, compact_flc(frames)), 0),
      tmaps_stored(texture_payload(0, 0, 0, {}), 2),
      tmaps_stored(texture_payload(1, 6, 5, seed, bad_magic), 3),
      tmaps_stored(texture_payload(0, 5, 4, picture(5, 3, 0)), 3),
      tmaps_stored(texture_payload(1, 6, 5, seed), 5),
      tmaps_stored(texture_payload(0, 5, 4, still, std::vector<uint8_t>{7}), 6),
      tmaps_stored({}, 7),
      tmaps_stored({0x42}, 7),
      tmaps_stored(texture_payload(1, 6, 5, picture(6, 4, 0)), 9),
  };
  const auto pair = tmaps_archive(entries);
  auto archive = parse_tmaps(pair.dat, pair.tab);
  ASSERT_TRUE(archive.ok());
  auto decoded = decode_tmaps_sprites(*archive);
  ASSERT_TRUE(decoded.ok()) << to_string(decoded.error());
  const std::vector<DecodedSprite>& s = decoded->sprites;
  ASSERT_EQ(s.size(), entries.size());

  EXPECT_EQ(s[0], (DecodedSprite{{still}, 0, 0, 0x1100, 5, 4}));
  ASSERT_EQ(s[1].frames.size(), 4u);  // the first image and one per FLC frame
  EXPECT_EQ(s[1].frames[0], seed);
  EXPECT_EQ(s[1].frames[3], frames[2]);
  EXPECT_EQ(s[1].flags, 0x0201);
  EXPECT_EQ(s[2], (DecodedSprite{{{}}, 2, 2, 0, 0, 0}));  // one empty frame
  // Corrupt sprites keep their place, so sprite numbers still match entry numbers, and have no
  // frames at all, unlike sprite 2 with its one empty frame.
  for (size_t i = 3; i < s.size(); ++i) EXPECT_TRUE(s[i].frames.empty()) << i;
  EXPECT_EQ(s[3], (DecodedSprite{{}, 3, 3, 1, 6, 5}));
  EXPECT_EQ(s[7], (DecodedSprite{{}, 7, 7, 0, 0, 0}));
  EXPECT_EQ(s[8], (DecodedSprite{{}, 8, 7, 0, 0, 0}));

  // Entries 7 and 8, with zero and one byte, come out frame-less without a note.
  const std::vector<std::string> notes = {
      "sprite 3: undecodable FLC stream (FRAME chunk magic 0x1234, expected 0xf1fa) — baked frame-less",
      "sprite 4: 5x4 with 21-byte payload (flags 0x0000) — corrupt entry, baked frame-less",
      "sprite 5: 6x5 with 36-byte payload (flags 0x0001) — corrupt entry, baked frame-less",
      "sprite 6: 5x4 with 27-byte payload (flags 0x0000) — corrupt entry, baked frame-less",
      "sprite 9: 6x5 with 30-byte payload (flags 0x0001) — corrupt entry, baked frame-less",
  };
  EXPECT_EQ(decoded->notes, notes);
}

// Zero or one byte counts as an empty entry and six bytes hold a header; the lengths between fit
// neither and stop the whole decode instead of giving one frame-less sprite.
TEST(ImportTmaps, PayloadsOfTwoToFiveBytesEndTheDecode) {
  for (size_t n = 2; n <= 5; ++n) {
    // Entry 0 is a valid 1x1 still of 7 bytes, so the error must name entry 1.
    const auto pair = tmaps_archive({tmaps_stored(texture_payload(0, 1, 1, std::vector<uint8_t>{3}), 0),
                                     tmaps_stored(std::vector<uint8_t>(n, 0), 1)});
    auto archive = parse_tmaps(pair.dat, pair.tab);
    ASSERT_TRUE(archive.ok());
    auto decoded = decode_tmaps_sprites(*archive);
    ASSERT_FALSE(decoded.ok()) << n;
    EXPECT_EQ(to_string(decoded.error()), "entry 1: malformed texture payload");
  }
  // A size mismatch in any entry ends the decode too.
  const auto pair = tmaps_archive({{std::vector<uint8_t>(8, 0), 9, 0}});
  auto archive = parse_tmaps(pair.dat, pair.tab);
  ASSERT_TRUE(archive.ok());
  auto decoded = decode_tmaps_sprites(*archive);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(to_string(decoded.error()), "entry 0: TAB says 9 bytes, RNC yields 8");
}

}  // namespace

}  // namespace tmaps_test
