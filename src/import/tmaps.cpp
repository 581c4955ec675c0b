/*
 * Turns a DAT/TAB pair into a list of sprites. parse_tmaps checks the whole TAB and builds the
 * entries, read_tmaps_entry cuts one entry's bytes out of the archive's DAT copy and unpacks them
 * if needed, and decode_tmaps_sprites does this for each entry and splits the payload into header,
 * first image and animation stream. The later steps rely on the bounds checked in parsing, so
 * entries must be used with the archive they came from. Structural errors stop the work, while a
 * bad image only costs that sprite its frames.
 */
#include "import/tmaps.hpp"

#include <cstdio>

#include "formats/flc.hpp"
#include "import/rnc.hpp"

namespace ruv::import {

namespace {

constexpr size_t kTmapsTabRecord = 10;
constexpr size_t kPayloadHeader = 6;

// Little-endian and without a bounds check; callers make sure that at + 1 is inside the span.
uint16_t u16_at(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t tmaps_u32(std::span<const uint8_t> b, size_t at) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool tmaps_is_packed(std::span<const uint8_t> bytes) {
  // The length is tested first, so the signature bytes are not read from a shorter entry.
  return bytes.size() >= 18 && bytes[0] == 'R' && bytes[1] == 'N' && bytes[2] == 'C';
}

std::string hex4(uint16_t v) {
  // Holds "0x", four digits and the terminator, 7 bytes in all.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(v));
  return text;
}

// For errors that need one number at most: the TAB length goes in as `index` too, and offset
// errors pass 0 because their text shows none.
TmapsError entry_error(TmapsError::Kind kind, uint64_t index) { return TmapsError{kind, index, 0, 0, {}}; }

}  // namespace

std::string to_string(const TmapsError& error) {
  const std::string entry = "entry " + std::to_string(error.value);
  switch (error.kind) {
    case TmapsError::Kind::bad_tab_length:
      return "TAB length " + std::to_string(error.value) + " is not a multiple of 10";
    case TmapsError::Kind::bad_offsets: return "TAB offsets not monotonic or beyond DAT end";
    case TmapsError::Kind::bad_group: return entry + ": group head is not a preceding index";
    case TmapsError::Kind::unpack_failed: return "entry decompression: " + error.detail;
    case TmapsError::Kind::size_mismatch:
      return entry + ": TAB says " + std::to_string(error.expected) + " bytes, RNC yields " +
             std::to_string(error.actual);
    case TmapsError::Kind::malformed_payload: return entry + ": malformed texture payload";
  }
  return "TMAPS error";
}

TmapsResult<TmapsArchive> parse_tmaps(std::span<const uint8_t> dat, std::span<const uint8_t> tab) {
  // An empty TAB would pass the remainder test and then make records - 1 wrap around.
  if (tab.empty() || tab.size() % kTmapsTabRecord != 0) {
    return entry_error(TmapsError::Kind::bad_tab_length, tab.size());
  }
  const size_t records = tab.size() / kTmapsTabRecord;
  TmapsArchive archive;
  archive.entries.reserve(records - 1);
  // The last record only closes the entry before it, so a TAB of 30 bytes gives two entries and
  // one of 10 bytes gives none.
  for (size_t i = 0; i + 1 < records; ++i) {
    const size_t at = i * kTmapsTabRecord;
    const uint64_t start = tmaps_u32(tab, at + 4);
    const uint64_t end = tmaps_u32(tab, at + kTmapsTabRecord + 4);
    // Keeps start <= end <= DAT length for every entry, which the unchecked subspan in
    // read_tmaps_entry depends on.
    if (end < start || end > dat.size()) return entry_error(TmapsError::Kind::bad_offsets, 0);
    // Heads 0, 0, 2, 2 pass; 0, 1, 0 fails at entry 2, whose predecessor belongs to group 1. Entry
    // 0 can only head itself, so entries[i - 1] is not reached for it.
    const uint32_t head = u16_at(tab, at + 8);
    // Entry i - 1 passed this rule, so sharing its head means the whole run from the head does.
    if (head > i || (head < i && archive.entries[i - 1].group != head)) {
      return entry_error(TmapsError::Kind::bad_group, i);
    }
    archive.entries.push_back({static_cast<uint32_t>(i), head, static_cast<uint32_t>(start),
                               static_cast<uint32_t>(end - start), tmaps_u32(tab, at)});
  }
  // The loop only bounds the offsets; this also refuses a DAT with bytes left over after the last
  // entry, and covers a TAB with just the closing record.
  if (tmaps_u32(tab, (records - 1) * kTmapsTabRecord + 4) != dat.size()) {
    return entry_error(TmapsError::Kind::bad_offsets, 0);
  }
  archive.dat.assign(dat.begin(), dat.end());
  return archive;
}

TmapsResult<std::vector<uint8_t>> read_tmaps_entry(const TmapsArchive& archive, const TmapsEntry& entry) {
  const std::span<const uint8_t> stored = std::span<const uint8_t>(archive.dat).subspan(entry.offset, entry.size);
  std::vector<uint8_t> payload;
  if (tmaps_is_packed(stored)) {
    RncResult<std::vector<uint8_t>> unpacked = rnc_unpack(stored);
    if (!unpacked.ok()) {
      return TmapsError{TmapsError::Kind::unpack_failed, entry.index, 0, 0, to_string(unpacked.error())};
    }
    payload = std::move(unpacked).value();
  } else {
    payload.assign(stored.begin(), stored.end());
  }
  // Applies to stored entries as well as unpacked ones.
  if (payload.size() != entry.unpacked) {
    return TmapsError{TmapsError::Kind::size_mismatch, entry.index, entry.unpacked, payload.size(), {}};
  }
  return payload;
}

TmapsResult<TmapsSprites> decode_tmaps_sprites(const TmapsArchive& archive) {
  TmapsSprites out;
  out.sprites.reserve(archive.entries.size());
  for (const TmapsEntry& entry : archive.entries) {
    TmapsResult<std::vector<uint8_t>> read = read_tmaps_entry(archive, entry);
    if (!read.ok()) return read.error();
    const std::vector<uint8_t>& payload = *read;
    DecodedSprite sprite;
    sprite.id = entry.index;
    sprite.group = entry.group;
    // An entry of 0 or 1 bytes is an empty slot: it gets a sprite without size or frames and no
    // note, so sprite positions still match entry indices and group heads.
    if (payload.size() <= 1) {
      out.sprites.push_back(std::move(sprite));
      continue;
    }
    if (payload.size() < kPayloadHeader) return entry_error(TmapsError::Kind::malformed_payload, entry.index);
    sprite.flags = u16_at(payload, 0);
    sprite.width = u16_at(payload, 2);
    sprite.height = u16_at(payload, 4);
    // Multiplied in 64 bits because 65535 * 65535 overflows int.
    const uint64_t image = uint64_t{sprite.width} * sprite.height;
    const uint64_t first_end = kPayloadHeader + image;
    const bool animated = (sprite.flags & 1) != 0;
    const std::span<const uint8_t> bytes(payload);
    // A still image must fill the payload exactly: 32 x 32 needs 6 + 1024 = 1030 bytes. An
    // animated one needs at least one byte more for its stream, which also keeps both subspans
    // below in range.
    if (!animated && payload.size() == first_end) {
      sprite.frames.emplace_back(bytes.begin() + kPayloadHeader, bytes.end());
    } else if (animated && payload.size() > first_end) {
      auto frames = formats::decode_flc_frames(sprite.width, sprite.height, bytes.subspan(kPayloadHeader, image),
                                               bytes.subspan(first_end));
      if (frames.ok()) {
        sprite.frames = std::move(frames).value();
      } else {
        // The sprite keeps its flags, width and height; only its frames stay empty.
        out.notes.push_back("sprite " + std::to_string(entry.index) + ": undecodable FLC stream (" +
                            formats::to_string(frames.error()) + ") — baked frame-less");
      }
    } else {
      // Reached by a still image with too few or too many bytes and by an animated one with
      // nothing after its first image.
      out.notes.push_back("sprite " + std::to_string(entry.index) + ": " + std::to_string(sprite.width) + "x" +
                          std::to_string(sprite.height) + " with " + std::to_string(payload.size()) +
                          "-byte payload (flags " + hex4(sprite.flags) + ") — corrupt entry, baked frame-less");
    }
    out.sprites.push_back(std::move(sprite));
  }
  return out;
}

}  // namespace ruv::import
