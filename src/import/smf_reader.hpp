#pragma once
// Standard MIDI Files read back for the SoundFont renderer: the header's timing and every
// track's events with their deltas. Only what the renderer plays is kept apart: channel
// messages and tempo changes; every other event is kept as `other`.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.hpp"

namespace ruv::import {

enum class SmfEventKind : uint8_t {
  channel,  // status 0x80-0xEF with its data bytes (data2 0 for one-byte messages)
  tempo,    // meta 0x51 of three bytes: microseconds per quarter note
  other,    // any other meta or system-exclusive event
};

struct SmfEvent {
  uint32_t delta = 0;
  SmfEventKind kind = SmfEventKind::other;
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint32_t tempo = 0;

  friend bool operator==(const SmfEvent&, const SmfEvent&) = default;
};

struct SmfFile {
  uint16_t format = 0;
  uint16_t division = 0;  // as stored: bit 15 set means timecode
  std::vector<std::vector<SmfEvent>> tracks;

  bool timecode() const { return (division & 0x8000) != 0; }
};

// Reads the header chunk and the declared number of "MTrk" chunks (other chunks are passed
// over). A track ends at its end-of-track event or at its chunk's end. Errors name the track
// and what is wrong.
Result<SmfFile> parse_smf(std::span<const uint8_t> bytes);

}  // namespace ruv::import
