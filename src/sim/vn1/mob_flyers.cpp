// The per-model routines of the first game's Dragon, Vulture, Bee, Griffon and Wyvern.
#include <algorithm>
#include <limits>
#include <span>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mob_behaviours.hpp"
#include "sim/vn1/mobs.hpp"

namespace ruv::sim {

namespace {

// Gives the flying models their own movement, hunting and engaging on top of the shared phases,
// with f70 as base plus an offset and f146 as the target. The field f26 changes meaning by model:
// vertical speed for the dragon, a countdown for the bee, shots left in a burst for the wyvern.
// Bee and griffon wrap the shared engage routine and adjust speed or sound after it, while the
// wyvern has an engage routine of its own. This helper floors the think period at 1 so that it can
// be a divisor.
int32_t flyer_period(const World& world, uint16_t slot) {
  return std::max<int32_t>(vn1_creature_params(thing(world.g, slot).type_row).think_period, 1);
}

// The nearest entity of the chain (up to its cursor) of the model (any model when none) whose
// squared 2-D distance is at most the creature's scan range squared; ties keep the earlier.
std::optional<uint16_t> nearest_in_range(const World& world, uint16_t slot, const IdChain& chain,
                                         std::optional<uint8_t> model) {
  const Entity& e = thing(world.g, slot);
  const int32_t r = vn1_creature_params(e.type_row).scan_range;
  const auto reach = static_cast<uint32_t>(r * r);
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
  std::optional<uint16_t> best;
  uint32_t best_d = std::numeric_limits<uint32_t>::max();
  for (size_t i = 0; i < n; ++i) {
    const uint16_t id = chain.ids[i];
    const Entity& o = thing(world.g, id);
    // The model is tested before the distance, so entries of other models cannot displace the
    // best.
    if (model && o.model65 != *model) continue;
    const auto dx = static_cast<int16_t>(static_cast<uint16_t>(o.x - e.x));
    const auto dy = static_cast<int16_t>(static_cast<uint16_t>(o.y - e.y));
    const uint32_t d = static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy);
    if (d > reach || d >= best_d) continue;
    best = id;
    best_d = d;
  }
  return best;
}

}  // namespace

// A bouncing flight: z moves by f26, which loses 5 a call until z drops under 256 above the ground
// and f26 is set to 150 again. From there the climb lasts 30 calls and gains 150 + 145 + ... + 5 =
// 2325.
void dragon_bob(World& world, uint16_t slot, uint8_t, const TickContext&) {
  Entity& e = thing(world.g, slot);
  const int32_t ground = terrain_height_at(world.g.t.height, e.x, e.y);
  e.z = static_cast<int16_t>(static_cast<uint16_t>(e.z + e.f26));
  const auto floor = static_cast<int16_t>(static_cast<uint32_t>(ground + 256));
  e.f26 = e.z < floor ? int16_t{150} : static_cast<int16_t>(static_cast<uint16_t>(e.f26 - 5));
}

void vulture_pick_target(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  if (!vn1_creature_thinks(world, slot)) return;
  const std::optional<uint16_t> carrion = nearest_in_range(world, slot, world.g.ball_chain, uint8_t{40});
  if (!carrion) return;
  Entity& e = thing(world.g, slot);
  e.f146 = *carrion;
  // Phase base itself is the one vulture_circle handles; it goes back to base + 1 when the target
  // is gone.
  e.f70 = base;
}

void vulture_circle(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  steer_toward(world, slot);
  Entity& e = thing(world.g, slot);
  // Tested after steering, so the bird keeps moving in other phases but leaves their target alone.
  if (e.f70 != base || !vn1_creature_thinks(world, slot)) return;
  const Entity* t = find_thing(world.g, e.f146);
  // A slot of the free class counts as gone, even though find_thing still returns it.
  if (t != nullptr && t->class64 != kClassFree) {
    e.f34 = vn1_heading_to(e.x, e.y, t->x, t->y);
    return;
  }
  e.f146 = 0;
  e.f70 = static_cast<uint8_t>(base + 1);
}

namespace {
void bee_buzz_with(World& world, uint16_t slot, uint8_t base, bool sound) {
  Entity& e = thing(world.g, slot);
  if (e.f70 != base + 2) return;
  if (sound) request_sound_at_thing(world, 13, slot);
  // One is the last step of the countdown, so the next bee_match_height call brings it to zero and
  // sets the fast speed.
  thing(world.g, slot).f26 = 1;
}
}  // namespace

void bee_buzz(World& world, uint16_t slot, uint8_t base, const TickContext&) { bee_buzz_with(world, slot, base, true); }
void bee_buzz_silent(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  bee_buzz_with(world, slot, base, false);
}

// Runs the countdown in f26, then moves the bee one step towards the target's height.
void bee_match_height(World& world, uint16_t slot, uint8_t, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  if (e.f26 != 0) {
    e.f26 = static_cast<int16_t>(e.f26 - 1);
    // When the countdown ends the bee charges at three times f128, which also ends the backward
    // flight after a strike.
    if (e.f26 == 0) e.f126 = static_cast<int16_t>(static_cast<uint16_t>(3 * e.f128));
  }
  // With neither a seat nor an entity as target the bee makes for height 0.
  int32_t h = 0;
  if (const std::optional<uint8_t> seat = vn1_seat_of_tag(world, e.f146))
    h = seat_position(world, context, *seat).z;
  else if (const Entity* t = find_thing(world.g, e.f146))
    h = t->z;
  Entity& bee = thing(world.g, slot);
  const int32_t sign = bee.z > h ? 1 : bee.z < h ? -1 : 0;
  const int32_t descent = vn1_creature_params(bee.type_row).descent;
  // The step is the full descent value and is not cut to the gap: 5 above the target with a
  // descent of 20, the bee ends 15 below it.
  bee.z = static_cast<int16_t>(static_cast<uint32_t>(bee.z + descent * sign));
}

void bee_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  engage_vn1_creature(world, slot, base, context);
  Entity& e = thing(world.g, slot);
  // Once the shared routine has left the engage phase, the charge or backward speed must not carry
  // over into roaming.
  if (e.f70 != base + 2) e.f126 = e.f128;
}

void griffon_speed_up(World& world, uint16_t slot, uint8_t, const TickContext&) {
  Entity& e = thing(world.g, slot);
  if (e.f26 != 0) e.f126 = e.f128;
  e.flags |= kEntAccelerating;
}

void griffon_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  engage_vn1_creature(world, slot, base, context);
  // Tested even if the engage call has just ended the phase. The floor in flyer_period keeps the
  // divisor from being zero.
  if (thing(world.g, slot).f63 % flyer_period(world, slot) == 0) request_sound_at_thing(world, 38, slot);
}

void wyvern_house_hunt(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  // One more than the think period, so a period of 7 hunts at multiples of 8. A period of -1 would
  // make the divisor zero, hence the check below.
  const int32_t every = vn1_creature_params(thing(world.g, slot).type_row).think_period + 1;
  if (every == 0 || thing(world.g, slot).f63 % every != 0) return;
  const std::optional<uint16_t> house = nearest_in_range(world, slot, world.g.bldg_chain, std::nullopt);
  if (!house) return;
  Entity& e = thing(world.g, slot);
  e.f146 = *house;
  e.f70 = static_cast<uint8_t>(base + 2);
}

// Resolves a target as a seat first, then as a pool entity. The flag decides whether target 0 is
// read as the entity in slot 0 or as no target, and whether a slot of the free class still counts
// as alive.
std::optional<Vn1EngagedTarget> read_vn1_engaged_target(const World& world, const TickContext& context, uint16_t target,
                                                        bool zero_is_entity) {
  Vn1EngagedTarget t;
  if (const std::optional<uint8_t> seat = vn1_seat_of_tag(world, target)) {
    const SeatPoint p = seat_position(world, context, *seat);
    t.x = p.x, t.y = p.y, t.z = p.z;
    t.dead = seat_thing_dead(world, context, *seat);
    t.wizard = true;
    return t;
  }
  const Entity* e = find_thing(world.g, target);
  if (e == nullptr || (target == 0 && !zero_is_entity)) return std::nullopt;
  t.x = e->x, t.y = e->y, t.z = e->z;
  t.dead = e->act_life < 0 || (e->flags & kEntHidden) != 0 || (!zero_is_entity && e->class64 == kClassFree);
  t.wizard = e->class64 == kClassWizard;
  t.hit_class = e->f66, t.hit_model = e->f67;
  return t;
}

// Turns, fires what is left of a burst, and on think ticks checks the range and may load a new
// burst. The order means that a loaded burst goes on firing between think ticks, one shot a call.
void wyvern_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  steer_toward(world, slot);
  EngineGlobals& g = world.g;
  const uint16_t target = thing(g, slot).f146;
  const std::optional<Vn1EngagedTarget> t =
      read_vn1_engaged_target(world, context, target, fix_on(Fix::M15M16_SCRATCH_TARGET));
  if (!t) {
    thing(g, slot).f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  const uint16_t tx = t->x, ty = t->y;
  const int16_t tz = t->z;
  const bool dead = t->dead, wizard = t->wizard;
  const uint8_t hit_class = t->hit_class, hit_model = t->hit_model;
  Entity& e = thing(g, slot);
  const uint32_t dist = isqrt_distance_3d(pack_position({static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z}),
                                          pack_position({static_cast<int16_t>(tx), static_cast<int16_t>(ty), tz}));
  const uint16_t toward = vn1_heading_to(e.x, e.y, tx, ty);
  // Within 512 of a target that is not a wizard the heading is no longer refreshed, so the wyvern
  // holds its course past it.
  if ((e.f63 & 7u) == 0 && !(dist < 512 && !wizard)) e.f34 = toward;
  if (dead) {
    e.f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  if (e.f26 > 0) {
    e.f26 = static_cast<int16_t>(e.f26 - 1);
    if (const std::optional<uint16_t> shot = spawn_shot(world, 0, 0, e.x, e.y, e.z, 384, 21, 5, 42)) {
      Entity& s = thing(g, *shot);
      // The row is replaced before aiming here, whereas the shared shot helpers replace it
      // afterwards.
      s.type_row = 2;
      s.f140 = 60000;
      const Entity& w = thing(g, slot);
      ShotAim aim;
      aim.owner = w.id24;
      aim.hit_class = hit_class;
      aim.hit_model = hit_model;
      aim.target = target;
      aim.tx = tx, aim.ty = ty, aim.tz = tz;
      aim.strength = 3000;
      aim.payload_model = 0;
      // The lift is four times f84, where the shared aim uses f84 as it is: 64 gives 256.
      aim.lift = static_cast<int16_t>(static_cast<uint16_t>(4u * w.f84));
      aim_shot_at(world, *shot, aim);
    }
  }
  const int32_t period = flyer_period(world, slot);
  Entity& wy = thing(g, slot);
  if (wy.f63 % period != 0) return;
  const int32_t r = vn1_creature_params(wy.type_row).scan_range;
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(tx - wy.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(ty - wy.y));
  const uint32_t d = static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy);
  // Range is measured in two dimensions and squared on both sides, unlike the 3-D distance used
  // for steering above.
  if (d >= static_cast<uint32_t>(r * r)) {
    wy.f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  if (wy.f63 % (2 * period) == 0) request_sound_at_thing(world, 39, slot);
  // Within 226 of 2048 steps, about 40 degrees to either side, the wyvern loads 15 shots. The
  // firing step has already passed, so the first leaves on the next call.
  if (vn1_angle_between(thing(g, slot).f30, toward) <= 226) thing(g, slot).f26 = 15;
}

}  // namespace ruv::sim
