#pragma once
// The frame's audio cues: the sound requests queued by the tick (filtered and resolved to owner
// tags), a cave drip, the speech cue and the listener's surroundings. Every frame takes them once,
// with or without audio, so the queue never grows across frames.
#include <cstdint>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

struct AudioCues {
  std::vector<SoundRequest> requests;
  OptByte speech_cue;
  uint8_t listener_on_tile0 = 0;   // tile id 0 under the listener
  uint8_t near_effect_state6 = 0;  // an effect in state 6 within 1536 units
  uint8_t near_ball_state52 = 0;   // a model-45 effect in state 52 within 1536 units
  uint8_t danger = 0;              // the seat's player_danger is above 0
  bool operator==(const AudioCues&) const = default;
};

// Empties the world's sound queue and takes the speech cue. Reads rand without advancing it. A
// seat outside the per-seat lists or a listener cell outside the type plane aborts.
AudioCues take_audio_cues(World& world, uint8_t seat, uint16_t x, uint16_t y, uint16_t z);

}  // namespace ruv::sim
