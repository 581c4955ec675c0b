#pragma once
// Stand-ins for operations whose owners (named beside each) are not built yet. Each does the least its caller needs
// and invents nothing: the start-up's later steps fail the way their own failure path does, the
// world-build calls leave the World as the level build made it, and the presentation lists stay
// empty. The owner's code replaces each one and every caller is pointed there.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/level_setup.hpp"
#include "app/ui_atlas.hpp"
#include "platform/result.hpp"
#include "render/records.hpp"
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
// Netplay set-up for --host and --join (netplay's): fails with "netplay is not available in this build".
Status setup_cli_netplay_pending();
// The dedicated server (netplay's): reports "error: the dedicated server is not available in this build" and
// returns exit code 1.
int run_dedicated_server_pending();
// A headless tool (--map, --flock-probe, --screenshot; the headless tools' own): fails with "{tool} is not available in
// this build".
Status run_headless_tool_pending(std::string_view tool);

// --- Presentation ---------------------------------------------------------------------------------

// The level's static billboards (the entity presentation's; from the World's render view, or the
// first game's decoration without one): none yet.
std::vector<render::Billboard> static_billboards_pending(const sim::World* world, const LevelPackage& package,
                                                         const formats::AssetBundle& bundle);
// The level's UI atlas from the bundle's UI sprites, font and web sprites (the UI atlas's): none is built yet (the
// level then has no HUD templates).
std::optional<UiAtlas> build_ui_atlas_pending(const formats::AssetBundle& bundle, bool first_game);
// The overhead map's entity dots (the entity presentation's): none yet.
std::vector<render::MapDot> map_dots_pending(const sim::World* world, const LevelPackage& package,
                                             const formats::AssetBundle& bundle);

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
// Ending the client side of a netplay game (netplay's): the connection is gone, no client comes back.
std::optional<NetClient> net_session_end_pending(NetSession session);
// Stopping the in-program server (netplay's): the handle is dropped.
void stop_hosted_server_pending(HostedServer server);
// Laying a netplay host's session rules over the configuration (netplay's): the configuration is left
// as it is.
void apply_host_rules_pending(App& app, const SessionRules& rules);
// Starting a campaign level (the application core's): nothing without a campaign; else the campaign
// level becomes `level`, "campaign: launching level {level}{ (replay: no spell XP)}" is printed and
// the start fails as a load failure does: "error: campaign level {level}: levels of a campaign cannot
// be started in this build" and the event loop is asked to end.
void launch_next_level_pending(App& app, uint32_t level, bool replay, EventLoop& loop);

}  // namespace ruv::app
