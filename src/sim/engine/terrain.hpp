#pragma once
// Height of the ground under a position: each map cell is split into two triangles (the diagonal
// by the parity of the cell), and the height is interpolated on the triangle the point lies in.
// Every rounding here is behaviour.
#include <cstdint>
#include <span>

namespace ruv::sim {

// The height, in z units (32 per height step), of the plane (height or ceiling, 65,536 bytes,
// index (cy << 8) | cx) at the position (x, y); the map wraps. A shorter plane aborts.
int32_t terrain_height_at(std::span<const uint8_t> plane, uint16_t x, uint16_t y);

}  // namespace ruv::sim
