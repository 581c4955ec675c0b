// The world tick on a synthetic level: scenery, castles and rivals, creatures, shots, effects and
// switches around one seat with a vaskel, in both games, with the original pool size (1000) and
// the default enhanced size (20000), and with the rest of the pool filled with shots. Items = ticks.
// BM_SoakTick: the session tick of each populated soak level (tests/support/soak_levels.hpp) at the
// same two pool sizes, over runs of the soak's 10,000 ticks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/session_world.hpp"
#include "sim/vn2/proj.hpp"
#include "support/sim_world.hpp"
#include "support/soak_levels.hpp"

namespace {

using namespace ruv::sim;

World tick_world(GameId game, uint64_t slots) {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, 10);
  planes.type.assign(kPlaneBytes, 0);
  planes.shading = planes.angle = planes.type;
  Chassis chassis = standard_chassis(game);
  chassis.pool_slots = slots;
  EngineGlobals g = new_world_base(std::move(planes), {}, 1, chassis, game_verbs(game));
  g.recycle_rebuild = is_vn2(game);  // as a built level: a full pool looks for things to take over
  World w = new_world(game, std::move(g));
  w.g.assets.rings = ruv::test::chebyshev_rings();  // the search grid of the hit and area scans
  // The seat's vaskel.
  const uint16_t v = *alloc_thing_slot(w);
  Entity& vaskel = w.g.ent[v];
  vaskel.class64 = kClassWizard;
  vaskel.act_life = 10000;
  vaskel.f136 = vaskel.f140 = 1000;
  place_thing(w, v, 0x8000, 0x8000, 1000);
  (is_vn2(game) ? w.vn2_seat_vaskels : w.vn1_seat_vaskels)[0] = v;
  (is_vn2(game) ? w.g.vn2_pinned : w.g.vn1_pinned)[0] = v;
  w.g.human_tag[0] = v;
  // 300 things of the walk's common classes, spread over the map.
  std::mt19937 rng(21);
  static constexpr uint8_t kClasses[] = {kClassScenery, kClassWizard, kClassCreature, kClassShot, kClassEffect,
                                         kClassSwitch};
  for (int i = 0; i < 300; ++i) {
    const auto slot = alloc_thing_slot(w);
    if (!slot) break;
    Entity& e = w.g.ent[*slot];
    e.class64 = kClasses[i % std::size(kClasses)];
    e.model65 = static_cast<uint8_t>(e.class64 == kClassWizard ? 2 + i % 2 : 1 + rng() % 8);
    e.f70 = static_cast<uint8_t>(e.class64 == kClassSwitch ? 5 + rng() % 3 : 0);
    e.act_life = 1000;
    const auto x = static_cast<uint16_t>(rng());
    const auto y = static_cast<uint16_t>(rng());
    place_thing(w, *slot, x, y, 400);
  }
  return w;
}

// Fills every free slot with long-lived shots in level flight above the ground, of the kinds
// that step, trail and strike: a busy battle whose spawns find the pool full.
void fill_pool_with_shots(World& w) {
  std::mt19937 rng(62);
  static constexpr uint8_t kVn2Kinds[] = {0, 2, 3, 4, 5, 7, 8, 9, 17, 22};
  static constexpr uint8_t kVn1States[] = {0, 3, 15};  // no bolts: one walks its whole life in a tick
  for (size_t i = 0;; ++i) {
    const auto x = static_cast<uint16_t>(rng()), y = static_cast<uint16_t>(rng());
    std::optional<uint16_t> slot;
    if (is_vn2(w.game)) {
      slot = spawn_vn2_shot(w, kVn2Kinds[i % std::size(kVn2Kinds)], x, y, 600);
    } else if ((slot = alloc_thing_slot(w))) {
      Entity& e = w.g.ent[*slot];
      e.class64 = kClassShot;
      e.f70 = kVn1States[i % std::size(kVn1States)];
      e.model65 = e.f70;
      e.f126 = e.f128 = 384;
      place_thing(w, *slot, x, y, 600);
    }
    if (!slot) break;
    Entity& e = w.g.ent[*slot];
    e.f30 = static_cast<uint16_t>(rng() & 2047);
    e.f32 = 0;
    e.max_life = 100000;
    e.act_life = 100000;
  }
}

void BM_WorldTick(benchmark::State& state) {
  const GameId game = state.range(0) == 0 ? GameId::vn1 : GameId::vn2;
  World w = tick_world(game, static_cast<uint64_t>(state.range(1)));
  if (state.range(2) != 0) fill_pool_with_shots(w);
  SeatPose pose;
  pose.x = pose.y = 0x8000;
  pose.z = 1000;
  ControllerRow row;
  uint8_t flag = 0;
  SeatTickEntry entry;
  entry.drive.pose = &pose;
  entry.drive.controller_row = is_vn2(game) ? &row : nullptr;
  entry.drive.flag_cell = &flag;
  entry.drive.controls.forward = true;
  entry.drive.controls.stick_x = 20;
  for (auto _ : state) world_tick(w, std::span<SeatTickEntry>(&entry, 1));
  state.SetItemsProcessed(state.iterations());
  state.counters["live"] = static_cast<double>(
      std::count_if(w.g.ent.begin(), w.g.ent.end(), [](const Entity& e) { return e.class64 != kClassFree; }));
  state.counters["failed_allocs"] = benchmark::Counter(w.g.exhausted, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WorldTick)->ArgNames({"vn2", "pool", "full"})->ArgsProduct({{0, 1}, {1000, 20000}, {0, 1}});

constexpr uint64_t kSoakRunTicks = 10000;

void BM_SoakTick(benchmark::State& state) {
  const std::string_view level = ruv::test::soak_level_names()[static_cast<size_t>(state.range(0))];
  state.SetLabel(std::string(level));
  const auto pool = static_cast<uint64_t>(state.range(1));
  SimSession s = ruv::test::soak_level_session(level, pool);
  uint64_t tick = 0;
  for (auto _ : state) {
    // The soak run's length: a longer run would measure a level that has aged past it.
    if (tick == kSoakRunTicks) {
      state.PauseTiming();
      s = ruv::test::soak_level_session(level, pool);
      tick = 0;
      state.ResumeTiming();
    }
    session_step_single(s, ruv::test::soak_input(level, ++tick));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoakTick)->ArgNames({"level", "pool"})->ArgsProduct({{0, 1, 2, 3, 4}, {1000, 20000}});

}  // namespace
