#pragma once
// First-game rival wizards: their records live in World::rivals (RivalVn1). Here so far: the
// sprite setting that the wizard things, castles and effects of the first game share.
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Sets sprite `sprite` (below 286) on the entity: type86, frame 0, the frame count of its model
// row, and the box from its size pair (A, B): f80 = f82 = A / 2, f78 = f84 = B / 2. The pair comes
// from the world's first-game size table when it has a row for the sprite, else from the model
// row (the world's baked model table).
void set_vn1_sprite(World& world, uint16_t slot, uint16_t sprite);

}  // namespace ruv::sim
