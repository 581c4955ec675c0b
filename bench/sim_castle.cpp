// The castle growth painter's heaviest tick at tier 7 (every footprint row 1..7 walked, types
// painted, a 17 x 17 footprint stepped), against the 50 us a tick has at 20,000 ticks per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/engine/pool.hpp"
#include "sim/vn2/castle.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;

void BM_CastlePainterTier7Tick(benchmark::State& state) {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 1000});
  ruv::test::install_vn2_test_castles(w);
  const uint16_t castle = *ruv::test::spawn_test_thing(w, kClassWizard, 2, 128 * 256, 128 * 256, 640);
  const auto painter = spawn_castle_painter(w, uint64_t{128 * 256} | uint64_t{128 * 256} << 16 | uint64_t{640} << 32, 7);
  Entity& p = w.g.ent[*painter];
  p.id24 = castle;
  p.f59 = 0;
  p.flags |= kPainterCrush | 0x2;
  for (auto _ : state) {
    p.f26 = 8;  // the step with divisor 7 paints the types too
    benchmark::DoNotOptimize(paint_castle_growth(w, *painter, false));
  }
}
BENCHMARK(BM_CastlePainterTier7Tick)->Unit(benchmark::kMicrosecond);

}  // namespace
