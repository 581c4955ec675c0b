#pragma once
// The end of a second-game building (class 10, state 53): with an unlock value a castle pad takes
// its place and its footprint is unlocked; without one the footprint caves in, releasing the
// dwellers one per cell, and the building's switch key fires. Either way the building finishes.
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

void chain_unlock_phase(World& world, uint16_t slot);

// The height a collapsing cell of height h and collapse depth d (255: the height stays) falls to,
// stepping the building's random word as it goes.
uint8_t collapsed_cell_height(EngineGlobals& g, uint16_t building, uint8_t h, uint8_t d);

}  // namespace ruv::sim
