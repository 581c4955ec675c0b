/*
 * Fills in a fixed two-member lobby for the given game, taking the level path and rules from the
 * application's own config helpers so that they follow its defaults.
 */
#include "support/lobby_view.hpp"

#include "app/config/config.hpp"
#include "app/config/level_paths.hpp"
#include "app/config/rules.hpp"

namespace ruv::test {

app::net::LobbyView lobby_view(sim::GameId game) {
  app::net::LobbyView view;
  view.you = 1;
  view.rev = 7;
  view.game = game;
  view.level = app::baked_level_path_of_game(game, 55);
  view.rules = app::session_rules_of(app::default_config());
  view.members = {{1, 0, "Ann", {}, true}, {2, 1, "Bob", {}, false}};
  view.admin = 1;
  view.capacity = 4;
  view.ai = 0;
  view.open = 0x0F;
  return view;
}

}  // namespace ruv::test
