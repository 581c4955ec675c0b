/*
 * Makes model tables with the keys the simulation knows and otherwise invented numbers, and embeds
 * them in made-up executables for tests that look for a table in one. Each table starts with fixed
 * leading rows, then lists the keys those rows lack, then cycles through all keys until one row is
 * left, which stays zero. The seed changes the invented numbers but not the keys. The two
 * executable builders place any payload at a chosen offset, in an LE file or in plain filler.
 */
#include "support/model_tables.hpp"

#include <algorithm>

#include "sim/engine/model_tables.hpp"
#include "support/exe_names.hpp"

namespace ruv::test {

namespace {

using namespace ruv::sim;

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Printable filler without the byte 0x08 that every table begins with.
void fill(std::vector<uint8_t>& b, size_t from, size_t to, uint8_t seed) {
  for (size_t i = from; i < to; ++i) b[i] = static_cast<uint8_t>(0x20 + (i * 37 + seed) % 0x5F);
}

}  // namespace

// Words are little-endian and counted from the start of the row: with 14-byte rows, word 3 of row
// 2 is at byte 2 * 14 + 6 = 34. Nothing checks the range, so row and word must lie inside the
// table.
void set_model_word(std::vector<uint8_t>& table, size_t row_bytes, size_t row, size_t word, uint16_t value) {
  put16(table, row * row_bytes + 2 * word, value);
}

uint16_t model_word(std::span<const uint8_t> table, size_t row_bytes, size_t row, size_t word) {
  const size_t at = row * row_bytes + 2 * word;
  return static_cast<uint16_t>(table[at] | (table[at + 1] << 8));
}

std::vector<uint8_t> synthetic_vn1_model_table(uint8_t seed) {
  std::vector<uint8_t> t(kVn1ModelTableBytes, 0);
  const auto row = [&](size_t r, uint16_t sprite, uint16_t w, uint16_t h, uint8_t draw) {
    set_model_word(t, kVn1ModelRowBytes, r, 0, sprite);
    set_model_word(t, kVn1ModelRowBytes, r, 1, w);
    set_model_word(t, kVn1ModelRowBytes, r, 2, h);
    // Packs two values in one word, the draw type in the high byte and a row-dependent filler in
    // the low one: draw type 20 in row 0 with seed 5 gives 0x1405.
    set_model_word(t, kVn1ModelRowBytes, r, 3, static_cast<uint16_t>((draw << 8) | ((r + seed) & 0xFF)));
  };
  // The first rows and their draw types.
  const struct {
    uint16_t sprite, w, h;
    uint8_t draw;
  } lead[] = {{8, 161, 250, 20},  {11, 166, 250, 20}, {46, 179, 150, 17}, {38, 151, 150, 17},
              {38, 151, 150, 17}, {38, 151, 150, 17}, {38, 151, 150, 17}, {94, 250, 250, 36}};
  for (size_t r = 0; r < 8; ++r) row(r, lead[r].sprite, lead[r].w, lead[r].h, lead[r].draw);
  // The other keys once each, then all keys again in turn; row 285 stays zero.
  std::vector<Vn1ModelKey> keys;
  for (const Vn1ModelKey& k : vn1_model_keys()) {
    // A key counts as present only if both sprite and draw type match, so a leading sprite with
    // another draw type still gets its own row.
    const bool in_lead = std::any_of(std::begin(lead), std::end(lead), [&](const auto& l) {
      return l.sprite == k.sprite && l.draw == k.draw_type;
    });
    if (!in_lead) keys.push_back(k);
  }
  const std::span<const Vn1ModelKey> all = vn1_model_keys();
  for (size_t r = 8; r + 1 < kVn1SpriteRows; ++r) {
    const size_t i = r - 8;
    // The first pass ensures that every key occurs at least once; after that the index restarts at
    // 0 in the full list, leading keys included.
    const Vn1ModelKey k = i < keys.size() ? keys[i] : all[(i - keys.size()) % all.size()];
    // Row 8 with seed 0 gets 100 + 56 = 156 wide and 50 + 104 = 154 high. Widths stay in 100..499
    // and heights in 50..949.
    uint16_t w = static_cast<uint16_t>(100 + (7 * r + seed) % 400);
    uint16_t h = static_cast<uint16_t>(50 + (13 * r + seed) % 900);
    if (r == 177) w = 369, h = 400;  // the castle row
    row(r, k.sprite, w, h, k.draw_type);
  }
  return t;
}

std::vector<uint8_t> synthetic_vn2_model_table(uint8_t seed) {
  std::vector<uint8_t> t(kVn2ModelTableBytes, 0);
  const auto row = [&](size_t r, uint16_t sprite, uint16_t second) {
    set_model_word(t, kVn2ModelRowBytes, r, 0, sprite);
    set_model_word(t, kVn2ModelRowBytes, r, 1, static_cast<uint16_t>(r));
    set_model_word(t, kVn2ModelRowBytes, r, 2, seed);
    set_model_word(t, kVn2ModelRowBytes, r, 3, 0);
    set_model_word(t, kVn2ModelRowBytes, r, 4, second);
    set_model_word(t, kVn2ModelRowBytes, r, 5, static_cast<uint16_t>(3 * r));
  };
  const struct {
    uint16_t sprite, second;
  } lead[] = {{8, 250}, {11, 250}, {0, 150}, {14, 150}, {14, 150}, {14, 150},
              {14, 150}, {38, 250}, {60, 150}, {63, 50}, {63, 100}, {63, 150}};
  for (size_t r = 0; r < 12; ++r) row(r, lead[r].sprite, lead[r].second);
  std::vector<uint16_t> numbers;
  // Here the sprite number alone is the key, so one leading row is enough to leave it out.
  for (const uint16_t s : vn2_model_sprites()) {
    if (std::none_of(std::begin(lead), std::end(lead), [&](const auto& l) { return l.sprite == s; })) {
      numbers.push_back(s);
    }
  }
  const std::span<const uint16_t> all = vn2_model_sprites();
  const uint16_t heights[] = {50, 150, 300, 450, 600, 700, 800, 950};
  for (size_t r = 12; r + 1 < kVn2SpriteRows; ++r) {
    const size_t i = r - 12;
    const uint16_t sprite = i < numbers.size() ? numbers[i] : all[(i - numbers.size()) % all.size()];
    // Gives multiples of 50 from 50 to 1200: row 12 with seed 0 gets 50 * 13 = 650. The lines
    // below replace it for certain rows whatever the seed, so they have to come after it.
    uint16_t second = static_cast<uint16_t>(50 * (1 + (r + seed) % 24));
    if (r == 35) second = 800;
    if (r == 207) second = 1500;
    // Eight rows for eight heights: row 228 takes 50, row 230 takes 300 and row 235 takes 950.
    if (r >= 228 && r <= 235) second = heights[r - 228];
    if (r >= 341) second = 1200;
    row(r, sprite, second);
  }
  return t;
}

std::vector<uint8_t> le_executable(std::span<const uint8_t> payload, size_t offset) {
  const LeLayout layout;
  const uint64_t data = le_object_data(layout, 1);
  // The offset counts from the start of the object's data, not of the file. The file is made long
  // enough for the payload and 300 bytes after it.
  std::vector<uint8_t> b = le_file(layout, data + offset + payload.size() + 300);
  put_bytes(b, data + offset, payload);
  return b;
}

std::vector<uint8_t> plain_executable(std::span<const uint8_t> payload, size_t offset, size_t size) {
  // The size is a minimum: a 50-byte payload at offset 100 makes 150 bytes even if 120 were asked
  // for. The filler goes in first because it covers the whole buffer and would overwrite the
  // payload.
  std::vector<uint8_t> b(std::max(size, offset + payload.size()));
  fill(b, 0, b.size(), 5);
  std::copy(payload.begin(), payload.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
  return b;
}

}  // namespace ruv::test
