// The doomsday machine: one tick of the pyramid, its salvo choice, its weapons and its death.
#include <algorithm>
#include <array>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/pyramid.hpp"
#include "sim/vn2/volcano.hpp"

namespace ruv::sim {

namespace {

// Drives one boss entity as a state machine in f71: arrival at 0, the rise at 1, a repeating wait,
// open, fire and close cycle from 2 to 11, and death from 12 to 15. Timers live in f26, and the
// flag bits in f44 carry events from one step to a later one. tick_doomsday_thing records a near
// seat, swallowed shots and damage before it runs the state, so the state sees the events of the
// same tick. choose_pyramid_salvo picks a weapon with its shot count and duration, which doom_fire
// then uses up. The last state leaves a volcano where it can and hides the machine.
constexpr uint8_t kDoomCastleSpell = 2;
constexpr uint8_t kDoomReboundSpell = 8;
// One less than 2560 squared, so a <= test leaves out a distance of exactly 2560; the swallow
// limit is exactly 3072 squared and includes its edge.
constexpr int64_t kDoomNearSq = 6553599;     // within 2560
constexpr int64_t kDoomSwallowSq = 9437184;  // within 3072
constexpr int64_t kDoomHoldSq = 67108863;    // within 8192

// One row per summoning weapon, found at weapon - 3: weapon 4 makes model 21 in state 175 with
// sound 42.
struct DoomSummon {
  uint8_t model;
  uint8_t state;
  uint8_t sound;
};
// Weapons 3..6.
constexpr std::array<DoomSummon, 4> kDoomSummons{{{0, 7, 8}, {21, 175, 42}, {25, 207, 37}, {19, 159, 44}}};

// A seat beyond the table yields 0 instead of reading past its end.
uint16_t doom_seat_id(const World& w, uint8_t seat) {
  return seat < w.g.human_tag.size() ? w.g.human_tag[seat] : 0;
}

// Differences wrap at 16 bits to take the short way round the map: 100 against 65500 gives 136,
// not -65400.
int64_t doom_dist_sq(uint16_t ax, uint16_t ay, uint16_t bx, uint16_t by) {
  const int64_t dx = static_cast<int16_t>(static_cast<uint16_t>(ax - bx));
  const int64_t dy = static_cast<int16_t>(static_cast<uint16_t>(ay - by));
  return dx * dx + dy * dy;
}

// Measures to seat 0 whichever seat the context is for.
int64_t doom_seat_dist_sq(const World& w, const TickContext& context, const Entity& e) {
  const SeatPoint seat = seat_position(w, context, 0);
  return doom_dist_sq(seat.x, seat.y, e.x, e.y);
}

// Slot of the spell's token in the first book; 0 stands for none, and callers check the value
// against the pool size before use.
uint16_t doom_book_token(const World& w, uint8_t spell) {
  if (w.vn2_book.books.empty()) return 0;
  return w.vn2_book.books[0].tokens[spell];
}

// The remaining time of a token, by the class of its entity.
int32_t doom_token_time(const Entity& t) {
  // With the switch off f26 serves for all classes; with it on the field depends on the class, and
  // for creatures on a second switch.
  if (!fix_on(Fix::VN2_DEVOUR_REBOUND_AT_2E)) return t.f26;
  switch (t.class64) {
    case kClassWizard: return t.model65 == 2 ? int32_t{t.f59} : int32_t{t.f46};
    case kClassCreature: return fix_on(Fix::SUMMON_LEASE_FIELD) ? t.f2e : t.f26;
    case kClassVn2Token: return t.f26;
    default: return t.f46;
  }
}

bool doom_swallows_kind(uint8_t model) {
  switch (model) {
    case 2: case 4: case 5: case 22: case 23: case 25: case 30: return true;
    default: return false;
  }
}

// Seat 0's castle: the first live class-3 model-2 entity with its tag.
std::optional<uint16_t> doom_seat_castle(const World& w) {
  const uint16_t id = doom_seat_id(w, 0);
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& c = w.g.ent[i];
    if (c.class64 == kClassWizard && c.model65 == 2 && c.id24 == id && !entity_hidden(c))
      return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

// Widened before abs, so a difference of -32768 becomes 32768 without overflow.
int32_t doom_gap(uint16_t a, uint16_t b) { return std::abs(int32_t{static_cast<int16_t>(static_cast<uint16_t>(a - b))}); }

// Hides the shots the machine takes in and leaves a puff for each where a slot is free. The result
// is also true, without any shot, while the token of spell 8 has time left.
bool doom_swallow_shots(World& w, uint16_t slot) {
  const std::optional<uint16_t> castle = doom_seat_castle(w);
  bool swallowed = false;
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    Entity& s = w.g.ent[i];
    if (s.class64 != kClassShot || entity_hidden(s)) continue;
    const Entity& p = thing(w.g, slot);
    bool take = false;
    if (doom_swallows_kind(s.model65)) {
      take = doom_dist_sq(s.x, s.y, p.x, p.y) <= kDoomSwallowSq;
    } else if (s.model65 == 10) {
      if (castle) {
        const Entity& c = thing(w.g, *castle);
        // With a castle standing, the test compares the machine with the castle and not with the
        // shot, so it gives the same answer for all model 10 shots of the tick.
        take = doom_gap(p.x, c.x) <= int32_t{c.f80} + 5120 && doom_gap(p.y, c.y) <= int32_t{c.f82} + 5120;
      } else {
        take = doom_gap(s.x, p.x) <= 10240 && doom_gap(s.y, p.y) <= 10240;
      }
      if (take) {
        const uint16_t token = doom_book_token(w, kDoomCastleSpell);
        // Clears the f26 time on seat 0's token for spell 2 along with its shot.
        if (token != 0 && token < w.g.ent.size()) thing(w.g, token).f26 = 0;
      }
    }
    if (!take) continue;
    if (const auto puff = spawn_vn2_effect_kind0(w, s.x, s.y, s.z)) thing(w.g, *puff).id24 = thing(w.g, slot).id24;
    w.g.ent[i].flags |= kEntHidden;
    swallowed = true;
  }
  const uint16_t rebound = doom_book_token(w, kDoomReboundSpell);
  if (rebound != 0 && rebound < w.g.ent.size() && doom_token_time(thing(w.g, rebound)) >= 1) swallowed = true;
  return swallowed;
}

// The flag is cleared when the sinking phase ends and set again as state 14 ends, so the machine
// counts as awake in between.
bool doom_awake(const Entity& e) { return (e.flags & kEntLevelBuilt) == 0; }

void doom_wear(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  // Damage counts in states 2 to 11 alone. Once life has fallen to 9 or less, further hits are
  // ignored.
  if (e.f71 <= 1 || (e.f71 >= 12 && e.f71 <= 15) || e.act_life <= 9 || !doom_awake(e)) return;
  if (e.mail0.src == 0) {
    e.f40 = 0;
    return;
  }
  // A hit costs at least 1 and at most 300: an amount of 0 takes 1 and 500 takes 300.
  const int32_t take = std::clamp(e.mail0.amt, 1, 300);
  e.act_life -= take;
  e.f40 = e.mail0.src;
  // Clearing the mail keeps the same hit from being applied again next tick.
  e.mail0.src = 0;
  e.mail0.amt = 0;
  // Pins life at 8 rather than letting it go negative: 150 less 300 becomes 8. State 3 reads 9 or
  // less as the signal to die, so the current salvo still runs to its end.
  if (e.act_life <= 9) e.act_life = 8;
}

// Every class-10 mana ball, grave and fool's mana ball.
template <typename F>
void doom_each_sphere(World& w, F&& f) {
  for (Entity& e : w.g.ent) {
    if (e.class64 == kClassEffect && (e.model65 == 39 || e.model65 == 40 || e.model65 == 57)) f(e);
  }
}

uint32_t doom_chain_count(const World& w, uint8_t model) {
  const auto chain = mob_chain_entries(w.g, model);
  return chain ? static_cast<uint32_t>(chain->size()) : 0;
}

// The three states count as dead even while act_life is not negative.
bool doom_listed_dead(const Entity& e) {
  return e.act_life < 0 || e.f70 == 180 || e.f70 == 232 || e.f70 == 234;
}

// A creature that the pool counts take in place of the chains: alive, without the done flag, and not
// in state 180, 232 or 234.
bool doom_pool_counted(const Entity& e) { return !doom_listed_dead(e) && !entity_hidden(e); }

// Counts model 25 outside state 200, from its chain or from the whole pool as the switch says; a
// missing chain counts as 0.
uint32_t doom_model25_count(const World& w) {
  uint32_t n = 0;
  if (fix_on(Fix::VN2_MOB_CHAIN_PREDICATE)) {
    if (const auto chain = mob_chain_entries(w.g, 25)) {
      for (const uint16_t s : *chain)
        if (s < w.g.ent.size() && w.g.ent[s].f70 != 200) ++n;
    }
    return n;
  }
  for (const Entity& e : w.g.ent) {
    if (e.class64 == kClassCreature && e.model65 == 25 && doom_pool_counted(e) && e.f70 != 200) ++n;
  }
  return n;
}

// Heading 0 lowers y and 512 raises x: a length of 640 at heading 512 adds 640 to x. The result
// wraps at 16 bits with the map.
uint16_t doom_step_x(uint16_t x, uint16_t heading, int32_t length) {
  return static_cast<uint16_t>(x + static_cast<uint32_t>((int64_t{length} * SIN_TABLE[heading & 2047u]) >> 16));
}
uint16_t doom_step_y(uint16_t y, uint16_t heading, int32_t length) {
  return static_cast<uint16_t>(y - static_cast<uint32_t>((int64_t{length} * COS_TABLE[heading & 2047u]) >> 16));
}

void doom_arrival(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  // Starts the rise with the ring flag and a timer of 15, which doom_rise turns into ring 0.
  e.f71 = 1;
  e.f44 = kDoomRing;
  e.f26 = 15;
  e.f46 = 22;
  e.f146 = doom_seat_id(w, context.seat);
  w.doomsday_counter = 60;
  const auto cx = static_cast<uint8_t>((e.x + 128u) >> 8);
  const auto cy = static_cast<uint8_t>((e.y + 128u) >> 8);
  const uint16_t owner = e.id24;
  // Visits 38 by 38 cells, offsets -19 to 18 around the rounded centre, once and before any ring
  // sinks.
  for (int32_t dy = -19; dy < 19; ++dy)
    for (int32_t dx = -19; dx < 19; ++dx)
      crush_verdict(w, static_cast<uint16_t>(cell_at(static_cast<uint32_t>(cx + dx), static_cast<uint32_t>(cy + dy))),
                    owner);
}

// Another ring pass while a cell of rings 0 to 7 keeps a terrain type (bits 0..2 of its per-cell
// bits). The whole byte is not tested: the autotiler leaves a variant in bits 4..6 of every plain
// cell, so the byte of a sunk cell seldom clears and the rise would never end.
bool doom_ring_cells_typed(const World& w, uint8_t cx, uint8_t cy) {
  for (const RingOffset& o : search_grid_offsets(w, 0, 7)) {
    const uint32_t at = cell_at(static_cast<uint32_t>(cx + o.dx), static_cast<uint32_t>(cy + o.dy));
    if ((w.g.t.angle[at] & kAngleClass) != 0) return true;
  }
  return false;
}

// The rise; false when the tick ends before the flame ring.
bool doom_rise(World& w, uint16_t slot, const TickContext& context, bool& proceed) {
  // The phases follow one another through f44: ring, sinking, waiting, countdown. With none of the
  // four flags left, proceed tells the flame ring to start the fighting cycle.
  Entity& e = thing(w.g, slot);
  const auto cx = static_cast<uint8_t>((e.x + 128u) >> 8);
  const auto cy = static_cast<uint8_t>((e.y + 128u) >> 8);
  if ((e.f44 & kDoomRing) != 0) {
    if (e.f26 >= 0) {
      request_sound_at_thing(w, 10, slot);
      // The sunk area grows by one ring a tick: timer 15 covers ring 0, timer 14 rings 0 and 1,
      // timer 0 rings 0 to 15. Inner rings are sunk again each time.
      const int32_t last = std::clamp(15 - int32_t{e.f26}, 0, 15);
      for (const RingOffset& o : search_grid_offsets(w, 0, last))
        sink_cell_for_pyramid(w, static_cast<uint8_t>(cx + o.dx), static_cast<uint8_t>(cy + o.dy));
      w.doom_ring_done = 1;
      thing(w.g, slot).f26 = static_cast<int16_t>(thing(w.g, slot).f26 - 1);
    } else if (doom_ring_cells_typed(w, cx, cy)) {
      e.f26 = 15;
    } else {
      e.f44 = static_cast<uint16_t>((e.f44 & ~kDoomRing) | kDoomSinking);
      e.f26 = 70;
    }
  } else if ((e.f44 & kDoomSinking) != 0) {
    kill_doom_chain_members(w, context);
    Entity& p = thing(w.g, slot);
    const int16_t old = p.f26;
    p.f26 = static_cast<int16_t>(p.f26 - 1);
    // The old value marks the ends of the phase: 70 is its first tick and 1 its last.
    if (old == 1) {
      doom_each_sphere(w, [](Entity& s) { s.flags |= kEntHidden; });
      w.doom_sink_done = 1;
    }
    if (old == 70) w.vn2_stagevars.rows.clear();
    if (p.f26 <= 0) {
      p.f44 = static_cast<uint16_t>((p.f44 & ~kDoomSinking) | kDoomWaiting);
      p.f26 = 1;
      p.flags &= ~kEntLevelBuilt;
    }
  } else if ((e.f44 & kDoomWaiting) != 0) {
    // The first waiting tick drops any sighting left from earlier phases, so the seat has to come
    // near again before the countdown starts.
    if (e.f26 == 1) {
      e.f26 = 0;
      e.f44 &= static_cast<uint16_t>(~kDoomSeatNear);
    } else if ((e.f44 & kDoomSeatNear) != 0) {
      if (doom_seat_dist_sq(w, context, e) <= kDoomNearSq) {
        e.f26 = 30;
        e.f44 = static_cast<uint16_t>((e.f44 & ~kDoomWaiting) | kDoomCountdown);
        e.flags &= ~0x800000u;
      } else {
        e.f44 &= static_cast<uint16_t>(~kDoomSeatNear);
      }
    }
  } else if ((e.f44 & kDoomCountdown) != 0) {
    const int16_t old = e.f26;
    // Climbs from 30 by 30 a tick and reaches 1200 after 39 ticks. Once the old value is 600 or
    // more, the false result stops the flames for the rest of the count.
    e.f26 = static_cast<int16_t>(std::min(e.f26 + 30, 1200));
    w.doomsday_counter = e.f26;
    if (e.f26 == 1200) e.f44 &= static_cast<uint16_t>(~kDoomCountdown);
    if (e.f26 == 1200 || old > 599) return false;
  } else {
    proceed = true;
  }
  return true;
}

void doom_flame_ring(World& w, uint16_t slot, bool proceed) {
  Entity& e = thing(w.g, slot);
  // Turns the ring by 96 of 2048 a tick; the four flames stand a quarter turn, 512, apart and 192
  // units from the centre.
  e.f36 = static_cast<uint16_t>((e.f36 + 96u) % 2048u);
  for (uint32_t k = 0; k < 4; ++k) {
    const Entity& p = thing(w.g, slot);
    const auto a = static_cast<uint16_t>(p.f36 + 512u * k);
    const uint32_t life = step_world_rand(w.g) % 33u + 28u;
    if (const auto flame = spawn_vn2_effect_kind(w, 14, doom_step_x(p.x, a, 192), doom_step_y(p.y, a, 192), p.z, life, 9))
      thing(w.g, *flame).id24 = slot;
  }
  // Enters the cycle at state 4, past the waiting states. The skip flag makes the first choice
  // return weapon 0, which fires nothing.
  if (proceed) {
    Entity& q = thing(w.g, slot);
    q.f71 = 4;
    q.f44 |= kDoomSkipChoice;
  }
}

void doom_choose(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  e.f71 = 9;
  // Reset before the choice, which may store a new timer. A salvo that stores none ends after one
  // tick of doom_fire.
  e.f26 = 0;
  e.f69 = 3;
  e.f46 = 22;
  set_pyramid_sprite(w, slot, 342);
  Entity& p = thing(w.g, slot);
  p.f44 &= static_cast<uint16_t>(~kDoomChosen);
  uint8_t weapon = 0;
  // A swallowed shot overrides the random choice with weapon 7, the beam. The flag is cleared here
  // so that it forces one salvo and no more.
  if ((p.f44 & kDoomSwallowed) == 0) {
    p.f44 |= kDoomChosen;
    weapon = choose_pyramid_salvo(w, slot, context.frame, doom_chain_count(w, 0), doom_model25_count(w),
                                  doom_chain_predicate(w));
  } else {
    p.f44 &= static_cast<uint16_t>(~kDoomSwallowed);
    if (doom_awake(p)) p.f44 |= kDoomChosen;
    weapon = 7;
  }
  thing(w.g, slot).f68 = weapon;
}

void doom_fire_shot(World& w, uint16_t slot, const TickContext& context, uint8_t weapon, Position muzzle) {
  std::optional<uint16_t> shot;
  uint8_t sound = 15;
  const auto mx = static_cast<uint16_t>(muzzle.x);
  const auto my = static_cast<uint16_t>(muzzle.y);
  switch (weapon) {
    case 1: shot = spawn_shot_kind0(w, mx, my, muzzle.z); break;
    case 2: shot = spawn_shot_kind9(w, mx, my, muzzle.z); sound = 23; break;
    case 8: shot = spawn_shot_kind26(w, mx, my, muzzle.z); break;
    default: shot = spawn_shot_kind3(w, mx, my, muzzle.z); break;
  }
  // Without a free slot the shot is lost, though doom_fire has already counted it as spent.
  if (!shot) return;
  Entity& s = thing(w.g, *shot);
  s.f68 = 10;
  switch (weapon) {
    case 1: s.f44 = 800; s.f69 = 0; s.type_row = 62; break;
    case 2: s.f44 = 800; s.f69 = 23; s.type_row = 62; break;
    case 8: s.f69 = 22; s.f44 = 20; s.f71 = 3; break;
    default: s.f69 = 17; s.f44 = 6000; s.f71 = 10; break;
  }
  const SeatPoint seat = seat_position(w, context, 0);
  aim_shot_at_target(w, *shot, slot, doom_seat_id(w, 0),
                     Position{static_cast<int16_t>(seat.x), static_cast<int16_t>(seat.y), seat.z});
  pyramid_release_target(w, slot);
  request_sound_at_thing(w, sound, slot);
}

void doom_beam_step(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  // kDoomChosen marks the first beam step of a salvo: it resets the width to 1024 and is cleared
  // at once so that later steps go on narrowing.
  if ((e.f44 & kDoomChosen) != 0) {
    e.f52 = 1024;
    request_sound_at_thing(w, 19, slot);
    thing(w.g, slot).f44 &= static_cast<uint16_t>(~kDoomChosen);
  }
  Entity& p = thing(w.g, slot);
  // Narrows by 80 a step with a floor of 10: 1024 becomes 944, 144 becomes 64, and 64 becomes 10.
  // Testing against 90 keeps the subtraction from going below 10.
  p.f52 = p.f52 < 90 ? 10 : static_cast<uint16_t>(std::min(p.f52 - 80, 1024));
  const SeatPoint seat = seat_position(w, context, 0);
  const uint16_t bearing = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(seat.x - p.x)),
                                      static_cast<int16_t>(static_cast<uint16_t>(seat.y - p.y)));
  if (fix_on(Fix::VN2_DOOM_BEAM_ONESHOT)) {
    w.doom_beam_oneshot = {bearing, p.f52, 1};
  } else {
    w.doom_beam.heading = bearing;
    w.doom_beam.width = p.f52;
  }
}

// The weapon must be 3 to 6, as it indexes the table unchecked.
void doom_summon(World& w, uint16_t slot, uint8_t weapon, Position muzzle) {
  const DoomSummon& kind = kDoomSummons[weapon - 3u];
  const Entity& p = thing(w.g, slot);
  // doom_fire has already lowered f38, so it serves as the index of the creature. Eight with
  // spacing 256 run from 7 * 256 down to 0 and fill the circle; three with spacing 682 stand about
  // a third of a turn apart.
  const auto angle = static_cast<uint16_t>((p.f30 + static_cast<uint32_t>(p.f38) * static_cast<uint16_t>(p.f50)) & 2047u);
  const uint16_t x = doom_step_x(static_cast<uint16_t>(muzzle.x), angle, 1792);
  const uint16_t y = doom_step_y(static_cast<uint16_t>(muzzle.y), angle, 1792);
  const std::optional<uint16_t> made = spawn_vn2_mob(w, kind.model, x, y, muzzle.z);
  if (!made) return;
  ++w.g.stats.creature_total;
  Entity& c = thing(w.g, *made);
  c.f146 = doom_seat_id(w, 0);
  c.id24 = thing(w.g, slot).id24;
  c.site_z = 17;
  // Stores the same 250 in whichever field the switch selects; doom_token_time consults this
  // switch too when it reads a creature.
  if (fix_on(Fix::SUMMON_LEASE_FIELD))
    c.f2e = 250;
  else
    c.f26 = 250;
  c.f126 = 320;
  c.f30 = angle;
  c.f34 = angle;
  c.f70 = kind.state;
  request_sound_at_thing(w, kind.sound, slot);
}

void doom_fire(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  // With the switch on, a dead seat 0 stops the shots but not the timer below, so the salvo still
  // ends.
  const bool alive = !fix_on(Fix::VN2_PYRAMID_DEAD_PLAYER_GATE) || !seat_thing_dead(w, context, 0);
  if (alive && e.f38 > 0) {
    e.f38 = static_cast<uint16_t>(e.f38 - 1u);
    const Position muzzle{static_cast<int16_t>(doom_step_x(e.x, e.f30, 640)),
                          static_cast<int16_t>(doom_step_y(e.y, e.f30, 640)), static_cast<int16_t>(e.z + 768)};
    // Weapon 0 matches no branch and passes without a shot.
    const uint8_t weapon = e.f68;
    if (weapon == 1 || weapon == 2 || weapon == 8 || weapon == 9)
      doom_fire_shot(w, slot, context, weapon, muzzle);
    else if (weapon == 7)
      doom_beam_step(w, slot, context);
    else if (weapon >= 3 && weapon <= 6)
      doom_summon(w, slot, weapon, muzzle);
  }
  Entity& p = thing(w.g, slot);
  p.f26 = static_cast<int16_t>(p.f26 - 1);
  if (p.f26 <= 0) p.f71 = 10;
}

// Leaves a model 17 entity at height 0 under the machine, with 70 lives and the tag of the ticking
// seat; without a free slot there is no mark.
void doom_death_mark(World& w, uint16_t slot, const TickContext& context) {
  const std::optional<uint16_t> made = alloc_thing_slot(w);
  if (!made) return;
  Entity& m = thing(w.g, *made);
  m.class64 = kClassEffect;
  m.model65 = 17;
  m.f70 = 17;
  m.f140 = 3000;
  m.flags &= ~kEntMail;
  const Entity& p = thing(w.g, slot);
  place_thing(w, *made, p.x, p.y, 0);
  Entity& n = thing(w.g, *made);
  n.max_life = 70;
  n.act_life = 70;
  n.id24 = doom_seat_id(w, context.seat);
}

// Sub-states 2..15.
void doom_cycle(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  switch (e.f71) {
    case 2: {
      const uint32_t r = step_thing_rand(w.g, slot);
      Entity& p = thing(w.g, slot);
      // The wait shrinks with health: at half life the share is 13, and a random part of 5 leaves
      // 8 ticks. The result stays between 3 and 26, and a max_life of 0 is divided as 1.
      const int64_t share = int64_t{p.act_life} * 26 / std::max<int64_t>(p.max_life, 1);
      p.f26 = static_cast<int16_t>(std::clamp<int64_t>(share - static_cast<int64_t>(r % 8u), 3, 26));
      p.f71 = 3;
      p.f69 = 0;
      p.f46 = 22;
      set_pyramid_sprite(w, slot, 341);
      break;
    }
    case 3:
      // Order matters: dying comes before answering a swallowed shot, and both come before the
      // timer.
      if (e.act_life <= 9) {
        e.f71 = 12;
      } else if ((e.f44 & kDoomSwallowed) != 0) {
        e.f71 = 6;
      } else {
        e.f26 = static_cast<int16_t>(e.f26 - 1);
        // The timer keeps running while the seat is beyond range, so an attack can start on the
        // tick the seat comes within it.
        if (doom_seat_dist_sq(w, context, e) <= kDoomHoldSq && e.f26 < 1) {
          const uint32_t r = step_thing_rand(w.g, slot);
          // Nine draws in twelve take the six-tick pause of states 4 and 5; the rest go straight
          // to 6.
          thing(w.g, slot).f71 = r % 12u < 9u ? 4 : 6;
        }
      }
      break;
    case 4:
      // Falls through so that this tick already counts as the first of the six.
      e.f71 = 5;
      e.f26 = 6;
      e.f69 = 2;
      e.f46 = 113;
      [[fallthrough]];
    case 5:
      e.f26 = static_cast<int16_t>(e.f26 - 1);
      if (e.f26 <= 0) e.f71 = 6;
      break;
    case 6:
      e.f71 = 7;
      e.f26 = 16;
      e.f69 = 0;
      e.f46 = 113;
      set_pyramid_sprite(w, slot, 343);
      break;
    case 7:
      e.f26 = static_cast<int16_t>(e.f26 - 1);
      if (e.f26 <= 0) e.f71 = 8;
      break;
    case 8: doom_choose(w, slot, context); break;
    case 9: doom_fire(w, slot, context); break;
    case 10:
      e.f71 = 11;
      e.f26 = 16;
      e.f46 = 22;
      set_pyramid_sprite(w, slot, 344);
      break;
    case 11:
      e.f26 = static_cast<int16_t>(e.f26 - 1);
      if (e.f26 <= 0) e.f71 = 2;
      break;
    case 12:
      e.f71 = 13;
      e.f26 = 32;
      // Placed on entering the death sequence, in a state that runs once, so there is one mark per
      // death.
      doom_death_mark(w, slot, context);
      break;
    case 13:
      e.f26 = static_cast<int16_t>(e.f26 - 1);
      if (e.f26 < 1) {
        e.f71 = 14;
        e.f26 = 32;
        set_pyramid_sprite(w, slot, 345);
      }
      break;
    case 14:
      request_sound_at_thing(w, 10, slot);
      thing(w.g, slot).f26 = static_cast<int16_t>(thing(w.g, slot).f26 - 1);
      if (thing(w.g, slot).f26 < 1) {
        Entity& p = thing(w.g, slot);
        p.f71 = 15;
        p.f26 = 60;
        // Negative life and the flag together end the awake period; doom_awake is false from here
        // on.
        p.act_life = -1;
        p.flags |= kEntLevelBuilt;
        kill_doom_chain_members(w, context);
        const bool decay = fix_on(Fix::VN2_DOOM_SPHERE_DECAY_BIT);
        doom_each_sphere(w, [decay](Entity& s) {
          s.max_life = 140;
          s.act_life = 140;
          if (decay) s.flags |= 0x2000u;
        });
      }
      break;
    case 15: {
      // Repeated on all 60 ticks, so creatures that appear during the wait are killed as well.
      kill_doom_chain_members(w, context);
      Entity& p = thing(w.g, slot);
      p.f26 = static_cast<int16_t>(p.f26 - 1);
      if (p.f26 < 1) {
        // Cleared first and set again only when the volcano gets its slot, so the flag tells
        // whether one was made.
        w.volcano_flag = 0;
        const uint16_t x = p.x, y = p.y;
        const int16_t z = p.z;
        if (const auto volcano = spawn_volcano(w, x, y, z)) {
          Entity& v = thing(w.g, *volcano);
          v.act_life = 32;
          v.max_life = 11;
          v.id24 = doom_seat_id(w, context.seat);
          w.volcano_flag = 1;
        }
        thing(w.g, slot).flags |= kEntHidden;
      }
      break;
    }
    default: break;
  }
}

}  // namespace

// Draws in two stages. The first may give the beam or a summon whose population limit still has
// room; otherwise a second draw picks from a table that always yields a weapon.
uint8_t choose_pyramid_salvo(World& world, uint16_t slot, uint32_t frame, uint32_t chain0, uint32_t chain25,
                             uint32_t crowd) {
  const auto add_frame = [&] {
    // Steps the entity's own generator and mixes in the frame, keeping 16 bits. This happens
    // before the skip test, so a skipped choice still advances the sequence.
    step_thing_rand(world.g, slot);
    Entity& e = thing(world.g, slot);
    e.rand = (e.rand + frame) & 0xFFFFu;
    return e.rand;
  };
  uint32_t r = add_frame();
  Entity& e = thing(world.g, slot);
  if ((e.f44 & kDoomSkipChoice) != 0) {
    e.f44 &= static_cast<uint16_t>(~kDoomSkipChoice);
    return 0;
  }
  const uint32_t i = r % 70u;
  if (i >= 3 && i <= 6) return 7;
  if (i >= 40) {
    // Written before the limits are tested. If a limit refuses, the second stage replaces the
    // count and timer: i = 45 with chain0 at 30 summons nothing and draws again.
    e.f26 = 8;
    e.f38 = i <= 48 ? 8 : 3;
    e.f50 = i <= 48 ? 256 : 682;
    if (i <= 48 && chain0 <= 27) return 6;
    if (i >= 49 && i <= 58 && chain0 <= 3) return 3;
    if (i >= 59 && i <= 68 && chain25 <= 5) return 5;
    if (i == 69 && crowd <= 11) return 4;
  }
  r = add_frame();
  Entity& p = thing(world.g, slot);
  // Of 29 outcomes, 8 give weapon 1, 10 weapon 2, 8 weapon 9, 2 weapon 8 and 1 the beam. The beam
  // gets 24 steps within 32 ticks; weapon 9 fires once in 5.
  const uint32_t k = r % 29u;
  const auto set = [&p](uint16_t shots, int16_t timer, uint8_t weapon) {
    p.f38 = shots;
    p.f26 = timer;
    return weapon;
  };
  if (k <= 7) return set(10, 10, 1);
  if (k <= 17) return set(8, 8, 2);
  if (k <= 25) return set(1, 5, 9);
  if (k <= 27) return set(1, 5, 8);
  return set(24, 32, 7);
}

// Counts living, unhidden model 0 creatures. The chain branch checks life and the hidden flag
// alone, while the pool branch also leaves out states 180, 232 and 234.
uint32_t doom_chain_predicate(const World& world) {
  uint32_t n = 0;
  if (fix_on(Fix::VN2_MOB_CHAIN_PREDICATE)) {
    if (const auto chain = mob_chain_entries(world.g, 0)) {
      for (const uint16_t s : *chain)
        if (s < world.g.ent.size() && world.g.ent[s].act_life >= 0 && !entity_hidden(world.g.ent[s])) ++n;
    }
    return n;
  }
  for (const Entity& e : world.g.ent) {
    if (e.class64 == kClassCreature && e.model65 == 0 && doom_pool_counted(e)) ++n;
  }
  return n;
}

// Credits seat 0 with the kills and spares the pyramid model. It walks the whole pool, not a
// chain, and the context is not used.
void kill_doom_chain_members(World& world, const TickContext&) {
  const uint16_t killer = doom_seat_id(world, 0);
  const bool skip_dead = fix_on(Fix::VN2_KILL_ALL_CHAIN_MEMBERS);
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    Entity& e = world.g.ent[i];
    if (e.class64 != kClassCreature || e.model65 == kPyramidModel) continue;
    // With the switch on, creatures already dying keep their killer and are not entered as kills
    // again.
    if (skip_dead && doom_listed_dead(e)) continue;
    e.f38 = killer;
    // Model 27 is sent to state 221 instead, with its life untouched and no pending kill recorded.
    if (e.model65 == 27) {
      e.f70 = 221;
    } else {
      e.act_life = -1;
      set_small_pair_map(world.g.stats.pending_kills, static_cast<uint16_t>(i), killer);
    }
  }
}

void tick_doomsday_thing(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  if (e.f70 == 81 || e.f70 == 82 || e.f70 == 83 || e.f70 == 86 || e.f70 == 87) e.f70 = 80;
  if (world.level_flags[0] == 0) {
    e.flags |= kEntHidden;
    return;
  }
  if ((e.flags & 0x40000000u) != 0 && doom_seat_dist_sq(world, context, e) <= kDoomNearSq) e.f44 |= kDoomSeatNear;
  // The flag stays in f44 until a choice uses it up, so a shot swallowed in the middle of a salvo
  // still counts afterwards.
  if (doom_swallow_shots(world, slot)) thing(world.g, slot).f44 |= kDoomSwallowed;
  doom_wear(world, slot);
  Entity& p = thing(world.g, slot);
  if (p.f71 == 0) {
    doom_arrival(world, slot, context);
  } else if (p.f71 == 1) {
    bool proceed = false;
    if (doom_rise(world, slot, context, proceed)) doom_flame_ring(world, slot, proceed);
  } else {
    doom_cycle(world, slot, context);
  }
  const Entity& q = thing(world.g, slot);
  // Reads f71 after the state has run, so the sound starts on the tick that enters state 12. It
  // repeats whenever f63 is a multiple of 4.
  if (q.f71 >= 12 && q.f71 <= 15 && q.f63 % 4 == 0) request_sound_at_thing(world, 63, slot);
  pyramid_face_target(world, slot, context);
}

}  // namespace ruv::sim
