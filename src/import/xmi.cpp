/*
 * Turns an XMI music blob into time-ordered event lists in two stages. parse_xmi_container walks
 * the big-endian chunk tree and returns one EVNT body per XMID form, as views into the caller's
 * bytes, which must outlive them. parse_xmi_events then decodes one such body, adding up delays
 * into an absolute tick and holding back the end of each timed note until end-of-track, where
 * everything is merged by tick. Both stages stop at the first malformed length or missing byte and
 * return an error instead of a partial result.
 */
#include "import/xmi.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/diag.hpp"

namespace ruv::import {

namespace {

// Does no bounds check: the caller must already know that at + 4 bytes fit.
uint32_t xmi_be32(std::span<const uint8_t> b, uint64_t at) {
  return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
         (static_cast<uint32_t>(b[at + 2]) << 8) | static_cast<uint32_t>(b[at + 3]);
}

// Checks the bounds itself and answers false when the tag would run past the end, so it can be
// called before the size is known. The array of five is a four-letter literal with its NUL, which
// is not compared.
bool xmi_tag_at(std::span<const uint8_t> b, uint64_t at, const char (&tag)[5]) {
  return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

// Chunks start on even offsets, so an odd size is followed by one filler byte that the size does
// not count: 13 advances by 14. The 64-bit result keeps 0xFFFFFFFF from wrapping to 0.
uint64_t padded(uint32_t size) { return uint64_t{size} + (size % 2); }

// The "EVNT" body of one "XMID" form body (which starts with its "XMID" type).
Result<std::span<const uint8_t>> form_events(std::span<const uint8_t> form) {
  const uint64_t size = form.size();
  if (size < 12) return make_error("XMID form has no EVNT");
  // Skips the "XMID" type. From here on at + 8 <= size holds at the top of the loop, so the chunk
  // header can be read unchecked; the test after each advance restores it.
  uint64_t at = 4;
  for (;;) {
    const uint32_t chunk = xmi_be32(form, at + 4);
    if (at + 8 + chunk > size) return make_error("XMID chunk spans past the form");
    if (xmi_tag_at(form, at, "EVNT")) return form.subspan(at + 8, chunk);
    at += 8 + padded(chunk);
    if (at + 8 > size) return make_error("XMID form has no EVNT");
  }
}

struct PendingOff {
  uint32_t tick;
  uint8_t channel;
  uint8_t note;
};

}  // namespace

void notice_to_stderr(std::string_view line) { platform::trace_line(line); }

// Reads seven bits per byte, highest group first, until a byte below 0x80: 81 48 gives 1 * 128 +
// 72 = 200. At most five bytes are taken, and bits above the 32nd are lost. pos moves only on
// success, so after an error it still points at the start of the number.
Result<uint32_t> read_vlq(std::span<const uint8_t> bytes, std::size_t& pos) {
  uint32_t value = 0;
  std::size_t at = pos;
  for (int i = 0; i < 5; ++i) {
    if (at >= bytes.size()) return make_error("truncated VLQ");
    const uint8_t byte = bytes[at++];
    value = value * 128 + (byte & 0x7F);
    if (byte < 0x80) {
      pos = at;
      return value;
    }
  }
  return make_error("VLQ too long");
}

Result<std::vector<std::span<const uint8_t>>> parse_xmi_container(std::span<const uint8_t> bytes) {
  const uint64_t size = bytes.size();
  uint64_t at = 0;
  if (size >= 12 && xmi_tag_at(bytes, 0, "FORM") && xmi_tag_at(bytes, 8, "XDIR")) {
    const uint64_t directory = padded(xmi_be32(bytes, 4));
    if (size < directory + 12) return make_error("not an XMI container");
    // Steps over the directory form to what follows it: with a size field of 14 the next chunk
    // starts at 22. The check above leaves room for the four-byte tag there.
    at = directory + 8;
  } else if (size < 4) {
    return make_error("not an XMI container");
  }

  std::vector<std::span<const uint8_t>> forms;
  if (xmi_tag_at(bytes, at, "CAT ")) {
    if (size < at + 8) return make_error("truncated CAT");
    const uint32_t cat_size = xmi_be32(bytes, at + 4);
    if (size < at + 8 + cat_size) return make_error("CAT spans past the blob");
    const auto cat = bytes.subspan(at + 8, cat_size);
    if (cat_size < 4 || !xmi_tag_at(cat, 0, "XMID")) return make_error("CAT is not XMID");
    uint64_t child = 4;
    while (child + 8 <= cat_size) {
      const uint32_t child_size = xmi_be32(cat, child + 4);
      if (child + 8 + child_size > cat_size) return make_error("CAT child spans past the CAT");
      // Children of another kind are skipped, not rejected, so a CAT without XMID forms yields an
      // empty list and no error.
      if (child_size >= 4 && xmi_tag_at(cat, child, "FORM") && xmi_tag_at(cat, child + 8, "XMID")) {
        forms.push_back(cat.subspan(child + 8, child_size));
      }
      child += 8 + padded(child_size);
    }
  } else if (xmi_tag_at(bytes, at, "FORM") && size >= at + 12 && xmi_tag_at(bytes, at + 8, "XMID")) {
    const uint32_t form_size = xmi_be32(bytes, at + 4);
    if (size < at + 8 + form_size) return make_error("FORM spans past the blob");
    forms.push_back(bytes.subspan(at + 8, form_size));
  } else {
    return make_error("not an XMI container");
  }

  // One form without a usable EVNT fails the whole container, so on success the bodies match the
  // forms one to one and in order.
  std::vector<std::span<const uint8_t>> bodies;
  bodies.reserve(forms.size());
  for (const auto& form : forms) {
    auto events = form_events(form);
    if (!events) return events.error();
    bodies.push_back(*events);
  }
  return bodies;
}

Result<XmiSong> parse_xmi_events(std::span<const uint8_t> body, const NoticeSink& notice) {
  const std::size_t size = body.size();
  // Events tagged with their sort origin: 0 for the duration note-offs added at the end.
  std::vector<std::pair<uint8_t, XmiEvent>> events;
  // Note-offs still owed by notes with a duration. They are turned into events only at
  // end-of-track, since their ticks usually lie ahead of the events being read.
  std::vector<PendingOff> pending;
  uint16_t layer_mask = 0;
  uint32_t tick = 0;
  std::size_t q = 0;
  // Stamps the event with the current tick and origin 1, meaning read from the stream. Pitch bend
  // and tempo are built by hand below because they fill other fields.
  auto add = [&](XmiEventKind kind, uint8_t channel, uint8_t data1, uint8_t data2) {
    XmiEvent event;
    event.kind = kind;
    event.channel = channel;
    event.data1 = data1;
    event.data2 = data2;
    event.tick = tick;
    events.emplace_back(1, event);
  };
  auto need = [&](std::size_t count) { return q + count <= size; };

  for (;;) {
    if (q >= size) return make_error("EVNT ended without end-of-track");
    // Delays are single bytes below 0x80, summed.
    while (body[q] < 0x80) {
      tick += body[q];
      if (++q >= size) return make_error("EVNT ended without end-of-track");
    }
    const uint8_t status = body[q++];
    const uint8_t channel = status & 0x0F;
    switch (status >> 4) {
      case 0x9: {
        if (!need(2)) return make_error("truncated note-on");
        const uint8_t note = body[q];
        const uint8_t velocity = body[q + 1];
        q += 2;
        // A note-on with velocity 0 becomes an immediate note-off, and no duration is read after
        // it.
        if (velocity == 0) {
          add(XmiEventKind::note_off, channel, note, 0);
          break;
        }
        auto duration = read_vlq(body, q);
        if (!duration) return duration.error();
        add(XmiEventKind::note_on, channel, note, velocity);
        // The duration counts from the note's own tick: a note at 100 lasting 48 ends at 148. It
        // does not advance the running tick.
        pending.push_back({tick + *duration, channel, note});
        break;
      }
      case 0x8:
        if (!need(1)) return make_error("truncated note-off");
        add(XmiEventKind::note_off, channel, body[q], 0);
        q += 2;
        break;
      case 0xA:
        if (!need(2)) return make_error("truncated aftertouch");
        add(XmiEventKind::key_pressure, channel, body[q], body[q + 1]);
        q += 2;
        break;
      case 0xB: {
        if (!need(2)) return make_error("truncated control");
        const uint8_t number = body[q];
        const uint8_t value = body[q + 1];
        q += 2;
        if (number == 116) {
          // The controller is dropped either way; only a loop start at tick 2 or later is worth a
          // notice.
          if (tick >= 2) {
            notice("note: cc116 FOR-loop start at tick " + std::to_string(tick) +
                   " \u2014 mid-song loop flattened (plays through once)");
          }
        } else if (number == 119) {
          // Sets one bit per channel that carries controller 119: channels 0 and 3 give 0x0009.
          // The mask is reported with the song instead of as an event.
          layer_mask = static_cast<uint16_t>(layer_mask | (1u << channel));
        } else if (number < 110 || number > 119) {
          add(XmiEventKind::controller, channel, number, value);
        }
        break;
      }
      case 0xC:
        if (!need(1)) return make_error("truncated program");
        add(XmiEventKind::program, channel, body[q++], 0);
        break;
      case 0xD:
        if (!need(1)) return make_error("truncated pressure");
        add(XmiEventKind::channel_pressure, channel, body[q++], 0);
        break;
      case 0xE: {
        if (!need(2)) return make_error("truncated bend");
        XmiEvent event;
        event.kind = XmiEventKind::pitch_bend;
        event.channel = channel;
        // Joins two seven-bit halves, low one first, into 0..16383: 00 40 gives 8192, the centre
        // position.
        event.bend = static_cast<uint16_t>((body[q] & 0x7F) + 128 * (body[q + 1] & 0x7F));
        event.tick = tick;
        events.emplace_back(1, event);
        q += 2;
        break;
      }
      default:
        if (status == 0xF0 || status == 0xF7) {
          auto length = read_vlq(body, q);
          if (!length) return length.error();
          q += *length;  // past the end shows up at the next step
          break;
        }
        if (status == 0xFF) {
          if (!need(1)) return make_error("truncated meta");
          const uint8_t type = body[q++];
          auto length = read_vlq(body, q);
          if (!length) return length.error();
          if (!need(*length)) return make_error("truncated meta body");
          if (type == 0x51 && *length == 3) {
            XmiEvent event;
            event.kind = XmiEventKind::tempo;
            // Big-endian microseconds per quarter note: 07 A1 20 is 500000, or 120 beats per
            // minute.
            event.tempo = (uint32_t{body[q]} << 16) | (uint32_t{body[q + 1]} << 8) | body[q + 2];
            event.tick = tick;
            events.emplace_back(1, event);
          } else if (type == 0x2F) {
            // The song lasts until its last note has ended, which can be later than the
            // end-of-track tick.
            uint32_t end = tick;
            for (const PendingOff& off : pending) {
              XmiEvent event;
              event.kind = XmiEventKind::note_off;
              event.channel = off.channel;
              event.data1 = off.note;
              event.tick = off.tick;
              events.emplace_back(0, event);
              end = std::max(end, off.tick);
            }
            // At equal ticks the duration note-offs come first, so a note struck again on the tick
            // where its predecessor ends is not cut off by that old note-off. Stability keeps
            // stream order among the other events of a tick, such as a program change before its
            // note.
            std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) {
              if (a.second.tick != b.second.tick) return a.second.tick < b.second.tick;
              return a.first < b.first;
            });
            XmiSong song;
            song.events.reserve(events.size());
            for (auto& [origin, event] : events) song.events.push_back(event);
            song.end_tick = end;
            song.layer_mask = layer_mask;
            return song;
          }
          // Steps over the body of a meta event, including tempo and the types that are ignored.
          q += *length;
          break;
        }
        // Reached by the 0xF statuses other than 0xF0, 0xF7 and 0xFF. Their length is unknown
        // here, so reading cannot go on. The text is four characters, like 0xf1, and fits the
        // buffer.
        char text[8];
        std::snprintf(text, sizeof text, "%#04x", status);
        return make_error("unexpected status " + std::string(text) + " at " + std::to_string(q));
    }
  }
}

}  // namespace ruv::import
