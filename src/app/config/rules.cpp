/*
 * Cuts the values at the session rule paths out of a configuration's JSON tree and lays such a set
 * over another configuration. Working on the tree lets one rule name a single value or a whole
 * section such as "sim". Both directions walk the same key list, so a set made by session_rules_of
 * has each member that apply_session_rules demands.
 */
#include "app/config/rules.hpp"

#include <algorithm>
#include <string>

namespace ruv::app {

using formats::JsonValue;

bool is_session_rule_key(std::string_view key) {
  const auto under = [key](std::string_view rule) {
    // The dot test keeps a rule from matching a longer name: "sim.parameters.awake_range" falls
    // under "sim" because its character 3 is '.', while "simple" does not.
    return key == rule || (key.starts_with(rule) && key.size() > rule.size() && key[rule.size()] == '.');
  };
  return under("controls.models") || std::any_of(kSessionRuleKeys.begin(), kSessionRuleKeys.end(), under);
}

SessionRules session_rules_of(const Config& config) {
  const JsonValue tree = config_tree(config);
  SessionRules rules = JsonValue::object();
  for (std::string_view key : kSessionRuleKeys) {
    const JsonValue* value = config_tree_find(tree, key);
    // A missing path is stored as null, not skipped, because apply_session_rules refuses a set
    // that lacks a key.
    rules[std::string(key)] = value ? *value : JsonValue{};
  }
  return rules;
}

SessionRules default_session_rules(const Config& local) {
  constexpr std::string_view kFog = "render.preference.fog_distance";
  SessionRules rules = session_rules_of(Config{});
  const SessionRules mine = session_rules_of(local);
  const JsonValue* fog = formats::json_member(mine, kFog);
  rules[std::string(kFog)] = fog ? *fog : JsonValue{};
  return rules;
}

Result<Config> apply_session_rules(const Config& local, const SessionRules& rules) {
  JsonValue tree = config_tree(local);
  for (std::string_view key : kSessionRuleKeys) {
    const JsonValue* value = formats::json_member(rules, key);
    if (value == nullptr) return make_error("net: the host's rules lack " + std::string(key));
    JsonValue* slot = config_tree_find(tree, key);
    if (slot == nullptr) return make_error("net: no config path " + std::string(key));
    *slot = *value;
  }
  // Overlaid values are only raw JSON until this conversion, which can refuse them.
  auto config = config_from_json(tree);
  if (!config.ok()) return config.error().context("net: the host's rules");
  // The host's pool size enters here like any outside value: entity indices are 16 bits wide.
  if (auto pool = check_entity_pool_size(config->sim.parameters.entity_pool_size); !pool.ok())
    return pool.error().context("net: the host's rules");
  return config;
}

bool is_session_fixed_setting(std::string_view key) {
  return key == "audio.arrangement" || key == "dev.plausible_spellbook" || key == "sim.parameters.awake_range" ||
         key == "sim.parameters.entity_pool_size";
}

}  // namespace ruv::app
