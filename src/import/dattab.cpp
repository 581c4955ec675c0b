/*
 * Cuts an archive into members by a table of start offsets. open_dattab unpacks both inputs,
 * checks each offset against the unpacked DAT and stores every member as an offset and a length.
 * entry_bytes then gives a view of one member and read_entry an unpacked copy. As the offsets are
 * checked on opening, later reads only assert their bounds.
 */
#include "import/dattab.hpp"

namespace ruv::import {

std::vector<uint32_t> tab_offsets(std::span<const uint8_t> tab) {
  std::vector<uint32_t> offsets(tab.size() / 4);
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint8_t* p = tab.data() + 4 * i;
    // Put together byte by byte, so the host's byte order and alignment do not matter.
    offsets[i] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
                 (static_cast<uint32_t>(p[3]) << 24);
  }
  return offsets;
}

std::string to_string(const DatTabError& error) {
  switch (error.kind) {
    case DatTabErrorKind::bad_tab_length:
      return "TAB length " + std::to_string(error.length) + " is not a non-zero multiple of 4";
    case DatTabErrorKind::bad_offsets:
      return "TAB offsets not monotonic or beyond DAT end";
    case DatTabErrorKind::decompression:
      return "archive decompression: " + to_string(error.rnc);
    case DatTabErrorKind::dat_too_large:
      return "DAT length " + std::to_string(error.length) + " is beyond the 4 GiB a TAB can address";
  }
  return {};
}

namespace {

// The bytes, unpacked when they are RNC-packed.
RncResult<std::vector<uint8_t>> unpacked(std::span<const uint8_t> bytes) {
  if (is_rnc(bytes)) return rnc_unpack(bytes);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

DatTabOpen failed(DatTabErrorKind kind, uint64_t length = 0, RncError rnc = {}) {
  DatTabOpen out;
  out.error = DatTabError{kind, length, rnc};
  return out;
}

}  // namespace

DatTabOpen open_dattab(std::span<const uint8_t> dat, std::span<const uint8_t> tab) {
  auto dat_bytes = unpacked(dat);
  if (!dat_bytes) return failed(DatTabErrorKind::decompression, 0, dat_bytes.error());
  auto tab_bytes = unpacked(tab);
  if (!tab_bytes) return failed(DatTabErrorKind::decompression, 0, tab_bytes.error());
  const std::vector<uint8_t>& table = tab_bytes.value();
  if (table.empty() || table.size() % 4 != 0) return failed(DatTabErrorKind::bad_tab_length, table.size());
  const uint64_t dat_length = dat_bytes.value().size();
  // Offsets and lengths are kept in 32 bits; this limit is what makes the narrowing of end - start
  // below lossless.
  if (dat_length > UINT32_MAX) return failed(DatTabErrorKind::dat_too_large, dat_length);

  const std::vector<uint32_t> offsets = tab_offsets(table);
  DatTabOpen out;
  out.archive.entries.reserve(offsets.size());
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint32_t start = offsets[i];
    // A member ends where the next begins. Offsets 0, 10, 10 over a DAT of 25 bytes give lengths
    // 10, 0 and 15.
    const uint64_t end = i + 1 < offsets.size() ? offsets[i + 1] : dat_length;
    if (start > dat_length || end < start || end > dat_length) return failed(DatTabErrorKind::bad_offsets);
    out.archive.entries.push_back(DatTabEntry{i, start, static_cast<uint32_t>(end - start)});
  }
  // Moved only after the loop, so the entries are complete by then; a refused archive comes back
  // without bytes.
  out.archive.dat = std::move(dat_bytes).value();
  out.ok = true;
  return out;
}

std::span<const uint8_t> entry_bytes(const DatTabArchive& archive, const DatTabEntry& entry) {
  // The entry must come from this same archive. The sum is taken in 64 bits so that it cannot
  // wrap.
  RUV_ASSERT(static_cast<uint64_t>(entry.offset) + entry.length <= archive.dat.size());
  return std::span<const uint8_t>(archive.dat).subspan(entry.offset, entry.length);
}

RncResult<std::vector<uint8_t>> read_entry(const DatTabArchive& archive, const DatTabEntry& entry) {
  return unpacked(entry_bytes(archive, entry));
}

}  // namespace ruv::import
