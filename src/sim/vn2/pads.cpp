/*
 * Edits the terrain planes in place so that they agree with recorded things: a castle's shapes are
 * laid over the cells around it, a building site's remaining repaint steps run in one go, and
 * height cells are tuned until the ground under a thing reads its z. The tuning works by trial on
 * the live height plane: write a candidate byte, read the ground back, restore the saved byte
 * unless the candidate is kept. Weights gathered from the things on the map steer the choice
 * between candidates, and cells settled for one thing go into a shared set that later calls leave
 * alone.
 */
#include "sim/vn2/pads.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/build_sites.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/terrain_paint.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kPadPainterFallback = 7;

// Height and type are tracked apart because a shape may give a cell one and leave the other open.
struct PadTarget {
  bool has_height = false;
  uint8_t height = 0;
  bool has_type = false;
  uint8_t type = 0;
};

// Leaves v in the live height plane, so each caller has to put the old byte back or overwrite it.
int32_t probe_reading(World& w, uint16_t cell, uint8_t v, uint16_t x, uint16_t y) {
  w.g.t.height[cell] = v;
  return ground_height_at(w, x, y);
}

// The ground heights with the cell at 0 and at 200; the cell is put back.
std::pair<int32_t, int32_t> sample_probe_heights(World& w, uint16_t cell, uint16_t x, uint16_t y) {
  const uint8_t saved = w.g.t.height[cell];
  const int32_t low = probe_reading(w, cell, 0, x, y);
  const int32_t high = probe_reading(w, cell, 200, x, y);
  w.g.t.height[cell] = saved;
  return {low, high};
}

// The heights run parallel to the list of candidate cells, not to the whole plane, so a result can
// be applied only with the same list in the same order.
struct ProbeBest {
  bool present = false;
  uint32_t total = 0;
  uint32_t change = 0;
  std::vector<uint8_t> heights;
};

std::vector<uint8_t> collect_probe_bytes(const World& w, std::span<const uint16_t> cells) {
  std::vector<uint8_t> out;
  out.reserve(cells.size());
  for (const uint16_t c : cells) out.push_back(w.g.t.height[c]);
  return out;
}

// The lower weight sum of changed cells wins, then the smaller total height change; on a full tie
// the earlier candidate stays. Changing one cell of weight 1000 by 1 therefore loses to changing
// two cells of weight 1 by 30 each, since 2 is below 1000.
void score_probe_candidate(ProbeBest& best, std::span<const uint16_t> cells, std::span<const uint8_t> saved,
                           std::span<const uint8_t> heights, const GroundProbeMap& probes) {
  uint32_t total = 0, change = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (heights[i] == saved[i]) continue;
    if (const auto it = probes.find(cells[i]); it != probes.end()) total += it->second;
    change += static_cast<uint32_t>(std::abs(int32_t{heights[i]} - int32_t{saved[i]}));
  }
  if (!best.present || total < best.total || (total == best.total && change < best.change))
    best = {true, total, change, std::vector<uint8_t>(heights.begin(), heights.end())};
}

// The candidates but the pivot, in candidate order.
std::vector<size_t> collect_other_indices(size_t count, size_t pivot) {
  std::vector<size_t> out;
  for (size_t i = 0; i < count; ++i)
    if (i != pivot) out.push_back(i);
  return out;
}

// The other cells take offsets 0, -1, +1, -2, +2, ... from their saved heights adding up to exactly
// `left` in absolute value; each complete assignment solves the pivot.
bool search_probe_offsets(World& w, std::span<const uint16_t> cells, std::span<const uint8_t> saved,
                          std::span<const size_t> others, size_t at, int32_t left, size_t pivot, int32_t d,
                          uint16_t x, uint16_t y) {
  // A branch counts only when the offsets use up the whole budget. With no other cells, left is
  // still the full budget, which starts at 1, so the search fails at once; the pivot on its own
  // was tried before. On success the heights stay written as the answer.
  if (at == others.size()) return left == 0 && solve_probe_cell(w, cells[pivot], saved[pivot], d, x, y);
  const size_t i = others[at];
  const bool last = at + 1 == others.size();
  for (int32_t m = 0; m <= left; ++m) {
    // The last cell has to absorb the whole remainder: with left = 3 it skips 0, 1 and 2 and tries
    // -3 and +3.
    if (last && m != left) continue;
    for (const int32_t off : {-m, m}) {
      const int32_t v = int32_t{saved[i]} + off;
      if (v >= 0 && v <= kMaxTerrainHeight) {
        w.g.t.height[cells[i]] = static_cast<uint8_t>(v);
        if (search_probe_offsets(w, cells, saved, others, at + 1, left - m, pivot, d, x, y)) return true;
        // Back to the saved height before the next offset, or a failed branch would leak into its
        // siblings.
        w.g.t.height[cells[i]] = saved[i];
      }
      if (m == 0) break;
    }
  }
  return false;
}

}  // namespace

// ---- Castle stamp ----

void stamp_pad(World& world, uint16_t castle) {
  const Entity& c = thing(world.g, castle);
  // Entry 0 of the shapes is never stamped: a tier of 0 or less does nothing, and so does one
  // beyond the loaded shapes.
  const int32_t tier = std::clamp<int32_t>(c.f26, 0, 7);
  const auto& shapes = world.g.assets.castle_shapes;
  if (tier <= 0 || static_cast<size_t>(tier) >= shapes.size()) return;
  // Width and height are maximized apart, so the grid holds all tiers even when the widest is not
  // the tallest.
  uint32_t gw = 0, gh = 0;
  for (int32_t r = 1; r <= tier; ++r) {
    gw = std::max<uint32_t>(gw, shapes[static_cast<size_t>(r)].width);
    gh = std::max<uint32_t>(gh, shapes[static_cast<size_t>(r)].height);
  }
  if (gw == 0 || gh == 0) return;
  std::vector<PadTarget> grid(size_t{gw} * gh);
  // Shape heights count steps of 32 z units: a site_z of 640 raises each of them by 20.
  const int32_t lift = c.site_z >> 5;
  for (int32_t r = 1; r <= tier; ++r) {
    const std::optional<Vn2ShapeRow> row = vn2_shape_row(world, r);
    if (!row || row->width == 0 || row->height == 0) continue;
    // Centres a smaller tier in the grid: with gw = 9 and a row 5 wide, ox is 4 - 2 = 2.
    const uint32_t ox = gw / 2 - row->width / 2u, oy = gh / 2 - row->height / 2u;
    for (uint32_t j = 0; j < row->height; ++j) {
      for (uint32_t i = 0; i < row->width; ++i) {
        const auto [type, height] = vn2_shape_pair(world, *row, i, j);
        PadTarget& t = grid[size_t{oy + j} * gw + ox + i];
        // 255 means no value and keeps what a lower tier put there. Tiers run upwards, so where
        // shapes overlap the highest one with a value decides.
        if (height != 255) t = {true, static_cast<uint8_t>(height + lift), t.has_type, t.type};
        if (type != 255) {
          t.has_type = true;
          t.type = type;
        }
      }
    }
  }
  // Rounds the castle to the nearest cell corner before stepping back half the grid: x = 0x1290
  // gives 0x13, x = 0x1270 gives 0x12. The cast to 8 bits lets a footprint wrap over the map's
  // edge.
  const auto x0 = static_cast<uint8_t>(((c.x + 128u) >> 8) - gw / 2);
  const auto y0 = static_cast<uint8_t>(((c.y + 128u) >> 8) - gh / 2);
  const auto cell_of = [&](uint32_t i, uint32_t j) { return static_cast<uint16_t>(cell_at(x0 + i, y0 + j)); };
  TerrainPlanes& t = world.g.t;
  std::vector<uint8_t> differs(grid.size(), 0);
  bool any = false;
  for (uint32_t j = 0; j < gh; ++j)
    for (uint32_t i = 0; i < gw; ++i) {
      const PadTarget& p = grid[size_t{j} * gw + i];
      // Type differences do not count. If all heights match, the function returns below without
      // painting a single type.
      if (p.has_height && t.height[cell_of(i, j)] != p.height) differs[size_t{j} * gw + i] = any = true;
    }
  if (!any) return;
  world.g.terrain_dirty = 1;
  for (uint32_t j = 0; j < gh; ++j)
    for (uint32_t i = 0; i < gw; ++i) {
      if (differs[size_t{j} * gw + i] == 0) continue;
      const uint16_t at = cell_of(i, j);
      // Looks at the old height, so this pass has to come before the new heights are written
      // further down. Cells that already stand above 0 and are not basin tiles skip the repaint
      // but still get their new height.
      if (t.height[at] != 0 && !is_basin_tile(t.type[at])) continue;
      t.angle[at] = static_cast<uint8_t>((t.angle[at] & 0xF8u) + 1u);
      const uint8_t cx = static_cast<uint8_t>(x0 + i), cy = static_cast<uint8_t>(y0 + j);
      t.type[cell_at(cx, cy)] = kTilePending;
      t.type[cell_at(cx - 1u, cy)] = kTilePending;
      t.type[cell_at(cx - 1u, cy - 1u)] = kTilePending;
      t.type[cell_at(cx, cy - 1u)] = kTilePending;
      paint_terrain_kernel(world, cx, cy, 1, 1);
    }
  const bool ceiling = !t.ceiling.empty();
  for (uint32_t j = 0; j < gh; ++j)
    for (uint32_t i = 0; i < gw; ++i) {
      const uint16_t at = cell_of(i, j);
      if (differs[size_t{j} * gw + i] != 0) t.height[at] = grid[size_t{j} * gw + i].height;
      if (!ceiling) continue;
      // As the painter's last step: raised when lower, and every cell sealed.
      const auto raised = static_cast<uint8_t>(std::min(std::max<int32_t>(t.height[at], lift), 155) + 100);
      if (t.ceiling[at] < raised) t.ceiling[at] = raised;
      sync_cell_ceiling(world, at);
    }
  if (!ceiling) {
    for (uint32_t j = 0; j < gh; ++j)
      for (uint32_t i = 0; i < gw; ++i) {
        const uint16_t at = cell_of(i, j);
        // Flags left from earlier have to go first, because the last pass turns each kAngleCovered
        // it finds in the footprint into kAngleLocked.
        t.angle[at] = static_cast<uint8_t>(t.angle[at] & ~kAngleCovered);
      }
    for (uint32_t j = 0; j < gh; ++j)
      for (uint32_t i = 0; i < gw; ++i) {
        const uint16_t at = cell_of(i, j);
        // kAngleCovered carries the lock of a changed cell across the type painting; the last pass
        // swaps it back.
        if (differs[size_t{j} * gw + i] != 0 && (t.angle[at] & kAngleLocked) != 0)
          t.angle[at] = static_cast<uint8_t>((t.angle[at] & 0x77u) | kAngleCovered);
      }
  }
  for (uint32_t j = 0; j < gh; ++j)
    for (uint32_t i = 0; i < gw; ++i) {
      const PadTarget& p = grid[size_t{j} * gw + i];
      // Types are painted even where the height already matched, as long as some other cell
      // differed.
      if (!p.has_type) continue;
      const auto cx = static_cast<uint8_t>(x0 + i), cy = static_cast<uint8_t>(y0 + j);
      paint_cell_type(world, kPadPainterFallback, cx, cy, p.type, i == 0 ? 0 : cx);
    }
  if (!ceiling) {
    for (uint32_t j = 0; j < gh; ++j)
      for (uint32_t i = 0; i < gw; ++i) {
        const uint16_t at = cell_of(i, j);
        if ((t.angle[at] & kAngleCovered) != 0) t.angle[at] = static_cast<uint8_t>((t.angle[at] & 0x77u) | kAngleLocked);
      }
  }
}

// ---- Pad fast-forward ----

int64_t pad_site_steps(const Entity& pad) {
  int64_t steps = 0;
  // Widened to 64 bits before subtracting, since a negative act_life could push the difference
  // past 32 bits. With max_life 40 and act_life 15, 25 steps remain.
  if (pad.f70 == 51) steps = int64_t{pad.max_life} - int64_t{pad.act_life};
  if (pad.f70 == 52) steps = pad.max_life;
  return steps < 1 ? 0 : steps;
}

// Puts the pad into state 51 with fresh counters, repaints once per remaining step, then writes
// the saved fields back. What stays behind is the terrain work inside the footprint, plus whatever
// the repaint does besides heights in the ring.
void rebuild_pad_site(World& world, uint16_t pad) {
  const Entity& p = thing(world.g, pad);
  const int64_t steps = pad_site_steps(p);
  if (steps == 0) return;
  const int16_t base_z = p.f70 == 51 ? p.z : p.site_z;
  const std::optional<Vn2ShapeRow> row = vn2_shape_row(world, p.f71);
  if (!row) return;
  const int32_t w = row->width, h = row->height;
  const int32_t cx = (p.x + 128) >> 8, cy = (p.y + 128) >> 8;
  // For w = 5 the saved block runs from cx - 12 over 26 columns, and the footprint cx - 2 to cx +
  // 2 is left out of it.
  const int32_t rx = cx - 2 * (w / 2) - 8, ry = cy - 2 * (h / 2) - 8;
  const int32_t fx = cx - w / 2, fy = cy - h / 2;
  std::vector<std::pair<uint16_t, uint8_t>> ring;
  for (int32_t j = 0; j < 2 * h + 16; ++j)
    for (int32_t i = 0; i < 2 * w + 16; ++i) {
      const int32_t x = rx + i, y = ry + j;
      if (x >= fx && x < fx + w && y >= fy && y < fy + h) continue;
      const auto at = static_cast<uint16_t>(cell_at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
      ring.emplace_back(at, world.g.t.height[at]);
    }
  // A copy by value: p refers to the very slot that is overwritten next, so it could not serve for
  // the restore.
  const Entity kept = p;
  const std::vector<SoundRequest> sounds = world.g.sounds;
  const uint32_t dropped = world.g.sounds_dropped;
  {
    Entity& e = thing(world.g, pad);
    e.z = base_z;
    e.act_life = static_cast<int32_t>(e.max_life);
    e.max_life = 0;
    e.f70 = 51;
  }
  for (int64_t k = 0; k < steps; ++k) repaint_build_site(world, pad, {}, 1, 0);
  for (const auto& [at, height] : ring) world.g.t.height[at] = height;
  Entity& e = thing(world.g, pad);
  e.f70 = kept.f70;
  e.z = kept.z;
  e.site_z = kept.site_z;
  e.max_life = kept.max_life;
  e.act_life = kept.act_life;
  e.flags = kept.flags;
  note_recyclable_flag(world.g);
  e.f46 = kept.f46;
  // The queue as it was, not merely cut to its old length: a full queue drops its oldest requests
  // to take new ones, and the fast-forward makes no sound.
  world.g.sounds = sounds;
  world.g.sounds_dropped = dropped;
}

// ---- Ground probes ----

std::array<uint16_t, 4> probe_cells_under(uint16_t x, uint16_t y) {
  const uint32_t cx = x >> 8, cy = y >> 8;
  return {static_cast<uint16_t>(cell_at(cx, cy)), static_cast<uint16_t>(cell_at(cx + 1, cy)),
          static_cast<uint16_t>(cell_at(cx, cy + 1)), static_cast<uint16_t>(cell_at(cx + 1, cy + 1))};
}

// A cell that reads the same at both extremes has no influence at this spot and is useless as a
// candidate.
bool probe_cell_moves_ground(World& world, uint16_t cell, uint16_t x, uint16_t y) {
  const auto [low, high] = sample_probe_heights(world, cell, x, y);
  return low != high;
}

GroundProbeMap collect_ground_probes(const World& world) {
  GroundProbeMap probes;
  // Readings on a scratch plane: the world's stays as it is.
  std::vector<uint8_t> plane = world.g.t.height;
  for (const Entity& e : world.g.ent) {
    if (e.class64 == kClassFree || entity_hidden(e)) continue;
    // A cell under two standing things and a floating one sums to 2001, so moving ground that
    // something stands on costs far more than moving it under things in the air.
    const uint32_t weight = e.z == terrain_height_at(plane, e.x, e.y) ? 1000 : 1;
    for (const uint16_t cell : probe_cells_under(e.x, e.y)) {
      const uint8_t saved = plane[cell];
      plane[cell] = 0;
      const int32_t low = terrain_height_at(plane, e.x, e.y);
      plane[cell] = 200;
      const int32_t high = terrain_height_at(plane, e.x, e.y);
      plane[cell] = saved;
      if (low != high) probes[cell] += weight;
    }
  }
  return probes;
}

// Relies on the reading moving in one direction as the cell rises, which lets two binary searches
// find the range of heights that read d.
bool solve_probe_cell(World& world, uint16_t cell, uint8_t a, int32_t d, uint16_t x, uint16_t y) {
  const auto read = [&](int32_t v) { return probe_reading(world, cell, static_cast<uint8_t>(v), x, y); };
  const int32_t at200 = read(200);
  read(0);
  const int32_t at0 = read(0);
  const bool falling = at200 < at0;
  // Outside the readings at both extremes no height of this cell can reach d, so the searches are
  // skipped.
  if (falling ? (at0 < d || at200 > d) : (at0 > d || at200 < d)) {
    world.g.t.height[cell] = a;
    return false;
  }
  const auto lowest = [&](auto pred) {
    int32_t lo = 0, hi = kMaxTerrainHeight;
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (pred(read(mid))) hi = mid; else lo = mid + 1;
    }
    return lo;
  };
  const auto highest = [&](auto pred) {
    int32_t lo = 0, hi = kMaxTerrainHeight;
    while (lo < hi) {
      // Rounds up, unlike the search above: with lo = 4 and hi = 5, rounding down would test 4
      // again and again without end.
      const int32_t mid = (lo + hi + 1) / 2;
      if (pred(read(mid))) lo = mid; else hi = mid - 1;
    }
    return lo;
  };
  int32_t lo = 0, hi = 0;
  if (falling) {
    lo = lowest([d](int32_t r) { return r <= d; });
    hi = highest([d](int32_t r) { return r >= d; });
  } else {
    lo = lowest([d](int32_t r) { return r >= d; });
    hi = highest([d](int32_t r) { return r <= d; });
  }
  // If the readings jump over d, lo ends above hi. The extra read catches the case where the
  // search stopped at a bound without meeting d.
  if (hi >= lo && read(lo) == d) {
    // Several heights can read the same d. If 20 and 21 both do, a saved 50 becomes 21 and a saved
    // 7 becomes 20, the smallest change that works.
    world.g.t.height[cell] = static_cast<uint8_t>(std::clamp<int32_t>(a, lo, hi));
    return true;
  }
  world.g.t.height[cell] = a;
  return false;
}

void probe_thing_ground_cells(World& world, uint16_t slot, FixedCellSet& fixed, const GroundProbeMap& probes) {
  const Entity& e = thing(world.g, slot);
  const uint16_t x = e.x, y = e.y;
  const int32_t d = e.z;
  // A thing already on its ground leaves without fixing its cells, so a later thing may still move
  // them; the weight of 1000 is what speaks against it.
  if (d == ground_height_at(world, x, y)) return;
  std::vector<uint16_t> cells;
  for (const uint16_t cell : probe_cells_under(x, y)) {
    if (std::find(cells.begin(), cells.end(), cell) != cells.end() || fixed.contains(cell)) continue;
    if (!probe_cell_moves_ground(world, cell, x, y)) continue;
    cells.push_back(cell);
  }
  if (cells.empty()) return;
  const std::vector<uint8_t> saved = collect_probe_bytes(world, cells);
  const auto restore = [&] {
    for (size_t i = 0; i < cells.size(); ++i) world.g.t.height[cells[i]] = saved[i];
  };
  const auto settle = [&] {
    // Cells that kept their height are fixed too, because the solved ground height depends on all
    // of them.
    for (const uint16_t c : cells) fixed.insert(c);
    world.g.terrain_dirty = 1;
  };
  ProbeBest best;
  // First candidates: one cell moved alone. The bytes are scored while the solution is still in
  // the plane, then put back so the next cell starts from the saved state.
  for (size_t i = 0; i < cells.size(); ++i) {
    if (solve_probe_cell(world, cells[i], saved[i], d, x, y))
      score_probe_candidate(best, cells, saved, collect_probe_bytes(world, cells), probes);
    world.g.t.height[cells[i]] = saved[i];
  }
  // Second candidate: all cells moved by the same number of 32-unit steps, rounded to the nearest.
  // A gap of 70 gives 2, one of -70 gives -2, and -16 to 15 gives 0. It counts only if it lands
  // exactly on d.
  const int32_t shift = (d - ground_height_at(world, x, y) + 16) >> 5;
  if (shift != 0) {
    for (size_t i = 0; i < cells.size(); ++i)
      world.g.t.height[cells[i]] = static_cast<uint8_t>(std::clamp(int32_t{saved[i]} + shift, 0, kMaxTerrainHeight));
    if (ground_height_at(world, x, y) == d) score_probe_candidate(best, cells, saved, collect_probe_bytes(world, cells), probes);
    restore();
  }
  if (best.present) {
    for (size_t i = 0; i < cells.size(); ++i) world.g.t.height[cells[i]] = best.heights[i];
    settle();
    return;
  }
  // The pivot is the cell that moves the ground least, so its heights give the finest steps
  // towards d. Equal cells are decided by the lower index, which keeps the result repeatable.
  size_t pivot = 0;
  int32_t least = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    const auto [low, high] = sample_probe_heights(world, cells[i], x, y);
    const int32_t sensitivity = std::abs(low - high);
    if (i == 0 || sensitivity < least || (sensitivity == least && cells[i] < cells[pivot])) {
      pivot = i;
      least = sensitivity;
    }
  }
  const std::vector<size_t> others = collect_other_indices(cells.size(), pivot);
  // Growing budgets find the smallest total offset of the other cells first; the pivot's own
  // change is not part of the budget.
  for (int32_t budget = 1; budget <= 12; ++budget) {
    if (search_probe_offsets(world, cells, saved, others, 0, budget, pivot, d, x, y)) {
      settle();
      return;
    }
    restore();
  }
  restore();
}

}  // namespace ruv::sim
