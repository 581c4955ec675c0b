#include "sim/engine/terrain.hpp"

#include "platform/result.hpp"

namespace ruv::sim {

int32_t terrain_height_at(std::span<const uint8_t> plane, uint16_t x, uint16_t y) {
  RUV_ASSERT(plane.size() >= 65536);
  const uint32_t cx = x >> 8;
  const uint32_t cy = y >> 8;
  const int32_t fx = x & 0xFF;
  const int32_t fy = y & 0xFF;
  auto h = [&](uint32_t c, uint32_t r) { return static_cast<int32_t>(plane[((r & 255u) << 8) | (c & 255u)]); };
  if (((cx + cy) & 1u) == 0) {
    if (fx > fy) return h(cx, cy) * 32 + (((h(cx + 1, cy) - h(cx, cy)) * fx + (h(cx + 1, cy + 1) - h(cx + 1, cy)) * fy) >> 3);
    return h(cx, cy) * 32 + (((h(cx + 1, cy + 1) - h(cx, cy + 1)) * fx + (h(cx, cy + 1) - h(cx, cy)) * fy) >> 3);
  }
  if (fx + fy <= 255) return h(cx, cy) * 32 + (((h(cx + 1, cy) - h(cx, cy)) * fx + (h(cx, cy + 1) - h(cx, cy)) * fy) >> 3);
  return h(cx, cy + 1) * 32 +
         (((h(cx + 1, cy + 1) - h(cx, cy + 1)) * fx + (h(cx + 1, cy) - h(cx + 1, cy + 1)) * (255 - fy)) >> 3);
}

}  // namespace ruv::sim
