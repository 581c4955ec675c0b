// Two players of one build in lockstep on 127.0.0.1 with the hosted server of this program and its
// game host: each lays the start's seats over its own App as the front end does and steps its own
// session with the server's turns. One of them keeps control models of its own in its
// configuration and never sends any (its seat's models stay null): every World, the host's
// included, still flies that seat with the default models, and 2,400 ticks pass without a desync.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/level/level_load.hpp"
#include "app/net/host_game.hpp"
#include "app/net/hosted_server.hpp"
#include "app/net/net_session.hpp"
#include "app/net/setup.hpp"
#include "app/play/app.hpp"
#include "app/play/session_start.hpp"
#include "formats/port_input.hpp"
#include "sim/engine/audio_cues.hpp"
#include "sim/engine/seat_phases.hpp"
#include "support/play_app.hpp"
#include "support/work_dir.hpp"

namespace client_lockstep_test {

namespace {

using namespace ruv::app;
using namespace ruv::app::net;
using namespace std::chrono_literals;
using ruv::Result;
using ruv::formats::PortInput;
using Clock = std::chrono::steady_clock;

constexpr const char* kBuild = "0.1.0+lockstep-test";
constexpr uint64_t kTicks = 2400;
// Paced like a frame loop: honest players stay well inside the server's message budget.
constexpr std::chrono::milliseconds kTickPace{6};

// Full thrust and a weave, and a shot now and then: a seat's flight models show in a few ticks.
PortInput scripted_input(uint64_t k) {
  PortInput in;
  in.thrust = 1.0f;
  in.lift = (k / 36) % 2 == 0 ? 0.5f : -0.5f;
  in.raw_dx = static_cast<int16_t>((k / 48) % 2 == 0 ? 6 : -6);
  in.fire_left = k % 50 < 2;
  return in;
}

// One player: its net session and its own session of the level, built as the front end builds them.
struct Player {
  NetSession net;
  ruv::sim::SimSession state;
  uint8_t local = 0;
  uint64_t live = 0;
  Clock::time_point next_at{};

  Player(NetStart start, const Config& own) : local(start.local) {
    Result<Config> config = apply_session_rules(own, start.rules);
    if (!config) {
      ADD_FAILURE() << config.error().message;
      return;
    }
    App app;
    app.config = *config;
    lay_net_seats(app, start);
    g_local_seat = 0;
    testing::internal::CaptureStdout();
    Result<LoadedLevel> level = load_level(netplay_load_request(start.level, start.seats, start.ai, *config));
    testing::internal::GetCapturedStdout();
    if (!level) {
      ADD_FAILURE() << level.error().message;
      return;
    }
    state = new_level_session(*level, *config, app.seat_models, nullptr);
    net = net_session_new(std::move(start));
  }

  // One tick when its pace allows and its turn is there; false while it waits.
  bool step() {
    if (Clock::now() < next_at) return false;
    NetTick t = net_session_tick(
        net, state, [&] { return scripted_input(live++); }, local, Clock::now());
    if (t.kind == NetTick::Kind::wait) return false;
    next_at = Clock::now() + kTickPace;
    if (state.world)
      for (const uint8_t seat : t.banished) ruv::sim::banish_seat(*state.world, seat);
    ruv::sim::session_step(state, t.inputs);
    if (state.world) (void)ruv::sim::take_audio_cues(*state.world, 0, 0, 0, 0);  // as the frame loop takes them
    return true;
  }
};

TEST(AppNetClientLockstep, ASeatWithoutModelsFliesTheDefaultsEverywhere) {
  ruv::test::TempWorkDir dir("net-lockstep");
  ruv::test::write_seated_play_tree("baked");
  ServerOptions options;
  options.build = kBuild;
  options.level = "baked/vn1/level-000.obll";
  options.admin_key = "key";
  options.rules = default_session_rules(default_config());
  options.game = ruv::sim::GameId::vn1;
  testing::internal::CaptureStderr();
  Result<HostedServer> server = start_hosted_server("127.0.0.1:0", options);
  ASSERT_TRUE(server) << server.error().message;

  // Ann plays the defaults and says so; Bob's configuration flies other models, and he never
  // sends any.
  const Config ann_config = default_config();
  Config bob_config = default_config();
  bob_config.controls.models = {ThrustModel::classic, AltitudeModel::classic};
  ASSERT_NE(bob_config.controls.models, ann_config.controls.models);
  HeadlessJoin ann_join;
  ann_join.address = local_server_address(server->address);
  ann_join.game = ruv::sim::GameId::vn1;
  ann_join.build = kBuild;
  ann_join.admin_key = "key";
  ann_join.models = control_models_to_json(ann_config.controls.models);
  HeadlessJoin bob_join = ann_join;
  bob_join.admin_key.clear();
  bob_join.models = ruv::formats::JsonValue{};  // null: no models of his own on the wire

  testing::internal::CaptureStdout();
  auto ann_started = std::async(std::launch::async, [&] { return join_headless(ann_join); });
  std::this_thread::sleep_for(300ms);  // Ann is the first in
  Result<NetStart> bob_start = join_headless(bob_join);
  Result<NetStart> ann_start = ann_started.get();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ann_start) << ann_start.error().message;
  ASSERT_TRUE(bob_start) << bob_start.error().message;
  ASSERT_EQ(bob_start->models.size(), 2u);
  EXPECT_EQ(bob_start->models[bob_start->local].kind, ruv::formats::JsonValue::Kind::null);

  Player ann(std::move(*ann_start), ann_config);
  Player bob(std::move(*bob_start), bob_config);
  testing::internal::CaptureStdout();
  const auto deadline = Clock::now() + 200s;
  while ((ann.state.tick < kTicks || bob.state.tick < kTicks) && Clock::now() < deadline) {
    bool stepped = false;
    for (Player* p : {&ann, &bob}) {
      if (p->state.tick < kTicks) stepped = p->step() || stepped;
    }
    if (!stepped) std::this_thread::sleep_for(500us);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  for (const Player* p : {&ann, &bob}) {
    SCOPED_TRACE(p == &ann ? "Ann" : "Bob");
    EXPECT_EQ(p->state.tick, kTicks);
    EXPECT_FALSE(p->net.ended) << *p->net.ended;
    EXPECT_EQ(p->net.desyncs, 0u);
    EXPECT_FALSE(p->net.checks_stopped);
    EXPECT_EQ(p->net.agreed, kTicks / 24);
  }
  EXPECT_FALSE(hosted_server_failure(*server));
  testing::internal::CaptureStdout();
  (void)net_session_end(std::move(ann.net));
  (void)net_session_end(std::move(bob.net));
  testing::internal::GetCapturedStdout();
  stop_hosted_server(std::move(*server));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("DESYNC"), std::string::npos) << err.substr(0, 4000);
}

}  // namespace

}  // namespace client_lockstep_test
