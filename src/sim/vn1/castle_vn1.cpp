/*
 * Runs a first-game castle as a small state machine in f70, with sub-steps in f59. Standing
 * collects damage and upgrade mail, sends a castle with life below 0 to the hit state, and sends
 * an upgrade request to the changing state. A hit tears the castle down by one level and starts
 * the f50 countdown, which leads back into changing for a repaint. Changing creates a painter or
 * leveler entity and waits while it works. A state set in one tick is acted on in the next, and a
 * dry pool leaves the sub-step as it was, so the creation is tried again.
 */
#include "sim/vn1/castle_vn1.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "sim/engine/castle_shapes.hpp"
#include "sim/engine/castle_sites.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

// Set at the first growth, so the owner's number is added to type86 once and not at each level.
constexpr uint32_t kFirstShapeChange = 0x2;
constexpr uint32_t kUpgradeRequested = 0x40;
constexpr uint32_t kPainterCrush = 0x10000;
constexpr uint8_t kStanding = 4;
constexpr uint8_t kChanging = 5;
constexpr uint8_t kHit = 6;

// Levels outside the tables use the nearest end: -1 reads entry 0 and 8 reads entry 7.
size_t table_index(int32_t level) { return static_cast<size_t>(std::clamp(level, 0, 7)); }

int32_t castle_ground(const World& w, const Entity& c) { return terrain_height_at(w.g.t.height, c.x, c.y); }

std::optional<uint8_t> castle_owner_number(const World& w, uint16_t owner) { return wizard_number_of_thing(w, owner); }

// The mana above capacity falls out; a tenth more when `tenth` (the hit that costs a level).
void spill_castle_mana(World& w, uint16_t castle, bool tenth) {
  if (!tenth) {
    drop_castle_mana(w, castle);
    return;
  }
  Entity& c = thing(w.g, castle);
  // The capacity is lowered for the drop and then restored: at 1000 the castle sheds down to 900,
  // and f136 returns to 1000.
  const auto share = static_cast<int32_t>(int64_t{c.f136} * 10 / 100);
  c.f136 = wrapping_sub(c.f136, share);
  drop_castle_mana(w, castle);
  Entity& after = thing(w.g, castle);
  after.f136 = wrapping_add(after.f136, share);
}

// Tears the castle's old footprint down through pool entry 0, set up as a scratch record and left
// free (class 0) afterwards.
void collapse_old_footprint(World& w, const Entity& c, int32_t level) {
  // Entry 0 stands for "no entity" and the pool scans start at 1, so it can be borrowed without
  // being met by them. The height is the building site's, not the castle's current z.
  Entity& scratch = thing(w.g, 0);
  scratch.class64 = kClassEffect;
  scratch.model65 = 0;
  scratch.f71 = static_cast<uint8_t>(std::min(level, 8));
  scratch.f26 = 0;
  scratch.x = c.x;
  scratch.y = c.y;
  scratch.z = c.site_z;
  collapse_castle_footprint(w, 0);
  thing(w.g, 0).class64 = kClassFree;
}

void destroy_castle(World& w, uint16_t castle) {
  Entity& c = thing(w.g, castle);
  if (const auto n = castle_owner_number(w, c.id24)) w.g.castle_reg[*n] = 0;
  // Hidden before the mana drop and the balloon upkeep, so both work on a castle already marked as
  // gone.
  c.flags |= kEntHidden;
  drop_castle_mana(w, castle);
  maintain_vn1_castle_balloons(w, castle);
}

void tick_hit(World& w, uint16_t castle) {
  Entity& c = thing(w.g, castle);
  // Set first, so each return below leaves a standing castle. If the pool gate postpones the
  // teardown, tick_standing still finds life below 0 and sends it back here.
  c.f70 = kStanding;
  if (w.g.free.empty() && fix_on(Fix::VN1_LEVELER_POOL_GATE)) return;
  const int32_t level = c.f26;
  if (oob_castle_inert_for("teardown") && level > 7) {
    c.f50 = 5;
    c.f59 = 0;
    return;
  }
  if (level < 1) {
    destroy_castle(w, castle);
    return;
  }
  w.terrain_changed = 1;
  request_sound_at_thing(w, 30, castle);
  // Spill and collapse need the old capacity and the old level, so both come before f26 and f136
  // change.
  spill_castle_mana(w, castle, true);
  collapse_old_footprint(w, thing(w.g, castle), level);

  Entity& d = thing(w.g, castle);
  const int32_t lower = level - 1;
  const int32_t life_before = d.act_life;
  d.f26 = static_cast<int16_t>(lower);
  d.f136 = kCastleCapacity[table_index(lower)];
  if (level != 1) {
    const int32_t full = kVn1CastleLife[table_index(lower)];
    d.max_life = static_cast<uint32_t>(full);
    // Overkill carries into the lower level, up to half its life: with a full life of 1000, -200
    // leaves 800 and -900 leaves 500. The 64-bit negation holds even for the smallest int32.
    d.act_life = life_before <= 0 ? full - static_cast<int32_t>(std::min<int64_t>(-int64_t{life_before}, full / 2)) : full;
  }
  set_vn1_castle_box(w, castle, static_cast<uint16_t>(lower), false);
  if (lower == 0) {
    destroy_castle(w, castle);
    return;
  }
  // A second drop, now against the smaller capacity of the new level.
  drop_castle_mana(w, castle);
  maintain_vn1_castle_balloons(w, castle);
  Entity& e = thing(w.g, castle);
  // tick_standing counts this down: four ticks bring it to 1, and the fifth starts the repaint.
  e.f50 = 5;
  e.f59 = 0;
}

// The standing castle's tail: holder refresh, and on even frames the spill, box, balloons and one
// mana ball of the owner taken in.
void standing_tail(World& w, uint16_t castle) {
  Entity& c = thing(w.g, castle);
  c.f144 = c.id24;
  // On odd frames only the holder is refreshed.
  if ((c.f63 & 1u) != 0) return;
  drop_castle_mana(w, castle);
  set_vn1_castle_box(w, castle, static_cast<uint16_t>(thing(w.g, castle).f26), true);
  maintain_vn1_castle_balloons(w, castle);
  const IdChain& chain = w.g.ball_chain;
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
  // A copy of the used part of the chain; the cursor is capped by the list's size.
  const std::vector<uint16_t> balls(chain.ids.begin(), chain.ids.begin() + static_cast<std::ptrdiff_t>(n));
  Entity& held = thing(w.g, castle);
  if (held.f140 >= held.f136) return;
  for (const uint16_t b : balls) {
    Entity* ball = find_thing(w.g, b);
    if (ball == nullptr || ball->model65 != 39 || ball->f144 != held.id24) continue;
    if (!things_boxes_overlap(w, b, castle)) continue;
    // The whole ball goes in, even past capacity: 900 of 1000 plus 300 gives 1200, and the surplus
    // falls out on a later even frame.
    held.f140 = wrapping_add(held.f140, ball->f140);
    ball->flags |= kEntHidden;
    return;
  }
}

void tick_standing(World& w, uint16_t castle) {
  Entity& c = thing(w.g, castle);
  // Sub-step 3 repaints the castle at its present level. It overrides the 0 stored with the
  // countdown, which would have made the castle grow.
  if (c.f50 == 1) {
    c.f50 = 0;
    c.f70 = kChanging;
    c.f59 = 3;
    return;
  }
  // While the countdown runs, the early return leaves damage, upgrade mail and the tail untouched;
  // mail waits until the castle is back to normal.
  if (c.f50 > 1) {
    --c.f50;
    c.z = static_cast<int16_t>(castle_ground(w, c));
    return;
  }
  c.z = static_cast<int16_t>(castle_ground(w, c));
  // Life can already be below 0 here, as after a postponed teardown.
  if (c.act_life < 0) {
    c.f70 = kHit;
    standing_tail(w, castle);
    return;
  }
  if (c.mail0.src != 0) {
    const uint16_t source = c.mail0.src;
    c.mail0.src = 0;
    c.act_life = wrapping_sub(c.act_life, c.mail0.amt);
    if (c.act_life < 0) {
      c.f38 = source;
      c.f70 = kHit;
      standing_tail(w, castle);
      return;
    }
    // Cleared only when the castle survives; a fatal hit keeps its amount.
    c.mail0.amt = 0;
    const auto& tags = w.g.human_tag;
    if (const auto it = std::find(tags.begin(), tags.end(), c.id24); it != tags.end()) {
      const auto seat = static_cast<size_t>(it - tags.begin());
      RUV_ASSERT(seat < w.g.castle_alert.size());
      w.g.castle_alert[seat] = 4;
    }
  }
  if (c.mail5.src != 0) {
    const uint16_t caster = c.mail5.src;
    c.mail5.src = 0;
    // Only the castle's own owner may ask, and only up to level 6, so the mail can raise it to 7
    // at most.
    if (caster == c.id24 && c.f26 <= 6) c.flags |= kUpgradeRequested;
  }
  if ((c.flags & kUpgradeRequested) != 0) {
    c.f59 = 0;
    c.f70 = kChanging;
  }
  standing_tail(w, castle);
}

// A painter (model 42) or leveler (model 41) of the castle: class 10 at its x and y, on its site,
// with no life left.
std::optional<uint16_t> castle_worker(World& w, uint16_t castle, uint8_t model, uint8_t state) {
  // An empty result means the pool is dry; callers then return without touching f59.
  const std::optional<uint16_t> slot = alloc_thing_slot(w);
  if (!slot) return std::nullopt;
  const Entity c = thing(w.g, castle);
  Entity& p = thing(w.g, *slot);
  p.class64 = kClassEffect;
  p.model65 = model;
  p.x = c.x;
  p.y = c.y;
  p.z = c.site_z;
  p.f70 = state;
  p.act_life = 0;
  if (model == 42) p.max_life = 0;  // a leveler keeps the allocator's full life
  p.flags &= ~kEntMail;
  return slot;
}

bool worker_on_site(const World& w, const Entity& c) {
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    // Workers are matched by model and exact position, not by owner or link.
    if (e.class64 == kClassEffect && (e.model65 == 41 || e.model65 == 42) && e.x == c.x && e.y == c.y) return true;
  }
  return false;
}

void watchdog(World& w, uint16_t castle, const TickContext& context) {
  Entity& c = thing(w.g, castle);
  c.z = static_cast<int16_t>(castle_ground(w, c));
  if (worker_on_site(w, c)) return;
  CastleWatchdog& dog = w.g.castle_watchdog_fired;
  // Keeps the tick of the first firing only; the count stops at its maximum instead of wrapping to
  // 0.
  if (dog.count == 0) dog.tick = trace_tick();
  if (dog.count != UINT32_MAX) ++dog.count;
  // Lets a castle whose worker is gone stand again. The caller has already read the old sub-step,
  // so the 2 acts on the next tick.
  if (context.rule_options[18] != 0) thing(w.g, castle).f59 = 2;
}

void grow(World& w, uint16_t castle) {
  Entity& c = thing(w.g, castle);
  // With the switch on, the request is kept until a painter exists or growth is refused.
  if (!fix_on(Fix::VN1_CASTLE_UPGRADE_LATCH)) c.flags &= ~kUpgradeRequested;
  const int16_t level = c.f26;
  // The next level, at most 8: 3 gives 4, and 7 or 9 gives 8. A negative level seen as unsigned is
  // above 0x7FFF and starts at 1.
  const uint16_t n = static_cast<uint16_t>(level) >= 0x7FFF ? 1 : static_cast<uint16_t>(std::min<int32_t>(level, 7) + 1);
  // Borrows the next level's box for the clearing loop; the present level's box is put back before
  // the growth test.
  set_vn1_castle_box(w, castle, n, true);

  const Entity& grown = thing(w.g, castle);
  // Decides whether an effect exactly at the limit is cleared: half widths 128 and 1280 give 1664
  // with the switch and 1663 without.
  const uint32_t k = fix_on(Fix::PRECLEAR_INCLUSIVE) ? 0 : 1;
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    Entity& e = w.g.ent[i];
    if (e.class64 != kClassEffect || e.model65 != 45 || (e.flags & kEntHidden) != 0) continue;
    const auto gap_x = static_cast<uint32_t>(std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(e.x - grown.x))}));
    const auto gap_y = static_cast<uint32_t>(std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(e.y - grown.y))}));
    if (gap_x <= uint32_t{e.f80} + grown.f80 + 256 - k && gap_y <= uint32_t{e.f82} + grown.f82 + 256 - k) e.act_life = -1;
  }
  set_vn1_castle_box(w, castle, static_cast<uint16_t>(std::max<int16_t>(level, 0)), true);
  // A castle at level 0 grows without this test.
  if (level > 0 && !vn1_castle_can_grow(w, castle)) {
    Entity& b = thing(w.g, castle);
    b.flags &= ~kUpgradeRequested;
    b.f59 = 2;
    return;
  }
  const std::optional<uint8_t> number = castle_owner_number(w, thing(w.g, castle).id24);
  {
    Entity& d = thing(w.g, castle);
    if ((d.flags & kFirstShapeChange) == 0) {
      d.flags |= kFirstShapeChange;
      d.type86 = static_cast<uint16_t>(d.type86 + number.value_or(0));
    }
  }
  // Created before the level, life and registry change, so a dry pool leaves the castle at its old
  // level and grow runs again next tick.
  const std::optional<uint16_t> painter = castle_worker(w, castle, 42, 44);
  if (!painter) return;
  Entity& d = thing(w.g, castle);
  d.flags &= ~kUpgradeRequested;
  if (number) w.g.castle_reg[*number] = castle;
  d.f26 = static_cast<int16_t>(n);
  d.f136 = kCastleCapacity[table_index(n)];
  d.max_life = static_cast<uint32_t>(kVn1CastleLife[table_index(n)]);
  // Growing also restores full life at the new level.
  d.act_life = kVn1CastleLife[table_index(n)];
  set_vn1_castle_box(w, castle, n, true);
  request_sound_at_thing(w, 10, castle);
  Entity& p = thing(w.g, *painter);
  const Entity& e = thing(w.g, castle);
  p.f71 = static_cast<uint8_t>(n);
  p.id24 = e.id24;
  p.link42 = castle;
  p.flags |= kPainterCrush;
  thing(w.g, castle).f59 = 1;
}

void tick_changing(World& w, uint16_t castle, const TickContext& context) {
  const uint8_t sub = thing(w.g, castle).f59;
  if (sub == 1 || sub == 4 || sub == 6) watchdog(w, castle, context);
  switch (sub) {
    case 0: grow(w, castle); return;
    case 2: {
      Entity& c = thing(w.g, castle);
      c.f70 = kStanding;
      c.f59 = 0;
      return;
    }
    case 3: {
      const std::optional<uint16_t> painter = castle_worker(w, castle, 42, 44);
      if (!painter) return;
      const Entity& c = thing(w.g, castle);
      Entity& p = thing(w.g, *painter);
      // The level itself does not change here; the painter only gets its number, at most 8.
      p.f71 = static_cast<uint8_t>(std::min<uint16_t>(static_cast<uint16_t>(c.f26), 8));
      p.id24 = c.id24;
      p.link42 = castle;
      thing(w.g, castle).f59 = 1;
      return;
    }
    case 5: {
      if (fix_on(Fix::VN1_CASTLE_LEVELER_GROUND)) {
        Entity& c = thing(w.g, castle);
        c.z = static_cast<int16_t>(castle_ground(w, c));
      }
      const std::optional<uint16_t> leveler = castle_worker(w, castle, 41, 43);
      if (!leveler) return;
      const Entity& c = thing(w.g, castle);
      Entity& p = thing(w.g, *leveler);
      p.f71 = static_cast<uint8_t>(c.f26);
      p.id24 = c.id24;
      p.link42 = castle;
      // Set only once the leveler exists; until then each tick tries sub-step 5 again.
      thing(w.g, castle).f59 = 6;
      return;
    }
    default: return;  // 1, 4: waiting for the painter; 6 and above: for the leveler
  }
}

}  // namespace

void set_vn1_castle_box(World& world, uint16_t castle, uint16_t level, bool with_height) {
  const CastleShapeRow& row = castle_shape_row(world, level);
  Entity& c = thing(world.g, castle);
  c.f78 = 0xE000;
  // Shape cells are 128 a side in half-width terms, plus a margin of 640: width 8 gives 1664.
  c.f80 = static_cast<uint16_t>(row.width * 128u + 640u);
  c.f82 = static_cast<uint16_t>(row.height * 128u + 640u);
  if (with_height) c.f84 = 0x4000;
}

void tick_vn1_castle(World& world, uint16_t castle, const TickContext& context) {
  switch (thing(world.g, castle).f70) {
    case kHit: tick_hit(world, castle); return;
    case kStanding: tick_standing(world, castle); return;
    // State 5 and any unknown state run the changing step.
    default: tick_changing(world, castle, context); return;
  }
}

}  // namespace ruv::sim
