/*
 * Turns a tier's run-length shape stream into cells and applies those cells to the terrain.
 * castle_shape_row picks the table row, castle_shape_byte serves single stream bytes and
 * castle_shape_cells walks them; painting, height stamping and crushing then consume the resulting
 * list. Painting passes the castle centre down so that building patches apply, while stamping and
 * crushing walk the plain blob. The mana drop works on entities instead, and its random draws
 * advance state kept in the castle and in each ball, so their order is part of the result.
 */
#include "sim/engine/castle_shapes.hpp"

#include <algorithm>
#include <limits>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/seats.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

// The row is the high byte and the column the low one, so column 3, row 2 is index 515.
constexpr uint16_t shape_cell(uint8_t column, uint8_t row) { return static_cast<uint16_t>((row << 8) | column); }

// Marks the cell and its left, upper-left and upper neighbours pending (unless locked) and re-tiles
// the one cell.
void retile_unlocked_corner(World& world, uint8_t column, uint8_t row) {
  TerrainPlanes& t = world.g.t;
  // The byte casts wrap column 0 to 255 and row 0 to 255, so a corner block at the map's edge
  // takes its neighbours from the opposite side.
  for (const auto& [c, r] : {std::pair<uint8_t, uint8_t>{column, row},
                             {static_cast<uint8_t>(column - 1), row},
                             {static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1)},
                             {column, static_cast<uint8_t>(row - 1)}}) {
    const uint16_t k = shape_cell(c, r);
    if ((t.angle[k] & kAngleLocked) == 0) t.type[k] = kTilePending;
  }
  autotile_rect(world, column, row, column, row);
}

}  // namespace

const CastleShapeRow& castle_shape_row(const World& world, uint32_t tier) {
  const auto& rows = world.g.assets.castle_shapes;
  RUV_ASSERT(!rows.empty());  // the installer refuses an empty shape table
  return rows[tier % rows.size()];
}

std::optional<uint8_t> castle_shape_byte(const World& world, uint64_t index, std::optional<CastleCentre> patch_centre) {
  if (patch_centre) {
    const uint64_t tick = trace_tick();
    // Patches are tried in list order and the first one holding this index wins. This runs before
    // the blob size test, so a patch can supply a byte beyond the blob's end.
    for (const BuildingPatch& patch : build_dat_damage()) {
      if (patch.column != patch_centre->column || patch.row != patch_centre->row) continue;
      if (tick < patch.first_tick || tick > patch.last_tick) continue;
      for (const auto& [at, byte] : patch.bytes)
        if (at == index) return byte;
    }
  }
  const auto& blob = world.g.assets.shape_blob;
  if (index >= blob.size()) return std::nullopt;
  return blob[static_cast<size_t>(index)];
}

std::vector<ShapeCell> castle_shape_cells(const World& world, uint32_t tier, uint8_t x0, uint8_t y0,
                                          std::optional<CastleCentre> patch_centre) {
  const CastleShapeRow& shape = castle_shape_row(world, tier);
  std::vector<ShapeCell> cells;
  uint64_t pos = shape.offset;
  uint32_t read = 0;
  for (uint32_t row = 0; row < shape.height; ++row) {
    uint32_t column = 0;
    // On a first row, bytes 0xFE, 2, 17, 18, 0 skip two columns, give codes 17 and 18 at columns 2
    // and 3 with bytes_read 3 and 4, and end the row. The shape's width does not bound a run; a
    // zero count alone moves on to the next row.
    for (;;) {
      const std::optional<uint8_t> count = castle_shape_byte(world, pos, patch_centre);
      if (!count) return cells;  // a patched count ran the walk off the blob
      ++pos;
      ++read;
      const auto n = static_cast<int8_t>(*count);
      if (n == 0) break;
      if (n < 0) {
        column += static_cast<uint32_t>(-int32_t{n});
        continue;
      }
      for (int8_t i = 0; i < n; ++i) {
        const std::optional<uint8_t> code = castle_shape_byte(world, pos, patch_centre);
        if (!code) return cells;
        ++pos;
        ++read;
        cells.push_back({static_cast<uint8_t>(x0 + column), static_cast<uint8_t>(y0 + row), *code, read});
        ++column;
      }
    }
  }
  return cells;
}

std::optional<CastlePaintCall> castle_paint_call(uint8_t column, uint8_t row, uint8_t code) {
  const uint16_t cell = shape_cell(column, row);
  // Dropping 0, 7 and 14 here keeps m at 1 or more below, so m - 1 cannot wrap to 255. Code 10
  // gives m = 3 and the call a = 3, b = 7, code = 2.
  if (code == 0 || code == 7 || code == 14) return std::nullopt;
  if (code < 16) {
    const auto m = static_cast<uint8_t>(code % 7);
    return CastlePaintCall{cell, m, 7, static_cast<uint8_t>(m - 1)};
  }
  if (code < 48) return CastlePaintCall{cell, 0, code, static_cast<uint8_t>(code / 16 + 7)};
  if (code < 64) {
    const uint8_t u = code & 15;
    const auto v = static_cast<uint8_t>(u / 3 + 10);
    return CastlePaintCall{cell, static_cast<uint8_t>(u % 3), v, v};
  }
  return CastlePaintCall{cell, 0, code, static_cast<uint8_t>(code / 16 + 11)};
}

std::vector<CastlePaintCall> castle_paint_calls(const World& world, uint32_t tier, uint8_t column, uint8_t row) {
  const CastleShapeRow& shape = castle_shape_row(world, tier);
  // An even width puts one more cell before the centre than after it: at column 10, width 5 covers
  // columns 8 to 12 and width 4 covers 8 to 11.
  const auto x0 = static_cast<uint8_t>(column - shape.width / 2);
  const auto y0 = static_cast<uint8_t>(row - shape.height / 2);
  std::vector<CastlePaintCall> calls;
  for (const ShapeCell& c : castle_shape_cells(world, tier, x0, y0, CastleCentre{column, row}))
    if (auto call = castle_paint_call(c.column, c.row, c.code)) calls.push_back(*call);
  return calls;
}

void paint_castle_shape(World& world, uint32_t tier, uint8_t column, uint8_t row) {
  for (const CastlePaintCall& call : castle_paint_calls(world, tier, column, row))
    paint_cell_by_code(world, call.a, call.b, call.cell, call.code);
}

std::optional<int32_t> castle_stamp_target(uint8_t code, int32_t d) {
  if (code < 7) return std::nullopt;
  if (code < 15) return d;
  // Code 15 passes both tests above and is treated like the codes from 16 up, with lo = 15 and
  // target d + 56. Code 18 has lo = 2 and gives d + 4.
  const int32_t lo = code & 15;
  if (code >= 48 && code < 64) {
    switch (lo % 3) {
      case 1: return d + 12;
      case 2: return d + 16;
      default: return std::nullopt;
    }
  }
  if (lo == 0) return std::nullopt;
  return d + 4 * lo - 4;
}

void stamp_castle_shape_heights(World& world, uint32_t tier, uint8_t column, uint8_t row, int32_t d, int32_t e,
                                bool direct, bool clamp) {
  RUV_ASSERT(e != 0);
  const CastleShapeRow& shape = castle_shape_row(world, tier);
  const auto x0 = static_cast<uint8_t>(column - shape.width / 2);
  const auto y0 = static_cast<uint8_t>(row - shape.height / 2);
  TerrainPlanes& t = world.g.t;
  for (const ShapeCell& c : castle_shape_cells(world, tier, x0, y0, std::nullopt)) {
    std::optional<int32_t> target = castle_stamp_target(c.code, d);
    if (!target) continue;
    if (clamp) target = std::clamp(*target, int32_t{0}, int32_t{255});
    const uint16_t k = shape_cell(c.column, c.row);
    if (direct) {
      t.height[k] = static_cast<uint8_t>(*target);
    } else {
      const int32_t h = t.height[k];
      // The division drops the fraction, so a gradual stamp slows and can halt short of its
      // target: from 100 toward 110 with e = 4 the heights go 102, 104, 105, 106, 107 and stay
      // there.
      const int64_t step = (int64_t{*target} - h) / e;
      t.height[k] = static_cast<uint8_t>(static_cast<uint64_t>(h + step));
    }
    uint8_t& angle = t.angle[k];
    // A cell that already has a class keeps its angle and tiles, though its height has been
    // changed by now.
    if ((angle & kAngleClass) != 0) continue;
    angle = direct ? static_cast<uint8_t>(angle | 1u) : static_cast<uint8_t>((angle & 0xF0u) | 1u);
    retile_unlocked_corner(world, c.column, c.row);
  }
}

void crush_castle_footprint(World& world, uint16_t painter, uint32_t tiers, uint8_t column, uint8_t row) {
  // This is a copy, so the owner, flags and count used below stay as they were on entry even if
  // the painter's own entry changes during the crush.
  const Entity p = thing(world.g, painter);
  if (p.flags & 0x10000u) {
    for (uint32_t tier = 1; tier <= tiers; ++tier) {
      const CastleShapeRow& shape = castle_shape_row(world, tier);
      const auto x0 = static_cast<uint8_t>(column - shape.width / 2);
      const auto y0 = static_cast<uint8_t>(row - shape.height / 2);
      for (const ShapeCell& c : castle_shape_cells(world, tier, x0, y0, std::nullopt)) {
        for (uint16_t slot = world.g.map_entity[shape_cell(c.column, c.row)]; slot != 0;) {
          Entity& e = thing(world.g, slot);
          const uint16_t next = e.next20;
          if (e.id24 != p.id24 && (e.flags & kEntHidden) == 0) {
            if (e.class64 == kClassCreature && e.model65 != 6 && e.model65 != 8 && e.model65 != 16) {
              e.act_life = -1;
              e.f38 = e.f40 = p.id24;
              set_small_pair_map(world.g.stats.pending_kills, slot, p.id24);
            } else if (e.class64 == kClassScenery) {
              e.flags |= kEntHidden;
            }
          }
          slot = next;
        }
      }
    }
  }
  // The paint step does not depend on the flag above. Counts 0, 1, 7 and 14 all paint, since 0 % 7
  // is 0 as well.
  if (tiers != 0 && (p.f26 == 1 || p.f26 % 7 == 0))
    for (uint32_t tier = 1; tier <= tiers; ++tier) paint_castle_shape(world, tier, column, row);
}

void drop_castle_mana(World& world, uint16_t castle) {
  EngineGlobals& g = world.g;
  Entity& c = thing(g, castle);
  const int64_t banked = owner_banked_houses(world, c.id24);
  const int64_t total = std::clamp<int64_t>(int64_t{c.f140} + banked, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max());
  int32_t excess = c.f140;
  // A castle at level 0 gives up its whole store; at other levels what exceeds f136 can fall.
  if (c.f26 != 0) excess = c.f136 < total ? wrapping_sub(c.f140, c.f136) : 0;
  if (excess <= 0) return;
  if (g.free.empty()) {
    g.vn2_recycle.clear();
    return;
  }
  // An excess of 5503 makes 5 balls of 1100 and leaves 3 of it with the castle; 50000 is held to
  // 32 balls of 1562. Fewer free slots mean fewer, larger balls.
  int32_t n = excess < 1000 ? 1 : std::min(excess / 1000, int32_t{32});
  n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(n), g.free.size()));
  int32_t share = excess / n;
  const uint16_t x = c.x, y = c.y;
  const int16_t z = c.z;
  const int32_t ground = terrain_height_at(g.t.height, x, y);
  for (int32_t attempt = 0; attempt < n; ++attempt) {
    const std::optional<uint16_t> made = spawn_mana_ball(world, x, y, z);
    if (!made) continue;
    Entity& ball = thing(g, *made);
    ball.f140 = share;
    ball.f144 = thing(g, castle).id24;
    const uint32_t r = step_thing_rand(g, *made);
    ball.f126 = static_cast<int16_t>(r % 48 + 16);
    ball.dest_x = ball.dest_y = 0;
    const auto above = static_cast<int16_t>(static_cast<uint16_t>(z - ground));
    ball.f46 = static_cast<int16_t>((1024 - int32_t{above}) / 8);
    // The castle's generator is stepped twice per ball, distance first and angle second; swapping
    // the two would land the balls elsewhere. The distance is 3840 to 8959, which is 15 to just
    // under 35 cells of 256 units.
    const uint32_t r1 = step_thing_rand32(g, castle);
    const uint32_t r2 = step_thing_rand32(g, castle);
    const auto distance = static_cast<int64_t>(r1 % 5120 + 3840);
    const uint32_t angle = r2 & 2047u;
    move_thing(world, *made, static_cast<uint16_t>(x + ((distance * SIN_TABLE[angle]) >> 16)),
               static_cast<uint16_t>(y - ((distance * COS_TABLE[angle]) >> 16)), z);
    Entity& cc = thing(g, castle);
    cc.f140 = wrapping_sub(cc.f140, ball.f140);
    excess = wrapping_sub(excess, ball.f140);
    share = std::min(share, excess);
    if (excess <= 0) break;
  }
  const uint16_t owner = thing(g, castle).id24;
  for (int k = 0; k < 4; ++k) {
    const std::optional<uint16_t> marker = spawn_effect_kind54(world, x, y, static_cast<uint16_t>(z), owner);
    if (!marker) continue;
    const uint32_t angle = step_thing_rand32(g, castle) & 2047u;
    move_thing(world, *marker, static_cast<uint16_t>(x + ((int64_t{6400} * SIN_TABLE[angle]) >> 16)),
               static_cast<uint16_t>(y - ((int64_t{6400} * COS_TABLE[angle]) >> 16)), z);
  }
}

uint32_t owner_banked_houses(const World& world, uint16_t owner) {
  const EngineGlobals& g = world.g;
  // With the fix off the owner is ignored and seat 0's tally answers for everyone.
  if (!fix_on(Fix::VN1_OWNER_HOUSE_TALLY)) {
    RUV_ASSERT(!g.banked_houses.empty());
    return g.banked_houses[0];
  }
  const std::optional<uint8_t> wizard = wizard_number_of_thing(world, owner);
  if (!wizard) return 0;
  // Human seats are searched first, so a wizard in a seat gets that seat's tally and never reaches
  // the rival table, which is indexed by wizard number.
  for (size_t seat = 0; seat < g.human_seat.size(); ++seat) {
    if (g.human_seat[seat] == *wizard) {
      RUV_ASSERT(seat < g.banked_houses.size());
      return g.banked_houses[seat];
    }
  }
  RUV_ASSERT(*wizard < g.rival_banked_houses.size());
  return g.rival_banked_houses[*wizard];
}

uint8_t thing_home_owner(const World& world, uint64_t slot) {
  const Entity* e = find_thing(world.g, slot);
  if (!e) return 0;
  if (e->class64 == kClassCreature) return e->model65 == 22 ? 0 : static_cast<uint8_t>(e->f46);
  if (e->class64 != kClassEffect) return 0;
  switch (e->model65) {
    case 79: return e->f69;
    case 45:
    case 78: return static_cast<uint8_t>(e->f46);
    case 76:
    // With the fix off these two models report no home.
    case 77: return fix_on(Fix::ORB_BREATHE_HOME) ? static_cast<uint8_t>(e->f46) : 0;
    default: return 0;
  }
}

}  // namespace ruv::sim
