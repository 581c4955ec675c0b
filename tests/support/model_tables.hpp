#pragma once
// Synthetic model tables and executables holding them, made at test time. A table satisfies every
// check of sim/engine/model_tables.hpp (the known first rows, every known key or sprite number, the
// second game's telling rows, an all-zero last row); its other values are invented from a seed.
// No byte comes from an original program.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ruv::test {

// 286 rows of 8 bytes. Row r (8 <= r < 285) has half-width 100 + (7r + seed) mod 400 and
// half-height 50 + (13r + seed) mod 900, except row 177: (369, 400).
std::vector<uint8_t> synthetic_vn1_model_table(uint8_t seed = 0);
// 347 rows of 14 bytes. Rows that are neither first rows nor telling rows have the extent pair
// (0, 50 * (1 + (r + seed) mod 24)).
std::vector<uint8_t> synthetic_vn2_model_table(uint8_t seed = 0);

// The row's u16 word `word` (little-endian) set to `value`.
void set_model_word(std::vector<uint8_t>& table, size_t row_bytes, size_t row, size_t word, uint16_t value);
uint16_t model_word(std::span<const uint8_t> table, size_t row_bytes, size_t row, size_t word);

// A linear executable of `le_file`'s default layout (page size 4096, data pages at 0x1000, two
// objects with bases 0x10000 and 0x90000, first pages 1 and 2), and
// `payload` at `offset` of the second object's data (file offset 0x2000 + offset), followed by
// 300 bytes of filler.
std::vector<uint8_t> le_executable(std::span<const uint8_t> payload, size_t offset);
// `size` bytes of filler (no byte pattern of a table) with `payload` at `offset`.
std::vector<uint8_t> plain_executable(std::span<const uint8_t> payload, size_t offset, size_t size);

}  // namespace ruv::test
