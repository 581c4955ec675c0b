/*
 * Locates a game's baked sound folder, turns the configuration's switches into three volumes, and
 * builds an audio system from both. A missing or failed bundle is reported, and the system is
 * still returned with its volumes set.
 */
#include "app/level/audio_bundle.hpp"

#include "platform/diag.hpp"
#include "platform/files.hpp"

namespace ruv::app {

std::optional<std::filesystem::path> find_audio_asset_dir(bool second_game) {
  const std::filesystem::path dir = std::filesystem::path("baked") / "assets" / (second_game ? "vn2-audio" : "vn1-audio");
  if (platform::path_kind(dir) != platform::PathKind::directory) return std::nullopt;
  return dir;
}

AudioVolumes audio_volumes(const AudioConfig& config) {
  // Speech has no volume of its own and follows the effects volume: with sound on, sfx_volume 0.8
  // and speech off, effects get 0.8 and speech 0.
  return {config.sound ? config.sfx_volume : 0.0f, config.music ? config.music_volume : 0.0f,
          config.sound && config.speech ? config.sfx_volume : 0.0f};
}

audio::AudioSystem load_baked_audio_bundle(const AudioConfig& config, bool second_game,
                                           const std::optional<std::filesystem::path>& dir, uint32_t bank) {
  audio::AudioSystem system = audio::audio_system_new();
  // Every arrangement except fm sets this flag.
  system.gm_preferred = config.arrangement != MusicArrangement::fm;
  if (second_game) {
    system.second_game = true;
    system.danger_step_up = 3.75f;
    system.danger_step_down = -3.75f;
    system.sndmix.second_game_rules = true;
  }
  if (dir) {
    // The failure ends here as a note; callers get no error to handle.
    if (Status loaded = audio::load_audio_bundle(system, *dir, bank); !loaded)
      platform::note("audio bundle: " + loaded.error().message);
  } else {
    platform::note("no audio bundle baked — sound effects disabled (rebake)");
  }
  const AudioVolumes volumes = audio_volumes(config);
  audio::set_audio_volumes(system, volumes.sfx, volumes.music, volumes.speech);
  return system;
}

}  // namespace ruv::app
