#pragma once
// Level packages shaped like the bakes make them, with the values whose JSON form matters:
// a first-game package (no level.json, no stages, no ceiling), a second-game package (every
// member) and a bare one (meta and an empty thing list only).
#include "import/level_package.hpp"

namespace ruv::test {

import::LevelPackage sample_vn1_package();
import::LevelPackage sample_vn2_package();
import::LevelPackage bare_level_package();

}  // namespace ruv::test
