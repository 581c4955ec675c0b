// Terrain height sampling and the ring walk of terrain deformation (the heaviest terrain edit a
// rule makes: up to 32 rings, each cell with a one-cell retile).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "inputs.hpp"

namespace {

using ruv::bench::kInputs;

// Times single height reads at random points and repeated ring deformation around one thing, each
// on its own copy of the map built here. Fixed seeds give the same heights and sample points on
// every run. The deformation alternates its sign, so one world serves all iterations without being
// rebuilt.
ruv::sim::World bench_world() {
  using namespace ruv::sim;
  std::mt19937 rng(3);
  TerrainPlanes planes;
  planes.height.resize(kPlaneBytes);
  for (auto& h : planes.height) h = static_cast<uint8_t>(rng() % 120);
  planes.type.assign(kPlaneBytes, 0);
  planes.shading.assign(kPlaneBytes, 0);
  planes.angle.assign(kPlaneBytes, 1);
  BakedTables tables;
  tables.rings.resize(kSearchRings);
  // Ring k takes the cells whose larger axis distance is exactly k: ring 0 is the centre, ring 1
  // has 8 cells, ring 2 has 16 and ring 31 has 248. Stopping at 31 covers the largest benchmark
  // argument.
  for (int k = 0; k < 32; ++k)
    for (int dy = -k; dy <= k; ++dy)
      for (int dx = -k; dx <= k; ++dx)
        if (std::max(std::abs(dx), std::abs(dy)) == k)
          tables.rings[k].push_back({static_cast<int8_t>(dx), static_cast<int8_t>(dy)});
  const GameId game = GameId::vn1;
  return new_world(game, new_world_base(std::move(planes), std::move(tables), 1, standard_chassis(game),
                                         game_verbs(game)));
}

void BM_TerrainHeightAt(benchmark::State& state) {
  const ruv::sim::World w = bench_world();
  std::mt19937 rng(4);
  std::vector<std::pair<uint16_t, uint16_t>> points(kInputs);
  // Points are drawn before the loop so that random number generation is not timed.
  for (auto& [x, y] : points) {
    x = static_cast<uint16_t>(rng());
    y = static_cast<uint16_t>(rng());
  }
  size_t i = 0;
  for (auto _ : state) {
    // The mask cycles through all the points only while kInputs is a power of two.
    const auto& [x, y] = points[i++ & (kInputs - 1)];
    benchmark::DoNotOptimize(ruv::sim::terrain_height_at(w.g.t.height, x, y));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainHeightAt);

// Argument: the last ring (the walk covers rings 0..last, (2 last + 1)^2 - 1 cells).
void BM_DeformTerrainRings(benchmark::State& state) {
  ruv::sim::World w = bench_world();
  const uint16_t slot = *ruv::sim::alloc_thing_slot(w);
  w.g.ent[slot].class64 = ruv::sim::kClassEffect;
  // With 256 units to a cell, 0x8080 is the middle of cell 128.
  w.g.ent[slot].x = 0x8080;
  w.g.ent[slot].y = 0x8080;
  w.g.ent[slot].f80 = 0x2000;
  const auto last = static_cast<int32_t>(state.range(0));
  int16_t delta = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ruv::sim::deform_terrain_rings(w, slot, last, delta, false));
    delta = static_cast<int16_t>(-delta);  // keep the heights in range
  }
  // Arguments 1, 4 and 31 count 8, 80 and 3968 cells per call.
  state.SetItemsProcessed(state.iterations() * ((2 * last + 1) * (2 * last + 1) - 1));
}
BENCHMARK(BM_DeformTerrainRings)->Arg(1)->Arg(4)->Arg(31);

}  // namespace
