#pragma once
// The sound of a tick: what the world asked to be heard during the tick (positional sounds, the
// narration cue with its subtitle, the ambient and alarm flags) handed to the audio system, and
// the pose of the local seat as the sound listener and the HUD's aim hints read it.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "audio/mixer.hpp"

namespace ruv::app {

struct App;

// A flight pose as six 16-bit words: x and y wrapped into the map and in 1/256 cells, the height
// in 1/256 (as a signed word), the yaw and the negated pitch in 2048 units a turn (low 11 bits),
// and 0.
using QuantizedPose = std::array<uint16_t, 6>;
QuantizedPose quantize_pose(float x, float height, float y, float yaw, float pitch);
// The pose as the audio system's listener: x, y, the height and the yaw.
audio::SoundListener sound_listener(const QuantizedPose& pose);

// The narration cue 128 (the campaign's own line) and the level's ninth, closing cue.
inline constexpr uint8_t kCampaignCue = 128;
// How long a subtitle shows: 200 ticks of real time (8 1/3 s).
inline constexpr uint16_t kSubtitleTicks = 200;

// The level text entry whose string subtitles cue `cue` in level `level`; none where the level has no
// subtitle for it. `campaign_flag`: a second-game campaign with an opened bonus portal.
std::optional<uint32_t> subtitle_entry(uint32_t level, uint8_t cue, bool campaign_flag);
// The narration clip of the cue: (row, segment).
std::pair<uint32_t, uint32_t> speech_clip(uint32_t level, uint8_t cue, bool campaign_flag);
// Whether a second-game campaign runs with a bonus portal opened or won.
bool campaign_bonus_flag(const App& app);

// After each tick: the tick's cues taken from the world (always, so that its queue never grows),
// and with an audio system the sounds, flags, speech and subtitle handed over and the output
// serviced. `listener_before` is the local seat's pose before the tick; none to place the sounds
// from the pose after it.
void tick_sound(App& app, const std::optional<QuantizedPose>& listener_before);

}  // namespace ruv::app
