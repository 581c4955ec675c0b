#pragma once
// Effect entities the engine core makes itself (class 10, the model being the effect's kind): the
// first game's level features, castle mana drops, hatchlings and markers. Every constructor starts
// from a fresh record of alloc_thing_slot and returns the new slot, or none when the pool is full.
#include <cstdint>
#include <optional>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// The general constructor by kind: some kinds go to the first game's constructors, most are built
// here from the kind's row of defaults, and a few (24, 37, 46..49, 62 and above) make nothing.
std::optional<uint16_t> spawn_effect_of_kind(World& world, uint16_t kind, uint16_t x, uint16_t y, uint16_t z);

// A model-40 marker in state 42, linked at (x, y, z), with sprite 65.
std::optional<uint16_t> spawn_effect_kind40(World& world, uint16_t x, uint16_t y, uint16_t z);

// A model-54 marker in state 59 owned by `owner`, at (x, y, z) without linking.
std::optional<uint16_t> spawn_effect_kind54(World& world, uint16_t x, uint16_t y, uint16_t z, uint16_t owner);

// One tick of a grounded countdown: onto the ground, life down (hidden once it was negative), and
// into state 57 when its f26 count runs out.
void tick_grounded_countdown(World& world, uint16_t slot);

// Hatches a first-game creature of type 5 from the entity, with a birth effect; the entity is hidden.
void hatch_vn1_creature(World& world, uint16_t slot);

}  // namespace ruv::sim
