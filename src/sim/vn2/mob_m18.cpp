// The second game's model 18 watcher and its behaviour codes.
#include "sim/vn2/mob_m18.hpp"

#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/roster.hpp"

namespace ruv::sim {

namespace {

// Runs a ground creature as a state machine: f70 holds the phase, f71 its sub-state, f26 one
// countdown and f146 the target id. The tick picks a handler from f70; watching, wandering and
// attacking first ground the creature and take in its damage, and stop there if it died. Those
// three phases are entered through set_mob_behaviour, which writes phase, sub-state and timer
// together. Watching finds a target, attacking aims, fires, pauses and turns away, and wandering
// leads back to watching.
constexpr uint8_t kM18Base = 144;
constexpr uint8_t kM18Watch = 144, kM18Wander = 145, kM18Attack = 146, kM18Start = 147, kM18Dying = 148,
                  kM18Corpse = 149, kM18Rest = 150;
constexpr uint8_t kM18CodeWatch = 0, kM18CodeWander = 1, kM18CodeAttack = 2;
constexpr uint8_t kM18Hit = 1, kM18Dead = 2;
constexpr int16_t kM18WatchTurn = 22;
// A full turn is 2048 units, so 170 is about 30 degrees. Attack sub-state 3 applies it six times,
// 1020 units in all, just short of a half turn.
constexpr uint16_t kM18TurnAwayStep = 170;

int16_t m18_draw(World& world, uint16_t slot, uint32_t span, uint32_t low) {
  return static_cast<int16_t>(step_thing_rand(world.g, slot) % span + low);
}

void m18_pause(Entity& e) {
  e.f71 = 2;
  e.f26 = 12;
}

void m18_watch(World& world, uint16_t slot, const TickContext& context) {
  const uint8_t r = m18_ground_and_intake(world, slot);
  if (r == kM18Dead) return;
  if (r == kM18Hit) return set_mob_behaviour(world, slot, kM18CodeAttack, 0);
  Entity& e = thing(world.g, slot);
  // The tracking sub-state does not count f26 down. A 1 in 49 draw starts the attack; a lost
  // target, or one outside the scan radius, clears f146 and restarts the plain watch.
  if (e.f71 != 0) {
    const uint16_t t = e.f146;
    std::optional<Position> at;
    if (fix_on(Fix::VN2_M18_WATCH_UNGUARDED)) {
      if (t == 0 || e.f71 != 1) return;
      at = thing_or_seat_position(world, context, t);
    } else {
      at = live_target_position(world, context, t);
    }
    if (at && static_cast<int64_t>(isqrt_distance_2d(e.x, e.y, static_cast<uint16_t>(at->x),
                                                     static_cast<uint16_t>(at->y))) < roster_scan_radius(e)) {
      turn_toward_point(world, slot, static_cast<uint16_t>(at->x), static_cast<uint16_t>(at->y), kM18WatchTurn);
      if (step_thing_rand(world.g, slot) % 49u == 0) set_mob_behaviour(world, slot, kM18CodeAttack, 0);
    } else {
      thing(world.g, slot).f146 = 0;
      set_mob_behaviour(world, slot, kM18CodeWatch, 0);
    }
    return;
  }
  e.f26 = narrow_i16(e.f26 - 1);
  if (e.f26 == 0) return set_mob_behaviour(world, slot, kM18CodeWander, 0);
  // Leaving before the draw keeps the random word unstepped while f58 is 0.
  if (e.f58 == 0) return;
  if (step_thing_rand(world.g, slot) % 2u != 0) return;
  if (const auto found = scan_vn2_wizard_targets(world, slot, context)) {
    thing(world.g, slot).f146 = *found;
    set_mob_behaviour(world, slot, kM18CodeWatch, 1);
  }
}

void m18_wander(World& world, uint16_t slot) {
  const uint8_t r = m18_ground_and_intake(world, slot);
  if (r == kM18Dead) return;
  // This return must stay ahead of the line that clears f146, or the attacker latched by the
  // intake would be lost before the tracking sub-state reads it.
  if (r == kM18Hit) return set_mob_behaviour(world, slot, kM18CodeWatch, 1);
  thing(world.g, slot).f146 = 0;
  advance_vn2_mob(world, slot);
  Entity& e = thing(world.g, slot);
  e.f26 = narrow_i16(e.f26 - 1);
  if (e.f26 <= 0) set_mob_behaviour(world, slot, kM18CodeWatch, 0);
}

void m18_attack(World& world, uint16_t slot, const TickContext& context) {
  const uint8_t r = m18_ground_and_intake(world, slot);
  if (r == kM18Dead) return;
  // Only sub-state 0 reacts to a hit. The later ones carry on with their timers, though the intake
  // may already have changed f146.
  switch (thing(world.g, slot).f71) {
    case 0: {
      m18_aim_step(world, slot, context);
      if (r == kM18Hit) {
        Entity& e = thing(world.g, slot);
        // Each hit costs 47 ticks of aiming, so blows hasten the volley: a timer of 200 falls to
        // 12 after four hits, and the fifth makes it -35 and starts the firing.
        e.f26 = narrow_i16(e.f26 - 47);
        if (e.f26 < 0) {
          e.f71 = 1;
          e.f26 = 10;
        }
        return;
      }
      const bool fire_now = step_thing_rand(world.g, slot) % 41u == 0;
      Entity& e = thing(world.g, slot);
      if (fire_now) {
        e.f71 = 1;
        e.f26 = 10;
        return;
      }
      e.f26 = narrow_i16(e.f26 - 1);
      // If the aiming time runs out without a lucky draw, the creature skips the volley and goes
      // straight to the pause.
      if (e.f26 < 0) m18_pause(e);
      return;
    }
    case 1: {
      Entity& e = thing(world.g, slot);
      // Entered with f26 = 10, this gives nine ticks (9 down to 1) in which a think tick may
      // shoot; the tenth goes to the pause.
      e.f26 = narrow_i16(e.f26 - 1);
      if (e.f26 <= 0) return m18_pause(e);
      if (!roster_think_tick(e)) return;
      const uint16_t t = e.f146;
      // A target lost during the volley ends it at once; m18_face_target would do nothing without
      // one.
      if (!live_target_point(world, context, t)) return m18_pause(e);
      m18_face_target(world, slot, context);
      fire_fan_shots(world, slot, t, context);
      return;
    }
    case 2: {
      Entity& e = thing(world.g, slot);
      e.f26 = narrow_i16(e.f26 - 1);
      if (e.f26 <= 0) {
        e.f71 = 3;
        e.f26 = 14;
      }
      return;
    }
    case 3: {
      Entity& e = thing(world.g, slot);
      e.f26 = narrow_i16(e.f26 - 1);
      if (e.f26 < 0) return set_mob_behaviour(world, slot, kM18CodeWander, 0);
      // From 14 the timer reads 13 down to 8 on the six turning ticks. The creature then holds its
      // new heading until the timer falls below 0.
      if (e.f26 >= 8) {
        e.f30 = static_cast<uint16_t>((e.f30 + kM18TurnAwayStep) & 2047u);
        e.f34 = e.f30;
      }
      return;
    }
    default: return;
  }
}

}  // namespace

// The timer stays unset for pairs not listed here, so f26 survives, and a draw is made only in the
// branch that needs it, which keeps the count of random steps exact. The attack's fixed timers
// follow 8 + 2 * substate, matching the values m18_attack writes itself.
void set_mob_behaviour(World& world, uint16_t slot, uint8_t code, uint8_t substate) {
  {
    Entity& e = thing(world.g, slot);
    e.f70 = static_cast<uint8_t>(code + kM18Base);
    e.f71 = substate;
  }
  std::optional<int16_t> timer;
  if (code == kM18CodeWatch) {
    if (substate == 0) timer = m18_draw(world, slot, 400, 400);
    if (substate == 1) timer = m18_draw(world, slot, 60, 60);
  } else if (code == kM18CodeWander) {
    timer = m18_draw(world, slot, 400, 400);
  } else if (code == kM18CodeAttack) {
    if (substate == 0) timer = m18_draw(world, slot, 200, 200);
    if (substate >= 1 && substate <= 3) timer = static_cast<int16_t>(8 + 2 * substate);
  }
  if (timer) thing(world.g, slot).f26 = *timer;
}

uint8_t m18_ground_and_intake(World& world, uint16_t slot) {
  {
    Entity& e = thing(world.g, slot);
    e.z = narrow_i16(terrain_height_at(world.g.t.height, e.x, e.y));
  }
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  Entity& e = thing(world.g, slot);
  if (intake == DamageIntake::dead) {
    // The attacker's id in f40 is kept in f38 on death.
    e.f38 = e.f40;
    e.f70 = kM18Dying;
    return kM18Dead;
  }
  if (intake == DamageIntake::hit) {
    if (fix_on(Fix::M18_HIT_TARGET_LATCH)) e.f146 = e.f40;
    return kM18Hit;
  }
  return 0;
}

void m18_face_target(World& world, uint16_t slot, const TickContext& context) {
  const std::optional<Position> at = live_target_point(world, context, thing(world.g, slot).f146);
  // 1024 is half of the 2048-unit circle, the largest turn that can be needed, so one call covers
  // it. The watch instead limits each turn to 22 units, about 4 degrees.
  if (at) turn_toward_point(world, slot, static_cast<uint16_t>(at->x), static_cast<uint16_t>(at->y), 1024);
}

void tick_vn2_m18(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case kM18Start: return set_mob_behaviour(world, slot, kM18CodeWatch, 0);
    case kM18Watch: return m18_watch(world, slot, context);
    case kM18Wander: return m18_wander(world, slot);
    case kM18Attack: return m18_attack(world, slot, context);
    case kM18Dying: return vn2_mob_dying_phase(world, slot, kM18Base);
    case kM18Corpse: return vn2_mob_corpse_phase(world, slot);
    case kM18Rest: return;
    // An unlisted state such as 151 still follows the terrain but takes no damage here.
    default: {
      Entity& e = thing(world.g, slot);
      e.z = narrow_i16(terrain_height_at(world.g.t.height, e.x, e.y));
      return;
    }
  }
}

}  // namespace ruv::sim
