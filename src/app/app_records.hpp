#pragma once
// Records the App owns whose modules are not built yet: each module replaces its record here with
// its own. Until then each is an empty record that only says whether the screen or connection
// exists; the transitions touch nothing inside them.
#include <cstdint>
#include <vector>

#include "app/saves.hpp"

namespace ruv::app {

// The screens: the launcher screen, the two games' front ends, the lobby, the world map, the
// movie player, the statistics screen and the options menu.
struct LauncherScreen {};
struct FrontendVn1 {};
struct FrontendVn2 {};
struct LobbySession {};
struct WorldMapScreen {};
struct MoviePlayer {};
struct StatsScreen {};
struct OptionsMenu {};

// Netplay: the connected client, the client side of a running game and the in-program server.
struct NetClient {};
struct NetSession {};
struct HostedServer {};

// The in-game slot panel.
struct SlotPanel {
  std::vector<SlotSummary> rows;  // the campaign's slots on a list page; empty on the button page
  uint8_t mode = 0;               // 0 single-player menu, 1 netplay menu
  uint8_t page = 2;               // 0 "LOAD FROM" list, 1 "SAVE TO" list, 2 button page
};

}  // namespace ruv::app
