/*
 * Reads one bank of songs out of a MUSIC.DAT image held in memory. The last four bytes of the file
 * point to a section whose 64-byte bank entries locate a header block and a blob, and
 * unpack_if_rnc opens both. Names from the header are paired purely by position with the XMI
 * containers found in the blob, so the two counts must agree before any song is parsed. The first
 * failure ends the read with an error, and no partial list is returned.
 */
#include "import/vn2_music.hpp"

#include <cstring>

#include "import/rnc.hpp"

namespace ruv::import {

namespace {

constexpr std::size_t kNameSlots = 6;
constexpr std::size_t kVn2NameField = 18;
constexpr std::size_t kBankEntrySize = 64;

// Does no bounds check of its own: the caller must have made sure that at + 4 lies within `b`.
uint32_t vn2_music_le32(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool vn2_music_tag_at(std::span<const uint8_t> b, uint64_t at, const char (&tag)[5]) {
  return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

// A Latin-1 name field up to its first zero byte, as UTF-8.
std::string latin1_name(std::span<const uint8_t> field) {
  std::string name;
  for (uint8_t byte : field) {
    if (byte == 0) break;
    if (byte < 0x80) {
      name.push_back(static_cast<char>(byte));
    } else {
      // Two-byte UTF-8 form: 0xE9 becomes 0xC3 0xA9.
      name.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      name.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return name;
}

}  // namespace

Result<std::vector<uint8_t>> unpack_if_rnc(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "RNC", 3) == 0) {
    auto unpacked = rnc_unpack(bytes);
    if (!unpacked) return make_error("RNC: " + to_string(unpacked.error()));
    return std::move(unpacked).value();
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

Result<std::vector<NamedXmiSong>> read_vn2_music_dat(std::span<const uint8_t> file, uint32_t bank,
                                                     const NoticeSink& notice) {
  const uint64_t size = file.size();
  if (size <= 11) return make_error("MUSIC.DAT too short");
  const uint32_t section = vn2_music_le32(file, size - 4);
  // Added in 64 bits, since an offset near 2^32 would wrap in 32 bits and pass the test.
  if (uint64_t{section} + 2 > size) return make_error("driver index out of range");
  // The count is read as signed, so 0xFFFF is -1 and is refused below.
  const int16_t banks = static_cast<int16_t>(file[section] | (file[section + 1] << 8));
  if (banks < 0 || bank >= static_cast<uint32_t>(banks)) {
    return make_error("GM section has " + std::to_string(banks) + " banks, wanted " + std::to_string(bank));
  }

  const uint64_t entry = uint64_t{section} + kBankEntrySize * bank;
  uint32_t fields[4];  // header offset, blob offset, header length, blob length
  for (int i = 0; i < 4; ++i) {
    // The four words start 8 bytes into the entry: with section 100 and bank 1 the entry is at 164
    // and the words at 172, 176, 180 and 184.
    const uint64_t at = entry + 8 + 4 * i;
    if (at + 4 > size) return make_error("MUSIC.DAT truncated at " + std::to_string(at));
    fields[i] = vn2_music_le32(file, at);
  }
  const auto [header_at, blob_at, header_length, blob_length] = fields;

  if (uint64_t{header_at} + header_length > size) return make_error("header block out of range");
  auto header = unpack_if_rnc(file.subspan(header_at, header_length));
  if (!header) return header.error();
  std::vector<std::string> names;
  // Name k fills bytes 32 + 32k up to 50 + 32k, so a block of 82 bytes yields two slots. Empty
  // slots are dropped and the later names close up.
  for (std::size_t k = 0; k < kNameSlots && 32 * k + 50 <= header->size(); ++k) {
    std::string name = latin1_name(std::span(*header).subspan(32 + 32 * k, kVn2NameField));
    if (!name.empty()) names.push_back(std::move(name));
  }

  if (uint64_t{blob_at} + blob_length > size) return make_error("XMI blob out of range");
  auto unpacked_blob = unpack_if_rnc(file.subspan(blob_at, blob_length));
  if (!unpacked_blob) return unpacked_blob.error();
  const std::span<const uint8_t> blob(*unpacked_blob);
  std::vector<std::size_t> starts;
  // Tries every byte offset instead of following chunk lengths; the four bytes between the two
  // tags are not examined.
  for (std::size_t i = 0; i + 12 < blob.size(); ++i) {
    if (vn2_music_tag_at(blob, i, "FORM") && vn2_music_tag_at(blob, i + 8, "XDIR")) starts.push_back(i);
  }
  if (names.size() != starts.size()) {
    return make_error("header names " + std::to_string(names.size()) + " vs XMI containers " +
                      std::to_string(starts.size()));
  }

  std::vector<NamedXmiSong> songs;
  for (std::size_t j = 0; j < starts.size(); ++j) {
    const std::size_t end = j + 1 < starts.size() ? starts[j + 1] : blob.size();
    auto bodies = parse_xmi_container(blob.subspan(starts[j], end - starts[j]));
    if (!bodies) return bodies.error_context(names[j]);
    // Each container has one name, so a second EVNTs body in it would have none.
    if (bodies->size() != 1) {
      return make_error(names[j] + ": " + std::to_string(bodies->size()) + " EVNTs in one container");
    }
    auto song = parse_xmi_events(bodies->front(), notice);
    if (!song) return song.error_context(names[j]);
    songs.push_back({names[j], std::move(song).value()});
  }
  return songs;
}

}  // namespace ruv::import
