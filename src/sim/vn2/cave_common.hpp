#pragma once
// Helpers shared by the cave files.
#include <cstdint>

#include "platform/result.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Index of vertex (c, r), both wrapped to a byte.
constexpr uint32_t cave_cell(uint32_t c, uint32_t r) { return ((r & 255u) << 8) | (c & 255u); }

// The planes, checked for their sizes (the ceiling plane may be empty).
inline TerrainPlanes& checked_cave_planes(World& world) {
  TerrainPlanes& t = world.g.t;
  RUV_ASSERT(t.height.size() == kPlaneBytes && t.type.size() == kPlaneBytes && t.shading.size() == kPlaneBytes &&
             t.angle.size() == kPlaneBytes);
  RUV_ASSERT(t.ceiling.empty() || t.ceiling.size() == kPlaneBytes);
  return t;
}

}  // namespace ruv::sim
