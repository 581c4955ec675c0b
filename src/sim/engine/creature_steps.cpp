/*
 * Advances creatures and castles by one tick and settles side effects that their own step leaves
 * in shared world fields. Creature state f70 is read as model * 8 plus a phase of 0 to 7; phase 7
 * with a held kind in site_z diverts a creature from its own behaviour to the held path. Knocks
 * and mana hits are left as packed words in the world and taken up directly after the step that
 * may have posted them. Castle steps copy the castle first, tick it, then use both the old and the
 * new record to adjust the owner's token.
 */
#include "sim/engine/creature_steps.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/vn2/pyramid.hpp"
#include "sim/vn1/castle_vn1.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/cast_phases.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/mob_m18.hpp"
#include "sim/vn2/mob_m21.hpp"
#include "sim/vn2/mob_m24.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/multipart.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/stagevars.hpp"
#include "sim/vn2/summons.hpp"

namespace ruv::sim {
namespace {


// Doubles from 5000 at level 0 to 320000 at level 6; the entry for level 7 breaks the pattern with
// 30000000.
constexpr std::array<int32_t, 8> kVn1CastleTokenPrices = {5000, 10000, 20000, 40000, 80000, 160000, 320000, 30000000};

// Kinds 0 and 11 to 14 are not held, so a creature carrying one runs its own behaviour even in
// phase 7.
bool held_kind(int16_t kind) { return kind == 15 || (kind >= 1 && kind <= 10); }

// The type flags of the creature's type row (bit 1: no wandering under the stage watch; bit 3: the
// chase runs in phase 6).
int16_t param_flags(const Entity& e) { return vn2_mob_type_row(e.type_row)[kMobTypeFlags]; }

// ---- Held creatures ----

void held_wrappers(World& w, uint16_t i, uint8_t base, const TickContext& context) {
  const uint8_t model = thing(w.g, i).model65;
  // Reads f70 afresh on each call, so a state changed by an earlier step of this function is seen.
  // With model 4 the base is 32, and in_state(2) tests for 34.
  const auto in_state = [&](uint8_t phase) { return thing(w.g, i).f70 == static_cast<uint8_t>(base + phase); };
  if (model == 2) {
    m2_wrapper_jiggle(w, i);
    m2_lunge_rearm(w, i);
  }
  // For a held creature site_z is the stage kind; this range leaves out kind 15.
  if (model == 21 && thing(w.g, i).site_z >= 1 && thing(w.g, i).site_z <= 10) step_mob_substate(w, i);
  m0_controlled_step(w, i, context);
  if (model == 21) m21_wrapper_tail(w, i);
  if (model == 4 && in_state(2)) pick_random_cave_sprite(w, i);
  if (model == 18 && fix_on(Fix::VN2_M18_GROUND_SNAP)) {
    Entity& e = thing(w.g, i);
    e.z = static_cast<int16_t>(terrain_height_at(w.g.t.height, e.x, e.y));
  }
  if (model == 18 && in_state(2) && fix_on(Fix::VN2_M18_HELD_AIM)) set_mob_behaviour(w, i, 2, 0);
  if (model == 9 && in_state(2) && fix_on(Fix::VN2_M9_HELD_ENGAGE)) m9_wrapper_retarget(w, i);
  if (model == 24 && fix_on(Fix::VN2_M24_WRAPPER_POSE)) m24_pose_sprite(w, i);
  if ((model == 17 || model == 19 || model == 20 || model == 28) && in_state(2)) thing(w.g, i).f71 = 0;
  // The held model 1 grunts as it does in flight: one chance in 43.
  if (model == 1) chance_thing_sound(w, i, 43);
  Entity& e = thing(w.g, i);
  // Runs last so that f126 follows the phase the steps above ended in: f128 in phase 6, f130 in
  // phase 7, otherwise untouched.
  if ((param_flags(e) & kMobChaseInPhase6) != 0) {
    if (in_state(6))
      e.f126 = e.f128;
    else if ((e.f70 & 7u) == 7)
      e.f126 = e.f130;
  }
}

// Chooses the state from the kind, then runs the model's wrappers whatever was chosen. Kind 10
// goes straight to the chase phase, kinds 1 to 9 settle damage mail before any stage watching, and
// kind 15 gets the wrappers alone.
void held_step(World& w, uint16_t i, int16_t kind, const TickContext& context) {
  const auto base = static_cast<uint8_t>(thing(w.g, i).model65 * 8);
  if (thing(w.g, i).model65 == 4 && fix_on(Fix::VN2_ARCHER_10_SEED)) thing(w.g, i).f26 = 0;
  if (kind == 10) {
    Entity& e = thing(w.g, i);
    // Model 9 has base 72, so it goes to 78 when its type chases in phase 6 and to 74 otherwise.
    e.f70 = static_cast<uint8_t>(base + ((param_flags(e) & kMobChaseInPhase6) != 0 ? 6 : 2));
  } else if (kind != 15) {
    // Result 1 hands the creature to resume_stage_kind10; result 2 puts it in phase 4, the phase
    // multipart_held_step picks for life below zero. Either way the ordinary stage watch is
    // skipped for this tick.
    const auto r = static_cast<uint8_t>(apply_chain_damage_mail(w, i));
    if (r == 1 || r == 2) {
      if (r == 1)
        resume_stage_kind10(w, i, base);
      else
        thing(w.g, i).f70 = static_cast<uint8_t>(base + 4);
      if (fix_on(Fix::VN2_HELD_GUARD_AFTER_HEAD)) stage_watch_seek(w, i, base, context, kind, false);
    } else {
      tick_stage_watch(w, i, kind);
      stage_watch_seek(w, i, base, context, kind, true);
      const Entity& e = thing(w.g, i);
      // State and kind are read again here because the two calls above take the creature by slot
      // and may have changed them.
      if ((e.f70 & 7u) == 7 && e.site_z == 2) stage_acquire_tick(w, i, base, context);
    }
  }
  held_wrappers(w, i, base, context);
}

// The held path of model 27, whose base 216 is 27 * 8. It settles mail0 itself instead of calling
// apply_chain_damage_mail, and ends in tick_multipart_creature instead of the shared wrappers.
void multipart_held_step(World& w, uint16_t i, int16_t kind, const TickContext& context) {
  constexpr uint8_t kBase = 216;
  const bool guard = fix_on(Fix::VN2_HELD_GUARD_AFTER_HEAD);
  const bool bit3 = (param_flags(thing(w.g, i)) & kMobChaseInPhase6) != 0;
  if (kind >= 1 && kind <= 9) {
    Entity& e = thing(w.g, i);
    const uint16_t source = e.mail0.src;
    if (source != 0) {
      // Subtracting as unsigned makes an extreme amount wrap instead of overflowing a signed
      // value, which would be undefined.
      e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - static_cast<uint32_t>(e.mail0.amt));
      // A zero sender marks the mail as taken; without this the same damage would be applied again
      // next tick.
      e.mail0.src = 0;
    }
    e.f40 = source;
    if (e.act_life < 0) {
      e.f38 = source;
      // 216 + 4, the phase for life below zero. The state has to carry this outcome, because
      // act_life is refilled further down in the same tick.
      e.f70 = 220;
      if (guard) stage_watch_seek(w, i, kBase, context, kind, false);
    } else if (source != 0) {
      const Entity* from = find_thing(w.g, source);
      // Damage from another model 27 costs life but does not change the target. A sender that can
      // no longer be found still becomes the target.
      if (from == nullptr || from->class64 != kClassCreature || from->model65 != 27) {
        e.f146 = source;
        e.site_z = 10;
        e.f70 = bit3 ? 222 : 218;
      }
      ground_vn2_mob(w, i);
      if (guard) stage_watch_seek(w, i, kBase, context, kind, false);
    } else {
      // Kinds 1, 3, 4 and 5 tick the part flags whatever the type says; kinds 2 and 6 to 9 do so
      // just when the type lacks the no-wander bit.
      if (kind == 1 || kind == 3 || kind == 4 || kind == 5 || (param_flags(e) & kMobNoStageWander) == 0)
        tick_multipart_flags(w, i, true);
      stage_watch_seek(w, i, kBase, context, kind, true);
    }
  } else if (kind == 10) {
    thing(w.g, i).f70 = bit3 ? 222 : 218;
  }
  Entity& e = thing(w.g, i);
  // Read after the branches above, so a creature that damage has just switched to kind 10 gets
  // sprite 315 in this same tick.
  const int16_t z = e.site_z;
  const uint16_t sprite = z == 2 || (z >= 6 && z <= 9) ? 337 : 315;
  // The frame restarts only when the sprite changes; resetting it every tick would hold the
  // animation at frame 0.
  if (e.type86 != sprite) e.frame88 = 0;
  e.type86 = sprite;
  e.act_life = 1000000;
  if (e.f70 == 216) {
    // Phase 0 turns the kind into 15, which takes neither branch at the top of this function on a
    // later held tick.
    e.site_z = 15;
  } else if (e.f70 == 218) {
    e.site_z = 10;
    const uint16_t target = e.f146;
    // The body chain; a damaged chain that loops is walked at most once round the pool.
    uint16_t part = e.f52;
    for (size_t steps = 0; part != 0 && part < w.g.ent.size() && steps < w.g.ent.size(); ++steps) {
      Entity& p = w.g.ent[part];
      // Parts in state 233 and sub-state 1 move to sub-state 2 with the body's target. Parts
      // already moved no longer match, so repeating the walk leaves them alone.
      if (p.f70 == 233 && p.f71 == 1) {
        p.f71 = 2;
        p.f146 = target;
      }
      part = p.f52;
    }
  }
  w.g.m27_v34_slot.armed = 0;
  w.g.m27_v34_slot.mark = 0;
  tick_multipart_creature(w, i, context);
}

// ---- Behaviour and mana hit ----

void attach_stage_row(World& w, uint16_t i) {
  auto& pairs = w.vn2_stagevars.pairs;
  const auto it = std::find_if(pairs.begin(), pairs.end(), [&](const StagePair& p) { return p.entity == i; });
  if (it == pairs.end()) return;
  // The row is copied out first because erasing the pair invalidates the iterator. The pair is
  // gone before the row is attached, so a pending row is used once.
  const uint16_t row = it->row;
  pairs.erase(it);
  stage_row_attach_thing(w, i, row);
}

// Delivers the mana hit directly after the mob's tick, before another creature could post over the
// single pending word. Model 9 moving from 72 to 73, phase 0 to phase 1, also collects the stage
// row waiting for its slot.
void behaviour_step(World& w, uint16_t i, const TickContext& context) {
  const uint8_t before = thing(w.g, i).f70;
  tick_vn2_mob(w, i, context);
  deliver_mana_hit(w);
  const Entity& e = thing(w.g, i);
  if (e.model65 == 9 && before == 72 && e.f70 == 73) attach_stage_row(w, i);
}

// Raising the difference to at least 14 before taking 14 off keeps the result from going negative:
// mana 1000 with income 100 leaves 886, while mana 50 leaves 0. The 64-bit arithmetic cannot
// overflow on 32-bit inputs, and the cap bounds the result before it is narrowed.
int32_t mana_after_hit(int64_t mana, int64_t income, int64_t cap) {
  const int64_t v = std::max<int64_t>(mana - income, 14) - 14;
  return static_cast<int32_t>(static_cast<uint32_t>(std::min(v, cap)));
}

// ---- Castles ----

// The first game's owner token of a castle: the seat's ring token 16, else the first rival's with
// that tag; 0 when none or outside the pool.
uint16_t vn1_owner_token(const World& w, uint16_t tag) {
  uint16_t token = 0;
  if (const auto seat = seat_of_tag(w, tag)) {
    token = w.player.at(*seat).ring_tokens[16];
  } else {
    for (const RivalVn1& r : w.rivals)
      if (r.wizard == tag) {
        token = r.tokens[16];
        break;
      }
  }
  // An index outside the pool becomes 0, which pin_token takes as nothing to do.
  return token < w.g.ent.size() ? token : 0;
}

// Treats value as a switch: 0 releases the token, anything else pins it at f50 - 1, so 1 and 100
// have the same effect. With f50 at 100 the pin is 99; with f50 at 0 it wraps to 65535, which f26
// holds as -1.
void pin_token(World& w, uint16_t token, int32_t value) {
  if (token == 0) return;
  Entity& t = thing(w.g, token);
  const auto pinned = static_cast<uint16_t>(value == 0 ? 0 : t.f50 - 1);
  if (t.class64 == kClassVn1Spell)
    t.f26 = static_cast<int16_t>(pinned);
  else
    t.raw48 = pinned;
}

// A seat counts as alive in state 0, any other owner while its entity exists with f70 below 2.
bool vn1_owner_alive(const World& w, uint16_t tag) {
  if (const auto seat = seat_of_tag(w, tag)) return seat_state(w, *seat) == 0;
  const Entity* e = find_thing(w.g, tag);
  return e != nullptr && e->f70 < 2;
}

// The second game's token word of the castle's owner: the seat's book token 2, else the first
// rival's with that tag.
uint16_t vn2_owner_token(const World& w, uint16_t tag) {
  if (const auto seat = seat_of_tag(w, tag)) return w.vn2_book.books.at(*seat).tokens[2];
  for (const RivalVn2& r : w.vn2_rivals)
    if (r.wizard == tag) return r.book.tokens[2];
  return 0;
}

// Pins the owner's token when ladder is true and releases it when false. The token word may index
// an entity of another class, which the second half handles.
void vn2_ladder(World& w, uint16_t castle, bool ladder) {
  const uint16_t tag = thing(w.g, castle).id24;
  const uint16_t token = vn2_owner_token(w, tag);
  if (token == 0 || token >= w.g.ent.size()) return;
  Entity& t = thing(w.g, token);
  if (t.class64 == kClassVn2Token) {
    if (t.model65 != 2 && !fix_on(Fix::VN2_MARKER_INDEX_PIN)) return;
    if (ladder) {
      // A pin of f28 - 1 that stops at 0: f28 of 5 gives 4, while 1 and 0 both give 0.
      t.f26 = static_cast<int16_t>(t.f28 <= 1 ? 0 : t.f28 - 1);
      return;
    }
    // Nothing is pinned, so there is nothing to release and no price to work out again.
    if (t.f26 < 1) return;
    if (t.model65 != 2) {
      t.f26 = 0;
      return;
    }
    if (const auto seat = seat_of_tag(w, tag)) {
      reprice_spell_token(w, *seat, token);
      return;
    }
    t.f26 = 0;
    if (!fix_on(Fix::VN2_RIVAL_CASTLE_TIER_DEFER_LAG) && t.f44 != 0) {
      // f44 holds a waiting level plus one, so that 0 can mean none: 3 applies level 2. It is
      // cleared before the level is set, so it is not applied twice.
      const int32_t old = t.f44;
      t.f44 = 0;
      set_vn2_token_level(w, token, old - 1, tag);
    }
    for (const Entity& c : w.g.ent) {
      // The level is set again from the token's current f71 only if the owner still has a castle
      // that is not hidden; the first one found is enough.
      if (c.class64 == kClassWizard && c.model65 == 2 && c.id24 == tag && !entity_hidden(c)) {
        set_vn2_token_level(w, token, thing(w.g, token).f71, tag);
        break;
      }
    }
    return;
  }
  if (!fix_on(Fix::VN2_CASTLE_LOCK_STRAY_2E)) return;
  int16_t value = 0;
  if (ladder) {
    const bool minus_one = (t.class64 == kClassCreature && (t.model65 == 10 || t.model65 == 27)) ||
                           (t.class64 == kClassEffect && t.model65 == 75);
    value = minus_one ? int16_t{-1} : static_cast<int16_t>(t.f50 - 1);
  }
  // The class and model decide which field of the entity takes the value; categories other than 0,
  // 1 and 2 are left unwritten.
  switch (thing_breathe_category(t.class64, t.model65)) {
    case 0: t.f26 = value; break;
    case 1: t.f2e = value; break;
    case 2: t.f46 = value; break;
    default: break;
  }
}

}  // namespace

void deliver_rival_knock(World& world) {
  uint32_t& post = world.g.vn1_buffet_post;
  const auto wizard = static_cast<uint16_t>(post);
  if (wizard == 0) return;
  const auto heading = static_cast<uint16_t>(post >> 16);
  // Cleared before the search, so a knock for a wizard that no rival matches is dropped instead of
  // waiting. A word of 0x02000011 means wizard 17 and heading 512.
  post = 0;
  for (RivalVn1& r : world.rivals) {
    if (r.wizard != wizard) continue;
    r.knock_heading = heading;
    r.knock = 80;
    return;
  }
}

int32_t vn1_castle_token_price(int32_t level) {
  return kVn1CastleTokenPrices[static_cast<size_t>(std::clamp(level, 0, 7))];
}

void tick_creature_step(World& world, uint16_t slot, const TickContext& context) {
  RUV_ASSERT(slot < world.g.ent.size());
  const Entity& e = world.g.ent[slot];
  // 80 to 87 are the eight phases of model 10. This test comes first, so such a creature is not
  // taken for a held one in state 87.
  if (is_vn2(world.game) && e.model65 == 10 && e.f70 >= 80 && e.f70 <= 87) {
    tick_doomsday_thing(world, slot, context);
    return;
  }
  if (world.g.verbs[Verb::MovementVerb] != 1) {
    tick_vn1_creature(world, slot, context);
    deliver_rival_knock(world);
    return;
  }
  const int16_t kind = e.site_z;
  if ((e.f70 & 7u) == 7 && held_kind(kind)) {
    if (e.model65 == 27)
      multipart_held_step(world, slot, kind, context);
    else
      held_step(world, slot, kind, context);
    return;
  }
  behaviour_step(world, slot, context);
}

void deliver_mana_hit(World& world) {
  const uint32_t word = world.pending_mana_hit;
  if (word == 0) return;
  // Clearing first makes the hit a one-time event, even when its tag matches neither a seat nor a
  // rival.
  world.pending_mana_hit = 0;
  const auto tag = static_cast<uint16_t>(word);
  if (const auto seat = seat_of_tag(world, tag)) {
    SeatRecord& rec = world.player.at(*seat);
    const auto v = seat_vaskel_thing(world, *seat);
    const bool on_vaskel = v && fix_on(Fix::HUMAN_MANA_ON_RECORD);
    const int32_t mana = on_vaskel ? thing(world.g, *v).f140 : rec.mana;
    const int32_t after = mana_after_hit(mana, rec.income, 0xFFFFFFFFll);
    if (on_vaskel) thing(world.g, *v).f140 = after;
    // The seat record takes the result in both cases, so it agrees with the vaskel's f140 when
    // that was the source.
    rec.mana = after;
    return;
  }
  for (size_t r = 0; r < world.vn2_rivals.size(); ++r) {
    RivalVn2& rival = world.vn2_rivals[r];
    if (rival.wizard != tag) continue;
    rival.purse = mana_after_hit(rival.purse, rival.mana_rate, 0x7FFFFFFFll);
    if (Entity* wizard = find_thing(world.g, tag)) wizard->f140 = rival.purse;
    return;
  }
}

void tick_vn1_castle_step(World& world, uint16_t slot, const TickContext& context) {
  RUV_ASSERT(slot < world.g.ent.size());
  // A copy, not a reference: the tick below changes the record, and the old state, sub-state and
  // level decide what happens to the token.
  const Entity before = world.g.ent[slot];
  const uint8_t s = before.f70, u = before.f59;
  const int16_t v = before.f50;
  bool gate = true;
  // The gate closes only when the pool is full and both fixes are on; it then suppresses the token
  // write of state 6.
  if (world.g.free.empty() && fix_on(Fix::VN1_LEVELER_POOL_GATE)) gate = !fix_on(Fix::VN1_LEVELER_PIN_GATE);
  const bool blind = fix_on(Fix::VN1_CASTLE_PIN_BLIND);
  const uint16_t token = vn1_owner_token(world, before.id24);
  bool pinned = false;
  // This pin is placed before the castle's tick, so the tick already runs with it; the flag keeps
  // the block after the tick from writing the token again.
  if (s == 5 && (u == 3 || u == 5) && blind) {
    pin_token(world, token, 1);
    pinned = true;
  }
  // While a capture of the original games is replayed the castle sees none of the rule options.
  tick_vn1_castle(world, slot, world.strict_retail != 0 ? TickContext{} : context);
  const Entity& after = world.g.ent[slot];
  if (!pinned) {
    std::optional<int32_t> value;
    if (s == 4 && v >= 2)
      value = 100;
    else if (s == 5 && u == 2)
      value = 0;
    else if (s == 5 && (u == 3 || u == 5))
      value = 100;
    else if (s == 6 && gate)
      value = entity_hidden(after) ? 0 : 100;
    if (value) {
      // The blind route writes through the token looked up before the tick and cares just whether
      // the value is 0. The other route looks up the castle token now and stores the value itself.
      if (blind) {
        pin_token(world, token, *value);
      } else if (const SeatSlot t = castle_token_of_wizard(world, after.id24); t.ok) {
        thing(world.g, t.slot).f26 = static_cast<int16_t>(*value);
      }
    }
  }
  const bool alive = vn1_owner_alive(world, after.id24);
  const bool level_changed = after.f26 != before.f26;
  constexpr uint32_t kWatched = 0x2u | kEntHidden;
  // With this fix, prices are touched only on a tick that changed the level, bit 0x2 or the hidden
  // bit.
  if (fix_on(Fix::VN1_CASTLE_LADDER_EVENT) && !level_changed && (after.flags & kWatched) == (before.flags & kWatched))
    return;
  const SeatSlot owner_token = castle_token_of_wizard(world, after.id24);
  if (!owner_token.ok || !alive) return;
  Entity& t = thing(world.g, owner_token.slot);
  if (after.f26 >= 1 && !entity_hidden(after) &&
      ((after.flags & 0x2u) != 0 || (level_changed && fix_on(Fix::VN1_CASTLE_DOWNGRADE_REPRICE)))) {
    // Level 3 costs 40000, and f140 becomes 40000 / 101, which is 396 after truncation.
    const int32_t price = vn1_castle_token_price(after.f26);
    t.f136 = price;
    t.f140 = price / 101;
  } else if (entity_hidden(after)) {
    // The level 0 price, with 5000 / 101 truncated to 49.
    t.f136 = 5000;
    t.f140 = 49;
  }
}

void tick_vn2_castle_step(World& world, uint16_t slot, const TickContext& context) {
  RUV_ASSERT(slot < world.g.ent.size());
  const Entity before = world.g.ent[slot];
  const uint8_t s = before.f70, u = before.f59;
  const int16_t v = before.f50, level = before.f26;
  // Taken before the castle's step, which may itself use or release pool slots.
  const bool room = !world.g.free.empty();
  bool collapse = false;
  bool state6_rule = false;
  std::optional<bool> ladder;  // present: step the ladder, with (true) or without it
  if (s == 6 && room && fix_on(Fix::VN2_CASTLE_PURGE_INLINE) && fix_on(Fix::VN2_CASTLE_PURGE_BEFORE_EJECT)) {
    // Here the downgrade takes the place of tick_castle for this tick, and the collapse is held
    // back until the token and the purge are done.
    castle_hit_downgrade(world, slot, context.rule_options[5] != 0);
    collapse = true;
    state6_rule = true;
  } else {
    tick_castle(world, slot, context.rule_options[5] != 0);
    if (s == 4) {
      if (v >= 2) ladder = true;
    } else if (s == 5) {
      if (u == 2) ladder = false;
      if (u == 3 || u == 5) ladder = true;
    } else if (s == 6 && room) {
      state6_rule = true;
    }
  }
  if (state6_rule) {
    const uint16_t tag = before.id24;
    const Entity* owner = find_thing(world.g, tag);
    const bool rival = !seat_of_tag(world, tag) && owner != nullptr && owner->model65 == 1;
    // Mixes the level after the step with the level before it. A seat's castle falling from 1 to 0
    // releases the token; a rival's pins it, since its old level was at least 1.
    if (!rival && world.g.ent[slot].f26 < 1)
      ladder = false;
    else if (level >= 1)
      ladder = true;
  }
  // Tests whether a decision was made, not which one: a present false still has to run, as it
  // releases the token.
  if (ladder) vn2_ladder(world, slot, *ladder);
  if (!fix_on(Fix::VN2_CASTLE_PURGE_INLINE)) return;
  purge_castle_death_tokens(world);
  if (collapse) collapse_castle(world, slot);
}

}  // namespace ruv::sim
