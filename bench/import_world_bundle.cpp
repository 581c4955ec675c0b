// One world bundle ("vn2-day") baked from a synthetic install whose sprite archive holds several
// hundred sprites, and the impostor pack of those sprites alone, to show its share.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "import/impostor_bake.hpp"
#include "import/tmaps.hpp"
#include "import/world_bundle.hpp"
#include "support/world_install.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ruv::import;

// Times baking one world bundle from a synthetic install on disk, and separately the impostor pack
// made from the same install's sprites. Each benchmark creates its own Install, which writes the
// files and deletes them when it goes out of scope; that work stays outside the timed loop.
constexpr uint32_t kExtraSprites = 600;

// Owns a directory named after the process id. Two live instances would share that path, and the
// first one destroyed would delete the other's files.
struct Install {
  fs::path root = fs::temp_directory_path() / ("ruv-bench-world-" + std::to_string(::getpid()));
  GameSource source;
  Install() {
    ruv::test::WorldInstallOptions options;
    options.extra_sprites = kExtraSprites;
    ruv::test::write_install(root, ruv::test::vn2_world_files(options));
    source = GameSource{"bench", {SourceLayer{SourceLayer::Kind::directory, root, {}, {}, {}}}};
  }
  ~Install() { fs::remove_all(root); }
};

void BM_BakeWorldBundle(benchmark::State& state) {
  const Install install;
  // Lies inside the install's root, so the destructor removes the output as well.
  const fs::path out = install.root / "out";
  fs::create_directories(out);
  // The redirection is not undone, so stderr stays silent for the rest of the process.
  std::FILE* quiet = std::freopen("/dev/null", "w", stderr);  // the corrupt entry's note, each round
  for (auto _ : state) {
    auto members = bake_world_bundle(install.source, out, vn2_world_variants()[0]);
    if (!members.ok()) state.SkipWithError("bake failed");
    benchmark::DoNotOptimize(members);
  }
  (void)quiet;
  state.SetLabel(std::to_string(kExtraSprites + 5) + " sprites");
}
BENCHMARK(BM_BakeWorldBundle)->Unit(benchmark::kMillisecond);

void BM_BakeImpostorPack(benchmark::State& state) {
  const Install install;
  auto dat = read_source_file(install.source, "DATA/TMAPS0-0.DAT");
  auto tab = read_source_file(install.source, "DATA/TMAPS0-0.TAB");
  auto archive = parse_tmaps(*dat, *tab);
  auto decoded = decode_tmaps_sprites(*archive);
  // Reading, parsing, decoding and atlas packing all happen once here, which leaves only
  // bake_impostor_pack in the timed loop.
  auto atlas = pack_world_sprites(decoded->sprites);
  for (auto _ : state) {
    auto pack = bake_impostor_pack(ruv::sim::GameId::vn2, atlas->index, atlas->pixels, 1024, 8192);
    if (!pack.ok()) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(pack);
  }
  state.SetLabel(std::to_string(atlas->index.sprites.size()) + " sprites, atlas " +
                 std::to_string(atlas->index.atlas_width) + "x" + std::to_string(atlas->index.atlas_height));
}
BENCHMARK(BM_BakeImpostorPack)->Unit(benchmark::kMillisecond);

}  // namespace
