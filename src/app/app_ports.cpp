/*
 * Wraps an audio system and a renderer in the port interfaces the application calls, and supplies
 * the default services that open the audio and read the wall clock. Each adapter owns the object
 * moved into it and forwards the port's calls to the free functions or fields of that object.
 * system() and renderer() lend a pointer to the same object, so the pointer must not be used after
 * its port is destroyed.
 */
#include "app/app_ports.hpp"

#include "app/audio_bundle.hpp"
#include "render/level.hpp"

namespace ruv::app {

namespace {

struct SystemAudio final : AudioPort {
  explicit SystemAudio(audio::AudioSystem s) : audio(std::move(s)) {}
  Status play_music(const std::string& track, bool looping) override {
    return audio::play_music(audio, track, looping);
  }
  void stop_music() override { audio::stop_music(audio); }
  void stop_speech() override { audio::stop_speech(audio); }
  void reset_sound_requests() override { audio::reset_sound_requests(audio); }
  void clear_seat_alarm() override { audio.danger_wanted = false; }
  void set_paused(bool paused) override { audio::set_audio_paused(audio, paused); }
  audio::AudioSystem* system() override { return &audio; }

  audio::AudioSystem audio;
};

struct SystemRenderer final : RendererPort {
  explicit SystemRenderer(render::Renderer r) : gpu(std::move(r)) {}
  void clear_level() override { render::clear_level(gpu); }
  bool map_screen_showing() const override { return gpu.book_screen; }
  render::Renderer* renderer() override { return &gpu; }

  render::Renderer gpu;
};

}  // namespace

std::unique_ptr<AudioPort> audio_port(audio::AudioSystem system) {
  return std::make_unique<SystemAudio>(std::move(system));
}

std::unique_ptr<RendererPort> renderer_port(render::Renderer renderer) {
  return std::make_unique<SystemRenderer>(std::move(renderer));
}

AppServices default_app_services() {
  AppServices services;
  // Nothing is loaded while the services are put together: the baked bundle is read when
  // open_audio is called, with that call's arguments.
  services.open_audio = [](const AudioConfig& config, bool second_game, const std::optional<std::filesystem::path>& dir,
                           uint32_t bank) { return audio_port(load_baked_audio_bundle(config, second_game, dir, bank)); };
  services.wall_clock = []() -> std::optional<std::chrono::nanoseconds> {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before the epoch gives no value instead of a negative time.
    if (since.count() < 0) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since);
  };
  return services;
}

}  // namespace ruv::app
