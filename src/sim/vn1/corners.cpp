/*
 * Turns a short list of tile descriptions into a lookup table with one row per combination of four
 * corner classes. The item list is unpacked from digit strings at compile time, the table builder
 * files each item under the eight orders of its corners, and the flag words keep just the first
 * match of a row. Item order and the order of the eight steps therefore both decide which tile a
 * word names.
 */
#include "sim/vn1/corners.hpp"

#include <iterator>

#include "platform/result.hpp"

namespace ruv::sim {

namespace {

// Items 35..147 written as their four corner classes.
constexpr const char* kDescribedItems[] = {
    "6014", "1100", "1000", "1010", "0111", "6644", "6464", "6466", "4644", "4400",  // 35-44
    "4000", "0444", "0404", "1333", "1313", "3111", "1133", "5111", "1155", "1515",  // 45-54
    "1555", "2525", "5222", "2555", "5522", "4433", "4333", "3434", "3444", "4555",  // 55-64
    "5444", "5454", "4455", "1212", "2111", "1222", "1122", "4111", "1414", "1444",  // 65-74
    "1144", "1611", "6611", "6161", "6166", "6600", "6060", "6066", "0600", "2151",  // 75-84
    "1152", "5152", "2125", "2215", "5512", "3341", "4341", "1143", "1443", "3431",  // 85-94
    "1314", "1646", "1614", "1664", "1464", "1641", "1644", "6404", "0466", "0406",  // 95-104
    "0046", "0644", "6064", "6061", "1060", "1600", "1660", "1610", "1106", "1040",  // 105-114
    "1404", "1400", "1140", "4104", "1410", "1554", "4541", "1145", "1545", "1415",  // 115-124
    "1445", "1604", "6104", "6655", "6565", "6566", "5655", "6633", "6363", "6366",  // 125-134
    "3633", "1556", "6561", "1165", "1565", "1615", "1665", "1336", "6361", "1163",  // 135-144
    "1363", "1613", "1663",                                                          // 145-147
};
// 35 + 113 = 148, so the strings fill the array exactly. With one string fewer, the last item
// would stay zeroed and read as a tile with class 0 at all corners.
static_assert(std::size(kDescribedItems) == 113);

constexpr std::array<CornerItem, 148> make_items() {
  std::array<CornerItem, 148> items{};
  for (uint8_t v = 0; v < 7; ++v) items[v] = {v, v, v, v};
  // Slots 7..34 need the explicit 255 mark, because a zeroed item is a valid description.
  for (size_t k = 7; k < 35; ++k) items[k] = {kNoCornerClass, kNoCornerClass, kNoCornerClass, kNoCornerClass};
  for (size_t k = 0; k < std::size(kDescribedItems); ++k)
    for (size_t c = 0; c < 4; ++c) items[35 + k][c] = static_cast<uint8_t>(kDescribedItems[k][c] - '0');
  return items;
}

constexpr std::array<CornerItem, 148> kItems = make_items();

}  // namespace

std::span<const CornerItem> vn1_corner_items() { return kItems; }

std::vector<CornerRow> build_vn1_corner_table(std::span<const CornerItem> items) {
  std::vector<CornerRow> rows(kCornerRows);
  for (size_t k = 0; k < items.size(); ++k) {
    const CornerItem& it = items[k];
    if (it[0] == kNoCornerClass || it[1] == kNoCornerClass || it[2] == kNoCornerClass || it[3] == kNoCornerClass)
      continue;
    // Classes up to 6 keep the index inside the table: 6 * 343 + 6 * 49 + 6 * 7 + 6 = 2400, the
    // last row.
    for (uint8_t c : it) RUV_ASSERT(c < kCornerClasses);
    const int c0 = it[0], c1 = it[1], c2 = it[2], c3 = it[3];
    // The eight corner orders, in the order they are tried, with their orientation codes.
    const struct {
      int index;
      uint8_t code;
    } steps[8] = {
        {corner_index(c0, c1, c2, c3), 0x00}, {corner_index(c1, c0, c3, c2), 0x10},
        {corner_index(c2, c3, c0, c1), 0x30}, {corner_index(c3, c2, c1, c0), 0x20},
        {corner_index(c1, c2, c3, c0), 0x60}, {corner_index(c2, c1, c0, c3), 0x70},
        {corner_index(c3, c0, c1, c2), 0x50}, {corner_index(c0, c3, c2, c1), 0x40},
    };
    // Symmetric items meet the same row more than once and the repeats are kept: item 3 has four
    // equal corners, so it takes eight of the twelve places in row 1200.
    for (const auto& step : steps) {
      CornerRow& row = rows[static_cast<size_t>(step.index)];
      if (row.count >= kCornerMaxMatches) continue;  // a full row takes no more matches
      row.items[row.count] = static_cast<uint8_t>(k);
      row.codes[row.count] = step.code;
      ++row.count;
    }
  }
  return rows;
}

std::vector<CornerRow> vn1_corner_table_builtin() { return build_vn1_corner_table(kItems); }

std::vector<uint16_t> corner_flags_of(std::span<const CornerRow> rows) {
  std::vector<uint16_t> words;
  words.reserve(rows.size());
  // Item 35 (6, 0, 1, 4) under code 0x10 lands in row 323 and gives the word 0x1023.
  for (const CornerRow& row : rows)
    words.push_back(row.count == 0 ? uint16_t{1} : static_cast<uint16_t>((row.codes[0] << 8) | row.items[0]));
  return words;
}

std::vector<uint16_t> vn1_corner_flags() { return corner_flags_of(vn1_corner_table_builtin()); }

}  // namespace ruv::sim
