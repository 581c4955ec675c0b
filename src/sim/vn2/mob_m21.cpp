// The second game's model 21 water leaper and its leap stepper.
#include "sim/vn2/mob_m21.hpp"

#include <array>
#include <optional>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/roster.hpp"
#include "sim/vn2/summons.hpp"

namespace ruv::sim {

namespace {

// Moves a creature through a repeating leap cycle while it roams or attacks. Roaming and attacking
// choose heading, target and shots, then call advance_vn2_mob and step_mob_substate, which owns
// height, speed, splash and sprite. The cycle's place is f71, its wait f26 and its vertical speed
// f44, and these carry over when the phase changes. Field f68 links the two layers: the phase sets
// it and the top of the cycle reads it as the range of the wait.
constexpr uint8_t kM21Base = 168;
constexpr uint8_t kM21Roam = 169, kM21Attack = 170, kM21Dying = 172, kM21Corpse = 173, kM21Idle = 174;
constexpr uint8_t kM21Surface = 10;
constexpr int16_t kM21Gravity = 42;
constexpr uint8_t kM21RoamWait = 64;

// Sub-states 0..9; 10 and above show the surface sprite.
constexpr std::array<uint16_t, 10> kM21PoseSprites = {311, 308, 308, 308, 309, 310, 305, 306, 307, 308};
constexpr uint16_t kM21SurfaceSprite = 312;

int32_t m21_ground(const World& world, const Entity& e) { return terrain_height_at(world.g.t.height, e.x, e.y); }

// A random turn of 85..340 units, left or right by the first of two draws.
void m21_random_turn(World& world, uint16_t slot) {
  const uint32_t side = step_thing_rand(world.g, slot);
  const uint32_t size = step_thing_rand(world.g, slot);
  Entity& e = thing(world.g, slot);
  const uint32_t delta = (size % 256u) + 85u;
  // The sum may leave the circle, and the mask brings it back: 100 - 340 is -240, which becomes
  // 1808. The turn is about 15 to 60 degrees.
  e.f30 = static_cast<uint16_t>((side % 157u < 79u ? e.f30 - delta : e.f30 + delta) & 2047u);
  e.f34 = e.f30;
}

// At the top of the cycle (pause, or at the surface on every 8th tick).
bool m21_turning_point(const Entity& e) { return e.f71 == 9 || (e.f71 == kM21Surface && e.f63 % 8 == 0); }

void m21_roam(World& world, uint16_t slot, const TickContext& context) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    thing(world.g, slot).f70 = kM21Dying;
    return;
  }
  // There is no return here: the creature still moves and steps its cycle on this tick, already at
  // the attacking speed because f70 has changed.
  if (intake == DamageIntake::hit) {
    Entity& e = thing(world.g, slot);
    e.f146 = e.f40;
    e.f68 = 0;
    e.f70 = kM21Attack;
  }
  advance_vn2_mob(world, slot);
  step_mob_substate(world, slot);
  if (m21_turning_point(thing(world.g, slot))) m21_random_turn(world, slot);
  const Entity& e = thing(world.g, slot);
  // The scan runs on every 64th tick only, and not while f58 is 0.
  if (e.f63 % 64 != 0 || e.f58 == 0) return;
  if (const auto found = scan_vn2_wizard_targets(world, slot, context)) {
    thing(world.g, slot).f146 = *found;
    m21_set_phase(world, slot, 2);
  }
}

void m21_attack(World& world, uint16_t slot, const TickContext& context) {
  if (take_damage_or_turn(world, slot, kM21Dying)) return;
  const uint16_t t = thing(world.g, slot).f146;
  const std::optional<Position> target = live_target_point(world, context, t);
  // The movement and the cycle step come first, so this last tick still uses the attack's speed
  // and wait range before roaming is set.
  if (!target) {
    advance_vn2_mob(world, slot);
    step_mob_substate(world, slot);
    Entity& e = thing(world.g, slot);
    e.f68 = kM21RoamWait;
    e.f146 = 0;
    e.f70 = kM21Roam;
    return;
  }
  Entity& e = thing(world.g, slot);
  if (m21_turning_point(e)) {
    e.f34 = roster_bearing(e, *target);
    if (e.f63 % 4 == 0) find_bucket_overlap_by_rule(world, slot);
  }
  const Entity& m = thing(world.g, slot);
  if (m.f63 % 32 != 0) {
    advance_vn2_mob(world, slot);
    step_mob_substate(world, slot);
    return;
  }
  // With the fix on, the distance includes the height difference. Otherwise the aim point takes
  // the creature's own height, and only the flat distance counts.
  const Position aim = fix_on(Fix::VN2_M21_RANGE_3D) ? *target : Position{target->x, target->y, m.z};
  if (static_cast<int64_t>(roster_distance(m, aim)) < roster_scan_radius(m)) {
    fire_creature_bolt(world, slot, t, context);
    advance_vn2_mob(world, slot);
    step_mob_substate(world, slot);
  } else {
    advance_vn2_mob(world, slot);
    step_mob_substate(world, slot);
    m21_set_phase(world, slot, 1);
  }
}

}  // namespace

uint16_t m21_substate_sprite(uint8_t substate) {
  return substate < kM21PoseSprites.size() ? kM21PoseSprites[substate] : kM21SurfaceSprite;
}

void m21_pose_sprite(World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  const uint16_t sprite = m21_substate_sprite(e.f71);
  if (sprite != e.type86) set_vn2_sprite(world, slot, sprite);
}

// f71 and f26 are left alone, so a leap under way continues through the change. The new wait range
// takes effect at the next pause.
void m21_set_phase(World& world, uint16_t slot, uint8_t code) {
  Entity& e = thing(world.g, slot);
  if (code == 1) {
    e.f68 = kM21RoamWait;
    e.f146 = 0;
  } else {
    e.f68 = 0;
  }
  e.f70 = static_cast<uint8_t>(kM21Base + code);
}

void step_mob_substate(World& world, uint16_t slot) {
  // arc moves the creature by its vertical speed instead of the steady sinking; keep leaves the
  // skip-step flag unset. Sub-states 3 to 6 set both, 7 sets only arc, and the surface sets only
  // keep.
  bool arc = false, keep = false;
  {
    Entity& e = thing(world.g, slot);
    switch (e.f71) {
      case 0:
      case 1:
        if (e.f26 == 0)
          e.f71 = 2;
        else
          e.f26 = narrow_i16(e.f26 - 1);
        break;
      case 2: e.f71 = 3; break;
      case 3:
        e.f71 = 4;
        arc = keep = true;
        break;
      case 4: {
        const uint32_t r = step_thing_rand(world.g, slot);
        Entity& m = thing(world.g, slot);
        // The launch speed is 140..239 and acts on this same tick. From 140 the rises are 140, 98,
        // 56 and 14, or 308 in all, before the speed turns negative.
        m.f44 = static_cast<uint16_t>(r % 100u + 140u);
        m.f71 = 5;
        arc = keep = true;
        break;
      }
      case 5:
        // f44 is stored unsigned, so the fall shows only after the cast to signed.
        if (static_cast<int16_t>(e.f44) < 0) e.f71 = 6;
        arc = keep = true;
        break;
      case 6:
        if (e.z - m21_ground(world, e) < 230) e.f71 = 7;
        arc = keep = true;
        break;
      case 7:
        e.f71 = 8;
        arc = true;
        break;
      case 8: e.f71 = 9; break;
      case 9: {
        if (step_thing_rand(world.g, slot) % 11u == 0) request_sound_at_thing(world, 42, slot);
        const uint8_t range = thing(world.g, slot).f68;
        // A range of 0 would divide by zero in the draw, so the attack gets a fixed wait of 1.
        // Roaming waits 0..63.
        if (range != 0) {
          const uint32_t w = step_thing_rand(world.g, slot) % range;
          Entity& m = thing(world.g, slot);
          m.f26 = static_cast<int16_t>(w);
          // Sub-states 0 and 1 wait in the same way and differ only in their sprite.
          m.f71 = (w & 1u) == 0 ? 1 : 0;
        } else {
          Entity& m = thing(world.g, slot);
          m.f26 = 1;
          m.f71 = 0;
        }
        break;
      }
      default: keep = true; break;
    }
  }
  Entity& e = thing(world.g, slot);
  const int32_t ground = m21_ground(world, e);
  if (arc) {
    e.z = narrow_i16(e.z + static_cast<int16_t>(e.f44));
    e.f44 = narrow_u16(e.f44 - kM21Gravity);
  } else {
    // Outside the arc the creature sinks 42 per tick until the floor stops it.
    e.z = narrow_i16(e.z - kM21Gravity);
  }
  if (e.z < ground) e.z = narrow_i16(ground);
  // An empty ceiling grid means there is no ceiling. The limit is applied after the floor, so it
  // wins where the gap is too low, and clearing f44 ends the rise.
  if (!world.g.t.ceiling.empty()) {
    const int32_t top = terrain_height_at(world.g.t.ceiling, e.x, e.y) - e.f84;
    if (e.z > top) {
      e.f44 = 0;
      e.z = narrow_i16(top);
    }
  }
  const bool attacking = e.f70 == kM21Attack;
  // A cell with a nonzero angle counts as land here: the surface sub-state ends and the speed is
  // 96 or 60, against 66 or 40 on water.
  if (world.g.t.angle[map_cell_of(e.x, e.y)] != 0) {
    if (e.f71 == kM21Surface) e.f71 = 0;
    e.f126 = attacking ? 96 : 60;
  } else {
    if (e.f71 == kM21Surface) {
      if (e.z > ground) e.f71 = 0;
    } else if (e.z == ground) {
      // The splash comes once per landing, since the next tick finds f71 at 10 and takes the
      // branch above.
      e.f71 = kM21Surface;
      if (fix_on(Fix::VN2_SPLASH_PRED_AXIS)) {
        const PredAxis at = world.g.vn2_pred_axis;
        spawn_splash(world, at.x, at.y, at.z);
      } else {
        spawn_splash(world, e.x, e.y, e.z);
      }
    }
    thing(world.g, slot).f126 = attacking ? 66 : 40;
  }
  // The sprite is chosen last because the water test may have changed f71 again.
  m21_pose_sprite(world, slot);
  if (!keep) thing(world.g, slot).flags |= kEntSkipStep;
}

void tick_vn2_m21(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case kM21Base:
    // States 168 and 171 only pass on to roaming; the first move comes on the next tick.
    case kM21Base + 3: {
      Entity& e = thing(world.g, slot);
      e.f68 = kM21RoamWait;
      e.f146 = 0;
      e.f70 = kM21Roam;
      return;
    }
    case kM21Roam: return m21_roam(world, slot, context);
    case kM21Attack: return m21_attack(world, slot, context);
    case kM21Dying: return vn2_mob_dying_phase(world, slot, kM21Base);
    case kM21Corpse: return vn2_mob_corpse_phase(world, slot);
    case kM21Idle: return;
    default:
      step_mob_substate(world, slot);
      m21_wrapper_tail(world, slot);
      return;
  }
}

}  // namespace ruv::sim
