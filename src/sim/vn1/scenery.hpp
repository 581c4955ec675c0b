#pragma once
// First-game scenery (class 2): a model-0 piece (a tree) takes its damage mail, catches fire when
// its life runs out, burns down to a stump and is swallowed by water; other scenery in states 3
// and 9 is only kept on the ground.
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of a model-0 scenery piece: damage mail while intact, the burn, the ground height and,
// with ground_check, the water test of its cell.
void apply_scenery_damage_mail(World& world, uint16_t slot, bool ground_check);

// Marks the entity grounded and puts it on the ground.
void mark_thing_grounded(World& world, uint16_t slot);

}  // namespace ruv::sim
