// gamedata_fixture <dir>: writes a synthetic install of the three games under <dir> (no byte of
// it comes from an original game), for the game program's first-run bake.
#include <cstdio>
#include <exception>

#include "support/world_install.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gamedata_fixture <dir>\n");
    return 2;
  }
  try {
    ruv::test::write_three_game_install(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
