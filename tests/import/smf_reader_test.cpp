/*
 * Feeds small hand-built MIDI files to parse_smf and compares the decoded events, or the exact
 * error text, with a table. One test covers files that must be accepted, with their format,
 * division and events per track; the other covers damaged or unsupported files. Inputs come from
 * smf_file, or are such a file with single bytes patched afterwards, so the patches depend on the
 * fixed 14-byte header: length at bytes 4 to 7, track count at 10 and 11. Expected events are
 * built with ch, other and tempo.
 */
#include "import/smf_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/music_bytes.hpp"

namespace ruv::import::smf_reader_test {
namespace {

using test::Bytes;
using test::operator+;
using test::smf_file;
using test::smf_vlq;

// Taking ints lets character literals and hex values share one list without a cast on each; the
// low 8 bits are kept.
Bytes b(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// A complete event: a delta of 0, then the end-of-track meta.
const Bytes kEnd = b({0x00, 0xFF, 0x2F, 0x00});

// d2 stays 0 for messages with a single data byte, such as 0xC0 and 0xD0. The status is the full
// byte with its channel, filled in even where the file relied on running status.
SmfEvent ch(uint32_t delta, uint8_t status, uint8_t d1, uint8_t d2 = 0) {
  return {delta, SmfEventKind::channel, status, d1, d2, 0};
}
// What the reader reports for system exclusive blocks, for metas other than a three-byte tempo and
// for the end-of-track: the delta survives, so later events keep their time, but the content does
// not.
SmfEvent other(uint32_t delta) { return {delta, SmfEventKind::other, 0, 0, 0, 0}; }
SmfEvent tempo(uint32_t delta, uint32_t t) { return {delta, SmfEventKind::tempo, 0, 0, 0, t}; }

TEST(ImportSmfReader, Files) {
  const struct {
    const char* what;
    Bytes file;
    uint16_t format;
    uint16_t division;
    // One list per track, in file order. The end-of-track marker appears as an event of its own,
    // yet a track may also simply stop at the end of its chunk, as both tracks of the second case
    // do.
    std::vector<std::vector<SmfEvent>> tracks;
  } cases[] = {
      {"every kind of event, running status, bytes after the end ignored",
       smf_file(0, 96,
                {b({0x00, 0xC0, 0x05, 0x60, 0x90, 0x3C, 0x40, 0x0A, 0x3C, 0x00, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1,
                    0x20, 0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c', 0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x01, 0xD3, 0x10,
                    0x02, 0xE3, 0x00, 0x40, 0x00, 0xA1, 0x3C, 0x22, 0x00, 0x81, 0x3C, 0x00, 0x00, 0xB1, 0x07, 0x64,
                    0x00, 0xFF, 0x2F, 0x00, 0x90, 0x90})}),
       0, 96,
       {{ch(0, 0xC0, 5), ch(0x60, 0x90, 0x3C, 0x40), ch(10, 0x90, 0x3C, 0), tempo(0, 500000), other(0), other(0),
         ch(1, 0xD3, 0x10), ch(2, 0xE3, 0x00, 0x40), ch(0, 0xA1, 0x3C, 0x22), ch(0, 0x81, 0x3C, 0),
         ch(0, 0xB1, 0x07, 0x64), other(0)}}},
      {"running status across a meta, a tempo of two bytes is another meta",
       smf_file(1, 480, {b({0x00, 0x92, 0x40, 0x50, 0x00, 0xFF, 0x51, 0x02, 0x01, 0x02, 0x05, 0x40, 0x00}),
                         smf_vlq(0x0FFFFFFF) + b({0xC2, 0x7F})}),
       1, 480,
       {{ch(0, 0x92, 0x40, 0x50), other(0), ch(5, 0x92, 0x40, 0)}, {ch(0x0FFFFFFF, 0xC2, 0x7F)}}},
      {"a longer header and a foreign chunk are passed over",
       [] {
         Bytes f = smf_file(0, 0xE728, {kEnd});
         // Byte 7 is the low byte of the header length, raised from 6 to 8 to cover the two bytes
         // inserted next. Otherwise they would be read as the start of a chunk.
         f[7] = 8;
         f.insert(f.begin() + 14, {0xAA, 0xBB});
         const Bytes foreign = b({'X', 'F', 'I', 'H', 0, 0, 0, 1, 0x55});
         // Offset 16 is the end of the lengthened header (8 + 8), so the foreign chunk sits before
         // the track. It does not count towards the one track declared.
         f.insert(f.begin() + 16, foreign.begin(), foreign.end());
         return f;
       }(),
       0, 0xE728, {{other(0)}}},
      {"no tracks", smf_file(0, 0, {}), 0, 0, {}},
  };
  for (const auto& c : cases) {
    auto file = parse_smf(c.file);
    // This has to stop the test, since the lines below dereference the result.
    ASSERT_TRUE(file.ok()) << c.what << ": " << file.error().message;
    EXPECT_EQ(file->format, c.format) << c.what;
    EXPECT_EQ(file->division, c.division) << c.what;
    EXPECT_EQ(file->tracks, c.tracks) << c.what;
  }
  // The shift binds tighter than the or, so the division is 0x9928. Its top bit marks timecode;
  // 0x7FFF below is the largest value without it.
  EXPECT_TRUE(parse_smf(smf_file(0, 0x8000 | 25 << 8 | 40, {kEnd}))->timecode());
  EXPECT_FALSE(parse_smf(smf_file(0, 0x7FFF, {kEnd}))->timecode());
}

TEST(ImportSmfReader, Refusals) {
  Bytes short_header = smf_file(0, 96, {});
  // The format needs six header bytes for format, track count and division, so a length of 5
  // cannot hold them.
  short_header[7] = 5;
  Bytes long_header = smf_file(0, 96, {});
  // The file is 14 bytes long and a length of 7 needs 8 + 7 = 15.
  long_header[7] = 7;
  Bytes cut_track = smf_file(0, 96, {kEnd});
  // The chunk still declares four bytes but three remain.
  cut_track.pop_back();
  const struct {
    const char* what;
    Bytes file;
    // The exact message wanted. Tracks are numbered from 0, and a byte position counts what was
    // read of the track's data: a lone 0x81 fails at byte 1, and four continuation bytes in a row
    // fail at byte 4, since a delta may take four bytes at most.
    const char* error;
  } cases[] = {
      {"not MThd", b({'M', 'T', 'r', 'k', 0, 0, 0, 6, 0, 0, 0, 0, 0, 96}), "no MThd header"},
      {"13 bytes", b({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0}), "no MThd header"},
      {"header of 5", short_header, "header of 5 bytes"},
      {"header past the end", long_header, "header runs past the end of the file"},
      {"format 3", smf_file(3, 96, {}), "format 3"},
      {"a track missing", [] {
         Bytes f = smf_file(1, 96, {kEnd});
         // Byte 11 is the low byte of the declared track count; the file still holds one track.
         f[11] = 2;
         return f;
       }(), "2 tracks declared, 1 found"},
      {"track past the end", cut_track, "track 0 runs past the end of the file"},
      {"foreign chunk past the end", smf_file(0, 96, {}) + b({'J', 'U', 'N', 'K', 0xFF, 0xFF, 0xFF, 0xF0}), ""},
      {"five-byte delta", smf_file(0, 96, {b({0x81, 0x81, 0x81, 0x81, 0x01, 0xC0, 0x00})}),
       "track 0: bad delta time at byte 4"},
      {"delta at the end", smf_file(0, 96, {b({0x81})}), "track 0: bad delta time at byte 1"},
      {"delta without event", smf_file(0, 96, {b({0x00})}), "track 0: event cut short"},
      {"data without status", smf_file(0, 96, {kEnd, b({0x00, 0x3C, 0x40})}), "track 1: data byte 0x3C without a running status"},
      {"system status", smf_file(0, 96, {b({0x00, 0xF2, 0x00, 0x00})}), "track 0: status 0xF2 is not allowed in a file"},
      {"meta without length", smf_file(0, 96, {b({0x00, 0xFF, 0x51})}), "track 0: meta event cut short"},
      {"meta past the end", smf_file(0, 96, {b({0x00, 0xFF, 0x51, 0x03, 0x07})}),
       "track 0: meta event runs past the track's end"},
      {"meta length near 2^28", smf_file(0, 96, {b({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F})}),
       "track 0: meta event runs past the track's end"},
      {"sysex past the end", smf_file(0, 96, {b({0x00, 0xF0, 0x05, 0x01})}),
       "track 0: system-exclusive event runs past the track's end"},
      {"note cut short", smf_file(0, 96, {b({0x00, 0x90, 0x3C})}), "track 0: channel message cut short"},
      {"program cut short", smf_file(0, 96, {b({0x00, 0xC0})}), "track 0: channel message cut short"},
  };
  for (const auto& c : cases) {
    auto file = parse_smf(c.file);
    // The message doubles as a flag: a case without one must parse.
    if (std::string(c.error).empty()) {
      // A chunk that does not fit is refused only while tracks are still expected.
      EXPECT_TRUE(file.ok()) << c.what;
      continue;
    }
    ASSERT_FALSE(file.ok()) << c.what;
    EXPECT_EQ(file.error().message, c.error) << c.what;
  }
}

}  // namespace
}  // namespace ruv::import::smf_reader_test
