/*
 * Turns a decoded song into the bytes of a one-track MIDI file. Each of the two builders walks its
 * song's events once, drops those of unwanted channels and passes the rest to a TrackWriter, which
 * stores them as delta-timed messages. The writer's last tick carries over from one event to the
 * next, so events must arrive in tick order. Its finish step closes the track and puts the two
 * chunk headers in front, since the track's length is known only then.
 */
#include "import/smf.hpp"

#include <initializer_list>

namespace ruv::import {

namespace {

// Seven-bit groups are collected low first and written high first, with bit 7 set on each but the
// last. 300 gives the groups 0x2C and 0x02 and is written as 0x82 0x2C; zero still writes one
// byte.
void put_vlq(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[5];
  int count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
  out.push_back(groups[0]);
}

void put_be(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The track data of one song, written event by event with deltas from the last written tick.
struct TrackWriter {
  std::vector<uint8_t> data;
  uint32_t last_tick = 0;

  void event(uint32_t tick, std::initializer_list<uint8_t> message) {
    // The subtraction is unsigned: a tick below last_tick would wrap to a huge delta.
    put_vlq(data, tick - last_tick);
    last_tick = tick;
    data.insert(data.end(), message);
  }

  // The end-of-track meta at `end_tick` (at the last event when that is later) and the file.
  std::vector<uint8_t> finish(uint32_t end_tick, uint16_t division) {
    put_vlq(data, end_tick >= last_tick ? end_tick - last_tick : 0);
    data.insert(data.end(), {0xFF, 0x2F, 0x00});
    // A song's events come from an input of a few megabytes at most.
    RUV_ASSERT(data.size() <= UINT32_MAX);
    std::vector<uint8_t> file;
    // 14 bytes of header chunk plus the 8-byte header of the track chunk.
    file.reserve(22 + data.size());
    file.insert(file.end(), {'M', 'T', 'h', 'd'});
    put_be(file, 6, 4);
    put_be(file, 0, 2);
    put_be(file, 1, 2);
    put_be(file, division, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    put_be(file, static_cast<uint32_t>(data.size()), 4);
    file.insert(file.end(), data.begin(), data.end());
    return file;
  }
};

uint8_t lo(uint16_t v) { return static_cast<uint8_t>(v & 0xFF); }
uint8_t hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t status(uint8_t kind, uint8_t channel) { return static_cast<uint8_t>(kind | (channel & 0x0F)); }

}  // namespace

std::vector<uint8_t> build_hmp_smf(const HmpSong& song, const ChannelVolumeOverrides& overrides) {
  TrackWriter track;
  track.event(0, {0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});  // 1000000 us per quarter note
  // Override volumes go out at tick 0, ahead of the song's events. A channel overridden with 0
  // gets none, because the loop below drops its events.
  for (uint8_t c = 0; c < 16; ++c) {
    const ChannelVolumeOverride& o = overrides.channels[c];
    if (o.present && o.value != 0) track.event(0, {status(0xB0, c), 0x07, o.value});
  }
  for (const HmpEvent& e : song.events) {
    const ChannelVolumeOverride& o = overrides.channels[e.channel & 0x0F];
    // A dropped event does not move last_tick, so the next written delta covers its time as well.
    if (o.present && (o.value == 0 || (e.kind == HmpEventKind::controller && lo(e.data) == 7))) continue;
    const uint8_t c = e.channel;
    switch (e.kind) {
      case HmpEventKind::note_on: track.event(e.tick, {status(0x90, c), lo(e.data), hi(e.data)}); break;
      // A note-on with velocity 0, which MIDI defines as a note-off.
      case HmpEventKind::note_off: track.event(e.tick, {status(0x90, c), lo(e.data), 0x00}); break;
      case HmpEventKind::program: track.event(e.tick, {status(0xC0, c), lo(e.data)}); break;
      case HmpEventKind::controller: track.event(e.tick, {status(0xB0, c), lo(e.data), hi(e.data)}); break;
      case HmpEventKind::pitch_bend:
        // The bend goes out low seven bits first: 0x2000 becomes 0x00 0x40.
        track.event(e.tick, {status(0xE0, c), static_cast<uint8_t>(e.data & 0x7F), static_cast<uint8_t>(e.data >> 7)});
        break;
    }
  }
  // With a quarter note of one second, the division is the number of ticks per second: 120 makes a
  // tick last 1/120 s.
  return track.finish(song.end_tick, static_cast<uint16_t>(song.tick_rate & 0xFFFF));
}

std::vector<uint8_t> write_xmi_smf(const XmiSong& song, XmiLayer layer) {
  TrackWriter track;
  for (const XmiEvent& e : song.events) {
    const uint8_t c = e.channel;
    if (e.kind == XmiEventKind::tempo) {
      // Three bytes, high first: 500000 is written as 0x07 0xA1 0x20.
      track.event(e.tick, {0xFF, 0x51, 0x03, static_cast<uint8_t>(e.tempo >> 16), static_cast<uint8_t>(e.tempo >> 8),
                           static_cast<uint8_t>(e.tempo)});
      continue;
    }
    // With a layer mask of 0x0006, base drops channels 1 and 2 and danger keeps just those two.
    const bool danger = ((song.layer_mask >> (c & 0x0F)) & 1) != 0;
    if ((layer == XmiLayer::base && danger) || (layer == XmiLayer::danger && !danger)) continue;
    switch (e.kind) {
      case XmiEventKind::note_on: track.event(e.tick, {status(0x90, c), e.data1, e.data2}); break;
      case XmiEventKind::note_off: track.event(e.tick, {status(0x90, c), e.data1, 0x00}); break;
      case XmiEventKind::program: track.event(e.tick, {status(0xC0, c), e.data1}); break;
      case XmiEventKind::controller: track.event(e.tick, {status(0xB0, c), e.data1, e.data2}); break;
      case XmiEventKind::pitch_bend:
        track.event(e.tick, {status(0xE0, c), static_cast<uint8_t>(e.bend & 0x7F), static_cast<uint8_t>(e.bend >> 7)});
        break;
      case XmiEventKind::channel_pressure: track.event(e.tick, {status(0xD0, c), e.data1}); break;
      case XmiEventKind::key_pressure: track.event(e.tick, {status(0xA0, c), e.data1, e.data2}); break;
      // Already written before the switch; the case is here to cover the enum.
      case XmiEventKind::tempo: break;
    }
  }
  return track.finish(song.end_tick, kXmiSmfDivision);
}

}  // namespace ruv::import
