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
#include "sim/vn1/awake.hpp"
#include "sim/vn1/mobs.hpp"

#include "support/sim_world.hpp"
#include "inputs.hpp"

namespace {

using namespace ruv::sim;

// Builds the level that the benchmarks here start from: flat ground with height 2 and type 3 in
// every cell, and a pool of 1000 slots. Rings are filled in before the tables are moved into the
// world base. Each benchmark takes a fresh world, so one cannot disturb another.
World crowded_world() {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, 2);
  planes.type.assign(kPlaneBytes, 3);
  // Both planes copy the height plane, so they hold 2 everywhere, not the 3 of the type plane.
  planes.shading = planes.angle = planes.height;
  Chassis chassis = standard_chassis(GameId::vn1);
  chassis.pool_slots = 1000;
  BakedTables tables;
  tables.rings = ruv::test::chebyshev_rings();
  return new_world(GameId::vn1, new_world_base(std::move(planes), std::move(tables), 1, chassis, game_verbs(GameId::vn1)));
}

using ruv::bench::near_middle;

void BM_TickCreatures(benchmark::State& state) {
  World world = crowded_world();
  std::mt19937 rng(11);
  std::vector<uint16_t> creatures;
  static constexpr uint16_t kModels[] = {1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // A spawn that yields no slot is simply tried again with new draws, so the loop ends only once
  // 300 creatures stand. The fixed seed repeats the same draws on every run.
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
  // Counts creature ticks: one iteration is 300 items, while the reported time is for the whole
  // group.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(creatures.size()));
}
BENCHMARK(BM_TickCreatures)->Unit(benchmark::kMicrosecond);

// The creature share of a first-game tick: the awake pass and 300 creatures, kept awake by a seat
// in their midst and by three rival wizards, with the tick lists built as the tick head builds
// them. Their shots are swept away now and then, outside the timing.
void BM_AwakeCreatureTick(benchmark::State& state) {
  World world = crowded_world();
  std::mt19937 rng(17);
  const uint16_t vaskel = *alloc_thing_slot(world);
  world.g.ent[vaskel].class64 = kClassWizard;
  world.g.ent[vaskel].act_life = 10000;
  place_thing(world, vaskel, 0x8000, 0x8000, 64);
  // One slot number goes into all three seat 0 entries, so they name the same wizard.
  world.vn1_seat_vaskels[0] = world.g.vn1_pinned[0] = world.g.human_tag[0] = vaskel;
  std::vector<uint16_t> wizards = {vaskel};
  // Starts at 1 because index 0 belongs to the seat; the rivals fill entries 1 to 3.
  for (uint8_t k = 1; k < 4; ++k) {
    const uint16_t r = *alloc_thing_slot(world);
    world.g.ent[r].class64 = kClassWizard;
    world.g.ent[r].model65 = 1;
    world.g.ent[r].act_life = 10000;
    place_thing(world, r, near_middle(rng), near_middle(rng), 64);
    world.g.rival_ents[k] = r;
    wizards.push_back(r);
  }
  std::vector<uint16_t> creatures;
  static constexpr uint16_t kModels[] = {1, 2, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  while (creatures.size() < 300) {
    const uint16_t model = kModels[rng() % std::size(kModels)];
    const auto made = spawn_vn1_creature(world, model, near_middle(rng), near_middle(rng), 64);
    if (made) creatures.push_back(*made);
  }
  reset_mob_chains(world.g.mob_chains, 20);
  // Chains are picked by model65 and keep spawn order. They are built once, after the last spawn,
  // and are not rebuilt in the timed loop.
  for (const uint16_t c : creatures) world.g.mob_chains.chains[world.g.ent[c].model65].push_back(c);
  world.g.wiz_chain.ids = wizards;
  // The same point at which the seat's wizard was placed.
  const std::vector<std::pair<uint16_t, uint16_t>> wake = {{0x8000, 0x8000}};
  const TickContext context;
  int64_t ticks = 0;
  for (auto _ : state) {
    vn1_awake_pass(world, context, wake);
    for (const uint16_t c : creatures) {
      tick_vn1_creature(world, c, context);
      ++world.g.ent[c].f63;
    }
    benchmark::ClobberMemory();
    // Every 64th tick the whole pool is scanned and shots and effects are freed, so they do not
    // pile up over a long run. Wizards and creatures have other classes and keep their slots,
    // which the chains and the creatures list rely on.
    if (++ticks % 64 == 0) {
      state.PauseTiming();
      for (uint16_t s = 1; s < world.g.ent.size(); ++s)
        if (world.g.ent[s].class64 == kClassShot || world.g.ent[s].class64 == kClassEffect) free_thing_slot(world, s);
      world.g.sounds.clear();
      state.ResumeTiming();
    }
  }
  // Here an item is a whole tick, not one creature.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AwakeCreatureTick)->Unit(benchmark::kMicrosecond);

void BM_ScanShots(benchmark::State& state) {
  World world = crowded_world();
  std::mt19937 rng(13);
  std::vector<uint16_t> shots;
  // Fills the pool until allocation fails: the first 100 slots become shots, the rest creatures as
  // candidates.
  while (const auto slot = alloc_thing_slot(world)) {
    Entity& e = world.g.ent[*slot];
    // Read before the push below, so sizes 0 to 99 give exactly 100 shots.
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
