#pragma once
// One-track Standard MIDI Files (format 0) from the in-memory songs, for the SoundFont renderer.
// The danger layer of a song is chosen here: by per-channel volume overrides for an HMP song,
// by the channels that carried controller 119 for an XMI song.
#include <array>
#include <cstdint>
#include <vector>

#include "import/hmp.hpp"
#include "import/xmi.hpp"

namespace ruv::import {

// Absent: the channel plays as written. Present with 0: the channel is silent. Present with
// any other value: the channel plays at that controller-7 volume and its own volume changes
// are dropped.
struct ChannelVolumeOverride {
  uint8_t present = 0;
  uint8_t value = 0;

  friend bool operator==(const ChannelVolumeOverride&, const ChannelVolumeOverride&) = default;
};

struct ChannelVolumeOverrides {
  std::array<ChannelVolumeOverride, 16> channels{};

  friend bool operator==(const ChannelVolumeOverrides&, const ChannelVolumeOverrides&) = default;
};

// Which channels of an XMI song are written; tempo events are kept in every selection.
enum class XmiLayer : uint8_t {
  all,     // every channel
  base,    // channels whose bit is clear in the song's layer mask
  danger,  // channels whose bit is set
};

inline constexpr uint16_t kXmiSmfDivision = 60;

// Division = the low 16 bits of the song's tick rate, one tempo of 1 s per quarter note.
std::vector<uint8_t> build_hmp_smf(const HmpSong& song, const ChannelVolumeOverrides& overrides);

// Division 60, the song's own tempo events (500000 microseconds per quarter note until the first).
std::vector<uint8_t> write_xmi_smf(const XmiSong& song, XmiLayer layer);

}  // namespace ruv::import
