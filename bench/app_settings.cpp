// Settings table: reading every row's value (the options menu draws a tab's rows every frame;
// the two preset rows run the preset detector), and building the start-up summary.
#include <benchmark/benchmark.h>

#include "app/config/settings.hpp"

namespace {

using namespace ruv::app;

void BM_DetectRenderPreset(benchmark::State& state) {
  Config config;
  config.render.preference.fog_distance = 50;  // custom: both presets are tried
  for (auto _ : state) benchmark::DoNotOptimize(detect_preset(render_preset_group, config));
}
BENCHMARK(BM_DetectRenderPreset);

void BM_ReadAllRows(benchmark::State& state) {
  const auto rows = build_settings_table();
  const Config config;
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& row : rows) bytes += on_off_label(row.value(config)).size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadAllRows);

void BM_SummaryText(benchmark::State& state) {
  const Config config;
  for (auto _ : state) benchmark::DoNotOptimize(settings_summary_text(config, ruv::sim::GameId::vn1, "vn1 campaign"));
}
BENCHMARK(BM_SummaryText);

}  // namespace
