// The model 23 mana-ball eater.
#include "sim/vn2/mob_m23.hpp"

#include <cstdlib>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/roster.hpp"

namespace ruv::sim {

namespace {

// Drives a flyer that cruises high, drops towards a mana ball, lifts and absorbs it, then searches
// for the next one. tick_vn2_m23 picks one handler per tick from f70, while f71 holds the step
// inside that state and f26 its timer. The cruise, approach, attack and grab handlers each run
// m23_guard_step once per tick, and it can swing the creature to attack or dying whatever the
// handler was doing. f146 is shared: it names the ball while hunting and the target while
// attacking, so a change of purpose must deal with the old value first.
constexpr uint8_t kEaterBase = 184;
constexpr uint8_t kEaterCruise = 184, kEaterApproach = 185, kEaterAttack = 186, kEaterGrab = 187;
constexpr uint8_t kEaterDying = 188, kEaterCorpse = 189;
constexpr int16_t kEaterHigh = 8192;
constexpr uint32_t kBallHeld = 0x40;
constexpr uint8_t kEaterSound = 59;

Position eater_point(const Entity& e) { return {static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z}; }

uint32_t eater_distance(const Entity& e, Position p) {
  return isqrt_distance_3d(pack_position(eater_point(e)), pack_position(p));
}

int32_t eater_radius(const Entity& e) { return vn2_mob_type_row(e.type_row)[kMobScanRadius]; }

// State, step and timer are written together because each step reads f26 in its own way; a state
// change that kept the old timer would start the new step partway through.
void eater_set(World& world, uint16_t slot, uint8_t state, uint8_t sub, int16_t timer) {
  Entity& e = thing(world.g, slot);
  e.f70 = state;
  e.f71 = sub;
  e.f26 = timer;
}

// A seat id is accepted before the pool bound is tested, so it need not be a pool index. Other ids
// must name a class 3 thing of model 0 or 1.
bool eater_wizard_id(const World& world, uint16_t id) {
  if (vn2_seat_of_id(world, id)) return true;
  if (id >= world.g.ent.size()) return false;
  const Entity& c = world.g.ent[id];
  return c.class64 == kClassWizard && c.model65 <= 1;
}

// The castle of an owner: the first class 3 model 2 thing that it owns.
const Entity* eater_castle_of(const World& world, uint16_t owner) {
  // The search starts at 1 because slot 0 stands for no thing, as the zero tests on f146 and the
  // mail source also assume.
  const auto& pool = world.g.ent;
  for (size_t k = 1; k < pool.size(); ++k) {
    const Entity& c = pool[k];
    if (c.class64 == kClassWizard && c.model65 == 2 && c.id24 == owner && (c.flags & kEntHidden) == 0) return &c;
  }
  return nullptr;
}

// Having no castle counts as being outside. The differences are narrowed to 16 bits so that they
// wrap at the map edge: x 10 against a castle at 65530 gives -65520, which narrows to 16. A point
// exactly on the margin is outside.
bool eater_within_castle(const Entity* castle, uint16_t x, uint16_t y, int32_t margin_x, int32_t margin_y) {
  if (castle == nullptr) return false;
  const int32_t dx = std::abs(int32_t{narrow_i16(x - castle->x)}), dy = std::abs(int32_t{narrow_i16(y - castle->y)});
  return dx < castle->f80 + margin_x && dy < castle->f82 + margin_y;
}

bool eater_is_seat_entity(const World& world, size_t slot) {
  for (size_t s = 0; s < seat_count(world); ++s)
    if (pinned_vaskel_slot(world.g, s) == slot) return true;
  return false;
}

// Keeps the nearest offer by flat, wrapped distance; on a tie the earlier offer stays. The squares
// need 64 bits, since two differences of 32768 sum to 2147483648, one more than a signed 32-bit
// value holds.
struct EaterPick {
  std::optional<uint16_t> id;
  Position at;
  int64_t best_sq = 0;
  void offer(const Entity& e, uint16_t candidate, Position p) {
    const int64_t dx = narrow_i16(p.x - static_cast<int16_t>(e.x)), dy = narrow_i16(p.y - static_cast<int16_t>(e.y));
    const int64_t d = dx * dx + dy * dy;
    if (!id || d < best_sq) {
      id = candidate;
      at = p;
      best_sq = d;
    }
  }
};

// Offers the seats first and then the pool, leaving out whoever is near their own castle. Seats
// use a fixed margin of 121, pool things their own extents. A model 3 thing counts only while it
// carries mana, and is measured against its owner's castle.
EaterPick eater_scan(const World& world, uint16_t slot, const TickContext& context) {
  const Entity& e = thing(world.g, slot);
  EaterPick pick;
  for (size_t s = 0; s < seat_count(world) && s < world.g.human_tag.size(); ++s) {
    const auto seat = static_cast<uint8_t>(s);
    if (seat_thing_dead(world, context, seat)) continue;
    const uint16_t id = world.g.human_tag[s];
    const SeatPoint p = seat_position(world, context, seat);
    if (eater_within_castle(eater_castle_of(world, id), static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y), 121,
                            121))
      continue;
    pick.offer(e, id, {static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z});
  }
  const auto& pool = world.g.ent;
  for (size_t k = 1; k < pool.size(); ++k) {
    const Entity& c = pool[k];
    if (c.class64 != kClassWizard || c.act_life < 0 || (c.flags & kEntHidden) != 0) continue;
    uint16_t owner = 0;
    if (c.model65 <= 1)
      owner = static_cast<uint16_t>(k);
    else if (c.model65 == 3 && c.f140 > 0)
      owner = c.id24;
    else
      continue;
    // Seats were already judged above. Without this skip, a seat rejected there could come back in
    // through its pool entity.
    if (eater_is_seat_entity(world, k)) continue;
    if (eater_within_castle(eater_castle_of(world, owner), c.x, c.y, c.f80, c.f82)) continue;
    pick.offer(e, static_cast<uint16_t>(k), eater_point(c));
  }
  return pick;
}

// The ball is released before f146 is overwritten, because f146 is where the creature keeps the
// ball's slot.
void eater_turn_on(World& world, uint16_t slot, uint16_t target) {
  m23_release_ball(world, slot);
  thing(world.g, slot).f146 = target;
  eater_set(world, slot, kEaterAttack, 0, 0);
}

// The cruise's residue latch words after the guard step.
void eater_latch(World& world, uint16_t slot, M23Guard guard, bool settled, MobStep mv, uint16_t h0) {
  if (!fix_on(Fix::M27_V34_LEVIATHAN_RESIDUE)) return;
  M27V34Slot& latch = world.g.m27_v34_slot;
  latch.mark = 0;
  latch.pending = 1;
  latch.slot = slot;
  if (guard == M23Guard::changed) {
    latch.armed = 1;
    latch.value = 0;
    latch.saved_armed = 0;
  } else if (guard == M23Guard::nobody || settled) {
    latch.armed = 0;
    latch.saved_armed = 0;
  } else {
    // The remaining case keeps both f30 from before the move and the present f34, and arms only
    // when the move step returned a value above 2.
    latch.armed = static_cast<uint8_t>(mv) > 2 ? 1 : 0;
    latch.value = h0;
    latch.saved_armed = 1;
    latch.saved_value = thing(world.g, slot).f34;
  }
}

uint16_t eater_bearing(const Entity& e, const Entity& b) {
  return atan2_2048(narrow_i16(b.x - e.x), narrow_i16(b.y - e.y));
}

// f30 is read before the move so that the latch gets its earlier value. Step 0 waits, step 1 looks
// for a ball, and step 2 steers to it until it is close enough to approach.
void eater_cruise(World& world, uint16_t slot, const TickContext& context) {
  const uint16_t h0 = thing(world.g, slot).f30;
  const MobStep mv = advance_vn2_mob(world, slot);
  find_bucket_overlap_by_rule(world, slot);
  Entity& e = thing(world.g, slot);
  const int32_t goal = static_cast<int16_t>(e.f44);
  // Height moves only while it is 256 or more off the goal. Climbing from 7000 to 8192 by this
  // line alone takes 30 steps and rests at 7960, which is 232 short.
  if (std::abs(goal - e.z) >= 256) e.z = narrow_i16(e.z + (goal > e.z ? 32 : -32));
  const uint8_t began = e.f71;
  bool settled = began == 1;
  switch (began) {
    case 0: {
      e.f126 = e.f130;
      // The test uses the value before the decrement, so a timer of 80 lasts 81 ticks: the step
      // ends on the tick that finds 0.
      const int16_t before = e.f26;
      e.f26 = narrow_i16(before - 1);
      if (before <= 0) {
        e.f71 = 1;
        e.f26 = 0;
      }
      break;
    }
    case 1:
      if (const auto ball = m23_nearest_ball(world, slot)) {
        e.f44 = static_cast<uint16_t>(kEaterHigh);
        e.f146 = *ball;
        e.f71 = 2;
        e.f26 = 0;
      } else {
        e.f44 = narrow_u16(terrain_height_at(world.g.t.height, e.x, e.y) + 1792);
        e.f71 = 0;
        e.f26 = 80;
      }
      break;
    default: {
      if (!m23_ball_lockable(world, e.f146)) {
        e.f71 = 1;
        e.f26 = 0;
        break;
      }
      if (e.f63 % 4 != 0) break;
      // Steering happens on every fourth tick only, and those ticks count as settled for the
      // latch; the ticks between leave by the break above.
      settled = began == 2;
      const Entity& b = thing(world.g, e.f146);
      e.f34 = eater_bearing(e, b);
      if (isqrt_distance_2d(e.x, e.y, b.x, b.y) < 768) eater_set(world, slot, kEaterApproach, 0, 500);
      break;
    }
  }
  const M23Guard guard = m23_guard_step(world, slot, context);
  eater_latch(world, slot, guard, settled, mv, h0);
}

// Step 0 comes down over the ball and step 1 climbs back to cruise height. Losing the ball,
// running out of time or being stacked over something all lead to the climb.
void eater_approach(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  if (e.f71 == 0) {
    e.f126 = e.f128;
    // Here the timer is lowered before the test, so 500 allows 499 tries and the 500th tick gives
    // up.
    e.f26 = narrow_i16(e.f26 - 1);
    const uint16_t ball = e.f146;
    if (e.f26 != 0 && m23_ball_lockable(world, ball)) {
      if (m23_stacked_below(world, slot)) {
        thing(world.g, slot).f71 = 1;
        thing(world.g, slot).f26 = 0;
      } else if (m23_hover_over_ball(world, slot, ball)) {
        eater_set(world, slot, kEaterGrab, 0, 0);
      }
    } else {
      e.f71 = 1;
      e.f26 = 0;
    }
  } else if (e.f71 == 1) {
    if (e.z < kEaterHigh)
      e.z = narrow_i16(e.z + 32);
    else
      eater_set(world, slot, kEaterCruise, 0, 80);
  }
  m23_guard_step(world, slot, context);
}

void eater_attack(World& world, uint16_t slot, const TickContext& context) {
  request_sound_at_thing(world, kEaterSound, slot);
  Entity& e = thing(world.g, slot);
  e.f126 = e.f128;
  advance_vn2_mob(world, slot);
  const uint16_t target = thing(world.g, slot).f146;
  const std::optional<Position> at = target != 0 ? live_target_point(world, context, target) : std::nullopt;
  if (!at) {
    // The guard runs before the state is set, so the search step replaces whatever the guard
    // chose. Negative life is found again by the next tick's guard.
    m23_guard_step(world, slot, context);
    thing(world.g, slot).f146 = 0;
    eater_set(world, slot, kEaterGrab, 3, 0);
    return;
  }
  if (thing(world.g, slot).f63 % 4 == 0) face_point(world, slot, static_cast<uint16_t>(at->x), static_cast<uint16_t>(at->y));
  const Entity& m = thing(world.g, slot);
  // The table value is used as a bit mask, not a divisor: 15 would allow a shot on every 16th
  // tick.
  const auto mask = static_cast<uint16_t>(vn2_mob_type_row(m.type_row)[kMobThinkPeriod]);
  if ((m.f63 & mask) == 0 && static_cast<int64_t>(eater_distance(m, *at)) < eater_radius(m))
    fire_heavy_shot(world, slot, target, context);
  m23_guard_step(world, slot, context);
}

// Goes straight down to a ball within 3584, and otherwise climbs to cruise, which looks again from
// there.
void eater_search(World& world, uint16_t slot) {
  thing(world.g, slot).f146 = 0;
  const auto ball = m23_nearest_ball(world, slot);
  if (!ball) return eater_set(world, slot, kEaterApproach, 1, 0);
  Entity& e = thing(world.g, slot);
  e.f146 = *ball;
  const Entity& b = thing(world.g, *ball);
  if (isqrt_distance_2d(e.x, e.y, b.x, b.y) <= 3584)
    eater_set(world, slot, kEaterApproach, 0, 500);
  else
    eater_set(world, slot, kEaterApproach, 1, 0);
}

void eater_grab(World& world, uint16_t slot, const TickContext& context) {
  request_sound_at_thing(world, kEaterSound, slot);
  Entity& e = thing(world.g, slot);
  // The step is copied before the search changes f71, so a tick that began in step 3 still ends in
  // the early return below.
  const uint8_t sub = e.f71;
  if (sub == 3) eater_search(world, slot);
  if (sub != 0 && sub != 1) {
    m23_guard_step(world, slot, context);
    return;
  }
  bool fresh = false;
  if (sub == 0) {
    const uint16_t b = e.f146;
    if (m23_ball_lockable(world, b) && (thing(world.g, b).flags & kBallHeld) == 0) {
      // f44 stops being the cruise height here. It restarts at 18 and gains 10 on each lifting
      // tick, this one included, so the first lift uses 28.
      e.f44 = 18;
      e.f71 = 1;
      e.f26 = 64;
    } else {
      fresh = true;
    }
  }
  const uint16_t b = e.f146;
  bool lifted_out = false;
  if (b == 0) {
    eater_set(world, slot, kEaterApproach, 1, 0);
  } else if (m23_ball_lockable(world, b)) {
    // Of the 64 ticks given, 63 can lift; the one that reaches 0 drops the attempt and searches
    // again.
    e.f26 = narrow_i16(e.f26 - 1);
    if (e.f26 == 0) {
      lifted_out = true;
    } else {
      Entity& ball = thing(world.g, b);
      ball.flags |= kBallHeld;
      ball.f146 = slot;
      e.f44 = static_cast<uint16_t>(e.f44 + 10);
      if (things_boxes_overlap(world, slot, b) || thing(world.g, b).z > thing(world.g, slot).z) {
        Entity& m = thing(world.g, slot);
        Entity& taken = thing(world.g, b);
        // The sum is made unsigned so that an overflow wraps instead of being undefined. Hiding
        // the ball then makes m23_ball_lockable refuse it, so its mana is not taken twice.
        m.f140 = static_cast<int32_t>(static_cast<uint32_t>(m.f140) + static_cast<uint32_t>(taken.f140));
        taken.flags |= kEntHidden;
        lifted_out = true;
      } else {
        // A ball that was already held when the grab began gets this single pass, then the search
        // resumes.
        lifted_out = fresh;
      }
    }
  } else {
    lifted_out = true;
  }
  if (lifted_out) eater_set(world, slot, kEaterGrab, 3, 0);
  m23_guard_step(world, slot, context);
}

}  // namespace

// Checks the index before touching the pool, so a stale or zero slot is harmless to pass. A held
// ball still passes; the grab tests that flag itself.
bool m23_ball_lockable(const World& world, uint16_t ball) {
  if (ball == 0 || ball >= world.g.ent.size()) return false;
  const Entity& b = world.g.ent[ball];
  if (b.class64 != kClassEffect || b.model65 != 39 || (b.flags & kEntHidden) != 0) return false;
  return fix_on(Fix::VN2_M23_LOCK_TESTS) ? b.act_life >= 0 : b.f70 != 62;
}

M23Guard m23_guard_step(World& world, uint16_t slot, const TickContext& context) {
  bool turned = false;
  Entity& e = thing(world.g, slot);
  if (e.f58 != 0) {
    const uint16_t s = e.mail0.src;
    if (s != 0) {
      e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - static_cast<uint32_t>(e.mail0.amt));
      e.f40 = s;
      // The slot is emptied as every damage intake empties it: by its source alone.
      e.mail0.src = 0;
      if (eater_wizard_id(world, s)) {
        eater_turn_on(world, slot, s);
        turned = true;
      }
    } else {
      e.f40 = 0;
    }
  }
  Entity& m = thing(world.g, slot);
  // Death is tested after the retaliation so that it overrides the attack state. Life 0 still
  // lives: 100 damage against 100 life survives, 101 kills. The last source, f40, is kept in f38.
  if (m.act_life < 0) {
    m.f38 = m.f40;
    eater_set(world, slot, kEaterDying, 0, 0);
    return M23Guard::changed;
  }
  if (turned) return M23Guard::changed;
  if (m.f63 % 32 != 0) return M23Guard::idle;
  const EaterPick pick = eater_scan(world, slot, context);
  const Entity& now = thing(world.g, slot);
  // The pick was nearest on the flat, but the range test includes height. Since attack also runs
  // this guard, the scan can switch it to another target.
  if (pick.id && static_cast<int64_t>(eater_distance(now, pick.at)) < eater_radius(now)) {
    eater_turn_on(world, slot, *pick.id);
    return M23Guard::changed;
  }
  return M23Guard::nobody;
}

void tick_vn2_m23(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case kEaterCruise: return eater_cruise(world, slot, context);
    case kEaterApproach: return eater_approach(world, slot, context);
    case kEaterAttack: return eater_attack(world, slot, context);
    case kEaterGrab: return eater_grab(world, slot, context);
    case kEaterDying: return vn2_mob_dying_phase(world, slot, kEaterBase);
    case kEaterCorpse: return vn2_mob_corpse_phase(world, slot);
    default: return;
  }
}

}  // namespace ruv::sim
