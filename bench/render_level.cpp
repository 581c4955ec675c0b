// Level upload on an offscreen renderer (Mesa llvmpipe): the whole upload with the colour grade's
// share measured apart, the re-upload after one changed tile, and the per-frame culled index
// list at radius 126.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/grade.hpp"
#include "render/level.hpp"
#include "render/renderer.hpp"

namespace {

using namespace ruv::render;

// An island level with shading, angles and a 16-cell atlas.
struct BenchLevel {
  // The planes of 65536 bytes hold one byte per cell of the 256 x 256 map, indexed y * 256 + x.
  // The shade table is 64 rows of 256 and the palette 256 entries of three bytes.
  std::vector<std::uint8_t> type = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> height = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> shade = std::vector<std::uint8_t>(16384);
  std::vector<std::uint8_t> shading = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> angle = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> atlas = std::vector<std::uint8_t>(16384);
  std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768);
  std::vector<std::uint8_t> tile_colors = std::vector<std::uint8_t>(256);

  BenchLevel() {
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * 256 + x);
        const double d = std::hypot(x - 128.0, y - 128.0);
        // Land is a disc of radius 90 in 8 x 8 blocks of types 1 to 30, with type 0 outside. The
        // centre cell gives 1 + (16 + 16) % 30 = 3.
        type[i] = d < 90.0 ? static_cast<std::uint8_t>(1 + (x / 8 + y / 8) % 30) : 0;
        // A cone: 180 at the centre, down to 0 at the shore, so the value fits a byte.
        height[i] = static_cast<std::uint8_t>(d < 90.0 ? (90.0 - d) * 2.0 : 0.0);
        shading[i] = static_cast<std::uint8_t>((x + y) % 64);
        angle[i] = static_cast<std::uint8_t>((x % 8) << 4);
      }
    }
    for (int i = 0; i < 256; ++i) {
      // The cast keeps the low eight bits: i = 3 gives 304, stored as 48. The factors are odd, so
      // each channel takes every byte value once and no two entries are alike.
      palette[i * 3] = static_cast<std::uint8_t>(i * 97 + 13);
      palette[i * 3 + 1] = static_cast<std::uint8_t>(i * 57 + 101);
      palette[i * 3 + 2] = static_cast<std::uint8_t>(i * 151 + 7);
      tile_colors[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    for (int row = 0; row < 64; ++row) {
      for (int i = 0; i < 256; ++i) {
        // Row 63 leaves an index as it is and row 31 halves it: 200 becomes 100. Indices with
        // remainder 5, such as 197, stay the same in every row.
        shade[row * 256 + i] = static_cast<std::uint8_t>(i % 16 == 5 ? i : i * (row + 1) / 64);
      }
    }
    for (std::size_t i = 0; i < atlas.size(); ++i) atlas[i] = static_cast<std::uint8_t>(i * 13);
  }

  // Made from the current vectors on each call, so BM_ReuploadOneTile must call it again after
  // editing a tile.
  LevelTerrain terrain() const {
    LevelTerrain t;
    t.type = type;
    t.height = height;
    t.shade_lut = shade;
    t.shading = std::span<const std::uint8_t>(shading);
    t.angle = std::span<const std::uint8_t>(angle);
    t.terrain_atlas = std::span<const std::uint8_t>(atlas);
    t.palette = palette;
    t.tile_colors = tile_colors;
    return t;
  }
};

// One 64 x 64 renderer, created on first use and shared by both upload benchmarks. It keeps what
// the last one uploaded, so a benchmark that needs a given level must upload it first.
Renderer& bench_renderer() {
  static Renderer renderer = [] {
    auto made = new_offscreen(64, 64);
    if (!made) std::abort();
    return std::move(made.value());
  }();
  return renderer;
}

void BM_UploadLevel(benchmark::State& state) {
  const BenchLevel level;
  Renderer& renderer = bench_renderer();
  for (auto _ : state) upload_level(renderer, level.terrain(), {});
  state.SetLabel("ms per upload");
}
BENCHMARK(BM_UploadLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Uses the same palette and shade table as BM_UploadLevel, so the two times can be set side by
// side.
void BM_UploadLevelGradeShare(benchmark::State& state) {
  const BenchLevel level;
  for (auto _ : state) benchmark::DoNotOptimize(build_grade(level.palette, level.shade));
  state.SetLabel("ms of the upload spent in build_grade");
}
BENCHMARK(BM_UploadLevelGradeShare)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReuploadOneTile(benchmark::State& state) {
  BenchLevel level;
  Renderer& renderer = bench_renderer();
  // The untimed full upload gives the re-upload a level to change.
  upload_level(renderer, level.terrain(), {});
  const std::size_t tile = 128 * 256 + 40;  // on the island's shore
  for (auto _ : state) {
    // Row 128, column 40 is 88 cells from the centre and starts as type 22. The toggle then gives
    // 0, 9, 0 and so on, so each iteration really changes the tile.
    level.type[tile] = level.type[tile] == 0 ? 9 : 0;
    reupload_level_tiles(renderer, level.terrain(), {});
  }
  state.SetLabel("us per one-tile re-upload");
}
BENCHMARK(BM_ReuploadOneTile)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CullRadius126(benchmark::State& state) {
  // Kept outside the loop so that the passes can share one buffer.
  std::vector<std::uint32_t> out;
  for (auto _ : state) benchmark::DoNotOptimize(cull_terrain_cells(256, 128, 128, 126.0f, out));
  state.SetLabel("us per culled list");
}
BENCHMARK(BM_CullRadius126)->Unit(benchmark::kMicrosecond);

}  // namespace
