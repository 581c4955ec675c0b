// The second game's model 19 diver.
#include "sim/vn2/mob_m19.hpp"

#include <algorithm>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/roster.hpp"

namespace ruv::sim {

namespace {

// Drives a flying attacker whose attack phase is a chain of sub-states in f71: approach a point
// ahead of the target, pick a height, cruise, then shoot or dive. The tick hands the calm phases
// to shared routines and starts the chain at 0 when one of them enters the attack. m19_attack
// takes damage, moves the creature, finds the target once and then steps the chain until a
// sub-state ends the tick. Field f26 is shared: it is the cruise height in sub-state 3 and the
// countdown during a dive.
constexpr uint8_t kM19Base = 152;
constexpr uint8_t kM19Attack = 154, kM19Wander = 153, kM19Dying = 156;
constexpr uint32_t kM19StrafeReach = 1280;
constexpr int16_t kM19ClimbStep = 64;
constexpr uint32_t kM19StrikeReach = 768;
constexpr int16_t kM19DiveTicks = 24;

bool m19_fourth_tick(const Entity& e) { return e.f63 % 4 == 0; }

void m19_give_up(Entity& e) {
  e.f70 = kM19Wander;
  // The attack changes f126 to f130 or to three times f128, so it has to be reset before
  // wandering.
  e.f126 = e.f128;
}

// The sub-state machine of the attack; each case answers whether the next sub-state runs in the
// same tick.
bool m19_attack_step(World& world, uint16_t slot, uint16_t t, Position target, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  switch (e.f71) {
    case 0:
      e.f126 = e.f128;
      e.f71 = 1;
      return true;
    case 1: {
      // A new turned point is drawn on each tick of the approach, so the random word steps even
      // when the point is already near.
      const std::optional<Position> p = m19_strafe_point(world, slot, context, true);
      if (!p) return false;
      Entity& m = thing(world.g, slot);
      if (roster_distance(m, *p) > kM19StrafeReach) {
        m.f34 = roster_bearing(m, *p);
        if (m19_fourth_tick(m)) find_bucket_overlap_by_rule(world, slot);
      } else {
        m.f71 = 2;
      }
      return false;
    }
    case 2: {
      e.f126 = e.f130;
      const uint32_t r = step_thing_rand(world.g, slot);
      Entity& m = thing(world.g, slot);
      // The cruise height lies 0..1023 above the target's height at this moment: a target at 500
      // and a remainder of 300 give 800. It is not updated if the target later rises or sinks.
      m.f26 = narrow_i16(int32_t{static_cast<int16_t>(r % 1024u)} + target.z);
      m.f71 = 3;
      return true;
    }
    case 3: {
      // The cruise check (anti-stacking, the strafe point's reach, the draw) runs on every 4th
      // tick; between checks the diver only faces its target.
      e.f34 = roster_bearing(e, target);
      if (!m19_fourth_tick(e)) return false;
      find_bucket_overlap_by_rule(world, slot);
      const std::optional<Position> p = m19_strafe_point(world, slot, context, false);
      if (!p) return false;
      Entity& m = thing(world.g, slot);
      // When the point ahead of the target has moved out of reach, the approach starts again from
      // sub-state 0.
      if (roster_distance(m, *p) > kM19StrafeReach) {
        m.f71 = 0;
        return false;
      }
      // One draw of 0..286 settles everything: 0 starts the shooting, the eight values 32, 64 ..
      // 256 start a dive, and multiples of 4 also move the height by one step.
      const uint32_t r = step_thing_rand(world.g, slot) % 287u;
      Entity& c = thing(world.g, slot);
      if (r == 0)
        c.f71 = 4;
      else if (r % 32u == 0)
        c.f71 = 7;
      // The step is a fixed 64 either way, so the diver hovers around f26 instead of settling on
      // it.
      if (r % 4u == 0) c.z = narrow_i16(c.z <= c.f26 ? c.z + kM19ClimbStep : c.z - kM19ClimbStep);
      return false;
    }
    case 4:
      e.f126 = e.f128;
      e.f71 = 5;
      return true;
    case 5:
      if (m19_fourth_tick(e)) {
        e.f34 = roster_bearing(e, target);
        find_bucket_overlap_by_rule(world, slot);
      }
      if (!roster_think_tick(thing(world.g, slot))) return false;
      if (static_cast<int64_t>(roster_distance(thing(world.g, slot), target)) <
          roster_scan_radius(thing(world.g, slot)))
        fire_creature_bolt(world, slot, t, context);
      else
        thing(world.g, slot).f71 = 6;
      return false;
    case 6: m19_give_up(e); return false;
    case 7: {
      const uint32_t r = step_thing_rand(world.g, slot);
      Entity& m = thing(world.g, slot);
      m.f126 = narrow_i16(3 * m.f128);
      request_sound_at_thing(world, static_cast<uint8_t>(43u + r % 2u), slot);
      Entity& d = thing(world.g, slot);
      // This overwrites the cruise height in f26; sub-state 2 draws a new one before the next
      // cruise.
      d.f26 = kM19DiveTicks;
      d.f71 = 8;
      return true;
    }
    default: {
      e.f26 = narrow_i16(e.f26 - 1);
      if (e.f26 == 0) {
        e.f71 = 0;
        return false;
      }
      if (m19_fourth_tick(e)) {
        // The dive is steered only while f26 reads 23 down to 17; from 16 on it keeps its last
        // heading.
        if (e.f26 > 16) e.f34 = roster_bearing(e, target);
        find_bucket_overlap_by_rule(world, slot);
      }
      Entity& m = thing(world.g, slot);
      m.z = narrow_i16(std::clamp<int32_t>(target.z, m.z - kM19ClimbStep, m.z + kM19ClimbStep));
      // Moving to sub-state 9 stops the strike test from running again in the same dive, while the
      // countdown and height tracking go on.
      if (m.f71 == 8 && target_within_3d_range(world, slot, t, context, kM19StrikeReach)) thing(world.g, slot).f71 = 9;
      const Entity& a = thing(world.g, slot);
      if (roster_think_tick(a) && static_cast<int64_t>(roster_distance(a, target)) >= roster_scan_radius(a))
        thing(world.g, slot).f71 = 6;
      return false;
    }
  }
}

void m19_attack(World& world, uint16_t slot, const TickContext& context) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    thing(world.g, slot).f70 = kM19Dying;
    return;
  }
  if (intake == DamageIntake::hit) {
    Entity& e = thing(world.g, slot);
    // A hit starts a dive at the attacker from any sub-state, and a hit during a dive restarts it.
    // The creature does not move on this tick.
    e.f71 = 7;
    e.f146 = e.f40;
    return;
  }
  advance_vn2_mob(world, slot);
  const uint16_t t = thing(world.g, slot).f146;
  const std::optional<Position> target = live_target_point(world, context, t);
  if (!target) return m19_give_up(thing(world.g, slot));
  // Each pass either stops or moves to a later sub-state, so the chain ends within a few passes.
  while (m19_attack_step(world, slot, t, *target, context)) {
  }
}

}  // namespace

std::optional<Position> m19_strafe_point(World& world, uint16_t slot, const TickContext& context, bool turned) {
  const uint16_t t = thing(world.g, slot).f146;
  const std::optional<Position> p = live_target_point(world, context, t);
  if (!p) return std::nullopt;
  const std::optional<uint8_t> seat = vn2_seat_of_id(world, t);
  uint32_t h = seat ? seat_heading(world, context, *seat) : thing(world.g, t).f30;
  // 1792 is -256 modulo 2048, or -45 degrees. The draw adds 0..506, so the largest turn is 250
  // units, about +44 degrees.
  if (turned) h += 1792u + (step_thing_rand(world.g, slot) % 90u) * 2048u / 360u;
  h &= 2047u;
  // Heading 0 points toward smaller y, which is why the cosine is subtracted.
  return Position{narrow_i16(p->x + (SIN_TABLE[h] >> 5)), narrow_i16(p->y - (COS_TABLE[h] >> 5)), p->z};
}

void tick_vn2_m19(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case kM19Base: vn2_mob_idle_phase(world, slot, kM19Base); break;
    case kM19Base + 1: vn2_mob_wander_phase(world, slot, kM19Base, context); break;
    case kM19Base + 3: vn2_mob_follow_phase(world, slot, kM19Base); break;
    case kM19Attack: return m19_attack(world, slot, context);
    case kM19Dying: return vn2_mob_dying_phase(world, slot, kM19Base);
    case kM19Base + 5: return vn2_mob_corpse_phase(world, slot);
    default: return;
  }
  // The attack case returns above, so this resets only a fresh entry and not a chain in progress.
  if (thing(world.g, slot).f70 == kM19Attack) thing(world.g, slot).f71 = 0;
}

}  // namespace ruv::sim
