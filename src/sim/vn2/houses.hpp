#pragma once
// Houses of the second game (class 10, model 45) and their dwellers: the house constructor, the
// random dweller, the standing house's tick (population, release on a hit, claims and colour,
// emigration, falling), the model 13 townsfolk and the model 4 archers that walk home into a
// house, and the wanted mark of an attacker.
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// The rule-options byte that maps a claimant's wizard number through the claim colour permutation
// (the house-flag colour patch; byte 24 is the leviathan's high lunge).
inline constexpr size_t kHouseClaimColourOption = 15;

// A house of building row k at the cell of (x, y): state 51, sprite 177, its footprint's extents,
// capacity and mana from the shape row and building parameter entry k. None when the pool is full.
std::optional<uint16_t> spawn_vn2_effect_kind45(World& world, uint16_t x, uint16_t y, uint8_t k);
// One dweller of house `house` at (x, y, z), drawn from the house's random word: model 4, 14, 13
// or 12, in its first state.
std::optional<uint16_t> spawn_random_townsfolk(World& world, uint16_t house, uint16_t x, uint16_t y, int16_t z);

// A seat id sets the seat's wanted timer to 200; a vaskel or rival wizard (class 3, model 0 or 1)
// gets the wanted-map entry 200; any other id nothing.
void mark_wanted(World& world, uint16_t id);

// The claim colour of a claimant (0..7).
uint8_t house_claim_colour(const World& world, uint16_t claimant, const TickContext& context);

// One tick of a standing house (state 52).
void tick_house_claims(World& world, uint16_t slot, const TickContext& context);
// One tick of a model 13 townsperson (states 104..110).
void tick_vn2_townsfolk(World& world, uint16_t slot, const TickContext& context);
// One tick of a model 4 archer (states 32..39).
void tick_vn2_m4(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
