#pragma once
// The sound of a tick: the pose of the local seat as the sound listener and the HUD's aim hints
// read it.
#include <array>
#include <cstdint>

namespace ruv::app {

// A flight pose as six 16-bit words: x and y wrapped into the map and in 1/256 cells, the height
// in 1/256 (as a signed word), the yaw and the negated pitch in 2048 units a turn (low 11 bits),
// and 0.
using QuantizedPose = std::array<uint16_t, 6>;
QuantizedPose quantize_pose(float x, float height, float y, float yaw, float pitch);

}  // namespace ruv::app
