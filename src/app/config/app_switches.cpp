/*
 * Finds the bonus level behind a completed level's portal and reads the program's environment
 * switches. Switches held in a function-local static look at the environment on the first call and
 * keep that answer, so changing the variable later has no effect; fire_debug asks again on each
 * call.
 */
#include "app/config/app_switches.hpp"

#include <array>
#include <limits>
#include <string>

#include "app/screens/world_map.hpp"
#include "platform/env.hpp"

namespace ruv::app {

namespace {

constexpr uint8_t kExitThroughPortal = 4;
constexpr uint64_t kDefaultFireCap = 6;

}  // namespace

std::optional<uint32_t> bonus_portal_of_level(uint32_t level, uint8_t exit_kind, bool opened) {
  if (level >= 24 || (exit_kind != kExitThroughPortal && !opened)) return std::nullopt;
  for (const BonusPortal& portal : kMapPortals)
    if (portal.parent_level == level) return portal.bonus_level;
  return std::nullopt;
}

uint64_t parse_fire_cap(std::optional<std::string_view> text) {
  if (!text) return kDefaultFireCap;
  std::string_view digits = *text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Tested after the plus is removed, so a lone "+" gives the default just as an empty text does.
  if (digits.empty()) return kDefaultFireCap;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kDefaultFireCap;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, because unsigned arithmetic would wrap silently.
    // 18446744073709551615 still fits: its last digit 5 allows a value up to 1844674407370955161.
    // With a last digit of 6 the limit is one lower, and the default is returned.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return kDefaultFireCap;
    value = value * 10 + digit;
  }
  return value;
}

uint64_t fire_cap() {
  static const uint64_t cap = [] {
    const std::optional<std::string> text = platform::env_text("RUV_FIRE_CAP");
    return text ? parse_fire_cap(std::string_view(*text)) : kDefaultFireCap;
  }();
  return cap;
}

bool no_request_time_listener() {
  static const bool on = platform::env_present("RUV_NO_REQUEST_TIME_LISTENER");
  return on;
}

bool replay_ghost() {
  static const bool on = [] {
    const std::optional<std::string> text = platform::env_text("RUV_REPLAY_GHOST");
    return text && *text != "0";
  }();
  return on;
}

bool fire_debug() { return platform::env_text("RUV_FIRE_DEBUG").has_value(); }

bool net_trace() {
  static const bool on = [] {
    const std::optional<std::string> bytes = platform::env_bytes("RUV_NET_TRACE");
    return bytes && *bytes != "0";
  }();
  return on;
}

bool window_trace() {
  static const bool on = [] {
    const std::optional<std::string> bytes = platform::env_bytes("RUV_WINDOW_TRACE");
    return bytes && *bytes != "0";
  }();
  return on;
}

}  // namespace ruv::app
