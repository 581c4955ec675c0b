#pragma once
// TMAPS archives of world sprites: a TAB of 10-byte records (u32 unpacked size, u32 offset,
// u16 group head) ending in a record whose offset is the DAT's length, and per entry a payload
// (RNC-packed or stored) of u16 flags, u16 width, u16 height, the first image and, for animated
// sprites (flags bit 0), a compact FLC stream with the further frames.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "import/sprites.hpp"
#include "platform/result.hpp"

namespace ruv::import {

struct TmapsEntry {
  uint32_t index = 0;
  uint32_t group = 0;     // the index of the entry that heads this entry's group
  uint32_t offset = 0;
  uint32_t size = 0;      // stored bytes: the next record's offset minus this one's
  uint32_t unpacked = 0;  // payload bytes the TAB promises

  friend bool operator==(const TmapsEntry&, const TmapsEntry&) = default;
};

struct TmapsArchive {
  std::vector<uint8_t> dat;
  std::vector<TmapsEntry> entries;
};

struct TmapsError {
  enum class Kind : uint8_t { bad_tab_length, bad_offsets, bad_group, unpack_failed, size_mismatch, malformed_payload };
  Kind kind = Kind::bad_tab_length;
  uint64_t value = 0;     // TAB length, or the entry index
  uint64_t expected = 0;  // size mismatch: the TAB's unpacked size
  uint64_t actual = 0;    // size mismatch: the bytes obtained
  std::string detail;     // unpack failure: the RNC error's text

  friend bool operator==(const TmapsError&, const TmapsError&) = default;
};

// "TAB length {} is not a multiple of 10", "TAB offsets not monotonic or beyond DAT end",
// "entry {}: group head is not a preceding index", "entry decompression: {}",
// "entry {}: TAB says {} bytes, RNC yields {}", "entry {}: malformed texture payload".
std::string to_string(const TmapsError& error);

template <class T>
using TmapsResult = ResultOf<T, TmapsError>;

// The entries of a DAT/TAB pair. The archive keeps its own copy of the DAT.
TmapsResult<TmapsArchive> parse_tmaps(std::span<const uint8_t> dat, std::span<const uint8_t> tab);

// One entry's payload: unpacked when it is at least 18 bytes and begins "RNC", else as stored;
// its length must be the TAB's unpacked size.
TmapsResult<std::vector<uint8_t>> read_tmaps_entry(const TmapsArchive& archive, const TmapsEntry& entry);

struct TmapsSprites {
  std::vector<DecodedSprite> sprites;  // one per entry, in entry order
  std::vector<std::string> notes;      // entries baked without frames, and why
};

// Every entry as a sprite (id = entry index, group = its group head). Undecodable animations
// and corrupt entries keep their place without frames and add a note; unpack failures, size
// mismatches and payloads of 2 to 5 bytes end the decode.
TmapsResult<TmapsSprites> decode_tmaps_sprites(const TmapsArchive& archive);

}  // namespace ruv::import
