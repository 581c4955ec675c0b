#pragma once
// The lightning bolt (shot state 9) flies its whole way within one tick: it steps forward until it
// hits something, dives into the ground or runs out of life, leaves a zig-zag trail of short-lived
// segments (class 9, model 9, state 14) for the picture, records its line in bolt_fx and releases
// its payload effect at the end of the trail.
#include <array>
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// A line of bolt_fx: start x, y, z, end x, y, z and owner, seven little-endian 16-bit words.
std::array<uint8_t, 14> pack_bolt_line(const SeatPoint& from, const SeatPoint& to, uint16_t owner);

// Lines the presentation has not taken yet; a bolt adds none beyond this.
inline constexpr size_t kBoltLineLimit = 256;

// One tick of the bolt: flight, trail, line and payload. The bolt is finished whatever happens.
void tick_lightning_bolt(World& world, uint16_t bolt, const TickContext& context);

}  // namespace ruv::sim
