/*
 * Puts the real audio system and renderer behind the App's ports and builds the services the App
 * starts with. Each port owns its system by value and turns a virtual call into a free function on
 * it or a direct write to one of its fields. Results and errors pass back unchanged, so handling
 * them stays with the caller. The opener in the default services goes through the same audio
 * factory that is offered to other callers, so both routes give the same kind of port.
 */
#include "app/play/app_ports.hpp"

#include "app/level/audio_bundle.hpp"
#include "render/level.hpp"
#include "render/settings.hpp"

namespace ruv::app {

namespace {

struct SystemAudio final : AudioPort {
  explicit SystemAudio(audio::AudioSystem s) : audio(std::move(s)) {}
  void set_volumes(float sfx, float music, float speech) override {
    audio::set_audio_volumes(audio, sfx, music, speech);
  }
  Status play_music(const std::string& track, bool looping) override {
    return audio::play_music(audio, track, looping);
  }
  void stop_music() override { audio::stop_music(audio); }
  void stop_speech() override { audio::stop_speech(audio); }
  void reset_sound_requests() override { audio::reset_sound_requests(audio); }
  // Writes the same flag as set_seat_alarm, so whichever of the two ran last decides; a clear
  // lasts until the next set_seat_alarm(true).
  void clear_seat_alarm() override { audio.danger_wanted = false; }
  void set_paused(bool paused) override { audio::set_audio_paused(audio, paused); }
  Status load_bundle(const std::filesystem::path& dir, uint32_t bank) override {
    return audio::load_audio_bundle(audio, dir, bank);
  }
  // The emitter and listener are both value-initialised here, so the caller needs no position for
  // a sound of its own.
  void request_own_sound(uint8_t id) override { audio::request_sound(audio, id, audio::SoundEmitter{}, {}); }
  void request_sound(uint8_t id, const audio::SoundEmitter& emitter, const audio::SoundListener& listener) override {
    audio::request_sound(audio, id, emitter, listener);
  }
  Status play_speech(uint32_t row, uint32_t segment) override { return audio::play_speech(audio, row, segment); }
  // Replaces the whole array: a loop whose flag is false in `flags` loses its request even if an
  // earlier call had set it.
  void set_ambient_flags(const std::array<bool, audio::kAmbientLoops>& flags) override {
    audio.sndmix.ambient_loops = flags;
  }
  void set_seat_alarm(bool on) override { audio.danger_wanted = on; }
  void rebuild_output() override { audio::rebuild_audio_output(audio); }
  // The pointer leads into this object, so it must not be kept after the port is destroyed.
  // Changes made through it and through the port act on the same state.
  audio::AudioSystem* system() override { return &audio; }

  audio::AudioSystem audio;
};

// Lists taken by value are moved on, so the port adds no copy of their elements. Spans are passed
// through as views and not kept here.
struct SystemRenderer final : RendererPort {
  explicit SystemRenderer(render::Renderer r) : gpu(std::move(r)) {}
  void clear_level() override { render::clear_level(gpu); }
  // Reads the renderer's own field instead of a copy in the port, so a change made through
  // renderer() shows here too.
  bool map_screen_showing() const override { return gpu.book_screen; }
  void set_map_screen(bool showing) override { gpu.book_screen = showing; }
  void set_tall_panel(bool tall) override { gpu.tall_panel = tall; }
  void upload_level(const render::LevelTerrain& terrain, const render::MapOverlay& overlay) override {
    render::upload_level(gpu, terrain, overlay);
  }
  void set_impostor_pack(formats::ImpostorPack pack) override { render::set_impostor_pack(gpu, std::move(pack)); }
  void set_ui_atlas(uint32_t width, uint32_t height, std::span<const uint8_t> pixels) override {
    render::set_ui_atlas(gpu, width, height, pixels);
  }
  void set_billboards(std::vector<render::Billboard> billboards) override {
    render::set_billboards(gpu, std::move(billboards));
  }
  void set_sky_color(float r, float g, float b) override { render::set_sky_color(gpu, r, g, b); }
  void clear_sky() override { render::clear_sky(gpu); }
  void set_sky(std::span<const uint8_t> sky, std::span<const uint8_t> palette) override {
    render::set_sky(gpu, sky, palette);
  }
  void set_health_bars(std::vector<render::HealthBar> bars) override { render::set_health_bars(gpu, std::move(bars)); }
  void set_lights(std::span<const render::PointLight> lights) override { render::set_lights(gpu, lights); }
  void set_fire_particles(std::vector<render::FireParticle> particles) override {
    render::set_fire_particles(gpu, std::move(particles));
  }
  void set_bolts(std::vector<render::BoltSegment> bolts) override { render::set_bolts(gpu, std::move(bolts)); }
  void set_map_stamps(std::vector<render::MapStamp> stamps) override { render::set_map_stamps(gpu, std::move(stamps)); }
  void set_map_dots(std::vector<render::MapDot> dots, uint32_t blink) override {
    render::set_map_dots(gpu, std::move(dots), blink);
  }
  void set_guide_path(std::optional<render::GuidePath> path) override { gpu.guide_path = path; }
  void reupload_level_tiles(const render::LevelTerrain& terrain, const render::MapOverlay& overlay) override {
    render::reupload_level_tiles(gpu, terrain, overlay);
  }
  void refresh_map_image(const render::LevelTerrain& terrain, const render::MapOverlay& overlay) override {
    render::refresh_map_image(gpu, terrain, overlay);
  }
  void set_ui_quads(std::vector<render::UiQuad> quads) override { render::set_ui_quads(gpu, std::move(quads)); }
  void set_greyscale(float amount) override { render::set_greyscale(gpu, amount); }
  void set_end_fade(float amount) override { render::set_end_fade(gpu, amount); }
  void set_sight_effectors(std::span<const render::SightEffector> effectors) override {
    render::set_sight_effectors(gpu, effectors);
  }
  // The level fade is the renderer's sight ripple; `clock` is in seconds, unlike the tick that
  // set_anim_tick stores.
  void set_level_fade(float fade, float clock) override { render::set_sight_ripple(gpu, fade, clock); }
  // The field is called a clock but receives fractional ticks, so a value in seconds would run the
  // animation at the wrong rate.
  void set_anim_tick(float tick) override { gpu.anim_clock = tick; }
  std::optional<render::SurfaceFailure> render_frame(const render::Camera& camera) override {
    return render::render_frame(gpu, camera);
  }
  std::optional<render::CapturedImage> capture_frame(const render::Camera& camera) override {
    return render::capture_frame(gpu, camera);
  }
  // Returns the zoom read back from the renderer after the call, so the caller reports what is
  // really in force and need not multiply the factor itself.
  float zoom_radar(float factor) override {
    render::zoom_radar(gpu, factor);
    return gpu.radar_zoom;
  }
  float zoom_book_map(float factor) override {
    render::zoom_book_map(gpu, factor);
    return gpu.book_map_zoom;
  }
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

// The lambdas capture nothing, so the returned services can be copied and can outlive this call.
AppServices default_app_services() {
  AppServices services;
  services.open_audio = [](const AudioConfig& config, bool second_game, const std::optional<std::filesystem::path>& dir,
                           uint32_t bank) { return audio_port(load_baked_audio_bundle(config, second_game, dir, bank)); };
  // The steady clock's epoch is arbitrary: subtract two readings to get a frame time, and don't
  // compare one with wall_clock.
  services.now = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  };
  // The return type is spelled out because the two returns differ in type. A count of -1 gives
  // none, while 0, the epoch itself, is a valid reading of zero. The cast fixes the unit whatever
  // the platform's tick: with 100 ns ticks, a count of 5 becomes 500 ns.
  services.wall_clock = []() -> std::optional<std::chrono::nanoseconds> {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since);
  };
  return services;
}

}  // namespace ruv::app
