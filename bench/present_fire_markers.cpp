// The enhanced fire of a busy frame (20 blasts at every stage and 50 fireballs), and the overhead
// map's dots and stamps over a pool of 20000 views.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "present/fire.hpp"
#include "present/map_markers.hpp"

namespace {

using namespace ruv::present;

// Times two per-frame jobs: making fire particles from blasts and moving fireballs, and building
// the map's dots and stamps from a large pool of views. The fire scene and the pool are built once
// before their loops. Only the fire benchmark changes an input between iterations, its time; the
// map benchmark repeats the same call for the game chosen by its argument.
struct FireScene {
  std::vector<FireEmitter> emitters;
  std::vector<ThingView> previous, current;
  // Parentheses matter here: they make 65,536 entries of value 8, where braces would list two
  // elements.
  std::vector<uint8_t> plane = std::vector<uint8_t>(65536, 8);
};

FireScene fire_scene() {
  FireScene s;
  for (int i = 0; i < 20; ++i)
    s.emitters.push_back({i, 10.0f + 11.0f * static_cast<float>(i), 50.0f, 1.0f, static_cast<float>(i % 12),
                          i % 3 == 0 ? 25.0f : 7.0f, static_cast<uint16_t>(100 + i)});
  for (int i = 0; i < 50; ++i) {
    ThingView v;
    v.index = static_cast<uint16_t>(500 + i);
    v.slot_generation = 1;
    v.class64 = 9;
    v.model65 = 0;
    v.x = 5.0f * static_cast<float>(i);
    v.y = 150.0f;
    v.z = 3.0f;
    // The view is stored before x moves and again after it, so both lists hold the same index and
    // generation 0.4 apart, as one fireball seen in two successive states.
    s.previous.push_back(v);
    v.x += 0.4f;
    s.current.push_back(v);
  }
  return s;
}

void BM_FireFrame(benchmark::State& state) {
  const FireScene s = fire_scene();
  size_t count = 0;
  float t = 0;
  for (auto _ : state) {
    const std::vector<ruv::render::FireParticle> particles =
        frame_fire_particles(s.emitters, s.previous, s.current, s.plane, 0.5f, t, 6);
    count = particles.size();
    // Advances about one frame at 60 per second, so iterations don't all compute the same instant.
    t += 0.016f;
    benchmark::DoNotOptimize(particles.data());
  }
  state.counters["particles"] = static_cast<double>(count);
}
BENCHMARK(BM_FireFrame)->Unit(benchmark::kMicrosecond);

void BM_MapDotsAndStamps(benchmark::State& state) {
  std::mt19937 rng(5);
  std::vector<ThingView> views(20000);
  for (size_t i = 0; i < views.size(); ++i) {
    ThingView& v = views[i];
    // Indices run from 1 to 20,000, leaving 0 unused.
    v.index = static_cast<uint16_t>(i + 1);
    // Positions fall between 0 and 255.99 in steps of 0.01.
    v.x = static_cast<float>(rng() % 25600) / 100.0f;
    v.y = static_cast<float>(rng() % 25600) / 100.0f;
    v.class64 = static_cast<uint8_t>(rng() % 16);
    v.model65 = static_cast<uint8_t>(rng() % 90);
    v.type86 = static_cast<uint16_t>(rng() % 347);
    v.has_wizard = static_cast<uint8_t>(rng() % 2);
    v.wizard_number = static_cast<uint8_t>(rng() % 8);
  }
  std::vector<uint8_t> palette(768);
  // 256 colours of three bytes; the cast wraps, so entry 37 is 259 - 256 = 3.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
  MapIconSet icons;
  for (auto& c : icons.castles) c = ruv::render::MapStamp{};
  // Assigns keys 0, 3, ... 345, about a third of the range type86 is drawn from above.
  for (uint16_t key = 0; key < 347; key += 3) icons.jars[key] = {}, icons.scenery[key] = {};
  icons.spells.assign(26, ruv::render::MapStamp{});
  const bool vn2 = state.range(0) != 0;
  const ruv::sim::GameId game = vn2 ? ruv::sim::GameId::vn2 : ruv::sim::GameId::vn1;
  size_t dots = 0, stamps = 0;
  for (auto _ : state) {
    const auto d = build_map_dots(game, views, {palette, std::nullopt}, {true, 1, 7}, {});
    const auto s = build_map_stamps(game, views, icons, {true, false, true});
    dots = d.size();
    stamps = s.size();
    benchmark::DoNotOptimize(d.data());
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["dots"] = static_cast<double>(dots);
  state.counters["stamps"] = static_cast<double>(stamps);
}
BENCHMARK(BM_MapDotsAndStamps)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
