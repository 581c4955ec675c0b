#pragma once
// The application object: everything of the game program that lives longer than a frame — the
// configuration, the level being played with its session, the running campaign, the screens'
// states, netplay, and the audio system, renderer and window behind their ports. One lives on the
// main thread from the end of start-up until the event loop returns; the window events and the
// frame loop reach it by exclusive reference.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/config/settings.hpp"
#include "app/level/campaign.hpp"
#include "app/level/level_load.hpp"
#include "app/play/app_ports.hpp"
#include "app/play/app_records.hpp"
#include "app/screens/level_end_stats.hpp"
#include "present/bolts.hpp"
#include "present/fire.hpp"
#include "present/spell_panels.hpp"
#include "present/ui_atlas.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/engine/world_scalars.hpp"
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

// Which UI atlas the renderer holds.
inline constexpr uint8_t kAtlasNone = 0;
inline constexpr uint8_t kAtlasLevel = 1;
inline constexpr uint8_t kAtlasWorldMap = 2;
inline constexpr uint8_t kAtlasFrontendVn1 = 4;  // the first game's menu frame, uploaded every frame
inline constexpr uint8_t kAtlasFrontendVn2 = 3;
inline constexpr uint8_t kAtlasFrontend = 7;
inline constexpr uint8_t kAtlasMovie = 8;
inline constexpr uint8_t kAtlasStats = 9;
inline constexpr uint8_t kAtlasLauncher = 10;

// The windowing layer's event loop as the screens see it: they may only ask it to end after the
// current event.
struct EventLoop {
  bool exit_requested = false;
  int exit_code = 0;  // the program's, once the loop has ended
};
inline void request_exit(EventLoop& loop) { loop.exit_requested = true; }

// The second game's cut-scenes, each offered once per run.
inline constexpr size_t kCutscenes = 6;

// The level being played: the loaded level (its World moved into the session) and its session,
// with what the presentation keeps from the last tick: the seats' flight states before it, the
// previous and current views of the world's entities, the fire emitters and lightning bolts.
struct LevelState {
  LoadedLevel level;
  sim::SimSession session;
  std::vector<sim::FlightState> seat_flights;
  sim::FlightState local_flight;
  std::vector<sim::RenderThing> render_views_prev;
  std::vector<sim::RenderThing> render_views;
  std::vector<present::FireEmitter> fire_emitters;
  present::BoltStrikes bolts;
};

// The delay between the end of a level and its transition.
struct LevelEndTimer {
  bool active = false;
  float count = 0;
};

// The level-loading options of the command line, which every later level load reuses, and
// whether the program was launched bare (no level, campaign, replay, recording or tool).
struct LoadOptions {
  std::optional<uint8_t> tileset;
  bool terrain_features = true;
  std::optional<uint64_t> pool_slots;
  std::optional<uint32_t> awake_range;
  bool bare_launch = false;
};

// One quick spell key.
using QuickKey = present::QuickKeyBinding;

// Which spell-choice surfaces a level offers: the selector pane's rows (spell ids in display
// order) and pane value, the row kind, the pane mode (0 first game's, 1 second game's, 2 none),
// the in-map spellbook and whether the pane is enabled.
struct SpellInputLayout {
  std::vector<uint8_t> rows;
  uint8_t pane_value = 0;
  uint8_t row_kind = 0;
  uint8_t mode = 2;
  bool in_map_spellbook = false;
  bool pane_enabled = false;
  friend bool operator==(const SpellInputLayout&, const SpellInputLayout&) = default;
};

// Autofire of one hand, kept between built inputs.
struct AutofireHand {
  bool armed = false;
  bool held_last = false;  // the button was held on the previous input
  uint8_t countdown = 0;   // ticks
};
struct AutofireState {
  std::array<AutofireHand, 2> hands{};
  bool restored_last = false;  // the local seat's world-restored flag on the previous input
};

struct Vec2f {
  float x = 0, y = 0;
};

// The selector row under the pointer as the HUD last drew it, with the level under it when the
// pointer is over one of the row's level buttons.
struct SelectorHover {
  uint8_t row = 0;
  std::optional<uint8_t> level;
};

// The seat index of the player at this program; 0 unless netplay assigns another.
extern uint8_t g_local_seat;

struct App {
  // Configuration.
  Config config;
  std::filesystem::path config_path;
  std::vector<SettingEntry> settings_table;
  LoadOptions load_options;
  bool third_person = false;  // a replay is viewed from behind the mount
  std::optional<SessionRules> saved_session_settings;  // the local rules a joined netplay game replaced

  // Level, session and campaign.
  std::unique_ptr<LevelState> level_state;
  std::optional<CampaignState> campaign;
  std::optional<CampaignState> parked_campaign;  // set aside while a netplay game runs
  std::optional<OpenedTake> pending_take;        // consumed by app_new
  std::optional<ReplayState> replay;
  std::optional<TakeRecorder> recorder;
  std::optional<std::filesystem::path> pending_record_path;  // a --record target kept while a replay runs
  bool record_stopped = false;  // the recording of a replay stopped for good
  std::map<std::string, formats::JsonValue> pending_live_options;  // written with the next recorded tick
  std::optional<FilmState> film;
  LevelEndTimer level_end_timer;
  bool game_over_shown = false;  // the end of the level has been announced
  std::optional<LevelEndStats> level_end_stats;
  std::array<QuickKey, 10> quick_keys{};
  std::optional<uint64_t> map_refresh_tick;

  // Presentation.
  std::unique_ptr<WindowPort> window;
  std::unique_ptr<RendererPort> renderer;
  std::optional<present::UiAtlas> ui_atlas;  // the front end's; a level's atlas lives in its LoadedLevel
  std::string ui_bundle_refused;  // the tileset bundle that gave no front-end atlas; not read again
  uint8_t uploaded_atlas = kAtlasNone;
  float anim_clock = 0;  // seconds, wrapping at 600
  float sight_fade = 0;
  uint32_t fps_frames = 0;
  float fps_seconds = 0;
  std::string fps_text;
  std::chrono::nanoseconds last_frame{0};  // the monotonic clock at the start of the previous frame
  float tick_accumulator = 0;  // game time not yet stepped
  float realtime_clock = 0;    // unscaled time not yet taken in whole ticks
  std::optional<std::string> subtitle_text;
  uint16_t subtitle_ticks = 0;
  uint32_t pool_drops_in_level = 0;
  size_t misfits_reported = 0;
  std::array<uint8_t, 24> spell_seen_available{};
  bool exit_active = false;
  float exit_timer = 0;
  bool exit_blend_active = false;
  float exit_blend_timer = 0;
  ChaseCamera chase_state;
  uint8_t scene_fire = 2;  // 2: none yet
  uint8_t scene_lightning = 2;
  std::vector<JarAnchor> jar_list;
  std::vector<sim::OpponentSummary> rival_tags;
  std::vector<sim::OpponentSummary> rival_tags_prev;
  bool owned_site = false;
  Vec2f owned_site_point;
  float chase_bank = 0;          // the smoothed bank of the chase view, radians
  size_t deaths_reported = 0;    // entries of the World's death list already printed
  uint32_t exhausted_seen = 0;   // the World's refused-allocation count at the last pool report
  std::vector<uint8_t> selector_rows;  // spell ids in display order
  uint8_t selector_pane_value = 0;
  uint8_t selector_row_kind = 0;
  uint8_t selector_mode = 2;  // 0 first game's pane, 1 second game's, 2 none
  bool in_map_spellbook = false;  // the level offers the spell choice on the map screen
  bool selector_pane_enabled = false;

  // Audio.
  std::unique_ptr<AudioPort> audio;
  float audio_tick = 0;  // seconds towards the next audio maintenance step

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
  uint32_t map_focus = 0;  // the level at whose landmark the map's figure stands on the next entry
  std::optional<MoviePlayer> movie_player;
  std::optional<StatsScreen> stats_screen;
  std::optional<OptionsMenu> options_menu;
  std::optional<SlotPanel> slot_panel;
  std::array<bool, kCutscenes> cutscenes_shown{};

  // Netplay.
  std::optional<NetSession> net_session;
  std::optional<HostedServer> hosted_server;
  std::optional<ConnectAttempt> connect_attempt;  // the front end's, until a frame finds it finished
  std::optional<std::string> net_error;  // for the front end's message dialog: netplay sets it, the screens take it
  bool net_game = false;
  std::vector<std::pair<uint8_t, std::string>> seat_names;  // (wizard number, name)
  std::vector<std::pair<uint8_t, uint8_t>> seat_models;     // (thrust model, altitude model) per seat
  bool menu_shown = false;    // the netplay in-game menu is drawn over the running game
  float menu_anim_clock = 0;  // seconds since it opened

  // Input, written by the window's events and consumed by the frame loop.
  Vec2f cursor;
  Vec2f stick;  // the classic virtual stick, each axis -127..127
  Vec2f aim;    // the enhanced aim offset since the last built input, radians
  float raw_dx = 0;
  float wheel_accum = 0;
  uint16_t stick_idle_ticks = 0;
  bool forward = false, back = false, strafe_left = false, strafe_right = false, climb = false, descend = false;
  bool arrow_left = false, arrow_right = false, arrow_up = false, arrow_down = false;
  bool fire_left_held = false, fire_right_held = false;
  bool full_stop_request = false, respawn_request = false, demolish_request = false, suicide_request = false;
  bool shift_held = false, ctrl_held = false, alt_held = false, info_key_held = false;
  std::array<bool, 2> strafe_latches{};  // left, right
  AutofireState autofire;
  std::optional<uint8_t> equip_left_request;
  std::optional<uint8_t> equip_right_request;
  std::optional<std::array<uint8_t, 3>> select_vn2;         // spell, level, hand
  std::optional<std::array<uint8_t, 2>> level_cap_request;  // spell, cap
  uint8_t pending_cheat = sim::kCheatNone;
  bool selector_open = false;
  bool selector_regrab = false;
  std::optional<uint8_t> selector_pick;  // the row a selector click started on
  uint8_t selector_pick_hand = 0;         // its hand: 0 left, 1 right
  std::optional<SelectorHover> selector_hover;
  bool spellbook_hover_valid = false;
  uint8_t spellbook_hover_spell = 0;
  std::array<std::optional<uint8_t>, 2> last_selected{};  // per hand, the spell last chosen in the selector
  std::array<uint8_t, 26> spell_levels{};
  bool paused = false;
  bool pointer_grabbed = false;
  bool grab_waits_for_focus = false;
  uint8_t focus_retry_frames = 0;  // frames in which a grab waiting for focus asks for it again
  std::optional<std::chrono::nanoseconds> net_prompt_at;  // when the quit-while-connected prompt was shown
  bool grab_before_menu = false;  // `pointer_grabbed` when the in-game menu opened
  bool quit_prompt = false;       // the dialog that asks whether to leave the level is showing
  bool drag_left = false;         // the play screen's pointer drags
  bool drag_right = false;

  AppServices services;
};

// The spell-input layout of a level of `game` under the spell-selector setting.
SpellInputLayout selector_layout(sim::GameId game, SpellSelector setting);
// Takes the layout into the App; a renderer's map screen follows its shape (the tall panel without
// the in-map spellbook).
void apply_selector_layout(App& app, const SpellInputLayout& layout);

// What the start-up hands the App.
struct AppStart {
  std::optional<LoadedLevel> level;
  Config config;
  std::filesystem::path config_path;
  std::optional<CampaignState> campaign;
  LoadOptions load_options;
  std::optional<OpenedTake> take;
  std::optional<std::filesystem::path> record_path;
  bool third_person = false;
  std::optional<FilmState> film;
};

// The App at the end of start-up: audio opened (unless the launch is bare or sound and music are
// off), the level, when given, started with its replay or recording, the launcher built on a bare
// launch, the menu music started without level or campaign. No window or renderer yet. Never
// fails: a replay, recording or audio that cannot start is reported and left out.
App app_new(AppStart start, AppServices services);

// The game the transitions act for: the level's when one is loaded, else the campaign's, else the first game.
sim::GameId current_game(const App& app);

// A notice for the player: a line on standard output and, with a World, a white world message
// for 60 ticks.
void notify_string(App& app, const std::string& text);

// The pointer operations: through the window when one exists; without one only the flags change
// (a grab needs a window). Under RUV_WINDOW_TRACE a change of `pointer_grabbed` prints
// "pointer: held" or "pointer: free".
void grab_pointer(App& app, bool grab);
void release_pointer(App& app);
void hold_pointer_in_map(App& app);
// Shows the question whether to leave the level; under RUV_WINDOW_TRACE, when it was not showing,
// prints "quit prompt: open".
void open_quit_prompt(App& app);

}  // namespace ruv::app
