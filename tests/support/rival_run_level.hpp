#pragma once
// The headless rival run's first-game world (make_test_rival_run_world: a flat map, the seat with
// its castle and balloon, two rivals holding Fireball and Create Castle) as a loaded level, for
// play through the App.
#include "app/level/level_load.hpp"

namespace ruv::test {

// Its planes as the terrain record; no bundle, no level set-up (no restart after a death).
app::LoadedLevel rival_run_level();

}  // namespace ruv::test
