/*
 * Collects the rule-changing switches of this process into a sorted list of strings and checks
 * whether a given string could be an entry of such a list. simulation_switches goes through the
 * fixes, the per-use switches, the opt-in flags and the value variables in turn, adding an entry
 * where the current state differs from the neutral one. Lists are shortened to a digest, so an
 * entry stays short however many items were parsed. known_switch_names gathers the same names for
 * simulation_switch_entry_known, so a switch added to the builder must be added to the name lists
 * too.
 */
#include "sim/engine/switch_set.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "sim/engine/fixes.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/fnv1a.hpp"

namespace ruv::sim {

namespace {

// The per-use switches that the world tick tests; the others are read only by the capture import
// of the replay checks, which netplay never runs.
constexpr FixEachUse kPlayEachUse[] = {FixEachUse::CHAIN_STARVE_NO_UNLOCK, FixEachUse::CHAIN_UNLOCK_GUARD,
                                       FixEachUse::SV_KIND10_RESUME};

// The opt-in variables that change the rules, and the value variables.
constexpr const char* kSwitchFlagNames[] = {"RUV_FORCE_BUILDING_PATCHES", "RUV_FORCE_VOLCANO_GUARD",
                                            "RUV_HASH_EXCLUDE_VASKEL",    "RUV_VN2_NULL_VICTIM_GHOST",
                                            "RUV_VN2_PURGE_ANY_LEVEL",    "RUV_VN2_WW_REAP_SKIP"};
// These names must match the text before "=" in simulation_switches: is_value_switch uses this
// list to decide whether an entry needs a value.
constexpr const char* kSwitchValueNames[] = {"RUV_BUILD_DAT_DAMAGE", "RUV_M27_V34_SEED", "RUV_ROW0_SHIM_CLASS",
                                             "RUV_VN1_OOB_CASTLE_INERT"};
constexpr uint32_t kDefaultM27V34Seed = 268435498;

// A digest of parsed list items, written "#" and 16 lower-case hex digits.
struct SwitchDigest {
  uint64_t state = kFnvOffsetBasis;
  void add(uint64_t v) {
    // FNV-1a over all eight bytes, low byte first, whatever the field's own width: 0x0102 feeds
    // 02, 01 and six zero bytes. The fixed width keeps neighbouring fields from running together.
    for (int i = 0; i < 8; ++i) state = (state ^ ((v >> (8 * i)) & 0xFF)) * kFnvPrime;
  }
  std::string text() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "#";
    // Starts at the top four bits and keeps leading zeros, so the text has 16 digits for any
    // state.
    for (int i = 60; i >= 0; i -= 4) out += kHex[(state >> i) & 15];
    return out;
  }
};

std::string shim_list_digest(const ShimList& list) {
  SwitchDigest d;
  for (const ShimEntry& e : list) {
    d.add(e.index);
    d.add(e.class_byte);
  }
  return d.text();
}

std::string building_patch_digest(const BuildingPatchList& list) {
  SwitchDigest d;
  for (const BuildingPatch& p : list) {
    d.add(p.first_tick);
    d.add(p.last_tick);
    d.add(p.column);
    d.add(p.row);
    // The byte count goes in before the pairs, so the digest also fixes where one patch ends and
    // the next begins.
    d.add(p.bytes.size());
    for (const auto& [index, value] : p.bytes) {
      d.add(index);
      d.add(value);
    }
  }
  return d.text();
}

// The code paths of RUV_VN1_OOB_CASTLE_INERT it covers, joined by ",", or empty.
std::string oob_castle_inert_paths() {
  std::string paths;
  // The order of this list sets the order in the text, however the variable was written: teardown
  // and paint covered gives "teardown,paint".
  for (const char* path : {"teardown", "quota", "paint"}) {
    if (oob_castle_inert_for(path)) paths.append(paths.empty() ? "" : ",").append(path);
  }
  return paths;
}

bool is_value_switch(std::string_view name) {
  return std::find(std::begin(kSwitchValueNames), std::end(kSwitchValueNames), name) != std::end(kSwitchValueNames);
}

// Every name a set may hold, ascending.
const std::vector<std::string_view>& known_switch_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (int i = 0; i < kFixCount; ++i) all.emplace_back(fix_variable(static_cast<Fix>(i)));
    for (FixEachUse fix : kPlayEachUse) all.emplace_back(fix_variable(fix));
    all.insert(all.end(), std::begin(kSwitchFlagNames), std::end(kSwitchFlagNames));
    all.insert(all.end(), std::begin(kSwitchValueNames), std::end(kSwitchValueNames));
    // Ascending order is needed twice: unique removes only neighbouring duplicates, and the lookup
    // is a binary search.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
  }();
  return names;
}

bool switch_value_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '#'; }

}  // namespace

std::vector<std::string> simulation_switches() {
  std::vector<std::string> set;
  for (int i = 0; i < kFixCount; ++i) {
    const Fix fix = static_cast<Fix>(i);
    // For this one fix the neutral value is 0x8000000 and not 1; compared with 1 it would be
    // listed even when neutral.
    const uint32_t unset = fix == Fix::SUMMON_BLOCKED_BIT ? 0x8000000u : 1u;
    if (fix_value(fix) != unset) set.emplace_back(fix_variable(fix));
  }
  for (FixEachUse fix : kPlayEachUse) {
    if (!fix_on_now(fix)) set.emplace_back(fix_variable(fix));
  }
  // Same order as kSwitchFlagNames: the loop pairs flag and name by index, so a change to one list
  // needs the same change in the other.
  const bool flags[] = {force_building_patches(), force_volcano_guard(),  hash_exclude_vaskel(),
                        vn2_null_victim_ghost(),  vn2_purge_any_level(), vn2_ww_reap_skip()};
  for (size_t k = 0; k < std::size(flags); ++k) {
    if (flags[k]) set.emplace_back(kSwitchFlagNames[k]);
  }
  if (!build_dat_damage().empty())
    set.push_back(std::string("RUV_BUILD_DAT_DAMAGE=") + building_patch_digest(build_dat_damage()));
  if (m27_v34_seed() != kDefaultM27V34Seed) set.push_back("RUV_M27_V34_SEED=" + std::to_string(m27_v34_seed()));
  if (!row0_shim_class().empty()) set.push_back("RUV_ROW0_SHIM_CLASS=" + shim_list_digest(row0_shim_class()));
  if (std::string paths = oob_castle_inert_paths(); !paths.empty())
    set.push_back("RUV_VN1_OOB_CASTLE_INERT=" + paths);
  std::sort(set.begin(), set.end());
  return set;
}

bool simulation_switch_entry_known(std::string_view entry) {
  if (entry.empty() || entry.size() > kMaxSwitchEntryBytes) return false;
  const size_t equals = entry.find('=');
  // Without "=" the position is npos and the name is the whole entry. "RUV_M27_V34_SEED=5" splits
  // at 16 into name and "5"; the bare "RUV_M27_V34_SEED" and "RUV_FORCE_VOLCANO_GUARD=1" are both
  // refused below.
  const std::string_view name = entry.substr(0, equals);
  const std::vector<std::string_view>& names = known_switch_names();
  if (!std::binary_search(names.begin(), names.end(), name)) return false;
  if (equals == std::string_view::npos) return !is_value_switch(name);
  const std::string_view value = entry.substr(equals + 1);
  return is_value_switch(name) && !value.empty() && std::all_of(value.begin(), value.end(), switch_value_char);
}

}  // namespace ruv::sim
