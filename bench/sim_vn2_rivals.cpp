// The second game's rival tick with the goal machine on every call (trait_pace 255: every tick is
// a think tick) for seven rivals on a pool of the original size (1000) with 300 creatures in their
// model buckets, mana balls, a seat and castles, against the 50 us a tick has at 20,000 ticks per
// second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "sim/engine/pool.hpp"
#include "sim/vn2/rivals.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;

World populated_vn2_rival_world() {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 1000});
  ruv::test::install_vn2_test_castles(w);
  std::mt19937 rng(7);
  auto near = [&] { return static_cast<uint16_t>(0x5000 + rng() % 0x6000); };
  static constexpr uint8_t kModels[] = {1, 2, 4, 16, 19, 22, 25};
  for (int made = 0; made < 300; ++made) {
    const auto c = ruv::test::place_test_vn2_mob(w, kModels[rng() % std::size(kModels)], 70, near(), near(), 800);
    w.g.ent[*c].f140 = static_cast<int32_t>(rng() % 3);
    ruv::test::bucket_test_vn2_mob(w, *c);
  }
  for (int made = 0; made < 40; ++made) {
    const uint16_t ball = *ruv::test::spawn_test_thing(w, kClassEffect, made % 5 == 0 ? 57 : 39, near(), near(), 900);
    w.g.ball_chain.ids.push_back(ball);
  }
  w.g.human_tag[0] = 999;
  w.seat_fallback[0] = SeatPoint{0x8000, 0x8000, 900};
  RivalConfigVn2 config;
  for (const uint8_t s : {kSpellFireball, kSpellPossess, kSpellCastle, kSpellMorph, kSpellHeal}) config.starting_spells[s] = true;
  config.aggression = 200;
  config.perception = 150;
  config.reflexes = 255;
  for (uint8_t wn = 1; wn < 8; ++wn) {
    config.start_castle = wn % 2 == 0 ? 2 : 0;
    ruv::test::spawn_test_vn2_rival(w, wn, static_cast<uint8_t>(0x50 + 6 * wn), static_cast<uint8_t>(0x70 - 3 * wn),
                                    config);
  }
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == kClassWizard) w.g.wiz_chain.ids.push_back(static_cast<uint16_t>(i));
  for (RivalVn2& r : w.vn2_rivals) r.hate.fill(60000);
  return w;
}

void BM_TickVn2Rival(benchmark::State& state) {
  const World start = populated_vn2_rival_world();
  World w = start;
  int64_t rival_ticks = 0;
  int step = 0;
  for (auto _ : state) {
    if (++step == 2048) {
      state.PauseTiming();
      w = start;
      step = 0;
      state.ResumeTiming();
    }
    for (const RivalVn2& r : w.vn2_rivals) {
      tick_vn2_rival(w, r.wizard);
      ++w.g.ent[r.wizard].f63;
    }
    rival_ticks += static_cast<int64_t>(w.vn2_rivals.size());
  }
  state.SetItemsProcessed(rival_ticks);
  state.counters["us_per_rival_tick"] = benchmark::Counter(static_cast<double>(rival_ticks) / 1e6,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickVn2Rival)->Unit(benchmark::kMicrosecond);

}  // namespace
