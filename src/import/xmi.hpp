#pragma once
// XMI music of the second game: IFF containers of "XMID" forms, each holding an "EVNT" event
// stream for the original sound driver, read into an in-memory song of absolute-tick events.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace ruv::import {

enum class XmiEventKind : uint8_t {
  note_on = 0,
  note_off = 1,
  program = 2,
  controller = 3,
  pitch_bend = 4,
  channel_pressure = 5,
  key_pressure = 6,
  tempo = 7,
};

struct XmiEvent {
  XmiEventKind kind = XmiEventKind::note_on;
  uint8_t channel = 0;  // not used by tempo events
  uint8_t data1 = 0;    // note, program, controller number or channel pressure
  uint8_t data2 = 0;    // velocity, controller value or key pressure
  uint16_t bend = 0;    // pitch bend: the 14-bit value
  uint32_t tempo = 0;   // tempo: microseconds per quarter note
  uint32_t tick = 0;    // absolute, from the song's start

  friend bool operator==(const XmiEvent&, const XmiEvent&) = default;
};

struct XmiSong {
  std::vector<XmiEvent> events;  // by tick; at equal ticks duration note-offs first
  uint32_t end_tick = 0;
  uint16_t layer_mask = 0;       // bit c: channel c carried controller 119 (the danger layer)

  friend bool operator==(const XmiSong&, const XmiSong&) = default;
};

// Receives each notice line (without its line feed).
using NoticeSink = std::function<void(std::string_view)>;
// Writes the line to standard error.
void notice_to_stderr(std::string_view line);

// A MIDI variable-length quantity (at most five bytes) at `pos`; on success `pos` moves past it.
Result<uint32_t> read_vlq(std::span<const uint8_t> bytes, std::size_t& pos);

// The "EVNT" chunk bodies of an XMI container, one per song in file order (views of `bytes`).
Result<std::vector<std::span<const uint8_t>>> parse_xmi_container(std::span<const uint8_t> bytes);

// One song from its "EVNT" body. A loop start met after tick 1 is announced on `notice`; the
// loop is not repeated.
Result<XmiSong> parse_xmi_events(std::span<const uint8_t> body, const NoticeSink& notice = notice_to_stderr);

}  // namespace ruv::import
