// The whole bake (what `ruv-import bake` runs) of the synthetic game-data tree of both games,
// and the two audio bundles of the same tree alone, whose music renders are the bulk of a bake:
// their time over the whole bake's is the music's share. The "Hour" benchmarks bake the same
// tree with an hour of music: the first game's two music banks of eight songs of 150 s each,
// every one with a General-MIDI arrangement and every fourth one with a danger layer (40 min),
// and the second game's six tracks of 200 s, one with a danger layer (20 min); three or four
// instruments play at once throughout. Each runs on one worker (argument 1) and on the default
// pool (argument 0: RUV_BAKE_THREADS or every hardware thread). The counter "cpu_s" is the
// process's CPU time (all threads) per iteration: over the real time, the cores the bake kept busy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "import/bake_driver.hpp"
#include "import/bake_pool.hpp"
#include "import/bundle_vn1_audio.hpp"
#include "import/bundle_vn2_audio.hpp"
#include "import/source.hpp"
#include "import/world_bundle.hpp"
#include "support/audio_data.hpp"
#include "support/music_bytes.hpp"
#include "support/whole_tree.hpp"
#include "support/world_install.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ruv;
using test::Bytes;
using test::operator+;

constexpr uint32_t kHmpRate = 120;
constexpr uint32_t kVn1SongSeconds = 150;
constexpr uint32_t kVn1SongsPerBank = 8;
constexpr uint32_t kVn2SongSeconds = 200;
constexpr uint32_t kXmiRate = 120;

Bytes b(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// An HMP song of `seconds`: three channels of half-second notes a quarter second apart, and with
// `danger` a fourth on channel 4 whose first volume is 0.
Bytes long_hmp_song(uint32_t seconds, bool danger, int seed) {
  const uint32_t end = seconds * kHmpRate;
  std::vector<Bytes> tracks;
  const int channels[] = {0, 1, 2, 4};
  for (int k = 0; k < (danger ? 4 : 3); ++k) {
    const int c = channels[k];
    std::vector<std::pair<uint32_t, Bytes>> events;
    events.push_back({0, b({0xC0 | c, 8 * k + seed % 8, 0x80, 0xB0 | c, 0x07, c == 4 ? 0 : 0x7F})});
    for (uint32_t t = static_cast<uint32_t>(k) * 10, i = 0; t + 60 < end; t += 30, ++i) {
      const int note = 48 + (seed * 7 + static_cast<int>(i) * (k + 3)) % 36;
      events.push_back({t, b({0x90 | c, note, 0x64})});
      events.push_back({t + 60, b({0x80 | c, note, 0x00})});
    }
    std::stable_sort(events.begin(), events.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    tracks.push_back(test::hmp_track(end, events));
  }
  return test::hmp_file(kHmpRate, tracks);
}

// An XMI song of `seconds`: chords of two notes every half second, and with `danger` a third
// note on channel 2, which carried controller 119.
Bytes long_xmi_events(uint32_t seconds, bool danger, int seed) {
  Bytes events = {0xC0, static_cast<uint8_t>(seed), 0xC1, 0x30};
  if (danger) events = events + Bytes{0xB2, 119, 1};
  for (uint32_t i = 0; i < seconds * kXmiRate / 60; ++i) {
    const auto note = static_cast<uint8_t>(48 + (seed * 5 + i * 7) % 36);
    events = events + Bytes{0x90, note, 0x64, 0x3C, 0x91, static_cast<uint8_t>(note + 4), 0x50, 0x3C};
    if (danger) events = events + Bytes{0x92, static_cast<uint8_t>(note + 7), 0x48, 0x3C};
    events.push_back(0x3C);
  }
  return events + Bytes{0xFF, 0x2F, 0x00};
}

Bytes hour_vn2_music_dat() {
  std::vector<std::string> names;
  Bytes blob;
  for (int i = 0; i < 6; ++i) {
    names.push_back("SONG" + std::to_string(i));
    blob = blob + test::xmi_container({long_xmi_events(kVn2SongSeconds, i == 1, i)});
  }
  return test::music_dat(1, {{test::music_header_block(names), blob}});
}

// The whole tree with the hour of music in place of its short songs.
void write_hour_tree(const fs::path& gamedata) {
  test::write_whole_bake_tree(gamedata, "/usr/bin/python3", RUV_RAW_CD_SCRIPT);
  test::InstallFiles music;
  for (int bank = 0; bank < 2; ++bank) {
    std::vector<test::Member> songs;
    std::vector<test::Member> arrangements;
    for (uint32_t i = 0; i < kVn1SongsPerBank; ++i) {
      const int seed = bank * 8 + static_cast<int>(i);
      const std::string name = "SONG" + std::to_string(bank) + std::to_string(i);
      songs.push_back({name + ".HMP", long_hmp_song(kVn1SongSeconds, i % 4 == 1, seed)});
      arrangements.push_back({name + ".HMP", long_hmp_song(kVn1SongSeconds, i % 4 == 1, seed + 3)});
    }
    test::add_raw_bank(music, "DATA/MUSIC" + std::to_string(bank) + "-0", songs, 0);
    test::add_raw_bank(music, "DATA/MUSIC" + std::to_string(bank) + "-2", arrangements, 0);
  }
  test::write_install(gamedata / "vn1", music);
  test::write_install(gamedata / "vn2" / "GAME" / "DUSKLND", {{"SOUND/MUSIC.DAT", hour_vn2_music_dat()}}, "CDATA");
}

// A scratch directory of this process, removed when it exits.
fs::path scratch(const std::string& name) {
  static std::vector<fs::path> made;
  fs::path dir = fs::temp_directory_path() / ("ruv-bench-" + name + "-" + std::to_string(::getpid()));
  if (made.empty()) {
    std::atexit([] {
      std::error_code ignored;
      for (const fs::path& path : made) fs::remove_all(path, ignored);
    });
  }
  made.push_back(dir);
  return dir;
}

// The CPU time of every thread of the process so far, in seconds.
double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Sets the counters every bake benchmark reports.
void report(benchmark::State& state, unsigned workers, double cpu_before) {
  state.counters["workers"] = workers;
  state.counters["cpu_s"] = benchmark::Counter((process_cpu_seconds() - cpu_before) /
                                               static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1)));
}

const fs::path& tree() {
  static const fs::path root = [] {
    const fs::path dir = scratch("whole");
    test::write_whole_bake_tree(dir / "gamedata", "/usr/bin/python3", RUV_RAW_CD_SCRIPT);
    return dir;
  }();
  return root;
}

const fs::path& hour_tree() {
  static const fs::path root = [] {
    const fs::path dir = scratch("hour");
    write_hour_tree(dir / "gamedata");
    return dir;
  }();
  return root;
}

unsigned workers_of(const benchmark::State& state) {
  return state.range(0) > 0 ? static_cast<unsigned>(state.range(0)) : import::bake_workers().count;
}

void bake_whole(benchmark::State& state, const fs::path& dir) {
  const unsigned workers = workers_of(state);
  const double cpu = process_cpu_seconds();
  for (auto _ : state) {
    auto entries = import::bake_all(dir / "gamedata", dir / "out", workers);
    if (!entries.ok()) state.SkipWithError(entries.error().message.c_str());
    benchmark::DoNotOptimize(entries);
  }
  report(state, workers, cpu);
}

void bake_audio(benchmark::State& state, const fs::path& dir, bool first, bool second) {
  const unsigned workers = workers_of(state);
  const import::GameSources sources = import::find_game_sources(dir / "gamedata");
  if (!sources.vn1 || !sources.vn2) {
    state.SkipWithError("tree without both games");
    return;
  }
  const double cpu = process_cpu_seconds();
  for (auto _ : state) {
    if (first) {
      auto baked = import::bake_vn1_audio_bundle(*sources.vn1, dir / "audio", workers);
      if (!baked.ok()) state.SkipWithError(to_string(baked.error()).c_str());
    }
    if (second) {
      auto baked = import::bake_vn2_audio_bundle(*sources.vn2, dir / "audio", workers);
      if (!baked.ok()) state.SkipWithError(to_string(baked.error()).c_str());
    }
  }
  report(state, workers, cpu);
}

void WholeBake(benchmark::State& state) { bake_whole(state, tree()); }
void AudioBundlesOfTheTree(benchmark::State& state) { bake_audio(state, tree(), true, true); }

void WorldBundlesOfTheTree(benchmark::State& state) {
  const unsigned workers = workers_of(state);
  const fs::path dir = tree();
  const import::GameSources sources = import::find_game_sources(dir / "gamedata");
  const double cpu = process_cpu_seconds();
  for (auto _ : state) {
    auto first = import::bake_vn1_world_bundles(*sources.vn1, dir / "world", workers);
    auto second = import::bake_vn2_world_bundles(*sources.vn2, dir / "world", import::vn2_world_variants(), workers);
    if (!first.ok() || !second.ok()) state.SkipWithError("world bundle failed");
  }
  report(state, workers, cpu);
}

void HourWholeBake(benchmark::State& state) { bake_whole(state, hour_tree()); }
void HourVn1Audio(benchmark::State& state) { bake_audio(state, hour_tree(), true, false); }
void HourVn2Audio(benchmark::State& state) { bake_audio(state, hour_tree(), false, true); }

BENCHMARK(WholeBake)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(AudioBundlesOfTheTree)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(WorldBundlesOfTheTree)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(HourWholeBake)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(HourVn1Audio)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(HourVn2Audio)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
