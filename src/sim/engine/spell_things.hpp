#pragma once
// First-game spell things (class 12) in the walk: jars lying in the level that a wizard flies
// into, and held tokens from which seats and rivals cast. Two state encodings: the native one and,
// while a capture is replayed (the world's conformance flag), the capture one (state = 3 x spell
// + phase). Held tokens in states 200..223 are alike in both.
#include <cstdint>
#include <span>

#include "sim/engine/tick.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of the class-12 thing at `slot`.
void tick_vn1_spell_thing(World& world, uint16_t slot, std::span<const TickInput> inputs);

}  // namespace ruv::sim
