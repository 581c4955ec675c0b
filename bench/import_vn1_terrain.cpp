// Terrain generation of one first-game level, for both games' rock and snow steps.
#include <benchmark/benchmark.h>

#include "import/vn1_terrain.hpp"

namespace {

// Times generate_vn1_terrain on one fixed set of parameters, with its second argument false in one
// benchmark and true in the other. Sharing bench_params keeps that flag the only difference
// between them; changing a value here changes the work in both and makes earlier timings
// incomparable.
ruv::formats::GenParams bench_params() {
  ruv::formats::GenParams g;
  g.seed = 4242;
  g.off = 0x4080;
  g.raise = 0;
  g.gnarl = 10;
  g.river = 6;
  g.sourc = 110;
  g.snlin = 150;
  g.snflt = 3;
  g.bhlin = 60;
  g.bhflt = 6;
  g.rkste = 12;
  return g;
}

void BM_Vn1Terrain(benchmark::State& state) {
  const auto params = bench_params();
  for (auto _ : state) benchmark::DoNotOptimize(ruv::import::generate_vn1_terrain(params, false));
}
BENCHMARK(BM_Vn1Terrain)->Unit(benchmark::kMillisecond);

void BM_Vn1TerrainExpansion(benchmark::State& state) {
  const auto params = bench_params();
  for (auto _ : state) benchmark::DoNotOptimize(ruv::import::generate_vn1_terrain(params, true));
}
BENCHMARK(BM_Vn1TerrainExpansion)->Unit(benchmark::kMillisecond);

}  // namespace
