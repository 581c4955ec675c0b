#pragma once
// The application object: everything of the game program that lives longer than a frame — the
// configuration, the level being played with its session, the running campaign, the screens'
// states, netplay, and the audio system, renderer and window behind their ports. One lives on the
// main thread from the end of start-up until the event loop returns; the window events and the
// frame loop reach it by exclusive reference.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_ports.hpp"
#include "app/app_records.hpp"
#include "app/campaign.hpp"
#include "app/config.hpp"
#include "app/level_load.hpp"
#include "app/rules.hpp"
#include "app/screens/level_end_stats.hpp"
#include "app/settings.hpp"
#include "app/ui_atlas.hpp"
#include "sim/session.hpp"

namespace ruv::app {

// The current screen.
enum class Screen : uint8_t { playing = 0, main_menu = 1, world_map = 2, movie = 3, stats = 4, launcher = 5 };

// Where a movie playlist leads when it ends, is skipped or cannot play.
enum class AfterMovie : uint8_t {
  stats_then_menu = 0,
  stats_then_outro = 1,
  stats_then_quit = 2,
  main_menu = 3,
  world_map = 4,
  quit = 5,
};

// Where the statistics screen leads when it ends or is not shown.
enum class AfterStats : uint8_t { main_menu = 0, outro_then_quit = 1, quit = 2 };

// One movie of a playlist.
struct MovieRequest {
  std::string name;
  float hold_seconds = 0;  // how long the last frame stays
  bool skippable = true;

  friend bool operator==(const MovieRequest&, const MovieRequest&) = default;
};

// Which UI atlas the renderer holds.
inline constexpr uint8_t kAtlasNone = 0;
inline constexpr uint8_t kAtlasLevel = 1;
inline constexpr uint8_t kAtlasWorldMap = 2;
inline constexpr uint8_t kAtlasFrontend = 7;

// The windowing layer's event loop as the screens see it: they may only ask it to end after the
// current event.
struct EventLoop {
  bool exit_requested = false;
};
inline void request_exit(EventLoop& loop) { loop.exit_requested = true; }

// The second game's cut-scenes, each offered once per run.
inline constexpr size_t kCutscenes = 6;

// The level being played: the loaded level and its session (which owns the World).
struct LevelState {
  LoadedLevel level;
  sim::SimSession session;
};

// The delay between the end of a level and its transition.
struct LevelEndTimer {
  bool active = false;
  float count = 0;
};

// The seat index of the player at this program; 0 unless netplay assigns another.
extern uint8_t g_local_seat;

struct App {
  // Configuration.
  Config config;
  std::vector<SettingEntry> settings_table;
  std::optional<SessionRules> saved_session_settings;  // the local rules a joined netplay game replaced

  // Level, session and campaign.
  std::unique_ptr<LevelState> level_state;
  std::optional<CampaignState> campaign;
  std::optional<CampaignState> parked_campaign;  // set aside while a netplay game runs
  LevelEndTimer level_end_timer;
  std::optional<LevelEndStats> level_end_stats;

  // Presentation.
  std::unique_ptr<WindowPort> window;
  std::unique_ptr<RendererPort> renderer;
  std::optional<UiAtlas> ui_atlas;  // the front end's; a level's atlas lives in its LoadedLevel
  uint8_t uploaded_atlas = kAtlasNone;
  float tick_accumulator = 0;  // game time not yet stepped
  std::optional<std::string> subtitle_text;
  uint16_t subtitle_ticks = 0;
  bool in_map_spellbook = false;  // the level offers the spell choice on the map screen

  // Audio.
  std::unique_ptr<AudioPort> audio;

  // Screens.
  Screen screen = Screen::playing;
  bool title_pending = false;
  AfterMovie after_movie = AfterMovie::main_menu;
  AfterStats after_stats = AfterStats::main_menu;
  std::optional<LauncherScreen> launcher_screen;
  std::optional<FrontendVn1> frontend_vn1;
  std::optional<FrontendVn2> frontend_vn2;
  std::optional<LobbySession> lobby;
  std::optional<WorldMapScreen> world_map;
  std::optional<MoviePlayer> movie_player;
  std::optional<StatsScreen> stats_screen;
  std::optional<OptionsMenu> options_menu;
  std::optional<SlotPanel> slot_panel;
  std::array<bool, kCutscenes> cutscenes_shown{};

  // Netplay.
  std::optional<NetSession> net_session;
  std::optional<HostedServer> hosted_server;
  bool net_game = false;
  std::vector<std::pair<uint8_t, std::string>> seat_names;  // (wizard number, name)
  std::vector<std::pair<uint8_t, uint8_t>> seat_models;     // (thrust model, altitude model) per seat
  bool menu_shown = false;    // the netplay in-game menu is drawn over the running game
  float menu_anim_clock = 0;  // seconds since it opened

  // Input.
  bool paused = false;
  bool pointer_grabbed = false;
  bool grab_waits_for_focus = false;
  bool grab_before_menu = false;  // `pointer_grabbed` when the in-game menu opened
  bool quit_prompt = false;       // the dialog that asks whether to leave the level is showing
  bool drag_left = false;         // the play screen's pointer drags
  bool drag_right = false;

  AppServices services;
};

// The game the transitions act for: the level's when one is loaded, else the campaign's, else the first game.
sim::GameId current_game(const App& app);

// The pointer operations: through the window when one exists; without one only the flags change
// (a grab needs a window).
void grab_pointer(App& app, bool grab);
void release_pointer(App& app);

}  // namespace ruv::app
