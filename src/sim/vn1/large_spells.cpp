#include "sim/vn1/large_spells.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/mail.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kLargeFirstTick = 0x2;
constexpr uint32_t kLargePiece = 0x80;
constexpr uint32_t kLargeNoAreaMail = 0x10000;
constexpr int32_t kSkeletonsPerOwner = 64;
constexpr int32_t kDeathReach = 2560;

void expire(World& w, uint16_t slot) { thing(w.g, slot).flags |= kEntHidden; }

// The effect's value spread over its life.
int32_t amount_per_tick(const Entity& e) {
  return static_cast<int32_t>(uint32_t{e.f44} / std::max<uint32_t>(e.max_life, 1));
}

uint16_t spread(uint16_t at, int32_t cell, int32_t pitch, uint32_t r) {
  return static_cast<uint16_t>(at - 160 + cell * pitch + static_cast<int32_t>(r % 129u));
}

// One draw whose value is not used, then for each offset of rings first..last two draws and an
// effect of the model `pitch` units per cell out, scattered by up to 128; stamp(piece, spawner)
// finishes each piece made. A failed spawn moves on to the next offset.
template <class Stamp>
void spawn_ring_pieces(World& w, uint16_t slot, int32_t first, int32_t last, uint8_t model, int32_t pitch,
                       Stamp&& stamp) {
  step_thing_rand(w.g, slot);
  const bool live = ring_operands_live();
  const RingSpawnerView once = ring_spawner_view(thing(w.g, slot));
  for (const RingOffset o : search_grid_offsets(w, first, last)) {
    const uint32_t r1 = step_thing_rand(w.g, slot);
    const uint32_t r2 = step_thing_rand(w.g, slot);
    const RingSpawnerView v = live ? ring_spawner_view(thing(w.g, slot)) : once;
    const std::optional<uint16_t> piece =
        spawn_effect_thing(w, model, spread(v.x, o.dx, pitch, r1), spread(v.y, o.dy, pitch, r2), v.z);
    if (piece) stamp(thing(w.g, *piece), v);
  }
}

// Ring blast: each tick one ring of small blasts (rings 0, 2, 4 … 10, 1, 3 … 9, or mod 7 for
// the expansion's state 58), with area mail over a box that grows with the ring.
void tick_ring_blast(World& w, uint16_t slot, const TickContext& context, bool expansion) {
  if (effect_count_down_expired(thing(w.g, slot))) return;
  if ((thing(w.g, slot).flags & kLargeFirstTick) == 0) {
    thing(w.g, slot).flags |= kLargeFirstTick | kLargeNoAreaMail;
    request_sound_at_thing(w, 30, slot);
  }
  Entity& e = thing(w.g, slot);
  const int32_t ring = expansion ? int32_t{e.f26} : std::max<int32_t>(e.f26, 0);
  e.f80 = e.f82 = static_cast<uint16_t>(ring * 192);
  e.f84 = 512;
  deliver_area_mail(w, slot, 0, amount_per_tick(e), &context, false, false);
  spawn_ring_pieces(w, slot, ring, ring, 0, 160, [](Entity& b, const RingSpawnerView& v) {
    b.id24 = v.owner;
    b.f30 = v.heading;
    b.flags |= kLargePiece | kLargeNoAreaMail;
    b.f80 = b.f82 = b.f84 = 512;
    b.f26 = 0;
  });
  Entity& after = thing(w.g, slot);
  after.f26 = static_cast<int16_t>(expansion ? (int32_t{after.f26} + 2) % 7 : (ring + 2) % 11);
}

// Fire column: 15 steps, each a ring of fires one storey higher over the first ring's fires.
void tick_fire_column(World& w, uint16_t slot, const TickContext& context) {
  {
    Entity& e = thing(w.g, slot);
    e.act_life = wrapping_sub(e.act_life, 1);
    if (e.act_life < 0) {
      expire(w, slot);
      return;
    }
    e.f80 = e.f82 = 512;
    e.f84 = 2048;
    deliver_area_mail(w, slot, 0, amount_per_tick(e), &context, false, false);
  }
  spawn_ring_pieces(w, slot, 0, 1, 6, 112, [](Entity& f, const RingSpawnerView& v) {
    f.id24 = v.owner;
    f.f44 = v.strength;
    f.act_life = v.timer == 0 ? 14 : 1;
    f.type86 = static_cast<uint16_t>(f.type86 + 7);
    f.f26 = 7;
    f.f46 = static_cast<int16_t>(static_cast<uint16_t>(v.timer * 128));
    f.flags |= kLargePiece | kLargeNoAreaMail;
  });
  Entity& e = thing(w.g, slot);
  const int16_t t = e.f26;
  e.f26 = static_cast<int16_t>(static_cast<uint16_t>(t + 1));
  if (t >= 14) expire(w, slot);
}

// Skeletons already serving the owner, on chain 9 up to its cursor.
int32_t skeletons_serving(const World& w, uint16_t owner) {
  const auto slice = mob_chain_slice(w.g.mob_chains, kSkeleton);
  if (!slice) return 0;
  int32_t m = 0;
  for (const uint16_t id : *slice)
    if (id < w.g.ent.size() && w.g.ent[id].f144 == owner) ++m;
  return m;
}

// Undead ring: up to eight Skeletons on a circle of 512 around the effect, facing its centre,
// sharing 10000 mana; at most 64 serve one owner.
void tick_undead_ring(World& w, uint16_t slot) {
  thing(w.g, slot).f44 = 10000;
  // The free count is read as a signed 16-bit number: a pool with 32768 or more free slots (a
  // large pool) reads negative and raises no ring.
  const uint64_t free_slots = w.g.free.size() + (fix_on(Fix::VN1_UNDEAD_RING_POOL_DEPTH) ? 0u : 1u);
  int32_t count = static_cast<int16_t>(static_cast<uint16_t>(free_slots)) < 0
                      ? 0
                      : static_cast<int32_t>(std::min<uint64_t>(free_slots, 8));
  const Entity centre = thing(w.g, slot);
  if (w.g.mob_chains.chains.size() >= 10) count = std::min(count, kSkeletonsPerOwner - skeletons_serving(w, centre.id24));
  if (count > 0) {
    const auto step = static_cast<int16_t>(10000 / count);
    const int32_t turn = 2048 / count;
    int16_t left = 10000;
    int32_t a = 0;
    for (int32_t i = 0; i < count; ++i) {
      const size_t index = static_cast<size_t>(a) & 2047u;
      const auto px = static_cast<uint16_t>(centre.x + (SIN_TABLE[index] >> 7));
      const auto py = static_cast<uint16_t>(centre.y - (COS_TABLE[index] >> 7));
      const auto ground = static_cast<int16_t>(terrain_height_at(w.g.t.height, px, py));
      if (const std::optional<uint16_t> made = spawn_vn1_creature(w, kSkeleton, px, py, ground)) {
        Entity& s = thing(w.g, *made);
        s.f140 = left % step;
        s.f144 = centre.id24;
        s.f30 = s.f34 = static_cast<uint16_t>(index ^ 1024u);
        left = static_cast<int16_t>(left - step);
      }
      a += turn;
    }
  }
  expire(w, slot);
}

// Shot fountain: rises 1024 over the ground, then fires two bolts a tick in opposite directions.
void tick_shot_fountain(World& w, uint16_t slot) {
  {
    const Entity& e = thing(w.g, slot);
    const int32_t top = terrain_height_at(w.g.t.height, e.x, e.y) + 1024;
    if (e.z < top) {
      move_thing(w, slot, e.x, e.y, static_cast<int16_t>(std::min<int32_t>(e.z + 64, top)));
      return;
    }
    if (e.z > top) {
      move_thing(w, slot, e.x, e.y, static_cast<int16_t>(top));
      return;
    }
  }
  if (effect_count_down_expired(thing(w.g, slot))) return;
  const uint32_t r = step_thing_rand(w.g, slot);
  Entity& e = thing(w.g, slot);
  e.f32 = 56;
  e.f30 = static_cast<uint16_t>((r % 2048u) ^ 1024u);
  for (int shot = 0; shot < 2; ++shot) {
    if (shot == 1) {
      Entity& f = thing(w.g, slot);
      f.f30 = static_cast<uint16_t>((f.f30 & 2047u) ^ 1024u);
    }
    const Entity fountain = thing(w.g, slot);
    const std::optional<uint16_t> made = spawn_shot(w, 9, 9, fountain.x, fountain.y, fountain.z, 384, 9, 4, 216);
    if (!made) continue;
    Entity& s = thing(w.g, *made);
    s.id24 = fountain.id24;
    s.act_life /= 3;
    s.f30 = fountain.f30;
    s.f32 = 56;
    s.f68 = kClassEffect;
    s.f69 = 23;
    s.f44 = fountain.f44;
  }
  request_sound_at_thing(w, 23, slot);
}

bool is_seat_engine_entity(const World& w, size_t slot) {
  for (size_t seat = 0; seat < w.g.human_tag.size(); ++seat)
    if (pinned_vaskel_slot(w.g, seat) == slot) return true;
  return false;
}

// Global death: after its wind-up, kills every creature and piece of scenery within 2560 that
// is not the caster's, and hurts wizards and castles there by its strength.
void tick_global_death(World& w, uint16_t slot) {
  {
    Entity& e = thing(w.g, slot);
    if (e.f26 > 0) {
      --e.f26;
      request_sound_at_thing(w, 43, slot);
      return;
    }
    if (effect_count_down_expired(e)) return;
  }
  const Entity death = thing(w.g, slot);
  for (size_t u = 1; u < w.g.ent.size(); ++u) {
    if (u == slot || is_seat_engine_entity(w, u)) continue;
    Entity& e = w.g.ent[u];
    if (e.class64 == 0 || e.id24 == death.id24) continue;
    const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(e.x - death.x));
    const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(e.y - death.y));
    const auto d2 = static_cast<uint32_t>(dx * dx + dy * dy);  // up to 2^31: computed wide
    if (d2 != 0 && isqrt(d2) >= static_cast<uint32_t>(kDeathReach)) continue;
    const auto victim = static_cast<uint16_t>(u);
    switch (e.class64) {
      case kClassScenery: e.act_life = -1; break;
      case kClassCreature:
        e.act_life = -1;
        set_small_pair_map(w.g.stats.pending_kills, victim, death.id24);
        break;
      case kClassWizard: post_mail_merge(w, MailTarget::thing_at(victim), death.f44, death.id24); break;
      case kClassShot: case kClassEffect: thing(w.g, slot).act_life = 0; break;
      default: break;
    }
  }
  request_sound_at_thing(w, 44, slot);
  if (const std::optional<uint8_t> seat = seat_of_tag(w, death.id24)) {
    request_seat_sound(w, *seat, 44);
    // The caster's screen alert: kind 3 for 6 ticks, addressed to its seat.
    w.g.pal_flash = 3u | 6u << 8 | 1u << 16 | uint32_t{*seat} << 24;
  }
  expire(w, slot);
}

}  // namespace

void tick_large_spell_effect(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case 17: tick_ring_blast(world, slot, context, false); return;
    case 38: tick_undead_ring(world, slot); return;
    case 40: tick_shot_fountain(world, slot); return;
    case 58:
      if (world.g.verbs[Verb::TargetingVerb] == 2) {
        tick_ring_blast(world, slot, context, true);
      } else {
        tick_fire_column(world, slot, context);
      }
      return;
    case 60: tick_global_death(world, slot); return;
    default: return;
  }
}

}  // namespace ruv::sim
