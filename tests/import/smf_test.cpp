/*
 * Checks the two Standard MIDI File writers, build_hmp_smf and write_xmi_smf, byte for byte
 * against files spelled out by hand. Songs are built directly as event lists with absolute ticks,
 * so no parser takes part, and the expected bytes show the deltas the writer must derive from
 * those ticks. The HMP cases vary volume overrides, tick rate and song end; the XMI cases write
 * one song once per layer.
 */
#include "import/smf.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/music_bytes.hpp"

namespace ruv::import::smf_test {
namespace {

using test::Bytes;
using test::operator+;

Bytes b(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// A format-0 file of one track around `track` (the end-of-track meta included by the caller).
Bytes smf(uint16_t division, const Bytes& track) {
  const auto n = static_cast<uint32_t>(track.size());
  // The casts to int are required: uint32_t values in a braced list of int would be a narrowing
  // error. The division needs none because its shift and mask already yield int.
  return b({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, division >> 8, division & 0xFF, 'M', 'T', 'r', 'k',
            static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF), static_cast<int>((n >> 8) & 0xFF),
            static_cast<int>(n & 0xFF)}) +
         track;
}

// A tempo of 0x0F4240, or 1000000 microseconds per quarter note, which makes the division equal to
// ticks per second. The HMP files expected here start with it.
const Bytes kTempo1s = b({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40});
// Has no delta, because the delta before it is the time left until the song's end and differs by
// case.
const Bytes kEnd = b({0xFF, 0x2F, 0x00});

// Channels not named keep the default, which is no override. A value of 0 is still an override and
// silences the channel.
ChannelVolumeOverrides overrides(std::initializer_list<std::pair<int, int>> set) {
  ChannelVolumeOverrides out;
  for (auto [channel, value] : set) out.channels[channel] = {1, static_cast<uint8_t>(value)};
  return out;
}

TEST(ImportSmf, HmpSongs) {
  using K = HmpEventKind;
  // The data field packs the first data byte low and the second high: 0x6407 is controller 7 with
  // value 100. A pitch bend is a 14-bit number instead, written low seven bits first as 0x02 0x41.
  // Note-offs come out as note-ons with velocity 0.
  const HmpSong song{{{K::program, 3, 0x05, 0, 0},
                      {K::controller, 3, 0x6407, 10, 0},  // volume 100 on channel 3
                      {K::note_on, 9, 0x4024, 10, 1},
                      {K::note_on, 3, 0x503C, 20, 0},
                      {K::controller, 3, 0x400A, 30, 0},  // pan
                      {K::note_off, 9, 0x24, 40, 1},
                      {K::pitch_bend, 3, (0x41 << 7) | 0x02, 50, 0},
                      {K::note_off, 3, 0x3C, 60, 0}},
                     120,
                     70};
  const struct {
    const char* what;
    HmpSong song;
    // A nonzero override is written as a volume controller at tick 0, and the channel's own volume
    // events are dropped. A channel set to 0 loses its events entirely and gets no controller.
    ChannelVolumeOverrides overrides;
    // Deltas span dropped events. With channel 3 silenced, the events left are at ticks 10 and 40
    // and the song ends at 70, giving deltas 0x0A, 0x1E and 0x1E. When the end lies before the
    // last event, the closing delta is 0.
    Bytes file;
  } cases[] = {
      {"no tracks", {{}, 120, 0}, {}, smf(120, kTempo1s + b({0x00}) + kEnd)},
      {"every event as written", song, {},
       smf(120, kTempo1s + b({0x00, 0xC3, 0x05, 0x0A, 0xB3, 0x07, 0x64, 0x00, 0x99, 0x24, 0x40, 0x0A, 0x93, 0x3C, 0x50,
                              0x0A, 0xB3, 0x0A, 0x40, 0x0A, 0x99, 0x24, 0x00, 0x0A, 0xE3, 0x02, 0x41, 0x0A, 0x93,
                              0x3C, 0x00, 0x0A}) +
                    kEnd)},
      {"channel 9 silent, channel 3 at volume 126", song, overrides({{9, 0}, {3, 126}}),
       smf(120, kTempo1s + b({0x00, 0xB3, 0x07, 0x7E, 0x00, 0xC3, 0x05, 0x14, 0x93, 0x3C, 0x50, 0x0A, 0xB3, 0x0A, 0x40,
                              0x14, 0xE3, 0x02, 0x41, 0x0A, 0x93, 0x3C, 0x00, 0x0A}) +
                    kEnd)},
      {"a silenced channel's events do not shorten the song", song, overrides({{3, 0}}),
       smf(120, kTempo1s + b({0x0A, 0x99, 0x24, 0x40, 0x1E, 0x99, 0x24, 0x00, 0x1E}) + kEnd)},
      {"tick rate past 16 bits", {{}, 70000, 0}, {}, smf(70000 & 0xFFFF, kTempo1s + b({0x00}) + kEnd)},
      {"deltas of five bytes",
       {{{K::program, 0, 1, 0x10000000, 0}}, 60, 0xFFFFFFFF},
       {},
       smf(60, kTempo1s + b({0x81, 0x80, 0x80, 0x80, 0x00, 0xC0, 0x01, 0x8E, 0xFF, 0xFF, 0xFF, 0x7F}) + kEnd)},
      {"an end before the last event", {{{K::program, 0, 1, 50, 0}}, 60, 20}, {},
       smf(60, kTempo1s + b({0x32, 0xC0, 0x01, 0x00}) + kEnd)},
  };
  for (const auto& c : cases) EXPECT_EQ(build_hmp_smf(c.song, c.overrides), c.file) << c.what;
}

// Leaves bend and tempo at their defaults; tests that need them set them afterwards.
XmiEvent xev(XmiEventKind kind, uint8_t channel, uint8_t d1, uint8_t d2, uint32_t tick) {
  XmiEvent e;
  e.kind = kind;
  e.channel = channel;
  e.data1 = d1;
  e.data2 = d2;
  e.tick = tick;
  return e;
}

TEST(ImportSmf, XmiLayers) {
  using K = XmiEventKind;
  XmiEvent tempo = xev(K::tempo, 0, 0, 0, 5);
  tempo.tempo = 0x07A120;
  XmiEvent bend = xev(K::pitch_bend, 5, 0, 0, 6);
  // Written low seven bits first: 0x2001 becomes 0x01 0x40.
  bend.bend = 0x2001;
  // The song ends at tick 15. Mask 0x0028 has bits 3 and 5 set, so channels 3 and 5 form the
  // danger layer and channel 0 the base layer.
  XmiSong song{{xev(K::program, 3, 0x10, 0, 0), xev(K::note_on, 0, 0x3C, 0x40, 0), tempo, bend,
                xev(K::channel_pressure, 3, 0x22, 0, 8), xev(K::key_pressure, 0, 0x3C, 0x11, 9),
                xev(K::controller, 5, 0x07, 0x50, 9), xev(K::note_off, 0, 0x3C, 0, 12)},
               15,
               0x0028};
  const Bytes tempo_bytes = b({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  // The tempo change at tick 5 belongs to both layers, and deltas are taken between the events
  // that remain. In the base layer the key pressure at tick 9 therefore follows the tempo by 4,
  // and the note-off at 12 follows by 3.
  const struct {
    XmiLayer layer;
    Bytes file;
  } cases[] = {
      {XmiLayer::all, smf(60, b({0x00, 0xC3, 0x10, 0x00, 0x90, 0x3C, 0x40, 0x05}) + tempo_bytes +
                                  b({0x01, 0xE5, 0x01, 0x40, 0x02, 0xD3, 0x22, 0x01, 0xA0, 0x3C, 0x11, 0x00, 0xB5,
                                     0x07, 0x50, 0x03, 0x90, 0x3C, 0x00, 0x03}) +
                                  kEnd)},
      {XmiLayer::base, smf(60, b({0x00, 0x90, 0x3C, 0x40, 0x05}) + tempo_bytes +
                                   b({0x04, 0xA0, 0x3C, 0x11, 0x03, 0x90, 0x3C, 0x00, 0x03}) + kEnd)},
      {XmiLayer::danger, smf(60, b({0x00, 0xC3, 0x10, 0x05}) + tempo_bytes +
                                     b({0x01, 0xE5, 0x01, 0x40, 0x02, 0xD3, 0x22, 0x01, 0xB5, 0x07, 0x50, 0x06}) +
                                     kEnd)},
  };
  for (const auto& c : cases) EXPECT_EQ(write_xmi_smf(song, c.layer), c.file) << static_cast<int>(c.layer);

  // A song of tempo changes alone keeps them in every layer.
  XmiSong tempos{{tempo}, 5, 0xFFFF};
  // With mask 0xFFFF no channel is left for the base layer, so its file shows that tempo changes
  // are kept regardless of the mask.
  for (XmiLayer layer : {XmiLayer::all, XmiLayer::base, XmiLayer::danger}) {
    EXPECT_EQ(write_xmi_smf(tempos, layer), smf(60, b({0x05}) + tempo_bytes + b({0x00}) + kEnd));
  }
}

}  // namespace
}  // namespace ruv::import::smf_test
