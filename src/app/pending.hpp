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
// Entering the lobby with a connected client (the lobby flow's): the lobby cannot load, so
// "net: the lobby is unavailable: lobbies are not available in this build" goes to standard error
// and the client is dropped.
void enter_lobby_pending(App& app, NetClient client);
// --- Play frame ----------------------------------------------------------------------------------

// Storing a filmed frame (the film output's): film frames cannot be written, the film fails as a write error does.
Status film_capture_pending(App& app, const render::Camera& camera);

// --- Targets of the window's keys and buttons --------------------------------------------------------

// Esc, Enter, typed text and clicks of the lobby while a lobby is open (the lobby screens'): nothing.
void menu_escape_pending(App& app, EventLoop& loop);
void menu_text_key_pending(App& app, const std::string& text, uint8_t logical, EventLoop& loop);
void menu_click_pending(App& app, bool right, EventLoop& loop);

}  // namespace ruv::app
