// The second game's cave probe (run for every horizontal step of a seat), the autotiler over a
// 32 x 32 rectangle, and one step of a collapsing cave-in.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sim/engine/pool.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/terrain_paint.hpp"
#include "inputs.hpp"

namespace {

using namespace ruv::sim;

using ruv::bench::kInputs;

// A random but repeatable cave. Floors are 30 to 49 and ceilings lie 20 to 79 above them, at most
// 128, so no sum overflows its byte and every cell has a gap.
World cave_bench_world() {
  std::mt19937 rng(36);
  TerrainPlanes planes;
  planes.height.resize(kPlaneBytes);
  planes.ceiling.resize(kPlaneBytes);
  for (size_t i = 0; i < kPlaneBytes; ++i) {
    planes.height[i] = static_cast<uint8_t>(30 + rng() % 20);
    planes.ceiling[i] = static_cast<uint8_t>(planes.height[i] + 20 + rng() % 60);
  }
  planes.type.resize(kPlaneBytes);
  for (auto& t : planes.type) t = rng() % 16 == 0 ? 8 : static_cast<uint8_t>(rng() % 4);
  planes.shading.assign(kPlaneBytes, 32);
  planes.angle.resize(kPlaneBytes);
  // The low three bits hold 0 to 6, and bit 8 is set in about one cell of eight.
  for (auto& a : planes.angle) a = static_cast<uint8_t>(rng() % 7 | (rng() % 8 == 0 ? 8 : 0));
  const GameId game = GameId::vn2;
  return new_world(game, new_world_base(std::move(planes), BakedTables{}, 1, standard_chassis(game), game_verbs(game)));
}

void BM_ProbeCaveCell(benchmark::State& state) {
  const World w = cave_bench_world();
  std::mt19937 rng(4);
  std::vector<std::pair<uint64_t, uint64_t>> moves(kInputs);
  for (auto& [from, to] : moves) {
    // Positions pack x, y and z into 16-bit fields. The target moves x and y by -100 to 99 and
    // keeps z; the masks wrap at the map edge, so x = 50 moved by -100 becomes 65486 and does not
    // spill into the next field.
    const uint64_t x = rng() & 0xFFFF, y = rng() & 0xFFFF, z = 1200 + rng() % 800;
    from = x | y << 16 | z << 32;
    to = ((x + rng() % 200 - 100) & 0xFFFF) | ((y + rng() % 200 - 100) & 0xFFFF) << 16 | z << 32;
  }
  size_t i = 0;
  for (auto _ : state) {
    const auto& [from, to] = moves[i++ & (kInputs - 1)];
    benchmark::DoNotOptimize(probe_cave_cell(w, 100, 256, from, to, 0));
  }
}
BENCHMARK(BM_ProbeCaveCell);

void BM_PaintTerrainKernel32(benchmark::State& state) {
  World w = cave_bench_world();
  uint8_t x = 0;
  for (auto _ : state) {
    // Marks the 32 x 32 rectangle and a border one cell wide as pending again, with wrapped rows
    // and columns. This refill is part of the measured time.
    for (int r = 0; r < 34; ++r)
      for (int c = 0; c < 34; ++c) w.g.t.type[static_cast<size_t>(((r + 99) & 255) << 8 | ((c + x - 1) & 255))] = kTilePending;
    paint_terrain_kernel(w, x, 100, 32, 32);
    // A step of 37 clears the 34 columns just marked. Being odd, it visits all 256 columns before
    // one repeats: 0, 37, ... 222, 3.
    x = static_cast<uint8_t>(x + 37);
  }
}
BENCHMARK(BM_PaintTerrainKernel32)->Unit(benchmark::kMicrosecond);

void BM_CaveInStep(benchmark::State& state) {
  const World base = cave_bench_world();
  World w = base;
  std::optional<uint16_t> n;
  int steps = 0;
  for (auto _ : state) {
    // Also taken on the first iteration, when n is empty. The world is restored before the spawn
    // because the slot number belongs to the new copy. With steps set to 1, eleven timed ticks
    // follow before the next restore, and the copying is kept out of the time.
    if (!n || steps == 12) {  // the 12th step throws the debris: keep to the collapsing steps 1..11
      state.PauseTiming();
      w = base;
      n = spawn_cave_carve(w, 128 * 256, 128 * 256, 1600);
      thing(w.g, *n).max_life = 2;
      thing(w.g, *n).f71 = 0;
      steps = 1;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(tick_cave_carve(w, *n, {}));
    ++steps;
  }
}
BENCHMARK(BM_CaveInStep)->Unit(benchmark::kMicrosecond);

}  // namespace
