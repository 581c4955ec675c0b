#include "app/pending.hpp"

#include <string>

#include "app/screens/transitions.hpp"
#include "platform/diag.hpp"

namespace ruv::app {

Status open_take_pending(const std::filesystem::path&) {
  return make_error("recordings cannot be opened in this build");
}

Status setup_cli_netplay_pending() { return make_error("netplay is not available in this build"); }

int run_dedicated_server_pending() {
  platform::error_line("the dedicated server is not available in this build");
  return 1;
}

Status run_headless_tool_pending(std::string_view tool) {
  return make_error(std::string(tool) + " is not available in this build");
}

std::vector<render::Billboard> static_billboards_pending(const sim::World*, const LevelPackage&,
                                                         const formats::AssetBundle&) {
  return {};
}

std::optional<UiAtlas> build_ui_atlas_pending(const formats::AssetBundle&, bool) { return std::nullopt; }

std::vector<render::MapDot> map_dots_pending(const sim::World*, const LevelPackage&, const formats::AssetBundle&) {
  return {};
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

std::optional<NetClient> net_session_end_pending(NetSession) { return std::nullopt; }

void stop_hosted_server_pending(HostedServer) {}

void apply_host_rules_pending(App&, const SessionRules&) {}

void launch_next_level_pending(App& app, uint32_t level, bool replay, EventLoop& loop) {
  if (!app.campaign) return;
  app.campaign->campaign_level = level;
  const std::string number = std::to_string(level);
  platform::write_stdout("campaign: launching level " + number + (replay ? " (replay: no spell XP)" : "") + "\n");
  platform::error_line("campaign level " + number + ": levels of a campaign cannot be started in this build");
  request_exit(loop);
}

}  // namespace ruv::app
