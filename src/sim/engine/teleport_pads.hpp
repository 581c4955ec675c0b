#pragma once
// Teleport pads (class 10, state 36): a wizard that flies into a pad while facing it is sent to the
// pad's destination. The walk steps a pad before any other effect step, once per tick.
#include <cstdint>
#include <span>

#include "sim/engine/tick.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// The height a first-game pad adds to its destination, by its type index (indices above 30 read
// the last row).
int32_t vn1_pad_height_offset(uint8_t type_row);

// Whether a wizard at (x, y) with heading `yaw` faces the point (px, py): the heading toward the
// point differs from the yaw by less than 170 (of 2048), the shorter way round.
bool faces_point(uint16_t x, uint16_t y, uint16_t yaw, uint16_t px, uint16_t py);

// One tick of the pad at `pad`: its first-tick sound, its lifetime, the seats (and, in the first
// game, the rivals) it sends, and its height.
void tick_teleport_pad(World& world, uint16_t pad, std::span<const TickInput> inputs);

}  // namespace ruv::sim
