// Reading one baked level package, as level loading does once per level: a package of the
// size the bakes produce (a few thousand things, all five terrain planes), written by the
// importer's writer with stored members.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/level/level_package.hpp"
#include "import/level_package.hpp"
#include "platform/files.hpp"

namespace {

// The same package in two forms, a file on disk and its bytes in memory, so that the file and
// in-memory benchmarks read identical data. The size of the bytes also gives both of them their
// throughput.
struct Fixture {
  std::filesystem::path path;
  std::string bytes;
};

const Fixture& fixture() {
  // The static local builds and writes the package on the first call, and later calls return the
  // same object. Each benchmark calls fixture() before its loop, so this work stays out of the
  // timing.
  static const Fixture f = [] {
    ruv::import::LevelPackage p;
    p.meta.format_version = 2;
    p.meta.bake_epoch = 29;
    p.meta.game = ruv::sim::GameId::vn1;
    p.meta.level = 12;
    p.meta.importer = {"ruv-import", "0.1.0"};
    for (uint32_t i = 0; i < 3000; ++i) {
      ruv::formats::Thing t;
      t.slot = i;
      // 13 and 7 share no factor, so the pairs of class and model repeat only after 91 things.
      t.class_ = static_cast<uint16_t>(i % 13);
      t.model = static_cast<uint16_t>(i % 7);
      // 37 and 91 are odd, so each coordinate runs through all 256 values before it repeats; thing
      // 7 gets x = 259 % 256 = 3.
      t.x = static_cast<uint16_t>(i * 37 % 256);
      t.y = static_cast<uint16_t>(i * 91 % 256);
      p.things.things.push_back(t);
    }
    auto plane = [](uint8_t seed) {
      std::vector<uint8_t> bytes(ruv::app::kPlaneBytes);
      // The sum wraps to a byte. Without i >> 8 each run of 256 bytes would equal the one before;
      // with seed 3, byte 0 is 0 but byte 256 is 768 + 1, which wraps to 1.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * seed + (i >> 8));
      return bytes;
    };
    p.terrain = ruv::import::LevelTerrain{plane(3), plane(5), plane(7), plane(11), plane(13)};
    Fixture f;
    f.path = std::filesystem::temp_directory_path() / "ruv-bench-level-package.obll";
    auto out = ruv::import::create_output_file(f.path);
    // Without a written package there is nothing to measure, so a failure here ends the whole run.
    if (!out.ok() || !ruv::import::write_level_package(std::move(*out), p).ok()) std::abort();
    f.bytes = ruv::platform::read_file(f.path).bytes;
    return f;
  }();
  return f;
}

void BM_ReadLevelPackageFromFile(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    // The opened file is moved into the reader, so every iteration has to open it again, and the
    // time includes that.
    auto file = ruv::platform::open_input_file(f.path);
    auto p = ruv::app::read_level_package(std::move(*file));
    if (!p.ok()) state.SkipWithError("package refused");
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_ReadLevelPackageFromFile)->Unit(benchmark::kMicrosecond);

void BM_ReadLevelPackageFromBytes(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    // Starts from the bytes already in memory, so the gap to the benchmark above is the cost of
    // going through the file.
    auto p = ruv::app::read_level_package_from(f.bytes);
    if (!p.ok()) state.SkipWithError("package refused");
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes.size()));
}
BENCHMARK(BM_ReadLevelPackageFromBytes)->Unit(benchmark::kMicrosecond);

// Reads only the meta of the same file, to set beside the full read; it sets no byte count and so
// reports time alone.
void BM_ReadLevelMeta(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto file = ruv::platform::open_input_file(f.path);
    auto meta = ruv::app::read_level_meta(std::move(*file));
    if (!meta.ok()) state.SkipWithError("meta refused");
    benchmark::DoNotOptimize(meta);
  }
}
BENCHMARK(BM_ReadLevelMeta)->Unit(benchmark::kMicrosecond);

}  // namespace
