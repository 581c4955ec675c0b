// Netplay set-up: comparing session rules, laying a host's rules over the configuration (and
// refusing rules it cannot take), stepping the lobby's fog rule, hosting and joining from the
// network page (what is remembered, where the server binds, where the front end connects), leaving
// the lobby and reporting.
#include "app/net/setup.hpp"

#include <gtest/gtest.h>

#include "app/net/prefs.hpp"
#include "app/play/app.hpp"
#include "formats/json.hpp"
#include "platform/tcp.hpp"
#include "support/work_dir.hpp"

namespace setup_test {

namespace {

using namespace ruv::app;
using namespace ruv::app::net;
using ruv::formats::JsonValue;

// The parse result is unwrapped unchecked, so callers pass only well-formed JSON.
JsonValue json(std::string_view text) { return ruv::formats::parse_json_value(text).value(); }

// Checks the comparison of one key at a time, then the listing of differing keys over whole rule
// sets.
TEST(AppNetSetup, RuleComparison) {
  struct Case {
    const char* label;
    const char* a;
    const char* b;
    bool differs;
  };
  // Presence and type count as well as value: a key holding null differs from a missing key, and 1
  // differs from both "1" and 1.0. A document that is no object counts as lacking the key, so "[]"
  // differs from one that has it.
  const Case cases[] = {
      {"neither has it", "{}", "{}", false},
      {"one side lacks it", R"({"gameplay.cheat": null})", "{}", true},
      {"equal texts", R"({"gameplay.cheat": "x"})", R"({"gameplay.cheat": "x"})", false},
      {"other types", R"({"gameplay.cheat": 1})", R"({"gameplay.cheat": "1"})", true},
      {"integer and float", R"({"gameplay.cheat": 1})", R"({"gameplay.cheat": 1.0})", true},
      {"equal floats", R"({"gameplay.cheat": 1.5})", R"({"gameplay.cheat": 1.5})", false},
      {"lists by element", R"({"gameplay.cheat": [1, 2]})", R"({"gameplay.cheat": [1, 3]})", true},
      {"equal objects", R"({"gameplay.cheat": {"a": true}})", R"({"gameplay.cheat": {"a": true}})", false},
      {"objects differ", R"({"gameplay.cheat": {"a": true}})", R"({"gameplay.cheat": {"a": false}})", true},
      {"not an object", "[]", R"({"gameplay.cheat": 1})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(key_value_differs(json(c.a), json(c.b), "gameplay.cheat"), c.differs);
  }
  Config local;
  const SessionRules mine = session_rules_of(local);
  EXPECT_TRUE(changed_rule_keys(mine, mine).empty());
  SessionRules theirs = mine;
  // Negating the local value makes the two sides differ whatever the default is.
  theirs["render.debug.health_bars"] = JsonValue(!local.render.debug.health_bars);
  theirs.erase("sim");
  // A rule missing on one side counts as changed. The vector comparison fixes the order too: "sim"
  // comes first although it was altered last.
  EXPECT_EQ(changed_rule_keys(mine, theirs), (std::vector<std::string_view>{"sim", "render.debug.health_bars"}));
}

// One complete rule set is taken over, then three bad ones must each leave the configuration
// exactly as it was.
TEST(AppNetSetup, HostRulesAppliedOrRefused) {
  App app;
  app.config.render.debug.health_bars = false;
  app.config.controls.models.thrust = ThrustModel::classic;
  Config host;
  host.render.debug.health_bars = true;
  host.sim.parameters.entity_pool_size = 3000;
  ASSERT_TRUE(apply_host_rules(app, session_rules_of(host)));
  EXPECT_TRUE(app.config.render.debug.health_bars);
  EXPECT_EQ(app.config.sim.parameters.entity_pool_size, std::optional<uint32_t>(3000));
  EXPECT_EQ(app.config.controls.models.thrust, ThrustModel::classic);  // not a rule: stays the player's

  // Taken after the successful apply, so a refused set that was laid over even in part would show
  // as a difference.
  const Config before = app.config;
  SessionRules lacking = session_rules_of(host);
  // Drops whichever rule comes first; a set that lacks even one is refused.
  lacking.erase(lacking.begin());
  SessionRules huge_pool = session_rules_of(host);
  // A copy of the section is edited and then stored back whole. Its pool size of 60001 is refused,
  // whereas the 3000 above was accepted.
  JsonValue sim = *ruv::formats::json_member(huge_pool, "sim");
  if (JsonValue* parameters = ruv::formats::json_member(sim, "parameters"))
    (*parameters)["entity_pool_size"] = JsonValue(static_cast<uint64_t>(60001));
  huge_pool["sim"] = sim;
  for (const SessionRules& rules : {lacking, huge_pool, json("7")}) {
    testing::internal::CaptureStderr();
    const ruv::Status applied = apply_host_rules(app, rules);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(applied);
    // The same message is returned to the caller and printed once, with a newline added.
    EXPECT_EQ(err, applied.error().message + "\n");
    EXPECT_EQ(app.config, before);
  }
}

TEST(AppNetSetup, FogRuleSteps) {
  const std::vector<SettingEntry> table = build_settings_table();
  const SessionRules rules = session_rules_of(default_config());
  // Comparing the rule as JSON text keeps the test independent of the value's type; the key must
  // be present, since the lookup is dereferenced.
  const auto fog_of = [](const SessionRules& r) {
    return ruv::formats::to_json_text(*r.find("render.preference.fog_distance"));
  };
  // One notch either way (forward unless the default is the last notch), then back again.
  bool forward = true;
  // No rules come back when there is no further notch in the asked direction. The retry then sets
  // forward to false inside the call, so that !forward below undoes whichever step succeeded.
  std::optional<SessionRules> moved = apply_session_fog_rule(0, rules, forward, table);
  if (!moved) moved = apply_session_fog_rule(0, rules, forward = false, table);
  ASSERT_TRUE(moved);
  EXPECT_NE(fog_of(*moved), fog_of(rules));
  EXPECT_TRUE(changed_rule_keys(rules, *moved) == std::vector<std::string_view>{"render.preference.fog_distance"});
  const std::optional<SessionRules> back = apply_session_fog_rule(0, *moved, !forward, table);
  ASSERT_TRUE(back);
  EXPECT_EQ(fog_of(*back), fog_of(rules));
  // Nothing comes back for a first argument of 1, nor for an empty table, which has no fog entry
  // to take the notches from.
  EXPECT_FALSE(apply_session_fog_rule(1, rules, true, table));
  EXPECT_FALSE(apply_session_fog_rule(0, rules, true, {}));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(apply_session_fog_rule(0, json("{}"), true, table));
  // An empty object lacks every rule, yet only the first missing one is named.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "net: the host's rules lack sim\n");
}

// The steps build on each other: the preferences saved by hosting are extended by the joins, and
// the server started here runs until the lobby is left.
TEST(AppNetSetup, HostAndJoinFromTheMenuThenLeave) {
  // Declared before the app and therefore destroyed after it, so the directory outlasts a server
  // the app may still hold.
  ruv::test::TempWorkDir dir("net-setup");
  App app;
  // Port 0 lets the system pick a free port, which is read back before the listener is released.
  auto probe = ruv::platform::TcpListener::bind("127.0.0.1:0");
  ASSERT_TRUE(probe);
  const uint16_t port = probe->local_address().value().port;
  probe = ruv::platform::TcpListener();  // free again for the server

  // This capture stays open through hosting and both joins until it is read after leave_lobby, so
  // no second stderr capture may start in between.
  testing::internal::CaptureStderr();
  const std::optional<MenuConnect> hosted =
      host_from_menu(app, ruv::sim::GameId::vn1uf, "127.0.0.1:" + std::to_string(port), "pass");
  // The streamed text is evaluated only if the assertion fails; on success the capture goes on
  // undisturbed.
  ASSERT_TRUE(app.hosted_server.has_value()) << testing::internal::GetCapturedStderr();
  EXPECT_EQ(app.hosted_server->address.port, port);
  // Hosting stores the listen address and passphrase but adds nothing to the list of joined
  // addresses.
  EXPECT_EQ(load_net_prefs(), (NetPrefs{{}, "127.0.0.1:" + std::to_string(port), "", "pass"}));
  // The front end connects to its own server with the server's admin key.
  ASSERT_TRUE(hosted);
  EXPECT_EQ(hosted->address, "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(hosted->passphrase, "pass");
  EXPECT_FALSE(hosted->admin_key.empty());
  EXPECT_EQ(hosted->admin_key, app.hosted_server->admin_key);

  // A second server on the same port: the first is stopped before the second binds.
  const std::optional<MenuConnect> again =
      host_from_menu(app, ruv::sim::GameId::vn1uf, "127.0.0.1:" + std::to_string(port), "pass2");
  ASSERT_TRUE(app.hosted_server.has_value());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->admin_key, app.hosted_server->admin_key);
  EXPECT_FALSE(app.net_error);

  // An address without a port gets the one from the second argument: "alpha" becomes "alpha:5000",
  // while "beta:6000" keeps its own.
  const MenuConnect alpha = join_from_menu("alpha", "5000", "j");
  const MenuConnect beta = join_from_menu("beta:6000", "5000", "k");
  // The latest join stands first in the list. The port field is saved as typed, even though beta
  // did not use it, and the hosting address survives both joins.
  EXPECT_EQ(load_net_prefs(), (NetPrefs{{"beta:6000", "alpha:5000"}, "127.0.0.1:" + std::to_string(port), "5000", "k"}));
  // Joining yields an empty admin key; only hosting fills it in.
  EXPECT_EQ((std::vector<std::string>{alpha.address, alpha.passphrase, alpha.admin_key}),
            (std::vector<std::string>{"alpha:5000", "j", ""}));
  EXPECT_EQ((std::vector<std::string>{beta.address, beta.passphrase, beta.admin_key}),
            (std::vector<std::string>{"beta:6000", "k", ""}));

  // The server's stop is reported on stdout and the reason for leaving on stderr, hence two
  // separate captures.
  testing::internal::CaptureStdout();
  leave_lobby(app, "the server went away");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("net: the hosted server stopped\n"), std::string::npos) << out;
  EXPECT_FALSE(app.hosted_server.has_value());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("net: Left the lobby: the server went away\n"), std::string::npos) << err;
  // Searches everything printed to stderr since hosting began; "pass" is also the start of
  // "pass2", so neither passphrase may appear.
  EXPECT_EQ(err.find("pass"), std::string::npos) << err;
  EXPECT_EQ(app.net_error, "Left the lobby: the server went away");  // for the screens to show
  EXPECT_FALSE(app.frontend_vn1);  // netplay touches no menu

  // A port already taken: the bind's refusal is reported and no server kept.
  auto taken = ruv::platform::TcpListener::bind("127.0.0.1:0");
  ASSERT_TRUE(taken);
  const std::string busy = "127.0.0.1:" + std::to_string(taken->local_address().value().port);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(host_from_menu(app, ruv::sim::GameId::vn1uf, busy, ""));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "net: bind " + busy + ": Address already in use\n");  // one prefix
  EXPECT_FALSE(app.hosted_server.has_value());
  // The stored text includes the "net: " prefix here, unlike the one leave_lobby stored, which
  // gained it only in print.
  EXPECT_EQ(app.net_error, "net: bind " + busy + ": Address already in use");  // the later report replaces
}

}  // namespace

}  // namespace setup_test
