#pragma once
// DAT/TAB archives of the original games: a TAB of offsets into a DAT of members. Either file,
// and any member, may be RNC-packed; offsets refer to the unpacked DAT bytes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "import/rnc.hpp"

namespace ruv::import {

// The TAB's 32-bit little-endian offsets in file order; 1 to 3 trailing bytes are ignored.
std::vector<uint32_t> tab_offsets(std::span<const uint8_t> tab);

// One member: its position in the TAB and where its stored bytes lie in the DAT bytes.
struct DatTabEntry {
  uint64_t index = 0;
  uint32_t offset = 0;
  uint32_t length = 0;

  friend bool operator==(const DatTabEntry&, const DatTabEntry&) = default;
};

// An opened pair: the (unpacked) DAT bytes and one entry per TAB offset, each inside them.
struct DatTabArchive {
  std::vector<uint8_t> dat;
  std::vector<DatTabEntry> entries;
};

enum class DatTabErrorKind : uint8_t {
  bad_tab_length,  // carries the TAB length after unpacking
  bad_offsets,
  decompression,   // carries the RncError of the DAT or the TAB
  dat_too_large,   // an unpacked DAT of 4 GiB or more; carries its length
};

struct DatTabError {
  DatTabErrorKind kind = DatTabErrorKind::bad_offsets;
  uint64_t length = 0;
  RncError rnc;

  friend bool operator==(const DatTabError&, const DatTabError&) = default;
};

// "TAB length {} is not a non-zero multiple of 4", "TAB offsets not monotonic or beyond DAT
// end", "archive decompression: {}", "DAT length {} is beyond the 4 GiB a TAB can address".
std::string to_string(const DatTabError& error);

// The archive, or the first failure: the DAT is unpacked before the TAB, then the TAB length
// and every offset are checked. Offsets may repeat (an empty member); the last member runs
// to the end of the DAT bytes.
struct DatTabOpen {
  bool ok = false;
  DatTabArchive archive;
  DatTabError error;
};
DatTabOpen open_dattab(std::span<const uint8_t> dat, std::span<const uint8_t> tab);

// The member's stored bytes, not unpacked: a view into the archive.
std::span<const uint8_t> entry_bytes(const DatTabArchive& archive, const DatTabEntry& entry);
// The member, RNC-unpacked when its stored bytes are RNC-packed, else a copy.
RncResult<std::vector<uint8_t>> read_entry(const DatTabArchive& archive, const DatTabEntry& entry);

}  // namespace ruv::import
