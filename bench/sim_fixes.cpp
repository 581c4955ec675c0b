// Cost of a fix query and of a read-once value query after their first use.
#include <benchmark/benchmark.h>

#include "sim/engine/fixes.hpp"
#include "sim/engine/sim_vars.hpp"

namespace {

using ruv::sim::Fix;

void BM_FixOnAfterFirstUse(benchmark::State& state) {
  benchmark::DoNotOptimize(ruv::sim::fix_on(Fix::BEAM_UNLINK));
  for (auto _ : state) {
    bool on = ruv::sim::fix_on(Fix::BEAM_UNLINK);
    benchmark::DoNotOptimize(on);
    benchmark::ClobberMemory();  // the entry must be reloaded on every query
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FixOnAfterFirstUse);

// Many different fixes, as the inner loops of a tick test them.
void BM_FixOnMixed(benchmark::State& state) {
  for (int i = 0; i < ruv::sim::kFixCount; ++i) benchmark::DoNotOptimize(ruv::sim::fix_on(static_cast<Fix>(i)));
  int i = 0;
  for (auto _ : state) {
    bool on = ruv::sim::fix_on(static_cast<Fix>(i));
    benchmark::DoNotOptimize(on);
    i = (i + 97) % ruv::sim::kFixCount;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FixOnMixed);

void BM_ReadOnceValueAfterFirstUse(benchmark::State& state) {
  benchmark::DoNotOptimize(ruv::sim::mail_slot());
  for (auto _ : state) {
    uint64_t slot = ruv::sim::mail_slot();
    benchmark::DoNotOptimize(slot);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadOnceValueAfterFirstUse);

}  // namespace
