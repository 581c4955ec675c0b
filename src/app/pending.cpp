#include "app/pending.hpp"

#include <string>

#include "app/screens/transitions.hpp"
#include "sim/engine/audio_cues.hpp"
#include "platform/diag.hpp"

namespace ruv::app {

Status open_take_pending(const std::filesystem::path&) {
  return make_error("recordings cannot be opened in this build");
}

void spawn_connect_thread_pending(App&, const std::string&, const std::string&, const std::string&) {}

void apply_setting_pending(App&, std::string_view) {}

Status run_headless_tool_pending(std::string_view tool) {
  return make_error(std::string(tool) + " is not available in this build");
}

void play_movies_pending(App& app, std::vector<MovieRequest> playlist, AfterMovie after, EventLoop& loop) {
  if (app.config.render.preference.movies) {
    std::string names;
    for (const MovieRequest& movie : playlist) names += (names.empty() ? "" : ", ") + movie.name;
    platform::note("movies unavailable: " + names + ": the movie player is not available in this build");
  }
  app.movie_player.reset();
  app.uploaded_atlas = kAtlasNone;
  run_after_movie(app, after, loop);
}

Result<FrontendVn1> load_frontend_vn1_pending(const std::filesystem::path& folder) {
  return make_error(folder.string() + ": the main menu is not available in this build");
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


void setup_scene_pending(App&) {}

void report_pool_pending(App&) {}

void present_world_pending(App&) {}

render::Camera play_camera_pending(const App& app) {
  render::Camera camera;
  camera.vfov = 1.0471976f;
  if (!app.level_state) return camera;
  const sim::SimSession& session = app.level_state->session;
  if (g_local_seat >= session.flight_states.size()) return camera;
  const sim::FlightState& f = session.flight_states[g_local_seat];
  camera.x = f.x;
  camera.y = f.height;
  camera.z = f.y;
  camera.yaw = f.yaw;
  camera.pitch = f.pitch;
  camera.roll = f.roll;
  return camera;
}

void retry_pointer_grab_pending(App&) {}

void push_pointer_quads_pending(App&, std::vector<render::UiQuad>&) {}

void auto_bind_quick_keys_pending(App&) {}

void compose_hud_pending(App&, EventLoop&) {}

void netplay_frame_start_pending(App&, EventLoop&) {}

NetTurn net_turn_pending(App&) { return {}; }

void tick_sound_pending(App& app, const std::optional<std::array<uint16_t, 6>>&) {
  if (app.level_state && app.level_state->session.world) sim::take_audio_cues(*app.level_state->session.world, 0, 0, 0, 0);
}

std::optional<formats::ImpostorPack> load_impostor_pack_pending(const LoadedLevel&) { return std::nullopt; }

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

void movie_step_pending(App&, float, EventLoop&) {}

void frontend_step_pending(App&, float, EventLoop&) {}

void stats_step_pending(App&, float, EventLoop&) {}

void world_map_step_pending(App&, float, EventLoop&) {}

Result<WorldMapScreen> load_world_map_screen_pending() {
  return make_error("the world map is not available in this build");
}

std::vector<render::UiQuad> draw_options_menu_pending(const App&, const present::UiAtlas&, uint32_t, uint32_t) { return {}; }

}  // namespace ruv::app
