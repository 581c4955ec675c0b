// The per-frame HUD queries on a populated pool of 20000: the objective markers, the seat status,
// the spell panel, the item markers and switch views, and the census text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "sim/engine/pool.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/world.hpp"

namespace {

using namespace ruv::sim;

// A second-game world whose pool is full of a spread of classes, models and states, with a seat
// castle, balloons and a current kind-7 objective.
World hud_world() {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, 0);
  planes.type = planes.shading = planes.angle = planes.height;
  Chassis chassis = standard_chassis(GameId::vn2);
  chassis.pool_slots = 20000;
  World world = new_world(GameId::vn2, new_world_base(std::move(planes), {}, 1, chassis, game_verbs(GameId::vn2)));
  world.g.human_tag[0] = 1;
  std::mt19937 rng(5);
  static constexpr uint8_t kClasses[] = {kClassScenery, kClassWizard, kClassCreature, kClassShot, kClassEffect,
                                         kClassSwitch, kClassVn2Token};
  while (const auto slot = alloc_thing_slot(world)) {
    Entity& e = world.g.ent[*slot];
    e.class64 = kClasses[rng() % std::size(kClasses)];
    e.model65 = static_cast<uint8_t>(rng() % 48);
    e.f70 = static_cast<uint8_t>(rng() % 8);
    e.id24 = static_cast<uint16_t>(rng() % 4);
    e.x = static_cast<uint16_t>(rng());
    e.y = static_cast<uint16_t>(rng());
    e.max_life = 100;
    e.act_life = 50;
  }
  world.g.ent[2] = world.g.ent[1];
  world.g.ent[2].class64 = kClassWizard;
  world.g.ent[2].model65 = 2;
  world.g.ent[2].f26 = 6;
  world.g.castle_reg[0] = 2;
  ObjectiveRow row;
  row.kind = 7;
  row.value = 4;
  row.state = 1;
  world.objectives = {row};
  for (uint16_t key = 0; key < 64; ++key) {
    LevelTableRow r;
    r.class_ = kClassCreature;
    r.model = static_cast<uint16_t>(key % 16);
    r.dis_id = key;
    world.table.push_back(r);
  }
  return world;
}

void BM_HudFrame(benchmark::State& state) {
  const World world = hud_world();
  for (auto _ : state) {
    benchmark::DoNotOptimize(hud_objective_markers(world, 0));
    benchmark::DoNotOptimize(hud_seat_status(world, 0));
    benchmark::DoNotOptimize(hud_spell_panel(world, 0));
    benchmark::DoNotOptimize(mana_percent(world, 0));
    benchmark::DoNotOptimize(seat_flash_level(world, 0));
    benchmark::DoNotOptimize(hud_level_item_markers(world));
    benchmark::DoNotOptimize(list_things_for_hud(world));
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_HudFrame)->Unit(benchmark::kMicrosecond);

void BM_CountThingsByState(benchmark::State& state) {
  const World world = hud_world();
  for (auto _ : state) benchmark::DoNotOptimize(count_things_by_state(world, kClassCreature, 4));
}
BENCHMARK(BM_CountThingsByState)->Unit(benchmark::kMicrosecond);

}  // namespace
