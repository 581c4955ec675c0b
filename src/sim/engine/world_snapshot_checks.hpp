#pragma once
// The values a restored World must hold before it may tick. A snapshot comes from outside (a save
// slot, a peer's resync); its body is read member by member, and this pass then looks at every
// value that the tick indexes a table or the pool with, or asserts on, and that the game itself
// never leaves outside its range: the pool's lists, the slots and rows entities and seats name,
// and the rival records.
#include <optional>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// The first member of the World holding a value the tick cannot take, by name ("ent.type_row",
// "vn2_rivals.wizard_number", ...), or none.
std::optional<const char*> find_unplayable_member(const World& world);

}  // namespace ruv::sim
