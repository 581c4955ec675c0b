/*
 * Carries a mana ball through one tick and joins it with another ball it touches. tick_ball_merge
 * takes the claim mail first, adds a magnet's pull to the velocity, flies the ball, and only then
 * searches for a partner, so the search uses the new position. A claim or a pull counts as
 * stirring and makes even a settled ball move that tick. Worlds with a non-zero MovementVerb leave
 * for their own step before any mail is read.
 */
#include "sim/vn1/ball_tick.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/volcano.hpp"
#include "sim/vn2/ball_tick.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kClaimFresh = 0x40;
constexpr uint32_t kNoMerge = 0x2000;
constexpr int32_t kBallGravity = 16;
constexpr int32_t kBallTerminal = -128;
constexpr int32_t kBallMaxStep = 64;
constexpr int32_t kBounceAbove = 67;

std::optional<uint8_t> seat_of_identity(const World& w, uint16_t id) {
  const auto& tags = w.g.human_tag;
  const auto it = std::find(tags.begin(), tags.end(), id);
  if (it == tags.end()) return std::nullopt;
  return static_cast<uint8_t>(it - tags.begin());
}

// With M57_MERGE on, the ball's f66 and f67 name the class and model it may join, 0xFF matching
// anything; with it off, the partner must be model 39 and not in state 62. Hidden partners pass
// only while PARTNER_SOFTKILL_FIX is on.
bool merge_candidate(const World& w, const Entity& ball, uint16_t self, uint16_t slot) {
  if (slot == self) return false;
  const Entity& e = w.g.ent[slot];
  if (fix_on(Fix::M57_MERGE)) {
    if (ball.f66 != 0xFF && ball.f66 != e.class64) return false;
    if (ball.f67 != 0xFF && ball.f67 != e.model65) return false;
  } else if (e.model65 != 39 || e.f70 == 62) {
    return false;
  }
  return fix_on(Fix::PARTNER_SOFTKILL_FIX) || (e.flags & kEntHidden) == 0;
}

}  // namespace

std::optional<uint16_t> find_ball_merge_partner(const World& w, uint16_t ball) {
  const EngineGlobals& g = w.g;
  const Entity& b = g.ent[ball];
  if (!fix_on(Fix::BALL_MERGE_FIX)) {
    for (size_t i = 1; i < g.ent.size(); ++i) {
      const Entity& e = g.ent[i];
      const auto slot = static_cast<uint16_t>(i);
      if (slot == ball || e.class64 != kClassEffect || e.model65 != 39 || e.f70 == 62 || (e.flags & kEntHidden) != 0)
        continue;
      if (things_boxes_overlap(w, ball, slot)) return slot;
    }
    return std::nullopt;
  }
  // Rounds to the nearest cell corner: x 383 gives column 1, x 384 gives column 2.
  const uint32_t column = ((uint32_t{b.x} + 128) >> 8) & 255u;
  const uint32_t row = ((uint32_t{b.y} + 128) >> 8) & 255u;
  // Half width rounded up to whole cells, at most ring 31: an f80 of 300 searches rings 0 to 2.
  const size_t last = std::min<size_t>((size_t{b.f80} + 255) / 256, 31);
  const auto& rings = g.assets.rings;
  for (size_t k = 0; k <= last && k < rings.size(); ++k) {
    for (const RingOffset o : rings[k]) {
      // The offsets are signed bytes; masking with 255 wraps them over the map edge, so column 0
      // with dx -1 reads column 255.
      const uint32_t cell = (((row + static_cast<uint32_t>(static_cast<uint8_t>(o.dy))) & 255u) << 8) |
                            ((column + static_cast<uint32_t>(static_cast<uint8_t>(o.dx))) & 255u);
      uint16_t e = g.map_entity[cell];
      // A list read from a snapshot could loop: at most one pool's worth of entries.
      for (size_t steps = 0; e != 0 && steps < g.ent.size(); ++steps) {
        if (merge_candidate(w, b, ball, e) && things_boxes_overlap(w, ball, e)) return e;
        e = thing(g, e).next20;
      }
    }
  }
  return std::nullopt;
}

namespace {

// An id that resolves to no entity counts as a wizard here, but claim_capacity gives it 0, so it
// loses to a wizard with any capacity.
bool is_wizard_claim(const World& w, uint16_t id) {
  if (seat_of_identity(w, id)) return true;
  const Entity* e = find_thing(w.g, id);
  return e == nullptr || e->class64 != kClassEffect;
}

int64_t claim_capacity(const World& w, uint16_t id) {
  if (const auto seat = seat_of_identity(w, id)) return seat_mana_capacity(w, *seat);
  const Entity* e = find_thing(w.g, id);
  return e == nullptr ? 0 : e->f136;
}

}  // namespace

uint16_t merged_ball_holder(const World& w, uint16_t h, uint16_t q) {
  if (h == 0) return q;
  if (q == 0 || q == h) return h;
  const bool h_wizard = is_wizard_claim(w, h), q_wizard = is_wizard_claim(w, q);
  // Two claims that are both not wizards leave the ball with h; capacities are compared only
  // between two wizards.
  if (!h_wizard) return q_wizard ? q : h;
  if (!q_wizard) return h;
  return claim_capacity(w, q) < claim_capacity(w, h) ? h : q;
}

bool take_ball_claim(World& world, uint16_t ball) {
  Entity& e = thing(world.g, ball);
  const uint16_t s = e.mail1.src;
  if (s == 0) return false;
  // Emptied before the holder test, so one mail is answered once. The sound below also plays when
  // the claimant already holds the ball.
  e.mail1 = MailSlot{};
  if (s != e.f144) {
    e.f144 = s;
    e.flags &= ~kClaimFresh;
  }
  if (const auto seat = seat_of_identity(world, s)) request_seat_sound(world, *seat, 4);
  return true;
}

void fly_mana_ball(World& world, uint16_t ball, bool stirred, const TickContext& context, const BallFlight& flight) {
  Entity& e = thing(world.g, ball);
  if (e.f58 == 0 && !stirred) {
    if (context.rule_options[1] != 0) e.z = static_cast<int16_t>(ground_height_at(world, e.x, e.y));
  } else {
    // dest_x and dest_y hold a signed velocity here, not a place. The clamped value is written
    // back, so repeated pulls cannot build up beyond 64.
    const int32_t vx = std::clamp<int32_t>(static_cast<int16_t>(e.dest_x), -kBallMaxStep, kBallMaxStep);
    const int32_t vy = std::clamp<int32_t>(static_cast<int16_t>(e.dest_y), -kBallMaxStep, kBallMaxStep);
    e.dest_x = static_cast<uint16_t>(vx);
    e.dest_y = static_cast<uint16_t>(vy);
    const auto nx = static_cast<uint16_t>(e.x + vx);
    const auto ny = static_cast<uint16_t>(e.y + vy);
    // The height moves by the old vertical speed and gravity applies afterwards: from f46 0 the
    // first tick drops nothing, the second 16, the third 32.
    int32_t nz = low16_signed(e.z + e.f46);
    int32_t vs = std::max<int32_t>(e.f46 - kBallGravity, kBallTerminal);
    // The ceiling is applied before the ground, so the ground wins where the gap is smaller than
    // the clearance. Only upward speed is cancelled; a falling ball keeps its own.
    if (flight.ceiling_clearance && !world.g.t.ceiling.empty()) {
      const int32_t top = terrain_height_at(world.g.t.ceiling, nx, ny) - *flight.ceiling_clearance;
      if (nz > top) {
        nz = top;
        vs = std::min(vs, 0);
      }
    }
    const int32_t ground = ground_height_at(world, nx, ny);
    if (nz < ground) {
      nz = ground;
      // An impact at -128 leaves upward at 32 and one at -80 at 20; at -67 or slower the ball
      // stops bouncing.
      vs = -vs > kBounceAbove ? -vs / 4 : 0;
    }
    e.f46 = static_cast<int16_t>(vs);
    if (nz == ground) {
      if (flight.keep_slope) {
        const CellSlope slope = cell_slope(world, nx, ny);
        world.g.vn2_pred_axis.x = static_cast<uint16_t>(slope.x);
        world.g.vn2_pred_axis.y = static_cast<uint16_t>(slope.y);
      }
      roll_on_slope(world, e, nx, ny);
      // Landing exactly on the ground does not reset vs, so a ball level with the ground still
      // carries -16 and settles only on a later tick, when the fall takes it below the ground and
      // vs becomes 0.
      if (e.dest_x == 0 && e.dest_y == 0 && vs == 0) e.f58 = 0;
    }
    if (nx != e.x || ny != e.y || nz != e.z) move_thing(world, ball, nx, ny, static_cast<int16_t>(nz));
  }
}

void tick_ball_merge(World& world, uint16_t ball, const TickContext& context) {
  EngineGlobals& g = world.g;
  if (g.verbs[Verb::MovementVerb] != 0) {
    tick_vn2_mana_ball(world, ball, context);
    return;
  }
  const bool claimed = take_ball_claim(world, ball);
  bool pulled = false;
  {
    Entity& e = thing(g, ball);
    if (const uint16_t m = e.mail4.src; m != 0) {
      e.mail4.src = 0;
      if (!fix_on(Fix::VN1_CH4_AMOUNT_KEEP)) e.mail4.amt = 0;
      // Set even when the magnet's id finds nothing: the mail alone is enough to make the ball fly
      // this tick.
      pulled = true;
      if (const Entity* magnet = find_thing(g, m)) {
        const uint16_t heading = atan2_2048(low16_signed(magnet->x - e.x), low16_signed(magnet->y - e.y));
        e.f30 = heading;
        // A shift of 14 instead of the 16 used for unit speed makes the pull about 4 units a tick.
        // Heading 0 points toward smaller y, hence the minus on the cosine.
        e.dest_x = static_cast<uint16_t>(e.dest_x + (SIN_TABLE[heading & 2047u] >> 14));
        e.dest_y = static_cast<uint16_t>(e.dest_y - (COS_TABLE[heading & 2047u] >> 14));
      }
    }
  }

  fly_mana_ball(world, ball, claimed || pulled, context, BallFlight{});

  bool merged = false;
  const Entity& now = thing(g, ball);
  if ((now.flags & kNoMerge) == 0 && now.z == ground_height_at(world, now.x, now.y)) {
    if (const std::optional<uint16_t> partner = find_ball_merge_partner(world, ball)) {
      // Copied because the partner's slot is freed below. One partner at most is taken in a tick,
      // and the mana sum wraps instead of overflowing.
      const Entity p = thing(g, *partner);
      Entity& b = thing(g, ball);
      b.f144 = merged_ball_holder(world, b.f144, p.f144);
      b.f140 = wrapping_add(b.f140, p.f140);
      free_thing_slot(world, *partner);
      merged = true;
    }
  }
  if (merged || claimed) refresh_mana_ball(world, ball);
}

}  // namespace ruv::sim
