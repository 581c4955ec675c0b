#pragma once
// Fidelity fixes: each departure from the original games' behaviour is a fix, on by default,
// switched off for the whole process by the environment variable RUV_NO_<NAME>.
//
//   if (fix_on(Fix::BEAM_UNLINK)) { ...fixed behaviour... } else { ...original behaviour... }
//
// A fix is named only by its enumerator, so a misspelt name does not compile. Each entry is
// computed once, at its first query in the process; later queries read two words and branch.
#include <atomic>
#include <cstdint>

namespace ruv::sim {

enum class Fix : uint16_t {
#define RUV_FIX(name, rule) name,
#include "sim/engine/fix_names.inc"
#undef RUV_FIX
  count_,
  // RUV_NO_VN1_TRAIL_SELF_SEIZE is a second variable of the VN1_SELF_SEIZE fix.
  VN1_TRAIL_SELF_SEIZE = VN1_SELF_SEIZE,
};

// Switches that follow the environment at every test instead of once per process.
enum class FixEachUse : uint8_t {
#define RUV_FIX_EACH_USE(name) name,
#include "sim/engine/fix_each_use_names.inc"
#undef RUV_FIX_EACH_USE
  count_,
};

inline constexpr int kFixCount = static_cast<int>(Fix::count_);

namespace detail {
struct FixEntry {
  std::atomic<uint8_t> done{0};
  uint32_t value = 0;  // 1/0 for a fix, the bit mask for RUV_NO_SUMMON_BLOCKED_BIT
};
extern FixEntry g_fix_entries[kFixCount];
uint32_t compute_fix(Fix fix);  // out of line: first use only
}  // namespace detail

inline uint32_t fix_value(Fix fix) {
  const auto& entry = detail::g_fix_entries[static_cast<uint16_t>(fix)];
  if (entry.done.load(std::memory_order_acquire)) [[likely]]
    return entry.value;
  return detail::compute_fix(fix);
}

// Whether the fix is on (its variable, or each of its variables, leaves it on).
inline bool fix_on(Fix fix) { return fix_value(fix) != 0; }

// The flag bit that the second game's creature code tests for a blocked summon: bit 27 with the
// fix on, bit 18 with RUV_NO_SUMMON_BLOCKED_BIT set.
inline uint32_t summon_blocked_bit_mask() { return fix_value(Fix::SUMMON_BLOCKED_BIT); }

// Looks the switch up now (plain rule; STATIC_TERRAIN_REPLAY follows the exact-"1" rule).
// PAD_REPLAY's values are read with pad_replay_switch().
bool fix_on_now(FixEachUse fix);

// RUV_NO_PAD_REPLAY, read at each use: which pads the replay check leaves unfixed.
enum class PadReplaySwitch : uint8_t { fix_on, one, all, castle, building };
PadReplaySwitch pad_replay_switch();

// The environment variable of a fix ("RUV_NO_BEAM_UNLINK"); for the combined entries, the first.
const char* fix_variable(Fix fix);
const char* fix_variable(FixEachUse fix);

}  // namespace ruv::sim
