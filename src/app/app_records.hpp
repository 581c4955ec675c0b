#pragma once
// Records the App owns whose modules are not built yet: each module replaces its record here with
// its own. Until then each is an empty record that only says whether the screen or connection
// exists; the transitions touch nothing inside them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/net/client.hpp"
#include "app/net/hosted_server.hpp"
#include "app/net/net_session.hpp"
#include "app/options_menu.hpp"
#include "app/saves.hpp"
#include "app/screens/launcher_screen.hpp"
#include "app/screens/menu_art_vn1.hpp"
#include "app/screens/movie_player.hpp"
#include "app/screens/world_map.hpp"
#include "app/take_records.hpp"
#include "formats/json.hpp"
#include "present/chase_camera.hpp"
#include "sim/engine/world_scalars.hpp"
#include "sim/flight_float.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

// The screens: the second game's front end, the lobby and the statistics screen (the launcher screen,
// the movie player, the world map and the options menu have their own modules).
struct FrontendVn2 {};
struct LobbySession {};
struct StatsScreen {};

// Netplay: the connected client, the client side of a running game and the in-program server.
using NetClient = net::NetClient;
using NetSession = net::NetSession;
using HostedServer = net::HostedServer;

// What the network page and the front end will keep for netplay (the active front end's game, the
// player's name, the page's error); the App holds it until they do.
struct NetworkPage {
  sim::GameId game = sim::GameId::vn1;
  std::string player_name;
  std::optional<std::string> error;
};

// The presentation's per-level state: the chase camera, the fire emitters, the lightning bolts
// being drawn and the jars whose spells the HUD shows.
using ChaseCamera = present::ChaseCameraState;
struct JarAnchor {
  float x = 0, y = 0;
  uint8_t spell = 0;
  float height = 0;
};

// The in-game slot panel.
struct SlotPanel {
  std::vector<SlotSummary> rows;  // the campaign's slots on a list page; empty on the button page
  uint8_t mode = 0;               // 0 single-player menu, 1 netplay menu
  uint8_t page = 2;               // 0 "LOAD FROM" list, 1 "SAVE TO" list, 2 button page
};

}  // namespace ruv::app
