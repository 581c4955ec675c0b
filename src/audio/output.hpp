#pragma once
// The output side of audio: the Mixer that renders 32 voices, a music track with its danger
// layer and a speech stream into stereo float frames on the device's thread, the data callback
// that adapts those frames to the device's channels, stream-error folding, and the output
// stream itself (SDL's default audio device, opened and rebuilt here).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_command.hpp"

namespace ruv::audio {

// --- Mixer ---------------------------------------------------------------------------------------

struct MixerVoice {
  Pcm8 pcm;               // no buffer: idle
  uint64_t position = 0;  // 32.32 sample index
  uint64_t step = 0;      // 32.32 advance per output frame
  float volume = 0.0f;
  float pan = 0.5f;  // 0 left .. 1 right
  bool looping = false;
  bool fading = false;
  float fade_level = 0.0f;
};

struct MixerTrack {
  Pcm16 main;
  Pcm16 danger;           // may be empty
  uint64_t position = 0;  // 32.32 frame index
  uint64_t step = 0;
  uint16_t channels = 1;
  bool looping = false;
  bool fading = false;
  float fade_level = 0.0f;
};

struct MixerSpeech {
  Pcm16 pcm;
  uint64_t position = 0;
  uint64_t step = 0;
  uint16_t channels = 1;
};

struct Mixer {
  std::array<MixerVoice, kVoiceCount> voices{};
  std::optional<MixerTrack> music;    // the current track
  std::optional<MixerTrack> pending;  // the track that follows the current one's fade
  float danger_mix = 0.0f;
  std::optional<MixerSpeech> speech;
  double output_rate = 48000.0;
  float fade_step = 1.0f;  // per-frame decrement of every 2.5 ms fade
  float sfx_volume = 1.0f;
  float music_volume = 1.0f;
  float speech_volume = 1.0f;
  float duck = 1.0f;
  float master_gain = 1.0f;
  bool paused = false;
  // Data-callback side.
  uint16_t output_channels = 2;
  std::vector<float> scratch;  // stereo frames for devices that are not stereo
  CommandReceiver commands;
  std::shared_ptr<AudioStatus> status;
};

// A new mixer for a device of `rate` Hz and `channels` channels, reading `commands` and
// publishing to `status`. `max_device_values` sizes the scratch buffer for non-stereo devices
// (the most f32 values one callback will ask for), so the callback never allocates.
std::unique_ptr<Mixer> make_mixer(double rate, uint16_t channels, CommandReceiver commands,
                                  std::shared_ptr<AudioStatus> status, size_t max_device_values);

// 32.32 advance per output frame for a stream of `rate` Hz: saturating, 0 for a negative or
// NaN ratio.
uint64_t stream_step(double rate, double output_rate);

// Applies every queued command, then fills `out` with interleaved stereo frames (an odd last
// value is zeroed). Output thread only; takes no lock and allocates nothing.
void mix_output(Mixer& mixer, std::span<float> out);

// Applies one command (what mix_output does for each queued command).
void apply_command(Mixer& mixer, AudioCommand& command);

// Bit i set when voice i holds a buffer and either loops or has not passed its end.
uint32_t busy_voice_mask(const Mixer& mixer);

// The data callback: renders one device buffer of `out.size()` f32 values for the mixer's
// channel count, then bumps the callback counter and publishes the busy-voice mask and the
// speech flag.
void fill_output_buffer(Mixer& mixer, std::span<float> out);

// --- Device configuration ------------------------------------------------------------------------

struct OutputConfigRange {
  uint16_t channels = 0;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;
};

// The channel count to open: 2 when the default configuration is stereo, else 2 when a supported
// configuration has exactly 2 channels and a rate range holding `rate`, else the default count
// (at least 1). `supported` is none when the platform cannot list them.
uint16_t choose_output_channels(uint16_t default_channels, uint32_t rate,
                                const std::optional<std::vector<OutputConfigRange>>& supported);

// --- Stream errors -------------------------------------------------------------------------------

enum class StreamErrorKind : uint8_t {
  RouteChanged,
  DeviceNotAvailable,
  HostUnavailable,
  StreamInvalidated,
  DeviceBusy,
  InvalidArgument,
  PermissionDenied,
  RealtimeDenied,
  ResourceLimit,
  UnsupportedConfig,
  UnsupportedOperation,
  BufferUnderrun,
  BufferOverrun,
  BackendError,
  Unspecified,
};

struct StreamError {
  StreamErrorKind kind = StreamErrorKind::Unspecified;
  std::string text;  // the display text
};

// Whether an error of this kind means the stream must be rebuilt.
bool stream_error_needs_rebuild(StreamErrorKind kind);

struct StreamErrorState {
  std::string last_text;
  uint32_t repeats = 0;
  std::shared_ptr<AudioStatus> status;  // its rebuild-requested flag
};

// Folds one error: sets the rebuild-requested flag for the kinds that need it and returns the
// lines to print (without their line feeds): none for a repeat of the last text, else an
// optional "(previous error repeated {} more time(s))" line and the error's own line.
std::vector<std::string> fold_stream_error(StreamErrorState& state, const StreamError& error);

// The error callback: folds the error and prints its lines to standard error.
void report_stream_error(StreamErrorState& state, const StreamError& error);

// --- Output stream -------------------------------------------------------------------------------

struct OutputStream;  // the running device stream with its mixer (defined by the output layer)
struct OutputStreamDeleter {
  void operator()(OutputStream* stream) const;
};

struct AudioOutput {
  CommandSender sender;  // not connected when no stream runs
  std::unique_ptr<OutputStream, OutputStreamDeleter> stream;
  std::shared_ptr<AudioStatus> status;
  uint32_t generation = 0;  // counts streams built, so callers can tell a voice's stream is gone
};

// Opens the default output device; never fails. Without a device it prints "note: no audio
// output device — sound disabled" and every command sent is dropped.
AudioOutput open_audio_output();

// Stops and releases the current stream, then builds a new one with the same status words; true
// when a new stream runs (the rebuild-requested flag is set again when none could be built).
bool reopen_audio_output(AudioOutput& output);

// Whether a stream is running.
bool audio_output_running(const AudioOutput& output);

// Checks the running stream for a lost device and reports it through the error callback (once
// per stream).
void poll_audio_output(AudioOutput& output);

// The device configuration of the running stream, or none.
struct OutputFormat {
  uint32_t rate = 0;
  uint16_t channels = 0;
};
std::optional<OutputFormat> audio_output_format(const AudioOutput& output);

}  // namespace ruv::audio
