// Second-game creatures: the creature tick (dispatch by state, the model 1 and 2 steps, misfits
// and the controlled creatures' wrapper tail), the tail segments and the model 0 body steps.
#include <algorithm>

#include "platform/result.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/houses.hpp"
#include "sim/vn2/mob_m12.hpp"
#include "sim/vn2/mob_m14.hpp"
#include "sim/vn2/mob_m15.hpp"
#include "sim/vn2/mob_m18.hpp"
#include "sim/vn2/mob_m19.hpp"
#include "sim/vn2/mob_m20.hpp"
#include "sim/vn2/mob_m21.hpp"
#include "sim/vn2/mob_m22.hpp"
#include "sim/vn2/mob_m23.hpp"
#include "sim/vn2/mob_m24.hpp"
#include "sim/vn2/mob_m25.hpp"
#include "sim/vn2/mob_m26.hpp"
#include "sim/vn2/mob_m28.hpp"
#include "sim/vn2/mob_m9.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/morph.hpp"
#include "sim/vn2/multipart.hpp"
#include "sim/vn2/roster.hpp"
#include "sim/vn2/summons.hpp"

namespace ruv::sim {

namespace {

// site_z holds the control kind and is read unsigned, so a negative value becomes a large kind
// that misses the small-number tests.
uint16_t control_kind(const Entity& e) { return static_cast<uint16_t>(e.site_z); }

// The model 1 step after idle, wander and follow, and its idle chatter.
void m1_step(World& world, uint16_t slot) {
  if (step_thing_rand(world.g, slot) % 77u == 0) request_sound_at_thing(world, 46, slot);
  Entity& e = thing(world.g, slot);
  // State 14 is model 1, phase 6 (1 * 8 + 6). The test follows the shared phase, which may just
  // have set that state; in other states f126 stays as the phase left it.
  if (e.f70 == 14) e.f126 = e.f128;
}

// Unlike m1_step this writes f126 in both cases. The dispatcher gets here in phase 7, which
// tick_vn2_mob lets through when the control kind is 0.
void m1_chatter(World& world, uint16_t slot) {
  if (step_thing_rand(world.g, slot) % 77u == 0) request_sound_at_thing(world, 46, slot);
  Entity& e = thing(world.g, slot);
  e.f126 = e.f70 == 14 ? e.f128 : e.f130;
}

// State 18 is model 2, phase 2. If the phase before has moved the creature there, f26 = 1 makes
// the next m2_lunge count to 0 at once and set the lunge value of f126.
void m2_lunge_arm(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  if (e.f70 == 18) e.f26 = 1;
}

void m2_lunge_start(World& world, uint16_t slot) {
  if (thing(world.g, slot).f70 != 18) return;
  const uint32_t r = step_thing_rand(world.g, slot);
  request_sound_at_thing(world, static_cast<uint8_t>(12 + r % 2u), slot);
  thing(world.g, slot).f26 = 1;
}

void m2_lunge(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  const MobTypeRow& row = vn2_mob_type_row(e.type_row);
  if (e.f26 != 0) {
    e.f26 = static_cast<int16_t>(e.f26 - 1);
    // The lunge value is two and a half times f128: 64 gives 320 / 2 = 160. The product is cut to
    // 16 bits before the halving, so it stays positive for f128 up to 6553.
    if (e.f26 == 0) e.f126 = static_cast<int16_t>(static_cast<int16_t>(static_cast<uint16_t>(e.f128) * 5u) / 2);
  }
  if (e.f146 == 0) {
    e.f70 = 17;
  } else {
    std::optional<int32_t> h;
    // The id is tried as a seat first, then as a pool index. If it is neither, h stays empty and z
    // is left alone, while the chase phase still runs.
    if (const auto seat = vn2_seat_of_id(world, e.f146)) {
      h = seat_position(world, context, *seat).z + (fix_on(Fix::M2_PLAYER_LIFT) ? 100 : 0);
    } else if (e.f146 < world.g.ent.size()) {
      const Entity& t = world.g.ent[e.f146];
      h = t.z + t.f78;
    }
    if (h) {
      Entity& m = thing(world.g, slot);
      // The step has a fixed size, so z can pass h and come back: with a step of 30, z goes from
      // 100 to 130 and back to 100 around h = 120.
      const int32_t sign = m.z > *h ? 1 : m.z < *h ? -1 : 0;
      m.z = static_cast<int16_t>(m.z + sign * row[kMobFallStep]);
    }
    if (vn2_mob_chase_phase(world, slot, 16, context, &target_within_1024)) {
      const uint32_t r = step_thing_rand(world.g, slot);
      request_sound_at_thing(world, static_cast<uint8_t>(12 + r % 2u), slot);
      Entity& m = thing(world.g, slot);
      // After a strike f126 turns to -f130, and f26 delays the next lunge by three think periods:
      // the countdown at the top restores the lunge value when it ends.
      m.f126 = static_cast<int16_t>(-m.f130);
      m.f26 = static_cast<int16_t>(3 * row[kMobThinkPeriod]);
    }
  }
  Entity& m = thing(world.g, slot);
  // Once the creature has left state 18, the lunge or recoil value of f126 must not carry over
  // into the new state.
  if (m.f70 != 18) m.f126 = m.f128;
}

// Models 0 and 3 chase with a bolt; sound 8 when it fired.
void bolt_chase(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  if (vn2_mob_chase_phase(world, slot, base, context, &fire_creature_bolt))
    request_sound_at_thing(world, 8, slot);
}

// The dodge moves sideways at the same z and the bob then changes z, so the bob tests ground and
// ceiling at the place the dodge reached.
void m0_body_steps(World& world, uint16_t slot, const TickContext& context) {
  m0_dodge_step(world, slot, context);
  m0_bob_step(world, slot);
}

void misfit(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  count_misfit_pair(world, 5, e.model65);
  thing(world.g, slot).flags |= kEntHidden;
}

// Models 0 to 3: the shared phases with the tick's own steps.
void dispatch_small_model(World& world, uint16_t slot, const TickContext& context, uint8_t model, uint8_t phase) {
  const auto base = static_cast<uint8_t>(model * 8);
  if (phase == 4) return vn2_mob_dying_phase(world, slot, base);
  if (phase == 5) return vn2_mob_corpse_phase(world, slot);
  switch (model) {
    case 0:
      switch (phase) {
        case 0: return vn2_mob_idle_phase(world, slot, base);
        case 1: vn2_mob_wander_phase(world, slot, base, context); return m0_body_steps(world, slot, context);
        case 2: bolt_chase(world, slot, base, context); return m0_body_steps(world, slot, context);
        case 3: vn2_mob_follow_phase(world, slot, base); return m0_body_steps(world, slot, context);
        default: return;
      }
    case 1:
      switch (phase) {
        case 0: vn2_mob_idle_phase(world, slot, base); return m1_step(world, slot);
        case 1: vn2_mob_wander_phase(world, slot, base, context); return m1_step(world, slot);
        // Model 1 flees where others chase: state 10 becomes 14 and the flee phase runs in this
        // same tick.
        case 2: {
          Entity& e = thing(world.g, slot);
          e.f70 = 14;
          e.f126 = e.f128;
          return vn2_m1_flee_phase(world, slot, context);
        }
        case 3: vn2_mob_follow_phase(world, slot, base); return m1_step(world, slot);
        case 6: return vn2_m1_flee_phase(world, slot, context);
        default: return m1_chatter(world, slot);
      }
    case 2:
      switch (phase) {
        case 0: vn2_mob_idle_phase(world, slot, base); return m2_lunge_arm(world, slot);
        case 1: vn2_mob_wander_phase(world, slot, base, context); return m2_lunge_start(world, slot);
        case 2: return m2_lunge(world, slot, context);
        case 3: vn2_mob_follow_phase(world, slot, base); return m2_lunge_arm(world, slot);
        default: return;
      }
    default:
      switch (phase) {
        case 0: return vn2_mob_idle_phase(world, slot, base);
        case 1: return vn2_mob_wander_phase(world, slot, base, context);
        case 2: return bolt_chase(world, slot, base, context);
        case 3: return vn2_mob_follow_phase(world, slot, base);
        default: return;
      }
  }
}

// The tail every controlled step ends with.
void controlled_wrapper_tail(World& world, uint16_t slot, const TickContext& context) {
  // The model is taken once, but state and control kind are read late, so the tail sees what the
  // control step made of them. A thrown creature that landed this tick is already kind 16 here.
  const uint8_t model = thing(world.g, slot).model65;
  if (fix_on(Fix::VN2_CONTROLLED_WRAPPER_TAIL) && model == 4 && thing(world.g, slot).f70 == 34)
    pick_random_cave_sprite(world, slot);
  if (model == 2) {
    m2_wrapper_jiggle(world, slot);
    m2_lunge_rearm(world, slot);
  }
  m0_controlled_step(world, slot, context);
  Entity& e = thing(world.g, slot);
  // The state tested is phase 2 of the creature's own model, 138 for model 17. A control step such
  // as crowd_hunt may just have entered it from phase 7, and clearing f71 starts it at substate 0.
  if (fix_on(Fix::VN2_SUBSTATE_RESET_CONTROLLED) && (model == 17 || model == 19 || model == 20 || model == 28) &&
      e.f70 == model * 8 + 2)
    e.f71 = 0;
  if (fix_on(Fix::VN2_M18_GROUND_SNAP) && model == 18)
    e.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, e.x, e.y));
  if (model == 21 && fix_on(Fix::VN2_M21_CONTROLLED_TAIL)) {
    const uint16_t kind = control_kind(e);
    // Kinds 1 to 10 keep f68, while 13, 14 and 16 clear it before the substate step. Other kinds,
    // 12 and 17 among them, skip that step but still get m21_wrapper_tail.
    if (kind >= 1 && kind <= 10) {
      step_mob_substate(world, slot);
    } else if (kind == 13 || kind == 14 || kind == 16) {
      e.f68 = 0;
      step_mob_substate(world, slot);
    }
    m21_wrapper_tail(world, slot);
  }
  if (model == 24 && fix_on(Fix::VN2_M24_WRAPPER_POSE)) m24_pose_sprite(world, slot);
}

}  // namespace

void tick_vn2_mob(World& world, uint16_t slot, const TickContext& context) {
  // Upkeep comes before the state is looked at, so a change it makes to state or kind counts in
  // this same tick.
  if (control_kind(thing(world.g, slot)) == kControlAllied) vn2_ally_upkeep(world, slot, context);
  Entity& e = thing(world.g, slot);
  // A controlled creature is in phase 7 of its model and has a nonzero kind. When a control step
  // sets phase 2 or 6, the next tick goes to the model's ordinary step instead. Kinds without a
  // case below still run the tail.
  if (e.f70 % 8 == 7 && control_kind(e) != 0) {
    if (e.model65 == 4 && fix_on(Fix::VN2_ARCHER_10_SEED)) e.f26 = 0;
    switch (control_kind(e)) {
      case kControlSummoned:
        vn2_summoned_step(world, slot, context);
        break;
      case kControlAllied:
        vn2_allied_step(world, slot, context);
        break;
      case 12: step_morph_body(world, slot, context); break;
      case 16: step_doomsday_bound(world, slot, context); break;
      case 17: step_doomsday_thrown(world, slot, context); break;
      default:
        break;
    }
    controlled_wrapper_tail(world, slot, context);
    return;
  }
  const uint8_t state = e.f70;
  // States 232 to 234 lie past the block of model 28 (224 to 231) and must be taken out before the
  // division, as 232 / 8 = 29 matches no model below. 233 and 234 are the heads and necks of model
  // 27, which do nothing in their own tick.
  if (state == 232) return tick_tail_segment(world, slot);
  if (state == 233 || state == 234) return;
  if (state > 234) return misfit(world, slot);
  // State 180 splits into model 22, phase 4, and 217 into model 27, phase 1. With larger states
  // gone, each model from 0 to 28 has a branch below.
  const auto model = static_cast<uint8_t>(state / 8), phase = static_cast<uint8_t>(state % 8);
  if (model <= 3) return dispatch_small_model(world, slot, context, model, phase);
  if ((model >= 5 && model <= 8) || model == 10 || model == 11) return misfit(world, slot);
  if (model == 4) return tick_vn2_m4(world, slot, context);
  if (model == 9) return tick_vn2_m9(world, slot, context);
  if (model == 12) return tick_m12_builder(world, slot, context);
  if (model == 13) return tick_vn2_townsfolk(world, slot, context);
  if (model == 14) return tick_m14_phases(world, slot, context);
  if (model == 15) return tick_m15_archer(world, slot, context);
  if (model == 16) return tick_vn2_m16(world, slot, context);
  if (model == 17) return tick_vn2_m17(world, slot, context);
  if (model == 18) return tick_vn2_m18(world, slot, context);
  if (model == 19) return tick_vn2_m19(world, slot, context);
  if (model == 20) return tick_vn2_m20(world, slot, context);
  if (model == 21) return tick_vn2_m21(world, slot, context);
  if (model == 22) return tick_m22_creature(world, slot, context);
  if (model == 23) return tick_vn2_m23(world, slot, context);
  if (model == 24) return tick_vn2_m24(world, slot, context);
  if (model == 25) return tick_vn2_m25(world, slot, context);
  if (model == 26) return tick_vn2_m26(world, slot, context);
  if (model == 27) return tick_m27_body(world, slot, context);
  if (model == 28) return tick_vn2_m28(world, slot, context);
}

// ---- Tail segments ----

void tick_tail_segment(World& world, uint16_t slot) {
  const uint16_t parent = thing(world.g, slot).f52;
  // Index 0 means no parent. The range test has to come before the class is read from the pool.
  const bool orphan = parent == 0 || parent >= world.g.ent.size() || world.g.ent[parent].class64 != kClassCreature;
  if (orphan) {
    thing(world.g, slot).flags |= kEntHidden;
    // A parent index beyond the pool has no entry to fall through to.
    if (!fix_on(Fix::VN2_CHILD_ORPHAN_FALLTHROUGH) || parent >= world.g.ent.size()) return;
  }
  const Entity p = world.g.ent[parent];
  Entity& s = thing(world.g, slot);
  if (s.f58 != 0) {
    // The 16-bit casts take the short way across the map edge: from x = 65500 to a parent at x =
    // 20 the difference is 56, not -65480.
    const auto dx = static_cast<int16_t>(static_cast<uint16_t>(p.x - s.x));
    const auto dy = static_cast<int16_t>(static_cast<uint16_t>(p.y - s.y));
    const uint16_t yaw = atan2_2048(dx, dy);
    const auto h = static_cast<int32_t>(isqrt(static_cast<uint32_t>(int32_t{dx} * dx + int32_t{dy} * dy)));
    const uint16_t pitch =
        atan2_2048(static_cast<int16_t>(s.z - p.z), static_cast<int16_t>(-h));
    s.f30 = yaw;
    s.f32 = pitch;
    int32_t x = p.x, y = p.y, z = p.z;
    // The segment is put f56 units behind the parent on the line between them. With f56 = 40,
    // pitch 0 and yaw 512, a quarter turn, it lands about 40 below the parent's x at the same y.
    const int32_t m = s.f56;
    if (m != 0) {
      int32_t reach = -m;
      const uint32_t pa = pitch & 2047u, ya = yaw & 2047u;
      // A pitch splits the offset into a vertical sine part and a level cosine part. Table values
      // are scaled by 65536, hence the 64-bit product and the shift by 16.
      if (pitch != 0) {
        z -= static_cast<int32_t>((int64_t{-m} * SIN_TABLE[pa]) >> 16);
        reach = static_cast<int32_t>((int64_t{-m} * COS_TABLE[pa]) >> 16);
      }
      x += static_cast<int32_t>((int64_t{reach} * SIN_TABLE[ya]) >> 16);
      y -= static_cast<int32_t>((int64_t{reach} * COS_TABLE[ya]) >> 16);
    }
    move_thing(world, slot, static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<int16_t>(z));
    Entity& t = thing(world.g, slot);
    // Clearing src keeps one hit from being subtracted again next tick, and f40 names the attacker
    // of this tick or is 0. The unsigned subtraction wraps instead of overflowing.
    if (t.mail0.src != 0) {
      t.act_life = static_cast<int32_t>(static_cast<uint32_t>(t.act_life) - static_cast<uint32_t>(t.mail0.amt));
      t.f40 = t.mail0.src;
      t.mail0.src = 0;
    } else {
      t.f40 = 0;
    }
    return;
  }
  // With f58 at 0 the segment does not trail: when f63 is a multiple of 4 it jumps onto the parent
  // and copies its f30.
  if ((s.f63 & 3u) == 0) {
    move_thing(world, slot, p.x, p.y, p.z);
    thing(world.g, slot).f30 = p.f30;
  }
}

// ---- Model 0 body steps ----

void m0_controlled_step(World& world, uint16_t slot, const TickContext& context) {
  const Entity& e = thing(world.g, slot);
  if (e.model65 != 0) return;
  const uint16_t kind = control_kind(e);
  const bool stage = kind >= 1 && kind <= 10;
  if (fix_on(Fix::VN2_M0_PHASE7_CONTROLLED)) {
    if (stage || kind == 13 || kind == 14 || kind == 16) {
      m0_body_steps(world, slot, context);
    } else if (kind == 17) {
      m0_bob_step(world, slot);
    }
  } else if (stage) {
    m0_body_steps(world, slot, context);
  }
}

void m0_dodge_step(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  // f46 counts the ticks left for watching and dodging; at 0 the step does nothing.
  if (e.f46 == 0) return;
  e.f46 = static_cast<int16_t>(e.f46 - 1);
  if (e.f71 == 0) {
    // Adding 128 rounds to the nearest 256-unit cell, and the byte cast wraps at the map edge: x =
    // 65500 gives 256, stored as 0.
    const auto cx = static_cast<uint8_t>((e.x + 128u) >> 8), cy = static_cast<uint8_t>((e.y + 128u) >> 8);
    for (const RingOffset& offset : search_grid_offsets(world, 0, 4)) {
      const auto x = static_cast<uint8_t>(cx + offset.dx), y = static_cast<uint8_t>(cy + offset.dy);
      uint16_t i = world.g.map_entity[uint32_t{y} << 8 | x];
      // Counting steps up to the pool size ends the walk even if the cell's chain loops on itself.
      for (size_t steps = 0; i != 0 && i < world.g.ent.size() && steps < world.g.ent.size(); ++steps) {
        const Entity& shot = world.g.ent[i];
        if (shot.class64 == kClassShot && shot.f146 == thing(world.g, slot).id24) {
          Entity& m = thing(world.g, slot);
          // The first shot found that targets this creature's id starts a dodge of five steps, and
          // the movement begins on the next call.
          m.f44 = 5;
          m.f71 = 1;
          m.f38 = i;
          return;
        }
        i = shot.next20;
      }
    }
    return;
  }
  if (e.f44 == 0) {
    e.f71 = 0;
    e.f38 = 0;
    return;
  }
  uint16_t threat_heading = 0;
  uint16_t d = e.f38;
  const auto seat = vn2_seat_of_id(world, e.f38);
  const auto end_dodge = [&] {
    Entity& m = thing(world.g, slot);
    m.f71 = 0;
    m.f38 = 0;
  };
  if (seat && fix_on(Fix::VN2_M0_DODGE_HUMAN_HOOK)) {
    if (seat_thing_dead(world, context, *seat)) return end_dodge();
    threat_heading = seat_heading(world, context, *seat);
    const uint16_t first = world.g.vn2_pinned[*seat];
    d = first != 0 ? first : e.f38;
  } else {
    if (e.f38 >= world.g.ent.size()) return end_dodge();
    const Entity& threat = world.g.ent[e.f38];
    if (threat.act_life < 0 || (threat.flags & kEntHidden) != 0) return end_dodge();
    threat_heading = threat.f30;
    if (seat) {
      const uint16_t first = world.g.vn2_pinned[*seat];
      d = first != 0 ? first : e.f38;
    }
  }
  Entity& m = thing(world.g, slot);
  // The steps shrink with f44: 240, 192, 144, 96 and 48 units, 720 in all.
  const int32_t reach = 48 * int32_t{m.f44};
  // The sidestep is square to the threat's heading and the parity of d picks the side: heading 100
  // gives 1636 for an even d and 612 for an odd one.
  const uint32_t dir = (threat_heading - 1024u * (d & 1u) - 512u) & 2047u;
  const auto x = static_cast<uint16_t>(m.x + ((int64_t{reach} * SIN_TABLE[dir]) >> 16));
  const auto y = static_cast<uint16_t>(m.y - ((int64_t{reach} * COS_TABLE[dir]) >> 16));
  move_thing(world, slot, x, y, m.z);
  Entity& after = thing(world.g, slot);
  after.f44 = static_cast<uint16_t>(after.f44 - 1);
}

void m0_bob_step(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  // f26 is the vertical speed and loses 5 a tick. From 150 the creature rises 150, 145 and so on
  // down to 5, 2325 units in 30 ticks, then sinks.
  const auto z = static_cast<int16_t>(e.z + e.f26);
  move_thing(world, slot, e.x, e.y, z);
  Entity& m = thing(world.g, slot);
  m.f26 = static_cast<int16_t>(m.f26 - 5);
  // The ground test comes first, so in a gap too low for both margins the creature is pushed up.
  // An empty ceiling table means there is no ceiling to sample.
  if (z < terrain_height_at(world.g.t.height, m.x, m.y) + 256) {
    m.f26 = 150;
  } else if (!world.g.t.ceiling.empty() && terrain_height_at(world.g.t.ceiling, m.x, m.y) - 256 < z) {
    m.f26 = -150;
  }
}

}  // namespace ruv::sim
