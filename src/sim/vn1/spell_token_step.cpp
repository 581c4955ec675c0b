// The seat's first-game spell tokens in the walk: casting on the recharge tick, the per-tick
// gate, the countdown and the lasting effects.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "sim/engine/fixes.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/spells.hpp"

namespace ruv::sim {

namespace {

// Token flag that lets seat_can_cast_vn1 skip the castle requirement.
constexpr uint32_t kRegrant = 0x40000;
// Bit n stands for spell n. The effects of these spells are carried out by the token steps here,
// so the shared path does not call cast_vn1_spell for them.
constexpr uint32_t kSelfSpells = 0x215036;  // 1, 2, 4, 5, 12, 14, 16, 21
constexpr uint8_t kRefused = 29;

// The seat's pose row as a token launches from it: aim words from the vaskel in the first game.
CastPose launch_pose(const World& w, uint8_t seat) {
  RUV_ASSERT(seat < w.vn1_cast_pose.size());
  CastPose pose = w.vn1_cast_pose[seat];
  if (!is_vn2(w.game) && fix_on(Fix::VN1_CAST_AIM_ON_RECORD)) {
    // Only the two angles are replaced; the rest of the pose row is kept, and a seat without a
    // vaskel keeps its stored angles too.
    if (const auto v = seat_vaskel_thing(w, seat)) {
      pose.angle_a = thing(w.g, *v).f30;
      pose.angle_b = thing(w.g, *v).f32;
    }
  }
  return pose;
}

void charge(World& w, uint8_t seat, int32_t cost) { queue_seat_mana_debit(w, seat, static_cast<uint32_t>(cost)); }

// Create Castle: the ball goes out on timer 101; this step never counts the token down.
void castle_token_step(World& w, uint8_t seat, uint16_t token) {
  const uint16_t recharge = vn1_spell_row(w.game, 16).recharge;
  if (thing(w.g, token).f26 != 0 && castle_pin_trace())
    std::fprintf(stderr, "[pin] t=%" PRIu64 " manif %u tick: f26=%d count=%u gate=%d\n", trace_tick(),
                 unsigned{token}, int{thing(w.g, token).f26}, unsigned{recharge},
                 vn1_spell_castable(w, seat, 16) ? 1 : 0);
  if (thing(w.g, token).f26 <= 0) return;
  // Checked at any running timer value, not just at 101, so losing the ability to cast cancels a
  // waiting ball. Grant mode skips this test.
  if (w.grant_mode == 0 && (seat_state(w, seat) != 0 || seat_mana_mirrored(w, seat) < 0)) {
    request_seat_sound(w, seat, kRefused);
    thing(w.g, token).f26 = 0;
    return;
  }
  if (thing(w.g, token).f26 != 101) return;
  if (!vn1_spell_castable(w, seat, 16)) {
    request_seat_sound(w, seat, kRefused);
    thing(w.g, token).f26 = 0;
    return;
  }
  // The price is 1000 unless the seat's ring token is a visible spell token with a positive price
  // of its own.
  int32_t cost = 1000;
  if (const Entity* t = seat_ring_token(w, seat, 16);
      t != nullptr && t->class64 == kClassVn1Spell && (t->flags & kEntHidden) == 0 && t->f136 > 0)
    cost = t->f136;
  // Saved before the charge, so that a ball that could not be made can be paid back. The timer
  // then stays at 101, which brings the step here again next tick.
  const int32_t income_before = seat_record(w, seat).income;
  charge(w, seat, cost);
  if (cast_castle_ball(w, seat, launch_pose(w, seat), cast_hand_of(w, seat, static_cast<int16_t>(token)), 0, 0)) {
    request_seat_sound(w, seat, 15);
    // Leaving 101 is what prevents a second ball; at 100 this step no longer launches anything.
    thing(w.g, token).f26 = 100;
  } else if (fix_on(Fix::VN1_CASTLE_TOKEN_DRY_POOL_RETRY)) {
    // Tried again next tick: the seat pays once, not on every try.
    seat_record(w, seat).income = income_before;
  } else {
    thing(w.g, token).f26 = 100;
  }
}

// The speed request (and, unless switched off, the pose row's speed) of a speed spell.
void request_speed(World& w, uint8_t seat, int32_t speed) {
  RUV_ASSERT(seat < w.speed_request.size());
  // Backward speeds are negative and stored in 16 bits, so -240 goes in as 65296.
  w.speed_request[seat] = OptPair16{1, static_cast<uint16_t>(speed), 0};
  if (fix_on(Fix::VN1_SPEED_TOKEN_CAST_POSE)) w.vn1_cast_pose[seat].word = static_cast<uint16_t>(speed);
}

}  // namespace

bool seat_can_cast_vn1(const World& world, uint8_t seat, uint8_t spell) {
  RUV_ASSERT(spell < 24);
  // The order matters: grant mode allows everything, then a seat state other than 0 or negative
  // mana refuses, and only after that can the regrant flag or a zero need make the castle
  // unnecessary.
  if (world.grant_mode != 0) return true;
  if (seat_state(world, seat) != 0) return false;
  if (seat_mana_mirrored(world, seat) < 0) return false;
  if (const Entity* t = seat_ring_token(world, seat, spell); t != nullptr && (t->flags & kRegrant) != 0) return true;
  const int32_t need = vn1_spell_row(world.game, spell).castle_need;
  if (need == 0) return true;
  const SeatSlot castle = seat_castle_thing(world, seat);
  if (!castle.ok) return false;
  // The castle's store must reach the spell's need; a negative store counts as 0.
  return std::max(thing(world.g, castle.slot).f140, int32_t{0}) >= need;
}

void tick_heal_token(World& world, uint8_t seat, uint16_t token) {
  if (thing(world.g, token).f26 <= 0) return;
  const int32_t price = thing(world.g, token).f136 > 0 ? thing(world.g, token).f136 : 1000;
  const int32_t life = seat_life_mirrored(world, seat);
  if (vn1_spell_castable(world, seat, 1) && life < 10000 &&
      (world.grant_mode != 0 || seat_mana_mirrored(world, seat) >= 0)) {
    if (thing(world.g, token).f26 == 21) request_seat_sound(world, seat, 25);
    // Heals 500 per tick up to 10000. A life of 9800 ends at 10000 and still costs the full price.
    set_seat_life(world, seat, std::min(life + 500, 10000));
    charge(world, seat, price);
  } else {
    // Set to 1 rather than 0 because the countdown below still runs and brings it to 0.
    thing(world.g, token).f26 = 1;
  }
  Entity& t = thing(world.g, token);
  // Read before the countdown, so the heal mark already goes off in the tick that takes the timer
  // from 1 to 0.
  seat_record(world, seat).heal_on = t.f26 > 1 ? 1 : 0;
  --t.f26;
}

void cast_from_spell_tokens(World& world, uint8_t seat, uint16_t token, uint8_t spell) {
  RUV_ASSERT(spell < 24);
  if (spell == 1) {
    tick_heal_token(world, seat, token);
    return;
  }
  if (spell == 16) {
    castle_token_step(world, seat, token);
    return;
  }
  const SpellRowVn1& row = vn1_spell_row(world.game, spell);
  // The timer as it was before this tick. Equality with the recharge value marks the casting tick,
  // so later code must compare with this copy and not with the token, which may have changed.
  const int16_t start = thing(world.g, token).f26;
  const int32_t recharge = row.recharge;
  const bool self = ((kSelfSpells >> spell) & 1u) != 0;
  const bool gate = fix_on(Fix::VN1_TOKEN_GATE_PER_TICK);
  const bool speed = spell == 2 || spell == 21;
  const int32_t direction = spell == 21 ? -1 : 1;
  bool charged = false, fizzled = false, applied = false;
  const auto fizzle = [&] {
    request_seat_sound(world, seat, kRefused);
    // A timer of 1 lets the shared countdown reach 0 in this same tick, so the spell's normal
    // clean-up for running out is carried out as well.
    thing(world.g, token).f26 = 1;
    fizzled = true;
  };

  const bool casting =
      start > 0 && (spell == 4 || spell == 14 || (spell == 5 && fix_on(Fix::VN1_BEYOND_SIGHT_TOKEN)) || !self);
  if (casting) {
    if (start == recharge) {
      // The full castable test and the cost apply once, on the casting tick. Later ticks use only
      // the lighter seat_can_cast_vn1 gate.
      if (!vn1_spell_castable(world, seat, spell)) {
        fizzle();
      } else {
        charge(world, seat, row.cost);
        charged = true;
        if (!self) cast_vn1_spell(world, seat, spell, token, launch_pose(world, seat),
                                  cast_hand_of(world, seat, static_cast<int16_t>(token)));
      }
    } else if (gate && !seat_can_cast_vn1(world, seat, spell)) {
      fizzle();
    }
  }
  if (speed && start > 0) {
    if (seat_speed_cancel(world, seat)) {
      // A cancelled speed spell runs out in this tick and asks for the normal speed below.
      thing(world.g, token).f26 = 1;
    } else if (start == recharge) {
      applied = vn1_spell_castable(world, seat, spell);
    } else {
      applied = !gate || !fix_on(Fix::VN1_SPEED_TOKEN_HARD_GATE) || seat_can_cast_vn1(world, seat, spell);
    }
    if (applied && start == recharge) {
      Entity& t = thing(world.g, token);
      // The flag keeps the start sound from being asked for again while it is still set.
      if ((t.flags & kEntAccelerating) == 0) {
        t.flags |= kEntAccelerating;
        request_seat_sound(world, seat, 19);
      }
      charge(world, seat, row.cost);
      charged = true;
    }
    // Cleared on the third tick of the spell: with a recharge of 100 the timer reads 100, 99 and
    // then 98.
    if (applied && start == recharge - 2) thing(world.g, token).flags &= ~kEntAccelerating;
  }
  // Losing invisibility early ends the spell. The first tick, at 251, is left out because the seat
  // is made invisible only further down.
  if (spell == 12 && start > 0 && start != 251 && !seat_invisible_flag(world, seat) &&
      fix_on(Fix::VN1_CLOAK_BREAK_FIZZLE))
    thing(world.g, token).f26 = 1;

  Entity& t = thing(world.g, token);
  if (t.f26 > 0) --t.f26;
  const bool active = t.f26 > 0;
  const bool ran_out = start > 0 && !active;
  SeatRecord& rec = seat_record(world, seat);
  // A running spell holds back the seat's mana gain. A negative income, which is a debt, is kept,
  // and so is the income in the tick that charged or fizzled.
  if (!charged && !fizzled && start > 0 && world.grant_mode == 0 && rec.income > 0 && spell != 6 &&
      (!speed || applied))
    rec.income = 0;

  switch (spell) {
    case 2: case 21: {
      // Asks for 240 on the casting tick and 160 on later ones, negative for spell 21; running out
      // asks for 80 in the same direction.
      if (applied) request_speed(world, seat, direction * (charged ? 240 : 160));
      if (!active) {
        if (rec.accel_dir == static_cast<uint8_t>(direction)) rec.accel_dir = 0;
        if (start > 0) {
          thing(world.g, token).flags &= ~kEntAccelerating;
          rec.accel_dir = 0;
          rec.accel_rate = 0;
          request_speed(world, seat, direction * 80);
        }
      }
      if (applied && (thing(world.g, token).f63 & 3u) == 0 && seat_state(world, seat) == 0) {
        // The pose is packed into one word, with x in the low 16 bits, y in the next 16 and z
        // above them. A trail piece is left every fourth value of the token's f63.
        const uint64_t p = seat_pose(world, seat);
        const std::optional<uint16_t> trail =
            spawn_effect_thing(world, 2, static_cast<uint16_t>(p), static_cast<uint16_t>(p >> 16),
                               static_cast<int16_t>(static_cast<uint16_t>(p >> 32)));
        if (trail) {
          Entity& f = thing(world.g, *trail);
          RUV_ASSERT(seat < world.g.human_tag.size());
          f.id24 = world.g.human_tag[seat];
          f.act_life = static_cast<int32_t>(static_cast<uint32_t>(f.act_life) * 4u);
        }
      }
      break;
    }
    case 4:
      // Only sets the bit while the spell runs; nothing in this step clears it.
      if (active) set_seat_flag_bit14(world, seat, true);
      break;
    case 5:
      rec.beyond_sight_on = active ? 1 : 0;
      break;
    case 10:
      if (ran_out) {
        RUV_ASSERT(seat < world.stop_request.size());
        world.stop_request[seat] = 1;
      }
      break;
    case 12:
      if (!fix_on(Fix::VN1_CLOAK_BREAK_FIZZLE)) {
        set_seat_invisible(world, seat, active);
      } else if (start == 251) {
        // The flag is written only at the start and the end, so a cloak broken in between stays
        // broken and the check above can see it.
        set_seat_invisible(world, seat, true);
      } else if (ran_out) {
        set_seat_invisible(world, seat, false);
      }
      RUV_ASSERT(seat < world.g.player_invisible.size());
      world.g.player_invisible[seat] = seat_invisible_flag(world, seat) ? 1 : world.ghost_option;
      break;
    case 14: {
      uint8_t r = active ? 1 : 0;
      // With the lag on, rebound lasts through the tick in which the timer reaches 0 and goes off
      // at the next step. A fizzle keeps the previous value.
      if (fix_on(Fix::VN1_REBOUND_BIT_LAG)) r = fizzled ? seat_record(world, seat).rebound_on : (start > 0 ? 1 : 0);
      seat_record(world, seat).rebound_on = r;
      if (const SeatSlot v = seat_vaskel_for_rebound(world, seat); v.ok) {
        Entity& ve = thing(world.g, v.slot);
        // Copies the state to the seat's vaskel as kEntRebound, the flag shot_flight_step tests on
        // entities it strikes.
        ve.flags = r != 0 ? (ve.flags | kEntRebound) : (ve.flags & ~kEntRebound);
      }
      RUV_ASSERT(seat < world.g.player_rebound_reg.size());
      world.g.player_rebound_reg[seat] = r;
      break;
    }
    default:
      break;
  }
}

}  // namespace ruv::sim
