/*
 * Reads two lists of names from the bytes of an executable. find_arena_names follows the file's
 * structure: read_le_fields gives the header values, find_le_object_data turns them into a file
 * offset, and a table there points at the strings. find_level_names ignores that structure and
 * searches for text, moving a cursor from one numbered entry to the next. Both hold each name to
 * printable_name and give up at the first entry that fails, so a caller never gets a partial list.
 */
#include "import/exe_names.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace ruv::import {

namespace {

// True when `len` bytes at `at` lie within a file of `size` bytes.
bool within(uint64_t size, uint64_t at, uint64_t len) { return at <= size && len <= size - at; }

// Checks nothing itself: the caller must know that four bytes exist at `at`.
uint32_t u32_at(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

bool printable_name(std::span<const uint8_t> name) {
  if (name.empty() || name.size() > kMaxExeNameBytes) return false;
  return std::all_of(name.begin(), name.end(), [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

std::string exe_text(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// The first position at or after `from` where `needle` begins, looking no further than `last`
// for its start.
std::optional<uint64_t> find_bytes(std::span<const uint8_t> hay, std::string_view needle, uint64_t from,
                                   uint64_t last) {
  const uint64_t size = hay.size();
  if (needle.size() > size) return std::nullopt;
  // The needle is known to fit, so the subtraction cannot wrap, and the cap keeps memcmp inside
  // hay. The needle must not be empty, because its first byte is read below.
  const uint64_t end = std::min(last, size - needle.size());
  for (uint64_t at = from; at <= end; ++at) {
    if (hay[at] == static_cast<uint8_t>(needle[0]) && std::memcmp(hay.data() + at, needle.data(), needle.size()) == 0) {
      return at;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<LeFields> read_le_fields(std::span<const uint8_t> exe) {
  const uint64_t size = exe.size();
  // The header offset is the four bytes at 60, so 64 is the least length that holds it.
  if (size < 64) return std::nullopt;
  const uint64_t header = u32_at(exe, 60);
  if (!within(size, header, 2) || exe[header] != 'L' || exe[header + 1] != 'E') return std::nullopt;
  // 132 is the end of the last field read below, the four bytes at 128.
  if (!within(size, header, 132)) return std::nullopt;
  LeFields le;
  le.page_size = u32_at(exe, header + 40);
  le.object_table = header + u32_at(exe, header + 64);
  le.object_count = u32_at(exe, header + 68);
  le.data_pages = u32_at(exe, header + 128);
  return le;
}

std::optional<uint64_t> find_le_object_data(std::span<const uint8_t> exe, const LeFields& le, uint32_t base) {
  const uint64_t size = exe.size();
  for (uint64_t k = 0; k < le.object_count; ++k) {
    // Entries lie 24 bytes apart, but only the first 16 bytes of each are needed, so a last entry
    // cut short after those still counts.
    const uint64_t entry = le.object_table + 24 * k;
    // Entries only move further out: once one lies past the end, all the rest do too.
    if (!within(size, entry, 16)) break;
    const uint32_t first_page = u32_at(exe, entry + 12);
    // Pages are numbered from 1. Skipping 0 here keeps first_page - 1 below from wrapping to the
    // largest 32-bit value.
    if (u32_at(exe, entry + 4) != base || first_page == 0) continue;
    // Both factors are below 2^32, so the sum stays within 64 bits.
    return le.data_pages + uint64_t{first_page - 1} * le.page_size;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> find_arena_names(std::span<const uint8_t> exe, uint32_t count) {
  const std::optional<LeFields> le = read_le_fields(exe);
  if (!le) return std::nullopt;
  const std::optional<uint64_t> data = find_le_object_data(exe, *le, kArenaObjectBase);
  if (!data) return std::nullopt;
  const uint64_t size = exe.size();
  // The lookup does not compare its result with the file length. Bounding it here also keeps the
  // sums below from wrapping.
  if (*data > size) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t slot = *data + kArenaTableOffset + 4 * i;
    if (!within(size, slot, 4)) return std::nullopt;
    const uint64_t start = *data + u32_at(exe, slot);
    if (start > size) return std::nullopt;
    // One byte more than the longest name, so the NUL after a name of exactly 32 bytes is still
    // found. Near the end of the file the reach shrinks; when start equals size it is 0 and no NUL
    // is found.
    const uint64_t reach = std::min<uint64_t>(kMaxExeNameBytes + 1, size - start);
    const uint8_t* first = exe.data() + start;
    const void* nul = std::memchr(first, 0, reach);
    if (nul == nullptr) return std::nullopt;
    const std::span<const uint8_t> name(first, static_cast<const uint8_t*>(nul));
    if (!printable_name(name)) return std::nullopt;
    names.push_back(exe_text(name));
  }
  return names;
}

std::optional<std::vector<std::string>> find_level_names(std::span<const uint8_t> exe) {
  // The length 13 is given so that the NUL after the 12 characters belongs to the marker; without
  // it the view would end before that NUL.
  constexpr std::string_view kMarker("Text Omitted\0", 13);
  constexpr uint64_t kMaxGap = 64;
  const uint64_t size = exe.size();
  if (size < kMarker.size()) return std::nullopt;
  const std::optional<uint64_t> marker = find_bytes(exe, kMarker, 0, size);
  if (!marker) return std::nullopt;
  uint64_t at = *marker;
  std::vector<std::string> names;
  names.reserve(kLevelNameCount);
  for (uint32_t n = 1; n <= kLevelNameCount; ++n) {
    const std::string prefix = std::to_string(n) + ". ";
    const std::optional<uint64_t> found = find_bytes(exe, prefix, at, at + kMaxGap);
    if (!found) return std::nullopt;
    const uint64_t start = *found + prefix.size();
    if (start >= size) return std::nullopt;
    // A NUL further out than the longest name ends no acceptable name.
    const void* nul = std::memchr(exe.data() + start, 0, std::min<uint64_t>(kMaxExeNameBytes + 1, size - start));
    if (nul == nullptr) return std::nullopt;
    const uint64_t end = static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - exe.data());
    const std::span<const uint8_t> name = exe.subspan(start, end - start);
    if (!printable_name(name)) return std::nullopt;
    names.push_back(exe_text(name));
    // Going on from the NUL keeps digits inside the name just read from being taken for the next
    // prefix.
    at = end;
  }
  return names;
}

}  // namespace ruv::import
