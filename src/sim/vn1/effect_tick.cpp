/*
 * Runs one tick of an effect entity, chosen by its state in f70, and reports whether the terrain
 * changed. Most states first count the life down and stop once it has expired; the live ones then
 * advance frames, deliver area mail, spawn further effects or move themselves. One-time work is
 * guarded by a flag bit kept on the entity. Handlers look the entity up again by slot after calls
 * that may touch the pool, and their random draws step the entity's own word, so the order of
 * draws is part of the result.
 */
#include "sim/vn1/effect_tick.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/world_services.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn1/ball_tick.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/large_spells.hpp"
#include "sim/vn1/magic_mine.hpp"
#include "sim/vn1/volcano.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kFirstTick = 0x2;
// Set on the blasts a spray spawns; a fire carrying it makes no smoke puffs.
constexpr uint32_t kEffectPiece = 0x80;
// Stops blasts and fires from delivering area mail; a spray hands the bit on to its blasts.
constexpr uint32_t kNoAreaMail = 0x10000;

void advance_frame(Entity& e) {
  if (e.frame88 < e.frames89) ++e.frame88;
}

int32_t ground_under(const World& w, const Entity& e) { return terrain_height_at(w.g.t.height, e.x, e.y); }

// The effect rules' water plane (0 = water) and ground-class plane.
uint8_t water_code(const World& w, uint32_t cell) {
  RUV_ASSERT(cell < w.g.t.type.size());
  return w.g.t.type[cell];
}
uint8_t ground_class(const World& w, uint32_t cell) {
  RUV_ASSERT(cell < w.g.t.angle.size());
  return w.g.t.angle[cell];
}

bool tick_blast(World& w, uint16_t slot, const TickContext& context) {
  {
    Entity& e = thing(w.g, slot);
    // The low two bits of f26 delay the start without using up life: a blast with f26 = 3 waits
    // three ticks and goes live on the fourth.
    if ((e.f26 & 3) != 0) {
      e.f26 = static_cast<int16_t>(e.f26 - 1);
      return false;
    }
    if (effect_count_down_expired(e)) return false;
  }
  // Sampled before the terrain is painted or deformed, so the height checks at the end of this
  // tick still use the old ground.
  const int32_t ground = ground_under(w, thing(w.g, slot));
  bool changed = false;
  if ((thing(w.g, slot).flags & kFirstTick) == 0) {
    thing(w.g, slot).flags |= kFirstTick;
    if ((thing(w.g, slot).flags & kNoAreaMail) == 0) deliver_area_mail(w, slot, 0, thing(w.g, slot).f44, &context, false, false);
    const Entity& e = thing(w.g, slot);
    // Rounds to the nearest cell corner, with y in the high byte. The mask wraps at the map edge:
    // x = 65500 gives 65628 >> 8 = 256, which becomes column 0.
    const uint32_t nearest = ((((uint32_t{e.y} + 128) >> 8) & 255u) << 8) | (((uint32_t{e.x} + 128) >> 8) & 255u);
    const uint8_t a = water_code(w, nearest);
    if (a == 10 || a == 11 || a == 26) {
      paint_cell_by_code(w, 0, 0, static_cast<uint16_t>(nearest), a == 10 ? 21 : a == 11 ? 22 : 20);
      changed = true;
    } else if (a != 0 && !(a >= 6 && a <= 34)) {
      if (int32_t{e.z} - ground < 129 && (ground_class(w, nearest) & 7u) != 1 &&
          (ground_class(w, map_cell_of(e.x, e.y)) & 15u) != 0) {
        const uint32_t d = step_thing_rand(w.g, slot);
        // The amount lies in -6..0, and the tick reports a change even when the draw gives 0.
        deform_terrain_rings(w, slot, 0, static_cast<int16_t>(-static_cast<int32_t>(d % 7u)), true);
        changed = true;
      }
    }
    // Gives a vertical step of -32..32 that is kept in f46 for the rest of the blast's life.
    const uint32_t r = step_thing_rand(w.g, slot);
    thing(w.g, slot).f46 = static_cast<int16_t>(static_cast<int32_t>(r % 65u) - 32);
    request_sound_at_thing(w, 3, slot);
  }
  // A blast above the ground falls; one below it (thrown into a slope) is lifted to it.
  Entity& e = thing(w.g, slot);
  // The step applies just while the blast is above the ground, and the next line catches an
  // overshoot: z = 100 with f46 = -32 over ground 90 gives 68, then 90.
  if (ground < e.z) e.z = static_cast<int16_t>(static_cast<uint16_t>(e.z + e.f46));
  if (e.z < ground) e.z = static_cast<int16_t>(ground);
  advance_frame(e);
  return changed;
}

// On each live tick, walks the grid offsets for ring f26 and starts a blast at roughly half of
// them.
void tick_spray(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  if (effect_count_down_expired(e)) return;
  if ((e.flags & kFirstTick) == 0) {
    e.flags |= kFirstTick;
    request_sound_at_thing(w, 3, slot);
  }
  const int32_t ring = std::max<int32_t>(thing(w.g, slot).f26, 0);
  const std::vector<RingOffset> offsets = search_grid_offsets(w, ring, ring);
  const bool live = ring_operands_live();
  // Copied before the first spawn, so by default all pieces of this tick share the same position,
  // owner and heading.
  const RingSpawnerView once = ring_spawner_view(thing(w.g, slot));
  for (const RingOffset o : offsets) {
    // Skips 79 of 157 remainders. A skipped offset costs one draw and a used one three, even if
    // the spawn then fails.
    if (step_thing_rand(w.g, slot) % 157u < 79u) continue;
    const uint32_t r2 = step_thing_rand(w.g, slot);
    const uint32_t r3 = step_thing_rand(w.g, slot);
    const RingSpawnerView v = live ? ring_spawner_view(thing(w.g, slot)) : once;
    // Places lie 192 apart with a jitter of 0..128, so offset 0 lands 160 to 32 units below the
    // spawner's x. The cast wraps around the map.
    const auto x = static_cast<uint16_t>(v.x - 160 + o.dx * 192 + static_cast<int32_t>(r2 % 129u));
    const auto y = static_cast<uint16_t>(v.y - 160 + o.dy * 192 + static_cast<int32_t>(r3 % 129u));
    const std::optional<uint16_t> blast = spawn_effect_thing(w, 0, x, y, v.z);
    if (!blast) continue;
    Entity& b = thing(w.g, *blast);
    b.id24 = v.owner;
    b.f30 = v.heading;
    b.flags |= kEffectPiece | (v.flags & kNoAreaMail);
  }
}

// Grows a fire while at least 12 ticks of life remain and shrinks it afterwards, moving f26 and
// type86 in step. A full fire with f26 = 7 starts to shrink at life 11 and reaches 0 at life 5.
void tick_fire(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  const bool expired = effect_count_down_expired(e);
  if (!expired) {
    const int32_t life = e.act_life;
    if (life >= 12 && e.f26 <= 6) {
      ++e.f26;
      ++e.type86;
    }
    if (life < 12 && e.f26 > 0) {
      --e.f26;
      --e.type86;
      if ((e.flags & kEffectPiece) == 0 && step_thing_rand(w.g, slot) % 7u == 0) {
        // A copy, not a reference, so position and owner outlast the spawn below.
        const Entity f = thing(w.g, slot);
        if (const std::optional<uint16_t> puff = spawn_effect_thing(w, 13, f.x, f.y, f.z)) {
          Entity& p = thing(w.g, *puff);
          p.f26 = 100;
          p.act_life = 15;
          if (!self_seize_check(w, *puff, slot)) thing(w.g, *puff).id24 = f.id24;
          thing(w.g, *puff).type86 += 2;
        }
      }
    }
    Entity& now = thing(w.g, slot);
    // The height is taken from the ground again each tick, so the fire follows terrain that
    // changes under it.
    now.z = static_cast<int16_t>(static_cast<uint16_t>(ground_under(w, now) + now.f46));
    if (water_code(w, map_cell_of(now.x, now.y)) == 0) now.flags |= kEntHidden;
  }
  // Outside the expiry check, so a fire delivers its mail once more on the tick it expires.
  if ((thing(w.g, slot).flags & kNoAreaMail) == 0) deliver_area_mail(w, slot, 0, thing(w.g, slot).f44, &context, true, false);
}

void tick_tether(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  ++e.f26;
  if (effect_count_down_expired(e)) return;
  advance_frame(e);
  if (fix_on(Fix::VN1_TETHER_STATIC)) {
    deliver_area_mail(w, slot, 4, e.f44, &context, false, false);
    return;
  }
  // The tether's target is matched against the seats' tags first; on a match it follows that
  // seat's position and posts no mail itself.
  const uint16_t h = e.f146;
  const auto& tags = w.g.human_tag;
  for (size_t s = 0; s < tags.size(); ++s) {
    if (tags[s] != h) continue;
    const SeatPoint p = seat_position(w, context, static_cast<uint8_t>(s));
    move_thing(w, slot, p.x, p.y, p.z);
    return;
  }
  if (h == 0) return;
  const Entity* t = find_thing(w.g, h);
  // A target that is gone, hidden or dead ends the tether at once instead of letting its life run
  // out.
  if (t == nullptr || (t->flags & kEntHidden) != 0 || t->act_life < 0) {
    thing(w.g, slot).flags |= kEntHidden;
    return;
  }
  post_mail(w, MailTarget::thing_at(h), 4, thing(w.g, slot).f44, slot);
  const Entity& target = thing(w.g, h);
  move_thing(w, slot, target.x, target.y, target.z);
}

// Leaves a note with its own slot in mail4 of each model 39 effect on the ball chain that lies
// closer than 3584 units.
void tick_magnet(World& w, uint16_t slot) {
  Entity& m = thing(w.g, slot);
  if (effect_count_down_expired(m)) return;
  const IdChain& chain = w.g.ball_chain;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
  for (size_t i = 0; i < n; ++i) {
    Entity& b = thing(w.g, chain.ids[i]);
    if (b.class64 != kClassEffect || b.model65 != 39) continue;
    // The 16-bit difference takes the short way around the map: 100 - 65400 becomes 236. The
    // squares are summed in 64 bits because two of 32768 * 32768 would overflow 32.
    const int64_t dx = std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(b.x - m.x))});
    const int64_t dy = std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(b.y - m.y))});
    if (dx * dx + dy * dy >= int64_t{3584} * 3584) continue;
    b.mail4 = MailSlot{100, slot, b.mail4.spare};
  }
}

}  // namespace

bool effect_count_down_expired(Entity& e) {
  // The old life is tested, so an effect with life 2 stays live for three ticks (2, 1, 0) and
  // expires on the fourth.
  const int32_t old = e.act_life;
  e.act_life = wrapping_sub(old, 1);
  if (old >= 0) return false;
  e.flags |= kEntHidden;
  return true;
}

RingSpawnerView ring_spawner_view(const Entity& e) { return {e.x, e.y, e.z, e.id24, e.f30, e.f44, e.f26, e.flags}; }

bool ring_operands_live() { return fix_on(Fix::EFFECT_RING_LIVE_OPERANDS); }

bool tick_vn1_effect(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  switch (e.f70) {
    case 0: return tick_blast(world, slot, context);
    case 1: tick_spray(world, slot); return false;
    case 2: case 3: effect_count_down_expired(e); return false;
    case 5:
      if (effect_count_down_expired(e)) return false;
      advance_frame(e);
      if ((e.flags & kFirstTick) == 0) {
        e.flags |= kFirstTick;
        request_sound_at_thing(world, 27, slot);
      }
      return false;
    case 6: tick_fire(world, slot, context); return false;
    case 12: {
      ++e.f26;
      if (effect_count_down_expired(e)) return false;
      advance_frame(e);
      const bool second_game = world.g.verbs[Verb::MovementVerb] != 0;
      // With the fix on, the second game's pulse still delivers its mail, but with amount 0.
      const int32_t amount = second_game && fix_on(Fix::VN2_CLAIM_PULSE_FORCE) ? 0 : e.f44;
      deliver_area_mail(world, slot, 1, amount, &context, false, false);
      return false;
    }
    case 13: case 14: tick_smoke_puff(world, slot, e.f70 == 14); return false;
    case 23:
      ++e.f26;
      if (effect_count_down_expired(e) || (e.flags & kFirstTick) != 0) return false;
      e.flags |= kFirstTick;
      deliver_area_mail(world, slot, 0, e.f44, &context, false, false);
      request_sound_at_thing(world, 24, slot);
      // Cuts the remaining life after the single delivery: two more ticks pass idle and the third
      // expires the effect.
      thing(world.g, slot).act_life = 1;
      return false;
    case 25:
      ++e.f26;
      if (effect_count_down_expired(e)) return false;
      // The mail goes out once, while the frames below advance on every live tick.
      if ((e.flags & kFirstTick) == 0) {
        e.flags |= kFirstTick;
        deliver_area_mail(world, slot, 3, e.f44, &context, false, false);
      }
      advance_frame(thing(world.g, slot));
      return false;
    case 26: tick_tether(world, slot, context); return false;
    case 41: case 62: tick_ball_merge(world, slot, context); return false;
    case 42: ground_thing_and_fix_links(world, slot); return false;
    case 59: tick_magnet(world, slot); return false;
    case 17: case 38: case 40: case 58: case 60: tick_large_spell_effect(world, slot, context); return false;
    case 16: case 18: case 19: return tick_volcano_family(world, slot, context);
    case kEffectMagicMine: return tick_magic_mine(world, slot, context);
    default: return false;
  }
}

}  // namespace ruv::sim
