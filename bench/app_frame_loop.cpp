// Ticks per second of play: frames of 0.25 s at very fast speed through frame_update (32 ticks a
// frame in the first game, with everything the play frame does around them), beside the bare
// session_step of the same level and controls (taking the tick's sound cues, as every tick does).
// Levels from the tests' baked tree, pools of 1000 and 20000 slots.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "quiet_stdout.hpp"
#include "app/play/frame_loop.hpp"
#include "sim/engine/audio_cues.hpp"
#include "support/play_app.hpp"

namespace {

using ruv::sim::GameId;

ruv::app::LoadedLevel level_of(int64_t pool) {
  return ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", GameId::vn1, static_cast<uint64_t>(pool));
}

void BM_FrameUpdateVeryFast(benchmark::State& state) {
  ruv::bench::QuietStdout quiet;
  ruv::test::ScriptedClock clock;
  ruv::app::App app = ruv::test::play_app(level_of(state.range(0)), ruv::app::Config{}, clock);
  app.forward = app.arrow_right = true;
  int64_t ticks = 0;
  for (auto _ : state) {
    app.config.sim.options.game_speed = ruv::app::GameSpeed::very_fast;
    const uint64_t before = app.level_state->session.tick;
    ruv::test::run_frame(app, clock, std::chrono::milliseconds(250));
    ticks += static_cast<int64_t>(app.level_state->session.tick - before);
  }
  state.SetItemsProcessed(ticks);
  state.SetLabel("ticks");
}
BENCHMARK(BM_FrameUpdateVeryFast)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_BareSessionStep(benchmark::State& state) {
  ruv::bench::QuietStdout quiet;
  ruv::test::ScriptedClock clock;
  ruv::app::App app = ruv::test::play_app(level_of(state.range(0)), ruv::app::Config{}, clock);
  ruv::sim::FlightInput input;
  input.thrust = 1;
  input.yaw_delta = 0.09166667f;
  ruv::sim::SimSession& session = app.level_state->session;
  for (auto _ : state) {
    ruv::sim::session_step_single(session, input);
    ruv::sim::take_audio_cues(*session.world, 0, 0, 0, 0);  // as every tick does, or the queue grows
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("ticks");
}
BENCHMARK(BM_BareSessionStep)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
