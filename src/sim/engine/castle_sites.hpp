#pragma once
// A first-game castle as a thing on the map: set-up of a castle placed by the level, building a
// castle's terrain level by level, the room to grow one level, the escort of balloons and guards
// at the quota of the castle's level, and tearing a castle or house site down.
#include <array>
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Balloons and guards a castle keeps, by its level clamped to 0..7.
struct CastleQuota {
  uint8_t balloons = 0;
  uint8_t guards = 0;
};
inline constexpr std::array<CastleQuota, 8> kCastleQuotas{{{0, 0}, {1, 0}, {1, 0}, {1, 4}, {2, 6}, {2, 14}, {3, 18}, {3, 34}}};

// Sets up a castle placed by the level at `level`: snapped to its cell corner (and one cell along
// +x when its footprint would start on an odd cell sum), its extents and its height from the mean
// height of the footprint. Returns the level.
uint16_t init_vn1_castle(World& world, uint16_t castle, uint16_t level);

// Stamps and paints levels 1..min(level, 8) centred on (column, row) from base height `base`, then
// locks the covered cells of the top level's footprint.
void build_vn1_castle(World& world, uint16_t level, uint8_t column, uint8_t row, int32_t base);

// Whether the castle has room for its next level (no other castle box in the way, no locked cell
// in the tested cells of the new ring). The castle's extents are those of its level afterwards.
bool vn1_castle_can_grow(World& world, uint16_t castle);

// One tick of the castle's balloon and guard upkeep.
void maintain_vn1_castle_balloons(World& world, uint16_t castle);

// Tears down the footprint of a castle or house, spawning debris creatures; the site is hidden.
void collapse_castle_footprint(World& world, uint16_t site);

}  // namespace ruv::sim
