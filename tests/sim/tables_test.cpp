/*
 * Feeds hand-made byte arrays and rows to the functions that build and install the simulation's
 * baked tables, and pins the resulting entries, the accepted sizes and the refusal texts. The
 * search grid comes first: its builder creates a BakedTables with rings and castle shapes, and the
 * install functions take such an object by value and hand it back with one more member filled.
 * grid_tables supplies the smallest valid starting object for them. Behaviour that depends on an
 * environment variable runs in a child process, where a disabled test reports one line that its
 * parent test compares.
 */
#include "sim/engine/tables.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/child.hpp"

namespace tables_test {

namespace {

using namespace ruv::sim;
using Bytes = std::vector<uint8_t>;

// A search grid whose cells all hold `fill`, with the given (col, row) cells set.
Bytes grid(uint8_t fill, std::initializer_list<std::tuple<int, int, uint8_t>> cells) {
  // The grid is 32 rows of 32 cells stored row by row, so cell (3, 9) is byte 9 * 32 + 3 = 291.
  Bytes g(1024, fill);
  for (auto [col, row, ring] : cells) g[static_cast<size_t>(row * 32 + col)] = ring;
  return g;
}

// One build.tab entry.
void tab_entry(Bytes& tab, uint32_t offset, uint8_t width, uint8_t height) {
  // The offset goes in low byte first, so 7 becomes 7, 0, 0, 0; with width and height the entry is
  // 6 bytes long.
  for (int i = 0; i < 4; ++i) tab.push_back(static_cast<uint8_t>(offset >> (8 * i)));
  tab.push_back(width);
  tab.push_back(height);
}

// A one-row shape stream: count 2, two codes, skip 1, count 1, one code, end.
const Bytes kOneRowShape = {2, 16, 255, 0xFF, 1, 48, 0};

// Smallest input the builder accepts. The filler 40 belongs to no ring, so cell (0, 0) is the lone
// centre, and the 3 x 1 entry matches the shape stream: 2 codes, 1 skipped and 1 code make 3
// columns. The check is an EXPECT because gtest's ASSERT macros return without a value and cannot
// be used in a function that returns one.
BakedTables grid_tables() {
  Bytes tab;
  tab_entry(tab, 0, 3, 1);
  auto r = build_search_grid(grid(40, {{0, 0, 0}}), tab, kOneRowShape);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

TEST(SimTablesSearchGrid, RingsListOffsetsFromTheFirstZeroCellInRowOrder) {
  // The only 0 at (31, 31): offsets run from -31 to 0.
  Bytes tab;
  // An entry without extent reads nothing, so it goes with the empty blob passed below and keeps
  // castle shapes out of this test.
  tab_entry(tab, 0, 0, 0);
  auto corner = build_search_grid(grid(1, {{31, 31, 0}}), tab, {});
  ASSERT_TRUE(corner.ok()) << corner.error().message;
  ASSERT_EQ(corner->rings.size(), 32u);
  EXPECT_EQ(corner->rings[0], (std::vector<RingOffset>{{0, 0}}));
  // The 1024 cells less the centre leave 1023. The scan starts at cell (0, 0), which is (-31, -31)
  // from the centre, and ends its ring 1 entries at (30, 31), which is (-1, 0).
  ASSERT_EQ(corner->rings[1].size(), 1023u);
  EXPECT_EQ(corner->rings[1].front(), (RingOffset{-31, -31}));
  EXPECT_EQ(corner->rings[1].back(), (RingOffset{-1, 0}));

  // Two 0 cells: the first in byte order is the centre; ring 0 lists both.
  auto two = build_search_grid(grid(40, {{5, 2, 0}, {3, 9, 0}, {4, 2, 7}, {6, 20, 31}}), tab, {});
  ASSERT_TRUE(two.ok());
  // The centre is (5, 2) at byte 69, ahead of (3, 9) at byte 291, although its column is larger.
  // The second zero cell is then listed as (3 - 5, 9 - 2) = (-2, 7).
  EXPECT_EQ(two->rings[0], (std::vector<RingOffset>{{0, 0}, {-2, 7}}));
  EXPECT_EQ(two->rings[7], (std::vector<RingOffset>{{-1, 0}}));
  EXPECT_EQ(two->rings[31], (std::vector<RingOffset>{{1, 18}}));
  size_t listed = 0;
  for (const auto& ring : two->rings) listed += ring.size();
  EXPECT_EQ(listed, 4u) << "cells of 32 and above belong to no ring";

  // Nothing below 32 but the centre: one offset in ring 0 and 31 empty rings.
  auto lone = build_search_grid(grid(32, {{10, 10, 0}}), tab, {});
  // The filler 32 is the first value past the last ring, number 31, so this grid tests the limit
  // itself.
  ASSERT_TRUE(lone.ok());
  EXPECT_EQ(lone->rings[0].size(), 1u);
  for (size_t r = 1; r < 32; ++r) EXPECT_TRUE(lone->rings[r].empty());
}

TEST(SimTablesCastleShapes, EntriesAndBlobAreTakenOver) {
  Bytes tab;
  tab_entry(tab, 0, 3, 1);
  tab_entry(tab, 7, 0, 0);  // offset at the end of the blob with no extent: accepted
  // With height 0 there is no row to walk, so a width of 5 passes although the blob's one row has
  // 3 columns.
  tab_entry(tab, 0, 5, 0);
  auto r = build_search_grid(grid(40, {{0, 0, 0}}), tab, kOneRowShape);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->castle_shapes, (std::vector<CastleShapeRow>{{0, 3, 1}, {7, 0, 0}, {0, 5, 0}}));
  EXPECT_EQ(r->shape_blob, kOneRowShape);
  // The builder fills just the rings, the castle shapes and the blob; the other tables stay empty
  // until their installers run.
  EXPECT_TRUE(r->bldgprm.empty());
  EXPECT_TRUE(r->spells.empty());
  EXPECT_TRUE(r->sprite_sizes.empty());
  EXPECT_TRUE(r->vn2_sprite_sizes.empty());
}

// The installers that can refuse their bytes, with the right and the wrong sizes, and the exact
// text of a refusal.
TEST(SimTablesInstallers, RightAndWrongSizes) {
  const Bytes good_grid = grid(40, {{0, 0, 0}});
  Bytes good_tab;
  tab_entry(good_tab, 0, 3, 1);
  Bytes two_rows_tab;
  tab_entry(two_rows_tab, 0, 3, 2);  // a second row the blob does not hold
  // The second entry starts at 7, the blob's length, and differs from the accepted end-of-blob
  // entry of the test above by its width of 1 alone.
  Bytes late_tab;
  tab_entry(late_tab, 0, 3, 1);
  tab_entry(late_tab, 7, 1, 0);
  Bytes long_run_tab;
  tab_entry(long_run_tab, 4, 1, 1);  // count 1 at offset 4, code, then 0: fits
  // Used with two short blobs: in {3, 1, 2} the run promises 3 codes and has 2, and in {1, 9} the
  // run is whole but the closing 0 is absent.
  Bytes cut_run_tab;
  tab_entry(cut_run_tab, 0, 1, 1);

  using Install = std::function<ruv::Result<BakedTables>()>;
  // A callable per case lets one table mix different installers, and grid_tables() is built afresh
  // when the case runs. The lambdas capture the byte arrays above by reference, so those must
  // outlive the loop.
  struct Case {
    const char* what;
    Install install;
    const char* error;  // null: accepted
  };
  // The grids of 1023 and 1025 bytes are filled with 0 and so do have a centre; this leaves the
  // length as the reason for refusal.
  const Case cases[] = {
      {"grid 1024", [&] { return build_search_grid(good_grid, good_tab, kOneRowShape); }, nullptr},
      {"grid 1023", [&] { return build_search_grid(Bytes(1023, 0), good_tab, kOneRowShape); },
       "search grid: expected 1024 bytes, got 1023"},
      {"grid 1025", [&] { return build_search_grid(Bytes(1025, 0), good_tab, kOneRowShape); },
       "search grid: expected 1024 bytes, got 1025"},
      {"grid without 0", [&] { return build_search_grid(Bytes(1024, 1), good_tab, kOneRowShape); },
       "search grid has no ring-0 cell"},
      {"tab 7 bytes", [&] { return build_search_grid(good_grid, Bytes(7, 0), kOneRowShape); },
       "build tab: 7 bytes is not 6-byte entries"},
      {"tab empty", [&] { return build_search_grid(good_grid, {}, {}); }, "build tab: no entries"},
      {"tab offset at end with width", [&] { return build_search_grid(good_grid, late_tab, kOneRowShape); },
       "build tab entry 1 offset 7 past dat"},
      {"tab shape runs past dat", [&] { return build_search_grid(good_grid, two_rows_tab, kOneRowShape); },
       "build tab entry 0 offset 0 runs past dat"},
      {"tab run fits", [&] { return build_search_grid(good_grid, long_run_tab, kOneRowShape); }, nullptr},
      // A second-game level's shapes are byte pairs, not streams: a row running past the blob's end
      // is kept (its castle rules skip it), one starting past the blob is refused as in the first
      // game; an empty table is still refused.
      {"vn2 row running past dat kept",
       [&] { return build_search_grid(good_grid, good_tab, Bytes{1, 9}, GameId::vn2); }, nullptr},
      {"vn2 row starting past dat", [&] { return build_search_grid(good_grid, late_tab, Bytes{1, 9}, GameId::vn2); },
       "build tab entry 1 offset 7 past dat"},
      {"vn2 tab empty", [&] { return build_search_grid(good_grid, {}, {}, GameId::vn2); }, "build tab: no entries"},
      {"tab run cut short", [&] { return build_search_grid(good_grid, cut_run_tab, Bytes{3, 1, 2}); },
       "build tab entry 0 offset 0 runs past dat"},
      {"tab row without end", [&] { return build_search_grid(good_grid, cut_run_tab, Bytes{1, 9}); },
       "build tab entry 0 offset 0 runs past dat"},
      {"spells 2080", [&] { return install_spell_table(grid_tables(), Bytes(2080, 0)); }, nullptr},
      {"spells 2079", [&] { return install_spell_table(grid_tables(), Bytes(2079, 0)); },
       "spells.bin: expected 2080 bytes, got 2079"},
      {"spells 2081", [&] { return install_spell_table(grid_tables(), Bytes(2081, 0)); },
       "spells.bin: expected 2080 bytes, got 2081"},
  };
  for (const Case& c : cases) {
    const auto result = c.install();
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << c.what << ": " << (result.ok() ? "" : result.error().message);
    } else {
      // Must stop the test here, since the next line reads the error of a result that has to be a
      // failure.
      ASSERT_FALSE(result.ok()) << c.what;
      EXPECT_EQ(result.error().message, c.error) << c.what;
    }
  }
}

// Any length is taken: whole 4-byte entries from the start, 1 to 3 trailing bytes ignored; only a
// count of exactly 76 gets the default entry.
TEST(SimTablesBldgprm, EveryLengthIsCutIntoWholeEntries) {
  struct Case {
    size_t bytes;
    size_t entries;
    bool default_entry;
  };
  // 304 to 307 bytes hold 76 whole entries and grow to 77 with the default one, while 308 bytes
  // hold 77 of their own. The count is the same for both, so the last entry has to tell them
  // apart.
  const Case cases[] = {{0, 0, false},   {3, 0, false},    {300, 75, false}, {303, 75, false}, {304, 77, true},
                        {305, 77, true}, {307, 77, true},  {308, 77, false}, {311, 77, false}, {312, 78, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Bytes bytes(c.bytes, 0x11);
    const BakedTables r = install_bldgprm_table(grid_tables(), bytes);
    ASSERT_EQ(r.bldgprm.size(), c.entries);
    // front() and back() are undefined on an empty vector.
    if (c.entries == 0) continue;
    EXPECT_EQ(r.bldgprm.front(), (BldgParam{0x1111, 0x11, 0x11}));
    EXPECT_EQ(r.bldgprm.back() == kDefaultBldgParam, c.default_entry);
  }
  // An earlier table is replaced, not extended.
  BakedTables twice = install_bldgprm_table(grid_tables(), Bytes(8, 0x22));
  // Five bytes make one entry and a dropped byte; appending to the two earlier entries would give
  // three.
  twice = install_bldgprm_table(std::move(twice), Bytes(5, 0x33));
  EXPECT_EQ(twice.bldgprm, (std::vector<BldgParam>{{0x3333, 0x33, 0x33}}));
}

TEST(SimTablesBldgprm, SeventySixEntriesGetTheDefaultEntry) {
  Bytes bytes(304);
  // Counting bytes make positions visible: entry 1 is bytes 4 to 7, a low-byte-first word 0x0504
  // followed by 6 and 7.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  BakedTables r = install_bldgprm_table(grid_tables(), bytes);
  ASSERT_EQ(r.bldgprm.size(), 77u);
  EXPECT_EQ(r.bldgprm[1], (BldgParam{0x0504, 6, 7}));
  EXPECT_EQ(r.bldgprm[76], (BldgParam{0x00AA, 0x63, 0x0D}));
  EXPECT_EQ(r.rings.size(), 32u) << "the other members stay";

  // Four more bytes supply entry 76 from the data. The tables passed in already end with the
  // default entry, so this also shows that it is replaced.
  bytes.resize(308, 0xEE);
  const BakedTables full = install_bldgprm_table(std::move(r), bytes);
  ASSERT_EQ(full.bldgprm.size(), 77u);
  EXPECT_EQ(full.bldgprm[76], (BldgParam{0xEEEE, 0xEE, 0xEE})) << "no default entry";
}

// Widening to uint32_t before shifting keeps a top byte of 0x80 or more from overflowing a signed
// int.
int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

// Builds 26 rows of 80 bytes. The filler r * 3 + i peaks at 75 + 79 = 154, so it never wraps, and
// the same column differs from row to row, which exposes a copy from the wrong row.
Bytes spell_bytes() {
  Bytes bytes(2080);
  for (size_t r = 0; r < 26; ++r) {
    uint8_t* row = bytes.data() + r * 80;
    row[0] = static_cast<uint8_t>(r + 1);
    row[1] = 1;
    for (size_t i = 2; i < 80; ++i) row[i] = static_cast<uint8_t>(r * 3 + i);
  }
  return bytes;
}

TEST(SimTablesSpells, RowsAreCopiedAndTheMagicMineIsPatched) {
  const Bytes bytes = spell_bytes();
  auto r = install_spell_table(grid_tables(), bytes);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->spells.size(), 26u);
  const SpellRecord& first = r->spells[0];
  EXPECT_EQ(first.level_count, 0x0101);
  EXPECT_EQ(first.levels[0][0], bytes[2]);
  // A row is a 2-byte level count and three levels of 26 bytes, so level 1 starts at 2 + 26 = 28
  // and level 2 ends at 2 + 52 + 25 = 79.
  EXPECT_EQ(first.levels[1][0], bytes[28]);
  EXPECT_EQ(first.levels[2][25], bytes[79]);
  // The value word sits 8 bytes into a level: 2 + 26 + 8 = 36 for level 1. Row 22 keeps its file
  // value, which shows that the patch does not spill onto the neighbour.
  EXPECT_EQ(spell_level_value(r->spells[22], 1), le32(bytes.data() + 22 * 80 + 36));
  EXPECT_EQ(spell_level_value(r->spells[23], 0), 50000);
  EXPECT_EQ(spell_level_value(r->spells[23], 1), 70000);
  EXPECT_EQ(spell_level_value(r->spells[23], 2), 90000);
  // Byte 7 of the level is the one directly before the value word.
  EXPECT_EQ(r->spells[23].levels[0][7], bytes[23 * 80 + 9]) << "only the value word changes";
}

TEST(DISABLED_SimTablesChild, SpellDefaults) {
  auto r = install_spell_table(grid_tables(), spell_bytes());
  ruv::test::child_report("mine=" + std::to_string(spell_level_value(r->spells[23], 0)));
}

TEST(SimTablesSpells, RetailKeepsTheFileValues) {
  const Bytes bytes = spell_bytes();
  // Skips 23 rows, the level count and the 8 bytes before the value word of level 0.
  const int32_t file_value = le32(bytes.data() + 23 * 80 + 2 + 8);
  const auto r =
      ruv::test::run_child_test("DISABLED_SimTablesChild.SpellDefaults", {{"RUV_NO_VN2_SPELL_DEFAULTS_PATCH", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "mine=" + std::to_string(file_value) + "\n");
}

// A few model rows.
const Vn1SpriteRow kVn1Rows[] = {{8, 161, 250, 0}, {11, 166, 250, 0}, {2, 255, 255, 0}, {0, 0, 0, 0}};

TEST(SimTablesSprites, FirstGameExtentsAreEmptyWhenTheyMatchTheModelRows) {
  // Sizes reproducing the rows: width = half_width * height / half_height exactly.
  std::vector<SpriteSize> sizes(12);
  // A width is sheet width * half-height / sheet height, here 161 * 250 / 250 = 161, equal to the
  // row's own.
  sizes[8] = {161, 250};
  sizes[11] = {166, 250};
  // Sprite 2 is missing (0 x 0) and scales as 255 x 255; sprite 0 likewise, with half-height 0.
  EXPECT_TRUE(vn1_sprite_sheet_extents(kVn1Rows, sizes).empty());

  sizes[11] = {83, 100};  // 83 * 250 / 100 = 207
  // One differing row is enough to get pairs for the whole list, in row order, with the matching
  // rows included. The division truncates 207.5 to 207.
  const auto pairs = vn1_sprite_sheet_extents(kVn1Rows, sizes);
  EXPECT_EQ(pairs, (std::vector<SpriteExtent>{{161, 250}, {207, 250}, {255, 255}, {0, 0}}));

  // A sprite number beyond the list keeps its half-height and gets an equal half-width.
  const Vn1SpriteRow beyond[] = {{500, 100, 150, 0}};
  EXPECT_EQ(vn1_sprite_sheet_extents(beyond, sizes), (std::vector<SpriteExtent>{{150, 150}}));
  // The quotient saturates at 65535.
  const Vn1SpriteRow wide[] = {{1, 1, 60000, 0}};
  // 60000 * 60000 / 1 is 3,600,000,000, beyond both 16 bits and a signed 32-bit product; the
  // half-height stays as given.
  const SpriteSize wide_sizes[] = {{0, 0}, {60000, 1}};
  EXPECT_EQ(vn1_sprite_sheet_extents(wide, wide_sizes), (std::vector<SpriteExtent>{{65535, 60000}}));
}

TEST(DISABLED_SimTablesChild, SheetExtents) {
  // Sprite 8 would get 10 * 250 / 10 = 250 instead of 161, so these sizes do not match the rows
  // and an empty result must come from the variable.
  const SpriteSize sizes[] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {10, 10}};
  ruv::test::child_report("pairs=" + std::to_string(vn1_sprite_sheet_extents(kVn1Rows, sizes).size()));
}

TEST(SimTablesSprites, RetailSheetExtentsAreAlwaysEmpty) {
  const auto r = ruv::test::run_child_test("DISABLED_SimTablesChild.SheetExtents",
                                           {{"RUV_NO_VN1_SPRITE_SHEET_EXTENTS", "1"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "pairs=0\n");
}

TEST(SimTablesSprites, SecondGameExtentsCompleteTheMissingSide) {
  // A zero side is worked out from the sheet's proportions. The row with both sides set stays as
  // it is, sprite 99 lies beyond the list and gets equal sides, and a row of two zeros stays zero.
  const Vn2SpriteRow rows[] = {{8, 0, 250}, {3, 40, 0}, {3, 40, 90}, {99, 0, 150}, {0, 0, 0}};
  std::vector<SpriteSize> sizes(10);
  sizes[8] = {100, 50};   // f := 100 * 250 / 50 = 500
  sizes[3] = {20, 30};    // g := 40 * 30 / 20 = 60
  const auto pairs = vn2_sprite_extents(rows, sizes);
  EXPECT_EQ(pairs, (std::vector<SpriteExtent>{{500, 250}, {40, 60}, {40, 90}, {150, 150}, {0, 0}}));
  auto tables = install_vn2_sprite_size_table(BakedTables{}, pairs);
  EXPECT_EQ(tables.vn2_sprite_sizes, pairs);
  // The two games' extents are separate members, so installing one must leave the other in place.
  tables = install_sprite_size_table(std::move(tables), {{1, 2}});
  EXPECT_EQ(tables.sprite_sizes, (std::vector<SpriteExtent>{{1, 2}}));
  EXPECT_EQ(tables.vn2_sprite_sizes, pairs);
}

TEST(SimTablesLevelTable, ThingsLandAtSlotPlusOffset) {
  std::vector<LevelThing> things = {
      {.par3 = -1, .slot = 0, .class_ = 3, .model = 4, .x = 10, .y = 11, .dis_id = 1, .swi_sz = 2, .swi_id = 3,
       .parent = 4, .child = 5, .kind = 9},
      {.par3 = std::nullopt, .slot = 2, .class_ = 5, .model = 6},
      {.par3 = 7, .slot = 2, .class_ = 5, .model = 7},  // overwrites the one before
      {.par3 = 1, .slot = 3, .class_ = 9, .model = 9},  // slot + 1 = 4 rows: outside
      {.par3 = 1, .slot = 0xFFFFFFFF, .class_ = 9},     // no wrap into row 0
  };
  // The row is slot + 1 here, so slot 0 lands in row 1 and slot 2 in row 3. Slot 0xFFFFFFFF plus 1
  // would be 0 in 32 bits, which the empty row 0 rules out.
  const auto vn1 = build_level_table(things, 4, 1);
  ASSERT_EQ(vn1.size(), 4u);
  EXPECT_EQ(vn1[0], LevelTableRow{}) << "row 0 stays empty in the first game";
  // A par3 of -1 is stored as 0xFFFF, and kind has no place in the row.
  EXPECT_EQ(vn1[1], (LevelTableRow{3, 4, 10, 11, 1, 2, 3, 4, 5, 0xFFFF}));
  EXPECT_EQ(vn1[3], (LevelTableRow{5, 7, 0, 0, 0, 0, 0, 0, 0, 7}));
  // With offset 0 the slot is the row itself, so slot 3, outside before, now fills the last row.
  const auto vn2 = build_level_table(things, 4, 0);
  EXPECT_EQ(vn2[0].class_, 3);
  EXPECT_EQ(vn2[2].model, 7);
  EXPECT_EQ(vn2[3].class_, 9);
  EXPECT_TRUE(build_level_table(things, 0, 0).empty());
}

}  // namespace

}  // namespace tables_test
