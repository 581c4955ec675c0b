// A second-game rival's spell choice (readiness, level probe, attack lists with the poverty latch,
// castle affordability, aim pitch), its cast requests and the per-tick upkeep of its running tokens.
#include <algorithm>
#include <array>
#include <limits>

#include "sim/engine/fixes.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/rivals.hpp"
#include "sim/vn2/rivals_common.hpp"
#include "sim/vn2/spells.hpp"
#include "sim/vn2/tokens.hpp"

namespace ruv::sim {
namespace {

// Turns a rival's wish to cast into a running token. A probe sets a token to a candidate level and
// tests readiness and price, a request starts the countdown in f26 and may book the price in
// mana_rate, and the per-tick pass counts that token down and ends its effect. Depending on the
// fixes, the launch happens in the request, in the tick pass, or is left out of both. The stages
// share the token entity, the RivalVn2 record and the wizard's flag bits. Probing is not a pure
// query, because it changes the token's level.
constexpr uint8_t kRv2cTremor = 15;
constexpr uint8_t kRv2cCaveIn = 25;

// Order is priority: the walk in pick_attack_spell takes the first entry that probes as castable,
// so moving an entry changes which spell is preferred.
constexpr std::array<uint8_t, 7> kRv2cCastleList{kSpellCrater,     kSpellVolcano,      kSpellLightning, kSpellMeteor,
                                                 kSpellEarthquake, kSpellGravityWell, kSpellFireball};
constexpr std::array<uint8_t, 8> kRv2cWizardList{kSpellCrater,      kSpellVolcano,   kSpellMeteor,     kSpellLightning,
                                                 kSpellGravityWell, kSpellWhirlwind, kSpellSummonArmy, kSpellFireball};

bool rv2c_in(std::initializer_list<uint8_t> set, uint8_t spell) {
  return std::find(set.begin(), set.end(), spell) != set.end();
}

// A token slot that may be read: nonzero and inside the pool.
bool rv2c_token_ok(const World& w, uint16_t t) { return rv2::valid_slot(w, t); }

// min(rate, 0) - price, wrapping at 32 bits.
int32_t rv2c_booked(int32_t rate, int64_t price) {
  // A positive rate is dropped before the price comes off, while a negative one accumulates: rate
  // 50 with price 300 gives -300, rate -100 gives -400. The unsigned arithmetic keeps the wrap
  // defined.
  return static_cast<int32_t>(static_cast<uint32_t>(std::min(rate, 0)) - static_cast<uint32_t>(price));
}

// The f26 value of a token's first step. The floor of 1 makes a token with f28 of 0 still run one
// step, and comparing f26 with this value is how the code below recognises the start step.
int32_t rv2c_start_value(const Entity& t) { return std::max<int32_t>(t.f28, 1); }

// A SHIELD level whose mode is 1 books no price up front and skips its last step's price test.
bool rv2c_shield3(const World& w, uint8_t spell, uint16_t t) {
  // The level is capped at 2 before it picks a row, and the table must reach spell 6 before that
  // row is read.
  if (spell != kSpellShield || !rv2c_token_ok(w, t) || !fix_on(Fix::RIVAL_SHIELD3_PREDECREMENT)) return false;
  if (w.g.assets.spells.size() < 7) return false;
  return static_cast<int8_t>(vn2_level_row(w, kSpellShield, std::min<int>(thing(w.g, t).f71, 2)).mode) == 1;
}

// Whether the target is a wizard: a seat's id, or a class 3 entity of model 0 or 1.
bool rv2c_target_is_wizard(const World& w, uint16_t target) {
  // The seat tag is tried first because a target id may name a seat instead of a pool slot.
  if (seat_of_tag(w, target)) return true;
  const Entity* t = find_thing(w.g, target);
  return t != nullptr && t->class64 == kClassWizard && t->model65 < 2;
}

bool rv2c_target_rebound(const World& w, uint16_t target) {
  if (const auto seat = seat_of_tag(w, target)) return seat_record(w, *seat).rebound_on != 0;
  if (const auto other = vn2_rival_of_wizard_entity(w, target)) return w.vn2_rivals[*other].rebound_on != 0;
  return false;
}

// Levels from the reached one down: whether one probes as the spell.
bool rv2c_level_loop_hits(World& w, size_t r, uint8_t spell) {
  // Each probe leaves its level on the token, so after a hit the token stands at the level that
  // hit, unless it is running and the level was parked. The signed counter lets the loop end below
  // level 0.
  for (int level = w.vn2_rivals[r].book.level_reached[spell]; level >= 0; --level)
    if (try_spell_level(w, r, static_cast<uint8_t>(level), spell) == spell) return true;
  return false;
}

void rv2c_clear_wizard_bits(World& w, uint16_t e, uint32_t bits) {
  if (rv2::valid_slot(w, e)) thing(w.g, e).flags &= ~bits;
}

// f44 holds the parked level plus one, so 0 means nothing is parked and 3 restores level 2. Call
// it once f26 has reached 0, since a token that still runs would park the level again.
void rv2c_unpark(World& w, uint16_t t, uint16_t owner) {
  Entity& token = thing(w.g, t);
  if (token.f44 == 0) return;
  const int32_t old = token.f44;
  token.f44 = 0;
  set_vn2_token_level(w, t, old - 1, owner);
}

bool rv2c_running(const World& w, uint16_t t) { return rv2c_token_ok(w, t) && thing(w.g, t).f26 > 0; }

// The INVISIBLE level mode that decides which casts keep the wizard hidden.
int32_t rv2c_invisible_mode(const World& w, const RivalVn2& r) {
  // Gives 0 when the token is idle, its level is above 2, the table lacks the spell, or the mode
  // is negative. Callers can therefore treat 0 as no protection for the cloak.
  const uint16_t t = r.book.tokens[kSpellInvisible];
  if (!rv2c_running(w, t) || thing(w.g, t).f71 > 2 || w.g.assets.spells.size() < 12) return 0;
  return std::max<int32_t>(static_cast<int8_t>(vn2_level_row(w, kSpellInvisible, thing(w.g, t).f71).mode), 0);
}

// With a standing castle the request starts the CASTLE token for a growth step, and the purse must
// cover both the ladder price of the castle's tier and the token's own price. Without one it
// spawns a castle at the stored site, which takes a purse of 1000. Both paths test everything
// before they change the rival or its token, so a refusal leaves those as they were.
bool rv2c_castle_request(World& w, size_t ri, uint16_t e) {
  RivalVn2& r = w.vn2_rivals[ri];
  if (const auto c = vn2_rival_castle(w, r.wizard)) {
    const auto tier = static_cast<size_t>(std::clamp<int32_t>(thing(w.g, *c).f26, 0, 7));
    if (r.purse < kCastlePriceLadder[tier]) return false;
    if (!castle_can_grow(w, *c)) return false;
    const uint16_t t = r.book.tokens[kSpellCastle];
    if (!rv2c_token_ok(w, t)) return false;
    Entity& token = thing(w.g, t);
    if (token.f26 > 0 || int64_t{r.purse} < int64_t{token.max_life}) return false;
    token.f26 = static_cast<int16_t>(rv2c_start_value(token));
    r.cooldown[kSpellCastle] = 40;
    return true;
  }
  if (r.purse < 1000) return false;
  // With the fix off, a site of (0, 0) means that no site has been picked yet.
  if (!fix_on(Fix::VN2_RIVAL_CASTLE_ANY_SITE) && r.castle_site_x == 0 && r.castle_site_y == 0) return false;
  const auto c = spawn_castle(w, r.castle_site_x, r.castle_site_y);
  if (!c) return false;
  thing(w.g, *c).id24 = e;
  request_sound_at_thing(w, 30, *c);
  if (!fix_on(Fix::VN2_FREE_CASTLE_UNRESEARCHED)) {
    const uint16_t t = w.vn2_rivals[ri].book.tokens[kSpellCastle];
    register_ladder_price(w, e, 1, rv2c_token_ok(w, t) ? thing(w.g, t).f71 : 0);
  }
  w.item_changed = 1;
  return true;
}

// Tells whether a token that is still counting down may be started afresh. FIREBALL allows it at
// levels 0 and 1, LIGHTNING at level 0, and spells outside the list must run out first.
bool rv2c_may_request_while_running(uint8_t spell, uint8_t level) {
  switch (spell) {
    case kSpellFireball: return level <= 1;
    case kSpellLightning: return level == 0;
    case kSpellPossess: case kSpellCastle: case kSpellSpeedUp: case kSpellHeal: case kRv2cCaveIn: return true;
    default: return false;
  }
}

// Spells in this list never count as paid in the upkeep, so their running steps do not hold back a
// positive mana_rate.
bool rv2c_skips_price_test(uint8_t spell) {
  if (!fix_on(Fix::RIVAL_REGEN_PIN_LIST)) return false;
  return rv2c_in({kSpellEarthquake, kSpellVolcano, kSpellWhirlwind, kSpellFoolsMana, 23, kRv2cCaveIn}, spell);
}

// One running token of the upkeep (spells other than CASTLE, SPEED UP and HEAL). True when the
// step counted as paid.
bool rv2c_upkeep_token(World& w, size_t ri, uint16_t e, uint8_t s, uint16_t t, bool seat0) {
  const bool wizard_ok = rv2::valid_slot(w, e);
  // With the deferral on, the rebound bit is cleared here on a later pass that finds the token
  // idle, so it outlasts the step that brought f26 to 0.
  if (s == kSpellRebound && thing(w.g, t).f26 <= 0 && fix_on(Fix::RIVAL_REBOUND_CLEAR_DEFER) &&
      fix_on(Fix::RIVAL_BUFF_BITS))
    rv2c_clear_wizard_bits(w, e, kEntRebound);
  if (thing(w.g, t).f26 <= 0) return false;
  bool paid = false;
  {
    const Entity& token = thing(w.g, t);
    const bool shield_last = s == kSpellShield && token.f26 < 2 && rv2c_shield3(w, s, t);
    // The start step is left out because the request deals with the price there. Later steps count
    // as paid if the token is still affordable.
    if (int32_t{token.f26} != int32_t{token.f28} && !rv2c_skips_price_test(s) && !shield_last)
      paid = !fix_on(Fix::RIVAL_PIN_AFFORD) || rival_can_afford_token(w, ri, t);
  }
  rival_buff_bits_step(w, ri, s, t);
  const bool own_slot = fix_on(Fix::RIVAL_FIRE_AT_OWN_TOKEN_SLOT) && seat0 && fix_on(Fix::MANIFESTATION_ORDER);
  // Launches on the first upkeep step after the request, using the heading and the pitch the
  // wizard has now. A request that could not pay set f26 to 1, so a token with a longer run does
  // not match its start value and does not fire.
  if (fix_on(Fix::RIVAL_FIRE_AT_TOKEN_SLOT) && fix_on(Fix::RIVAL_BUFF_ORDER) && !own_slot) {
    const Entity& token = thing(w.g, t);
    if (int32_t{token.f26} == rv2c_start_value(token) && rival_can_afford_token(w, ri, t) && wizard_ok)
      rival_launch_vn2_spell(w, ri, e, s, thing(w.g, e).f30, thing(w.g, e).f32);
  }
  // The start step raises the cloak bit. If a later step finds the bit gone, for instance because
  // another cast cleared it, f26 becomes 1 and the decrement below ends the spell in this same
  // tick.
  if (s == kSpellInvisible && rival_can_afford_token(w, ri, t)) {
    Entity& token = thing(w.g, t);
    if (int32_t{token.f26} == rv2c_start_value(token)) {
      if (fix_on(Fix::RIVAL_INVIS_CLOAK_EDGE) && wizard_ok) thing(w.g, e).flags |= kEntInvisible;
      if (fix_on(Fix::VN2_INVIS_CLEARS_GRACE)) w.vn2_rivals[ri].grace = 0;
    } else if (fix_on(Fix::RIVAL_INVIS_CLOAK_EDGE) && wizard_ok && (thing(w.g, e).flags & kEntInvisible) == 0) {
      token.f26 = 1;
    }
  }
  Entity& token = thing(w.g, t);
  token.f26 = static_cast<int16_t>(token.f26 - 1);
  // Past this point the token has just run out, so the end effects happen once per run. The parked
  // level is applied last, when the token is idle and can take it.
  if (token.f26 != 0) return paid;
  switch (s) {
    case kSpellRebound:
      if (!fix_on(Fix::RIVAL_REBOUND_CLEAR_DEFER) && fix_on(Fix::RIVAL_BUFF_BITS)) rv2c_clear_wizard_bits(w, e, kEntRebound);
      break;
    case kSpellShield:
      if (fix_on(Fix::RIVAL_BUFF_BITS)) rv2c_clear_wizard_bits(w, e, kEntShield | kEntVn2Shield);
      w.vn2_rivals[ri].shield_state = 0;
      break;
    case kSpellMorph: rival_end_morph(w, t, e); break;
    case kSpellInvisible:
      if (fix_on(Fix::RIVAL_METAMORPH_CLOAK)) rv2c_clear_wizard_bits(w, e, kEntInvisible);
      break;
    default: break;
  }
  rv2c_unpark(w, t, e);
  return paid;
}

}  // namespace

// ---- Spell choice ----

int32_t rival_aim_tolerance(uint16_t trait_aim) { return ((255 - int32_t{trait_aim}) / 4 * 256 + 5120) / 45; }

bool rival_faces_aim(const World& world, size_t r) {
  const RivalVn2& rival = world.vn2_rivals.at(r);
  const Entity* e = find_thing(world.g, rival.wizard);
  if (e == nullptr) return false;
  // The folded difference handles the wrap at 2048: headings 2040 and 8 are 16 apart.
  return int32_t{rv2::fold(e->f30, e->f34)} < rival_aim_tolerance(rival.trait_aim);
}

bool rival_can_cast_now(World& world, size_t ri, uint8_t s) {
  World& w = world;
  const RivalVn2& r = w.vn2_rivals.at(ri);
  if (s >= kVn2Spells) return false;
  const uint16_t t = r.book.tokens[s];
  if (!rv2c_token_ok(w, t)) return false;
  const Entity& token = thing(w.g, t);
  const int64_t price = token.max_life;
  // max_purse is held against the castle cost in f136, and the current purse against the price.
  // CASTLE skips the purse test here because its own case below makes it.
  if (r.max_purse < token.f136) return false;
  if (s != kSpellCastle && r.purse < price) return false;
  const bool no_wait = r.cooldown[s] == 0;
  if (s > kSpellFoolsMana) return no_wait;
  const bool idle = token.f26 <= 0;
  switch (s) {
    case kSpellFireball: case kSpellLightning: case kSpellStealMana: case kSpellDuel: case kSpellFoolsMana:
      return no_wait && rival_faces_aim(w, ri);
    case kSpellPossess: case kSpellMeteor: case kSpellCrater: case kSpellVolcano: case kSpellSummonArmy:
    case kSpellWhirlwind:
      return no_wait && idle && rival_faces_aim(w, ri);
    case kSpellMorph: case kSpellShield: case kSpellRebound: case kSpellInvisible:
      return no_wait && idle;
    case kSpellSpeedUp:
      return true;
    case kSpellCastle: {
      // Growing a castle needs an idle token, room to grow and a faced aim. A first castle needs
      // just the wait and the price.
      if (const auto c = find_wizard_castle(w, r.wizard))
        return idle && no_wait && castle_can_grow(w, *c) && r.purse >= price && rival_faces_aim(w, ri);
      return no_wait && r.purse >= price;
    }
    default:  // HEAL, TELEPORT, BEYOND SIGHT, TREMOR, EARTHQUAKE, GRAVITY WELL
      return no_wait;
  }
}

int32_t try_spell_level(World& world, size_t ri, uint8_t level, uint8_t s) {
  World& w = world;
  const SpellRecord* record = vn2_spell_record(w, s);
  const uint16_t t = s < kVn2Spells ? w.vn2_rivals.at(ri).book.tokens[s] : 0;
  if (record == nullptr || level >= vn2_level_count(*record) || !rv2c_token_ok(w, t)) return 0;
  // The level goes on first so that the readiness test sees that level's price. A running token
  // parks the level instead, which is why the level's own row is tested again below.
  set_vn2_token_level(w, t, level, w.vn2_rivals[ri].wizard);
  if (!rival_can_cast_now(w, ri, s)) return 0;
  const SpellLevelRow row = vn2_level_row(w, s, level);
  const RivalVn2& r = w.vn2_rivals[ri];
  if (r.max_purse < row.castle_value || r.purse < row.price) return -1;
  return s;
}

// The first level that probes decides the outcome: if the request then refuses, lower levels are
// not tried.
bool rival_cast_best_level(World& world, size_t r, uint16_t e, uint8_t spell) {
  for (int level = world.vn2_rivals.at(r).book.level_reached[spell]; level >= 0; --level)
    if (try_spell_level(world, r, static_cast<uint8_t>(level), spell) == spell)
      return rival_buy_castle_or_spell(world, r, e, spell);
  return false;
}

std::optional<uint8_t> pick_attack_spell(World& world, size_t ri, bool castle_list) {
  World& w = world;
  {
    RivalVn2& r = w.vn2_rivals.at(ri);
    // The latch closes below a quarter of max_purse and opens again only at a higher mark, so a
    // rival near the limit does not flicker between attacking and saving. With max_purse 20000 it
    // closes below 5000 and opens at 11000. With 8000 the sum of 2000 and 6000 is not below the
    // maximum, so half, 4000, is used.
    const int32_t quarter = r.max_purse / 4;
    if (r.purse < quarter) {
      r.poverty_latch = 1;
      return std::nullopt;
    }
    if (r.poverty_latch != 0) {
      const int32_t q = static_cast<int32_t>(static_cast<uint32_t>(quarter) + 6000u);
      const int32_t need = q < r.max_purse ? q : r.max_purse / 2;
      if (static_cast<uint32_t>(r.purse) < static_cast<uint32_t>(need)) return std::nullopt;
      r.poverty_latch = 0;
    }
  }
  // Against a rebounding target LIGHTNING is tried before the list. The draw is 0 to 254, so a
  // trait_aim of 128 passes on 0 to 127 and 255 always passes. The shared random word advances
  // only when the target has rebound, so moving this test would shift the draws that follow.
  if (!castle_list && rv2c_target_rebound(w, w.vn2_rivals[ri].target)) {
    const uint32_t draw = rv2::draw(w) % 255;
    if (w.vn2_rivals[ri].trait_aim > draw && rv2c_level_loop_hits(w, ri, kSpellLightning)) return kSpellLightning;
  }
  const bool wizard_target = rv2c_target_is_wizard(w, w.vn2_rivals[ri].target);
  const auto walk = [&](auto const& list) -> std::optional<uint8_t> {
    for (const uint8_t s : list) {
      if (s == kSpellSummonArmy && !wizard_target) continue;
      if (vn2_spell_record(w, s) == nullptr) continue;
      if (rv2c_level_loop_hits(w, ri, s)) return s;
    }
    return std::nullopt;
  };
  return castle_list ? walk(kRv2cCastleList) : walk(kRv2cWizardList);
}

// Compares max_purse, not the current purse, so it answers whether the rival could ever hold the
// price. With the fix off or no usable token, the ladder price of the castle's tier applies, tier
// 0 when there is no castle.
bool rival_can_afford_castle(const World& world, size_t ri) {
  const World& w = world;
  const RivalVn2& r = w.vn2_rivals.at(ri);
  const uint16_t t = r.book.tokens[kSpellCastle];
  if (fix_on(Fix::RIVAL_CASTLE_TOKEN_PRICE) && rv2c_token_ok(w, t))
    return static_cast<uint32_t>(r.max_purse) >= thing(w.g, t).max_life;
  const auto c = vn2_rival_castle(w, r.wizard);
  const auto tier = static_cast<size_t>(c ? std::clamp<int32_t>(thing(w.g, *c).f26, 0, 7) : 0);
  return r.max_purse >= kCastlePriceLadder[tier];
}

uint16_t rival_aim_pitch(const World& world, uint16_t e) {
  const World& w = world;
  const Entity& me = thing(w.g, e);
  uint16_t tx = 0, ty = 0;
  int16_t tz = 0;
  if (const auto seat = seat_of_tag(w, me.f146)) {
    const SeatPoint p = rv2::seat_place(w, *seat);
    tx = p.x;
    ty = p.y;
    tz = p.z;
  } else {
    // An f146 beyond the pool is clamped to the last slot, so the read stays in bounds.
    const Entity& t = thing(w.g, std::min<size_t>(me.f146, w.g.ent.size() - 1));
    tx = t.x;
    ty = t.y;
    tz = t.z;
  }
  const int32_t dx = rv2::diff16(me.x, tx), dy = rv2::diff16(me.y, ty);
  // Each square can reach 2^30, so the sum can reach 2^31, which fits unsigned but not signed 32
  // bits.
  const auto dist = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy)));
  return atan2_2048(static_cast<int16_t>(int32_t{me.z} - tz), static_cast<int16_t>(-dist));
}

// ---- Cast requests and upkeep ----

bool rival_can_afford_token(const World& world, size_t ri, uint16_t t) {
  // The token id must already be a usable slot. The castle's mana in f140 is checked on every
  // step, but the purse only on the start step, so a spell under way is not stopped by an emptied
  // purse.
  const World& w = world;
  const RivalVn2& r = w.vn2_rivals.at(ri);
  if (rv2::valid_slot(w, r.wizard) && thing(w.g, r.wizard).act_life < 0) return false;
  const Entity& token = thing(w.g, t);
  if (token.f136 > 0) {
    const auto c = vn2_rival_castle(w, r.wizard);
    if (!c || thing(w.g, *c).f140 < token.f136) return false;
  }
  if (int32_t{token.f26} == rv2c_start_value(token)) return int64_t{r.purse} >= int64_t{token.max_life};
  return true;
}

bool rival_buy_castle_or_spell(World& world, size_t ri, uint16_t e, uint8_t s) {
  World& w = world;
  if (s >= kVn2Spells || s == kRv2cTremor) return false;
  if (!rival_can_cast_now(w, ri, s)) return false;
  {
    Entity& wz = thing(w.g, e);
    const uint16_t gap = rv2::fold(wz.f30, wz.f34);
    RivalVn2& r = w.vn2_rivals[ri];
    if (rv2c_in({kSpellMorph, kSpellMeteor, kSpellStealMana, kSpellDuel, kSpellVolcano, kSpellSummonArmy,
                 kSpellWhirlwind},
                s)) {
      // Turning must have brought the wizard within 226 units, about 40 degrees, of its wanted
      // heading; the group below needs 169, about 30 degrees. The pitch is stored in f32 for the
      // launch to read.
      if (gap > 226) return false;
      wz.f32 = rival_aim_pitch(w, e);
    } else if (rv2c_in({kSpellFireball, kSpellPossess, kSpellLightning, kSpellFoolsMana}, s)) {
      if (r.burst < 0 || gap > 169) return false;
      wz.f32 = rival_aim_pitch(w, e);
      ++r.burst;
      // From 0, the eighth request turns the counter negative, and negative values refuse this
      // group. A trait_pace of 255 gives -1 and 0 gives -32, so slower rivals start further below
      // zero.
      if (r.burst > 7) r.burst = static_cast<int16_t>((int32_t{r.trait_pace} - 255) / 8 - 1);
    }
  }
  if (s == kSpellCastle) return rv2c_castle_request(w, ri, e);

  RivalVn2& r = w.vn2_rivals[ri];
  const uint16_t t = r.book.tokens[s];
  if (thing(w.g, t).f26 > 0 && !rv2c_may_request_while_running(s, thing(w.g, t).f71)) return false;
  r.cooldown[s] = kRivalCooldownTable[s];
  const int64_t price = thing(w.g, t).max_life;
  const bool paid = rival_can_afford_token(w, ri, t);
  // The upkeep loop skips tokens in slots before the wizard's, and this is the same split seen
  // from the request. A deferred request books nothing and launches nothing here, yet it still
  // starts the token and reports success.
  const bool late = e >= t;
  const bool deferred = late || !paid;
  if (!deferred && s != kSpellSpeedUp && s != kSpellHeal) {
    if (rv2c_shield3(w, s, t)) {
      // This shield level does not book its price, but a positive rate is still zeroed when the
      // token runs longer than one step.
      if (thing(w.g, t).f28 > 1 && r.mana_rate > 0) r.mana_rate = 0;
    } else {
      r.mana_rate = rv2c_booked(r.mana_rate, price);
    }
  }
  Entity& token = thing(w.g, t);
  token.f26 = static_cast<int16_t>(rv2c_start_value(token));
  if (fix_on(Fix::RIVAL_METAMORPH_CLOAK)) {
    const int32_t m = rv2c_invisible_mode(w, r);
    // Runs after the token has started, so a fresh INVISIBLE cast already counts as running. With
    // the cloak fix on, a mode below 2 loses the cloak on any cast, mode 2 keeps it for POSSESS
    // alone, and a higher mode keeps it throughout.
    if (m < 2 || (m == 2 && s != kSpellPossess) || !fix_on(Fix::RIVAL_INVIS_CLOAK_EDGE))
      thing(w.g, e).flags &= ~kEntInvisible;
  }
  if (s != kSpellSpeedUp) {
    // An unpaid token gets a single step, so it runs out at the next countdown. With the buff
    // order fix off, the request takes that first countdown itself on the next line.
    if (s != kSpellHeal && e < t && !paid) token.f26 = 1;
    if (!fix_on(Fix::RIVAL_BUFF_ORDER) && e < t && s != kSpellHeal) token.f26 = static_cast<int16_t>(token.f26 - 1);
    if (s == kSpellShield) r.shield_state = 1;
  }
  if (deferred) return true;
  // The exact opposite of the fix test in the upkeep, so one cast is not launched from both
  // places.
  if (!fix_on(Fix::RIVAL_FIRE_AT_TOKEN_SLOT) || !fix_on(Fix::RIVAL_BUFF_ORDER))
    rival_launch_vn2_spell(w, ri, e, s, thing(w.g, e).f30, thing(w.g, e).f32);
  return true;
}

void rival_cast_and_buff_vn2(World& world, size_t ri) {
  World& w = world;
  RUV_ASSERT(!w.vn2_seat_vaskels.empty());
  const std::array<uint16_t, 26> tokens = w.vn2_rivals.at(ri).book.tokens;
  const uint16_t e = w.vn2_rivals[ri].wizard;
  const bool seat0 = w.vn2_seat_vaskels[0] != 0;
  // When this holds, the CASTLE and SPEED UP tokens are not ticked from this loop.
  const bool walk_owns = seat0 && fix_on(Fix::MANIFESTATION_ORDER);
  bool any_paid = false;
  const auto is_token = [&](uint16_t t, uint8_t model) {
    return rv2c_token_ok(w, t) && thing(w.g, t).class64 == kClassVn2Token && thing(w.g, t).model65 == model;
  };
  for (uint8_t s = 0; s < kVn2Spells; ++s) {
    const uint16_t t = tokens[s];
    if (s == kSpellCastle) {
      if (is_token(t, kSpellCastle) && !walk_owns) tick_vn2_rival_token(w, t, ri);
      continue;
    }
    if (s == kSpellSpeedUp) {
      if (is_token(t, kSpellSpeedUp) && !walk_owns && fix_on(Fix::RIVAL_SPEED_STANDIN)) tick_vn2_rival_speed(w, t, ri);
      continue;
    }
    // HEAL has no upkeep here, and tokens in slots before the wizard's are passed over.
    if (s == kSpellHeal || !rv2c_token_ok(w, t) || t < e) continue;
    if (rv2c_upkeep_token(w, ri, e, s, t, seat0)) any_paid = true;
  }
  RivalVn2& r = w.vn2_rivals[ri];
  // One paid step is enough to cancel a positive rate for the tick, while a negative rate from a
  // booked price is kept.
  if (any_paid && r.mana_rate > 0) r.mana_rate = 0;
  // These states are read after the countdown, so a token that ended in this pass already shows as
  // off.
  r.shield_on = rv2c_running(w, tokens[kSpellShield]) ? 1 : 0;
  r.invisible_on = rv2c_running(w, tokens[kSpellInvisible]) ? 1 : 0;
  r.rebound_on = rv2c_running(w, tokens[kSpellRebound]) ? 1 : 0;
  // With the fix off the cloak bit simply mirrors the token each tick, and only while the wizard
  // is in its alive state.
  if (!fix_on(Fix::RIVAL_METAMORPH_CLOAK) && rv2::valid_slot(w, e) && thing(w.g, e).f70 == 1) {
    Entity& wz = thing(w.g, e);
    wz.flags = r.invisible_on != 0 ? (wz.flags | kEntInvisible) : (wz.flags & ~kEntInvisible);
  }
}

}  // namespace ruv::sim
