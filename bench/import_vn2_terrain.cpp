// Terrain generation of one second-game level.
#include <benchmark/benchmark.h>

#include "import/vn2_terrain.hpp"

namespace {

// Times decode_vn2_terrain on one record, once with the day map type and once with the cave type.
// bench_record fills in the same values for both, so the two timings differ by map type alone. The
// record is built before the loop and reused unchanged by each iteration.
ruv::import::Vn2LevelRecord bench_record(ruv::import::Vn2MapType map_type) {
  ruv::import::Vn2LevelRecord r;
  r.seed = 4242;
  r.off = 0x4080;
  r.raise = 2500;
  r.gnarl = 40;
  r.river = 6;
  r.lriver = 60;
  r.sourc = 110;
  r.snlin = 5;
  r.snflt = 80;
  r.bhlin = 8;
  r.bhflt = 12;
  r.rkste = 3;
  r.map_type = map_type;
  r.basic_height = 150;
  return r;
}

void BM_Vn2TerrainDay(benchmark::State& state) {
  const auto record = bench_record(ruv::import::Vn2MapType::day);
  for (auto _ : state) benchmark::DoNotOptimize(ruv::import::decode_vn2_terrain(record));
}
BENCHMARK(BM_Vn2TerrainDay)->Unit(benchmark::kMillisecond);

void BM_Vn2TerrainCave(benchmark::State& state) {
  const auto record = bench_record(ruv::import::Vn2MapType::cave);
  for (auto _ : state) benchmark::DoNotOptimize(ruv::import::decode_vn2_terrain(record));
}
BENCHMARK(BM_Vn2TerrainCave)->Unit(benchmark::kMillisecond);

}  // namespace
