// The first game's audio bundle baked on one worker from a synthetic install with two one-minute
// songs (one with a danger layer): FM only, and FM with the TimGM6mb General-MIDI renders. The
// counter "s_per_music_minute" is seconds of baking per minute of music.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "import/bundle_vn1_audio.hpp"
#include "platform/env.hpp"
#include "support/audio_data.hpp"
#include "support/world_install.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ruv;

constexpr uint32_t kTickRate = 120;
constexpr uint32_t kSongTicks = 60 * kTickRate;
constexpr double kMusicMinutes = 2;

void bake_bundle(benchmark::State& state, const char* soundfont) {
  const fs::path dir = fs::temp_directory_path() / ("ruv-bench-audio-" + std::to_string(::getpid()));
  test::InstallFiles files = test::vn1_audio_files();
  test::add_raw_bank(files, "DATA/MUSIC0-0",
                     {{"INTRO.HMP", test::plain_hmp_song(kTickRate, kSongTicks)},
                      {"BATTLE.HMP", test::danger_hmp_song(kTickRate, kSongTicks)}},
                     0);
  test::add_raw_bank(files, "DATA/MUSIC0-2",
                     {{"INTRO.HMP", test::plain_hmp_song(kTickRate, kSongTicks)},
                      {"BATTLE.HMP", test::danger_hmp_song(kTickRate, kSongTicks)}},
                     0);
  test::write_install(dir / "install", files);
  import::SourceLayer layer;
  layer.path = dir / "install";
  const import::GameSource source{"bench", {layer}};
  platform::env_set("RUV_SOUNDFONT", soundfont);
  for (auto _ : state) {
    auto entries = import::bake_vn1_audio_bundle(source, dir / "out", 1);
    if (!entries.ok()) state.SkipWithError(import::to_string(entries.error()).c_str());
    benchmark::DoNotOptimize(entries);
  }
  state.counters["s_per_music_minute"] =
      benchmark::Counter(kMusicMinutes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

void BM_Vn1AudioBundleFm(benchmark::State& state) { bake_bundle(state, "/nonexistent/none.sf2"); }
void BM_Vn1AudioBundleFmGm(benchmark::State& state) { bake_bundle(state, "/usr/share/sounds/sf2/TimGM6mb.sf2"); }

BENCHMARK(BM_Vn1AudioBundleFm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Vn1AudioBundleFmGm)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
