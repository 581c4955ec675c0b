// The entity census of the frame loop on full pools of the original size (1000) and the default
// enhanced size (20000).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "sim/engine/mirror.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"

namespace {

using namespace ruv::sim;

// A first-game world whose pool is full of entities of a spread of classes and models.
World census_world(uint64_t slots) {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, 0);
  planes.type = planes.shading = planes.angle = planes.height;
  Chassis chassis = standard_chassis(GameId::vn1);
  chassis.pool_slots = slots;
  World world = new_world(GameId::vn1, new_world_base(std::move(planes), {}, 1, chassis, game_verbs(GameId::vn1)));
  std::mt19937 rng(11);
  static constexpr uint8_t kClasses[] = {kClassScenery, kClassWizard, kClassCreature, kClassShot, kClassEffect,
                                         kClassSwitch, kClassVn1Spell};
  while (const auto slot = alloc_thing_slot(world)) {
    Entity& e = world.g.ent[*slot];
    e.class64 = kClasses[rng() % std::size(kClasses)];
    e.model65 = static_cast<uint8_t>(rng() % 24);
  }
  return world;
}

void BM_CensusByClass(benchmark::State& state) {
  const World world = census_world(static_cast<uint64_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(census_by_class(world, 16));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CensusByClass)->Arg(1000)->Arg(20000);

}  // namespace
