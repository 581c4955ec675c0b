/*
 * Builds and steps an orb ringed by 25 satellites, and steps an aura that pulls things and a ball
 * that falls, bounces and rolls. The orb and its satellites are pool slots linked through f54,
 * which orb_members walks each time the group is turned or its mail goes out. The orb's f71 drives
 * tick_orb from set-up (0) through following a target (1) to collapse (2). Satellites take their
 * centre and radius from the orb, so it has to be moved before they are. The aura writes its pull
 * either as mail or into dest_x and dest_y, the fields tick_vn2_ball reads as its velocity.
 */
#include "sim/vn2/orb.hpp"

#include <algorithm>
#include <cstdlib>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr size_t kOrbSatellites = 25;

// Keeps the low 16 bits, so a coordinate that passes one edge of the map comes back at the other:
// 65530 + 20 gives 14. Negative speeds are stored the same way and read back through int16_t.
uint16_t orb_wrap(int64_t v) { return static_cast<uint16_t>(v); }

// The members of the orb's chain along f54, at most as many as the pool has slots.
std::vector<uint16_t> orb_members(const World& w, uint16_t orb) {
  std::vector<uint16_t> out;
  uint16_t at = orb;
  // The step limit ends the walk even if the links form a loop. A zero link, a link to itself or
  // an index outside the pool also ends it.
  for (size_t steps = 0; steps < w.g.ent.size(); ++steps) {
    const uint16_t next = thing(w.g, at).f54;
    if (next == 0 || next == at || next >= w.g.ent.size()) break;
    out.push_back(next);
    at = next;
  }
  return out;
}

std::optional<SpriteExtent> sprite44(const World& w) {
  const auto& sizes = w.g.assets.vn2_sprite_sizes;
  if (sizes.size() > 44) return sizes[44];
  return std::nullopt;
}

}  // namespace

std::optional<uint16_t> spawn_orb_with_satellites(World& w, uint16_t x, uint16_t y, int16_t z) {
  // The orb and its satellites need 26 slots together, so exactly 25 free is still too few.
  // Testing before the first allocation avoids leaving a partly built chain behind.
  if (free_slot_count(w) <= kOrbSatellites) return std::nullopt;
  const std::optional<uint16_t> orb = alloc_thing_slot(w);
  if (!orb) return std::nullopt;
  const bool admit = fix_on(Fix::VN2_ADMIT_MASK_BOTH_HOMES);
  {
    Entity& o = thing(w.g, *orb);
    o.class64 = kClassEffect;
    o.model65 = 76;
    o.f70 = 83;
    o.max_life = 80;
    o.f140 = 70;
    o.f126 = 40;
    o.f128 = 480;
    o.f130 = 192;
    o.f56 = 1;
    if (admit) o.f28 = 1;
    o.f68 = 0;
    o.f69 = 0;
    o.f44 = 0;
    o.f46 = 0;
    o.f71 = 0;
    o.flags = (o.flags & ~(0x1u | kEntMail)) | 0x1u;
    o.x = x;
    o.y = y;
    o.z = z;
    o.act_life = 80;
  }
  uint16_t previous = *orb;
  for (uint8_t i = 0; i < kOrbSatellites; ++i) {
    const std::optional<uint16_t> sat = alloc_thing_slot(w);
    if (!sat) break;
    const Entity& o = thing(w.g, *orb);
    Entity& s = thing(w.g, *sat);
    s.class64 = kClassEffect;
    s.model65 = 77;
    s.f70 = 84;
    s.max_life = 80;
    s.act_life = o.act_life;
    s.id24 = o.id24;
    s.rand = o.rand;
    s.f126 = o.f126;
    s.f128 = o.f128;
    s.f130 = o.f130;
    s.f140 = o.f140;
    if (fix_on(Fix::VN2_ORB_SATELLITE_F44)) s.f44 = o.f44;
    s.f56 = 1;
    if (admit) s.f28 = 1;
    s.flags = (s.flags & ~(0x1u | kEntMail)) | 0x1u;
    s.f52 = previous;
    s.f54 = 0;
    s.f63 = i;
    // Splits the index into five groups of five: satellite 7 gets f68 = 1 and f69 = 2. tick_orb
    // later picks the satellites with f69 = 0 to deliver mail.
    s.f68 = static_cast<uint8_t>(i / 5);
    s.f69 = static_cast<uint8_t>(i % 5);
    // Links forward from the thing before, which is the orb itself for the first satellite; f52
    // holds the link back.
    thing(w.g, previous).f54 = *sat;
    place_thing(w, *sat, x, y, z);
    previous = *sat;
  }
  place_thing(w, *orb, x, y, z);
  return orb;
}

void tick_aura(World& w, uint16_t slot) {
  if (effect_count_down_expired(thing(w.g, slot))) return;
  const Entity& aura = thing(w.g, slot);
  const int64_t reach = int64_t{aura.f26} * 256;
  const int64_t r2 = reach * reach;
  const uint16_t ax = aura.x, ay = aura.y;
  const IdChain& chain = w.g.ball_chain;
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
  for (size_t i = 0; i < n; ++i) {
    const uint16_t id = chain.ids[i];
    if (id >= w.g.ent.size()) continue;
    Entity& e = thing(w.g, id);
    // With the first switch off, only effect models 39 and 57 can be pulled. With it on and the
    // second off, any effect can; with both on, class and model are not tested.
    if (!fix_on(Fix::VN2_AURA_PULLS_GRAVE)) {
      if (e.class64 != kClassEffect || (e.model65 != 39 && e.model65 != 57)) continue;
    } else if (!fix_on(Fix::VN2_AURA_CLASS_GATE)) {
      if (e.class64 != kClassEffect) continue;
    }
    // The first aura to reach a thing claims it, and others skip it for as long as the claim stays
    // in the map.
    if (w.g.vn2_aura_claim.contains(id)) continue;
    if (fix_on(Fix::AURA_CLAIM_W7A_GUARD) && e.mail4.src != 0) continue;
    // Subtracting in 16 bits and reading the result as signed gives the short way round the map
    // edge: from 65500 to 20 is 56, not -65480.
    const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(e.x - ax));
    const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(e.y - ay));
    const int64_t d2 = dx * dx + dy * dy;
    if (d2 >= r2) continue;
    w.g.vn2_aura_claim[id] = slot;
    // The pull is the distance, capped at 42, so a thing 10 units away is pulled by 10 and not
    // carried past the centre.
    const int32_t pull = d2 == 0 ? 0 : static_cast<int32_t>(std::min<uint32_t>(isqrt(static_cast<uint32_t>(d2)), 42));
    if (fix_on(Fix::VN2_AURA_STAMP)) {
      e.mail4.amt = pull;
      e.mail4.src = slot;
    } else {
      const uint16_t h = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(ax - e.x)),
                                    static_cast<int16_t>(static_cast<uint16_t>(ay - e.y)));
      e.dest_x = orb_wrap((int64_t{pull} * SIN_TABLE[h & 2047u]) >> 16);
      e.dest_y = orb_wrap(-((int64_t{pull} * COS_TABLE[h & 2047u]) >> 16));
    }
  }
}

void spin_orb_satellites(World& w, uint16_t orb) {
  {
    Entity& o = thing(w.g, orb);
    // The orb's two angles turn the whole group, while f34 and f36 turn each satellite on its own.
    // Angles have 2048 steps to a full turn, hence the mask.
    o.f30 = static_cast<uint16_t>((o.f30 + 22) & 2047);
    o.f32 = static_cast<uint16_t>((o.f32 + 16) & 2047);
  }
  for (const uint16_t s : orb_members(w, orb)) {
    const Entity& o = thing(w.g, orb);
    const int64_t r = static_cast<int16_t>(o.f44);
    Entity& sat = thing(w.g, s);
    sat.f30 = static_cast<uint16_t>((sat.f30 + sat.f34) & 2047);
    sat.f32 = static_cast<uint16_t>((sat.f32 + sat.f36) & 2047);
    const uint32_t pitch = (uint32_t{sat.f32} + o.f32) & 2047u;
    const uint32_t yaw = (uint32_t{sat.f30} + o.f30) & 2047u;
    // Pitch splits the radius into a horizontal part q and a vertical part v. With r = 400 and
    // pitch 512, a quarter turn, q is about 0 and v about 400, which puts the satellite straight
    // below the orb.
    const int64_t q = (r * COS_TABLE[pitch]) >> 16;
    const int64_t v = (r * SIN_TABLE[pitch]) >> 16;
    const uint16_t nx = orb_wrap(o.x + ((SIN_TABLE[yaw] * q) >> 16));
    const uint16_t ny = orb_wrap(o.y - ((COS_TABLE[yaw] * q) >> 16));
    const auto nz = static_cast<int16_t>(orb_wrap(o.z - v));
    move_thing(w, s, nx, ny, nz);
  }
}

void tick_orb(World& w, uint16_t slot, const TickContext& context) {
  Entity& o = thing(w.g, slot);
  const uint16_t target = o.f146;
  // Runs once and falls through to the following state in the same tick. Without a usable target
  // the radius limits from the spawn stay in place.
  if (o.f71 == 0) {
    std::optional<int32_t> width;
    if (const std::optional<uint8_t> seat = vn2_seat_of_id(w, target); seat && target != 0) {
      const std::optional<SpriteExtent> s = sprite44(w);
      width = s ? s->first / 2 : 0;
    } else if (target != 0 && target < w.g.ent.size()) {
      width = thing(w.g, target).f80;
    }
    if (width) {
      // The limits come from the target's width: 300 gives a smallest radius of 150 and a largest
      // of 450.
      o.f130 = static_cast<int16_t>(std::max(*width / 2, 128));
      o.f128 = static_cast<int16_t>(std::min(*width * 3 / 2, 640));
    }
    o.f71 = 1;
  }
  if (thing(w.g, slot).f71 == 1) {
    bool dead = false;
    const std::optional<uint8_t> seat = target != 0 ? vn2_seat_of_id(w, target) : std::nullopt;
    if (seat) {
      const std::optional<SpriteExtent> s = sprite44(w);
      const int32_t lift = s ? s->second / 2 : 100;
      const SeatPoint p = seat_position(w, context, *seat);
      move_thing(w, slot, p.x, p.y, static_cast<int16_t>(p.z + lift));
      dead = seat_thing_dead(w, context, *seat);
    } else if (target != 0 && target < w.g.ent.size()) {
      const Entity& t = thing(w.g, target);
      const uint16_t tx = t.x, ty = t.y;
      const auto tz = static_cast<int16_t>(t.z + t.f78);
      dead = t.act_life < 0 || (t.flags & kEntHidden) != 0;
      move_thing(w, slot, tx, ty, tz);
    }
    Entity& e = thing(w.g, slot);
    const int32_t radius = static_cast<int16_t>(e.f44);
    const int32_t ground = terrain_height_at(w.g.t.height, e.x, e.y);
    // Keeps a full radius between the orb's centre and the ground. The ceiling test comes second,
    // so it wins where the gap is too low for both.
    if (e.z < ground + radius) e.z = static_cast<int16_t>(ground + radius);
    if (!w.g.t.ceiling.empty()) {
      const int32_t ceiling = terrain_height_at(w.g.t.ceiling, e.x, e.y);
      if (e.z > ceiling - radius) e.z = static_cast<int16_t>(ceiling - radius);
    }
    // The rest of this tick still runs, mail included; the collapse starts on the next one.
    if (dead) e.f71 = 2;
    // The radius swings between f130 and f128, with f46 changing sign at each end. From f44 = 0,
    // f46 = 8 and f130 = 192, it goes to 192 with f46 = -8, then 192 with f46 = 8, then 200.
    const auto r = static_cast<int16_t>(static_cast<int16_t>(e.f44) + e.f46);
    if (r > e.f128) {
      e.f44 = static_cast<uint16_t>(e.f128);
      e.f46 = static_cast<int16_t>(-e.f46);
    } else if (r < e.f130) {
      e.f44 = static_cast<uint16_t>(e.f130);
      e.f46 = static_cast<int16_t>(-e.f46);
    } else {
      e.f44 = static_cast<uint16_t>(r);
    }
    spin_orb_satellites(w, slot);
    for (const uint16_t s : orb_members(w, slot)) {
      // Only satellites 0, 5, 10, 15 and 20 deliver, each with the orb's f140.
      if (thing(w.g, s).f69 != 0) continue;
      if (deliver_area_mail(w, s, 0, thing(w.g, slot).f140, &context, false, false) > 0)
        request_sound_at_thing(w, 3, slot);
    }
    Entity& a = thing(w.g, slot);
    a.act_life = wrapping_sub(a.act_life, 1);
    if (a.act_life <= 0) a.f71 = 2;
    return;
  }
  if (thing(w.g, slot).f71 == 2) {
    Entity& c = thing(w.g, slot);
    // The swing may have left f46 negative, which would make the subtraction below grow the
    // radius. Collapse needs a non-zero f46: from 200 with f46 = 30, the radius drops below zero
    // on the seventh tick.
    c.f46 = static_cast<int16_t>(std::abs(int32_t{c.f46}));
    spin_orb_satellites(w, slot);
    Entity& d = thing(w.g, slot);
    const auto r = static_cast<int16_t>(static_cast<int16_t>(d.f44) - d.f46);
    d.f44 = static_cast<uint16_t>(r);
    if (r < 0) {
      spawn_vn2_effect_kind0(w, d.x, d.y, d.z);
      finish_effect_chain(w, slot);
    }
  }
}

void tick_vn2_ball(World& w, uint16_t slot) {
  Entity& b = thing(w.g, slot);
  if (effect_count_down_expired(b)) return;
  b.flags |= kEffectActed;
  const int32_t vx = std::clamp<int32_t>(static_cast<int16_t>(b.dest_x), -80, 80);
  const int32_t vy = std::clamp<int32_t>(static_cast<int16_t>(b.dest_y), -80, 80);
  const uint16_t nx = orb_wrap(int64_t{b.x} + vx);
  const uint16_t ny = orb_wrap(int64_t{b.y} + vy);
  const int32_t u = static_cast<int16_t>(b.f44);
  // The height below uses the speed from before this change, so gravity of 28 takes effect one
  // tick later.
  b.f44 = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(u - 28, -384, 256)));
  auto nz = static_cast<int16_t>(b.z + u);
  const auto g = static_cast<int16_t>(terrain_height_at(w.g.t.height, nx, ny));
  if (nz < g) {
    // A landing keeps a quarter of the speed, reversed: -228 becomes 57. On ground of non-zero
    // type, a rebound under 29 is then set to zero.
    b.f44 = static_cast<uint16_t>(static_cast<int16_t>(-(static_cast<int16_t>(b.f44) / 4)));
    const uint32_t cell = (uint32_t{b.y} & 0xFF00u) | (uint32_t{b.x} >> 8);
    RUV_ASSERT(cell < w.g.t.type.size());
    if (w.g.t.type[cell] != 0) {
      bool near = false;
      // Stepping back half a cell picks the two-by-two block that covers 128 units to every side.
      // For nx = 0x0340 the columns are 2 and 3.
      const uint32_t cx = (uint32_t{nx} - 128u) >> 8 & 255u, cy = (uint32_t{ny} - 128u) >> 8 & 255u;
      for (const auto& [ox, oy] : {std::pair{0u, 0u}, std::pair{1u, 0u}, std::pair{0u, 1u}, std::pair{1u, 1u}}) {
        if (near) break;
        uint16_t at = w.g.map_entity[(((cy + oy) & 255u) << 8) | ((cx + ox) & 255u)];
        for (size_t steps = 0; at != 0 && steps < w.g.ent.size(); ++steps) {
          const Entity& e = thing(w.g, at);
          if (e.class64 == kClassEffect && e.model65 == 6) {
            const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(e.x - nx));
            const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(e.y - ny));
            const int64_t dz = int64_t{e.z} - g;
            const int64_t d2 = dx * dx + dy * dy + dz * dz;
            if (d2 <= 128 * 128) {
              near = true;
              break;
            }
          }
          at = e.next20;
        }
      }
      // A new growth appears only if no effect of model 6 lies within 128 units, so repeated
      // bounces do not pile them up.
      if (!near) {
        if (const std::optional<uint16_t> grow = spawn_effect_sub6(w, nx, ny, g)) {
          Entity& e = thing(w.g, *grow);
          e.id24 = thing(w.g, slot).id24;
          e.act_life = 30;
          e.f140 = 3 * e.f140;
          thing(w.g, slot).f26 = 0;
        }
      }
      Entity& c = thing(w.g, slot);
      if (static_cast<int16_t>(c.f44) < 29) c.f44 = 0;
    } else if (const std::optional<uint16_t> splash = spawn_splash(w, nx, ny, g)) {
      thing(w.g, *splash).id24 = thing(w.g, slot).id24;
      thing(w.g, slot).flags |= kEntHidden;
    }
    nz = g;
  }
  thing(w.g, slot).f26 = static_cast<int16_t>(thing(w.g, slot).f26 + 1);
  move_thing(w, slot, nx, ny, nz);
  Entity& e = thing(w.g, slot);
  // In the air the clamped speed carries over unchanged; slope and friction act only when the ball
  // ends the tick on the ground.
  if (nz != g) {
    e.dest_x = static_cast<uint16_t>(vx);
    e.dest_y = static_cast<uint16_t>(vy);
    return;
  }
  const auto& h = w.g.t.height;
  const uint32_t c0 = nx >> 8, r0 = ny >> 8;
  const int32_t h00 = h[(r0 << 8) | c0];
  const int32_t h10 = h[(r0 << 8) | ((c0 + 1) & 255u)];
  const int32_t h01 = h[(((r0 + 1) & 255u) << 8) | c0];
  const int32_t h11 = h[(((r0 + 1) & 255u) << 8) | ((c0 + 1) & 255u)];
  // The low-x corners minus the high-x corners, so a positive value pushes towards higher x, which
  // is downhill. Corner columns and rows wrap at 256.
  const int32_t sx = (h00 + h01) - (h10 + h11);
  const int32_t sy = (h00 + h10) - (h01 + h11);
  if (fix_on(Fix::VN2_BALL_SLOPE_PRED_AXIS)) {
    w.g.vn2_pred_axis.x = static_cast<uint16_t>(sx);
    w.g.vn2_pred_axis.y = static_cast<uint16_t>(sy);
  }
  // Friction keeps 250/256 of the sum: slope 8 and speed 40 give 46. The next tick clamps the
  // result to 80 either way.
  e.dest_x = static_cast<uint16_t>((sx + vx) * 250 / 256);
  e.dest_y = static_cast<uint16_t>((sy + vy) * 250 / 256);
}

}  // namespace ruv::sim
