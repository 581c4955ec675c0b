#pragma once
// The first game's awake pass: once per tick, before the entity walk, every creature's and mana
// ball's awake countdown runs down, and the sleeping ones near a seat wake up. A creature whose
// awake word is 0 takes no damage mail, scans for no targets and lets its body segments snap.
#include <cstdint>
#include <span>
#include <utility>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Counts the awake words of creatures (class 5, alive, not a tethered segment) and of effects of
// models 39 and 40 down, and wakes the sleeping ones within the chassis gate of a wake point (the
// seats' positions). A woken entity stays awake 16 ticks, its chain members 18.
void vn1_awake_pass(World& world, const TickContext& context, std::span<const std::pair<uint16_t, uint16_t>> wake_points);

}  // namespace ruv::sim
