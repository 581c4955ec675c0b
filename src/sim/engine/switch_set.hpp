#pragma once
// The switches of this process that change how the simulation plays: every fidelity fix that is
// off, the per-use fix switches of the world tick that are set, and the opt-in and value variables
// that change the rules (the trace variables, which only print, are left out). Two processes whose
// sets are equal build and step their worlds by the same rules; netplay compares them at the door.
//
// Each entry is a variable's name ("RUV_NO_BEAM_UNLINK"), or for a value variable its name, "="
// and its value as the simulation reads it ("RUV_M27_V34_SEED=5"; a list as "#" and 16 hex digits
// of a digest of its parsed items). Entries use only the letters a-z, A-Z, the digits and
// "_=,#" and never a space.
#include <string>
#include <string_view>
#include <vector>

namespace ruv::sim {

// The most entries a set can hold, and the longest entry.
inline constexpr size_t kMaxSwitchEntries = 1024;
inline constexpr size_t kMaxSwitchEntryBytes = 128;

// This process's set, in ascending byte order. Reads the fixes and variables (each computed once
// per process); the per-use switches are looked up now.
std::vector<std::string> simulation_switches();

// Whether the entry is one this program could put into a set: a known name, with a value exactly
// where the name is a value variable's, within kMaxSwitchEntryBytes and the entries' characters.
bool simulation_switch_entry_known(std::string_view entry);

}  // namespace ruv::sim
