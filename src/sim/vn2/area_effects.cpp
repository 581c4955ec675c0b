/*
 * Runs area effects tick by tick on pool entities named by slot. The usual path is to count life
 * down, send area mail from the slot and, where a spell earns from it, pass the number of
 * recipients on as experience. The spreader, the fire line and the spawner instead create new
 * entities that inherit the owner in id24, so later credit goes to the same owner. Entities are
 * mostly looked up again through thing() after a call that takes the world. Random draws come from
 * a per-entity and a world sequence, so their number and order are part of the behaviour.
 */
#include "sim/vn2/area_effects.hpp"

#include <algorithm>
#include <optional>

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
#include "sim/vn2/proj.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kSpellBlast = 7;
constexpr uint8_t kSpellMeteor = 9;
constexpr uint8_t kSpellTremor = 15;

// Life down by one; true (and finished) when the new life is negative.
bool area_new_life_expired(Entity& e) {
  // Counts in uint32_t so that the lowest int32_t wraps instead of overflowing. Life 1 becomes 0
  // and goes on; life 0 becomes -1 and ends.
  e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - 1u);
  if (e.act_life >= 0) return false;
  e.flags |= kEntHidden;
  return true;
}

// The cell index is row << 8 | column. The test takes four bits, so a cell whose type is 0 still
// counts as land when bit 0x08 is set.
bool area_off_land(const World& w, const Entity& e, uint32_t cell) {
  RUV_ASSERT(cell < w.g.t.angle.size());
  (void)e;
  return (w.g.t.angle[cell] & 15u) == 0;
}

// Positions wrap at 65536, so stepping off one edge enters at the other: -10 becomes 65526.
uint16_t area_wrap(int64_t v) { return static_cast<uint16_t>(v); }

}  // namespace

// The meteor works one ring per tick. f26 holds the ring, which sizes both the damage box and the
// circle of spawned effects before it moves on.
void tick_meteor(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  if (area_new_life_expired(e)) return;
  if ((e.flags & kEffectActed) == 0) {
    e.flags |= 0x10002u;
    request_sound_at_thing(w, 30, slot);
  }
  Entity& m = thing(w.g, slot);
  const int16_t d = m.f26;
  // The box follows the ring: d = 4 gives 768 units, three cells, and d = 10 gives 1920.
  m.f80 = static_cast<uint16_t>(d * 192);
  m.f82 = m.f80;
  m.f84 = 512;
  // A meteor with no life span (imported) divides by 1.
  const auto span = static_cast<int32_t>(std::max<uint32_t>(m.max_life, 1));
  // f140 is the damage of the whole life, shared out per tick: 1000 over a max_life of 50 sends
  // 20.
  const uint32_t n = deliver_area_mail(w, slot, 0, wrapping_div(m.f140, span), &context, false, false);
  credit_effect_xp(w, thing(w.g, slot).id24, kSpellMeteor, n);
  for (const RingOffset o : search_grid_offsets(w, d, d)) {
    // Both draws come before the spawn, so a failed spawn uses up as much of the sequence as a
    // successful one.
    const uint32_t r1 = step_thing_rand(w.g, slot);
    const uint32_t r2 = step_thing_rand(w.g, slot);
    const Entity& c = thing(w.g, slot);
    // Rings lie 160 units apart and the jitter runs from -160 to -32. With dx = 2 and r1 % 129 =
    // 64 the offset is 320 + 64 - 160 = 224.
    const uint16_t x = area_wrap(int64_t{c.x} + 160 * o.dx + r1 % 129u - 160);
    const uint16_t y = area_wrap(int64_t{c.y} + 160 * o.dy + r2 % 129u - 160);
    const std::optional<uint16_t> fx = spawn_vn2_effect_kind0(w, x, y, c.z);
    if (!fx) continue;
    Entity& b = thing(w.g, *fx);
    b.id24 = thing(w.g, slot).id24;
    b.f30 = thing(w.g, slot).f30;
    b.flags |= 0x10080u;
    b.f26 = 0;
    b.f80 = 512;
    b.f82 = 512;
    b.f84 = 512;
  }
  Entity& a = thing(w.g, slot);
  // Steps of two modulo 11 visit the even rings, then the odd ones: 0, 2, 4, 6, 8, 10, 1, 3, 5, 7,
  // 9 and back to 0. Starting from the saved d keeps the cycle independent of the calls above.
  a.f26 = static_cast<int16_t>((d + 2) % 11);
  if (fix_on(Fix::VN2_M27_V34_METEOR_RESIDUE)) {
    M27V34Slot& latch = w.g.m27_v34_slot;
    latch.armed = 0;
    latch.mark = 0;
    latch.saved_armed = 1;
    latch.saved_value = 1;
    // Unlike tick_blast, which clears pending and leaves the slot alone, the meteor marks the
    // latch pending and records itself in it.
    latch.pending = 1;
    latch.slot = slot;
  }
}

void tick_blast(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  e.f26 = static_cast<int16_t>(e.f26 + 1);
  if (effect_count_down_expired(e)) return;
  // The harm is done once. Later ticks only advance f26 and the countdown.
  if ((e.flags & kEffectActed) != 0) return;
  const uint32_t n = deliver_area_mail(w, slot, 0, e.f140, &context, false, false);
  credit_effect_xp(w, thing(w.g, slot).id24, kSpellBlast, n);
  request_sound_at_thing(w, 24, slot);
  if (fix_on(Fix::VN2_M27_V34_BLAST_SOUND_RESIDUE)) {
    const SeatPoint p = seat_position(w, context, 0);
    const Entity& b = thing(w.g, slot);
    M27V34Slot& latch = w.g.m27_v34_slot;
    latch.armed = 0;
    latch.mark = 0;
    // Cutting the difference to a signed 16-bit value gives the short way round the wrapping map:
    // 100 - 65500 becomes 136.
    const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(b.x - p.x));
    const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(b.y - p.y));
    const int64_t sum = dx * dx + dy * dy;
    // The limit is 12288 squared, a distance of 48 cells. The largest possible sum is 2^31, so the
    // cast to uint32_t below cannot lose bits.
    if ((b.flags & kEntAccelerating) == 0 && sum <= 150994944) {
      latch.saved_armed = 1;
      latch.saved_value = isqrt(static_cast<uint32_t>(sum));
    } else {
      latch.saved_armed = 0;
      latch.saved_value = 0;
    }
    latch.pending = 0;
  }
  Entity& a = thing(w.g, slot);
  // Whatever life was left is cut to 1, so a blast that has gone off does not live out its full
  // span.
  a.act_life = 1;
  a.flags |= kEffectActed;
}

void tick_area_burst(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  e.f26 = static_cast<int16_t>(e.f26 + 1);
  if (area_new_life_expired(e)) return;
  if ((e.flags & kEffectActed) != 0) return;
  // Set before the mail goes out, so the burst sends its harm on one tick only.
  e.flags |= kEffectActed;
  const uint32_t n = deliver_area_mail(w, slot, 3, e.f71, &context, false, false);
  // A hit leaves life 0, which area_new_life_expired turns into -1 and hides on the next tick. A
  // burst that reached nobody lives out its remaining life without sending again.
  if (n > 0) thing(w.g, slot).act_life = 0;
}

// The tremor swells, holds and fades over its life while the ground moves up and down. f26 carries
// the swell, and f71 the step: 0 means not yet set up, and a value above 1 adds a second, inner
// pass.
bool tick_effect_state78(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  const int32_t life = e.act_life;
  if (life < 0) {
    e.flags |= kEntHidden;
    return false;
  }
  bool changed = false;
  uint8_t step = e.f71;
  if (step == 0) {
    // An eighth of the life is the unit for the phases below: a max_life of 80 gives 10.
    e.f44 = static_cast<uint16_t>(e.max_life >> 3);
    e.f26 = 0;
    step = 1;
    e.f71 = 1;
    // Harm goes out on every fourth tick only, so each delivery carries four ticks' share: 400
    // over 80 ticks gives 5, times 4 is 20.
    e.f140 = wrapping_mul(wrapping_div(e.f140, static_cast<int32_t>(std::max<uint32_t>(e.max_life, 1))), int32_t{4});
  }
  if (step <= 3) {
    const int64_t d = e.f44;
    const int64_t m = e.max_life;
    int64_t amp = 0;
    // With max_life 80 the swell grows while life is above 50, holds from 50 to 30 and shrinks
    // below 30.
    if (life > m - 3 * d) {
      e.f26 = static_cast<int16_t>(e.f26 + 1);
      amp = e.f26;
    } else if (life < m - 5 * d) {
      e.f26 = static_cast<int16_t>(e.f26 - 1);
      amp = e.f26;
    } else {
      const uint32_t r = step_thing_rand(w.g, slot);
      amp = 3 * d;
      if (r % 5u == 0) {
        // Together with the decrement below, a hit stores one step more than before, and a miss
        // one less, down to 1. A hit at step 3 stores 4, after which this whole block is skipped
        // and only life runs down.
        step = static_cast<uint8_t>(step + 2);
        thing(w.g, slot).f71 = step;
      }
    }
    // The radius is capped at 15 cells although f26 may go higher, so a long tremor stays at full
    // width for a while before it visibly shrinks.
    const int64_t a = amp < 0 ? 0 : std::min<int64_t>({amp, 3 * d, 15});
    if (step > 1) thing(w.g, slot).f71 = static_cast<uint8_t>(step - 1);
    if (a != 0) {
      const Entity& q = thing(w.g, slot);
      const uint32_t cx = (uint32_t{q.x} + 128u) >> 8, cy = (uint32_t{q.y} + 128u) >> 8;
      // Odd life raises the ground and even life lowers it. The clamp below breaks the symmetry at
      // the limits: a cell at 0 stays there on the way down but still rises by one on the way up.
      const int delta = (life & 1) != 0 ? 1 : -1;
      for (int pass = 0; pass < (step >= 2 ? 2 : 1); ++pass) {
        // The second pass covers half the radius, so the inner cells move by two instead of one.
        const auto radius = static_cast<int32_t>(pass == 0 ? a : a >> 1);
        for (const RingOffset o : search_grid_offsets(w, 0, radius)) {
          const uint32_t cell = (((cy + o.dy) & 255u) << 8) | ((cx + o.dx) & 255u);
          uint8_t& h = w.g.t.height.at(cell);
          h = static_cast<uint8_t>(std::clamp(int{h} + delta, 0, 255));
          changed = true;
        }
      }
      if (life % 4 == 0) {
        Entity& b = thing(w.g, slot);
        b.f80 = static_cast<uint16_t>(a * 256);
        b.f82 = b.f80;
        b.f84 = 2048;
        request_sound_at_thing(w, 10, slot);
        const uint32_t n = deliver_area_mail(w, slot, 0, thing(w.g, slot).f140, &context, false, false);
        credit_effect_xp(w, thing(w.g, slot).id24, kSpellTremor, n);
      }
    }
  }
  Entity& f = thing(w.g, slot);
  f.act_life = static_cast<int32_t>(static_cast<uint32_t>(f.act_life) - 1u);
  return changed;
}

bool tick_flame(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  // The fire widens by one ring on every third value of f63.
  if (e.f63 % 3 == 0) e.f26 = static_cast<int16_t>(e.f26 + 1);
  if (effect_count_down_expired(e)) return false;
  if (area_off_land(w, e, ((uint32_t{e.y} >> 8) << 8) | (uint32_t{e.x} >> 8))) {
    e.flags |= kEntHidden;
    return false;
  }
  // The first tick deals the full amount and later ones a 25th: 100, then 4. An amount below 25
  // rounds to 0 after the first tick.
  const int32_t amount = (e.flags & kEffectActed) != 0 ? e.f140 / 25 : e.f140;
  const uint32_t n = deliver_area_mail(w, slot, 0, amount, &context, false, true);
  const Entity& c = thing(w.g, slot);
  // f40 tells which spell laid the flame; tick_fire_spreader stores 15. Other values earn nothing.
  if (c.f40 == 15) credit_effect_xp(w, c.id24, 17, n);
  if (c.f40 == 11) credit_effect_xp(w, c.id24, 16, n);
  Entity& s = thing(w.g, slot);
  const int32_t h = s.f80 >> 8;
  int32_t g = s.f26;
  // The burnt rings grow with f26 but stop short of the box edge: with f80 = 768, h is 3 and g
  // never passes 2. The edge ring itself sinks only if the first acting tick already finds f26
  // that far out.
  if (h <= s.f26) {
    g = h - 1;
    if ((s.flags & kEffectActed) == 0) sink_terrain_rings(w, slot, h, h);
  }
  // Must follow the damage and edge ring choices above, since both depend on whether this is the
  // first tick.
  thing(w.g, slot).flags |= kEffectActed;
  sink_terrain_rings(w, slot, 0, g);
  request_sound_at_thing(w, 10, slot);
  return true;
}

void tick_fire_spreader(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  // f26 measures time off land: up by one there, back by one on land. The spreader can thus cross
  // a narrow gap, but at 9 it is hidden.
  if (area_off_land(w, e, (uint32_t{e.y} & 0xFF00u) | (uint32_t{e.x} >> 8)))
    e.f26 = static_cast<int16_t>(e.f26 + 1);
  else if (e.f26 > 0)
    e.f26 = static_cast<int16_t>(e.f26 - 1);
  if (effect_count_down_expired(e)) return;
  if (e.f26 >= 9) {
    e.flags |= kEntHidden;
    return;
  }
  const uint32_t r = step_thing_rand(w.g, slot);
  Entity& s = thing(w.g, slot);
  // The heading drifts by -45 to 45 of 2048 steps per tick, and the mask wraps it: 10 - 45 becomes
  // 2013.
  s.f30 = static_cast<uint16_t>((s.f30 + static_cast<int32_t>(r % 91u) - 45) & 2047);
  // Shifting by 8 instead of the 16 used in spread_level_flame equals a step length of 256, one
  // cell.
  s.x = area_wrap(int64_t{s.x} + (SIN_TABLE[s.f30] >> 8));
  s.y = area_wrap(int64_t{s.y} - (COS_TABLE[s.f30] >> 8));
  const std::optional<uint16_t> flame = spawn_flame(w, s.x, s.y, s.z);
  if (!flame) return;
  const Entity& src = thing(w.g, slot);
  Entity& f = thing(w.g, *flame);
  f.f80 = src.f80;
  f.f82 = src.f82;
  f.f84 = src.f84;
  f.act_life = 10;
  f.f40 = 15;
  f.id24 = src.id24;
}

void spread_level_flame(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  if (effect_count_down_expired(e)) return;
  if (area_off_land(w, e, (uint32_t{e.y} & 0xFF00u) | (uint32_t{e.x} >> 8))) {
    e.flags |= kEntHidden;
    return;
  }
  // A failed spawn only leaves a gap; the line still moves on below.
  if (const std::optional<uint16_t> flame = spawn_flame(w, e.x, e.y, e.z)) {
    const Entity& line = thing(w.g, slot);
    Entity& f = thing(w.g, *flame);
    f.f84 = line.f84;
    f.id24 = line.id24;
    f.act_life = line.f71;
  }
  Entity& l = thing(w.g, slot);
  if (l.f130 != 0) {
    l.x = area_wrap(int64_t{l.x} + ((int64_t{l.f130} * SIN_TABLE[l.f30 & 2047u]) >> 16));
    l.y = area_wrap(int64_t{l.y} - ((int64_t{l.f130} * COS_TABLE[l.f30 & 2047u]) >> 16));
  }
}

void tick_effect_state19(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  if (effect_count_down_expired(e)) {
    w.g.plume = 0;
  } else {
    e.f26 = 0;
    const int32_t life = e.act_life;
    // Turns the four headings by an eighth of a circle on alternate bursts: life 5 starts at 0,
    // life 7 at 256.
    const int32_t start = (life & 2) * 128;
    for (const RingOffset o : search_grid_offsets(w, 0, 0)) {
      const uint32_t r = step_thing_rand(w.g, slot);
      if (r % 157u < 79u) continue;
      const uint32_t ox = step_thing_rand(w.g, slot);
      const uint32_t oy = step_thing_rand(w.g, slot);
      // Tested after the draws, so ticks with even life use up the same numbers from the entity's
      // sequence without spawning.
      if ((life & 1) == 0) continue;
      for (int32_t h = start; h <= 2047; h += 512) {
        const uint32_t wr = step_world_rand(w.g);
        const Entity& p = thing(w.g, slot);
        const uint16_t x = area_wrap(int64_t{p.x} + 192 * o.dx + ox % 129u - 160);
        const uint16_t y = area_wrap(int64_t{p.y} + 192 * o.dy + oy % 129u - 160);
        const std::optional<uint16_t> puff = spawn_vn2_effect_kind(w, 14, x, y, p.z, wr % 33u + 28u, 9);
        if (!puff) continue;
        thing(w.g, *puff).id24 = thing(w.g, slot).id24;
        thing(w.g, *puff).f30 = static_cast<uint16_t>(h);
      }
    }
    Entity& p = thing(w.g, slot);
    p.z = static_cast<int16_t>(terrain_height_at(w.g.t.height, p.x, p.y));
  }
  // Also reached on the tick that ends the plume, so the last tick still does harm.
  deliver_area_mail(w, slot, 0, thing(w.g, slot).f140, &context, false, false);
}

void tick_effect_spawner(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  const int32_t target = terrain_height_at(w.g.t.height, e.x, e.y) + 1024;
  // Nothing is fired until z is exactly 1024 above the ground. From ground level the climb takes
  // 16 ticks, and if the terrain below changes, the height is corrected before life counts again.
  if (e.z < target) {
    e.z = static_cast<int16_t>(std::min(e.z + 64, target));
    return;
  }
  if (e.z > target) {
    e.z = static_cast<int16_t>(target);
    return;
  }
  if (effect_count_down_expired(e)) return;
  const uint32_t r = step_thing_rand(w.g, slot);
  const auto m = static_cast<uint16_t>(r & 2047u);
  // Flipping bit 1024 gives the opposite heading, half of 2048 away: 300 becomes 1324.
  const auto h = static_cast<uint16_t>(m ^ 1024u);
  thing(w.g, slot).f32 = 56;
  thing(w.g, slot).f30 = h;
  // The clamp keeps a negative or large f140 from wrapping in the 16-bit f44 of the shot.
  const auto v = static_cast<uint16_t>(std::clamp(thing(w.g, slot).f140, 0, 65535));
  auto fire = [&](uint16_t heading, bool sound) {
    const Entity& s = thing(w.g, slot);
    const std::optional<uint16_t> shot = spawn_vn2_shot(w, 9, s.x, s.y, s.z);
    if (!shot) return;
    Entity& b = thing(w.g, *shot);
    b.id24 = thing(w.g, slot).id24;
    b.f30 = heading;
    b.f32 = 56;
    if (!fix_on(Fix::VN2_SPAWN_ROLL_ABSENCE)) {
      b.f34 = heading;
      b.f36 = 56;
    }
    b.f146 = 0;
    b.f68 = 10;
    b.f69 = 23;
    b.f44 = v;
    b.act_life = b.act_life / 3;
    if (sound) request_sound_at_thing(w, 23, *shot);
  };
  fire(h, true);
  thing(w.g, slot).f30 = m;
  fire(m, false);
}

}  // namespace ruv::sim
