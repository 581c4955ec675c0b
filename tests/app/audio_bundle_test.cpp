/*
 * Checks how the audio switches turn into mixer volumes, what the loaded audio system carries for
 * each game, which note goes to standard error when a bundle is absent or incomplete, and where
 * the baked audio folder is looked up. Tests that open an output device share a fixture that
 * selects SDL's dummy driver first and pairs each created system with the text it printed. The
 * lookup test uses no device but moves the process's working folder, so it has to put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/level/audio_bundle.hpp"
#include "platform/env.hpp"
#include "support/bundle_dir.hpp"

namespace audio_bundle_test {

namespace {

using namespace ruv::app;
using ruv::test::TempDir;
namespace fs = std::filesystem;

TEST(AppAudioBundle, VolumesFollowTheSwitches) {
  struct Case {
    bool sound, music, speech;
    AudioVolumes want;
  };
  // Effects and speech are both expected at 0.6, the effects level, since no separate speech level
  // is set here; music follows its own switch and 0.3.
  const Case cases[] = {
      {true, true, true, {0.6f, 0.3f, 0.6f}},
      {false, true, true, {0.0f, 0.3f, 0.0f}},  // speech needs sound too
      {true, false, true, {0.6f, 0.0f, 0.6f}},
      {true, true, false, {0.6f, 0.3f, 0.0f}},
      {false, false, false, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    AudioConfig config;
    config.sound = c.sound;
    config.music = c.music;
    config.speech = c.speech;
    config.sfx_volume = 0.6f;
    config.music_volume = 0.3f;
    // The switches print as digits, so a failure in the second row is tagged 011.
    EXPECT_EQ(audio_volumes(config), c.want) << c.sound << c.music << c.speech;
  }
}

class AppAudioBundleDevice : public ::testing::Test {
 protected:
  void SetUp() override { ruv::platform::env_set("SDL_AUDIODRIVER", "dummy"); }

  // Creates the system with standard error captured.
  static std::pair<ruv::audio::AudioSystem, std::string> create(const AudioConfig& config, bool vn2,
                                                                const std::optional<fs::path>& dir, uint32_t bank) {
    testing::internal::CaptureStderr();
    ruv::audio::AudioSystem a = load_baked_audio_bundle(config, vn2, dir, bank);
    // Braced initialisers run left to right: the system is moved out first, then the capture ends.
    // GoogleTest allows one stderr capture at a time, so each must be closed before the next
    // create call.
    return {std::move(a), testing::internal::GetCapturedStderr()};
  }
};

TEST_F(AppAudioBundleDevice, TheGameSetsRampArrangementAndVolumes) {
  AudioConfig config;
  config.sound = false;
  config.music_volume = 0.5f;
  config.arrangement = MusicArrangement::fm;
  {
    auto [vn1, said] = create(config, false, std::nullopt, 0);
    EXPECT_EQ(said, "note: no audio bundle baked — sound effects disabled (rebake)\n");
    EXPECT_FALSE(vn1.gm_preferred);
    EXPECT_FALSE(vn1.second_game);
    EXPECT_FALSE(vn1.sndmix.second_game_rules);
    EXPECT_FLOAT_EQ(vn1.danger_step_up, 5.0f);
    EXPECT_FLOAT_EQ(vn1.sfx_volume, 0.0f);
    EXPECT_FLOAT_EQ(vn1.music_volume, 0.5f);
    EXPECT_FLOAT_EQ(vn1.speech_volume, 0.0f);
  }  // one output device at a time

  config.arrangement = MusicArrangement::auto_;
  auto [vn2, said2] = create(config, true, std::nullopt, 0);
  EXPECT_EQ(said2, "note: no audio bundle baked — sound effects disabled (rebake)\n");
  EXPECT_TRUE(vn2.gm_preferred);
  EXPECT_TRUE(vn2.second_game);
  EXPECT_TRUE(vn2.sndmix.second_game_rules);  // its sound requests follow the second game's rules
  EXPECT_FLOAT_EQ(vn2.danger_step_up, 3.75f);
  EXPECT_FLOAT_EQ(vn2.danger_step_down, -3.75f);
}

TEST_F(AppAudioBundleDevice, ABrokenOrMissingBundleIsOneNote) {
  TempDir dir;
  {
    auto [missing, said] = create(AudioConfig{}, false, dir.path() / "vn1-audio", 0);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the reason after the path is left open.
    EXPECT_EQ(said.rfind("note: audio bundle: " + (dir.path() / "vn1-audio/bundle.json").string() + ": ", 0), 0u)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    EXPECT_FALSE(missing.bundle);
  }  // one output device at a time

  // A bundle without the bank's samples stays loaded for its music and speech.
  ruv::test::write_member(dir.path() / "vn2-audio", "bundle.json", ruv::test::manifest_json("vn2-audio", "vn2"));
  // Only the manifest was written, so asking for bank 2 finds no samples.
  auto [loaded, noted] = create(AudioConfig{}, true, dir.path() / "vn2-audio", 2);
  EXPECT_EQ(noted, "note: audio bundle: " + (dir.path() / "vn2-audio").string() + ": no sample bank 2\n");
  EXPECT_TRUE(loaded.bundle);
}

TEST(AppAudioBundle, TheBakedFolderIsFoundUnderTheWorkingFolder) {
  TempDir dir;
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_EQ(find_audio_asset_dir(false), std::nullopt);
  fs::create_directories("baked/assets/vn1-audio");
  EXPECT_EQ(find_audio_asset_dir(false), fs::path("baked/assets/vn1-audio"));
  EXPECT_EQ(find_audio_asset_dir(true), std::nullopt);
  ruv::test::write_member(dir.path() / "baked/assets", "vn2-audio", std::string_view("a file"));
  EXPECT_EQ(find_audio_asset_dir(true), std::nullopt);
  // The checks above are EXPECTs, which carry on after a failure, so this restore is still
  // reached; an ASSERT would return early and leave later tests in a deleted folder.
  fs::current_path(old);
}

}  // namespace

}  // namespace audio_bundle_test
