/*
 * Builds a loaded level around the rival-run test world; the terrain planes are copied out before
 * the world itself is moved into the level.
 */
#include "support/rival_run_level.hpp"

#include <utility>

#include "support/sim_world.hpp"

namespace ruv::test {

app::LoadedLevel rival_run_level() {
  app::LoadedLevel level;
  sim::World world = make_test_rival_run_world();
  level.game = world.game;
  level.terrain.height = world.g.t.height;
  level.terrain.type = world.g.t.type;
  level.terrain.shading = world.g.t.shading;
  level.terrain.angle = world.g.t.angle;
  level.height = level.terrain.height;
  level.label = "vn1 rival run";
  level.world = std::move(world);
  return level;
}

}  // namespace ruv::test
