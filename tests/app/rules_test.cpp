/*
 * Checks how session rules are taken from one configuration and laid over another.
 * session_rules_of turns a Config into a JSON object keyed by the dotted names in
 * kSessionRuleKeys, and apply_session_rules puts such an object over a Config or returns an error
 * that names the key at fault. The tests follow that path from a host through JSON text to a
 * guest, then feed it rules with a missing key or a bad value. The last test pins which setting
 * names is_session_fixed_setting accepts.
 */
#include <gtest/gtest.h>

#include "app/config/rules.hpp"
#include "formats/json.hpp"

namespace rules_test {

namespace {

using namespace ruv::app;
using ruv::formats::JsonValue;
using ruv::formats::to_json_text;

// A host whose rule keys all differ from the defaults.
Config host_config() {
  // Set only fields that a rule key covers. ApplyLaysTheHostsKeysOverTheLocalOnes copies this host
  // to build the joined guest it expects, so a field outside the rules would keep the guest's
  // default and fail the comparison.
  Config c;
  c.sim.parameters.entity_pool_size = 5000;
  c.sim.parameters.awake_range = 0;
  c.sim.options.game_speed = GameSpeed::fast;
  c.gameplay.patches.no_spell_loss = PatchArm::retail;
  c.gameplay.cheat.ghost = true;
  c.dev.plausible_spellbook = true;
  c.render.preference.fog_distance = 20;
  c.render.preference.rival_tags = RivalTags::off;
  c.render.enhancement.map_owned_buildings = false;
  c.render.enhancement.expose_jar_spells = true;
  c.render.enhancement.map_extent_fog = false;
  c.render.enhancement.map_beyond_sight_areas = false;
  c.render.debug.health_bars = true;
  c.render.debug.autoaim_hints = true;
  c.render.debug.map_trigger_areas = true;
  return c;
}

// Folds success and failure into one string, so a table row can expect either an error message or
// "(applied)". The rules are laid over a default Config.
std::string apply_error(const SessionRules& rules) {
  auto r = apply_session_rules(Config{}, rules);
  return r.ok() ? std::string("(applied)") : r.error().message;
}

TEST(AppRules, RulesOfAConfiguration) {
  const SessionRules rules = session_rules_of(Config{});
  ASSERT_TRUE(rules.is_object());
  ASSERT_EQ(rules.size(), 13u);
  for (std::string_view key : kSessionRuleKeys) EXPECT_NE(ruv::formats::json_member(rules, key), nullptr) << key;
  // The whole sim section travels under one key as a nested object. An awake_range that is not set
  // is written as null rather than left out.
  EXPECT_EQ(to_json_text(*ruv::formats::json_member(rules, "sim")),
            R"({"options":{"game_speed":"normal"},"parameters":{"awake_range":null,"entity_pool_size":20000}})");
  // A dotted name is one flat member of the rules object, not a path through nested objects.
  EXPECT_EQ(to_json_text(*ruv::formats::json_member(rules, "render.preference.fog_distance")), "90");
  EXPECT_EQ(rules.begin().key(), "dev.plausible_spellbook");  // sorted by name

  // The rules of a local configuration with fog 20 by default: only the fog is local.
  Config local;
  local.render.preference.fog_distance = 20;
  // The cheat must not show up in the result: the expected rules keep the built-in value for it
  // and take only the fog distance from local.
  local.gameplay.cheat.ghost = true;
  SessionRules expect = session_rules_of(Config{});
  expect["render.preference.fog_distance"] = JsonValue(static_cast<uint64_t>(20));
  EXPECT_EQ(to_json_text(default_session_rules(local)), to_json_text(expect));
}

TEST(AppRules, ApplyLaysTheHostsKeysOverTheLocalOnes) {
  const Config host = host_config();
  // A host's own rules change nothing of its own configuration.
  auto same = apply_session_rules(host, session_rules_of(host));
  ASSERT_TRUE(same.ok()) << same.error().message;
  EXPECT_EQ(*same, host);

  // Through the wire as JSON text: the guest takes the thirteen keys and keeps the rest.
  const std::string wire = to_json_text(session_rules_of(host));
  auto parsed = ruv::formats::parse_json_value(wire);
  ASSERT_TRUE(parsed.ok());
  Config guest;
  // These four settings lie outside the rules. vsync and fps share their groups with rule keys
  // such as fog_distance and health_bars, so applying the rules must set single fields and not
  // replace a whole group.
  guest.render.preference.vsync = false;
  guest.audio.sound = false;
  guest.controls.models.thrust = ThrustModel::classic;
  guest.render.debug.fps = true;
  auto joined = apply_session_rules(guest, *parsed);
  ASSERT_TRUE(joined.ok()) << joined.error().message;
  Config expect = host;
  expect.render.preference.vsync = false;
  expect.audio.sound = false;
  expect.controls.models.thrust = ThrustModel::classic;
  expect.render.debug.fps = true;
  EXPECT_EQ(*joined, expect);

  // Members beyond the thirteen keys are ignored; a fog distance above the file's cap is kept.
  SessionRules rules = session_rules_of(Config{});
  // Neither extra member may have an effect: vsync stays true below, and a number in place of the
  // audio section raises no type error.
  rules["render.preference.vsync"] = JsonValue(false);
  rules["audio"] = JsonValue(static_cast<uint64_t>(1));
  rules["render.preference.fog_distance"] = JsonValue(static_cast<uint64_t>(200));
  auto applied = apply_session_rules(Config{}, rules);
  ASSERT_TRUE(applied.ok()) << applied.error().message;
  EXPECT_EQ(applied->render.preference.fog_distance, 200u);
  EXPECT_TRUE(applied->render.preference.vsync);
}

TEST(AppRules, RefusedRules) {
  // Every key must be present, whatever else the rules hold.
  for (std::string_view key : kSessionRuleKeys) {
    // Built afresh on each pass, so exactly one key is missing when the message is compared.
    SessionRules rules = session_rules_of(Config{});
    rules.erase(std::string(key));
    EXPECT_EQ(apply_error(rules), "net: the host's rules lack " + std::string(key));
  }
  // An array or an empty value has no members to look up, so both fail like an object without
  // keys, and sim is the first key reported.
  EXPECT_EQ(apply_error(JsonValue::array()), "net: the host's rules lack sim");
  EXPECT_EQ(apply_error(JsonValue{}), "net: the host's rules lack sim");

  struct Case {
    const char* key;
    const char* value;
    const char* message;
  };
  // Each value is JSON text that replaces one key in otherwise complete default rules. Type errors
  // name the path down to the field, as in gameplay.cheat.ghost. The pool bounds are inclusive: 2
  // and 60000 apply, 1 and 70000 do not, and null passes without a range error. A sim object may
  // be partial, since the accepted rows give no options at all.
  const Case cases[] = {
      {"sim", "5", "net: the host's rules: sim: invalid type: integer `5`, expected struct SimConfig"},
      {"gameplay.cheat", R"({"ghost": 1})",
       "net: the host's rules: gameplay.cheat.ghost: invalid type: integer `1`, expected a boolean"},
      {"render.preference.fog_distance", "-1",
       "net: the host's rules: render.preference.fog_distance: invalid value: integer `-1`, expected u32"},
      // The host's entity pool must fit 16-bit entity indices like any other source's.
      {"sim", R"({"parameters": {"entity_pool_size": 70000}})",
       "net: the host's rules: sim.parameters.entity_pool_size must be in 2..=60000 (slots are u16)"},
      {"sim", R"({"parameters": {"entity_pool_size": 1}})",
       "net: the host's rules: sim.parameters.entity_pool_size must be in 2..=60000 (slots are u16)"},
      {"sim", R"({"parameters": {"entity_pool_size": 0}})",
       "net: the host's rules: sim.parameters.entity_pool_size must be in 2..=60000 (slots are u16)"},
      {"sim", R"({"parameters": {"entity_pool_size": 60000}})", "(applied)"},
      {"sim", R"({"parameters": {"entity_pool_size": 2}})", "(applied)"},
      {"sim", R"({"parameters": {"entity_pool_size": null}})", "(applied)"},
  };
  for (const Case& k : cases) {
    SessionRules rules = session_rules_of(Config{});
    auto value = ruv::formats::parse_json_value(k.value);
    ASSERT_TRUE(value.ok());
    rules[k.key] = *value;
    EXPECT_EQ(apply_error(rules), k.message) << k.key << " = " << k.value;
  }
}

TEST(AppRules, SessionFixedSettings) {
  // Names match whole: sim.parameters is not fixed although two settings below it are, and neither
  // a longer name nor a child of a fixed name counts. The fog distance is a rule key and still not
  // fixed.
  const struct {
    const char* key;
    bool fixed;
  } cases[] = {
      {"audio.arrangement", true},
      {"dev.plausible_spellbook", true},
      {"sim.parameters.awake_range", true},
      {"sim.parameters.entity_pool_size", true},
      {"sim.parameters", false},
      {"sim", false},
      {"audio.arrangements", false},
      {"audio.arrangement.x", false},
      {"render.preference.fog_distance", false},
      {"", false},
  };
  for (const auto& k : cases) EXPECT_EQ(is_session_fixed_setting(k.key), k.fixed) << k.key;
}

}  // namespace

}  // namespace rules_test
