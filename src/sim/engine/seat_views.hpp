#pragma once
// Read-only views the application takes between ticks (the other seats' HUD rows, a one-line text
// of an entity), and the step it runs instead of a tick for each turn that passes while paused.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/engine/world_scalars.hpp"

namespace ruv::sim {

// opponent_summary of every seat but the local one, in seat order; seats without a vaskel are
// left out.
std::vector<OpponentSummary> collect_opponent_summaries(const World& world, uint8_t local_seat);

// "class {} model {} at ({}, {}, {}) life {}/{} flags 0x{:x}", or "beyond the pool".
std::string format_thing_brief(const World& world, uint16_t slot);

// One paused turn: the world random word steps; the second game counts the turn, the first game
// runs the seats' countdowns and counts its frame.
void frame_rand_step(World& world);

}  // namespace ruv::sim
