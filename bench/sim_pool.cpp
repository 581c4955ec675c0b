// Entity pool: free-and-allocate and move_thing on full pools of the original size (1000) and the
// default enhanced size (20000).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "inputs.hpp"

namespace {

using namespace ruv::sim;

using ruv::bench::kInputs;

// A first-game world whose pool is full of scenery spread over the map.
World full_world(uint64_t slots) {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, 0);
  planes.type = planes.shading = planes.angle = planes.height;
  Chassis chassis = standard_chassis(GameId::vn1);
  chassis.pool_slots = slots;
  World world = new_world(GameId::vn1, new_world_base(std::move(planes), {}, 1, chassis, game_verbs(GameId::vn1)));
  std::mt19937 rng(7);
  while (const auto slot = alloc_thing_slot(world)) {
    world.g.ent[*slot].class64 = kClassScenery;
    place_thing(world, *slot, static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()), 0);
  }
  return world;
}

void BM_FreeAndAlloc(benchmark::State& state) {
  const auto slots = static_cast<uint64_t>(state.range(0));
  World world = full_world(slots);
  std::mt19937 rng(3);
  std::vector<uint16_t> victims(kInputs);
  std::vector<uint16_t> coords(kInputs);
  for (auto& v : victims) v = static_cast<uint16_t>(1 + rng() % (slots - 1));
  for (auto& c : coords) c = static_cast<uint16_t>(rng());
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ & (kInputs - 1);
    free_thing_slot(world, victims[k]);
    const auto slot = alloc_thing_slot(world);
    world.g.ent[*slot].class64 = kClassScenery;
    place_thing(world, *slot, coords[k], coords[(k + 1) & (kInputs - 1)], 0);
    benchmark::DoNotOptimize(slot);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreeAndAlloc)->Arg(1000)->Arg(20000);

// Moves to another cell (unlink and link at the head) and within the cell, mixed as they come.
void BM_MoveThing(benchmark::State& state) {
  const auto slots = static_cast<uint64_t>(state.range(0));
  World world = full_world(slots);
  std::mt19937 rng(5);
  struct Move {
    uint16_t slot, x, y;
  };
  std::vector<Move> moves(kInputs);
  for (auto& m : moves)
    m = {static_cast<uint16_t>(1 + rng() % (slots - 1)), static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng())};
  size_t i = 0;
  for (auto _ : state) {
    const Move& m = moves[i++ & (kInputs - 1)];
    move_thing(world, m.slot, m.x, m.y, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveThing)->Arg(1000)->Arg(20000);

// A short step within the entity's cell: only the position changes.
void BM_MoveThingWithinCell(benchmark::State& state) {
  World world = full_world(static_cast<uint64_t>(state.range(0)));
  uint16_t slot = 1;
  for (auto _ : state) {
    const Entity& e = world.g.ent[slot];
    move_thing(world, slot, static_cast<uint16_t>((e.x & 0xFF00) | ((e.x + 1) & 0xFF)), e.y, 0);
    slot = static_cast<uint16_t>(slot % (world.g.ent.size() - 1) + 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MoveThingWithinCell)->Arg(1000)->Arg(20000);

}  // namespace
