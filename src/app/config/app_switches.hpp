#pragma once
// Fixed data of the application: the second game's bonus portals and the environment switches the
// game program reads, once on first use and kept for the life of the process unless one says
// otherwise.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ruv::app {

// The bonus level that the portal of a completed campaign level leads to: none for level 24 and
// above, or when the level was not left through its portal (exit kind 4) and its portal is not
// already open; otherwise 30..34 for levels 4, 7, 11, 17 and 19, none for the rest.
std::optional<uint32_t> bonus_portal_of_level(uint32_t level, uint8_t exit_kind, bool opened);

// RUV_FIRE_CAP: the fire particles' cap, 6 unless the variable holds decimal digits (one leading
// plus allowed) within 64 bits.
uint64_t fire_cap();
// RUV_NO_REQUEST_TIME_LISTENER: present, with any value.
bool no_request_time_listener();
// RUV_REPLAY_GHOST: present as valid text other than exactly "0".
bool replay_ghost();
// RUV_NET_TRACE: present and not exactly "0".
bool net_trace();
// RUV_WINDOW_TRACE: present and not exactly "0". Traces on standard output the window's pointer
// as it is held and let go ("pointer: held", "pointer: free") and the quit prompt as it opens
// ("quit prompt: open").
bool window_trace();
// RUV_FIRE_DEBUG: present as valid text; read on every call, so each frame that builds the fire
// particles sees the variable as it stands.
bool fire_debug();

// The value rule of RUV_FIRE_CAP.
uint64_t parse_fire_cap(std::optional<std::string_view> text);

}  // namespace ruv::app
