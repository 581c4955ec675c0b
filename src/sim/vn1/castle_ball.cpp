/*
 * Flies the castle ball and turns it into a castle or a payload effect. tick_castle_ball picks one
 * of two flights: homing on the entity in f146 in the first game, or flying to the point in dest_x
 * and dest_y. Both steer, take one step by shot_flight_vector, and then decide whether the ball
 * has arrived, by ground, contact or spent life. The castle or effect made inherits the ball's
 * owner in id24, and the ball ends by being hidden, not freed.
 */
#include "sim/vn1/castle_ball.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/homing.hpp"
#include "sim/vn1/shots.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kBallLaunched = 0x2;
// A ball whose f69 holds this releases its payload on arrival and skips the castle site tests.
constexpr uint8_t kUpgradePayload = 43;

bool ball_second_game(const World& w) { return w.g.verbs[Verb::MovementVerb] == 1; }

// Distance the short way round the map: 65500 and 100 are 136 apart. Widening before abs keeps
// -32768 representable.
uint32_t ball_abs_gap(uint16_t a, uint16_t b) {
  return static_cast<uint32_t>(std::abs(int32_t{low16_signed(int32_t{a} - int32_t{b})}));
}

bool is_live_castle(const Entity& e) {
  return e.class64 == kClassWizard && e.model65 == 2 && (e.flags & kEntHidden) == 0;
}

// With only_raised set, castles still at level 0 do not count.
bool owner_has_castle(const World& w, uint16_t owner, bool only_raised) {
  for (size_t i = 1; i < w.g.ent.size(); ++i) {
    const Entity& e = w.g.ent[i];
    if (is_live_castle(e) && e.id24 == owner && (!only_raised || e.f26 > 0)) return true;
  }
  return false;
}

void finish_ball(World& w, uint16_t ball) { thing(w.g, ball).flags |= kEntHidden; }

// Turns the ball toward the point by its row's rates, the aim kept in f34 and f36.
void steer_ball(World& w, uint16_t ball, uint16_t gx, uint16_t gy, int16_t gz) {
  Entity& e = thing(w.g, ball);
  const int16_t dx = low16_signed(int32_t{gx} - e.x);
  const int16_t dy = low16_signed(int32_t{gy} - e.y);
  const uint16_t yaw = atan2_2048(dx, dy);
  const uint32_t dist = isqrt(static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy));
  // atan2_2048 measures from the direction of smaller y, so the negated distance makes a level
  // target pitch 0 and a lower one a positive pitch, which makes the shot descend.
  const uint16_t pitch = atan2_2048(low16_signed(int32_t{e.z} - gz), low16_signed(-static_cast<int32_t>(dist)));
  const CreatureParamsVn1& row = shot_params_row(e.type_row);
  e.f34 = yaw;
  e.f36 = pitch;
  e.f30 = turn_step(e.f30, yaw, row.turn_rate);
  e.f32 = turn_step(e.f32, pitch, row.pitch_turn_rate);
}

// The payload effect of the ball's owner at the ball.
std::optional<uint16_t> release_payload(World& w, uint16_t ball, uint8_t kind) {
  const Entity b = thing(w.g, ball);
  const std::optional<uint16_t> made = spawn_effect_of_kind(w, kind, b.x, b.y, static_cast<uint16_t>(b.z));
  if (made) thing(w.g, *made).id24 = b.id24;
  return made;
}

// A castle of the ball's owner at the point; finishes the ball when one is raised or not wanted.
void build_castle(World& w, uint16_t ball, const TickContext& context, SeatPoint at) {
  // strict_retail overrides the rule option: with it set, a second castle is not refused here.
  const bool one_each = context.rule_options[12] != 0 && context.strict_retail == 0;
  const uint16_t owner = thing(w.g, ball).id24;
  if (one_each && owner_has_castle(w, owner, false)) {
    finish_ball(w, ball);
    return;
  }
  if (const std::optional<uint16_t> castle = spawn_castle(w, at.x, at.y)) {
    Entity& c = thing(w.g, *castle);
    c.id24 = owner;
    c.f144 = owner;
    finish_ball(w, ball);
    return;
  }
  // Reached when no castle could be made. In the first game with the switch on, the ball is left
  // alive and may try again on a later tick; otherwise it ends without a castle.
  if (ball_second_game(w) || !fix_on(Fix::VN1_CASTLE_BALL_DRY_POOL_RETRY)) finish_ball(w, ball);
}

// The point one flight step behind the ball (opposite heading, the same drop).
SeatPoint step_behind(const Entity& ball) {
  Entity back = ball;
  // 1024 is half of the 2048-step turn, so f30 300 becomes 1324. Pitch is left alone.
  back.f30 = static_cast<uint16_t>(ball.f30 + 1024u);
  return shot_flight_vector(back);
}

// Steps back from a blocked site and builds there; the ball moves along unless the switch keeps it.
void step_back_and_build(World& w, uint16_t ball, const TickContext& context) {
  // Computed before the ball moves, so the build point is the same whether or not the switch lets
  // the ball follow.
  const SeatPoint behind = step_behind(thing(w.g, ball));
  if (fix_on(Fix::VN1_CASTLE_BALL_STEPBACK_MOVES_BALL)) move_thing(w, ball, behind.x, behind.y, behind.z);
  build_castle(w, ball, context, behind);
}

SeatPoint ball_point(const Entity& e) { return {e.x, e.y, e.z}; }

void arrive(World& w, uint16_t ball, const TickContext& context, bool latch) {
  const Entity& e = thing(w.g, ball);
  if (e.f69 == kUpgradePayload) {
    release_payload(w, ball, kUpgradePayload);
    finish_ball(w, ball);
    return;
  }
  const bool second = ball_second_game(w);
  // Without the latch no test is needed on landing, since fly_to_destination checks the site on
  // each airborne tick and steps back as soon as it is blocked.
  if (!second && !latch) {
    build_castle(w, ball, context, ball_point(e));
    return;
  }
  if (castle_site_clear_vn1(w, ball, e.x, e.y)) {
    build_castle(w, ball, context, ball_point(e));
    return;
  }
  if (!second) {
    step_back_and_build(w, ball, context);
    return;
  }
  // Second game: the build point moves back by the ball's speed along the opposite heading.
  const size_t back = (e.f30 + 1024u) & 2047u;
  // Unlike step_behind this ignores the pitch: the full speed f126 goes into the level shift and
  // the height stays.
  const SeatPoint at{static_cast<uint16_t>(e.x + static_cast<uint32_t>((int64_t{e.f126} * SIN_TABLE[back]) >> 16)),
                     static_cast<uint16_t>(e.y - static_cast<uint32_t>((int64_t{e.f126} * COS_TABLE[back]) >> 16)), e.z};
  build_castle(w, ball, context, at);
}

void fly_to_destination(World& w, uint16_t ball, const TickContext& context) {
  const bool second = ball_second_game(w);
  const bool latch = context.rule_options[6] != 0 && context.strict_retail == 0;
  {
    Entity& e = thing(w.g, ball);
    // First tick only. A castle ball launched from a blocked site gives the token back and ends
    // before it moves.
    if ((e.flags & kBallLaunched) == 0) {
      e.flags |= kBallLaunched;
      if (e.f69 != kUpgradePayload) {
        if (!castle_site_clear_vn1(w, ball, e.x, e.y)) {
          refund_castle_token(w, ball);
          finish_ball(w, ball);
          return;
        }
        // A first-game castle ball spends its launch tick on the site test alone; second-game and
        // upgrade balls go on to fly at once.
        if (!second) return;
      }
    }
  }
  if (!second) ramp_shot_speed(w, ball);
  {
    const Entity& e = thing(w.g, ball);
    const uint16_t gx = e.dest_x, gy = e.dest_y;
    steer_ball(w, ball, gx, gy, static_cast<int16_t>(ground_height_at(w, gx, gy)));
  }
  const SeatPoint next = shot_flight_vector(thing(w.g, ball));
  const int32_t ground = ground_height_at(w, next.x, next.y);
  bool underground = next.z < ground;
  // The second game sets the ball on the ground; the first lets it go below. The landing itself
  // was already noted from the unclamped height.
  const int16_t z = second && next.z < ground ? static_cast<int16_t>(ground) : next.z;
  move_thing(w, ball, next.x, next.y, z);

  const Entity& e = thing(w.g, ball);
  const bool upgrade = e.f69 == kUpgradePayload;
  if (upgrade) {
    // Touching a live target counts as landing, wherever the ball is in the air, and moves it onto
    // the target first so the payload appears there.
    const Entity* t = find_thing(w.g, e.f146);
    if (t != nullptr && e.f146 != 0 && t->class64 == kClassWizard && (t->flags & kEntHidden) == 0 &&
        things_boxes_overlap(w, ball, e.f146)) {
      move_thing(w, ball, t->x, t->y, t->z);
      underground = true;
    }
  }
  Entity& b = thing(w.g, ball);
  // The first game spends life only in the air, the second on each flying tick.
  if (!underground || second) b.act_life = static_cast<int32_t>(static_cast<uint32_t>(b.act_life) - 1u);

  if (underground) {
    arrive(w, ball, context, latch);
  } else if (second || latch) {
    if (b.act_life < 0) arrive(w, ball, context, latch);
  } else if (!upgrade && !castle_site_clear_vn1(w, ball, b.x, b.y)) {
    step_back_and_build(w, ball, context);
  }
}

void home_on_castle(World& w, uint16_t ball, const TickContext& context) {
  const uint16_t target = thing(w.g, ball).f146;
  // With the target gone the ball keeps its heading and pitch and flies straight on.
  if (const Entity* t = find_thing(w.g, target)) steer_ball(w, ball, t->x, t->y, t->z);
  ramp_shot_speed(w, ball);
  const SeatPoint next = shot_flight_vector(thing(w.g, ball));
  move_thing(w, ball, next.x, next.y, next.z);

  const Entity* t = find_thing(w.g, target);
  if (t != nullptr && target != 0 && t->class64 != kClassFree && (t->flags & kEntHidden) == 0 &&
      things_boxes_overlap(w, ball, target)) {
    move_thing(w, ball, t->x, t->y, t->z);
  } else if (next.z >= ground_height_at(w, next.x, next.y)) {
    Entity& b = thing(w.g, ball);
    b.act_life = static_cast<int32_t>(static_cast<uint32_t>(b.act_life) - 1u);
    if (b.act_life >= 0) return;
  }

  const Entity& e = thing(w.g, ball);
  const bool trace = castle_pin_trace();
  if (trace)
    std::fprintf(stderr, "[pin] t=%llu homing ball %u done: own=%u f68=%u f69=%u at (%u,%u,%d) life=%d\n",
                 static_cast<unsigned long long>(trace_tick()), unsigned{ball}, unsigned{e.id24}, unsigned{e.f68},
                 unsigned{e.f69}, unsigned{e.x}, unsigned{e.y}, int{e.z}, int{e.act_life});
  const uint16_t owner = e.id24;
  bool spawned = false;
  if (e.f68 == kClassWizard) {
    const bool one_each = context.rule_options[12] != 0 && context.strict_retail == 0;
    // Under the one-castle rule any live castle of the owner blocks a new one; without it only a
    // castle above level 0 does.
    if (owner_has_castle(w, owner, !one_each)) {
      finish_ball(w, ball);
      return;
    }
    if (const std::optional<uint16_t> castle = spawn_castle(w, e.x, e.y)) {
      Entity& c = thing(w.g, *castle);
      c.id24 = owner;
      c.f144 = owner;
      spawned = true;
    }
  } else {
    spawned = release_payload(w, ball, thing(w.g, ball).f69).has_value();
  }
  if (trace)
    std::fprintf(stderr, "[pin] t=%llu homing ball %u: morph spawned=%s\n",
                 static_cast<unsigned long long>(trace_tick()), unsigned{ball}, spawned ? "true" : "false");
  // Only a successful spawn hides the ball. A failed one returns the token and leaves the ball in
  // the pool.
  if (spawned) {
    finish_ball(w, ball);
  } else {
    refund_castle_token(w, ball);
  }
}

}  // namespace

bool castle_site_clear_vn1(const World& world, uint16_t ball, uint16_t x, uint16_t y) {
  const bool second = ball_second_game(world);
  const Entity& b = thing(world.g, ball);
  // First game: with a castle half width of 640, a gap of 2688 still blocks and 2689 is clear.
  // Both axes must be too close to block.
  const uint32_t reach_x = second ? uint32_t{b.f80} + 2048u : 2049u;
  const uint32_t reach_y = second ? uint32_t{b.f82} + 2048u : 2049u;
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const Entity& c = world.g.ent[i];
    if (!is_live_castle(c)) continue;
    if (ball_abs_gap(c.x, x) < c.f80 + reach_x && ball_abs_gap(c.y, y) < c.f82 + reach_y) return false;
  }
  const uint32_t column = x >> 8, row = y >> 8;
  // Compared with != because row - 8 may wrap below 0: row 3 visits 251 to 255, then 0 to 2. The
  // point's own row and column are not tested.
  for (uint32_t r = row - 8; r != row; ++r) {
    for (uint32_t c = column - 8; c != column; ++c) {
      const uint32_t cell = ((r & 255u) << 8) | (c & 255u);
      if ((world.g.t.angle[cell] & 0x80u) != 0) return false;
    }
  }
  return true;
}

void refund_castle_token(World& world, uint16_t ball) {
  const uint16_t owner = thing(world.g, ball).id24;
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    Entity& t = world.g.ent[i];
    // Only the owner's first live token in pool order is reset.
    if (t.class64 == kClassVn1Spell && t.model65 == 16 && (t.flags & kEntHidden) == 0 && t.f144 == owner) {
      t.f26 = 0;
      return;
    }
  }
}

void tick_castle_ball(World& world, uint16_t ball, const TickContext& context) {
  // A second-game ball flies to its destination even when f146 names a target.
  if (!ball_second_game(world) && thing(world.g, ball).f146 != 0) {
    home_on_castle(world, ball, context);
  } else {
    fly_to_destination(world, ball, context);
  }
}

}  // namespace ruv::sim
