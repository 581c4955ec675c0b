/*
 * Raises building footprints into the height, angle, type and ceiling planes, either at once or
 * over many ticks. stamp_castle_tier writes a shape in one call, while repaint_build_site uses the
 * site's remaining life as a divisor that brings each cell to its target on the last step. When
 * that life runs out, the site passes to state 52 and the patch rows go through
 * collect_build_site_cells to the painter pass, which gives castles and listed owners their
 * painters. In a shape pair, 255 means that the cell keeps its height or its type, and the two are
 * independent.
 */
#include "sim/vn2/build_sites.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/terrain_paint.hpp"

namespace ruv::sim {
namespace {

// Whether the footprint of row k keeps the ceiling above it: on a level with a ceiling plane,
// unless the row's building parameter entry says otherwise (bit 2).
bool bs_ceiling_upkeep(const World& world, uint8_t k) {
  // Must come first: a true result is what allows bs_keep_ceiling to index the ceiling plane. A
  // row without a parameter entry keeps its ceiling.
  if (world.g.t.ceiling.empty()) return false;
  const auto& params = world.g.assets.bldgprm;
  return !(k < params.size() && (params[k].flags & 0x04) != 0);
}

// The ceiling over a raised cell: lifted to clear it, then the covered bit by whether it does.
void bs_keep_ceiling(World& world, size_t idx, int32_t height, int32_t base, int32_t divisor) {
  TerrainPlanes& t = world.g.t;
  // The cap of 175 keeps the wanted ceiling, 80 above the ground, within a byte: 175 + 80 = 255.
  const int32_t c = std::min(std::max(height, base), 175) + 80;
  const int32_t ceiling = t.ceiling[idx];
  // The divisor spreads the lift over the remaining ticks: from 100 towards 160 with 5 left gives
  // 112. A divisor of 1 gets there at once.
  if (ceiling < c) t.ceiling[idx] = static_cast<uint8_t>(ceiling + (c - ceiling) / divisor);
  // Compares with the ceiling as just lifted. With divisor 1 only a height of 255 fails, since the
  // ceiling cannot go above it; it then drops to 254 and the cell is marked covered.
  if (height < t.ceiling[idx]) {
    t.angle[idx] = static_cast<uint8_t>(t.angle[idx] & ~0x08);
  } else {
    t.ceiling[idx] = static_cast<uint8_t>(height - 1);
    t.angle[idx] = static_cast<uint8_t>(t.angle[idx] | 0x08);
  }
}

}  // namespace

// Heights go in first, with crushing, base type and ceiling; painted types follow in a second
// pass. An unknown row changes nothing.
void stamp_castle_tier(World& world, uint16_t x, uint16_t y, int16_t z, uint8_t k, uint16_t owner) {
  const auto row = vn2_shape_row(world, k);
  if (!row) return;
  const uint8_t w = row->width, h = row->height;
  // Rounds to the nearest cell corner, steps back half the width and wraps at 256: x = 300 with
  // width 9 gives 1 - 4, column 253.
  const auto cx0 = static_cast<uint8_t>(((x + 128) >> 8) - w / 2);
  const auto cy0 = static_cast<uint8_t>(((y + 128) >> 8) - h / 2);
  if (sculpt_trace()) {
    unsigned pads = 0, codes = 0;
    for (uint32_t j = 0; j < h; ++j)
      for (uint32_t i = 0; i < w; ++i) {
        const auto [type, height] = vn2_shape_pair(world, *row, i, j);
        pads += height != 255 ? 1u : 0u;
        codes += type != 255 ? 1u : 0u;
      }
    std::fprintf(stderr, "SCULPT castle-row-stamp row=%u w=%u h=%u pads=%u codes=%u at (%u,%u)\n", unsigned{k},
                 unsigned{w}, unsigned{h}, pads, codes, unsigned{x} >> 8, unsigned{y} >> 8);
  }
  // One height step is 32 units of z, so z = 320 gives a base of 10.
  const int32_t base = z >> 5;
  const bool upkeep = bs_ceiling_upkeep(world, k);
  TerrainPlanes& t = world.g.t;
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t i = 0; i < w; ++i) {
      const auto cx = static_cast<uint8_t>(cx0 + i), cy = static_cast<uint8_t>(cy0 + j);
      const size_t idx = size_t{cy} << 8 | cx;
      // Runs for the whole rectangle, including cells that keep their height, and before the
      // ground there is raised.
      crush_verdict(world, static_cast<uint16_t>(idx), owner);
      const uint8_t offset = vn2_shape_pair(world, *row, i, j).second;
      if (offset == 255) continue;
      const auto height = static_cast<uint8_t>(offset + base);
      t.height[idx] = height;
      // Type 0 becomes 1 under a raised cell. Only the three type bits change here, so the covered
      // bit survives, unlike in bs_raise_type.
      if ((t.angle[idx] & 7) == 0) {
        t.angle[idx] = static_cast<uint8_t>((t.angle[idx] & ~7) | 1);
        retile_rect(world, cx, cy, cx, cy);
      }
      if (upkeep) bs_keep_ceiling(world, idx, height, base, 1);
    }
  // A separate pass, so that painting starts once the whole footprint has its new heights.
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t i = 0; i < w; ++i) {
      const uint8_t type = vn2_shape_pair(world, *row, i, j).first;
      if (type != 255)
        paint_cell_type(world, 0, static_cast<uint8_t>(cx0 + i), static_cast<uint8_t>(cy0 + j), type, 255);
    }
}

namespace {

// Distance the short way round the wrapping map: 65530 and 10 are 16 apart. Widening to int32_t
// before abs keeps -32768 valid.
int32_t bs_gap(uint16_t a, uint16_t b) { return std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(a - b))}); }

// Terrain type 1 (the upper four bits kept) on a cell whose type is 0, and its tiles recomputed.
void bs_raise_type(World& world, uint8_t cx, uint8_t cy) {
  uint8_t& a = world.g.t.angle[size_t{cy} << 8 | cx];
  if ((a & 7) != 0) return;
  // The mask also clears the covered bit 0x08, so the caller runs bs_keep_ceiling afterwards to
  // decide that bit anew.
  a = static_cast<uint8_t>((a & 0xF0) | 1);
  retile_rect(world, cx, cy, cx, cy);
}

// Sends an entity home after its painter is spawned. The two switches select between f46 on any
// model, the shared castle routine, and f59 on model 2 only.
void bs_home(World& world, uint16_t i) {
  Entity& c = thing(world.g, i);
  if (!fix_on(Fix::VN2_REPAINT_SUBSTATE)) {
    c.f46 = 4;
  } else if (!fix_on(Fix::VN2_CLASS3_2E_HOME)) {
    if (c.model65 == 2) c.f59 = 4;
  } else {
    set_castle_home_state(world, i);
  }
}

// Walks the slots upwards, so painters are spawned in the order of their owners. A slot listed in
// the cells is handled by its row alone; an unlisted one must be a wizard-class entity whose box
// overlaps the site.
void bs_painters(World& world, uint16_t site, std::span<const BuildPatchRow> rows, bool castles_only) {
  const std::vector<BuildSiteCell> cells = collect_build_site_cells(world, site, rows, castles_only);
  // A copy, so membership is judged by the chain as it stood before any painter was spawned.
  const std::vector<uint16_t> chain = world.g.wiz_chain.ids;
  const bool on_chain_watermarked = world.g.wiz_chain.cursor < chain.size();
  const bool roster = fix_on(Fix::VN2_BUILD_REPAINT_ROSTER);
  const bool human_on_chain = fix_on(Fix::HUMAN_ON_WIZ_CHAIN);
  const auto in_chain = [&](size_t i) { return std::find(chain.begin(), chain.end(), i) != chain.end(); };
  size_t end = world.g.ent.size();
  // Extends the walk so that a row naming a slot beyond the pool still gets its turn.
  for (const BuildSiteCell& c : cells) end = std::max<size_t>(end, size_t{c.thing} + 1);
  for (size_t i = 1; i < end; ++i) {
    // Takes the first row for a slot; further rows with the same nonzero slot have no effect.
    const auto row = std::find_if(cells.begin(), cells.end(), [&](const BuildSiteCell& c) { return c.thing == i; });
    if (row != cells.end()) {
      bool counts = true;
      if (roster) {
        const bool vaskel = i < world.g.ent.size() && world.g.ent[i].class64 == kClassWizard && world.g.ent[i].model65 == 0;
        if (human_on_chain && vaskel)
          counts = in_chain(i);
        else if (on_chain_watermarked)
          counts = !chain.empty() && chain.back() >= i;
      }
      if (counts && row->inside)
        if (const auto painter = spawn_castle_painter(world, 0, row->f30))
          thing(world.g, *painter).id24 = static_cast<uint16_t>(i);
      // Reached even when no painter was due, so a listed slot never falls through to the overlap
      // test.
      continue;
    }
    if (roster && !in_chain(i)) continue;
    if (i >= world.g.ent.size()) continue;
    const Entity& c = world.g.ent[i];
    if (c.class64 != kClassWizard || (c.flags & kEntHidden) != 0 || (castles_only && c.model65 != 2)) continue;
    const Entity& s = thing(world.g, site);
    // Boxes that merely touch do not overlap: with half extents 512 and 256 a gap of 768 is
    // skipped and 767 passes.
    if (bs_gap(c.x, s.x) >= int32_t{c.f80} + s.f80 || bs_gap(c.y, s.y) >= int32_t{c.f82} + s.f82) continue;
    // The painter goes to the stored destination and site height, not to where the entity stands
    // now.
    const uint64_t at = pack_position({static_cast<int16_t>(c.dest_x), static_cast<int16_t>(c.dest_y), c.site_z});
    // Only an entity that got its painter is sent home.
    if (spawn_owned_castle_painter(world, at, c.f26, static_cast<uint16_t>(i))) bs_home(world, static_cast<uint16_t>(i));
  }
  // Slot 0 is outside the walk above. Here every inside row with slot 0 gets its own painter,
  // duplicates included.
  for (const BuildSiteCell& c : cells)
    if (c.thing == 0 && c.inside)
      if (const auto painter = spawn_castle_painter(world, 0, c.f30)) thing(world.g, *painter).id24 = 0;
}

}  // namespace

std::vector<BuildSiteCell> collect_build_site_cells(const World& world, uint16_t site, std::span<const BuildPatchRow> rows,
                                                    bool castles_only) {
  const Entity& s = thing(world.g, site);
  const auto& sizes = world.g.assets.vn2_sprite_sizes;
  // Half a sprite width widens the site's box; a table too short to hold the entry adds no margin.
  const int32_t m = sizes.size() > 44 ? sizes[44].first / 2 : 0;
  std::vector<BuildSiteCell> out;
  out.reserve(rows.size());
  for (const BuildPatchRow& r : rows) {
    // The limit itself is outside: with f80 = 1024 and a margin of 32, a gap of 1055 is in and
    // 1056 is out.
    const bool inside = !castles_only && r.flag != 0 && bs_gap(r.x, s.x) < int32_t{s.f80} + m &&
                        bs_gap(r.y, s.y) < int32_t{s.f82} + m;
    // Rows that are not inside are kept as well, because bs_painters skips the overlap test for
    // any slot that has a row.
    out.push_back({r.vaskel, inside, r.seat, r.timer});
  }
  return out;
}

// Runs one tick of a building site. Returns false only when the site has no shape row, in which
// case it goes straight to state 52 with its life untouched.
bool repaint_build_site(World& world, uint16_t site, std::span<const BuildPatchRow> rows, uint8_t castles_only,
                        uint8_t clamp) {
  const auto& shapes = world.g.assets.castle_shapes;
  {
    Entity& s = thing(world.g, site);
    // Holds only before the first countdown. The half extents include a margin: a width of 9 gives
    // 14 * 128 = 1792, seven cells. bs_painters later measures overlap against this box.
    if (fix_on(Fix::VN2_BUILD_SITE_FOOTPRINT_BOX) && static_cast<uint32_t>(s.act_life) == s.max_life &&
        s.f71 < shapes.size()) {
      s.f78 = 0;
      s.f80 = static_cast<uint16_t>((shapes[s.f71].width + 5) * 128);
      s.f82 = static_cast<uint16_t>((shapes[s.f71].height + 5) * 128);
      s.f84 = 256;
    }
  }
  const auto row = vn2_shape_row(world, thing(world.g, site).f71);
  if (!row) {
    thing(world.g, site).f70 = 52;
    return false;
  }
  Entity& s = thing(world.g, site);
  s.act_life = static_cast<int32_t>(static_cast<uint32_t>(s.act_life) - 1u);
  const int32_t g = s.act_life;
  const uint8_t w = row->width, h = row->height;
  const auto cx0 = static_cast<uint8_t>(((s.x + 128) >> 8) - w / 2);
  const auto cy0 = static_cast<uint8_t>(((s.y + 128) >> 8) - h / 2);
  const int32_t base = s.z >> 5;
  TerrainPlanes& t = world.g.t;
  if (g >= 1) {
    // True on the first tick only, so the footprint is crushed once. A site that starts with life
    // 1 has g = 0 and goes directly to the finishing steps.
    if (s.max_life == static_cast<uint32_t>(g) + 1u) {
      const uint16_t owner = s.id24;
      for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i)
          crush_verdict(world, static_cast<uint16_t>(size_t{static_cast<uint8_t>(cy0 + j)} << 8 | static_cast<uint8_t>(cx0 + i)),
                        owner);
    }
    const bool upkeep = bs_ceiling_upkeep(world, thing(world.g, site).f71);
    for (uint32_t j = 0; j < h; ++j)
      for (uint32_t i = 0; i < w; ++i) {
        const uint8_t offset = vn2_shape_pair(world, *row, i, j).second;
        if (offset == 255) continue;
        const auto cx = static_cast<uint8_t>(cx0 + i), cy = static_cast<uint8_t>(cy0 + j);
        const size_t idx = size_t{cy} << 8 | cx;
        int32_t v = offset + base;
        if (clamp != 0) v = std::clamp(v, 0, 255);
        const int32_t now = t.height[idx];
        // Dividing what is left by the ticks left absorbs rounding and lands exactly at g = 1:
        // from 10 to 40 with three ticks the heights are 20, 30 and 40.
        const auto height = static_cast<uint8_t>(now + (v - now) / g);
        t.height[idx] = height;
        bs_raise_type(world, cx, cy);
        if (upkeep) bs_keep_ceiling(world, idx, height, base, g);
      }
    // Types are repainted on every fifth remaining tick, and at 1 so that the last raising tick
    // always paints.
    if (g == 1 || g % 5 == 0) {
      // Resets every typed cell before any is painted, so the result does not build on the types
      // of the previous repaint.
      for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) {
          if (vn2_shape_pair(world, *row, i, j).first == 255) continue;
          const size_t idx = size_t{static_cast<uint8_t>(cy0 + j)} << 8 | static_cast<uint8_t>(cx0 + i);
          t.angle[idx] = static_cast<uint8_t>((t.angle[idx] & 0xF0) | 1);
          t.type[idx] = 1;
        }
      for (uint32_t j = 0; j < h; ++j)
        for (uint32_t i = 0; i < w; ++i) {
          const uint8_t type = vn2_shape_pair(world, *row, i, j).first;
          if (type == 255) continue;
          const auto cx = static_cast<uint8_t>(cx0 + i), cy = static_cast<uint8_t>(cy0 + j);
          paint_cell_type(world, static_cast<uint8_t>(i), cx, cy, type, i == 0 ? 0 : cx);
        }
    }
    return true;
  }
  for (uint32_t j = 0; j < h; ++j)
    for (uint32_t i = 0; i < w; ++i) {
      if (vn2_shape_pair(world, *row, i, j).first == 255) continue;
      const auto cx = static_cast<uint8_t>(cx0 + i), cy = static_cast<uint8_t>(cy0 + j);
      retile_rect(world, cx, cy, cx, cy);
    }
  {
    Entity& e = thing(world.g, site);
    e.f70 = 52;
    e.act_life = int32_t{e.f44} * 1000;
    // Bit 0 is rewritten rather than added to: set when f144 is 0, cleared otherwise.
    e.flags = (e.flags & ~1u) | (e.f144 == 0 ? 1u : 0u);
    // Saves the build height before z is moved to the finished ground; the order matters because
    // the next line overwrites it.
    e.site_z = e.z;
    e.z = static_cast<int16_t>(terrain_height_at(t.height, e.x, e.y));
    // The outline's origins drop only the low byte by the half extents.
    const uint32_t ax = (e.x + 128u) >> 8, ay = (e.y + 128u) >> 8;
    const auto ox = static_cast<uint8_t>(ax - w / 2), oy = static_cast<uint8_t>(ay - h / 2);
    retile_rect_outline(world, ox, oy, static_cast<uint8_t>(h / 2), static_cast<uint8_t>(w / 2), 2);
    retile_rect_outline(world, ox, oy, static_cast<uint8_t>(h / 2), static_cast<uint8_t>(w / 2), 5);
  }
  // Comes last, so painters are spawned only after the site has its final state and height.
  if (!rows.empty()) bs_painters(world, site, rows, castles_only != 0);
  return true;
}

}  // namespace ruv::sim
