// Second-game creatures: the damage intake and the shared phases (idle, wander, chase, follow,
// flee, dying, corpse), the summoned creature's step, the ally target check, the wake countdown
// and the awake pass.
#include <algorithm>

#include "platform/result.hpp"
#include "sim/vn2/scatter.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/stats.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/multipart.hpp"
#include "sim/vn2/summons.hpp"

namespace ruv::sim {

namespace {

const MobTypeRow& row_of(const World& world, uint16_t slot) { return vn2_mob_type_row(thing(world.g, slot).type_row); }

// True when f63 is a multiple of the type's think period, so a period of 40 gives 0, 40, 80. The
// floor of 1 keeps a zero word from becoming a division by zero.
bool think_tick(const World& world, uint16_t slot) {
  const int16_t period = std::max<int16_t>(1, row_of(world, slot)[kMobThinkPeriod]);
  return thing(world.g, slot).f63 % period == 0;
}

// States are numbered from a base per creature, and the chase sits at offset 2 or, for types with
// the flag, at offset 6. With base 8 that is 10 or 14.
uint8_t chase_state(const World& world, uint16_t slot, uint8_t base) {
  return static_cast<uint8_t>(base + ((row_of(world, slot)[kMobTypeFlags] & kMobChaseInPhase6) != 0 ? 6 : 2));
}

// The differences are cut to signed 16 bits, so the bearing takes the short way across the map
// edge: from x 65520 to x 16 is +32.
uint16_t bearing_to(const Entity& e, Position p) {
  return atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(p.x) - e.x),
                    static_cast<int16_t>(static_cast<uint16_t>(p.y) - e.y));
}

// Horizontal differences wrap like those in bearing_to, but height is subtracted plainly because
// it has no edge to wrap around.
uint32_t distance_to(const Entity& e, Position p) {
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(p.x) - e.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(p.y) - e.y));
  const int32_t dz = int32_t{p.z} - e.z;
  return isqrt(static_cast<uint32_t>(int64_t{dx} * dx + int64_t{dy} * dy + int64_t{dz} * dz));
}

// Guards a stored link before it is followed, since the slot may since have died, been hidden or
// hold something other than a creature.
bool valid_kin(const World& world, uint16_t k) {
  if (k >= world.g.ent.size()) return false;
  const Entity& e = world.g.ent[k];
  return e.class64 == kClassCreature && e.act_life >= 0 && (e.flags & kEntHidden) == 0;
}

// The first other creature of the model, of another owner, within 255 on both axes turns the
// creature away from it.
void follow_sidestep(World& world, uint16_t slot) {
  // Stops at the first match, not the nearest, so the order of the list being walked decides which
  // neighbour counts.
  Entity& e = thing(world.g, slot);
  const auto near = [&](const Entity& o) {
    return std::abs(int32_t{static_cast<int16_t>(o.x)} - static_cast<int16_t>(e.x)) <= 255 &&
           std::abs(int32_t{static_cast<int16_t>(o.y)} - static_cast<int16_t>(e.y)) <= 255;
  };
  // Own position minus the other's gives the bearing from the neighbour to this creature, which is
  // the direction leading away.
  const auto away = [&](const Entity& o) {
    e.f34 = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(e.x - o.x)),
                       static_cast<int16_t>(static_cast<uint16_t>(e.y - o.y)));
  };
  if (fix_on(Fix::VN2_MOB_CHAIN_PREDICATE)) {
    // A model without a chain ends the search here; it doesn't fall through to the table walk
    // below.
    const auto bucket = mob_chain_entries(world, e.model65);
    if (!bucket) return;
    for (const uint16_t i : *bucket) {
      if (i == slot) continue;
      const Entity& o = thing(world.g, i);
      if (o.model65 != e.model65 || o.id24 == e.id24 || !near(o)) continue;
      away(o);
      return;
    }
    return;
  }
  // The table walk has to filter class, hidden flag and the states 180, 232 and 234 itself. Slot 0
  // is left out.
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const Entity& o = world.g.ent[i];
    if (i == slot || o.class64 != kClassCreature || o.model65 != e.model65 || (o.flags & kEntHidden) != 0) continue;
    if (o.f70 == 180 || o.f70 == 232 || o.f70 == 234 || o.id24 == e.id24 || !near(o)) continue;
    away(o);
    return;
  }
}

}  // namespace

// Shared first step of the phases. It takes the waiting damage, then lets a worse hurt chain part
// pull the creature's life down. Callers choose their next state from the result, so it should run
// once per phase call.
DamageIntake apply_chain_damage_mail(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  bool hit = false;
  uint16_t attacker = 0;
  if (e.mail0.src != 0) {
    // Unsigned subtraction wraps on extreme amounts, where signed overflow would be undefined.
    e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - static_cast<uint32_t>(e.mail0.amt));
    attacker = e.mail0.src;
    // Clearing the source marks the mail as taken; without it the same damage would be subtracted
    // again on the next call.
    e.mail0.src = 0;
    hit = true;
  }
  // Zero when no mail came, so f40 names an attacker from this intake only and not from an earlier
  // one.
  e.f40 = attacker;
  uint16_t part = e.f54;
  // Follows f54 from part to part until 0. The step limit ends the walk even if the links form a
  // loop.
  for (size_t steps = 0; part != 0 && part < world.g.ent.size() && steps < world.g.ent.size(); ++steps) {
    const Entity& p = world.g.ent[part];
    // The first part with less life wins and its attacker is taken over: a creature at 50 with a
    // part at 30 drops to 30 and counts as hit, even without mail of its own.
    if (p.act_life < e.act_life) {
      e.act_life = p.act_life;
      e.f40 = p.f40;
      hit = true;
      break;
    }
    part = p.f54;
  }
  // Life 0 is still alive; death needs a negative value. The last attacker is then kept in f38 for
  // the kill count.
  if (e.act_life < 0) {
    e.f38 = e.f40;
    return DamageIntake::dead;
  }
  return hit ? DamageIntake::hit : DamageIntake::none;
}

// Returns true when the caller should stop because the creature died. Here dying is the full state
// number, not a base, and a hit only changes the target, not the state.
bool take_damage_or_turn(World& world, uint16_t slot, uint8_t dying) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  Entity& e = thing(world.g, slot);
  if (intake == DamageIntake::dead) {
    e.f70 = dying;
    return true;
  }
  if (intake == DamageIntake::hit) e.f146 = e.f40;
  return false;
}

// Damage comes before company: death, then revenge, then on think ticks a search for kin.
// Grounding runs in all cases, as this phase takes no step of its own.
void vn2_mob_idle_phase(World& world, uint16_t slot, uint8_t base) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  Entity& e = thing(world.g, slot);
  if (intake == DamageIntake::dead) {
    e.f70 = static_cast<uint8_t>(base + 4);
  } else if (intake == DamageIntake::hit) {
    e.f146 = e.f40;
    e.f70 = chase_state(world, slot, base);
  } else if ((row_of(world, slot)[kMobTypeFlags] & kMobNoKin) == 0 && think_tick(world, slot)) {
    // The search with true looks at kin behind the creature, while the wander phase looks ahead.
    if (const auto kin = find_vn2_kin_in_cone(world, slot, true)) {
      e.f52 = *kin;
      e.f70 = static_cast<uint8_t>(base + 3);
    }
  }
  ground_vn2_mob(world, slot);
}

// A hit replaces the step for this tick, so the creature is only grounded and starts moving in the
// chase phase.
void vn2_mob_wander_phase(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    thing(world.g, slot).f70 = static_cast<uint8_t>(base + 4);
    return;
  }
  if (intake == DamageIntake::hit) {
    Entity& e = thing(world.g, slot);
    e.f146 = e.f40;
    e.f70 = chase_state(world, slot, base);
    ground_vn2_mob(world, slot);
    return;
  }
  advance_vn2_mob(world, slot);
  if (!think_tick(world, slot)) return;
  // The heading changes on think ticks even if f58 is 0; only the searches after it need the
  // creature to be awake.
  jitter_vn2_wander_heading(world, slot);
  Entity& e = thing(world.g, slot);
  if (e.f58 == 0) return;
  // A wizard target takes priority, and kin are looked for only when none is found.
  if (const auto target = scan_vn2_wizard_targets(world, slot, context)) {
    e.f146 = *target;
    e.f70 = chase_state(world, slot, base);
  } else if ((row_of(world, slot)[kMobTypeFlags] & kMobNoKin) == 0) {
    if (const auto kin = find_vn2_kin_in_cone(world, slot, false)) {
      e.f52 = *kin;
      e.f70 = static_cast<uint8_t>(base + 3);
    }
  }
}

// Returns what the attack callback returns and false on all other paths. A hit switches the target
// to the attacker at once and skips this tick's step.
bool vn2_mob_chase_phase(World& world, uint16_t slot, uint8_t base, const TickContext& context, Vn2Attack attack) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    thing(world.g, slot).f70 = static_cast<uint8_t>(base + 4);
    return false;
  }
  if (intake == DamageIntake::hit) {
    Entity& e = thing(world.g, slot);
    e.f146 = e.f40;
    ground_vn2_mob(world, slot);
    return false;
  }
  advance_vn2_mob(world, slot);
  uint16_t target = thing(world.g, slot).f146;
  // The ally check also uses up one unit of the lease when it applies, so it must not be called
  // twice in a tick. A refused target becomes 0.
  if (fix_on(Fix::VN2_CHASE_ALLY_RESOLVE) && !ally_target_ok(world, slot, target)) target = 0;
  const auto at = live_target_point(world, context, target);
  Entity& e = thing(world.g, slot);
  if (!at) {
    e.f70 = static_cast<uint8_t>(base + 1);
    return false;
  }
  // Steering is refreshed when f63 is a multiple of 4, more often than most think periods, so the
  // bearing stays current between attack decisions.
  if (e.f63 % 4 == 0) {
    e.f34 = bearing_to(e, *at);
    find_bucket_overlap_by_rule(world, slot);
  }
  if (!think_tick(world, slot)) return false;
  // Distance is measured after the step and the overlap call. Inside the scan radius the creature
  // attacks; outside it gives up and wanders.
  const Entity& now = thing(world.g, slot);
  if (distance_to(now, *at) < static_cast<uint32_t>(std::max<int16_t>(row_of(world, slot)[kMobScanRadius], 0)))
    return attack(world, slot, target, context);
  thing(world.g, slot).f70 = static_cast<uint8_t>(base + 1);
  return false;
}

// The link is read and checked before the intake, so even a creature dying this tick can still
// alert the kin it follows.
void vn2_mob_follow_phase(World& world, uint16_t slot, uint8_t base) {
  const uint16_t k = thing(world.g, slot).f52;
  if (k == 0) {
    thing(world.g, slot).f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  const bool kin_ok = valid_kin(world, k);
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  Entity& e = thing(world.g, slot);
  // Being hit or killed sends the followed kin after the attacker too. The same base fits because
  // the models match, but the chase offset comes from the kin's own type row.
  if (kin_ok && intake != DamageIntake::none && world.g.ent[k].model65 == e.model65) {
    Entity& kin = world.g.ent[k];
    kin.f146 = e.f40;
    kin.f52 = 0;
    kin.f70 = static_cast<uint8_t>(
        base + ((vn2_mob_type_row(kin.type_row)[kMobTypeFlags] & kMobChaseInPhase6) != 0 ? 6 : 2));
  }
  if (intake == DamageIntake::dead) {
    e.f52 = 0;
    e.f70 = static_cast<uint8_t>(base + 4);
    return;
  }
  if (intake == DamageIntake::hit) {
    e.f146 = e.f40;
    e.f52 = 0;
    e.f70 = chase_state(world, slot, base);
    ground_vn2_mob(world, slot);
    return;
  }
  advance_vn2_mob(world, slot);
  Entity& me = thing(world.g, slot);
  if (!kin_ok) {
    me.f52 = 0;
    me.f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  const Entity& kin = world.g.ent[k];
  if (kin.model65 != me.model65) {
    me.f52 = 0;
    me.f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  if (!think_tick(world, slot)) return;
  // The kin's state relative to the shared base. A state below the base wraps to a large number
  // and so lands in the branch for values above 3.
  const auto phase = static_cast<uint8_t>(kin.f70 - base);
  // The kin is chasing, so its target and chase offset are copied and the link is dropped.
  if (phase == 2 || phase == 6) {
    me.f146 = kin.f146;
    me.f52 = 0;
    me.f70 = static_cast<uint8_t>(base + phase);
    return;
  }
  if (phase > 3) {
    me.f52 = 0;
    me.f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  // The kin is itself following, so its leader is adopted: if A follows B and B follows C, A now
  // follows C directly.
  if (phase == 3) me.f52 = kin.f52;
  if (me.f52 != 0 && me.f52 < world.g.ent.size()) {
    const Entity& lead = world.g.ent[me.f52];
    me.f34 = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(lead.x - me.x)),
                        static_cast<int16_t>(static_cast<uint16_t>(lead.y - me.y)));
  }
  follow_sidestep(world, slot);
  Entity& after = thing(world.g, slot);
  // Step length is the kin's current step plus its f130, which lets a follower close the gap. It
  // comes from the kin read at the start, even if the leader was just replaced.
  after.f126 = static_cast<int16_t>(static_cast<uint16_t>(kin.f126) + static_cast<uint16_t>(kin.f130));
}

// Mirrors the chase: the same damage handling and steering rhythm, but the heading points away and
// the phase ends once the target is far enough.
void vn2_mob_flee_phase(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    thing(world.g, slot).f70 = static_cast<uint8_t>(base + 4);
    return;
  }
  if (intake == DamageIntake::hit) {
    Entity& e = thing(world.g, slot);
    e.f146 = e.f40;
    ground_vn2_mob(world, slot);
    return;
  }
  advance_vn2_mob(world, slot);
  const auto at = live_target_point(world, context, thing(world.g, slot).f146);
  Entity& e = thing(world.g, slot);
  if (!at) {
    e.f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  if (e.f63 % 4 == 0) {
    // Half a circle is added to the bearing, so 300 becomes 1324 and 1500 wraps to 476.
    e.f34 = static_cast<uint16_t>((bearing_to(e, *at) + 1024u) & 2047u);
    find_bucket_overlap_by_rule(world, slot);
  }
  if (!think_tick(world, slot)) return;
  Entity& now = thing(world.g, slot);
  if (distance_to(now, *at) >= static_cast<uint32_t>(std::max<int16_t>(row_of(world, slot)[kMobScanRadius], 0)))
    now.f70 = static_cast<uint8_t>(base + 1);
}

// State 14 is base 8 plus offset 6. As soon as the shared phase has moved to another state, the
// step length returns to f130. The sound draw happens in every case.
void vn2_m1_flee_phase(World& world, uint16_t slot, const TickContext& context) {
  vn2_mob_flee_phase(world, slot, 8, context);
  Entity& e = thing(world.g, slot);
  if (e.f70 != 14) e.f126 = e.f130;
  chance_thing_sound(world, slot, 43);
}

// Moves the whole chain to the corpse state. The last part visited with a killer recorded
// overrides the creature's own f38, and that value is stored before the kill is recorded.
void vn2_mob_dying_phase(World& world, uint16_t slot, uint8_t base) {
  const auto corpse = static_cast<uint8_t>(base + 5);
  uint16_t killer = thing(world.g, slot).f38;
  for_each_chain_part(world, slot, [&](uint16_t p) {
    Entity& part = thing(world.g, p);
    part.f70 = corpse;
    if (part.f38 != 0) killer = part.f38;
  });
  thing(world.g, slot).f38 = killer;
  record_kill(world, slot);
  Entity& e = thing(world.g, slot);
  // Models 9 and 12 to 15 don't raise a seat's kill count, and neither does a creature killed by
  // its own owner.
  const bool counted_model = e.model65 != 9 && (e.model65 < 12 || e.model65 > 15);
  if (const auto seat = vn2_seat_of_id(world, e.f38); seat && e.f38 != e.id24 && counted_model) {
    RUV_ASSERT(*seat < world.g.kills.size());
    ++world.g.kills[*seat];
  }
  e.f70 = corpse;
}

// Waits for an f63 that is a multiple of 8, then scatters the mana, leaves a puff with the same
// owner id and hides the creature. Hiding comes last because it takes the slot out of the searches
// and the awake pass.
void vn2_mob_corpse_phase(World& world, uint16_t slot) {
  if (thing(world.g, slot).f63 % 8 != 0) return;
  scatter_mana_balls(world, slot, false);
  const Entity& e = thing(world.g, slot);
  if ((e.flags & kEntNoPuff) == 0) {
    if (const auto puff = spawn_vn2_effect_kind1(world, e.x, e.y, e.z))
      thing(world.g, *puff).id24 = thing(world.g, slot).id24;
  }
  thing(world.g, slot).flags |= kEntHidden;
}

// The step is taken before the reaction to damage, so unlike in the other phases a hit doesn't
// stop the movement.
void vn2_summon_phase(World& world, uint16_t slot, const TickContext& context) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    Entity& e = thing(world.g, slot);
    e.f38 = e.f40;
    // Leaves one unit on the lease, so the next count in ally_target_ok, where it applies, reaches
    // 0 and fails.
    lease_counter(e) = 1;
    return;
  }
  advance_vn2_mob(world, slot);
  Entity& e = thing(world.g, slot);
  if (intake == DamageIntake::none) {
    // Steers toward the target on every eighth f63 and adds a random swerve of 85 to 340 on every
    // 64th, after the bearing is set so that it isn't overwritten.
    if (e.f63 % 8 != 0 || e.f146 == 0) return;
    const auto at = thing_or_seat_position(world, context, e.f146);
    if (!at) return;
    if ((e.flags & summon_blocked_bit_mask()) == 0) {
      e.f34 = bearing_to(e, *at);
      if (e.f63 % 64 == 0) jitter_vn2_wander_heading(world, slot);
    }
    find_bucket_overlap_by_rule(world, slot);
    return;
  }
  // Damage from the owner, or from a creature of the same class that shares the model, doesn't
  // start a chase.
  const uint16_t a = e.f40, owner = e.id24;
  if (const auto seat = vn2_seat_of_id(world, a); seat && a == owner) return;
  if (a != 0 && !vn2_seat_of_id(world, a) && a < world.g.ent.size()) {
    const Entity& att = world.g.ent[a];
    if (att.class64 == e.class64 && (att.model65 == e.model65 || a == owner)) return;
  }
  // Damage without an attacker is ignored unless the summon has an owner and the fix is on.
  if (a == 0 && (owner == 0 || !fix_on(Fix::VN2_SUMMON_NULL_ATTACKER))) return;
  e.f146 = a;
  e.f70 = chase_state(world, slot, static_cast<uint8_t>(e.model65 * 8));
}

// Decides whether an allied creature may keep this target; others, with site_z not 14, always may.
// It is not a pure check: each call takes one from the lease, and a lease of 1 runs out on that
// call.
bool ally_target_ok(World& world, uint16_t slot, uint16_t id) {
  Entity& e = thing(world.g, slot);
  if (static_cast<uint16_t>(e.site_z) != 14) return true;
  int16_t& lease = lease_counter(e);
  lease = static_cast<int16_t>(lease - 1);
  if (lease < 1) return false;
  const auto entry = world.g.vn2_allied.find(slot);
  if (entry == world.g.vn2_allied.end() || entry->second == 0) return true;
  const uint16_t owner = entry->second;
  if (owner == id) return false;
  if (vn2_seat_of_id(world, owner)) {
    // The search over all entities runs only when f63 is a multiple of 8; between those ticks the
    // current target is accepted.
    if (e.f63 % 8 != 0 || world.g.ent.size() <= 2) return true;
    std::optional<uint16_t> nearest;
    int64_t best = 0;
    for (size_t k = 1; k < world.g.ent.size(); ++k) {
      const Entity& c = world.g.ent[k];
      if (k == slot || (c.flags & kEntHidden) != 0 || c.act_life < 0) continue;
      if ((c.class64 != kClassCreature && c.class64 != kClassWizard) || c.f146 != owner) continue;
      const auto dx = static_cast<int16_t>(static_cast<uint16_t>(c.x - e.x));
      const auto dy = static_cast<int16_t>(static_cast<uint16_t>(c.y - e.y));
      const int64_t d = int64_t{dx} * dx + int64_t{dy} * dy;
      // Looks for the nearest living creature or wizard whose own target is the owner. Strict
      // comparison lets the lowest slot win a tie. If one exists, only that id is accepted.
      if (!nearest || d < best) {
        nearest = static_cast<uint16_t>(k);
        best = d;
      }
    }
    return nearest ? id == *nearest : true;
  }
  if (owner >= world.g.ent.size()) return true;
  const Entity& o = world.g.ent[owner];
  // For an owner that isn't a seat, the ally shares its target, or failing that its latest
  // attacker.
  const uint16_t wanted = o.f146 != 0 ? o.f146 : o.f40;
  return wanted == 0 || id == wanted;
}

// f58 counts down the awake time and f59 delays the next wake test. Only when both are 0 is the
// distance to the wake points checked, so an awake creature costs no distance tests.
void vn2_wake_countdown(World& world, uint16_t slot, uint8_t effect_rule, uint8_t veto,
                        std::span<const std::pair<uint16_t, uint16_t>> wake_points) {
  Entity& e = thing(world.g, slot);
  if (e.f58 != 0) {
    // Parts receive the value from before the decrement, so they don't run out ahead of the
    // creature that leads them.
    const int16_t awake = e.f58;
    for_each_chain_part(world, slot, [&](uint16_t p) { thing(world.g, p).f58 = awake; });
    Entity& again = thing(world.g, slot);
    again.f58 = static_cast<int16_t>(again.f58 - 1);
    return;
  }
  if ((e.flags & kEntLevelBuilt) != 0) return;
  if (e.f59 != 0) {
    --e.f59;
    return;
  }
  // With the rule on and no veto, effects wake without a wake point nearby; creatures always need
  // one.
  if (!(e.class64 == kClassEffect && effect_rule != 0 && veto == 0)) {
    bool near = false;
    for (const auto& [px, py] : wake_points) {
      const auto dx = static_cast<int16_t>(static_cast<uint16_t>(px - e.x));
      const auto dy = static_cast<int16_t>(static_cast<uint16_t>(py - e.y));
      // The limit is 6144 squared minus 1, so a point must be closer than 24 cells. Exactly 6144
      // units away is too far.
      if (int64_t{dx} * dx + int64_t{dy} * dy <= 37748735) {
        near = true;
        break;
      }
    }
    if (!near) {
      e.f59 = 0;
      return;
    }
  }
  e.f58 = 16;
  for_each_chain_part(world, slot, [&](uint16_t p) { thing(world.g, p).f58 = 18; });
  thing(world.g, slot).f59 = 0;
}

// Models 0 to 28 in turn, each in chain order. The ids are copied out, so the caller walks a fixed
// list.
std::vector<uint16_t> collect_awake_order(const World& world) {
  std::vector<uint16_t> order;
  for (uint8_t m = 0; m <= 28; ++m)
    if (const auto bucket = mob_chain_entries(world, m)) order.insert(order.end(), bucket->begin(), bucket->end());
  return order;
}

// Creatures are handled before effects. Each slot's class, state and life are checked when it is
// reached, so what happened earlier in the pass is taken into account.
void vn2_awake_pass(World& world, const TickContext& context, std::span<const std::pair<uint16_t, uint16_t>> wake_points) {
  const uint8_t rule = context.rule_options[2], veto = context.strict_retail;
  const auto wake_creature = [&](uint16_t n) {
    const Entity& e = thing(world.g, n);
    if (e.class64 != kClassCreature || e.f70 == 180 || e.f70 == 232 || e.f70 == 234) return;
    if ((e.flags & kEntHidden) != 0 || e.act_life < 0) return;
    vn2_wake_countdown(world, n, rule, veto, wake_points);
  };
  if (fix_on(Fix::VN2_AWAKE_ROSTER_ORDER)) {
    for (const uint16_t n : collect_awake_order(world)) wake_creature(n);
  } else {
    // Slot order, each slot read as the pass reaches it.
    for (const size_t i : live_slots(world)) wake_creature(static_cast<uint16_t>(i));
  }
  for (const size_t i : live_slots(world)) {
    const Entity& e = world.g.ent[i];
    if (e.class64 != kClassEffect || (e.flags & kEntHidden) != 0) continue;
    // Only these three effect models take part in the countdown.
    if (e.model65 == 39 || e.model65 == 40 || e.model65 == 57)
      vn2_wake_countdown(world, static_cast<uint16_t>(i), rule, veto, wake_points);
  }
}

}  // namespace ruv::sim
