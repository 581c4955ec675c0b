// The second game's rival tick with casting: eight rivals holding every spell at level 2 on a pool
// of the original size (1000), their castles at the end of the pool (every castle lookup scans from
// slot 1), against the 50 us a tick has at 20,000 ticks per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "sim/engine/pool.hpp"
#include "sim/vn2/rivals.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;

World casting_vn2_rival_world() {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 1000});
  ruv::test::install_vn2_test_spells(w, ruv::test::default_vn2_test_spells());
  w.g.human_tag[0] = 999;
  w.seat_fallback[0] = SeatPoint{0x8000, 0x8000, 900};
  RivalConfigVn2 config;
  config.starting_spells.fill(true);
  config.starting_spell_levels.fill(2);
  config.aggression = 200;
  config.perception = 150;
  config.reflexes = 255;
  for (uint8_t wn = 0; wn < 8; ++wn)
    ruv::test::spawn_test_vn2_rival(w, wn, static_cast<uint8_t>(0x50 + 6 * wn), static_cast<uint8_t>(0x70 - 3 * wn),
                                    config);
  while (w.g.free.size() > 60) (void)ruv::test::spawn_test_thing(w, kClassEffect, 1, 0x1000, 0x1000, 0);
  for (RivalVn2& r : w.vn2_rivals) {
    r.book.level_reached.fill(2);
    r.purse = r.max_purse = 2000000;
    r.hate.fill(60000);
    w.g.ent[r.wizard].f140 = r.purse;  // the tick reads the purse from the wizard
    const Entity& wz = w.g.ent[r.wizard];
    const uint16_t c = *ruv::test::spawn_test_thing(w, kClassWizard, 2, static_cast<uint16_t>(wz.x + 2000), wz.y, 0);
    Entity& castle = w.g.ent[c];
    castle.id24 = r.wizard;
    castle.f70 = 4;
    castle.f26 = 2;
    castle.f140 = 50000;
    castle.f80 = castle.f82 = 600;
    castle.f84 = 2000;
    castle.max_life = castle.act_life = 1000;
  }
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (w.g.ent[i].class64 == kClassWizard) w.g.wiz_chain.ids.push_back(static_cast<uint16_t>(i));
  return w;
}

void BM_TickVn2RivalCasting(benchmark::State& state) {
  const World start = casting_vn2_rival_world();
  World w = start;
  // What the rivals cast: the shots and mana balls 64 ticks make.
  for (int tick = 0; tick < 64; ++tick)
    for (const RivalVn2& r : w.vn2_rivals) {
      tick_vn2_rival(w, r.wizard);
      ++w.g.ent[r.wizard].f63;
    }
  int64_t made = 0;
  for (size_t i = 1; i < w.g.ent.size(); ++i)
    if (start.g.ent[i].class64 == 0 && w.g.ent[i].class64 != 0) ++made;
  state.counters["made_in_64_ticks"] = static_cast<double>(made);
  w = start;
  int64_t ticks = 0;
  int step = 0;
  for (auto _ : state) {
    if (++step == 512) {
      state.PauseTiming();
      w = start;
      step = 0;
      state.ResumeTiming();
    }
    for (const RivalVn2& r : w.vn2_rivals) {
      tick_vn2_rival(w, r.wizard);
      ++w.g.ent[r.wizard].f63;
    }
    ++ticks;
  }
  state.SetItemsProcessed(ticks);
  state.counters["us_per_world_tick"] =
      benchmark::Counter(static_cast<double>(ticks) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickVn2RivalCasting)->Unit(benchmark::kMicrosecond);

}  // namespace
