/*
 * Settles what happens when a shot ends on a victim, the ground or nothing: an effect is built at
 * the impact point, takes over owner, damage and level from the shot, and the shot is hidden
 * unless it must fly on. resolve_vn2_shot_impact drives this; a pending beam record or a mine
 * swallowing the shot ends it early, otherwise dispatch_impact builds and write_effect_fields
 * fills in, before counters, spell experience and the owner's target are updated. Things are
 * passed as pool ids, with 0 meaning no victim, and seats have ids of their own that must be told
 * apart from entities. The two debuff effects are also built here, and tick_seat_debuff later
 * applies them to the victim stored in f146.
 */
#include "sim/vn2/shot_impact.hpp"

#include <algorithm>
#include <array>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/flood.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/orb.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/summons.hpp"
#include "sim/vn2/volcano.hpp"
#include "sim/vn2/whirlwind.hpp"

namespace ruv::sim {
namespace {

constexpr uint16_t kNullVictimGhost = 44546;
constexpr uint8_t kMineModel = 78;

// Lowest byte first, so 258 is stored as 2, 1 and six zeros. Eight bytes are written, so `at` may
// be at most 10 in the 18-byte record.
void put_u64_le(std::array<uint8_t, 18>& bytes, size_t at, uint64_t v) {
  for (size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The dry-run hit record: found 1, the shot, the target.
void write_beam_hit_record(World& world, uint16_t shot, uint16_t target) {
  auto& rec = world.g.vn2_beam_defer.deferred;
  put_u64_le(rec, 0, 1);
  put_u64_le(rec, 8, shot);
  // The target fills the last two bytes, low byte first: 300 becomes 44 and 1.
  rec[16] = static_cast<uint8_t>(target);
  rec[17] = static_cast<uint8_t>(target >> 8);
  thing(world.g, shot).flags |= kEntHidden;
}

bool is_seat_id(const World& world, uint16_t id) { return vn2_seat_of_id(world, id).has_value(); }

// An entity id (not a seat's player id) inside the pool.
Entity* victim_entity(World& world, uint16_t id) {
  // Seat ids are filtered out before the pool lookup, so callers can take a non-null result as a
  // real entity and handle seats on their own path.
  if (id == 0 || is_seat_id(world, id)) return nullptr;
  return find_thing(world.g, id);
}

// The class check matters because f40 does not have to name a token; callers must handle null.
Entity* spell_token_of(World& world, uint16_t id) {
  Entity* t = find_thing(world.g, id);
  return t != nullptr && t->class64 == kClassVn2Token ? t : nullptr;
}

// A mine takes the shot in only if its f52 names the shot's owner, its f36 is still 0 and the
// shot's model is on the ladder. On true the shot is already hidden and the caller must make no
// impact for it.
bool swallowed_by_mine(World& world, uint16_t shot, uint16_t victim) {
  const Entity& s = thing(world.g, shot);
  if (s.f70 == 1 || s.f70 == 18 || s.f70 == 30 || !fix_on(Fix::MINE_SWALLOW)) return false;
  Entity* mine = victim_entity(world, victim);
  if (mine == nullptr || mine->class64 != kClassEffect || mine->model65 != kMineModel) return false;
  if (s.id24 == 0 || mine->f52 != s.id24 || mine->f36 != 0 || !mine_ladder_kind(s.model65)) return false;
  spawn_vn2_effect_kind0(world, s.x, s.y, s.z);
  if (fix_on(Fix::VN2_MINE_CLANG)) request_sound_at_thing(world, 26, shot);
  const uint16_t token_id = thing(world.g, shot).f40;
  Entity& m = thing(world.g, victim);
  if (Entity* token = spell_token_of(world, token_id)) {
    // The 32768 bit marks the mine as loaded and the low bits carry the token's model: model 5
    // gives 32773. Without a token the bare 32768 is still nonzero, so the f36 test above turns
    // the next shot away either way.
    m.f36 = narrow_u16(32768 + token->model65);
    m.f54 = token->f71;
    if (fix_on(Fix::MINE_TOKEN_REARM)) token->f26 = 1;
  } else {
    m.f36 = 32768;
  }
  thing(world.g, shot).flags |= kEntHidden;
  return true;
}

// Victims the area burst and the impact flash are made for: a seat, or a wizard-class entity of
// model 0 or 1.
bool wizard_victim(World& world, uint16_t victim) {
  if (is_seat_id(world, victim)) return true;
  const Entity* v = victim_entity(world, victim);
  return v != nullptr && v->class64 == kClassWizard && (v->model65 == 0 || v->model65 == 1);
}

// Gives nothing when the pool has no free slot. The shot's f68 and f69 are copied onto the effect,
// and the common fields follow later in write_effect_fields.
std::optional<uint16_t> build_model38_effect(World& world, const Entity& s, Position p) {
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = 38;
  e.f70 = 40;
  e.max_life = 32;
  e.act_life = 32;
  e.f140 = 300;
  e.flags &= ~kEntMail;
  place_thing(world, *slot, narrow_u16(p.x), narrow_u16(p.y), p.z);
  // Read before the sprite is set, so that without VN2_FRAMES89 the earlier frame count can be put
  // back afterwards.
  const uint8_t frames = thing(world.g, *slot).frames89;
  set_vn2_sprite(world, *slot, 272);
  Entity& m = thing(world.g, *slot);
  m.frames89 = fix_on(Fix::VN2_FRAMES89) ? 1 : frames;
  m.f80 = 512;
  m.f82 = 512;
  m.f84 = 512;
  m.f68 = s.f68;
  m.f69 = s.f69;
  return slot;
}

void dress_orb_satellites(World& world, uint16_t orb, uint16_t owner) {
  const bool seat_owner = is_seat_id(world, owner);
  const size_t pool = world.g.ent.size();
  uint16_t at = thing(world.g, orb).f54;
  // The satellites form a chain through f54 that ends at 0. The pool bound guards the index, and
  // the step count ends the walk even if the chain loops back on itself.
  for (size_t steps = 0; at != 0 && at < pool && steps < pool; ++steps) {
    thing(world.g, at).id24 = owner;
    if (seat_owner) {
      const uint8_t frames = thing(world.g, at).frames89;
      set_vn2_sprite(world, at, 42);
      Entity& sat = thing(world.g, at);
      sat.frame88 = 0;
      sat.frames89 = fix_on(Fix::VN2_FRAMES89) ? 1 : frames;
    }
    at = thing(world.g, at).f54;
  }
}

// Keeps apart the ways an impact can end without an effect. A case may build nothing and still
// count as dispatched, as model 25 does on a victim that is no wizard; then no area mail goes out.
struct ImpactMade {
  std::optional<uint16_t> effect;
  bool write_fields = true;  // the common fields of the new effect are written
  bool refused = false;      // a whirlwind, orb or summon ring constructor refused
  bool dispatched = true;    // false: no effect row, the tally and area mail instead
};

ImpactMade dispatch_impact(World& world, uint16_t shot, uint8_t model, uint16_t victim, Position p) {
  // A copy, since the spawns below write to the pool while the cases still need the shot's own
  // values.
  const Entity s = thing(world.g, shot);
  const uint16_t x = narrow_u16(p.x), y = narrow_u16(p.y);
  const int16_t z = p.z;
  const uint8_t level = s.f71;
  ImpactMade made;
  auto& e = made.effect;
  switch (model) {
    case 0: e = spawn_vn2_effect_kind0(world, x, y, z); break;
    case 1: e = spawn_vn2_effect_kind1(world, x, y, z); break;
    case 9:
      if ((e = spawn_volcano(world, x, y, z))) {
        // The level becomes the volcano's life and f71 is cleared. keeps_own_level lists model 9
        // so that write_effect_fields does not put the level back into f71; models 67, 71 and 89
        // work the same way.
        thing(world.g, *e).max_life = level;
        thing(world.g, *e).f71 = 0;
      }
      break;
    case 11:
      if ((e = spawn_flame(world, x, y, z))) thing(world.g, *e).act_life = level;
      break;
    case 12:
      if ((e = spawn_effect_sub12_70(world, x, y, z, false))) {
        Entity& m = thing(world.g, *e);
        m.id24 = s.id24;
        m.f30 = s.f30;
        m.f32 = s.f32;
      }
      // Owner, f30 and f32 were copied by hand just above; skipping the common fields leaves f146,
      // f140 and f71 as the constructor set them.
      made.write_fields = false;
      break;
    case 15:
      if ((e = spawn_fire_spreader(world, x, y, z))) thing(world.g, *e).act_life = level;
      break;
    case 17:
      // Only a state-3 shot passes its level on as life; other meteors keep the life they were
      // spawned with.
      if ((e = spawn_meteor(world, x, y, z)) && s.f70 == 3) {
        thing(world.g, *e).max_life = level;
        thing(world.g, *e).act_life = level;
      }
      break;
    case 22:
      if ((e = spawn_whirlwind(world, x, y, z))) {
        // Eight units of life per level: level 5 gives 40, and the highest level, 255, gives 2040.
        thing(world.g, *e).max_life = uint32_t{level} * 8;
        thing(world.g, *e).act_life = int32_t{level} * 8;
      }
      made.refused = !e;
      break;
    case 23: e = spawn_blast(world, x, y, z); break;
    case 25:
      if (wizard_victim(world, victim) && (e = spawn_area_burst(world, x, y, z))) {
        thing(world.g, *e).f71 = level;
        thing(world.g, *e).f44 = s.f44;
      }
      break;
    case 26:
      if (wizard_victim(world, victim)) {
        e = alloc_thing_slot(world);
        init_vn2_impact_effect(world, e, level, s.f44, x, y, z);
      }
      break;
    case 38: e = build_model38_effect(world, s, p); break;
    case 54:
    case 69:
      made.write_fields = false;
      if (victim_entity(world, victim) == nullptr) break;
      // Two effects are tried in turn, and a failed one is skipped without stopping the other. The
      // last one made is reported, so it is the aura when both succeed.
      for (const bool aura : {false, true}) {
        const auto m = aura ? spawn_aura(world, x, y, z) : spawn_effect_sub12_70(world, x, y, z, model == 69);
        if (!m) continue;
        Entity& a = thing(world.g, *m);
        if (aura) a.f26 = model == 54 ? 15 : 20;
        a.id24 = s.id24;
        a.f30 = s.f30;
        a.f32 = s.f32;
        e = m;
      }
      break;
    case 65: e = spawn_stagger_debuff(world, x, y, z); break;
    case 66: e = spawn_mobilize_debuff(world, x, y, z); break;
    case 67:
      if ((e = spawn_flood_quake(world, x, y, z))) {
        thing(world.g, *e).act_life = level;
        thing(world.g, *e).f71 = 0;
      }
      break;
    case 71:
      if ((e = spawn_effect_sub71(world, x, y, z))) {
        // Rounds the level down to a multiple of 16: 47 gives 32, and anything below 16 gives 0.
        thing(world.g, *e).max_life = level & ~15u;
        thing(world.g, *e).act_life = level & ~15;
        thing(world.g, *e).f71 = 0;
      }
      break;
    case 72: {
      const auto head = spawn_summon_ring(world, x, y, level, s.id24);
      set_summon_head_bearing(world, head.has_value(), head.value_or(0), s.f30, s.f32, victim);
      made.write_fields = false;
      // A ring that could not be built counts as a refusal only under SUMMON_NODES; otherwise the
      // shot ends as usual.
      made.refused = !head && fix_on(Fix::SUMMON_NODES);
      e = head;
      break;
    }
    case 74:
      if (fix_on(Fix::VN2_ALLIANCE_RECORD)) {
        e = spawn_effect_sub74(world);
      } else {
        // This branch makes no effect but stays dispatched, so the shot is not counted as a
        // misfit.
        rouse_kin_of(world, victim, s.id24, level, s.f44);
      }
      break;
    case 76:
      if ((e = spawn_orb_with_satellites(world, x, y, z))) {
        thing(world.g, *e).max_life = 30;
        thing(world.g, *e).act_life = 30;
        // write_effect_fields reaches only the orb itself, so the satellites have to get their
        // owner here.
        dress_orb_satellites(world, *e, s.id24);
      }
      made.refused = !e;
      break;
    case 78: e = spawn_magic_mine(world, x, y, z, level, s.f44); break;
    case 89:
      if ((e = spawn_cave_carve(world, x, y, z))) {
        thing(world.g, *e).max_life = level;
        thing(world.g, *e).f71 = 0;
      }
      break;
    default: made.dispatched = false; break;
  }
  return made;
}

// Lightning damage through the victim's rebound shields.
int32_t lightning_damage(World& world, const Entity& s, uint16_t victim, const TickContext& context) {
  const int32_t damage = s.f44;
  uint32_t shield = 0;
  int64_t mana = 0;
  if (const auto seat = vn2_seat_of_id(world, victim)) {
    if (seat_rebound_active(world, *seat)) shield |= kEntRebound;
    if (seat_row(world.g.vn2_rebound_precise, *seat) != 0) shield |= 0x10u;
    mana = std::min<uint32_t>(static_cast<uint32_t>(seat_mana(world, context, *seat)), 2147483647u);
  } else if (const Entity* v = victim_entity(world, victim); v != nullptr && v->class64 == kClassWizard) {
    shield = v->flags;
    mana = v->f140;
  } else {
    return damage;
  }
  // The shield works only if the victim's mana covers a share of the shot's f140. With damage 400
  // and f140 800, a rebound shield needs 200 mana and lets 100 through; the lesser one needs 100
  // and lets 200 through. An active rebound shield without enough mana means full damage, and the
  // lesser shield is not tried.
  if ((shield & kEntRebound) != 0) return mana >= s.f140 / 4 ? damage / 4 : damage;
  if ((shield & 0x10u) != 0) return mana >= s.f140 / 8 ? damage / 2 : damage;
  return damage;
}

uint16_t effect_victim(const Entity& s, uint16_t victim) {
  switch (s.f70) {
    case 0: return 0;
    case 29: return victim == 0 && fix_on(Fix::FIREBALL_LOCK_CLEAR) ? 0 : s.f146;
    case 9:
    case 12:
      if (victim == 0) return vn2_null_victim_ghost() ? kNullVictimGhost : 0;
      return victim;
    default: return victim;
  }
}

// `model` is the effect the impact made: a state-12 shot's model-38 effect takes the level whatever
// the shot's f69 says, as the effects that take the level into their life are named by model.
bool keeps_own_level(uint8_t state, uint8_t model) {
  // True leaves f71 as the constructor or dispatch_impact left it.
  if (state == 0 || state == 1 || state == 18 || state == 29) return true;
  return model == 9 || model == 25 || model == 26 || model == 67 || model == 71 || model == 89;
}

void write_effect_fields(World& world, uint16_t shot, uint16_t effect, uint8_t model, uint16_t victim,
                         const TickContext& context) {
  const Entity s = thing(world.g, shot);
  // A state-30 shot leaves its owner in f52, the field swallowed_by_mine later compares with the
  // owner of an arriving shot. The early return keeps id24, f140 and f146 untouched.
  if (s.f70 == 30 && fix_on(Fix::VN2_MINE)) {
    Entity& e = thing(world.g, effect);
    if (fix_on(Fix::MINE_BEACON)) e.f52 = s.id24;
    e.f71 = 0;
    e.f44 = s.f44;
    return;
  }
  int32_t damage = s.f44;
  if (s.f70 == 9 && victim != 0 && fix_on(Fix::LIGHTNING_REBOUND_ABSORB))
    damage = lightning_damage(world, s, victim, context);
  Entity& m = thing(world.g, effect);
  m.id24 = s.id24;
  m.f30 = s.f30;
  m.f32 = s.f32;
  m.f146 = effect_victim(s, victim);
  m.f140 = damage;
  if (!keeps_own_level(s.f70, model)) m.f71 = s.f71;
}

bool counted_kind(uint8_t kind) {
  return kind == 0 || kind == 3 || kind == 7 || kind == 8 || kind == 9 || kind == 12 || kind == 25 || kind == 28;
}

// The first counter takes each counted shot of a seat, the second those where the struck entity
// and the one aimed at share an id24. victim_entity gives null for seats, so striking a seat
// raises only the first.
void count_impact_stats(World& world, const Entity& s, uint16_t victim) {
  if (!is_seat_id(world, s.id24) || s.f70 == 1 || !counted_kind(s.model65)) return;
  auto& pair = world.g.stats.counters;
  pair[0] += 1;
  const Entity* v = victim_entity(world, victim);
  const Entity* aimed = victim_entity(world, s.f146);
  if (v != nullptr && aimed != nullptr && v->id24 == aimed->id24) pair[1] += 1;
}

// With the fix the shot's state decides first, then the token, and an f40 of 0 means no spell.
// Without it an f40 of 0 comes back as spell 0. A raw f40 can exceed the spell range, so the
// caller must check the bound.
std::optional<uint16_t> impact_xp_spell(World& world, const Entity& s) {
  if (fix_on(Fix::VN2_IMPACT_XP_SPELL)) {
    switch (s.f70) {
      case 9: case 12: return 7;
      case 1: case 18: return 1;
      case 0: case 29: return 0;
      default: break;
    }
    if (const Entity* token = spell_token_of(world, s.f40)) return token->model65;
    if (s.f40 == 0) return std::nullopt;
    return s.f40;
  }
  if (const Entity* token = spell_token_of(world, s.f40)) return token->model65;
  return s.f40;
}

void post_debuff_knock(World& world, uint16_t effect, uint8_t seat, const TickContext& context) {
  const uint32_t r = step_thing_rand(world.g, effect);
  // The two low random bits choose one of four sounds, 54 to 57.
  request_seat_sound(world, seat, static_cast<uint8_t>((r & 3u) + 54u));
  SeatKnock& knock = seat_row(world.g.player_knock, seat);
  if (fix_on(Fix::STALE_DEBUFF_KNOCK)) {
    // 65456 is -80 in 16 bits, so the push is reversed through the step and the heading is left
    // alone.
    knock.step = 65456;
  } else {
    // Flipping bit 1024 of a 2048-unit heading turns it half round: 300 becomes 1324, and 1324
    // becomes 300.
    knock.heading = static_cast<uint16_t>((seat_heading(world, context, seat) & 2047u) ^ 1024u);
    knock.step = 80;
  }
}

// Stops at 255, as wrapping to 0 would make a much-struck seat look untouched.
uint8_t count_up_255(uint8_t n) { return n == 255 ? n : static_cast<uint8_t>(n + 1); }

std::optional<uint16_t> spawn_debuff(World& world, uint8_t model, uint8_t state, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = model;
  e.f70 = state;
  e.flags = (e.flags & ~kEntMail) | kEntLevelBuilt;
  e.x = x;
  e.y = y;
  e.z = z;
  return slot;
}

}  // namespace

// The lowest rung is either kind 0 or kind 1 depending on the fix, so the other of the two is not
// on the ladder.
bool mine_ladder_kind(uint8_t kind) {
  const uint8_t first = fix_on(Fix::MINE_LADDER_MODEL0) ? 0 : 1;
  switch (kind) {
    case 2: case 3: case 4: case 5: case 8: case 9: case 12: case 22: case 23: case 26: case 28: case 30: return true;
    default: return kind == first;
  }
}

// `point` overrides the place of impact; without it the shot's own position is used. The shot must
// still be in the pool, and callers should look at its hidden flag afterwards, since it may be
// left flying.
void resolve_vn2_shot_impact(World& world, uint16_t shot, uint16_t victim, const TickContext& context,
                             std::optional<Position> point) {
  // While a beam is being tried out the hit is only recorded: no effect, counters or experience.
  if (world.g.vn2_beam_defer.beam != 0) {
    write_beam_hit_record(world, shot, victim);
    return;
  }
  const Entity before = thing(world.g, shot);
  if (before.f70 == 18 && victim == 0 && fix_on(Fix::A18_VICTIM_GATE)) {
    thing(world.g, shot).flags |= kEntHidden;
    return;
  }
  if (swallowed_by_mine(world, shot, victim)) return;

  const Position p = point.value_or(Position{narrow_i16(before.x), narrow_i16(before.y), before.z});
  // Remembered so that a shortage during the building below shows up even if some effect was still
  // made.
  const uint32_t exhausted = world.g.exhausted;
  const bool model38 = before.f70 == 12;
  ImpactMade made;
  // A state-12 shot builds model 38 whatever its row says; others need f68 to be 10, or they take
  // the misfit path with area mail.
  if (model38 || before.f68 == 10) {
    made = dispatch_impact(world, shot, model38 ? 38 : before.f69, victim, p);
  } else {
    made.dispatched = false;
  }
  if (!made.dispatched) {
    count_misfit_pair(world, before.f68, before.f69);
    deliver_area_mail(world, shot, 0, before.f44, &context, false, false);
  }
  const uint8_t model = model38 ? 38 : before.f69;
  if (made.effect && made.write_fields) write_effect_fields(world, shot, *made.effect, model, victim, context);

  const bool pool_ran_dry = world.g.exhausted != exhausted;
  if (!pool_ran_dry) {
    // A model-26 impact that made nothing is counted as having no victim, so it can raise the shot
    // counter but not the hit counter.
    const uint16_t counted = model == 26 && !made.effect && made.dispatched ? 0 : victim;
    count_impact_stats(world, thing(world.g, shot), counted);
  }
  Entity& s = thing(world.g, shot);
  if (made.effect && (s.f70 == 0 || s.f70 == 29) && victim == 0 && fix_on(Fix::FIREBALL_LOCK_CLEAR)) s.f146 = 0;

  if (victim != 0 && is_seat_id(world, s.id24) && (s.flags & kEntVn2Shot) != 0) {
    if (const auto spell = impact_xp_spell(world, s); spell && *spell < 26)
      credit_effect_xp(world, s.id24, *spell, 1);
  }
  // A shot without a victim goes straight to its finish: the owner's last target stays.
  if (victim != 0 && s.f70 != 1 && s.f70 != 12 && s.f70 != 18 && !is_seat_id(world, s.id24)) {
    Entity* owner = victim_entity(world, s.id24);
    if (owner != nullptr && owner->class64 == kClassWizard && (owner->model65 == 0 || owner->model65 == 1))
      owner->f146 = victim;
  }
  Entity& fin = thing(world.g, shot);
  // If the pool ran dry the shot stays unhidden and flies on, as it does after a constructor's
  // refusal under the depth fix. State 18 ends in every case.
  const bool keeps_flying =
      fin.f70 != 18 && (pool_ran_dry || (made.refused && fix_on(Fix::VN2_DEPTH_REFUSAL_KEEPS_FLYER)));
  if (!keeps_flying) fin.flags |= kEntHidden;
}

std::optional<uint16_t> spawn_stagger_debuff(World& world, uint16_t x, uint16_t y, int16_t z) {
  return spawn_debuff(world, 65, 70, x, y, z);
}

std::optional<uint16_t> spawn_mobilize_debuff(World& world, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = spawn_debuff(world, 66, 71, x, y, z);
  // A starting amount; for an effect made by an impact, write_effect_fields normally replaces it
  // with the shot's damage.
  if (slot) thing(world.g, *slot).f140 = 200;
  return slot;
}

// Acts once: the debuff is applied to the target in f146 and the effect is hidden at the end, even
// if no fitting target was found.
void tick_seat_debuff(World& world, uint16_t effect, const TickContext& context) {
  const Entity e = thing(world.g, effect);
  const uint16_t target = e.f146;
  const int32_t amount = e.f140;
  const uint16_t source = e.id24;
  const bool mobilize = e.f70 == 71;
  if (const auto seat = vn2_seat_of_id(world, target)) {
    ByteFlagPair& counts = seat_row(world.g.vn2_debuffs, *seat);
    if (mobilize) {
      uint32_t& flag = seat_row(world.g.vn2_mobilize, *seat);
      // Only the strike that sets the flag pushes the seat and sends the mail; repeats just raise
      // the count.
      const bool first = flag == 0;
      if (first) post_debuff_knock(world, effect, *seat, context);
      counts.second = count_up_255(counts.second);
      flag = 1;
      if (first) post_seat_or_castle_mail(world, target, amount, source);
    } else {
      uint32_t& level = seat_row(world.g.vn2_slow, *seat);
      // With the gate only a seat at level 0 is pushed; without it each strike pushes. The level
      // climbs by one per strike and stops at 3, while the count goes on to 255.
      if (!fix_on(Fix::VN2_STAGGER_LEVEL_GATE) || level == 0) post_debuff_knock(world, effect, *seat, context);
      counts.first = count_up_255(counts.first);
      if (level < 3) level += 1;
    }
  } else if (const Entity* t = victim_entity(world, target);
             t != nullptr && t->class64 == kClassWizard && t->model65 == 0 && (t->flags & kEntHidden) == 0) {
    // An entity target has no debuff counters, so it gets just the sound, plus the mail when
    // mobilized.
    const uint32_t r = step_thing_rand(world.g, effect);
    request_sound_at_thing(world, static_cast<uint8_t>((r & 3u) + 54u), target);
    if (mobilize) post_seat_or_castle_mail(world, target, amount, source);
  }
  thing(world.g, effect).flags |= kEntHidden;
}

}  // namespace ruv::sim
