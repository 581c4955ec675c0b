#pragma once
// Collision boxes of entities and the two box tests that shots, castle balls and area mail use.
//
// An entity's box is centred on (x, y, z + f78) with half sizes f80 (x), f82 (y) and f84 (z). The
// half sizes are read as signed 16-bit values (unsigned with RUV_NO_VN1_AABB_SIGNED_EXTENTS set);
// f78 and z are always signed. x and y differences wrap at 65536 and count the short way round
// (0x8000 counts 32768). Every comparison is strict.
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Whether the boxes of entities a and b overlap on x, then y, then z.
bool things_boxes_overlap(const World& world, uint16_t a, uint16_t b);

// Whether the point (packed x | y << 16 | z << 32, z signed), lifted by 100 to a wizard's middle,
// lies in the entity's box widened by 119 + 2 x MovementVerb on x and y and by 100 on z.
bool thing_box_contains_point(const World& world, uint16_t slot, uint64_t point);

}  // namespace ruv::sim
