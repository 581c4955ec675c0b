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
// A changed setting taking effect at once (the live settings'): nothing takes effect before the next level.
void apply_setting_pending(App& app, std::string_view key);
// A headless tool (--map, --flock-probe, --screenshot; the headless tools' own): fails with "{tool} is not available in
// this build".
Status run_headless_tool_pending(std::string_view tool);

// --- Screens and netplay --------------------------------------------------------------------------

// Playing a movie playlist (the movie player's): no playlist can play, so, as when the movie bundle
// cannot be read, "note: movies unavailable: {names}: the movie player is not available in this
// build" is reported while movies are on; any player is dropped, no atlas is held any more and the
// continuation runs at once.
void play_movies_pending(App& app, std::vector<MovieRequest> playlist, AfterMovie after, EventLoop& loop);
// The two games' front ends from their art folders (the front ends'): fail with "{folder}: the main
// menu is not available in this build".
Result<FrontendVn1> load_frontend_vn1_pending(const std::filesystem::path& folder);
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

// The scene refresh of a play frame and of every session start (the window layer's): nothing is refreshed.
void setup_scene_pending(App& app);
// The world side of a play frame before the restart rule (the window layer's): the entity-pool report and the
// misfit warnings; nothing is reported.
void report_pool_pending(App& app);
// The interpolated world lists of a play frame (the window layer's): none are built.
void present_world_pending(App& app);
// The play camera with the second game's exit sequence (the window layer's): the local seat's flight state
// before the last tick, eye at its height, 60 degrees of vertical field.
render::Camera play_camera_pending(const App& app);
// A pointer grab waiting for the window's focus (the window layer's): nothing to retry without a window layer.
void retry_pointer_grab_pending(App& app);
// The software pointer of a screen's quads (the window layer's): none is drawn.
void push_pointer_quads_pending(App& app, std::vector<render::UiQuad>& quads);
// The quick keys bound to spells that became available (the HUD's): none are bound.
void auto_bind_quick_keys_pending(App& app);
// The HUD and the level completion of a play frame (the HUD's): nothing is drawn and no level completes.
void compose_hud_pending(App& app, EventLoop& loop);
// The announcements of a netplay game's end at the start of a frame (netplay's): a session that cannot
// exist in this build announces nothing.
void netplay_frame_start_pending(App& app, EventLoop& loop);
// The netplay turn of the next tick (netplay's): no game runs, so no turn list.
NetTurn net_turn_pending(App& app);
// The sound, speech and subtitle of a tick (the tick sound's): as without an output device, the world's sound
// queue and speech cue are taken for seat 0 with an all-zero listener and dropped.
void tick_sound_pending(App& app, const std::optional<std::array<uint16_t, 6>>& listener_before);
// The impostor pack of the level's bundle (the impostor loader's): none.
std::optional<formats::ImpostorPack> load_impostor_pack_pending(const LoadedLevel& level);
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
// A movie playing (the movie player's), the main menus (the front ends'), the statistics screen and
// the world map (theirs) over one frame's step in seconds: nothing moves.
void movie_step_pending(App& app, float step, EventLoop& loop);
void frontend_step_pending(App& app, float step, EventLoop& loop);
void stats_step_pending(App& app, float step, EventLoop& loop);
void world_map_step_pending(App& app, float step, EventLoop& loop);
// Loading the world map (the world map's): fails with "the world map is not available in this build".
Result<WorldMapScreen> load_world_map_screen_pending();
// The options menu's quads over the screen (the options menu's): none.
std::vector<render::UiQuad> draw_options_menu_pending(const App& app, const present::UiAtlas& atlas, uint32_t width,
                                                      uint32_t height);

}  // namespace ruv::app
