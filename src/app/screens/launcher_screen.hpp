#pragma once
// The launcher screen: the first screen of a bare windowed start. It shows the three games as
// tiles with which of them the baked tree can run, a Display page of three settings rows, and
// starts the chosen game's campaign. When the baked tree is missing or stale and the user's game
// data can be found, it bakes on one background thread while the screen keeps drawing, and checks
// the games again when that thread has finished.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/config/config.hpp"
#include "app/play/app_ports.hpp"
#include "app/tools/bakecheck.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

struct App;
struct EventLoop;

// What the launcher's input asks its step to do: start game 0, 1 or 2, quit, or nothing.
enum class LauncherAction : uint8_t { vn1 = 0, vn1uf = 1, vn2 = 2, quit = 3, none = 4 };

// One row of the game table; the row's index is the game index everywhere.
struct LauncherGame {
  sim::GameId game;
  std::string_view id;
  std::string_view title;
  std::string_view art_folder;  // the movie bundle under the baked tree
  std::string_view art_movie;   // the movie whose picture the tile shows
};
inline constexpr std::array<LauncherGame, 3> kLauncherGames = {{
    {sim::GameId::vn1, "vn1", "Derezaz", "assets/vn1-movies", "title-01"},
    {sim::GameId::vn1uf, "vn1uf", "Derezaz: The Vuradirar", "assets/vn1-movies", "title-03"},
    {sim::GameId::vn2, "vn2", "Derezaz 2: The Duriverer", "assets/vn2-movies", "intro2"},
}};

// A game's tile picture: RGB8, rows top to bottom.
struct LauncherArt {
  std::vector<uint8_t> rgb;
  uint32_t width = 0, height = 0;
};

// The bake's work: game-data root, baked-tree root; success or the error text.
using LauncherBakeFn = std::function<Status(const std::filesystem::path&, const std::filesystem::path&)>;

// What the bake thread hands back. `finished` is raised last, after the result is written; the
// main thread reads the result only after seeing it raised. No result with `finished`: the body threw.
struct BakeOutcome {
  std::atomic<bool> finished{false};
  std::optional<Status> result;
};

// The running bake: its thread, its result slot and when it started. A thread still running when
// the record goes (the program quits) is detached: the bake installs atomically, so a bake cut
// short leaves the previous tree in place.
struct BakeThread {
  std::thread thread;
  std::shared_ptr<BakeOutcome> outcome;
  std::chrono::nanoseconds started{0};

  BakeThread() = default;
  BakeThread(BakeThread&& other) noexcept = default;
  BakeThread& operator=(BakeThread&& other) noexcept;
  BakeThread(const BakeThread&) = delete;
  BakeThread& operator=(const BakeThread&) = delete;
  ~BakeThread();

  bool finished() const { return outcome && outcome->finished.load(std::memory_order_acquire); }

 private:
  void let_go();
};

// The hit test's result and the launcher's hover.
enum class LauncherHitKind : uint8_t { game_tile = 0, row_arrow = 1, row_value = 2, button = 3, notice_ok = 4, nothing = 5 };
struct LauncherHit {
  LauncherHitKind kind = LauncherHitKind::nothing;
  uint8_t side = 0;   // arrows: 0 left, 1 right; buttons: 0 Exit, 1 Start
  uint8_t index = 0;  // the game or the row
  friend bool operator==(const LauncherHit&, const LauncherHit&) = default;
};

enum class LauncherFocusKind : uint8_t { games = 0, row = 1, buttons = 2 };
struct LauncherFocus {
  LauncherFocusKind kind = LauncherFocusKind::games;
  uint8_t side = 0;  // buttons: 0 Exit, 1 Start
  uint8_t row = 0;
  friend bool operator==(const LauncherFocus&, const LauncherFocus&) = default;
};

// One line of the no-games notice: style 0 text, 1 a path; an empty text is a gap.
struct NoticeLine {
  uint8_t style = 0;
  std::string text;
  friend bool operator==(const NoticeLine&, const NoticeLine&) = default;
};

// Everything the launcher's image shows; the image is drawn again only when it changes.
struct LauncherDrawKey {
  uint32_t width = 0, height = 0;
  std::optional<uint8_t> selection;
  LauncherFocus focus;
  LauncherHit hover;
  std::array<std::string, 3> rows;
  std::array<bool, 3> available{};
  std::string status;
  std::vector<NoticeLine> notice;  // only while the notice is open
  friend bool operator==(const LauncherDrawKey&, const LauncherDrawKey&) = default;
};

// The compiled-in typeface (launcher_draw.hpp).
struct LauncherFont;

struct LauncherScreen {
  std::optional<uint8_t> selection;  // an available game, or none
  std::shared_ptr<LauncherFont> font;
  std::optional<LauncherDrawKey> draw_cache;
  std::filesystem::path baked_root;
  std::vector<std::string> changed_keys;  // Display-page keys the App has not applied yet
  BakeStatus check;
  std::optional<std::string> status_text;
  std::array<std::optional<LauncherArt>, 3> art;
  std::array<std::optional<Config>, 3> custom_snapshots;  // per Display row; row 0 never has one
  std::optional<BakeThread> bake;
  LauncherFocus focus;
  LauncherHit hover;
  std::optional<std::pair<uint32_t, uint32_t>> monitor_size;
  bool notice_open = false;
  LauncherAction pending_action = LauncherAction::none;
  MonotonicClock now;  // the bake's running time
};

// What the launcher is built with besides the tree and the configuration: the bake's work
// (bake_worker) and the clock of its running time (the steady clock when none).
struct LauncherHooks {
  LauncherBakeFn bake;
  MonotonicClock now;
};

// The screen over the baked tree: the tree checked, a bake started when it needs one and the game
// data is found, the games' pictures read, the first available game selected.
LauncherScreen launcher_new(const std::filesystem::path& baked_root, const Config& config, LauncherHooks hooks = {});

// Takes a finished bake's result (never waits): its line or status text, then checks the tree and
// the pictures again. True when a bake ended in this call.
bool launcher_poll_bake(LauncherScreen& launcher);

// Reads each available game's picture (a failure is noted and leaves the game playable) and
// repairs the selection.
void check_launcher_media(LauncherScreen& launcher);

// Enter and Start: the selected game, when available, becomes the pending action.
void start_selected_game(LauncherScreen& launcher);

// The launcher's frame: the bake polled, the pending action carried out (a campaign started, the
// program ended) or the screen drawn.
void launcher_step(App& app, EventLoop& loop);

// The status line's clock of a running bake: "m:ss" of whole seconds.
std::string bake_clock_text(std::chrono::nanoseconds elapsed);

}  // namespace ruv::app
