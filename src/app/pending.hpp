#pragma once
// Stand-ins for operations whose owners (named beside each) are not built yet. Each does the least its caller needs
// and invents nothing: the start-up's later steps fail the way their own failure path does, the
// world-build calls leave the World as the level build made it, and the presentation lists stay
// empty. The owner's code replaces each one and every caller is pointed there.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/level_setup.hpp"
#include "platform/result.hpp"
#include "render/camera.hpp"
#include "render/records.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/engine/world.hpp"
#include "sim/game_id.hpp"

namespace ruv::formats {
struct AssetBundle;
}

namespace ruv::app {

struct LevelPackage;

// --- Start-up steps -------------------------------------------------------------------------------

// Opening a recording (the replay driver's): fails with "recordings cannot be opened in this build".
Status open_take_pending(const std::filesystem::path& path);
// The network page's connection attempt on its thread, which the front end's step joins (the front end's): no
// attempt is started.
void spawn_connect_thread_pending(App& app, const std::string& address, const std::string& passphrase,
                                  const std::string& admin_key);
// A headless tool (--map, --flock-probe, --screenshot; the headless tools' own): fails with "{tool} is not available in
// this build".
Status run_headless_tool_pending(std::string_view tool);

// --- Screens and netplay --------------------------------------------------------------------------

// The second game's front end from its art folder (its front end's): fails with "{folder}: the main
// menu is not available in this build".
Result<FrontendVn2> load_frontend_vn2_pending(const std::filesystem::path& folder);
// The front end's own UI atlas (the front end's): none is built.
void load_frontend_ui_assets_pending(App& app);
// The options menu over the settings table and its netplay rows (the options menu's): an empty menu,
// rows unchanged.
OptionsMenu options_menu_new_pending(const std::vector<SettingEntry>& table);
void options_menu_reset_rows_pending(OptionsMenu& menu);
// Entering the world map (the world map's): tears the level down and shows the map screen; the map
// itself is not loaded.
void enter_world_map_pending(App& app, EventLoop& loop);
// The end-of-level statistics screen from its art folder (the statistics screen's): fails with
// "{folder}: the performance screen is not available in this build".
Result<StatsScreen> load_stats_screen_pending(const std::filesystem::path& folder, LevelEndStats stats);
// Entering the lobby with a connected client (the lobby flow's): the lobby cannot load, so
// "net: the lobby is unavailable: lobbies are not available in this build" goes to standard error
// and the client is dropped.
void enter_lobby_pending(App& app, NetClient client);
// --- Play frame ----------------------------------------------------------------------------------

// The replay ghost's sprite (the replay driver's): none.
std::optional<render::Billboard> replay_ghost_billboard_pending(const App& app);
// The quick keys bound to spells that became available (the HUD's): none are bound.
void auto_bind_quick_keys_pending(App& app);
// The HUD and the level completion of a play frame (the HUD's): nothing is drawn and no level completes.
void compose_hud_pending(App& app, EventLoop& loop);
// The sound, speech and subtitle of a tick (the tick sound's): as without an output device, the world's sound
// queue and speech cue are taken for seat 0 with an all-zero listener and dropped.
void tick_sound_pending(App& app, const std::optional<std::array<uint16_t, 6>>& listener_before);
// Storing a filmed frame (the film output's): film frames cannot be written, the film fails as a write error does.
Status film_capture_pending(App& app, const render::Camera& camera);

// --- Replay and recording (the replay driver's and the recorder's) ---------------------------------

// Starting a replay of an opened take on the session: fails with "replays are not available in
// this build".
Result<ReplayState> replay_start_world_pending(const OpenedTake& take, sim::SimSession& session);
// The next recorded input of a replay: the replay has ended.
std::optional<sim::FlightInput> apply_replay_input_pending(ReplayState& replay, sim::SimSession& session);
// The replay's summary: "replays are not available in this build".
std::string replay_summary_pending(const ReplayState& replay);
// The pose comparison after a replayed tick: nothing is compared.
void first_pose_divergence_pending(ReplayState& replay, const sim::SimSession& session);
// Opening a take for a recording: fails with "recordings cannot be written in this build".
Result<TakeRecorder> begin_recording_pending(const std::filesystem::path& path, const sim::SimSession& session,
                                             const LoadedLevel& level, const Config& config);
// One recorded tick: nothing is written, the row is counted.
Status take_tick_capture_pending(TakeRecorder& recorder, uint64_t tick, const sim::FlightInput& input, uint64_t hash,
                                 std::map<std::string, formats::JsonValue> live_options);
// Ending a take: the rows counted.
Result<uint64_t> finish_take_recording_pending(TakeRecorder recorder);

// --- Screens ----------------------------------------------------------------------------------------

// The launcher screen over the baked tree (the launcher screen's): an empty screen; its step does nothing.
LauncherScreen launcher_new_pending(const std::filesystem::path& baked, const Config& config);
void launcher_step_pending(App& app, EventLoop& loop);
// The main menus (the front ends'), the statistics screen and the world map (theirs) over one
// frame's step in seconds: nothing moves.
void frontend_step_pending(App& app, float step, EventLoop& loop);
void stats_step_pending(App& app, float step, EventLoop& loop);
void world_map_step_pending(App& app, float step, EventLoop& loop);
// Loading the world map (the world map's): fails with "the world map is not available in this build".
Result<WorldMapScreen> load_world_map_screen_pending();
// The options menu's quads over the screen (the options menu's): none.
std::vector<render::UiQuad> draw_options_menu_pending(const App& app, const present::UiAtlas& atlas, uint32_t width,
                                                      uint32_t height);

// --- Targets of the window's keys and buttons --------------------------------------------------------

// The toggle keys of play (the live settings'): no key toggles anything; false.
bool toggle_setting_key_pending(App& app, uint16_t key);
// Alt+Enter's fullscreen switch (the live settings'): nothing switches.
void toggle_fullscreen_pending(App& app);
// Quick key `k` (the spell selection's): nothing is bound or equipped.
void quick_key_pending(App& app, uint8_t k);
// Cycling a hand's spell ring (the spell selection's): nothing changes.
void cycle_spell_ring_pending(App& app, bool right_hand, bool forward);
// Ctrl opening or closing the spell selector (the spell selection's): it stays closed.
void selector_ctrl_pending(App& app, bool pressed);
// A mouse button over the open selector, or a press over the map screen's spellbook (the spell
// selection's): nothing is chosen.
void selector_button_pending(App& app, bool right, bool pressed);
void equip_hovered_spell_pending(App& app, bool right);
// The launcher's keys and clicks (the launcher screen's): nothing.
void launcher_key_pending(App& app, uint16_t key, bool pressed);
void launcher_click_pending(App& app);
// The statistics screen's advance (the statistics screen's): nothing.
void stats_advance_pending(App& app);
// The options menu's pointer, wheel and drag (the options menu's): nothing is hit, scrolled or changed.
void options_menu_button_pending(App& app, bool pressed);
void options_menu_scroll_pending(App& app, float steps);
void options_menu_drag_pending(App& app);
// The world map reset to the running campaign, its cursor on the campaign level's landmark (the
// world map's): nothing changes.
void worldmap_reset_pending(App& app);
// Esc, Enter, typed text and clicks of the lobby, the main menus and the world map, each called
// while its screen exists (theirs): nothing.
void menu_escape_pending(App& app, EventLoop& loop);
void menu_text_key_pending(App& app, const std::string& text, uint8_t logical, EventLoop& loop);
void menu_click_pending(App& app, bool right, EventLoop& loop);
// One queued world-map event taken by a key press (the world map's): none is queued; false.
bool worldmap_pop_event_pending(App& app);

}  // namespace ruv::app
