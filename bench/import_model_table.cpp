// The model table search over a 2 MB executable of pseudo-random bytes (about one byte in 256 is
// the 0x08 every candidate starts with), the table near its end, and the same file without one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "import/model_table.hpp"
#include "support/model_tables.hpp"

namespace {

using ruv::sim::GameId;

constexpr size_t kExeBytes = size_t{2} << 20;

std::vector<uint8_t> random_exe(uint32_t seed) {
  std::vector<uint8_t> b(kExeBytes);
  uint32_t x = seed;
  for (uint8_t& byte : b) {
    x = x * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

void search(benchmark::State& state, GameId game, bool with_table) {
  std::vector<uint8_t> exe = random_exe(7);
  if (with_table) {
    const std::vector<uint8_t> table = ruv::sim::is_vn2(game) ? ruv::test::synthetic_vn2_model_table()
                                                               : ruv::test::synthetic_vn1_model_table();
    std::copy(table.begin(), table.end(), exe.end() - static_cast<std::ptrdiff_t>(table.size() + 1000));
  }
  for (auto _ : state) {
    auto found = ruv::import::find_model_table(game, exe);
    if (found.ok() != with_table) state.SkipWithError("unexpected search result");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(exe.size()));
}

void BM_ModelTableSearchVn1(benchmark::State& state) { search(state, GameId::vn1, state.range(0) != 0); }
void BM_ModelTableSearchVn2(benchmark::State& state) { search(state, GameId::vn2, state.range(0) != 0); }

BENCHMARK(BM_ModelTableSearchVn1)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelTableSearchVn2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
