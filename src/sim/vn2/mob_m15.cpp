// The model 15 archer: wander and watch, shoot, and the latch code of each wander tick.
#include "sim/vn2/mob_m15.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/diag.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/latch.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"

namespace ruv::sim {

namespace {

// Drives an archer through wandering and shooting, with the idle, follow, dying and corpse states
// handed to shared phases. A wander tick takes damage, sometimes probes for a new direction,
// strolls, then watches for targets; a target in view or a qualifying attacker goes into f146 and
// switches f70 to shooting. Shooting aims every fourth tick and looses an arrow on think ticks
// until the target is lost or out of range. f30 is the heading walked and f34 the heading wanted.
// Wander ticks can also report a code to a latch in the world that other archers share, so the
// order in which archers tick matters.
constexpr uint8_t kM15Base = 120;
constexpr uint8_t kM15Wander = 121;
constexpr uint8_t kM15Shoot = 122;
constexpr uint8_t kM15Dying = 124;
constexpr uint16_t kM15AimSprite = 206;
constexpr uint16_t kM15DrawSprite = 1;
constexpr int32_t kM15ProbeReach = 256;
constexpr int32_t kM15KeepClear = 256;

const MobTypeRow& m15_row(const Entity& e) { return vn2_mob_type_row(e.type_row); }

bool m15_think_tick(const Entity& e) {
  const int16_t p = m15_row(e)[kMobThinkPeriod];
  return e.f63 % static_cast<uint32_t>(std::max<int16_t>(p, 1)) == 0;
}

// ---- Wander ----

// A hit from a seat or a wizard-side entity turns the archer on its attacker, past the owner gate.
void m15_answer_hit(World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  const uint16_t a = e.f40;
  if (a == 0) return;
  const bool seat = vn2_seat_of_id(world, a).has_value();
  const bool wizard = !seat && a < world.g.ent.size() && world.g.ent[a].class64 == kClassWizard;
  if (!seat && !wizard) return;
  bool engage = false;
  // With the gate off, any attacker but the archer's own owner is answered. With it on, a seat is
  // answered only by an archer whose owner is not a seat, and a wizard only when its owner differs
  // from the archer's.
  if (!fix_on(Fix::VN2_M15_HIT_OWNER_GATE))
    engage = a != e.id24;
  else if (seat)
    engage = !vn2_seat_of_id(world, e.id24).has_value();
  else
    engage = world.g.ent[a].id24 != e.id24;
  if (!engage) return;
  Entity& m = thing(world.g, slot);
  m.f70 = kM15Shoot;
  m.f146 = a;
}

bool m15_on_home_terrain(const World& world, const Entity& e) {
  const uint32_t pass = vn2_mob_pass_mask(m15_row(e));
  // Each bit missing from the mob's own mask must be supplied by the tile's mask. A mob mask of
  // 0xFFFFFFFE, for example, needs bit 0 set in the tile's mask.
  return (pass | tile_pass_mask(world.g.t.type[map_cell_of(e.x, e.y)])) == 0xFFFFFFFFu;
}

// Four direction probes a cell ahead, each with its own draw; the best free score sets f30.
void m15_probe_directions(World& world, uint16_t slot) {
  const uint16_t h0 = thing(world.g, slot).f30;
  // The headings are ahead, a quarter turn, the reverse and three quarters: 100 gives 100, 612,
  // 1124 and 1636. They are fixed before the loop because the loop overwrites f30.
  const uint16_t h1 = narrow_u16((h0 + 512) & 2047);
  const uint16_t h2 = narrow_u16((h0 & 2047) ^ 1024);
  const uint16_t h3 = narrow_u16((h2 + 512) & 2047);
  const uint16_t headings[4] = {h0, h1, h2, h3};
  uint32_t best = 1;
  for (int k = 0; k < 4; ++k) {
    // The draw comes before the footprint test, so blocked directions use one too and a probe
    // always costs four.
    const uint32_t r = step_thing_rand(world.g, slot);
    const uint16_t h = headings[k];
    const Entity& e = thing(world.g, slot);
    const auto px = narrow_u16(e.x + (SIN_TABLE[h & 2047u] >> 8));
    const auto py = narrow_u16(e.y - (COS_TABLE[h & 2047u] >> 8));
    if (probe_vn2_mob_footprint(world, slot, px, py)) continue;
    // Turning back scores 2..11 and the others 2..7001, so the reverse rarely wins unless the rest
    // are blocked. Since best starts at 1, any free direction beats a blocked way ahead; if all
    // four are blocked, f30 stays as it was.
    const uint32_t score = k == 2 ? r % 10u + 2u : r % 7000u + 2u;
    if (k == 0) {
      best = score;
    } else if (score > best) {
      thing(world.g, slot).f30 = h;
      best = score;
    }
  }
}

// The owner test also keeps an archer from finding itself. The narrowed differences measure across
// the map's wrap.
bool m15_near(const Entity& e, const Entity& k) {
  return k.id24 != e.id24 && std::abs(int32_t{narrow_i16(k.x - e.x)}) < kM15KeepClear &&
         std::abs(int32_t{narrow_i16(k.y - e.y)}) < kM15KeepClear;
}

// The first archer of another owner within 256 on both axes, from the model's chain (or the pool).
std::optional<uint16_t> m15_crowding_archer(const World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  const auto& pool = world.g.ent;
  if (fix_on(Fix::VN2_MOB_CHAIN_PREDICATE)) {
    const auto chain = mob_chain_entries(world, 15);
    if (!chain) return std::nullopt;
    // This branch tests just the id, owner and distance, leaving model, life and state to the
    // chain. The pool scan below has to filter those itself.
    for (const uint16_t k : *chain)
      if (k < pool.size() && m15_near(e, pool[k])) return k;
    return std::nullopt;
  }
  for (size_t i = 1; i < pool.size(); ++i) {
    const Entity& k = pool[i];
    if (k.class64 != kClassCreature || k.model65 != 15 || k.act_life < 0 || entity_hidden(k)) continue;
    if (k.f70 == 180 || k.f70 == 232 || k.f70 == 234) continue;
    if (m15_near(e, k)) return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

// Steps 4 to 6 of a wander tick: start point, keeping clear, the move. Returns the code.
M15Code m15_stroll(World& world, uint16_t slot, bool probed) {
  Entity& e = thing(world.g, slot);
  uint16_t x = e.x, y = e.y;
  // On every second probe tick the axis across the walk is centred in its cell: x 0x1234 becomes
  // 0x1280. Heading 0 runs along y and centres x; heading 512 runs along x and centres y. The new
  // value takes effect only if the archer moves below.
  if (probed && e.f63 % 16 == 0) {
    if (((e.f30 + 1792u) & 512u) != 0)
      x = narrow_u16((x & 0xFF00u) | 128u);
    else
      y = narrow_u16((y & 0xFF00u) | 128u);
  }
  if (fix_on(Fix::VN2_M15_WANDER_PRED_AXIS)) world.g.vn2_pred_axis = PredAxis{x, y, e.z};
  M15Code code = M15Code::wandered;
  if (const auto k = m15_crowding_archer(world, slot)) {
    const Entity& o = world.g.ent[*k];
    // The bearing runs from the other archer to this one, so f34 points away. The step below still
    // follows f30.
    e.f34 = atan2_2048(narrow_i16(e.x - o.x), narrow_i16(e.y - o.y));
    code = M15Code::turned_away;
  }
  bool moving = true;
  // While the walked and wanted headings differ, the archer steps on 11 of 20 draw results. The
  // draw is skipped when they agree, so the random sequence depends on this test.
  if (e.f30 != e.f34) moving = step_thing_rand(world.g, slot) % 20u < 11u;
  if (moving) {
    const Entity& m = thing(world.g, slot);
    const uint32_t h = m.f30 & 2047u;
    // The product is widened to 64 bits before the shift so that pace times table value cannot
    // overflow. Heading 0 leads toward smaller y.
    const auto nx = narrow_u16(x + ((int64_t{m.f126} * SIN_TABLE[h]) >> 16));
    const auto ny = narrow_u16(y - ((int64_t{m.f126} * COS_TABLE[h]) >> 16));
    move_thing(world, slot, nx, ny, m.z);
  }
  ground_vn2_mob(world, slot);
  return code;
}

// ---- Watch ----

struct M15Watch {
  uint16_t x = 0, y = 0, heading = 0;
  int64_t range_sq = 0;
  uint32_t cone = 0;
  bool any_in_range = false;
  std::optional<uint16_t> best;
  int64_t best_sq = 0;

  // Range is tested before the cone, so a candidate behind the archer still sets any_in_range
  // without becoming the target. On equal distances the first one offered stays.
  void offer(uint16_t id, uint16_t cx, uint16_t cy) {
    const int64_t dx = narrow_i16(cx - x), dy = narrow_i16(cy - y);
    const int64_t sq = dx * dx + dy * dy;
    if (sq > range_sq) return;
    any_in_range = true;
    // The smaller of c and 2048 - c is the angle off the heading to either side. Heading 100 and
    // bearing 2000 give 148, which a cone of 149 accepts and one of 148 does not.
    const uint32_t c = (heading - atan2_2048(narrow_i16(dx), narrow_i16(dy))) & 2047u;
    if (std::min(c, 2048u - c) >= cone) return;
    if (!best || sq < best_sq) {
      best = id;
      best_sq = sq;
    }
  }
};

void m15_offer_seat(const World& world, const TickContext& context, M15Watch& watch, uint8_t seat, uint16_t owner,
                    bool dead_test) {
  if (m15_seat_in_range(world, context, seat, owner, dead_test, watch.x, watch.y, watch.range_sq))
    watch.any_in_range = true;
  if (!roster_seat_target_filter(world, context, seat, owner, dead_test)) return;
  const SeatPoint p = seat_position(world, context, seat);
  // The seat is offered by its human_tag, so f146 later holds an id that the seat lookups can
  // resolve, not a seat number.
  watch.offer(world.g.human_tag[seat], p.x, p.y);
}

// The watch: any candidate in range makes the code 6; the nearest in the cone becomes the target.
void m15_watch(World& world, uint16_t slot, const TickContext& context, M15Code& code) {
  const Entity& e = thing(world.g, slot);
  if (!m15_think_tick(e) || e.f58 == 0) return;
  const MobTypeRow& row = m15_row(e);
  M15Watch watch;
  watch.x = e.x;
  watch.y = e.y;
  watch.heading = e.f30;
  // The radius is squared in 64 bits to match the squared distances, which saves a root per
  // candidate.
  watch.range_sq = int64_t{row[kMobScanRadius]} * row[kMobScanRadius];
  watch.cone = static_cast<uint32_t>(std::max<int16_t>(row[kMobScanCone], 0));
  const bool roster = fix_on(Fix::VN2_M15_SCAN_ROSTER);
  const bool chain_rule = roster && vn2_human_on_wizard_chain();
  const uint16_t owner = e.id24;
  const auto& pool = world.g.ent;
  for (size_t s = 0; s < seat_count(world); ++s) {
    const auto seat = static_cast<uint8_t>(s);
    // A seat skipped here can still be offered by the chain loop below, if its entity is on that
    // chain.
    if (chain_rule && vn2_seat_entity_is_vaskel(world, seat)) continue;
    m15_offer_seat(world, context, watch, seat, owner, roster);
  }
  if (roster) {
    const IdChain& chain = world.g.wiz_chain;
    // Entries at or past the cursor are ignored, even when the id array is longer.
    const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
    for (size_t i = 0; i < n; ++i) {
      const uint16_t id = chain.ids[i];
      if (id == 0 || id >= pool.size()) continue;
      // Seats go through the seat filter and seat position again. A seat offered twice changes
      // nothing, because a tie keeps the first offer.
      if (const auto seat = vn2_seat_of_entity(world, id)) {
        m15_offer_seat(world, context, watch, *seat, owner, roster);
        continue;
      }
      const Entity& c = pool[id];
      if (c.id24 != owner && (c.flags & kEntInvisible) == 0) watch.offer(id, c.x, c.y);
    }
  } else {
    for (size_t i = 1; i < pool.size(); ++i) {
      const auto id = static_cast<uint16_t>(i);
      const Entity& c = pool[i];
      // Seats were offered above, so the pool scan leaves them out and looks for other wizards
      // that are alive, visible and of another owner.
      if (id == slot || vn2_seat_of_entity(world, id)) continue;
      if (c.class64 != kClassWizard || c.id24 == owner || c.act_life < 0) continue;
      if ((c.flags & (kEntInvisible | kEntHidden)) != 0) continue;
      watch.offer(id, c.x, c.y);
    }
  }
  // Replaces the code from the stroll, so a tick that both turned away and saw a candidate reports
  // watched.
  if (watch.any_in_range) code = M15Code::watched;
  if (watch.best) {
    Entity& m = thing(world.g, slot);
    m.f70 = kM15Shoot;
    m.f146 = *watch.best;
  }
}

void m15_wander(World& world, uint16_t slot, const TickContext& context) {
  M15Code code = M15Code::wandered;
  // Damage is settled first. A death or a hit uses up the tick, with no stroll and no watch.
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    thing(world.g, slot).f70 = kM15Dying;
    code = M15Code::died;
  } else if (intake == DamageIntake::hit) {
    m15_answer_hit(world, slot);
    ground_vn2_mob(world, slot);
    code = M15Code::hit;
  } else {
    const bool probe_tick = thing(world.g, slot).f63 % 8 == 0;
    // The terrain test comes before the direction probes, so an archer off its terrain spends no
    // probe draws and does not stroll.
    if (probe_tick && !m15_on_home_terrain(world, thing(world.g, slot))) {
      thing(world.g, slot).f70 = kM15Dying;
      code = M15Code::off_home;
    } else {
      if (probe_tick) m15_probe_directions(world, slot);
      code = m15_stroll(world, slot, probe_tick);
    }
    m15_watch(world, slot, context, code);
  }
  // Covers both ways into shooting, the answered hit and the watch. The archer stands still from
  // this tick on; 11 of 20 draw results show the aim sprite.
  const bool shooting = thing(world.g, slot).f70 == kM15Shoot;
  if (shooting) {
    const uint32_t r = step_thing_rand(world.g, slot);
    thing(world.g, slot).f126 = 0;
    set_vn2_sprite(world, slot, r % 20u < 11u ? kM15AimSprite : kM15DrawSprite);
  }
  // The latch update comes last because it needs the final code and whether the archer ended the
  // tick shooting.
  if (fix_on(Fix::VN2_M27_V34_GUARD_RESIDUE))
    m15_latch_update(world, slot, code, shooting, m15_row(thing(world.g, slot))[kMobClearance]);
}

// ---- Shoot ----

void m15_aim(World& world, uint16_t slot, Position p) {
  Entity& e = thing(world.g, slot);
  e.f34 = atan2_2048(narrow_i16(p.x - e.x), narrow_i16(p.y - e.y));
}

void m15_loose_arrow(World& world, uint16_t slot, uint16_t target, Position p) {
  const Entity& e = thing(world.g, slot);
  const std::optional<uint16_t> arrow = spawn_vn2_arrow(world, e.x, e.y, e.z);
  // When no arrow can be spawned the shot is dropped and the seat's alert timer is left alone.
  if (!arrow) return;
  const Entity& m = thing(world.g, slot);
  const int32_t dx = narrow_i16(p.x - m.x), dy = narrow_i16(p.y - m.y);
  // Each square can reach 2^30, so two could overflow a signed 32-bit sum. The unsigned addition
  // holds it.
  const auto h = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy)));
  Entity& a = thing(world.g, *arrow);
  a.id24 = m.id24;
  a.f30 = atan2_2048(narrow_i16(dx), narrow_i16(dy));
  // f32 is the vertical angle, from the height difference and the flat distance h. It uses the
  // archer's own z, before the arrow is raised by half of f84.
  a.f32 = atan2_2048(narrow_i16(m.z - p.z), narrow_i16(-h));
  move_thing(world, *arrow, a.x, a.y, narrow_i16(a.z + m.f84 / 2));
  Entity& b = thing(world.g, *arrow);
  // The arrow takes over the archer's target and owner, so both must be set on the archer before
  // it shoots.
  b.f146 = m.f146;
  b.f66 = m.f66;
  b.f67 = m.f67;
  if (vn2_seat_of_id(world, target)) set_seat_alert_timer(world, target);
}

void m15_shoot(World& world, uint16_t slot, const TickContext& context) {
  // Only a deadly result matters here: a hit does not make a shooting archer change its target.
  if (apply_chain_damage_mail(world, slot) == DamageIntake::dead) {
    thing(world.g, slot).f70 = kM15Dying;
    return;
  }
  const uint16_t target = thing(world.g, slot).f146;
  const bool aim_tick = thing(world.g, slot).f63 % 4 == 0;
  // The fix decides the order. Aiming first turns the archer even toward a target that then fails
  // the life test; otherwise a lost target leaves f34 alone.
  const bool aim_first = fix_on(Fix::VN2_M15_AIM_BEFORE_LIFE_TEST);
  if (aim_first && aim_tick) {
    if (const auto p = thing_or_seat_position(world, context, target)) m15_aim(world, slot, *p);
  }
  const std::optional<Position> p = live_target_point(world, context, target);
  if (!p) {
    thing(world.g, slot).f70 = kM15Wander;
    return;
  }
  if (!aim_first && aim_tick) m15_aim(world, slot, *p);
  const Entity& e = thing(world.g, slot);
  const MobTypeRow& row = m15_row(e);
  const int32_t dx = narrow_i16(p->x - e.x), dy = narrow_i16(p->y - e.y), dz = narrow_i16(p->z - e.z);
  // Three squares of at most 2^30 add up to 3 * 2^30, which still fits in 32 unsigned bits.
  const auto d = static_cast<int32_t>(
      isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy) + static_cast<uint32_t>(dz * dz)));
  if (arrow_volley_trace()) {
    const int16_t period = row[kMobThinkPeriod];
    const uint32_t per = static_cast<uint32_t>(std::max<int16_t>(period, 1));
    platform::trace_line("DIG4 m15 slot=" + std::to_string(slot) + " ph=" + std::to_string(e.f63) +
                         " per=" + std::to_string(period) + " mod=" + std::to_string(e.f63 % per) +
                         " tgt=" + std::to_string(target) + " d3=" + std::to_string(d) +
                         " v28=" + std::to_string(row[kMobScanRadius]) + " pos=(" + std::to_string(e.x) + "," +
                         std::to_string(e.y) + "," + std::to_string(e.z) + ") tp=(" + std::to_string(p->x) + "," +
                         std::to_string(p->y) + "," + std::to_string(p->z) + ")");
  }
  if (!m15_think_tick(e)) return ground_vn2_mob(world, slot);
  // The range is checked on think ticks, so a target that steps out between them is kept until the
  // next one. Unlike the watch, this distance includes height.
  if (d >= row[kMobScanRadius]) {
    thing(world.g, slot).f70 = kM15Wander;
    return;
  }
  m15_loose_arrow(world, slot, target, *p);
  ground_vn2_mob(world, slot);
}

}  // namespace

bool roster_seat_target_filter(const World& world, const TickContext& context, uint8_t seat, uint16_t owner,
                               bool dead_test) {
  // An archer never targets the seat that owns it, nor an invisible one. The caller chooses
  // whether dead seats are ruled out as well.
  if (seat_is_invisible(world, seat) || world.g.human_tag[seat] == owner) return false;
  return !dead_test || !seat_thing_dead(world, context, seat);
}

bool m15_seat_in_range(const World& world, const TickContext& context, uint8_t seat, uint16_t owner, bool dead_test,
                       uint16_t x, uint16_t y, int64_t range_sq) {
  if (!roster_seat_target_filter(world, context, seat, owner, dead_test)) return false;
  const SeatPoint p = seat_position(world, context, seat);
  const int64_t dx = narrow_i16(p.x - x), dy = narrow_i16(p.y - y);
  // Height is ignored and the limit itself is in range, as in M15Watch::offer.
  return dx * dx + dy * dy <= range_sq;
}

void m15_latch_update(World& world, uint16_t slot, M15Code code, bool shooting, int16_t clearance) {
  M27V34Slot& latch = world.g.m27_v34_slot;
  // Compares this archer with the one that last wrote the latch. With nothing pending there is no
  // earlier slot to compare.
  const bool live_between = latch.pending != 0 && any_live_thing_between(world, latch.slot, slot);
  // A death writes no new values: it does nothing without a pending record, clears the record if a
  // live thing lies between, and otherwise just moves it to this slot.
  if (code == M15Code::died) {
    if (latch.pending == 0) return;
    if (live_between) {
      latch.armed = 0;
      latch.saved_armed = 0;
      latch.pending = 0;
    } else {
      latch.pending = 1;
      latch.slot = slot;
    }
    return;
  }
  const uint32_t p = live_between ? 1u : 0u;
  uint32_t armed = 1, saved_armed = 1, saved_value = 0;
  // Shooting is tested before the hit code, so a hit that made the archer shoot is recorded as
  // shooting.
  if (shooting || code == M15Code::watched) {
    armed = 0;
    saved_armed = 0;
    saved_value = p;
  } else if (code == M15Code::hit) {
    armed = 0;
    // The clearance is sign-extended, so -1 is stored as 0xFFFFFFFF.
    saved_value = static_cast<uint32_t>(int32_t{clearance});
  } else if (code == M15Code::off_home) {
    // With nothing live between, the earlier saved pair carries over. The old fields must
    // therefore be read before the writes below.
    saved_armed = p != 0 ? 0 : latch.saved_armed;
    saved_value = p != 0 ? 1 : latch.saved_value;
  } else {
    const uint32_t base = p != 0 || latch.saved_armed == 0 ? m27_carry_word(world) : latch.saved_value;
    // The code replaces the low byte alone: a base of 0x00012345 keeps 0x00012300.
    saved_value = (base & 0xFFFFFF00u) | static_cast<uint32_t>(code);
  }
  latch.armed = armed;
  latch.value = 0;
  latch.mark = 0;
  latch.saved_armed = saved_armed;
  latch.saved_value = saved_value;
  latch.pending = 1;
  latch.slot = slot;
}

void tick_m15_archer(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case 120: return vn2_mob_idle_phase(world, slot, kM15Base);
    case kM15Wander: return m15_wander(world, slot, context);
    case kM15Shoot:
      m15_shoot(world, slot, context);
      break;
    case 123: return vn2_mob_follow_phase(world, slot, kM15Base);
    case kM15Dying: return vn2_mob_dying_phase(world, slot, kM15Base);
    case 125: return vn2_mob_corpse_phase(world, slot);
    default: return;
  }
  // Runs only after a shooting tick. On leaving that state, by death or by losing the target, the
  // pace that shooting set to 0 and the plain sprite are restored.
  if (thing(world.g, slot).f70 == kM15Shoot) return;
  Entity& e = thing(world.g, slot);
  e.f126 = e.f128;
  set_vn2_sprite(world, slot, 0);
}

}  // namespace ruv::sim
