// The model 24 striker.
#include "sim/vn2/mob_m24.hpp"

#include <optional>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"

namespace ruv::sim {

namespace {

// Runs a ground striker that stands or wanders, charges a wizard it sees, and flees when disturbed
// or when a chase ends. tick_vn2_m24 runs the handler for f70 first and m24_pose_sprite after it,
// so speed and sprite follow the state just chosen. The shared mob phases are given the base state
// 192 and may change f70 themselves; the stand and wander handlers compare f70 afterwards to
// notice this and turn the change into fleeing. Dying and corpse return before the pose step.
constexpr uint8_t kStrikerBase = 192;
constexpr uint8_t kStrikerStand = 192, kStrikerWander = 193, kStrikerCharge = 194, kStrikerRevive = 195;
constexpr uint8_t kStrikerDying = 196, kStrikerCorpse = 197, kStrikerFlee = 198, kStrikerHeld = 199;
constexpr uint16_t kStrikerStandSprite = 336, kStrikerMoveSprite = 335;

// Every 16th tick while awake: a wizard in sight is charged.
void striker_scan(World& world, uint16_t slot, const TickContext& context) {
  const Entity& e = thing(world.g, slot);
  if (e.f58 == 0 || e.f63 % 16 != 0) return;
  if (const auto target = scan_vn2_mob_targets(world, slot, context)) {
    Entity& m = thing(world.g, slot);
    m.f70 = kStrikerCharge;
    m.f146 = *target;
  }
}

// One chance in three every 8th tick to switch between standing and wandering.
void striker_drift(World& world, uint16_t slot, uint8_t to) {
  if (thing(world.g, slot).f63 % 8 != 0) return;
  if (step_thing_rand(world.g, slot) % 3u == 0) thing(world.g, slot).f70 = to;
}

// The state is compared after each step, because the idle phase or the drift may already have left
// standing, and the scan should not act on top of that.
void striker_stand(World& world, uint16_t slot, const TickContext& context) {
  vn2_mob_idle_phase(world, slot, kStrikerBase);
  if (thing(world.g, slot).f70 != kStrikerStand) {
    thing(world.g, slot).f70 = kStrikerFlee;
    return;
  }
  striker_drift(world, slot, kStrikerWander);
  if (thing(world.g, slot).f70 == kStrikerStand) striker_scan(world, slot, context);
}

void striker_wander(World& world, uint16_t slot, const TickContext& context) {
  vn2_mob_wander_phase(world, slot, kStrikerBase, context);
  Entity& e = thing(world.g, slot);
  if (e.f70 != kStrikerWander) {
    // With the fix on, every change made by the wander phase becomes fleeing; with it off, a
    // change to charging is kept.
    if (fix_on(Fix::VN2_M24_IDLE_ELSE_FORCES_CHARGE) || e.f70 != kStrikerCharge) e.f70 = kStrikerFlee;
    return;
  }
  striker_drift(world, slot, kStrikerStand);
  if (thing(world.g, slot).f70 == kStrikerWander) striker_scan(world, slot, context);
}

// The sprite of a pose when it is not shown yet: frame 0 and its frame count, the extents kept.
void striker_show(Entity& e, uint16_t sprite) {
  // Leaving early keeps the animation running; resetting frame88 on every tick would hold it at
  // frame 0.
  if (e.type86 == sprite) return;
  e.type86 = sprite;
  e.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = vn2_sprite_frames(sprite);
}

}  // namespace

// Sets the speed by state: none when standing, f128 when charging, twice f130 when fleeing, so 100
// gives 200, and plain f130 otherwise.
void m24_pose_sprite(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  const uint8_t state = e.f70;
  switch (state) {
    case kStrikerStand: e.f126 = 0; break;
    case kStrikerCharge: e.f126 = e.f128; break;
    case kStrikerFlee: e.f126 = narrow_i16(2 * e.f130); break;
    default: e.f126 = e.f130; break;
  }
  const uint16_t sprite = state == kStrikerStand ? kStrikerStandSprite : kStrikerMoveSprite;
  if (fix_on(Fix::VN2_M24_POSE_PLAIN_SPRITE)) return striker_show(e, sprite);
  // Without the plain-sprite fix, charging and fleeing keep whatever sprite is shown. Standing
  // sets its sprite again every tick, the other states only when it differs.
  if (state == kStrikerCharge || state == kStrikerFlee) return;
  if (state == kStrikerStand || e.type86 != sprite) set_effect_sprite(world, slot, sprite, {225, 0, 0, 225});
}

void tick_vn2_m24(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case kStrikerStand: striker_stand(world, slot, context); break;
    case kStrikerWander: striker_wander(world, slot, context); break;
    case kStrikerCharge:
      request_sound_at_thing(world, 7, slot);
      if (vn2_mob_chase_phase(world, slot, kStrikerBase, context, &target_within_1536))
        thing(world.g, slot).f70 = kStrikerFlee;
      break;
    case kStrikerRevive:
      // Wandering is written before the idle phase runs, so a state that phase sets is kept.
      thing(world.g, slot).f70 = kStrikerWander;
      vn2_mob_idle_phase(world, slot, kStrikerBase);
      break;
    case kStrikerDying: return vn2_mob_dying_phase(world, slot, kStrikerBase);
    case kStrikerCorpse: return vn2_mob_corpse_phase(world, slot);
    case kStrikerFlee:
      vn2_mob_flee_phase(world, slot, kStrikerBase, context);
      // The scan follows the flee phase, so a wizard in sight can turn flight back into a charge.
      striker_scan(world, slot, context);
      break;
    case kStrikerHeld: break;
    default: return;
  }
  m24_pose_sprite(world, slot);
}

}  // namespace ruv::sim
