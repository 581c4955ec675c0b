// The model 28 water ambusher: submerge, splash, stalk to the lead point, surface and strike,
// re-submerge, swim off and resurface.
#include "sim/vn2/mob_m28.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/roster.hpp"

namespace ruv::sim {

namespace {

// Runs a water creature that attacks from below. The shared phases handle idling and wandering
// until state 226 is set; m28_ambush then climbs through f71: dive (0), splash (1), stalk (2),
// surface (3), strike (4 and 5), dive again (6), choose a way off (7), swim (8) and resurface (9).
// f26 is the countdown of the current step and f146 the target. Diving and surfacing swap
// type_row, speed and pose together, and a second dive may return to the stalk instead of swimming
// off.
constexpr uint8_t kM28Base = 224;
constexpr uint8_t kM28Wander = 225;
constexpr uint8_t kM28Ambush = 226;
constexpr uint8_t kM28Dying = 228;
constexpr uint8_t kM28SurfacedRow = 93;
constexpr uint8_t kM28SubmergedRow = 94;
constexpr uint16_t kM28StrikeSprite = 291;
constexpr uint16_t kM28SwimSprite = 292;
constexpr int64_t kM28StrikeReachSq = 2768896;  // 1664 squared
constexpr int32_t kM28Lead = 768;
constexpr uint32_t kM28PoseSubmerged = 0x1;
constexpr uint32_t kM28PoseSurfaced = 0x8;

void m28_pose_flags(Entity& e, bool surfaced) {
  if (!fix_on(Fix::M28_POSE_FLAGS)) return;
  // Both bits are cleared first, so that just one of the two poses is marked.
  e.flags &= ~(kM28PoseSubmerged | kM28PoseSurfaced);
  e.flags |= surfaced ? kM28PoseSurfaced : kM28PoseSubmerged;
}

// The sprite of a pose with its half width (the world's size entry's second word halved, else the
// fallback) as f78.
void m28_show_pose_sprite(World& world, uint16_t slot, uint16_t sprite, uint16_t fallback_half) {
  const auto& sizes = world.g.assets.vn2_sprite_sizes;
  const uint16_t half = sprite < sizes.size() ? static_cast<uint16_t>(sizes[sprite].second / 2) : fallback_half;
  Entity& e = thing(world.g, slot);
  e.type86 = sprite;
  e.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = 1;
  e.f78 = half;
}

void m28_submerge(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  e.f58 = 0;
  e.type_row = kM28SubmergedRow;
  m28_pose_flags(e, false);
  // Under water it moves 28 slower than its full speed f128.
  e.f126 = static_cast<int16_t>(e.f128 - 28);
}

void m28_resurface(World& world, uint16_t slot) {
  thing(world.g, slot).type_row = kM28SurfacedRow;
  m28_pose_flags(thing(world.g, slot), true);
  m28_show_pose_sprite(world, slot, kM28SwimSprite, 30);
  Entity& e = thing(world.g, slot);
  e.f80 = 85;
  e.f82 = 85;
  e.f84 = 42;
  e.f126 = e.f130;
  // f71 keeps its old value here; tick_vn2_m28 resets it when the next ambush starts.
  e.f70 = kM28Wander;
  e.f146 = 0;
}

// Ends the stalk: surfaces (sub-state 3) unless another ambusher is already diving.
void m28_end_stalk(World& world, uint16_t slot) {
  // A refusal leaves the sub-state at 2, so the stalk tries again on the next tick.
  if (m28_stacked_below(world, slot)) return;
  Entity& e = thing(world.g, slot);
  e.f71 = 3;
  e.f26 = 0;
}

// Sub-state 2: swims for the point ahead of the target.
void m28_stalk(World& world, uint16_t slot, uint16_t target, const TickContext& context) {
  const auto at = live_target_point(world, context, target);
  // A target that is gone also ends the stalk by surfacing, not by swimming off.
  if (!at) return m28_end_stalk(world, slot);
  {
    Entity& e = thing(world.g, slot);
    e.f26 = static_cast<int16_t>(e.f26 - 1);
    // Starting from 32, the time runs out on the 32nd stalk tick at the latest, whether or not the
    // target came into reach.
    if (e.f26 <= 0) return m28_end_stalk(world, slot);
  }
  const auto seat = vn2_seat_of_id(world, target);
  // The mask keeps the heading within the 2048 entries of the sine and cosine tables.
  const uint16_t heading =
      static_cast<uint16_t>((seat ? seat_heading(world, context, *seat) : thing(world.g, target).f30) & 2047u);
  int32_t dx = 0, dy = 0;
  if (context.pose_flag_c == 1 && context.status_flag == 0) {
    std::tie(dx, dy) = m28_lead_offset(world, target, heading);
  } else {
    // Leads by a fixed 768 along the heading, whatever the target's speed; m28_lead_offset above
    // scales the lead by speed instead. The tables count 65536 as one, so a full sine gives 768.
    dx = SIN_TABLE[heading] * kM28Lead / 65536;
    dy = -COS_TABLE[heading] * kM28Lead / 65536;
  }
  const auto lead_x = narrow_u16(static_cast<uint16_t>(at->x) + dx);
  const auto lead_y = narrow_u16(static_cast<uint16_t>(at->y) + dy);
  const bool fourth = (thing(world.g, slot).f63 & 3u) == 0;
  if (fourth) face_point(world, slot, lead_x, lead_y);
  if (advance_vn2_mob(world, slot) == MobStep::turned_aside) {
    Entity& e = thing(world.g, slot);
    // Movement that was turned aside gives up the strike and goes straight to swimming off.
    e.f71 = 7;
    e.f26 = 0;
    return;
  }
  const Entity& e = thing(world.g, slot);
  // Reach is tested on one tick in four, and only once f26 is down to 13, that is after at least
  // 19 of the 32 stalk ticks.
  if (!fourth || e.f26 > 13) return;
  const bool predicted = fix_on(Fix::M28_STRIKE_RANGE_PRED);
  // With M28_STRIKE_RANGE_PRED on, reach is measured to the lead point, otherwise to the target
  // itself.
  const uint16_t qx = predicted ? lead_x : static_cast<uint16_t>(at->x);
  const uint16_t qy = predicted ? lead_y : static_cast<uint16_t>(at->y);
  const int64_t ddx = narrow_i16(qx - e.x), ddy = narrow_i16(qy - e.y);
  if (ddx * ddx + ddy * ddy < kM28StrikeReachSq) m28_end_stalk(world, slot);
}

// Sub-state 6: dives again; true when it stalks the same target once more.
bool m28_resubmerge(World& world, uint16_t slot, uint16_t target, const TickContext& context) {
  // The dive comes first because it changes type_row: the scan radius compared below is that of
  // the submerged row.
  m28_submerge(world, slot);
  const Entity& e = thing(world.g, slot);
  spawn_splash(world, e.x, e.y, e.z);
  const auto at = live_target_point(world, context, target);
  if (!at) return false;
  const Entity& m = thing(world.g, slot);
  const uint32_t d = isqrt_distance_3d(pack_position({static_cast<int16_t>(m.x), static_cast<int16_t>(m.y), m.z}),
                                       pack_position(*at));
  if (static_cast<int64_t>(d) >= vn2_mob_type_row(m.type_row)[kMobScanRadius]) return false;
  Entity& w = thing(world.g, slot);
  w.f71 = 2;
  w.f26 = 32;
  return true;
}

void m28_ambush(World& world, uint16_t slot, const TickContext& context) {
  if (take_damage_or_turn(world, slot, kM28Dying)) return;
  const uint16_t target = thing(world.g, slot).f146;
  // With this on, surfacing runs its first strike step, and choosing a way off its first swim
  // step, on the same tick; otherwise each ends the tick. A failed second dive goes on to
  // sub-state 7 either way.
  const bool fallthrough = fix_on(Fix::M28_STRIKE_FALLTHROUGH);
  switch (thing(world.g, slot).f71) {
    case 0: {
      m28_submerge(world, slot);
      Entity& e = thing(world.g, slot);
      e.f71 = 1;
      e.f26 = 0;
      return;
    }
    case 1: {
      const Entity& e = thing(world.g, slot);
      spawn_splash(world, e.x, e.y, e.z);
      Entity& m = thing(world.g, slot);
      m.f71 = 2;
      m.f26 = 32;
      return;
    }
    case 2: return m28_stalk(world, slot, target, context);
    case 3: {
      {
        Entity& e = thing(world.g, slot);
        e.f71 = 4;
        e.f26 = 0;
      }
      m28_strike_pose(world, slot);
      if (context.pose_flag_b == 1 && (context.status_flag & 1u) == 0) {
        const uint32_t r = step_thing_rand(world.g, slot);
        // Must follow m28_strike_pose, which sets f84 to 768; the draw replaces it with a value
        // from 768 to 1200.
        thing(world.g, slot).f84 = static_cast<uint16_t>(r % 433u + 768u);
      }
      Entity& e = thing(world.g, slot);
      e.f50 = static_cast<int16_t>(e.f30);
      request_sound_at_thing(world, 38, slot);
      if (!fallthrough) return;
      return m28_strike_step(world, slot, target, context);
    }
    case 4:
    case 5: return m28_strike_step(world, slot, target, context);
    case 6:
      if (m28_resubmerge(world, slot, target, context)) return;
      {
        Entity& e = thing(world.g, slot);
        e.f71 = 7;
        e.f26 = 0;
      }
      [[fallthrough]];
    case 7: {
      const uint32_t r = step_thing_rand(world.g, slot);
      Entity& e = thing(world.g, slot);
      e.f34 = static_cast<uint16_t>(r % 2048u);
      e.f71 = 8;
      // Gives 16 ticks of swimming; the tick after that resurfaces through the default case.
      e.f26 = 16;
      if (!fallthrough) return;
    }
      [[fallthrough]];
    case 8: {
      advance_vn2_mob(world, slot);
      Entity& e = thing(world.g, slot);
      e.f26 = static_cast<int16_t>(e.f26 - 1);
      if (e.f26 <= 0) {
        e.f71 = 9;
        e.f26 = 0;
      }
      return;
    }
    default: return m28_resurface(world, slot);
  }
}

}  // namespace

std::pair<int32_t, int32_t> m28_lead_offset(const World& world, uint16_t target, uint16_t heading) {
  if (const auto seat = vn2_seat_of_id(world, target)) {
    const auto& vel = world.g.player_vel;
    if (*seat >= vel.size()) return {0, 0};
    const auto& v = vel[*seat];
    // The velocity is stored as low byte, high byte: 0x10 and 0xFF make 0xFF10, which is -240.
    const int32_t vx = static_cast<int16_t>(static_cast<uint16_t>(v[0] | v[1] << 8));
    const int32_t vy = static_cast<int16_t>(static_cast<uint16_t>(v[2] | v[3] << 8));
    // Adding as unsigned holds the largest case, two squares of 32768, which sum to 2 to the power
    // 31.
    const uint32_t speed = isqrt(static_cast<uint32_t>(vx * vx) + static_cast<uint32_t>(vy * vy));
    // The floor of 80 shortens the lead of slow targets and avoids a division by zero: 40 along x
    // gives 40 * 768 / 80 = 384, while 160 gives 160 * 768 / 160 = 768.
    const auto divisor = static_cast<int32_t>(speed == 0 ? 80u : std::max<uint32_t>(speed, 80u));
    return {vx * kM28Lead / divisor, vy * kM28Lead / divisor};
  }
  // An id beyond the pool names nothing to lead.
  if (target >= world.g.ent.size()) return {0, 0};
  // A negative speed leads behind the heading; beyond 80 either way the lead stays at 768.
  const int32_t c = std::clamp<int32_t>(world.g.ent[target].f126, -80, 80);
  if (c == 0) return {0, 0};
  const int32_t k = c * kM28Lead / 80;
  const size_t h = heading & 2047u;
  return {static_cast<int32_t>(int64_t{SIN_TABLE[h]} * k / 65536),
          static_cast<int32_t>(-int64_t{COS_TABLE[h]} * k / 65536)};
}

void m28_strike_pose(World& world, uint16_t slot) {
  const bool short_strike = !fix_on(Fix::M28_STRIKE_FRAMES);
  Entity& e = thing(world.g, slot);
  if (short_strike) e.f44 = 0;
  e.type_row = kM28SurfacedRow;
  m28_pose_flags(e, true);
  e.f126 = e.f128;
  m28_show_pose_sprite(world, slot, kM28StrikeSprite, 300);
  Entity& m = thing(world.g, slot);
  m.f80 = 384;
  m.f82 = 384;
  m.f84 = 768;
  // The countdown goes with M28_STRIKE_FRAMES: 24 ticks when it is on, 16 when it is off, and only
  // then is f44 cleared.
  m.f26 = static_cast<int16_t>(short_strike ? 16 : 24);
}

void tick_vn2_m28(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case 224:
    case 225: {
      if (thing(world.g, slot).f70 == 224)
        vn2_mob_idle_phase(world, slot, kM28Base);
      else
        vn2_mob_wander_phase(world, slot, kM28Base, context);
      Entity& e = thing(world.g, slot);
      // The last ambush may have left f71 at 9, which would make the new one resurface at once
      // instead of diving.
      if (e.f70 == kM28Ambush) e.f71 = 0;
      return;
    }
    case kM28Ambush: return m28_ambush(world, slot, context);
    case 227: thing(world.g, slot).f70 = kM28Wander; return;
    case kM28Dying: return vn2_mob_dying_phase(world, slot, kM28Base);
    case 229: return vn2_mob_corpse_phase(world, slot);
    default: return;
  }
}

}  // namespace ruv::sim
