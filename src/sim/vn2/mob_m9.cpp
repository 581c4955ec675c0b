// The second game's model 9 creature: opening, roaming (hunting or resting), attacking with arrows.
#include "sim/vn2/mob_m9.hpp"

#include <algorithm>
#include <optional>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/rivals_common.hpp"
#include "sim/vn2/roster.hpp"

namespace ruv::sim {

namespace {

// Runs a creature that opens, roams and stands still to shoot. Roaming has two halves told apart
// by f71: hunting (0) moves and looks for castles, wizards and prey, resting (1) waits to be
// woken, and f26 times the change between them. A hit or a find puts the target in f146 and leads
// to the attacking state, where it fires on its think ticks until the target dies or leaves its
// reach. m9_attack_pose and m9_reset swap speed, sprite and target kind on the way in and out.
constexpr uint8_t kM9Base = 72;
constexpr uint8_t kM9Opening = 72, kM9Roaming = 73, kM9Attacking = 74, kM9Following = 75, kM9Dying = 76,
                  kM9Corpse = 77;
constexpr uint16_t kM9WalkSprite = 201, kM9AttackSprite = 202;
constexpr int16_t kM9HuntTicks = 400, kM9WakeDelay = 50, kM9ResetTicks = 50;

const MobTypeRow& m9_row(const World& world, uint16_t slot) { return vn2_mob_type_row(thing(world.g, slot).type_row); }

bool m9_think_tick(const World& world, uint16_t slot) {
  // At least 1, so a row with a period of 0 or less cannot cause a division by zero below.
  const int16_t period = std::max<int16_t>(1, m9_row(world, slot)[kMobThinkPeriod]);
  return thing(world.g, slot).f63 % period == 0;
}

bool m9_awake(const World& world, uint16_t slot) { return thing(world.g, slot).f58 != 0; }

// The walk (201) or attack (202) pose: one frame, half extents from the sprite size table.
void m9_pose(World& world, uint16_t slot, uint16_t sprite) {
  const auto& sizes = world.g.assets.vn2_sprite_sizes;
  Entity& e = thing(world.g, slot);
  e.type86 = sprite;
  e.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = 1;
  if (sprite < sizes.size()) {
    const SpriteExtent size = sizes[sprite];
    e.f78 = e.f84 = static_cast<uint16_t>(size.second / 2);
    e.f80 = e.f82 = static_cast<uint16_t>(size.first / 2);
  } else {
    // With no size on record the sideways extents become 0, while f78 and f84 get 128.
    e.f78 = 128;
    e.f80 = 0;
    e.f82 = 0;
    e.f84 = 128;
  }
}

// Leaving the attack: full speed, walk pose, no target kind, 50 ticks of roaming.
void m9_reset(World& world, uint16_t slot) {
  // Leaves f70 alone: callers set the next state themselves, be it roaming or dying. With f71 at 0
  // and f26 at 50 it hunts first and rests after 50 ticks unless awake.
  Entity& e = thing(world.g, slot);
  e.f126 = e.f128;
  m9_pose(world, slot, kM9WalkSprite);
  Entity& m = thing(world.g, slot);
  m.f66 = 3;
  m.f67 = 255;
  m.f26 = kM9ResetTicks;
  m.f71 = 0;
}

// Entering the attack: standing, attack pose, and the target's class and model.
void m9_attack_pose(World& world, uint16_t slot) {
  thing(world.g, slot).f126 = 0;
  m9_pose(world, slot, kM9AttackSprite);
  Entity& e = thing(world.g, slot);
  const uint16_t t = e.f146;
  // A creature told to attack itself goes back to roaming.
  if (t == slot) {
    e.f70 = kM9Roaming;
  } else if (vn2_seat_of_id(world, t) || t >= world.g.ent.size()) {
    e.f66 = 3;
    e.f67 = 0;
  } else {
    e.f66 = world.g.ent[t].class64;
    e.f67 = world.g.ent[t].model65;
  }
}

void m9_engage(World& world, uint16_t slot, uint16_t target) {
  Entity& e = thing(world.g, slot);
  e.f146 = target;
  // The state is set before the pose because m9_attack_pose may put it back to roaming.
  e.f70 = kM9Attacking;
  m9_attack_pose(world, slot);
}

bool m9_is_castle(const Entity& c) { return c.class64 == kClassWizard && c.model65 == 2; }

// The nearest castle of another owner, first met on ties.
std::optional<uint16_t> m9_nearest_castle(const World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  std::optional<uint16_t> best;
  uint32_t best_sq = 0;
  const auto offer = [&](uint16_t id) {
    const Entity& c = world.g.ent[id];
    const uint32_t d = rv2::sq_dist(e.x, e.y, c.x, c.y);
    if (!best || d < best_sq) {
      best = id;
      best_sq = d;
    }
  };
  // The roster way checks just model and owner. The pool scan starts at slot 1 and must itself
  // pass over dead and hidden castles.
  if (fix_on(Fix::M9_PREY_ROSTER)) {
    for (const uint16_t id : rv2::live(world.g.wiz_chain)) {
      if (id >= world.g.ent.size()) continue;
      const Entity& c = world.g.ent[id];
      if (c.model65 == 2 && c.id24 != e.id24) offer(id);
    }
  } else {
    for (size_t i = 1; i < world.g.ent.size(); ++i) {
      const Entity& c = world.g.ent[i];
      if (m9_is_castle(c) && c.id24 != e.id24 && c.act_life >= 0 && !entity_hidden(c))
        offer(static_cast<uint16_t>(i));
    }
  }
  return best;
}

void m9_opening(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  const int16_t old = e.f26;
  e.f26 = static_cast<int16_t>(old - 1);
  // Works on the count before the step. The frame moves on when f26 reaches 14, 12 and so on down
  // to 0, at most eight times; the tick after that finds 0 and starts the roaming.
  if (old >= 1) {
    if (e.f26 < 16 && e.f26 % 2 == 0) {
      if (!fix_on(Fix::VN2_FRAME_CAP)) {
        if (e.frame88 < 255) ++e.frame88;
      } else if (e.frame88 < e.frames89) {
        ++e.frame88;
      }
    }
    return;
  }
  if (old != 0) return;
  e.f126 = e.f128;
  m9_pose(world, slot, kM9WalkSprite);
  Entity& m = thing(world.g, slot);
  m.f66 = 3;
  m.f67 = 255;
  m.f70 = kM9Roaming;
  m.f26 = kM9HuntTicks;
  m.f71 = 0;
}

void m9_resting(World& world, uint16_t slot) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  Entity& e = thing(world.g, slot);
  if (intake == DamageIntake::dead) {
    e.f70 = kM9Dying;
    return;
  }
  if (intake == DamageIntake::hit) {
    e.f146 = e.f40;
    e.f70 = kM9Attacking;
    // With M9_GROUNDED_POSE_TAIL off, a rested creature that is hit changes state but keeps its
    // pose.
    if (fix_on(Fix::M9_GROUNDED_POSE_TAIL)) m9_attack_pose(world, slot);
    return;
  }
  // f26 is 0 when the rest begins. Waking sets it to -50 and it climbs by one a tick, so hunting
  // resumes on the 50th tick after; m9_roaming counts down positive values only and leaves this
  // one alone.
  if (e.f26 < 0) {
    e.f26 = static_cast<int16_t>(e.f26 + 1);
    if (e.f26 == 0) {
      set_vn2_sprite(world, slot, kM9WalkSprite);
      Entity& m = thing(world.g, slot);
      m.f71 = 0;
      m.f26 = kM9HuntTicks;
    }
  } else if (m9_awake(world, slot)) {
    e.f26 = static_cast<int16_t>(-kM9WakeDelay);
  } else if (m9_think_tick(world, slot)) {
    split_m9_on_prey(world, slot, true);
  }
}

void m9_hunting(World& world, uint16_t slot, const TickContext& context) {
  // Being awake renews the timer, so rest comes 400 ticks after the last waking tick.
  if (m9_awake(world, slot)) thing(world.g, slot).f26 = kM9HuntTicks;
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    thing(world.g, slot).f70 = kM9Dying;
    return;
  }
  if (intake == DamageIntake::hit) return m9_engage(world, slot, thing(world.g, slot).f40);
  advance_vn2_mob(world, slot);
  if (!m9_think_tick(world, slot)) return;
  // A castle is tried before a wizard: one within reach is engaged at once, one further off just
  // sets the heading and leaves the wizard scan its turn.
  if (const auto castle = m9_nearest_castle(world, slot)) {
    const Entity& c = world.g.ent[*castle];
    Entity& e = thing(world.g, slot);
    e.f34 = rv2::heading_to(e.x, e.y, c.x, c.y);
    // The castle's own half extent is added, so reach is measured to its edge and not its centre.
    const int32_t reach = std::max<int32_t>(0, m9_row(world, slot)[kMobScanRadius] + int32_t{c.f82});
    if (distance_3d(e, c.x, c.y, c.z) <= static_cast<uint32_t>(reach)) return m9_engage(world, slot, *castle);
  } else {
    jitter_vn2_wander_heading(world, slot);
  }
  if (m9_awake(world, slot)) {
    if (const auto wizard = scan_m9_wizard_cone(world, slot, context))
      return m9_engage(world, slot, *wizard);
  }
  // Prey is tried last, on think ticks that found no target to engage.
  split_m9_on_prey(world, slot, false);
}

void m9_roaming(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  if (e.f26 > 0) {
    e.f26 = static_cast<int16_t>(e.f26 - 1);
    if (e.f26 == 0) {
      m9_pose(world, slot, kM9WalkSprite);
      // The check below sees this at once, so the first resting step runs on the same tick.
      thing(world.g, slot).f71 = 1;
    }
  }
  if (thing(world.g, slot).f71 != 0) return m9_resting(world, slot);
  m9_hunting(world, slot, context);
}

void m9_attacking(World& world, uint16_t slot, const TickContext& context) {
  const DamageIntake intake = apply_chain_damage_mail(world, slot);
  if (intake == DamageIntake::dead) {
    thing(world.g, slot).f70 = kM9Dying;
    return m9_reset(world, slot);
  }
  if (intake == DamageIntake::hit) {
    Entity& e = thing(world.g, slot);
    // The newest hit takes over as the target, and this tick neither moves nor fires.
    e.f146 = e.f40;
    return;
  }
  advance_vn2_mob(world, slot);
  const uint16_t t = thing(world.g, slot).f146;
  // Stays empty when the target is dead, hidden, of class 0 or id 0, which ends the attack.
  std::optional<Position> at;
  bool castle = false;
  if (const auto seat = vn2_seat_of_id(world, t)) {
    if (!seat_thing_dead(world, context, *seat)) {
      const SeatPoint p = seat_position(world, context, *seat);
      at = Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
    }
  } else if (t != 0 && t < world.g.ent.size()) {
    const Entity& c = world.g.ent[t];
    if (c.class64 != 0 && c.act_life >= 0 && !entity_hidden(c)) {
      at = Position{static_cast<int16_t>(c.x), static_cast<int16_t>(c.y), c.z};
      castle = m9_is_castle(c);
    }
  }
  if (!at) {
    thing(world.g, slot).f70 = kM9Roaming;
    return m9_reset(world, slot);
  }
  const auto px = static_cast<uint16_t>(at->x), py = static_cast<uint16_t>(at->y);
  Entity& e = thing(world.g, slot);
  // Aiming keeps its own beat of ten, apart from the think period that governs firing.
  if (e.f63 % 10 == 0) e.f34 = rv2::heading_to(e.x, e.y, px, py);
  if (!m9_think_tick(world, slot)) return;
  int32_t reach = m9_row(world, slot)[kMobScanRadius];
  // The castle mark is set only for an id already checked against the pool, so the index holds.
  if (castle) reach += world.g.ent[t].f82;
  if (static_cast<int64_t>(distance_3d(e, px, py, at->z)) < reach) {
    fire_arrow_at(world, slot, t, context);
    return;
  }
  e.f70 = kM9Roaming;
  m9_reset(world, slot);
}

}  // namespace

void tick_vn2_m9(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case kM9Opening: return m9_opening(world, slot);
    case kM9Roaming: return m9_roaming(world, slot, context);
    case kM9Attacking: return m9_attacking(world, slot, context);
    case kM9Following:
      vn2_mob_follow_phase(world, slot, kM9Base);
      // The follow phase is shared with other creatures, so the pose particular to this one is put
      // on here.
      if (thing(world.g, slot).f70 == kM9Attacking) m9_attack_pose(world, slot);
      return;
    case kM9Dying: return vn2_mob_dying_phase(world, slot, kM9Base);
    case kM9Corpse: return vn2_mob_corpse_phase(world, slot);
    default: return;
  }
}

}  // namespace ruv::sim
