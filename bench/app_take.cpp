// Port takes: what recording adds to a tick (the session hash before the step and the row written),
// and ticks per second replaying a take (row read, input applied, hash checked, step) beside the
// bare ticks of BM_BareSessionStep; the headless replay check over a port take and over a synthetic
// capture of the first game, and over a port take of ten minutes. The first game's level of the tests'
// baked tree, pool 1000.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "quiet_stdout.hpp"
#include "app/replay/recording.hpp"
#include "app/replay/replay.hpp"
#include "app/replay/replay_check.hpp"
#include "formats/oblr.hpp"
#include "support/capture_images.hpp"
#include "app/play/session_start.hpp"
#include "sim/engine/audio_cues.hpp"
#include "sim/state_hash.hpp"
#include "support/play_app.hpp"
#include "support/work_dir.hpp"

namespace {

using ruv::sim::GameId;

constexpr uint64_t kTakePool = 1000;
constexpr int64_t kTakeTicks = 480;
constexpr int64_t kTickHz = 24;
constexpr int64_t kTenMinuteTicks = 10 * 60 * kTickHz;

struct TakeLevel {
  std::unique_ptr<ruv::app::LoadedLevel> level = std::make_unique<ruv::app::LoadedLevel>(
      ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", GameId::vn1, kTakePool));
  // A session of the level as loaded; the level keeps its world for the next one.
  ruv::sim::SimSession fresh_session() {
    std::optional<ruv::sim::World> kept = level->world;
    ruv::sim::SimSession session = ruv::app::new_level_session(*level, ruv::app::Config{}, {}, nullptr);
    level->world = std::move(kept);
    return session;
  }
};

ruv::sim::FlightInput take_input(int64_t t) {
  ruv::sim::FlightInput input;
  input.thrust = t % 96 < 64 ? 1 : 0;
  input.yaw_delta = 0.09166667f;
  return input;
}

void step_tick(ruv::sim::SimSession& session, const ruv::sim::FlightInput& input) {
  ruv::sim::session_step_single(session, input);
  ruv::sim::take_audio_cues(*session.world, 0, 0, 0, 0);  // as every tick does, or the queue grows
}

ruv::app::TakeRecorder start_take(const std::filesystem::path& path, const ruv::sim::SimSession& session) {
  ruv::Result<ruv::app::TakeRecorder> recorder =
      ruv::app::begin_session_recording(path, session, GameId::vn1, 0, kTakePool, std::nullopt);
  if (!recorder) std::abort();
  return std::move(*recorder);
}

// A recorded tick: the session hash and the row written, then (argument 1) the step; with argument 0
// the world does not move and only the hash and the row are measured.
void BM_RecordedTick(benchmark::State& state) {
  ruv::bench::QuietStdout quiet;
  ruv::test::TempFolder folder("bench-take");
  TakeLevel level;
  ruv::sim::SimSession session = level.fresh_session();
  ruv::app::TakeRecorder recorder = start_take(folder.dir / "take.oblr", session);
  const bool step = state.range(0) != 0;
  uint64_t t = 0;
  for (auto _ : state) {
    const ruv::sim::FlightInput input = take_input(static_cast<int64_t>(t));
    if (!ruv::app::take_tick_capture(recorder, t, input, ruv::sim::session_hash(session), {})) std::abort();
    if (step) step_tick(session, input);
    ++t;
  }
  ruv::app::abandon_take_recording(std::move(recorder));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ticks");
}
BENCHMARK(BM_RecordedTick)->ArgName("step")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Writes a port take of `ticks` ticks flown from the level's start.
void write_port_take(TakeLevel& level, const std::filesystem::path& path, int64_t ticks = kTakeTicks) {
  ruv::sim::SimSession session = level.fresh_session();
  ruv::app::TakeRecorder recorder = start_take(path, session);
  for (int64_t t = 0; t < ticks; ++t) {
    const ruv::sim::FlightInput input = take_input(t);
    if (!ruv::app::take_tick_capture(recorder, session.tick, input, ruv::sim::session_hash(session), {}))
      std::abort();
    step_tick(session, input);
  }
  if (!ruv::app::finish_take_recording(std::move(recorder))) std::abort();
}

// A take of 480 ticks replayed from its start: opened, its start snapshot restored, every row read,
// applied and checked against the live hash, and stepped.
void BM_ReplayPortTake(benchmark::State& state) {
  ruv::bench::QuietStdout quiet;
  ruv::test::TempFolder folder("bench-take");
  TakeLevel level;
  const std::filesystem::path path = folder.dir / "take.oblr";
  write_port_take(level, path);
  int64_t ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ruv::sim::SimSession session = level.fresh_session();
    state.ResumeTiming();
    ruv::Result<ruv::app::OpenedTake> take = ruv::app::open_take(path);
    if (!take) std::abort();
    ruv::Result<ruv::app::ReplayState> replay = ruv::app::replay_start_world(std::move(*take), session);
    if (!replay) std::abort();
    while (std::optional<ruv::sim::FlightInput> input = ruv::app::apply_replay_input(*replay, session)) {
      step_tick(session, *input);
      ++ticks;
    }
    if (replay->divergence) std::abort();
  }
  state.SetItemsProcessed(ticks);
  state.SetLabel("ticks");
}
BENCHMARK(BM_ReplayPortTake)->Unit(benchmark::kMillisecond);

// A first-game capture of kTakeTicks consecutive frames of the tests' scene, its random word stepped
// each frame: one re-anchor, then one recovered tick a row.
void write_retail_take(const std::filesystem::path& path) {
  std::ofstream out(path);
  out << R"({"format":1,"game":"vn1","level":0,"source":"retail","tick_hz":24,)"
      << R"("channels":{"input":"devices","obs":false,"state":true,"hash":false}})" << "\n";
  ruv::test::ImageBytes image = ruv::test::vn1_capture_scene();
  uint32_t rand = 0x12345678;
  for (int64_t t = 0; t <= kTakeTicks; ++t) {
    rand = rand * 9377 + 9439;
    ruv::test::put_u32(image, ruv::sim::vn1_image::word4, rand);
    out << R"({"t":)" << t + 1 << R"(,"state":{"struct_b64":")" << ruv::formats::encode_base64(image) << "\"}}\n";
  }
}

// The replay check of a whole take (argument retail 0 a port take, 1 a capture; ticks its length):
// ticks per second, set-up (session, snapshot restore, take opened) included. The counter "clean"
// is 1 when no tick diverged.
void BM_ReplayCheck(benchmark::State& state) {
  ruv::bench::QuietStdout quiet;
  ruv::test::TempFolder folder("bench-take");
  TakeLevel level;
  const std::filesystem::path path = folder.dir / "take.jsonl";
  const bool retail = state.range(0) != 0;
  const int64_t take_ticks = state.range(1);
  if (!retail) {
    write_port_take(level, path, take_ticks);
  } else if (take_ticks == kTakeTicks) {
    write_retail_take(path);
  } else {
    std::abort();  // captures are written at one length only
  }
  int64_t ticks = 0;
  bool clean = true;
  for (auto _ : state) {
    state.PauseTiming();
    ruv::app::LoadedLevel copy;
    copy.game = GameId::vn1;
    copy.world = level.level->world;
    state.ResumeTiming();
    ruv::Result<ruv::app::OpenedTake> take = ruv::app::open_take(path);
    if (!take) std::abort();
    ruv::app::Config config;
    if (!ruv::app::apply_take_settings(*take, false, config)) std::abort();
    ruv::Result<bool> checked = ruv::app::replay_check(std::move(copy), std::move(*take), config, std::nullopt);
    // The take's own recorder drains the sounds from a fixed listener, the check from the seat's
    // pose: the replay may diverge, which costs the same.
    if (!retail && !checked) std::abort();
    clean = clean && checked && *checked;
    ticks += take_ticks;
  }
  state.SetItemsProcessed(ticks);
  state.SetLabel("ticks");
  state.counters["clean"] = clean ? 1 : 0;
}
// 480 ticks of each kind, and a port take of ten minutes at the tick rate.
BENCHMARK(BM_ReplayCheck)
    ->ArgNames({"retail", "ticks"})
    ->Args({0, kTakeTicks})
    ->Args({1, kTakeTicks})
    ->Args({0, kTenMinuteTicks})
    ->Unit(benchmark::kMillisecond);

}  // namespace
