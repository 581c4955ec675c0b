/*
 * Checks the archive made of a DAT with the members' bytes and a TAB with their 32-bit offsets.
 * Opening unpacks either file if it is packed as a whole, then turns the offsets into entries of
 * index, offset and size. Reading an entry afterwards unpacks that member if it is packed itself,
 * so packing is tested at both levels. Inputs are built in memory, and errors are compared by
 * their text.
 */
#include <gtest/gtest.h>

#include "import/dattab.hpp"
#include "support/game_data.hpp"
#include "support/rnc_packer.hpp"

namespace dattab_test {

namespace {

using namespace ruv::import;
using Bytes = std::vector<uint8_t>;

// Multiplying by the odd number 13 makes the bytes repeat only after 256 positions, so a slice
// taken at a slightly wrong offset does not compare equal. With the seeds used here the data does
// not begin with "RNC", so it counts as stored.
Bytes filler(size_t n, uint8_t seed = 1) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 13 + seed);
  return out;
}

TEST(ImportDatTabOpen, EntriesFromOffsets) {
  struct Case {
    const char* what;
    std::vector<uint32_t> offsets;
    size_t dat_size;
    std::vector<DatTabEntry> entries;
  };
  // A member ends where the next offset begins, and the last one at the end of the DAT: offsets 0
  // and 10 in 25 bytes give sizes 10 and 15. Equal offsets, or an offset right at the end, give
  // empty members and are allowed.
  const Case cases[] = {
      {"one offset", {0}, 100, {{0, 0, 100}}},
      {"two members", {0, 10}, 25, {{0, 0, 10}, {1, 10, 15}}},
      {"repeated offsets", {0, 10, 10}, 10, {{0, 0, 10}, {1, 10, 0}, {2, 10, 0}}},
      {"leading bytes belong to nothing", {4, 8}, 8, {{0, 4, 4}, {1, 8, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DatTabOpen opened = open_dattab(filler(c.dat_size), ruv::test::tab_bytes(c.offsets));
    ASSERT_TRUE(opened.ok) << to_string(opened.error);
    EXPECT_EQ(opened.archive.entries, c.entries);
    EXPECT_EQ(opened.archive.dat, filler(c.dat_size));
  }
}

TEST(ImportDatTabOpen, Refusals) {
  struct Case {
    const char* what;
    Bytes tab;
    size_t dat_size;
    const char* text;
  };
  // Offset 26 in a DAT of 25 bytes is the first one refused, as 25 itself would be an empty
  // member. Offsets may stay equal but not go back.
  const Case cases[] = {
      {"empty TAB", {}, 10, "TAB length 0 is not a non-zero multiple of 4"},
      {"TAB of 6 bytes", Bytes(6, 0), 10, "TAB length 6 is not a non-zero multiple of 4"},
      {"backwards", ruv::test::tab_bytes({10, 5}), 25, "TAB offsets not monotonic or beyond DAT end"},
      {"last past the end", ruv::test::tab_bytes({0, 26}), 25, "TAB offsets not monotonic or beyond DAT end"},
      {"only offset past the end", ruv::test::tab_bytes({26}), 25, "TAB offsets not monotonic or beyond DAT end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DatTabOpen opened = open_dattab(filler(c.dat_size), c.tab);
    ASSERT_FALSE(opened.ok);
    EXPECT_EQ(to_string(opened.error), c.text);
  }
}

TEST(ImportDatTabOpen, PackedFilesAreUnpackedFirst) {
  const Bytes dat = filler(300);
  const Bytes tab = ruv::test::tab_bytes({0, 100, 250});
  // The two files are packed with different settings, so each must be unpacked according to its
  // own header.
  const DatTabOpen opened = open_dattab(ruv::test::rnc_pack(dat, {}), ruv::test::rnc_pack(tab, {.method = 2}));
  ASSERT_TRUE(opened.ok) << to_string(opened.error);
  EXPECT_EQ(opened.archive.dat, dat);
  EXPECT_EQ(opened.archive.entries, (std::vector<DatTabEntry>{{0, 0, 100}, {1, 100, 150}, {2, 250, 50}}));

  // A packed TAB of 6 bytes is measured after unpacking.
  EXPECT_EQ(to_string(open_dattab(dat, ruv::test::rnc_pack(Bytes(6, 0), {})).error),
            "TAB length 6 is not a non-zero multiple of 4");

  // Broken packing: the DAT's error wins over the TAB's.
  Bytes bad_dat = ruv::test::rnc_pack(dat, {});
  // Byte 20 lies behind the 18-byte RNC header. The signature stays intact, so the file is still
  // taken as packed and then fails to unpack.
  bad_dat[20] ^= 0xFF;
  Bytes bad_tab = ruv::test::rnc_pack(tab, {});
  bad_tab[20] ^= 0xFF;
  const DatTabOpen both = open_dattab(bad_dat, bad_tab);
  ASSERT_FALSE(both.ok);
  EXPECT_EQ(both.error.kind, DatTabErrorKind::decompression);
  EXPECT_EQ(to_string(both.error), "archive decompression: " + to_string(rnc_unpack(bad_dat).error()));
  EXPECT_EQ(to_string(open_dattab(dat, bad_tab).error), "archive decompression: " + to_string(rnc_unpack(bad_tab).error()));
}

TEST(ImportDatTabRead, MembersPackedAndStored) {
  const Bytes level = filler(1000, 5);
  // An RNC header alone takes 18 bytes, so despite its signature this member is too short to be
  // packed and must come back unchanged.
  Bytes short_rnc = {'R', 'N', 'C', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // 17 bytes: stored
  Bytes broken = ruv::test::rnc_pack(level, {});
  // Damages the last byte of the packed data, so opening the archive succeeds and the failure
  // comes when this member is read.
  broken[broken.size() - 1] ^= 0x55;
  // The first member is stored: a DAT that begins "RNC" counts as packed as a whole.
  const auto pair = ruv::test::dattab_pair({filler(40), ruv::test::rnc_pack(level, {}), short_rnc, {}, broken});
  const DatTabOpen opened = open_dattab(pair.dat, pair.tab);
  ASSERT_TRUE(opened.ok);
  const auto& a = opened.archive;
  // The empty member keeps its own entry, so the indexes of later members do not shift.
  ASSERT_EQ(a.entries.size(), 5u);

  EXPECT_EQ(read_entry(a, a.entries[0]).value(), filler(40));
  EXPECT_EQ(Bytes(entry_bytes(a, a.entries[0]).begin(), entry_bytes(a, a.entries[0]).end()), filler(40));
  EXPECT_TRUE(is_rnc(entry_bytes(a, a.entries[1])));
  EXPECT_EQ(read_entry(a, a.entries[1]).value(), level);
  EXPECT_EQ(read_entry(a, a.entries[2]).value(), short_rnc);
  EXPECT_TRUE(read_entry(a, a.entries[3]).value().empty());
  auto failed = read_entry(a, a.entries[4]);
  ASSERT_FALSE(failed.ok());
  // A member's failure is the plain unpack error, without the "archive decompression" wrapping
  // that opening adds.
  EXPECT_EQ(failed.error(), rnc_unpack(broken).error());
  // The archive stays usable after a failed member.
  EXPECT_EQ(read_entry(a, a.entries[1]).value(), level);
}

TEST(ImportDatTabOpen, OversizedDatIsRefused) {
  // The length is 2 to the 32nd, just beyond what 32-bit offsets cover. The error is built by
  // hand, so its text can be checked without allocating such a DAT.
  const DatTabError error{DatTabErrorKind::dat_too_large, 4294967296ull, {}};
  EXPECT_EQ(to_string(error), "DAT length 4294967296 is beyond the 4 GiB a TAB can address");
}

}  // namespace

}  // namespace dattab_test
