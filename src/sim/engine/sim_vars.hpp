#pragma once
// Opt-in switches, value variables and trace switches of the simulation (RUV_<TOPIC>), and the
// process-wide trace tick and volcano-guard flag.
//
// Most variables are read once per process, at their first query, like the fidelity fixes: after
// that a query is an acquire load, a branch and a read of the stored value. The trace switches
// declared further down are looked up in the environment at every call instead.
//
// A malformed value never fails: it reads as the variable's default (for lists, the malformed
// items are skipped). The parsers are exposed so that their rules can be tested on plain strings.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruv::sim {

// ---- Parsed shapes ------------------------------------------------------------------------------

// An inclusive range of trace ticks.
struct TickWindow {
  uint64_t lo = 0;
  uint64_t hi = 0;
  bool contains(uint64_t tick) const { return lo <= tick && tick <= hi; }
};

inline constexpr TickWindow kEveryTick{0, UINT64_MAX};

// RUV_ROW0_SHIM_CLASS item: the substitute byte for one index before the first map row.
struct ShimEntry {
  uint64_t index = 0;
  uint8_t class_byte = 0;  // 0 for "plain", 22 for "build"
  bool operator==(const ShimEntry&) const = default;
};

// RUV_BUILD_DAT_DAMAGE record: blob bytes replaced for one castle while the trace tick is inside
// [first_tick, last_tick].
struct BuildingPatch {
  uint64_t first_tick = 0;
  uint64_t last_tick = UINT64_MAX;
  uint8_t column = 0;
  uint8_t row = 0;
  std::vector<std::pair<uint64_t, uint8_t>> bytes;  // (blob index, byte value), in written order
  bool operator==(const BuildingPatch&) const = default;
};

// RUV_WRITE_TRACE: the watched entity and the text after the first ":" (may be empty).
struct WriteTrace {
  uint64_t slot = 0;
  std::string fields;
  bool operator==(const WriteTrace&) const = default;
};

using CellList = std::vector<uint16_t>;  // cell index x + 256 * y
using ShimList = std::vector<ShimEntry>;
using BuildingPatchList = std::vector<BuildingPatch>;

// ---- Parsers (pure) -----------------------------------------------------------------------------

// One optional "+", then one or more digits 0-9 and nothing else, value at most `max`.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view text, uint64_t max);

// Split at the first "-", both sides trimmed of Unicode white space and read as unsigned decimal.
// None without a "-" or when a side fails.
std::optional<TickWindow> parse_dash_window(std::string_view text);

// Split at the first ":", both sides read as unsigned decimal as they stand. None without a ":" or
// when a side fails.
std::optional<TickWindow> parse_colon_window(std::string_view text);

// RUV_PLIFE_TRACE: a dash window, or every tick when the text has no "-" (also when it is empty).
std::optional<TickWindow> parse_plife_window(std::string_view text);

// One item "x,y" of RUV_PROBE_CELLS: both sides trimmed, each a decimal byte.
std::optional<std::pair<uint8_t, uint8_t>> parse_probe_cells(std::string_view item);

CellList parse_probe_cell_list(std::string_view text);
ShimList parse_shim_list(std::string_view text);
BuildingPatchList parse_building_patches(std::string_view text);
std::optional<WriteTrace> parse_write_trace(std::string_view text);

// RUV_VN1_OOB_CASTLE_INERT rule: "1" or "all" cover every path; otherwise a path is covered when
// one of the comma-separated items, trimmed, equals its name.
bool oob_castle_inert_covers(const std::optional<std::string>& text, std::string_view path);

// RUV_MAIL_TRACE rule for a text (none: absent or not valid text) at a tick.
bool mail_trace_test(const std::optional<std::string>& text, uint64_t tick);

// RUV_H1_TRACE rule: the text is exactly the plain decimal form of the entity index.
bool h1_trace_matches(const std::optional<std::string>& text, uint64_t slot);

// ---- Trace tick and volcano-guard flag ------------------------------------------------------------

namespace detail {
extern std::atomic<uint64_t> g_trace_tick;
extern std::atomic<uint8_t> g_volcano_guard;
}  // namespace detail

// The tick number that simulation traces print as "t=". Set only by the replay driver.
inline uint64_t trace_tick() { return detail::g_trace_tick.load(std::memory_order_relaxed); }
inline void set_trace_tick(uint64_t tick) { detail::g_trace_tick.store(tick, std::memory_order_relaxed); }

// Whether the trace tick lies inside the window (none: never).
inline bool in_trace_window(const std::optional<TickWindow>& window) {
  return window && window->contains(trace_tick());
}

// The volcano-guard flag of the recording being replayed; shared by every world of the process.
inline void set_sim_global_flag(uint8_t value) { detail::g_volcano_guard.store(value, std::memory_order_relaxed); }
inline bool volcano_guard() { return detail::g_volcano_guard.load(std::memory_order_relaxed) != 0; }

// ---- Variables read once per process --------------------------------------------------------------

// X(query, type, variable). Unset or malformed: flags off, windows and texts none, lists empty,
// m27_v34_seed 268435498, mail_slot 486. Flags are on when the variable is present, except
// arrow_volley_trace and vn2_move_trace (any valid text) and vn2_null_victim_ghost (text other
// than "" and "0"). Windows: crush_trace a colon window, the others dash windows.
#define RUV_SIM_READ_ONCE_VARS(X)                                                        \
  X(build_dat_damage, BuildingPatchList, "RUV_BUILD_DAT_DAMAGE")                         \
  X(force_building_patches, bool, "RUV_FORCE_BUILDING_PATCHES")                          \
  X(force_volcano_guard, bool, "RUV_FORCE_VOLCANO_GUARD")                                \
  X(hash_exclude_vaskel, bool, "RUV_HASH_EXCLUDE_VASKEL")                                \
  X(hash_plain, bool, "RUV_HASH_PLAIN")                                                  \
  X(m27_v34_seed, uint32_t, "RUV_M27_V34_SEED")                                          \
  X(mail_slot, uint64_t, "RUV_MAIL_SLOT")                                                \
  X(probe_cells, CellList, "RUV_PROBE_CELLS")                                            \
  X(row0_shim_class, ShimList, "RUV_ROW0_SHIM_CLASS")                                    \
  X(vn1_oob_castle_inert, std::optional<std::string>, "RUV_VN1_OOB_CASTLE_INERT")        \
  X(vn2_null_victim_ghost, bool, "RUV_VN2_NULL_VICTIM_GHOST")                            \
  X(vn2_purge_any_level, bool, "RUV_VN2_PURGE_ANY_LEVEL")                                \
  X(vn2_ww_reap_skip, bool, "RUV_VN2_WW_REAP_SKIP")                                      \
  X(arrow_volley_trace, bool, "RUV_ARROW_VOLLEY_TRACE")                                  \
  X(crush_trace, std::optional<TickWindow>, "RUV_CRUSH_TRACE")                           \
  X(plife_trace, std::optional<TickWindow>, "RUV_PLIFE_TRACE") /* no "-": every tick */ \
  X(pose_window, std::optional<TickWindow>, "RUV_POSE_WINDOW")                           \
  X(sculpt_trace, bool, "RUV_SCULPT_TRACE")                                              \
  X(sound_trace, bool, "RUV_SOUND_TRACE")                                                \
  X(vaskel_probe, std::optional<TickWindow>, "RUV_VASKEL_PROBE")                         \
  X(vn1_crt_trace, bool, "RUV_VN1_CRT_TRACE")                                            \
  X(vn2_move_trace, bool, "RUV_VN2_MOVE_TRACE")                                          \
  X(write_trace, std::optional<WriteTrace>, "RUV_WRITE_TRACE")                           \
  X(ww_roll_trace, bool, "RUV_WW_ROLL_TRACE")

namespace detail {

template <class T>
struct OnceValue {
  std::atomic<uint8_t> done{0};
  T value{};
};

#define RUV_SIM_VAR_DECLARE(name, type, variable) \
  extern OnceValue<type> g_##name;      \
  const type& compute_##name();  // out of line: first use only
RUV_SIM_READ_ONCE_VARS(RUV_SIM_VAR_DECLARE)
#undef RUV_SIM_VAR_DECLARE

}  // namespace detail

#define RUV_SIM_VAR_QUERY(name, type, variable)                                       \
  inline const type& name() {                                                 \
    const auto& slot = detail::g_##name;                                      \
    if (slot.done.load(std::memory_order_acquire)) [[likely]] return slot.value; \
    return detail::compute_##name();                                          \
  }
RUV_SIM_READ_ONCE_VARS(RUV_SIM_VAR_QUERY)
#undef RUV_SIM_VAR_QUERY

// Whether RUV_VN1_OOB_CASTLE_INERT covers the code path ("teardown", "quota", "paint"). Reads the
// stored text, never the environment.
inline bool oob_castle_inert_for(std::string_view path) {
  return oob_castle_inert_covers(vn1_oob_castle_inert(), path);
}

// ---- Variables read at every use ------------------------------------------------------------------

bool acq_trace();          // RUV_ACQ_TRACE present
bool area_trace();         // RUV_AREA_TRACE present
bool balloon_reg_trace();  // RUV_BALLOON_REG_TRACE present
bool castle_pin_trace();   // RUV_CASTLE_PIN_TRACE present
bool dis_trace();          // RUV_DIS_TRACE present
bool jink_trace();         // RUV_JINK_TRACE present
bool k1_trace();           // RUV_K1_TRACE present
bool regen_trace();        // RUV_REGEN_TRACE present
bool rival_trace();        // RUV_RIVAL_TRACE present
bool shield_probe();       // RUV_SHIELD_PROBE present
bool wake_trace();         // RUV_WAKE_TRACE present

// RUV_COLLAPSE_PROBE as a colon window (none: off).
std::optional<TickWindow> collapse_probe();

// RUV_H1_TRACE: whether the shot traces of this entity are on.
bool h1_trace_for(uint64_t slot);

// The mail trace gate of RUV_MAIL_TRACE at the current trace tick, and that tick.
struct MailTraceRange {
  bool on = false;
  uint64_t tick = 0;
};
MailTraceRange mail_trace_range();

}  // namespace ruv::sim
