#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/play/frame_loop.hpp"
#include "app/play/session_start.hpp"
#include "sim/engine/seats.hpp"
#include "sim/state_hash.hpp"
#include "support/app_fakes.hpp"
#include "support/play_app.hpp"
#include "support/python_ref.hpp"
#include "support/work_dir.hpp"

namespace frame_loop_test {

namespace {

using namespace ruv::app;
using ruv::sim::GameId;
using ruv::test::ScriptedClock;
using std::chrono::nanoseconds;
namespace fs = std::filesystem;

constexpr int64_t kSecond = 1'000'000'000;

App app_on(GameId game, GameSpeed speed, const ScriptedClock& clock) {
  Config config;
  App app = ruv::test::play_app(ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", game), config, clock);
  app.config.sim.options.game_speed = speed;
  return app;
}

uint64_t tick_of(const App& app) { return app.level_state->session.tick; }

// The number of random-word steps from `before` to `after` (at most 64).
int rand_steps(uint32_t before, uint32_t after) {
  for (int n = 0; n <= 64; ++n, before = before * 9377u + 9439u)
    if (before == after) return n;
  return -1;
}

std::string hex_bits(float v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", std::bit_cast<uint32_t>(v));
  return text;
}

}  // namespace

// Frame time through the game speed into ticks, each row a level, a speed and its frames.
TEST(AppFrameLoop, FrameTimeBecomesTicksByGameSpeed) {
  struct Row {
    const char* name;
    GameId game;
    GameSpeed speed;
    std::vector<int64_t> frames_ns;
    std::vector<uint64_t> ticks;  // per frame
  };
  const int64_t f60 = kSecond / 60;  // 16,666,666 ns, as a 60 Hz clock measures it
  const std::vector<Row> rows = {
      {"1 s counts as 0.25 s: 6 ticks' worth, 4 run", GameId::vn1, GameSpeed::normal, {kSecond}, {4}},
      {"very fast vn1: 96 ticks' worth, 32 run", GameId::vn1, GameSpeed::very_fast, {kSecond / 4}, {32}},
      {"very fast vn2: factor 8, limit 16", GameId::vn2, GameSpeed::very_fast, {kSecond / 4}, {16}},
      {"fast: 24 ticks' worth, 8 run", GameId::vn1uf, GameSpeed::fast, {kSecond / 4}, {8}},
      {"slow at 60 fps: frame 6, then every fifth",
       GameId::vn1,
       GameSpeed::slow,
       std::vector<int64_t>(16, f60),
       {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedClock clock;
    App app = app_on(row.game, row.speed, clock);
    std::vector<uint64_t> seen;
    for (int64_t ns : row.frames_ns) {
      const uint64_t before = tick_of(app);
      ruv::test::run_frame(app, clock, nanoseconds(ns));
      seen.push_back(tick_of(app) - before);
    }
    EXPECT_EQ(seen, row.ticks);
    if (row.ticks.size() == 1) {
      EXPECT_EQ(app.tick_accumulator, 0.0f);
    }
  }
}

// Paused: the withheld ticks step the random word, nothing else moves.
TEST(AppFrameLoop, APauseStepsTheRandomWordOnly) {
  ScriptedClock clock;
  App app = app_on(GameId::vn1, GameSpeed::normal, clock);
  app.paused = true;
  app.subtitle_text = "words";
  app.subtitle_ticks = 10;
  const uint32_t rand = app.level_state->session.world->g.rand;
  const uint64_t hash_tick = tick_of(app);
  ruv::test::run_frame(app, clock, nanoseconds(145'833'333));  // 3.5 ticks' worth
  EXPECT_EQ(rand_steps(rand, app.level_state->session.world->g.rand), 3);
  EXPECT_EQ(tick_of(app), hash_tick);
  EXPECT_EQ(app.tick_accumulator, 0.0f);
  EXPECT_EQ(app.realtime_clock, 0.0f);
  EXPECT_EQ(app.subtitle_ticks, 10);
  EXPECT_EQ(app.subtitle_text, "words");
  // Unpaused, real time counts the subtitle down and drops it at 0.
  app.paused = false;
  ruv::test::run_frame(app, clock, nanoseconds(kSecond / 4));
  EXPECT_EQ(app.subtitle_ticks, 4);
  ruv::test::run_frame(app, clock, nanoseconds(kSecond / 4));
  EXPECT_EQ(app.subtitle_ticks, 0);
  EXPECT_FALSE(app.subtitle_text);
}

// The python3 single-precision model of time intake and pause agrees frame by frame over random
// frame times, speeds and pauses.
TEST(AppFrameLoop, TimeIntakeAgreesWithASinglePrecisionModel) {
  uint64_t state = 0x5EED;
  std::ostringstream input;
  std::vector<std::string> ours;
  const GameSpeed speeds[] = {GameSpeed::slow, GameSpeed::normal, GameSpeed::fast, GameSpeed::very_fast};
  for (int run = 0; run < 4; ++run) {
    const GameId game = run % 2 == 0 ? GameId::vn1 : GameId::vn2;
    const GameSpeed speed = speeds[run];
    ScriptedClock clock;
    App app = app_on(game, speed, clock);
    input << "intake " << game_speed_factor(speed, game) << "\n";
    bool paused = false;
    for (int frame = 0; frame < 120; ++frame) {
      const nanoseconds step = ruv::test::random_frame_time(state);
      if (state % 13 == 0) paused = !paused;
      app.paused = paused;
      input << step.count() << " " << (paused ? 1 : 0) << "\n";
      const uint64_t before = tick_of(app);
      const uint32_t rand = app.level_state->session.world->g.rand;
      ruv::test::run_frame(app, clock, step);
      const int steps = paused ? rand_steps(rand, app.level_state->session.world->g.rand) : 0;
      ours.push_back(std::to_string(tick_of(app) - before) + " " + hex_bits(app.tick_accumulator) + " " +
                     hex_bits(app.realtime_clock) + " " + std::to_string(steps));
    }
    input << "end\n";
  }
  const ruv::test::PythonRun model =
      ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/frame_time_model.py", {}, input.str());
  ASSERT_EQ(model.exit_code, 0);
  std::istringstream lines(model.out);
  std::string line;
  size_t i = 0;
  for (; std::getline(lines, line); ++i) {
    ASSERT_LT(i, ours.size());
    EXPECT_EQ(ours[i], line) << "frame " << i;
  }
  EXPECT_EQ(i, ours.size());
}

// The level-end delay counts frames in 48ths: a completed level moves on in the 60th frame, a
// netplay game-over (from -1) in the 109th; the model says the same. Without a campaign the level
// end leads to the statistics and out of the program.
TEST(AppFrameLoop, TheLevelEndDelayCountsFrames) {
  const ruv::test::PythonRun model =
      ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/frame_time_model.py", {}, "timer 0\ntimer -1\n");
  EXPECT_EQ(model.out, "timer 60\ntimer 109\n");
  for (const auto& [start, frame] : {std::pair{0.0f, 60}, std::pair{-1.0f, 109}}) {
    ScriptedClock clock;
    App app = app_on(GameId::vn2, GameSpeed::normal, clock);
    app.level_end_timer = {true, start};
    int ended = 0;
    testing::internal::CaptureStdout();
    for (int n = 1; n <= 200 && !ended; ++n) {
      // Frame times do not matter: a slow and a fast frame alternate.
      if (ruv::test::run_frame(app, clock, nanoseconds(n % 2 ? kSecond / 100 : kSecond / 3))) ended = n;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ended, frame) << start;
    EXPECT_FALSE(app.level_end_timer.active);
  }
}

// Film output: a seek before the first filmed tick, then one tick every fourth frame with the
// frames between at 1/96, 2/96 and 3/96 s, each captured frame written as the next numbered
// PNG; the summary at the end of the range.
TEST(AppFrameLoop, FilmPacingReplacesTheFrameClock) {
  ScriptedClock clock;
  App app = app_on(GameId::vn1, GameSpeed::normal, clock);
  ruv::test::PortLog log;
  ruv::test::attach_fakes(app, log);
  ruv::render::CapturedImage frame{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  static_cast<ruv::test::FakeRenderer&>(*app.renderer).film_image = frame;
  const ruv::test::TempFolder folder("ruv-film-frames");
  const std::filesystem::path& frames = folder.dir;
  FilmState film;
  film.directory = frames;
  film.from_turn = 7;
  film.to_turn = 9;
  film.frames_per_turn = 4;
  app.film = film;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<uint64_t> ticks;
  std::vector<float> accumulators;
  bool ended = false;
  for (int n = 0; n < 20 && !ended; ++n) {
    ended = ruv::test::run_frame(app, clock, nanoseconds(kSecond)) && app.film->done;
    ticks.push_back(tick_of(app));
    accumulators.push_back(app.tick_accumulator);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The seek: 7 ticks' worth, of which the single-precision sum takes 6; then the last one.
  EXPECT_EQ(ticks, (std::vector<uint64_t>{6, 7, 8, 8, 8, 8, 9, 9, 9, 9, 9}));
  const float t = kTickSeconds;
  EXPECT_EQ(accumulators[2], 0.0f);
  EXPECT_EQ(accumulators[3], 1.0f / 96.0f);
  EXPECT_EQ(accumulators[4], 2.0f / 96.0f);
  EXPECT_EQ(accumulators[5], 3.0f / 96.0f);
  EXPECT_LT(accumulators[0], t);
  EXPECT_EQ(out.substr(out.find("film:")), "film: 8 frame(s) at 96 fps (turns 7..9) -> " + frames.string() + "\n");
  EXPECT_EQ(err.find("error: "), std::string::npos) << err;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(frames)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"000000.png", "000001.png", "000002.png", "000003.png", "000004.png",
                                             "000005.png", "000006.png", "000007.png"}));
  // A frame that cannot be written ends the film with the writer's error.
  std::filesystem::remove_all(frames);
  app.film->done = false;
  app.film->to_turn = 100;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ruv::test::run_frame(app, clock, nanoseconds(kSecond)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "error: film: " + (frames / "000008.png").string() + ": No such file or directory\n");
  EXPECT_EQ(app.film->frames_written, 8u);
}

}  // namespace frame_loop_test

namespace frame_loop_test {

// The chase camera's ceiling probe wraps tile coordinates onto the map and answers in tiles; no
// ceiling, or no World, answers nothing.
TEST(AppFrameLoop, CameraProbes) {
  ScriptedClock clock;
  App app = app_on(GameId::vn2, GameSpeed::normal, clock);
  ruv::sim::SimSession& session = app.level_state->session;
  EXPECT_FALSE(camera_ceiling_probe(session, 3, 4));
  EXPECT_EQ(camera_ground_probe(session, 3.5f, 4.5f), ruv::sim::session_terrain_height(session, 3.5f, 4.5f));
  std::vector<uint8_t>& ceiling = session.world->g.t.ceiling;
  ceiling.assign(65536, 100);
  ceiling[0] = 200;
  EXPECT_EQ(camera_ceiling_probe(session, 100.5f, 7.25f), (100.0f * 32 - 384) / 256);
  const std::optional<float> corner = camera_ceiling_probe(session, 0.25f, 0.25f);
  ASSERT_TRUE(corner);
  EXPECT_GT(*corner, 11.0f);
  EXPECT_EQ(camera_ceiling_probe(session, -255.75f, 512.25f), corner);
  EXPECT_TRUE(camera_ceiling_probe(session, std::numeric_limits<float>::quiet_NaN(), 1e30f));
  const ruv::sim::SimSession free_flight = ruv::sim::session_free_flight(std::vector<uint8_t>(65536, 0));
  EXPECT_FALSE(camera_ceiling_probe(free_flight, 3, 4));
}

}  // namespace frame_loop_test

namespace frame_loop_test {

// A replay that ends: its tick steps with the live controls (the aim of the replay dropped), the
// end is posted once and the film is marked done.
TEST(AppFrameLoop, TheTickAReplayEndsInPlaysLive) {
  ScriptedClock clock;
  App live = app_on(GameId::vn1, GameSpeed::normal, clock);
  live.forward = live.strafe_right = true;
  ruv::test::run_frame(live, clock, nanoseconds(41'666'667));

  App app = app_on(GameId::vn1, GameSpeed::normal, clock);
  app.forward = app.strafe_right = true;
  app.aim = {0.5f, 0.25f};
  app.replay = ReplayState{};
  app.film = ruv::app::FilmState{};
  app.film->to_turn = 1000;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ruv::test::run_frame(app, clock, nanoseconds(41'666'667));
  const ruv::sim::FlightState a = live.level_state->session.flight_states[0];
  const ruv::sim::FlightState b = app.level_state->session.flight_states[0];
  // The film is complete now: the next frame only reports it.
  ruv::test::run_frame(app, clock, nanoseconds(41'666'667));
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "replay: 0 tick(s) in 0 segment(s), 0 graded (0 capture-skipped), 0 clean; bit-exact throughout\n"
            "replay ended — 0 tick(s) in 0 segment(s), 0 graded (0 capture-skipped), 0 clean; bit-exact throughout\n"
            "film: 0 frame(s) at 24 fps (turns 0..1000) -> \n");
  EXPECT_FALSE(app.replay);
  EXPECT_EQ(app.level_state->session.tick, 1u);
  EXPECT_EQ(std::make_tuple(a.x, a.y, a.height, a.yaw, a.pitch), std::make_tuple(b.x, b.y, b.height, b.yaw, b.pitch));
}

}  // namespace frame_loop_test

namespace frame_loop_test {

// A draw that fails is reported unless the surface was only outdated or lost, on the play path
// and on the menu screens alike.
TEST(AppFrameLoop, DrawFailuresAreReported) {
  using ruv::render::SurfaceFailure;
  const std::vector<std::pair<SurfaceFailure, bool>> rows = {{SurfaceFailure::Timeout, true},
                                                            {SurfaceFailure::Outdated, false},
                                                            {SurfaceFailure::Lost, false},
                                                            {SurfaceFailure::OutOfMemory, true},
                                                            {SurfaceFailure::Other, true}};
  for (const auto& [failure, reported] : rows) {
    for (const Screen screen : {Screen::playing, Screen::stats}) {
      SCOPED_TRACE(std::string(ruv::render::to_string(failure)) + (screen == Screen::playing ? " play" : " menu"));
      ruv::test::PortLog log;
      ScriptedClock clock;
      App app = app_on(GameId::vn1, GameSpeed::normal, clock);
      ruv::test::attach_fakes(app, log);
      static_cast<ruv::test::FakeRenderer&>(*app.renderer).failure = failure;
      app.screen = screen;
      app.after_stats = AfterStats::main_menu;
      testing::internal::CaptureStderr();
      ruv::test::run_frame(app, clock, nanoseconds(10'000'000));
      const std::string err = testing::internal::GetCapturedStderr();
      const std::string line = "render: " + std::string(ruv::render::to_string(failure)) + "\n";
      EXPECT_EQ(err.find(line) != std::string::npos, reported) << err;
    }
  }
}

}  // namespace frame_loop_test

namespace frame_loop_test {

// A menu frame that stalled for a second moves the clocks and the audio upkeep by the capped
// quarter second only, as a quarter-second frame does, while the frame-rate counter counts the
// whole second; with the counter switched off its text goes.
TEST(AppFrameLoop, AStalledFrameCapsTheClocksNotTheFrameRate) {
  struct Run {
    float anim_clock;
    uint32_t rebuilds;
    std::string fps;
  };
  const auto run = [](nanoseconds step) {
    ruv::test::PortLog log;
    ScriptedClock clock;
    App app;
    app.services = ruv::test::scripted_services(clock);
    ruv::test::attach_fakes(app, log);
    app.screen = Screen::playing;  // without a level: only the upkeep of a menu frame runs
    app.config.render.debug.fps = true;
    app.last_frame = app.services.now();
    ruv::test::run_frame(app, clock, step);
    const Run out{app.anim_clock, static_cast<ruv::test::FakeAudio&>(*app.audio).rebuilds, app.fps_text};
    app.config.render.debug.fps = false;
    ruv::test::run_frame(app, clock, step);
    EXPECT_EQ(app.fps_text, "");
    return out;
  };
  const Run stalled = run(nanoseconds(kSecond)), quarter = run(nanoseconds(kSecond / 4));
  EXPECT_EQ(stalled.anim_clock, 0.25f);
  EXPECT_GT(stalled.rebuilds, 0u);
  EXPECT_EQ(stalled.rebuilds, quarter.rebuilds);
  EXPECT_EQ(stalled.fps, "1 fps  1000.0 ms");
  EXPECT_EQ(quarter.fps, "");  // half a second is not yet counted
}

}  // namespace frame_loop_test
