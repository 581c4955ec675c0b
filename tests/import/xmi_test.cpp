/*
 * Checks the XMI importer stage by stage: reading variable-length numbers, finding the EVNT bodies
 * in FORM and CAT chunks, and turning one body into events with absolute ticks. Each stage is
 * called on its own with bytes built by the small helpers, and most tests walk a table of cases.
 * Refusals are compared by exact message, so a changed wording in the importer breaks them.
 */
#include "import/xmi.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "support/music_bytes.hpp"

namespace ruv::import::xmi_test {
namespace {

using test::Bytes;
using test::iff;
using test::operator+;

Bytes b(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// A stream that runs out before this end-of-track is refused, so the accepted streams below end
// with it, and container bodies include it.
const Bytes kEnd = b({0xFF, 0x2F, 0x00});

// Each byte gives seven bits, highest group first, and a set top bit asks for another byte: 0x81
// 0x00 is 1 * 128 + 0. In the good rows pos is where reading must stop.
TEST(ImportXmi, ReadVlq) {
  const struct {
    Bytes bytes;
    uint32_t value;
    std::size_t pos;
  } good[] = {
      {b({0x00}), 0, 1},
      {b({0x7F, 0x55}), 127, 1},
      {b({0x81, 0x00}), 128, 2},
      {b({0xFF, 0xFF, 0xFF, 0x7F}), 0x0FFFFFFF, 4},
      {b({0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), 0xFFFFFFFF, 5},
      {b({0x90, 0x80, 0x80, 0x80, 0x01}), 1, 5},  // kept in 32 bits
  };
  // Five bytes carry 35 bits, so the top three are lost: in the last row 0x90 gives 0x10 << 28,
  // which is bit 32 and drops out, leaving 1.
  for (const auto& c : good) {
    std::size_t pos = 0;
    auto got = read_vlq(c.bytes, pos);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, c.value);
    EXPECT_EQ(pos, c.pos);
  }
  // Here pos is the start: the third row must fail on its lone 0x81 and not return the 0x00 before
  // it. The last row's fifth byte asks for a sixth, which is refused.
  const struct {
    Bytes bytes;
    std::size_t pos;
    const char* text;
  } bad[] = {
      {b({}), 0, "truncated VLQ"},
      {b({0x81, 0x81}), 0, "truncated VLQ"},
      {b({0x00, 0x81}), 1, "truncated VLQ"},
      {b({0x81, 0x81, 0x81, 0x81, 0x81, 0x00}), 0, "VLQ too long"},
  };
  for (const auto& c : bad) {
    std::size_t pos = c.pos;
    auto got = read_vlq(c.bytes, pos);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, c.text);
  }
}

// Song form bodies: "XMID" then chunks.
Bytes song(const Bytes& events, const Bytes& before = {}) { return Bytes{'X', 'M', 'I', 'D'} + before + iff("EVNT", events); }

TEST(ImportXmi, ContainerShapes) {
  const Bytes e1 = b({0xC0, 0x01}) + kEnd;
  const Bytes e2 = b({0x05, 0xC1, 0x02}) + kEnd;  // odd size: a pad byte follows
  const Bytes e3 = b({0xC2, 0x03}) + kEnd;
  const Bytes directory = iff("FORM", Bytes{'X', 'D', 'I', 'R'} + iff("INFO", b({3, 0, 0})));  // odd inner chunk
  const Bytes odd_directory = iff("FORM", Bytes{'X', 'D', 'I', 'R', 9});                      // odd size 5
  const Bytes timbre = iff("TIMB", b({1, 2, 3}));                                            // odd, padded
  // The first song has a chunk before EVNT, and JUNK and a FORM of type XXXX lie between songs.
  // Each must be stepped over, with its pad byte if odd, without adding a result.
  const Bytes cat = iff("CAT ", Bytes{'X', 'M', 'I', 'D'} + iff("FORM", song(e1, timbre)) + iff("JUNK", b({7})) +
                                    iff("FORM", song(e2)) + iff("FORM", Bytes{'X', 'X', 'X', 'X'}) +
                                    iff("FORM", song(e3)));

  const struct {
    const char* what;
    Bytes bytes;
    std::vector<Bytes> bodies;
  } good[] = {
      {"one form", iff("FORM", song(e1)), {e1}},
      {"directory and one form", directory + iff("FORM", song(e2)), {e2}},
      {"directory and a CAT of three songs", odd_directory + cat, {e1, e2, e3}},
      {"CAT without directory", cat, {e1, e2, e3}},
      {"CAT of no songs", iff("CAT ", Bytes{'X', 'M', 'I', 'D'} + iff("JUNK", b({1, 2}))), {}},
  };
  for (const auto& c : good) {
    auto got = parse_xmi_container(c.bytes);
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message;
    std::vector<Bytes> bodies;
    for (auto body : *got) bodies.emplace_back(body.begin(), body.end());
    EXPECT_EQ(bodies, c.bodies) << c.what;
  }

  Bytes cat_past = cat;
  cat_past.pop_back();
  Bytes child_past = iff("CAT ", Bytes{'X', 'M', 'I', 'D'} + iff("FORM", song(e1)));
  // Offset 19 is the low byte of the inner size: 12 bytes of outer id, size and type, 4 of inner
  // id, then the size in 16 to 19. The outer size stays right, so only the inner check can catch
  // this.
  child_past[19] += 2;  // the child FORM's size
  Bytes form_past = iff("FORM", song(e1));
  form_past.pop_back();
  Bytes chunk_past = iff("FORM", Bytes{'X', 'M', 'I', 'D'} + iff("EVNT", e1));
  // e1 is 5 bytes plus 1 pad, so adding 1 would only claim the pad byte; adding 2 makes 7, one
  // past the form's end.
  chunk_past[19] += 2;  // the EVNT size, past its pad byte
  // The empty form is followed by eight zero bytes, room for another chunk header, so a search
  // that ignored the form's end would read on instead of reporting the missing EVNT.
  const struct {
    const char* what;
    Bytes bytes;
    const char* text;
  } bad[] = {
      {"3 bytes", b({'F', 'O', 'R'}), "not an XMI container"},
      {"RIFF", iff("RIFF", b({1, 2, 3, 4})), "not an XMI container"},
      {"directory past the end", iff("FORM", Bytes{'X', 'D', 'I', 'R', 1, 2}) + b({'F', 'O'}), "not an XMI container"},
      {"directory alone", directory, "not an XMI container"},
      {"short CAT", b({'C', 'A', 'T', ' ', 0, 0, 0}), "truncated CAT"},
      {"CAT past the end", cat_past, "CAT spans past the blob"},
      {"CAT of another type", iff("CAT ", Bytes{'X', 'M', 'I', 'X'}), "CAT is not XMID"},
      {"CAT of 2 bytes", iff("CAT ", b({'X', 'M'})), "CAT is not XMID"},
      {"child past the CAT", child_past, "CAT child spans past the CAT"},
      {"FORM past the end", form_past, "FORM spans past the blob"},
      {"no EVNT", iff("FORM", Bytes{'X', 'M', 'I', 'D'} + timbre), "XMID form has no EVNT"},
      {"empty form", iff("FORM", Bytes{'X', 'M', 'I', 'D'}) + Bytes(8, 0), "XMID form has no EVNT"},
      {"chunk past the form", chunk_past, "XMID chunk spans past the form"},
  };
  for (const auto& c : bad) {
    auto got = parse_xmi_container(c.bytes);
    ASSERT_FALSE(got.ok()) << c.what;
    EXPECT_EQ(got.error().message, c.text) << c.what;
  }
}

XmiEvent ev(XmiEventKind kind, uint8_t channel, uint8_t data1, uint8_t data2, uint32_t tick) {
  XmiEvent e;
  e.kind = kind;
  e.channel = channel;
  e.data1 = data1;
  e.data2 = data2;
  e.tick = tick;
  return e;
}
XmiEvent on(uint8_t ch, uint8_t note, uint8_t vel, uint32_t tick) { return ev(XmiEventKind::note_on, ch, note, vel, tick); }
XmiEvent off(uint8_t ch, uint8_t note, uint32_t tick) { return ev(XmiEventKind::note_off, ch, note, 0, tick); }
XmiEvent ctl(uint8_t ch, uint8_t x, uint8_t v, uint32_t tick) { return ev(XmiEventKind::controller, ch, x, v, tick); }
XmiEvent tempo(uint32_t us, uint32_t tick) {
  XmiEvent e;
  e.kind = XmiEventKind::tempo;
  e.tempo = us;
  e.tick = tick;
  return e;
}
XmiEvent bend(uint8_t ch, uint16_t value, uint32_t tick) {
  XmiEvent e;
  e.kind = XmiEventKind::pitch_bend;
  e.channel = ch;
  e.bend = value;
  e.tick = tick;
  return e;
}

TEST(ImportXmi, EventStreams) {
  using K = XmiEventKind;
  // Bytes below 0x80 between events add to the tick, and a sounding note-on carries a duration
  // that produces its note-off. In the second case the note at tick 10 lasts 0x1E = 30 and the
  // delay is also 30, so its note-off meets the next note-on at 40. With velocity 0 no duration is
  // read; otherwise 0xC2 0x07 would be taken for one and the program change lost.
  const struct {
    const char* what;
    Bytes body;
    XmiSong song;
  } cases[] = {
      {"delays are summed bytes", b({0x20, 0x20, 0x10, 0xC1, 0x05}) + kEnd,
       {{ev(K::program, 1, 5, 0, 80)}, 80, 0}},
      {"a duration note-off sorts before the note-on at its tick",
       b({0x0A, 0x90, 0x3C, 0x64, 0x1E, 0x1E, 0x90, 0x40, 0x50, 0x05, 0x05}) + kEnd,
       {{on(0, 0x3C, 0x64, 10), off(0, 0x3C, 40), on(0, 0x40, 0x50, 40), off(0, 0x40, 45)}, 45, 0}},
      {"note-offs of durations in the order the notes started",
       b({0x91, 0x30, 0x10, 0x08, 0x92, 0x31, 0x11, 0x08, 0x08}) + kEnd,
       {{on(1, 0x30, 0x10, 0), on(2, 0x31, 0x11, 0), off(1, 0x30, 8), off(2, 0x31, 8)}, 8, 0}},
      {"velocity 0 is a note-off with no duration", b({0x92, 0x40, 0x00, 0xC2, 0x07}) + kEnd,
       {{off(2, 0x40, 0), ev(K::program, 2, 7, 0, 0)}, 0, 0}},
      {"explicit note-off passes two bytes", b({0x83, 0x40, 0x7F, 0x01}) + kEnd, {{off(3, 0x40, 0)}, 1, 0}},
      {"a duration past the end-of-track is the song's end", b({0x90, 0x3C, 0x40, 0x81, 0x00, 0x05}) + kEnd,
       {{on(0, 0x3C, 0x40, 0), off(0, 0x3C, 128)}, 128, 0}},
      {"driver controllers", b({0xB0, 116, 1, 0xB0, 110, 1, 0xB0, 115, 1, 0xB0, 117, 1, 0xB0, 118, 1, 0xB3, 119, 1,
                                0xB5, 119, 0, 0xB0, 7, 100, 0xB0, 120, 0}) + kEnd,
       {{ctl(0, 7, 100, 0), ctl(0, 120, 0, 0)}, 0, 0x0028}},
      {"pressure, bend, tempo", b({0xA1, 0x3C, 0x20, 0xD4, 0x33, 0xE2, 0x81, 0xC0, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) +
                                    kEnd,
       {{ev(K::key_pressure, 1, 0x3C, 0x20, 0), ev(K::channel_pressure, 4, 0x33, 0, 0), bend(2, 1 + 128 * 64, 0),
         tempo(500000, 0)},
        0, 0}},
      {"skipped metas and system exclusive",
       b({0xFF, 0x51, 0x02, 1, 2, 0xFF, 0x01, 0x03, 'a', 'b', 'c', 0xF0, 0x03, 0x90, 0x90, 0x90, 0xF7, 0x00, 0x01}) +
           kEnd,
       {{}, 1, 0}},
  };
  // Controller 119 marks its channel in layer_mask whatever its value: channels 3 and 5 give 8 +
  // 32 = 0x28. Bend bytes keep seven bits each, low part first, so 0x81 0xC0 is 1 + 64 * 128. A
  // tempo meta counts with length 3, where 0x07A120 is 500000, and is skipped with length 2.
  for (const auto& c : cases) {
    auto got = parse_xmi_events(c.body, [](std::string_view) {});
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().message;
    EXPECT_EQ(got->events, c.song.events) << c.what;
    // The end is the later of the end-of-track and the last note-off: a duration of 128 outlasts a
    // delay of 5.
    EXPECT_EQ(got->end_tick, c.song.end_tick) << c.what;
    EXPECT_EQ(got->layer_mask, c.song.layer_mask) << c.what;
  }
}

TEST(ImportXmi, EventStreamRefusals) {
  // A meta body past the end has its own message, while a system exclusive body past the end, or a
  // note-off lacking just its second data byte, is told as a missing end-of-track. The number in a
  // status message is the offset after that byte: 0xF1 at index 1 is told as 2.
  const struct {
    Bytes body;
    const char* text;
  } cases[] = {
      {b({}), "EVNT ended without end-of-track"},
      {b({0xC0, 0x01}), "EVNT ended without end-of-track"},
      {b({0xC0, 0x01, 0x10, 0x10}), "EVNT ended without end-of-track"},
      {b({0xF0, 0x05, 0x01, 0xFF, 0x2F, 0x00}), "EVNT ended without end-of-track"},
      {b({0x83, 0x40}), "EVNT ended without end-of-track"},
      {b({0x90, 0x3C}), "truncated note-on"},
      {b({0x90, 0x3C, 0x40}), "truncated VLQ"},
      {b({0x90, 0x3C, 0x40, 0x81, 0x81, 0x81, 0x81, 0x81, 0x00}), "VLQ too long"},
      {b({0x80}), "truncated note-off"},
      {b({0xA0, 0x3C}), "truncated aftertouch"},
      {b({0xB0, 0x07}), "truncated control"},
      {b({0xC0}), "truncated program"},
      {b({0xD0}), "truncated pressure"},
      {b({0xE0, 0x01}), "truncated bend"},
      {b({0xFF}), "truncated meta"},
      {b({0xFF, 0x2F}), "truncated VLQ"},
      {b({0xF7}), "truncated VLQ"},
      {b({0xFF, 0x01, 0x05, 'a'}), "truncated meta body"},
      {b({0x05, 0xF1}), "unexpected status 0xf1 at 2"},
      {b({0xC0, 0x01, 0xFE}), "unexpected status 0xfe at 3"},
  };
  for (const auto& c : cases) {
    auto got = parse_xmi_events(c.body, [](std::string_view) {});
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().message, c.text);
  }
}

TEST(ImportXmi, LoopStartNoticeAfterTickOne) {
  // Loop starts at ticks 0, 1, 2 and 300.
  const Bytes body = b({0xB0, 116, 0, 0x01, 0xB0, 116, 0, 0x01, 0xB1, 116, 0, 0x7F, 0x7F, 0x7F, 0x01, 0xB0, 116, 0}) +
                     kEnd;
  // Starts at ticks 0 and 1 give no notice. The delays before the last start add up to 2 + 3 * 127
  // + 1 = 384, and the start at tick 2 is on channel 1, so notices are not tied to channel 0.
  std::vector<std::string> notices;
  auto got = parse_xmi_events(body, [&](std::string_view line) { notices.emplace_back(line); });
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->events.empty());
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "note: cc116 FOR-loop start at tick 2 \u2014 mid-song loop flattened (plays through once)",
                         "note: cc116 FOR-loop start at tick 384 \u2014 mid-song loop flattened (plays through once)"}));
}

}  // namespace
}  // namespace ruv::import::xmi_test
