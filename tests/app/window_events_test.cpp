#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/play/frame_loop.hpp"
#include "app/play/window_events.hpp"
#include "platform/env.hpp"
#include "present/flight_overlays.hpp"
#include "present/hud_frame.hpp"
#include "sim/engine/seats.hpp"
#include "support/app_fakes.hpp"
#include "support/bundle_dir.hpp"
#include "support/child.hpp"
#include "support/play_app.hpp"

namespace window_events_test {

namespace {

using namespace ruv::app;
using ruv::sim::GameId;
using ruv::test::FakeRenderer;
using ruv::test::FakeWindow;
using ruv::test::PortLog;
namespace key = ruv::render::key;
using ruv::render::KeyInput;
using ruv::render::LogicalKey;
using ruv::render::MouseButton;
using ruv::render::MouseInput;

KeyInput press(uint16_t code, LogicalKey logical = LogicalKey::other, bool pressed = true) {
  KeyInput k;
  k.physical = code;
  k.logical = logical;
  k.pressed = pressed;
  return k;
}
KeyInput release(uint16_t code) { return press(code, LogicalKey::other, false); }
const KeyInput kEsc = press(key::escape, LogicalKey::escape);
const KeyInput kEnter = press(key::enter, LogicalKey::enter);

// An App playing a first-game level without a campaign, over the fakes, its pointer grabbed.
App playing_app(PortLog& log) {
  App app = ruv::test::test_app(log);
  app.level_state = ruv::test::test_level_state(GameId::vn1);
  app.screen = Screen::playing;
  app.pointer_grabbed = true;
  return app;
}

FakeWindow& window_of(App& app) { return static_cast<FakeWindow&>(*app.window); }

void send(App& app, EventLoop& loop, const ruv::render::WindowEvent& event) { app_window_event(app, loop, event); }

}  // namespace

// In a window the first Esc frees the pointer, the second asks, the third withdraws the question;
// Enter under the question leaves the level (here: the program). Fullscreen asks at once; after the
// level ended Esc ends the program.
TEST(AppWindowEvents, EscapeSequence) {
  struct Step {
    KeyInput key;
    bool grabbed, prompt, exit;
  };
  struct Row {
    const char* name;
    bool fullscreen, level_ended;
    std::vector<Step> steps;
  };
  const std::vector<Row> rows = {
      {"windowed: free, ask, withdraw",
       false,
       false,
       {{kEsc, false, false, false}, {kEsc, false, true, false}, {kEsc, true, false, false}}},
      {"windowed: Esc, Esc, Enter leaves",
       false,
       false,
       {{kEsc, false, false, false}, {kEsc, false, true, false}, {kEnter, false, true, true}}},
      {"other keys are ignored under the question",
       false,
       false,
       {{kEsc, false, false, false}, {kEsc, false, true, false}, {press(key::letter('w')), false, true, false}}},
      {"fullscreen: Esc asks, Enter leaves", true, false, {{kEsc, false, true, false}, {kEnter, false, true, true}}},
      {"level ended, windowed: the second Esc ends the program",
       false,
       true,
       {{kEsc, false, false, false}, {kEsc, false, false, true}}},
      {"level ended, fullscreen: Esc ends the program", true, true, {{kEsc, true, false, true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    App app = playing_app(log);
    window_of(app).fullscreen = row.fullscreen;
    app.level_end_timer.active = row.level_ended;
    EventLoop loop;
    for (size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& step = row.steps[i];
      send(app, loop, step.key);
      EXPECT_EQ(loop.exit_requested, step.exit);
      if (step.exit) break;
      EXPECT_EQ(app.pointer_grabbed, step.grabbed);
      EXPECT_EQ(app.quit_prompt, step.prompt);
    }
    EXPECT_FALSE(app.forward);
  }
}

// A click that takes the pointer, a second click (a shot), then Esc five times in a window: free,
// ask, withdraw (the pointer taken again), free, ask. What RUV_WINDOW_TRACE printed, line by line.
TEST(AppWindowEventsChild, DISABLED_TraceReport) {
  PortLog log;
  App app = playing_app(log);
  app.pointer_grabbed = false;
  EventLoop loop;
  testing::internal::CaptureStdout();
  for (int click = 0; click < 2; ++click) {
    send(app, loop, MouseInput{true, MouseButton::left});
    send(app, loop, MouseInput{false, MouseButton::left});
  }
  for (int esc = 0; esc < 5; ++esc) send(app, loop, kEsc);
  const std::string out = testing::internal::GetCapturedStdout();
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    ruv::test::child_report(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
}

// Under RUV_WINDOW_TRACE each change of the pointer's hold and each opening of the quit prompt is
// one line, in the order they came; without the switch (or with "0") nothing is printed.
TEST(AppWindowEvents, TraceReportsThePointerAndTheQuitPrompt) {
  const std::string traced =
      "pointer: held\npointer: free\nquit prompt: open\npointer: held\npointer: free\nquit prompt: open\n";
  const struct {
    std::vector<std::pair<std::string, std::string>> env;
    std::string out;
  } rows[] = {{{{"RUV_WINDOW_TRACE", "1"}}, traced}, {{{"RUV_WINDOW_TRACE", ""}}, traced},
              {{{"RUV_WINDOW_TRACE", "0"}}, ""}, {{}, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.env.empty() ? "unset" : "\"" + row.env[0].second + "\"");
    const ruv::test::ChildResult child =
        ruv::test::run_child_test("AppWindowEventsChild.DISABLED_TraceReport", row.env);
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.out, row.out);
  }
}

// The question's buttons: Leave spans [w/2 - 50s, w/2), Cancel [w/2, w/2 + 50s), both over rows
// [h/2 - 16s, h/2 + 16s), s = max(1, min(w/640, h/480)).
TEST(AppWindowEvents, QuitPromptButtonEdges) {
  enum Outcome { none, leave, cancel };
  struct Row {
    uint32_t width, height;
    float x, y;
    Outcome outcome;
  };
  const std::vector<Row> rows = {
      {640, 480, 270, 224, leave},      {640, 480, 269.9f, 240, none},    {640, 480, 319.9f, 255.9f, leave},
      {640, 480, 300, 256, none},       {640, 480, 300, 223.9f, none},    {640, 480, 320, 224, cancel},
      {640, 480, 369.9f, 240, cancel},  {640, 480, 370, 240, none},       {1280, 960, 540, 448, leave},
      {1280, 960, 539.9f, 480, none},   {1280, 960, 739.9f, 511.9f, cancel}, {1280, 960, 700, 512, none},
      {320, 240, 110, 104, leave},      {320, 240, 109.9f, 110, none},    {320, 240, 209.9f, 135.9f, cancel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " at " + std::to_string(row.x) +
                 "," + std::to_string(row.y));
    PortLog log;
    App app = playing_app(log);
    window_of(app).size = {row.width, row.height};
    app.quit_prompt = true;
    app.pointer_grabbed = false;
    app.cursor = {row.x, row.y};
    EventLoop loop;
    send(app, loop, MouseInput{true, MouseButton::right});
    EXPECT_TRUE(app.quit_prompt) << "a right press does nothing";
    send(app, loop, MouseInput{true, MouseButton::left});
    EXPECT_EQ(loop.exit_requested, row.outcome == leave);
    if (row.outcome == leave) continue;
    EXPECT_EQ(app.quit_prompt, row.outcome == none);
    EXPECT_EQ(app.pointer_grabbed, row.outcome == cancel);
    EXPECT_FALSE(app.fire_left_held);
  }
}

// Wheel steps: a pixel delta of -45 is 1.5 steps, one spent now and the half kept; one event spends
// at most 26 whole steps and keeps its fraction; a non-finite delta changes nothing.
TEST(AppWindowEvents, WheelSteps) {
  struct Row {
    const char* name;
    float accum_before, steps;
    int32_t spent;
    float accum_after;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Row> rows = {
      {"-45 pixels", 0, 45.0f / 30.0f, 1, 0.5f},
      {"the kept half and another half", 0.5f, 0.5f, 1, 0},
      {"backward", 0.25f, -2.5f, -2, -0.25f},
      {"huge forward", 0, 1e30f, 26, 0},
      {"many lines keep the fraction", 0, 100.25f, 26, 0.25f},
      {"many lines backward", 0, -40.5f, -26, -0.5f},
      {"NaN", 0.25f, std::nanf(""), 0, 0.25f},
      {"infinity", 0.25f, inf, 0, 0.25f},
      {"a sum beyond float range", 3e38f, 3e38f, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    float accum = row.accum_before;
    EXPECT_EQ(spend_wheel_steps(accum, row.steps), row.spent);
    EXPECT_FLOAT_EQ(accum, row.accum_after);
  }

  // Through the window's event: pixel deltas count 30 to a step, downwards forward; only with the
  // wheel setting on and the pointer grabbed.
  PortLog log;
  App app = playing_app(log);
  EventLoop loop;
  send(app, loop, ruv::render::MouseWheel{true, 0, -45});
  EXPECT_FLOAT_EQ(app.wheel_accum, 0.5f);
  send(app, loop, ruv::render::MouseWheel{false, 0, -0.25f});
  EXPECT_FLOAT_EQ(app.wheel_accum, 0.75f);
  app.pointer_grabbed = false;
  send(app, loop, ruv::render::MouseWheel{false, 0, -0.25f});
  EXPECT_EQ(app.wheel_accum, 0);
}

// Losing focus frees the pointer and lets go of the buttons and modifiers but keeps the movement
// keys; a key released after the focus returned clears its own flag; a grab asked for without
// focus waits for it and is made when the focus comes back.
TEST(AppWindowEvents, FocusLoss) {
  PortLog log;
  App app = playing_app(log);
  app.config.controls.preferences.bindings = Bindings::wasd;
  EventLoop loop;
  send(app, loop, press(key::letter('w')));
  send(app, loop, MouseInput{true, MouseButton::left});
  send(app, loop, MouseInput{true, MouseButton::right});
  send(app, loop, press(key::left_shift));
  send(app, loop, press(key::left_alt));
  send(app, loop, press(key::letter('o')));
  ASSERT_TRUE(app.forward && app.shift_held && app.alt_held && app.info_key_held);
  ASSERT_TRUE(app.fire_left_held && app.fire_right_held);

  window_of(app).focused = false;
  app.grab_waits_for_focus = true;
  send(app, loop, ruv::render::Focused{false});
  EXPECT_TRUE(app.forward);
  EXPECT_FALSE(app.shift_held || app.alt_held || app.ctrl_held || app.info_key_held);
  EXPECT_FALSE(app.fire_left_held || app.fire_right_held);
  EXPECT_FALSE(app.pointer_grabbed);
  EXPECT_TRUE(app.grab_waits_for_focus) << "the wait survives the focus loss";

  window_of(app).focused = true;
  log.calls.clear();
  send(app, loop, ruv::render::Focused{true});
  EXPECT_EQ(log.calls, (std::vector<std::string>{"grab_pointer true"}));
  send(app, loop, release(key::letter('w')));
  EXPECT_FALSE(app.forward);
}

// Raw motion: the classic stick saturates at 127 however far the mouse moves, the enhanced aim is
// not clamped; without a grab in a fullscreen window it moves the cursor, held inside the window
// (at 0 in a window of no size).
TEST(AppWindowEvents, RawMotion) {
  PortLog log;
  App app = playing_app(log);
  app.config.controls.models.thrust = ThrustModel::classic;
  app_device_event(app, 1e6, -1e6);
  EXPECT_EQ(app.stick.x, 127);
  EXPECT_EQ(app.stick.y, -127);
  EXPECT_EQ(app.raw_dx, 1e6f);
  app.config.controls.models.thrust = ThrustModel::enhanced;
  app_device_event(app, 1e4, 0);
  EXPECT_NEAR(app.aim.x, 22.0f, 1e-3);

  app.pointer_grabbed = false;
  window_of(app).fullscreen = true;
  app.cursor = {600, 10};
  app_device_event(app, 100, -50);
  EXPECT_EQ(app.cursor.x, 639);
  EXPECT_EQ(app.cursor.y, 0);
  window_of(app).size = {0, 0};
  app_device_event(app, 5, 5);
  EXPECT_EQ(app.cursor.x, 0);
  EXPECT_EQ(app.cursor.y, 0);
  EXPECT_EQ(clamp_cursor(std::nanf(""), 100), 0);
}

// One motion (10, 20) through the preferences: the sensitivity scales both axes, each share acts
// clamped to 0..1, and the Y polarity flips the vertical sense: under the enhanced thrust model
// mouse down lowers the aim (raises it inverted), under the classic model it pushes the stick down
// (up inverted) and restarts the stick's idle count.
TEST(AppWindowEvents, RawMotionFollowsSensitivitySharesAndPolarity) {
  struct Row {
    const char* name;
    ThrustModel thrust;
    float sensitivity, share_x, share_y;
    bool invert_y;
    float x, y;  // the aim (enhanced) or the stick (classic) afterwards
  };
  const Row rows[] = {
      {"enhanced", ThrustModel::enhanced, 1.0f, 1.0f, 1.0f, false, 0.022f, -0.044f},
      {"enhanced inverted", ThrustModel::enhanced, 1.0f, 1.0f, 1.0f, true, 0.022f, 0.044f},
      {"enhanced, sensitivity 2, half turn share", ThrustModel::enhanced, 2.0f, 0.5f, 1.0f, false, 0.022f, -0.088f},
      {"enhanced, shares beyond 0..1", ThrustModel::enhanced, 1.0f, 1.5f, -0.5f, false, 0.022f, 0.0f},
      {"classic", ThrustModel::classic, 1.0f, 1.0f, 1.0f, false, 4.0f, 8.0f},
      {"classic inverted", ThrustModel::classic, 1.0f, 1.0f, 1.0f, true, 4.0f, -8.0f},
      {"classic, sensitivity 3, half turn share", ThrustModel::classic, 3.0f, 0.5f, 1.0f, true, 6.0f, -24.0f},
      {"classic, shares beyond 0..1", ThrustModel::classic, 1.0f, 2.0f, -1.0f, false, 4.0f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    App app = playing_app(log);
    ControlPreferences& p = app.config.controls.preferences;
    app.config.controls.models.thrust = row.thrust;
    p.mouse_sensitivity = row.sensitivity;
    p.mouse_sensitivity_x = row.share_x;
    p.mouse_sensitivity_y = row.share_y;
    p.invert_y = row.invert_y;
    app.stick_idle_ticks = 30;
    app_device_event(app, 10, 20);
    const bool enhanced = row.thrust == ThrustModel::enhanced;
    const Vec2f moved = enhanced ? app.aim : app.stick;
    const Vec2f still = enhanced ? app.stick : app.aim;
    EXPECT_NEAR(moved.x, row.x, 1e-5);
    EXPECT_NEAR(moved.y, row.y, 1e-5);
    EXPECT_EQ(still.x, 0.0f);
    EXPECT_EQ(still.y, 0.0f);
    EXPECT_EQ(app.stick_idle_ticks, enhanced ? 30 : 0);
  }
}

// With the local seat dying or dead and not a ghost, only Esc, P, Shift+C, Shift+K, the toggle keys
// and Space act; mouse presses and the wheel are ignored. A ghost flies on.
TEST(AppWindowEvents, DeadSeatFilter) {
  PortLog log;
  ruv::test::ScriptedClock clock;
  App app = ruv::test::play_app(ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", GameId::vn1),
                                Config{}, clock);
  ruv::test::attach_fakes(app, log);
  app.config.controls.preferences.bindings = Bindings::wasd;
  app.pointer_grabbed = true;
  ruv::sim::World& world = *app.level_state->session.world;
  EventLoop loop;

  for (uint8_t state : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(int{state});
    ruv::sim::set_seat_state(world, 0, state);
    ASSERT_TRUE(local_seat_down(app.level_state.get(), Screen::playing));
    EXPECT_FALSE(local_seat_down(app.level_state.get(), Screen::main_menu));
    send(app, loop, press(key::letter('w')));
    send(app, loop, press(key::letter('e')));
    send(app, loop, press(key::minus));
    send(app, loop, kEnter);
    send(app, loop, MouseInput{true, MouseButton::left});
    EXPECT_FALSE(app.forward || app.climb || app.fire_left_held);
    EXPECT_FALSE(static_cast<FakeRenderer&>(*app.renderer).map_screen);
    EXPECT_EQ(static_cast<FakeRenderer&>(*app.renderer).radar_range, 128);
    send(app, loop, press(key::space, LogicalKey::space));
    EXPECT_TRUE(std::exchange(app.respawn_request, false));
    send(app, loop, press(key::left_shift));
    EXPECT_FALSE(app.shift_held) << "Shift itself is not taken";
    ruv::sim::set_seat_state(world, 0, 0);
    send(app, loop, press(key::left_shift));
    ruv::sim::set_seat_state(world, 0, state);
    send(app, loop, press(key::letter('k')));
    EXPECT_TRUE(std::exchange(app.suicide_request, false));
    send(app, loop, press(key::letter('c')));
    EXPECT_EQ(std::exchange(app.pending_cheat, ruv::sim::kCheatNone), 10);
    send(app, loop, release(key::left_shift));
    EXPECT_FALSE(app.shift_held) << "a release still clears its flag";
    app.wheel_accum = 0.5f;
    send(app, loop, ruv::render::MouseWheel{false, 0, -1});
    EXPECT_EQ(app.wheel_accum, 0);
  }

  // Releases still clear flags, and a ghost takes every key.
  world.player[0].banish_parked = 1;
  EXPECT_FALSE(local_seat_down(app.level_state.get(), Screen::playing));
  testing::internal::CaptureStdout();
  send(app, loop, press(key::letter('w')));
  send(app, loop, press(key::minus));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "radar zoom: 160 tiles\n");
  EXPECT_TRUE(app.forward);
}

// Buttons in flight: any press while the pointer is free only takes the pointer; with it taken the
// left and the right button fire and the middle one does nothing.
TEST(AppWindowEvents, ButtonsInFlight) {
  struct Row {
    MouseButton button;
    bool grabbed;
    bool grabbed_after, left_after, right_after;
  };
  const std::vector<Row> rows = {
      {MouseButton::middle, false, true, false, false}, {MouseButton::left, false, true, false, false},
      {MouseButton::middle, true, true, false, false},  {MouseButton::left, true, true, true, false},
      {MouseButton::right, true, true, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.button) * 2 + (row.grabbed ? 1 : 0));
    PortLog log;
    App app = playing_app(log);
    app.pointer_grabbed = row.grabbed;
    EventLoop loop;
    send(app, loop, MouseInput{true, row.button});
    EXPECT_EQ(app.pointer_grabbed, row.grabbed_after);
    EXPECT_EQ(app.fire_left_held, row.left_after);
    EXPECT_EQ(app.fire_right_held, row.right_after);
  }
}

// The map key's sound is the local seat's own, heard from its pose as the frame draws it: halfway
// between the last two ticks when the frame shows half a tick.
TEST(AppWindowEvents, TheMapSoundComesFromTheDrawnPose) {
  PortLog log;
  App app = playing_app(log);
  ruv::sim::FlightState before, after;
  before.x = 10;
  before.y = 20;
  before.height = 2;
  before.yaw = 0.5f;
  after = before;
  after.x = 12;
  after.y = 24;
  after.height = 4;
  after.yaw = 0.7f;
  app.level_state->local_flight = before;
  app.level_state->session.flight_states = {after};
  app.config.render.enhancement.smooth_motion = true;
  app.tick_accumulator = kTickSeconds / 2;
  EventLoop loop;
  send(app, loop, kEnter);
  // The heading: 0.6 radians in 2048ths of a turn, 195.56.
  EXPECT_EQ(log.calls.back(), "sound 14 from " + std::to_string(11 * 256) + " " + std::to_string(22 * 256) + " " +
                                  std::to_string(3 * 256) + " 195");
}

// The map key's click is the local seat's own sound, heard through the real audio system: the mixer
// files it as the player's (its policy takes no other), and the next tick starts its voice.
TEST(AppWindowEvents, TheMapKeyIsHeard) {
  ruv::platform::env_set("SDL_AUDIODRIVER", "dummy");
  ruv::test::TempDir bundle;
  const std::array<uint32_t, 1> click = {14};
  ruv::test::write_sound_bundle(bundle.path(), "vn1-audio", "vn1", 0, click);
  ruv::test::ScriptedClock clock;
  App app = ruv::test::play_app(ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", GameId::vn1),
                                Config{}, clock);
  PortLog log;
  ruv::test::TestAppParts parts;
  parts.audio = false;
  ruv::test::attach_fakes(app, log, parts);
  ruv::audio::AudioSystem system = ruv::audio::audio_system_new();
  ASSERT_TRUE(ruv::audio::load_audio_bundle(system, bundle.path(), 0));
  app.audio = audio_port(std::move(system));
  const ruv::audio::SndmixState& mixer = app.audio->system()->sndmix;
  EventLoop loop;
  for (const bool open : {true, false}) {
    SCOPED_TRACE(open ? "opening" : "closing");
    ruv::test::run_frame(app, clock, std::chrono::milliseconds(42));  // one tick: the level's own sounds go by
    send(app, loop, kEnter);
    ASSERT_EQ(static_cast<FakeRenderer&>(*app.renderer).map_screen, open);
    const ruv::audio::PendingSoundRequest& filed = mixer.requests[14];
    EXPECT_TRUE(filed.pending);
    EXPECT_TRUE(filed.player);
    ruv::test::run_frame(app, clock, std::chrono::milliseconds(42));
    const auto voice = std::find_if(mixer.channels.begin(), mixer.channels.end(),
                                    [](const ruv::audio::SoundChannel& c) { return c.active && c.sound_id == 14; });
    ASSERT_NE(voice, mixer.channels.end());
    EXPECT_NE(mixer.started_voices & (1u << (voice - mixer.channels.begin())), 0u);
  }
}

// The keys of flight under the two bindings, and the map key.
TEST(AppWindowEvents, FlightKeys) {
  struct Row {
    Bindings bindings;
    uint16_t code;
    bool App::*flag;
  };
  const std::vector<Row> rows = {
      {Bindings::wasd, key::letter('w'), &App::forward},   {Bindings::wasd, key::letter('s'), &App::back},
      {Bindings::wasd, key::letter('a'), &App::strafe_left}, {Bindings::wasd, key::letter('d'), &App::strafe_right},
      {Bindings::wasd, key::up, &App::arrow_up},             {Bindings::wasd, key::left, &App::arrow_left},
      {Bindings::classic, key::up, &App::forward},           {Bindings::classic, key::down, &App::back},
      {Bindings::classic, key::right, &App::strafe_right},   {Bindings::classic, key::letter('e'), &App::climb},
      {Bindings::wasd, key::letter('q'), &App::descend},     {Bindings::classic, key::right_shift, &App::shift_held},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    PortLog log;
    App app = playing_app(log);
    app.config.controls.preferences.bindings = row.bindings;
    EventLoop loop;
    send(app, loop, press(row.code));
    EXPECT_TRUE(app.*row.flag);
    send(app, loop, release(row.code));
    EXPECT_FALSE(app.*row.flag);
  }
  PortLog log;
  App app = playing_app(log);
  app.config.controls.preferences.bindings = Bindings::classic;
  EventLoop loop;
  send(app, loop, press(key::letter('w')));
  EXPECT_FALSE(app.forward) << "W does nothing under the classic binding";
  app.stick = {5, 5};
  send(app, loop, press(key::backspace, LogicalKey::backspace));
  EXPECT_TRUE(app.full_stop_request);
  EXPECT_EQ(app.stick.x, 0);
  KeyInput space = press(key::space, LogicalKey::space);
  space.repeat = true;
  send(app, loop, space);
  EXPECT_FALSE(app.respawn_request) << "a repeated Space does not respawn";

  // Enter opens the map screen (the in-map spellbook frees the pointer), Alt+Enter switches the
  // window instead.
  app.in_map_spellbook = true;
  log.calls.clear();
  send(app, loop, kEnter);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"set_map_screen true", "sound 14 from 0 0 0 0", "grab_pointer false"}));
  send(app, loop, press(key::left_alt));
  log.calls.clear();
  app.config_path = "/nonexistent/vivivide.json";
  testing::internal::CaptureStderr();
  send(app, loop, kEnter);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(log.calls.empty());
  EXPECT_EQ(log.calls.front(), "set_fullscreen false");
  EXPECT_EQ(std::count_if(log.calls.begin(), log.calls.end(),
                          [](const std::string& c) { return c.rfind("set_map_screen", 0) == 0; }),
            0);
}

}  // namespace window_events_test

namespace window_events_test {

// The pointer on play: grabbed for flight only in a fullscreen window (a window keeps its system
// cursor until a click); the software pointer is drawn only in fullscreen without a grab, on play
// and on the first game's menu.
TEST(AppWindowEvents, PointerRulesAndTheSoftwarePointer) {
  struct Row {
    const char* name;
    Screen screen;
    GameId game;
    bool fullscreen, grabbed, quit_prompt;
    std::string grab_call;
    bool drawn;
  };
  const std::vector<Row> rows = {
      {"play, window", Screen::playing, GameId::vn1, false, false, false, "grab_pointer false", false},
      {"play, fullscreen", Screen::playing, GameId::vn1, true, false, false, "grab_pointer true", true},
      {"play, fullscreen, grabbed", Screen::playing, GameId::vn1, true, true, false, "grab_pointer true", false},
      {"play, fullscreen, question", Screen::playing, GameId::vn1, true, false, true, "grab_pointer false", true},
      {"first game's menu", Screen::main_menu, GameId::vn1, true, false, false, "grab_pointer false", true},
      {"second game's menu", Screen::main_menu, GameId::vn2, true, false, false, "release_pointer", false},
      {"world map", Screen::world_map, GameId::vn2, true, false, false, "hold_pointer_in_map", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    App app = playing_app(log);
    app.level_state->level.game = row.game;
    app.screen = row.screen;
    app.pointer_grabbed = row.grabbed;
    app.quit_prompt = row.quit_prompt;
    window_of(app).fullscreen = row.fullscreen;
    log.calls.clear();
    update_pointer_grab(app);
    EXPECT_EQ(log.calls, std::vector<std::string>{row.grab_call});
    app.pointer_grabbed = row.grabbed;
    std::vector<ruv::render::UiQuad> quads;
    push_pointer_quads(app, quads);
    EXPECT_EQ(!quads.empty(), row.drawn);
  }
}

// The software pointer in play: the atlas's pointer the game selects, counted from its first
// pointer sprite (the first game's pointer 1, the second game's by the level's environment), at
// the cursor and never smaller than its own size; an atlas without pointer sprites, or without the
// one selected, gives the drawn arrow.
TEST(AppWindowEvents, SoftwarePointerIsTheAtlasPointerOrTheArrow) {
  PortLog log;
  App app = playing_app(log);
  window_of(app).fullscreen = true;
  window_of(app).size = {320, 240};
  app.pointer_grabbed = false;
  app.cursor = {100, 50};
  LoadedLevel& level = app.level_state->level;
  level.ui_atlas = ruv::test::synthetic_hud_atlas(GameId::vn1);
  ruv::present::UiAtlas& atlas = *level.ui_atlas;
  ASSERT_NE(atlas.pointer_base, 0u);
  struct Row {
    GameId game;
    uint8_t environment;
    uint32_t pointer;
  };
  for (const Row& row : {Row{GameId::vn1, 0, 1}, Row{GameId::vn2, 0, 1}, Row{GameId::vn2, 1, 9},
                         Row{GameId::vn2, 2, 10}, Row{GameId::vn2, 3, 3}}) {
    SCOPED_TRACE(row.pointer);
    level.game = row.game;
    level.lighting = row.environment;
    std::vector<ruv::render::UiQuad> quads;
    push_pointer_quads(app, quads);
    ASSERT_EQ(quads.size(), 1u);
    const ruv::render::UiQuad& q = quads[0];
    const ruv::present::SheetRect& sprite = atlas.sprites[atlas.pointer_base + row.pointer];
    EXPECT_EQ(q.uv, (std::array<float, 4>{static_cast<float>(sprite.x), static_cast<float>(sprite.y),
                                           static_cast<float>(sprite.width), static_cast<float>(sprite.height)}));
    EXPECT_EQ(q.rect, (std::array<float, 4>{100, 50, static_cast<float>(sprite.width),
                                             static_cast<float>(sprite.height)}));
  }
  const std::vector<ruv::render::UiQuad> arrow = ruv::present::hud_pointer_quads(100, 50, 1);
  const auto same = [](const std::vector<ruv::render::UiQuad>& a, const std::vector<ruv::render::UiQuad>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
      return x.rect == y.rect && x.uv == y.uv && x.tint == y.tint;
    });
  };
  for (const uint32_t base : {0u, static_cast<uint32_t>(atlas.sprites.size())}) {
    SCOPED_TRACE(base);
    atlas.pointer_base = base;
    std::vector<ruv::render::UiQuad> quads;
    push_pointer_quads(app, quads);
    EXPECT_TRUE(same(quads, arrow));
  }
}

}  // namespace window_events_test
