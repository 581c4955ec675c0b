// The second game's multi-part creature and bolt: one tick of a model 27 creature (the body and its
// 50 heads and neck segments) and one lightning bolt (its dry run and nodes), against the 50 us a
// tick has at 20,000 ticks per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn2/mobs_shots.hpp"
#include "sim/vn2/multipart.hpp"
#include "sim/vn2/proj.hpp"

namespace {

using namespace ruv::sim;

World multipart_world() {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, 20);
  planes.type.assign(kPlaneBytes, 2);
  planes.angle.assign(kPlaneBytes, 2);
  planes.shading = planes.height;
  Chassis chassis = standard_chassis(GameId::vn2);
  chassis.pool_slots = 1000;
  BakedTables tables;
  tables.vn2_sprite_sizes.assign(347, SpriteExtent{128, 256});
  World world =
      new_world(GameId::vn2, new_world_base(std::move(planes), std::move(tables), 1, chassis, game_verbs(GameId::vn2)));
  world.g.human_tag[0] = 2000;
  world.g.seat_view[0].x = world.g.seat_view[0].y = 0x8000;
  return world;
}

void BM_M27CreatureTick(benchmark::State& state) {
  World world = multipart_world();
  const uint16_t body = *spawn_vn2_mob_m27(world, 0x8000, 0x8000, 640);
  thing(world.g, body).f126 = 0;  // it walks on the spot: every tick does the same work
  const TickContext context{};
  for (auto _ : state) {
    tick_m27_body(world, body, context);
    benchmark::DoNotOptimize(world.g.ent[body]);
  }
}
BENCHMARK(BM_M27CreatureTick);

void BM_LightningBolt(benchmark::State& state) {
  World world = multipart_world();
  const TickContext context{};
  for (auto _ : state) {
    const uint16_t head = *spawn_shot_kind9(world, 0x8000, 0x8000, 2000);
    tick_vn2_projectile_mobs(world, head, context);
    benchmark::DoNotOptimize(world.g.bolt_fx);
    state.PauseTiming();
    for (size_t i = 1; i < world.g.ent.size(); ++i)
      if (world.g.ent[i].class64 == kClassShot) free_thing_slot(world, static_cast<uint16_t>(i));
    world.g.bolt_fx.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LightningBolt);

}  // namespace
