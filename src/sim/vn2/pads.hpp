#pragma once
// Terrain operations of the capture import: a castle's footprint stamped at once (stamp_pad), a
// building pad's site repaint fast-forwarded (rebuild_pad_site), and the ground probes that adjust
// height cells until a thing's recorded height is the terrain's height under it.
//
// Height cells are indexed (cell y << 8) | cell x; a probe candidate beyond the last row or column
// wraps per coordinate, as the terrain height does.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Height cell -> summed weight (1000 for a thing standing exactly on the ground, 1 for any other).
using GroundProbeMap = std::map<uint16_t, uint32_t>;
// The height cells already solved during one import.
using FixedCellSet = std::set<uint16_t>;

// Stamps the castle's footprint of tiers 1..tier (f26, clamped to 0..7) onto the terrain; nothing
// (and no repaint request) when its heights already stand.
void stamp_pad(World& world, uint16_t castle);

// The site repaint steps left to a pad: state 51, max_life - act_life of them; state 52, max_life;
// none for anything else or a count below 1.
int64_t pad_site_steps(const Entity& pad);
// The most steps a captured pad may ask for. The game's sites build in tens of ticks; the bound only
// keeps a hostile capture from making the import repaint for hours.
inline constexpr int64_t kPadSiteMaxSteps = 65535;

// Runs the pad's remaining site repaint steps (pad_site_steps) at once; the heights of the ring
// around the footprint, the pad's own fields and the sound queue stay as they were.
void rebuild_pad_site(World& world, uint16_t pad);

// The cells under every live thing whose height moves the ground under it, weighted.
GroundProbeMap collect_ground_probes(const World& world);

// Adjusts the cells under the thing until its z is the ground height there (the cheapest change by
// the probe weights), fixing the cells it solved; nothing when no change within a total offset of
// 12 reaches it.
void probe_thing_ground_cells(World& world, uint16_t slot, FixedCellSet& fixed, const GroundProbeMap& probes);

// ---- Steps, open for tests ----

// The four cells under (x, y): (cx, cy), (cx + 1, cy), (cx, cy + 1), (cx + 1, cy + 1).
std::array<uint16_t, 4> probe_cells_under(uint16_t x, uint16_t y);
// Whether setting the cell to 0 and to 200 reads different ground heights at (x, y); the cell is
// left as it was.
bool probe_cell_moves_ground(World& world, uint16_t cell, uint16_t x, uint16_t y);
// Solves one cell for ground height d at (x, y) with the others as they are: true and the cell at
// its saved value a clamped into the solution range, or false and the cell back at a.
bool solve_probe_cell(World& world, uint16_t cell, uint8_t a, int32_t d, uint16_t x, uint16_t y);

}  // namespace ruv::sim
