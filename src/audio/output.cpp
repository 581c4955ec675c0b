// The output stream on SDL's audio layer: the default output device, a 32-bit float pull
// stream at the device's rate and channels, and its rebuild.
//
// SDL describes a device by one preferred format and cannot list the others, so the
// supported-configuration scan has nothing to look at and the default channel count is kept.
// When the audio driver cannot describe its default device at all (SDL's dummy and disk drivers,
// some servers), the stream asks for 48 kHz stereo and SDL converts to whatever the device is.
// SDL has no stream error callback: a stream whose device was lost is noticed by polling its
// status on the game thread, once per frame, and reported through the same error path.
#include <SDL.h>

#include <algorithm>

#include "audio/output.hpp"
#include "platform/diag.hpp"

namespace ruv::audio {

struct OutputStream {
  SDL_AudioDeviceID device = 0;
  bool audio_subsystem = false;  // this stream holds a reference to SDL's audio subsystem
  std::unique_ptr<Mixer> mixer;
  StreamErrorState errors;
  bool lost_reported = false;
  OutputFormat format;

  OutputStream() = default;
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;
  ~OutputStream() {
    // Closing waits for the device thread to leave the callback, so the mixer (and every buffer
    // it holds) goes only after the last callback has returned.
    if (device != 0) SDL_CloseAudioDevice(device);
    mixer.reset();
    if (audio_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
};

void OutputStreamDeleter::operator()(OutputStream* stream) const { delete stream; }

namespace {

constexpr uint32_t kFallbackRate = 48000;
constexpr uint16_t kFallbackChannels = 2;

void sdl_fill(void* userdata, Uint8* bytes, int len) {
  auto* mixer = static_cast<Mixer*>(userdata);
  const size_t values = len > 0 ? static_cast<size_t>(len) / sizeof(float) : 0;
  fill_output_buffer(*mixer, std::span<float>(reinterpret_cast<float*>(bytes), values));
}

struct DefaultConfig {
  uint32_t rate = kFallbackRate;
  uint16_t channels = kFallbackChannels;
};

DefaultConfig default_output_config() {
  DefaultConfig config;
  SDL_AudioSpec format{};
  char* name = nullptr;
  if (SDL_GetDefaultAudioInfo(&name, &format, 0) == 0) {
    SDL_free(name);
  } else if (SDL_GetNumAudioDevices(0) <= 0 || SDL_GetAudioDeviceSpec(0, 0, &format) != 0) {
    format = SDL_AudioSpec{};
  }
  if (format.freq > 0 && format.channels > 0) {
    config.rate = static_cast<uint32_t>(format.freq);
    config.channels = format.channels;
  }
  return config;
}

struct Built {
  CommandSender sender;
  std::unique_ptr<OutputStream, OutputStreamDeleter> stream;
};

// A sender and a running stream, or none when no usable device exists (everything built so far
// is released, the channel's receiving end with it).
std::optional<Built> build_audio_output(const std::shared_ptr<AudioStatus>& status) {
  CommandChannel channel = make_command_channel();
  std::unique_ptr<OutputStream, OutputStreamDeleter> stream(new OutputStream);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::nullopt;
  stream->audio_subsystem = true;

  const DefaultConfig config = default_output_config();
  const uint16_t channels = choose_output_channels(config.channels, config.rate, std::nullopt);
  stream->mixer = make_mixer(config.rate, channels, std::move(channel.receiver), status, 0);
  stream->errors.status = status;

  SDL_AudioSpec want{};
  want.freq = static_cast<int>(config.rate);
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(std::min<uint16_t>(channels, 255));
  want.samples = 0;  // the device's default buffer size
  want.callback = sdl_fill;
  want.userdata = stream->mixer.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts when the hardware differs, so the mixer's rate and channel
  // count are exactly what it renders for.
  stream->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (stream->device == 0) return std::nullopt;
  // The device starts paused: the scratch buffer is sized before the first callback.
  const size_t values = have.size / sizeof(float);
  if (channels != 2) {
    stream->mixer->scratch.assign(std::max<size_t>(2 * (values / channels), 2), 0.0f);
  }
  stream->format = OutputFormat{config.rate, channels};
  SDL_PauseAudioDevice(stream->device, 0);
  if (SDL_GetAudioDeviceStatus(stream->device) != SDL_AUDIO_PLAYING) return std::nullopt;
  return Built{std::move(channel.sender), std::move(stream)};
}

}  // namespace

AudioOutput open_audio_output() {
  AudioOutput output;
  output.status = std::make_shared<AudioStatus>();
  if (std::optional<Built> built = build_audio_output(output.status)) {
    output.sender = std::move(built->sender);
    output.stream = std::move(built->stream);
    output.generation = 1;
  } else {
    platform::note("no audio output device — sound disabled");
  }
  return output;
}

bool reopen_audio_output(AudioOutput& output) {
  // Stop the old stream before building the new one, so two mixers never run at once.
  output.stream.reset();
  output.sender = CommandSender();
  output.status->rebuild_requested.store(false, std::memory_order_relaxed);
  ++output.generation;
  std::optional<Built> built = build_audio_output(output.status);
  if (!built) {
    output.status->rebuild_requested.store(true, std::memory_order_relaxed);
    return false;
  }
  output.sender = std::move(built->sender);
  output.stream = std::move(built->stream);
  return true;
}

bool audio_output_running(const AudioOutput& output) { return output.stream != nullptr; }

void poll_audio_output(AudioOutput& output) {
  OutputStream* s = output.stream.get();
  if (s == nullptr || s->lost_reported) return;
  if (SDL_GetAudioDeviceStatus(s->device) == SDL_AUDIO_STOPPED) {
    s->lost_reported = true;
    report_stream_error(s->errors, StreamError{StreamErrorKind::DeviceNotAvailable, "audio device disconnected"});
  }
}

std::optional<OutputFormat> audio_output_format(const AudioOutput& output) {
  if (output.stream == nullptr) return std::nullopt;
  return output.stream->format;
}

}  // namespace ruv::audio
