// Two players of one build in lockstep on 127.0.0.1 with the hosted server of this program and its
// game host: each lays the start's seats over its own App as the front end does and steps its own
// session with the server's turns. One of them keeps control models of its own in its
// configuration and never sends any (its seat's models stay null): every World, the host's
// included, still flies that seat with the default models, and 2,400 ticks pass without a desync.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/net/conn.hpp"
#include "app/net/hosted_server.hpp"
#include "app/net/net_session.hpp"
#include "app/net/setup.hpp"
#include "support/net_lockstep.hpp"
#include "support/play_app.hpp"
#include "support/work_dir.hpp"

namespace client_lockstep_test {

namespace {

using namespace ruv::app;
using namespace ruv::app::net;
using namespace std::chrono_literals;
using ruv::Result;
using ruv::test::LockstepPlayer;

constexpr const char* kBuild = "0.1.0+lockstep-test";
constexpr uint64_t kTicks = 2400;

}  // namespace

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

  // Ann is the first in.
  testing::internal::CaptureStdout();
  auto [ann_start, bob_start] = ruv::test::join_in_order(*server, ann_join, bob_join);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ann_start) << ann_start.error().message;
  ASSERT_TRUE(bob_start) << bob_start.error().message;
  ASSERT_EQ(bob_start->models.size(), 2u);
  EXPECT_TRUE(bob_start->models[bob_start->local].is_null());

  Result<LockstepPlayer> ann = ruv::test::lockstep_player(std::move(*ann_start), ann_config);
  ASSERT_TRUE(ann) << ann.error().message;
  Result<LockstepPlayer> bob = ruv::test::lockstep_player(std::move(*bob_start), bob_config);
  ASSERT_TRUE(bob) << bob.error().message;
  testing::internal::CaptureStdout();
  // About 40 s of CPU time under ThreadSanitizer.
  ruv::test::play_in_lockstep({&*ann, &*bob}, kTicks, 100s);
  testing::internal::GetCapturedStdout();
  for (const LockstepPlayer* p : {&*ann, &*bob}) {
    SCOPED_TRACE(p == &*ann ? "Ann" : "Bob");
    EXPECT_EQ(p->state.tick, kTicks);
    EXPECT_FALSE(p->net.ended) << *p->net.ended;
    EXPECT_EQ(p->net.desyncs, 0u);
    EXPECT_FALSE(p->net.checks_stopped);
    EXPECT_EQ(p->net.agreed, kTicks / 24);
  }
  EXPECT_FALSE(hosted_server_failure(*server));
  testing::internal::CaptureStdout();
  (void)net_session_end(std::move(ann->net));
  (void)net_session_end(std::move(bob->net));
  testing::internal::GetCapturedStdout();
  stop_hosted_server(std::move(*server));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("DESYNC"), std::string::npos) << err.substr(0, 4000);
}

}  // namespace client_lockstep_test
