#include "sim/vn2/latch.hpp"

#include "sim/engine/pool.hpp"

namespace ruv::sim {

bool any_live_thing_between(const World& world, uint16_t a, uint16_t end) {
  if (a >= end) return true;
  if (a + 1 == end) return false;
  const EngineGlobals& g = world.g;
  const size_t seats = seat_count(world);
  for (uint32_t i = uint32_t{a} + 1; i < end && i < g.ent.size(); ++i) {
    const Entity& e = g.ent[i];
    if (e.class64 == 0) continue;
    bool mount = false;
    for (size_t s = 0; s < seats && !mount; ++s) mount = pinned_vaskel_slot(g, s) == i;
    if (mount) continue;
    if (e.class64 == kClassCreature && (e.f70 == 233 || e.f70 == 234)) continue;
    return true;
  }
  return false;
}

void update_pad_residue_latch(World& world, uint16_t index) {
  M27V34Slot& latch = world.g.m27_v34_slot;
  if (latch.pending != 1) return;
  if (any_live_thing_between(world, latch.slot, index)) {
    latch.armed = 0;
    latch.saved_armed = 0;
    latch.pending = 0;
  } else {
    latch.slot = index;
  }
}

}  // namespace ruv::sim
