// The second game's homing shots in a full pool of the original size (1000): select_aim_target of
// a fireball with every chain filled (wizard chain, 29 creature chains, worm segments, balls), and
// one flight step of a homing fireball (with the move back to its start that each iteration adds). Items are searches or steps: ns each = 1e9 / items_per_second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn2/aim.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/shot_flight.hpp"

#include "support/sim_world.hpp"

namespace {

using namespace ruv::sim;

constexpr uint16_t kAimBenchMiddle = 0x8000;
constexpr int16_t kAimBenchGround = ruv::test::kVn2TestGround * 32;

uint16_t aim_bench_near(std::mt19937& rng) { return static_cast<uint16_t>(kAimBenchMiddle - 0x1400 + rng() % 0x2800); }

// Every slot taken: 60 wizard-side entities, 20 balls, worms of 10 segments in chain 22, and
// creatures spread over the other chains.
World full_aim_world(std::mt19937& rng) {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 1000});
  for (int i = 0; i < 60; ++i) {
    const auto e = ruv::test::spawn_test_thing(w, kClassWizard, 1, aim_bench_near(rng), aim_bench_near(rng), kAimBenchGround);
    thing(w.g, *e).id24 = *e;
    w.g.wiz_chain.ids.push_back(*e);
  }
  for (int i = 0; i < 20; ++i) {
    const auto e = ruv::test::spawn_test_thing(w, kClassEffect, 39, aim_bench_near(rng), aim_bench_near(rng), kAimBenchGround);
    thing(w.g, *e).f58 = 1;
    w.g.ball_chain.ids.push_back(*e);
  }
  for (int worm = 0; worm < 20; ++worm) {
    const auto head = ruv::test::place_test_vn2_mob(w, 22, 60, aim_bench_near(rng), aim_bench_near(rng), kAimBenchGround);
    thing(w.g, *head).f58 = 1;
    ruv::test::bucket_test_vn2_mob(w, *head);
    uint16_t last = *head;
    for (int s = 0; s < 10; ++s) {
      const auto seg = ruv::test::place_test_vn2_mob(w, 22, 60, aim_bench_near(rng), aim_bench_near(rng), kAimBenchGround);
      thing(w.g, last).f54 = *seg;
      last = *seg;
    }
  }
  for (uint8_t model = 0;; model = static_cast<uint8_t>((model + 1) % 29)) {
    if (model == 22) continue;
    const auto m = ruv::test::place_test_vn2_mob(w, model, 60, aim_bench_near(rng), aim_bench_near(rng), kAimBenchGround);
    if (!m) break;
    thing(w.g, *m).f58 = 1;
    thing(w.g, *m).id24 = *m;
    ruv::test::bucket_test_vn2_mob(w, *m);
  }
  return w;
}

void BM_Vn2SelectAimTarget(benchmark::State& state) {
  std::mt19937 rng(11);
  const World world = full_aim_world(rng);
  std::vector<AimQuery> queries;
  for (int i = 0; i < 64; ++i)
    queries.push_back({4096, 8064, aim_bench_near(rng), aim_bench_near(rng), kAimBenchGround,
                       static_cast<uint16_t>(rng() % 2048), 0, 900, static_cast<uint8_t>(i % 2 == 0 ? 0 : 9)});
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const AimPick pick = select_aim_target(world, queries[i++ % queries.size()], {});
    found += pick.found ? 1 : 0;
    benchmark::DoNotOptimize(pick);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Vn2SelectAimTarget);

void BM_Vn2HomingFireballStep(benchmark::State& state) {
  World w = ruv::test::make_vn2_test_world({.pool_slots = 1000});
  const auto target = ruv::test::place_test_vn2_mob(w, 1, 60, kAimBenchMiddle + 4000, kAimBenchMiddle + 1500, kAimBenchGround);
  const uint16_t shot = *spawn_vn2_shot(w, 28, kAimBenchMiddle, kAimBenchMiddle, kAimBenchGround + 300);
  Entity& s = thing(w.g, shot);
  s.id24 = 900;
  s.f146 = *target;
  const Entity start = s;
  const TickContext context;
  for (auto _ : state) {
    step_vn2_projectile(w, shot, context);
    move_thing(w, shot, start.x, start.y, start.z);
    Entity& e = thing(w.g, shot);
    e.f30 = start.f30;
    e.f32 = start.f32;
    e.act_life = start.act_life;
    e.flags = (e.flags & ~kEntHidden);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Vn2HomingFireballStep);

}  // namespace
