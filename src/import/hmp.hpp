#pragma once
// HMP music of the first game ("HMIMIDIP" streams): every track's events read into one song of
// absolute-tick events, ordered by tick and then by track.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.hpp"

namespace ruv::import {

inline constexpr std::size_t kHmpHeaderSize = 776;

enum class HmpEventKind : uint8_t {
  note_on = 0,
  note_off = 1,
  program = 2,
  controller = 3,
  pitch_bend = 4,
};

struct HmpEvent {
  HmpEventKind kind = HmpEventKind::note_on;
  uint8_t channel = 0;
  // Low byte: note, program or controller number; high byte: velocity or controller value.
  // A pitch bend holds (second byte << 7) | first byte. Note-offs and programs keep 0 above.
  uint16_t data = 0;
  uint32_t tick = 0;   // absolute, from the song's start
  uint32_t track = 0;  // 0-based, in file order

  friend bool operator==(const HmpEvent&, const HmpEvent&) = default;
};

struct HmpSong {
  std::vector<HmpEvent> events;  // by (tick, track), each track's own order kept
  uint32_t tick_rate = 0;        // ticks per second
  uint32_t end_tick = 0;         // the latest end-of-track time, 0 without tracks

  friend bool operator==(const HmpSong&, const HmpSong&) = default;
};

Result<HmpSong> parse_hmp(std::span<const uint8_t> bytes);

}  // namespace ruv::import
