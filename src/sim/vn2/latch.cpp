/*
 * Keeps one leftover word in the world's shared latch: arm_pad_residue stores it, and
 * m27_residue_word hands it out, or the carry word when the latch is not armed. While the latch is
 * pending, update_pad_residue_latch moves its slot forward over empty ground, or disarms it.
 */
#include "sim/vn2/latch.hpp"

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"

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
  // With slot 10 pending and index 12, only slot 11 is examined. An index at or below the pending
  // slot counts as blocked and disarms.
  if (any_live_thing_between(world, latch.slot, index)) {
    latch.armed = 0;
    latch.saved_armed = 0;
    latch.pending = 0;
  } else {
    latch.slot = index;
  }
}

}  // namespace ruv::sim

namespace ruv::sim {

void arm_pad_residue(World& world, uint16_t entity, bool fixed) {
  if (!fix_on(Fix::M27_V34_PAD_RESIDUE)) return;
  M27V34Slot& latch = world.g.m27_v34_slot;
  latch.armed = 1;
  // Sign extension turns a y of 0x9000 into 0xFFFF9000.
  latch.value = fixed ? 0x216415u : static_cast<uint32_t>(int32_t{static_cast<int16_t>(thing(world.g, entity).y)});
  latch.mark = 1;
  latch.saved_armed = 0;
  latch.pending = 0;
}

uint32_t m27_carry_word(const World&) { return fix_on(Fix::M27_V34_CARRY) ? m27_v34_seed() : 0x1000002Bu; }

uint32_t m27_residue_word(const World& world, uint8_t low) {
  const M27V34Slot& latch = world.g.m27_v34_slot;
  const uint32_t word = latch.armed != 0 && fix_on(Fix::M27_V34_PAD_RESIDUE) ? latch.value : m27_carry_word(world);
  // Value 0x216415 with low 0x2B gives 0x21642B.
  return (word & 0xFFFFFF00u) | low;
}

}  // namespace ruv::sim
