// The flood/quake's deformation step with its carry over a full 1000-slot pool, and one step of a
// volcano's rise: the heaviest terrain rules of a second-game tick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/flood.hpp"
#include "sim/vn2/volcano.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;

constexpr uint16_t kBenchCentre = 128 * 256;

// Every free slot filled with scenery spread over the flood's 26 x 26 carry cells.
World flood_bench_world(uint16_t& flood) {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 1000});
  ruv::test::raise_vn2_test_hills(w, 128, 128, 24);
  flood = *spawn_flood_quake(w, kBenchCentre, kBenchCentre, 0);
  uint32_t k = 0;
  while (!w.g.free.empty()) {
    const auto x = static_cast<uint16_t>(kBenchCentre - 3000 + (k * 97) % 6000);
    const auto y = static_cast<uint16_t>(kBenchCentre - 3000 + (k * 61) % 6000);
    ruv::test::spawn_test_thing(w, kClassScenery, 0, x, y, 4000);
    ++k;
  }
  return w;
}

// state.range(0): the step counter before the step (5: divisor 4 with the carry; 8: divisor 7,
// the terrain alone).
void BM_FloodDeformStep(benchmark::State& state) {
  uint16_t flood = 0;
  const World pristine = flood_bench_world(flood);
  const TickContext context;
  World w = pristine;
  for (auto _ : state) {
    state.PauseTiming();
    w = pristine;
    Entity& f = w.g.ent[flood];
    f.f71 = 2;
    f.f26 = static_cast<int16_t>(state.range(0));
    f.z = 40;
    state.ResumeTiming();
    flood_quake_deform_step(w, flood, context);
    benchmark::DoNotOptimize(w.g.t.height.data());
  }
}
BENCHMARK(BM_FloodDeformStep)->Arg(5)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_VolcanoRiseStep(benchmark::State& state) {
  World base = ruv::test::make_vn2_test_world({.pool_slots = 1000});
  ruv::test::raise_vn2_test_hills(base, 128, 128, 24);
  const uint16_t v = *spawn_volcano(base, kBenchCentre, kBenchCentre, 0);
  const TickContext context;
  tick_volcano_rise(base, v, context, true);  // the set-up and the first rise
  World w = base;
  for (auto _ : state) {
    state.PauseTiming();
    w = base;
    state.ResumeTiming();
    tick_volcano_rise(w, v, context, true);
    benchmark::DoNotOptimize(w.g.t.height.data());
  }
}
BENCHMARK(BM_VolcanoRiseStep)->Unit(benchmark::kMicrosecond);

}  // namespace
