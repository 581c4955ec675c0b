/*
 * Supplies the world's terrain planes, fixed margins and ghost option to terrain queries that
 * otherwise take them as arguments. The probes read the world and change nothing.
 */
#include "sim/engine/drive_probes.hpp"

#include "sim/engine/terrain.hpp"

namespace ruv::sim {

int32_t drive_height_probe(const World& world, uint16_t x, uint16_t y) { return terrain_height_at(world.g.t.height, x, y); }

std::optional<int32_t> drive_ceiling_height(const World& world, uint16_t x, uint16_t y) {
  if (world.g.t.ceiling.empty()) return std::nullopt;
  return terrain_height_at(world.g.t.ceiling, x, y) - 384;
}

SightResult drive_line_of_sight(const World& world, ProbePoint a, ProbePoint b) {
  // The ghost's result carries b itself as its point.
  if (world.ghost_option != 0) return SightResult{true, b};
  return terrain_line_of_sight(world.g.t, a, b);
}

CaveProbeResult drive_cave_probe(const World& world, uint64_t from, uint64_t to) {
  return probe_cave_cell(world, 100, 256, from, to, world.ghost_option);
}

bool drive_under_ceiling(const World& world, uint16_t x, uint16_t y, bool was_under) {
  // Packs y above x: x 0x1234 and y 0x0056 give 0x00561234.
  return under_cave_ceiling(world, 100, 256, uint32_t{x} | uint32_t{y} << 16, was_under ? 1 : 0, world.ghost_option);
}

}  // namespace ruv::sim
