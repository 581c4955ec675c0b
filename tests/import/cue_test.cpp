/*
 * Checks the path from a cue sheet to playable speech: times become sector numbers, audio tracks
 * become half-open sector ranges, ranges are read from the image as 16-bit samples, and a burst of
 * noise before the speech is silenced. Sheets and clips are built in memory, and just the sector
 * reader needs a file on disk. Each stage is tested on its own with values worked out by hand.
 * Refusals are compared by their exact message.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "import/redbook.hpp"
#include "support/bundle_dir.hpp"
#include "support/game_data.hpp"

namespace cue_test {

namespace {

using namespace ruv::import;

// A time counts 75 frames to the second and 60 seconds to the minute, so 1:2:3 is 4500 + 150 + 3 =
// 4653. Each of the three fields is a plain number that may carry one leading plus.
TEST(ImportCueMsf, TimesAndRefusals) {
  EXPECT_EQ(parse_msf("00:02:00").value(), 150u);
  EXPECT_EQ(parse_msf("01:00:00").value(), 4500u);
  EXPECT_EQ(parse_msf("+1:2:3").value(), 4653u);
  EXPECT_EQ(parse_msf("0:61:80").value(), 61u * 75 + 80);  // no limits on seconds and frames
  for (const char* bad : {"1:2", "1:2:3:4", "1::3", "", "a:b:c", "1:2:-3", "+:1:1", "++1:0:0",
                          // Products and sums that do not fit in 64 bits.
                          "4099276460824345:0:0", "0:245956587649460738:0", "0:0:18446744073709551616",
                          "4099276460824344:0:18446744073709551615"}) {
    auto r = parse_msf(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message, std::string("bad MSF ") + bad);
  }
  // The largest minute count that fits: times 4500 it gives 18446744073709548000, 3615 below the
  // 64-bit maximum, so one more minute would overflow.
  EXPECT_EQ(parse_msf("4099276460824344:0:0").value(), 4099276460824344ull * 4500);
}

// Track 2 must start at INDEX 01, 10:02:00, which is 602 * 75 = 45150. Neither the PREGAP line nor
// INDEX 00 moves that start, and the data track yields no range. The lines end in CR LF, which the
// parser has to accept.
const char* kSheet =
    "FILE \"game.bin\" BINARY\r\n"
    "  TRACK 01 MODE1/2352\r\n"
    "    INDEX 01 00:00:00\r\n"
    "  TRACK 02 AUDIO\r\n"
    "    PREGAP 00:02:00\r\n"
    "    INDEX 00 10:00:00\r\n"
    "    INDEX 01 10:02:00\r\n";

TEST(ImportCueSheet, TracksAndRanges) {
  EXPECT_EQ(parse_cue_sheet(kSheet, 50000).value(), (std::vector<CueTrack>{{45150, 50000, 2}}));
  // Track 3 starts at 20 * 4500 = 90000, which also becomes the end of track 2. The last track
  // runs to the end of the image.
  const std::string three = std::string(kSheet) + "  TRACK 03 AUDIO\n    INDEX 01 20:00:00\n";
  EXPECT_EQ(parse_cue_sheet(three, 100000).value(), (std::vector<CueTrack>{{45150, 90000, 2}, {90000, 100000, 3}}));
  // With exactly 90000 sectors track 3 would be empty, and an empty range is refused like one
  // outside the image.
  auto tight = parse_cue_sheet(three, 90000);
  ASSERT_FALSE(tight.ok());
  EXPECT_EQ(tight.error().message, "track 3: bad sector range 90000..90000 (image has 90000)");
  // Both tracks are bad here, and the error is about the earlier one.
  auto beyond = parse_cue_sheet(three, 80000);
  EXPECT_EQ(beyond.error().message, "track 2: bad sector range 45150..90000 (image has 80000)");

  // No audio at all: empty, even when the data track lies outside the image.
  EXPECT_TRUE(parse_cue_sheet("TRACK 01 MODE1/2352\nINDEX 01 99:00:00\n", 10).value().empty());
  // INDEX 1 (one digit) and a lower-case track line are ignored.
  EXPECT_TRUE(parse_cue_sheet("TRACK 02 AUDIO\nINDEX 1 00:00:00\n", 10).value().empty());
  EXPECT_TRUE(parse_cue_sheet("track 02 AUDIO\nINDEX 01 00:00:00\n", 10).value().empty());
  // Two INDEX 01 lines in one audio track give two tracks.
  EXPECT_EQ(parse_cue_sheet("TRACK 05 AUDIO\nINDEX 01 0:0:1\nINDEX 01 0:0:5\n", 9).value(),
            (std::vector<CueTrack>{{1, 5, 5}, {5, 9, 5}}));
}

TEST(ImportCueSheet, LineErrors) {
  struct Case {
    const char* sheet;
    const char* text;
  };
  // The number 4294967296 is 2 to the 32nd, one more than 32 bits hold. The time of INDEX 00 must
  // parse too, although it does not shape the range.
  const Case cases[] = {
      {"TRACK\n", "TRACK without number"},
      {"TRACK x AUDIO\n", "bad TRACK number"},
      {"TRACK 4294967296 AUDIO\n", "bad TRACK number"},
      {"TRACK 02\n", "TRACK without type"},
      {"TRACK 02 AUDIO\nINDEX\n", "INDEX without number"},
      {"TRACK 02 AUDIO\nINDEX 01\n", "INDEX without MSF"},
      {"TRACK 02 AUDIO\nINDEX 00 1:2\n", "bad MSF 1:2"},
      {"TRACK 02 AUDIO\nINDEX 01 99999999999999999:0:0\n", "bad MSF 99999999999999999:0:0"},
  };
  for (const Case& c : cases) {
    auto r = parse_cue_sheet(c.sheet, 1000);
    ASSERT_FALSE(r.ok()) << c.sheet;
    EXPECT_EQ(r.error().message, c.text);
  }
  // An index number other than 00 and 01 is ignored with its time unparsed.
  EXPECT_TRUE(parse_cue_sheet("TRACK 02 AUDIO\nINDEX 02 junk\n", 10).ok());
}

TEST(ImportCueSectors, ReadsWholeSectorsInsideTheImage) {
  ruv::test::TempDir dir;
  std::vector<uint8_t> bytes(3 * kCdSectorBytes);
  // Halving the index gives both bytes of a sample the same value, and makes the start of sector 1
  // differ from the start of sector 0.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 2);
  ruv::test::write_bytes(dir.path(), "cd.bin", bytes);
  auto samples = read_cd_sectors(dir.path() / "cd.bin", 1, 3);
  ASSERT_TRUE(samples.ok());
  ASSERT_EQ(samples->size(), 2 * kCdSectorSamples);
  const uint8_t b = static_cast<uint8_t>(kCdSectorBytes / 2);
  EXPECT_EQ(samples->at(0), static_cast<int16_t>(b | (b << 8)));
  // The end is exclusive, so 2 to 4 asks for one sector beyond the three in the file. The other
  // two ranges are so large that a byte size or offset worked out from them would wrap in 64 bits;
  // they must give the same error as a short read.
  for (auto [first, end] : {std::pair<uint64_t, uint64_t>{2, 4}, {0, UINT64_MAX}, {UINT64_MAX / 1176, UINT64_MAX}}) {
    auto r = read_cd_sectors(dir.path() / "cd.bin", first, end);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "failed to fill whole buffer");
  }
  EXPECT_FALSE(read_cd_sectors(dir.path() / "none.bin", 0, 1).ok());
}

// One sector of stereo samples: independent noise on both channels, or the same tone on both.
struct Clip {
  std::vector<int16_t> samples;
  // A fixed start value makes the noise the same on each run.
  uint32_t state = 12345;

  // A linear congruential generator on wrapping 32-bit arithmetic. The low 8 bits are dropped
  // because they repeat after short periods, and the remainder is shifted to the range -12000 to
  // 12000.
  int16_t noise() {
    state = state * 1103515245u + 12345u;
    return static_cast<int16_t>(static_cast<int32_t>((state >> 8) % 24001) - 12000);
  }
  Clip& noise_frames(size_t n) {
    for (size_t i = 0; i < n * kCdSectorSamples; ++i) samples.push_back(noise());
    return *this;
  }
  // Writes each value twice, for left and right, so the channels agree fully. The phase follows
  // from the clip's length so far, which keeps it tied to the position in the clip.
  Clip& voice_frames(size_t n) {
    for (size_t i = 0; i < n * kCdSectorSamples / 2; ++i) {
      const auto v = static_cast<int16_t>(3000 * std::sin(static_cast<double>(samples.size() / 2) * 0.01) + 500);
      samples.push_back(v);
      samples.push_back(v);
    }
    return *this;
  }
};

TEST(ImportCueSpeechOnset, CutsTheNoiseBurstBeforeTheVoice) {
  Clip clip;
  clip.noise_frames(9).voice_frames(5);
  // The detector edits the samples in place, so the comparison needs a copy taken beforehand.
  const std::vector<int16_t> before = clip.samples;
  const SpeechOnset onset = detect_speech_onset(clip.samples);
  EXPECT_TRUE(onset.found);
  // Nine sectors at 75 per second last 120 ms.
  EXPECT_EQ(onset.silenced_ms, 120u);
  const size_t cut = 9 * kCdSectorSamples;
  for (size_t i = 0; i < cut; ++i) ASSERT_EQ(clip.samples[i], 0) << i;
  for (size_t j = 0; j < 256; ++j) {
    // After the cut the voice fades in linearly over 256 interleaved samples, from gain 0 through
    // 0.5 at sample 128; beyond them nothing changes.
    const float gain = static_cast<float>(j) / 256.0f;
    ASSERT_EQ(clip.samples[cut + j], static_cast<int16_t>(static_cast<float>(before[cut + j]) * gain)) << j;
  }
  EXPECT_TRUE(std::equal(clip.samples.begin() + cut + 256, clip.samples.end(), before.begin() + cut + 256));
}

TEST(ImportCueSpeechOnset, LeavesClipsWithoutAClearBurstAlone) {
  Clip voice_first;
  // Noise that comes after the voice has begun is not a burst to cut.
  voice_first.voice_frames(2).noise_frames(6).voice_frames(4);
  Clip three_noise;
  // Three sectors of noise, 40 ms, are too short to count; voice_frames(0) adds nothing.
  three_noise.voice_frames(0).noise_frames(3).voice_frames(4);
  Clip no_voice;
  no_voice.noise_frames(12);
  Clip too_short;
  // One sample less than a sector, so there is no whole sector to judge.
  too_short.samples.assign(kCdSectorSamples - 1, 9000);
  for (Clip* clip : {&voice_first, &three_noise, &no_voice, &too_short}) {
    const std::vector<int16_t> before = clip->samples;
    EXPECT_FALSE(detect_speech_onset(clip->samples).found);
    EXPECT_EQ(clip->samples, before);
  }
}

}  // namespace

}  // namespace cue_test
