#pragma once
// The main-menu screen's driver, once per rendered frame: it collects a finished netplay connection
// attempt (the lobby on success, the error on failure), runs the one front end that is shown (the
// lobby, the second game's or the first game's menu), draws it through the renderer's UI layer and
// carries out the action the menu recorded. Also the front end's own UI atlas (for the options menu
// and the slot panel without a level), the netplay form's defaults and the connection attempt's
// thread.
#include <string>
#include <string_view>

#include "app/play/app.hpp"

namespace ruv::app {

// Which menu the main-menu screen shows: the first game's under a campaign of the first game or its
// expansion, else the second game's.
bool vn1_frontend_active(const App& app);

// One main-menu frame of `dt` seconds.
void frontend_step(App& app, float dt, EventLoop& loop);

// Builds the App's front-end UI atlas from the tileset bundle of the campaign's game unless it has
// one or a level is loaded; "note: frontend UI assets: {bundle error}" when the bundle cannot load.
// A bundle that gave no atlas is not read again until a bake of the launcher screen ends.
void load_frontend_ui_assets(App& app);

// The shown menu's netplay form from the netplay preferences ("7777" for a port left empty);
// nothing when that menu is not loaded.
void fill_join_form_from_prefs(App& app);

// The network page's host and join for the shown menu's game: netplay hosts or remembers, then
// the connection attempt starts; a server that cannot start is told on the menu's message dialog.
void host_and_connect(App& app, std::string_view port, std::string_view passphrase);
void join_and_connect(App& app, std::string_view address, std::string_view port, std::string_view passphrase);

// Moves the netplay error the App holds to the shown menu's message dialog (dropped when that menu
// is not loaded).
void show_net_error(App& app);

// Starts the connection attempt to `address` on its own thread for the shown menu's game (the first
// game's menu sends its trimmed save name as the player's name) and opens that menu's waiting page;
// an earlier attempt is let go without waiting for it.
void spawn_connect_thread(App& app, const std::string& address, const std::string& passphrase,
                          const std::string& admin_key);

}  // namespace ruv::app
