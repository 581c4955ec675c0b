// The first-game rival tick: the wizard's mail, altitude, movement, turning, regeneration,
// relearning and threat scan, then the goal it pursues for the tick and replanning.
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <string>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/human_drive.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/homing.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn1/spells.hpp"
#include "sim/vn1/wizard_mana.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

// Advances one rival wizard by a tick. The entry point finds the record for the wizard entity and
// branches on f70: 2 is falling, 3 is dead, and other values run the full live step. That step
// handles mail, movement, regeneration and threats, then passes to the goal code, which acts on
// the current goal, replans and writes the record's mana to the entity's f140. The next live step
// reads f140 back, so entity and record must be kept in agreement. Records are often fetched again
// by index after calls that take the whole world.
constexpr uint32_t kRivalHidden = 0x400;
constexpr uint32_t kRivalFastRegen = 0x1000;
constexpr uint32_t kRivalShield = 0x4000;
constexpr uint32_t kRivalRebound = 0x8000;

const CreatureParamsVn1& tick_params(const Entity& wizard) {
  RUV_ASSERT(wizard.type_row < 31);
  return shot_params_row(wizard.type_row);
}

// Clips instead of wrapping: 40000 becomes 32767, so a height sum cannot flip its sign.
int16_t sat16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// The shorter way between two headings on a circle of 2048 units, from 0 to 1024. For 2040 and 10
// the raw difference is 2030, which folds to 18.
uint16_t fold_angle(uint16_t a, uint16_t b) {
  const auto d = static_cast<uint16_t>((a - b) & 2047u);
  return d <= 1024 ? d : static_cast<uint16_t>(2048 - d);
}

// The turn direction from heading toward aim: -1, 0 or +1 (RUV_NO_TURN_TIE: never 0).
int32_t turn_direction(uint16_t heading, uint16_t aim) {
  // This branch also answers +1 for equal headings and for an exact half turn.
  if (!fix_on(Fix::TURN_TIE)) return ((aim - heading) & 2047) <= 1024 ? 1 : -1;
  int32_t d = int32_t{static_cast<uint16_t>(aim & 2047u)} - int32_t{static_cast<uint16_t>(heading & 2047u)};
  // Brings the difference into the shorter half of the circle. Bit 4096 is set only for a negative
  // d here, so the sum adds or subtracts 2048: heading 100 and aim 2000 give 1900, then -148,
  // hence -1. A difference of exactly 1024 keeps its raw sign.
  if (std::abs(d) >= 1025) d += (d & 4096) - 2048;
  return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

// The step along a heading: (speed x sin) >> 16 and -(speed x cos) >> 16, 32-bit products.
void step_along(uint16_t& x, uint16_t& y, int16_t speed, uint16_t heading) {
  // Coordinates are 16-bit and wrap, so a step across one edge arrives at the opposite one.
  x = static_cast<uint16_t>(x + (wrapping_mul<int32_t>(speed, SIN_TABLE[heading & 2047u]) >> 16));
  y = static_cast<uint16_t>(y - (wrapping_mul<int32_t>(speed, COS_TABLE[heading & 2047u]) >> 16));
}

// The point of a seat identity or an entity: none for an identity outside both.
std::optional<SeatPoint> identity_point(const World& w, uint16_t id) {
  // Seat tags are tried before the pool, so an identity that matches both resolves to the seat.
  if (const auto seat = seat_of_tag(w, id)) return seat_point(w, *seat);
  if (const Entity* e = find_thing(w.g, id)) return SeatPoint{e->x, e->y, e->z};
  return std::nullopt;
}

// Changes f126 by 16 a tick towards the wanted speed, so going from 0 to 64 takes four ticks.
void speed_toward_rival(const RivalVn1& r, Entity& wz) {
  const auto diff = static_cast<int16_t>(static_cast<uint16_t>(r.speed - wz.f126));
  if (diff > 0) wz.f126 = wrapping_add<int16_t>(wz.f126, 16);
  if (diff < 0) wz.f126 = wrapping_sub<int16_t>(wz.f126, 16);
}

// The knock slot: a push from a seat's duel grip.
void take_knock_mail(World& w, RivalVn1& r, Entity& wz) {
  MailSlot& m = wz.mail4;
  const uint16_t source = m.src;
  if (source == 0) return;
  // The hurt marker is set and the slot emptied for any sender, before the checks that only let a
  // human seat's push continue.
  r.hurt = 16;
  m.src = 0;
  const auto wn = seat_of_wizard_thing(w, source);
  if (!wn) return;
  std::optional<uint8_t> seat;
  for (size_t s = 0; s < seat_count(w); ++s)
    if (w.g.human_seat[s] == *wn) {
      seat = static_cast<uint8_t>(s);
      break;
    }
  if (!seat) return;
  const SeatPoint p = seat_point(w, *seat);
  uint32_t distance = 0;
  // The exact form measures in three dimensions. The other uses ground distance only, with
  // differences wrapped to 16 bits so that the shorter way across a map edge counts.
  if (fix_on(Fix::VN1_DUEL_GRIP_EXACT)) {
    distance = isqrt_distance_3d(pack_position({static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z}),
                                 pack_position({static_cast<int16_t>(wz.x), static_cast<int16_t>(wz.y), wz.z}));
  } else {
    const int32_t dx = static_cast<int16_t>(static_cast<uint16_t>(p.x - wz.x));
    const int32_t dy = static_cast<int16_t>(static_cast<uint16_t>(p.y - wz.y));
    distance = isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy));
  }
  // The grip length is kept between 1024 and 3072: a measured 5000 is stored as 3072.
  distance = std::clamp<uint32_t>(distance, 1024, 3072);
  RUV_ASSERT(*seat < w.duel_grip.size());
  auto& bytes = w.duel_grip[*seat];
  // The exact form overwrites whatever grip the seat holds; the other writes only when the grip's
  // state is 0, and with 0 instead of 200 in the third field.
  if (fix_on(Fix::VN1_DUEL_GRIP_EXACT)) {
    write_duel_grip(bytes, DuelGrip{1, r.wizard, 200, distance});
  } else if (read_duel_grip(bytes).state == 0) {
    write_duel_grip(bytes, DuelGrip{1, r.wizard, 0, distance});
  }
}

void take_stolen_mail(World& w, size_t ri, Entity& wz) {
  MailSlot& m = wz.mail3;
  const uint16_t source = m.src;
  if (source == 0) return;
  // The whole amount moves to the sender even if the rival holds less. The record can go negative
  // here; the purse step later in alive_step raises it to 0.
  w.rivals[ri].mana = wrapping_sub<int32_t>(w.rivals[ri].mana, m.amt);
  add_wizard_mana(w, source, static_cast<uint32_t>(m.amt));
  w.rivals[ri].hurt = 16;
  m.src = 0;
}

void take_damage_mail(World& w, RivalVn1& r, uint16_t wizard) {
  Entity& wz = w.g.ent[wizard];
  MailSlot& m = wz.mail0;
  const uint16_t source = m.src;
  if (source == 0) return;
  const uint32_t damage = std::min<uint32_t>(static_cast<uint32_t>(m.amt), INT32_MAX);
  uint32_t d = damage;
  // A shield divides the hit by four, charges the same quarter to mana and is used up: a hit of
  // 4000 costs 1000 life and 1000 mana.
  if ((wz.flags & kRivalShield) != 0) {
    d /= 4;
    r.mana = wrapping_sub<int32_t>(r.mana, static_cast<int32_t>(d));
    wz.flags &= ~kRivalShield;
  }
  wz.act_life = wrapping_sub<int32_t>(wz.act_life, static_cast<int32_t>(d));
  std::optional<SeatPoint> from;
  if (const auto seat = seat_of_tag(w, source)) {
    from = seat_point(w, *seat);
  } else if (const Entity* e = find_thing(w.g, source)) {
    // With VN1_KNOCK_FROM_DEAD_SOURCE on, a source whose slot has been freed still gives a
    // direction; otherwise such a hit causes no knock.
    if (fix_on(Fix::VN1_KNOCK_FROM_DEAD_SOURCE) || e->class64 != kClassFree) from = SeatPoint{e->x, e->y, e->z};
  }
  if (from) {
    // The difference runs from the source to the wizard, so the heading points away from the
    // attacker.
    uint16_t heading = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(wz.x - from->x)),
                                  static_cast<int16_t>(static_cast<uint16_t>(wz.y - from->y)));
    if (!fix_on(Fix::VN1_KNOCK_DIR_RAW)) heading &= 2047;
    r.knock_heading = heading;
    // A tenth of the damage, at most 80: 500 gives 50 and 2000 gives 80.
    r.knock = std::clamp<int16_t>(static_cast<int16_t>(static_cast<uint16_t>(d / 10)), 0, 80);
  }
  r.hurt = 16;
  request_sound_at_thing(w, 17, wizard);
  m.amt = static_cast<int32_t>(d);
  // Clearing the source marks the mail as taken. On a fatal hit it stays, and f38 remembers it for
  // face_attacker.
  m.src = wz.act_life < 0 ? source : uint16_t{0};
  if (wz.act_life < 0) wz.f38 = source;
}

// Counts down the timers of spells without a token and spawns a new token when one runs out. The
// timers stand still on ticks when no seat passes the chain test.
void relearn_spells(World& w, size_t ri) {
  bool polled = false;
  for (size_t s = 0; s < seat_count(w); ++s) {
    if (seat_on_wiz_chain(w, static_cast<uint8_t>(s), w.seat_jar_poll_flag[s] != 0)) {
      polled = true;
      break;
    }
  }
  if (!polled) return;
  for (uint8_t j = 0; j < 24; ++j) {
    RivalVn1& r = w.rivals[ri];
    if (r.tokens[j] != 0) continue;
    // 0 means idle and 1 means due now, so a timer of 3 drops to 2, then 1, and spawns on the
    // third counted tick.
    if (r.learn_timer[j] > 1) {
      --r.learn_timer[j];
      continue;
    }
    if (r.learn_timer[j] != 1) continue;
    // Cleared before the spawn is tried, so a failed spawn is not repeated by this loop.
    r.learn_timer[j] = 0;
    if (r.wizard >= w.g.ent.size()) continue;
    const Entity& wz = w.g.ent[r.wizard];
    // Subtracting 56 in eight bits equals adding 200, so spell 4 gets state 204, as
    // add_rival_token would give it.
    const auto state = static_cast<uint8_t>(w.strict_retail != 0 ? j * 3 : j - 56);
    const auto made = spawn_vn1_spell_token(w, j, state, wz.x, wz.y, wz.z);
    if (!made) continue;
    RivalVn1& rr = w.rivals[ri];
    Entity& t = thing(w.g, *made);
    t.flags |= 0x1u;
    t.f26 = 0;
    t.f144 = rr.wizard;
    const bool full = std::all_of(rr.token_list.begin(), rr.token_list.end(), [](int32_t v) { return v != 0; });
    // With the list full, the token loses its owner and its flag instead of being added to the
    // rival.
    if (fix_on(Fix::VN1_RIVAL_LEARN_SEAT) && full) {
      t.flags &= ~0x1u;
      t.f144 = 0;
    } else {
      rival_slot_list_add(rr, *made);
    }
  }
}

// Answers 1 only for a token that still is this spell, belongs to this rival, is not hidden and
// has f26 above zero. Class and model are compared because the recorded slot may by now hold
// something else.
uint8_t guard_flag(const World& w, const RivalVn1& r, uint8_t spell) {
  const uint16_t t = r.tokens[spell];
  const Entity* e = t != 0 ? find_thing(w.g, t) : nullptr;
  if (e == nullptr || e->class64 != kClassVn1Spell || e->model65 != spell) return 0;
  // Accepts both numbering forms: for spell 4, state 12 or anything from 200 up.
  if (e->f70 < 200 && e->f70 != spell * 3) return 0;
  return e->f144 == r.wizard && (e->flags & kRivalHidden) == 0 && e->f26 > 0 ? 1 : 0;
}

// Finds the nearest chain entry whose f146 names this wizard, starts a sidestep and, at close
// range, tries a defensive spell. Distances stay squared, so no roots are needed.
void threat_scan(World& w, size_t ri, uint16_t wizard) {
  const Entity& wz = w.g.ent[wizard];
  const IdChain& chain = w.g.proj_chain;
  // The cursor may run past the array, so the count is limited to the array's size.
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
  bool found = false;
  uint16_t best = 0;
  uint32_t best_d2 = 0;
  std::string rows;
  const bool trace = jink_trace();
  for (size_t i = 0; i < n; ++i) {
    const uint16_t id = chain.ids[i];
    const Entity* s = find_thing(w.g, id);
    if (s == nullptr) continue;
    const int32_t dx = static_cast<int16_t>(static_cast<uint16_t>(s->x - wz.x));
    const int32_t dy = static_cast<int16_t>(static_cast<uint16_t>(s->y - wz.y));
    const uint32_t d2 = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy);
    if (trace)
      rows += std::string(rows.empty() ? "" : ",") + "(" + std::to_string(id) + "," + std::to_string(s->f146) + "," +
              std::to_string(s->x) + "," + std::to_string(s->y) + "," + std::to_string(s->z) + "," +
              std::to_string(d2) + ")";
    if (s->f146 != wizard) continue;
    // The strict comparison lets the earlier entry win a tie.
    if (!found || d2 < best_d2) {
      found = true;
      best = id;
      best_d2 = d2;
    }
  }
  // The limit is 5120 squared, so a threat at exactly 5120 units is ignored.
  const bool hit = found && best_d2 < 26214400u;
  if (trace) {
    const std::string verdict = hit ? "Some((" + std::to_string(best) + ", " + std::to_string(best_d2) + "))" : "None";
    std::fprintf(stderr, "[jink] t=%" PRIu64 " ri=%zu me=%u scan best=%s cand=[%s] me_pos=(%u,%u,%d) jink_pre=%d\n",
                 trace_tick(), ri, unsigned{wizard}, verdict.c_str(), rows.c_str(), unsigned{wz.x}, unsigned{wz.y},
                 int{wz.z}, int{w.rivals[ri].jink});
  }
  if (hit) {
    // Each scan that finds a threat restarts the sidestep at full strength, whatever was left of
    // the last one.
    w.rivals[ri].jink = 80;
    // This is 1024 squared: spells answer only threats closer than that, while the sidestep covers
    // the wider range.
    if (best_d2 < 1048576u) {
      const uint8_t model = w.g.ent[best].model65;
      // Spell 14 is preferred against these models and 4 is the substitute; models 4 and 9 below
      // are answered with 4 alone.
      if (model == 0 || model == 3 || model == 16) {
        if (rival_may_cast(w, ri, 14))
          rival_cast_spell(w, ri, wizard, 14);
        else if (rival_may_cast(w, ri, 4))
          rival_cast_spell(w, ri, wizard, 4);
      } else if (model == 4 || model == 9) {
        if (rival_may_cast(w, ri, 4)) rival_cast_spell(w, ri, wizard, 4);
      }
    }
  }
  const Entity& now = w.g.ent[wizard];
  // Runs with or without a threat: any wound makes the rival try spell 1.
  if (now.act_life < static_cast<int32_t>(now.max_life)) rival_cast_spell(w, ri, wizard, 1);
}

// The numbered steps depend on their order. Mail comes before movement so that a dying rival does
// not move, and regeneration follows the move, so it uses the at_home result taken at the old
// position.
void alive_step(World& w, size_t ri, uint16_t wizard) {
  RivalVn1& r = w.rivals[ri];
  RUV_ASSERT(r.wizard_number < 8);
  Entity& wz = w.g.ent[wizard];
  const CreatureParamsVn1& params = tick_params(wz);
  // 1. The purse follows the entity.
  const int32_t shown = std::max(wz.f140, 0);
  // Only lowers the record. The unsigned comparison makes a negative mana look huge, so it too is
  // replaced by the shown value.
  if (static_cast<uint32_t>(shown) < static_cast<uint32_t>(r.mana)) r.mana = shown;
  // 2-4. Hold, recast delays, hate drift.
  if (r.hold < 0) ++r.hold;
  for (uint16_t& v : r.recast)
    if (v != 0) --v;
  drift_rival_hate(r);
  // 5-6. Token table, home test.
  rebuild_rival_tokens(w, r);
  std::optional<uint16_t> castle;
  // The register gives the castle directly; the search path also requires flag 0x2 on the castle
  // it finds.
  if (fix_on(Fix::VN1_RIVAL_CASTLE_REGISTER)) {
    const uint16_t c = w.g.castle_reg[r.wizard_number];
    if (c != 0 && c < w.g.ent.size()) castle = c;
  } else if (const auto c = find_wizard_castle(w, wizard); c && (w.g.ent[*c].flags & 0x2u) != 0) {
    castle = c;
  }
  const bool at_home = castle && things_boxes_overlap(w, wizard, *castle);
  // Gives cover for this tick and one more: the step below lowers it to 1, and the next tick away
  // from home still discards its mail.
  if (at_home) r.mail_guard = 2;
  // 7-8. Mail and the death test.
  if (r.mail_guard != 0) {
    --r.mail_guard;
    // Wiping the slots keeps old mail from landing once the guard ends; the spare field is left as
    // it was.
    for (int i = 0; i < 6; ++i) wz.mail(i) = MailSlot{0, 0, wz.mail(i).spare};
  } else {
    take_knock_mail(w, r, wz);
    take_stolen_mail(w, ri, wz);
    take_damage_mail(w, w.rivals[ri], wizard);
    // Death needs life below zero; a rival at exactly 0 lives on. The rest of the step is skipped,
    // but the goal still runs once before the fall starts on the next tick.
    if (wz.act_life < 0) {
      wz.f70 = 2;
      if (!fix_on(Fix::VN1_DEATH_KEEPS_REBOUND)) wz.flags &= ~kRivalRebound;
      request_sound_at_thing(w, 16, wizard);
      execute_vn1_rival_goal(w, ri, wizard);
      return;
    }
  }
  // 9. Altitude band.
  {
    const int32_t ground = terrain_height_at(w.g.t.height, wz.x, wz.y);
    const int16_t ceiling = sat16(ground + params.clearance);
    const int16_t floor = sat16(ground + params.floor);
    // The descent value is added, so a negative one lowers the wizard. With -32, it sinks 32 a
    // tick above the ceiling and 8 inside the band; below the floor it is lifted at once.
    if (wz.z > ceiling)
      wz.z = sat16(wz.z + params.descent);
    else if (wz.z > floor)
      wz.z = sat16(wz.z + params.descent / 4);
    if (wz.z < floor) wz.z = floor;
  }
  // 10. Movement.
  {
    uint16_t x = wz.x, y = wz.y;
    if (wz.f126 != 0) step_along(x, y, wz.f126, wz.f30);
    RivalVn1& rr = w.rivals[ri];
    if (rr.jink != 0) {
      const int16_t j = rr.jink;
      // Adding 512 is a quarter turn, so the dodge runs at right angles to the heading. It fades
      // by 4 a tick, so 80 lasts 20 ticks, and a negative value dodges to the other side.
      step_along(x, y, j, static_cast<uint16_t>(wz.f30 + 512));
      rr.jink = static_cast<int16_t>(j - 4 * (j > 0 ? 1 : -1));
      if (jink_trace())
        std::fprintf(stderr, "[jink] t=%" PRIu64 " ri=%zu mover decays %d -> %d\n", trace_tick(), ri, int{j},
                     int{rr.jink});
    }
    // Forward step and dodge are joined into a single move.
    move_thing(w, wizard, x, y, wz.z);
  }
  // 11-12. Speed and turning.
  speed_toward_rival(w.rivals[ri], wz);
  // Speed and heading change after the move, so their new values first count in the next tick's
  // step.
  wz.f30 = rival_turn_heading(wz.f30, wz.f34, w.rivals[ri].skill, params.w4, params.turn_rate);
  // 13-15. Charge counter, purse, life.
  if (w.wiz_charge[r.wizard_number] < 200) ++w.wiz_charge[r.wizard_number];
  {
    RivalVn1& rr = w.rivals[ri];
    // Adds the income worked out on the previous tick; the new rate is set below. The 64-bit sum
    // cannot overflow before it is capped.
    int64_t mana = int64_t{rr.mana} + rr.mana_delta;
    if (mana < 0) mana = 0;
    mana = std::min<int64_t>(mana, rr.mana_max);
    rr.mana = static_cast<int32_t>(mana);
    const bool fast = at_home || (wz.flags & kRivalFastRegen) != 0;
    const auto max = static_cast<uint32_t>(rr.mana_max);
    if (fast) {
      // A mana_max of 1000000 earns 5000 a tick here and 500 in the slow case. Small purses get
      // the minimum, so a mana_max of 1000 refills in one payment.
      rr.mana_delta = static_cast<int32_t>(std::max<uint32_t>(max / 200, 1000));
      // The flag buys a single tick and must be set again for the next.
      wz.flags &= ~kRivalFastRegen;
    } else {
      rr.mana_delta = static_cast<int32_t>(std::max<uint32_t>(max / 2000, 100));
    }
    const auto max_life = static_cast<int32_t>(wz.max_life);
    RUV_ASSERT(max_life >= -1);
    const int64_t sum = int64_t{wz.act_life} + rr.life_delta;
    // Life is held between -1 and the maximum, so a dead value stays below zero without running
    // further down.
    wz.act_life = sum < -1 ? -1 : static_cast<int32_t>(std::min<int64_t>(sum, max_life));
    // Has no minimum, unlike mana: a max_life of 10000 gives 50 or 20 a tick, and one below 200
    // gives nothing.
    rr.life_delta = fast ? max_life / 200 : max_life / 500;
  }
  // 16-17. Relearning, guard flags.
  relearn_spells(w, ri);
  {
    // Read after relearning, so the flags reflect the tokens as they stand now, before the threat
    // scan starts casting.
    RivalVn1& rr = w.rivals[ri];
    rr.shield_up = guard_flag(w, rr, 4);
    rr.invisible_up = guard_flag(w, rr, 12);
    rr.rebound_up = guard_flag(w, rr, 14);
  }
  // 18. Threat scan on think ticks.
  if (w.g.ent[wizard].f63 % rival_think_period(w.rivals[ri].skill) == 0) threat_scan(w, ri, wizard);
  // 19. Altitude clamp.
  {
    Entity& e = w.g.ent[wizard];
    // The move may have brought the wizard over higher or lower land, so the band is measured
    // again at the new position.
    const int32_t ground = terrain_height_at(w.g.t.height, e.x, e.y);
    const int16_t lo = sat16(ground + params.floor), hi = sat16(ground + params.clearance);
    RUV_ASSERT(lo <= hi);
    e.z = std::clamp(e.z, lo, hi);
  }
  execute_vn1_rival_goal(w, ri, wizard);
}

// The point a hunting goal aims at: a seat's position or the entity's.
std::optional<SeatPoint> goal_point(const World& w, uint16_t target) { return identity_point(w, target); }

}  // namespace

// Pulls each hate value towards the resting level and never past it. With a temper of 56, a low
// value rises by 57 a tick and a high one falls by 200, so a larger temper recovers faster and
// cools more slowly.
void drift_rival_hate(RivalVn1& rival) {
  const int32_t temper = rival.temper;
  for (size_t k = 0; k < 8; ++k) {
    uint16_t& h = rival.hate[k];
    if (h < kRivalRestingHate) {
      const auto v = static_cast<uint16_t>(h + temper + 1);
      // Stops at the resting level, so the rise does not carry over into the falling branch.
      h = v >= kRivalRestingHate ? kRivalRestingHate : v;
    } else if (h != kRivalRestingHate && (rival.enemy[k] & 1u) == 0) {
      const int32_t v = std::max(int32_t{h} - (256 - temper), 0);
      h = v < kRivalRestingHate + 1 ? kRivalRestingHate : static_cast<uint16_t>(v);
    }
  }
}

uint16_t rival_turn_heading(uint16_t heading, uint16_t aim, int16_t skill, int16_t step_min, int16_t step_max) {
  RUV_ASSERT(step_min <= step_max);
  const uint16_t a = fold_angle(aim, heading);
  // More skill means a smaller divisor and a quicker turn: skill 255 gives 8 and skill 0 gives 23,
  // so an angle of 512 asks for a step of 64 or 22 before the limits apply.
  int32_t divisor = (255 - int32_t{skill}) / 16 + 8;
  if (divisor == 0) divisor = 1;  // only a skill of 383..398, from a damaged record
  const int32_t step = std::clamp<int32_t>(static_cast<int16_t>(a / divisor), step_min, step_max);
  const auto next = static_cast<uint16_t>((heading + turn_direction(heading, aim) * step) & 2047);
  // Stops the turn at the aim when the step would pass it: heading 100, aim 110 and step 16 give
  // 110, not 116.
  if ((heading < aim && next > aim) || (heading > aim && next < aim)) return aim;
  return next;
}

void tick_vn1_rival(World& world, uint16_t wizard) {
  World& w = world;
  const auto found = rival_index_of_wizard(w, wizard);
  if (!found || wizard == 0 || wizard >= w.g.ent.size()) return;
  const size_t ri = *found;
  Entity& wz = w.g.ent[wizard];
  // Done before the branches below, so the dead step and an eliminated rival both see a knock of
  // zero.
  if (wz.f70 == 3 && fix_on(Fix::VN1_DEAD_WAIT_KNOCK_CLEAR)) w.rivals[ri].knock = 0;
  // An eliminated rival takes no more steps, though its body may still turn towards its attacker.
  if (w.rivals[ri].eliminated != 0) {
    if (wz.f70 == 3 && fix_on(Fix::HUSK_WATCH) && w.rivals[ri].husk_watch != 0) face_attacker(w, wizard);
    return;
  }
  if (wz.f70 == 2) {
    vn1_rival_fall_step(w, ri, wizard);
  } else if (wz.f70 == 3) {
    vn1_rival_dead_step(w, ri, wizard);
  } else {
    alive_step(w, ri, wizard);
  }
}

void face_attacker(World& world, uint16_t wizard) {
  World& w = world;
  Entity& wz = thing(w.g, wizard);
  // Holds the source of the fatal hit, as stored by take_damage_mail. If it no longer resolves to
  // a point, the headings stay as they are.
  const uint16_t attacker = wz.f38;
  std::optional<SeatPoint> at;
  if (const auto seat = seat_of_tag(w, attacker)) {
    at = seat_point(w, *seat);
  } else if (const Entity* e = find_thing(w.g, attacker)) {
    at = SeatPoint{e->x, e->y, e->z};
  }
  if (!at) return;
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(at->x - wz.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(at->y - wz.y));
  wz.f34 = atan2_2048(dx, dy);
  const uint32_t g = isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy));
  // The vertical angle comes from the height difference set against the ground distance.
  wz.f36 = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(at->z - wz.z)), static_cast<int16_t>(static_cast<uint16_t>(0u - g)));
  if (wz.f30 != wz.f34) {
    // Turns by at most 22 units a tick, and by the exact remainder at the end, so a half turn of
    // 1024 takes 47 ticks.
    const int32_t step = std::min<int32_t>(fold_angle(wz.f34, wz.f30), 22);
    wz.f30 = static_cast<uint16_t>((wz.f30 + turn_direction(wz.f30, wz.f34) * step) & 2047);
  }
  wz.f32 = 0;
}

void step_altitude_toward(World& world, uint16_t wizard, int16_t target) {
  Entity& wz = thing(world.g, wizard);
  // The descent is added when above the target and subtracted when below. With -32, a height of
  // 1000 and a target of 512 give 968; at the target nothing changes.
  const int32_t sign = wz.z > target ? 1 : (wz.z < target ? -1 : 0);
  wz.z = static_cast<int16_t>(static_cast<uint16_t>(wz.z + sign * tick_params(wz).descent));
}

// Keeps spell 2 running while possible and otherwise falls back to the entity's own speed in f128.
void rival_cruise(World& world, size_t rival, uint16_t wizard) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  const uint16_t a = w.rivals[rival].tokens[2];
  const Entity* t = a != 0 ? find_thing(w.g, a) : nullptr;
  const bool live = t != nullptr && t->class64 == kClassVn1Spell && t->model65 == 2 && (t->f70 == 6 || t->f70 >= 200) &&
                    t->f144 == wizard && (t->flags & kRivalHidden) == 0;
  // A token that exists but fails the test above is re-armed if possible; if not, the rival uses
  // plain speed without trying to cast.
  if (fix_on(Fix::VN1_RIVAL_BLIND_SPEED) && t != nullptr && !live) {
    if (rival_rearm_token(w, rival, wizard, a, true)) return;
    w.rivals[rival].speed = thing(w.g, wizard).f128;
    w.rivals[rival].steer = 1;
    return;
  }
  // The spell is still running, so the speed is left alone.
  if (live && t->f26 > 0) return;
  if (rival_may_cast(w, rival, 2)) {
    rival_cast_spell(w, rival, wizard, 2);
    return;
  }
  w.rivals[rival].speed = thing(w.g, wizard).f128;
  w.rivals[rival].steer = 1;
}

void execute_vn1_rival_goal(World& world, size_t rival, uint16_t wizard) {
  World& w = world;
  RUV_ASSERT(rival < w.rivals.size());
  // Worked out once, so the action and the replanning below agree on whether this is a thinking
  // tick.
  const bool think = w.g.ent[wizard].f63 % rival_think_period(w.rivals[rival].skill) == 0;
  // Goal and target are read before acting. An action may reset the stored goal, but the tests
  // below still use the one this tick began with.
  const auto goal = static_cast<RivalGoal>(w.rivals[rival].goal);
  const uint16_t target = w.rivals[rival].target;
  bool act = true;
  if (goal == RivalGoal::Possess || goal == RivalGoal::RaidCastle || goal == RivalGoal::AttackWizard ||
      goal == RivalGoal::RaidBalloon || goal == RivalGoal::HuntMana) {
    // A target outside the pool counts as gone, like one whose slot was reused.
    act = target != 0 && target_code_of(w, target) == w.rivals[rival].target_tag && identity_point(w, target);
  }
  if (act) {
    switch (goal) {
      case RivalGoal::Fresh:
        break;
      case RivalGoal::Upgrade: {
        std::optional<uint16_t> castle;
        if (fix_on(Fix::VN1_UPGRADE_SIG_GATE)) {
          if (target != 0 && target < w.g.ent.size() && target_code_of(w, target) == w.rivals[rival].target_tag)
            castle = target;
        } else {
          castle = find_wizard_castle(w, wizard);
          // With no castle to upgrade, the goal is reset so that replanning starts afresh.
          if (!castle) w.rivals[rival].goal = static_cast<uint8_t>(RivalGoal::Fresh);
        }
        if (!castle) break;
        // A copy, so the calls below work with the castle as it was before approach and cast.
        const Entity c = w.g.ent[*castle];
        // When in place but unable to cast, the rival moves towards a height 512 above the castle.
        if (rival_approach(w, rival, wizard, c.x, c.y, true, c.z, 512, 2048) && !rival_cast_spell(w, rival, wizard, 16))
          step_altitude_toward(w, wizard, static_cast<int16_t>(c.z + 512));
        break;
      }
      case RivalGoal::Build: {
        const RivalVn1& r = w.rivals[rival];
        if (rival_approach(w, rival, wizard, r.site_x, r.site_y, false, 0, 2048, 3072) &&
            !rival_cast_spell(w, rival, wizard, 16))
          step_altitude_toward(w, wizard, static_cast<int16_t>(w.g.ent[wizard].site_z + 512));
        break;
      }
      case RivalGoal::Possess: {
        // The test above also accepts a seat, but only a pool entity can be possessed.
        if (find_thing(w.g, target) == nullptr) break;
        const Entity t = w.g.ent[target];
        if (!rival_approach(w, rival, wizard, t.x, t.y, true, t.z, 1024, 3072)) break;
        if (rival_cast_spell(w, rival, wizard, 3)) {
          const Entity& wz = w.g.ent[wizard];
          const uint16_t to = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(t.x - wz.x)),
                                         static_cast<int16_t>(static_cast<uint16_t>(t.y - wz.y)));
          // The claim needs a successful cast and a heading within 28 units, about 5 degrees, of
          // the target; otherwise the target keeps its owner.
          if (fold_angle(wz.f30, to) < 28) {
            w.g.ent[target].f144 = w.rivals[rival].wizard;
            request_sound_at_thing(w, 4, target);
          }
        }
        step_altitude_toward(w, wizard, static_cast<int16_t>(t.z + 512));
        break;
      }
      case RivalGoal::RaidCastle: {
        if (find_thing(w.g, target) == nullptr) break;
        const Entity t = w.g.ent[target];
        Entity& wz = w.g.ent[wizard];
        wz.f34 = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(t.x - wz.x)),
                            static_cast<int16_t>(static_cast<uint16_t>(t.y - wz.y)));
        const bool near = rival_approach(w, rival, wizard, t.x, t.y, true, t.z, 2048, 3584);
        // Spells at a castle are cast on thinking ticks only, and a successful cast leaves the
        // altitude unchanged for this tick.
        if (think && near) {
          const RivalSpend spend = rival_can_spend(w, rival, false);
          if (spend.castable == 1 && spend.spell && rival_cast_spell(w, rival, wizard, *spend.spell)) break;
        }
        step_altitude_toward(w, wizard, static_cast<int16_t>(t.z + 512));
        break;
      }
      case RivalGoal::AttackWizard:
      case RivalGoal::RaidBalloon:
      case RivalGoal::HuntMana: {
        // Cannot be empty here, because these goals act only when the target resolves to a point.
        const SeatPoint p = *goal_point(w, target);
        Entity& wz = w.g.ent[wizard];
        wz.f34 = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(p.x - wz.x)),
                            static_cast<int16_t>(static_cast<uint16_t>(p.y - wz.y)));
        const bool near = rival_approach(w, rival, wizard, p.x, p.y, true, p.z, 3072, 4096);
        // A negative hold counts up by one each live tick, and casting waits until it reaches 0.
        if (!near || w.rivals[rival].hold < 0) break;
        const RivalSpend spend = rival_can_spend(w, rival, true);
        if (!(spend.castable == 1 && spend.spell && rival_cast_spell(w, rival, wizard, *spend.spell))) {
          step_altitude_toward(w, wizard, static_cast<int16_t>(p.z + 512));
          break;
        }
        const bool seat = seat_of_tag(w, target).has_value();
        const Entity* e = find_thing(w.g, target);
        const auto wn = wizard_number_of(w, target);
        if (fix_on(Fix::VN1_WAR_CLEAR_MODEL_ONLY)) {
          // Clears the enemy entry after a successful attack, which lets drift_rival_hate cool
          // that hate again. Without a wizard number entry 0 is cleared; the other form then
          // clears nothing.
          if (seat || (e != nullptr && e->model65 <= 1)) w.rivals[rival].enemy[wn ? (*wn & 7) : 0] = 0;
        } else if ((seat || (e != nullptr && e->class64 == kClassWizard && e->model65 <= 1)) && wn) {
          w.rivals[rival].enemy[*wn & 7] = 0;
        }
        break;
      }
      case RivalGoal::Home: {
        const auto home = rival_home_castle(w, rival);
        // Without a castle the rival tries spell 12 and keeps cruising.
        if (!home) {
          rival_cast_spell(w, rival, wizard, 12);
          rival_cruise(w, rival, wizard);
          break;
        }
        const Entity c = w.g.ent[*home];
        rival_cast_spell(w, rival, wizard, 12);
        // The castle now registered is not the one this goal was set for, so the rival does not
        // approach it.
        if (fix_on(Fix::VN1_HOME_CASTLE_REGISTER) && target_code_of(w, *home) != w.rivals[rival].target_tag) break;
        rival_approach(w, rival, wizard, c.x, c.y, true, c.z, 256, 2048);
        const Entity& wz = w.g.ent[wizard];
        // Full life ends the retreat unless VN1_HOME_KEEPS_STATE is on.
        if (!fix_on(Fix::VN1_HOME_KEEPS_STATE) && wz.act_life >= static_cast<int32_t>(wz.max_life))
          w.rivals[rival].goal = static_cast<uint8_t>(RivalGoal::Fresh);
        break;
      }
      case RivalGoal::Cruise:
        rival_cruise(w, rival, wizard);
        break;
      case RivalGoal::Defense:  // a second-game goal
        break;
    }
  }
  replan_vn1_rival(w, rival, wizard, think);
  // A rival that began the tick with no plan replans twice. One reset to Fresh during this tick
  // replans once, because goal still holds the old value.
  if (act && goal == RivalGoal::Fresh) replan_vn1_rival(w, rival, wizard, think);
  const RivalVn1& r = w.rivals[rival];
  Entity& wz = w.g.ent[wizard];
  // Publishes the purse; alive_step compares it with the record on the next tick.
  wz.f140 = r.mana;
  if (!fix_on(Fix::VN1_RIVAL_MANA_WRAP_PUBLISH) && r.mana < 0) wz.f140 = INT32_MAX;
}

}  // namespace ruv::sim
