// The capture import's ground-probe map over a full 1000-slot pool: four cells of every live thing,
// each read at 0 and at 200.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/pads.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;

// Every free slot filled with scenery over hills, one in three standing on the ground.
World probe_bench_world() {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 1000});
  ruv::test::raise_vn2_test_hills(w, 128, 128, 40);
  uint32_t k = 0;
  while (!w.g.free.empty()) {
    const auto x = static_cast<uint16_t>(128 * 256 - 9000 + (k * 977) % 18000);
    const auto y = static_cast<uint16_t>(128 * 256 - 9000 + (k * 613) % 18000);
    const auto z = static_cast<int16_t>(k % 3 == 0 ? terrain_height_at(w.g.t.height, x, y) : 4000);
    ruv::test::spawn_test_thing(w, kClassScenery, 0, x, y, z);
    ++k;
  }
  return w;
}

void BM_CollectGroundProbes(benchmark::State& state) {
  const World w = probe_bench_world();
  for (auto _ : state) {
    GroundProbeMap probes = collect_ground_probes(w);
    benchmark::DoNotOptimize(probes);
  }
}
BENCHMARK(BM_CollectGroundProbes)->Unit(benchmark::kMillisecond);

}  // namespace
