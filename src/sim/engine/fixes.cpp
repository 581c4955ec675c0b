/*
 * Decides whether each fidelity fix is on by reading environment variables. A query through
 * fix_value that finds no cached entry lands in compute_fix, which runs evaluate once under that
 * fix's once flag and publishes the answer for later lock-free reads. The each-use switches bypass
 * that cache, so a change in the environment shows at their next test. The rule and variable
 * tables expand the same name lists as the enums, so an enumerator's number is its table index.
 */
#include "sim/engine/fixes.hpp"

#include <mutex>
#include <string>

#include "platform/env.hpp"
#include "platform/result.hpp"

namespace ruv::sim {

namespace {

enum class Rule : uint8_t { plain, exact_one, combined, derived, mask };

struct FixRuleEntry {
  const char* variable;
  Rule rule;
};

constexpr FixRuleEntry kRules[kFixCount] = {
#define RUV_FIX(name, rule) {"RUV_NO_" #name, Rule::rule},
#include "sim/engine/fix_names.inc"
#undef RUV_FIX
};

constexpr const char* kEachUseVariables[] = {
#define RUV_FIX_EACH_USE(name) "RUV_NO_" #name,
#include "sim/engine/fix_each_use_names.inc"
#undef RUV_FIX_EACH_USE
};

// One flag per fix, not one for all: a derived rule queries another fix while its own flag is
// held, and a shared flag would deadlock there.
std::once_flag g_once[kFixCount];

// Exactly the one character "1"; a value that is not valid text is not "1".
bool is_exact_one(const char* variable) {
  auto value = platform::env_bytes(variable);
  return value && *value == "1";
}

uint32_t evaluate(Fix fix) {
  const FixRuleEntry& entry = kRules[static_cast<uint16_t>(fix)];
  switch (entry.rule) {
    case Rule::plain:
      return platform::env_present(entry.variable) ? 0 : 1;
    case Rule::exact_one:
      return is_exact_one(entry.variable) ? 0 : 1;
    case Rule::mask:
      // Both results are nonzero, so fix_on is true for this entry either way; only fix_value
      // tells the two bits apart.
      return platform::env_present(entry.variable) ? 0x40000u : 0x8000000u;
    case Rule::combined:
      switch (fix) {
        case Fix::VN1_SELF_SEIZE:
          return !(platform::env_present("RUV_NO_VN1_SELF_SEIZE") || platform::env_present("RUV_NO_VN1_TRAIL_SELF_SEIZE"));
        case Fix::HUMAN_MAIL_IN_RECORD:
          return !(platform::env_present("RUV_NO_HUMAN_MAIL_IN_RECORD") || platform::env_present("RUV_NO_HUMAN_RECORD_MIRROR"));
        case Fix::HUMAN_ON_WIZ_CHAIN:
          return !(platform::env_present("RUV_NO_HUMAN_ON_WIZ_CHAIN") || platform::env_present("RUV_NO_HUMAN_RECORD_CLASS3") ||
                   platform::env_present("RUV_NO_HUMAN_RECORD_MIRROR"));
        case Fix::HUMAN_TILE_LINK:
          return !(platform::env_present("RUV_NO_HUMAN_TILE_LINK") || platform::env_present("RUV_NO_HUMAN_RECORD_MIRROR"));
        default:
          break;
      }
      break;
    // These fixes need others to be on as well. HUMAN_AREA_AT_RECORD asks HUMAN_SEAT_AT_RECORD,
    // which asks HUMAN_TILE_LINK; a cycle here would hang in call_once.
    case Rule::derived:
      switch (fix) {
        case Fix::HUMAN_SEAT_AT_RECORD:
          return !platform::env_present(entry.variable) && fix_on(Fix::HUMAN_TILE_LINK);
        case Fix::HUMAN_AREA_AT_RECORD:
          return !platform::env_present(entry.variable) && fix_on(Fix::HUMAN_SEAT_AT_RECORD) &&
                 fix_on(Fix::HUMAN_MAIL_IN_RECORD);
        case Fix::RIVAL_SHIELD3_PREDECREMENT:
          return !platform::env_present(entry.variable) && fix_on(Fix::VN2_SHIELD3_PREDECREMENT);
        default:
          break;
      }
      break;
  }
  invariant_failed("fix entry without a rule", __FILE__, __LINE__);
  return 1;
}

}  // namespace

namespace detail {

FixEntry g_fix_entries[kFixCount];

uint32_t compute_fix(Fix fix) {
  const auto index = static_cast<uint16_t>(fix);
  FixEntry& entry = g_fix_entries[index];
  std::call_once(g_once[index], [&] {
    entry.value = evaluate(fix);
    // The value must be written before this release store, because fix_value reads it without a
    // lock once it has seen done.
    entry.done.store(1, std::memory_order_release);
  });
  return entry.value;
}

}  // namespace detail

bool fix_on_now(FixEachUse fix) {
  const char* variable = fix_variable(fix);
  if (fix == FixEachUse::STATIC_TERRAIN_REPLAY) return !is_exact_one(variable);
  if (fix == FixEachUse::PAD_REPLAY) return pad_replay_switch() == PadReplaySwitch::fix_on;
  return !platform::env_present(variable);
}

PadReplaySwitch pad_replay_switch() {
  // An unrecognised value counts as unset: "0" leaves the fix on, while "castle" makes fix_on_now
  // report it off.
  auto value = platform::env_bytes("RUV_NO_PAD_REPLAY");
  if (!value) return PadReplaySwitch::fix_on;
  if (*value == "1") return PadReplaySwitch::one;
  if (*value == "all") return PadReplaySwitch::all;
  if (*value == "castle") return PadReplaySwitch::castle;
  if (*value == "building") return PadReplaySwitch::building;
  return PadReplaySwitch::fix_on;
}

const char* fix_variable(Fix fix) { return kRules[static_cast<uint16_t>(fix)].variable; }
const char* fix_variable(FixEachUse fix) { return kEachUseVariables[static_cast<uint8_t>(fix)]; }

}  // namespace ruv::sim
