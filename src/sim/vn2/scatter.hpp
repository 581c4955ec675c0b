#pragma once
// Releasing the mana an entity carries (f140) as mana balls thrown around it.
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// With split: one ball per 1000 mana (at least 1, at most 16), the last taking the remainder;
// without: one ball of all of it. Nothing when f140 <= 0. The balls belong to the entity's f144,
// which becomes 0. A ball that cannot be made loses its share.
void scatter_mana_balls(World& world, uint16_t slot, bool split);

}  // namespace ruv::sim
