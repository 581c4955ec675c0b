// Retail captures: decoding a state image of each game, the input recovery of each game, importing a
// decoded image into a World (microseconds per image), and the capture probe over a 2,000-line take
// (milliseconds).
#include <benchmark/benchmark.h>

#include <string>

#include "formats/capture_image.hpp"
#include "formats/capture_recovery.hpp"
#include "formats/oblr.hpp"
#include "formats/oblr_reader.hpp"
#include "sim/engine/capture_import.hpp"
#include "support/capture_images.hpp"
#include "support/sim_world.hpp"

namespace {

using namespace ruv;
using namespace ruv::formats;

// The scene is built once before the loop, so only the decode is timed. Its size times the passes
// gives the bytes-per-second figure.
void BM_DecodeVn1Image(benchmark::State& state) {
  const auto image = test::vn1_capture_scene();
  for (auto _ : state) benchmark::DoNotOptimize(decode_vn1_struct_image(image));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_DecodeVn1Image)->Unit(benchmark::kMicrosecond);

void BM_DecodeVn2Image(benchmark::State& state) {
  const auto image = test::vn2_capture_scene();
  for (auto _ : state) benchmark::DoNotOptimize(decode_vn2_struct_image(image));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_DecodeVn2Image)->Unit(benchmark::kMicrosecond);

// Recovery works on a pair of decoded states. Both come from the same scene builder and are
// decoded before the loop, so decoding adds nothing to the time. They are dereferenced without a
// check, so the scene must stay one that decodes.
void BM_RecoverVn1(benchmark::State& state) {
  const auto a = decode_vn1_struct_image(test::vn1_capture_scene());
  const auto b = decode_vn1_struct_image(test::vn1_capture_scene());
  for (auto _ : state) benchmark::DoNotOptimize(recover_vn1_input(*a, *b, nullptr));
}
BENCHMARK(BM_RecoverVn1)->Unit(benchmark::kMicrosecond);

void BM_RecoverVn2(benchmark::State& state) {
  const auto a = decode_vn2_struct_image(test::vn2_capture_scene());
  const auto b = decode_vn2_struct_image(test::vn2_capture_scene());
  for (auto _ : state) benchmark::DoNotOptimize(recover_vn2_input(*a, *b, false, nullptr));
}
BENCHMARK(BM_RecoverVn2)->Unit(benchmark::kMicrosecond);

void BM_ImportVn1(benchmark::State& state) {
  const auto image = decode_vn1_struct_image(test::vn1_capture_scene());
  const sim::World fresh = test::make_test_world({.game = sim::GameId::vn1, .pool_slots = 1000});
  sim::World w = fresh;
  for (auto _ : state) {
    // The import writes into the world, so each pass starts again from the fresh copy. The clock
    // stops for that copy; otherwise duplicating a world of 1000 pool slots would be counted as
    // import time.
    state.PauseTiming();
    w = fresh;
    state.ResumeTiming();
    benchmark::DoNotOptimize(sim::bind_take_to_world(w, *image));
  }
}
BENCHMARK(BM_ImportVn1)->Unit(benchmark::kMicrosecond);

void BM_ImportVn2(benchmark::State& state) {
  const auto image = decode_vn2_struct_image(test::vn2_capture_scene());
  const sim::World fresh = test::make_vn2_test_world({.pool_slots = 1000});
  sim::World w = fresh;
  for (auto _ : state) {
    state.PauseTiming();
    w = fresh;
    state.ResumeTiming();
    // This goes through a different entry point from the first game's import, so the two times do
    // not compare the same work.
    benchmark::DoNotOptimize(sim::apply_take_tick(w, *image));
  }
}
BENCHMARK(BM_ImportVn2)->Unit(benchmark::kMicrosecond);

void BM_ProbeTake(benchmark::State& state) {
  std::string take =
      R"({"format":1,"game":"vn2","source":"retail","tick_hz":24,"channels":{"input":"devices","obs":false,"state":true,"hash":false}})"
      "\n";
  // Everything after the tick number is the same in each row, so the image is encoded once and
  // appended 2,000 times.
  const std::string line = R"(,"state":{"struct_b64":")" + encode_base64(test::vn2_capture_scene()) + "\"}}\n";
  for (int t = 1; t <= 2000; ++t) take += R"({"t":)" + std::to_string(t) + line;
  for (auto _ : state) {
    // A new reader is opened in every pass so that the probe starts at the first row; opening it
    // is therefore part of the measured time.
    auto reader = open_recording_bytes(take);
    benchmark::DoNotOptimize(probe_vn2_capture(*reader));
  }
}
BENCHMARK(BM_ProbeTake)->Unit(benchmark::kMillisecond);

}  // namespace
