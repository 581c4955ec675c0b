// Impostor lookup (once per drawn billboard per frame) over a pack of realistic shape, and the
// build + pack of an importer-sized sprite sheet.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "formats/bundle.hpp"
#include "formats/impostor.hpp"

namespace {

using namespace ruv::formats;

// A 1024 x 1024 sheet of 900 sprites of 8..40 texels, every fifth looping with 6 frames.
SpriteIndex sheet() {
  // A fixed seed gives the same sheet on every run, and the same one to both benchmarks.
  std::mt19937 rng(7);
  SpriteIndex index;
  index.atlas_width = 1024;
  index.atlas_height = 1024;
  for (uint32_t i = 0; i < 900; ++i) {
    const uint16_t w = static_cast<uint16_t>(8 + rng() % 33);
    const uint16_t h = static_cast<uint16_t>(8 + rng() % 33);
    SpriteEntry e{i, 0, w, h, static_cast<uint16_t>(i % 5 == 0 ? 1 : 0), {}};
    // The corner is drawn below 1024 minus the sprite's size, so a frame never leaves the sheet:
    // at a width of 40, x is at most 983. Frames may overlap.
    for (int f = 0; f < (i % 5 == 0 ? 6 : 1); ++f) e.frames.push_back({static_cast<uint32_t>(rng() % (1024 - w)), static_cast<uint32_t>(rng() % (1024 - h))});
    index.sprites.push_back(e);
  }
  return index;
}

std::vector<ModelKey> keys() {
  std::vector<ModelKey> out;
  // Bases 0, 20, ... 860 make 44, and with five draw types each that is 220 keys.
  for (uint16_t base = 0; base < 880; base += 20) {
    for (uint8_t type : {uint8_t{1}, uint8_t{5}, uint8_t{17}, uint8_t{19}, uint8_t{24}}) out.push_back({base, type});
  }
  return out;
}

void BM_ImpostorLookup(benchmark::State& state) {
  const SpriteIndex sprites = sheet();
  const std::vector<uint8_t> atlas(1024 * 1024, 1);
  const std::vector<ModelKey> ks = keys();
  const ImpostorPack pack = pack_impostor_atlas(build_impostor_set(sprites, atlas, ks), 1024).value();
  std::mt19937 rng(3);
  std::vector<ModelKey> queries;
  // Queries are drawn before the loop, so random numbers are not timed, and only from keys handed
  // to the builder. Their number must stay a power of two, because the loop wraps its index with &
  // 1023.
  for (int i = 0; i < 1024; ++i) queries.push_back(ks[rng() % ks.size()]);
  uint64_t clock = 0;
  size_t i = 0;
  for (auto _ : state) {
    const ModelKey& k = queries[i++ & 1023];
    // The clock varies the arguments from call to call: one runs through 0 to 7, the other from 0
    // to 6.27 in steps of 0.01, just under 2 pi.
    auto view = impostor_lookup(pack, k.sprite_base, k.draw_type, static_cast<uint8_t>(clock & 7),
                                static_cast<float>(clock % 628) * 0.01f, 0.0f, false, 0, clock);
    benchmark::DoNotOptimize(view);
    ++clock;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ImpostorLookup);

void BM_ImpostorBuildAndPack(benchmark::State& state) {
  const SpriteIndex sprites = sheet();
  const std::vector<uint8_t> atlas(1024 * 1024, 1);
  const std::vector<ModelKey> ks = keys();
  // Building the set and packing it are timed together; the sheet, the atlas and the keys are made
  // beforehand.
  for (auto _ : state) {
    auto packed = pack_impostor_atlas(build_impostor_set(sprites, atlas, ks), 1024);
    benchmark::DoNotOptimize(packed);
  }
}
BENCHMARK(BM_ImpostorBuildAndPack)->Unit(benchmark::kMillisecond);

}  // namespace
