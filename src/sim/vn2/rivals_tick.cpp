// The per-tick update of a second-game rival wizard: the dispatch by the wizard's state and the
// alive state in full (purse, cooldowns, hate drift, home, mail, movement and turn, regeneration,
// threat scan, altitude band, the decision tick, the HEAL upkeep and the token cut-off).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "sim/engine/fixes.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "sim/vn2/cast.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/rivals_common.hpp"
#include "sim/vn2/spells.hpp"

namespace ruv::sim {
namespace {

// Saturates instead of wrapping: 40000 becomes 32767, so a great height cannot turn negative.
int16_t rv2t_sat16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// A mail amount read unsigned and capped at 2147483647 (a negative amount counts as the cap).
int32_t rv2t_capped(int32_t amount) {
  const auto u = static_cast<uint32_t>(amount);
  return u > 2147483647u ? 2147483647 : static_cast<int32_t>(u);
}

// The step of v along a 16.16 table value, shifted right 16 (arithmetic).
int32_t rv2t_along(int32_t v, int32_t table) { return static_cast<int32_t>((int64_t{v} * table) >> 16); }

// Both copies must go, because tick_vn2_rival_alive reloads r.target from f146 at the start of
// each tick and would bring the target back.
void rv2t_drop_target(World& w, RivalVn2& r, uint16_t e) {
  r.target = 0;
  thing(w.g, e).f146 = 0;
}

// A seat is tested by its mirrored life, and only under the fix. Other targets are dropped once
// they are missing, below 1 life or hidden.
void rv2t_check_target(World& w, RivalVn2& r, uint16_t e) {
  if (r.target == 0) return;
  if (const auto seat = seat_of_tag(w, r.target)) {
    if (fix_on(Fix::VN2_INTAKE_DROPS_DEAD_HUMAN) && seat_life_mirrored(w, *seat) < 1) rv2t_drop_target(w, r, e);
    return;
  }
  const Entity* t = find_thing(w.g, r.target);
  if (t == nullptr || t->act_life < 1 || entity_hidden(*t)) rv2t_drop_target(w, r, e);
}

// The tether is the 3D distance held within 1024..3072, so duellists 500 apart get 1024 and those
// 5000 apart get 3072.
uint32_t rv2t_tether(const Entity& e, SeatPoint to) {
  const uint64_t a = pack_position(Position{static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z});
  const uint64_t b = pack_position(Position{static_cast<int16_t>(to.x), static_cast<int16_t>(to.y), to.z});
  return std::clamp<uint32_t>(isqrt_distance_3d(a, b), 1024, 3072);
}

void rv2t_duel_mail(World& w, uint16_t e) {
  Entity& wz = thing(w.g, e);
  const uint16_t s = wz.mail4.src;
  if (s == 0) return;
  const auto level = std::min<uint8_t>(static_cast<uint8_t>(wz.mail4.amt & 0xFF), 2);
  // Cleared before the sender is sorted out, so the mail is consumed once, even on the paths that
  // start no duel.
  wz.mail4.src = 0;
  if (const auto seat = seat_of_tag(w, s)) {
    std::array<uint8_t, 12>& row = seat_row(w.spell_effect_rows, *seat);
    const uint32_t on = 1, tether = rv2t_tether(wz, rv2::seat_place(w, *seat));
    // The row is zeroed and then packed by byte offset: the on flag at 0, the tether at 4, this
    // wizard's entity at 8 and the level at 10. A reader has to use the same offsets.
    row = {};
    std::memcpy(row.data(), &on, 4);
    std::memcpy(row.data() + 4, &tether, 4);
    std::memcpy(row.data() + 8, &e, 2);
    row[10] = level;
    w.g.vn2_cast_xp.push_back(CastXp{s, 14, 1});
    return;
  }
  if (!fix_on(Fix::VN2_RIVAL_DUEL_DEATH_TETHER)) return;
  const auto other = vn2_rival_of_wizard_entity(w, s);
  const Entity* caster = find_thing(w.g, s);
  // A rival sender needs both a record and a findable entity, since the duel state goes into the
  // first and the tether is measured from the second.
  if (!other || caster == nullptr) return;
  RivalVn2& o = w.vn2_rivals[*other];
  o.duel_on = 1;
  o.duel_tether = static_cast<int32_t>(rv2t_tether(wz, SeatPoint{caster->x, caster->y, caster->z}));
  o.duel_partner = e;
  o.duel_level = level;
  w.g.vn2_cast_xp.push_back(CastXp{s, 14, 1});
}

// Only a seat or a wizard entity can steal; mail from other senders is just cleared. The level is
// read unsigned, so a negative amount counts as 2.
void rv2t_steal_mail(World& w, RivalVn2& r, uint16_t e) {
  const uint16_t s = thing(w.g, e).mail3.src;
  if (s == 0) return;
  const bool seat = seat_of_tag(w, s).has_value();
  const Entity* thief = find_thing(w.g, s);
  if (seat || (thief != nullptr && thief->class64 == kClassWizard)) {
    const auto level = static_cast<uint8_t>(std::min<uint32_t>(static_cast<uint32_t>(thing(w.g, e).mail3.amt), 2));
    const int32_t stolen = steal_castle_mana(w, e, s, level);
    if (stolen > 0) {
      add_wizard_mana(w, s, static_cast<uint32_t>(stolen));
      // The thief is credited with the full stolen amount, while this purse stops at 0.
      r.purse = std::max(r.purse - stolen, 0);
    }
    r.purse = std::min(r.purse, r.max_purse);
    if (seat) w.g.vn2_cast_xp.push_back(CastXp{s, 13, 1});
  }
  thing(w.g, e).mail3.src = 0;
}

// Works by rewriting mail0.amt, which rv2t_damage_mail reads straight afterwards. Under
// RIVAL_BUFF_BITS the state lives in the entity's flags, otherwise in shield_on and shield_state
// of the record.
void rv2t_shield(World& w, size_t ri, uint16_t e) {
  RivalVn2& r = w.vn2_rivals[ri];
  Entity& wz = thing(w.g, e);
  const auto debit = [&](int32_t q) {
    // With the overdraft fix the purse may go negative: a debit of 100 from 60 leaves -40, without
    // it 0.
    const int32_t take = fix_on(Fix::VN2_RIVAL_MANA_OVERDRAFT) ? q : std::min(r.purse, q);
    r.purse = static_cast<int32_t>(static_cast<uint32_t>(r.purse) - static_cast<uint32_t>(take));
  };
  if (fix_on(Fix::RIVAL_BUFF_BITS)) {
    if ((wz.flags & kEntShield) != 0) {
      // A quarter of the damage is taken from life and the same quarter is charged to the purse: a
      // hit of 400 costs 100 of each, and the shield bit is spent.
      const int32_t q = rv2t_capped(wz.mail0.amt) / 4;
      debit(q);
      wz.f140 = r.purse;
      wz.mail0.amt = q;
      wz.flags &= ~kEntShield;
      r.shield_state = 0;
    } else if ((wz.flags & kEntVn2Shield) != 0) {
      // The stronger bit swallows one hit whole and steps down to kEntShield, so the next hit is
      // quartered.
      wz.flags &= ~(kEntShield | kEntVn2Shield);
      wz.flags |= kEntShield;
      wz.mail0.amt = 0;
      r.shield_state = 2;
    }
    return;
  }
  if (r.shield_on == 0) return;
  // The record's version of the same steps: state 1 absorbs a hit, state 2 quarters the next, and
  // state 0 lets damage through.
  if (r.shield_state == 1) {
    r.shield_state = 2;
    wz.mail0.amt = 0;
  } else if (r.shield_state == 2) {
    const int32_t q = rv2t_capped(wz.mail0.amt) / 4;
    debit(q);
    wz.mail0.amt = q;
    r.shield_state = 0;
  }
}

void rv2t_damage_mail(World& w, size_t ri, uint16_t e) {
  RivalVn2& r = w.vn2_rivals[ri];
  thing(w.g, e).f40 = 0;
  const uint16_t s = thing(w.g, e).mail0.src;
  if (s == 0) return;
  thing(w.g, e).f40 = s;
  // Has to run before the amount is read, because it lowers mail0.amt in place. Life, knock-back
  // and death all follow from the reduced value.
  rv2t_shield(w, ri, e);
  Entity& wz = thing(w.g, e);
  const int32_t amount = rv2t_capped(wz.mail0.amt);
  wz.act_life = static_cast<int32_t>(static_cast<uint32_t>(wz.act_life) - static_cast<uint32_t>(amount));
  std::optional<SeatPoint> from;
  if (const auto seat = seat_of_tag(w, s)) {
    from = rv2::seat_place(w, *seat);
  } else if (const Entity* src = find_thing(w.g, s)) {
    if (src->class64 != kClassFree || fix_on(Fix::KNOCK_FROM_DEAD_SOURCE)) from = SeatPoint{src->x, src->y, src->z};
  }
  if (from) {
    uint16_t heading = rv2::heading_to(from->x, from->y, wz.x, wz.y);
    if (!fix_on(Fix::VN2_KNOCK_DIR_RAW)) heading &= 2047;
    r.knock_heading = heading;
    // A tenth of the damage, at most 80: 250 gives 25 and 2000 gives 80, while a fully absorbed
    // hit gives 0.
    r.knock_speed = static_cast<int16_t>(std::min(amount / 10, 80));
  }
  if (wz.act_life < 0) {
    const Entity* src = find_thing(w.g, s);
    // f38 keeps who dealt the fatal hit; an effect of model 67 leaves 0 there, so it gets no
    // credit.
    wz.f38 = src != nullptr && src->class64 == kClassEffect && src->model65 == 67 ? 0 : s;
  }
  const uint32_t roll = step_thing_rand(w.g, e);
  // The two low bits of the roll choose one of sounds 54 to 57.
  request_sound_at_thing(w, static_cast<uint8_t>((roll & 3u) + 54u), e);
  // Clearing the source makes a survived hit count once. After a fatal one it stays in place.
  if (thing(w.g, e).act_life >= 0) thing(w.g, e).mail0.src = 0;
}

}  // namespace

void vn2_rival_move_step(World& w, size_t ri, uint16_t e) {
  RivalVn2& r = w.vn2_rivals[ri];
  Entity& wz = thing(w.g, e);
  // The skip lasts for one step: the flag is cleared as it is obeyed.
  if ((wz.flags & kEntSkipStep) != 0) {
    wz.flags &= ~kEntSkipStep;
    return;
  }
  const MobTypeRow& row = rv2::row_of(wz);
  const int32_t ground = terrain_height_at(w.g.t.height, wz.x, wz.y);
  // Above ground the row's fall step is applied first; the next line then lifts the wizard to the
  // clearance height if it ended up at or below it.
  if (wz.z > ground) wz.z = rv2t_sat16(int32_t{wz.z} + row[kMobFallStep]);
  if (wz.z <= ground + row[kMobClearance]) wz.z = rv2t_sat16(ground + row[kMobClearance]);
  // 2048 heading units make a full circle. Sine adds to x and cosine is subtracted from y, so
  // heading 0 moves towards lower y and 512 towards higher x.
  const size_t h = wz.f30 & 2047u;
  auto x = static_cast<uint16_t>(wz.x + static_cast<uint32_t>(rv2t_along(wz.f126, SIN_TABLE[h])));
  auto y = static_cast<uint16_t>(wz.y - static_cast<uint32_t>(rv2t_along(wz.f126, COS_TABLE[h])));
  // The side step goes a quarter turn (512) from the heading and fades by 4 a step, so the 80 set
  // by the threat scan lasts 20 steps.
  if (r.strafe != 0) {
    const size_t side = (wz.f30 + 512u) & 2047u;
    x = static_cast<uint16_t>(x + static_cast<uint32_t>(rv2t_along(r.strafe, SIN_TABLE[side])));
    y = static_cast<uint16_t>(y - static_cast<uint32_t>(rv2t_along(r.strafe, COS_TABLE[side])));
    r.strafe = static_cast<int16_t>(r.strafe > 0 ? r.strafe - 4 : r.strafe + 4);
  }
  move_thing(w, e, x, y, wz.z);
  Entity& moved = thing(w.g, e);
  // Speed changes after the move, so this step still used the old one. It goes in steps of 16:
  // from 0 to a wanted 80 takes five.
  const auto gap = static_cast<int16_t>(static_cast<uint16_t>(r.speed - moved.f126));
  if (gap > 0) moved.f126 = static_cast<int16_t>(moved.f126 + 16);
  else if (gap < 0) moved.f126 = static_cast<int16_t>(moved.f126 - 16);
  moved.f30 = vn2_rival_turn_heading(moved.f30, moved.f34, r.trait_pace, row[kMobMinTurnRate], row[kMobTurnRate]);
}

namespace {

// Applies the rates left from the previous tick, then sets those for the next. Prices booked as a
// negative mana_rate in between are therefore paid here: purse 5000 with rate -3000 becomes 2000,
// never below 0.
void rv2t_regenerate(World& w, RivalVn2& r, uint16_t e, bool at_home) {
  Entity& wz = thing(w.g, e);
  r.purse = static_cast<int32_t>(std::clamp<int64_t>(int64_t{r.purse} + r.mana_rate, 0, std::max(r.max_purse, 0)));
  const uint32_t cap = static_cast<uint32_t>(r.max_purse);
  // kEntSeatBit12 gives the home mana rate for one tick; the life rate looks at at_home alone. A
  // max_purse of 1000 yields 1000 at home and 100 away, both being the lower limits.
  if (at_home || (wz.flags & kEntSeatBit12) != 0) {
    r.mana_rate = static_cast<int32_t>(std::max<uint32_t>(cap / 200, 1000));
    wz.flags &= ~kEntSeatBit12;
  } else {
    r.mana_rate = static_cast<int32_t>(std::max<uint32_t>(cap / 2000, 100));
  }
  wz.f140 = r.purse;
  const int64_t floor = fix_on(Fix::VN2_RIVAL_LIFE_FLOOR) ? -1 : std::numeric_limits<int32_t>::min();
  const auto max_life = static_cast<int32_t>(wz.max_life);
  RUV_ASSERT(max_life >= floor);
  wz.act_life = static_cast<int32_t>(std::clamp<int64_t>(int64_t{wz.act_life} + r.life_rate, floor, max_life));
  // With 10000 maximum life this is 50 a tick at home and 5 away; below 2000 the away rate rounds
  // down to 0.
  r.life_rate = at_home ? max_life / 200 : max_life / 2000;
}

// A defensive cast of `spell`: levels from the reached one down; the first accepted level asks for
// the cast once. True when a level was accepted.
bool rv2t_defend_with(World& w, size_t ri, uint16_t e, uint8_t spell) {
  for (int level = w.vn2_rivals[ri].book.level_reached[spell]; level >= 0; --level) {
    if (try_spell_level(w, ri, static_cast<uint8_t>(level), spell) == spell) {
      rival_buy_castle_or_spell(w, ri, e, spell);
      return true;
    }
  }
  return false;
}

std::string rv2t_some(std::optional<uint16_t> v) { return v ? "Some(" + std::to_string(*v) + ")" : "None"; }

void rv2t_threat_scan(World& w, size_t ri, uint16_t e) {
  const Entity& wz = thing(w.g, e);
  // The period shortens as trait_pace grows, so quick rivals scan more often. Healing at the end
  // of the function also waits for a scan tick.
  if (wz.f63 % vn2_rival_scan_period(w.vn2_rivals[ri].trait_pace) != 0) return;
  std::optional<uint16_t> best;
  uint32_t best_sq = 0;
  std::string candidates;
  for (const uint16_t c : rv2::live(w.g.proj_chain)) {
    const Entity* t = find_thing(w.g, c);
    if (t == nullptr || t->f146 != e) continue;
    if (!candidates.empty()) candidates += ", ";
    candidates += std::to_string(c);
    const uint32_t sq = rv2::sq_dist(wz.x, wz.y, t->x, t->y);
    // The strict comparison keeps the earlier projectile of the chain when two are equally near.
    if (!best || sq < best_sq) {
      best = c;
      best_sq = sq;
    }
  }
  // 26214400 is 5120 squared: a nearest threat at that distance or beyond is ignored.
  if (best && best_sq >= 26214400u) best.reset();
  if (jink_trace())
    std::fprintf(stderr, "[jink/vn2] t=%" PRIu64 " ri=%zu me=%u best=%s cand=[%s] me_pos=(%u,%u)\n", trace_tick(), ri,
                 unsigned{e}, rv2t_some(best).c_str(), candidates.c_str(), unsigned{wz.x}, unsigned{wz.y});
  if (best) {
    if (w.vn2_rivals[ri].cave_mode == 0) w.vn2_rivals[ri].strafe = 80;
    // Below 1024 units (1024 squared is 1048576) the rival also casts. Models 0 and 3 call for
    // REBOUND, with SHIELD as the fallback; model 4 goes straight to SHIELD.
    if (best_sq <= 1048575u) {
      const uint8_t model = thing(w.g, *best).model65;
      if (model == 0 || model == 3) {
        if (!rv2t_defend_with(w, ri, e, kSpellRebound)) rv2t_defend_with(w, ri, e, kSpellShield);
      } else if (model == 4) {
        rv2t_defend_with(w, ri, e, kSpellShield);
      }
    }
  }
  if (thing(w.g, e).act_life < static_cast<int32_t>(thing(w.g, e).max_life)) rv2t_defend_with(w, ri, e, kSpellHeal);
}

}  // namespace

// Holds z between the row's clearance and ceiling above the ground. A row whose clearance exceeds
// its ceiling trips the assert.
void vn2_rival_altitude_band(World& w, uint16_t e) {
  Entity& wz = thing(w.g, e);
  const MobTypeRow& row = rv2::row_of(wz);
  const int32_t ground = terrain_height_at(w.g.t.height, wz.x, wz.y);
  const int16_t low = rv2t_sat16(int64_t{ground} + row[kMobClearance]);
  const int16_t high = rv2t_sat16(int64_t{ground} + row[kMobHeightCeiling]);
  RUV_ASSERT(low <= high);
  wz.z = std::clamp(wz.z, low, high);
}

namespace {

// One step of a token's parked level: f44 = 0 and the level before it.
void rv2t_unpark_level(World& w, uint16_t token, uint16_t e) {
  Entity& t = thing(w.g, token);
  if (t.f44 == 0) return;
  const int32_t old = t.f44;
  t.f44 = 0;
  // f44 stores the level plus one so that 0 can mean nothing parked: 3 restores level 2. f26 must
  // already be 0, or set_vn2_token_level would park it again.
  set_vn2_token_level(w, token, old - 1, e);
}

void rv2t_heal_upkeep(World& w, size_t ri, uint16_t e) {
  const uint16_t t = w.vn2_rivals[ri].book.tokens[kSpellHeal];
  if (t == 0 || t < e || t >= w.g.ent.size() || thing(w.g, t).f26 <= 0) return;
  // When the purse cannot pay, the heal step sets f26 to 1, so the decrement below ends the spell
  // in this same tick.
  rival_heal_step(w, ri, t);
  Entity& token = thing(w.g, t);
  token.f26 = static_cast<int16_t>(token.f26 - 1);
  if (token.f26 == 0) rv2t_unpark_level(w, t, e);
}

}  // namespace

// trait_pace 0 gives 64, 128 gives 32 and 255 gives 1. The lower limit of 1 keeps the caller's
// modulo from dividing by zero.
uint32_t vn2_rival_scan_period(uint16_t trait_pace) {
  return static_cast<uint32_t>(std::max<int32_t>(64 - trait_pace / 4, 1));
}

// Hate moves back to the resting value from either side without crossing it. With trait_hate 100
// it climbs by 101 and falls by 156 a tick; a set lock bit stops only the fall.
void drift_vn2_rival_hate(RivalVn2& rival) {
  for (size_t k = 0; k < 8; ++k) {
    uint16_t& h = rival.hate[k];
    if (h < kVn2RestingHate) {
      h = static_cast<uint16_t>(std::min<uint32_t>(uint32_t{h} + rival.trait_hate + 1u, kVn2RestingHate));
    } else if (h > kVn2RestingHate && (rival.hate_lock[k] & 1u) == 0) {
      const auto fall = static_cast<uint16_t>(256u - rival.trait_hate);
      // Testing h against fall first keeps the unsigned subtraction from wrapping.
      h = h < fall ? kVn2RestingHate : std::max<uint16_t>(static_cast<uint16_t>(h - fall), kVn2RestingHate);
    }
  }
}

uint16_t vn2_rival_turn_heading(uint16_t heading, uint16_t wanted, uint16_t trait_pace, int16_t step_min,
                                int16_t step_max) {
  RUV_ASSERT(step_min <= step_max);
  const int32_t d = rv2::fold(heading, wanted);
  // The divisor runs from 23 at trait_pace 0 down to 8 at 255, so a higher trait turns faster
  // within the row's step limits.
  const int32_t divisor = (255 - int32_t{trait_pace}) / 16 + 8;
  const int32_t step = std::clamp<int32_t>(d / divisor, step_min, step_max);
  int32_t dir = 0;
  if (fix_on(Fix::TURN_TIE)) {
    int32_t diff = static_cast<int32_t>(wanted & 2047u) - static_cast<int32_t>(heading & 2047u);
    // Folds the difference to the shorter way round: 1025 becomes -1023. Equal headings give
    // direction 0 here, where the other branch gives 1.
    if (std::abs(diff) >= 1025) diff += diff < 0 ? 2048 : -2048;
    dir = diff > 0 ? 1 : (diff < 0 ? -1 : 0);
  } else {
    dir = ((wanted - heading) & 2047u) < 1025u ? 1 : -1;
  }
  auto next = static_cast<uint16_t>((heading + dir * step) & 2047);
  // Stops at the wanted heading instead of passing it: from 100 towards 103 with step 16, 116 is
  // replaced by 103.
  if ((heading < wanted && wanted < next) || (heading > wanted && wanted > next)) next = wanted;
  return next;
}

// Ends running spells once life or f140 is below 0. CASTLE and SPEED UP tokens are left alone, and
// nothing happens unless both fixes are on.
void rival_token_cutoff(World& world, size_t r, uint16_t e) {
  World& w = world;
  if (!fix_on(Fix::RIVAL_CORPSE_TOKEN) || !fix_on(Fix::RIVAL_BUFF_BITS)) return;
  const Entity& wz = thing(w.g, e);
  if (wz.act_life >= 0 && wz.f140 >= 0) return;
  const std::array<uint16_t, 26> tokens = w.vn2_rivals[r].book.tokens;
  for (uint8_t s = 0; s < kVn2Spells; ++s) {
    if (s == kSpellCastle || s == kSpellSpeedUp) continue;
    const uint16_t t = tokens[s];
    if (t == 0 || t < e || t >= w.g.ent.size()) continue;
    Entity& token = thing(w.g, t);
    // The slot must still hold this spell's token; the class, model and f70 check keeps a reused
    // slot from being altered.
    if (token.class64 != kClassVn2Token || token.model65 != s || token.f70 != 3 * s) continue;
    if (token.f26 > 0) {
      // Zeroed before unparking, since a token that still runs would only have its level parked
      // again.
      token.f26 = 0;
      rv2t_unpark_level(w, t, e);
      if (s == kSpellMorph) {
        rival_end_morph(w, t, e);
      } else if (s == kSpellShield) {
        rival_end_buff(w, r, kSpellShield);
        w.vn2_rivals[r].shield_state = 0;
      } else if (s == kSpellInvisible && fix_on(Fix::RIVAL_METAMORPH_CLOAK)) {
        thing(w.g, e).flags &= ~kEntInvisible;
      }
    } else if (s == kSpellRebound) {
      // An idle REBOUND token may still have its bit up, because tick_vn2_rival_buffs can put off
      // clearing it until after f26 has reached 0.
      rival_end_buff(w, r, kSpellRebound);
    }
  }
  w.item_changed = 1;
}

void tick_vn2_rival(World& world, uint16_t wizard) {
  const auto r = vn2_rival_of_wizard_entity(world, wizard);
  if (!r) return;
  // Banishment is tested before f70, so it overrides the falling, dead and alive states.
  if (world.vn2_rivals[*r].banished != 0) {
    tick_vn2_rival_banished(world, *r, wizard);
    return;
  }
  switch (thing(world.g, wizard).f70) {
    case 2:
      tick_vn2_rival_falling(world, *r, wizard);
      rival_token_cutoff(world, *r, wizard);
      return;
    case 3:
      tick_vn2_rival_dead(world, *r, wizard);
      rival_token_cutoff(world, *r, wizard);
      return;
    // The alive tick calls the token cut-off itself, on its death path and at its end.
    default:
      tick_vn2_rival_alive(world, *r, wizard);
  }
}

void tick_vn2_rival_alive(World& world, size_t ri, uint16_t e) {
  World& w = world;
  RUV_ASSERT(ri < w.vn2_rivals.size());
  RivalVn2& r = w.vn2_rivals[ri];
  RUV_ASSERT(r.wizard_number < 8);
  if (fix_on(Fix::VN2_WIZ_PURSE_IS_ENTITY)) {
    // Damage or spells may have changed the entity's f140, so the record takes its value before
    // anything is spent.
    r.purse = thing(w.g, e).f140;
    if (!fix_on(Fix::VN2_RIVAL_MANA_OVERDRAFT) && r.purse < 0) r.purse = 0;
  }
  r.target = thing(w.g, e).f146;
  if (r.burst < 0) ++r.burst;
  for (uint16_t& c : r.cooldown)
    if (c > 0) --c;
  drift_vn2_rival_hate(r);
  const auto castle = vn2_rival_castle(w, e);
  const bool at_home = castle && things_boxes_overlap(w, e, *castle);
  // Renewed on each tick at home, so mail is discarded there and for one more tick after leaving:
  // 2 drops to 1 at home, then to 0 outside.
  if (at_home) r.grace = 2;
  if (r.grace > 0) {
    --r.grace;
    Entity& wz = thing(w.g, e);
    for (int i = 0; i < 6; ++i) wz.mail(i) = MailSlot{};
  } else {
    // Damage comes last of the four because it can kill; the duel and steal mail of the same tick
    // is still handled.
    rv2t_check_target(w, r, e);
    rv2t_duel_mail(w, e);
    rv2t_steal_mail(w, r, e);
    rv2t_damage_mail(w, ri, e);
    Entity& wz = thing(w.g, e);
    // Returning here keeps movement and regeneration from acting on a dying wizard; the next tick
    // is dispatched by f70 = 2.
    if (wz.act_life < 0) {
      wz.f70 = 2;
      if (!fix_on(Fix::RIVAL_FALL_CARRY)) wz.f46 = 0;
      request_sound_at_thing(w, 16, e);
      if (fix_on(Fix::RIVAL_DEATH_BRAIN)) decide_vn2_rival(w, ri, e);
      rival_token_cutoff(w, ri, e);
      return;
    }
  }
  vn2_rival_move_step(w, ri, e);
  uint8_t& launch = w.wiz_charge[r.wizard_number];
  // Charge grows by 1 an alive tick up to 200, until rv2k_castle_launch hands it to a shot and
  // resets it to 0.
  if (launch < 200) ++launch;
  rv2t_regenerate(w, r, e, at_home);
  if (!fix_on(Fix::RIVAL_BUFF_ORDER)) rival_cast_and_buff_vn2(w, ri);
  rv2t_threat_scan(w, ri, e);
  vn2_rival_altitude_band(w, e);
  decide_vn2_rival(w, ri, e);
  // Running after the scan and the decision lets this step see what they asked for in the same
  // tick.
  if (fix_on(Fix::RIVAL_BUFF_ORDER)) rival_cast_and_buff_vn2(w, ri);
  rv2t_heal_upkeep(w, ri, e);
  w.item_changed = 1;
  rival_token_cutoff(w, ri, e);
}

}  // namespace ruv::sim
