/*
 * Ends a building on one of two paths, chosen in chain_unlock_phase by its f46 word. That function
 * turns the building's position and shape row into a cell rectangle, which both paths walk with
 * byte coordinates, so a footprint at the map's edge goes on at the opposite side. One path makes
 * a pad and clears a bit in the cells' angle bytes; the other lowers and repaints the ground cell
 * by cell. Both close with bc_finish.
 */
#include "sim/vn2/building_collapse.hpp"

#include <optional>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/switches.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/houses.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/terrain_paint.hpp"

namespace ruv::sim {
namespace {

constexpr uint16_t kPadSprite = 177;

struct CollapseFootprint {
  uint8_t q = 0;  // width
  uint8_t p = 0;  // height
  uint8_t ox = 0;
  uint8_t oy = 0;
};

// Both bytes have to be 255. A pair whose second byte alone is 255 is still a footprint cell: it
// is repainted, but collapsed_cell_height leaves its height.
bool bc_no_cell(const World& world, const Vn2ShapeRow& row, uint32_t c, uint32_t r) {
  const auto [first, second] = vn2_shape_pair(world, row, c, r);
  return first == 255 && second == 255;
}

void bc_finish(World& world, uint16_t slot) { thing(world.g, slot).flags |= kEntHidden; }

void bc_dress_pad(World& world, uint16_t pad, uint16_t building) {
  const Entity& e = thing(world.g, building);
  const int16_t site_z = e.site_z;
  const uint8_t key = e.f66;
  const uint16_t holder = e.f144;
  Entity& n = thing(world.g, pad);
  n.z = site_z;
  n.f66 = key;
  if (holder == 0) return;
  n.f144 = holder;
  n.flags |= 1;
  const auto& sizes = world.g.assets.vn2_sprite_sizes;
  if (kPadSprite < sizes.size()) {
    n.f78 = n.f84 = static_cast<uint16_t>(sizes[kPadSprite].second >> 1);
    n.f80 = n.f82 = static_cast<uint16_t>(sizes[kPadSprite].first >> 1);
  } else {
    n.f78 = n.f84 = 200;
    n.f80 = n.f82 = 0;
  }
  n.type86 = kPadSprite;
  n.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) n.frames89 = 1;
}

void bc_chain_unlock(World& world, uint16_t slot, const CollapseFootprint& f) {
  const Entity& e = thing(world.g, slot);
  const std::optional<uint16_t> pad = spawn_vn2_effect_kind45(world, e.x, e.y, static_cast<uint8_t>(e.f46));
  if (pad) {
    bc_dress_pad(world, *pad, slot);
    // A state 1 objective that names the building would lose its target, so it is moved to the
    // pad. An empty won list counts as not won.
    if (world.won.empty() || world.won[0] == 0)
      for (ObjectiveRow& row : world.objectives)
        if (row.target_tag == 1 && row.target == slot && row.kind == 2 && row.state == 1) row.target = *pad;
  } else {
    thing(world.g, slot).f46 = 0;
    if (fix_on_now(FixEachUse::CHAIN_STARVE_NO_UNLOCK)) return bc_finish(world, slot);
  }
  if (f.q != 0 && f.p != 0) {
    const bool guard = fix_on_now(FixEachUse::CHAIN_UNLOCK_GUARD);
    const auto row = vn2_shape_row(world, thing(world.g, slot).f71);
    if (!guard || row) {
      for (uint32_t r = 0; r < f.p; ++r)
        for (uint32_t c = 0; c < f.q; ++c) {
          // With the guard on, the outer test has made sure that the row exists, so it can be
          // dereferenced here.
          if (guard && bc_no_cell(world, *row, c, r)) continue;
          uint8_t& a = world.g.t.angle[size_t{static_cast<uint8_t>(f.oy + r)} << 8 | static_cast<uint8_t>(f.ox + c)];
          a = static_cast<uint8_t>(a & 0x7F);
        }
    }
  }
  bc_finish(world, slot);
}

// The caller has already taken this dweller off f26, so a building of five comes here with 4, 3,
// 2, 1 and 0: one of the townsfolk, three m4 mobs and last the m12.
void bc_release_dweller(World& world, uint16_t slot, uint16_t x, uint16_t y, int16_t z) {
  const int16_t left = thing(world.g, slot).f26;
  std::optional<uint16_t> made;
  if (left == 0) {
    made = spawn_vn2_mob_m12(world, x, y, z);
    if (made) thing(world.g, *made).f70 = 97;
  } else if (left <= 3) {
    made = spawn_vn2_mob_m4(world, x, y, z);
    if (made) thing(world.g, *made).f70 = 33;
  } else {
    made = spawn_random_townsfolk(world, slot, x, y, z);
  }
  if (made) thing(world.g, *made).mail0 = MailSlot{1, thing(world.g, slot).f40, 0};
}

void bc_collapse(World& world, uint16_t slot, const CollapseFootprint& f) {
  const uint8_t k = thing(world.g, slot).f71;
  const auto row = vn2_shape_row(world, k);
  if (!row || f.q == 0 || f.p == 0) return bc_finish(world, slot);
  TerrainPlanes& t = world.g.t;
  const auto h = [&](uint32_t c, uint32_t r) {
    return int32_t{t.height[size_t{static_cast<uint8_t>(f.oy + r)} << 8 | static_cast<uint8_t>(f.ox + c)]};
  };
  // The corner heights are read before the loop changes them. Eight times their sum is the mean
  // times 32, cut to a multiple of 32: corners 10, 10, 11 and 12 give 344, then 320.
  const int32_t sum = h(0, 0) + h(f.q, 0) + h(0, f.p) + h(f.q, f.p);
  const int32_t base = (sum * 8) & ~31;
  const int32_t low = base - 320;
  const auto& params = world.g.assets.bldgprm;
  const bool houses_people = k < params.size() && (params[k].flags & 1) != 0;
  const bool cell_retile = fix_on(Fix::VN2_COLLAPSE_CELL_RETILE);
  uint32_t visited = 0;
  for (uint32_t r = 0; r < f.p; ++r)
    for (uint32_t c = 0; c < f.q; ++c) {
      if (bc_no_cell(world, *row, c, r)) continue;
      ++visited;
      const auto cx = static_cast<uint8_t>(f.ox + c), cy = static_cast<uint8_t>(f.oy + r);
      const size_t idx = size_t{cy} << 8 | cx;
      const auto z = static_cast<int16_t>(visited % 8 == 0 ? low : base);
      if (thing(world.g, slot).f26 > 0) {
        Entity& e = thing(world.g, slot);
        e.f26 = static_cast<int16_t>(e.f26 - 1);
        if (houses_people)
          bc_release_dweller(world, slot, static_cast<uint16_t>(cx * 256), static_cast<uint16_t>(cy * 256), z);
      }
      // Keeps bits 4 to 6, clears bit 7 and sets the low four bits to 1: 0xA5 becomes 0x21.
      t.angle[idx] = static_cast<uint8_t>((t.angle[idx] & 0x70) + 1);
      if (cell_retile) {
        retile_collapsed_rect(world, cx, cy, cx, cy);
      } else {
        const auto west = static_cast<uint8_t>(cx - 1), north = static_cast<uint8_t>(cy - 1);
        t.type[idx] = 1;
        t.type[size_t{cy} << 8 | west] = 1;
        t.type[size_t{north} << 8 | west] = 1;
        t.type[size_t{north} << 8 | cx] = 1;
      }
      t.height[idx] = collapsed_cell_height(world.g, slot, t.height[idx], vn2_shape_pair(world, *row, c, r).second);
    }
  for (uint32_t r = 0; r < f.p; ++r)
    for (uint32_t c = 0; c < f.q; ++c)
      retile_cell(world, static_cast<uint8_t>(f.ox + c), static_cast<uint8_t>(f.oy + r));
  // The painting above reached one cell west and north of the footprint, so the rectangle is
  // widened to take those cells in.
  if (!cell_retile)
    retile_rect(world, static_cast<uint8_t>(f.ox - 1), static_cast<uint8_t>(f.oy - 1), static_cast<uint8_t>(f.ox + f.q),
                static_cast<uint8_t>(f.oy + f.p));
  const uint8_t key = thing(world.g, slot).f66;
  if (key != 0) dispatch_switch_items(world, key, true);
  bc_finish(world, slot);
}

}  // namespace

// Depth 255 is tested first, or it would flatten the cell to 0. Height 100 with depth 30 gives 70
// for 21 of the 50 remainders, otherwise 70 to 89. The early returns leave the random word
// unstepped; the other paths step it once or twice.
uint8_t collapsed_cell_height(EngineGlobals& g, uint16_t building, uint8_t h, uint8_t d) {
  if (d == 255) return h;
  if (h <= d) return 0;
  if (step_thing_rand(g, building) % 50 < 21) return static_cast<uint8_t>(h - d);
  return static_cast<uint8_t>(h + step_thing_rand(g, building) % 20 - d);
}

void chain_unlock_phase(World& world, uint16_t slot) {
  RUV_ASSERT(slot < world.g.ent.size());
  const Entity& e = world.g.ent[slot];
  const auto& shapes = world.g.assets.castle_shapes;
  if (e.f71 >= shapes.size()) return bc_finish(world, slot);
  CollapseFootprint f;
  f.q = shapes[e.f71].width;
  f.p = shapes[e.f71].height;
  // Adding 128 rounds to the nearest cell line: x 5264 gives 21, and a width of 5 then puts the
  // left column at 19.
  f.ox = static_cast<uint8_t>(((e.x + 128) >> 8) - (f.q >> 1));
  f.oy = static_cast<uint8_t>(((e.y + 128) >> 8) - (f.p >> 1));
  if (e.f46 != 0)
    bc_chain_unlock(world, slot, f);
  else
    bc_collapse(world, slot, f);
}

}  // namespace ruv::sim
