// The first game's rival tick with planning on every call (skill 255: every tick is a think tick)
// for seven rivals on a pool of the original size (1000) populated with 300 creatures, a seat
// and castles; and the headless rival run (tests/support: make_test_rival_run_world) stepped
// through world_tick, against the 50 us a tick has at 20,000 ticks per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/session_world.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/spells.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;

World populated_rival_world() {
  World w = ruv::test::make_test_world({.game = GameId::vn1, .pool_slots = 1000, .ground = 2});
  ruv::test::install_test_model_table(w);
  w.g.assets.rings = ruv::test::chebyshev_rings();
  ruv::test::install_castle_shapes(w, {ruv::test::solid_test_shape(3, 3, 1), ruv::test::solid_test_shape(5, 5, 1)});
  std::mt19937 rng(5);
  auto near = [&] { return static_cast<uint16_t>(0x6000 + rng() % 0x4000); };
  static constexpr uint16_t kModels[] = {1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 16};
  for (int made = 0; made < 300;) {
    if (const auto c = spawn_vn1_creature(w, kModels[rng() % std::size(kModels)], near(), near(), 64)) {
      w.g.ent[*c].f140 = static_cast<int32_t>(rng() % 3000);
      ++made;
    }
  }
  ruv::test::add_test_vaskel(w, 0, 0x7000, 0x7000, 300);
  RivalConfigVn1 config;
  for (const uint8_t s : {0, 1, 2, 4, 14, 16}) config.spells[s] = 1;
  config.learnable.fill(1);
  config.temper = 200;
  config.accuracy = 150;
  config.skill = 255;
  for (uint8_t wn = 1; wn < 8; ++wn) {
    w.start_markers[wn] = StartMarker{1, static_cast<int16_t>(0x60 + 6 * wn), static_cast<int16_t>(0x70 - 3 * wn)};
    config.castle_level = wn % 2 == 0 ? 2 : 0;
    spawn_vn1_rival(w, wn, config);
  }
  ruv::test::rebuild_test_chains(w);
  return w;
}

void BM_TickVn1Rival(benchmark::State& state) {
  const World start = populated_rival_world();
  World w = start;
  int64_t rival_ticks = 0;
  int step = 0;
  for (auto _ : state) {
    if (++step == 512) {  // the rivals' shots are not stepped here: start over before they fill the pool
      state.PauseTiming();
      w = start;
      step = 0;
      state.ResumeTiming();
    }
    for (const RivalVn1& r : w.rivals) {
      tick_vn1_rival(w, r.wizard);
      ++w.g.ent[r.wizard].f63;
    }
    rival_ticks += static_cast<int64_t>(w.rivals.size());
  }
  state.SetItemsProcessed(rival_ticks);
  // Millions of rival ticks per second, inverted: microseconds per rival tick.
  state.counters["us_per_rival_tick"] = benchmark::Counter(static_cast<double>(rival_ticks) / 1e6,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickVn1Rival)->Unit(benchmark::kMicrosecond);

void BM_RivalRunTicks(benchmark::State& state) {
  const World start = ruv::test::make_test_rival_run_world();
  World w = start;
  SeatPose pose;
  const Entity& v = w.g.ent[w.vn1_seat_vaskels[0]];
  pose.x = v.x;
  pose.y = v.y;
  pose.z = v.z;
  std::vector<SeatTickEntry> entries(1);
  entries[0].drive.pose = &pose;
  int tick = 0;
  for (auto _ : state) {
    if (++tick == 5000) {
      state.PauseTiming();
      w = start;
      tick = 0;
      state.ResumeTiming();
    }
    world_tick(w, entries);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RivalRunTicks)->Unit(benchmark::kMicrosecond);

}  // namespace
