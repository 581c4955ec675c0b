// The first game's effect tick over a pool of the original size (1000): 300 mana balls resting on
// the ground and an erupting volcano with its plume, bombs, fires, splashes and smoke puffs; each
// benchmark iteration is one tick of every live effect and the reaping of the finished ones. The
// volcano is kept erupting (its timer set back before the end). The counter us_per_tick is the
// time of one such tick in microseconds (printed with an "s" suffix by the library's formatting).
// A second benchmark ticks one second-game whirlwind in a pool of 1000 with a crowded eye.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "sim/vn1/volcano.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/whirlwind.hpp"

#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;

std::vector<std::vector<RingOffset>> effect_bench_rings() {
  std::vector<std::vector<RingOffset>> out = ruv::test::chebyshev_rings();
  // The walk of rings 0..0 leaves out the ring's last offset: a second entry lets the plume puff.
  out[0].push_back({0, 0});
  return out;
}

// Hills of height bytes 20..60 with a lake, 300 balls at rest in a 24 x 24 cell square, a volcano
// in its middle.
World effect_bench_world(uint16_t& volcano) {
  TerrainPlanes planes;
  planes.height.resize(kPlaneBytes);
  for (size_t i = 0; i < kPlaneBytes; ++i) planes.height[i] = static_cast<uint8_t>(40 + (i % 7) * 3 - (i / 256 % 5) * 4);
  planes.type.assign(kPlaneBytes, 3);
  for (int r = 130; r < 134; ++r)
    for (int c = 120; c < 126; ++c) planes.type[static_cast<size_t>(r * 256 + c)] = 0;
  planes.shading = planes.angle = planes.height;
  Chassis chassis = standard_chassis(GameId::vn1);
  chassis.pool_slots = 1000;
  BakedTables tables;
  tables.rings = effect_bench_rings();
  World world =
      new_world(GameId::vn1, new_world_base(std::move(planes), std::move(tables), 1, chassis, game_verbs(GameId::vn1)));
  std::mt19937 rng(7);
  for (int made = 0; made < 300; ++made) {
    const auto x = static_cast<uint16_t>((116 + made % 24) * 256 + 128 + rng() % 64);
    const auto y = static_cast<uint16_t>((116 + made / 24) * 256 + 128 + rng() % 64);
    const uint16_t b = *spawn_mana_ball(world, x, y, static_cast<int16_t>(terrain_height_at(world.g.t.height, x, y)));
    Entity& e = world.g.ent[b];
    e.f58 = 0;
    e.f46 = 0;
  }
  volcano = *alloc_thing_slot(world);
  Entity& v = world.g.ent[volcano];
  v.class64 = kClassEffect;
  v.model65 = 18;
  v.f70 = kVolcanoState;
  v.max_life = 10000;
  v.act_life = 10000;
  v.f44 = 200;
  v.flags &= ~kEntMail;
  v.id24 = 900;
  const uint16_t at = 128 * 256 + 128;
  place_thing(world, volcano, at, at, static_cast<int16_t>(terrain_height_at(world.g.t.height, at, at)));
  return world;
}

void effect_bench_tick(World& world, const TickContext& context) {
  auto& pool = world.g.ent;
  for (size_t i = 1; i < pool.size(); ++i)
    if (pool[i].class64 == kClassEffect && !entity_hidden(pool[i])) tick_vn1_effect(world, static_cast<uint16_t>(i), context);
  for (size_t i = 1; i < pool.size(); ++i)
    if (pool[i].class64 != kClassFree && entity_hidden(pool[i])) free_thing_slot(world, static_cast<uint16_t>(i));
}

void BM_TickVn1EffectsVolcano(benchmark::State& state) {
  uint16_t volcano = 0;
  World world = effect_bench_world(volcano);
  const TickContext context;
  // Warm up into a busy eruption: bombs, fires and puffs about.
  for (int i = 0; i < 60; ++i) effect_bench_tick(world, context);
  size_t live = 0;
  for (auto _ : state) {
    Entity& v = world.g.ent[volcano];
    if (v.f26 > 100) v.f26 = 20;
    effect_bench_tick(world, context);
  }
  for (const Entity& e : world.g.ent) live += e.class64 == kClassEffect ? 1 : 0;
  if (world.g.ent[volcano].class64 != kClassEffect || world.g.erupting != volcano) state.SkipWithError("the volcano ended");
  state.counters["effects_live"] = static_cast<double>(live);
  state.counters["us_per_tick"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickVn1EffectsVolcano)->Unit(benchmark::kMicrosecond);

}  // namespace

// A second-game whirlwind on the shared test ground with a crowded eye: 700 things it swirls
// (scenery, creatures and mana balls) packed within 2000 units of it, a third of them held, and
// a human seat in its ring. Each iteration is one tick of the head; the life is set back so that it
// never ends, and every 32 ticks (untimed) the crowd is put back where it started so that the eye
// stays crowded.
void BM_TickWhirlwindCrowdedEye(benchmark::State& state) {
  World world = ruv::test::make_vn2_test_world({.pool_slots = 1000});
  const uint16_t at = 128 * 256;
  const auto ground = static_cast<int16_t>(terrain_height_at(world.g.t.height, at, at));
  const uint16_t head = *spawn_whirlwind(world, at, at, ground);
  ruv::test::add_test_vaskel(world, 0, at + 900, at, ground);
  std::mt19937 rng(11);
  struct Start {
    uint16_t slot, x, y;
    uint32_t flags;
  };
  std::vector<Start> crowd;
  const uint8_t kinds[][2] = {{kClassScenery, 7}, {kClassCreature, 3}, {kClassEffect, 39}};
  for (int made = 0; made < 700; ++made) {
    const auto x = static_cast<uint16_t>(at + static_cast<int>(rng() % 4000) - 2000);
    const auto y = static_cast<uint16_t>(at + static_cast<int>(rng() % 4000) - 2000);
    const auto& k = kinds[made % 3];
    const auto slot = ruv::test::spawn_test_thing(world, k[0], k[1], x, y, ground);
    if (!slot) break;
    if (made % 3 == 0) world.g.ent[*slot].flags |= kEntWhirlHeld;
    crowd.push_back({*slot, x, y, world.g.ent[*slot].flags});
  }
  const TickContext context;
  size_t n = 0;
  for (auto _ : state) {
    if (++n % 32 == 0) {
      state.PauseTiming();
      for (const Start& c : crowd) {
        move_thing(world, c.slot, c.x, c.y, ground);
        world.g.ent[c.slot].flags = c.flags;
      }
      world.g.vn2_cast_xp.clear();
      world.g.sounds.clear();
      state.ResumeTiming();
    }
    world.g.ent[head].act_life = 400;
    tick_whirlwind(world, head, context);
  }
  state.counters["things"] = static_cast<double>(crowd.size());
  state.counters["us_per_tick"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickWhirlwindCrowdedEye)->Unit(benchmark::kMicrosecond);
