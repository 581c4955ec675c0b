// Mixing one second of output at 48 kHz with 32 looping voices (different rates, so every voice
// interpolates), a music track with its danger layer, and speech. The "ms_per_second" counter is
// the time one second of output takes; "realtime_ratio" is how many times faster than real time
// the mixer runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "audio/audio_command.hpp"
#include "audio/output.hpp"

namespace {

using ruv::audio::AudioCommand;
using ruv::audio::Pcm16;
using ruv::audio::Pcm8;

constexpr double kRate = 48000.0;
constexpr size_t kCallbackFrames = 1024;

void BM_MixOneSecond32Voices(benchmark::State& state) {
  const bool with_streams = state.range(0) != 0;
  auto channel = ruv::audio::make_command_channel();
  auto status = std::make_shared<ruv::audio::AudioStatus>();
  auto mixer = ruv::audio::make_mixer(kRate, 2, std::move(channel.receiver), status, 0);
  std::mt19937 rng(7);
  for (uint8_t slot = 0; slot < 32; ++slot) {
    std::vector<uint8_t> bytes(4000 + 977 * slot);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    channel.sender.send(AudioCommand::start_voice(slot, Pcm8(std::move(bytes)), 8000 + 700 * slot, 20000,
                                                  static_cast<uint16_t>(2000 * slot), true));
  }
  if (with_streams) {
    std::vector<int16_t> music(44100 * 2 * 10);
    for (auto& v : music) v = static_cast<int16_t>(rng());
    channel.sender.send(AudioCommand::play_music(Pcm16(music), Pcm16(music), 44100, 2, true));
    channel.sender.send(AudioCommand::set_danger_mix(0.5f));
  }
  // Speech restarts every second of output (sending is a queue push).
  const Pcm16 speech(std::vector<int16_t>(22050 * 2, 100));
  std::vector<float> out(kCallbackFrames * 2);
  const size_t callbacks = static_cast<size_t>(kRate) / kCallbackFrames + 1;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (with_streams) channel.sender.send(AudioCommand::play_speech(speech, 22050, 1));
    for (size_t c = 0; c < callbacks; ++c) ruv::audio::fill_output_buffer(*mixer, out);
    benchmark::DoNotOptimize(out.data());
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double output_seconds = static_cast<double>(callbacks * kCallbackFrames) / kRate * static_cast<double>(state.iterations());
  state.counters["ms_per_second"] = elapsed * 1000.0 / output_seconds;
  state.counters["realtime_ratio"] = output_seconds / elapsed;
  state.SetLabel(with_streams ? "voices+music+danger+speech" : "voices");
}
BENCHMARK(BM_MixOneSecond32Voices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
