// The music renderers and the FLAC encoder: what the FM renders rely on of the OPL3 core (its
// output bits, both register banks, key-off, the output rate), SoundFont renders with
// TimGM6mb, the SoundFont search, FLAC files read back by the audio front end's decoder. The
// DISABLED_ writers give the files that music_render_oracle.py checks with numpy, the fluidsynth
// player and the flac tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audio/audio.hpp"
#include "import/adlib.hpp"
#include "import/flac_encoder.hpp"
#include "import/opl3_chip.hpp"
#include "import/soundfont.hpp"
#include "platform/env.hpp"
#include "support/bundle_dir.hpp"
#include "support/music_bytes.hpp"

namespace ruv::import::music_render_test {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::operator+;
using test::smf_file;
using test::smf_vlq;

constexpr const char* kTimGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

Bytes b(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

const std::vector<uint8_t>& timgm() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in(kTimGm, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

template <class T>
void write_raw(const fs::path& path, const std::vector<T>& values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
}

// --- the OPL3 core ---------------------------------------------------------------------------

Opl3Chip chip_at(uint32_t rate) {
  auto chip = Opl3Chip::create(rate);
  if (!chip.ok()) ADD_FAILURE() << chip.error().message;
  return std::move(chip).value();
}

// A sustained sine on channel c of the first bank: silent modulator, carrier at full level.
// F-number 580 at block 4 is 440 Hz.
void sine_voice(Opl3Chip& chip, int c, uint8_t c0, uint16_t fnum, uint8_t block) {
  static constexpr int kModulator[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
  const int m = kModulator[c];
  chip.write(static_cast<uint16_t>(0x60 + m), 0x00);  // modulator never attacks
  chip.write(static_cast<uint16_t>(0x23 + m), 0x21);
  chip.write(static_cast<uint16_t>(0x43 + m), 0x00);
  chip.write(static_cast<uint16_t>(0x63 + m), 0xF0);
  chip.write(static_cast<uint16_t>(0x83 + m), 0x0F);
  chip.write(static_cast<uint16_t>(0xC0 + c), c0);
  chip.write(static_cast<uint16_t>(0xA0 + c), static_cast<uint8_t>(fnum));
  chip.write(static_cast<uint16_t>(0xB0 + c), static_cast<uint8_t>(0x20 | block << 2 | fnum >> 8));
}

// A channel whose operators are silent still gives 0 or -1 as their phase turns (the chip keeps
// an operator's sign in ones' complement): at most one step of the output per such channel.
constexpr int kQuietStep = 1;

struct Peaks {
  int left = 0, right = 0;
  int rising = 0;  // left-channel crossings from below zero to zero or above
};

Peaks run(Opl3Chip& chip, int frames) {
  Peaks p;
  int previous = 0;
  for (int i = 0; i < frames; ++i) {
    const auto f = chip.next_frame();
    p.left = std::max(p.left, std::abs(int{f[0]}));
    p.right = std::max(p.right, std::abs(int{f[1]}));
    if (previous < 0 && f[0] >= 0) ++p.rising;
    previous = f[0];
  }
  return p;
}

TEST(ImportOpl3, OutputBits) {
  {
    Opl3Chip chip = chip_at(44100);
    const Peaks silent = run(chip, 1000);
    EXPECT_EQ(silent.left + silent.right, 0);
  }
  const struct {
    const char* what;
    bool opl3;
    uint8_t c0;
    bool left, right;
  } cases[] = {
      {"both sides", true, 0x30, true, true},
      {"left only", true, 0x10, true, false},
      {"right only", true, 0x20, false, true},
      {"no output bits", true, 0x00, false, false},
      {"OPL2 mode ignores the bits", false, 0x00, true, true},
  };
  for (const auto& c : cases) {
    Opl3Chip chip = chip_at(44100);
    if (c.opl3) chip.write(0x105, 0x01);
    sine_voice(chip, 4, c.c0, 580, 4);
    const Peaks p = run(chip, 4410);
    EXPECT_EQ(p.left > 3000, c.left) << c.what << " " << p.left;
    EXPECT_EQ(p.right > 3000, c.right) << c.what << " " << p.right;
    if (!c.left) {
      EXPECT_LE(p.left, kQuietStep) << c.what;
    }
    if (!c.right) {
      EXPECT_LE(p.right, kQuietStep) << c.what;
    }
    // The chip mixes its two sides at different moments of its cycle, so the samples differ a
    // little; the level is the same.
    if (c.left && c.right) {
      EXPECT_NEAR(p.left, p.right, p.left / 100) << c.what;
    }
  }
}

TEST(ImportOpl3, SecondBankAndKeyOff) {
  Opl3Chip chip = chip_at(44100);
  chip.write(0x105, 0x01);
  // Channel 8 of the second bank: operators at 0x112 and 0x115, and a fast release.
  for (auto [reg, value] : std::initializer_list<std::pair<uint16_t, uint8_t>>{
           {0x172, 0x00}, {0x135, 0x21}, {0x155, 0x00}, {0x175, 0xF0}, {0x195, 0x0C}, {0x1C8, 0x30},
           {0x1A8, 0x44}, {0x1B8, 0x32}}) {
    chip.write(reg, value);
  }
  EXPECT_GT(run(chip, 4410).left, 3000);
  chip.write(0x1B8, 0x12);
  run(chip, 22050);
  EXPECT_LE(run(chip, 4410).left, kQuietStep);
  // The first bank's channel 8 is untouched by all of this: keyed on, it has no level to attack to.
  chip.write(0x0B8, 0x32);
  EXPECT_LE(run(chip, 4410).left, 2 * kQuietStep);
}

// Frames come at the rate the chip was made for: one second of a 440 Hz tone has 440 periods at
// every rate the core serves, within half a percent; rates it cannot serve are refused.
TEST(ImportOpl3, OutputRate) {
  for (uint32_t rate : {kOpl3MinRate, 22050u, 44100u, 48000u, 96000u, kOpl3MaxRate}) {
    Opl3Chip chip = chip_at(rate);
    chip.write(0x105, 0x01);
    sine_voice(chip, 0, 0x30, 580, 4);
    run(chip, static_cast<int>(rate / 10));  // the attack settles
    const Peaks p = run(chip, static_cast<int>(rate));
    EXPECT_NEAR(p.rising, 440, 2.2) << rate;
  }
  for (uint32_t rate : {0u, 48u, kOpl3MinRate - 1, kOpl3MaxRate + 1, 0xFFFFFFFFu}) {
    auto refused = Opl3Chip::create(rate);
    ASSERT_FALSE(refused.ok()) << rate;
    EXPECT_EQ(refused.error().message, "OPL3 output rate " + std::to_string(rate) + " Hz outside 8000..384000");
  }
}

// Bank of the FM oracle: 0 sine, 1 sine at TL 63, 2 and 3 additive modulator without and with
// feedback 6, 4 sine with release rate 8, 5 sine with vibrato, 6 sine with tremolo, 7 sine at
// TL 24 (18 of them sound at once without clipping).
AdlibBank oracle_bank() {
  const AdlibInstrument sine = {0x21, 0x21, 0x00, 0x00, 0x00, 0xF0, 0x0F, 0x0F, 0x00, 0x00, 0x00};
  AdlibBank bank{};
  bank[0] = sine;
  bank[1] = sine;
  bank[1].carrier_40 = 0x3F;
  bank[2] = {0x21, 0x21, 0x00, 0x00, 0xF0, 0x00, 0x0F, 0x0F, 0x00, 0x00, 0x01};
  bank[3] = bank[2];
  bank[3].feedback_connection = 0x0D;
  bank[4] = sine;
  bank[4].carrier_80 = 0x08;
  bank[5] = sine;
  bank[5].carrier_20 = 0x61;  // vibrato
  bank[6] = sine;
  bank[6].carrier_20 = 0xA1;  // tremolo
  bank[7] = sine;
  bank[7].carrier_40 = 0x18;
  return bank;
}

// One note from tick 0, released at `off` (ticks of 1/100 s), the song ending at tick 100.
HmpSong one_note(uint8_t program, uint8_t note, uint32_t off) {
  using K = HmpEventKind;
  return {{{K::program, 0, program, 0, 0}, {K::note_on, 0, static_cast<uint16_t>(0x7F00 | note), 0, 0},
           {K::note_off, 0, note, off, 0}},
          100, 100};
}

// Program 7 on every voice at once: notes 57 to 74 from tick 0 to tick 100, the song ending there.
HmpSong chord() {
  using K = HmpEventKind;
  HmpSong song{{{K::program, 0, 7, 0, 0}}, 100, 100};
  for (uint16_t note = 57; note <= 74; ++note) song.events.push_back({K::note_on, 0, static_cast<uint16_t>(0x7F00 | note), 0, 0});
  for (uint16_t note = 57; note <= 74; ++note) song.events.push_back({K::note_off, 0, note, 100, 0});
  return song;
}

TEST(ImportFmRender, RendersAreRepeatableAndFullLength) {
  const AdlibBank bank = oracle_bank();
  auto first = render_fm_music(one_note(0, 69, 40), bank, bank, 44100, {});
  auto second = render_fm_music(one_note(0, 69, 40), bank, bank, 44100, {});
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->size(), 201u * 441u);
  EXPECT_EQ(*first, *second);
  auto refused = render_fm_music(HmpSong{{}, 1, 0xFFFFFFFF}, bank, bank, 44100, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("longer than 20 minutes"), std::string::npos);
  // The core's refusal is the render's error.
  auto slow = render_fm_music(one_note(0, 69, 40), bank, bank, 48, {});
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().message, "OPL3 output rate 48 Hz outside 8000..384000");
}

// FNV-1a over the samples' bytes.
uint64_t fnv1a(const std::vector<int16_t>& samples) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int16_t v : samples) {
    for (int shift : {0, 8}) {
      h ^= static_cast<uint8_t>(static_cast<uint16_t>(v) >> shift);
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

// The core computes in integers only and is one build of Debian's (libadplug 2.3.3), so a render
// is the same bytes with every compiler and optimisation level of ours: this hash must hold in the
// gcc and the clang builds alike. A change to the driver, or another version of the core, changes
// it, and then the baked music changes too (raise the bake epoch).
TEST(ImportFmRender, RenderHash) {
  using K = HmpEventKind;
  AdlibBank bank = oracle_bank();
  bank[7] = {0xE3, 0x61, 0x9A, 0x45, 0xF3, 0xA4, 0x35, 0x27, 0x07, 0x05, 0x0B};  // everything at once
  const HmpSong song = {{{K::program, 1, 7, 0, 0}, {K::note_on, 0, 0x7F45, 0, 0}, {K::note_on, 1, 0x5030, 3, 0},
                         {K::note_on, 9, 0x7F24, 5, 0}, {K::pitch_bend, 1, 12000, 8, 0}, {K::note_off, 0, 0x45, 20, 0},
                         {K::controller, 1, 0x4007, 22, 0}, {K::note_on, 1, 0x5037, 22, 0}, {K::note_off, 1, 0x30, 30, 0}},
                        100, 40};
  auto samples = render_fm_music(song, bank, bank, 44100, {});
  ASSERT_TRUE(samples.ok());
  ASSERT_EQ(samples->size(), 141u * 441u);
  EXPECT_EQ(fnv1a(*samples), 10331423728799846767ull);
}

// --- SoundFont renders -----------------------------------------------------------------------

// Middle C on channel 0 from tick `on` for `length` ticks.
Bytes note_track(uint32_t on, uint32_t length) {
  return smf_vlq(on) + b({0x90, 0x3C, 0x64}) + smf_vlq(length) + b({0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
}

// Index of the first frame with a sample above `threshold`, or the frame count.
size_t onset(const std::vector<float>& samples, float threshold) {
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > threshold) return i / 2;
  }
  return samples.size() / 2;
}

TEST(ImportGmRender, Timing) {
  const struct {
    const char* what;
    Bytes smf;
    uint32_t rate;
    size_t frames;
    size_t onset;  // the note's first frame, within the synthesiser's 64-frame block
  } cases[] = {
      {"tick 96 of 96 is half a second", smf_file(0, 96, {note_track(96, 48)}), 44100, 33075 + 44100, 22050},
      {"division 0 reads as 1", smf_file(0, 0, {note_track(1, 1)}), 44100, 44100 + 44100, 22050},
      // Two tracks merged by tick: the tempo of track 1 halves the quarter note from tick 48.
      {"tempo from another track", smf_file(1, 96, {note_track(96, 48), b({0x30, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,
                                                                          0x00, 0xFF, 0x2F, 0x00})}),
       44100, 11025 + 11025 + 44100, 16537},
      // 1333.33 frames a tick at 8000 Hz: the fractions carry, floor(4 × 1333.33) = 5333.
      {"fractions carry", smf_file(0, 3, {b({0x01, 0x90, 0x3C, 0x64, 0x01, 0x80, 0x3C, 0x00, 0x02, 0xFF, 0x2F, 0x00})}),
       8000, 5333 + 8000, 1333},
  };
  for (const auto& c : cases) {
    auto samples = render_gm_music(timgm(), c.smf, c.rate);
    ASSERT_TRUE(samples.ok()) << c.what << ": " << samples.error().message;
    EXPECT_EQ(samples->size(), c.frames * 2) << c.what;
    // The synthesiser's output carries noise near 1e-8 against denormals; a note is far above it.
    const size_t start = onset(*samples, 1e-6f);
    EXPECT_GE(start, c.onset) << c.what;
    EXPECT_LT(start, c.onset + 64) << c.what;
  }
}

// The bake must give the same bytes every time: reverb, chorus and drums included.
TEST(ImportGmRender, RendersAreRepeatable) {
  const Bytes smf = smf_file(0, 96, {b({0x00, 0xC0, 0x30, 0x00, 0x90, 0x3C, 0x64, 0x00, 0x99, 0x24, 0x7F, 0x10, 0xE0,
                                       0x00, 0x50, 0x30, 0x80, 0x3C, 0x00, 0x00, 0x89, 0x24, 0x00, 0x00, 0xFF,
                                       0x2F, 0x00})});
  auto first = render_gm_music(timgm(), smf, 22050);
  auto second = render_gm_music(timgm(), smf, 22050);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(*first, *second);
}

TEST(ImportGmRender, Refusals) {
  const Bytes good = smf_file(0, 96, {note_track(0, 1)});
  const struct {
    const char* what;
    Bytes soundfont;
    Bytes smf;
    uint32_t rate;
    std::string error;  // the whole text, or its start when it ends with "..."
  } cases[] = {
      {"not a MIDI file", timgm(), b({1, 2, 3}), 44100, "SMF parse: no MThd header"},
      {"timecode", timgm(), smf_file(0, 0xE728, {note_track(0, 1)}), 44100, "SMPTE-timed SMF unsupported"},
      {"junk soundfont", b({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'j', 'u', 'n', 'k'}), good, 44100, "soundfont load: ..."},
      {"empty soundfont", {}, good, 44100, "soundfont load: empty file"},
      {"cut soundfont", Bytes(timgm().begin(), timgm().begin() + 100000), good, 44100, "soundfont load: ..."},
      {"sample rate", timgm(), good, 1000, "synthesiser set-up: sample rate 1000 refused"},
      // 268435455 ticks of half a second: the length is refused before anything is rendered.
      {"years of silence", timgm(), smf_file(0, 1, {smf_vlq(0x0FFFFFFF) + b({0x90, 0x3C, 0x64})}), 44100,
       "music render of 5919001826850 frames at 44100 Hz is longer than 20 minutes"},
  };
  for (const auto& c : cases) {
    auto samples = render_gm_music(c.soundfont, c.smf, c.rate);
    ASSERT_FALSE(samples.ok()) << c.what;
    if (c.error.ends_with("...")) {
      EXPECT_TRUE(samples.error().message.starts_with(c.error.substr(0, c.error.size() - 3)))
          << c.what << ": " << samples.error().message;
      EXPECT_GT(samples.error().message.size(), c.error.size()) << c.what;
    } else {
      EXPECT_EQ(samples.error().message, c.error) << c.what;
    }
  }
}

// --- the SoundFont search --------------------------------------------------------------------

TEST(ImportSoundFontSearch, Candidates) {
  const auto with = soundfont_candidates(fs::path("/opt/game"));
  ASSERT_EQ(with.size(), 7u);
  EXPECT_EQ(with[0], fs::path("/opt/game/GeneralUser-GS.sf2"));
  EXPECT_EQ(with[1], fs::path("/opt/game/soundfonts/GeneralUser-GS.sf2"));
  EXPECT_EQ(with[2], fs::path("/usr/share/sounds/sf2/FluidR3_GM.sf2"));
  EXPECT_EQ(with[6], fs::path(kTimGm));
  const auto without = soundfont_candidates(std::nullopt);
  EXPECT_EQ(without, std::vector<fs::path>(with.begin() + 2, with.end()));
}

TEST(ImportSoundFontSearch, VariableAndWalk) {
  test::TempDir tmp;
  const fs::path missing = tmp.path() / "missing.sf2";
  const fs::path directory = tmp.path() / "dir.sf2";
  const fs::path junk = tmp.path() / "junk.sf2";
  const fs::path linked = tmp.path() / "linked.sf2";
  fs::create_directory(directory);
  test::write_member(tmp.path(), "junk.sf2", std::string_view("RIFF\x04\0\0\0sfbk", 12));
  fs::create_symlink(kTimGm, linked);

  const std::vector<fs::path> good = {missing, directory, linked, junk};
  auto found = find_soundfont_in(std::nullopt, good);
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_EQ(found->path, linked);
  EXPECT_EQ(found->bytes, timgm());

  const std::vector<fs::path> junk_first = {missing, junk, linked};
  auto refused = find_soundfont_in(std::nullopt, junk_first);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().message.starts_with(junk.string() + ": not a usable soundfont ("))
      << refused.error().message;
  EXPECT_TRUE(refused.error().message.ends_with(")"));

  const std::vector<fs::path> none = {missing, directory};
  auto nothing = find_soundfont_in(std::nullopt, none);
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error().message,
            "no GM soundfont found (ship GeneralUser-GS.sf2 beside the game or set RUV_SOUNDFONT)");

  // The variable is read without a search, even when a candidate would do.
  auto named_missing = find_soundfont_in(missing.string(), good);
  ASSERT_FALSE(named_missing.ok());
  EXPECT_EQ(named_missing.error().message, missing.string() + ": No such file or directory");
  auto named_junk = find_soundfont_in(junk.string(), good);
  ASSERT_FALSE(named_junk.ok());
  EXPECT_TRUE(named_junk.error().message.starts_with(junk.string() + ": not a usable soundfont ("));

  const std::optional<std::string> saved = platform::env_bytes("RUV_SOUNDFONT");
  platform::env_set("RUV_SOUNDFONT", kTimGm);
  auto from_env = find_soundfont();
  platform::env_set("RUV_SOUNDFONT", missing.c_str());
  auto from_env_missing = find_soundfont();
  if (saved) platform::env_set("RUV_SOUNDFONT", saved->c_str());
  else platform::env_unset("RUV_SOUNDFONT");
  ASSERT_TRUE(from_env.ok()) << from_env.error().message;
  EXPECT_EQ(from_env->path, fs::path(kTimGm));
  ASSERT_FALSE(from_env_missing.ok());
  EXPECT_EQ(from_env_missing.error().message, missing.string() + ": No such file or directory");
}

// --- FLAC ------------------------------------------------------------------------------------

// Tone, noise and both extremes, interleaved.
std::vector<int16_t> test_signal(size_t frames, uint32_t channels, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int16_t> out(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      const double tone = 12000.0 * std::sin(static_cast<double>(i) * (0.031 + 0.007 * c));
      int v = static_cast<int>(tone) + static_cast<int>(rng() % 2001) - 1000;
      if (i % 997 == 5) v = c == 0 ? -32768 : 32767;
      out[i * channels + c] = static_cast<int16_t>(std::clamp(v, -32768, 32767));
    }
  }
  return out;
}

struct FlacCase {
  std::string name;
  uint32_t channels;
  uint32_t rate;
  size_t frames;
};

const std::vector<FlacCase>& flac_cases() {
  static const std::vector<FlacCase> cases = {
      {"mono", 1, 44100, 20000},     {"stereo", 2, 44100, 20000},   {"empty-mono", 1, 44100, 0},
      {"empty-stereo", 2, 22050, 0}, {"one-sample", 1, 44100, 1},   {"one-frame", 2, 44100, 1},
      {"4095", 2, 44100, 4095},      {"4096", 2, 44100, 4096},      {"4097", 1, 44100, 4097},
      {"8191", 1, 48000, 8191},      {"8192", 2, 44100, 8192},      {"12289", 2, 32000, 12289},
  };
  return cases;
}

TEST(ImportFlac, DecoderReadsEveryCase) {
  test::TempDir tmp;
  for (const FlacCase& c : flac_cases()) {
    const auto pcm = test_signal(c.frames, c.channels, static_cast<uint32_t>(c.frames));
    auto flac = encode_flac(pcm, c.channels, c.rate);
    ASSERT_TRUE(flac.ok()) << c.name << ": " << flac.error().message;
    ASSERT_GE(flac->size(), 42u) << c.name;
    EXPECT_EQ(std::string(flac->begin(), flac->begin() + 4), "fLaC") << c.name;
    auto again = encode_flac(pcm, c.channels, c.rate);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*flac, *again) << c.name << ": two encodings differ";
    const fs::path path = tmp.path() / (c.name + ".flac");
    write_raw(path, *flac);
    auto decoded = audio::decode_flac_file(path);
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().message;
    EXPECT_EQ(decoded->rate, c.rate) << c.name;
    EXPECT_EQ(decoded->channels, c.channels) << c.name;
    const auto back = decoded->samples.samples();
    EXPECT_TRUE(std::equal(back.begin(), back.end(), pcm.begin(), pcm.end())) << c.name;
  }
}

TEST(ImportFlac, Refusals) {
  const std::vector<int16_t> three = {1, 2, 3};
  const struct {
    const char* what;
    uint32_t channels;
    uint32_t rate;
    const char* error_start;
  } cases[] = {
      {"no channels", 0, 44100, "flac config: FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS"},
      {"nine channels", 9, 44100, "flac config: FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS"},
      {"rate 0", 1, 0, "flac config: FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE"},
      {"half a frame", 2, 44100, "flac config: 3 samples are not whole frames of 2 channels"},
  };
  for (const auto& c : cases) {
    auto flac = encode_flac(c.channels == 2 ? std::span<const int16_t>(three) : std::span<const int16_t>(),
                            c.channels, c.rate);
    ASSERT_FALSE(flac.ok()) << c.what;
    EXPECT_EQ(flac.error().message, c.error_start) << c.what;
  }
}

// --- files for the oracle --------------------------------------------------------------------

TEST(ImportMusicRenderOracle, DISABLED_WriteFiles) {
  const char* dir_env = std::getenv("RUV_TEST_MUSIC_DIR");
  ASSERT_NE(dir_env, nullptr);
  const fs::path dir = dir_env;
  const AdlibBank bank = oracle_bank();
  const struct {
    const char* name;
    HmpSong song;
  } fm[] = {
      {"fm-a4", one_note(0, 69, 100)},  {"fm-a5", one_note(0, 81, 100)},  {"fm-tl63", one_note(1, 69, 100)},
      {"fm-fb0", one_note(2, 69, 100)}, {"fm-fb6", one_note(3, 69, 100)}, {"fm-keyoff", one_note(4, 69, 30)},
      {"fm-vibrato", one_note(5, 69, 100)}, {"fm-tremolo", one_note(6, 69, 100)}, {"fm-chord", chord()},
  };
  for (const auto& f : fm) {
    auto samples = render_fm_music(f.song, bank, bank, 44100, {});
    ASSERT_TRUE(samples.ok()) << f.name << ": " << samples.error().message;
    write_raw(dir / (std::string(f.name) + ".s16"), *samples);
  }
  const Bytes smf = smf_file(0, 96, {note_track(96, 96)});
  write_raw(dir / "gm-note.mid", smf);
  auto gm = render_gm_music(timgm(), smf, 44100);
  ASSERT_TRUE(gm.ok()) << gm.error().message;
  write_raw(dir / "gm-note.f32", *gm);
  std::ofstream list(dir / "flac.txt");
  for (const FlacCase& c : flac_cases()) {
    const auto pcm = test_signal(c.frames, c.channels, static_cast<uint32_t>(c.frames) + 7);
    auto flac = encode_flac(pcm, c.channels, c.rate);
    ASSERT_TRUE(flac.ok()) << c.name;
    write_raw(dir / (c.name + ".s16"), pcm);
    write_raw(dir / (c.name + ".flac"), *flac);
    list << c.name << " " << c.channels << " " << c.rate << " " << c.frames << "\n";
  }
}

}  // namespace
}  // namespace ruv::import::music_render_test
