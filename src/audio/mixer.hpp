#pragma once
// Sound-request emulation: the simulation's sound requests (a sound id with a position or the
// player as source) become voice commands by the original games' rules of range, loudness,
// stereo position, channel use and repetition. Requests of a frame are filed per sound id by
// sndmix_request; once per rendered frame resolve_sound_requests turns them into commands on the
// 32 mixer voices. Also the per-bank sample table the requests play from.
//
// With RUV_SOUND_TRACE set, every decision is traced to standard error on lines "SNDMIX id=...".
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "audio/audio_command.hpp"

namespace ruv::audio {

// The samples of one sound bank, indexed by sound id (an empty handle: no sample).
struct SampleTable {
  std::vector<Pcm8> samples;
  uint32_t sample_rate = 0;
};

// The source of a request.
struct SoundEmitter {
  bool positional = false;
  int16_t x = 0;
  int16_t y = 0;
  int16_t z = 0;      // not used
  uint16_t tag = 0;   // the requesting entity; 0 for sounds at the player
};

// The listening seat; heading in 2048 units per turn.
struct SoundListener {
  int16_t x = 0;
  int16_t y = 0;
  int16_t z = 0;  // not used
  uint16_t heading = 0;
};

inline constexpr uint32_t kSoundIds = 70;
inline constexpr uint32_t kAmbientLoops = 4;

enum class SoundPolicy : uint8_t { Restart, Keep, RestartPlayerOnly, Loop, Feed, Drop };

// "restart", "keep", "restart-player-only", "loop", "feed", "DROP:policy".
std::string_view to_string(SoundPolicy policy);

// The policy of a sound id (0..69) under the first game's rules or the second game's.
SoundPolicy sound_policy(uint32_t id, bool second_game_rules);

enum class ChannelRamp : uint32_t { None = 0, Up = 1, FadeOut = 2 };

// Channel i drives mixer voice i.
struct SoundChannel {
  ChannelRamp ramp = ChannelRamp::None;
  uint32_t target = 0;   // volume the ramp moves toward
  uint32_t current = 0;  // 0..32767
  bool active = false;
  uint16_t tag = 0;
  uint8_t sound_id = 0;
  bool held = false;  // stays reserved while its voice is silent (ambient loops, feed sounds)
};

struct PendingSoundRequest {
  uint16_t vol = 0;
  uint16_t pan = 0;
  uint16_t tag = 0;
  bool pending = false;
  bool restart = false;
  bool player = false;
};

struct SndmixState {
  std::array<SoundChannel, kVoiceCount> channels{};
  // Wanted flags of the ambient loops: sound 1 at 70, 2 at 70, 5 at 120, 31 at 85 (x 256).
  std::array<bool, kAmbientLoops> ambient_loops{};
  std::array<PendingSoundRequest, kSoundIds> requests{};
  uint32_t seed = 1;  // pitch variation
  bool second_game_rules = false;
  // Voices a StartVoice was sent for in the last resolve_sound_requests (bit per voice).
  uint32_t started_voices = 0;
};

// Whether RUV_SOUND_TRACE is set (read once, on first use; any value, even empty, turns it on).
bool sound_trace_enabled();

// Files one request of the frame.
void sndmix_request(SndmixState& state, uint8_t id, const SoundEmitter& emitter, const SoundListener& listener);

// Turns the pending requests into commands on the mixer voices; once per rendered frame.
// `busy_voices` is the busy-voice mask (bit i: voice i still sounds).
void resolve_sound_requests(SndmixState& state, const SampleTable& table, uint32_t busy_voices,
                            CommandSender& sender);

// Stops every voice the state holds and forgets every request and ambient-loop flag; the seed
// and the rule set stay.
void clear_sndmix_state(SndmixState& state, CommandSender& sender);

}  // namespace ruv::audio
