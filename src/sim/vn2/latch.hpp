#pragma once
// The residue latch of the second game (World::g.m27_v34_slot): the pending slot's bookkeeping that
// the world tick, the spell tokens and the castle pieces share.
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// True when a >= end, false when a + 1 = end; otherwise whether an entity strictly between them
// has a class, not counting the seats' vaskels and model-27 heads and necks (states 233, 234).
bool any_live_thing_between(const World& world, uint16_t a, uint16_t end);

// Only while pending: a live thing between the pending slot and `index` disarms the latch (armed,
// saved armed and pending cleared); otherwise the pending slot moves on to `index`.
void update_pad_residue_latch(World& world, uint16_t index);

}  // namespace ruv::sim
