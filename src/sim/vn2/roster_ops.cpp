// Steering, strike and prey operations that several roster behaviours share.
#include <algorithm>
#include <array>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/houses.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/roster.hpp"

namespace ruv::sim {

namespace {

// A state in f70 is model * 8 + phase, so this is 226, phase 2 of model 28.
constexpr uint8_t kM28DiveState = 28 * 8 + 2;
constexpr int64_t kM28RebearSq = 896 * 896;

// Squared ground distance, ignoring z. The products are formed in 64 bits because two squares of
// up to 2^30 each can reach 2^31, which a signed 32-bit sum cannot hold.
int64_t ops_flat_sq(const Entity& e, uint16_t x, uint16_t y) {
  const int64_t dx = narrow_i16(x - e.x), dy = narrow_i16(y - e.y);
  return dx * dx + dy * dy;
}

uint64_t ops_packed(const Entity& e) { return pack_position({static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z}); }


// The candidates of a model: its bucket, or with RUV_NO_VN2_MOB_CHAIN_PREDICATE set the pool's
// creatures of the model that pass `keep`.
template <typename Keep>
std::vector<uint16_t> ops_model_members(const World& world, uint8_t model, Keep keep) {
  std::vector<uint16_t> out;
  if (fix_on(Fix::VN2_MOB_CHAIN_PREDICATE)) {
    // A model without a bucket gives an empty list, with no fallback to the pool walk. The ids are
    // copied out, so callers loop over their own list.
    if (const auto bucket = mob_chain_entries(world, model)) out.assign(bucket->begin(), bucket->end());
    return out;
  }
  const auto& pool = world.g.ent;
  // Slot 0 stands for no thing, so the walk starts at 1.
  for (size_t k = 1; k < pool.size(); ++k) {
    const Entity& c = pool[k];
    if (c.class64 == kClassCreature && c.model65 == model && keep(c)) out.push_back(static_cast<uint16_t>(k));
  }
  return out;
}

bool ops_walking_creature(const Entity& c) {
  return c.act_life >= 0 && (c.flags & kEntHidden) == 0 && c.f70 != 180 && c.f70 != 232 && c.f70 != 234;
}

// Smallest angle between two headings on the 2048-step circle. For 10 and 2040 the masked
// difference is 18; for 1500 and 0 it is 1500, past the half turn, so the gap is 548.
uint32_t ops_gap(uint16_t a, uint16_t b) {
  uint32_t g = static_cast<uint32_t>(a - b) & 2047u;
  return g > 1024 ? 2048 - g : g;
}

}  // namespace

// f34 takes the whole bearing at once, while f30 moves by the step that turn_toward_angle gives
// for max_step. The mask brings the sum back onto the circle.
void turn_toward_point(World& world, uint16_t slot, uint16_t x, uint16_t y, int16_t max_step) {
  Entity& e = thing(world.g, slot);
  const uint16_t h = atan2_2048(narrow_i16(x - e.x), narrow_i16(y - e.y));
  e.f34 = h;
  e.f30 = static_cast<uint16_t>((e.f30 + turn_toward_angle(e.f30, h, max_step)) & 2047);
}

// Turns toward the target in f146, which is a seat id or a pool slot. If it is neither, or the
// guard refuses it, f30 and f34 keep their values.
void m18_aim_step(World& world, uint16_t slot, const TickContext& context) {
  const uint16_t t = thing(world.g, slot).f146;
  const bool guarded = !fix_on(Fix::VN2_M18_AIM_UNGUARDED);
  std::optional<std::pair<uint16_t, uint16_t>> at;
  if (const auto seat = vn2_seat_of_id(world, t)) {
    if (!guarded || !seat_thing_dead(world, context, *seat)) {
      const SeatPoint p = seat_position(world, context, *seat);
      at = {p.x, p.y};
    }
  } else if (t < world.g.ent.size()) {
    const Entity& o = world.g.ent[t];
    if (!guarded || (o.class64 != kClassFree && o.act_life >= 0 && (o.flags & kEntHidden) == 0)) at = {o.x, o.y};
  }
  // 22 of 2048 steps is just under 4 degrees per call.
  if (at) turn_toward_point(world, slot, at->first, at->second, 22);
}

// f26 counts the remaining steps down and f71 holds the stage: 4 still seeks contact, 5 has made
// it and flies on, 6 is set when f26 has run out. f50 carries the true heading between calls,
// because f30 is left swayed to one side at the end.
void m28_strike_step(World& world, uint16_t slot, uint16_t target, const TickContext& context) {
  {
    Entity& e = thing(world.g, slot);
    if (e.f26 <= 0) {
      e.f71 = 6;
      e.f26 = 0;
      return;
    }
    // Undoes the sway of the previous call; without this the 56 units would leak into the course
    // flown.
    e.f30 = static_cast<uint16_t>(e.f50);
    e.f34 = static_cast<uint16_t>(e.f50);
  }
  const Entity& e = thing(world.g, slot);
  const auto at = e.f71 == 4 ? live_target_point(world, context, target) : std::nullopt;
  if (at) {
    Entity& m = thing(world.g, slot);
    // A new bearing is taken on one f63 value in eight and beyond 896 units; nearer than that the
    // dive holds its course.
    if ((m.f63 & 7u) == 0 && ops_flat_sq(m, static_cast<uint16_t>(at->x), static_cast<uint16_t>(at->y)) > kM28RebearSq)
      m.f34 = atan2_2048(narrow_i16(at->x - static_cast<int16_t>(m.x)), narrow_i16(at->y - static_cast<int16_t>(m.y)));
    const uint16_t window = fix_on(Fix::M28_STRIKE_FRAMES) ? 17 : 9;
    // The unsigned subtraction checks both bounds at once: f26 from 4 to 20 passes with window 17,
    // 4 to 12 with window 9, while 3 wraps to 65535 and fails.
    if (static_cast<uint16_t>(m.f26 - 4) < window) {
      if (m.f84 > 768 && context.rule_options[24] != 0 && context.strict_retail == 0) {
        // f84 is above 768 here, so the factor is below 1 and the test height lies between
        // creature and target: with f84 1536 and a target 1000 higher, it is 500 above m.z.
        const int32_t scaled = int32_t{m.z} + (int32_t{at->z} - m.z) * 768 / int32_t{m.f84};
        const auto z2 = static_cast<int16_t>(std::clamp(scaled, -32768, 32767));
        const uint64_t from = pack_position({static_cast<int16_t>(m.x), static_cast<int16_t>(m.y), z2});
        if (isqrt_distance_3d(from, pack_position(*at)) <= 767) {
          post_seat_or_castle_mail(world, target, m.f44, m.id24);
          // Leaving stage 4 also stops the target lookup above, so this contact is not made again
          // on the next step.
          thing(world.g, slot).f71 = 5;
        }
      } else if (target_within_3d_range(world, slot, target, context, 768)) {
        thing(world.g, slot).f71 = 5;
      }
    }
  }
  Entity& d = thing(world.g, slot);
  d.f26 = static_cast<int16_t>(static_cast<uint16_t>(d.f26) - 1u);
  if ((d.f63 & 3u) == 0) find_bucket_overlap_by_rule(world, slot);
  advance_vn2_mob(world, slot);
  Entity& a = thing(world.g, slot);
  a.f50 = static_cast<int16_t>(a.f30);
  // Bit 2 of f26 picks the side, so it changes every four steps: 7 to 4 add 56, 3 to 0 subtract
  // it. f50 was saved first and stays free of the sway.
  a.f30 = static_cast<uint16_t>(((a.f26 & 4) != 0 ? a.f30 + 56 : a.f30 - 56) & 2047);
}

// Returns 2 when the damage killed, 1 when the creature was hit and lives, 0 otherwise. With
// VN2_HEAD_WANTED_HIT_ONLY on, a killing blow does not mark the attacker.
uint8_t m14_damage_step(World& world, uint16_t slot) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  const uint16_t attacker = thing(world.g, slot).f40;
  if (intake == DamageIntake::dead) {
    if (!fix_on(Fix::VN2_HEAD_WANTED_HIT_ONLY)) mark_wanted(world, attacker);
    return 2;
  }
  if (intake == DamageIntake::hit) {
    mark_wanted(world, attacker);
    return 1;
  }
  return 0;
}

// Nearest by ground distance; the strict compare keeps the first of two equally near balls.
std::optional<uint16_t> m23_nearest_ball(const World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  const auto& pool = world.g.ent;
  std::optional<uint16_t> best;
  int64_t best_d = 0;
  const auto offer = [&](uint16_t k) {
    const int64_t d = ops_flat_sq(e, pool[k].x, pool[k].y);
    if (!best || d < best_d) {
      best = k;
      best_d = d;
    }
  };
  if (fix_on(Fix::VN2_M23_NODE_CHAIN)) {
    const IdChain& chain = world.g.ball_chain;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
    for (size_t i = 0; i < n; ++i) {
      const uint16_t k = chain.ids[i];
      // The chain path tests the slot bound and the model, not the class, state and hidden flag
      // that the pool walk below asks for.
      if (k < pool.size() && pool[k].model65 == 39) offer(k);
    }
    return best;
  }
  for (size_t k = 1; k < pool.size(); ++k) {
    const Entity& b = pool[k];
    if (b.class64 == kClassEffect && b.model65 == 39 && b.f70 != 62 && (b.flags & kEntHidden) == 0)
      offer(static_cast<uint16_t>(k));
  }
  return best;
}

void m23_release_ball(World& world, uint16_t slot) {
  const uint16_t b = thing(world.g, slot).f146;
  if (b == 0 || b >= world.g.ent.size()) return;
  Entity& ball = world.g.ent[b];
  const bool is_ball = ball.class64 == kClassEffect && ball.model65 == 39;
  const bool hidden = (ball.flags & kEntHidden) != 0;
  if (fix_on(Fix::VN2_M23_LOCK_TESTS)) {
    if (ball.act_life < 0 || hidden || !is_ball) return;
  } else if (!is_ball || ball.f70 == 62 || hidden) {
    return;
  }
  // The lock is cleared if it names this creature, so a ball held by another one keeps its holder.
  if ((ball.flags & 0x40u) != 0 && ball.f146 == slot) {
    ball.f146 = 0;
    ball.flags &= ~0x40u;
  }
}

// True when neither position nor height needed correcting. A call that moves the creature returns
// false even if the move brings it into place, so the next call confirms it.
bool m23_hover_over_ball(World& world, uint16_t slot, uint16_t ball) {
  bool in_place = true;
  {
    const Entity& e = thing(world.g, slot);
    const Entity& b = thing(world.g, ball);
    const int64_t dx = narrow_i16(b.x - e.x), dy = narrow_i16(b.y - e.y);
    if (isqrt(static_cast<uint32_t>(dx * dx + dy * dy)) > 128) {
      thing(world.g, slot).f34 = atan2_2048(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
      advance_vn2_mob(world, slot);
      in_place = false;
    }
  }
  Entity& e = thing(world.g, slot);
  const int32_t dz = int32_t{e.z} - thing(world.g, ball).z;
  // The wanted height is 640 above the ball, give or take 64. At 500 above, the creature climbs 32
  // to 532; at 600 it is left alone.
  if (std::abs(dz - 640) > 64) {
    e.z = narrow_i16(dz <= 640 ? e.z + 32 : e.z - 32);
    in_place = false;
  }
  return in_place;
}

// Lifts the creature by 16 when another of its model is close beneath it, and stops at the first
// one found, so a call adds 16 at most.
bool m23_stacked_below(World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  const int32_t reach = 2 * int32_t{e.f80}, depth = 2 * int32_t{e.f84};
  for (const uint16_t k : ops_model_members(world, e.model65, ops_walking_creature)) {
    const Entity& o = thing(world.g, k);
    if (o.id24 == e.id24) continue;
    const int32_t dx = std::abs(int32_t{narrow_i16(o.x - e.x)}), dy = std::abs(int32_t{narrow_i16(o.y - e.y)});
    const int32_t below = int32_t{e.z} - o.z;
    // Equal height counts as beneath. Of two at the same height the first to be called rises, and
    // the other then sees a negative difference and stays.
    if (dx < reach && dy < reach && below >= 0 && below < depth) {
      Entity& m = thing(world.g, slot);
      m.z = narrow_i16(m.z + 16);
      return true;
    }
  }
  return false;
}

// Positions are not compared: one other model 28 creature in its dive state at stages 3 to 5 is
// enough.
bool m28_stacked_below(const World& world, uint16_t slot) {
  const auto visible = [](const Entity& c) { return (c.flags & kEntHidden) == 0; };
  for (const uint16_t k : ops_model_members(world, 28, visible)) {
    if (k == slot) continue;
    const Entity& o = thing(world.g, k);
    if (o.f70 == kM28DiveState && o.f71 >= 3 && o.f71 <= 5) return true;
  }
  return false;
}

// Picks the nearest seat or wizard inside both the scan radius and the cone around f30. The result
// is a player id for a seat and a pool slot for a wizard.
std::optional<uint16_t> scan_m9_wizard_cone(const World& world, uint16_t slot, const TickContext& context) {
  const Entity& e = thing(world.g, slot);
  const MobTypeRow& row = vn2_mob_type_row(e.type_row);
  const int64_t r = row[kMobScanRadius];
  const int64_t r2 = r * r;
  const auto cone = static_cast<uint32_t>(std::max<int16_t>(row[kMobScanCone], 0));
  std::optional<uint16_t> best;
  int64_t best_d = 0;
  const auto offer = [&](uint16_t id, uint16_t x, uint16_t y) {
    const int64_t d = ops_flat_sq(e, x, y);
    if (d > r2) return;
    const uint16_t bearing = atan2_2048(narrow_i16(x - e.x), narrow_i16(y - e.y));
    // The bound is exclusive, so a cone of 0 refuses even a target dead ahead.
    if (ops_gap(e.f30, bearing) >= cone) return;
    if (!best || d < best_d) {
      best = id;
      best_d = d;
    }
  };
  const size_t seats = world.g.human_tag.size();
  for (size_t s = 0; s < seats; ++s) {
    const auto seat = static_cast<uint8_t>(s);
    if (seat_hidden_from_scan(world, context, seat)) continue;
    const SeatPoint p = seat_position(world, context, seat);
    offer(world.g.human_tag[s], p.x, p.y);
  }
  const auto& pool = world.g.ent;
  for (size_t k = 1; k < pool.size(); ++k) {
    const Entity& c = pool[k];
    if (c.class64 != kClassWizard || c.id24 == e.id24 || c.act_life < 0 || (c.flags & 0x420u) != 0) continue;
    // Seats were offered above under their player id. Their entities are left out here, or a seat
    // hidden from the scan would come back in through the pool.
    bool seat_thing = false;
    for (size_t s = 0; s < seats && !seat_thing; ++s)
      seat_thing = seat_vaskel_slot(world, static_cast<uint8_t>(s)).slot == k;
    if (!seat_thing) offer(static_cast<uint16_t>(k), c.x, c.y);
  }
  return best;
}

void split_m9_on_prey(World& world, uint16_t slot, bool inherit) {
  static constexpr std::array<uint8_t, 4> kPreyModels = {4, 12, 13, 14};
  const Entity& e = thing(world.g, slot);
  const MobTypeRow& row = vn2_mob_type_row(e.type_row);
  // A think period below 1 would divide by zero: taken as 1.
  const auto period = static_cast<uint32_t>(std::max<int16_t>(row[kMobThinkPeriod], 1));
  const size_t kinds = world.m9_extra_prey != 0 ? 4 : 3;
  // The prey model rotates with f63, one step per think period. With a period of 10, f63 at 25
  // gives 2 and picks model 13; model 14 needs m9_extra_prey.
  const uint8_t prey_model = kPreyModels[((e.f63 / period) & 255u) % kinds];
  const int64_t r = row[kMobScanRadius];
  const int64_t r2 = r * r;
  std::optional<uint16_t> prey;
  int64_t best_d = 0;
  for (const uint16_t k : ops_model_members(world, prey_model, ops_walking_creature)) {
    const Entity& c = thing(world.g, k);
    const int64_t d = ops_flat_sq(e, c.x, c.y);
    if (d <= r2 && (!prey || d < best_d)) {
      prey = k;
      best_d = d;
    }
  }
  if (!prey) return;
  const Entity& p = thing(world.g, *prey);
  // Checked for the nearest candidate alone; if that one is out of reach, no other is tried.
  if (isqrt_distance_3d(ops_packed(e), ops_packed(p)) > 1536) return;
  // Copied before the prey is hidden and the spawn changes the pool, since e and p are references
  // into it.
  const uint16_t px = p.x, py = p.y, owner = e.id24;
  // The prey is gone even if the spawn below fails.
  thing(world.g, *prey).flags |= kEntHidden;
  const auto made = spawn_vn2_mob_m9(world, px, py);
  if (!made || !fix_on(Fix::M9_SPLIT_INHERITS_ID)) return;
  const bool owner_castle_side = owner < world.g.ent.size() && world.g.ent[owner].class64 == kClassWizard;
  if (inherit || owner_castle_side) thing(world.g, *made).id24 = owner;
}

}  // namespace ruv::sim
