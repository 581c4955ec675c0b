#pragma once
// The residue latch of the second game (World::g.m27_v34_slot): a value one rule leaves behind for
// the multi-part creatures to read, with the pending slot's bookkeeping that the world tick, the
// spell tokens, the castle pieces and the creatures share.
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// True when a >= end, false when a + 1 = end; otherwise whether an entity strictly between them
// has a class, not counting the seats' vaskels and model-27 heads and necks (states 233, 234).
bool any_live_thing_between(const World& world, uint16_t a, uint16_t end);

// Only while pending: a live thing between the pending slot and `index` disarms the latch (armed,
// saved armed and pending cleared); otherwise the pending slot moves on to `index`.
void update_pad_residue_latch(World& world, uint16_t index);

// Arms the latch with the entity's y (sign-extended) or, when `fixed`, with 0x216415; mark 1,
// saved armed and pending cleared. Nothing with RUV_NO_M27_V34_PAD_RESIDUE set.
void arm_pad_residue(World& world, uint16_t entity, bool fixed);

// The carry word: RUV_M27_V34_SEED (0x1000002A when absent or not a number), or 0x1000002B with
// RUV_NO_M27_V34_CARRY set.
uint32_t m27_carry_word(const World& world);

// The latch value (armed) or the carry word (not armed, or RUV_NO_M27_V34_PAD_RESIDUE set) with
// its low byte replaced by `low`.
uint32_t m27_residue_word(const World& world, uint8_t low);

}  // namespace ruv::sim
