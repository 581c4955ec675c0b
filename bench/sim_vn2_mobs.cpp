// The second game's awake pass and creature tick: 300 creatures of models 0 to 3 (20 of them with
// the 16-segment tails of models 0 and 3) in a pool of the original size (1000), one seat in
// their midst, against the 50 us a tick has at 20,000 ticks per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn2/mobs.hpp"

#include "support/sim_world.hpp"
#include "inputs.hpp"

namespace {

using namespace ruv::sim;

World vn2_crowded_world() {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, 20);
  planes.type.assign(kPlaneBytes, 2);
  planes.angle.assign(kPlaneBytes, 2);
  planes.shading = planes.height;
  Chassis chassis = standard_chassis(GameId::vn2);
  chassis.pool_slots = 1000;
  BakedTables tables;
  tables.rings = ruv::test::chebyshev_rings();
  tables.vn2_sprite_sizes.assign(347, SpriteExtent{128, 256});
  World world =
      new_world(GameId::vn2, new_world_base(std::move(planes), std::move(tables), 1, chassis, game_verbs(GameId::vn2)));
  world.g.human_tag[0] = 2000;
  world.g.seat_view[0].x = world.g.seat_view[0].y = 0x8000;
  world.g.mob_chains.chains.resize(29);
  world.g.mob_chains.cursors.resize(29, kUnlimitedCursor);
  return world;
}

using ruv::bench::near_middle;

void BM_AwakePassAndTick(benchmark::State& state) {
  World world = vn2_crowded_world();
  std::mt19937 rng(17);
  std::vector<uint16_t> creatures;
  while (creatures.size() < 300) {
    auto model = static_cast<uint8_t>(rng() % 4);
    if (creatures.size() >= 20 && (model == 0 || model == 3)) model = static_cast<uint8_t>(model == 0 ? 1 : 2);
    const auto made = spawn_vn2_mob(world, model, near_middle(rng), near_middle(rng), 640);
    if (!made) break;
    creatures.push_back(*made);
    world.g.mob_chains.chains[model].push_back(*made);
  }
  const TickContext context;
  const std::vector<std::pair<uint16_t, uint16_t>> seats = {{0x8000, 0x8000}};
  int64_t steps = 0;
  for (auto _ : state) {
    vn2_awake_pass(world, context, seats);
    for (size_t i = 1; i < world.g.ent.size(); ++i) {
      Entity& e = world.g.ent[i];
      if (e.class64 != kClassCreature) continue;
      // Revive the dead so that the crowd stays the same size.
      if (e.f70 != 232 && ((e.flags & kEntHidden) != 0 || e.act_life < 0)) {
        e.flags &= ~kEntHidden;
        e.act_life = 100;
        e.f70 = static_cast<uint8_t>(e.model65 * 8 + 1);
      }
      tick_vn2_mob(world, static_cast<uint16_t>(i), context);
      ++world.g.ent[i].f63;  // the tick counter comes round, so the think-tick work takes its share
      ++steps;
    }
    world.g.sounds.clear();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(steps);
  state.counters["creatures"] = static_cast<double>(creatures.size());
}
BENCHMARK(BM_AwakePassAndTick)->Unit(benchmark::kMicrosecond);

}  // namespace
