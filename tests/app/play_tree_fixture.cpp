// play_tree_fixture <dir>: writes <dir>/baked, a baked tree holding level 0 of each game (the
// test play tree) with its manifest, which the game program takes without baking.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "support/baked_tree.hpp"
#include "support/play_app.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: play_tree_fixture <dir>\n");
    return 2;
  }
  try {
    const std::filesystem::path baked = std::filesystem::path(argv[1]) / "baked";
    ruv::test::write_play_tree(baked);
    ruv::test::write_tree_manifest(baked);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
