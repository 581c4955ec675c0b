#include "import/adlib.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/audio_data.hpp"
#include "support/music_bytes.hpp"

namespace ruv::import::adlib_test {
namespace {

using test::Bytes;

// --- banks -----------------------------------------------------------------------------------

TEST(ImportAdlib, BankRecordsBecomeRegisterImages) {
  // Fields:        KSL MULT FB AR SL EG DR RR TL   AM VIB KSR CON
  const auto plain = test::adlib_record({1, 2, 3, 15, 4, 1, 5, 6, 10, 0, 1, 0, 1}, {2, 1, 9, 14, 3, 0, 7, 8, 20, 1, 0, 1, 0}, 1, 6);
  // Every field overflowing its register bits.
  const auto wide = test::adlib_record({7, 0x1F, 0x0F, 0x1F, 0x1F, 3, 0x1F, 0x1F, 0x7F, 3, 3, 3, 3},
                           {5, 0x13, 0xFF, 0x12, 0x21, 2, 0x11, 0x10, 0x41, 2, 2, 2, 0xFF}, 0x0F, 0x0A);
  // Three declared; entry 0 names record 2, entry 1 record 0, entry 2 record 1.
  const Bytes file = test::adlib_bank_file(3, 20, 60, {2, 0, 1}, {plain, wide, plain});
  auto bank = parse_adlib_bank(file);
  ASSERT_TRUE(bank.ok()) << bank.error().message;
  const AdlibInstrument expected_plain = {0x62, 0x91, 0x4A, 0x94, 0xF5, 0xE7, 0x46, 0x38, 0x01, 0x06, 0x07};
  // 0x20: AM 3 << 7 keeps bit 7, VIB 3 << 6 keeps bit 6, EG 3 << 5 gives 0x60, KSR 3 << 4 gives 0x30.
  const AdlibInstrument expected_wide = {0xFF, 0xE3, 0xFF, 0x41, 0xFF, 0x21, 0xFF, 0x10, 0x07, 0x02, 0x0F};
  EXPECT_EQ((*bank)[0], expected_plain);
  EXPECT_EQ((*bank)[1], expected_plain);
  EXPECT_EQ((*bank)[2], expected_wide);
  for (size_t i = 3; i < 128; ++i) EXPECT_EQ((*bank)[i], AdlibInstrument{}) << i;

  // 200 declared: 128 taken, the 129th name entry need not exist.
  std::vector<uint16_t> all(128, 0);
  all[127] = 1;
  auto many = parse_adlib_bank(test::adlib_bank_file(200, 20, 20 + 12 * 128, all, {plain, wide}));
  ASSERT_TRUE(many.ok()) << many.error().message;
  EXPECT_EQ((*many)[0], expected_plain);
  EXPECT_EQ((*many)[127], expected_wide);
}

TEST(ImportAdlib, BankRefusals) {
  const auto any = test::adlib_record({}, {}, 0, 0);
  Bytes header_only = test::adlib_bank_file(0, 20, 20, {}, {});
  header_only.resize(20);
  Bytes short_file = header_only;
  short_file.resize(19);
  Bytes bad_signature = header_only;
  bad_signature[7] = '_';
  const struct {
    const char* what;
    Bytes file;
    const char* error;
  } cases[] = {
      {"19 bytes", short_file, "not an ADLIB- bank"},
      {"signature", bad_signature, "not an ADLIB- bank"},
      {"second name entry cut short", [&] {
         Bytes f = test::adlib_bank_file(2, 60, 20, {0, 0}, {any});
         f.resize(60 + 12 + 11);
         return f;
       }(), "name entry 1 out of range"},
      {"name list beyond 4 GiB does not wrap", test::adlib_bank_file(1, 0xFFFFFFF8u, 20, {}, {any}), "name entry 0 out of range"},
      {"record one byte short", [&] {
         Bytes f = test::adlib_bank_file(1, 20, 32, {1}, {any, any});
         f.resize(32 + 60 - 1);
         return f;
       }(), "instrument record 1 out of range"},
      {"record offset beyond 4 GiB does not wrap", test::adlib_bank_file(1, 20, 0xFFFFFFF0u, {0}, {}),
       "instrument record 0 out of range"},
      {"record index 65535", test::adlib_bank_file(1, 20, 32, {0xFFFF}, {any}), "instrument record 65535 out of range"},
  };
  for (const auto& c : cases) {
    auto bank = parse_adlib_bank(c.file);
    ASSERT_FALSE(bank.ok()) << c.what;
    EXPECT_EQ(bank.error().message, c.error) << c.what;
  }
  EXPECT_TRUE(parse_adlib_bank(header_only).ok());
}

// --- the FM driver ---------------------------------------------------------------------------

struct Write {
  uint64_t frame;  // frames produced before the write
  uint16_t reg;
  uint8_t value;
  friend bool operator==(const Write&, const Write&) = default;
};

void PrintTo(const Write& w, std::ostream* os) {
  *os << "{" << w.frame << ", 0x" << std::hex << w.reg << ", 0x" << int{w.value} << std::dec << "}";
}

struct Recorder {
  std::vector<Write> writes;
  uint64_t frames = 0;
  uint64_t fail_after = UINT64_MAX;  // frames before the chip fails

  FmChip chip() {
    FmChip c;
    c.self = this;
    c.write = [](void* self, uint16_t reg, uint8_t value) {
      auto& r = *static_cast<Recorder*>(self);
      r.writes.push_back({r.frames, reg, value});
    };
    c.left_frames = [](void* self, std::span<int16_t> out) -> Status {
      auto& r = *static_cast<Recorder*>(self);
      for (int16_t& s : out) {
        if (r.frames == r.fail_after) return make_error("chip on fire");
        s = static_cast<int16_t>(r.frames++ & 0x7FFF);
      }
      return {};
    };
    return c;
  }
};

constexpr AdlibInstrument kFm = {0x21, 0x01, 0x45, 0x8A, 0xF2, 0xF3, 0x54, 0x65, 0x01, 0x02, 0x0E};
constexpr AdlibInstrument kAdditive = {0x22, 0x02, 0x45, 0x8A, 0xF4, 0xF5, 0x56, 0x67, 0x03, 0x04, 0x01};
constexpr AdlibInstrument kDrum = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x05, 0x06, 0x08};

AdlibBank melodic_bank() {
  AdlibBank bank{};
  bank[0] = kFm;
  bank[5] = kAdditive;
  return bank;
}

AdlibBank percussion_bank() {
  AdlibBank bank{};
  bank[36] = kDrum;
  return bank;
}

using K = HmpEventKind;
HmpEvent on(uint8_t ch, uint8_t note, uint32_t tick) { return {K::note_on, ch, static_cast<uint16_t>(0x4000 | note), tick, 0}; }
HmpEvent off(uint8_t ch, uint8_t note, uint32_t tick) { return {K::note_off, ch, note, tick, 0}; }
HmpEvent program(uint8_t ch, uint8_t p, uint32_t tick) { return {K::program, ch, p, tick, 0}; }
HmpEvent volume(uint8_t ch, uint8_t v, uint32_t tick) {
  return {K::controller, ch, static_cast<uint16_t>(v << 8 | 7), tick, 0};
}
HmpEvent bend(uint8_t ch, uint16_t value, uint32_t tick) { return {K::pitch_bend, ch, value, tick, 0}; }

// The writes that set voice v up for an instrument, as the driver orders them: key off of the
// previous 0xB0 value, modulator then carrier 0x20-0xE0, then 0xC0 with both outputs.
std::vector<Write> setup(uint64_t frame, uint16_t base, uint16_t op, uint8_t channel, uint8_t old_b0,
                         const AdlibInstrument& i, uint8_t mod_40, uint8_t car_40) {
  return {{frame, static_cast<uint16_t>(base + 0xB0 + channel), old_b0},
          {frame, static_cast<uint16_t>(base + 0x20 + op), i.modulator_20},
          {frame, static_cast<uint16_t>(base + 0x40 + op), mod_40},
          {frame, static_cast<uint16_t>(base + 0x60 + op), i.modulator_60},
          {frame, static_cast<uint16_t>(base + 0x80 + op), i.modulator_80},
          {frame, static_cast<uint16_t>(base + 0xE0 + op), i.modulator_e0},
          {frame, static_cast<uint16_t>(base + 0x23 + op), i.carrier_20},
          {frame, static_cast<uint16_t>(base + 0x43 + op), car_40},
          {frame, static_cast<uint16_t>(base + 0x63 + op), i.carrier_60},
          {frame, static_cast<uint16_t>(base + 0x83 + op), i.carrier_80},
          {frame, static_cast<uint16_t>(base + 0xE3 + op), i.carrier_e0},
          {frame, static_cast<uint16_t>(base + 0xC0 + channel), static_cast<uint8_t>(i.feedback_connection | 0x30)}};
}

std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Write> kInit = {{0, 0x105, 0x01}, {0, 0x001, 0x20}};

TEST(ImportAdlibDriver, SongsToRegisterWrites) {
  ChannelVolumeOverrides none;
  ChannelVolumeOverrides silence3;
  silence3.channels[3] = {1, 0};
  ChannelVolumeOverrides loud2;
  loud2.channels[2] = {1, 126};
  // Tick rate 100 at 1000 Hz: 10 frames per tick.
  const struct {
    const char* what;
    std::vector<HmpEvent> events;
    ChannelVolumeOverrides overrides;
    std::vector<Write> writes;
  } cases[] = {
      // A4: f = 9280.8 → block 4, F-number 580 = 0x244. TL at volume 127 unchanged; key off at tick 3.
      {"A4 on and off", {on(0, 69, 0), off(0, 69, 3)}, none,
       kInit + setup(0, 0, 0, 0, 0x00, kFm, 0x45, 0x8A) +
           std::vector<Write>{{0, 0xA0, 0x44}, {0, 0xB0, 0x32}, {30, 0xB0, 0x12}}},
      // Note 127: 264,563 halves seven times to 2067, still above 1023: F-number 1023 at block 7.
      {"clamp at block 7", {on(0, 127, 1)}, none,
       kInit + setup(10, 0, 0, 0, 0x00, kFm, 0x45, 0x8A) + std::vector<Write>{{10, 0xA0, 0xFF}, {10, 0xB0, 0x3F}}},
      // Note 0: 8.18 Hz is F-number 172 = 0xAC at block 0.
      {"lowest note", {on(0, 0, 0)}, none,
       kInit + setup(0, 0, 0, 0, 0x00, kFm, 0x45, 0x8A) + std::vector<Write>{{0, 0xA0, 0xAC}, {0, 0xB0, 0x20}}},
      // Volume 64: carrier TL 10 → 63 - 53 × 64 / 127 = 37; the modulator of an FM voice keeps TL 5.
      {"volume scales the carrier only", {volume(1, 64, 0), on(1, 69, 0)}, none,
       kInit + setup(0, 0, 0, 0, 0x00, kFm, 0x45, 0xA5) + std::vector<Write>{{0, 0xA0, 0x44}, {0, 0xB0, 0x32}}},
      // Additive connection: the modulator is scaled too, 63 - 58 × 64 / 127 = 34.
      {"additive voice scales both", {program(1, 5, 0), volume(1, 64, 0), on(1, 69, 0)}, none,
       kInit + setup(0, 0, 0, 0, 0x00, kAdditive, 0x62, 0xA5) +
           std::vector<Write>{{0, 0xA0, 0x44}, {0, 0xB0, 0x32}}},
      // Channel 9 takes the percussion bank by note; the program is not used.
      {"drum by note", {program(9, 5, 0), on(9, 36, 0)}, none,
       kInit + setup(0, 0, 0, 0, 0x00, kDrum, 0x13, 0x14) + std::vector<Write>{{0, 0xA0, 0xB1}, {0, 0xB0, 0x26}}},
      // Volume 0 ignores the note; no voice is used.
      {"volume 0", {volume(4, 0, 0), on(4, 69, 0), off(4, 69, 1)}, none, kInit},
      {"override 0 silences the channel", {on(3, 69, 0), on(0, 69, 1)}, silence3,
       kInit + setup(10, 0, 0, 0, 0x00, kFm, 0x45, 0x8A) + std::vector<Write>{{10, 0xA0, 0x44}, {10, 0xB0, 0x32}}},
      // Override 126: the controller's 10 does not matter: 63 - 53 × 126 / 127 = 11.
      {"override 126", {volume(2, 10, 0), on(2, 69, 0)}, loud2,
       kInit + setup(0, 0, 0, 0, 0x00, kFm, 0x45, 0x8B) + std::vector<Write>{{0, 0xA0, 0x44}, {0, 0xB0, 0x32}}},
      // Bend 16383: just under two semitones up, 9280.8 × 2^(1.99976 / 12) / 16 → F-number 651 = 0x28B.
      // Only the bent channel's held voice is rewritten; the second voice (channel 1) is not.
      {"bend rewrites held notes", {on(0, 69, 0), on(1, 69, 0), bend(0, 16383, 2)}, none,
       kInit + setup(0, 0, 0, 0, 0x00, kFm, 0x45, 0x8A) + std::vector<Write>{{0, 0xA0, 0x44}, {0, 0xB0, 0x32}} +
           setup(0, 0, 1, 1, 0x00, kFm, 0x45, 0x8A) + std::vector<Write>{{0, 0xA1, 0x44}, {0, 0xB1, 0x32}} +
           std::vector<Write>{{20, 0xA0, 0x8B}, {20, 0xB0, 0x32}}},
      // A later note on the bent channel starts bent; a note-off for another note releases nothing.
      {"bend carries to new notes", {bend(0, 0, 0), on(0, 69, 1), off(0, 70, 2)}, none,
       kInit + setup(10, 0, 0, 0, 0x00, kFm, 0x45, 0x8A) +
           // Two semitones down: 9280.8 × 2^(-2/12) / 2^3 = 1033.6 > 1023 → block 4, 516.8 → 516 = 0x204.
           std::vector<Write>{{10, 0xA0, 0x04}, {10, 0xB0, 0x32}}},
      // A voice freed by a note-off is reused with its stored key-off value.
      {"reuse after note-off", {on(0, 69, 0), off(0, 69, 1), on(0, 127, 2)}, none,
       kInit + setup(0, 0, 0, 0, 0x00, kFm, 0x45, 0x8A) + std::vector<Write>{{0, 0xA0, 0x44}, {0, 0xB0, 0x32}} +
           std::vector<Write>{{10, 0xB0, 0x12}} + setup(20, 0, 0, 0, 0x12, kFm, 0x45, 0x8A) +
           std::vector<Write>{{20, 0xA0, 0xFF}, {20, 0xB0, 0x3F}}},
  };
  for (const auto& c : cases) {
    HmpSong song{c.events, 100, 5};
    Recorder recorder;
    auto samples = drive_fm_song(song, melodic_bank(), percussion_bank(), 1000, c.overrides, recorder.chip());
    ASSERT_TRUE(samples.ok()) << c.what << ": " << samples.error().message;
    EXPECT_EQ(recorder.writes, c.writes) << c.what;
    // (5 + 100 + 1) ticks × 10 frames, the chip's left samples in order.
    ASSERT_EQ(samples->size(), 1060u) << c.what;
    EXPECT_EQ((*samples)[1059], 1059) << c.what;
  }
}

TEST(ImportAdlibDriver, NineteenthNoteTakesTheOldestVoice) {
  std::vector<HmpEvent> events;
  // Notes 40-57 fill the 18 voices, in start order 0..17, except that voice 0 is freed and
  // retaken last, so the oldest note sits on voice 1.
  for (uint8_t n = 0; n < 18; ++n) events.push_back(on(0, static_cast<uint8_t>(40 + n), 0));
  events.push_back(off(0, 40, 1));
  events.push_back(on(2, 40, 1));
  events.push_back(on(0, 60, 2));  // the 19th: voice 1 (note 41)
  events.push_back(off(0, 41, 3));  // nothing holds note 41 any more
  events.push_back(off(0, 60, 4));
  events.push_back(on(0, 61, 4));   // voice 1 again, now free
  events.push_back(on(0, 62, 5));   // all busy: voice 2 (note 42) is the oldest
  HmpSong song{events, 100, 6};
  Recorder recorder;
  auto samples = drive_fm_song(song, melodic_bank(), percussion_bank(), 1000, {}, recorder.chip());
  ASSERT_TRUE(samples.ok()) << samples.error().message;
  // Note 41: f = 1840.5 → block 1, 920 = 0x398: stored 0xB0 = 0x27.
  auto at = [&](uint64_t frame) {
    std::vector<Write> out;
    for (const Write& w : recorder.writes) {
      if (w.frame == frame) out.push_back(w);
    }
    return out;
  };
  // Note 60: 261.6 Hz → f = 5517.8 → block 3, 689 = 0x2B1.
  const std::vector<Write> tick2 = setup(20, 0, 1, 1, 0x07, kFm, 0x45, 0x8A) +
                                   std::vector<Write>{{20, 0xA1, 0xB1}, {20, 0xB1, 0x2E}};
  EXPECT_EQ(at(20), tick2);
  EXPECT_TRUE(at(30).empty());
  // Note 61: 277.2 Hz → 5845.9 → block 3, 730 = 0x2DA. Note 62: 293.7 Hz → 6193.5 → block 3, 774 = 0x306.
  const std::vector<Write> tick4 = std::vector<Write>{{40, 0xB1, 0x0E}} + setup(40, 0, 1, 1, 0x0E, kFm, 0x45, 0x8A) +
                                   std::vector<Write>{{40, 0xA1, 0xDA}, {40, 0xB1, 0x2E}};
  EXPECT_EQ(at(40), tick4);
  const std::vector<Write> tick5 = setup(50, 0, 2, 2, 0x07, kFm, 0x45, 0x8A) +
                                   std::vector<Write>{{50, 0xA2, 0x06}, {50, 0xB2, 0x2F}};
  EXPECT_EQ(at(50), tick5);
  // Voice 17 is the second bank's channel 8 (operators at 0x12 and 0x15).
  const std::vector<Write> voice17 = setup(0, 0x100, 0x12, 8, 0x00, kFm, 0x45, 0x8A);
  auto first17 = std::find(recorder.writes.begin(), recorder.writes.end(), voice17[0]);
  ASSERT_NE(first17, recorder.writes.end());
  EXPECT_TRUE(std::equal(voice17.begin(), voice17.end(), first17));
}

TEST(ImportAdlibDriver, Lengths) {
  Recorder recorder;
  // 361 ticks at 44100 / 120 frames each.
  auto samples = drive_fm_song(HmpSong{{}, 120, 240}, {}, {}, 44100, {}, recorder.chip());
  ASSERT_TRUE(samples.ok());
  EXPECT_EQ(samples->size(), 132667u);
  EXPECT_EQ(fm_render_frames(HmpSong{{}, 120, 240}, 44100), 132667u);

  // Frames between events are rounded down per tick and the remainder carries: 7 ticks at
  // 1000 / 3 frames give floor(k × 333.33) frames before the event at tick k.
  Recorder thirds;
  auto third = drive_fm_song(HmpSong{{program(0, 1, 1), program(0, 2, 2)}, 3, 4}, {}, {}, 1000, {}, thirds.chip());
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(third->size(), 2666u);

  // Events past the last tick are never taken.
  Recorder late;
  auto after = drive_fm_song(HmpSong{{on(0, 69, 500)}, 100, 5}, melodic_bank(), {}, 1000, {}, late.chip());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(late.writes, kInit);
}

TEST(ImportAdlibDriver, LongRendersAndChipFailuresAreRefused) {
  const struct {
    const char* what;
    HmpSong song;
    uint32_t rate;
    const char* error;  // null: renders
  } cases[] = {
      // (end + 2) seconds at tick rate 1: 1198 gives exactly 20 minutes.
      {"20 minutes", {{}, 1, 1198}, 10, nullptr},
      {"a tick longer", {{}, 1, 1199}, 10, "music render of 12010 frames at 10 Hz is longer than 20 minutes"},
      {"largest end tick", {{}, 1, 0xFFFFFFFF}, 44100,
       "music render of 189408057797700 frames at 44100 Hz is longer than 20 minutes"},
      {"tick rate 0", {{}, 0, 10}, 44100,
       "music render of 18446744073709551615 frames at 44100 Hz is longer than 20 minutes"},
      {"rate 0", {{}, 0, 10}, 0, nullptr},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    auto samples = drive_fm_song(c.song, {}, {}, c.rate, {}, recorder.chip());
    if (c.error == nullptr) {
      EXPECT_TRUE(samples.ok()) << c.what;
    } else {
      ASSERT_FALSE(samples.ok()) << c.what;
      EXPECT_EQ(samples.error().message, c.error) << c.what;
      EXPECT_EQ(recorder.frames, 0u) << c.what;
    }
  }
  Recorder failing;
  failing.fail_after = 15;
  auto samples = drive_fm_song(HmpSong{{on(0, 69, 1)}, 100, 5}, melodic_bank(), {}, 1000, {}, failing.chip());
  ASSERT_FALSE(samples.ok());
  EXPECT_EQ(samples.error().message, "chip on fire");
}

}  // namespace
}  // namespace ruv::import::adlib_test
