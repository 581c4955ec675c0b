#include "sim/vn2/ball_tick.hpp"

#include <algorithm>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/ball_tick.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mana_seeker.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/proj_fools.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kFoolsBallModel = 57;
constexpr uint8_t kFoolsBallState = 62;
constexpr uint32_t kBallKeepsApart = 0x2000;
constexpr uint8_t kFoolsFireball = 0;
constexpr uint8_t kFoolsLightning = 9;

// Word 8 of the ball's type row: how far below a cave's ceiling it stays. A row beyond the table
// holds nothing and gives 0.
int32_t vn2_ball_clearance(const Entity& e) {
  return e.type_row < kVn2MobTypeRows ? vn2_mob_type_row(e.type_row)[kMobClearance] : 0;
}

bool vn2_ball_leader_live(const World& w, uint16_t slot) {
  const Entity* e = find_thing(w.g, slot);
  return slot != 0 && e != nullptr && e->class64 != kClassFree && !entity_hidden(*e);
}

// A stranger's claim on a fool's ball: the claim is used up, the ball counts a pulse and shows it;
// after level + 1 pulses it bursts at the claimant (a fireball at levels 0 and 1, lightning above)
// and is spent. Whether it was spent.
bool spring_fools_trap(World& w, uint16_t ball, uint16_t claimant, const TickContext& context) {
  {
    Entity& e = thing(w.g, ball);
    e.mail1 = MailSlot{};
    e.f26 = low16_signed(e.f26 + 1);
  }
  const Entity& b = thing(w.g, ball);
  if (const std::optional<uint16_t> pulse = spawn_effect_sub12_70(w, b.x, b.y, b.z, false))
    thing(w.g, *pulse).id24 = thing(w.g, ball).id24;
  const Entity& now = thing(w.g, ball);
  if (now.f26 <= now.f71) return false;
  const uint8_t kind = now.f71 >= 2 ? kFoolsLightning : kFoolsFireball;
  fire_fools_mana_shot(w, ball, kind, now.f69, claimant, context);
  thing(w.g, ball).flags |= kEntHidden;
  return true;
}

// A magnet's mail: the slot is emptied and the ball is sent toward the magnet (along its own
// heading when the magnet is no entity) at the pull's strength. Whether there was a pull.
bool take_magnet_pull(World& w, uint16_t ball) {
  Entity& e = thing(w.g, ball);
  const uint16_t m = e.mail4.src;
  if (m == 0) return false;
  const int64_t strength = e.mail4.amt;
  e.mail4.amt = 0;
  e.mail4.src = 0;
  if (const Entity* magnet = find_thing(w.g, m))
    e.f30 = atan2_2048(low16_signed(magnet->x - e.x), low16_signed(magnet->y - e.y));
  e.dest_x = static_cast<uint16_t>((strength * SIN_TABLE[e.f30 & 2047u]) >> 16);
  e.dest_y = static_cast<uint16_t>(-((strength * COS_TABLE[e.f30 & 2047u]) >> 16));
  return true;
}

// A ball led by another (f52) stays within f56 * 256 of it: one that strayed further is put back
// on that circle toward its leader, never below the ground. With the tether decay on, a leader
// that is gone lets the ball go.
void hold_ball_tether(World& w, uint16_t ball) {
  Entity& e = thing(w.g, ball);
  const uint16_t leader = e.f52;
  if (leader == 0) return;
  if (!vn2_ball_leader_live(w, leader)) {
    if (fix_on(Fix::VN2_BALL_TETHER_DECAY)) {
      e.f52 = 0;
      return;
    }
    if (leader >= w.g.ent.size()) return;
  }
  const Entity& l = thing(w.g, leader);
  const int64_t dx = low16_signed(e.x - l.x), dy = low16_signed(e.y - l.y);
  const int64_t d = isqrt(static_cast<uint32_t>(dx * dx + dy * dy));
  const int64_t length = int64_t{e.f56} * 256;
  if (d <= length) return;
  const auto nx = static_cast<uint16_t>(l.x + dx * length / d);
  const auto ny = static_cast<uint16_t>(l.y + dy * length / d);
  const int32_t nz = std::max<int32_t>(e.z, ground_height_at(w, nx, ny));
  move_thing(w, ball, nx, ny, static_cast<int16_t>(nz));
}

// A resting ball takes the mana of the first ball it touches; pick_ball_claimant decides whose the
// sum is. The partner's slot is freed, or (RUV_NO_BALL_MERGE_FIX set) the partner is only expired.
bool merge_vn2_ball(World& w, uint16_t ball) {
  const Entity& now = thing(w.g, ball);
  if ((now.flags & kBallKeepsApart) != 0 || now.z != ground_height_at(w, now.x, now.y)) return false;
  const std::optional<uint16_t> partner = find_ball_merge_partner(w, ball);
  if (!partner) return false;
  const Entity p = thing(w.g, *partner);
  Entity& b = thing(w.g, ball);
  b.f144 = pick_ball_claimant(w, b.f144, p.f144, b.f140, p.f140);
  b.f140 = wrapping_add(b.f140, p.f140);
  if (fix_on(Fix::BALL_MERGE_FIX))
    free_thing_slot(w, *partner);
  else
    thing(w.g, *partner).flags |= kEntHidden;
  return true;
}

}  // namespace

uint16_t ball_parent(const std::vector<Entity>& pool, uint16_t entity) {
  if (entity >= pool.size()) return 0;
  const uint16_t owner = pool[entity].id24;
  return owner == entity && fix_on(Fix::M57_PARENT_ZERO) ? 0 : owner;
}

bool is_fools_ball(const Entity& ball) { return ball.model65 == kFoolsBallModel || ball.f70 == kFoolsBallState; }

void tick_vn2_mana_ball(World& world, uint16_t ball, const TickContext& context) {
  const bool fools = is_fools_ball(thing(world.g, ball));
  bool claimed = false;
  const uint16_t claimant = thing(world.g, ball).mail1.src;
  if (fools && claimant != 0 && claimant != ball_parent(world.g.ent, ball)) {
    if (spring_fools_trap(world, ball, claimant, context)) return;
    if (!fix_on(Fix::M57_TRAP_FALLTHROUGH)) return;
  } else {
    claimed = take_ball_claim(world, ball);
  }
  const bool pulled = take_magnet_pull(world, ball);
  if (!fools) {
    const BallFlight flight{vn2_ball_clearance(thing(world.g, ball)), fix_on(Fix::VN2_BALL_SLOPE_PRED_AXIS)};
    fly_mana_ball(world, ball, claimed || pulled, context, flight);
  }
  hold_ball_tether(world, ball);
  const bool merged = merge_vn2_ball(world, ball);
  if ((merged || claimed) && (!fools || fix_on(Fix::M57_TICK_RESIZE))) refresh_mana_ball(world, ball);
}

}  // namespace ruv::sim
