#include "app/pending.hpp"

#include <string>

#include "app/screens/transitions.hpp"
#include "app/session_start.hpp"
#include "sim/session.hpp"
#include "sim/engine/audio_cues.hpp"
#include "platform/diag.hpp"

namespace ruv::app {

Status open_take_pending(const std::filesystem::path&) {
  return make_error("recordings cannot be opened in this build");
}

void spawn_connect_thread_pending(App&, const std::string&, const std::string&, const std::string&) {}

Status run_headless_tool_pending(std::string_view tool) {
  return make_error(std::string(tool) + " is not available in this build");
}

Result<FrontendVn2> load_frontend_vn2_pending(const std::filesystem::path& folder) {
  return make_error(folder.string() + ": the main menu is not available in this build");
}

void load_frontend_ui_assets_pending(App&) {}

OptionsMenu options_menu_new_pending(const std::vector<SettingEntry>&) { return {}; }

void options_menu_reset_rows_pending(OptionsMenu&) {}

void enter_world_map_pending(App& app, EventLoop&) {
  end_session(app);
  app.screen = Screen::world_map;
}

Result<StatsScreen> load_stats_screen_pending(const std::filesystem::path& folder, LevelEndStats) {
  return make_error(folder.string() + ": the performance screen is not available in this build");
}

void enter_lobby_pending(App&, NetClient) {
  platform::write_stderr("net: the lobby is unavailable: lobbies are not available in this build\n");
}


std::optional<render::Billboard> replay_ghost_billboard_pending(const App&) { return std::nullopt; }

void auto_bind_quick_keys_pending(App&) {}

void compose_hud_pending(App&, EventLoop&) {}

void tick_sound_pending(App& app, const std::optional<std::array<uint16_t, 6>>&) {
  if (app.level_state && app.level_state->session.world) sim::take_audio_cues(*app.level_state->session.world, 0, 0, 0, 0);
}

Status film_capture_pending(App&, const render::Camera&) {
  return make_error("film frames cannot be written in this build");
}

Result<ReplayState> replay_start_world_pending(const OpenedTake&, sim::SimSession&) {
  return make_error("replays are not available in this build");
}

std::optional<sim::FlightInput> apply_replay_input_pending(ReplayState&, sim::SimSession&) { return std::nullopt; }

std::string replay_summary_pending(const ReplayState&) { return "replays are not available in this build"; }

void first_pose_divergence_pending(ReplayState&, const sim::SimSession&) {}

Result<TakeRecorder> begin_recording_pending(const std::filesystem::path&, const sim::SimSession&, const LoadedLevel&,
                                             const Config&) {
  return make_error("recordings cannot be written in this build");
}

Status take_tick_capture_pending(TakeRecorder& recorder, uint64_t, const sim::FlightInput&, uint64_t,
                                 std::map<std::string, formats::JsonValue>) {
  ++recorder.rows;
  return {};
}

Result<uint64_t> finish_take_recording_pending(TakeRecorder recorder) { return recorder.rows; }

LauncherScreen launcher_new_pending(const std::filesystem::path&, const Config&) { return {}; }

void launcher_step_pending(App&, EventLoop&) {}

void frontend_step_pending(App&, float, EventLoop&) {}

void stats_step_pending(App&, float, EventLoop&) {}

void world_map_step_pending(App&, float, EventLoop&) {}

Result<WorldMapScreen> load_world_map_screen_pending() {
  return make_error("the world map is not available in this build");
}

std::vector<render::UiQuad> draw_options_menu_pending(const App&, const present::UiAtlas&, uint32_t, uint32_t) { return {}; }

bool toggle_setting_key_pending(App&, uint16_t) { return false; }

void toggle_fullscreen_pending(App&) {}

void quick_key_pending(App&, uint8_t) {}

void cycle_spell_ring_pending(App&, bool, bool) {}

void selector_ctrl_pending(App&, bool) {}

void selector_button_pending(App&, bool, bool) {}

void equip_hovered_spell_pending(App&, bool) {}


void launcher_key_pending(App&, uint16_t, bool) {}

void launcher_click_pending(App&) {}

void stats_advance_pending(App&) {}

void options_menu_button_pending(App&, bool) {}

void options_menu_scroll_pending(App&, float) {}

void options_menu_drag_pending(App&) {}

void worldmap_reset_pending(App&) {}

void menu_escape_pending(App&, EventLoop&) {}

void menu_text_key_pending(App&, const std::string&, uint8_t, EventLoop&) {}

void menu_click_pending(App&, bool, EventLoop&) {}

bool worldmap_pop_event_pending(App&) { return false; }

}  // namespace ruv::app
