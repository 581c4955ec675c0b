#pragma once
// Level packages shaped like the bakes make them, with the values whose JSON form matters:
// a first-game package (no level.json, no stages, no ceiling), a second-game package (every
// member) and a bare one (meta and an empty thing list only).
#include <cstdint>

#include "import/level_package.hpp"

namespace ruv::test {

import::LevelPackage sample_vn1_package();
import::LevelPackage sample_vn2_package();
import::LevelPackage bare_level_package();

// A thing of kind entity at whole tile (x, y); every other field 0.
formats::Thing entity_thing(std::uint16_t class_, std::uint16_t model, std::uint16_t x = 10, std::uint16_t y = 20,
                            std::uint16_t dis_id = 0);

}  // namespace ruv::test
