#pragma once
// Session rules: the thirteen configuration keys that a netplay host imposes on every player
// (the whole simulation section, the patches and cheats, a development switch, and a few map
// and debug displays), cut out of the host's configuration and laid over each guest's. Also
// the settings that take effect only when a level starts.
#include <array>
#include <string_view>

#include "app/config/config.hpp"
#include "formats/json.hpp"
#include "platform/result.hpp"

namespace ruv::app {

// A flat JSON object whose member names are the rule keys (dotted paths) and whose values are
// the values found at those paths; members sorted by name.
using SessionRules = formats::JsonValue;

inline constexpr std::array<std::string_view, 13> kSessionRuleKeys = {
    "sim",
    "gameplay.patches",
    "gameplay.cheat",
    "dev.plausible_spellbook",
    "render.preference.fog_distance",
    "render.preference.rival_tags",
    "render.enhancement.map_owned_buildings",
    "render.enhancement.expose_jar_spells",
    "render.enhancement.map_extent_fog",
    "render.enhancement.map_beyond_sight_areas",
    "render.debug.health_bars",
    "render.debug.autoaim_hints",
    "render.debug.map_trigger_areas",
};

// Whether a settings key is governed by the session rules: one of the rule keys or
// controls.models, or a key under one of them (continuing with "." after it).
bool is_session_rule_key(std::string_view key);

// The rules of a configuration; a path the tree lacks gives null.
SessionRules session_rules_of(const Config& config);
// The rules of the default configuration with the local fog distance.
SessionRules default_session_rules(const Config& local);
// The local configuration with the rules laid over it. Errors: "net: the host's rules lack
// {key}", "net: no config path {key}", "net: the host's rules: {refusal}" (a value the record
// refuses, or an entity pool size outside 2..=60000). The caller's record is not changed.
Result<Config> apply_session_rules(const Config& local, const SessionRules& rules);

// True exactly for audio.arrangement, dev.plausible_spellbook, sim.parameters.awake_range and
// sim.parameters.entity_pool_size: settings that take effect at the next level start.
bool is_session_fixed_setting(std::string_view key);

}  // namespace ruv::app
