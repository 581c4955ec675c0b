/*
 * Assembles small LE executables and level lists in memory. The writers all end in put_bytes,
 * which grows the buffer on demand, so callers may write at offsets beyond the current end.
 * le_file lays down the headers, put_arena_table and level_list add the names, and
 * name_table_executable joins them into one file.
 */
#include "support/exe_names.hpp"

#include <algorithm>

namespace ruv::test {

namespace {

// Printable filler without digits, ". " or NUL bytes.
uint8_t filler_byte(size_t i) { return static_cast<uint8_t>('a' + (i * 7) % 26); }

}  // namespace

// Filler depends on the byte's index alone, so grown parts match those le_file made. Even an empty
// `bytes` grows the file up to `at`. `bytes` must not point into `file`, since growing may move
// its storage.
void put_bytes(std::vector<uint8_t>& file, size_t at, std::span<const uint8_t> bytes) {
  const size_t end = at + bytes.size();
  for (size_t i = file.size(); i < end; ++i) file.push_back(filler_byte(i));
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

void put_text(std::vector<uint8_t>& file, size_t at, std::string_view text) {
  put_bytes(file, at, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void put_u32(std::vector<uint8_t>& file, size_t at, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 24)};
  put_bytes(file, at, b);
}

std::vector<uint8_t> le_file(const LeLayout& layout, size_t size) {
  std::vector<uint8_t> file;
  file.reserve(size);
  for (size_t i = 0; i < size; ++i) file.push_back(filler_byte(i));
  put_text(file, 0, "MZ");
  put_u32(file, 60, layout.header);
  const size_t h = layout.header;
  const std::vector<uint8_t> zeros(132, 0);
  // The 132 zeros reach just past the field at +128 and must come before the fields are written. A
  // header below offset 64 would wipe the pointer stored at 60.
  put_bytes(file, h, zeros);
  put_text(file, h, "LE");
  put_u32(file, h + 40, layout.page_size);
  put_u32(file, h + 64, layout.object_table);
  put_u32(file, h + 68, static_cast<uint32_t>(layout.objects.size()));
  put_u32(file, h + 128, layout.data_pages);
  for (size_t k = 0; k < layout.objects.size(); ++k) {
    const size_t entry = h + layout.object_table + 24 * k;
    const std::vector<uint8_t> blank(24, 0);
    put_bytes(file, entry, blank);
    put_u32(file, entry + 0, layout.page_size);
    put_u32(file, entry + 4, layout.objects[k].base);
    put_u32(file, entry + 12, layout.objects[k].first_page);
    put_u32(file, entry + 16, 1);
  }
  return file;
}

uint64_t le_object_data(const LeLayout& layout, size_t k) {
  // Object 1 of the default layout starts on page 2, so its data is at 0x1000 + 4096 = 0x2000. A
  // first page of 0 would wrap in 32 bits.
  return layout.data_pages + uint64_t{layout.objects[k].first_page - 1} * layout.page_size;
}

void put_arena_table(std::vector<uint8_t>& file, uint64_t data, const std::vector<std::string>& names) {
  constexpr uint64_t kTable = 0x9A84;
  // Stored offsets count from `data`, not from the file's start. With three names the first lies
  // at 0x9A84 + 12 = 0x9A90; a seven-letter name puts the second at 0x9A98.
  uint64_t name_at = kTable + 4 * names.size();
  for (size_t i = 0; i < names.size(); ++i) {
    put_u32(file, data + kTable + 4 * i, static_cast<uint32_t>(name_at));
    put_text(file, data + name_at, names[i]);
    put_bytes(file, data + name_at + names[i].size(), std::vector<uint8_t>{0});
    name_at += names[i].size() + 1;
  }
}

std::vector<std::string> invented_names(std::string_view stem, uint32_t count) {
  std::vector<std::string> names;
  for (uint32_t i = 1; i <= count; ++i) names.push_back(std::string(stem) + " " + std::to_string(i));
  return names;
}

std::vector<uint8_t> level_list(const std::vector<std::string>& names, const std::vector<uint32_t>& distances) {
  std::vector<uint8_t> out;
  // The explicit length keeps the NUL, which a view made from the bare literal would drop.
  put_text(out, 0, std::string_view("Text Omitted\0", 13));
  size_t at = 0;  // the place the next entry's distance counts from
  for (size_t i = 0; i < names.size(); ++i) {
    const uint32_t least = i == 0 ? 13 : 1;
    // Given distances are used unchecked: less than 13 for the first entry overlaps the marker,
    // and 0 later overwrites the previous NUL. By default "1. A" fills 13 to 16, its NUL is at 17
    // and entry 2 begins at 18.
    const size_t prefix_at = at + (i < distances.size() ? distances[i] : least);
    const std::string entry = std::to_string(i + 1) + ". " + names[i];
    put_text(out, prefix_at, entry);
    put_bytes(out, prefix_at + entry.size(), std::vector<uint8_t>{0});
    at = prefix_at + entry.size();
  }
  return out;
}

std::vector<uint8_t> name_table_executable(const std::vector<std::string>& arena, const std::vector<std::string>& levels) {
  const LeLayout layout;
  std::vector<uint8_t> file = le_file(layout, 0x2000);
  put_arena_table(file, le_object_data(layout, 1), arena);
  const std::vector<uint8_t> list = level_list(levels);
  // Sixteen filler bytes separate the list from whatever the arena table grew the file to.
  put_bytes(file, file.size() + 16, list);
  return file;
}

}  // namespace ruv::test
