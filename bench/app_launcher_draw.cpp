// The launcher screen's frame: drawing the whole image anew (a resize, a focus or hover change,
// the bake clock's second) and the cached frame that only compares the key.
#include <benchmark/benchmark.h>

#include "app/screens/launcher_draw.hpp"

namespace {

using namespace ruv::app;

LauncherScreen launcher_for_bench() {
  LauncherScreen l;
  l.font = load_launcher_font();
  l.check.available = {true, false, true};
  l.selection = 0;
  LauncherArt art;
  art.width = 320;
  art.height = 200;
  art.rgb.resize(size_t{320} * 200 * 3);
  for (size_t i = 0; i < art.rgb.size(); ++i) art.rgb[i] = static_cast<uint8_t>(i * 7);
  l.art[0] = std::move(art);
  return l;
}

void BM_LauncherDrawRedrawn(benchmark::State& state) {
  const auto w = static_cast<float>(state.range(0)), h = static_cast<float>(state.range(1));
  LauncherScreen l = launcher_for_bench();
  const Config config;
  for (auto _ : state) {
    l.draw_cache.reset();
    benchmark::DoNotOptimize(launcher_draw(l, w, h, 0, 0, config));
  }
}
BENCHMARK(BM_LauncherDrawRedrawn)->Args({1280, 960})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_LauncherDrawCached(benchmark::State& state) {
  const auto w = static_cast<float>(state.range(0)), h = static_cast<float>(state.range(1));
  LauncherScreen l = launcher_for_bench();
  const Config config;
  launcher_draw(l, w, h, 0, 0, config);
  for (auto _ : state) benchmark::DoNotOptimize(launcher_draw(l, w, h, 0, 0, config));
}
BENCHMARK(BM_LauncherDrawCached)->Args({1280, 960})->Args({3840, 2160});

}  // namespace
