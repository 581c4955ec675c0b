#pragma once
// Recording stand-ins for the App's audio system, renderer and window, and an App built over them
// with a fixed wall clock: every call through a port is logged as one text, in order, so that a
// test compares what a transition did with a list. Header-only: the application's tests link the
// application.
#include <array>
#include <chrono>
#include <filesystem>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/play/app.hpp"

namespace ruv::test {

struct PortLog {
  std::vector<std::string> calls;
  void add(std::string call) { calls.push_back(std::move(call)); }
};

inline const char* on_off(bool flag) { return flag ? "true" : "false"; }

struct FakeAudio final : app::AudioPort {
  explicit FakeAudio(PortLog& l) : log(&l) {}
  Status play_music(const std::string& track, bool looping) override {
    log->add("play_music " + track + (looping ? " loop" : ""));
    if (music_error) return make_error(*music_error);
    return {};
  }
  void stop_music() override { log->add("stop_music"); }
  void stop_speech() override { log->add("stop_speech"); }
  void reset_sound_requests() override { log->add("reset_sound_requests"); }
  void clear_seat_alarm() override { log->add("clear_seat_alarm"); }
  void set_paused(bool paused) override { log->add(std::string("set_paused ") + on_off(paused)); }
  Status load_bundle(const std::filesystem::path& dir, uint32_t bank) override {
    log->add("load_bundle " + dir.string() + " " + std::to_string(bank));
    if (bundle_error) return make_error(*bundle_error);
    return {};
  }
  void request_own_sound(uint8_t id) override { log->add("own_sound " + std::to_string(id)); }
  // "sound {id} at {x} {y} {tag} from {x} {y} {z} {heading}", "at" only for a positional emitter.
  void request_sound(uint8_t id, const audio::SoundEmitter& e, const audio::SoundListener& l) override {
    const auto n = [](auto v) { return std::to_string(v); };
    log->add("sound " + n(id) + (e.positional ? " at " + n(e.x) + " " + n(e.y) + " " + n(e.tag) : std::string()) +
             " from " + n(l.x) + " " + n(l.y) + " " + n(l.z) + " " + n(l.heading));
  }
  Status play_speech(uint32_t row, uint32_t segment) override {
    log->add("speech " + std::to_string(row) + " " + std::to_string(segment));
    if (speech_error) return make_error(*speech_error);
    return {};
  }
  void set_ambient_flags(const std::array<bool, audio::kAmbientLoops>& flags) override { ambient = flags; }
  void set_seat_alarm(bool on) override { alarm = on; }
  void rebuild_output() override { ++rebuilds; }
  void set_volumes(float sfx, float music, float speech) override {
    log->add("set_volumes " + std::to_string(sfx) + " " + std::to_string(music) + " " + std::to_string(speech));
  }

  PortLog* log;
  std::optional<std::string> music_error;   // play_music fails with this text
  std::optional<std::string> bundle_error;  // load_bundle fails with this text
  std::optional<std::string> speech_error;  // play_speech fails with this text
  std::array<bool, audio::kAmbientLoops> ambient{};
  std::optional<bool> alarm;  // none until play sets it
  uint32_t rebuilds = 0;
};

// The level's hand-over is logged call by call; the per-frame lists and draws are kept for the
// test to read.
struct FakeRenderer final : app::RendererPort {
  explicit FakeRenderer(PortLog& l) : log(&l) {}
  void clear_level() override { log->add("clear_level"); }
  bool map_screen_showing() const override { return map_screen; }
  void set_map_screen(bool showing) override {
    log->add(std::string("set_map_screen ") + on_off(showing));
    map_screen = showing;
  }
  void set_tall_panel(bool tall) override { tall_panel = tall; }
  void upload_level(const render::LevelTerrain& terrain, const render::MapOverlay& overlay) override {
    log->add("upload_level " + std::to_string(terrain.height.size()) + " dots " + std::to_string(overlay.dots.size()) +
             " areas " + std::to_string(overlay.areas.size()));
  }
  void set_impostor_pack(formats::ImpostorPack) override { log->add("set_impostor_pack"); }
  void set_ui_atlas(uint32_t width, uint32_t height, std::span<const uint8_t> pixels) override {
    log->add("set_ui_atlas " + std::to_string(width) + "x" + std::to_string(height) + " " +
             std::to_string(pixels.size()));
  }
  void set_billboards(std::vector<render::Billboard> list) override {
    log->add("set_billboards " + std::to_string(list.size()));
    billboards = std::move(list);
  }
  void set_sky_color(float r, float g, float b) override {
    log->add("set_sky_color");
    sky_color = {r, g, b};
  }
  void clear_sky() override { log->add("clear_sky"); }
  void set_sky(std::span<const uint8_t> sky, std::span<const uint8_t> palette) override {
    log->add("set_sky " + std::to_string(sky.size()) + " " + std::to_string(palette.size()));
  }
  void set_health_bars(std::vector<render::HealthBar> bars) override {
    world_calls.push_back("set_health_bars " + std::to_string(bars.size()));
    health_bars = std::move(bars);
  }
  void set_lights(std::span<const render::PointLight> list) override {
    world_calls.push_back("set_lights " + std::to_string(list.size()));
    lights.assign(list.begin(), list.end());
  }
  void set_fire_particles(std::vector<render::FireParticle> particles) override {
    world_calls.push_back("set_fire_particles " + std::to_string(particles.size()));
    fire_particles = std::move(particles);
  }
  void set_bolts(std::vector<render::BoltSegment> segments) override {
    world_calls.push_back("set_bolts " + std::to_string(segments.size()));
    bolts = std::move(segments);
  }
  void set_map_stamps(std::vector<render::MapStamp> stamps) override { map_stamps = std::move(stamps); }
  void set_map_dots(std::vector<render::MapDot> dots, uint32_t blink) override {
    map_dots = std::move(dots);
    map_dot_blink = blink;
  }
  void set_guide_path(std::optional<render::GuidePath> path) override { guide_path = path; }
  void reupload_level_tiles(const render::LevelTerrain&, const render::MapOverlay& overlay) override {
    world_calls.push_back("reupload_level_tiles dots " + std::to_string(overlay.dots.size()));
    map_overlay = overlay;
  }
  void refresh_map_image(const render::LevelTerrain&, const render::MapOverlay& overlay) override {
    world_calls.push_back("refresh_map_image dots " + std::to_string(overlay.dots.size()));
    map_overlay = overlay;
  }
  void set_ui_quads(std::vector<render::UiQuad> quads) override { ui_quads = std::move(quads); }
  void set_greyscale(float amount) override { greyscale = amount; }
  void set_end_fade(float amount) override { end_fade = amount; }
  void set_sight_effectors(std::span<const render::SightEffector> effectors) override {
    sight_effectors.assign(effectors.begin(), effectors.end());
  }
  void set_level_fade(float fade, float clock) override {
    level_fade = fade;
    fade_clock = clock;
  }
  void set_anim_tick(float tick) override { anim_tick = tick; }
  std::optional<render::SurfaceFailure> render_frame(const render::Camera& camera) override {
    ++frames;
    last_camera = camera;
    return failure;
  }
  // The frame read back for a film: `film_image` when set, else nothing.
  std::optional<render::CapturedImage> capture_frame(const render::Camera&) override { return film_image; }
  float zoom_radar(float factor) override { return radar_range *= factor; }
  float zoom_book_map(float factor) override { return map_scale *= factor; }

  PortLog* log;
  bool map_screen = false;
  bool tall_panel = false;  // kept apart from the log: every layout change sets it
  std::vector<render::Billboard> billboards;
  // The world's lists, kept apart from the log: their setters run every frame.
  std::vector<std::string> world_calls;
  std::vector<render::HealthBar> health_bars;
  std::vector<render::PointLight> lights;
  std::vector<render::FireParticle> fire_particles;
  std::vector<render::BoltSegment> bolts;
  std::vector<render::MapStamp> map_stamps;
  std::vector<render::MapDot> map_dots;
  uint32_t map_dot_blink = 0;
  std::optional<render::GuidePath> guide_path;
  render::MapOverlay map_overlay;  // what the last redraw of the overhead map or its tiles drew over it
  std::optional<std::array<float, 3>> sky_color;
  std::vector<render::UiQuad> ui_quads;
  std::optional<float> greyscale;  // none until play sets it
  std::optional<float> end_fade;   // likewise
  std::vector<render::SightEffector> sight_effectors;
  float level_fade = 0, fade_clock = 0, anim_tick = 0;
  float radar_range = 128, map_scale = 1;
  uint32_t frames = 0;
  render::Camera last_camera;
  std::optional<render::SurfaceFailure> failure;
  std::optional<render::CapturedImage> film_image;  // what every draw reports
};

// Grabs always succeed: the flag follows the request.
struct FakeWindow final : app::WindowPort {
  explicit FakeWindow(PortLog& l) : log(&l) {}
  void grab_pointer(app::App& app, bool grab) override {
    log->add(std::string("grab_pointer ") + on_off(grab));
    app.pointer_grabbed = grab;
  }
  void release_pointer(app::App& app) override {
    log->add("release_pointer");
    app.pointer_grabbed = false;
  }
  void hold_pointer_in_map(app::App& app) override {
    log->add("hold_pointer_in_map");
    app.pointer_grabbed = false;
  }
  void set_title(const std::string& title) override { log->add("set_title " + title); }
  std::pair<uint32_t, uint32_t> inner_size() const override { return size; }
  void request_redraw() override { ++redraws; }
  bool has_focus() const override { return focused; }
  bool is_fullscreen() const override { return fullscreen; }
  void set_fullscreen(bool on) override {
    log->add(std::string("set_fullscreen ") + on_off(on));
    fullscreen = on;
  }
  void set_inner_size(uint32_t width, uint32_t height) override {
    log->add("set_inner_size " + std::to_string(width) + "x" + std::to_string(height));
    size = {width, height};
  }
  void warp_cursor(float x, float y) override { log->add("warp_cursor " + std::to_string(x) + " " + std::to_string(y)); }
  void request_focus() override { log->add("request_focus"); }
  void hide_cursor() override { log->add("hide_cursor"); }

  PortLog* log;
  std::pair<uint32_t, uint32_t> size{640, 480};
  bool focused = true;
  bool fullscreen = false;
  uint32_t redraws = 0;
};

// Which ports the App gets, and the wall clock it reads (nanoseconds since the epoch; none: before it).
struct TestAppParts {
  bool audio = true;
  bool renderer = true;
  bool window = true;
  std::optional<int64_t> wall_ns = 1'700'000'000'000'000'000;
};

// Puts the fakes in place of whatever ports the App has.
inline void attach_fakes(app::App& a, PortLog& log, const TestAppParts& parts = {}) {
  a.audio.reset();
  a.renderer.reset();
  a.window.reset();
  if (parts.audio) a.audio = std::make_unique<FakeAudio>(log);
  if (parts.renderer) a.renderer = std::make_unique<FakeRenderer>(log);
  if (parts.window) a.window = std::make_unique<FakeWindow>(log);
}

// An App over the fakes; opening audio logs "open_audio {second game} {folder or -} {bank}" and
// gives a FakeAudio.
inline app::App test_app(PortLog& log, const TestAppParts& parts = {}) {
  app::App a;
  attach_fakes(a, log, parts);
  a.services.open_audio = [&log](const app::AudioConfig&, bool second_game,
                                 const std::optional<std::filesystem::path>& dir, uint32_t bank) {
    log.add(std::string("open_audio ") + on_off(second_game) + " " + (dir ? dir->string() : "-") + " " +
            std::to_string(bank));
    return std::unique_ptr<app::AudioPort>(std::make_unique<FakeAudio>(log));
  };
  const std::optional<int64_t> ns = parts.wall_ns;
  a.services.wall_clock = [ns]() -> std::optional<std::chrono::nanoseconds> {
    if (!ns) return std::nullopt;
    return std::chrono::nanoseconds(*ns);
  };
  return a;
}

// A level being played: of `game`, with a UI atlas of `atlas_width` pixels across (none when 0).
inline std::unique_ptr<app::LevelState> test_level_state(sim::GameId game, uint32_t atlas_width = 0) {
  auto state = std::make_unique<app::LevelState>();
  state->level.game = game;
  if (atlas_width != 0) {
    present::UiAtlas atlas;
    atlas.width = atlas_width;
    atlas.height = 1;
    atlas.pixels.assign(size_t{atlas_width} * 4, 0xFF);
    state->level.ui_atlas = std::move(atlas);
  }
  return state;
}

}  // namespace ruv::test
