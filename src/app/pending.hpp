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

// A headless tool (--map, --flock-probe, --screenshot; the headless tools' own): fails with "{tool} is not available in
// this build".
Status run_headless_tool_pending(std::string_view tool);

// --- Screens and netplay --------------------------------------------------------------------------

// One frame of the lobby screen while a lobby is open (the lobby flow's): nothing.
void lobby_frame_pending(App& app, float dt, EventLoop& loop);
// Entering the world map (the world map's): tears the level down and shows the map screen; the map
// itself is not loaded.
void enter_world_map_pending(App& app, EventLoop& loop);
// Entering the lobby with a connected client (the lobby flow's): the lobby cannot load, so
// "net: the lobby is unavailable: lobbies are not available in this build" goes to standard error
// and the client is dropped.
void enter_lobby_pending(App& app, NetClient client);
// --- Play frame ----------------------------------------------------------------------------------

// Storing a filmed frame (the film output's): film frames cannot be written, the film fails as a write error does.
Status film_capture_pending(App& app, const render::Camera& camera);

// --- Replay ----------------------------------------------------------------------------------------

// The tick of a replayed capture of the original games, recovered from its state images (the retail
// conformance's): "replay: captures of the original games cannot be replayed in this build (input
// recovery is not built)" on standard error, and the replay ends.
std::optional<sim::FlightInput> conformance_step_pending(ReplayState& replay, sim::SimSession& session);

// --- Screens ----------------------------------------------------------------------------------------

// The world map (its own) over one frame's step in seconds: nothing moves.
void world_map_step_pending(App& app, float step, EventLoop& loop);
// Loading the world map (the world map's): fails with "the world map is not available in this build".
Result<WorldMapScreen> load_world_map_screen_pending();
// --- Targets of the window's keys and buttons --------------------------------------------------------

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
