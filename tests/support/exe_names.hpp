#pragma once
// Executables for the name-table tests, made at test time: an LE file (an MZ stub whose offset
// 60 points at an LE header, an object table and data pages) with an arena-name table at its
// fixed place, and numbered level lists after the "Text Omitted" marker. The names are invented
// by the tests; no byte comes from an original program.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ruv::test {

struct LeObject {
  uint32_t base = 0;        // relocation base address
  uint32_t first_page = 0;  // index of its first page, counted from 1
};

// Where the LE structure lies (offsets in bytes) and its objects.
struct LeLayout {
  uint32_t header = 0x80;         // file offset of the LE header (the value at offset 60)
  uint32_t object_table = 0x100;  // from the LE header
  uint32_t page_size = 4096;
  uint32_t data_pages = 0x1000;   // file offset of the first data page
  std::vector<LeObject> objects{{0x10000, 1}, {0x90000, 2}};
};

// `size` bytes: the MZ stub, the LE header and its object table, printable filler elsewhere.
std::vector<uint8_t> le_file(const LeLayout& layout, size_t size);
// The file offset of object k's data: data pages + (first page - 1) x page size.
uint64_t le_object_data(const LeLayout& layout, size_t k);

// Copies `bytes` to `at`, growing the file (with filler) when they reach past its end.
void put_bytes(std::vector<uint8_t>& file, size_t at, std::span<const uint8_t> bytes);
void put_text(std::vector<uint8_t>& file, size_t at, std::string_view text);
void put_u32(std::vector<uint8_t>& file, size_t at, uint32_t value);

// The arena table of the object whose data starts at `data`: at data + 0x9A84 one 32-bit offset
// per name, the names (each with its NUL) right after the table.
void put_arena_table(std::vector<uint8_t>& file, uint64_t data, const std::vector<std::string>& names);

// `count` invented names "{stem} {i}" (i from 1).
std::vector<std::string> invented_names(std::string_view stem, uint32_t count);

// "Text Omitted\0", then "{n}. {name}\0" for each name. Entry n's prefix begins distances[n-1]
// bytes after the current place (the marker's first byte for entry 1, the previous name's NUL
// after that); missing distances take the least (13 for the first, 1 for the others). The gaps
// hold filler without digits or NUL bytes.
std::vector<uint8_t> level_list(const std::vector<std::string>& names, const std::vector<uint32_t>& distances = {});

// An LE executable holding both tables: `arena` at its place in the 0x90000 object's data and
// the level list after it.
std::vector<uint8_t> name_table_executable(const std::vector<std::string>& arena, const std::vector<std::string>& levels);

}  // namespace ruv::test
