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

#include "app/level_setup.hpp"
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

// Opening a campaign and its save slot (the campaign front end's): fails with "campaigns are not
// available in this build".
Status campaign_open_pending(sim::GameId game, std::optional<uint64_t> slot, bool new_game);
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

// The overhead map's entity dots (the entity presentation's): none yet.
std::vector<render::MapDot> map_dots_pending(const sim::World* world, const LevelPackage& package,
                                             const formats::AssetBundle& bundle);

}  // namespace ruv::app
