#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/level/level_load.hpp"
#include "app/level/level_spellbook.hpp"
#include "app/net/host_game.hpp"
#include "app/play/session_start.hpp"
#include "platform/files.hpp"
#include "sim/engine/audio_cues.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/engine/world.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "support/baked_tree.hpp"
#include "support/level_package_fixture.hpp"
#include "support/play_app.hpp"
#include "support/python_ref.hpp"

namespace host_game_test {

namespace {

using namespace ruv::app;
using namespace ruv::app::net;
using ruv::formats::JsonValue;
using ruv::formats::PortInput;
using ruv::sim::GameId;
namespace fs = std::filesystem;

constexpr GameId kGames[] = {GameId::vn1, GameId::vn1uf, GameId::vn2};

// <root>/baked: the bundles, level 0 of each game seating wizards 0-2, level 1 of the first game
// without any start marker, and a level 2 that is no package.
const fs::path& host_tree() {
  // Never destroyed: the exit handler that removes the tree runs after the static destructors.
  static const fs::path* const root = [] {
    const auto* dir_holder = new fs::path(ruv::test::temp_path("host-tree"));
    const fs::path& dir = *dir_holder;
    const fs::path baked = dir / "baked";
    ruv::test::write_seated_play_tree(baked);
    ruv::import::LevelPackage bare = ruv::test::sample_play_package(GameId::vn1);
    std::erase_if(bare.things.things, [](const ruv::formats::Thing& t) {
      return t.kind == ruv::formats::ThingKind::entity && t.class_ == 3 && t.model >= 4 && t.model < 12;
    });
    ruv::test::write_package_file(baked / "vn1/level-001.obll", bare);
    if (!ruv::platform::write_file(baked / "vn1/level-002.obll", "PK\x03\x04 not a level").ok()) std::abort();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(host_tree(), ignored);
    });
    return dir_holder;
  }();
  return *root;
}

std::string level_path(GameId game, int level = 0) {
  char name[32];
  std::snprintf(name, sizeof name, "level-%03d.obll", level);
  return (host_tree() / "baked" / std::string(ruv::sim::to_string(game)) / name).string();
}

JsonValue models_value(const char* thrust, const char* altitude) {
  JsonValue v = JsonValue::object();
  v["altitude"] = JsonValue(altitude);
  v["thrust"] = JsonValue(thrust);
  return v;
}

HostStartRequest start_request(GameId game, std::vector<uint8_t> seats, std::vector<JsonValue> models, uint8_t ai = 0) {
  HostStartRequest r;
  r.seats = std::move(seats);
  r.names = {"Ann", ""};
  r.models = std::move(models);
  r.level = level_path(game);
  r.rules = default_session_rules(default_config());
  r.ai = ai;
  return r;
}

// Starts with standard output captured (the loader prints its notices).
ruv::Status start(HostedGame& host, const HostStartRequest& request) {
  testing::internal::CaptureStdout();
  ruv::Status status = host.host_start_level(request);
  testing::internal::GetCapturedStdout();
  return status;
}

// The inputs of a tick: thrust and turns that vary by seat and tick, a fireball now and then.
std::vector<PortInput> tick_inputs(size_t seats, uint64_t tick) {
  std::vector<PortInput> inputs(seats);
  for (size_t s = 0; s < seats; ++s) {
    PortInput& in = inputs[s];
    in.thrust = (tick / 24 + s) % 2 == 0 ? 1.0f : 0.25f;
    in.yaw_delta = 0.01f * static_cast<float>(s + 1) * ((tick / 40) % 2 == 0 ? 1.0f : -1.0f);
    in.pitch_delta = tick % 60 < 10 ? -0.02f : 0.0f;
    in.fire_left = tick % 30 == s;
    in.stick_x = static_cast<int16_t>(100 * s);
  }
  return inputs;
}

TEST(AppNetHostGame, AnswersNothingWithoutALevel) {
  HostedGame host;
  EXPECT_EQ(host.host_state_hash(), 0u);
  EXPECT_TRUE(host.host_snapshot().empty());
  EXPECT_FALSE(host.host_victory_message());
  host.host_step({PortInput{}}, {0});
  host.host_unload();
  EXPECT_FALSE(host.session());
  EXPECT_TRUE(host.seat_names().empty());
}

// A level of each game: started with the lobby's seats and models, stepped, hashed and snapshotted
// as the session itself would be, and unloaded.
TEST(AppNetHostGame, RunsALevelOfEachGame) {
  for (GameId game : kGames) {
    const char* name = ruv::sim::to_string(game).data();
    HostedGame host;
    // Seat 0 never sent models, seat 1 chose classic thrust and altitude.
    HostStartRequest request = start_request(game, {0, 2}, {JsonValue{}, models_value("classic", "classic")});
    ASSERT_TRUE(start(host, request).ok()) << name;
    ASSERT_TRUE(host.session() && host.session()->world) << name;
    const ruv::sim::SimSession& s = *host.session();
    ASSERT_EQ(ruv::sim::session_seat_count(s), 2) << name;
    const ControlModels fallback = default_config().controls.models;
    EXPECT_EQ(s.thrust_models[0], static_cast<ruv::sim::ThrustModel>(fallback.thrust)) << name;
    EXPECT_EQ(s.altitude_models[0], static_cast<ruv::sim::AltitudeModel>(fallback.altitude)) << name;
    EXPECT_EQ(s.thrust_models[1], ruv::sim::ThrustModel::classic) << name;
    EXPECT_EQ(s.altitude_models[1], ruv::sim::AltitudeModel::classic) << name;
    EXPECT_EQ(ruv::sim::seat_wizard_number(*s.world, 1), 2) << name;
    // Empty names stay out of the list.
    EXPECT_EQ(host.seat_names(), (std::vector<std::pair<uint8_t, std::string>>{{0, "Ann"}})) << name;
    const uint64_t first = host.host_state_hash();
    EXPECT_EQ(first, ruv::sim::session_hash(s)) << name;
    for (uint64_t t = 0; t < 30; ++t) {
      host.host_step(tick_inputs(2, t), {});
      ASSERT_TRUE(host.session()->world->g.sounds.empty()) << name << " tick " << t;
    }
    EXPECT_EQ(host.session()->tick, 30u) << name;
    EXPECT_NE(host.host_state_hash(), first) << name;
    // The snapshot is the framed form, and a session built from the same start takes it.
    const std::vector<uint8_t> snapshot = host.host_snapshot();
    EXPECT_EQ(snapshot, ruv::sim::write_framed_snapshot(*host.session())) << name;
    HostedGame twin;
    ASSERT_TRUE(start(twin, request).ok()) << name;
    ruv::sim::SimSession copy = *twin.session();
    ASSERT_TRUE(ruv::sim::restore_framed_snapshot(copy, snapshot).ok()) << name;
    EXPECT_EQ(copy.tick, 30u) << name;
    EXPECT_FALSE(host.host_victory_message()) << name;
    host.host_unload();
    EXPECT_FALSE(host.session()) << name;
    EXPECT_EQ(host.host_state_hash(), 0u) << name;
    EXPECT_TRUE(host.host_snapshot().empty()) << name;
    EXPECT_EQ(host.seat_names().size(), 1u) << name;  // kept until the next start
  }
}

// Models values that do not read as control models take the configuration's pair.
TEST(AppNetHostSeats, SeatModelsFallBackForValuesThatAreNoModels) {
  const ControlModels fallback{ThrustModel::classic, AltitudeModel::enhanced};
  const JsonValue array = JsonValue::array({JsonValue("enhanced"), JsonValue("classic")});
  const JsonValue short_array = JsonValue::array({JsonValue("enhanced")});
  JsonValue half = JsonValue::object();
  half["thrust"] = JsonValue("enhanced");
  JsonValue extra = models_value("enhanced", "classic");
  extra["zoom"] = JsonValue(true);
  const struct {
    const char* name;
    JsonValue value;
    std::pair<uint8_t, uint8_t> want;
  } rows[] = {
      {"object", models_value("enhanced", "classic"), {1, 0}},
      {"array of two", array, {1, 0}},
      {"other keys skipped", extra, {1, 0}},
      {"null", JsonValue{}, {0, 1}},
      {"text", JsonValue("classic"), {0, 1}},
      {"number", JsonValue(static_cast<uint64_t>(3)), {0, 1}},
      {"one model named", half, {0, 1}},
      {"array of one", short_array, {0, 1}},
      {"unknown model", models_value("turbo", "classic"), {0, 1}},
  };
  static_assert(static_cast<uint8_t>(ThrustModel::classic) == 0 && static_cast<uint8_t>(ThrustModel::enhanced) == 1);
  for (const auto& row : rows) {
    const std::vector<JsonValue> models{row.value};
    EXPECT_EQ(seat_control_models(models, fallback), (std::vector<std::pair<uint8_t, uint8_t>>{row.want})) << row.name;
  }
}

// What cannot start leaves the running level as it was.
TEST(AppNetHostGame, AFailedStartKeepsTheRunningLevel) {
  HostedGame host;
  ASSERT_TRUE(start(host, start_request(GameId::vn1, {0, 1}, {})).ok());
  host.host_step(tick_inputs(2, 0), {});
  const uint64_t hash = host.host_state_hash();

  HostStartRequest lacking = start_request(GameId::vn2, {0}, {});
  JsonValue rules = JsonValue::object();
  for (auto m = lacking.rules.begin(); m != lacking.rules.end(); ++m)
    if (m.key() != "gameplay.cheat") rules[m.key()] = m.value();
  lacking.rules = rules;
  const ruv::Status refused = start(host, lacking);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "net: the host's rules lack gameplay.cheat");

  HostStartRequest missing = start_request(GameId::vn1, {0}, {});
  missing.level = (host_tree() / "baked/vn1/level-099.obll").string();
  const ruv::Status not_found = start(host, missing);
  ASSERT_FALSE(not_found.ok());
  LoadRequest same;
  same.package_path = missing.level;
  same.seats = {0};
  EXPECT_EQ(not_found.error().message, load_level(same).error().message);
  EXPECT_EQ(host.host_level_seats(missing.level), 0xFF);

  HostStartRequest unseated = start_request(GameId::vn1, {0, 3}, {});
  EXPECT_FALSE(start(host, unseated).ok());

  EXPECT_EQ(host.host_state_hash(), hash);
  EXPECT_EQ(host.session()->tick, 1u);
}

// A leaving seat is banished once; a seat already banished, a seat beyond the world's and the one
// seat of a world change nothing.
TEST(AppNetHostGame, LeftSeatsAreBanishedOnce) {
  HostedGame host, twin;
  const HostStartRequest request = start_request(GameId::vn2, {0, 1}, {});
  ASSERT_TRUE(start(host, request).ok());
  ASSERT_TRUE(start(twin, request).ok());
  host.host_step(tick_inputs(2, 0), {1});
  twin.host_step(tick_inputs(2, 0), {1, 1, 7});
  EXPECT_TRUE(host.session()->world->player[1].banished);
  EXPECT_FALSE(host.session()->world->player[0].banished);
  EXPECT_EQ(twin.host_state_hash(), host.host_state_hash());
  for (uint64_t t = 1; t < 10; ++t) {
    host.host_step(tick_inputs(2, t), {});
    twin.host_step(tick_inputs(2, t), {1});
  }
  EXPECT_EQ(twin.host_state_hash(), host.host_state_hash());

  HostedGame single, single_twin;
  const HostStartRequest alone = start_request(GameId::vn1, {0}, {});
  ASSERT_TRUE(start(single, alone).ok());
  ASSERT_TRUE(start(single_twin, alone).ok());
  for (uint64_t t = 0; t < 10; ++t) {
    single.host_step(tick_inputs(1, t), {0});
    single_twin.host_step(tick_inputs(1, t), {});
  }
  EXPECT_FALSE(single.session()->world->player[0].banished);
  EXPECT_EQ(single.host_state_hash(), single_twin.host_state_hash());
}

// Once one seat is left the level is decided: the winner is named by its player's name, or by its
// wizard's when the player has none.
TEST(AppNetHostGame, TheVictoryNamesTheWinner) {
  for (GameId game : {GameId::vn1, GameId::vn2}) {
    const char* name = ruv::sim::to_string(game).data();
    const std::string wizard_2(ruv::sim::wizard_name_table(game)[2]);
    for (const auto& [leaving, winner] : {std::pair<uint8_t, std::string>{0, wizard_2}, {1, "Ann"}}) {
      HostedGame host;
      ASSERT_TRUE(start(host, start_request(game, {0, 2}, {})).ok()) << name;
      host.host_step(tick_inputs(2, 0), {});
      EXPECT_FALSE(host.host_victory_message()) << name;
      host.host_step(tick_inputs(2, 1), {leaving});
      EXPECT_EQ(host.host_victory_message(), winner + " is victorious!") << name << " seat " << int{leaving};
    }
  }
}

// The host draws nothing: the lightning lines a tick queues go with its sounds, so that a snapshot
// hands a resynchronising client no stale bolts to draw. A session stepped alike on its own keeps
// them until its application takes them.
TEST(AppNetHostGame, StrikesOfATickAreTakenWithIt) {
  Config config = default_config();
  config.gameplay.cheat.dev_spells = true;  // every spell castable: both seats hold Lightning Bolt
  HostStartRequest request = start_request(GameId::vn1, {0, 2}, {});
  request.rules = session_rules_of(config);
  HostedGame host, twin;
  ASSERT_TRUE(start(host, request).ok());
  ASSERT_TRUE(start(twin, request).ok());
  ruv::sim::SimSession alone = *twin.session();
  size_t struck = 0;
  for (uint64_t t = 0; t < 96; ++t) {
    std::vector<PortInput> inputs(2);
    for (PortInput& in : inputs) {
      if (t == 0) in.equip_left = 15;
      in.fire_left = t % 12 == 6;
    }
    host.host_step(inputs, {});
    std::vector<ruv::sim::FlightInput> flights;
    for (const PortInput& in : inputs) flights.push_back(ruv::formats::flight_input_from_port(in));
    ruv::sim::session_step(alone, flights);
    (void)ruv::sim::take_audio_cues(*alone.world, 0, 0, 0, 0);
    ASSERT_TRUE(host.session()->world->g.bolt_fx.empty()) << "tick " << t;
    struck += alone.world->g.bolt_fx.size();
    alone.world->g.bolt_fx.clear();
  }
  EXPECT_GT(struck, 0u);
  EXPECT_EQ(host.host_state_hash(), ruv::sim::session_hash(alone));  // no hashed state goes with them
}

// Inputs that do not match the session's seats: the ones beyond are dropped, missing ones are
// neutral.
TEST(AppNetHostGame, InputsAreFittedToTheSeats) {
  HostedGame host, twin;
  const HostStartRequest request = start_request(GameId::vn1, {0, 1}, {});
  ASSERT_TRUE(start(host, request).ok());
  ASSERT_TRUE(start(twin, request).ok());
  std::vector<PortInput> three = tick_inputs(3, 5);
  std::vector<PortInput> one_neutral{three[0], PortInput{}};
  host.host_step(three, {});
  twin.host_step({three[0], three[1]}, {});
  EXPECT_EQ(host.host_state_hash(), twin.host_state_hash());
  host.host_step({three[0]}, {});
  twin.host_step(one_neutral, {});
  EXPECT_EQ(host.host_state_hash(), twin.host_state_hash());
}

// The seat mask agrees with Python's zipfile reading the same packages.
TEST(AppNetHostSeats, LevelSeatsAgreeWithPython) {
  std::vector<std::string> paths;
  for (GameId game : kGames) paths.push_back(level_path(game));
  paths.push_back(level_path(GameId::vn1, 1));
  paths.push_back(level_path(GameId::vn1, 2));
  paths.push_back(level_path(GameId::vn1, 99));
  const ruv::test::PythonRun run =
      ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/host_level_seats.py", paths, "");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  std::istringstream lines(run.out);
  HostedGame host;
  std::vector<int> want, got;
  for (const std::string& p : paths) {
    int mask = -1;
    lines >> mask;
    want.push_back(mask);
    got.push_back(host.host_level_seats(p));
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(got[0] & 0x7, 0x7);  // the added markers of wizards 1 and 2 are seen
  EXPECT_EQ(got[3], 0);
  EXPECT_EQ(got[4], 0xFF);
  EXPECT_EQ(got[5], 0xFF);
}

// The host and a client that builds its session from the same start under its own configuration
// (other than the rules): the same hash on every 24th tick.
TEST(AppNetHostLockstep, AClientOfAnotherConfigurationKeepsTheHostsHashes) {
  const HostStartRequest request =
      start_request(GameId::vn2, {0, 1}, {models_value("classic", "classic"), models_value("enhanced", "enhanced")}, 1);
  HostedGame host;
  ASSERT_TRUE(start(host, request).ok());

  // The client's own configuration differs inside the rules (overruled by the host's) and outside.
  Config own = default_config();
  own.controls.models = {ThrustModel::classic, AltitudeModel::classic};
  own.controls.preferences.invert_y = true;
  own.audio.music = false;
  own.sim.parameters.entity_pool_size = 3000;
  own.gameplay.cheat.invincible = true;
  ruv::Result<Config> config = apply_session_rules(own, request.rules);
  ASSERT_TRUE(config.ok());
  const auto models = seat_control_models(request.models, config->controls.models);
  testing::internal::CaptureStdout();
  ruv::Result<LoadedLevel> level = load_level(netplay_load_request(request.level, request.seats, request.ai, *config));
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(level.ok());
  ruv::sim::SimSession client = new_level_session(*level, *config, models, nullptr);
  ASSERT_EQ(client.world->rule_options, host.session()->world->rule_options);
  // Without the rules the same client builds another world.
  testing::internal::CaptureStdout();
  ruv::Result<LoadedLevel> stray_level = load_level(netplay_load_request(request.level, request.seats, request.ai, own));
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(stray_level.ok());
  const ruv::sim::SimSession stray = new_level_session(*stray_level, own, models, nullptr);
  EXPECT_NE(ruv::sim::session_hash(stray), host.host_state_hash());

  const uint64_t first = host.host_state_hash();
  for (uint64_t t = 0; t < 240; ++t) {
    const std::vector<PortInput> inputs = tick_inputs(2, t);
    host.host_step(inputs, {});
    std::vector<ruv::sim::FlightInput> flights;
    for (const PortInput& in : inputs) flights.push_back(ruv::formats::flight_input_from_port(in));
    ruv::sim::session_step(client, flights);
    ruv::sim::take_audio_cues(*client.world, 0, 0x4000, 0x4000, 0);
    if ((t + 1) % 24 == 0) {
      ASSERT_EQ(ruv::sim::session_hash(client), host.host_state_hash())
          << "tick " << t + 1 << ": " << ruv::sim::diff_section_digests(*host.session(), client).front();
    }
  }
  EXPECT_NE(host.host_state_hash(), first);
}

}  // namespace

}  // namespace host_game_test
