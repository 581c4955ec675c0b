/*
 * Turns a byte stream that starts with "HMIMIDIP" into one sorted list of song events. The header
 * yields the track count and the tick rate; the tracks are then walked by their stored lengths,
 * each read with its own clock starting at 0. All tracks append to the same list, so only the
 * final sort puts them in time order. The first error ends the whole parse.
 */
#include "import/hmp.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace ruv::import {

namespace {

// Does no bounds check: callers make sure that at + 3 lies inside `b`. The casts come before the
// shifts so that a high top byte is not shifted into the sign bit of an int.
uint32_t le32(std::span<const uint8_t> b, uint64_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The events of one track's data, appended to `out`; the track's end-of-track time is returned.
Result<uint32_t> parse_track(std::span<const uint8_t> data, uint32_t track, std::vector<HmpEvent>& out) {
  const std::size_t size = data.size();
  std::size_t q = 0;
  uint32_t tick = 0;
  for (;;) {
    // Delta: little-endian 7-bit groups, the last byte marked by bit 7.
    uint32_t delta = 0;
    bool ended = false;
    for (int i = 0; i < 5 && !ended; ++i) {
      if (q >= size) return make_error("truncated delta");
      const uint8_t byte = data[q++];
      // Low group first: 0x10 0x81 gives 16 + (1 << 7) = 144. The fifth byte supplies bits 28 to
      // 31, so only four of its bits fit.
      delta |= i < 4 ? static_cast<uint32_t>(byte & 0x7F) << (7 * i) : static_cast<uint32_t>(byte & 0x0F) << 28;
      ended = (byte & 0x80) != 0;
    }
    if (!ended) return make_error("runaway delta");
    if (q >= size) return make_error("truncated status");
    tick += delta;

    const uint8_t status = data[q++];
    if (status == 0xFF) {
      if (q + 2 > size) return make_error("truncated meta");
      const uint8_t type = data[q];
      const uint8_t length = data[q + 1];
      q += 2;
      if (type == 0x2F) return tick;
      // A length that runs past the data is caught by the size check of the next delta.
      q += length;
      continue;
    }
    const std::size_t count = status >= 0xC0 && status <= 0xDF ? 1 : 2;
    if (q + count > size) return make_error("truncated event data");
    const uint8_t first = data[q];
    const uint8_t second = count == 2 ? data[q + 1] : 0;
    q += count;

    HmpEvent event;
    event.channel = status & 0x0F;
    event.tick = tick;
    event.track = track;
    switch (status >> 4) {
      case 0x8:
        event.kind = HmpEventKind::note_off;
        event.data = first;
        break;
      case 0x9:
        // MIDI treats a note-on with velocity 0 as a note-off.
        event.kind = second == 0 ? HmpEventKind::note_off : HmpEventKind::note_on;
        event.data = static_cast<uint16_t>(first | (second << 8));
        break;
      case 0xB:
        event.kind = HmpEventKind::controller;
        event.data = static_cast<uint16_t>(first | (second << 8));
        break;
      case 0xC:
        event.kind = HmpEventKind::program;
        event.data = first;
        break;
      case 0xE:
        event.kind = HmpEventKind::pitch_bend;
        event.data = static_cast<uint16_t>((second << 7) | first);
        break;
      default:
        continue;  // key and channel pressure, system bytes, stray data: read and dropped
    }
    out.push_back(event);
  }
}

}  // namespace

Result<HmpSong> parse_hmp(std::span<const uint8_t> bytes) {
  const uint64_t size = bytes.size();
  if (size < kHmpHeaderSize || std::memcmp(bytes.data(), "HMIMIDIP", 8) != 0) {
    return make_error("not an HMIMIDIP stream");
  }
  const uint32_t tracks = le32(bytes, 48);
  HmpSong song;
  song.tick_rate = le32(bytes, 56);
  if (song.tick_rate == 0) return make_error("zero tick rate");

  uint64_t at = kHmpHeaderSize;
  for (uint32_t r = 0; r < tracks; ++r) {
    const std::string track = "track " + std::to_string(r) + ": ";
    if (at + 12 > size) return make_error(track + "truncated header at " + std::to_string(at));
    const uint32_t length = le32(bytes, at + 4);
    // The length counts the 12-byte header, so a smaller value would wrap the subtraction below.
    if (length < 12 || at + length > size) return make_error(track + "bad length " + std::to_string(length));
    auto end = parse_track(bytes.subspan(at + 12, length - 12), r, song.events);
    if (!end) return make_error(track + end.error().message);
    song.end_tick = std::max(song.end_tick, *end);
    at += length;
  }
  // A stable sort keeps the file order of events that share both tick and track.
  std::stable_sort(song.events.begin(), song.events.end(), [](const HmpEvent& a, const HmpEvent& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.track < b.track;
  });
  return song;
}

}  // namespace ruv::import
