/*
 * Builds small HMP files byte by byte and checks what parse_hmp makes of them. One table pairs
 * files with the expected song: events merged across tracks in tick order, the tick rate, and the
 * end tick. The other pairs damaged files with the exact error text, which names the track where
 * one is at fault. Both tables build their tracks from delta bytes followed by event bytes, so a
 * case stays readable as the stream the parser walks.
 */
#include "import/hmp.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/music_bytes.hpp"

namespace ruv::import::hmp_test {
namespace {

using test::Bytes;
using test::hmp_delta;
using test::hmp_file;
using test::operator+;

Bytes b(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// End-of-track after `delta` ticks.
Bytes end_after(uint32_t delta) { return hmp_delta(delta) + b({0xFF, 0x2F, 0x00}); }

HmpEvent ev(HmpEventKind kind, uint8_t channel, uint16_t data, uint32_t tick, uint32_t track) {
  return {kind, channel, data, tick, track};
}

TEST(ImportHmp, Songs) {
  using K = HmpEventKind;
  // Deltas hold seven bits per byte, lowest first, and the high bit marks the last byte: 0x01 0x81
  // is 1 + (1 << 7) = 129, which puts the second program event at 130. In the wrapping case
  // 0xFFFFFFFF + 3 gives 2, so the later event in the track sorts first. Two data bytes pack with
  // the second on top: 0x07, 0x64 becomes 0x6407, while a pitch bend joins them as 7-bit halves.
  const struct {
    const char* what;
    Bytes file;
    HmpSong song;
  } cases[] = {
      {"no tracks", hmp_file(120, {}), {{}, 120, 0}},
      {"equal ticks in track order, file order within a track",
       hmp_file(60, {hmp_delta(5) + b({0x90, 0x3C, 0x40}) + hmp_delta(0) + b({0xC0, 0x07}) + end_after(0),
                     hmp_delta(0) + b({0xB1, 0x07, 0x64}) + hmp_delta(5) + b({0x81, 0x3C, 0x00}) + end_after(10)}),
       {{ev(K::controller, 1, 0x6407, 0, 1), ev(K::note_on, 0, 0x403C, 5, 0), ev(K::program, 0, 0x07, 5, 0),
         ev(K::note_off, 1, 0x3C, 5, 1)},
        60, 15}},
      {"deltas 0x81 and 0x01 0x81",
       hmp_file(60, {b({0x81, 0xC0, 0x01, 0x01, 0x81, 0xC0, 0x02}) + end_after(0)}),
       {{ev(K::program, 0, 1, 1, 0), ev(K::program, 0, 2, 130, 0)}, 60, 130}},
      {"five-byte delta and the tick wrapping",
       hmp_file(60, {b({0x7F, 0x7F, 0x7F, 0x7F, 0x8F, 0xC0, 0x01}) + hmp_delta(3) + b({0xC0, 0x02}) + end_after(0)}),
       {{ev(K::program, 0, 2, 2, 0), ev(K::program, 0, 1, 0xFFFFFFFF, 0)}, 60, 2}},
      {"a meta is skipped by its one-byte length",
       hmp_file(60, {hmp_delta(0) + b({0xFF, 0x01, 0x81}) + Bytes(0x81, 0x90) + hmp_delta(2) + b({0xE3, 0x7F, 0x40}) +
                     end_after(0)}),
       {{ev(K::pitch_bend, 3, (0x40 << 7) | 0x7F, 2, 0)}, 60, 2}},
      {"velocity 0, dropped statuses and their data bytes",
       hmp_file(60, {hmp_delta(0) + b({0x92, 0x40, 0x00}) + hmp_delta(0) + b({0xA2, 0x40, 0x10}) + hmp_delta(0) +
                     b({0xD2, 0x10}) + hmp_delta(0) + b({0xF0, 0x01, 0x02}) + hmp_delta(0) + b({0x40, 0x01, 0x02}) +
                     hmp_delta(0) + b({0xC2, 0x09}) + end_after(7)}),
       {{ev(K::note_off, 2, 0x40, 0, 0), ev(K::program, 2, 0x09, 0, 0)}, 60, 7}},
      {"the song ends at the latest end-of-track", hmp_file(90, {end_after(40), end_after(12)}), {{}, 90, 40}},
  };
  for (const auto& c : cases) {
    // The message after an ASSERT is evaluated only when it fails, so error() is not called on a
    // good result.
    auto got = parse_hmp(c.file);
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message;
    EXPECT_EQ(got->events, c.song.events) << c.what;
    EXPECT_EQ(got->tick_rate, c.song.tick_rate) << c.what;
    EXPECT_EQ(got->end_tick, c.song.end_tick) << c.what;
  }
}

TEST(ImportHmp, Refusals) {
  Bytes unsigned_file = hmp_file(60, {});
  unsigned_file[7] = 'Q';
  Bytes zero_rate = hmp_file(0, {});
  Bytes short_header = hmp_file(60, {end_after(0)});
  // The file header takes 776 bytes and a track header 12, so 11 bytes are one too few.
  short_header.resize(776 + 11);
  Bytes short_chunk = hmp_file(60, {end_after(0)});
  // A chunk's length counts its own 12-byte header, so 11 is below the smallest possible value.
  short_chunk[776 + 4] = 11;
  Bytes long_chunk = hmp_file(60, {end_after(0), end_after(0)});
  long_chunk[776 + 16 + 4] = 17;  // second chunk's length one past the file's end
  Bytes wrapping_chunk = hmp_file(60, {end_after(0)});
  // Added to the chunk's offset in 32 bits, this length would wrap to a small end position and
  // look valid.
  for (int i = 0; i < 4; ++i) wrapping_chunk[776 + 4 + i] = 0xFF;

  const struct {
    Bytes file;
    std::string text;
  } cases[] = {
      {Bytes(775, 0), "not an HMIMIDIP stream"},
      {unsigned_file, "not an HMIMIDIP stream"},
      {zero_rate, "zero tick rate"},
      {short_header, "track 0: truncated header at 776"},
      {short_chunk, "track 0: bad length 11"},
      {long_chunk, "track 1: bad length 17"},
      {wrapping_chunk, "track 0: bad length 4294967295"},
      {hmp_file(60, {hmp_delta(0) + b({0xC0, 0x01})}), "track 0: truncated delta"},
      {hmp_file(60, {end_after(0), b({0x01})}), "track 1: truncated delta"},
      {hmp_file(60, {b({0x01, 0x01, 0x01, 0x01, 0x01, 0xC0, 0x01})}), "track 0: runaway delta"},
      {hmp_file(60, {b({0x01, 0x81})}), "track 0: truncated status"},
      {hmp_file(60, {hmp_delta(0) + b({0xFF, 0x2F})}), "track 0: truncated meta"},
      {hmp_file(60, {hmp_delta(0) + b({0x90, 0x3C})}), "track 0: truncated event data"},
      {hmp_file(60, {hmp_delta(0) + b({0xC0})}), "track 0: truncated event data"},
  };
  for (const auto& c : cases) {
    auto got = parse_hmp(c.file);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().message, c.text);
  }
}

}  // namespace
}  // namespace ruv::import::hmp_test
