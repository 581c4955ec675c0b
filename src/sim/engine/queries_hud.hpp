#pragma once
// Read-only queries the application makes between ticks for its HUD, save records and debug
// overlay, and the elimination test the objective rules share. None changes the World.
#include <cstdint>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// The building types of a chain: the type itself (none for 0), then each entry's next type in the
// bldgprm table, stopping at 0, a repeat, a type outside the table or after 8 types.
std::vector<uint32_t> building_chain_types(const World& world, uint32_t type);

// A dying or dead seat without a castle (first game: seat_castle_thing; second game: no visible
// castle carrying the seat's tag).
bool seat_is_eliminated(const World& world, uint8_t seat);

}  // namespace ruv::sim
