// The colour grade of one level: classification and both layers from a 256-colour palette.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/grade.hpp"

namespace {

void BM_BuildGrade(benchmark::State& state) {
  std::vector<std::uint8_t> palette(ruv::render::grade_palette_bytes);
  for (int i = 0; i < 256; ++i) {
    palette[i * 3] = static_cast<std::uint8_t>(i * 97 + 13);
    palette[i * 3 + 1] = static_cast<std::uint8_t>(i * 57 + 101);
    palette[i * 3 + 2] = static_cast<std::uint8_t>(i * 151 + 7);
  }
  // Rows darken toward the low indices; every 16th index is kept (glows).
  std::vector<std::uint8_t> shade(ruv::render::grade_shade_bytes);
  for (int row = 0; row < 64; ++row) {
    for (int i = 0; i < 256; ++i) {
      shade[row * 256 + i] = static_cast<std::uint8_t>(i % 16 == 5 ? i : i * (row + 1) / 64);
    }
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ruv::render::build_grade(palette, shade));
  }
  state.SetLabel("ms per grade");
}
BENCHMARK(BM_BuildGrade)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
