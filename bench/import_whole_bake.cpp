// The whole bake (what `ruv-import bake` runs) of the synthetic game-data tree of both games,
// and the two audio bundles of the same tree alone, whose music renders are the bulk of a bake:
// their time over the whole bake's is the music's share.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "import/bake_driver.hpp"
#include "import/bundle_vn1_audio.hpp"
#include "import/bundle_vn2_audio.hpp"
#include "import/source.hpp"
#include "support/whole_tree.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ruv;

const fs::path& tree() {
  static const fs::path root = [] {
    const fs::path dir = fs::temp_directory_path() / ("ruv-bench-whole-" + std::to_string(::getpid()));
    test::write_whole_bake_tree(dir / "gamedata", "/usr/bin/python3", RUV_RAW_CD_SCRIPT);
    return dir;
  }();
  return root;
}

void WholeBake(benchmark::State& state) {
  const fs::path dir = tree();
  for (auto _ : state) {
    auto entries = import::bake_all(dir / "gamedata", dir / "out");
    if (!entries.ok()) state.SkipWithError(entries.error().message.c_str());
    benchmark::DoNotOptimize(entries);
  }
}

void AudioBundlesOfTheTree(benchmark::State& state) {
  const fs::path dir = tree();
  const import::GameSources sources = import::find_game_sources(dir / "gamedata");
  if (!sources.vn1 || !sources.vn2) {
    state.SkipWithError("tree without both games");
    return;
  }
  for (auto _ : state) {
    auto first = import::bake_vn1_audio_bundle(*sources.vn1, dir / "audio");
    auto second = import::bake_vn2_audio_bundle(*sources.vn2, dir / "audio");
    if (!first.ok() || !second.ok()) state.SkipWithError("audio bundle failed");
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(second);
  }
}

BENCHMARK(WholeBake)->Unit(benchmark::kSecond)->Iterations(3);
BENCHMARK(AudioBundlesOfTheTree)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
