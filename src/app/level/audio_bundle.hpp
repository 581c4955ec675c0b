#pragma once
// The game's baked audio bundle: where it lies when no level names it, and the audio system
// created with it, its music ramp and the three volumes of the configuration.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/config/config.hpp"
#include "audio/audio.hpp"

namespace ruv::app {

// "baked/assets/vn2-audio" (second game) or "baked/assets/vn1-audio", relative to the working
// folder; none unless it is a directory.
std::optional<std::filesystem::path> find_audio_asset_dir(bool second_game);

// The volumes the configuration asks for: effects only with sound on, music only with music on,
// speech only with both sound and speech on.
struct AudioVolumes {
  float sfx = 0;
  float music = 0;
  float speech = 0;
  friend bool operator==(const AudioVolumes&, const AudioVolumes&) = default;
};
AudioVolumes audio_volumes(const AudioConfig& config);

// Creates the audio system (for the second game with its danger steps and its sound-request
// rules) and attaches the bundle of `dir` with the sample bank. A missing or
// unreadable bundle is announced once ("note: ...") and the system runs without samples.
audio::AudioSystem load_baked_audio_bundle(const AudioConfig& config, bool second_game,
                                           const std::optional<std::filesystem::path>& dir, uint32_t bank);

}  // namespace ruv::app
