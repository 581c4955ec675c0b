// First-game rival spell-token steps: a token held by a rival's wizard performs its spell on the
// tick its timer equals the spell's recharge and keeps a lasting spell going while it counts down.
#include <algorithm>
#include <climits>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

constexpr uint32_t kTokenHidden = 0x400;
constexpr uint32_t kWizardInvisible = 0x20;
constexpr uint32_t kWizardShield = 0x4000;
constexpr uint32_t kWizardRebound = 0x8000;
constexpr uint32_t kTokenSpeedTrail = 0x80;

// The rival's wizard entity; entry 0 (never live) for none or a slot outside the pool.
Entity& token_wizard(World& w, const RivalVn1& r) { return w.g.ent[r.wizard < w.g.ent.size() ? r.wizard : 0]; }

// A cost as the steps charge it: taken unsigned, at most 2^31 - 1.
int32_t charge_amount(int32_t cost) { return cost < 0 ? INT32_MAX : cost; }

// Charge c: a pending credit is dropped, debits add up.
void charge_rival(RivalVn1& r, int32_t c) { r.mana_delta = wrapping_sub<int32_t>(std::min(r.mana_delta, 0), c); }
// Hold regeneration.
void hold_rival_regen(RivalVn1& r) {
  if (r.mana_delta > 0) r.mana_delta = 0;
}

bool gate_live_purse() { return fix_on(Fix::VN1_RIVAL_TOKEN_GATE_LIVE_PURSE); }

}  // namespace

// Answers whether the token may act this tick and changes nothing itself. Life and castle are
// tested on every call, but the cost only when first is true, so a spell already paid for is not
// stopped for holding less than its price.
bool rival_token_gate(World& world, size_t rival, uint8_t spell, bool first) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size() && spell < 24);
  const RivalVn1& r = w.rivals[rival];
  const Entity& wz = token_wizard(w, r);
  if (gate_live_purse() && wz.f140 < 0) return false;
  if (wz.act_life < 0) return false;
  const SpellRowVn1& row = vn1_spell_row(w.game, spell);
  if (row.castle_need != 0) {
    const auto home = rival_home_castle(w, rival);
    if (!home) return false;
    // The castle's balance is clamped at 0 before the unsigned compare, as a value such as -1
    // would otherwise read as 4294967295 and meet the need.
    if (static_cast<uint32_t>(std::max(w.g.ent[*home].f140, 0)) < static_cast<uint32_t>(row.castle_need)) return false;
  }
  if (!first) return true;
  if (gate_live_purse()) return wz.f140 >= charge_amount(row.cost);
  return static_cast<uint32_t>(r.mana) >= static_cast<uint32_t>(row.cost);
}

// Pays tick by tick: each step gives back a twentieth of full life and charges c again, so an
// uninterrupted run from 21 to 0 heals 21 times. Full life, a failed gate or a short balance ends
// it early.
void tick_vn1_rival_heal(World& world, uint16_t token, size_t rival) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  Entity& t = thing(w.g, token);
  const int16_t timer = t.f26;
  if (timer <= 0) return;
  if (w.rivals[rival].wizard == 0) {
    t.f26 = static_cast<int16_t>(timer - 1);
    return;
  }
  const int32_t c = t.f136 > 0 ? t.f136 : 1000;
  Entity& wz = token_wizard(w, w.rivals[rival]);
  const bool affordable = gate_live_purse() ? wz.f140 >= c
                                            : static_cast<uint32_t>(w.rivals[rival].mana) >= static_cast<uint32_t>(c);
  const auto max_life = static_cast<int32_t>(wz.max_life);
  if (rival_token_gate(w, rival, 1, timer == 21) && wz.act_life < max_life && affordable) {
    if (timer == 21) request_sound_at_thing(w, 25, w.rivals[rival].wizard);
    // The sum is widened to 64 bits so that it cannot overflow before the cap: with a maximum of
    // 1000, 970 + 50 gives 1020 and is stored as 1000.
    wz.act_life = static_cast<int32_t>(std::min<int64_t>(max_life, int64_t{wz.act_life} + max_life / 20));
    charge_rival(w.rivals[rival], c);
  } else {
    t.f26 = 1;
  }
  t.f26 = static_cast<int16_t>(t.f26 - 1);
}

void tick_vn1_rival_invisible(World& world, uint16_t token, size_t rival) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  Entity& t = thing(w.g, token);
  const int16_t timer = t.f26;
  RivalVn1& r = w.rivals[rival];
  if (r.wizard == 0 || timer <= 0) return;
  Entity& wz = token_wizard(w, r);
  if (!rival_token_gate(w, rival, 12, timer == 251)) {
    t.f26 = 0;
    wz.flags &= ~kWizardInvisible;
    return;
  }
  if (timer == 251) {
    r.mail_guard = 0;
    wz.flags |= kWizardInvisible;
    charge_rival(r, 5000);
  } else {
    // The bit is set on the first tick alone, so finding it clear here means it was removed
    // elsewhere; the timer then drops to 0 in this same call.
    if ((wz.flags & kWizardInvisible) == 0) t.f26 = 1;
    hold_rival_regen(r);
  }
  if (t.f26 > 0) {
    t.f26 = static_cast<int16_t>(t.f26 - 1);
    if (t.f26 == 0) wz.flags &= ~kWizardInvisible;
  }
}

void tick_vn1_rival_shield(World& world, uint16_t token, size_t rival) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  Entity& t = thing(w.g, token);
  const int16_t timer = t.f26;
  RivalVn1& r = w.rivals[rival];
  if (r.wizard == 0 || timer <= 0) return;
  if (!rival_token_gate(w, rival, 4, timer == 251)) {
    t.f26 = 0;
    return;
  }
  // Set again on each active tick, so a bit cleared between ticks returns while the token runs;
  // for invisibility a cleared bit ends the token instead.
  token_wizard(w, r).flags |= kWizardShield;
  if (timer == 251)
    charge_rival(r, 2000);
  else
    hold_rival_regen(r);
  if (t.f26 > 0) t.f26 = static_cast<int16_t>(t.f26 - 1);
}

void tick_vn1_rival_rebound(World& world, uint16_t token, size_t rival) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  Entity& t = thing(w.g, token);
  const int16_t timer = t.f26;
  RivalVn1& r = w.rivals[rival];
  if (r.wizard == 0) return;
  Entity& wz = token_wizard(w, r);
  if (timer <= 0) {
    // A refused gate or a normal run-out zeroes the timer without touching the bit, which drops
    // here on the following call. The step must therefore be called for an idle token too.
    wz.flags &= ~kWizardRebound;
    return;
  }
  if (!rival_token_gate(w, rival, 14, timer == 101)) {
    t.f26 = 0;
    return;
  }
  wz.flags |= kWizardRebound;
  if (timer == 101)
    charge_rival(r, 1000);
  else
    hold_rival_regen(r);
  if (t.f26 > 0) t.f26 = static_cast<int16_t>(t.f26 - 1);
}

// Drives the wizard at three times f128 on the first tick, twice on later ones and once at the
// end; spell 21 does the same with the sign reversed. With f128 = 40 that gives 120, 80, then 40,
// or -120, -80, then -40.
void tick_vn1_rival_speed(World& world, uint16_t token, size_t rival, uint8_t spell) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  Entity& t = thing(w.g, token);
  const int16_t timer = t.f26;
  const uint16_t wizard = w.rivals[rival].wizard;
  if (timer <= 0 || wizard == 0 || wizard >= w.g.ent.size()) return;
  const int32_t dir = spell == 21 ? -1 : 1;
  Entity& wz = w.g.ent[wizard];
  // A nonzero steer cuts the spell short: the decrement below brings the timer to 0, and the speed
  // returns to plain f128, signed by dir, in the same call.
  if (w.rivals[rival].steer != 0) {
    t.f26 = 1;
  } else {
    const SpellRowVn1& row = vn1_spell_row(w.game, spell);
    const int32_t recharge = row.recharge;
    const bool first = timer == recharge;
    // A refused gate skips the boost and the charge for this tick but does not cancel the token;
    // the timer keeps counting and the gate is asked again next time.
    if (rival_token_gate(w, rival, spell, first)) {
      if (first && (t.flags & kTokenSpeedTrail) == 0) {
        t.flags |= kTokenSpeedTrail;
        request_sound_at_thing(w, 19, wizard);
      } else if (timer == recharge - 2) {
        t.flags &= ~kTokenSpeedTrail;
      }
      const auto v = static_cast<int16_t>(dir * (first ? 3 : 2) * int32_t{wz.f128});
      w.rivals[rival].speed = v;
      wz.f126 = v;
      if (t.f63 % 4 == 0) {
        if (const auto puff = spawn_effect_thing(w, 2, wz.x, wz.y, wz.z)) {
          Entity& p = thing(w.g, *puff);
          p.id24 = w.g.ent[wizard].id24;
          p.act_life = wrapping_mul<int32_t>(p.act_life, 4);
        }
      }
      RivalVn1& r = w.rivals[rival];
      if (first)
        charge_rival(r, charge_amount(row.cost));
      else
        hold_rival_regen(r);
    }
  }
  t.f26 = static_cast<int16_t>(t.f26 - 1);
  if (t.f26 == 0) {
    const auto v = static_cast<int16_t>(dir * int32_t{w.g.ent[wizard].f128});
    w.rivals[rival].speed = v;
    w.g.ent[wizard].f126 = v;
    t.flags &= ~kTokenSpeedTrail;
  }
}

// Casts once, on the tick where the timer is 101, then parks the timer at 100. Later calls do not
// count it down; they zero it when the wizard's life is negative, or its balance under the
// live-purse fix.
void rival_cast_vn1_castle(World& world, uint16_t token, size_t rival) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  Entity& t = thing(w.g, token);
  const int16_t timer = t.f26;
  const uint16_t wizard = w.rivals[rival].wizard;
  if (timer <= 0 || wizard == 0 || wizard >= w.g.ent.size()) return;
  int32_t price = 1000;
  const uint16_t own = w.rivals[rival].tokens[16];
  if (own != 0 && own < w.g.ent.size()) {
    const Entity& o = w.g.ent[own];
    if (o.class64 == kClassVn1Spell && (o.flags & kTokenHidden) == 0) price = std::max(o.f136, 0);
  }
  Entity& wz = w.g.ent[wizard];
  if (gate_live_purse() && wz.f140 < 0) {
    t.f26 = 0;
    return;
  }
  if (timer != 101) {
    if (wz.act_life < 0) t.f26 = 0;
    return;
  }
  const int32_t funds = gate_live_purse() ? wz.f140 : w.rivals[rival].mana;
  if (static_cast<uint32_t>(funds) < static_cast<uint32_t>(price) || wz.act_life < 0) {
    t.f26 = 0;
    return;
  }
  // With the fix on, the charge stands even if no ball can be made; with it off, a failed spawn
  // costs nothing. Either way the timer stays at 101 after a failure, so the next call tries
  // again.
  const bool charge_first = fix_on(Fix::VN1_CASTLE_BALL_DEBIT_ORDER);
  if (charge_first) charge_rival(w.rivals[rival], price);
  const auto made = spawn_shot(w, 10, 10, wz.x, wz.y, wz.z, 384, 21, 1, 18);
  if (!made) return;
  if (!charge_first) charge_rival(w.rivals[rival], price);
  const Entity& wzc = w.g.ent[wizard];
  const Entity& tc = w.g.ent[token];
  Entity& ball = thing(w.g, *made);
  ball.f126 = wrapping_add<int16_t>(ball.f126, wzc.f126);
  ball.f44 = tc.f44;
  ball.id24 = wzc.id24;
  ball.z = wrapping_add<int16_t>(ball.z, static_cast<int16_t>(wzc.f84));
  ball.f140 = tc.f140;
  ball.f30 = wzc.f30;
  ball.f32 = wzc.f32;
  const RivalVn1& r = w.rivals[rival];
  std::optional<uint16_t> home;
  if (fix_on(Fix::VN1_RIVAL_CASTLE_TOKEN_REGISTER)) {
    const uint16_t c = w.g.castle_reg[r.wizard_number & 7];
    if (c != 0 && c < w.g.ent.size()) home = c;
  } else if (const auto c = find_wizard_castle(w, wizard); c && w.g.ent[*c].f26 > 0) {
    home = c;
  }
  if (home) {
    ball.f68 = 10;
    ball.f69 = 43;
    ball.f146 = *home;
  } else {
    ball.f68 = 3;
    ball.f69 = 2;
    // Headings run over 2048 steps, hence the mask, and y is subtracted because heading 0 points
    // towards smaller y. The cast lets a destination outside the 16-bit range wrap round.
    ball.dest_x = static_cast<uint16_t>(wzc.x + (SIN_TABLE[wzc.f30 & 2047u] >> 4));
    ball.dest_y = static_cast<uint16_t>(wzc.y - (COS_TABLE[wzc.f30 & 2047u] >> 4));
    if (fix_on(Fix::VN1_BOLT_DEST_STAMP))
      ball.site_z = static_cast<int16_t>(terrain_height_at(w.g.t.height, ball.dest_x, ball.dest_y));
  }
  RUV_ASSERT(r.wizard_number < 8);
  ball.f26 = w.wiz_charge[r.wizard_number];
  w.wiz_charge[r.wizard_number] = 0;
  request_sound_at_thing(w, 15, *made);
  w.g.ent[token].f26 = 100;
}

// Handles shots fired on a single tick: the first tick checks, spawns, charges and starts the
// countdown, and later ticks that pass the gate hold regeneration and count down. Spells not in
// the list return with the timer untouched.
void rival_cast_vn1_spell(World& world, uint16_t token, size_t rival, uint8_t spell) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size() && spell < 24);
  static constexpr std::array<uint8_t, 10> kStepped = {0, 3, 7, 8, 11, 13, 15, 17, 20, 23};
  if (std::find(kStepped.begin(), kStepped.end(), spell) == kStepped.end()) return;
  const int16_t timer = thing(w.g, token).f26;
  if (timer <= 0) return;
  const SpellRowVn1& row = vn1_spell_row(w.game, spell);
  const bool first = timer == row.recharge;
  if (!rival_token_gate(w, rival, spell, first)) {
    w.g.ent[token].f26 = 0;
    return;
  }
  if (!first) {
    hold_rival_regen(w.rivals[rival]);
    w.g.ent[token].f26 = static_cast<int16_t>(timer - 1);
    return;
  }
  const uint16_t wizard = w.rivals[rival].wizard < w.g.ent.size() ? w.rivals[rival].wizard : uint16_t{0};
  {
    const Entity& wz = w.g.ent[wizard];
    // Stricter than the gate: f70 must be 1, and the rival's own mana must cover the cost even
    // when the gate has looked at the wizard's balance.
    if (!(wz.f70 == 1 && static_cast<uint32_t>(w.rivals[rival].mana) >= static_cast<uint32_t>(row.cost))) {
      w.g.ent[token].f26 = 0;
      return;
    }
  }
  uint8_t sound = 9;
  if (spell == 7 || spell == 8) sound = 15;
  if (spell == 3) sound = 40;
  if (spell == 15) sound = 23;
  request_sound_at_thing(w, sound, wizard);
  const Entity wz = w.g.ent[wizard];
  const uint16_t px = wz.x, py = wz.y;
  const auto pz = wrapping_add<int16_t>(wz.z, static_cast<int16_t>(wz.f78));
  std::optional<uint16_t> made;
  switch (spell) {
    case 0: case 23: made = spawn_shot(w, 0, 0, px, py, pz, 384, 21, 5, 42); break;
    case 3: made = spawn_spell_shot(w, 1, px, py, pz); break;
    case 7: made = spawn_shot(w, 3, 3, px, py, pz, 384, 21, 1, 76); break;
    case 8: made = spawn_shot(w, 4, 4, px, py, pz, 384, 21, 1, 210); break;
    case 11: made = spawn_shot(w, 7, 7, px, py, pz, 384, 21, 1, 213); break;
    case 13: made = spawn_shot(w, 8, 8, px, py, pz, 384, 21, 4, 214); break;
    case 15: made = spawn_shot(w, 9, 9, px, py, pz, 384, 9, 4, 216); break;
    case 17: made = spawn_shot(w, 11, 11, px, py, pz, 384, 21, 1, 281); break;
    case 20: made = spawn_wall_of_fire_shot(w, px, py, pz); break;
    default: break;
  }
  RivalVn1& r = w.rivals[rival];
  RUV_ASSERT(r.wizard_number < 8);
  if (made) {
    Entity& s = thing(w.g, *made);
    const bool exact_duel = fix_on(Fix::VN1_DUEL_DART_EXACT);
    if (spell != 11 || !exact_duel) s.f126 = wrapping_add<int16_t>(s.f126, wz.f126);
    s.id24 = r.wizard;
    s.f30 = wz.f30;
    s.f32 = wz.f32;
    if (!fix_on(Fix::VN1_RIVAL_EMIT_PITCH_MIRROR)) s.f36 = wz.f32;
    // The cap keeps a long duration from wrapping in the 16-bit cast: 70000 is stored as 65535,
    // not 4464.
    s.f44 = static_cast<uint16_t>(std::min<int64_t>(row.duration, 65535));
    if (spell == 17)
      if (const auto bolts = castle_bolt_allowance(w, r.wizard_number, static_cast<uint32_t>(row.cost)))
        s.f44 = static_cast<uint16_t>(*bolts);
    // Spreads the cost over the recharge, rounding down: 5000 over 101 gives 49. A recharge of 0
    // divides by 1.
    s.f140 = static_cast<int32_t>(static_cast<uint32_t>(row.cost) / std::max<uint32_t>(row.recharge, 1));
    const bool detonation_pair = fix_on(Fix::VN1_EMIT_DETONATION_PAIR);
    // These values replace those from the common setup above, so the switch must come after it;
    // spell 13, for instance, swaps the row's duration for 2000.
    switch (spell) {
      case 3:
        s.f68 = 10, s.f69 = 12, s.f66 = 10, s.f26 = 200;
        break;
      case 7: s.f69 = 17; break;
      case 8:
        if (detonation_pair) s.f68 = 10, s.f69 = 9;
        break;
      case 11:
        if (exact_duel) {
          // Projects a point 10240 units along the wizard's heading and pitch: h is the level
          // part, v the vertical one. With tables scaled to 65536, a level pitch gives h = 10240
          // and v = 0.
          const int32_t h = (COS_TABLE[wz.f32 & 2047u] * 10240) >> 16;
          const int32_t v = (SIN_TABLE[wz.f32 & 2047u] * 10240) >> 16;
          s.dest_x = static_cast<uint16_t>(wz.x + ((SIN_TABLE[wz.f30 & 2047u] * h) >> 16));
          s.dest_y = static_cast<uint16_t>(wz.y - ((COS_TABLE[wz.f30 & 2047u] * h) >> 16));
          s.site_z = static_cast<int16_t>(static_cast<uint16_t>(wz.z - v));
          s.f68 = 10, s.f69 = 26;
        }
        break;
      case 13: s.f44 = 2000, s.f69 = 25; break;
      case 15: s.f69 = 23; break;
      case 17:
        if (detonation_pair) s.f68 = 10, s.f69 = 36;
        break;
      case 20: s.f68 = 10, s.f69 = 53; break;
      default: break;
    }
    static constexpr std::array<uint8_t, 13> kCharged = {0, 6, 7, 8, 9, 13, 15, 17, 18, 19, 20, 22, 23};
    static constexpr std::array<uint8_t, 4> kChargedRetail = {0, 7, 8, 20};
    const bool charged = fix_on(Fix::VN1_RIVAL_CHARGE_FAMILY)
                             ? std::find(kCharged.begin(), kCharged.end(), spell) != kCharged.end()
                             : std::find(kChargedRetail.begin(), kChargedRetail.end(), spell) != kChargedRetail.end();
    if (charged) {
      s.f26 = w.wiz_charge[r.wizard_number];
      w.wiz_charge[r.wizard_number] = 0;
    } else if (spell == 3) {
      w.wiz_charge[r.wizard_number] = 0;
    }
    // Spell 11 keeps the destination from its own case or, with that fix off, whatever its spawn
    // gave it.
    if (spell != 11) set_shot_destination(w, *made, wz.x, wz.y, wz.z, wz.f30, wz.f32, spell);
  }
  // Charged whether or not a shot was made, and the timer moves on too, so a failed spawn is not
  // retried as it is in the castle cast.
  charge_rival(w.rivals[rival], charge_amount(row.cost));
  Entity& t = w.g.ent[token];
  if (t.f26 > 0) t.f26 = static_cast<int16_t>(t.f26 - 1);
}

}  // namespace ruv::sim
