// The audio bundles of both games, baked from installs made at test time (sample banks, AdLib
// banks with sine voices, HMP and XMI songs, a raw CD image with sox-made audio tracks and its
// cue sheet), rendered with TimGM6mb, and checked member by member by audio_bundle_check.py
// with sha256sum, metaflac and flac -d.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/bundle_vn1_audio.hpp"
#include "import/bundle_vn2_audio.hpp"
#include "import/vn2_speech.hpp"
#include "platform/env.hpp"
#include "support/audio_data.hpp"
#include "support/bundle_dir.hpp"
#include "support/game_data.hpp"
#include "support/music_bytes.hpp"
#include "support/python_ref.hpp"
#include "support/world_install.hpp"

namespace ruv::import::audio_bundle_test {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::operator+;

// Tests that expect GM renders need this SoundFont on the machine. Without it the bake falls back
// to FM only, or skips the second game's music, and the expected output no longer matches.
constexpr const char* kTimGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string kCheckScript = std::string(RUV_TEST_SOURCE_DIR) + "/audio_bundle_check.py";

// RUV_SOUNDFONT set for the scope, restored after.
class SoundFontVariable {
 public:
  // The old value is read in the initialiser list, before the body overwrites the variable.
  // Reading it later would save the test's own value.
  explicit SoundFontVariable(const std::string& value) : saved_(platform::env_bytes("RUV_SOUNDFONT")) {
    platform::env_set("RUV_SOUNDFONT", value.c_str());
  }
  // An unset variable and an empty one are different states, so a variable that was not set before
  // is removed again rather than set to an empty string.
  ~SoundFontVariable() {
    if (saved_) {
      platform::env_set("RUV_SOUNDFONT", saved_->c_str());
    } else {
      platform::env_unset("RUV_SOUNDFONT");
    }
  }

 private:
  // Empty when the variable was not set on entry.
  std::optional<std::string> saved_;
};

// One bake's outcome together with what it printed, so that a test can check the result and both
// console streams separately.
struct Baked {
  BakeResult<std::vector<ManifestEntry>> result;
  std::string out;
  std::string err;
};

// Runs a bake with both streams captured. Capture starts before the call and ends after it, and
// googletest allows one capturer per stream at a time, so calls to this must not nest.
Baked bake(const std::function<BakeResult<std::vector<ManifestEntry>>()>& run) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  BakeResult<std::vector<ManifestEntry>> result = run();
  std::string out = testing::internal::GetCapturedStdout();
  return {std::move(result), std::move(out), testing::internal::GetCapturedStderr()};
}

// A source with a single directory layer. Its description "test" and its layer number turn up in
// the expected error texts, as in "test: no DATA/DRUM.BNK in any layer" and "level 0".
GameSource directory_source(const fs::path& root) {
  SourceLayer layer;
  layer.path = root;
  return GameSource{"test", {layer}};
}

// Keeps the reported order, because the tests compare the order of the members as well as their
// names.
std::vector<std::string> paths_of(const std::vector<ManifestEntry>& entries) {
  std::vector<std::string> paths;
  for (const ManifestEntry& e : entries) paths.push_back(e.path);
  return paths;
}

// Binary mode keeps the bytes as they are, which the raw audio and the digests depend on. A file
// that cannot be opened reads as an empty string, so a missing index shows up as a failed parse.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds the quotes and escapes nothing, so the string must hold no quote, backslash or control
// character if the JSON is to stay valid.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// What the python checker is given: the reported entries plus the checks given as JSON members.
std::string checker_input(const std::vector<ManifestEntry>& entries, const std::string& checks) {
  // Two entries give {"entries": [["a", "x"], ["b", "y"]], followed by the checks. The comma after
  // the list is written regardless, so `checks` must hold at least one member.
  std::string text = "{\"entries\": [";
  for (size_t i = 0; i < entries.size(); ++i) {
    text += (i ? ", [" : "[") + quoted(entries[i].path) + ", " + quoted(entries[i].sha256) + "]";
  }
  return text + "], " + checks + "}";
}

void run_check(const fs::path& root, const std::vector<ManifestEntry>& entries, const std::string& checks) {
  // The script gets the bundle root as its argument and resolves the reported paths, such as
  // assets/vn1-audio/sounds.bin, from there. Its output is printed on success too.
  const auto run = test::run_python(RUV_PYTHON3, kCheckScript, {root.string()}, checker_input(entries, checks));
  EXPECT_EQ(run.exit_code, 0) << run.out;
  std::cout << run.out;
}

std::vector<formats::BundleSource> sources_of(const fs::path& bundle) {
  auto manifest = formats::parse_bundle_manifest(read_text(bundle / "bundle.json"));
  // An ASSERT cannot be used in a function that returns a value. A manifest that does not parse is
  // recorded as a failure here, and the empty list returned then fails the caller's comparison as
  // well.
  EXPECT_TRUE(manifest.ok());
  return manifest.ok() ? manifest->sources : std::vector<formats::BundleSource>{};
}

// The manifest names a source by its bare file name, so the directories are cut off while the
// digest is taken from the full path. Without a slash rfind gives npos, npos + 1 wraps to 0, and
// the whole path is kept.
formats::BundleSource pinned(const fs::path& root, const std::string& path) {
  return {path.substr(path.rfind('/') + 1), test::sha256sum(root / path)};
}

// --- the danger-layer test and the peak normalisation ------------------------------------------

HmpEvent note_on(uint8_t ch, uint32_t tick) { return {HmpEventKind::note_on, ch, 0x6440, tick, 0}; }
HmpEvent control(uint8_t ch, uint8_t number, uint8_t value, uint32_t tick) {
  // The controller number goes in the low byte and its value in the high byte: controller 7 at 90
  // becomes 0x5A07. The operands are promoted to int, so the cast is needed inside the braces.
  return {HmpEventKind::controller, ch, static_cast<uint16_t>(value << 8 | number), tick, 0};
}

// The rows pin the rule from both sides: on channel 3 or 4 the first controller 7 must be 0, and a
// note-on must follow on that same channel. The same pattern on channel 2 or 6 does not count, nor
// does a later volume 0 on channel 5 after a first one of 90.
TEST(ImportAudioDanger, SongHasDangerLayer) {
  const struct {
    const char* what;
    std::vector<HmpEvent> events;
    bool danger;
  } cases[] = {
      {"channel 4's first volume 0, then a note", {control(4, 7, 0, 0), note_on(4, 10)}, true},
      {"channel 3 plays before its first volume 0", {note_on(3, 0), control(3, 7, 0, 5)}, false},
      {"channel 3 plays again after its first volume 0", {note_on(3, 0), control(3, 7, 0, 5), note_on(3, 9)}, true},
      {"channel 5's first volume is not 0, a later one is", {control(5, 7, 90, 0), control(5, 7, 0, 1), note_on(5, 2)},
       false},
      {"channel 6's first volume 0, then a note", {control(6, 7, 0, 0), note_on(6, 1)}, false},
      {"channel 2's first volume 0, then a note", {control(2, 7, 0, 0), note_on(2, 1)}, false},
      {"volume 0 on channel 4, the note on channel 3", {control(4, 7, 0, 0), note_on(3, 1)}, false},
      {"controller 10 at 0 is not a volume", {control(4, 10, 0, 0), note_on(4, 1)}, false},
      {"a note-off after the volume", {control(4, 7, 0, 0), {HmpEventKind::note_off, 4, 0x40, 1, 0}}, false},
      {"no events", {}, false},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the row's text
  // says which one failed.
  for (const auto& c : cases) {
    HmpSong song;
    song.events = c.events;
    song.tick_rate = 60;
    EXPECT_EQ(song_has_danger_layer(song), c.danger) << c.what;
  }
}

// The gain is 30000 divided by the loudest absolute sum of base and danger, or by the base's own
// peak when there is no danger render. In the clamping row the sums reach 1.5, so the gain is
// 20000: 2.0 would be 40000 and is held at 32767, -0.5 becomes -10000 and 0.1 becomes 2000.
TEST(ImportAudioDanger, NormaliseGmRenders) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  using Floats = std::vector<float>;
  using Shorts = std::vector<int16_t>;
  const struct {
    const char* what;
    Floats base;
    std::optional<Floats> danger;
    Shorts want_base;
    // Without a danger render going in, none may come out; an empty vector would not compare equal
    // to nullopt.
    std::optional<Shorts> want_danger;
  } cases[] = {
      {"silence: gain 1", {0.0f, -0.0f, 0.0f}, std::nullopt, {0, 0, 0}, std::nullopt},
      {"base alone: its peak becomes 30000, truncated toward zero", {0.5f, -0.25f, 0.33333f, -0.33333f}, std::nullopt,
       {30000, -15000, 19999, -19999}, std::nullopt},
      {"the sum sets the gain; 2.0 clamps to 32767, -2.0 to -32767",
       {2.0f, -2.0f, 0.1f}, Floats{-0.5f, 0.5f, 0.1f}, {32767, -32767, 2000}, Shorts{-10000, 10000, 2000}},
      {"not-a-number is left out of the peak and becomes 0", {nan, 0.5f, -0.25f}, std::nullopt, {0, 30000, -15000},
       std::nullopt},
      {"a not-a-number sum is left out of the peak", {nan, 0.25f}, Floats{0.5f, 0.25f}, {0, 15000}, Shorts{30000, 15000}},
      {"a longer danger render pads the base", {0.5f}, Floats{0.25f, -0.75f}, {20000, 0}, Shorts{10000, -30000}},
  };
  for (const auto& c : cases) {
    // The rows are const, so each call is given copies of its own.
    GmRenders got = normalise_gm_renders(Floats(c.base), c.danger ? std::optional<Floats>(*c.danger) : std::nullopt);
    EXPECT_EQ(got.base, c.want_base) << c.what;
    EXPECT_EQ(got.danger, c.want_danger) << c.what;
  }

  // 100,000 base samples beside 90,000 danger samples: both come out at 100,000, the danger
  // render's last 10,000 are 0, and the gain is that of the loudest sum (0.75 at sample 7).
  Floats base(100000, 0.25f);
  Floats danger(90000, 0.25f);
  // Raises the sum at sample 7 to 0.25 + 0.5 = 0.75, the loudest in the render, which makes the
  // gain 30000 / 0.75 = 40000.
  danger[7] = 0.5f;
  // This sample lies past the end of the danger render, so its sum is the base alone, 0.6. That is
  // above the usual 0.5 and below 0.75, so it must not set the gain.
  base[95000] = 0.6f;  // louder than any sum but one
  GmRenders got = normalise_gm_renders(std::move(base), std::move(danger));
  // The size checks are ASSERTs because the indexes below reach sample 95000 and the danger
  // render's padded tail.
  ASSERT_EQ(got.base.size(), 100000u);
  ASSERT_TRUE(got.danger);
  ASSERT_EQ(got.danger->size(), 100000u);
  // With a gain of 40000, 0.25 gives 10000, 0.6 gives 24000 and 0.5 gives 20000.
  EXPECT_EQ(got.base[0], 10000);
  EXPECT_EQ(got.base[95000], 24000);
  EXPECT_EQ((*got.danger)[7], 20000);
  // The last sample that came from the danger render itself; the padding starts at the next one.
  EXPECT_EQ((*got.danger)[89999], 10000);
  EXPECT_EQ(std::count(got.danger->begin() + 90000, got.danger->end(), 0), 10000);
}

// --- the first game's bundle ---------------------------------------------------------------------

std::vector<std::string> vn1_members(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back("assets/vn1-audio/" + n);
  return paths;
}

// Bakes a complete install and then checks it from the outside in: console text, member order, the
// two indexes, the source digests, and finally the audio through the Python checker.
TEST(ImportVn1AudioBundle, FlatInstallWithSoundFont) {
  test::TempDir dir;
  const fs::path root = dir.path() / "install";
  const fs::path out = dir.path() / "baked";
  // Bank 1 has no General-MIDI arrangements: FM files only, though the lines say "FM + GM".
  test::InstallFiles files = test::vn1_audio_files();
  test::add_raw_bank(files, "DATA/MUSIC1-0", {{"CODA.HMP", test::plain_hmp_song(60, 30)}}, 0);
  test::write_install(root, files);
  // Must be in place before the bake, and stays so until the test ends.
  SoundFontVariable soundfont(kTimGm);
  Baked baked = bake([&] { return bake_vn1_audio_bundle(directory_source(root), out); });
  ASSERT_TRUE(baked.result.ok()) << to_string(baked.result.error());
  // Song names are lower-cased and lose only the final .HMP, so THEME.MID.HMP is shown as
  // theme.mid. The position starts again at 1 in each bank, and battle's danger render gets no
  // line of its own.
  EXPECT_EQ(baked.out,
            "vn1 audio: extracting sound banks…\n"
            "vn1 music: rendering intro (1/3 of bank 0, FM + GM)…\n"
            "vn1 music: rendering battle (2/3 of bank 0, FM + GM)…\n"
            "vn1 music: rendering theme.mid (3/3 of bank 0, FM + GM)…\n"
            "vn1 music: rendering coda (1/1 of bank 1, FM + GM)…\n");
  EXPECT_EQ(baked.err, "");
  // The order is part of the check: the sounds, then for each song the FM file, its danger layer,
  // the GM file and the GM danger layer, then music.json, with bundle.json last. theme.mid and
  // coda have no GM file.
  EXPECT_EQ(paths_of(*baked.result),
            vn1_members({"sounds.bin", "sounds.json", "music/0-intro.flac", "music/0-intro-gm.flac",
                         "music/0-battle.flac", "music/0-battle-danger.flac", "music/0-battle-gm.flac",
                         "music/0-battle-gm-danger.flac", "music/0-theme.mid.flac", "music/1-coda.flac", "music.json",
                         "bundle.json"}));

  const fs::path bundle = out / "assets/vn1-audio";
  auto sounds = formats::parse_sound_index(read_text(bundle / "sounds.json"));
  ASSERT_TRUE(sounds.ok());
  // The ASSERT guards the indexing below. Bank numbers may have gaps: entries 0, 1 and 2 hold
  // banks 0, 2 and 5.
  ASSERT_EQ(sounds->banks.size(), 3u);
  EXPECT_EQ(sounds->banks[0].bank, 0u);
  EXPECT_EQ(sounds->banks[1].bank, 2u);
  EXPECT_EQ(sounds->banks[2].bank, 5u);
  // A sample whose data repeats an earlier one adds no bytes, so the file is 620 bytes long.
  EXPECT_EQ(fs::file_size(bundle / "sounds.bin"), 300u + 120u + 200u);  // SAME is FIRE again

  auto music = formats::parse_music_index(read_text(bundle / "music.json"));
  ASSERT_TRUE(music.ok());
  // After the bank and the name come the FM file, its danger layer, the GM file, its danger layer,
  // and the source the song came from. nullopt marks a render that was not made.
  const std::vector<formats::MusicTrack> tracks = {
      {0, "intro", "music/0-intro.flac", std::nullopt, "music/0-intro-gm.flac", std::nullopt, "MUSIC0-0 INTRO.HMP"},
      {0, "battle", "music/0-battle.flac", "music/0-battle-danger.flac", "music/0-battle-gm.flac",
       "music/0-battle-gm-danger.flac", "MUSIC0-0 BATTLE.HMP"},
      {0, "theme.mid", "music/0-theme.mid.flac", std::nullopt, std::nullopt, std::nullopt,
       "MUSIC0-0 THEME.MID.HMP"},
      {1, "coda", "music/1-coda.flac", std::nullopt, std::nullopt, std::nullopt, "MUSIC1-0 CODA.HMP"},
  };
  EXPECT_EQ(music->tracks, tracks);
  // The digests are those of the files as stored (INST.BNK packed).
  std::vector<formats::BundleSource> want_sources;
  // Sources are listed as sound banks, then the two FM instrument banks, then the music by bank,
  // each DAT before its TAB. Bank 1 has no MUSIC1-2 pair, so none is listed.
  for (const char* path : {"DATA/SNDS0-1.DAT", "DATA/SNDS0-1.TAB", "DATA/SNDS2-1.DAT", "DATA/SNDS2-1.TAB",
                           "DATA/SNDS5-1.DAT", "DATA/SNDS5-1.TAB", "DATA/INST.BNK", "DATA/DRUM.BNK",
                           "DATA/MUSIC0-0.DAT", "DATA/MUSIC0-0.TAB", "DATA/MUSIC0-2.DAT", "DATA/MUSIC0-2.TAB",
                           "DATA/MUSIC1-0.DAT", "DATA/MUSIC1-0.TAB"}) {
    want_sources.push_back(pinned(root, path));
  }
  EXPECT_EQ(sources_of(bundle), want_sources);

  // This prefix covers bank 0 only, which is why the coda of bank 1 is spelled out below.
  const std::string m = "assets/vn1-audio/music/0-";
  // FM files are expected with one channel and GM files with two; null leaves the length open.
  // Battle's two GM files share one entry under "peak" because a single gain, taken from their
  // sum, scales both, while intro's GM file stands alone.
  run_check(out, *baked.result,
            "\"flac\": {" + quoted(m + "intro.flac") + ": [1, null], " + quoted(m + "intro-gm.flac") + ": [2, null], " +
                quoted(m + "battle.flac") + ": [1, null], " + quoted(m + "battle-danger.flac") + ": [1, null], " +
                quoted(m + "battle-gm.flac") + ": [2, null], " + quoted(m + "battle-gm-danger.flac") + ": [2, null], " +
                quoted(m + "theme.mid.flac") + ": [1, null], " + quoted("assets/vn1-audio/music/1-coda.flac") +
                ": [1, null]}, " +
                "\"fm\": {" + quoted(m + "intro.flac") + ": [120, 120], " + quoted(m + "battle.flac") + ": [60, 60], " +
                quoted(m + "battle-danger.flac") + ": [60, 60], " + quoted(m + "theme.mid.flac") + ": [24, 120], " +
                quoted("assets/vn1-audio/music/1-coda.flac") + ": [30, 60]}, " +
                "\"peak\": [[" + quoted(m + "intro-gm.flac") + ", null], [" + quoted(m + "battle-gm.flac") + ", " +
                quoted(m + "battle-gm-danger.flac") + "]], " + "\"equal\": [[" + quoted(m + "battle-gm.flac") + ", " +
                quoted(m + "battle-gm-danger.flac") + "]]");
}

// A missing SoundFont must not fail the bake: it costs the GM files only, and the FM renders,
// battle's danger layer included, are still made.
TEST(ImportVn1AudioBundle, WithoutSoundFontFmOnly) {
  test::TempDir dir;
  const fs::path root = dir.path() / "install";
  const fs::path out = dir.path() / "baked";
  test::InstallFiles files = test::vn1_audio_files();
  test::add_raw_bank(files, "DATA/MUSIC1-0", {{"CODA.HMP", test::plain_hmp_song(60, 30)}}, 0);
  test::write_install(root, files);
  // Lies in a fresh temporary directory where nothing creates it, so opening it is bound to fail.
  const fs::path missing = dir.path() / "none.sf2";
  SoundFontVariable soundfont(missing.string());
  Baked baked = bake([&] { return bake_vn1_audio_bundle(directory_source(root), out); });
  ASSERT_TRUE(baked.result.ok()) << to_string(baked.result.error());
  // The note carries the path and the system's reason, and comes after the sounds and before the
  // first song. The song lines then say FM alone.
  EXPECT_EQ(baked.out, "vn1 audio: extracting sound banks…\n"
                       "note: vn1 music: no GM render (" + missing.string() + ": No such file or directory) — FM only\n"
                       "vn1 music: rendering intro (1/3 of bank 0, FM)…\n"
                       "vn1 music: rendering battle (2/3 of bank 0, FM)…\n"
                       "vn1 music: rendering theme.mid (3/3 of bank 0, FM)…\n"
                       "vn1 music: rendering coda (1/1 of bank 1, FM)…\n");
  EXPECT_EQ(paths_of(*baked.result),
            vn1_members({"sounds.bin", "sounds.json", "music/0-intro.flac", "music/0-battle.flac",
                         "music/0-battle-danger.flac", "music/0-theme.mid.flac", "music/1-coda.flac", "music.json",
                         "bundle.json"}));
  auto music = formats::parse_music_index(read_text(out / "assets/vn1-audio/music.json"));
  ASSERT_TRUE(music.ok());
  // Guards the access to the fourth track below.
  ASSERT_EQ(music->tracks.size(), 4u);
  EXPECT_EQ(music->tracks[3], (formats::MusicTrack{1, "coda", "music/1-coda.flac", std::nullopt, std::nullopt,
                                                   std::nullopt, "MUSIC1-0 CODA.HMP"}));
  // No General-MIDI bank is read.
  const std::vector<formats::BundleSource> sources = sources_of(out / "assets/vn1-audio");
  // Two fewer than with the SoundFont, since the MUSIC0-2 pair is gone. Six sound files and two
  // instrument banks fill indexes 0 to 7, so MUSIC0-0.TAB at 9 is followed directly by
  // MUSIC1-0.DAT at 10.
  ASSERT_EQ(sources.size(), 12u);
  EXPECT_EQ(sources[9].file, "MUSIC0-0.TAB");
  EXPECT_EQ(sources[10].file, "MUSIC1-0.DAT");
}

// Each row damages one thing in an otherwise complete install and pins the error text, which names
// the file at fault and, where a file was read, the layer it came from.
TEST(ImportVn1AudioBundle, Failures) {
  const Bytes junk = {'n', 'o', 't', ' ', 'h', 'm', 'p'};
  const struct {
    const char* what;
    // Edits the files in memory, before they are written to disk.
    std::function<void(test::InstallFiles&)> change;
    std::string error;          // the whole text, or its start when `prefix`
    // Set where the text ends in the song parser's own message, which this test does not pin.
    bool prefix = false;
    // A failed bake leaves what it had already written. Without DRUM.BNK the sounds and the music
    // directory are there, because the FM banks are read after the sounds are done.
    std::vector<std::string> written;  // members that exist after the failure
  } cases[] = {
      {"a sound bank without its TAB", [](test::InstallFiles& f) { f["DATA/SNDS7-1.DAT"] = Bytes(40, 1); },
       "DATA/SNDS7-1.TAB: test: no DATA/SNDS7-1.TAB in any layer", false, {}},
      {"a malformed sound bank", [](test::InstallFiles& f) { f["DATA/SNDS2-1.TAB"].resize(40); },
       "DATA/SNDS2-1.DAT level 0: bank 2: TAB is 40 bytes, not 32-byte records", false, {}},
      {"no percussion bank", [](test::InstallFiles& f) { f.erase("DATA/DRUM.BNK"); },
       "DATA/DRUM.BNK: test: no DATA/DRUM.BNK in any layer", false, {"sounds.bin", "sounds.json", "music"}},
      {"a malformed melodic bank", [](test::InstallFiles& f) { f["DATA/INST.BNK"] = Bytes(64, 0); },
       "DATA/INST.BNK level 0: not an ADLIB- bank", false, {}},
      {"a song name with a separator",
       [](test::InstallFiles& f) { test::add_raw_bank(f, "DATA/MUSIC0-0", {{"..\\X.HMP", test::plain_hmp_song(60, 10)}}, 0); },
       "DATA/MUSIC0-0.DAT level 0: ..\\x.hmp: song name is not a plain file name", false, {}},
      {"a song that does not parse",
       [&](test::InstallFiles& f) { test::add_raw_bank(f, "DATA/MUSIC0-0", {{"BAD.HMP", junk}}, 0); },
       "DATA/MUSIC0-0.DAT level 0: bad.hmp: ", true, {}},
      {"an arrangement of bank 1 that does not parse",
       [&](test::InstallFiles& f) {
         // Takes bank 0 out of the bake, so that the failure comes from bank 1.
         f.erase("DATA/MUSIC0-0.DAT");
         test::add_raw_bank(f, "DATA/MUSIC1-0", {{"CODA.HMP", test::plain_hmp_song(60, 10)}}, 0);
         // BAD.HMP matches no song in MUSIC1-0, yet it still has to parse: an arrangement is not
         // skipped for having no FM song of its name.
         test::add_raw_bank(f, "DATA/MUSIC1-2", {{"CODA.HMP", test::plain_hmp_song(60, 10)}, {"BAD.HMP", junk}}, 0);
       },
       "DATA/MUSIC1-2.DAT level 0: bad.hmp: ", true, {}},
      {"a malformed General-MIDI bank names its number",
       [](test::InstallFiles& f) {
         f.erase("DATA/MUSIC0-0.DAT");
         // Bank 1 needs songs of its own before its General-MIDI bank is looked at.
         test::add_raw_bank(f, "DATA/MUSIC1-0", {{"CODA.HMP", test::plain_hmp_song(60, 10)}}, 0);
         // One byte more than a single 32-byte record, so the size is not a whole number of
         // records.
         f["DATA/MUSIC1-2.TAB"] = Bytes(33, 0);
         f["DATA/MUSIC1-2.DAT"] = Bytes(1, 0);
       },
       "DATA/MUSIC1-2.DAT level 0: bank 1: TAB is 33 bytes, not 32-byte records", false, {}},
      {"an arrangement's tick rate above a MIDI division",
       [](test::InstallFiles& f) {
         // 32768 is one more than the 15 bits a MIDI file has for ticks per quarter note, the top
         // bit of that field being a flag. The FM render has no such limit, so music/0-fast.flac
         // is already written when the GM side fails.
         test::add_raw_bank(f, "DATA/MUSIC0-0", {{"FAST.HMP", test::plain_hmp_song(32768, 32768)}}, 0);
         test::add_raw_bank(f, "DATA/MUSIC0-2", {{"FAST.HMP", test::plain_hmp_song(32768, 32768)}}, 0);
       },
       "DATA/MUSIC0-0.DAT level 0: fast.hmp: tick rate 32768 does not fit a MIDI division", false,
       {"music/0-fast.flac"}},
  };
  // The rows about General-MIDI banks and the tick rate need a SoundFont that loads, since those
  // banks are not read without one.
  SoundFontVariable soundfont(kTimGm);
  for (const auto& c : cases) {
    // A new directory for each row, so that members left by one failed bake cannot satisfy the
    // checks of the next.
    test::TempDir dir;
    test::InstallFiles files = test::vn1_audio_files();
    c.change(files);
    test::write_install(dir.path() / "install", files);
    Baked baked = bake([&] { return bake_vn1_audio_bundle(directory_source(dir.path() / "install"), dir.path()); });
    // Stops the test if the bake succeeded, because there would be no error to read below.
    ASSERT_FALSE(baked.result.ok()) << c.what;
    const std::string text = to_string(baked.result.error());
    if (c.prefix) {
      EXPECT_TRUE(text.starts_with(c.error)) << c.what << ": " << text;
    } else {
      EXPECT_EQ(text, c.error) << c.what;
    }
    // Checks only that these members exist; other files left behind are not reported.
    for (const std::string& member : c.written) {
      EXPECT_TRUE(fs::exists(dir.path() / "assets/vn1-audio" / member)) << c.what << ": " << member;
    }
  }
}

// --- the second game's bundle ----------------------------------------------------------------------

TEST(ImportSpeechClips, MillisecondsAndTable) {
  const struct {
    uint32_t frames;
    uint32_t ms;
  } cases[] = {{0, 0}, {1, 13}, {2, 26}, {3, 39}, {750, 9999}, {825, 10999}, {1575, 20999}, {65535, 873799}};
  for (const auto& c : cases) EXPECT_EQ(speech_ms(c.frames), c.ms) << c.frames;

  const auto rows = vn2_speech_rows();
  size_t clips = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    // Row 0 holds 1 here and so belongs to CD track 2, the first audio track after the data track.
    EXPECT_EQ(rows[r].track_minus_one, r + 1) << r;
    EXPECT_EQ(rows[r].zero, 0) << r;
    // A slot with length 0 holds no clip and is not counted.
    for (const SpeechSlot& s : rows[r].slots) clips += s.length != 0;
  }
  EXPECT_EQ(clips, 148u);
  // 825 frames are the 10999 ms at which slot 1 begins in the bundle tests below.
  EXPECT_EQ(rows[0].slots[1].start, 825);
  EXPECT_EQ(rows[0].slots[9].length, 525);
  EXPECT_EQ(rows[24].slots[9].length, 1575);
  EXPECT_EQ(rows[24].slots[1].length, 0);
  EXPECT_EQ(rows[27].slots[8].start, 23648);
}

// Formats a sector count as the MM:SS:FF of a cue sheet, with 75 sectors to the second and 4500 to
// the minute: 4000 becomes 00:53:25. The count runs from the start of the image file, with no
// lead-in added.
std::string msf(uint64_t sector) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(sector / 4500),
                static_cast<unsigned>(sector / 75 % 60), static_cast<unsigned>(sector % 75));
  return text;
}

void run_sox(const std::string& args) {
  // The input side at 44100 Hz too, so that lengths in samples ("Ns") count frames of the output.
  const std::string command = "sox -D -r 44100 -c 2 -n -r 44100 -c 2 -b 16 -e signed-integer -t raw " + args;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A store install of the second game: GAME/DUSKLND (holding SOUND/MUSIC.DAT) and game.gog, a
// raw image of the data track (LEVELS/LEVELS.DAT and SOUND/SOUND.DAT) followed by audio track 2:
// 0.2 s of noise, then a tone, 40 s in all, with a second burst of noise where slot 1 begins
// (only slot 0 is ever silenced). The cue sheet game.ins lists tracks 1 and 2.
class ImportVn2AudioBundle : public testing::Test {
 protected:
  // Runs once for the whole suite. The tests share what it builds, so they must leave dir_
  // unchanged; install() gives each of them its own copy of the image.
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    const fs::path work = dir_->path();
    test::write_bytes(work / "tree", "LEVELS/LEVELS.DAT", Bytes(26116, 0));
    test::write_bytes(work / "tree", "SOUND/SOUND.DAT", test::vn2_sound_dat());
    test::make_iso(work / "tree", work / "data.iso");
    // Rewraps the ISO's sectors as raw 2352-byte ones, so that the data track and the audio can
    // sit in one image with a single sector size.
    test::make_raw_image(RUV_PYTHON3, std::string(RUV_TEST_SOURCE_DIR) + "/raw_cd_image.py", work / "data.iso",
                         work / "data.bin");
    // Noise, tone up to where slot 1 begins (frame 485055, 10999 ms), noise again, tone to 40 s.
    run_sox((work / "noise.raw").string() + " synth 8820s whitenoise whitenoise vol 0.5");
    run_sox((work / "tone1.raw").string() + " synth 476235s sine 440 vol 0.5");
    run_sox((work / "tone2.raw").string() + " synth 1270125s sine 440 vol 0.5");
    // Read once and written twice, so both bursts are the same bytes; a difference in how they are
    // treated can then come only from where they stand.
    const std::string noise = read_text(work / "noise.raw");
    std::ofstream track(work / "track2.raw", std::ios::binary);
    track << noise << read_text(work / "tone1.raw") << noise << read_text(work / "tone2.raw");
    // Flushes the track to disk, since it is read back a few lines below to build the image.
    track.close();
    // The size of the data track in sectors, which is also the sector where track 2 starts in the
    // image.
    data_sectors_ = fs::file_size(work / "data.bin") / 2352;
    std::ofstream image(work / "game.gog", std::ios::binary);
    image << read_text(work / "data.bin") << read_text(work / "track2.raw");
  }
  static void TearDownTestSuite() {
    // The suite owns this directory through a raw pointer, so it has to be released here.
    delete dir_;
    dir_ = nullptr;
  }

  // An install under `root`: the image (and its cue sheet when `cue`) and MUSIC.DAT of `songs` songs.
  static GameSource install(const fs::path& root, bool cue, size_t songs) {
    test::write_bytes(root / "GAME/DUSKLND", "SOUND/MUSIC.DAT", test::vn2_music_dat(songs));
    fs::copy_file(dir_->path() / "game.gog", root / "game.gog");
    if (cue) {
      // The stream is a temporary and closes at the end of the statement, so the cue sheet is
      // complete before the install is searched.
      std::ofstream(root / "game.ins") << "FILE \"game.gog\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                       << "  TRACK 02 AUDIO\n    INDEX 01 " << msf(data_sectors_) << "\n";
    }
    GameSources sources = find_game_sources(root);
    // Not an ASSERT, because the function returns a value; if no second game is found the caller
    // gets an empty source.
    EXPECT_TRUE(sources.vn2);
    return sources.vn2 ? *sources.vn2 : GameSource{};
  }

  // The audio exactly as it went into the image, used as the reference that ripped clips are
  // compared with.
  static fs::path track2() { return dir_->path() / "track2.raw"; }

  // Valid only between SetUpTestSuite and TearDownTestSuite.
  static inline test::TempDir* dir_ = nullptr;
  // Also the place where the cue sheet has to put track 2.
  static inline uint64_t data_sectors_ = 0;
};

// The second game's counterpart of vn1_members().
std::vector<std::string> vn2_members(const std::vector<std::string>& names) {
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back("assets/vn2-audio/" + n);
  return paths;
}

// The order follows the sub-song numbers in MUSIC.DAT, from vn2-night at 0 to vn2-cuts at 5. The
// danger render of vn2-day has no line of its own.
const char* const kVn2MusicLines =
    "vn2 audio: extracting sound samples…\n"
    "vn2 music: rendering vn2-night (GM)…\n"
    "vn2 music: rendering vn2-day (GM)…\n"
    "vn2 music: rendering vn2-cave (GM)…\n"
    "vn2 music: rendering vn2-menu (GM)…\n"
    "vn2 music: rendering vn2-intro (GM)…\n"
    "vn2 music: rendering vn2-cuts (GM)…\n";

// The sample where whole millisecond `ms` begins (both channels counted).
uint64_t at_ms(uint64_t ms) { return 2 * (ms * 44100 / 1000); }

// The full path of the second game: samples, six songs, then speech cut from track 2 at the places
// the speech table gives.
TEST_F(ImportVn2AudioBundle, StoreInstallWithCueSheet) {
  test::TempDir dir;
  const GameSource source = install(dir.path() / "gamedata", true, 6);
  const fs::path out = dir.path() / "baked";
  SoundFontVariable soundfont(kTimGm);
  Baked baked = bake([&] { return bake_vn2_audio_bundle(source, out); });
  ASSERT_TRUE(baked.result.ok()) << to_string(baked.result.error());
  // The track is only 40 s long, so slot 9 falls outside it and is skipped with a note instead of
  // failing the bake. The 0.2 s muted is the burst of noise at the start of slot 0.
  EXPECT_EQ(baked.out, std::string(kVn2MusicLines) +
                           "vn2 speech: ripping voiceover tracks from the CD image…\n"
                           "vn2 speech: track 2 (level 00)…\n"
                           "note: vn2 speech: row 0 seg 9 out of track — skipped\n"
                           "vn2 speech: muted mastering junk ahead of the voice in 1 clip(s) (0.2 s total; the "
                           "retail narration crackle)\n");
  EXPECT_EQ(baked.err, "");
  std::vector<std::string> names = {"sounds.bin", "sounds.json", "music/vn2-night.flac", "music/vn2-day.flac",
                                    "music/vn2-day-danger.flac", "music/vn2-cave.flac", "music/vn2-menu.flac",
                                    "music/vn2-intro.flac", "music/vn2-cuts.flac", "music.json"};
  // Slots 0 to 5 are the ones that begin inside the 40 s track.
  for (int s = 0; s <= 5; ++s) names.push_back("speech/level-00-seg-" + std::to_string(s) + ".flac");
  names.insert(names.end(), {"speech.json", "bundle.json"});
  EXPECT_EQ(paths_of(*baked.result), vn2_members(names));

  const fs::path bundle = out / "assets/vn2-audio";
  auto music = formats::parse_music_index(read_text(bundle / "music.json"));
  ASSERT_TRUE(music.ok());
  ASSERT_EQ(music->tracks.size(), 6u);
  // Here the GM render is the main file, so the two fields that hold GM files for the first game
  // stay empty.
  EXPECT_EQ(music->tracks[1], (formats::MusicTrack{0, "vn2-day", "music/vn2-day.flac", "music/vn2-day-danger.flac",
                                                   std::nullopt, std::nullopt, "MUSIC.DAT G bank 0 SONG1"}));
  EXPECT_EQ(music->tracks[5], (formats::MusicTrack{0, "vn2-cuts", "music/vn2-cuts.flac", std::nullopt, std::nullopt,
                                                   std::nullopt, "MUSIC.DAT G bank 0 SONG5"}));
  auto speech = formats::parse_speech_index(read_text(bundle / "speech.json"));
  ASSERT_TRUE(speech.ok());
  // The durations and ranges come from the speech table, not from the audio. Clip 5 is listed as
  // 4999 ms up to 40998 ms, although the track ends at 40000 ms and its file is shorter.
  const std::vector<formats::SpeechClip> clips = {
      {0, 0, "speech/level-00-seg-0.flac", 9999, "redbook track 2 @ 0..9999ms"},
      {0, 1, "speech/level-00-seg-1.flac", 3999, "redbook track 2 @ 10999..14998ms"},
      {0, 2, "speech/level-00-seg-2.flac", 5999, "redbook track 2 @ 15999..21998ms"},
      {0, 3, "speech/level-00-seg-3.flac", 5999, "redbook track 2 @ 22999..28998ms"},
      {0, 4, "speech/level-00-seg-4.flac", 4999, "redbook track 2 @ 29999..34998ms"},
      {0, 5, "speech/level-00-seg-5.flac", 4999, "redbook track 2 @ 35999..40998ms"},
  };
  EXPECT_EQ(speech->clips, clips);
  // For the CD audio the manifest holds the digest of the cue sheet's text, not of the image.
  const std::string cue = read_text(dir.path() / "gamedata/game.ins");
  EXPECT_EQ(sources_of(bundle),
            (std::vector<formats::BundleSource>{
                {"SOUND.DAT", sha256_hex(test::vn2_sound_dat())},
                {"MUSIC.DAT", test::sha256sum(dir.path() / "gamedata/GAME/DUSKLND/SOUND/MUSIC.DAT")},
                {"game.gog (redbook tracks)", sha256_hex({reinterpret_cast<const uint8_t*>(cue.data()), cue.size()})}}));

  const std::string m = "assets/vn2-audio/music/";
  const std::string sp = "assets/vn2-audio/speech/level-00-seg-";
  std::string flac = "\"flac\": {";
  for (const char* track : {"vn2-night", "vn2-day", "vn2-day-danger", "vn2-cave", "vn2-menu", "vn2-intro", "vn2-cuts"}) {
    flac += quoted(m + track + ".flac") + ": [2, null], ";
  }
  // A sector of 2352 bytes holds 1176 samples of 16 bits, both channels counted.
  const uint64_t track_end = 3000 * 1176;  // 40 s
  // Both ends are rounded to frames and then subtracted. For clip 1 that is 661411 - 485055 =
  // 176356, while converting its length of 3999 ms directly would give 176355. The last clip stops
  // at the end of the track instead.
  const uint64_t frames[] = {at_ms(9999) / 2, (at_ms(14998) - at_ms(10999)) / 2, (at_ms(21998) - at_ms(15999)) / 2,
                             (at_ms(28998) - at_ms(22999)) / 2, (at_ms(34998) - at_ms(29999)) / 2,
                             (track_end - at_ms(35999)) / 2};
  for (int s = 0; s <= 5; ++s) {
    flac += quoted(sp + std::to_string(s) + ".flac") + ": [2, " + std::to_string(frames[s]) + "]" + (s < 5 ? ", " : "}");
  }
  // vn2-day is measured together with its danger render, since one gain serves both; the other
  // songs listed stand alone.
  std::string peaks = "\"peak\": [[" + quoted(m + "vn2-day.flac") + ", " + quoted(m + "vn2-day-danger.flac") + "]";
  for (const char* track : {"vn2-night", "vn2-cave", "vn2-cuts"}) peaks += ", [" + quoted(m + track + ".flac") + ", null]";
  // Clip 0 must start with 15 sectors of zeros, the muted 0.2 s. Clip 1 must match the raw track
  // although it opens with the same noise, which shows that only slot 0 is silenced. Clip 5 must
  // match up to the end of the track.
  run_check(out, *baked.result,
            flac + ", " + peaks + "], \"equal\": [[" + quoted(m + "vn2-day.flac") + ", " +
                quoted(m + "vn2-day-danger.flac") + "]], \"zero_prefix\": {" + quoted(sp + "0.flac") + ": " +
                std::to_string(15 * 1176) + "}, \"same_as\": {" + quoted(sp + "1.flac") + ": [" +
                quoted(track2().string()) + ", " + std::to_string(at_ms(10999)) + ", " + std::to_string(at_ms(14998)) +
                "], " + quoted(sp + "5.flac") + ": [" + quoted(track2().string()) + ", " +
                std::to_string(at_ms(35999)) + ", " + std::to_string(track_end) + "]}");
}

// Neither a missing cue sheet nor a missing SoundFont fails the bake; each costs only its own
// part, and the indexes are still written, with empty lists.
TEST_F(ImportVn2AudioBundle, WithoutCueSheetOrSoundFont) {
  test::TempDir dir;
  const GameSource source = install(dir.path() / "gamedata", false, 6);
  const fs::path out = dir.path() / "baked";
  const fs::path missing = dir.path() / "none.sf2";
  SoundFontVariable soundfont(missing.string());
  Baked baked = bake([&] { return bake_vn2_audio_bundle(source, out); });
  ASSERT_TRUE(baked.result.ok()) << to_string(baked.result.error());
  const fs::path cue = dir.path() / "gamedata/game.ins";
  // The note on the cue sheet goes to stderr, while the one on the SoundFont goes to stdout.
  EXPECT_EQ(baked.err,
            "note: vn2: no cue sheet at " + cue.string() + " — speech clips will not be baked (sounds + music proceed)\n");
  EXPECT_EQ(baked.out, "vn2 audio: extracting sound samples…\n"
                       "note: vn2 music: no GM render (" + missing.string() + ": No such file or directory) — music skipped\n");
  EXPECT_EQ(paths_of(*baked.result),
            vn2_members({"sounds.bin", "sounds.json", "music.json", "speech.json", "bundle.json"}));
  const fs::path bundle = out / "assets/vn2-audio";
  // The music directory is made even when no song is rendered, but the speech directory is not.
  EXPECT_TRUE(fs::is_directory(bundle / "music"));
  EXPECT_FALSE(fs::exists(bundle / "speech"));
  EXPECT_EQ(read_text(bundle / "speech.json"), "{\n  \"clips\": []\n}");
  EXPECT_EQ(read_text(bundle / "music.json"), "{\n  \"tracks\": []\n}");
  const std::vector<formats::BundleSource> sources = sources_of(bundle);
  ASSERT_EQ(sources.size(), 3u);
  // MUSIC.DAT is listed although nothing was rendered from it, as it is read before the SoundFont
  // is looked for.
  EXPECT_EQ(sources[1].file, "MUSIC.DAT");
  // With no cue sheet there is nothing to digest, so the digest is empty and the name itself says
  // what is missing.
  EXPECT_EQ(sources[2], (formats::BundleSource{"game.gog (redbook tracks) — cue sheet MISSING, speech clips not baked", ""}));

  // A cue sheet that is not UTF-8 counts as missing.
  std::ofstream(cue, std::ios::binary) << "TRACK 01 AUDIO\n\xFF\n";
  Baked again = bake([&] { return bake_vn2_audio_bundle(source, dir.path() / "again"); });
  ASSERT_TRUE(again.result.ok());
  EXPECT_TRUE(again.err.starts_with("note: vn2: no cue sheet at ")) << again.err;
}

// Sub-songs count from 0, so five songs end at 4 and vn2-cuts asks for number 5.
TEST_F(ImportVn2AudioBundle, FiveSongsFailAfterFiveTracks) {
  test::TempDir dir;
  const GameSource source = install(dir.path() / "gamedata", true, 5);
  SoundFontVariable soundfont(kTimGm);
  Baked baked = bake([&] { return bake_vn2_audio_bundle(source, dir.path() / "baked"); });
  ASSERT_FALSE(baked.result.ok());
  EXPECT_EQ(to_string(baked.result.error()), "SOUND/MUSIC.DAT level 0: GM bank 0 has no sub-song 5");
  // The missing sub-song is noticed before its progress line is printed, so vn2-intro is the last
  // line.
  EXPECT_TRUE(baked.out.ends_with("vn2 music: rendering vn2-intro (GM)…\n")) << baked.out;
  EXPECT_TRUE(fs::exists(dir.path() / "baked/assets/vn2-audio/music/vn2-intro.flac"));
  // The index is written only after the last song, so a bake that fails midway leaves FLAC files
  // and no music.json.
  EXPECT_FALSE(fs::exists(dir.path() / "baked/assets/vn2-audio/music.json"));
}

// Failures after the sounds are written, with no SoundFont: a missing SOUND/MUSIC.DAT is read
// before the SoundFont is looked for, so it fails the bake all the same; a cue sheet whose track 2
// starts past the image's end fails it, naming the cue sheet, once music.json is written and
// before anything of the speech.
TEST_F(ImportVn2AudioBundle, AMissingMusicFileOrABadCueSheetFailsAfterTheSounds) {
  struct Row {
    const char* what;
    bool music;        // SOUND/MUSIC.DAT kept
    // 0 keeps the cue sheet that install() wrote.
    int64_t track2_at;  // sectors after the data track where the cue sheet puts track 2
    std::vector<std::string> written;
  };
  const Row rows[] = {
      {"no MUSIC.DAT", false, 0, {"sounds.bin", "sounds.json"}},
      {"track 2 past the image", true, 4000, {"music.json", "sounds.bin", "sounds.json"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::TempDir dir;
    const fs::path root = dir.path() / "gamedata";
    const GameSource source = install(root, true, 6);
    // Removed only after install() has recognised the game, so the file is found missing by the
    // bake and not by the search.
    if (!row.music) fs::remove(root / "GAME/DUSKLND/SOUND/MUSIC.DAT");
    const uint64_t image_sectors = fs::file_size(root / "game.gog") / 2352;
    if (row.track2_at != 0) {
      // Replaces the cue sheet from install(); opening the stream truncates the old one.
      std::ofstream(root / "game.ins") << "FILE \"game.gog\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                       << "  TRACK 02 AUDIO\n    INDEX 01 " << msf(data_sectors_ + row.track2_at)
                                       << "\n";
    }
    const fs::path missing = dir.path() / "none.sf2";
    SoundFontVariable soundfont(missing.string());
    Baked baked = bake([&] { return bake_vn2_audio_bundle(source, dir.path() / "baked"); });
    ASSERT_FALSE(baked.result.ok());
    const std::string no_soundfont =
        "note: vn2 music: no GM render (" + missing.string() + ": No such file or directory) — music skipped\n";
    if (!row.music) {
      EXPECT_EQ(to_string(baked.result.error()),
                "SOUND/MUSIC.DAT: " + source.description + ": no SOUND/MUSIC.DAT in any layer");
      EXPECT_EQ(baked.out, "vn2 audio: extracting sound samples…\n");
    } else {
      // The reported range runs backwards, from the start the cue sheet gives to the end of the
      // image, 1000 sectors earlier.
      EXPECT_EQ(to_string(baked.result.error()),
                (root / "game.ins").string() + " level 0: track 2: bad sector range " +
                    std::to_string(data_sectors_ + row.track2_at) + ".." + std::to_string(image_sectors) +
                    " (image has " + std::to_string(image_sectors) + ")");
      EXPECT_EQ(baked.out, "vn2 audio: extracting sound samples…\n" + no_soundfont);
    }
    // Both failures are reported through the result, so nothing goes to stderr.
    EXPECT_EQ(baked.err, "");
    const fs::path bundle = dir.path() / "baked/assets/vn2-audio";
    std::vector<std::string> files;
    // Counts regular files only, so a music directory does not show up in the list.
    for (const auto& e : fs::directory_iterator(bundle))
      if (e.is_regular_file()) files.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, and the expected names are listed alphabetically.
    std::sort(files.begin(), files.end());
    // An exact comparison, so a member written too early fails the row too.
    EXPECT_EQ(files, row.written);
    EXPECT_FALSE(fs::exists(bundle / "speech"));
  }
}

// A suite of its own, because googletest does not let TEST and TEST_F share a suite name. Without
// a CD image layer the bake succeeds with no entries, prints nothing and does not even create the
// output directory, although both sound files are present.
TEST(ImportVn2AudioBundleNoImage, EmptyWithoutImageLayer) {
  test::TempDir dir;
  test::write_bytes(dir.path() / "install", "SOUND/SOUND.DAT", test::vn2_sound_dat());
  test::write_bytes(dir.path() / "install", "SOUND/MUSIC.DAT", test::vn2_music_dat(6));
  Baked baked = bake([&] { return bake_vn2_audio_bundle(directory_source(dir.path() / "install"), dir.path() / "out"); });
  ASSERT_TRUE(baked.result.ok());
  EXPECT_TRUE(baked.result->empty());
  EXPECT_EQ(baked.out, "");
  EXPECT_EQ(baked.err, "");
  EXPECT_FALSE(fs::exists(dir.path() / "out"));
}

}  // namespace
}  // namespace ruv::import::audio_bundle_test
