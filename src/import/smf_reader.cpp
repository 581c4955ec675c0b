/*
 * Splits a MIDI file into tracks of events, checking each stored length against the bytes left
 * before using it. The file parser reads the header, walks the chunks and hands each track body to
 * parse_track, which moves a Cursor over it one event at a time. The first error ends the whole
 * parse, so a caller gets either the declared tracks or an error.
 */
#include "import/smf_reader.hpp"

#include <cstring>
#include <string>

namespace ruv::import {

namespace {

// Does no bounds check; the caller must have made sure that four bytes exist at `at`.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint16_t be16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

std::string hex2(uint32_t v) {
  static const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[(v >> 4) & 15] + digits[v & 15];
}

struct Cursor {
  std::span<const uint8_t> bytes;
  size_t at = 0;

  bool done() const { return at >= bytes.size(); }
  bool byte(uint8_t& out) {
    if (at >= bytes.size()) return false;
    out = bytes[at++];
    return true;
  }
  // A variable-length quantity of at most four bytes.
  bool vlq(uint32_t& out) {
    // 0x82 0x2C gives 2 * 128 + 44 = 300. A fourth byte with bit 7 still set fails, so the largest
    // value is 0x0FFFFFFF.
    out = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b = 0;
      if (!byte(b)) return false;
      out = (out << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  bool skip(uint64_t count) {
    // `at` stays at or below the size, so this subtraction cannot wrap.
    if (count > bytes.size() - at) return false;
    at += static_cast<size_t>(count);
    return true;
  }
};

Result<std::vector<SmfEvent>> parse_track(std::span<const uint8_t> body, uint32_t index) {
  const std::string where = "track " + std::to_string(index) + ": ";
  Cursor c{body};
  std::vector<SmfEvent> events;
  // Zero means no channel message yet; a real status is 0x80 or above.
  uint8_t running = 0;
  while (!c.done()) {
    SmfEvent e;
    uint8_t first = 0;
    if (!c.vlq(e.delta)) return make_error(where + "bad delta time at byte " + std::to_string(c.at));
    if (!c.byte(first)) return make_error(where + "event cut short");
    if (first == 0xFF) {
      uint8_t type = 0;
      uint32_t length = 0;
      if (!c.byte(type) || !c.vlq(length)) return make_error(where + "meta event cut short");
      // The payload's start is kept because skip moves past it; skip must succeed before the
      // payload is read.
      const size_t data = c.at;
      if (!c.skip(length)) return make_error(where + "meta event runs past the track's end");
      if (type == 0x51 && length == 3) {
        e.kind = SmfEventKind::tempo;
        e.tempo = uint32_t{body[data]} << 16 | uint32_t{body[data + 1]} << 8 | body[data + 2];
      }
      // Events of kind `other` are stored too, since later events are timed by the sum of all
      // deltas before them.
      events.push_back(e);
      // The end-of-track event is already stored, so its delta still counts towards the track's
      // length. Bytes after it are not read.
      if (type == 0x2F) break;
      continue;
    }
    if (first == 0xF0 || first == 0xF7) {
      uint32_t length = 0;
      if (!c.vlq(length)) return make_error(where + "system-exclusive event cut short");
      if (!c.skip(length)) return make_error(where + "system-exclusive event runs past the track's end");
      events.push_back(e);
      continue;
    }
    uint8_t status = first;
    // A byte below 0x80 is the first data byte of a message that reuses the last status, so the
    // cursor steps back to read it again as data1. After 0x90 0x3C 0x40, a delta followed by 0x3E
    // 0x40 is another 0x90 message.
    if (first < 0x80) {
      if (running == 0) return make_error(where + "data byte " + hex2(first) + " without a running status");
      status = running;
      --c.at;
    } else if (first >= 0xF0) {
      // 0xF0, 0xF7 and 0xFF were taken above, which leaves the other system statuses.
      return make_error(where + "status " + hex2(first) + " is not allowed in a file");
    }
    running = status;
    e.kind = SmfEventKind::channel;
    e.status = status;
    // Program change and channel pressure carry one data byte; data2 keeps its 0.
    const bool one_byte = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
    if (!c.byte(e.data1) || (!one_byte && !c.byte(e.data2))) return make_error(where + "channel message cut short");
    events.push_back(e);
  }
  return events;
}

}  // namespace

Result<SmfFile> parse_smf(std::span<const uint8_t> bytes) {
  if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0) return make_error("no MThd header");
  const uint64_t header_length = be32(bytes, 4);
  if (header_length < 6) return make_error("header of " + std::to_string(header_length) + " bytes");
  if (8 + header_length > bytes.size()) return make_error("header runs past the end of the file");
  SmfFile file;
  file.format = be16(bytes, 8);
  const uint16_t declared = be16(bytes, 10);
  file.division = be16(bytes, 12);
  if (file.format > 2) return make_error("format " + std::to_string(file.format));
  // Starts from the stored header length, so a header longer than 6 bytes has its extra bytes
  // passed over.
  uint64_t at = 8 + header_length;
  // Other chunks advance `at` without counting as tracks. Anything after the last declared track
  // is not looked at.
  while (file.tracks.size() < declared) {
    if (at + 8 > bytes.size()) {
      return make_error(std::to_string(declared) + " tracks declared, " + std::to_string(file.tracks.size()) +
                        " found");
    }
    const uint64_t length = be32(bytes, static_cast<size_t>(at + 4));
    const bool is_track = std::memcmp(bytes.data() + at, "MTrk", 4) == 0;
    if (at + 8 + length > bytes.size()) {
      return make_error((is_track ? "track " + std::to_string(file.tracks.size()) : std::string("chunk")) +
                        " runs past the end of the file");
    }
    if (is_track) {
      auto track = parse_track(bytes.subspan(static_cast<size_t>(at + 8), static_cast<size_t>(length)),
                               static_cast<uint32_t>(file.tracks.size()));
      if (!track) return track.error();
      file.tracks.push_back(std::move(*track));
    }
    at += 8 + length;
  }
  return file;
}

}  // namespace ruv::import
