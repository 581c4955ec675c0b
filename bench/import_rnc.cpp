// Unpack speed of both RNC methods over packed sample data (bytes/s are output bytes).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "import/rnc.hpp"
// The test packer makes the input.
#include "support/rnc_packer.hpp"

namespace {

// Times rnc_unpack on 4 MiB of generated data, which the test packer compresses before the loop
// with the method given as the argument. The data mixes repeated words, runs of one byte and
// random bytes, so the packed block has both matches and stretches that hardly compress.
std::vector<std::uint8_t> sample(std::size_t size) {
  std::mt19937 rng(12345);
  const std::string words[] = {"vaskel ", "mana ", "castle ", "wizard ", "spell ", "\n"};
  std::vector<std::uint8_t> out;
  while (out.size() < size) {
    // Three draws in four add a word, one in eight a run of 1 to 64 equal bytes, and one in eight
    // 16 random bytes.
    if (rng() % 4 != 0) {
      const std::string& w = words[rng() % 6];
      out.insert(out.end(), w.begin(), w.end());
    } else if (rng() % 2 != 0) {
      out.insert(out.end(), 1 + rng() % 64, static_cast<std::uint8_t>(rng()));
    } else {
      for (int i = 0; i < 16; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  // The last piece may overshoot the requested size, so the excess is cut off.
  out.resize(size);
  return out;
}

void BM_RncUnpack(benchmark::State& state) {
  const auto data = sample(4 << 20);
  const auto block = ruv::test::rnc_pack(data, {static_cast<int>(state.range(0))});
  for (auto _ : state) {
    auto out = ruv::import::rnc_unpack(block);
    if (!out.ok()) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
  state.counters["ratio"] = static_cast<double>(block.size()) / static_cast<double>(data.size());
}
BENCHMARK(BM_RncUnpack)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
