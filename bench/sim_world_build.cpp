// build_world_from_level on a synthetic level of each game: flat land with a few hundred rows of
// the kinds a real level holds (scenery, creatures, effects, switches, feature lines and castle
// sites in the first game; roads, paths and cave shapes in the second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "sim/engine/world_build.hpp"

namespace {

using namespace ruv::sim;

TerrainPlanes bench_planes(bool cave) {
  std::mt19937 rng(20);
  TerrainPlanes p;
  p.height.resize(kPlaneBytes);
  for (auto& h : p.height) h = static_cast<uint8_t>(30 + rng() % 8);
  p.type.assign(kPlaneBytes, 0);
  p.shading.assign(kPlaneBytes, 32);
  p.angle.assign(kPlaneBytes, 1);
  if (cave) p.ceiling.assign(kPlaneBytes, 120);
  return p;
}

std::vector<LevelThing> bench_things(GameId game) {
  std::mt19937 rng(7);
  std::vector<LevelThing> things;
  const auto add = [&](uint16_t class_, uint16_t model, uint16_t dis, uint16_t swi = 0, uint16_t parent = 0,
                       uint16_t child = 0) {
    LevelThing t;
    t.slot = static_cast<uint32_t>(things.size());
    t.class_ = class_;
    t.model = model;
    t.x = static_cast<uint16_t>(rng() % 256);
    t.y = static_cast<uint16_t>(rng() % 256);
    t.dis_id = dis;
    t.swi_id = swi;
    t.parent = parent;
    t.child = child;
    things.push_back(t);
  };
  const bool vn2 = is_vn2(game);
  const uint16_t base = vn2 ? 0 : 1;  // row of thing slot 0
  for (int i = 0; i < 60; ++i) add(2, static_cast<uint16_t>(i % 3), 0);
  for (int i = 0; i < 120; ++i) add(5, static_cast<uint16_t>(1 + i % 8), 0);
  for (int i = 0; i < 40; ++i) add(11, 3, 0, 5);
  for (int i = 0; i < 40; ++i) add(10, 39, static_cast<uint16_t>(i % 2 == 0 ? 0 : 5));
  // Chains of ten rows each: walls and paths in the first game, roads and paths in the second.
  for (uint16_t model : {uint16_t{28}, uint16_t{29}}) {
    for (int chain = 0; chain < 4; ++chain) {
      const auto first = static_cast<uint16_t>(things.size() + base);
      for (uint16_t k = 0; k < 10; ++k)
        add(10, model, 0xFFFF, 1, k == 0 ? 0 : static_cast<uint16_t>(first + k - 1),
            k == 9 ? 0 : static_cast<uint16_t>(first + k + 1));
    }
  }
  if (!vn2) {
    for (int i = 0; i < 30; ++i) add(10, static_cast<uint16_t>(9 + i % 3), 0xFFFF);
    for (int i = 0; i < 4; ++i) add(10, 45, 0xFFFF, 0, static_cast<uint16_t>(i));  // castle sites
  } else {
    for (int i = 0; i < 20; ++i) add(10, static_cast<uint16_t>(83 + i % 3), 0xFFFF);
  }
  return things;
}

// Chebyshev search rings and ten solid castle footprints.
BakedTables bench_tables() {
  BakedTables t;
  t.rings.resize(32);
  for (int dy = -16; dy < 16; ++dy)
    for (int dx = -16; dx < 16; ++dx)
      t.rings[static_cast<size_t>(std::max(std::abs(dx), std::abs(dy)))].push_back(
          {static_cast<int8_t>(dx), static_cast<int8_t>(dy)});
  for (uint8_t tier = 0; tier < 10; ++tier) {
    const auto side = static_cast<uint8_t>(1 + 2 * ((tier + 1) / 2));
    t.castle_shapes.push_back({static_cast<uint32_t>(t.shape_blob.size()), side, side});
    for (int r = 0; r < side; ++r) {
      t.shape_blob.push_back(side);
      t.shape_blob.insert(t.shape_blob.end(), side, 17);
      t.shape_blob.push_back(0);
    }
  }
  return t;
}

void BM_BuildWorld(benchmark::State& state, GameId game) {
  const bool cave = is_vn2(game);
  const TerrainPlanes planes = bench_planes(cave);
  const std::vector<LevelThing> things = bench_things(game);
  const BakedTables tables = bench_tables();
  for (auto _ : state) {
    World w = build_world_from_level(planes, things, 99, tables, standard_chassis(game), game, 0, 0);
    benchmark::DoNotOptimize(w.g.ent.data());
  }
}

BENCHMARK_CAPTURE(BM_BuildWorld, vn1, GameId::vn1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildWorld, vn2, GameId::vn2)->Unit(benchmark::kMillisecond);

}  // namespace
