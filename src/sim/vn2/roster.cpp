// The roster routines of models 16 and 17 and the face-point step.
#include "sim/vn2/roster.hpp"

#include <algorithm>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/latch.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kM16Base = 128;
constexpr uint8_t kM17Base = 136;

}  // namespace

// The think period: word 13 of the type row, 1 when below 2.
uint32_t roster_think_period(const Entity& e) {
  const int16_t p = vn2_mob_type_row(e.type_row)[kMobThinkPeriod];
  return p < 2 ? 1u : static_cast<uint32_t>(p);
}

int32_t roster_scan_radius(const Entity& e) { return vn2_mob_type_row(e.type_row)[kMobScanRadius]; }

uint32_t roster_distance(const Entity& e, Position p) {
  return isqrt_distance_3d(pack_position({static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z}), pack_position(p));
}

uint16_t roster_bearing(const Entity& e, Position p) {
  return atan2_2048(narrow_i16(p.x - static_cast<int16_t>(e.x)), narrow_i16(p.y - static_cast<int16_t>(e.y)));
}

int64_t roster_flat_sq(const Entity& e, Position p) {
  const int64_t dx = narrow_i16(p.x - static_cast<int16_t>(e.x)), dy = narrow_i16(p.y - static_cast<int16_t>(e.y));
  return dx * dx + dy * dy;
}

bool roster_think_tick(const Entity& e) { return e.f63 % roster_think_period(e) == 0; }

// Keeps f146 only for a seat or a wizard (class 3, model 0 or 1); f71 = 0.
void wizard_target_check(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  const uint16_t t = e.f146;
  bool keep = vn2_seat_of_id(world, t).has_value();
  if (!keep && t < world.g.ent.size()) {
    const Entity& c = world.g.ent[t];
    keep = c.class64 == kClassWizard && c.model65 <= 1;
  }
  if (!keep) e.f146 = 0;
  e.f71 = 0;
}

namespace {

// The latch words a model 16 step leaves: armed with the value, mark 0, saved armed 0, pending at
// this creature.
void m16_latch(World& world, uint16_t slot, uint32_t armed, uint32_t value) {
  if (!fix_on(Fix::VN2_M27_V34_WYVERN_RESIDUE)) return;
  M27V34Slot& latch = world.g.m27_v34_slot;
  latch.armed = armed;
  latch.value = value;
  latch.mark = 0;
  latch.saved_armed = 0;
  latch.pending = 1;
  latch.slot = slot;
}

void m16_seek(World& world, uint16_t slot, const TickContext& context) {
  vn2_mob_wander_phase(world, slot, kM16Base, context);
  const Entity& e = thing(world.g, slot);
  if (e.f70 != 129) return;
  const int16_t word = vn2_mob_type_row(e.type_row)[kMobThinkPeriod];
  const uint32_t period = word >= 1 ? static_cast<uint32_t>(word) + 1u : 1u;
  if (e.f63 % period != 0) return;
  const int64_t radius = roster_scan_radius(e);
  const int64_t radius_sq = radius * radius;
  std::optional<uint16_t> best;
  int64_t best_sq = 0;
  const auto offer = [&](uint16_t id) {
    const Entity& c = thing(world.g, id);
    const int64_t d = roster_flat_sq(e, {static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), 0});
    if (d > radius_sq) return;
    if (!best || d < best_sq) {
      best = id;
      best_sq = d;
    }
  };
  if (fix_on(Fix::VN2_M16_SWEEP_ROSTER)) {
    const IdChain& chain = world.g.bldg_chain;
    const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
    for (size_t i = 0; i < n; ++i)
      if (chain.ids[i] < world.g.ent.size()) offer(chain.ids[i]);
  } else {
    for (size_t i = 1; i < world.g.ent.size(); ++i) {
      const Entity& c = world.g.ent[i];
      if (c.class64 == kClassEffect && c.model65 == 45 && (c.flags & kEntHidden) == 0) offer(static_cast<uint16_t>(i));
    }
  }
  if (!best) return;
  Entity& m = thing(world.g, slot);
  m.f70 = 130;
  m.f146 = *best;
}

void m16_attack(World& world, uint16_t slot, const TickContext& context) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake != DamageIntake::none) {
    Entity& e = thing(world.g, slot);
    if (intake == DamageIntake::dead)
      e.f70 = 132;
    else
      e.f146 = e.f40;
    if (fix_on(Fix::VN2_M27_V34_WYVERN_RESIDUE)) {
      M27V34Slot& latch = world.g.m27_v34_slot;
      if (latch.pending == 1 && any_live_thing_between(world, latch.slot, slot)) {
        latch.armed = 0;
        latch.saved_armed = 0;
        latch.pending = 0;
      } else {
        latch.pending = 1;
        latch.slot = slot;
      }
    }
    return;
  }
  advance_vn2_mob(world, slot);
  const uint16_t wanted = thing(world.g, slot).f146;
  const uint16_t t = ally_target_ok(world, slot, wanted) ? wanted : 0;
  m16_latch(world, slot, 1, 0);
  std::optional<Position> target;
  if (fix_on(Fix::M16_AIM_BEFORE_DEAD)) {
    if (const auto seat = vn2_seat_of_id(world, t)) {
      const SeatPoint p = seat_position(world, context, *seat);
      target = Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
    } else if (t != 0 && t < world.g.ent.size()) {
      const Entity& c = world.g.ent[t];
      target = Position{static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), c.z};
    }
    if (!target) {
      if (context.pose_flag_a == 1 && context.status_flag == 0) thing(world.g, slot).f70 = 129;
      return;
    }
  } else {
    target = live_target_point(world, context, t);
    if (!target) {
      thing(world.g, slot).f70 = 129;
      return;
    }
  }
  Entity& e = thing(world.g, slot);
  if ((e.f63 & 7u) == 0) {
    const uint32_t d = roster_distance(e, *target);
    const bool entity_close = !vn2_seat_of_id(world, t) && d <= 511 && thing(world.g, t).class64 != kClassWizard;
    if (!entity_close) e.f34 = roster_bearing(e, *target);
    if (fix_on(Fix::M16_AIM_BEFORE_DEAD) && !live_target_position(world, context, t)) {
      e.f70 = 129;
      return;
    }
  }
  if (thing(world.g, slot).f26 > 0) {
    Entity& m = thing(world.g, slot);
    m.f26 = static_cast<int16_t>(m.f26 - 1);
    m16_fire_shot(world, slot, t, context);
  }
  m16_latch(world, slot, 0, world.g.m27_v34_slot.value);
  Entity& m = thing(world.g, slot);
  const uint32_t period = roster_think_period(m);
  if (m.f63 % period != 0) return;
  const int64_t radius = roster_scan_radius(m);
  if (roster_flat_sq(m, *target) >= radius * radius) {
    m.f70 = 129;
    return;
  }
  m16_latch(world, slot, 1, m.f63);
  if (m.f63 % (2 * period) == 0) request_sound_at_thing(world, 39, slot);
  const Entity& f = thing(world.g, slot);
  const uint32_t g = (uint32_t{f.f30} - roster_bearing(f, *target)) & 2047u;
  if (std::min(g, 2048u - g) < 227) {
    thing(world.g, slot).f26 = 15;
    set_seat_alert_timer(world, t);
  }
}

void m17_attack(World& world, uint16_t slot, const TickContext& context) {
  request_sound_at_thing(world, 58, slot);
  if (take_damage_or_turn(world, slot, 140)) return;
  const MobStep mv = advance_vn2_mob(world, slot);
  Entity& e = thing(world.g, slot);
  const uint16_t t = e.f146;
  const std::optional<Position> target = live_target_point(world, context, t);
  if (!target) {
    e.type_row = 85;
    e.f146 = 0;
    e.f70 = 137;
    e.f126 = e.f128;
    return;
  }
  if ((e.f63 & 3u) == 0 && (e.f71 == 0 || e.f71 == 4))
    face_point(world, slot, static_cast<uint16_t>(target->x), static_cast<uint16_t>(target->y));
  Entity& m = thing(world.g, slot);
  switch (m.f71) {
    case 0: {
      if (m.f63 % roster_think_period(m) != 0) return;
      const uint32_t d = roster_distance(m, *target);
      if (static_cast<int64_t>(d) >= roster_scan_radius(m))
        m.f70 = 137;
      else if (d > 1791)
        fire_creature_shot_b(world, slot, t, context);
      else
        m.f71 = 1;
      return;
    }
    case 1: {
      const uint16_t h = roster_bearing(m, *target);
      m.f34 = h;
      m.f30 = h;
      m.f126 = narrow_i16(3 * m.f128);
      m.type_row = 87;
      m.f26 = 0;
      m.f71 = 2;
      return;
    }
    case 2:
    case 3: {
      if (mv != MobStep::turned_aside) m.f30 = m.f34;
      const int32_t k = m.f26;
      m.f26 = narrow_i16(k + 1);
      const int32_t rise = k < 5 ? (192 >> std::max(k, 0)) : -(192 >> std::max(8 - k, 0));
      m.f126 = std::max<int16_t>(narrow_i16(m.f126 - 8), m.f130);
      const int32_t z = m.z + rise;
      if (z > terrain_height_at(world.g.t.height, m.x, m.y)) {
        m.z = narrow_i16(z);
        if (m.f71 == 2 && target_within_3d_range(world, slot, t, context, 768)) thing(world.g, slot).f71 = 3;
      } else {
        m.f71 = 4;
        m.f26 = 18;
      }
      return;
    }
    case 4: {
      const int16_t k = m.f26;
      m.f26 = static_cast<int16_t>(k - 1);
      if (k == 18) {
        m.type_row = 85;
        m.f126 = m.f130;
      } else if (k == 0) {
        m.f71 = 0;
        m.f126 = m.f128;
      }
      return;
    }
    default:
      m.f71 = 0;
      return;
  }
}

}  // namespace

void face_point(World& world, uint16_t slot, uint16_t x, uint16_t y) {
  Entity& e = thing(world.g, slot);
  e.f34 = atan2_2048(narrow_i16(x - e.x), narrow_i16(y - e.y));
  find_bucket_overlap_by_rule(world, slot);
}

void tick_vn2_m16(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case 128: return vn2_mob_idle_phase(world, slot, kM16Base);
    case 129: return m16_seek(world, slot, context);
    case 130: return m16_attack(world, slot, context);
    case 131: return vn2_mob_follow_phase(world, slot, kM16Base);
    case 132: return vn2_mob_dying_phase(world, slot, kM16Base);
    case 133: return vn2_mob_corpse_phase(world, slot);
    default: return;
  }
}

void m16_fire_shot(World& world, uint16_t slot, uint16_t target, const TickContext& context) {
  const std::optional<Position> point = live_target_point(world, context, target);
  if (!point) return;
  const Entity& e = thing(world.g, slot);
  const std::optional<uint16_t> shot = spawn_shot_kind0(world, e.x, e.y, narrow_i16(e.z + 6 * e.f84));
  if (!shot) return;
  Entity& s = thing(world.g, *shot);
  s.f68 = 10;
  s.f69 = 0;
  s.type_row = 61;
  s.f44 = 1600;
  s.f140 = 50000;
  aim_shot_at_target(world, *shot, slot, target, *point);
}

void tick_vn2_m17(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case 136: vn2_mob_idle_phase(world, slot, kM17Base); break;
    case 137: vn2_mob_wander_phase(world, slot, kM17Base, context); break;
    case 139: vn2_mob_follow_phase(world, slot, kM17Base); break;
    case 138: return m17_attack(world, slot, context);
    case 140: return vn2_mob_dying_phase(world, slot, kM17Base);
    case 141: return vn2_mob_corpse_phase(world, slot);
    default: return;
  }
  if (thing(world.g, slot).f70 == 138) wizard_target_check(world, slot);
}

}  // namespace ruv::sim
