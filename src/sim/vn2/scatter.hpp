#pragma once
// Releasing the mana an entity carries (f140) as mana balls thrown around it; the tick head's
// snap of controlled creatures into their held phase; the passability view of a creature type.
#include <cstdint>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// With split: one ball per 1000 mana (at least 1, at most 16), the last taking the remainder;
// without: one ball of all of it. Nothing when f140 <= 0. The balls belong to the entity's f144,
// which becomes 0. A ball that cannot be made loses its share.
void scatter_mana_balls(World& world, uint16_t slot, bool split);

// Every bucketed creature (up to its bucket's cursor) under control (site_z 13, 14, 16 or 17) in
// phase 0, 1, 3 or 7 is put into phase 7.
void snap_controlled_slots(World& world);

// One byte per map cell (y * 256 + x) for the type row of the entity: 1 too steep, 2 tile not
// allowed, 3 both, 0 passable.
std::vector<uint8_t> probe_thing_view(const World& world, uint16_t slot);

}  // namespace ruv::sim
