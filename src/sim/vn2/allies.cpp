// Creatures that fight for a wizard: the alliance upkeep, the allied step and the summoned step.
#include <algorithm>
#include <optional>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/summons.hpp"

namespace ruv::sim {

namespace {

// Gates the pool scans to values of f63 divisible by 8: 16 passes, 17 does not.
bool ally_think_tick(const Entity& e) { return e.f63 % 8 == 0; }

// f70 holds model * 8 + phase, so the remainder is the phase: 26 is model 3 in phase 2.
uint8_t ally_phase(const Entity& e) { return static_cast<uint8_t>(e.f70 % 8); }

// A negative radius is raised to 0 first; cast directly, -1 would become 4294967295 and reach
// everything. With 0 the strict comparisons of the callers never pass.
uint32_t ally_reach(const Entity& e) {
  return static_cast<uint32_t>(std::max<int16_t>(vn2_mob_type_row(e.type_row)[kMobScanRadius], 0));
}

// Returns 0 when the creature has no alliance entry; callers treat 0 as no owner.
uint16_t allied_owner(const World& world, uint16_t slot) {
  const auto it = world.g.vn2_allied.find(slot);
  return it == world.g.vn2_allied.end() ? 0 : it->second;
}

// Squared distance on the ground, enough for finding the nearest without a root. The 16-bit
// differences go the short way across the map edge, and 64-bit products keep the sum from
// overflowing.
int64_t ally_flat_sq(const Entity& e, uint16_t x, uint16_t y) {
  const int64_t dx = narrow_i16(x - e.x), dy = narrow_i16(y - e.y);
  return dx * dx + dy * dy;
}

uint32_t ally_distance_3d(const Entity& e, Position p) {
  return isqrt_distance_3d(pack_position({static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z}), pack_position(p));
}

Position ally_seat_point(const World& world, const TickContext& context, uint8_t seat) {
  const SeatPoint p = seat_position(world, context, seat);
  return {static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
}

bool is_seat_thing(const World& world, uint16_t k) {
  for (size_t s = 0; s < world.g.human_tag.size(); ++s)
    if (seat_vaskel_slot(world, static_cast<uint8_t>(s)).slot == k) return true;
  return false;
}

// Life 0 still counts as alive here, while the target checks in vn2_allied_step and
// vn2_summoned_step require at least 1.
bool live_entity(const Entity& e) { return (e.flags & kEntHidden) == 0 && e.act_life >= 0; }

// A wizard of the owner (vaskel or rival wizard) still stands.
bool owner_wizard_alive(const World& world, uint16_t owner) {
  const auto& pool = world.g.ent;
  // Slot 0 means no entity, so the pool scans start at 1.
  for (size_t k = 1; k < pool.size(); ++k) {
    const Entity& c = pool[k];
    if (c.class64 == kClassWizard && c.model65 <= 1 && c.id24 == owner && live_entity(c)) return true;
  }
  return false;
}

// The nearest enemy wizard of the owner: class 3 model 0 or 1 of another owner, not a seat's thing.
std::optional<uint16_t> nearest_enemy_wizard(const World& world, uint16_t slot, uint16_t owner, int64_t& best) {
  // The incoming value of best is ignored, and it is set only when a wizard is found. Seats'
  // things are left out because vn2_summoned_step compares the seats itself afterwards, starting
  // from this distance. On equal distances the lower slot wins.
  const auto& pool = world.g.ent;
  const Entity& e = pool[slot];
  std::optional<uint16_t> found;
  for (size_t k = 1; k < pool.size(); ++k) {
    const Entity& c = pool[k];
    if (c.class64 != kClassWizard || c.model65 > 1 || c.id24 == owner || !live_entity(c)) continue;
    if (is_seat_thing(world, static_cast<uint16_t>(k))) continue;
    const int64_t d = ally_flat_sq(e, c.x, c.y);
    if (!found || d < best) {
      found = static_cast<uint16_t>(k);
      best = d;
    }
  }
  return found;
}

void queue_alliance_xp(World& world, uint16_t owner) { world.g.vn2_cast_xp.push_back({owner, kAllianceSpell, 1}); }

// Keeps the model and sets phase 2. Should the product pass 255, the cut to 8 bits removes a
// multiple of 8 and the phase survives.
void attack_state(Entity& e) { e.f70 = static_cast<uint8_t>(e.model65 * 8 + 2); }

// The allied step with VN2_ALLIANCE_CORE off: the creature chooses its own target, keeps it while
// it lives, walks at it and attacks within 1536 on the ground.
void allied_step_core_off(World& world, uint16_t slot, const TickContext& context) {
  const uint16_t owner = allied_owner(world, slot);
  const auto& pool = world.g.ent;
  const auto owner_seat = vn2_seat_of_id(world, owner);
  const uint16_t current = thing(world.g, slot).f146;
  // A seat's player id is never kept as a target; the seat test also comes before the pool is
  // indexed with the id.
  const bool keep = current != 0 && current < pool.size() && !vn2_seat_of_id(world, current) && live_entity(pool[current]);
  if (!keep) {
    thing(world.g, slot).f146 = 0;
    // Between think ticks a creature without a target stays where it is, since the move lies below
    // this exit.
    if (!ally_think_tick(thing(world.g, slot)) || pool.size() < 2) return;
    const Entity& e = thing(world.g, slot);
    std::optional<uint16_t> best;
    int64_t best_d = 0;
    for (size_t k = 1; k < pool.size(); ++k) {
      if (k == slot) continue;
      const Entity& c = pool[k];
      if (!live_entity(c)) continue;
      // Creatures allied to the same owner are no targets, even if their f146 names that owner.
      if (world.g.vn2_allied.count(static_cast<uint16_t>(k)) != 0 && allied_owner(world, static_cast<uint16_t>(k)) == owner)
        continue;
      // For a seat owner, whoever has the owner as target is a foe, whatever its class 64 model.
      // Enemy wizards are foes for any owner.
      const bool seat_foe =
          owner_seat && (c.class64 == kClassCreature || c.class64 == kClassWizard) && c.f146 == owner;
      const bool wizard_foe = c.class64 == kClassWizard && c.model65 <= 1 && c.id24 != owner &&
                              !is_seat_thing(world, static_cast<uint16_t>(k));
      if (!seat_foe && !wizard_foe) continue;
      const int64_t d = ally_flat_sq(e, c.x, c.y);
      if (!best || d < best_d) {
        best = static_cast<uint16_t>(k);
        best_d = d;
      }
    }
    if (!best) return;
    thing(world.g, slot).f146 = *best;
  }
  const Entity& t = pool[thing(world.g, slot).f146];
  // The position is taken before the move, so the heading and the distance test below use the same
  // point.
  const uint16_t tx = t.x, ty = t.y;
  {
    Entity& e = thing(world.g, slot);
    e.f34 = atan2_2048(narrow_i16(tx - e.x), narrow_i16(ty - e.y));
  }
  advance_vn2_mob(world, slot);
  Entity& e = thing(world.g, slot);
  if (isqrt_distance_2d(e.x, e.y, tx, ty) < 1536) {
    attack_state(e);
    queue_alliance_xp(world, owner);
  }
  (void)context;
}

// The expiry of a summoned creature: its residue node, a kind-0 effect, and gone.
void expire_summoned(World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  // The position is copied out before the spawns, and the creature is looked up again to hide it,
  // so nothing relies on the reference while the world is being changed.
  const uint16_t x = e.x, y = e.y;
  const int16_t z = e.z;
  if (fix_on(Fix::SUMMON_NODES) && e.site_z == kControlSummoned) spawn_summon_node(world, x, y);
  spawn_vn2_effect_kind0(world, x, y, z);
  thing(world.g, slot).flags |= kEntHidden;
}

// The lease may go below 0 (3 less 4 gives -1), so callers must test for <= 0 and not for exactly
// 0.
void decrease_lease(Entity& e, int16_t by) {
  int16_t& lease = lease_counter(e);
  lease = static_cast<int16_t>(static_cast<uint16_t>(lease) - static_cast<uint16_t>(by));
}

void summoned_step_core_off(World& world, uint16_t slot, const TickContext& context) {
  // Here the lease runs down by one a step whether or not the owner lives; vn2_summoned_step ends
  // it at once when the owner is gone.
  decrease_lease(thing(world.g, slot), 1);
  if (lease_counter(thing(world.g, slot)) <= 0) return expire_summoned(world, slot);
  const auto& pool = world.g.ent;
  const uint16_t owner = thing(world.g, slot).id24;
  const uint16_t t = thing(world.g, slot).f146;
  const bool keep = t != 0 && t < pool.size() && !vn2_seat_of_id(world, t) && pool[t].class64 == kClassWizard &&
                    pool[t].model65 <= 1 && live_entity(pool[t]);
  // A target that no longer qualifies stays in f146 until the next think tick replaces or clears
  // it.
  if (!keep && ally_think_tick(thing(world.g, slot))) {
    int64_t best = 0;
    thing(world.g, slot).f146 = nearest_enemy_wizard(world, slot, owner, best).value_or(0);
  }
  const uint16_t target = thing(world.g, slot).f146;
  Position aim{};
  if (target != 0 && target < pool.size()) {
    aim = {static_cast<int16_t>(pool[target].x), static_cast<int16_t>(pool[target].y), pool[target].z};
  } else if (!world.g.human_tag.empty()) {
    // Without a target the creature walks toward the first seat. The attack below requires a
    // target, so arriving there does not start one.
    aim = ally_seat_point(world, context, 0);
  } else {
    return;  // no seat to walk toward
  }
  {
    Entity& e = thing(world.g, slot);
    e.f34 = atan2_2048(narrow_i16(static_cast<uint16_t>(aim.x) - e.x), narrow_i16(static_cast<uint16_t>(aim.y) - e.y));
  }
  advance_vn2_mob(world, slot);
  Entity& e = thing(world.g, slot);
  if (target != 0 &&
      isqrt_distance_2d(e.x, e.y, static_cast<uint16_t>(aim.x), static_cast<uint16_t>(aim.y)) < 1536) {
    attack_state(e);
    e.site_z = 0;
  }
}

}  // namespace

// Decides whether an ally stays allied. The first part sorts out states that are not examined; the
// rest looks for a reason to release it (no owner, owner dead, lease used up) and otherwise moves
// an idle ally into phase 7.
void vn2_ally_upkeep(World& world, uint16_t slot, const TickContext& context) {
  Entity& e0 = thing(world.g, slot);
  const int32_t life = e0.act_life;
  const uint8_t phase = ally_phase(e0);
  const bool hidden = (e0.flags & kEntHidden) != 0;
  bool examine = true;
  if (life < 0 && phase == 7 && !hidden) {
    if (!fix_on(Fix::VN2_ALLY_DEAD_CLOCK)) {
      examine = false;
    } else if (!fix_on(Fix::VN2_ALLY_SEAT_RECYCLE)) {
      // With the entry gone, the owner lookup below returns 0 and the ally is released in this
      // same call.
      world.g.vn2_allied.erase(slot);
    }
  } else if (life < 0 || hidden) {
    examine = false;
  } else if (phase == 2) {
    // Not examined at all: the map entry stays even with RUV_NO_VN2_ALLY_SEAT_RECYCLE set, which
    // removes it only for the dead and finished allies above.
    const uint8_t m = e0.model65;
    if (m == 16) return;
    // These models are left alone during phase 2, so neither their lease nor their owner is
    // checked then. Other models in that phase, except 16, are still examined.
    if (fix_on(Fix::VN2_CHASE_ALLY_RESOLVE) && (m == 0 || m == 2 || m == 3 || m == 4 || m == 24 || m == 25)) return;
  }
  if (!examine) {
    if (!fix_on(Fix::VN2_ALLY_SEAT_RECYCLE)) world.g.vn2_allied.erase(slot);
    return;
  }
  const uint16_t owner = allied_owner(world, slot);
  bool gone = owner == 0;
  if (const auto seat = vn2_seat_of_id(world, owner)) {
    // A dead seat releases its ally only in phase 7 and with the fix on. A rival owner is searched
    // for in the pool instead, on think ticks only.
    if (seat_thing_dead(world, context, *seat) && phase == 7 && fix_on(Fix::VN2_ALLY_HUMAN_PARENT_DEATH)) gone = true;
  } else if (owner != 0 && ally_think_tick(thing(world.g, slot))) {
    gone = !owner_wizard_alive(world, owner);
  }
  Entity& e = thing(world.g, slot);
  decrease_lease(e, 1);
  if (lease_counter(e) <= 0) gone = true;
  if (gone) {
    // The control mark, the target and the map entry must go together; a leftover entry would
    // still give the creature an owner in allied_owner.
    e.site_z = kControlReleased;
    e.f146 = 0;
    world.g.vn2_allied.erase(slot);
  } else if (life >= 0 && (phase == 0 || phase == 1)) {
    // For model 3 in phase 1 this turns 25 into 31. Using the life and phase read at the top keeps
    // the decision on the state the call began with.
    e.f70 = static_cast<uint8_t>(e.model65 * 8 + 7);
  }
}

void vn2_allied_step(World& world, uint16_t slot, const TickContext& context) {
  if (!fix_on(Fix::VN2_ALLIANCE_CORE)) return allied_step_core_off(world, slot, context);
  const uint16_t owner = allied_owner(world, slot);
  const uint16_t t0 = thing(world.g, slot).f146;
  // f146 is lent to vn2_summon_phase, which runs with the owner in it instead of the target. The
  // real target is held in t0 and written back below; leaving early in between would lose it.
  thing(world.g, slot).f146 = owner;
  vn2_summon_phase(world, slot, context);
  const auto& pool = world.g.ent;
  const auto owner_seat = vn2_seat_of_id(world, owner);
  uint16_t c = t0;
  // A seat owner, or one beyond the pool, has no pool target to copy. The ally instead takes the
  // nearest creature or wizard that has the owner as target, and keeps its old target if there is
  // none.
  if (owner != 0 && (owner_seat || owner >= pool.size())) {
    const Entity& e = thing(world.g, slot);
    if (ally_think_tick(e) && pool.size() >= 2) {
      std::optional<uint16_t> best;
      int64_t best_d = 0;
      for (size_t k = 1; k < pool.size(); ++k) {
        if (k == slot) continue;
        const Entity& o = pool[k];
        if (!live_entity(o) || o.f146 != owner) continue;
        if (o.class64 != kClassCreature && o.class64 != kClassWizard) continue;
        const int64_t d = ally_flat_sq(e, o.x, o.y);
        if (!best || d < best_d) {
          best = static_cast<uint16_t>(k);
          best_d = d;
        }
      }
      if (best) c = *best;
    }
  } else if (owner != 0) {
    const Entity& o = pool[owner];
    // An ally of a rival follows that rival's own target, then its f40, and only then its former
    // target.
    c = o.f146 != 0 ? o.f146 : (o.f40 != 0 ? o.f40 : t0);
  }
  thing(world.g, slot).f146 = c;
  if (c == 0) return;
  Position at{};
  if (const auto seat = vn2_seat_of_id(world, c)) {
    at = ally_seat_point(world, context, *seat);
  } else {
    const bool same_side = c < pool.size() && pool[c].site_z == kControlAllied && world.g.vn2_allied.count(c) != 0 &&
                           allied_owner(world, c) == owner;
    // The bound is tested first, so the later reads stay inside the pool. A target on the same
    // side is dropped here because the scan above does not filter out fellow allies.
    if (c >= pool.size() || same_side || pool[c].act_life <= 0 || (pool[c].flags & kEntHidden) != 0) {
      thing(world.g, slot).f146 = 0;
      return;
    }
    at = {static_cast<int16_t>(pool[c].x), static_cast<int16_t>(pool[c].y), pool[c].z};
  }
  Entity& e = thing(world.g, slot);
  // The distance includes height and must be below the type's scan radius; a creature exactly at
  // the radius does not attack.
  if (ally_distance_3d(e, at) < ally_reach(e)) {
    attack_state(e);
    queue_alliance_xp(world, owner);
  }
}

// The summoned step: the lease is settled first, then the target is checked or searched for, then
// the creature moves and may attack. An expired lease ends the step before any of the rest.
void vn2_summoned_step(World& world, uint16_t slot, const TickContext& context) {
  if (!fix_on(Fix::SUMMON_CORE)) return summoned_step_core_off(world, slot, context);
  const auto& pool = world.g.ent;
  const uint16_t owner = thing(world.g, slot).id24;
  bool owner_alive = false;
  if (const auto seat = vn2_seat_of_id(world, owner)) {
    owner_alive = !seat_thing_dead(world, context, *seat);
  } else if (owner < pool.size()) {
    const Entity& o = pool[owner];
    // A slot that has become free counts as a dead owner. Then the lease is set to 0 and the
    // creature expires in this same step.
    owner_alive = o.class64 != kClassFree && live_entity(o);
  }
  if (owner_alive)
    decrease_lease(thing(world.g, slot), 1);
  else
    lease_counter(thing(world.g, slot)) = 0;
  if (lease_counter(thing(world.g, slot)) <= 0) return expire_summoned(world, slot);

  const uint16_t t = thing(world.g, slot).f146;
  bool keep = false;
  if (const auto seat = vn2_seat_of_id(world, t))
    keep = !seat_thing_dead(world, context, *seat);
  else
    keep = t != 0 && t < pool.size() && pool[t].act_life >= 1 && (pool[t].flags & kEntHidden) == 0;
  if (!keep) thing(world.g, slot).f146 = 0;

  if (thing(world.g, slot).f146 == 0) {
    if (ally_think_tick(thing(world.g, slot))) {
      int64_t best = 0;
      std::optional<uint16_t> found = nearest_enemy_wizard(world, slot, owner, best);
      const Entity& e = thing(world.g, slot);
      // Seats compete with the wizard found above on the same squared distance. A seat is stored
      // by player id, so the target may be an id or a slot, which is why later reads accept both.
      for (size_t s = 0; s < world.g.human_tag.size(); ++s) {
        const auto seat = static_cast<uint8_t>(s);
        const uint16_t id = world.g.human_tag[s];
        if (id == owner || seat_thing_dead(world, context, seat)) continue;
        const Position p = ally_seat_point(world, context, seat);
        const int64_t d = ally_flat_sq(e, static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y));
        if (!found || d < best) {
          found = id;
          best = d;
        }
      }
      thing(world.g, slot).f146 = found.value_or(0);
    }
    if (thing(world.g, slot).f146 == 0) {
      // With no target the phase runs with the owner in f146, which is cleared again so that the
      // next think tick searches anew.
      thing(world.g, slot).f146 = owner;
      vn2_summon_phase(world, slot, context);
      Entity& e = thing(world.g, slot);
      e.f146 = 0;
      // Together with the decrease at the top, an idle step costs 5, so a lease of 100 lasts about
      // 20 steps instead of 100.
      decrease_lease(e, 4);
      return;
    }
  }
  vn2_summon_phase(world, slot, context);
  Entity& e = thing(world.g, slot);
  // Movement happens in each step with a target, but an attack can begin only on a think tick.
  if (!ally_think_tick(e)) return;
  const auto at = thing_or_seat_position(world, context, e.f146);
  if (!at || ally_distance_3d(e, *at) >= ally_reach(e)) return;
  attack_state(e);
  if (!fix_on(Fix::SUMMON_LEASE_FIELD) && fix_on(Fix::SUMMON_LEASE_SPLIT)) e.f26 = 0;
}

}  // namespace ruv::sim
