#pragma once
// The first game's corner table: for every combination of four corner terrain classes (0..6), the
// tiles of the built-in tile list that fit, each with one of eight orientations. The world keeps one
// 16-bit word per combination (tile in the low byte, orientation bits in the high byte); the
// importer's terrain generator uses the full rows.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ruv::sim {

inline constexpr int kCornerClasses = 7;
inline constexpr int kCornerRows = 2401;  // 7^4
inline constexpr int kCornerMaxMatches = 12;
inline constexpr uint8_t kNoCornerClass = 255;  // an item byte of a tile slot without description

// A tile description: the classes at its four corners.
using CornerItem = std::array<uint8_t, 4>;

// One row: up to 12 (item, orientation code) matches in the order found.
struct CornerRow {
  std::array<uint8_t, kCornerMaxMatches> items{};
  std::array<uint8_t, kCornerMaxMatches> codes{};  // 0x00 .. 0x70
  uint8_t count = 0;
  bool operator==(const CornerRow&) const = default;
};
static_assert(sizeof(CornerRow) == 25);

// Row index of corner classes (a, b, c, d).
constexpr int corner_index(int a, int b, int c, int d) { return a * 343 + b * 49 + c * 7 + d; }

// The built-in list of 148 tile items.
std::span<const CornerItem> vn1_corner_items();

// The 2401 rows built from `items`, which keep to the bytes 0..6 and 255.
std::vector<CornerRow> build_vn1_corner_table(std::span<const CornerItem> items);
std::vector<CornerRow> vn1_corner_table_builtin();

// One word per row: (first match's code << 8) | its item, or 1 for a row without match.
std::vector<uint16_t> corner_flags_of(std::span<const CornerRow> rows);
// The words of the built-in table (the world's `retile`).
std::vector<uint16_t> vn1_corner_flags();

}  // namespace ruv::sim
