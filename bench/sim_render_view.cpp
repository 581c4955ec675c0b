// The per-frame reads of the application: the render view and the audio cues, on a populated
// second-game level with pools of the original size (1000) and the default enhanced size (20000).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "sim/engine/audio_cues.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/world.hpp"

namespace {

using namespace ruv::sim;

// Three quarters of the pool filled with linked entities of drawn and undrawn classes spread over
// a 64 x 64 cell patch, so cells hold several entities each.
World populated_world(uint64_t slots) {
  TerrainPlanes planes;
  planes.height.assign(kPlaneBytes, 0);
  planes.type = planes.shading = planes.angle = planes.ceiling = planes.height;
  Chassis chassis = standard_chassis(GameId::vn2);
  chassis.pool_slots = slots;
  World world = new_world(GameId::vn2, new_world_base(std::move(planes), {}, 1, chassis, game_verbs(GameId::vn2)));
  std::mt19937 rng(5);
  static constexpr uint8_t kClasses[] = {kClassScenery, kClassCreature, kClassShot, kClassEffect, kClassSwitch,
                                         kClassVn2Cave, kClassVn2Token};
  for (uint64_t n = 0; n < slots * 3 / 4; ++n) {
    const auto slot = alloc_thing_slot(world);
    if (!slot) break;
    Entity& e = world.g.ent[*slot];
    e.class64 = kClasses[rng() % std::size(kClasses)];
    e.model65 = static_cast<uint8_t>(rng() % 80);
    e.f70 = static_cast<uint8_t>(rng() % 240);
    e.max_life = rng() % 200;
    e.act_life = static_cast<int32_t>(rng() % 200);
    e.f52 = static_cast<uint16_t>(rng() % slots);
    place_thing(world, *slot, static_cast<uint16_t>(0x4000 + rng() % 0x4000),
                static_cast<uint16_t>(0x4000 + rng() % 0x4000), 0);
  }
  return world;
}

void BM_ExtractRenderView(benchmark::State& state) {
  const World world = populated_world(static_cast<uint64_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(extract_render_view(world, 0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtractRenderView)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// One frame's take after a tick's worth of requests (one per 16 entities).
void BM_TakeAudioCues(benchmark::State& state) {
  World world = populated_world(static_cast<uint64_t>(state.range(0)));
  const auto requests = static_cast<uint16_t>(state.range(0) / 16);
  for (auto _ : state) {
    state.PauseTiming();
    for (uint16_t i = 1; i <= requests; ++i) request_sound_at_thing(world, 3, static_cast<uint16_t>(i * 12));
    state.ResumeTiming();
    benchmark::DoNotOptimize(take_audio_cues(world, 0, 0x6000, 0x6000, 0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TakeAudioCues)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
