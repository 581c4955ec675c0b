// The program's PNG writer on pictures the size of a still (1280 x 960) and of the largest
// overhead map (4096 x 4096): a rendered-looking gradient with noise, written to a temporary file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/tools/png_write.hpp"

namespace {

std::vector<uint8_t> bench_picture(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  uint32_t noise = 12345;
  for (uint32_t r = 0; r < height; ++r)
    for (uint32_t c = 0; c < width; ++c) {
      noise = noise * 1664525u + 1013904223u;
      uint8_t* p = &pixels[(size_t{r} * width + c) * 4];
      p[0] = static_cast<uint8_t>(c * 255 / width + (noise >> 29));
      p[1] = static_cast<uint8_t>(r * 255 / height);
      p[2] = static_cast<uint8_t>((c / 64 + r / 64) % 2 * 120 + (noise >> 30));
      p[3] = 255;
    }
  return pixels;
}

void BM_WritePngRgba(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  const std::vector<uint8_t> pixels = bench_picture(width, height);
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "ruv-bench-png-write.png";
  for (auto _ : state) {
    const ruv::Status written = ruv::app::write_png_rgba(path, width, height, pixels);
    if (!written) state.SkipWithError(written.error().message.c_str());
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels.size()));
}
BENCHMARK(BM_WritePngRgba)->Args({1280, 960})->Args({4096, 4096})->Unit(benchmark::kMillisecond);

}  // namespace
