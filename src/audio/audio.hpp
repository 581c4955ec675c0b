#pragma once
// The audio front end: the game thread's whole view of audio. It owns the output stream, the
// loaded audio bundle with the sample table of its bank, the music and speech bookkeeping, the
// volumes, the duck and the sound-request state, and turns every operation into commands for
// the mixer without ever waiting for the output thread. The application calls
// rebuild_audio_output once per rendered frame.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_command.hpp"
#include "audio/mixer.hpp"
#include "audio/output.hpp"
#include "formats/bundle.hpp"
#include "platform/result.hpp"

namespace ruv::audio {

// A whole decoded FLAC file: interleaved signed 16-bit samples.
struct DecodedAudio {
  Pcm16 samples;
  uint32_t rate = 0;
  uint16_t channels = 0;
};

// The most samples (all channels) one decoded file may hold: 20 minutes of 48 kHz stereo. A FLAC
// file can describe far more audio than its own size, so the decoder stops there.
inline constexpr uint64_t kMaxDecodedSamples = uint64_t{48000} * 2 * 1200;

// Decodes a whole FLAC file. Errors: "{path}: {} bits per sample, engine expects 16", and
// "{path}: {decoder's message}" for any open or decode failure.
Result<DecodedAudio> decode_flac_file(const std::filesystem::path& path);

// The sample table of one bank of a bundle's sounds, or none when the bundle has no sounds or no
// such bank (the first bank with the number counts). Only ids that a sound request can name
// (0..255) are kept; a later entry with the same id replaces an earlier one.
std::optional<SampleTable> build_sample_table(const formats::AudioBundle& bundle, uint32_t bank);

// What was last sent with PlayMusic.
struct CurrentMusic {
  Pcm16 main;
  Pcm16 danger;
  uint32_t rate = 0;
  uint16_t channels = 0;
  bool looping = false;
};

// The most recently stopped track, kept for a quick restart.
struct MusicCache {
  std::string name;
  bool gm_preferred = true;
  Pcm16 main;
  Pcm16 danger;
  uint32_t rate = 0;
  uint16_t channels = 0;
};

// A voice started by play_sample_in_bank.
struct ActiveSample {
  uint8_t slot = 0;
  uint32_t id = 0;
};

// The output watchdog counts time, not rendered frames, so a fast or a slow frame rate neither
// rebuilds a healthy stream nor waits long on a dead one.
inline constexpr std::chrono::steady_clock::duration kAudioStallTime = std::chrono::microseconds(1216667);  // 73/60 s
inline constexpr std::chrono::steady_clock::duration kAudioRebuildCooldown = std::chrono::seconds(2);  // 120/60 s

struct AudioWatchdog {
  uint32_t last_counter = 0;
  std::chrono::steady_clock::time_point last_progress{};  // when the counter last moved
  std::optional<std::chrono::steady_clock::time_point> last_rebuild;
};

// Commands sent but perhaps not yet applied: the busy-voice mask and the speech flag describe the
// last finished callback, so a voice or speech sent since then would look finished. Each start
// is remembered with the callback counter at the time of sending until two callbacks have run.
struct RecentStarts {
  uint32_t voices = 0;  // bit per voice
  std::array<uint32_t, kVoiceCount> voice_counter{};
  bool speech = false;
  uint32_t speech_counter = 0;
  uint32_t generation = 0;  // the output stream they were sent to
};

struct AudioSystem {
  AudioOutput output;
  std::optional<formats::AudioBundle> bundle;
  std::optional<SampleTable> sample_table;
  uint32_t bank = 0;
  std::vector<ActiveSample> active_voices;
  std::optional<std::string> current_track;
  std::optional<CurrentMusic> current_music;
  std::optional<MusicCache> music_cache;
  bool gm_preferred = true;
  bool second_game = false;  // set at creation for the second game's levels and screens
  float danger_level = 0.0f;  // 0..126
  bool danger_wanted = false;
  float danger_step_up = 5.0f;
  float danger_step_down = -1.6666666f;
  float duck = 1.0f;
  float sfx_volume = 1.0f;
  float music_volume = 1.0f;
  float speech_volume = 1.0f;
  bool paused = false;
  AudioWatchdog watchdog;
  RecentStarts recent;
  SndmixState sndmix;
};

// Opens the output (never fails; without a device the system runs silent).
AudioSystem audio_system_new();

// Loads the bundle in `dir` (reusing the loaded one when it is the same directory) and builds the
// sample table of `bank`. Errors: the bundle reader's text (no bundle stays loaded; the previous
// sample table stays in place), "{dir}: no sample bank {bank}".
Status load_audio_bundle(AudioSystem& a, const std::filesystem::path& dir, uint32_t bank);

// Starts a track by name; the track already playing plays on. Errors: "no audio bundle loaded",
// "bundle has no music", "no music track named {}", and decoding errors.
Status play_music(AudioSystem& a, const std::string& name, bool looping);
void stop_music(AudioSystem& a);

// Plays the first clip of the row and segment and ducks voices and music to 1/3; a row and
// segment that no clip has plays nothing and succeeds. Errors: "no audio bundle loaded",
// "bundle has no speech", and decoding errors.
Status play_speech(AudioSystem& a, uint32_t row, uint32_t segment);
void stop_speech(AudioSystem& a);

void set_audio_volumes(AudioSystem& a, float sfx, float music, float speech);
void set_audio_paused(AudioSystem& a, bool paused);

void select_sample_bank(AudioSystem& a, uint32_t bank);
// Plays a sample straight from the bundle's sounds at full volume, centred, on the highest free
// voice. Errors: "no audio bundle loaded", "bundle has no samples", "no sample {} in bank {}",
// "sample {}:{} overruns the blob", "sample {}:{} is empty", "no free voice for sample {} in
// bank {}".
Status play_sample_in_bank(AudioSystem& a, uint32_t bank, uint32_t id, bool looping);
Status play_sample(AudioSystem& a, uint32_t id, bool looping);
void stop_sample(AudioSystem& a, uint32_t id);
void stop_all_samples(AudioSystem& a);

// Files a sound request of the simulation (only while a sample table is loaded).
void request_sound(AudioSystem& a, uint8_t id, const SoundEmitter& emitter, const SoundListener& listener);
void reset_sound_requests(AudioSystem& a);

// The per-frame service: output watchdog and rebuild, sound requests, danger layer, duck
// recovery.
void rebuild_audio_output(AudioSystem& a);
void rebuild_audio_output(AudioSystem& a, std::chrono::steady_clock::time_point now);

// After a rebuild: sends the stored volumes, pause, duck, danger mix and current music to the new
// mixer, and forgets the voices of the old one.
void send_stored_state(AudioSystem& a);

// The busy-voice mask with the voices sent but not yet seen by the output thread added.
uint32_t effective_busy_voices(AudioSystem& a);

}  // namespace ruv::audio
