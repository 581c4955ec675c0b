// The model 26 mana leech.
#include "sim/vn2/mob_m26.hpp"

#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/roster.hpp"

namespace ruv::sim {

namespace {

// Runs a creature that drains the mana of the target it chases. The shared phases handle idling,
// wandering, following and death; while chasing, leech_drain books the drain, and tick_vn2_m26
// switches speed and the kLeechIdle flag whenever the chase begins or ends. The target's id sits
// in f146 for the length of the chase.
constexpr uint8_t kLeechBase = 208;
constexpr uint8_t kLeechIdleState = 208, kLeechWander = 209, kLeechChase = 210, kLeechFollow = 211;
constexpr uint8_t kLeechDying = 212, kLeechCorpse = 213;

// The drained target's position: a seat that is not dead, or a live wizard (class 3, model 0 or 1).
std::optional<Position> leech_target(const World& world, const TickContext& context, uint16_t id) {
  if (const auto seat = vn2_seat_of_id(world, id)) {
    if (seat_thing_dead(world, context, *seat)) return std::nullopt;
    const SeatPoint p = seat_position(world, context, *seat);
    return Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
  }
  // Id 0 means no target, and the bound keeps a stale id from reading beyond the pool.
  if (id == 0 || id >= world.g.ent.size()) return std::nullopt;
  const Entity& t = world.g.ent[id];
  if (t.class64 != kClassWizard || t.model65 > 1 || t.act_life < 0 || (t.flags & kEntHidden) != 0) return std::nullopt;
  return Position{static_cast<int16_t>(t.x), static_cast<int16_t>(t.y), t.z};
}

void leech_drain(World& world, uint16_t slot, const TickContext& context) {
  if (thing(world.g, slot).f63 % 32 == 0) request_sound_at_thing(world, 62, slot);
  if (take_damage_or_turn(world, slot, kLeechDying)) return;
  advance_vn2_mob(world, slot);
  const uint16_t target = thing(world.g, slot).f146;
  const std::optional<Position> at = leech_target(world, context, target);
  if (!at) {
    // Only the state changes here; the caller sees that the chase is over and undoes the rest.
    thing(world.g, slot).f70 = kLeechWander;
    return;
  }
  const bool every4 = thing(world.g, slot).f63 % 4 == 0;
  if (every4) face_point(world, slot, static_cast<uint16_t>(at->x), static_cast<uint16_t>(at->y));
  const std::optional<uint8_t> seat = vn2_seat_of_id(world, target);
  // A seat without a drain row owes nothing.
  if (seat && *seat < world.g.vn2_player_drain.size()) world.g.vn2_player_drain[*seat] += kLeechDrain;
  // The last leech to tick decides this value, whereas the seat's drain adds up: three leeches on
  // one seat owe 42.
  world.g.vn2_rival_leech = target;
  if (!every4) return;
  Entity& e = thing(world.g, slot);
  const uint32_t d =
      isqrt_distance_3d(pack_position({static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z}), pack_position(*at));
  // Range is checked on one tick in four, so a target that slips out of it may be drained for up
  // to three ticks more.
  if (static_cast<int64_t>(d) > vn2_mob_type_row(e.type_row)[kMobScanRadius]) {
    e.f70 = kLeechWander;
    return;
  }
  // The pool can be indexed here because leech_target has already bounded any id that is not a
  // seat's.
  if (d > 2047 || !(seat || world.g.ent[target].model65 == 0)) return;
  const uint32_t r = step_world_rand(world.g) % 63u;
  // Two draws in 63 steal, 4 giving 1 and 5 giving 2. A wizard entity uses up a world draw as
  // well, though no theft follows.
  if (seat && (r == 4 || r == 5))
    world.g.vn2_steal_mail.push_back(SeatMailRow{slot, static_cast<uint8_t>(r - 3), 0});
}

}  // namespace

void tick_vn2_m26(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case kLeechIdleState: vn2_mob_idle_phase(world, slot, kLeechBase); break;
    case kLeechWander: vn2_mob_wander_phase(world, slot, kLeechBase, context); break;
    case kLeechFollow: vn2_mob_follow_phase(world, slot, kLeechBase); break;
    case kLeechDying: return vn2_mob_dying_phase(world, slot, kLeechBase);
    case kLeechCorpse: return vn2_mob_corpse_phase(world, slot);
    case kLeechChase: {
      leech_drain(world, slot, context);
      Entity& e = thing(world.g, slot);
      // Covers all ways out of the chase, death included: the target is dropped and the slow speed
      // f130 returns.
      if (e.f70 != kLeechChase) {
        e.f146 = 0;
        e.flags |= kLeechIdle;
        e.f126 = e.f130;
      }
      return;
    }
    default: return;
  }
  Entity& e = thing(world.g, slot);
  // Reached from the idle, wander and follow phases alone, so this catches the tick on which one
  // of them starts a chase.
  if (e.f70 == kLeechChase) {
    e.flags &= ~kLeechIdle;
    e.f126 = e.f128;
  }
}

}  // namespace ruv::sim
