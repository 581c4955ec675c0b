#pragma once
// The first game's castle (class 3, model 2): it stores its wizard's mana up to a capacity set by
// its level, loses a level (and a tenth of its mana) when its life runs out, grows when its owner
// casts Create Castle on it, and reshapes its footprint through painter (model 42) and leveler
// (model 41) effects. State 4 standing, 5 changing shape (sub-state f59), 6 hit.
#include <array>
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Life by level (index min(level, 7)); the capacity is kCastleCapacity (wizard_mana.hpp).
inline constexpr std::array<int32_t, 8> kVn1CastleLife = {40000, 20000, 40000, 40000, 60000, 60000, 80000, 80000};

// The castle's box for level n: its shape row n modulo the row count; with_height also writes f84.
void set_vn1_castle_box(World& world, uint16_t castle, uint16_t level, bool with_height);

// One tick of the castle.
void tick_vn1_castle(World& world, uint16_t castle, const TickContext& context);

}  // namespace ruv::sim
