// A second-game rival's spell tokens: a token's level and price, the CASTLE and SPEED UP token
// steps, the token-slot firing, the HEAL step, and the per-token buff upkeep of the entity walk.
#include <algorithm>
#include <limits>

#include "sim/engine/fixes.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/rivals_common.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/tokens.hpp"

namespace ruv::sim {
namespace {

constexpr uint32_t kRv2kAccelBit = 0x80;

// Adds a price to the charges already booked and drops a positive rate: 100 with price 3000 gives
// -3000, and a further 500 gives -3500. rv2t_regenerate takes it from the purse. Unsigned
// arithmetic makes an extreme sum wrap.
int32_t rv2k_booked(int32_t rate, int64_t price) {
  return static_cast<int32_t>(static_cast<uint32_t>(std::min(rate, 0)) - static_cast<uint32_t>(price));
}
// Keeps a price above the signed range from turning negative when it is booked.
int64_t rv2k_capped(uint32_t price) { return std::min<int64_t>(price, std::numeric_limits<int32_t>::max()); }

void rv2k_unpark(World& w, uint16_t t, uint16_t owner) {
  Entity& token = thing(w.g, t);
  // f44 is the parked level plus one, so 0 means there is nothing to restore.
  if (token.f44 == 0) return;
  const int32_t old = token.f44;
  token.f44 = 0;
  set_vn2_token_level(w, t, old - 1, owner);
}

void rv2k_count_down_lock(World& w, uint16_t t) {
  Entity& token = thing(w.g, t);
  if (token.f54 != 0) --token.f54;
}

int32_t rv2k_mode(const World& w, uint8_t spell, int level) {
  // The mode byte is read as signed, so 255 compares as -1.
  return static_cast<int8_t>(vn2_level_row(w, spell, level).mode);
}

// True for a SHIELD token whose level row has mode 1. The table needs seven records, and the level
// is capped at 2 before the lookup.
bool rv2k_shield3(const World& w, uint8_t spell, uint16_t t) {
  if (spell != kSpellShield || !rv2::valid_slot(w, t) || !fix_on(Fix::RIVAL_SHIELD3_PREDECREMENT)) return false;
  if (w.g.assets.spells.size() < 7) return false;
  return rv2k_mode(w, kSpellShield, std::min<int>(thing(w.g, t).f71, 2)) == 1;
}

// Spells whose running token holds the rival's regeneration.
bool rv2k_pinned(uint8_t spell) {
  if (!fix_on(Fix::RIVAL_REGEN_PIN_LIST)) return true;
  switch (spell) {
    case kSpellCastle: case kSpellEarthquake: case kSpellVolcano: case kSpellWhirlwind: case kSpellFoolsMana:
    case 23: case 25:
      return false;
    default: return true;
  }
}

void rv2k_castle_launch(World& w, uint16_t t, size_t ri, uint16_t wz) {
  RivalVn2& r = w.vn2_rivals[ri];
  const auto c = vn2_rival_castle(w, wz);
  const int32_t slot = c ? std::clamp<int32_t>(thing(w.g, *c).f26, 0, 6) : 0;
  if (w.g.assets.spells.size() > 2) register_ladder_price(w, wz, static_cast<uint8_t>(slot + 1), thing(w.g, t).f71);
  r.mana_rate = rv2k_booked(r.mana_rate, rv2k_capped(thing(w.g, t).max_life));
  const Entity& me = thing(w.g, wz);
  const auto shot = spawn_vn2_shot(w, 10, me.x, me.y, me.z);
  if (!shot) return;
  Entity& token = thing(w.g, t);
  // tick_vn2_rival_token launches when f26 equals f28, or 1 if f28 is 0. Stepping just below that
  // value, 5 to 4 for instance, prevents a second launch on the next tick.
  token.f26 = static_cast<int16_t>(token.f28 == 0 ? 0 : token.f28 - 1);
  const Entity& w2 = thing(w.g, wz);
  Entity& b = thing(w.g, *shot);
  b.f126 = static_cast<int16_t>(b.f126 + w2.f126);
  b.f40 = t;
  b.f44 = token.f30;
  b.id24 = w2.id24;
  b.z = static_cast<int16_t>(b.z + w2.f84);
  b.f140 = token.f140;
  uint8_t& charge = w.wiz_charge[r.wizard_number & 7u];
  // The shot carries off the charge built up since the last launch, and the counter starts again
  // from 0.
  b.f26 = charge;
  charge = 0;
  b.f30 = w2.f30;
  b.f32 = w2.f32;
  // With a castle the shot is tied to it through f146. Without one it aims at a point on the
  // ground ahead: a 16.16 sine of 65536 shifted by 4 is 4096 units, or 16 cells.
  if (c) {
    b.f68 = 10;
    b.f69 = 43;
    b.f146 = *c;
  } else {
    b.f68 = 3;
    b.f69 = 2;
    const size_t h = w2.f30 & 2047u;
    b.dest_x = static_cast<uint16_t>(w2.x + static_cast<uint32_t>(SIN_TABLE[h] >> 4));
    b.dest_y = static_cast<uint16_t>(w2.y - static_cast<uint32_t>(COS_TABLE[h] >> 4));
    b.site_z = static_cast<int16_t>(terrain_height_at(w.g.t.height, b.dest_x, b.dest_y));
  }
  request_sound_at_thing(w, 15, *shot);
  w.item_changed = 1;
}

}  // namespace

// Writes a level's price, amount and charge steps into an idle token. A running one keeps its
// values and merely remembers the request, which the unpark helpers apply once f26 is 0. A spell
// without a record leaves the token untouched.
void set_vn2_token_level(World& world, uint16_t t, int32_t level, uint16_t owner, bool explicit_castle,
                         uint16_t castle) {
  World& w = world;
  Entity& token = thing(w.g, t);
  const uint8_t s = token.model65;
  const SpellRecord* record = vn2_spell_record(w, s);
  if (record == nullptr) return;
  const int32_t n = vn2_level_count(*record);
  // Three levels give a top of 2, so a request for 5 becomes 2; fewer than two levels give 0.
  const int32_t top = n < 2 ? 0 : n - 1;
  const int32_t lv = std::min(top, level);
  if (token.f26 > 0) {
    token.f44 = static_cast<uint16_t>(lv + 1);
    return;
  }
  const SpellLevelRow row = vn2_level_row(w, s, lv);
  int64_t price = row.price;
  if (s == kSpellCastle) {
    // The owner's own castle sets the price. The one passed in is used only if the scan finds
    // none, and without either the row's price stands.
    std::optional<uint16_t> c = scan_owned_castle(w, owner);
    if (!c && explicit_castle && rv2::valid_slot(w, castle)) c = castle;
    if (c) {
      const auto tier = static_cast<size_t>(std::clamp<int32_t>(thing(w.g, *c).f26, 0, 7));
      int64_t p = kCastlePriceLadder[tier];
      // Level 2 costs 384/256 of the ladder price and level 1 costs 320/256, so 1000 becomes 1500
      // or 1250. Tier 7 has no surcharge.
      if (tier < 7 && lv == 2) p = (p * 384) >> 8;
      if (tier < 7 && lv == 1) p = (p * 320) >> 8;
      price = std::clamp<int64_t>(p, 0, std::numeric_limits<int32_t>::max());
    }
  }
  Entity& tk = thing(w.g, t);
  tk.f71 = static_cast<uint8_t>(lv);
  tk.f30 = static_cast<uint16_t>(std::clamp<int32_t>(row.amount, 0, 65535));
  tk.f28 = static_cast<uint16_t>(std::max<int16_t>(row.charge_steps, 0));
  tk.f59 = static_cast<uint8_t>(1 - (row.flags & 1u));
  tk.f136 = row.castle_value;
  tk.max_life = static_cast<uint32_t>(std::max<int64_t>(price, 0));
  // The price per charge step: 1000 over 4 steps is 250. Below one step the whole price is kept,
  // which also avoids dividing by zero.
  tk.f140 = static_cast<int32_t>(row.charge_steps < 1 ? price : price / row.charge_steps);
}

void tick_vn2_rival_token(World& world, uint16_t t, size_t ri) {
  World& w = world;
  const uint16_t wz = w.vn2_rivals.at(ri).wizard;
  Entity& token = thing(w.g, t);
  // An idle token takes up its parked level; a running one is stopped if unaffordable, or launches
  // at its first step. The lock counts down in each case.
  if (token.f26 <= 0) {
    rv2k_unpark(w, t, wz);
  } else if (rv2::valid_slot(w, wz)) {
    if (!rival_can_afford_token(w, ri, t))
      thing(w.g, t).f26 = 0;
    else if (int32_t{token.f26} == std::max<int32_t>(token.f28, 1))
      rv2k_castle_launch(w, t, ri, wz);
  }
  rv2k_count_down_lock(w, t);
}

void tick_vn2_rival_speed(World& world, uint16_t t, size_t ri) {
  World& w = world;
  const uint16_t wz = w.vn2_rivals.at(ri).wizard;
  if (thing(w.g, t).f26 <= 0 || !rv2::valid_slot(w, wz)) return;
  RivalVn2& r = w.vn2_rivals[ri];
  // Taken before the speed changes, so a wizard flying backwards stays backwards during the spell
  // and after it.
  const int32_t sign = r.speed < 0 ? -1 : 1;
  const int32_t f0 = thing(w.g, t).f26;
  if (rival_can_afford_token(w, ri, t) && r.speed_set == 0) {
    const Entity& token = thing(w.g, t);
    // The first tick gets one extra multiple: with base speed 80 and f30 = 2 it is 240, then 160.
    const int32_t factor = int32_t{token.f30} + (f0 == int32_t{token.f28} ? 1 : 0);
    r.speed = static_cast<int16_t>(static_cast<uint32_t>(int32_t{thing(w.g, wz).f128} * sign * factor));
    thing(w.g, wz).f126 = r.speed;
    if ((token.f63 & 3u) == 0) {
      const Entity& me = thing(w.g, wz);
      if (const auto trail = spawn_vn2_effect_kind2(w, me.x, me.y, me.z)) {
        Entity& e = thing(w.g, *trail);
        e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) * 4u);
        e.id24 = thing(w.g, wz).id24;
      }
    }
    // The price is booked on the first tick alone. Later ticks hold regeneration at 0 but leave a
    // negative rate, which is an unpaid charge, as it is.
    if (f0 == int32_t{thing(w.g, t).f28})
      r.mana_rate = rv2k_booked(r.mana_rate, thing(w.g, t).max_life);
    else if (r.mana_rate > 0)
      r.mana_rate = 0;
  } else if (r.speed_set == 1) {
    // With f26 at 1 the decrement below reaches 0, so the spell ends in this tick and normal speed
    // returns.
    thing(w.g, t).f26 = 1;
  }
  Entity& token = thing(w.g, t);
  token.f26 = static_cast<int16_t>(token.f26 - 1);
  if (token.f26 != 0) return;
  r.speed = static_cast<int16_t>(sign * thing(w.g, wz).f128);
  thing(w.g, wz).f126 = r.speed;
  token.flags &= ~kRv2kAccelBit;
  rv2k_unpark(w, t, wz);
}

void rival_fire_at_token_slot(World& world, uint8_t s, uint16_t t, size_t ri) {
  World& w = world;
  if (!fix_on(Fix::RIVAL_FIRE_AT_OWN_TOKEN_SLOT) || !fix_on(Fix::RIVAL_FIRE_AT_TOKEN_SLOT) ||
      !fix_on(Fix::RIVAL_BUFF_ORDER) || s == kSpellHeal)
    return;
  const RivalVn2& r = w.vn2_rivals.at(ri);
  const Entity& token = thing(w.g, t);
  // Fires one step after the start: f28 = 5 fires at 4, and f28 = 0 at 0. Negative counters are
  // turned away by the unsigned test.
  const int32_t fire_at = token.f28 == 0 ? 0 : int32_t{token.f28} - 1;
  if (static_cast<uint16_t>(token.f26) >= 32768u || int32_t{token.f26} != fire_at) return;
  const uint16_t wz = r.wizard;
  if (!rv2::valid_slot(w, wz) || thing(w.g, wz).act_life < 0) return;
  // Some levels also need castle mana: the castle's f140 must cover f136, or nothing is launched.
  if (token.f136 > 0) {
    const auto c = find_wizard_castle(w, wz);
    if (!c || thing(w.g, *c).f140 < token.f136) return;
  }
  if (int64_t{r.purse} >= int64_t{token.max_life})
    rival_launch_vn2_spell(w, ri, wz, s, thing(w.g, wz).f30, thing(w.g, wz).f32);
}

void rival_heal_step(World& world, size_t ri, uint16_t t) {
  World& w = world;
  RivalVn2& r = w.vn2_rivals.at(ri);
  const uint16_t wz = r.wizard;
  if (!rv2::valid_slot(w, wz)) return;
  if (!rival_can_afford_token(w, ri, t) || int64_t{r.purse} < int64_t{thing(w.g, t).max_life}) {
    // Callers decrement f26 after this step, so 1 ends the spell in the current tick.
    thing(w.g, t).f26 = 1;
    return;
  }
  Entity& me = thing(w.g, wz);
  // At full life nothing is booked, so a running HEAL costs mana only on ticks that restore life.
  if (int64_t{me.act_life} >= int64_t{me.max_life}) return;
  // f30 is a percentage of maximum life: 5 with 10000 gives 500, and the sum stops at the maximum.
  const int64_t gain = int64_t{me.max_life} * thing(w.g, t).f30 / 100;
  me.act_life = static_cast<int32_t>(std::min<int64_t>(me.max_life, int64_t{me.act_life} + gain));
  r.mana_rate = rv2k_booked(r.mana_rate, rv2k_capped(thing(w.g, t).max_life));
}

// ---- Buff upkeep ----

void tick_vn2_rival_buffs(World& world, uint8_t s, uint16_t t, size_t ri) {
  World& w = world;
  const uint16_t wz = w.vn2_rivals.at(ri).wizard;
  const int32_t b = thing(w.g, t).f26;
  if (b <= 0) {
    // The deferred clearing of REBOUND: the bit outlives the token's last running tick and goes
    // once the token is found idle.
    if (s == kSpellRebound && fix_on(Fix::RIVAL_REBOUND_CLEAR_DEFER) && fix_on(Fix::RIVAL_BUFF_BITS) &&
        rv2::valid_slot(w, wz))
      thing(w.g, wz).flags &= ~kEntRebound;
    return;
  }
  if (!rv2::valid_slot(w, wz)) return;
  const bool paid = rival_can_afford_token(w, ri, t);
  const bool first = b == int32_t{thing(w.g, t).f28};
  const bool shield3 = rv2k_shield3(w, s, t);
  // Chooses where the rest of the tick starts: pin holds regeneration and then goes on to cloak,
  // cloak handles INVISIBLE, and bits skips both.
  enum class Next { pin, cloak, bits } next = Next::bits;
  if (paid && first) {
    RivalVn2& r = w.vn2_rivals[ri];
    // A mode 1 SHIELD books no price here and only holds regeneration. HEAL is left out of the
    // booking below because rival_heal_step charges for itself.
    if (shield3) {
      if (thing(w.g, t).f26 > 1 && r.mana_rate > 0) r.mana_rate = 0;
    } else if (s != kSpellHeal) {
      r.mana_rate = rv2k_booked(r.mana_rate, thing(w.g, t).max_life);
    }
    rival_launch_vn2_spell(w, ri, wz, s, thing(w.g, wz).f30, thing(w.g, wz).f32);
    if (s == kSpellHeal) rival_heal_step(w, ri, t);
    else next = Next::cloak;
  } else if (paid) {
    if (s == kSpellHeal) rival_heal_step(w, ri, t);
    else next = Next::pin;
  } else {
    // An unaffordable spell gets its last tick: the decrement further down takes 1 to 0 and runs
    // the ending code.
    thing(w.g, t).f26 = 1;
    if (s == kSpellHeal) rival_heal_step(w, ri, t);
    else if (!first) next = Next::pin;
  }
  if (next == Next::pin) {
    if (!rv2k_pinned(s) || (shield3 && thing(w.g, t).f26 < 2)) {
      next = Next::cloak;
    } else if (!paid && fix_on(Fix::RIVAL_PIN_AFFORD)) {
      next = Next::bits;
    } else {
      RivalVn2& r = w.vn2_rivals[ri];
      if (r.mana_rate > 0) r.mana_rate = 0;
      next = Next::cloak;
    }
  }
  if (next == Next::cloak && s == kSpellInvisible && paid && fix_on(Fix::RIVAL_INVIS_CLOAK_EDGE)) {
    Entity& me = thing(w.g, wz);
    // The first tick raises the cloak. If something has removed it by a later tick, the spell is
    // cut short instead of raising it again.
    if (first)
      me.flags |= kEntInvisible;
    else if ((me.flags & kEntInvisible) == 0)
      thing(w.g, t).f26 = 1;
  }
  // Must come before the decrement, since a mode 1 SHIELD is recognised as starting by f26 still
  // being equal to f28.
  rival_buff_bits_step(w, ri, s, t);
  Entity& token = thing(w.g, t);
  token.f26 = static_cast<int16_t>(token.f26 - 1);
  if (token.f26 != 0) return;
  switch (s) {
    case kSpellRebound:
      if (!fix_on(Fix::RIVAL_REBOUND_CLEAR_DEFER)) rival_end_buff(w, ri, kSpellRebound);
      break;
    case kSpellMorph: rival_end_morph(w, t, wz); break;
    case kSpellShield:
      if (fix_on(Fix::RIVAL_BUFF_BITS)) thing(w.g, wz).flags &= ~(kEntShield | kEntVn2Shield);
      w.vn2_rivals[ri].shield_state = 0;
      break;
    case kSpellInvisible:
      if (fix_on(Fix::RIVAL_METAMORPH_CLOAK)) thing(w.g, wz).flags &= ~kEntInvisible;
      break;
    default: break;
  }
  rv2k_unpark(w, t, wz);
}

void rival_buff_bits_step(World& world, size_t ri, uint8_t s, uint16_t t) {
  World& w = world;
  const uint16_t wz = w.vn2_rivals.at(ri).wizard;
  if (!fix_on(Fix::RIVAL_BUFF_BITS) || (s != kSpellShield && s != kSpellRebound)) return;
  if (!rv2::valid_slot(w, wz) || !rv2::valid_slot(w, t) || !rival_can_afford_token(w, ri, t)) return;
  const Entity& token = thing(w.g, t);
  Entity& me = thing(w.g, wz);
  if (token.f71 > 2 || vn2_spell_record(w, s) == nullptr) {
    me.flags |= s == kSpellShield ? kEntShield : kEntRebound;
    return;
  }
  const int32_t m = rv2k_mode(w, s, token.f71);
  // Mode 0 raises the bit on each paid tick, so a shield spent by a hit is renewed. Mode 1 raises
  // its bit on the first tick only.
  if (s == kSpellShield && m == 0) me.flags |= kEntShield;
  if (s == kSpellShield && m == 1 && int32_t{token.f26} == int32_t{token.f28}) me.flags |= kEntVn2Shield;
  if (s == kSpellRebound && m == 0) me.flags |= kEntRebound;
}

void rival_end_buff(World& world, size_t ri, uint8_t s) {
  World& w = world;
  if (!fix_on(Fix::RIVAL_BUFF_BITS) || s == kSpellLightning) return;
  const uint16_t wz = w.vn2_rivals.at(ri).wizard;
  if (!rv2::valid_slot(w, wz)) return;
  // Anything other than SHIELD clears the REBOUND bit, so callers should pass just these two
  // spells.
  thing(w.g, wz).flags &= s == kSpellShield ? ~(kEntShield | kEntVn2Shield) : ~kEntRebound;
}

void rival_end_morph(World& world, uint16_t t, uint16_t wizard) {
  World& w = world;
  Entity& token = thing(w.g, t);
  // The class is checked because the slot might no longer hold the creature. Zeroing f146
  // afterwards makes a second call harmless to whatever uses that slot next.
  if (rv2::valid_slot(w, token.f146) && thing(w.g, token.f146).class64 == kClassCreature)
    thing(w.g, token.f146).flags |= kEntHidden;
  thing(w.g, t).f146 = 0;
  if (wizard == 0 || !rv2::valid_slot(w, wizard) || !fix_on(Fix::RIVAL_METAMORPH_CLOAK)) return;
  thing(w.g, wizard).flags &= ~kEntInvisible;
}

}  // namespace ruv::sim
