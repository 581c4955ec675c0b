// Music rendering and encoding speed over a three-minute song: the FM driver on the OPL3 core,
// the SoundFont renderer with TimGM6mb, and FLAC encoding of the stereo render
// ("x_realtime" is seconds of music per second of work; bytes/s are input PCM bytes).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "import/adlib.hpp"
#include "import/flac_encoder.hpp"
#include "import/smf.hpp"
#include "import/soundfont.hpp"

namespace {

using namespace ruv::import;

// Times FM rendering, SoundFont rendering and FLAC encoding on a song generated from fixed seeds.
// three_minute_song supplies the events and bench_bank the instruments; the FM render is timed on
// its own and also provides the PCM for the encoder. Inputs are prepared before each timed loop,
// and a failed result is reported as the benchmark's error.
constexpr uint32_t kSongTickRate = 120;
constexpr uint32_t kSeconds = 180;

// Eight channels of overlapping notes, about four starts a second each, programs and volumes
// changing now and then, a bend on channel 2; drums on channel 9.
HmpSong three_minute_song() {
  std::mt19937 rng(54);
  std::vector<HmpEvent> events;
  for (uint8_t channel : {0, 1, 2, 3, 4, 5, 6, 9}) {
    uint32_t tick = 0;
    events.push_back({HmpEventKind::program, channel, static_cast<uint16_t>(rng() % 128), 0, channel});
    while (tick < kSeconds * kSongTickRate) {
      const uint8_t note = static_cast<uint8_t>(channel == 9 ? 35 + rng() % 12 : 36 + rng() % 48);
      // A note lasts 12 to 111 ticks while the next one starts 15 to 59 ticks later, so notes
      // overlap.
      const uint32_t length = 12 + rng() % 100;
      // The low byte is the note and the high byte the velocity, 100: note 60 becomes 0x643C. The
      // note-off below leaves the high byte 0.
      events.push_back({HmpEventKind::note_on, channel, static_cast<uint16_t>(0x6400 | note), tick, channel});
      events.push_back({HmpEventKind::note_off, channel, note, tick + length, channel});
      if (rng() % 16 == 0) {
        // Controller 7, the channel volume, sits in the low byte and its new value, 60 to 127, in
        // the high byte.
        events.push_back({HmpEventKind::controller, channel, static_cast<uint16_t>((60 + rng() % 68) << 8 | 7), tick,
                          channel});
      }
      if (channel == 2 && rng() % 4 == 0) {
        events.push_back({HmpEventKind::pitch_bend, channel, static_cast<uint16_t>(rng() % 16384), tick + 5, channel});
      }
      tick += 15 + rng() % 45;
    }
  }
  // Events on the same tick must keep their insertion order: a channel's program change and its
  // first note are both at tick 0, and the program has to come first.
  std::stable_sort(events.begin(), events.end(), [](const HmpEvent& a, const HmpEvent& b) { return a.tick < b.tick; });
  // The end is taken from the events because a release can fall after tick 21,600: a note started
  // at 21,599 may end as late as 21,710.
  uint32_t end = 0;
  for (const HmpEvent& e : events) end = std::max(end, e.tick);
  return {events, kSongTickRate, end};
}

AdlibBank bench_bank(uint32_t seed) {
  std::mt19937 rng(seed);
  AdlibBank bank{};
  for (AdlibInstrument& i : bank) {
    // The bytes vary only within narrow ranges, such as 0xF0 to 0xF7 for the fifth. Braced values
    // are evaluated left to right, so a given seed yields the same bank each time.
    i = {static_cast<uint8_t>(0x20 | rng() % 4), static_cast<uint8_t>(0x21 | (rng() % 2) << 6),
         static_cast<uint8_t>(rng() % 40), static_cast<uint8_t>(rng() % 8),
         static_cast<uint8_t>(0xF0 | rng() % 8), static_cast<uint8_t>(0xD0 | rng() % 8),
         static_cast<uint8_t>(0x30 | rng() % 8), static_cast<uint8_t>(0x20 | rng() % 8),
         static_cast<uint8_t>(rng() % 8), static_cast<uint8_t>(rng() % 4),
         static_cast<uint8_t>(rng() % 16)};
  }
  return bank;
}

std::vector<uint8_t> timgm() {
  // A file that can't be opened gives an empty vector, which BM_GmRender tests for.
  std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_FmRender(benchmark::State& state) {
  const HmpSong song = three_minute_song();
  const AdlibBank melodic = bench_bank(1), percussion = bench_bank(2);
  size_t frames = 0;
  for (auto _ : state) {
    auto samples = render_fm_music(song, melodic, percussion, 44100, {});
    if (!samples.ok()) state.SkipWithError(samples.error().message.c_str());
    // SkipWithError does not leave the loop body, so the result is tested again before its size is
    // read.
    frames = samples.ok() ? samples->size() : 0;
    benchmark::DoNotOptimize(samples);
  }
  // This kind of counter is multiplied by the iterations and divided by the elapsed time: 180 s of
  // music rendered in 0.5 s an iteration reads as 360.
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FmRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GmRender(benchmark::State& state) {
  const std::vector<uint8_t> font = timgm();
  if (font.empty()) {
    state.SkipWithError("TimGM6mb.sf2 not installed");
    return;
  }
  const std::vector<uint8_t> smf = build_hmp_smf(three_minute_song(), {});
  size_t frames = 0;
  for (auto _ : state) {
    auto samples = render_gm_music(font, smf, 44100);
    if (!samples.ok()) state.SkipWithError(samples.error().message.c_str());
    // The render is interleaved stereo, two samples to a frame.
    frames = samples.ok() ? samples->size() / 2 : 0;
    benchmark::DoNotOptimize(samples);
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GmRender)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlacEncode(benchmark::State& state) {
  const uint32_t channels = static_cast<uint32_t>(state.range(0));
  // Three minutes of the FM render, copied to every channel with a small offset between them.
  auto mono = render_fm_music(three_minute_song(), bench_bank(1), bench_bank(2), 44100, {});
  if (!mono.ok()) {
    state.SkipWithError(mono.error().message.c_str());
    return;
  }
  std::vector<int16_t> pcm(mono->size() * channels);
  for (size_t i = 0; i < mono->size(); ++i) {
    // Each further channel runs 7 samples ahead, so stereo channels are not identical: pcm[1] is
    // mono sample 7. The modulo wraps the last few reads to the start.
    for (uint32_t c = 0; c < channels; ++c) pcm[i * channels + c] = (*mono)[(i + 7 * c) % mono->size()];
  }
  size_t out = 0;
  for (auto _ : state) {
    auto flac = encode_flac(pcm, channels, 44100);
    if (!flac.ok()) state.SkipWithError(flac.error().message.c_str());
    out = flac.ok() ? flac->size() : 0;
    benchmark::DoNotOptimize(flac);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pcm.size() * 2));
  // Encoded bytes over PCM bytes at two bytes a sample, so smaller means better compression.
  state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(pcm.size() * 2);
}
BENCHMARK(BM_FlacEncode)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
