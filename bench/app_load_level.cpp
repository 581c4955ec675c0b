// Level loading of each game from a small baked tree written at start (synthetic level records,
// world bundles with engine tables): the whole load_level, the World build alone from the kept
// request (its share of the load), and the baked-data check of a current tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "quiet_stdout.hpp"
#include "app/level/level_load.hpp"
#include "app/tools/bakecheck.hpp"
#include "support/baked_tree.hpp"
#include "support/play_app.hpp"

namespace {

namespace fs = std::filesystem;
using ruv::sim::GameId;

// The tree, written once per process.
const fs::path& tree() {
  // Never destroyed: the exit handler that removes the tree runs after the static destructors.
  static const fs::path* const root = [] {
    std::string pattern = (fs::temp_directory_path() / "ruv-bench-level-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    const auto* r = new fs::path(fs::path(pattern) / "baked");
    ruv::test::write_play_tree(*r);
    ruv::test::write_tree_manifest(*r);
    std::atexit([] { fs::remove_all(tree().parent_path()); });
    return r;
  }();
  return *root;
}

ruv::app::LoadRequest request_of(GameId game) {
  ruv::app::LoadRequest r;
  r.package_path = tree() / std::string(ruv::sim::to_string(game)) / "level-000.obll";
  r.seats = {0};
  r.pool_slots = 20000;
  return r;
}

void BM_LoadLevel(benchmark::State& state) {
  const auto game = static_cast<GameId>(state.range(0));
  const ruv::app::LoadRequest request = request_of(game);
  ruv::bench::QuietStdout quiet;
  for (auto _ : state) {
    auto level = ruv::app::load_level(request);
    if (!level.ok() || !level->world) std::abort();
    benchmark::DoNotOptimize(level->world->g.rand);
  }
  state.SetLabel(std::string(ruv::sim::to_string(game)));
}
BENCHMARK(BM_LoadLevel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_BuildWorldFromSetup(benchmark::State& state) {
  const auto game = static_cast<GameId>(state.range(0));
  ruv::bench::QuietStdout quiet;
  auto level = ruv::app::load_level(request_of(game));
  if (!level.ok() || !level->setup) std::abort();
  for (auto _ : state) {
    ruv::sim::World w = ruv::app::build_world_from_setup(*level->setup);
    benchmark::DoNotOptimize(w.g.rand);
  }
  state.SetLabel(std::string(ruv::sim::to_string(game)));
}
BENCHMARK(BM_BuildWorldFromSetup)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_EnsureBakedDataCurrent(benchmark::State& state) {
  const fs::path level = tree() / "vn1/level-000.obll";
  for (auto _ : state) {
    if (!ruv::app::ensure_baked_data(level, std::nullopt).ok()) std::abort();
  }
}
BENCHMARK(BM_EnsureBakedDataCurrent)->Unit(benchmark::kMillisecond);

}  // namespace
