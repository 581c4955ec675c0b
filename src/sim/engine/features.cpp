/*
 * One tick of a terrain, fire, wall or castle-building feature is run here, picked by the state
 * byte f70. A feature keeps its progress in its own entity, mostly in act_life as a countdown and
 * f26 as a step counter, and ends by setting the hidden flag. Fire features and rising ground
 * create further effects, which then carry their own state. The leveler and the painter change
 * heights over several ticks and tell the castle they work for that they are done through its f59.
 * The random state is stepped only on the paths that use the number, so moving such a call changes
 * later results.
 */
#include "sim/engine/features.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/diag.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/castle_shapes.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/wrap.hpp"
#include "sim/vn2/summons.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kAreaSound = 10;

// Ending a feature only sets the flag; the slot is not released here.
void hide(World& world, uint16_t slot) { thing(world.g, slot).flags |= kEntHidden; }

// Whether the cell under the position is land (a terrain class or variant in the low nibble).
bool over_land(const World& world, uint16_t x, uint16_t y) {
  return (world.g.t.angle[map_cell_of(x, y)] & 0x0Fu) != 0;
}

// The building-patch input of a step: byte 21 of the rule options, kept off while a capture of the
// original games is replayed unless RUV_FORCE_BUILDING_PATCHES is set.
uint8_t building_patch_input(const TickContext* context) {
  if (!context) return 0;
  if (context->strict_retail && !force_building_patches()) return 0;
  return context->rule_options[21];
}

bool house_collapse_switch(const TickContext* context) {
  // Rule byte 19 follows the same replay rule as the building patches: strict replay ignores it
  // unless patches are forced.
  if (!context || context->rule_options[19] == 0) return false;
  return !context->strict_retail || force_building_patches();
}

// The decrement that every countdown state starts with; true when the life was already spent.
bool count_down(Entity& e) {
  // The test uses the life before the decrement, so a life of 0 still gets its tick. A life of 2
  // therefore gives three live ticks, and the fourth call returns true.
  const int32_t life = e.act_life;
  e.act_life = wrapping_sub(life, 1);
  return life < 0;
}

// Area mail of a feature: always with a context, without one unless the load-pass mail is off.
void feature_mail(World& world, uint16_t slot, uint16_t amount, const TickContext* context, bool mark_castles,
                  CallSite site = CallSite::current()) {
  if (context || fix_on(Fix::VN1_LOAD_PASS_AREA_MAIL))
    deliver_area_mail(world, slot, 0, amount, context, false, mark_castles, site);
}

// The new effect inherits the maker's owner and starts in the state with the same number as its
// model. Position, life and flags are left to the caller. Returns nothing when no slot is free,
// which callers must allow for.
std::optional<uint16_t> make_effect(World& world, uint8_t model, uint16_t maker) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = model;
  e.f70 = model;
  e.id24 = thing(world.g, maker).id24;
  return slot;
}

void make_flame(World& world, uint16_t maker, uint16_t x, uint16_t y, int16_t z, int32_t life, uint16_t f80,
                uint16_t f82, uint16_t f84) {
  const std::optional<uint16_t> slot = make_effect(world, 11, maker);
  // With no free slot the flame is simply left out, and the maker carries on.
  if (!slot) return;
  Entity& e = thing(world.g, *slot);
  e.x = x;
  e.y = y;
  e.z = z;
  e.max_life = 40;
  e.act_life = life;
  e.f44 = 200;
  // Mail is switched off and bit 0x20000 ends up set whatever it was before. The globals are told
  // of the flag change right after, as when a flame ends.
  e.flags = (e.flags & ~(kEntMail | 0x20000u)) | 0x20000u;
  note_recyclable_flag(world.g);
  e.f80 = f80;
  e.f82 = f82;
  e.f84 = f84;
}

// Moves the entity f126 along its heading f30, writing the position directly (no relink).
void drift(Entity& e) {
  if (e.f126 == 0) return;
  // 64 bits keep the product with the table value from overflowing. A speed of 256 and a table
  // value of 65536 move 256 units, which is one cell. Positions wrap at 16 bits, so movement past
  // one edge of the map comes in at the other.
  const int64_t speed = e.f126;
  e.x = static_cast<uint16_t>(e.x + static_cast<uint16_t>((speed * SIN_TABLE[e.f30 & 2047u]) >> 16));
  e.y = static_cast<uint16_t>(e.y - static_cast<uint16_t>((speed * COS_TABLE[e.f30 & 2047u]) >> 16));
}

// The castle a leveler or painter works for.
std::optional<uint16_t> worker_castle(const World& world, const Entity& worker) {
  const EngineGlobals& g = world.g;
  // A link is taken as it stands once it is nonzero and in range. Without one, the search needs a
  // visible castle at exactly the worker's x and y, and the lowest slot wins.
  if (fix_on(Fix::VN1_WORKER_CASTLE_LINK) && worker.link42 != 0 && worker.link42 < g.ent.size()) return worker.link42;
  for (size_t slot = 1; slot < g.ent.size(); ++slot) {
    const Entity& c = g.ent[slot];
    if (c.class64 == kClassWizard && c.model65 == 2 && (c.flags & kEntHidden) == 0 && c.x == worker.x &&
        c.y == worker.y)
      return static_cast<uint16_t>(slot);
  }
  return std::nullopt;
}

// The largest raise 4 * lo - 4 of the cell codes of levels 1..levels (blob bytes as stored).
int32_t highest_patch_step(const World& world, uint32_t levels) {
  // Callers subtract the result from 255 to leave room for the raise. A code of 19 has a low
  // nibble of 3 and gives 8; the largest possible result is 56, so a base is never limited below
  // 199.
  int32_t d = 0;
  for (uint32_t k = 1; k <= levels; ++k) {
    for (const ShapeCell& c : castle_shape_cells(world, k, 0, 0, std::nullopt)) {
      const int32_t lo = c.code & 15;
      if (c.code >= 15 && lo != 0) d = std::max(d, 4 * lo - 4);
    }
  }
  return d;
}

// A castle footprint of W x H cells from its top-left cell.
struct Footprint {
  uint8_t cx = 0, cy = 0, x0 = 0, y0 = 0, w = 0, h = 0;
  uint16_t cell(uint32_t column, uint32_t row) const {
    // Column and row wrap separately at 256, so a footprint across the map edge continues on the
    // opposite side of the same row or column.
    return static_cast<uint16_t>((((y0 + row) & 255u) << 8) | ((x0 + column) & 255u));
  }
  template <class F>
  void each(F&& f) const {
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t c = 0; c < w; ++c) f(cell(c, r));
  }
};

Footprint footprint_of(const World& world, const Entity& e, uint32_t tier) {
  const CastleShapeRow& row = castle_shape_row(world, tier);
  Footprint f;
  // Adding 128 rounds to the nearest cell: 0x057F gives 5 and 0x0580 gives 6. The byte cast wraps
  // 0xFF80 round to 0. With a width of 5 and centre 10, the left column is 8.
  f.cx = static_cast<uint8_t>((uint32_t{e.x} + 128) >> 8);
  f.cy = static_cast<uint8_t>((uint32_t{e.y} + 128) >> 8);
  f.w = row.width;
  f.h = row.height;
  f.x0 = static_cast<uint8_t>(f.cx - f.w / 2);
  f.y0 = static_cast<uint8_t>(f.cy - f.h / 2);
  return f;
}

// Each of these two clears bits 3 and 7 before setting its one flag. The workers turn locked cells
// into covered ones at the end of the height change, and covered ones back into locked ones when
// the wait is over.
constexpr uint8_t unlock_cover(uint8_t angle) { return static_cast<uint8_t>((angle & 0x77u) | kAngleCovered); }
constexpr uint8_t cover_lock(uint8_t angle) { return static_cast<uint8_t>((angle & 0x77u) | kAngleLocked); }

void rising_ground(World& world, uint16_t slot, const TickContext* context) {
  Entity& e = thing(world.g, slot);
  // f26 counts ticks and its sixth part is handed to the deformation, so f26 = 13 gives 2. The
  // height amount is random, from 0 to 8.
  e.f26 = wrapping_add(e.f26, int16_t{1});
  if (!count_down(e)) {
    const uint32_t r = step_thing_rand32(world.g, slot);
    const bool stopped = deform_terrain_rings(world, slot, e.f26 / 6, static_cast<int16_t>(r % 9), false);
    if (!stopped) {
      feature_mail(world, slot, e.f44, context, true);
      if (context) request_sound_at_thing(world, kAreaSound, slot);
      return;
    }
  }
  // Reached when the life is spent or the deformation reports a stop. The centre is lowered by 40
  // first, so the effect made next takes its z from the changed ground. The feature hides even if
  // no effect could be made.
  deform_terrain_rings(world, slot, 0, -40, false);
  if (const std::optional<uint16_t> made = make_effect(world, 18, slot)) {
    Entity& m = thing(world.g, *made);
    const Entity& maker = thing(world.g, slot);
    m.x = maker.x;
    m.y = maker.y;
    m.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, maker.x, maker.y));
    m.max_life = 10000;
    m.act_life = 10000;
    m.f44 = 200;
    m.f26 = 0;
    m.flags &= ~kEntMail;
  }
  hide(world, slot);
}

void pit(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  // Acts once and hides. The drop is random, from 0 to 6, and f80 >> 8 sets its extent; off land
  // neither the ground nor the random state is touched.
  if (over_land(world, e.x, e.y)) {
    const uint32_t r = step_thing_rand32(world.g, slot);
    deform_terrain_rings(world, slot, e.f80 >> 8, static_cast<int16_t>(-static_cast<int32_t>(r % 7)), true);
  }
  hide(world, slot);
}

void flame(World& world, uint16_t slot, const TickContext* context) {
  Entity& e = thing(world.g, slot);
  // f26 grows on every third value of f63, not on every tick.
  if (e.f63 % 3 == 0) e.f26 = wrapping_add(e.f26, int16_t{1});
  const uint32_t entry_flags = e.flags;
  if (count_down(e) || !over_land(world, e.x, e.y)) {
    e.flags = entry_flags | kEntHidden;
    note_recyclable_flag(world.g);
    return;
  }
  // Bit 2 is set after the first live tick, so the full amount is mailed once and a 25th of it
  // after that: 200, then 8.
  const uint16_t amount = (e.flags & 2u) ? static_cast<uint16_t>(e.f44 / 25) : e.f44;
  feature_mail(world, slot, amount, context, true);
  Entity& f = thing(world.g, slot);
  const int32_t r = f.f80 >> 8;
  int32_t n = f.f26;
  // The sunken area stops one short of r: f80 = 0x0900 gives r = 9 and n at most 8. The extra sink
  // at r itself is done only on the first live tick.
  if (n >= r) {
    n = r - 1;
    if ((entry_flags & 2u) == 0) sink_terrain_rings(world, slot, r, r);
  }
  thing(world.g, slot).flags |= 2u;
  sink_terrain_rings(world, slot, 0, n);
  if (context) request_sound_at_thing(world, kAreaSound, slot);
}

void fire_spreader(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  bool far = false;
  // f26 measures how long the spreader has been off land: up by one there, down by one on land,
  // never below 0 by that branch. Starting from 0, the ninth tick in a row off land ends it.
  if (over_land(world, e.x, e.y)) {
    if (e.f26 > 0) {
      --e.f26;
      far = e.f26 >= 9;
    }
  } else {
    e.f26 = wrapping_add(e.f26, int16_t{1});
    far = e.f26 >= 9;
  }
  if (count_down(e) || far) {
    e.flags |= kEntHidden;
    return;
  }
  const uint32_t r = step_thing_rand32(world.g, slot);
  // Turns by a random -45 to 45 steps out of 2048. Adding 2048 first keeps the sum positive:
  // heading 10 with a remainder of 0 becomes 2013.
  e.f30 = static_cast<uint16_t>((e.f30 + r % 91 + 2048 - 45) & 2047u);
  e.x = static_cast<uint16_t>(e.x + static_cast<uint16_t>(SIN_TABLE[e.f30] >> 8));
  e.y = static_cast<uint16_t>(e.y - static_cast<uint16_t>(COS_TABLE[e.f30] >> 8));
  make_flame(world, slot, e.x, e.y, e.z, 10, e.f80, e.f82, e.f84);
}

void fire_trail(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  if (count_down(e) || !over_land(world, e.x, e.y)) {
    e.flags |= kEntHidden;
    return;
  }
  // The flame is made before the move, so it stays at the place the trail is leaving. Its life of
  // 2 allows three live ticks while it is on land.
  make_flame(world, slot, e.x, e.y, e.z, 2, 0x0900, 0x0900, e.f84);
  drift(thing(world.g, slot));
}

void wandering_quake(World& world, uint16_t slot, const TickContext* context) {
  Entity& e = thing(world.g, slot);
  if (count_down(e) || !over_land(world, e.x, e.y)) {
    e.flags |= kEntHidden;
    return;
  }
  const uint32_t r = step_thing_rand32(world.g, slot);
  const bool stopped = deform_terrain_rings(world, slot, 1024, static_cast<int16_t>(r % 15 + 10), false);
  // The switch decides what mail depends on: with it, on the deformation not having stopped, even
  // without a context; without it, on there being a context. Sound needs a context either way, and
  // the quake moves on in every case.
  const bool post = fix_on(Fix::VN1_LOAD_PASS_AREA_MAIL) ? !stopped : context != nullptr;
  if (post) {
    deliver_area_mail(world, slot, 0, e.f44, context, false, false);
    if (context) request_sound_at_thing(world, kAreaSound, slot);
  }
  drift(thing(world.g, slot));
}

// Wall lines: cells by 16-bit cell index, so a run past column 255 goes on in the next row.
void wall_line(World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  // The whole wall is drawn in one tick. act_life is not a countdown here but the wall's
  // thickness, and f26 gives its length.
  const auto w = static_cast<int16_t>(e.act_life);
  // The counts are signed: a level line's step stored negative (0xFFFE for a rise of -2 taken with a
  // quotient of 0) makes n zero or less, and then nothing is drawn.
  const int32_t n = e.f70 == 29 ? int32_t{e.f26} : int32_t{e.f26} + w;
  const int32_t column = (int32_t{e.x} + 128) >> 8;
  const int32_t row = (int32_t{e.y} + 128) >> 8;
  auto index = [](int32_t c, int32_t r) { return static_cast<uint16_t>(static_cast<uint32_t>(r * 256 + c)); };
  auto lock = [&](uint16_t cell) { world.g.t.angle[cell] |= kAngleLocked; };
  auto raise_run = [&](uint16_t from, int32_t count) {
    for (int32_t i = 0; i < count; ++i) mound_cell_block(world, static_cast<uint16_t>(from + i));
  };
  const uint8_t state = e.f70;
  // Runs towards smaller rows, starting two rows below the position. Each row locks a cell on both
  // sides of the raised ones: column 10 with w = 2 locks 9 and 12 and raises 10 and 11.
  if (state == 27) {
    int32_t r = row + 2;
    for (int32_t i = 0; i < n; ++i, --r) {
      lock(index(column - 1, r));
      if (w > 0) {
        raise_run(index(column, r), w);
        lock(static_cast<uint16_t>(index(column, r) + w));
      } else {
        lock(index(column, r));
      }
    }
  } else if (state == 28) {
    // An odd column is first moved up to the next even one. Column 7 with w = 2 gives c0 = 6:
    // cells 6 and 9 are locked, 7 and 8 raised.
    const int32_t c0 = column + column % 2 - w;
    int32_t r = row;
    for (int32_t i = 0; i < n; ++i, ++r) {
      lock(index(c0, r));
      if (w > 0) {
        raise_run(index(c0 + 1, r), w);
        lock(static_cast<uint16_t>(index(c0 + 1, r) + w));
      } else {
        lock(index(c0 + 1, r));
      }
    }
  } else if (n > 0) {
    // The column is moved by one where needed to make row plus column even: row 5, column 6
    // becomes column 7. A locked row then goes above and below the raised rows; the lower one
    // relies on r having been advanced by the loop between.
    const int32_t c = column + (row + column) % 2;
    int32_t r = row;
    for (int32_t i = 0; i < n; ++i) lock(static_cast<uint16_t>(index(c, r - 1) + i));
    for (int32_t k = 0; k < w; ++k, ++r) raise_run(index(c, r), n);
    for (int32_t i = 0; i < n; ++i) lock(static_cast<uint16_t>(index(c, r) + i));
  }
  hide(world, slot);
}

void ground_line(World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  // Only the low byte of each step is used, so 0xFFFF moves by -1, and both coordinates wrap at
  // the map edge. Each cell is retiled as soon as its class is written.
  const auto dx = static_cast<uint8_t>(e.f30), dy = static_cast<uint8_t>(e.f32);
  auto c = static_cast<uint8_t>((uint32_t{e.x} + 128) >> 8);
  auto r = static_cast<uint8_t>((uint32_t{e.y} + 128) >> 8);
  for (int32_t i = 0; i < e.f26; ++i) {
    uint8_t& angle = world.g.t.angle[static_cast<uint16_t>((r << 8) | c)];
    angle = static_cast<uint8_t>((angle & 0xF0u) | 1u);
    retile_rect(world, c, r, c, r);
    c = static_cast<uint8_t>(c + dx);
    r = static_cast<uint8_t>(r + dy);
  }
  hide(world, slot);
}

void site_leveler(World& world, uint16_t slot, const TickContext* context) {
  EngineGlobals& g = world.g;
  Entity& e = thing(g, slot);
  // An inert tier uses the footprint of row 0, so the oversized number never reaches the shape
  // table.
  const bool inert = e.f71 >= 8 && oob_castle_inert_for("paint");
  const Footprint f = footprint_of(world, e, inert ? 0u : e.f71);
  TerrainPlanes& t = g.t;

  if ((e.flags & 2u) == 0) {
    e.flags |= 2u;
    e.f26 = 10;
    // The first tick only plans. base is the site's z in height units of 32, and target is the
    // mean height of the footprint with a border of one cell, at most 220. Both are held in f28
    // and f44 for the ticks that follow.
    int32_t base = e.z / 32;
    int32_t target = std::min<int32_t>(
        footprint_mean_height(std::span<const uint8_t, 65536>(t.height.data(), 65536), static_cast<uint8_t>(f.x0 - 1),
                              static_cast<uint8_t>(f.y0 - 1), static_cast<uint8_t>(f.h + 2),
                              static_cast<uint8_t>(f.w + 2)),
        220);
    // With building patches on, both heights stay low enough that the highest raise of these
    // levels still fits in a byte.
    if (building_patch_input(context) != 0) {
      const int32_t d = highest_patch_step(world, std::min<uint32_t>(e.f71, 8));
      target = std::min(target, 255 - d);
      base = std::min(base, 255 - d);
    }
    e.f28 = static_cast<uint16_t>(base);
    e.f44 = static_cast<uint16_t>(target);
    // Nothing to level, so the next tick goes straight to the closing step.
    if (base == target) e.f26 = 0;
    return;
  }

  const std::optional<uint16_t> castle = worker_castle(world, e);
  bool step = e.f26 != 0;
  // A nonzero f50 on the castle also leads to the closing step, whatever f26 still holds.
  if (fix_on(Fix::VN1_LEVELER_SHAKE_GATE) && castle && thing(g, *castle).f50 != 0) step = false;
  if (step) {
    // The remaining difference is divided by the steps left, so rounding is made up by the end.
    // From 100 to 125 the ten steps are five of 2 and then five of 3. After the last one f28
    // equals f44, and the ticks with negative f26 add 0.
    const int32_t ci = (int32_t{static_cast<int16_t>(e.f44)} - int32_t{static_cast<int16_t>(e.f28)}) / e.f26;
    e.f28 = static_cast<uint16_t>(e.f28 + static_cast<uint16_t>(ci));
    // Each cell gets the same change, so the ground is shifted as a whole and keeps its relief.
    auto raise_all = [&] { f.each([&](uint16_t k) { t.height[k] = static_cast<uint8_t>(t.height[k] + ci); }); };
    if (e.f26 > 1) {
      raise_all();
      --e.f26;
    } else if (e.f26 == 1) {
      raise_all();
      f.each([&](uint16_t k) {
        if (t.angle[k] & kAngleLocked) t.angle[k] = unlock_cover(t.angle[k]);
      });
      // Ten waiting ticks follow, and the last of them, at -1, turns the covered cells back into
      // locked ones.
      e.f26 = -10;
    } else if (e.f26 == -1) {
      f.each([&](uint16_t k) {
        if (t.angle[k] & kAngleCovered) t.angle[k] = cover_lock(t.angle[k]);
      });
      ++e.f26;
    } else {
      ++e.f26;
    }
    return;
  }
  if (castle) {
    Entity& c = thing(g, *castle);
    c.f59 = 2;
    // Hands the height reached back to the castle in z units, the reverse of the division by 32 on
    // the first tick.
    c.site_z = static_cast<int16_t>(static_cast<uint16_t>(thing(g, slot).f28 * 32u));
  }
  smooth_rect_band(world, f.cx, f.cy, f.h / 2, f.w / 2, 3);
  hide(world, slot);
}

void castle_painter(World& world, uint16_t slot, const TickContext* context) {
  EngineGlobals& g = world.g;
  Entity& e = thing(g, slot);
  uint32_t top;
  // The two readings differ for large bytes: 0xFF is -1 when signed and gives 0, but gives 8 when
  // unsigned. The result bounds the levels drawn and picks the footprint.
  if (e.f71 >= 8 && oob_castle_inert_for("paint")) {
    top = 0;
  } else if (fix_on(Fix::VN1_CASTLE_ROW_SIGNED)) {
    top = static_cast<uint32_t>(std::clamp<int32_t>(static_cast<int8_t>(e.f71), 0, 8));
  } else {
    top = std::min<uint32_t>(e.f71, 8);
  }
  const Footprint f = footprint_of(world, e, top);
  TerrainPlanes& t = g.t;

  if ((e.flags & 2u) == 0) {
    e.flags |= 2u;
    // 19 gives painting ticks with n from 18 down to 1, then a wait with negative f26.
    e.f26 = 19;
  }
  const int16_t v = e.f26;
  if (v < 1) {
    e.f26 = static_cast<int16_t>(v + 1);
    // Zero marks the end of the wait: covered cells become locked, the castle's f59 is set to 5
    // and the painter hides.
    if (e.f26 != 0) return;
    f.each([&](uint16_t k) {
      if (t.angle[k] & kAngleCovered) t.angle[k] = cover_lock(t.angle[k]);
    });
    if (const std::optional<uint16_t> castle = worker_castle(world, e)) thing(g, *castle).f59 = 5;
    hide(world, slot);
    return;
  }
  e.f26 = static_cast<int16_t>(v - 1);
  if (e.f26 == 0) {
    // Model 42 with bit 0x10000 clear waits 25 ticks before the closing step, others one.
    e.f26 = (e.model65 == 42 && (e.flags & 0x10000u) == 0) ? -25 : -1;
    return;
  }
  // The counter has already moved on, so a nonzero f50 on the castle skips this tick's painting
  // without lengthening the job. Later ticks start from the heights as they are and take larger
  // steps.
  if (const std::optional<uint16_t> castle = worker_castle(world, e); castle && thing(g, *castle).f50 != 0) return;
  const int32_t n = v - 1;

  int32_t base = e.z >> 5;
  if (building_patch_input(context) != 0) base = std::min(base, 255 - highest_patch_step(world, top));
  // Holds how far each cell still is from its target height. Zero means either that no level
  // covers the cell or that it is already there; both are left alone below.
  std::vector<int32_t> grid(size_t{f.w} * f.h, 0);
  for (uint32_t k = 1; k <= top; ++k) {
    const CastleShapeRow& level = castle_shape_row(world, k);
    // Centres a smaller level in the footprint: widths 9 and 5 give an offset of 2.
    const int32_t ox = f.w / 2 - level.width / 2;
    const int32_t oy = f.h / 2 - level.height / 2;
    for (const ShapeCell& c : castle_shape_cells(world, k, 0, 0, CastleCentre{f.cx, f.cy})) {
      const int32_t gx = ox + c.column, gy = oy + c.row;
      if (gx < 0 || gy < 0 || gx >= f.w || gy >= f.h) continue;
      const int32_t lo = c.code & 15;
      int32_t target;
      // With base 100, code 19 has a low nibble of 3 and gives 108, codes 7 to 14 give 100, and
      // the rest set no target. Levels are read upwards, so a higher one replaces the target of a
      // lower one.
      if (c.code > 14 && lo != 0) {
        target = base - 4 + 4 * lo;
      } else if (c.code >= 7 && c.code <= 14) {
        target = base;
      } else {
        continue;
      }
      grid[static_cast<size_t>(gy * f.w + gx)] =
          target - t.height[f.cell(static_cast<uint32_t>(gx), static_cast<uint32_t>(gy))];
    }
  }

  const bool crush_first = fix_on(Fix::CASTLE_PAINT_PHASE);
  // The switch moves the crush before or after the height writes; the grid was computed earlier in
  // either case.
  if (crush_first) crush_castle_footprint(world, slot, top, f.cx, f.cy);
  for (uint32_t r = 0; r < f.h; ++r) {
    for (uint32_t c = 0; c < f.w; ++c) {
      const uint16_t k = f.cell(c, r);
      const int32_t entry = grid[r * f.w + c];
      if (entry != 0) {
        // A cell at height 0 gets class 1 before it is changed. Its own tile and the three to the
        // left and above are marked pending before the retiling.
        if (t.height[k] == 0) {
          t.angle[k] = static_cast<uint8_t>((t.angle[k] & ~kAngleClass) | 1u);
          const auto column = static_cast<uint8_t>(k & 255u), row = static_cast<uint8_t>(k >> 8);
          t.type[k] = kTilePending;
          t.type[static_cast<uint16_t>((row << 8) | static_cast<uint8_t>(column - 1))] = kTilePending;
          t.type[static_cast<uint16_t>((static_cast<uint8_t>(row - 1) << 8) | static_cast<uint8_t>(column - 1))] =
              kTilePending;
          t.type[static_cast<uint16_t>((static_cast<uint8_t>(row - 1) << 8) | column)] = kTilePending;
          autotile_rect(world, column, row, column, row);
        }
        // Dividing by the ticks left reaches the target exactly at n = 1. Small changes start
        // late: a difference of 10 gives 0 until n is 10, then 1 per tick.
        t.height[k] = static_cast<uint8_t>(t.height[k] + entry / n);
        if (n == 1 && (t.angle[k] & kAngleLocked)) t.angle[k] = unlock_cover(t.angle[k]);
      }
      // Old covered marks are cleared one step before n = 1 sets new ones.
      if (n == 2) t.angle[k] = static_cast<uint8_t>(t.angle[k] & ~kAngleCovered);
    }
  }
  if (!crush_first) crush_castle_footprint(world, slot, top, f.cx, f.cy);
}

void castle_ball(World& world, uint16_t slot) {
  EngineGlobals& g = world.g;
  Entity& e = thing(g, slot);
  const bool trace = castle_pin_trace();
  const std::string head = "[pin] t=" + std::to_string(trace_tick()) + " token slot " + std::to_string(slot);
  if (trace) {
    char flags[24];
    std::snprintf(flags, sizeof flags, "%#x", e.flags);
    platform::trace_line(head + " tick: life=" + std::to_string(e.act_life) + " flags=" +
                         (e.flags == 0 ? std::string("0x0") : std::string(flags)) + " own=" + std::to_string(e.id24));
  }
  e.f26 = wrapping_add(e.f26, int16_t{1});
  // A token that runs out of life hides without mailing anyone.
  if (count_down(e)) {
    e.flags |= kEntHidden;
    return;
  }
  const bool vn1_rules = g.verbs[Verb::MovementVerb] == 0;
  // Frames stop at frames89, except under the second game's rules without the cap, where they run
  // on to 255.
  if (fix_on(Fix::UPGRADE_TOKEN_ANIM)) {
    if (!vn1_rules && !fix_on(Fix::VN2_FRAME_CAP)) {
      if (e.frame88 < 255) ++e.frame88;
    } else if (e.frame88 < e.frames89) {
      ++e.frame88;
    }
  }
  // The contact test below runs once, on the first live tick. Both of its outcomes hide the token.
  if (e.flags & 2u) return;
  e.flags |= 2u;
  const uint16_t owner = e.id24;

  // The lowest visible castle slot with the tag wins. The first game's rules also require f26
  // above 0.
  auto first_castle_of = [&](uint16_t tag, bool levelled) -> std::optional<uint16_t> {
    for (size_t s = 1; s < g.ent.size(); ++s) {
      const Entity& c = g.ent[s];
      if (c.class64 == kClassWizard && c.model65 == 2 && (c.flags & kEntHidden) == 0 && c.id24 == tag &&
          (!levelled || c.f26 > 0))
        return static_cast<uint16_t>(s);
    }
    return std::nullopt;
  };
  std::optional<uint16_t> castle;
  if (vn1_rules) {
    castle = first_castle_of(owner, true);
  } else if (fix_on(Fix::VN2_TOKEN_CASTLE_REGISTER)) {
    castle = m25_castle_owner(world, owner);
  } else {
    // An owner that is not a human tag is used as a slot number, and the castle is looked up by
    // that thing's own owner.
    const bool seat_tag = std::find(g.human_tag.begin(), g.human_tag.end(), owner) != g.human_tag.end();
    castle = first_castle_of(seat_tag ? owner : thing(g, owner).id24, false);
  }

  if (castle && things_boxes_overlap(world, slot, *castle)) {
    if (trace) platform::trace_line(head + ": HIT castle " + std::to_string(*castle));
    MailSlot& mail = thing(g, *castle).mail5;
    // The mail slot is overwritten, not added to, so two hits before it is read count as one.
    mail.amt = 10;
    mail.src = owner;
    thing(g, slot).flags |= kEntHidden;
    return;
  }
  if (trace) {
    platform::trace_line(head + ": MISS own=" + std::to_string(owner) +
                         " castle=" + (castle ? "Some(" + std::to_string(*castle) + ")" : std::string("None")));
  }
  // On a miss the second game queues a record for the owner. The first game instead resets f26 on
  // the first visible model 16 spell whose f144 is the owner.
  if (!vn1_rules) {
    g.vn2_castle_lock_mail.push_back({owner, 0, 0});
  } else {
    for (size_t s = 1; s < g.ent.size(); ++s) {
      Entity& token = g.ent[s];
      if (token.class64 == kClassVn1Spell && token.model65 == 16 && (token.flags & kEntHidden) == 0 &&
          token.f144 == owner) {
        token.f26 = 0;
        break;
      }
    }
  }
  thing(g, slot).flags |= kEntHidden;
}

void house_site(World& world, uint16_t slot, const TickContext* context) {
  Entity& e = thing(world.g, slot);
  const Footprint f = footprint_of(world, e, e.f71);
  // Tested before the countdown, so a life already at 0 or below goes to state 53 and builds
  // nothing more.
  if (house_collapse_switch(context) && e.act_life <= 0 && e.model65 == 45) {
    e.f70 = 53;
    return;
  }
  e.act_life = wrapping_sub(e.act_life, 1);
  const int32_t n = e.act_life;
  // The finishing tick, reached with a life of 1 on entry. act_life stops being a countdown and
  // takes the house's life from f44, and the state becomes 52. z is read before the two smoothing
  // passes, so they do not affect it.
  if (n == 0) {
    retile_rect(world, static_cast<uint8_t>(f.cx - f.w / 2), static_cast<uint8_t>(f.cy - f.h / 2),
                static_cast<uint8_t>(f.cx + f.w / 2), static_cast<uint8_t>(f.cy + f.h / 2));
    Entity& h = thing(world.g, slot);
    h.act_life = h.f44;
    h.flags |= 1u;
    h.f70 = 52;
    h.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, h.x, h.y));
    smooth_rect_band(world, f.cx, f.cy, f.h / 2, f.w / 2, 2);
    smooth_rect_band(world, f.cx, f.cy, f.h / 2, f.w / 2, 5);
    return;
  }
  // Heights are stamped each tick with the steps left. Painting is done on multiples of 5 and on
  // the last step: from 12 that is at 10, 5 and 1.
  stamp_castle_shape_heights(world, e.f71, f.cx, f.cy, e.z / 32, n, false, building_patch_input(context) != 0);
  if (n == 1 || n % 5 == 0) paint_castle_shape(world, e.f71, f.cx, f.cy);
}

}  // namespace

// The state decides, not the model, so a feature changes behaviour when f70 is rewritten. A state
// without a case is hidden at once; that includes 52 and 53, which the house site sets, and 18, in
// which the effect left by rising ground starts.
void tick_feature_thing(World& world, uint16_t slot, const TickContext* context) {
  switch (thing(world.g, slot).f70) {
    case 9: rising_ground(world, slot, context); return;
    case 10: pit(world, slot); return;
    case 11: flame(world, slot, context); return;
    case 15: fire_spreader(world, slot); return;
    case 27:
    case 28:
    case 29: wall_line(world, slot); return;
    case 32: ground_line(world, slot); return;
    case 34: fire_trail(world, slot); return;
    case 43: site_leveler(world, slot, context); return;
    case 44: castle_painter(world, slot, context); return;
    case 45: castle_ball(world, slot); return;
    case 51: house_site(world, slot, context); return;
    case 55: wandering_quake(world, slot, context); return;
    default: hide(world, slot); return;
  }
}

}  // namespace ruv::sim
