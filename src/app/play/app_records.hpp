#pragma once
// Records the App owns whose modules are not built yet: each module replaces its record here with
// its own. Until then each is an empty record that only says whether the screen or connection
// exists; the transitions touch nothing inside them.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/config/options_menu.hpp"
#include "app/level/saves.hpp"
#include "app/net/client.hpp"
#include "app/net/hosted_server.hpp"
#include "app/net/net_session.hpp"
#include "app/replay/take_records.hpp"
#include "app/screens/frontend_vn2.hpp"
#include "app/screens/launcher_screen.hpp"
#include "app/screens/lobby_flow.hpp"
#include "app/screens/menu_art_vn1.hpp"
#include "app/screens/movie_player.hpp"
#include "app/screens/stats_screen.hpp"
#include "app/screens/world_map.hpp"
#include "formats/json.hpp"
#include "present/chase_camera.hpp"
#include "sim/engine/world_scalars.hpp"
#include "sim/flight_float.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

// Netplay: the connected client, the client side of a running game and the in-program server.
using NetClient = net::NetClient;
using NetSession = net::NetSession;
using HostedServer = net::HostedServer;

// The front end's connection attempt on its thread. One dropped while it still runs is left to
// finish on its own (detached), never waited for.
struct ConnectAttempt {
  net::ConnectThread attempt;
  explicit ConnectAttempt(net::ConnectThread thread) : attempt(std::move(thread)) {}
  ConnectAttempt(ConnectAttempt&&) noexcept = default;
  ConnectAttempt& operator=(ConnectAttempt&& other) noexcept {
    if (this != &other) {
      detach();
      attempt = std::move(other.attempt);
    }
    return *this;
  }
  ~ConnectAttempt() { detach(); }
  void detach() {
    if (attempt.thread.joinable()) attempt.thread.detach();
  }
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
