#include "sim/vn1/combat.hpp"

#include <cstdlib>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"

namespace ruv::sim {

namespace {

int32_t half_size(uint16_t word) {
  return fix_on(Fix::VN1_AABB_SIGNED_EXTENTS) ? int32_t{static_cast<int16_t>(word)} : int32_t{word};
}

// |a - b| of two 16-bit coordinates taken modulo 65536 as a two's complement number.
int32_t wrapped_distance(uint16_t a, uint16_t b) {
  return std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(a - b))});
}

int32_t box_centre_z(const Entity& e) { return int32_t{e.z} + int32_t{static_cast<int16_t>(e.f78)}; }

}  // namespace

bool things_boxes_overlap(const World& world, uint16_t a, uint16_t b) {
  const Entity& ea = thing(world.g, a);
  const Entity& eb = thing(world.g, b);
  if (wrapped_distance(ea.x, eb.x) >= half_size(ea.f80) + half_size(eb.f80)) return false;
  if (wrapped_distance(ea.y, eb.y) >= half_size(ea.f82) + half_size(eb.f82)) return false;
  return std::abs(box_centre_z(ea) - box_centre_z(eb)) < half_size(ea.f84) + half_size(eb.f84);
}

bool thing_box_contains_point(const World& world, uint16_t slot, uint64_t point) {
  const Entity& e = thing(world.g, slot);
  const auto px = static_cast<uint16_t>(point);
  const auto py = static_cast<uint16_t>(point >> 16);
  const auto pz = static_cast<int16_t>(static_cast<uint16_t>(point >> 32));
  const int32_t margin = 119 + 2 * int32_t{world.g.verbs[Verb::MovementVerb]};
  if (wrapped_distance(e.x, px) >= half_size(e.f80) + margin) return false;
  if (wrapped_distance(e.y, py) >= half_size(e.f82) + margin) return false;
  return std::abs(box_centre_z(e) - int32_t{pz} - 100) < half_size(e.f84) + 100;
}

}  // namespace ruv::sim
