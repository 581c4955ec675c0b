#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/level/campaign.hpp"
#include "app/play/flight_input.hpp"
#include "app/play/session_start.hpp"
#include "app/play/window_events.hpp"
#include "formats/port_input.hpp"
#include "sim/engine/seats.hpp"
#include "sim/session.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/play_app.hpp"
#include "support/window_input.hpp"
#include "support/work_dir.hpp"

namespace flight_input_test {

namespace {

using namespace ruv::app;
using ruv::sim::FlightInput;
using ruv::sim::GameId;
using ruv::test::PortLog;

// An App without a level whose game is the campaign's.
App app_of(GameId game) {
  App app;
  CampaignState campaign;
  campaign.game = game;
  app.campaign = campaign;
  return app;
}

// One tick as the turn loop takes it: the live input built, then stepped. True when the left hand
// fired.
bool live_tick(App& app) {
  const FlightInput in = build_live_flight_input(app);
  ruv::sim::session_step_single(app.level_state->session, in);
  return in.fire_left;
}

}  // namespace

// Both strafe keys within one tick roll once; holding both, or adding the second key later, does not.
TEST(AppFlightInput, StrafeKeysAndTheBarrelRoll) {
  struct Step {
    bool left, right;
    float strafe;
    bool roll;
  };
  struct Row {
    const char* name;
    GameId game;
    bool disable_roll;
    bool quit_prompt_first;
    std::vector<Step> steps;
  };
  const std::vector<Row> rows = {
      {"both at once, then held", GameId::vn1, false, false, {{true, true, 0, true}, {true, true, 0, false}}},
      {"both in vn2 strafe right", GameId::vn2, false, false, {{true, true, 1, true}, {true, true, 1, false}}},
      {"left, then right added", GameId::vn1, false, false, {{true, false, -1, false}, {true, true, 0, false}}},
      {"released between two presses", GameId::vn1uf, false, false,
       {{true, true, 0, true}, {false, false, 0, false}, {true, true, 0, true}}},
      {"right alone", GameId::vn2, false, false, {{false, true, 1, false}}},
      {"switched off", GameId::vn1, true, false, {{true, true, 0, false}, {false, false, 0, false}}},
      {"behind the quit prompt, then free", GameId::vn1, false, true, {{true, true, 0, false}, {true, true, 0, true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    App app = app_of(row.game);
    app.config.controls.preferences.disable_barrel_roll = row.disable_roll;
    app.quit_prompt = row.quit_prompt_first;
    for (const Step& step : row.steps) {
      app.strafe_left = step.left;
      app.strafe_right = step.right;
      const FlightInput in = build_live_flight_input(app);
      EXPECT_EQ(in.strafe, step.strafe);
      EXPECT_EQ(in.barrel_roll, step.roll);
      app.quit_prompt = false;
    }
  }
}

// The fly assistant recentres a still stick on the 49th input; motion restarts the count and a
// firing hand keeps the stick where it is.
TEST(AppFlightInput, TheFlyAssistantRecentresAStillStick) {
  for (const bool firing : {false, true}) {
    SCOPED_TRACE(firing ? "firing" : "not firing");
    App app = app_of(GameId::vn1);
    app.config.controls.models.thrust = ThrustModel::classic;
    app.config.controls.preferences.fly_assistant = FlyAssistant::on;
    app.pointer_grabbed = true;
    app.fire_left_held = firing;
    app.stick = {40.4f, -20.6f};
    std::vector<int> centred_at;
    for (int n = 1; n <= 120; ++n) {
      if (n == 30) app.stick_idle_ticks = 0;  // the pointer moved
      const FlightInput in = build_live_flight_input(app);
      if (in.stick_x == 0 && in.stick_y == 0) {
        centred_at.push_back(n);
        app.stick = {40.4f, -20.6f};
      } else {
        EXPECT_EQ(in.stick_x, 40);
        EXPECT_EQ(in.stick_y, -21);
      }
    }
    // Still from input 30 on (the motion), the 49th still input is the 78th.
    EXPECT_EQ(centred_at, firing ? std::vector<int>{} : std::vector<int>{78});
  }
}

// Autofire by the spell's kind: 0 fires while held, 1 on the press only, 2 and 3 on the press and 3
// every sixth tick while held.
TEST(AppFlightInput, AutofireByKind) {
  struct Row {
    uint8_t kind;
    std::string held;   // per tick: 1 held, 0 released
    std::string fired;  // per tick: 1 fired
  };
  const std::vector<Row> rows = {
      {0, "1110011", "1110011"},
      {1, "1110011", "1000010"},
      {2, "1111111111111", "1000000000000"},
      {3, "1111111111111", "1000001000001"},
      {3, "1111000111", "1000000100"},
      {3, "1100000001111111", "1000000001000001"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("kind " + std::to_string(row.kind) + " held " + row.held);
    AutofireHand hand;
    std::string fired;
    for (char c : row.held) fired += autofire_hand_step(hand, c == '1', row.kind) ? '1' : '0';
    EXPECT_EQ(fired, row.fired);
  }
}

// Locks: behind the quit prompt every axis is idle and nothing fires, yet a queued full stop is
// delivered; the slot panel open in netplay stops the vaskel in every input.
TEST(AppFlightInput, PromptsAndPanelsLockTheControls) {
  struct Row {
    const char* name;
    bool quit_prompt;
    bool netplay_panel;
    bool full_stop_request;
    bool full_stop;
  };
  const std::vector<Row> rows = {
      {"quit prompt, Backspace pending", true, false, true, true},
      {"quit prompt", true, false, false, false},
      {"netplay slot panel", false, true, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    App app = app_of(GameId::vn1);
    app.quit_prompt = row.quit_prompt;
    if (row.netplay_panel) {
      app.net_session = NetSession{};
      app.slot_panel = SlotPanel{};
    }
    app.full_stop_request = row.full_stop_request;
    app.forward = app.climb = app.strafe_left = app.arrow_right = true;
    app.pointer_grabbed = app.fire_left_held = app.fire_right_held = true;
    app.aim = {0.5f, 0.25f};
    const FlightInput in = build_live_flight_input(app);
    EXPECT_EQ(in.thrust, 0);
    EXPECT_EQ(in.strafe, 0);
    EXPECT_EQ(in.lift, 0);
    EXPECT_EQ(in.yaw_delta, 0);
    EXPECT_EQ(in.pitch_delta, 0);
    EXPECT_FALSE(in.fire_left || in.fire_right);
    EXPECT_EQ(in.full_stop, row.full_stop);
    EXPECT_FALSE(app.full_stop_request);
    EXPECT_EQ(app.aim.x, 0);
  }
}

// The enhanced thrust model steers by the aim and the arrows; a non-finite aim, stick or raw motion
// counts as 0 (a NaN would be recorded as null, which no reader takes back).
TEST(AppFlightInput, AxesOneShotsAndNonFiniteValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  App app = app_of(GameId::vn1);
  app.arrow_right = true;
  app.forward = true;
  app.climb = true;
  FlightInput in = build_live_flight_input(app);
  EXPECT_EQ(in.yaw_delta, 0.09166667f);
  EXPECT_EQ(in.thrust, 1);
  EXPECT_EQ(in.lift, 1);
  app.config.controls.models.altitude = AltitudeModel::classic;
  app.aim = {nan, inf};
  app.raw_dx = nan;
  in = build_live_flight_input(app);
  EXPECT_EQ(in.yaw_delta, 0.09166667f);
  EXPECT_EQ(in.pitch_delta, 0);
  EXPECT_EQ(in.raw_dx, 0);
  EXPECT_EQ(in.lift, 0);
  app.config.controls.models.thrust = ThrustModel::classic;
  app.stick = {nan, -inf};
  app.raw_dx = 1e9f;
  in = build_live_flight_input(app);
  EXPECT_EQ(in.stick_x, 0);
  EXPECT_EQ(in.stick_y, 0);
  EXPECT_EQ(in.raw_dx, 32767);
  EXPECT_EQ(in.yaw_delta, 0);
  // One-shots are delivered once.
  app.equip_left_request = 3;
  app.select_vn2 = std::array<uint8_t, 3>{5, 1, 0};
  app.level_cap_request = std::array<uint8_t, 2>{5, 2};
  app.respawn_request = app.demolish_request = app.suicide_request = true;
  app.pending_cheat = 4;
  app.raw_dx = -2.5f;
  in = build_live_flight_input(app);
  EXPECT_EQ(in.equip_left, 3);
  EXPECT_EQ(in.vn2_select, (std::array<uint8_t, 3>{5, 1, 0}));
  EXPECT_EQ(in.spell_ring, (std::array<uint8_t, 2>{5, 2}));
  EXPECT_TRUE(in.respawn && in.demolish && in.suicide);
  EXPECT_EQ(in.cheat, 4);
  EXPECT_EQ(in.raw_dx, -3);
  in = build_live_flight_input(app);
  EXPECT_FALSE(in.equip_left || in.vn2_select || in.spell_ring || in.respawn || in.demolish || in.suicide);
  EXPECT_EQ(in.cheat, ruv::sim::kCheatNone);
}

// No cheat pending is cheat 11, which the exchange form leaves out; a cheat c travels as c + 1.
TEST(AppFlightInput, CheatCodesInTheExchangeForm) {
  for (const auto& [cheat, sent] : std::vector<std::pair<uint8_t, std::optional<uint8_t>>>{{11, {}}, {0, 1}, {10, 11}}) {
    FlightInput in;
    in.cheat = cheat;
    const ruv::formats::PortInput port = ruv::formats::port_input_from_flight(in);
    EXPECT_EQ(port.cheat, sent);
    EXPECT_EQ(ruv::formats::flight_input_from_port(port).cheat, cheat);
  }
  for (const std::optional<uint8_t> odd : {std::optional<uint8_t>(0), std::optional<uint8_t>(12)}) {
    ruv::formats::PortInput port;
    port.cheat = odd;
    EXPECT_EQ(ruv::formats::flight_input_from_port(port).cheat, ruv::sim::kCheatNone);
  }
}

// A dying local seat leaves the map screen (with its sound) and the spell selector, grabs the
// pointer and lets go of both buttons; the seat's aim yaw follows its thrust model.
TEST(AppFlightInput, ADyingSeatDropsTheOverlays) {
  PortLog log;
  ruv::test::ScriptedClock clock;
  App played = ruv::test::play_app(ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", GameId::vn1),
                                   Config{}, clock);
  ruv::test::attach_fakes(played, log);
  auto& renderer = static_cast<ruv::test::FakeRenderer&>(*played.renderer);
  renderer.map_screen = true;
  played.selector_open = true;
  played.selector_pick = 4;
  played.stick = {30, 30};
  played.fire_left_held = played.fire_right_held = true;
  ruv::sim::World& world = *played.level_state->session.world;
  ruv::sim::set_seat_state(world, 0, 1);
  log.calls.clear();
  build_live_flight_input(played);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"set_map_screen false", "own_sound 14", "grab_pointer true",
                                                 "grab_pointer true"}));
  EXPECT_FALSE(played.selector_open || played.selector_pick);
  EXPECT_FALSE(played.fire_left_held || played.fire_right_held);
  EXPECT_EQ(played.stick.x, 0);

  ruv::sim::SimSession& session = played.level_state->session;
  session.flight_states[0].yaw = 1.0f;
  session.pending_yaws[0] = 0.25f;
  session.thrust_models[0] = ruv::sim::ThrustModel::classic;
  EXPECT_EQ(seat_aim_yaw(session, 0), 1.0f);
  session.thrust_models[0] = ruv::sim::ThrustModel::enhanced;
  EXPECT_EQ(seat_aim_yaw(session, 0), 1.25f);
}

// While a second-game barrel roll runs the stick's sideways offset is dropped before every input,
// so the roll is not steered; once it has ended the stick steers again.
TEST(AppFlightInput, ABarrelRollHoldsTheStickLevel) {
  ruv::test::ScriptedClock clock;
  Config config;
  config.controls.models.thrust = ThrustModel::classic;
  config.controls.preferences.bindings = Bindings::wasd;
  App app = ruv::test::play_app(ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", GameId::vn2),
                                config, clock);
  const ruv::sim::SimSession& session = app.level_state->session;
  EventLoop loop;
  const auto hold = [&](bool pressed) {
    for (const uint16_t code : {ruv::render::key::letter('a'), ruv::render::key::letter('d')})
      app_window_event(app, loop, ruv::render::KeyInput{code, ruv::render::LogicalKey::other, "", pressed, false});
  };
  hold(true);
  app.stick = {40, 25};
  FlightInput in = build_live_flight_input(app);
  ASSERT_TRUE(in.barrel_roll);
  EXPECT_EQ(in.stick_x, 40);
  ruv::sim::session_step_single(app.level_state->session, in);
  ASSERT_NE(session.barrel_rolls[0].stage, 0);
  hold(false);
  int rolling = 0;
  while (session.barrel_rolls[0].stage != 0 && rolling < 240) {
    app.stick = {40, 25};
    in = build_live_flight_input(app);
    EXPECT_EQ(in.stick_x, 0);
    EXPECT_EQ(in.stick_y, 25);
    EXPECT_EQ(app.stick.x, 0);
    ruv::sim::session_step_single(app.level_state->session, in);
    ++rolling;
  }
  EXPECT_EQ(session.barrel_rolls[0].stage, 0) << "the roll ends";
  EXPECT_GT(rolling, 1);
  app.stick = {40, 25};
  EXPECT_EQ(build_live_flight_input(app).stick_x, 40);
}

// Autofire in a first-game level whose campaign carries the fireball into the left hand: held down,
// the ready spell fires every sixth tick; the world restored (the win cheat, Shift+C) disarms both
// hands, so the held button fires no more until it is pressed again.
TEST(AppFlightInput, TheRestoredWorldDisarmsAutofire) {
  ruv::test::TempWorkDir dir("autofire-restored");
  ruv::test::write_play_tree("baked");
  struct Row {
    const char* name;
    int win_at;         // the tick whose input carries the win cheat; -1 none
    std::string fired;  // per tick while the button is held
  };
  const Row rows[] = {
      {"held", -1, "1000001000001"},
      {"the world restored at tick 2", 2, "1000000000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ruv::test::ScriptedClock clock;
    Config config;
    config.audio.sound = config.audio.music = false;
    config.controls.preferences.autofire = true;
    App app = ruv::test::play_app(ruv::test::load_play_level("baked", GameId::vn1), config, clock);
    EventLoop loop;
    const ruv::test::Streams said = ruv::test::captured([&] {
      ruv::Result<CampaignState> campaign = campaign_open(GameId::vn1, std::nullopt, false);
      ASSERT_TRUE(campaign.ok()) << campaign.error().message;
      std::get<Vn1CampaignRecord>(campaign->record).spells_held[0] = 1;
      app.campaign = std::move(*campaign);
      launch_next_level(app, 0, false, loop);
    });
    ASSERT_EQ(app.screen, Screen::playing) << said.out << said.err;
    const ruv::sim::SeatRecord& seat = ruv::sim::seat_record(*app.level_state->session.world, 0);
    ASSERT_TRUE(seat.hand0_present && seat.hand0_spell == 0);
    app.pointer_grabbed = true;
    app_window_event(app, loop, ruv::render::MouseInput{true, ruv::render::MouseButton::left});
    const auto shift = [&](bool pressed) {
      app_window_event(app, loop,
                       ruv::render::KeyInput{ruv::render::key::left_shift, ruv::render::LogicalKey::other, "", pressed, false});
    };
    std::string fired;
    ruv::test::captured([&] {
      for (int tick = 0; tick < static_cast<int>(row.fired.size()); ++tick) {
        if (tick == row.win_at) {
          shift(true);
          ruv::test::press_key(app, loop, ruv::render::key::letter('c'));
          shift(false);
        }
        fired += live_tick(app) ? '1' : '0';
      }
    });
    EXPECT_EQ(fired, row.fired);
    EXPECT_EQ(app.level_state->session.world->won[0], row.win_at >= 0 ? 1 : 0);
  }
}

}  // namespace flight_input_test
