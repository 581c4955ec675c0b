/*
 * Places, builds, staffs and tears down castles on top of the tier shape functions.
 * init_vn1_castle aligns the site, sets its extents and stores the tier in f71, which
 * collapse_castle_footprint reads to find the shape to undo. build_vn1_castle raises the tiers and
 * turns covered cells into locked ones, which vn1_castle_can_grow looks for around a site.
 * maintain_vn1_castle_balloons fills the balloon and guard quotas and, under some settings,
 * remembers the slots per owner between calls. Positions are 16-bit words with the cell in the
 * high byte, and one terrain height step is 32 units of z.
 */
#include "sim/engine/castle_sites.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/diag.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/castle_shapes.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/wrap.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

// Both inputs are masked to a byte, so callers may pass column - 1u at column 0 and reach column
// 255.
constexpr uint16_t cell_index(uint32_t column, uint32_t row) {
  return static_cast<uint16_t>(((row & 255u) << 8) | (column & 255u));
}

std::string hex_text(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::span<const uint8_t, 65536> height_plane(const World& world) {
  RUV_ASSERT(world.g.t.height.size() == kPlaneBytes);
  return std::span<const uint8_t, 65536>(world.g.t.height.data(), 65536);
}

// Extent word of a footprint dimension: (cells * 256 + 1280) / 2 in 16 bits.
uint16_t extent_of(uint8_t cells) { return static_cast<uint16_t>(static_cast<uint16_t>(cells * 256u + 1280u) / 2u); }

// The extents hold (cells + 5) / 2 cells in 256ths: width 5 gives 1280, whose high byte 5 is what
// vn1_castle_can_grow reads back. f78 and f84 do not depend on the tier; as signed words they are
// -8192 and 16384.
void set_level_extents(Entity& c, const CastleShapeRow& row) {
  c.f78 = 0xE000;
  c.f80 = extent_of(row.width);
  c.f82 = extent_of(row.height);
  c.f84 = 0x4000;
}

// The difference is taken in 16 bits and read as signed, which gives the shorter way round the
// wrapping map: 0x0100 and 0xFF00 are 512 apart.
int32_t signed_distance(uint16_t a, uint16_t b) {
  return std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(a - b))});
}

bool visible(const Entity& e) { return (e.flags & kEntHidden) == 0; }

// The owner's wizard number as the balloons' sprite takes it: a seat's, else the rival index, else 0.
uint8_t balloon_wizard_number(const World& world, uint16_t owner) {
  const EngineGlobals& g = world.g;
  for (size_t seat = 0; seat < g.human_tag.size(); ++seat) {
    if (g.human_tag[seat] == owner) {
      RUV_ASSERT(seat < g.human_seat.size());
      return g.human_seat[seat];
    }
  }
  for (uint8_t k = 0; k < 8; ++k)
    if (g.rival_ents[k] == owner) return k;
  return 0;
}

// Mana is dropped before the entity is hidden, and zeroing the caller's slot frees that place for
// a new balloon on a later call.
void retire_balloon(World& world, uint16_t& slot) {
  if (world.g.verbs[Verb::CorpseVerb] == 1) world.g.verb_fallbacks |= 0x20;
  drop_thing_mana(world, slot);
  thing(world.g, slot).flags |= kEntHidden;
  slot = 0;
}

std::optional<uint16_t> make_balloon(World& world, uint16_t castle, uint16_t owner) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  EngineGlobals& g = world.g;
  Entity& b = thing(g, *slot);
  b.class64 = kClassWizard;
  b.model65 = 3;
  b.f70 = 9;
  b.max_life = 10000;
  b.act_life = 10000;
  b.f126 = 48;
  b.f136 = 10000;
  b.f140 = 0;
  b.f28 = 1;
  b.type_row = 9;
  b.id24 = owner;
  b.f144 = owner;
  const Entity& c = thing(g, castle);
  place_thing(world, *slot, c.x, c.y, c.z);
  b.frame88 = 0;
  b.frames89 = 1;
  const auto& sizes = g.assets.sprite_sizes;
  const SpriteExtent s = sizes.size() >= 170 ? sizes[169] : SpriteExtent{564, 800};
  b.f78 = static_cast<uint16_t>(s.second / 2);
  b.f80 = static_cast<uint16_t>(s.first / 2);
  b.f82 = static_cast<uint16_t>(s.first / 2);
  b.f84 = static_cast<uint16_t>(s.second / 2);
  b.type86 = static_cast<uint16_t>(169 + balloon_wizard_number(world, owner));
  return slot;
}

// The nearest mana ball of the owner on the ball chain that neither other balloon targets.
std::optional<uint16_t> nearest_owner_ball(const World& world, const Entity& balloon, uint16_t owner,
                                           uint16_t taken_a, uint16_t taken_b) {
  const IdChain& chain = world.g.ball_chain;
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
  std::optional<uint16_t> best;
  int64_t best_distance = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint16_t slot = chain.ids[i];
    const Entity& ball = thing(world.g, slot);
    if (ball.model65 != 39 || ball.f144 != owner || slot == taken_a || slot == taken_b) continue;
    const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(ball.x - balloon.x));
    const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(ball.y - balloon.y));
    const int64_t dz = static_cast<int16_t>(static_cast<uint16_t>(ball.z - balloon.z));
    // Each square can reach 2^30, so three of them need 64 bits. Of two balls at the same distance
    // the earlier one in the chain is kept.
    const int64_t d = dx * dx + dy * dy + dz * dz;
    if (!best || d < best_distance) {
      best = slot;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace

uint16_t init_vn1_castle(World& world, uint16_t castle, uint16_t level) {
  const CastleShapeRow& row = castle_shape_row(world, level);
  const uint8_t w = row.width, h = row.height;
  Entity& c = thing(world.g, castle);
  c.f26 = 2;
  c.f128 = static_cast<int16_t>((w * h) / 4);
  move_thing(world, castle, c.x & 0xFF00u, c.y & 0xFF00u, c.z);
  auto x0 = static_cast<uint8_t>((c.x >> 8) - w / 2);
  const auto y0 = static_cast<uint8_t>((c.y >> 8) - h / 2);
  // The footprint's top-left cell must have an even column plus row. At (10, 7) the sum is 17, so
  // the castle moves one cell in x and x0 becomes 11; the mean height below is then taken over the
  // shifted cells.
  if (((x0 + y0) & 1) != 0) {
    move_thing(world, castle, static_cast<uint16_t>(c.x + 256), c.y, c.z);
    ++x0;
  }
  const uint8_t mean = footprint_mean_height(height_plane(world), x0, y0, h, w);
  c.f78 = 0xE000;
  c.f80 = static_cast<uint16_t>(w * 128 + 640);
  c.f82 = static_cast<uint16_t>(h * 128 + 640);
  c.f84 = 0x4000;
  c.act_life = 30;
  c.f44 = 2000;
  c.z = static_cast<int16_t>(mean * 32);
  c.f28 |= 2;
  c.f71 = static_cast<uint8_t>(level);
  return level;
}

void build_vn1_castle(World& world, uint16_t level, uint8_t column, uint8_t row, int32_t base) {
  const uint16_t top = std::min<uint16_t>(level, 8);
  // Tiers are laid from 1 upward, so where they overlap the higher tier is applied last. Each is
  // stamped at once and unclamped; e plays no part then but must still be non-zero.
  for (uint16_t k = 1; k <= top; ++k) {
    stamp_castle_shape_heights(world, k, column, row, base, 1, true, false);
    paint_castle_shape(world, k, column, row);
  }
  const CastleShapeRow& shape = castle_shape_row(world, top);
  if (shape.width == 0 || shape.height == 0) return;
  const auto x0 = static_cast<uint8_t>(column - shape.width / 2);
  const auto y0 = static_cast<uint8_t>(row - shape.height / 2);
  // This sweeps the top tier's whole rectangle, not just its shaped cells, and exchanges the
  // covered mark for the lock.
  for (uint32_t r = 0; r < shape.height; ++r) {
    for (uint32_t c = 0; c < shape.width; ++c) {
      uint8_t& angle = world.g.t.angle[cell_index(x0 + c, y0 + r)];
      if (angle & kAngleCovered) angle = static_cast<uint8_t>((angle | kAngleLocked) & ~kAngleCovered);
    }
  }
}

bool vn1_castle_can_grow(World& world, uint16_t castle) {
  EngineGlobals& g = world.g;
  Entity& c = thing(g, castle);
  // These must be read before set_level_extents overwrites them, because the growth per side is
  // worked out from them further down.
  const int32_t cur_w = static_cast<int8_t>(c.f80 >> 8);
  const int32_t cur_h = static_cast<int8_t>(c.f82 >> 8);
  // Level 3 tries tier 4, levels from 7 to 32766 try tier 8, and 32767 or a negative level tries
  // tier 1.
  const int32_t next = (c.f26 == 32767 || c.f26 < 0) ? 1 : std::min<int32_t>(c.f26, 7) + 1;
  const CastleShapeRow& grown = castle_shape_row(world, static_cast<uint32_t>(next));
  // The castle wears the grown extents while overlaps are tested. There is no early return after
  // this, so the last step always puts back those of the present level.
  set_level_extents(c, grown);

  bool room = true;
  auto s16 = [](uint16_t v) { return int32_t{static_cast<int16_t>(v)}; };
  // The chain walk reads extents as signed and also compares heights, so castles far enough apart
  // in z do not block each other. The scan in the other branch reads them as unsigned, skips
  // hidden castles and ignores z.
  if (fix_on(Fix::VN1_UPGRADE_SPACE_CHAIN)) {
    const IdChain& chain = g.wiz_chain;
    const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
    for (size_t i = 0; i < n && room; ++i) {
      const uint16_t slot = chain.ids[i];
      if (slot == castle) continue;
      const Entity& o = thing(g, slot);
      if (o.model65 != 2) continue;
      const int32_t dz = std::abs((int32_t{o.z} + s16(o.f78)) - (int32_t{c.z} + s16(c.f78)));
      if (signed_distance(o.x, c.x) < s16(o.f80) + s16(c.f80) && signed_distance(o.y, c.y) < s16(o.f82) + s16(c.f82) &&
          dz < s16(o.f84) + s16(c.f84))
        room = false;
    }
  } else {
    for (size_t slot = 1; slot < g.ent.size() && room; ++slot) {
      if (slot == castle) continue;
      const Entity& o = g.ent[slot];
      if (o.class64 != kClassWizard || o.model65 != 2 || !visible(o)) continue;
      if (signed_distance(o.x, c.x) < int32_t{o.f80} + c.f80 && signed_distance(o.y, c.y) < int32_t{o.f82} + c.f82)
        room = false;
    }
  }

  // These are the grown half sizes in cells, and gx and gy the growth on each side. Going from
  // width 5 to 7 gives nw = 6 against cur_w = 5, so gx = 1.
  const int32_t nw = (grown.width + 5) / 2;
  const int32_t nh = (grown.height + 5) / 2;
  const auto gx = static_cast<uint16_t>(std::max(nw - cur_w, 0));
  const auto gy = static_cast<uint16_t>(std::max(nh - cur_h, 0));
  if (room && gy != 0) {
    const uint32_t cx = (uint32_t{c.x} + 128) / 256;
    const uint32_t cy = (uint32_t{c.y} + 128) / 256;
    const uint32_t col0 = (cx - static_cast<uint32_t>(nw)) & 255u;
    const uint32_t row0 = (cy - static_cast<uint32_t>(nh)) & 255u;
    auto locked = [&](uint32_t column, uint32_t row) {
      return (g.t.angle[cell_index(column, row)] & kAngleLocked) != 0;
    };
    for (uint32_t i = 0; i < gy && room; ++i) {
      for (uint32_t m = 0; m < static_cast<uint32_t>(2 * nw) && room; ++m) {
        // One pass tests the top and bottom strips together: with nh = 6 and gy = 1 these are rows
        // 0 and 11 counted from row0.
        if (locked(col0 + m, row0 + i) || locked(col0 + m, row0 + static_cast<uint32_t>(2 * nh) - gy + i)) room = false;
      }
    }
    for (uint32_t j = 0; j < gy && room; ++j) {
      const uint32_t row = row0 + gy + j;
      for (uint32_t m = 0; m < gx && room; ++m) {
        const uint32_t second = j == 0 ? col0 + m + static_cast<uint32_t>(nw) - gx : col0 + m;
        if (locked(col0 + m, row) || locked(second, row)) room = false;
      }
    }
  }

  Entity& after = thing(g, castle);
  set_level_extents(after, castle_shape_row(world, static_cast<uint32_t>(std::max<int32_t>(after.f26, 0))));
  return room;
}

void maintain_vn1_castle_balloons(World& world, uint16_t castle) {
  EngineGlobals& g = world.g;
  const uint16_t owner = thing(g, castle).id24;
  const int16_t level = thing(g, castle).f26;
  CastleQuota quota{};
  if (!(oob_castle_inert_for("quota") && level >= 8)) quota = kCastleQuotas[static_cast<size_t>(std::clamp<int32_t>(level, 0, 7))];
  const uint32_t q = quota.balloons;
  const bool vn1_rules = g.verbs[Verb::MovementVerb] == 0;

  std::array<uint16_t, 3> slots{};
  const bool use_register = vn1_rules && fix_on(Fix::BALLOON_REG);
  if (use_register) {
    if (auto it = g.vn1_balloon_reg.find(owner); it != g.vn1_balloon_reg.end())
      for (size_t k = 0; k < 3 && k < it->second.size(); ++k) slots[k] = it->second[k];
    // Without this fix a remembered slot is dropped once it no longer holds a visible balloon of
    // this owner, since the slot may by then hold something else.
    if (!fix_on(Fix::VN1_BALLOON_SEAT_LIFE_ONLY)) {
      for (uint16_t& s : slots) {
        if (s == 0) continue;
        const Entity& b = thing(g, s);
        if (!(b.class64 == kClassWizard && b.model65 == 3 && visible(b) && b.id24 == owner)) s = 0;
      }
    }
  }

  int64_t tally = 0;
  const bool census = vn1_rules && fix_on(Fix::VN1_OWNER_HOUSE_TALLY);
  // The tally comes from one source: the banked figure here, or else the sum of this owner's
  // visible model 45 effects in the scan below.
  if (census) tally = owner_banked_houses(world, owner);
  std::vector<uint16_t> collected;
  for (const size_t slot : live_slots(g)) {
    const Entity& e = g.ent[slot];
    if (!visible(e)) continue;
    if (e.class64 == kClassEffect && e.model65 == 45 && e.f144 == owner) {
      if (!census) tally += std::max(e.f140, 0);
    } else if (e.class64 == kClassWizard && e.model65 == 3 && e.id24 == owner &&
               std::find(slots.begin(), slots.end(), slot) == slots.end()) {
      collected.push_back(static_cast<uint16_t>(slot));
    }
  }
  size_t next_collected = 0;
  // Balloons found by the scan but absent from the register fill its empty places. Without a
  // register the list starts at zero on each call, so this is how existing balloons are found
  // again instead of duplicated.
  for (uint16_t& s : slots)
    if (s == 0 && next_collected < collected.size()) s = collected[next_collected++];

  // The slots print as a bracketed list with a comma and a space between entries: "reg=[4, 0, 9]".
  if (balloon_reg_trace()) {
    platform::trace_line("breg castle=" + std::to_string(castle) + " own=" + std::to_string(owner) +
                         " bq=" + std::to_string(q) + " f63=" + std::to_string(thing(g, castle).f63) + " reg=[" +
                         std::to_string(slots[0]) + ", " + std::to_string(slots[1]) + ", " +
                         std::to_string(slots[2]) + "]");
  }

  const Entity& c = thing(g, castle);
  const int64_t cap = std::max(c.f136, 0);
  tally += std::max(c.f140, 0);
  const bool pick = q != 0 && c.f63 % q == 0;

  const uint32_t kept = std::min<uint32_t>(q, 3);
  for (uint32_t k = 0; k < kept; ++k) {
    uint16_t& s = slots[k];
    // A new balloon gets no target in this call; a dead one is retired below and its place is
    // refilled no sooner than the next call.
    if (s == 0) {
      if (std::optional<uint16_t> made = make_balloon(world, castle, owner)) s = *made;
      continue;
    }
    Entity& b = thing(g, s);
    if (b.act_life < 0) {
      retire_balloon(world, s);
    } else if (tally >= cap) {
      b.f146 = castle;
    } else if (pick && b.f70 == 9) {
      b.f146 = castle;
      if (b.f140 < b.f136) {
        auto target_of = [&](uint16_t other) -> uint16_t { return other == 0 ? 0 : thing(g, other).f146; };
        // The targets of the two other places are excluded so that balloons do not chase one ball
        // together; for k = 1 these are places 2 and 0.
        const uint16_t taken_a = target_of(slots[(k + 1) % 3]);
        const uint16_t taken_b = target_of(slots[(k + 2) % 3]);
        if (std::optional<uint16_t> ball = nearest_owner_ball(world, b, owner, taken_a, taken_b)) b.f146 = *ball;
      }
    }
  }
  for (uint32_t k = kept; k < 3; ++k)
    if (slots[k] != 0) retire_balloon(world, slots[k]);
  if (use_register) g.vn1_balloon_reg[owner] = std::vector<uint16_t>(slots.begin(), slots.end());

  Entity& cm = thing(g, castle);
  // f46 is the wait before the next guard. It is set to 16 on a spawn and counts down once per
  // call, so the sixteenth call after a spawn is the first that can make another.
  if (cm.f46 > 0) --cm.f46;
  uint32_t guards = quota.guards;
  if (guards == 0) return;
  const uint16_t gx = static_cast<uint16_t>(cm.x + 128);
  const uint16_t gy = static_cast<uint16_t>(cm.y + 640);
  if (!vn1_rules) {
    if (cm.f46 != 0) return;
    uint32_t present = 0;
    for (size_t slot = 1; slot < g.ent.size(); ++slot) {
      const Entity& e = g.ent[slot];
      if (e.class64 == kClassCreature && e.model65 == 15 && visible(e) && e.id24 == owner) ++present;
    }
    if (present >= guards) return;
    const auto gz = static_cast<int16_t>(terrain_height_at(g.t.height, gx, gy));
    if (std::optional<uint16_t> guard = spawn_vn2_mob_m15(world, gx, gy, gz)) {
      Entity& e = thing(g, *guard);
      e.id24 = e.f144 = owner;
      e.f30 = e.f34 = 512;
      thing(g, castle).f46 = 16;
    }
    return;
  }
  // An owner without a stored list starts with 34 empty places, and the quota is capped to the
  // list's size so that list[k] stays in range.
  std::vector<uint16_t> list(34, 0);
  if (auto it = g.vn1_guard_reg.find(owner); it != g.vn1_guard_reg.end()) list = it->second;
  guards = std::min<uint32_t>(guards, static_cast<uint32_t>(list.size()));
  for (uint32_t k = 0; k < guards; ++k) {
    uint16_t& s = list[k];
    if (s != 0) {
      const Entity& e = thing(g, s);
      // Losing a guard also restarts the wait, so its place is not refilled in the same pass.
      if (!(e.class64 == kClassCreature && e.model65 == 15) || e.f70 == 95) {
        s = 0;
        thing(g, castle).f46 = 16;
      }
    }
    if (s != 0 || thing(g, castle).f46 != 0) continue;
    const Entity& cc = thing(g, castle);
    const std::optional<uint16_t> guard = spawn_vn1_creature(world, 15, cc.x, cc.y, cc.z);
    if (!guard) continue;
    thing(g, castle).f46 = 16;
    Entity& e = thing(g, *guard);
    e.id24 = e.f144 = owner;
    e.f30 = e.f34 = 512;
    s = *guard;
    move_thing(world, *guard, gx, gy, static_cast<int16_t>(terrain_height_at(g.t.height, gx, gy)));
  }
  g.vn1_guard_reg[owner] = std::move(list);
}

void collapse_castle_footprint(World& world, uint16_t site) {
  EngineGlobals& g = world.g;
  const bool probe = in_trace_window(collapse_probe());
  const MailTraceRange mail = mail_trace_range();
  const Entity& at_entry = thing(g, site);
  const uint16_t x = at_entry.x, y = at_entry.y;
  const uint8_t row_byte = at_entry.f71, model = at_entry.model65;
  const int16_t z = at_entry.z;
  const uint32_t rand_entry = at_entry.rand;
  // Adding 128 rounds to the nearest cell, in 32 bits so the sum does not wrap early; x = 65500
  // gives 256, which the byte cast turns into column 0.
  const auto cx = static_cast<uint8_t>((uint32_t{x} + 128) / 256);
  const auto cy = static_cast<uint8_t>((uint32_t{y} + 128) / 256);
  const CastleShapeRow& shape = castle_shape_row(world, row_byte);
  const uint8_t w = shape.width, h = shape.height;
  const auto x0 = static_cast<uint8_t>(cx - w / 2);
  const auto y0 = static_cast<uint8_t>(cy - h / 2);
  const int32_t mean = model != 0 ? int32_t{footprint_mean_height(height_plane(world), x0, y0, h, w)} : int32_t{z} / 32;
  const int32_t base = mean * 32;

  if (h != 0) {
    TerrainPlanes& t = g.t;
    for (const ShapeCell& cell : castle_shape_cells(world, row_byte, x0, y0, CastleCentre{cx, cy})) {
      const uint8_t code = cell.code;
      if (code == 0) continue;
      Entity& e = thing(g, site);
      // f26 serves as the debris budget, spent one piece per non-zero cell. A count of 6 gives two
      // randomly drawn kinds, then kind 4 three times and kind 12 last; the random number is drawn
      // just while more than 4 remain.
      if (e.f26 > 0) {
        const int16_t count = e.f26;
        --e.f26;
        uint16_t kind;
        if (count == 1) {
          kind = 12;
        } else if (count <= 4) {
          kind = 4;
        } else {
          static constexpr uint16_t kDebris[12] = {4, 4, 14, 14, 13, 13, 13, 13, 13, 12, 12, 12};
          kind = kDebris[step_thing_rand(g, site) % 12];
        }
        const int32_t debris_z = cell.bytes_read % 8 == 0 ? base - 320 : base;
        spawn_vn1_creature(world, kind, static_cast<uint16_t>(cell.column * 256),
                                   static_cast<uint16_t>(cell.row * 256), static_cast<int16_t>(debris_z));
      }
      const uint16_t k = cell_index(cell.column, cell.row);
      if (mail.on) {
        platform::trace_line("[clp] t=" + std::to_string(mail.tick) + " cell=(" + std::to_string(cell.column) + "," +
                             std::to_string(cell.row) + ") b=" + hex_text(code) + " hi=" + std::to_string(code >> 4) +
                             " lo=" + std::to_string(code & 15) + " h=" + std::to_string(t.height[k]) +
                             " an=" + hex_text(t.angle[k]) + " ty=" + std::to_string(t.type[k]) +
                             " rand=" + std::to_string(thing(g, site).rand));
      }
      const uint8_t hi = code >> 4, lo = code & 15;
      auto retile_corner_cells = [&] {
        t.type[k] = kTilePending;
        t.type[cell_index(cell.column - 1u, cell.row)] = kTilePending;
        t.type[cell_index(cell.column - 1u, cell.row - 1u)] = kTilePending;
        t.type[cell_index(cell.column, cell.row - 1u)] = kTilePending;
        autotile_rect(world, cell.column, cell.row, cell.column, cell.row);
      };
      if (hi == 0) {
        t.angle[k] = static_cast<uint8_t>(t.angle[k] & ~kAngleLocked);
      } else if (hi == 3) {
        t.angle[k] = static_cast<uint8_t>(t.angle[k] & ~kAngleLocked);
        uint8_t& height = t.height[k];
        switch (lo % 3) {
          case 1:
            // Each subtraction needs a greater height, so the byte cannot wrap. A remainder of 1
            // can apply both: 40 becomes 28 and then 12, while 14 stops at 2.
            if (height > 12) height = static_cast<uint8_t>(height - 12);
            if (height > 16) height = static_cast<uint8_t>(height - 16);
            break;
          case 2:
            if (height > 16) height = static_cast<uint8_t>(height - 16);
            break;
          default:
            break;
        }
        retile_corner_cells();
      } else {
        t.angle[k] = static_cast<uint8_t>((t.angle[k] & 0x70u) | 1u);
        retile_corner_cells();
        if (lo != 0) {
          // This is the same offset castle_stamp_target adds to the base, so lo = 5 gives d = 16.
          // A height of 16 or less then goes to 0 without a random draw.
          int32_t d = 4 * lo - 4;
          uint8_t& height = t.height[k];
          if (d >= height) {
            height = 0;
          } else {
            // 29 of the 50 remainders of the first draw lead to a second one, which lowers d by 0
            // to 19. d can turn negative and raise the cell: 4 - 15 = -11 adds 11.
            if (step_thing_rand32(g, site) % 50 >= 21) d -= static_cast<int32_t>(step_thing_rand32(g, site) % 20);
            height = static_cast<uint8_t>(static_cast<uint32_t>(height - d));
          }
        }
      }
    }
    if (w != 0) {
      // Smoothing starts after the last cell has been lowered and covers the whole rectangle, with
      // the skipped and zero-code cells included.
      for (uint32_t r = 0; r < h; ++r) {
        for (uint32_t c = 0; c < w; ++c) {
          const uint16_t k = cell_index(x0 + c, y0 + r);
          const uint8_t before = t.height[k];
          smooth_cell(world, k);
          if (mail.on) {
            platform::trace_line("[clp] t=" + std::to_string(mail.tick) + " smooth=(" + std::to_string((x0 + c) & 255u) +
                                 "," + std::to_string((y0 + r) & 255u) + ") h " + std::to_string(before) + "->" +
                                 std::to_string(t.height[k]) + " an=" + hex_text(t.angle[k]) +
                                 " ty=" + std::to_string(t.type[k]));
          }
        }
      }
    }
  }

  Entity& e = thing(g, site);
  if (probe) {
    // The probe replays the generator step from the entry value until it meets the present one, to
    // learn how many draws the collapse used; the cap ends a search that finds no match.
    uint32_t r = rand_entry;
    uint32_t draws = 0;
    while (r != e.rand && draws < 100000) {
      r = r * 9377u + 9439u;
      ++draws;
    }
    platform::trace_line("[collapse] t=" + std::to_string(trace_tick()) + " slot=" + std::to_string(site) +
                         " row=" + std::to_string(row_byte) + " x0=" + std::to_string(x0) + " y0=" + std::to_string(y0) +
                         " w=" + std::to_string(w) + " h=" + std::to_string(h) + " rand " + std::to_string(rand_entry) +
                         " -> " + std::to_string(e.rand) + " draws=" + std::to_string(draws));
  }
  e.flags |= kEntHidden;
}

}  // namespace ruv::sim
