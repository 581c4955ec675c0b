// The second game's model 20 charger.
#include "sim/vn2/mob_m20.hpp"

#include <optional>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/roster.hpp"

namespace ruv::sim {

namespace {

// Runs a creature that chases and shoots, then charges at double speed once m20_charge_ready
// agrees. The tick passes the calm phases to shared routines and keeps the attack for m20_attack,
// where f71 is 0 while shooting, 1 when a charge is due and 2 while it lasts. Both parts use the
// same chase routine with a different action, and the speed f126 returns to f128 when the charge
// or the attack ends.
constexpr uint8_t kM20Base = 160;
constexpr uint8_t kM20Wander = 161, kM20Attack = 162, kM20Dying = 164, kM20Corpse = 165;
constexpr int16_t kM20ChargeTicks = 32;

// Whether the seat carries the mobilise debuff flag.
bool m20_seat_debuffed(const World& world, uint8_t seat) {
  const auto& flags = world.g.vn2_mobilize;
  // A seat beyond the flag table counts as not debuffed.
  return seat < flags.size() && flags[seat] != 0;
}

// After the shot: a seat or a vaskel charges only while its seat is debuffed; anything else when
// the shot routine answered yes.
bool m20_charge_ready(const World& world, uint16_t t, bool fired, const TickContext& context) {
  if (const auto seat = vn2_seat_of_id(world, t)) return m20_seat_debuffed(world, *seat);
  if (t < world.g.ent.size()) {
    const Entity& c = world.g.ent[t];
    // A wizard entity of model 0 is judged by the seat of the tick context.
    if (c.class64 == kClassWizard && c.model65 == 0) return m20_seat_debuffed(world, context.seat);
  }
  return fired;
}

void m20_attack(World& world, uint16_t slot, const TickContext& context) {
  uint16_t t = thing(world.g, slot).f146;
  // An id that is neither a seat nor a pool slot from 1 up ends the attack before anything is read
  // through it.
  if (!vn2_seat_of_id(world, t) && (t == 0 || t >= world.g.ent.size())) {
    Entity& e = thing(world.g, slot);
    e.f70 = kM20Wander;
    e.f126 = e.f128;
    return;
  }
  request_sound_at_thing(world, 32, slot);
  if (thing(world.g, slot).f71 == 0) {
    const bool fired = vn2_mob_chase_phase(world, slot, kM20Base, context, fire_creature_shot_c);
    // The chase may change f146. With the fix on, the charge test keeps the target read before the
    // chase; otherwise it uses the current one.
    if (!fix_on(Fix::VN2_M20_TARGET_HOIST)) t = thing(world.g, slot).f146;
    if (m20_charge_ready(world, t, fired, context)) thing(world.g, slot).f71 = 1;
  } else {
    Entity& e = thing(world.g, slot);
    // Sub-state 1 lasts for this setup only, so the 32 ticks and the doubled speed are set once
    // per charge.
    if (e.f71 == 1) {
      e.f71 = 2;
      e.f26 = kM20ChargeTicks;
      e.f126 = narrow_i16(2 * e.f128);
    }
    const bool struck = vn2_mob_chase_phase(world, slot, kM20Base, context, target_within_1024);
    Entity& m = thing(world.g, slot);
    m.f26 = narrow_i16(m.f26 - 1);
    // A strike ends the charge early; otherwise the 32nd tick does, and shooting resumes.
    if (struck || m.f26 == 0) {
      m.f71 = 0;
      m.f126 = m.f128;
    }
  }
  Entity& e = thing(world.g, slot);
  // The chase can leave the attack state in mid-charge, and the doubled speed must not carry over.
  if (e.f70 != kM20Attack) e.f126 = e.f128;
}

}  // namespace

void tick_vn2_m20(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case kM20Base: vn2_mob_idle_phase(world, slot, kM20Base); break;
    case kM20Wander: vn2_mob_wander_phase(world, slot, kM20Base, context); break;
    case kM20Base + 3: vn2_mob_follow_phase(world, slot, kM20Base); break;
    case kM20Attack: return m20_attack(world, slot, context);
    case kM20Dying: return vn2_mob_dying_phase(world, slot, kM20Base);
    case kM20Corpse: return vn2_mob_corpse_phase(world, slot);
    default: return;
  }
  if (thing(world.g, slot).f70 == kM20Attack) wizard_target_check(world, slot);
}

}  // namespace ruv::sim
