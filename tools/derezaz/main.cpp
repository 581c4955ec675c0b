// derezaz_1 and derezaz_vuradirar: the launchers of the first game's and the expansion's campaigns,
// built from this one source with RUV_LAUNCHER_GAME set to the game id.
#include <string>
#include <vector>

#include "launcher/launcher.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return ruv::launcher::launcher_main(RUV_LAUNCHER_GAME, args);
}
