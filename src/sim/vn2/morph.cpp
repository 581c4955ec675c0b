// Morph bodies and the doomsday pyramid's crowd: controlled creatures stepped before the wrapper tail.
#include "sim/vn2/morph.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/result.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/rivals_common.hpp"

namespace ruv::sim {

namespace {

// The counter is set to 24, runs down to 0 in 24 steps and the next step cries, so cries come 25
// steps apart.
constexpr uint16_t kMorphCryTicks = 24;
constexpr uint16_t kCrowdBound = 16;
constexpr int16_t kThrownLanding = 16;

// The lease counter of a controlled creature (f2e, or f26 with RUV_NO_SUMMON_LEASE_FIELD set).
int16_t& crowd_lease(Entity& e) { return fix_on(Fix::SUMMON_LEASE_FIELD) ? e.f2e : e.f26; }

// Decisions fall on ticks where f63 is a multiple of 8. The f63 % 64 tests nested inside this one
// therefore pass on one think tick in eight.
bool crowd_think_tick(const Entity& e) { return e.f63 % 8 == 0; }

int32_t morph_lift(uint8_t model) { return model == 16 ? 896 : model == 25 ? 512 : 0; }

uint8_t morph_cry(uint8_t model) {
  switch (model) {
    case 2: return 12;
    case 16: return 39;
    case 25: return 37;
    default: return 43;
  }
}

// The doomsday pyramid: the first live model 10 creature of the pool.
std::optional<uint16_t> find_doomsday_pyramid(const World& world) {
  // Slot 0 is skipped because index 0 stands for no entity. A life of exactly 0 still counts as
  // live here.
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const Entity& p = world.g.ent[i];
    if (p.class64 == kClassCreature && p.model65 == 10 && !entity_hidden(p) && p.act_life >= 0)
      return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

// This writes f34 alone and leaves f30 untouched, so a later call in the same step overrides an
// earlier one.
void crowd_face_toward(Entity& e, uint16_t x, uint16_t y) { e.f34 = rv2::heading_to(e.x, e.y, x, y); }

bool crowd_step_blocked(const Entity& e) { return (e.flags & summon_blocked_bit_mask()) != 0; }

// The crowd turn away from a creature of the same model and another owner that stands too close.
void crowd_turn_away(World& world, uint16_t slot) {
  if (fix_on(Fix::VN2_DOOM_CROWD_ROSTER)) return find_bucket_overlap_by_rule(world, slot);
  Entity& e = thing(world.g, slot);
  // The first match in pool order decides. Closeness is a square test against this creature's own
  // f80, with plain differences that do not wrap at the map edge, and the heading runs from the
  // other creature to this one.
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    if (i == slot) continue;
    const Entity& o = world.g.ent[i];
    if (o.class64 != kClassCreature || o.model65 != e.model65 || entity_hidden(o) || o.id24 == e.id24) continue;
    if (std::abs(int32_t{o.x} - int32_t{e.x}) < e.f80 && std::abs(int32_t{o.y} - int32_t{e.y}) < e.f80) {
      e.f34 = rv2::heading_to(o.x, o.y, e.x, e.y);
      return;
    }
  }
}

void crowd_aim_at_pyramid(World& world, uint16_t slot, uint16_t pyramid) {
  const Entity& p = world.g.ent[pyramid];
  crowd_face_toward(thing(world.g, slot), p.x, p.y);
}

// Path A: hunting the target t.
void crowd_hunt(World& world, uint16_t slot, uint16_t t, std::optional<uint16_t> pyramid, const TickContext& context) {
  // Hunting does not spend the lease, unlike crowd_drift. A hit can replace t with the attacker,
  // so the range check at the end measures to the new target.
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    Entity& e = thing(world.g, slot);
    e.f38 = e.f40;
    crowd_lease(e) = 1;
  } else if (intake == DamageIntake::hit) {
    advance_vn2_mob(world, slot);
    if (const uint16_t a = answer_attacker(world, slot, pyramid.has_value(), pyramid.value_or(0)); a != 0) t = a;
  } else {
    advance_vn2_mob(world, slot);
    Entity& e = thing(world.g, slot);
    if (crowd_think_tick(e)) {
      if (const auto at = doom_target_position(world, t, context, true)) {
        if (!crowd_step_blocked(e)) {
          crowd_face_toward(e, static_cast<uint16_t>(at->x), static_cast<uint16_t>(at->y));
          if (e.f63 % 64 == 0) jitter_vn2_wander_heading(world, slot);
        }
        // The turn away comes last because it may override the heading just set toward the target.
        // It runs for a blocked creature too.
        crowd_turn_away(world, slot);
      }
    }
  }
  Entity& e = thing(world.g, slot);
  if (!crowd_think_tick(e)) return;
  const auto at = doom_target_position(world, t, context, true);
  if (!at) return;
  const int16_t radius = vn2_mob_type_row(e.type_row)[kMobScanRadius];
  // Inside the scan radius the creature leaves phase 7 for phase 2 of its model, 154 for model 19,
  // and from the next tick its model's own step takes over the chase.
  if (static_cast<int64_t>(distance_3d(e, static_cast<uint16_t>(at->x), static_cast<uint16_t>(at->y), at->z)) < radius)
    e.f70 = static_cast<uint8_t>(e.model65 * 8 + 2);
}

// Path B: drifting toward the pyramid.
void crowd_drift(World& world, uint16_t slot, std::optional<uint16_t> pyramid) {
  // With the switch off, the creature aims at the pyramid on each step before damage is read. With
  // it on, it aims after advancing, on think ticks, and only if not blocked.
  const bool aim_first = !fix_on(Fix::DOOM_PARENT_AIM_ORDER);
  if (aim_first && pyramid) crowd_aim_at_pyramid(world, slot, *pyramid);
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    Entity& e = thing(world.g, slot);
    e.f38 = e.f40;
    crowd_lease(e) = 1;
  } else if (intake == DamageIntake::hit && fix_on(Fix::VN2_DOOM_DRIFT_HIT_ARM)) {
    advance_vn2_mob(world, slot);
    answer_attacker(world, slot, pyramid.has_value(), pyramid.value_or(0));
    // answer_attacker may have stored a target as well as the chase state; the target is dropped
    // again and the state stays.
    thing(world.g, slot).f146 = 0;
  } else {
    advance_vn2_mob(world, slot);
    const Entity& e = thing(world.g, slot);
    if (!aim_first && crowd_think_tick(e) && pyramid && !crowd_step_blocked(e)) {
      crowd_aim_at_pyramid(world, slot, *pyramid);
      if (e.f63 % 64 == 0) jitter_vn2_wander_heading(world, slot);
    }
  }
  int16_t& lease = crowd_lease(thing(world.g, slot));
  // A drifting step costs 4, so a lease of 100 lasts 25 steps and the 26th ends the creature. The
  // 1 set on death becomes -3 here, which ends it on its next step.
  lease = static_cast<int16_t>(lease - 4);
}

}  // namespace

void step_morph_body(World& world, uint16_t slot, const TickContext& context) {
  const Entity& e = thing(world.g, slot);
  const uint16_t owner = e.id24;
  int32_t x = 0, y = 0, z = 0;
  uint16_t heading = 0, roll = 0;
  if (const auto seat = vn2_seat_of_id(world, owner)) {
    const SeatPoint p = seat_position(world, context, *seat);
    x = p.x;
    y = p.y;
    z = p.z;
    heading = seat_heading(world, context, *seat);
    roll = fix_on(Fix::VN2_HUMAN_PUPPET_ROLL) ? seat_roll(world, *seat) : heading;
  } else if (owner < world.g.ent.size() && world.g.ent[owner].class64 != 0) {
    const Entity& o = world.g.ent[owner];
    x = o.x;
    y = o.y;
    z = o.z;
    heading = o.f30;
    roll = o.f34;
  } else {
    // Without a seat or a used pool entry as owner, the body stays where it is and does not cry.
    return;
  }
  // The lift is taken off the wizard's z, and the result is kept between 0 and 32767: at z = 600
  // model 25 rides at 88 and model 16, at -296, is raised to 0.
  const int32_t lifted = std::max(0, std::clamp(z - morph_lift(e.model65), -32768, 32767));
  move_thing(world, slot, static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<int16_t>(lifted));
  Entity& m = thing(world.g, slot);
  m.f30 = heading;
  m.f34 = fix_on(Fix::VN2_MORPH_PUPPET_ROLL) ? roll : heading;
  bool cry = false;
  // With the switch on, the cry has its own counter in w96. With it off, the lease field serves as
  // the cry timer.
  if (fix_on(Fix::VN2_MORPH_CRY_OFF_2E)) {
    if (m.w96 >= 1) {
      m.w96 = static_cast<uint16_t>(m.w96 - 1);
    } else {
      cry = true;
      m.w96 = kMorphCryTicks;
    }
  } else {
    int16_t& lease = crowd_lease(m);
    if (lease > 0) {
      lease = static_cast<int16_t>(lease - 1);
    } else {
      cry = true;
      lease = kMorphCryTicks;
    }
  }
  if (cry) request_sound_at_thing(world, morph_cry(m.model65), slot);
}

void step_doomsday_bound(World& world, uint16_t slot, const TickContext& context) {
  const std::optional<uint16_t> pyramid = find_doomsday_pyramid(world);
  Entity& e = thing(world.g, slot);
  // Losing the pyramid empties the lease, so the test right below ends the creature in the same
  // step, with an effect at its last position.
  if (!pyramid) crowd_lease(e) = 0;
  if (crowd_lease(e) <= 0) {
    spawn_vn2_effect_kind0(world, e.x, e.y, e.z);
    thing(world.g, slot).flags |= kEntHidden;
    return;
  }
  // A target that has died or gone is dropped first, so that a think tick can pick the first seat
  // at once. Between think ticks a creature without a target drifts.
  if (!doom_target_position(world, e.f146, context, true)) e.f146 = 0;
  if (e.f146 == 0 && crowd_think_tick(e)) {
    RUV_ASSERT(!world.g.human_tag.empty());
    // The first seat's death flag of this tick, read as every seat query reads it: its thing's
    // life, or for the context seat the dead byte when the human-record switches say so.
    const bool first_dead = seat_thing_dead(world, context, 0);
    if (!fix_on(Fix::DOOM_DEAD_TARGET) || !first_dead) e.f146 = world.g.human_tag[0];
  }
  const uint16_t t = e.f146;
  if (t != 0) return crowd_hunt(world, slot, t, pyramid, context);
  crowd_drift(world, slot, pyramid);
}

void step_doomsday_thrown(World& world, uint16_t slot, const TickContext& context) {
  advance_vn2_mob(world, slot);
  Entity& e = thing(world.g, slot);
  if (e.act_life < 0) {
    e.flags |= kEntHidden;
    return;
  }
  const auto at = doom_target_position(world, e.f146, context, false);
  if (at) {
    crowd_face_toward(e, static_cast<uint16_t>(at->x), static_cast<uint16_t>(at->y));
    e.f126 = static_cast<int16_t>(e.f126 - 8);
    // With f126 at 40 the steps give 32, 24 and 16, and the third one lands. Models 0, 19 and 21
    // then get a fresh f126, while others keep the slow one. Without a target the creature lands
    // at once and f126 is not touched.
    if (e.f126 > kThrownLanding) return;
    if (e.model65 == 0) e.f126 = 30;
    if (e.model65 == 21) e.f126 = 96;
    if (e.model65 == 19) e.f126 = 76;
  }
  e.site_z = kCrowdBound;
}

uint16_t answer_attacker(World& world, uint16_t slot, bool pyramid_known, uint16_t pyramid) {
  Entity& e = thing(world.g, slot);
  const uint16_t a = e.f40;
  if (a == 0 && !fix_on(Fix::VN2_SUMMON_NULL_ATTACKER)) return 0;
  // A seat is accepted without the kin test. Other attackers of the same class and model are kin
  // whoever owns them, and the pyramid counts as kin when known.
  if (!vn2_seat_of_id(world, a)) {
    bool kin = a < world.g.ent.size() && world.g.ent[a].class64 == e.class64 && world.g.ent[a].model65 == e.model65;
    if (pyramid_known && a == pyramid) kin = true;
    if (kin) return 0;
  }
  e.f146 = a;
  const bool phase6 = (vn2_mob_type_row(e.type_row)[kMobTypeFlags] & kMobChaseInPhase6) != 0;
  // The type row chooses the phase: model 21 goes to state 174 with the flag and to 170 without
  // it.
  e.f70 = static_cast<uint8_t>(e.model65 * 8 + (phase6 ? 6 : 2));
  return a;
}

std::optional<Position> doom_target_position(const World& world, uint16_t id, const TickContext& context, bool strict) {
  const bool guarded = fix_on(Fix::DOOM_DEAD_TARGET);
  if (const auto seat = vn2_seat_of_id(world, id)) {
    if (guarded && seat_thing_dead(world, context, *seat)) return std::nullopt;
    const SeatPoint p = seat_position(world, context, *seat);
    // The 16-bit casts keep the bits, and callers cast back to unsigned: x = 40000 travels as
    // -25536 and returns as 40000.
    return Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
  }
  if (id == 0 || id >= world.g.ent.size()) return std::nullopt;
  const Entity& t = world.g.ent[id];
  // Strict has an effect only while the dead-target switch is on; otherwise a life of 0 is enough
  // in both modes.
  const int32_t least = strict && guarded ? 1 : 0;
  if (entity_hidden(t) || t.act_life < least) return std::nullopt;
  return Position{static_cast<int16_t>(t.x), static_cast<int16_t>(t.y), t.z};
}

}  // namespace ruv::sim
