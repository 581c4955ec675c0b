// The second game's roster creatures in a pool of the original size (1000): every slot filled with
// creatures of models 14, 15, 18 to 26 and 28 made by their constructors (model 22 as a lead with
// six segments), bucketed, awake, with one live seat among them; each iteration steps every
// creature once with the creature tick and advances the tick counters, as one world tick does.
// Items are creature ticks (ns each = 1e9 / items_per_second); "ticks_per_s" counts whole passes
// over the pool, to set against the 20,000 ticks/s goal of the whole world tick. The world is
// rebuilt every 512 passes so that deaths and corpses do not thin the pool out.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/multipart.hpp"

#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;

constexpr std::array<uint8_t, 12> kRosterBenchModels = {14, 15, 18, 19, 20, 21, 22, 23, 24, 25, 26, 28};
constexpr uint16_t kRosterBenchSeatId = 900;
constexpr int kRosterBenchRebuild = 512;

// Anywhere over cells 4..43 on both axes: the water square's corner, flat ground and the ridge's
// approach.
uint16_t roster_bench_coord(std::mt19937& rng) { return static_cast<uint16_t>(4 * 256 + rng() % (40 * 256)); }

World roster_bench_world() {
  std::mt19937 rng(41);
  World w = ruv::test::make_vn2_test_world({.pool_slots = 1000});
  ruv::test::place_test_vn2_seat(w, 0, kRosterBenchSeatId, 20 * 256, 20 * 256, ruv::test::kVn2TestGround * 32);
  for (size_t i = 0;; ++i) {
    const uint8_t model = kRosterBenchModels[i % kRosterBenchModels.size()];
    const uint16_t x = roster_bench_coord(rng), y = roster_bench_coord(rng);
    const int16_t z = static_cast<int16_t>(ruv::test::kVn2TestGround * 32);
    const std::optional<uint16_t> made = model == 22 ? spawn_vn2_mob_m22(w, x, y, z, 7) : spawn_vn2_mob(w, model, x, y, z);
    if (!made) {
      if (w.g.free.empty()) break;
      continue;  // a model whose constructor declined the spot (or a body that needs more room)
    }
    ruv::test::bucket_test_vn2_mob(w, *made);
    if (i > 100000) break;
  }
  for (Entity& e : w.g.ent)
    if (e.class64 == kClassCreature && e.f58 == 0) e.f58 = 1000;
  return w;
}

size_t roster_bench_pass(World& w, const TickContext& context) {
  size_t stepped = 0;
  const size_t n = w.g.ent.size();
  for (size_t i = 1; i < n; ++i) {
    const Entity& e = w.g.ent[i];
    if (e.class64 != kClassCreature || (e.flags & kEntHidden) != 0) continue;
    tick_vn2_mob(w, static_cast<uint16_t>(i), context);
    ++stepped;
  }
  for (Entity& e : w.g.ent)
    if (e.class64 == kClassCreature) e.f63 = static_cast<uint8_t>(e.f63 + 1);
  return stepped;
}

void BM_Vn2RosterCreatureTick(benchmark::State& state) {
  const World start = roster_bench_world();
  size_t creatures = 0;
  for (const Entity& e : start.g.ent) creatures += e.class64 == kClassCreature ? 1 : 0;
  World w = start;
  const TickContext context;
  int64_t stepped = 0;
  int passes = 0;
  for (auto _ : state) {
    if (passes++ == kRosterBenchRebuild) {
      state.PauseTiming();
      w = start;
      passes = 1;
      state.ResumeTiming();
    }
    stepped += static_cast<int64_t>(roster_bench_pass(w, context));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(stepped);
  state.counters["creatures"] = static_cast<double>(creatures);
  state.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Vn2RosterCreatureTick)->Unit(benchmark::kMicrosecond);

}  // namespace
