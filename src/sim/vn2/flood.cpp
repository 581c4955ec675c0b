/*
 * Sinks the ground around an effect into a round basin with a hole at its centre, holds it, then
 * raises it again, pulling nearby things and seats inward meanwhile. State f70 runs from 72 (site
 * check, set-up, deforming, settling) to 73 (hold) to 74 (restore), and f71 picks the sub-state
 * inside 72 and 74. The shaping steps share f26 as the count of steps left and z as the floor in
 * height units, while the carry measures things against f44. Cells are visited in a fixed order,
 * because heights are rewritten in place and random draws all come from the flood's own word.
 */
#include "sim/vn2/flood.hpp"

#include <algorithm>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/terrain_paint.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

// World units, 256 to a map cell: ground 15 cells or more from the flood is left alone, and the
// bowl fills the inner 9 cells.
constexpr int32_t kFloodOuterRadius = 3840;
constexpr int32_t kFloodDiscRadius = 2304;
constexpr uint8_t kFloodSound = 64;
constexpr uint16_t kGravityWellSpell = 20;

struct FloodCentre {
  uint8_t cx = 0;
  uint8_t cy = 0;
};

// Rounds to the nearest cell corner and wraps at the map edge: x 65472 gives 65600 >> 8 = 256,
// which is stored as column 0.
FloodCentre flood_centre(const Entity& e) {
  return {static_cast<uint8_t>((e.x + 128u) >> 8), static_cast<uint8_t>((e.y + 128u) >> 8)};
}

bool flood_night(const World& w) { return (w.g.vn2_night_shade & 1u) != 0; }

// Callers pass columns and rows below 0 or above 255 when the flood lies near the map edge, so
// cell_at has to fold them back onto the map.
uint8_t& flood_plane(std::vector<uint8_t>& plane, int32_t col, int32_t row) {
  const uint32_t i = cell_at(static_cast<uint32_t>(col), static_cast<uint32_t>(row));
  RUV_ASSERT(i < plane.size());
  return plane[i];
}
uint8_t flood_plane_at(const std::vector<uint8_t>& plane, int32_t col, int32_t row) {
  const uint32_t i = cell_at(static_cast<uint32_t>(col), static_cast<uint32_t>(row));
  RUV_ASSERT(i < plane.size());
  return plane[i];
}

// Tile 1 and terrain type 1, the upper angle bits kept.
void mark_flood_repaint(World& w, int32_t col, int32_t row) {
  flood_plane(w.g.t.type, col, row) = kTilePending;
  uint8_t& a = flood_plane(w.g.t.angle, col, row);
  a = static_cast<uint8_t>((a & ~kAngleClass) | 1u);
}

bool castle_release_tile(uint8_t tile) { return (tile >= 10 && tile <= 12) || (tile >= 21 && tile <= 27); }

// The point `distance` units from (x, y) along heading h.
struct FloodPoint {
  uint16_t x = 0;
  uint16_t y = 0;
};
// A full turn is 2048 and heading 0 leads towards smaller y. The sums are cut to 16 bits, so a
// point beyond the map edge comes out on the opposite side.
FloodPoint along_heading(uint16_t x, uint16_t y, uint16_t heading, int32_t distance) {
  const size_t h = heading & 2047u;
  return {static_cast<uint16_t>(x + static_cast<uint64_t>((int64_t{SIN_TABLE[h]} * distance) >> 16)),
          static_cast<uint16_t>(y - static_cast<uint64_t>((int64_t{COS_TABLE[h]} * distance) >> 16))};
}

// Reading the differences as signed 16-bit values gives the short way across the map edge: from x
// 65500 to x 100 is +136, not -65400.
uint16_t heading_between(uint16_t from_x, uint16_t from_y, uint16_t to_x, uint16_t to_y) {
  return atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(to_x - from_x)),
                    static_cast<int16_t>(static_cast<uint16_t>(to_y - from_y)));
}

// The ground height (height units) at the outer ring along the heading from the flood to the cell
// corner.
int32_t outer_ring_ground(const World& w, const Entity& e, uint16_t corner_x, uint16_t corner_y) {
  const FloodPoint p = along_heading(e.x, e.y, heading_between(e.x, e.y, corner_x, corner_y), kFloodOuterRadius);
  // 32 world units make one height unit, the scale of the height plane and of the flood's z.
  return terrain_height_at(w.g.t.height, p.x, p.y) >> 5;
}

// The window: rows cy - 15 .. cy + 14, columns cx - 15 .. cx + 14, row by row.
template <typename F>
void for_flood_window(FloodCentre c, F&& f) {
  // 30 by 30 cells. The range is lopsided because the centre is a cell corner, where columns cx -
  // 1 and cx meet. Callers that change heights in place or draw random numbers depend on this
  // order.
  for (int32_t row = c.cy - 15; row <= c.cy + 14; ++row)
    for (int32_t col = c.cx - 15; col <= c.cx + 14; ++col) f(col, row);
}

void shade_flood_window(World& w, FloodCentre c) {
  for_flood_window(c, [&](int32_t col, int32_t row) {
    shade_flood_cell(w, static_cast<uint8_t>(col), static_cast<uint8_t>(row), ShadeFold::signed_difference);
  });
}

void retile_flood_rect(World& w, FloodCentre c) {
  retile_rect(w, static_cast<uint8_t>(c.cx - 15), static_cast<uint8_t>(c.cy - 15), static_cast<uint8_t>(c.cx + 15),
              static_cast<uint8_t>(c.cy + 15));
}

// Only marks the flood; its slot can still be read by the rest of the call.
void finish_flood(World& w, uint16_t slot) { thing(w.g, slot).flags |= kEntHidden; }

void enter_restore(Entity& e) {
  e.f70 = 74;
  e.f71 = 0;
}

// Sub-state 0: a watery window, or another flood or a building pad nearby, ends the flood.
void flood_site_check(World& w, uint16_t slot) {
  // Passing the check only advances f71, so the set-up runs on the following tick and no terrain
  // has changed yet.
  const FloodCentre c = flood_centre(thing(w.g, slot));
  uint32_t water = 0;
  for_flood_window(c, [&](int32_t col, int32_t row) {
    if (flood_plane_at(w.g.t.type, col, row) == 0) ++water;
  });
  // The window has 900 cells, so type 0 on a quarter of them (225) is enough to end the flood.
  if (water > 224) {
    finish_flood(w, slot);
    return;
  }
  for (int32_t row = c.cy - 27; row <= c.cy + 26; ++row) {
    for (int32_t col = c.cx - 27; col <= c.cx + 26; ++col) {
      uint16_t at = w.g.map_entity[cell_at(static_cast<uint32_t>(col), static_cast<uint32_t>(row))];
      // The guard allows at most as many links as the pool has slots, so a chain that loops cannot
      // hang the tick.
      for (size_t guard = 0; at != 0 && guard < w.g.ent.size(); ++guard) {
        const Entity& o = thing(w.g, at);
        const bool pad = o.model65 == 45 && (o.f70 == 48 || o.f70 == 51);
        if (at != slot && o.class64 == kClassEffect && (pad || o.model65 == kFloodQuakeModel)) {
          finish_flood(w, slot);
          return;
        }
        at = o.next20;
      }
    }
  }
  thing(w.g, slot).f71 = 1;
}

// Levels come from the mean of four heights 9 cells out on the diagonals. A sum of 400 has mean
// 100, so z = 100 - 64 = 36 in height units and f44 = 100 * 32 - 2560 = 640 in world units. The
// two thresholds keep both at 0 where the subtraction would give zero or less.
void flood_set_up(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  const FloodCentre c = flood_centre(e);
  const auto& h = w.g.t.height;
  const int32_t s = flood_plane_at(h, c.cx - 9, c.cy - 9) + flood_plane_at(h, c.cx + 9, c.cy - 9) +
                    flood_plane_at(h, c.cx + 9, c.cy + 9) + flood_plane_at(h, c.cx - 9, c.cy + 9);
  e.z = 0;
  e.f44 = 0;
  if (s > 259) e.z = static_cast<int16_t>((s >> 2) - 64);
  if (s > 323) e.f44 = static_cast<uint16_t>(((s >> 2) * 32) - 2560);
  e.f71 = 2;
  // The step counts down before it uses f26, so the call below already works with 11 steps left.
  // Eleven shaping calls follow in all, and the twelfth finds 0 and moves on to sub-state 3.
  e.f26 = 12;
  request_sound_at_thing(w, kFloodSound, slot);
  flood_quake_deform_step(w, slot, context);
}

// Covers the four cells that meet at the centre corner, the same four that the deform step drains.
void set_centre_shading(World& w, FloodCentre c, uint8_t value) {
  for (const auto& [dc, dr] : {std::pair{-1, -1}, {0, -1}, {-1, 0}, {0, 0}})
    flood_plane(w.g.t.shading, c.cx + dc, c.cy + dr) = value;
}

void flood_settle(World& w, uint16_t slot, const TickContext& context) {
  const FloodCentre c = flood_centre(thing(w.g, slot));
  // The lasting result of this pass is the terrain class in the angle plane; the next loop sets
  // the tile of a larger square to pending anyway. Both must come before the painting, which works
  // on the marked cells.
  for_flood_window(c, [&](int32_t col, int32_t row) {
    const uint8_t tile = flood_plane_at(w.g.t.type, col, row);
    if (is_basin_tile(tile) || tile == 8) mark_flood_repaint(w, col, row);
  });
  for (int32_t row = c.cy - 16; row <= c.cy + 15; ++row)
    for (int32_t col = c.cx - 16; col <= c.cx + 15; ++col) flood_plane(w.g.t.type, col, row) = kTilePending;
  paint_terrain_kernel(w, static_cast<uint8_t>(c.cx - 15), static_cast<uint8_t>(c.cy - 15), 31, 31);
  // These are the values the last deform step reaches: 32 + 31 = 63 by day, 32 - 31 = 1 at night.
  set_centre_shading(w, c, flood_night(w) ? 1 : 63);
  flood_quake_carry_things(w, slot, context);
  thing(w.g, slot).f70 = 73;
}

// Keeps a shaped height within a byte and above 0; only the centre cells are later taken down to
// 0.
int32_t clamp_flood_height(int32_t h) { return std::clamp(h, 1, 255); }

}  // namespace

// ---- Constructor and states ----

std::optional<uint16_t> spawn_flood_quake(World& w, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = alloc_thing_slot(w);
  if (!slot) return slot;
  Entity& e = thing(w.g, *slot);
  if (fix_on(Fix::VN2_ALLOC_2C_SEED)) e.f44 = 0;
  e.class64 = kClassEffect;
  e.model65 = kFloodQuakeModel;
  e.f70 = 72;
  e.f71 = 0;
  // Counted down through states 72 and 73 together, so a longer deformation would shorten the
  // hold.
  e.act_life = 120;
  // The amount mailed to each castle that release_castles_under_flood catches.
  e.f140 = 20000;
  e.flags = (e.flags & ~(kEntLevelBuilt | kEntMail)) | kEntLevelBuilt;
  place_thing(w, *slot, x, y, z);
  Entity& placed = thing(w.g, *slot);
  // Half-sizes of 17 cells, added to the other thing's own half-sizes in the castle and pad
  // overlap test.
  placed.f80 = placed.f82 = placed.f84 = 4352;
  return slot;
}

// Returns true for the sub-states that may touch the terrain planes, false for the site check and
// for expiry.
bool tick_flood_quake(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  // With nothing else changing act_life, the site check, set-up, deforming and settling use 14
  // ticks, which leaves 106 for the hold. Running out early goes straight to the restore from
  // whatever sub-state is current.
  e.act_life = wrapping_sub(e.act_life, 1);
  if (e.act_life < 1) {
    enter_restore(e);
    return false;
  }
  switch (e.f71) {
    case 0: flood_site_check(w, slot); return false;
    case 1: flood_set_up(w, slot, context); return true;
    case 2: flood_quake_deform_step(w, slot, context); return true;
    case 3: flood_settle(w, slot, context); return true;
    default: return false;
  }
}

// Changes no terrain, hence the constant false. The tick on which act_life reaches 0 does not
// carry; it only hands over to the restore.
bool tick_flood_quake_hold(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  e.act_life = wrapping_sub(e.act_life, 1);
  if (e.act_life >= 1) {
    flood_quake_carry_things(w, slot, context);
  } else {
    enter_restore(e);
  }
  return false;
}

// Sub-state 0 prepares and makes the first step, 1 makes one step per tick, and 2 smooths the
// window and lets go of the castles.
bool tick_flood_quake_restore(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  const FloodCentre c = flood_centre(e);
  switch (e.f71) {
    case 0: {
      // The carry has to run while f70 is already 74, since release_check acts only then; this is
      // the one carry made in that state.
      flood_quake_carry_things(w, slot, context);
      release_castles_under_flood(w, slot);
      Entity& r = thing(w.g, slot);
      r.f71 = 1;
      // Counted down before use, like the deform counter: steps 15 to 1 shape the ground, and the
      // call that reaches 0 selects sub-state 2.
      r.f26 = 16;
      // Raises the target level from the bowl's floor to its rim. With a mean corner height of
      // 100, z goes from 36 back to 100.
      r.z = wrapping_add<int16_t>(r.z, 64);
      for_flood_window(c, [&](int32_t col, int32_t row) {
        if (is_basin_tile(flood_plane_at(w.g.t.type, col, row))) mark_flood_repaint(w, col, row);
      });
      retile_flood_rect(w, c);
      request_sound_at_thing(w, kFloodSound, slot);
      flood_quake_restore_step(w, slot);
      return true;
    }
    case 1:
      flood_quake_restore_step(w, slot);
      return true;
    case 2: {
      // Works in place, so each cell is averaged with neighbours that were already smoothed above
      // and to the left of it.
      for_flood_window(c, [&](int32_t col, int32_t row) {
        const auto cc = static_cast<uint8_t>(col), rr = static_cast<uint8_t>(row);
        flood_plane(w.g.t.height, col, row) = smoothed_cell_height(w, cc, rr);
      });
      // Only castles held by this flood are freed; f40 names the holder, so those held by another
      // flood stay held. It is done before the flood ends so that no castle keeps pointing at a
      // slot that can be reused.
      for (size_t i = 1; i < w.g.ent.size(); ++i) {
        Entity& castle = w.g.ent[i];
        if (castle.class64 == kClassWizard && castle.model65 == 2 && (castle.flags & kEntFloodHeld) != 0 &&
            castle.f40 == slot) {
          castle.f40 = 0;
          castle.flags &= ~kEntFloodHeld;
        }
      }
      finish_flood(w, slot);
      return true;
    }
    default:
      return false;
  }
}

// ---- Steps ----

void shade_flood_cell(World& w, uint8_t col, uint8_t row, ShadeFold fold) {
  // Shade follows the drop from the upper-left to the lower-right neighbour. A difference of -4 to
  // 8 gives 28 to 40 directly; beyond that only the low bits vary, within 28 to 31 or 40 to 47.
  const auto& h = w.g.t.height;
  const int32_t d = int32_t{flood_plane_at(h, col - 1, row - 1)} - int32_t{flood_plane_at(h, col + 1, row + 1)};
  const uint32_t low_byte = static_cast<uint32_t>(d) & 0xFFu;
  bool low = false, high = false;
  // The two folds differ on steep ground. For d = 100 the signed form takes the high branch, (100
  // & 7) | 40 = 44, while the byte form finds 100 between 96 and 251 and takes the low branch,
  // giving 28.
  if (fold == ShadeFold::signed_difference) {
    low = d <= -5;
    high = d >= 9;
  } else {
    low = low_byte >= 96 && low_byte <= 251;
    high = low_byte >= 9 && low_byte <= 95;
  }
  uint32_t value = 0;
  if (low) {
    value = (low_byte & 3u) | 28u;
  } else if (high) {
    value = (low_byte & 7u) | 40u;
  } else {
    value = static_cast<uint32_t>(d + 32);
  }
  // Night mirrors the shade around 32, so 44 becomes 20.
  const auto stored = static_cast<uint8_t>(flood_night(w) ? 64u - value : value);
  flood_plane(w.g.t.shading, col, row) = stored;
  // An empty ceiling plane means there is no cave. Otherwise the covered bit has to follow each
  // height change: it is set where the ceiling is at or below the ground.
  if (!w.g.t.ceiling.empty()) {
    uint8_t& a = flood_plane(w.g.t.angle, col, row);
    if (flood_plane_at(w.g.t.ceiling, col, row) <= flood_plane_at(h, col, row)) {
      a = static_cast<uint8_t>(a | kAngleCovered);
    } else {
      a = static_cast<uint8_t>(a & ~kAngleCovered);
    }
  }
}

// Compares a cell with its eight neighbours. A gap below 5 in both directions leaves it alone, 5
// to 10 moves it halfway to the neighbours' mean, and more than 10 replaces it by that mean. With
// h = 60 and neighbours all 52, the gap of 8 gives (52 + 60) >> 1 = 56. Cells of class 0 are never
// changed.
uint8_t smoothed_cell_height(const World& w, uint8_t col, uint8_t row) {
  const auto& hp = w.g.t.height;
  const int32_t h = flood_plane_at(hp, col, row);
  if ((flood_plane_at(w.g.t.angle, col, row) & kAngleClass) == 0) return static_cast<uint8_t>(h);
  int32_t sum = 0, lo = h, hi = h;
  for (int32_t dr = -1; dr <= 1; ++dr) {
    for (int32_t dc = -1; dc <= 1; ++dc) {
      if (dr == 0 && dc == 0) continue;
      const int32_t v = flood_plane_at(hp, col + dc, row + dr);
      sum += v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  const int32_t m = sum >> 3;
  int32_t out = 0;
  // The gap to the lowest neighbour decides first; the highest counts only when the cell stands
  // less than 5 above the lowest.
  if (h - lo >= 5) {
    out = h - lo > 10 ? m : (m + h) >> 1;
  } else if (hi - h < 5) {
    out = h;
  } else {
    out = hi - h > 10 ? m : (m + h) >> 1;
  }
  return static_cast<uint8_t>(out);
}

// Each call closes 1/f26 of the remaining gap to a target shape, so the last one, with f26 at 1,
// lands on the target. When the counter runs out it reshapes nothing and only selects the settling
// sub-state, though the carry below still runs.
void flood_quake_deform_step(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  const FloodCentre c = flood_centre(e);
  e.f26 = wrapping_sub<int16_t>(e.f26, 1);
  if (e.f26 < 1) {
    e.f71 = 3;
  } else {
    const int32_t steps = e.f26;
    bool marked = false;
    const bool cave = !w.g.t.ceiling.empty();
    for_flood_window(c, [&](int32_t col, int32_t row) {
      Entity& f = thing(w.g, slot);
      const auto corner_x = static_cast<uint16_t>(col * 256), corner_y = static_cast<uint16_t>(row * 256);
      const auto dist = static_cast<int32_t>(isqrt_distance_2d(f.x, f.y, corner_x, corner_y));
      if (dist >= kFloodOuterRadius) return;
      int64_t target = 0;
      if (dist >= kFloodDiscRadius) {
        const int32_t ground = outer_ring_ground(w, f, corner_x, corner_y);
        if (ground > int32_t{f.f44}) f.f44 = static_cast<uint16_t>(ground);
        // Maps the ring from 2304 to 3840 onto half a cosine turn (0 to 1024), so the weight falls
        // smoothly from about 1 to 0. With z = 36 and ring ground 120, the target is 100 at the
        // bowl's rim, 110 halfway (distance 3072) and 120 at the outer edge.
        const size_t k = static_cast<size_t>(((dist - kFloodDiscRadius) * 2) / 3) & 2047u;
        const int64_t weight = (int64_t{COS_TABLE[k]} + 65536) >> 1;
        target = ground - ((weight * (ground - f.z - 64)) >> 16);
      } else {
        // The angle runs from 1024 at the centre, where the sine is 0, to 512 at the rim, where it
        // is full. The target therefore goes from z up to z + 64, meeting the ring without a step.
        const int32_t k = 512 + (kFloodDiscRadius * 512 - 512 * dist) / kFloodDiscRadius;
        const int64_t s = SIN_TABLE[static_cast<size_t>(k) & 2047u];
        target = f.z + 64 - ((4194304 - 64 * s) >> 16);
      }
      uint8_t& height = flood_plane(w.g.t.height, col, row);
      const int64_t old = height;
      // With old height 100, target 45 and 11 steps left, the change is -55 / 11 = -5, giving 95;
      // the next call does -50 / 10.
      const auto now = static_cast<int32_t>(clamp_flood_height(static_cast<int32_t>(old + (target - old) / steps)));
      height = static_cast<uint8_t>(now);
      if (cave) {
        uint8_t& ceiling = flood_plane(w.g.t.ceiling, col, row);
        // Moves the ceiling towards 64 above the new ground. Capping the ground at 190 keeps that
        // goal at 254 or less, inside a byte.
        ceiling = static_cast<uint8_t>(ceiling - (ceiling - std::min(now, 190) - 64) / steps);
      }
      // The band of heights to repaint grows downwards as steps run out. With 11 left it would
      // start at z + 66, above its top of z + 64, so nothing matches; with 10 left it covers z +
      // 60 to z + 64.
      if (f.z + 6 * steps <= now && now <= f.z + 64 && is_basin_tile(flood_plane_at(w.g.t.type, col, row))) {
        mark_flood_repaint(w, col, row);
        marked = true;
      }
    });
    shade_flood_window(w, c);
    // Must precede the retiling, because it marks the castle tiles in the window for repaint. The
    // fixed step makes it happen once during the deformation.
    if (steps == 5) release_castles_under_flood(w, slot);
    if (steps == 5 || marked) retile_flood_rect(w, c);
    const bool night = flood_night(w);
    // Drains the middle four cells to 0 by the last step (h - h / 1), below the clamp's floor of
    // 1. This follows the window shading, which would otherwise overwrite the special shade of
    // these cells.
    for (const auto& [dc, dr] : {std::pair{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}) {
      uint8_t& h = flood_plane(w.g.t.height, c.cx + dc, c.cy + dr);
      h = static_cast<uint8_t>(h - h / steps);
      flood_plane(w.g.t.shading, c.cx + dc, c.cy + dr) = static_cast<uint8_t>(32 + (night ? -31 : 31) / steps);
    }
  }
  // Things start to move only with 5 or fewer steps left, so most of the sinking happens before
  // anything slides.
  if (thing(w.g, slot).f26 < 6) flood_quake_carry_things(w, slot, context);
}

void flood_quake_restore_step(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  // The restore does not count act_life down. When the hold ran out normally it is 0 here, and 0 %
  // 4 lets each call through.
  if (e.act_life % 4 != 0) return;
  e.f26 = wrapping_sub<int16_t>(e.f26, 1);
  // The final count only changes the sub-state; the smoothing waits for the next tick.
  if (e.f26 <= 0) {
    e.f71 = 2;
    return;
  }
  const int32_t steps = e.f26;
  const FloodCentre c = flood_centre(e);
  const bool cave = !w.g.t.ceiling.empty();
  for_flood_window(c, [&](int32_t col, int32_t row) {
    const Entity& f = thing(w.g, slot);
    const auto corner_x = static_cast<uint16_t>(col * 256), corner_y = static_cast<uint16_t>(row * 256);
    const auto dist = static_cast<int32_t>(isqrt_distance_2d(f.x, f.y, corner_x, corner_y));
    if (dist >= kFloodOuterRadius) return;
    const int64_t ground = outer_ring_ground(w, f, corner_x, corner_y);
    // Half a cosine turn over the full radius: the weight is about 1 at the centre, where the
    // target is near z, and falls to about 0 at the edge, where it is near the ring ground.
    const size_t k = static_cast<size_t>(dist * 1024 / kFloodOuterRadius) & 2047u;
    const int64_t weight = (int64_t{COS_TABLE[k]} + 65536) >> 1;
    // One draw per cell inside the radius, in window order, so visiting other cells or another
    // order changes all later draws of this flood. The draw adds -2 to +1 to the target and
    // roughens the restored ground.
    const uint32_t r = step_thing_rand(w.g, slot);
    const int64_t z = thing(w.g, slot).z;
    const int64_t target = ground + (r & 3u) - (((ground - z) * weight) >> 16) - 2;
    uint8_t& height = flood_plane(w.g.t.height, col, row);
    const int64_t old = height;
    height = static_cast<uint8_t>(clamp_flood_height(static_cast<int32_t>(old + (target - old) / steps)));
    // The last two steps also smooth in place; the ceiling below then follows the smoothed height.
    if (steps < 3) height = smoothed_cell_height(w, static_cast<uint8_t>(col), static_cast<uint8_t>(row));
    if (cave) {
      uint8_t& ceiling = flood_plane(w.g.t.ceiling, col, row);
      ceiling = static_cast<uint8_t>(ceiling - (ceiling - (std::min<int32_t>(height, 190) + 64)) / steps);
    }
  });
  shade_flood_window(w, c);
}

// Runs twice in a flood's life, at deform step 5 and at the start of the restore, so a castle
// still in reach is mailed and credited both times. Ownership is not compared, so the owner's own
// castles are caught too.
void release_castles_under_flood(World& w, uint16_t slot) {
  const Entity& e = thing(w.g, slot);
  const uint16_t owner = e.id24;
  const int32_t value = e.f140;
  std::vector<uint16_t> pads, castles;
  // Slot 0 is the end mark of the chains, not a thing. Matches are collected first, so all pads
  // are handled before any castle, whatever their slot order.
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    if (i == slot) continue;
    const Entity& t = w.g.ent[i];
    if ((t.flags & kEntHidden) != 0) continue;
    const bool castle = t.class64 == kClassWizard && t.model65 == 2 && t.act_life >= 0;
    const bool pad = t.class64 == kClassEffect && t.model65 == 45;
    if (!castle && !pad) continue;
    const int32_t dx = std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(t.x - e.x))});
    const int32_t dy = std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(t.y - e.y))});
    // A box overlap test on wrapped distances; boxes that merely touch do not count.
    if (dx >= int32_t{t.f80} + e.f80 || dy >= int32_t{t.f82} + e.f82) continue;
    (castle ? castles : pads).push_back(static_cast<uint16_t>(i));
  }
  for (const uint16_t p : pads) {
    thing(w.g, p).act_life = -1;
    thing(w.g, p).f46 = 0;
  }
  for (const uint16_t k : castles) {
    Entity& t = thing(w.g, k);
    t.flags |= kEntFloodHeld;
    t.f50 = 30;
    // The restore's last sub-state compares f40 with its own slot to know which castles to let go.
    t.f40 = slot;
    if (fix_on(Fix::QUAKE_MAIL_ACCUM)) {
      // Adds to the amount already waiting, while the sender is replaced by this flood's owner.
      t.mail0.amt = wrapping_add(t.mail0.amt, value);
      t.mail0.src = owner;
    } else {
      post_mail(w, MailTarget::thing_at(k), 0, value, owner);
    }
  }
  // Two points per castle, so three castles give 6; credit_effect_xp drops them if the owner is
  // not a seat's player id.
  if (!castles.empty()) credit_effect_xp(w, owner, kGravityWellSpell, static_cast<uint32_t>(2 * castles.size()));
  for_flood_window(flood_centre(thing(w.g, slot)), [&](int32_t col, int32_t row) {
    if (castle_release_tile(flood_plane_at(w.g.t.type, col, row))) mark_flood_repaint(w, col, row);
  });
}

// ---- The carry ----

bool flood_carry_eligible(const Entity& t, uint16_t owner) {
  // Flag bits 31 and 5 count as held, and bit 0 as well under the fix. Being held protects only
  // the cases below that test it: class 3 model 0, for example, is moved while held and is spared
  // only if it belongs to the flood's owner.
  uint32_t held_mask = 0x80000020u;
  if (fix_on(Fix::VN2_FLOOD_HELD_BIT0)) held_mask |= 1u;
  const bool held = (t.flags & held_mask) != 0;
  switch (t.class64) {
    case 2: return true;
    case 3:
      if (t.model65 == 0) return t.id24 != owner;
      if (t.model65 == 1) return !held && t.id24 != owner;
      return t.model65 != 2;
    case 5:
      if (held || t.f70 == 232 || t.model65 == 22) return false;
      return t.model65 != 27 || (t.f70 != 233 && t.f70 != 234);
    case 9: return t.model65 == 0 || t.model65 == 13 || t.model65 == 14;
    case 10: return t.model65 == 6 || t.model65 == 39 || t.model65 == 40 || t.model65 == 57;
    case 14: return !held && t.model65 != 1;
    // Class 0 and classes above 15 are carried; the remaining classes without a case stay put.
    default: return t.class64 == 0 || t.class64 > 15;
  }
}

namespace {

struct CarryPoint {
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
};

// One call of the carry: the flood, the seats' working positions and the walk's state.
struct FloodCarry {
  World& w;
  const TickContext& context;
  uint16_t slot;
  uint16_t owner;
  std::vector<CarryPoint> seat_at;
  std::vector<uint8_t> moved;
  uint32_t processed = 0;
  bool human_seat = false;
  bool rewalk = false;
  bool skip_seat_check = false;  // the first thing after a seat procedure
  uint32_t batch_cell = 0;       // the cell whose seats are gathered after its chain
  bool gathering = true;
  std::optional<uint32_t> restart_cell;  // set by a seat procedure that moved a seat to a new cell
};

// The pull weakens with height above f44: dz 97 gives 3984 * 3 >> 8 = 46, dz 1000 gives 36 and dz
// 4095 gives 0.
int32_t flood_pull(int32_t dz) { return (((4096 - dz) & ~15) * 3) >> 8; }

// Equals (3328 - u) / 26, so the slide is faster near the centre: 51 at distance 2000. Far out it
// is at least 4, and it never exceeds u, so at distance 33 the step is 33 and does not overshoot.
int32_t slide_step(uint32_t u) {
  int32_t step = static_cast<int32_t>((851968 - 256 * static_cast<int64_t>(u)) / 6656);
  if (step < 5) step = 4;
  return std::min<int32_t>(step, static_cast<int32_t>(u));
}

bool is_seat_vaskel_slot(const World& w, uint16_t slot) {
  for (size_t s = 0; s < seat_count(w); ++s)
    if (pinned_vaskel_slot(w.g, s) == slot) return true;
  return false;
}

void credit_quake_kill(FloodCarry& c) {
  credit_effect_xp(c.w, c.owner, kGravityWellSpell, 1);
}

// Mails one more than the remaining life. Without the signed fix an amount below 0 becomes 0, and
// the credit is given in either case. Things whose f28 has bit 0 clear are left alone.
void hurt_tossed_thing(FloodCarry& c, uint16_t t) {
  Entity& target = thing(c.w.g, t);
  if ((target.f28 & 1u) == 0) return;
  int32_t amount = wrapping_add(target.act_life, 1);
  if (!fix_on(Fix::VN2_QUAKE_KILL_MAIL_SIGNED)) amount = std::max(amount, 0);
  if (fix_on(Fix::QUAKE_MAIL_ACCUM)) {
    target.mail0.amt = wrapping_add(target.mail0.amt, amount);
    target.mail0.src = c.owner;
  } else {
    post_mail(c.w, MailTarget::thing_at(t), 0, amount, c.owner);
  }
  credit_quake_kill(c);
}

void toss_thing(FloodCarry& c, uint16_t t) {
  Entity& target = thing(c.w.g, t);
  target.flags |= kEntQuakeCaught;
  if (fix_on(Fix::QUAKE_TOSS_BIT0)) target.flags |= kEntLevelBuilt;
  if (target.class64 == kClassWizard && target.model65 == 0 && fix_on(Fix::VN2_FLOOD_HUMAN_SPIN)) target.f32 = 512;
  if (target.class64 == kClassCreature && (target.model65 == 12 || target.model65 == 18)) {
    hurt_tossed_thing(c, t);
    return;
  }
  // The draw comes before the model 27 test, so such a creature is never hurt here but still
  // advances the flood's random word. Models 12 and 18 returned earlier without a draw.
  const uint32_t r = step_thing_rand(c.w.g, c.slot);
  if (target.class64 == kClassCreature && target.model65 == 27) return;
  if (r % 7 == 0) hurt_tossed_thing(c, t);
}

// Slides or tosses thing t; true when it moved to another map cell.
bool carry_one_thing(FloodCarry& c, uint16_t t) {
  const Entity& e = thing(c.w.g, c.slot);
  const Entity& target = thing(c.w.g, t);
  const uint32_t u = isqrt_distance_2d(target.x, target.y, e.x, e.y);
  const int32_t dz = int32_t{target.z} - int32_t{e.f44};
  // Things pinned to seats are moved by the seat procedure, so moving them here as well would
  // carry them twice.
  if (is_seat_vaskel_slot(c.w, t)) return false;
  if (dz > 4095 || u > 3327 || !flood_carry_eligible(target, c.owner)) return false;
  // Outside 32 units of the centre and more than 96 above f44 the thing slides; closer in or lower
  // down it is tossed instead.
  if (u >= 33 && dz > 96) {
    const int32_t step = slide_step(u);
    const uint16_t heading = heading_between(target.x, target.y, e.x, e.y);
    const FloodPoint p = along_heading(target.x, target.y, heading, step);
    const int32_t ground = terrain_height_at(c.w.g.t.height, p.x, p.y);
    const int32_t pulled = int32_t{target.z} - flood_pull(dz);
    // Decides whether the thing sinks gradually or drops onto the ground at once. With the
    // ground-snap fix, only class wizard model 0 and mobs whose fall step is at least -64 sink
    // gradually; without it everything does. The row test keeps the table lookup in range.
    bool pull = target.class64 == kClassWizard && target.model65 == 0;
    if (!pull && target.type_row < kVn2MobTypeRows)
      pull = vn2_mob_type_row(target.type_row)[kMobFallStep] >= -64;
    if (!fix_on(Fix::FLOOD_GROUND_SNAP)) pull = true;
    // A pulled thing never ends below the ground: z 1640 with dz 1000 becomes 1604, or the ground
    // height if that is greater.
    const int32_t z = pull ? std::max(ground, pulled) : ground;
    const uint32_t before = map_cell_of(target.x, target.y);
    move_thing(c.w, t, p.x, p.y, static_cast<int16_t>(z));
    const Entity& after = thing(c.w.g, t);
    return map_cell_of(after.x, after.y) != before;
  }
  toss_thing(c, t);
  return false;
}

void release_check(FloodCarry& c, uint16_t t) {
  if (thing(c.w.g, c.slot).f70 != 74) return;
  Entity& target = thing(c.w.g, t);
  if ((target.flags & kEntFloodHeld) == 0) return;
  target.flags &= ~kEntQuakeCaught;
  if (fix_on(Fix::QUAKE_RELEASE_BIT0)) target.flags &= ~kEntLevelBuilt;
}

// The thing's step of the walk.
void process_carried_thing(FloodCarry& c, uint16_t t) {
  // The release check also runs for things the carry refused, as they may still have flags to
  // clear.
  if (t == c.slot) return;
  if ((thing(c.w.g, t).flags & kEntHidden) != 0 && !fix_on(Fix::FLOOD_NO_REAP_GATE)) return;
  const bool new_cell = carry_one_thing(c, t);
  if (new_cell && c.rewalk) {
    const Entity& moved = thing(c.w.g, t);
    // The walk goes on along the chain of the cell this thing entered, so the seats gathered after
    // the chain must be those of that cell.
    c.batch_cell = map_cell_of(moved.x, moved.y);
    c.gathering = true;
  }
  release_check(c, t);
}

void mail_tossed_seat(FloodCarry& c, uint8_t seat) {
  if (seat_on_tile_record(c.w, seat)) {
    post_mail(c.w, MailTarget::thing_at(pinned_vaskel_slot(c.w.g, seat)), 0, 32000, c.owner);
  } else {
    post_mail(c.w, MailTarget::player(seat), 0, 32000, c.owner);
  }
}

void spin_seat(World& w, uint8_t seat) {
  if (!fix_on(Fix::VN2_FLOOD_HUMAN_SPIN)) return;
  // Reads the row before writing so that the pull and shift fields already stored there survive.
  SeatFloodRow row = read_flood_row(w.g.player_flood_pull[seat]);
  row.spin = 1;
  write_flood_row(w.g.player_flood_pull[seat], row);
}

// The seat procedure for a batch of seats; sets restart_cell when a seat reached a new cell.
void carry_seat_batch(FloodCarry& c, const std::vector<uint8_t>& batch) {
  std::vector<uint32_t> cells_before;
  cells_before.reserve(batch.size());
  for (const uint8_t s : batch) {
    CarryPoint& p = c.seat_at[s];
    // Recorded before the owner is skipped, so that this list stays in step with the batch for the
    // second loop.
    cells_before.push_back(map_cell_of(p.x, p.y));
    if (c.w.g.human_tag[s] == c.owner) continue;
    const Entity& e = thing(c.w.g, c.slot);
    const uint32_t u = isqrt_distance_2d(p.x, p.y, e.x, e.y);
    const int32_t dz = int32_t{p.z} - int32_t{e.f44};
    if (u > 3327 || dz > 4095) continue;
    if (u >= 33 && dz > 96) {
      const FloodPoint to = along_heading(p.x, p.y, heading_between(p.x, p.y, e.x, e.y), slide_step(u));
      const int32_t ground = terrain_height_at(c.w.g.t.height, to.x, to.y);
      // Only the working position moves here; publish_moved_seats turns it into a shift after the
      // sweep.
      p = CarryPoint{to.x, to.y, static_cast<int16_t>(std::max(ground, int32_t{p.z} - flood_pull(dz)))};
      c.w.flood_carried_seat = SeatPoint{p.x, p.y, p.z};
      c.moved[s] = 1;
    } else {
      spin_seat(c.w, s);
      if (step_thing_rand(c.w.g, c.slot) % 7 == 0) mail_tossed_seat(c, s);
    }
  }
  // Links are updated once the whole batch has moved. The first seat found in a new cell sets the
  // restart, and only when chains are rewalked.
  for (size_t i = 0; i < batch.size(); ++i) {
    const uint8_t s = batch[i];
    const CarryPoint& p = c.seat_at[s];
    update_seat_tile_link(c.w, s, p.x, p.y);
    const uint32_t now = map_cell_of(p.x, p.y);
    if (now != cells_before[i] && c.rewalk && !c.restart_cell) c.restart_cell = now;
  }
  c.skip_seat_check = true;
}

// The seat whose vaskel is thing t and whose tile record names the cell of its listed position.
std::optional<uint8_t> seat_met_on_chain(const FloodCarry& c, uint16_t t) {
  // With both fixes on, a linked pinned thing stands for the seat; otherwise the chain record's
  // next link does.
  const bool at_record = fix_on(Fix::HUMAN_SEAT_AT_RECORD) && fix_on(Fix::HUMAN_TILE_LINK);
  for (size_t s = 0; s < c.seat_at.size(); ++s) {
    const uint16_t pinned = pinned_vaskel_slot(c.w.g, s);
    const Entity* v = find_thing(c.w.g, pinned);
    uint16_t vaskel = c.w.g.player_chain[s].next;
    if (at_record && v != nullptr && (v->flags & kEntLinked) != 0) vaskel = pinned;
    if (vaskel != t) continue;
    if (c.w.g.player_chain[s].cell != map_cell_of(c.seat_at[s].x, c.seat_at[s].y)) continue;
    return static_cast<uint8_t>(s);
  }
  return std::nullopt;
}

bool flood_cell_match(const CarryPoint& p, uint32_t cell) { return map_cell_of(p.x, p.y) == cell; }

std::vector<uint8_t> collect_flood_cells(const FloodCarry& c, uint32_t cell) {
  std::vector<uint8_t> out;
  if (!c.gathering) return out;
  for (size_t s = 0; s < c.seat_at.size(); ++s) {
    if (!flood_cell_match(c.seat_at[s], cell)) continue;
    // A seat whose record already names this cell is met on the chain itself, so only the
    // unrecorded ones are gathered here.
    if (c.w.g.player_chain[s].cell == cell && !seat_tile_unset(c.w, static_cast<uint8_t>(s))) continue;
    out.push_back(static_cast<uint8_t>(s));
  }
  return out;
}

uint16_t restart_head(const FloodCarry& c, uint32_t cell) {
  const uint16_t head = c.w.g.map_entity[cell];
  // Steps over a seat's thing at the head, so the seat that led the walk here is not the first
  // thing visited again.
  if (head != 0 && is_seat_vaskel_slot(c.w, head)) return thing(c.w.g, head).next20;
  return head;
}

// Walks one cell's chain (and the chains the walk is led into).
void walk_flood_cell(FloodCarry& c, uint32_t cell) {
  c.batch_cell = cell;
  c.gathering = true;
  uint16_t at = c.w.g.map_entity[cell];
  bool first = true;
  while (true) {
    while (at != 0) {
      // The first thing of a cell is handled even when the budget is spent. The budget also ends
      // walks in which moved things or seats lead back to cells already visited.
      if (!first && c.processed > kFloodCarryBudget) break;
      first = false;
      const uint16_t t = at;
      ++c.processed;
      // Read before processing, because moving t relinks it. Without rewalking, the walk stays on
      // the old chain; with it, it follows t into its new cell.
      const uint16_t next_before = thing(c.w.g, t).next20;
      if (c.human_seat && !c.skip_seat_check) {
        if (const std::optional<uint8_t> seat = seat_met_on_chain(c, t)) {
          carry_seat_batch(c, std::vector<uint8_t>{*seat});
          c.skip_seat_check = false;  // t itself is the first thing after it
          if (c.restart_cell) {
            c.skip_seat_check = true;
            const uint32_t to = *c.restart_cell;
            c.restart_cell.reset();
            c.batch_cell = to;
            c.gathering = false;
            at = restart_head(c, to);
            // The thing t is not processed on this path, although it has been counted against the
            // budget.
            continue;
          }
        }
      } else {
        c.skip_seat_check = false;
      }
      process_carried_thing(c, t);
      at = c.rewalk ? thing(c.w.g, t).next20 : next_before;
    }
    if (!c.human_seat) return;
    const std::vector<uint8_t> batch = collect_flood_cells(c, c.batch_cell);
    if (batch.empty()) return;
    carry_seat_batch(c, batch);
    if (!c.restart_cell) return;
    const uint32_t to = *c.restart_cell;
    c.restart_cell.reset();
    c.batch_cell = to;
    // No more seats are gathered until some thing enters a new cell, so a moved seat cannot
    // restart the walk over and over.
    c.gathering = false;
    at = restart_head(c, to);
    // Unlike a fresh cell, a restart gets no free first thing once the budget is spent.
    first = c.processed <= kFloodCarryBudget;
  }
}

// The seats after the sweep without the in-walk seat procedure.
void separate_seat_pass(FloodCarry& c) {
  for (size_t s = 0; s < c.seat_at.size(); ++s) {
    const auto seat = static_cast<uint8_t>(s);
    // Works from live positions and stores a push for each seat instead of tracking moves during
    // the sweep.
    const SeatPoint p = seat_position(c.w, c.context, seat);
    const Entity& e = thing(c.w.g, c.slot);
    const uint32_t u = isqrt_distance_2d(p.x, p.y, e.x, e.y);
    const int32_t dz = int32_t{p.z} - int32_t{e.f44};
    if (dz > 4095 || u > 3327 || c.w.g.human_tag[s] == c.owner) continue;
    if (dz >= 97 && u >= 33) {
      const uint16_t heading = heading_between(p.x, p.y, e.x, e.y);
      const auto step = static_cast<uint16_t>(slide_step(u));
      c.w.g.player_knock[s] = SeatKnock{heading, step};
      if (fix_on(Fix::VN2_FLOOD_HUMAN_Z_PULL)) {
        // Starts from an empty row, so whatever the seat's row held before is replaced.
        SeatFloodRow row;
        row.z_pull = flood_pull(dz);
        row.heading = heading;
        row.step = step;
        row.moved = 1;
        write_flood_row(c.w.g.player_flood_pull[s], row);
      }
    } else {
      spin_seat(c.w, seat);
      if (step_thing_rand(c.w.g, c.slot) % 7 == 0) mail_tossed_seat(c, seat);
    }
  }
}

void publish_moved_seats(FloodCarry& c) {
  for (size_t s = 0; s < c.seat_at.size(); ++s) {
    if (c.moved[s] == 0) continue;
    const SeatPoint now = seat_position(c.w, c.context, static_cast<uint8_t>(s));
    const CarryPoint& p = c.seat_at[s];
    SeatFloodRow row = read_flood_row(c.w.g.player_flood_pull[s]);
    row.moved = 1;
    row.moved_again = 1;
    // The shift is the working position minus the live one, taken the short way round the map. The
    // z term is the other way about: a seat lowered by 36 adds +36 to z_pull.
    row.x_shift = wrapping_add(row.x_shift, int32_t{static_cast<int16_t>(static_cast<uint16_t>(p.x - now.x))});
    row.y_shift = wrapping_add(row.y_shift, int32_t{static_cast<int16_t>(static_cast<uint16_t>(p.y - now.y))});
    row.z_pull = wrapping_add(row.z_pull, int32_t{now.z} - int32_t{p.z});
    write_flood_row(c.w.g.player_flood_pull[s], row);
  }
}

}  // namespace

void flood_quake_carry_things(World& w, uint16_t slot, const TickContext& context) {
  const Entity& e = thing(w.g, slot);
  // The initialisers follow the order of the struct's members, so a new member must be placed in
  // both.
  FloodCarry c{w, context, slot, e.id24, {}, {}, 0, false, false, false, 0, true, std::nullopt};
  c.human_seat = fix_on(Fix::VN2_FLOOD_HUMAN_SEAT);
  c.rewalk = fix_on(Fix::FLOOD_CHAIN_REWALK);
  const size_t seats = seat_count(w);
  for (size_t s = 0; s < seats; ++s) {
    const SeatPoint p = seat_position(w, context, static_cast<uint8_t>(s));
    c.seat_at.push_back(CarryPoint{p.x, p.y, p.z});
  }
  c.moved.assign(seats, 0);
  const FloodCentre centre = flood_centre(e);
  const uint16_t ex = e.x, ey = e.y;
  for (int32_t row = centre.cy - 13; row <= centre.cy + 12; ++row) {
    for (int32_t col = centre.cx - 13; col <= centre.cx + 12; ++col) {
      const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(col * 256 - ex));
      const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(row * 256 - ey));
      // Skips cells whose corner lies 13 cells or more away, measured across the map edge. A thing
      // slid into a cell that comes later in the sweep can be moved again in the same call.
      if (dx * dx + dy * dy >= int64_t{3328} * 3328) continue;
      walk_flood_cell(c, cell_at(static_cast<uint32_t>(col), static_cast<uint32_t>(row)));
    }
  }
  if (!c.human_seat) {
    separate_seat_pass(c);
  } else {
    publish_moved_seats(c);
  }
}

}  // namespace ruv::sim
