#pragma once
// Name tables that exist only inside the first game's executables (VASKEL.EXE, UMBRIN.EXE): the
// arena names, found through the LE structure at a fixed place of the object loaded at 0x90000,
// and the level names, a numbered list after the first "Text Omitted" marker. A table is taken
// whole or not at all; any malformed, short or foreign file simply has none. Every offset taken
// from the file is checked against its length (in 64 bits) before it is used.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ruv::import {

// The LE fields the arena lookup uses, all from the file.
struct LeFields {
  uint64_t page_size = 0;     // LE header + 40
  uint64_t object_table = 0;  // file offset: LE header + its value at + 64
  uint64_t object_count = 0;  // LE header + 68
  uint64_t data_pages = 0;    // LE header + 128, from the start of the file
};

// The fields of the LE header that offset 60 points at, or none when the file is not an LE file
// long enough to hold them.
std::optional<LeFields> read_le_fields(std::span<const uint8_t> exe);

// The file offset of the data of the first object whose relocation base is `base` and whose
// first-page index is not 0: data pages + (first page - 1) x page size. Object entries whose
// fields lie past the end of the file are passed over. None when no entry matches.
std::optional<uint64_t> find_le_object_data(std::span<const uint8_t> exe, const LeFields& le, uint32_t base);

// Where the arena table lies in the object loaded at 0x90000.
inline constexpr uint32_t kArenaObjectBase = 0x90000;
inline constexpr uint64_t kArenaTableOffset = 0x9A84;
// The longest name of either table, in bytes.
inline constexpr uint64_t kMaxExeNameBytes = 32;
// Names in each level list.
inline constexpr uint32_t kLevelNameCount = 50;

// `count` arena names: 32-bit offsets (from the object's data) at kArenaTableOffset, each naming
// a NUL-terminated printable ASCII name of 1 to 32 bytes.
std::optional<std::vector<std::string>> find_arena_names(std::span<const uint8_t> exe, uint32_t count);

// The 50 level names after the first "Text Omitted\0": entries "1. " … "50. ", each prefix at
// most 64 bytes after the previous name's NUL (the first after the marker's first byte), each
// name printable ASCII of 1 to 32 bytes ending at a NUL.
std::optional<std::vector<std::string>> find_level_names(std::span<const uint8_t> exe);

}  // namespace ruv::import
