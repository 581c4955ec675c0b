#pragma once
// A lobby as a netplay client sees it, made without a server: the view the lobby screens and the
// lobby flow are handed every frame.
#include "app/net/lobby.hpp"
#include "sim/game_id.hpp"

namespace ruv::test {

// Ann (member 1, slot 0, the admin, seen as `you`) and Bob (member 2, slot 1, not agreed) in a
// lobby of `game` at level 55, four players, no computer wizards, slots 0 to 3 open, the default
// rules.
app::net::LobbyView lobby_view(sim::GameId game);

}  // namespace ruv::test
