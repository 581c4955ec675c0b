// play_tree_fixture <dir> [--ui]: writes <dir>/baked, a baked tree holding level 0 of each game (the
// test play tree) with its manifest, which the game program takes without baking. With --ui the
// world bundles also carry the synthetic interface sheets and world sprites (the HUD's atlas), the
// first game's level a flock of eight creatures (class 5, model 1) for the flocking probe, and the
// second game's level the map-marker things (its rival's castle, items, trees).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "support/baked_tree.hpp"
#include "support/level_package_fixture.hpp"
#include "support/play_app.hpp"

int main(int argc, char** argv) {
  const bool ui = argc == 3 && std::strcmp(argv[2], "--ui") == 0;
  if (argc != 2 && !ui) {
    std::fprintf(stderr, "usage: play_tree_fixture <dir> [--ui]\n");
    return 2;
  }
  try {
    const std::filesystem::path baked = std::filesystem::path(argv[1]) / "baked";
    ruv::test::write_play_tree(baked);
    if (ui) {
      ruv::test::write_play_tree_interface(baked);
      ruv::import::LevelPackage vn1 = ruv::test::sample_play_package(ruv::sim::GameId::vn1);
      // Each creature takes its own row of the thing table, after the level's own rows.
      uint32_t next_slot = 0;
      for (const ruv::formats::Thing& thing : vn1.things.things) next_slot = std::max(next_slot, thing.slot + 1);
      for (uint16_t i = 0; i < 8; ++i) {
        ruv::formats::Thing creature = ruv::test::entity_thing(5, 1, static_cast<uint16_t>(120 + 2 * (i % 4)),
                                                               static_cast<uint16_t>(130 + 2 * (i / 4)));
        creature.slot = next_slot + i;
        vn1.things.things.push_back(creature);
      }
      ruv::test::write_package_file(baked / "vn1" / "level-000.obll", vn1);
      ruv::import::LevelPackage vn2 = ruv::test::sample_play_package(ruv::sim::GameId::vn2);
      ruv::test::add_map_marker_things(vn2);
      ruv::test::write_package_file(baked / "vn2" / "level-000.obll", vn2);
    }
    ruv::test::write_tree_manifest(baked);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
