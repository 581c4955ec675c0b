#pragma once
// The first game's level feature pass: the class-10 rows of a first-game level (those not bound to
// a switch) become feature entities, linked rows draw their wall lines, and the features then run
// until they have shaped the terrain, so that the level starts with its walls, mounds and castle
// sites in the ground. The rows it handles get class 0, so that the population skips them.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Runs the pass over world.table.
void place_level_features(World& world);

// A wall segment: model 27 in `state` (27, 28 or 29), life 2, f44 = (z >> 5) + 48, f26 = length,
// placed at the cell's corner at height z.
std::optional<uint16_t> spawn_wall_segment(World& world, uint8_t column, uint8_t row, int16_t z, uint8_t state,
                                           uint16_t length);
// A wall marker: model 30 in state 32, life 0, f26 = run, f30/f32 = the steps (-1, 0, 1 as u16),
// placed at the cell's corner at height 0.
std::optional<uint16_t> spawn_wall_marker(World& world, uint8_t column, uint8_t row, uint16_t run, int16_t sx,
                                          int16_t sy);

// One stroke of a wall line: a wall segment (states 27, 28, 29, `length` its f26) or, for a model-29
// line, a wall marker (state 32, `length` its run, sx and sy its steps).
struct WallStroke {
  uint8_t column = 0;
  uint8_t row = 0;
  uint8_t state = 0;
  int16_t z = 0;
  uint16_t length = 0;
  int16_t sx = 0;
  int16_t sy = 0;
  bool operator==(const WallStroke&) const = default;
};
// The strokes of the line of a model-28 or model-29 row at cell (x1, y1) to its child at (x2, y2),
// in the order they are made; the heights come from the height plane.
std::vector<WallStroke> wall_line_strokes(std::span<const uint8_t> height, uint16_t model, int32_t x1, int32_t y1,
                                        int32_t x2, int32_t y2);

// The walks over the pool that settle the features stop after this many (a level whose features
// never finish would otherwise never end its load).
inline constexpr uint32_t kFeatureSettleWalks = 65536;

}  // namespace ruv::sim
