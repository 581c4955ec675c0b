// Sprite atlas packing: 2,000 sprites of mixed sizes (some animated) at width 1024.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "import/sprites.hpp"

namespace {

// Times pack_sprite_atlas on one list of sprites, generated from a fixed seed before the loop so
// that each iteration packs the same input.
std::vector<ruv::import::DecodedSprite> sprites() {
  std::mt19937 rng(11);
  std::vector<ruv::import::DecodedSprite> out;
  for (uint32_t i = 0; i < 2000; ++i) {
    ruv::import::DecodedSprite s;
    s.id = i;
    s.group = i;
    // Both sides come out at 4 to 127 pixels, well within the atlas width of 1024.
    s.width = static_cast<uint16_t>(4 + rng() % 124);
    s.height = static_cast<uint16_t>(4 + rng() % 124);
    // One sprite in eight draws 1 to 8 frames, so a few of those still end up with one.
    const uint32_t frames = rng() % 8 == 0 ? 1 + rng() % 8 : 1;
    for (uint32_t f = 0; f < frames; ++f) s.frames.emplace_back(size_t{s.width} * s.height, static_cast<uint8_t>(i));
    out.push_back(std::move(s));
  }
  return out;
}

void BM_PackSpriteAtlas(benchmark::State& state) {
  const auto input = sprites();
  for (auto _ : state) {
    auto atlas = ruv::import::pack_sprite_atlas(input, 1024);
    if (!atlas.ok()) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(atlas);
  }
  state.SetLabel("2000 sprites, width 1024");
}
BENCHMARK(BM_PackSpriteAtlas)->Unit(benchmark::kMillisecond);

}  // namespace
