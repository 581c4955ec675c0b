#pragma once
// The terrain probes that a seat's drive hands to the flight model, each bound to the World: ground
// and cave-ceiling heights, the line of sight, the cave probe of a move and the under-ceiling test.
// A ghost (the world's ghost option) sees through everything.
#include <cstdint>
#include <optional>

#include "sim/engine/world.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/cave.hpp"

namespace ruv::sim {

// terrain_height_at on the height plane.
int32_t drive_height_probe(const World& world, uint16_t x, uint16_t y);
// The ceiling plane's height less 384; none in a level without a ceiling plane.
std::optional<int32_t> drive_ceiling_height(const World& world, uint16_t x, uint16_t y);
// Always clear with the ghost option set, else terrain_line_of_sight.
SightResult drive_line_of_sight(const World& world, ProbePoint a, ProbePoint b);
// probe_cave_cell with the seat's margins 100 and 256.
CaveProbeResult drive_cave_probe(const World& world, uint64_t from, uint64_t to);
// under_cave_ceiling with the margins 100 and 256 at (x, y). The flight model hands in its latch
// from the last blocked move (`was_under`): the room to the ceiling counts only while the seat is
// latched, so the latch itself first comes from a covered cell or a cave wall, as a rival's does.
bool drive_under_ceiling(const World& world, uint16_t x, uint16_t y, bool was_under);

}  // namespace ruv::sim
