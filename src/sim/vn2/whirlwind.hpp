#pragma once
// The second game's whirlwind: a head (model 22, state 22) with a tail of up to eleven parts
// (model 75, state 82) chained along f54, dressed as a stack of sprites 293 + rank.
#include <cstdint>
#include <optional>

#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint8_t kWhirlwindTailParts = 11;

// None with fewer than 12 free slots or when the head cannot be made; a tail shortened by a full
// pool still leaves the head made and linked.
std::optional<uint16_t> spawn_whirlwind(World& world, uint16_t x, uint16_t y, int16_t z);

}  // namespace ruv::sim
