// The first game's creature tick (300 creatures) and shot hit scan (100 shots) in a pool of the
// original size (1000), against the 50 us a tick has at 20,000 ticks per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"

namespace {

using namespace ruv::sim;

// Ring k: the cells at Chebyshev distance k, row by row.
std::vector<std::vector<RingOffset>> rings() {
  std::vector<std::vector<RingOffset>> out(32);
  for (int k = 0; k < 32; ++k)
    for (int dy = -k; dy <= k; ++dy)
      for (int dx = -k; dx <= k; ++dx)
        if (std::max(std::abs(dx), std::abs(dy)) == k)
          out[static_cast<size_t>(k)].push_back({static_cast<int8_t>(dx), static_cast<int8_t>(dy)});
  return out;
}

World crowded_world() {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, 2);
  planes.type.assign(kPlaneBytes, 3);
  planes.shading = planes.angle = planes.height;
  Chassis chassis = standard_chassis(GameId::vn1);
  chassis.pool_slots = 1000;
  BakedTables tables;
  tables.rings = rings();
  return new_world(GameId::vn1, new_world_base(std::move(planes), std::move(tables), 1, chassis, game_verbs(GameId::vn1)));
}

// A point in the 32 x 32 cells around the map's middle.
uint16_t near_middle(std::mt19937& rng) { return static_cast<uint16_t>(0x7000 + rng() % 0x2000); }

void BM_TickCreatures(benchmark::State& state) {
  World world = crowded_world();
  std::mt19937 rng(11);
  std::vector<uint16_t> creatures;
  static constexpr uint16_t kModels[] = {1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  while (creatures.size() < 300) {
    const uint16_t model = kModels[rng() % std::size(kModels)];
    const auto made = spawn_vn1_creature(world, model, near_middle(rng), near_middle(rng), 64);
    if (made) creatures.push_back(*made);
  }
  const TickContext context;
  for (auto _ : state) {
    for (const uint16_t c : creatures) {
      tick_vn1_creature(world, c, context);
      ++world.g.ent[c].f63;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(creatures.size()));
}
BENCHMARK(BM_TickCreatures)->Unit(benchmark::kMicrosecond);

void BM_ScanShots(benchmark::State& state) {
  World world = crowded_world();
  std::mt19937 rng(13);
  std::vector<uint16_t> shots;
  while (const auto slot = alloc_thing_slot(world)) {
    Entity& e = world.g.ent[*slot];
    const bool shot = shots.size() < 100;
    e.class64 = shot ? kClassShot : kClassCreature;
    e.f80 = e.f82 = e.f84 = shot ? 200 : 64;
    if (shot) {
      e.flags &= ~kEntMail;
      e.f67 = 7;  // hits only model 7: every candidate is looked at, few match
      shots.push_back(*slot);
    }
    place_thing(world, *slot, near_middle(rng), near_middle(rng), 64);
  }
  const TickContext context;
  for (auto _ : state) {
    for (const uint16_t s : shots) benchmark::DoNotOptimize(scan_shot_hits(world, s, context));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(shots.size()));
}
BENCHMARK(BM_ScanShots)->Unit(benchmark::kMicrosecond);

}  // namespace
