/*
 * Runs a castle through standing, growing a tier, and losing one when its life is spent.
 * tick_castle picks the branch from f70 (4 standing, 5 growing, 6 knocked down); f59 is the step
 * inside growing, and f50 counts a short pause before a repaint. The tier in f26 selects the shape
 * row, base life and mana capacity, so a tier change resets the box, the statistics and the pieces
 * together. Mana above the capacity leaves as balls, and the owner's balls that overlap the castle
 * are taken in. Tier changes are queued in vn2_ladder_sync and vn2_spare_list for the pass that
 * re-prices CASTLE tokens.
 */
#include "sim/vn2/castle.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/terrain_paint.hpp"
#include "sim/vn2/tokens.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

// The 0 for tier 0 matters: set_castle_tier_stats then works out a life of 0 and leaves both life
// fields alone.
constexpr std::array<uint32_t, 8> kCastleLifeBase{0, 20000, 40000, 40000, 60000, 60000, 80000, 80000};
constexpr std::array<int32_t, 8> kVn2CastleCapacity{5000, 8500, 18000, 38800, 78600, 158200, 317400, 300000000};
// Indexed by wizard number: 2 and 4 trade places, as do 6 and 7, and the rest keep their number.
constexpr std::array<uint8_t, 8> kWizardColour{0, 1, 4, 3, 2, 5, 7, 6};

// Keeps an f26 outside 0 to 7 from indexing past the tier tables.
int32_t castle_clamp_tier(int32_t tier) { return std::clamp(tier, 0, 7); }

int16_t castle_ground(const World& world, const Entity& e) {
  return narrow_i16(terrain_height_at(world.g.t.height, e.x, e.y));
}

// Half extents of a shape row's box into f80, f82.
bool castle_set_box(World& world, uint16_t slot, int64_t row) {
  const auto r = vn2_shape_row(world, row);
  if (!r) return false;
  Entity& e = thing(world.g, slot);
  // A map cell is 256 units, so width * 128 is half the width, and 640 adds a margin of two and a
  // half cells. A shape 4 cells wide gives 1152.
  e.f80 = narrow_u16(r->width * 128 + 640);
  e.f82 = narrow_u16(r->height * 128 + 640);
  return true;
}

std::optional<uint8_t> castle_seat_of(const World& world, uint16_t owner) { return vn2_seat_of_id(world, owner); }

// Wizard number by the seat list, then the eight wizard player ids.
std::optional<uint8_t> castle_wizard_of(const World& world, uint16_t owner) {
  // The seat answer is final: a seat number beyond human_seat gives none without trying the rival
  // ids.
  if (const auto seat = castle_seat_of(world, owner)) {
    if (*seat < world.g.human_seat.size()) return world.g.human_seat[*seat];
    return std::nullopt;
  }
  // Empty entries hold 0 and are skipped, so an owner id of 0 matches nobody.
  for (uint8_t k = 0; k < 8; ++k)
    if (world.g.rival_ents[k] != 0 && world.g.rival_ents[k] == owner) return k;
  return std::nullopt;
}

// The next tier of a growth: tier + 1 capped at 7; a tier of 0x7FFF or more (as 16 bits) gives 1.
int32_t castle_next_tier(int16_t tier) {
  // Negative tiers land here too: -1 reads as 0xFFFF and gives 1, where a plain tier + 1 would
  // give 0.
  if (static_cast<uint16_t>(tier) >= 0x7FFF) return 1;
  return std::min(tier + 1, 7);
}

bool castle_live(const Entity& e) { return e.act_life >= 0 && (e.flags & kEntHidden) == 0; }

// The narrowing to 16 bits makes the distance wrap with the map: 65530 and 10 differ by 65520,
// which becomes -16, so the gap is 16.
int32_t castle_gap(uint16_t a, uint16_t b) { return std::abs(int32_t{narrow_i16(int32_t{a} - b)}); }

// Bit 0x80 locks a cell on every map; bit 0x08 counts only where the map has a ceiling.
bool castle_cell_locked(const World& world, uint8_t x, uint8_t y) {
  const uint8_t a = world.g.t.angle[static_cast<size_t>(y) << 8 | x];
  if ((a & 0x80) != 0) return true;
  return !world.g.t.ceiling.empty() && (a & 0x08) != 0;
}

}  // namespace

// ---- Shapes ----

std::optional<Vn2ShapeRow> vn2_shape_row(const World& world, int64_t row) {
  // A row is answered only if its whole cell block, two bytes a cell, lies inside the blob. That
  // is what lets vn2_shape_pair read without further checks while i is below the width and j below
  // the height.
  const auto& rows = world.g.assets.castle_shapes;
  if (row < 0 || static_cast<uint64_t>(row) >= rows.size()) return std::nullopt;
  const CastleShapeRow& r = rows[static_cast<size_t>(row)];
  const uint64_t end = uint64_t{r.offset} + 2ull * r.width * r.height;
  if (end > world.g.assets.shape_blob.size()) return std::nullopt;
  return Vn2ShapeRow{r.offset, r.width, r.height};
}

// Cells are stored row by row. The first byte is the cell's type and the second its height, and
// 255 in both marks a cell outside the shape.
std::pair<uint8_t, uint8_t> vn2_shape_pair(const World& world, const Vn2ShapeRow& row, uint32_t i, uint32_t j) {
  const size_t at = row.offset + 2u * (size_t{j} * row.width + i);
  const auto& blob = world.g.assets.shape_blob;
  RUV_ASSERT(at + 1 < blob.size());
  return {blob[at], blob[at + 1]};
}

uint16_t castle_colour_offset(const World& world, uint16_t owner) {
  if (const auto seat = castle_seat_of(world, owner)) {
    // With fewer than two seats, a seat's castle keeps the base colour.
    if (world.g.human_seat.size() < 2 || *seat >= world.g.human_seat.size()) return 0;
    const uint8_t k = world.g.human_seat[*seat];
    return k < 8 ? kWizardColour[k] : k;
  }
  for (uint8_t k = 0; k < 8; ++k)
    if (world.g.rival_ents[k] != 0 && world.g.rival_ents[k] == owner) return kWizardColour[k];
  return 0;
}

// ---- Tier statistics ----

void set_castle_tier_stats(World& world, uint16_t castle) {
  Entity& c = thing(world.g, castle);
  const auto t = static_cast<size_t>(castle_clamp_tier(c.f26));
  // An owner missing from rival_ents uses the life scale of entry 0.
  uint8_t k = 0;
  for (uint8_t i = 0; i < 8; ++i)
    if (world.g.rival_ents[i] != 0 && world.g.rival_ents[i] == c.id24) {
      k = i;
      break;
    }
  const uint64_t factor = world.g.vn2_life_scale[k];
  // 256 stands for one in both factor and ladder. With a factor of 256 and a register value of 1,
  // the ladder is 512 and tier 1 gets 40000 life instead of 20000.
  uint64_t ladder = 256;
  if (c.f26 > 0) {
    if (const CastleLadderRegister* row = find_ladder_row(world, c.id24); row != nullptr && t >= 1)
      ladder = (uint64_t{row->value[t - 1]} + 1) * 256;
  }
  const auto life = static_cast<uint32_t>((((factor * ladder) >> 8) * kCastleLifeBase[t]) >> 8);
  if (life != 0) {
    c.max_life = life;
    // Damage past zero carries over into the new life, but takes at most half of it. With a life
    // of 20000, -3000 leaves 17000 and -15000 leaves 10000.
    if (c.act_life < 0) {
      const int64_t cut = std::min<int64_t>(life / 2, -int64_t{c.act_life});
      c.act_life = static_cast<int32_t>(int64_t{life} - cut);
    } else {
      c.act_life = static_cast<int32_t>(life);
    }
  }
  c.f136 = kVn2CastleCapacity[t];
  // The two lists are read by the same index, so they must be pushed together. The 0 says that no
  // castle id is supplied.
  world.g.vn2_ladder_sync.push_back(castle);
  world.g.vn2_spare_list.push_back(0);
}

// ---- Growth and site checks ----

bool castle_can_grow(World& world, uint16_t castle) {
  // This changes the castle while testing: the box takes the next tier's size and returns to the
  // current one at the end, but f78 and f84 stay at 0 and 0x0100. castle_grow sets them again
  // after a successful test.
  Entity& c = thing(world.g, castle);
  const int32_t t = castle_clamp_tier(c.f26);
  const int32_t next = castle_next_tier(c.f26);
  const auto row_next = vn2_shape_row(world, next);
  if (row_next) {
    castle_set_box(world, castle, next);
    c.f78 = 0;
    c.f84 = 0x0100;
  }
  const auto row_t = vn2_shape_row(world, t);
  if (!row_t) return true;
  bool result = true;
  if (row_next) {
    const int32_t hx = (row_next->width * 128 + 640) & 0x7F80;
    const int32_t hy = (row_next->height * 128 + 640) & 0x7F80;
    for (const size_t i : live_slots(world)) {
      if (i == castle) continue;
      const Entity& o = world.g.ent[i];
      if (o.class64 != kClassWizard || o.model65 != 2 || !castle_live(o)) continue;
      // The comparison is strict, so boxes that just touch do not block the growth.
      if (castle_gap(o.x, c.x) < o.f80 + hx && castle_gap(o.y, c.y) < o.f82 + hy) {
        result = false;
        break;
      }
    }
    if (result) {
      // Half sizes in cells of the current and the larger box. Going from a width of 4 to 8, cw is
      // 2304 >> 9 = 4 and nw is 1664 >> 8 = 6, so dw is 2.
      const int32_t cw = (row_t->width * 256 + 1280) >> 9, ch = (row_t->height * 256 + 1280) >> 9;
      const int32_t nw = hx >> 8, nh = hy >> 8;
      const int32_t dw = std::max(nw - cw, 0), dh = std::max(nh - ch, 0);
      if (dh != 0) {
        const bool cave = !world.g.t.ceiling.empty();
        const int32_t x0 = ((c.x + 128) >> 8) - nw, y0 = ((c.y + 128) >> 8) - nh;
        const int32_t rows = std::max(dh, 1);
        auto bad = [&](int32_t x, int32_t y) { return castle_cell_locked(world, narrow_u8(x), narrow_u8(y)); };
        // Tests the dh rows at the low and the high y edge of the larger box, each 2 * nw cells
        // wide. Cell numbers are narrowed to a byte, so a box across the map edge continues on the
        // other side.
        if (cave || nw != 0) {
          for (int32_t j = 0; j < rows && result; ++j)
            for (int32_t i = 0; i < 2 * nw && result; ++i)
              if (bad(x0 + i, y0 + j) || bad(x0 + i, y0 + 2 * nh - dh + j)) result = false;
        }
        if (cave || nw > cw) {
          for (int32_t j = 0; j < rows && result; ++j) {
            const int32_t second = j == 0 ? x0 + nw - dw : x0;
            for (int32_t i = 0; i < dw && result; ++i)
              if (bad(x0 + i, y0 + dh + j) || bad(second + i, y0 + dh + j)) result = false;
          }
        }
      }
    }
  }
  castle_set_box(world, castle, t);
  Entity& after = thing(world.g, castle);
  after.f78 = 0;
  after.f84 = 0x0100;
  return result;
}

// A site fails within 2560 units, or ten cells, of the box of a live castle or a live effect of
// model 45, and here an exact touch counts as too near. Dying or hidden ones do not block.
bool castle_site_clear(const World& world, uint16_t x, uint16_t y) {
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const Entity& o = world.g.ent[i];
    const bool castle = o.class64 == kClassWizard && o.model65 == 2;
    const bool pad = o.class64 == kClassEffect && o.model65 == 45;
    if (!(castle || pad) || !castle_live(o)) continue;
    if (castle_gap(o.x, x) <= o.f80 + 2560 && castle_gap(o.y, y) <= o.f82 + 2560) return false;
  }
  const bool cave = !world.g.t.ceiling.empty();
  // The tested ground is the 8 by 8 block of cells on the low side of the point, from one to eight
  // cells below it on both axes.
  for (int32_t j = 1; j <= 8; ++j)
    for (int32_t i = 1; i <= 8; ++i) {
      const uint8_t a = world.g.t.angle[size_t{narrow_u8((y >> 8) - j)} << 8 | narrow_u8((x >> 8) - i)];
      if ((a & 0x80) != 0 || (cave && (a & 0x08) != 0)) return false;
    }
  return true;
}

// ---- Mana ejection ----

void eject_castle_mana(World& world, uint16_t castle) {
  const Entity& c0 = thing(world.g, castle);
  // A castle at tier 0 gives up its whole store; at other tiers only the part above the capacity
  // goes.
  int64_t excess = c0.f26 == 0 ? int64_t{c0.f140} : int64_t{c0.f140} - c0.f136;
  if (excess <= 0) return;
  const uint16_t first_owner = c0.id24;
  int64_t count = 0;
  // With no free slot, the lists are rebuilt around the pinned ids and at most 8 balls are made
  // from what that frees.
  if (world.g.free.empty()) {
    if (!fix_on(Fix::CASTLE_EJECT_GC)) return;
    const std::vector<uint16_t> keep = world.g.vn2_pinned;
    rebuild_free_lists(world, keep);
    world.g.vn2_recycle.clear();
    count = std::min<int64_t>(8, static_cast<int64_t>(world.g.free.size()));
    if (count == 0) return;
  } else {
    // One ball per full 1000, up to 32 and never more than the free slots. An excess of 5003 makes
    // 5 balls of 1000, and the last 3 stay in the castle for a later call.
    count = excess < 1000 ? 1 : std::min<int64_t>(excess / 1000, 32);
    count = std::min<int64_t>(count, static_cast<int64_t>(world.g.free.size()));
  }
  int64_t share = excess / count;
  const Entity& c1 = thing(world.g, castle);
  const int32_t ground = terrain_height_at(world.g.t.height, c1.x, c1.y);
  // The start lift shrinks as the castle stands higher above the ground: 128 at ground level, 103
  // at 200 units up.
  const int16_t lift = narrow_i16((1024 - (int32_t{c1.z} - ground)) / 8);
  for (int64_t i = 0; i < count && excess > 0; ++i) {
    const Entity& c = thing(world.g, castle);
    const auto ball = spawn_mana_ball(world, c.x, c.y, c.z);
    if (!ball) break;
    Entity& b = thing(world.g, *ball);
    b.f140 = static_cast<int32_t>(share);
    b.f144 = fix_on(Fix::VN2_EJECT_OWNER_LIVE_READ) ? thing(world.g, castle).id24 : first_owner;
    b.f126 = static_cast<int16_t>(step_thing_rand(world.g, *ball) % 48 + 16);
    b.dest_x = 0;
    b.dest_y = 0;
    b.f46 = lift;
    // The castle's generator is drawn twice, distance first and angle second; swapping the draws
    // would change where balls land. The distance runs from 3840 to 8959 units, about 15 to 35
    // cells.
    const uint32_t r1 = step_thing_rand(world.g, castle);
    const uint32_t r2 = step_thing_rand(world.g, castle);
    const int64_t r = r1 % 5120 + 3840;
    const uint32_t a = r2 & 2047;
    const Entity& c2 = thing(world.g, castle);
    move_thing(world, *ball, narrow_u16(c2.x + ((r * SIN_TABLE[a]) >> 16)), narrow_u16(c2.y - ((r * COS_TABLE[a]) >> 16)),
               c2.z);
    Entity& c3 = thing(world.g, castle);
    c3.f140 = wrapping_sub(c3.f140, static_cast<int32_t>(share));
    excess -= share;
    share = std::min(share, excess);
  }
}

// ---- Downgrade ----

void castle_hit_downgrade(World& world, uint16_t castle, bool patched) {
  EngineGlobals& g = world.g;
  if (thing(g, castle).f26 > 0) {
    Entity& c = thing(g, castle);
    // The capacity is lowered by a tenth just for this ejection, then restored. A tier 2 castle
    // holding 17000 is cut from 18000 to 16200 and throws out 800. The unpatched form multiplies
    // first, which wraps in 32 bits at the tier 7 capacity.
    const int32_t cut = patched ? c.f136 / 10 : wrapping_mul(c.f136, int32_t{10}) / 100;
    c.f136 = wrapping_sub(c.f136, cut);
    eject_castle_mana(world, castle);
    Entity& c2 = thing(g, castle);
    c2.f136 = wrapping_add(c2.f136, cut);
    request_sound_at_thing(world, 30, castle);
    const Entity& c3 = thing(g, castle);
    if (fix_on(Fix::CASTLE_SCRATCH_ARG)) {
      Entity& s = g.ent[0];
      s.x = c3.dest_x;
      s.y = c3.dest_y;
      s.z = c3.site_z;
      s.f71 = narrow_u8(c3.f26);
      s.model65 = 0;
      s.f26 = 0;
    }
    g.terrain_dirty = 1;
    if (const auto row = vn2_shape_row(world, std::clamp<int32_t>(c3.f26, 1, 7))) {
      const uint8_t cx0 = narrow_u8(((c3.x + 128) >> 8) - row->width / 2);
      const uint8_t cy0 = narrow_u8(((c3.y + 128) >> 8) - row->height / 2);
      for (uint32_t j = 0; j < row->height; ++j)
        for (uint32_t i = 0; i < row->width; ++i) {
          const auto [type, hb] = vn2_shape_pair(world, *row, i, j);
          if (type == 255 && hb == 255) continue;
          const uint8_t x = narrow_u8(cx0 + i), y = narrow_u8(cy0 + j);
          const size_t idx = size_t{y} << 8 | x;
          // Keeping only 0x70 clears both lock bits, so the ruined cell no longer fails
          // castle_cell_locked.
          g.t.angle[idx] = static_cast<uint8_t>((g.t.angle[idx] & 0x70) | 1);
          // The four tiles that meet at this corner all take type 1.
          for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{-1, 0}, std::pair{-1, -1}, std::pair{0, -1}})
            g.t.type[size_t{narrow_u8(y + dy)} << 8 | narrow_u8(x + dx)] = 1;
          paint_terrain_kernel(world, x, y, 1, 1);
          if (hb == 255) continue;
          uint8_t& h = g.t.height[idx];
          // The castle's height is taken back off the ground, stopping at 0. In 29 of 50 draws 0
          // to 19 is left as rubble: ground 100 under a piece of 40 becomes 60, or 60 to 79.
          if (hb >= h) {
            h = 0;
          } else if (step_thing_rand(g, 0) % 50 <= 20) {
            h = narrow_u8(h - hb);
          } else {
            h = narrow_u8(h + static_cast<int32_t>(step_thing_rand(g, 0) % 20) - hb);
          }
        }
      // Retiling is a second pass, so it runs once the whole footprint has its new heights and
      // types.
      for (uint32_t j = 0; j < row->height; ++j)
        for (uint32_t i = 0; i < row->width; ++i) retile_cell(world, narrow_u8(cx0 + i), narrow_u8(cy0 + j));
    }
    Entity& c4 = thing(g, castle);
    c4.f26 = narrow_i16(c4.f26 - 1);
    castle_set_box(world, castle, castle_clamp_tier(c4.f26));
    c4.f78 = 0xE000;
    c4.f84 = 0x4000;
    set_castle_tier_stats(world, castle);
    // set_castle_tier_stats has just queued this castle, so the last entry is the one to mark. The
    // high bit tells the token pass that the change was a downgrade.
    if (fix_on(Fix::VN2_PURGE_ON_DOWNGRADE_ONLY) && !g.vn2_ladder_sync.empty() && g.vn2_ladder_sync.back() == castle)
      g.vn2_ladder_sync.back() |= 0x8000;
    rebuild_castle_pieces(world, castle);
  }
  if (thing(g, castle).f26 <= 0) {
    clear_castle_piece_chain(world, castle);
    if (const auto k = castle_wizard_of(world, thing(g, castle).id24); k && *k < 8) {
      // The registered id must be saved into the queue before the register is cleared, since the
      // re-pricing pass uses it as the castle to price against.
      if (!g.vn2_ladder_sync.empty() && (g.vn2_ladder_sync.back() & 0x7FFF) == castle &&
          fix_on(Fix::VN2_LADDER_PRICE_REGISTER) && !g.vn2_spare_list.empty())
        g.vn2_spare_list.back() = g.castle_reg[*k];
      g.castle_reg[*k] = 0;
    }
    thing(g, castle).flags |= kEntHidden;
  }
  thing(g, castle).f70 = 4;
}

// Spills surplus mana and starts the five-count pause without touching the tier; the castle is
// repainted once the pause is over.
void collapse_castle(World& world, uint16_t castle) {
  eject_castle_mana(world, castle);
  maintain_castle_balloons(world, castle);
  Entity& c = thing(world.g, castle);
  c.f59 = 0;
  c.f50 = 5;
}

// With the fix on, wizard-class things differ by model: 3 gets its 4 in f46, a castle (2) in f59,
// and other models are left alone.
void set_castle_home_state(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  if (!fix_on(Fix::VN2_CLASS3_2E_HOME) || e.class64 != kClassWizard) {
    e.f59 = 4;
  } else if (e.model65 == 3) {
    e.f46 = 4;
  } else if (e.model65 == 2) {
    e.f59 = 4;
  }
}

// ---- The castle's tick ----

namespace {

void castle_standing_tail(World& world, uint16_t castle) {
  Entity& c = thing(world.g, castle);
  c.z = castle_ground(world, c);
  c.f144 = c.id24;
  // Ejection, box, balloons and ball pickup are skipped while f63 is odd.
  if ((c.f63 & 1) != 0) return;
  eject_castle_mana(world, castle);
  castle_set_box(world, castle, castle_clamp_tier(thing(world.g, castle).f26));
  Entity& c2 = thing(world.g, castle);
  c2.f78 = 0xE000;
  c2.f84 = 0x4000;
  maintain_castle_balloons(world, castle);
  const Entity& c3 = thing(world.g, castle);
  // A castle with room takes one overlapping ball of its owner per call, and that ball may
  // overshoot: 8400 plus 300 against 8500 stores 8700, and the next ejection throws out the extra
  // 200.
  if (c3.f140 >= c3.f136) return;
  const IdChain& chain = world.g.ball_chain;
  const size_t n = std::min<uint64_t>(chain.cursor, chain.ids.size());
  for (size_t i = 0; i < n; ++i) {
    const uint16_t id = chain.ids[i];
    if (id == 0 || id >= world.g.ent.size()) continue;
    Entity& b = world.g.ent[id];
    if (b.model65 != 39 || b.f144 != c3.id24) continue;
    if (castle_gap(b.x, c3.x) < b.f80 + c3.f80 && castle_gap(b.y, c3.y) < b.f82 + c3.f82) {
      Entity& c4 = thing(world.g, castle);
      c4.f140 = wrapping_add(c4.f140, b.f140);
      b.flags |= kEntHidden;
      return;
    }
  }
}

// Called just for the blow that takes the life below zero; the fix decides which field keeps the
// attacker.
void castle_record_attacker(Entity& c, uint16_t attacker) {
  if (fix_on(Fix::VN2_CASTLE_KILLER_HOME))
    c.f38 = attacker;
  else
    c.f36 = attacker;
}

// The checks run in a fixed order: pause, spent life, damage mail, then growth. A castle brought
// down in this tick therefore never starts to grow in it.
void castle_standing(World& world, uint16_t castle) {
  Entity& c = thing(world.g, castle);
  if (c.f50 == 1) {
    // The pause holds at 1 while bit 28 is set, then hands over to growing step 3, which spawns a
    // painter for the current tier.
    if ((c.flags & (1u << 28)) == 0) {
      c.f70 = 5;
      c.f59 = 3;
      c.f50 = 0;
    }
    return;
  }
  if (c.f50 > 1) {
    c.f50 = narrow_i16(c.f50 - 1);
    c.z = castle_ground(world, c);
    return;
  }
  if (c.act_life < 0) {
    c.f70 = 6;
    castle_standing_tail(world, castle);
    return;
  }
  if (c.mail0.src != 0) {
    c.act_life = wrapping_sub(c.act_life, c.mail0.amt);
    if (c.act_life < 0) {
      castle_record_attacker(c, c.mail0.src);
      c.mail0.src = 0;
      c.f70 = 6;
      castle_standing_tail(world, castle);
      return;
    }
    c.mail0.amt = 0;
    c.mail0.src = 0;
    if (const auto seat = castle_seat_of(world, c.id24); seat && *seat < world.g.castle_alert.size())
      world.g.castle_alert[*seat] = 4;
  }
  // Only the castle's own owner can ask for growth, and a request at tier 7 is used up without
  // effect.
  if (c.mail5.src != 0 && c.mail5.src == c.id24) {
    c.mail5.src = 0;
    if (c.f26 <= 6) c.flags |= kCastleGrowRequest;
  }
  // Growing starts on the next tick at step 0; the standing work below still runs in this one.
  if ((c.flags & kCastleGrowRequest) != 0) {
    c.flags &= ~kCastleGrowRequest;
    c.f59 = 0;
    c.f70 = 5;
  }
  castle_standing_tail(world, castle);
}

// Packs x into bits 0 to 15, y into 16 to 31 and site_z into 32 to 47. The cast to unsigned keeps
// a negative site_z from filling the bits above.
uint64_t castle_site_position(const Entity& c) {
  return uint64_t{c.x} | uint64_t{c.y} << 16 | uint64_t{static_cast<uint16_t>(c.site_z)} << 32;
}

void castle_grow(World& world, uint16_t castle) {
  Entity& c = thing(world.g, castle);
  const int32_t t = castle_clamp_tier(c.f26);
  const int32_t next = castle_next_tier(c.f26);
  if (const auto row_next = vn2_shape_row(world, next)) {
    castle_set_box(world, castle, next);
    c.f78 = 0;
    c.f84 = 0x0100;
    const int32_t hx = (row_next->width * 128 + 640) & 0x7F80;
    const int32_t hy = (row_next->height * 128 + 640) & 0x7F80;
    // Effects of model 45 under the larger box are ended before the growth test, so they go even
    // when the growth is then refused.
    for (size_t i = 1; i < world.g.ent.size(); ++i) {
      Entity& p = world.g.ent[i];
      if (i == castle || p.class64 != kClassEffect || p.model65 != 45 || (p.flags & kEntHidden) != 0) continue;
      if (castle_gap(p.x, c.x) <= p.f80 + hx && castle_gap(p.y, c.y) <= p.f82 + hy) {
        p.act_life = -1;
        p.f46 = 0;
      }
    }
    castle_set_box(world, castle, t);
  }
  // Tier 0 skips the test. A refusal sets step 2, which returns the castle to standing on the next
  // tick.
  if (c.f26 != 0 && !castle_can_grow(world, castle)) {
    Entity& cc = thing(world.g, castle);
    cc.f59 = 2;
    cc.flags &= ~kCastleGrowRequest;
    return;
  }
  Entity& c2 = thing(world.g, castle);
  // The flag makes sure the colour is added to type86 once, even if this step is repeated or the
  // castle grows again.
  if ((c2.flags & kCastleColoured) == 0) {
    c2.type86 = narrow_u16(c2.type86 + castle_colour_offset(world, c2.id24));
    c2.flags |= kCastleColoured;
  }
  const auto painter = spawn_castle_painter(world, castle_site_position(c2), next);
  // Without a painter the tier is still unchanged and f70 and f59 stay as they were, so the growth
  // is tried again on the next tick.
  if (!painter) return;
  Entity& p = thing(world.g, *painter);
  p.f59 = 0;
  p.id24 = castle;
  p.flags |= kPainterCrush;
  const bool tail = fix_on(Fix::VN2_PAINTER_UPGRADE_TAIL);
  if (tail) p.flags |= kPainterUpgrade;
  request_sound_at_thing(world, 10, castle);
  Entity& c3 = thing(world.g, castle);
  // The new tier has to be stored before the statistics and pieces are rebuilt, because
  // set_castle_tier_stats reads it from f26.
  c3.f26 = narrow_i16(next);
  c3.f70 = 5;
  c3.f59 = 4;
  castle_set_box(world, castle, next);
  c3.f78 = 0xE000;
  c3.f84 = 0x4000;
  castle_set_box(world, *painter, next);
  Entity& p2 = thing(world.g, *painter);
  if (tail) {
    p2.f78 = 0;
    p2.f84 = 0x0100;
  } else {
    p2.f84 = 0x4000;
  }
  set_castle_tier_stats(world, castle);
  rebuild_castle_pieces(world, castle);
  const uint16_t owner = thing(world.g, castle).id24;
  // The register is filled for seats and rivals alike, while the experience entry is queued for
  // seats alone.
  if (const auto k = castle_wizard_of(world, owner); k && *k < 8) world.g.castle_reg[*k] = castle;
  if (castle_seat_of(world, owner)) world.g.vn2_cast_xp.push_back(CastXp{owner, 2, 1});
}

void castle_growing(World& world, uint16_t castle) {
  Entity& c = thing(world.g, castle);
  switch (c.f59) {
    case 0:
      castle_grow(world, castle);
      return;
    case 1:
    case 6:
      c.z = castle_ground(world, c);
      return;
    case 2:
      c.f70 = 4;
      c.f46 = 0;
      c.f59 = 0;
      return;
    case 3: {
      const auto painter = spawn_castle_painter(world, castle_site_position(c), castle_clamp_tier(c.f26));
      if (!painter) return;
      Entity& p = thing(world.g, *painter);
      p.f59 = 1;
      p.id24 = castle;
      thing(world.g, castle).f59 = 4;
      return;
    }
    // The pool is scanned only when the low five bits of f63 are 0. A visible effect of model 42
    // anywhere, not just at this castle, keeps it waiting; with none left it goes back to step 3.
    case 4: {
      c.z = castle_ground(world, c);
      if ((c.f63 & 0x1F) != 0) return;
      for (size_t i = 1; i < world.g.ent.size(); ++i) {
        const Entity& e = world.g.ent[i];
        if (e.class64 == kClassEffect && e.model65 == 42 && (e.flags & kEntHidden) == 0) return;
      }
      c.f59 = 3;
      return;
    }
    default:
      return;
  }
}

}  // namespace

void tick_castle(World& world, uint16_t castle, bool patched) {
  const uint8_t state = thing(world.g, castle).f70;
  if (state == 4) {
    castle_standing(world, castle);
  } else if (state == 5) {
    castle_growing(world, castle);
  } else if (state == 6) {
    // With no free slot the downgrade is put off: the life is still negative, so castle_standing
    // sends the castle back to state 6 until a slot is free.
    if (world.g.free.empty()) {
      thing(world.g, castle).f70 = 4;
      return;
    }
    castle_hit_downgrade(world, castle, patched);
    // This second ejection works with the lower tier's capacity. The tier 2 castle left with 16200
    // now has a limit of 8500 and sheds 7700 as 7 balls of 1100, slots permitting; at tier 0 it
    // empties fully, though already hidden.
    eject_castle_mana(world, castle);
    maintain_castle_balloons(world, castle);
    Entity& c = thing(world.g, castle);
    c.f59 = 0;
    c.f50 = 5;
  }
}

}  // namespace ruv::sim
