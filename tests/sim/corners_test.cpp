#include "sim/vn1/corners.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace corners_test {

namespace {

using namespace ruv::sim;

TEST(SimCorners, BuiltInTableFigures) {
  const auto rows = vn1_corner_table_builtin();
  ASSERT_EQ(rows.size(), 2401u);
  const auto words = vn1_corner_flags();
  ASSERT_EQ(words.size(), 2401u);
  // 1850 empty rows have the word 1; so has row 400, whose first match is item 1 unturned.
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const CornerRow& r) { return r.count == 0; }), 1850);
  EXPECT_EQ(std::count(words.begin(), words.end(), 1), 1851);
  EXPECT_EQ(words[400], 1);
  size_t most = 0;
  for (const CornerRow& row : rows) most = std::max<size_t>(most, row.count);
  EXPECT_EQ(most, 8u);
  EXPECT_EQ(words[0], 0x0000);
  EXPECT_EQ(words[2400], 0x0006);

  struct Case {
    int a, b, c, d;
    uint16_t word;
  };
  const Case cases[] = {
      {1, 1, 0, 0, 0x0024},  // item 36 at steps 1 and 2
      {0, 0, 1, 1, 0x3024},  // item 36 at steps 3 and 4
      {6, 0, 1, 4, 0x0023},  // item 35 at step 1 only
      {0, 1, 4, 6, 0x6023},  // item 35 at step 5
  };
  for (const Case& c : cases) {
    const int index = corner_index(c.a, c.b, c.c, c.d);
    EXPECT_EQ(words[static_cast<size_t>(index)], c.word) << index;
  }
  EXPECT_EQ(corner_index(1, 1, 0, 0), 392);
  EXPECT_EQ(corner_index(0, 1, 4, 6), 83);
  const CornerRow& r392 = rows[392];
  EXPECT_EQ(r392.count, 2);
  EXPECT_EQ(r392.items[1], 36);
  EXPECT_EQ(r392.codes[1], 0x10);
  EXPECT_EQ(rows[2069].count, 1);

  // A uniform item fills its row with one match per orientation.
  const CornerRow& uniform = rows[400];
  EXPECT_EQ(uniform.count, 8);
  const uint8_t codes[] = {0x00, 0x10, 0x30, 0x20, 0x60, 0x70, 0x50, 0x40};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(uniform.items[static_cast<size_t>(i)], 1);
    EXPECT_EQ(uniform.codes[static_cast<size_t>(i)], codes[i]);
  }
}

TEST(SimCorners, EmptyListsFullRowsAndSkippedItems) {
  const auto empty = build_vn1_corner_table({});
  EXPECT_EQ(empty, std::vector<CornerRow>(2401));
  EXPECT_EQ(corner_flags_of(empty), std::vector<uint16_t>(2401, 1));

  // Three uniform items of class 2 give 24 matches for row 800: the first 12 are kept.
  const CornerItem items[] = {{255, 255, 255, 255}, {2, 2, 2, 2}, {2, 2, 2, 255}, {2, 2, 2, 2}, {2, 2, 2, 2}};
  const auto rows = build_vn1_corner_table(items);
  const CornerRow& row = rows[static_cast<size_t>(corner_index(2, 2, 2, 2))];
  EXPECT_EQ(row.count, 12);
  EXPECT_EQ(row.items[7], 1);
  EXPECT_EQ(row.items[8], 3);
  EXPECT_EQ(row.items[11], 3);
  EXPECT_EQ(row.codes[11], 0x20);
  size_t matches = 0;
  for (const CornerRow& r : rows) matches += r.count;
  EXPECT_EQ(matches, 12u) << "items with a 255 byte leave no trace";
  EXPECT_EQ(corner_flags_of(rows)[800], 0x0001);  // item 1, orientation 0
}

}  // namespace

}  // namespace corners_test
