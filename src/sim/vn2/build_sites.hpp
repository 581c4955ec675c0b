#pragma once
// Footprints of the second game's buildings and castles: a castle shape row (w x h cells of
// (terrain type, height offset) byte pairs, 255 = left alone) put into the terrain at once,
// crushing what stands on the cells, or over the life of a build site (repaint_build_site).
#include <cstdint>
#include <span>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Stamps shape row k at the site (x, y, z) at once, the owner's things spared by the crush; a row
// that is not in the table or passes the blob's end stamps nothing.
void stamp_castle_tier(World& world, uint16_t x, uint16_t y, int16_t z, uint8_t k, uint16_t owner);

// A seat row of the building patch: the seat, its position, its vaskel, its alive flag and the
// vaskel's f30 word.
struct BuildPatchRow {
  uint8_t seat = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t vaskel = 0;
  uint8_t flag = 0;
  uint16_t timer = 0;
  bool operator==(const BuildPatchRow&) const = default;
};

// A seat row as the finished site reads it: inside when the seat is alive and stands within the
// site's box widened by half the width of sprite 44 (never with the castles-only flag).
struct BuildSiteCell {
  uint16_t thing = 0;
  bool inside = false;
  uint8_t seat = 0;
  uint16_t f30 = 0;
  bool operator==(const BuildSiteCell&) const = default;
};
std::vector<BuildSiteCell> collect_build_site_cells(const World& world, uint16_t site, std::span<const BuildPatchRow> rows,
                                                    bool castles_only);

// One tick of build site `site`: its heights move a 1/g share of the way each tick (g its life
// after the decrement), its types are painted on ticks 5k and 1, and at 0 the building stands
// (state 52) and the painters of the seats and castles on it are made. False when the site has no
// usable row and falls back to state 52.
bool repaint_build_site(World& world, uint16_t site, std::span<const BuildPatchRow> rows, uint8_t castles_only,
                        uint8_t clamp);

}  // namespace ruv::sim
