// The first game's shot tick (200 fireballs in flight) and area mail (200 blasts posting) in a pool
// of the original size (1000) with 300 creatures around, against the 50 us a tick has at 20,000
// ticks per second. Items are shots stepped or blasts delivered: ns each = 1e9 / items_per_second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/shots.hpp"

#include "support/sim_world.hpp"
#include "inputs.hpp"

namespace {

using namespace ruv::sim;

using ruv::bench::near_middle;

// 300 creatures on the ground around the map's middle.
World crowded_world(std::mt19937& rng) {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, 2);
  planes.type.assign(kPlaneBytes, 3);
  planes.shading = planes.angle = planes.height;
  Chassis chassis = standard_chassis(GameId::vn1);
  chassis.pool_slots = 1000;
  BakedTables tables;
  tables.rings = ruv::test::chebyshev_rings();
  World world =
      new_world(GameId::vn1, new_world_base(std::move(planes), std::move(tables), 1, chassis, game_verbs(GameId::vn1)));
  static constexpr uint16_t kModels[] = {1, 2, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int made = 0; made < 300;)
    if (spawn_vn1_creature(world, kModels[rng() % std::size(kModels)], near_middle(rng), near_middle(rng), 64)) ++made;
  return world;
}

void BM_TickShots(benchmark::State& state) {
  std::mt19937 rng(5);
  World world = crowded_world(rng);
  std::vector<uint16_t> shots;
  for (int i = 0; i < 200; ++i) {
    // High above the creatures, flying for ever over the wrapping map: every tick scans and flies.
    const uint16_t s = *spawn_shot(world, 0, 0, near_middle(rng), near_middle(rng), 20000, 384, 0x7FFFFFFF, 7, 42);
    Entity& e = world.g.ent[s];
    e.f30 = static_cast<uint16_t>(rng() % 2048);
    e.f128 = 384;
    e.id24 = 900;
    e.f66 = e.f67 = 0xFF;
    e.flags |= 0x2;  // launched
    shots.push_back(s);
  }
  const TickContext context;
  for (auto _ : state) {
    for (const uint16_t s : shots) tick_vn1_shot(world, s, context);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(shots.size()));
}
BENCHMARK(BM_TickShots);

void BM_DeliverAreaMail(benchmark::State& state) {
  std::mt19937 rng(6);
  World world = crowded_world(rng);
  std::vector<uint16_t> blasts;
  for (int i = 0; i < 200; ++i) {
    const uint16_t b = *alloc_thing_slot(world);
    Entity& e = world.g.ent[b];
    e.class64 = kClassEffect;
    e.id24 = 900;
    e.f80 = e.f82 = e.f84 = 128;
    e.f66 = e.f67 = 0xFF;
    place_thing(world, b, near_middle(rng), near_middle(rng), 64);
    blasts.push_back(b);
  }
  const TickContext context;
  uint64_t written = 0;
  for (auto _ : state) {
    for (const uint16_t b : blasts) written += deliver_area_mail(world, b, 0, 1, &context, false, false);
  }
  benchmark::DoNotOptimize(written);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(blasts.size()));
}
BENCHMARK(BM_DeliverAreaMail);

}  // namespace
