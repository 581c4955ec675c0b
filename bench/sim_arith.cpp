// Table arctangent and integer square root over varied inputs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sim/engine/arith.hpp"
#include "inputs.hpp"

namespace {

using ruv::bench::kInputs;

void BM_Atan2(benchmark::State& state) {
  // The inputs are drawn before the loop, so the generator's cost is not timed, and the fixed seed
  // repeats them on every run.
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> coord(-32768, 32767);
  std::vector<std::pair<int16_t, int16_t>> inputs(kInputs);
  for (auto& [dx, dy] : inputs) {
    dx = static_cast<int16_t>(coord(rng));
    dy = static_cast<int16_t>(coord(rng));
  }
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index without a division; this needs kInputs to be a power of two.
    const auto& [dx, dy] = inputs[i++ & (kInputs - 1)];
    benchmark::DoNotOptimize(ruv::sim::atan2_2048(dx, dy));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Atan2);

// Arguments: the number of random bits of the input (distances of creatures are mostly short).
void BM_Isqrt(benchmark::State& state) {
  std::mt19937 rng(2);
  const auto bits = static_cast<unsigned>(state.range(0));
  std::vector<uint32_t> inputs(kInputs);
  // 32 bits are handled apart because shifting a 32-bit one by 32 is undefined. For 16 the mask is
  // 0xFFFF.
  for (auto& v : inputs) v = bits == 32 ? rng() : rng() & ((1u << bits) - 1);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ruv::sim::isqrt(inputs[i++ & (kInputs - 1)]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Isqrt)->Arg(16)->Arg(24)->Arg(32);

void BM_IsqrtDistance3d(benchmark::State& state) {
  std::mt19937_64 rng(3);
  std::vector<uint64_t> inputs(kInputs);
  // Keeps the low 48 bits and leaves the top 16 zero.
  for (auto& v : inputs) v = rng() & 0xFFFF'FFFF'FFFFu;
  size_t i = 0;
  for (auto _ : state) {
    // Neighbouring inputs form a pair, and the last one wraps round to the first.
    benchmark::DoNotOptimize(ruv::sim::isqrt_distance_3d(inputs[i & (kInputs - 1)], inputs[(i + 1) & (kInputs - 1)]));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsqrtDistance3d);

}  // namespace
