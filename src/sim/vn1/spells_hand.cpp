// The first game's hand casting: a held fire button arms the seat's spell token or launches the
// spell at once.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn1/spells.hpp"

namespace ruv::sim {
namespace {

// Played by cast_vn1_hand when it refuses a cast for want of mana or castle, or because the castle
// token is still counting.
constexpr uint8_t kHandRefusedSound = 29;
constexpr uint32_t kHandNoCastleNeed = 0x40000;  // token flag bit 18

// The seat's token of the spell when it names a slot of the pool; 0 otherwise.
uint16_t hand_token(const World& w, uint8_t seat, uint8_t spell) {
  RUV_ASSERT(seat < w.player.size() && spell < 24);
  const uint16_t t = w.player[seat].ring_tokens[spell];
  return t < w.g.ent.size() ? t : 0;
}

// Spells 2, 12 and 21 launch from cast_vn1_hand itself. Spell 5 joins the token path only while
// its fix is on, and otherwise ends in the last branch beside 12.
bool spell_launched_by_token(uint8_t spell) {
  switch (spell) {
    case 2: case 12: case 21: return false;
    case 5: return fix_on(Fix::VN1_BEYOND_SIGHT_TOKEN);
    default: return true;
  }
}

// The hand that cast a token, for the seat's shots to launch from its side.
void remember_cast_hand(World& w, uint8_t seat, uint16_t token, uint8_t hand) {
  // Stored as (hand + 1) * 256, so hand 0 gives 256 and hand 1 gives 512; a recorded hand is never
  // 0.
  set_seat_cast_hand(w, seat, (int32_t{hand} + 1) * 256);
  w.token_hand_map[token] = hand;
}

}  // namespace

// Reads the price from f136 of ring token 16, which reprice_owner_castle_spell sets from the
// castle's level. A missing, hidden or foreign token, or a price of 0 or less, costs 1000.
int32_t castle_cast_cost(const World& world, uint8_t seat) {
  const uint16_t t = hand_token(world, seat, 16);
  if (t == 0) return 1000;
  const Entity& e = world.g.ent[t];
  if (e.class64 != kClassVn1Spell || (e.flags & kEntHidden) != 0 || e.f136 <= 0) return 1000;
  return e.f136;
}

void cast_vn1_hand(World& world, uint8_t seat, uint8_t spell, uint8_t hand, bool edge, int32_t pre_mana,
                   const CastPose& pose) {
  World& w = world;
  // Must come before hand_token, which asserts a spell below 24.
  if (spell > 23) return;
  const uint16_t token = hand_token(w, seat, spell);
  const SpellRowVn1& row = vn1_spell_row(w.game, spell);
  const bool free_spells = w.grant_mode != 0;

  if (spell_launched_by_token(spell)) {
    // Spells 15 and 23 repeat while the button is held; the others on this path need a fresh
    // press.
    if (!edge && spell != 23 && spell != 15) return;
    if (token == 0) return;
    Entity& t = thing(w.g, token);
    int32_t price = row.cost;
    if (spell == 16) {
      price = castle_cast_cost(w, seat);
      if (castle_pin_trace())
        std::fprintf(stderr, "[pin] t=%" PRIu64 " cast cmd 16: m=%u f26=%d pre_mana=%d cost=%d\n", trace_tick(),
                     unsigned{token}, int{t.f26}, pre_mana, price);
      if (t.f26 != 0) {
        request_seat_sound(w, seat, kHandRefusedSound);
        return;
      }
    }
    // Compared as unsigned, while the two paths below compare signed.
    if (!free_spells && static_cast<uint32_t>(pre_mana) < static_cast<uint32_t>(price)) return;
    // Loading f26 is what arms the token; nothing is launched or debited here.
    t.f26 = static_cast<int16_t>(row.recharge);
    remember_cast_hand(w, seat, token, hand);
    break_seat_cloak(w, seat, spell);
    return;
  }

  if (spell == 2 || spell == 21) {
    if (token == 0) return;
    Entity& t = thing(w.g, token);
    // Taken before f26 is reloaded, because it tells a fresh cast from one whose token is still
    // counting.
    const int16_t before = t.f26;
    if (!fix_on(Fix::VN1_ACCEL_CAST_VETO_RETIRE)) {
      RUV_ASSERT(seat < w.accel_veto.size());
      const ByteFlagPair& veto = w.accel_veto[seat];
      if ((spell == 21 ? veto.first : veto.second) != 0) return;
    }
    if (!free_spells && pre_mana < row.cost) {
      // Silent while the token still counts, so a held button does not repeat the sound.
      if (before <= 0) request_seat_sound(w, seat, kHandRefusedSound);
      return;
    }
    t.f26 = static_cast<int16_t>(row.recharge);
    w.player[seat].speed_on = 1;
    // Holding the button reloads f26 and speed_on on each accepted call, but the launch happens
    // only when the count had run down to 0 or below.
    if (before <= 0) {
      break_seat_cloak(w, seat, spell);
      cast_vn1_spell(w, seat, spell, token, pose, hand);
    } else if (fix_on(Fix::VN1_CLOAK_BREAK_FIZZLE)) {
      break_seat_cloak(w, seat, spell);
    }
    return;
  }

  // Invisible, and Beyond Sight when it is not launched by its token.
  if (!edge || token == 0) return;
  Entity& t = thing(w.g, token);
  if (!free_spells) {
    if ((t.flags & kHandNoCastleNeed) == 0 && row.castle_need != 0) {
      const SeatSlot castle = seat_castle_thing(w, seat);
      // A negative store counts as 0. With no castle at all the cast is refused too.
      const int32_t held = castle.ok ? std::max<int32_t>(thing(w.g, castle.slot).f140, 0) : 0;
      if (!castle.ok || held < row.castle_need) {
        request_seat_sound(w, seat, kHandRefusedSound);
        return;
      }
    }
    if (pre_mana < row.cost) {
      request_seat_sound(w, seat, kHandRefusedSound);
      return;
    }
  }
  // Stands outside the free_spells test, so the debit is queued in both cases. It is the only path
  // here that queues one.
  queue_seat_mana_debit(w, seat, static_cast<uint32_t>(row.cost));
  t.f26 = static_cast<int16_t>(row.recharge);
  break_seat_cloak(w, seat, spell);
  cast_vn1_spell(w, seat, spell, token, pose, hand);
}

}  // namespace ruv::sim
