#pragma once
// Recording stand-ins for the App's audio system, renderer and window, and an App built over them
// with a fixed wall clock: every call through a port is logged as one text, in order, so that a
// test compares what a transition did with a list. Header-only: the application's tests link the
// application.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"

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

  PortLog* log;
  std::optional<std::string> music_error;  // play_music fails with this text
};

struct FakeRenderer final : app::RendererPort {
  explicit FakeRenderer(PortLog& l) : log(&l) {}
  void clear_level() override { log->add("clear_level"); }
  bool map_screen_showing() const override { return map_screen; }

  PortLog* log;
  bool map_screen = false;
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

  PortLog* log;
};

// Which ports the App gets, and the wall clock it reads (nanoseconds since the epoch; none: before it).
struct TestAppParts {
  bool audio = true;
  bool renderer = true;
  bool window = true;
  std::optional<int64_t> wall_ns = 1'700'000'000'000'000'000;
};

// An App over the fakes; opening audio logs "open_audio {second game} {folder or -} {bank}" and
// gives a FakeAudio.
inline app::App test_app(PortLog& log, const TestAppParts& parts = {}) {
  app::App a;
  if (parts.audio) a.audio = std::make_unique<FakeAudio>(log);
  if (parts.renderer) a.renderer = std::make_unique<FakeRenderer>(log);
  if (parts.window) a.window = std::make_unique<FakeWindow>(log);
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
    app::UiAtlas atlas;
    atlas.width = atlas_width;
    atlas.height = 1;
    atlas.pixels.assign(size_t{atlas_width} * 4, 0xFF);
    state->level.ui_atlas = std::move(atlas);
  }
  return state;
}

}  // namespace ruv::test
