// The presentation's per-frame and per-level work: blending two ticks of thing views and turning
// them into billboards, at the original pool (1000 views) and the default enhanced one (20000);
// and the UI atlas of a second-game bundle.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "present/thing_views.hpp"
#include "present/ui_atlas.hpp"
#include "sim/engine/model_tables.hpp"
#include "support/model_tables.hpp"
#include "support/ui_sheets.hpp"

namespace {

using namespace ruv::present;

// Two ticks of `count` views in slot order, as the World gives them: every entity moved a little,
// a few teleported or re-used.
std::pair<std::vector<ThingView>, std::vector<ThingView>> two_ticks(uint32_t count) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> place(0.0f, 256.0f), step(-0.2f, 0.2f), turn(0.0f, 6.28f);
  std::vector<ThingView> previous(count), current(count);
  for (uint32_t i = 0; i < count; ++i) {
    ThingView& p = previous[i];
    p.index = static_cast<uint16_t>(i + 1);
    p.slot_generation = 1;
    p.x = place(rng), p.y = place(rng), p.z = place(rng) / 64;
    p.heading = turn(rng);
    p.type86 = static_cast<uint16_t>(rng() % 290);
    p.class64 = static_cast<uint8_t>(rng() % 16);
    p.model65 = static_cast<uint8_t>(rng() % 40);
    ThingView& v = current[i];
    v = p;
    v.x += step(rng), v.y += step(rng), v.heading += step(rng);
    if (rng() % 100 == 0) v.x += 100;             // a teleport
    if (rng() % 200 == 0) v.slot_generation = 2;  // a re-used slot
  }
  return {previous, current};
}

void BM_BlendAndBillboards(benchmark::State& state) {
  const auto [previous, current] = two_ticks(static_cast<uint32_t>(state.range(0)));
  const std::vector<ruv::sim::Vn1SpriteRow> rows =
      ruv::sim::read_vn1_model_table(ruv::test::synthetic_vn1_model_table()).value();
  const BillboardSwitches switches{true, true, false, false};
  for (auto _ : state) {
    const std::vector<ThingView> blended = interpolate_thing_views(previous, current, 0.4f);
    benchmark::DoNotOptimize(build_billboards(ruv::sim::GameId::vn1, blended, {rows, {}}, nullptr, switches));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlendAndBillboards)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

void BM_BuildUiAtlasSecondGame(benchmark::State& state) {
  const ruv::test::UiSheets s = ruv::test::synthetic_ui_sheets();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        build_ui_atlas(s.ui, s.palette, std::span<const uint8_t>(*s.blend_lut), false, &*s.font, &*s.web));
}
BENCHMARK(BM_BuildUiAtlasSecondGame)->Unit(benchmark::kMillisecond);

}  // namespace
