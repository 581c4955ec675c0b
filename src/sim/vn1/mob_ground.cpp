// The per-model routines of the first game's Archer, Crab, Troll and Skeleton.
#include <algorithm>
#include <limits>
#include <span>

#include "sim/engine/arith.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mob_behaviours.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"

namespace ruv::sim {

namespace {

// Runs the archer, crab, troll and skeleton through the shared phases, with f70 as base plus an
// offset, f146 as the target and f26 as a counter whose use depends on the model. Archer and
// skeleton stop and take an aiming pose as they enter the engage phase; the archer also has a
// routine that undoes it. The crab gathers mana balls, grows and lays eggs. The troll switches
// between two sprites around its attacks. The skeleton rises, rests after a quiet spell, and turns
// other creatures into skeletons.
constexpr uint8_t kSkeletonModel = 9;
constexpr uint8_t kHouseModel = 45;
constexpr uint8_t kManaBallModel = 39;
constexpr uint16_t kArcherAimSprite = 206, kSkeletonAimSprite = 202;

const CreatureParamsVn1& ground_row(const World& world, uint16_t slot) {
  return vn1_creature_params(thing(world.g, slot).type_row);
}

// The floor of 1 allows its use as a divisor.
int32_t ground_period(const World& world, uint16_t slot) {
  return std::max<int32_t>(ground_row(world, slot).think_period, 1);
}

// Squared distance with wrapped differences; compare it with squared ranges.
uint32_t ground_d2(const Entity& a, const Entity& b) {
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(b.x - a.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(b.y - a.y));
  return static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy);
}

// A true distance, already rooted, so it is compared with plain ranges, unlike ground_d2.
uint32_t ground_d3(const Entity& a, const Entity& b) {
  return isqrt_distance_3d(pack_position({static_cast<int16_t>(a.x), static_cast<int16_t>(a.y), a.z}),
                           pack_position({static_cast<int16_t>(b.x), static_cast<int16_t>(b.y), b.z}));
}

std::span<const uint16_t> ground_chain(const IdChain& chain) {
  return {chain.ids.data(), static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor))};
}

// Accepts null, so a find_thing result can be passed straight in.
bool is_house(const Entity* e) { return e != nullptr && e->class64 == kClassEffect && e->model65 == kHouseModel; }

// The nearest of `ids` (by squared 2-D distance, ties keep the earlier) that passes `keep`.
template <class Keep>
std::optional<uint16_t> nearest_of(const World& world, uint16_t slot, std::span<const uint16_t> ids, Keep&& keep) {
  const Entity& e = thing(world.g, slot);
  std::optional<uint16_t> best;
  uint32_t best_d = std::numeric_limits<uint32_t>::max();
  for (const uint16_t id : ids) {
    const Entity& o = thing(world.g, id);
    const uint32_t d = ground_d2(e, o);
    // The filter is asked only about entries nearer than the best so far, and gets the squared
    // distance to apply a limit of its own. Without one the search has no range.
    if (d >= best_d || !keep(o, d)) continue;
    best = id;
    best_d = d;
  }
  return best;
}

// take_aim and skeleton_take_aim: stand still and face the target with the aiming or the other
// pose, the shots' filter set to the target's class and model.
void aim_with_sprite(World& world, uint16_t slot, uint16_t aim_sprite) {
  EngineGlobals& g = world.g;
  const uint16_t target = thing(g, slot).f146;
  // These defaults stand for a seat, for a target that cannot be found, and for target 0 unless
  // the fix is on.
  uint8_t cls = kClassWizard, model = 0;
  const Entity* t = find_thing(g, target);
  const bool scratch = target == 0 && !fix_on(Fix::M4M9_ARM_SCRATCH_TARGET);
  if (!vn1_seat_of_tag(world, target) && t != nullptr && !scratch) {
    cls = t->class64;
    model = t->model65;
  }
  const uint32_t r = step_thing_rand(g, slot);
  thing(g, slot).f126 = 0;
  // Eleven of twenty draws show the aiming sprite and the other nine sprite 1. The speed was set
  // to zero just before, so whoever ends the pose has to restore it.
  set_vn1_still_sprite(world, slot, r % 20 <= 10 ? aim_sprite : 1);
  Entity& e = thing(g, slot);
  e.f66 = cls;
  e.f67 = model;
}

// Undoes aim_with_sprite: normal speed, sprite 0 and the default filter.
void calm_archer_pose(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  e.f126 = e.f128;
  set_vn1_still_sprite(world, slot, 0);
  Entity& a = thing(world.g, slot);
  a.f66 = kClassWizard;
  a.f67 = 0xFF;
}

}  // namespace

// ---- Archer ----

void take_aim(World& world, uint16_t slot, uint8_t, const TickContext&) { aim_with_sprite(world, slot, kArcherAimSprite); }

void archer_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  EngineGlobals& g = world.g;
  steer_toward(world, slot);
  if (vn1_creature_thinks(world, slot)) {
    const uint16_t target = thing(g, slot).f146;
    // While roaming, a nonzero target is meant to be a house to walk to; anything else found there
    // is cleared below so that the next think can search again.
    if (target != 0) {
      Entity* house = find_thing(g, target);
      if (is_house(house)) {
        Entity& e = thing(g, slot);
        // Beyond 4096 the archer keeps heading for the house. Nearer, it enters phase base + 4 and
        // adds one to the house's own f26.
        if (ground_d3(e, *house) > 4096) {
          e.f34 = vn1_heading_to(e.x, e.y, house->x, house->y);
        } else {
          e.f70 = static_cast<uint8_t>(base + 4);
          e.f26 = 1;
          house->f26 = static_cast<int16_t>(house->f26 + 1);
        }
      } else {
        thing(g, slot).f146 = 0;
      }
    } else {
      wander_turn(world, slot);
      // Searches come at every fourth think: with a period of 8, when f63 is a multiple of 32. A
      // wanted wizard is preferred, then a skeleton in range, then a leader.
      if (thing(g, slot).f63 % (4 * ground_period(world, slot)) == 0) {
        if (const std::optional<uint16_t> wizard = scan_vn1_targets(world, slot, context, true, true)) {
          thing(g, slot).f146 = *wizard;
          thing(g, slot).f70 = static_cast<uint8_t>(base + 2);
        } else if (const auto kin = mob_chain_entries(world, kSkeletonModel)) {
          const int32_t r = ground_row(world, slot).scan_range;
          const auto reach = static_cast<uint32_t>(r * r);
          const std::optional<uint16_t> skeleton =
              nearest_of(world, slot, *kin, [&](const Entity&, uint32_t d) { return d <= reach; });
          if (skeleton) {
            thing(g, slot).f146 = *skeleton;
            thing(g, slot).f70 = static_cast<uint8_t>(base + 2);
          } else {
            seek_leader(world, slot, base);
          }
        } else {
          seek_leader(world, slot, base);
        }
      }
    }
  }
  // The pose is taken in the same tick as the target, so the archer stops before its first engage
  // call.
  if (thing(g, slot).f70 == base + 2) take_aim(world, slot, base, context);
}

void archer_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  EngineGlobals& g = world.g;
  steer_toward(world, slot);
  const uint16_t target = thing(g, slot).f146;
  const std::optional<Vn1EngagedTarget> t =
      read_vn1_engaged_target(world, context, target, fix_on(Fix::M4_SCRATCH_TARGET));
  if (!t) {
    thing(g, slot).f70 = static_cast<uint8_t>(base + 1);
  } else {
    Entity& e = thing(g, slot);
    if ((e.f63 & 3u) == 0) e.f34 = vn1_heading_to(e.x, e.y, t->x, t->y);
    if (t->dead) {
      e.f70 = static_cast<uint8_t>(base + 1);
    } else if (vn1_creature_thinks(world, slot)) {
      const uint32_t d = isqrt_distance_3d(pack_position({static_cast<int16_t>(e.x), static_cast<int16_t>(e.y), e.z}),
                                           pack_position({static_cast<int16_t>(t->x), static_cast<int16_t>(t->y), t->z}));
      if (static_cast<int64_t>(d) < ground_row(world, slot).scan_range)
        vn1_creature_attack(world, slot, e.model65, target, t->x, t->y, t->z, 0, 0);
      else
        e.f70 = static_cast<uint8_t>(base + 1);
    }
  }
  // Covers each way out of the phase above, so the archer does not roam with zero speed.
  if (thing(g, slot).f70 != base + 2) calm_archer_pose(world, slot);
  archer_wanted(world, slot, base, context);
}

void archer_wanted(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  const Entity& e = thing(world.g, slot);
  // Runs after the engage step, so an engagement that has just ended raises no alert.
  if (e.f70 != base + 2 || !vn1_creature_thinks(world, slot)) return;
  const uint16_t target = e.f146;
  const Entity* t = find_thing(world.g, target);
  // Only a seat or an entity of model 0 or 1 leads to an alert.
  if (vn1_seat_of_tag(world, target) || (t != nullptr && t->model65 < 2)) alert_wizard_of(world, target);
}

// ---- Crab ----

void crab_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  EngineGlobals& g = world.g;
  steer_toward(world, slot);
  if (vn1_creature_thinks(world, slot)) {
    // An enemy comes before food: it overwrites a mana ball already chosen.
    if (const std::optional<uint16_t> found = scan_vn1_targets(world, slot, context, false, false)) {
      thing(g, slot).f146 = *found;
      thing(g, slot).f70 = static_cast<uint8_t>(base + 2);
    } else {
      if (thing(g, slot).f146 == 0) {
        // The nearest mana ball is taken at whatever distance, since this filter tests the model
        // alone.
        const std::optional<uint16_t> ball = nearest_of(world, slot, ground_chain(g.ball_chain),
                                                        [](const Entity& o, uint32_t) { return o.model65 == kManaBallModel; });
        if (ball) thing(g, slot).f146 = *ball;
        const Entity& c = thing(g, slot);
        // Mana more than 500 above f136 pays for an egg: with f136 = 1000 and f140 = 1600 one is
        // laid and 1100 is left. This is reached only when no ball was being pursued at the start
        // of the think.
        if (static_cast<int32_t>(static_cast<uint32_t>(c.f136) + 500u) < c.f140) {
          if (const std::optional<uint16_t> egg =
                  spawn_effect_of_kind(world, 52, c.x, c.y, static_cast<uint16_t>(c.z))) {
            const uint32_t r = step_thing_rand(g, slot);
            // The egg's counter is 100 to 190 in steps of ten.
            thing(g, *egg).f26 = static_cast<int16_t>((r % 10u) * 10u + 100u);
            Entity& crab = thing(g, slot);
            // Paid only once the egg exists, so a failed spawn costs nothing.
            crab.f140 = static_cast<int32_t>(static_cast<uint32_t>(crab.f140) - 500u);
          }
        }
      }
      Entity& e = thing(g, slot);
      const Entity* t = find_thing(g, e.f146);
      if (t != nullptr && t->class64 == kClassEffect && t->model65 == kManaBallModel) {
        const uint32_t d = isqrt(ground_d2(e, *t));
        // With f128 = 32 the crab turns towards the ball beyond 4096; nearer, it enters the phase
        // in which crab_follow closes in.
        if (static_cast<int64_t>(d) > 128 * int64_t{e.f128}) {
          e.f34 = vn1_heading_to(e.x, e.y, t->x, t->y);
        } else {
          e.f26 = 15;
          e.f70 = static_cast<uint8_t>(base + 3);
        }
      } else {
        e.f146 = 0;
      }
    }
  }
  regen_crab(world, slot, base, context);
}

void regen_crab(World& world, uint16_t slot, uint8_t, const TickContext&) {
  Entity& e = thing(world.g, slot);
  // Adds 1/128 of max_life a call, so 1280 gives 10. Under 128 the quotient is zero and nothing is
  // gained.
  if (int64_t{e.act_life} < int64_t{e.max_life})
    e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) + e.max_life / 128u);
}

void crab_follow(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  EngineGlobals& g = world.g;
  steer_toward(world, slot);
  Entity& e = thing(g, slot);
  // f26 sets how often the ball is checked: 15 on arrival from crab_roam, then 3 during the chase.
  // The floor of 1 guards the division.
  if (e.f63 % std::max<int32_t>(e.f26, 1) != 0) return;
  Entity* t = find_thing(g, e.f146);
  // The ball may have gone since the last check, so it is verified before its fields are used.
  if (t == nullptr || t->class64 != kClassEffect || t->model65 != kManaBallModel) {
    e.f146 = 0;
    e.f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  if (static_cast<int64_t>(isqrt(ground_d2(e, *t))) > 5 * int64_t{e.f128}) {
    e.f26 = 3;
    e.f34 = vn1_heading_to(e.x, e.y, t->x, t->y);
    return;
  }
  e.f146 = 0;
  e.f140 = static_cast<int32_t>(static_cast<uint32_t>(e.f140) + static_cast<uint32_t>(t->f140));
  // The eaten ball has f144 cleared and is hidden, after its mana has been added to the crab's.
  t->f144 = 0;
  t->flags |= kEntHidden;
  e.f70 = static_cast<uint8_t>(base + 1);
  const int32_t per_step = e.f136 > 15 ? e.f136 / 8 : 1;
  // Growth runs 0 to 7, one stage per eighth of f136. With f136 = 800 a stage is 100 mana, so f140
  // = 350 gives stage 3 and sprite 188.
  const int32_t grown = std::clamp(e.f140 / per_step, int32_t{0}, int32_t{7});
  // The present stage is read back from the sprite number, so this must come before the new sprite
  // is set. Growing adds 5000 once, even if several stages are gained together.
  if (int32_t{e.type86} - 185 < grown) e.max_life += 5000u;
  set_vn1_sprite(world, slot, static_cast<uint16_t>(185 + grown));
}

// ---- Troll ----

void troll_regenerate(World& world, uint16_t slot, uint8_t, const TickContext&) {
  if (thing(world.g, slot).f63 % ground_period(world, slot) != 0) return;
  Entity& e = thing(world.g, slot);
  // Refills to full in one step at each period, except when life is exactly zero.
  if (e.act_life != 0) e.act_life = static_cast<int32_t>(e.max_life);
}

void troll_recover(World& world, uint16_t slot, uint8_t, const TickContext&) {
  Entity& e = thing(world.g, slot);
  if (e.f26 == 0) return;
  e.f26 = static_cast<int16_t>(e.f26 - 1);
  // Only a troll still in sprite 198 is restored; one that troll_engage has already put back just
  // finishes its count.
  if (e.f26 != 0 || e.type86 != 198) return;
  set_vn1_still_sprite(world, slot, 85);
  Entity& t = thing(world.g, slot);
  t.f126 = t.f128;
}

void troll_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  const bool attacked = engage_vn1_creature_attacked(world, slot, base, context);
  Entity& e = thing(world.g, slot);
  // The attack pose starts from sprite 85 alone, so another attack during the pose does not
  // restart its 30 calls. Meanwhile the troll moves at f130.
  if (attacked && e.type86 == 85) {
    set_vn1_still_sprite(world, slot, 198);
    Entity& t = thing(world.g, slot);
    t.f26 = 30;
    t.f126 = t.f130;
  }
  // Leaving the engagement ends the pose at once instead of waiting for troll_recover.
  if (thing(world.g, slot).f70 != base + 2 && thing(world.g, slot).type86 == 198) {
    set_vn1_still_sprite(world, slot, 85);
    Entity& t = thing(world.g, slot);
    t.f126 = t.f128;
  }
}

// ---- Skeleton ----

void skeleton_idle(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  Entity& e = thing(world.g, slot);
  // The old value is kept because 17 and 0 are matched before the decrement, while the frame test
  // uses the new one.
  const int16_t t = e.f26;
  e.f26 = static_cast<int16_t>(static_cast<uint16_t>(t - 1));
  if (t == 17) {
    set_vn1_sprite(world, slot, 237);
    thing(world.g, slot).frames89 = 16;
  } else if (t == 0) {
    e.f126 = e.f128;
    set_vn1_still_sprite(world, slot, 201);
    Entity& s = thing(world.g, slot);
    s.f26 = 400;
    s.f66 = kClassWizard;
    s.f67 = 0xFF;
    s.f70 = static_cast<uint8_t>(base + 1);
    s.f71 = 0;
  } else if (e.f26 < 16 && (e.f26 & 1) == 0 && e.frame88 + 1 < e.frames89) {
    ++e.frame88;
  }
}

// Counts the quiet time down from 400. At zero the skeleton takes sprite 245 and f71 becomes 1,
// the resting state that skeleton_roam handles.
void skeleton_rise_countdown(World& world, uint16_t slot, uint8_t, const TickContext&) {
  Entity& e = thing(world.g, slot);
  if (e.f71 != 0) return;
  if (e.f26 > 0) {
    e.f26 = static_cast<int16_t>(e.f26 - 1);
    if (e.f26 == 0) {
      set_vn1_still_sprite(world, slot, 245);
      thing(world.g, slot).f71 = 1;
      return;
    }
  }
  // While f58 is nonzero the count is reloaded, so only an unbroken quiet spell leads to rest.
  if (e.f58 != 0) e.f26 = 400;
}

void skeleton_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  EngineGlobals& g = world.g;
  Entity& e = thing(g, slot);
  // At rest the skeleton does not steer. It converts nearby victims until f58 becomes nonzero,
  // then takes 50 calls, from -50 up to 0, to stand up again.
  if (e.f71 != 0) {
    if (e.f26 < 0) {
      e.f26 = static_cast<int16_t>(e.f26 + 1);
      if (e.f26 == 0) {
        e.f71 = 0;
        e.f26 = 400;
        set_vn1_still_sprite(world, slot, 201);
      }
    } else if (e.f58 != 0) {
      e.f26 = -50;
    } else if (vn1_creature_thinks(world, slot)) {
      raise_skeleton(world, slot, true);
    }
    return;
  }
  steer_toward(world, slot);
  if (vn1_creature_thinks(world, slot)) {
    const uint16_t owner = thing(g, slot).id24;
    // The castle search has no range limit, so while another owner's castle exists the skeleton
    // heads for the nearest one and does not wander.
    const std::optional<uint16_t> castle = nearest_of(world, slot, ground_chain(g.wiz_chain), [&](const Entity& o, uint32_t) {
      return o.class64 == kClassWizard && o.model65 == 2 && o.id24 != owner;
    });
    bool by_castle = false;
    if (castle) {
      Entity& s = thing(g, slot);
      const Entity& c = thing(g, *castle);
      s.f34 = vn1_heading_to(s.x, s.y, c.x, c.y);
      // The castle's f130 is added to the range, matching the reach the shared engage routine
      // allows.
      if (static_cast<int64_t>(ground_d3(s, c)) <= int64_t{ground_row(world, slot).scan_range} + c.f130) {
        s.f146 = *castle;
        s.f70 = static_cast<uint8_t>(base + 2);
        by_castle = true;
      }
    } else {
      // Two steps of the word in one multiplication; both draws are the word it leaves.
      Entity& s = thing(g, slot);
      // The constants are 9377 squared and 9439 * 9378, which is x * 9377 + 9439 applied twice.
      s.rand = s.rand * 87928129u + 88518942u;
      if (g.chassis.ent_rand_width != 0) s.rand &= 0xFFFFu;
      // One word gives both the side and the size of the turn, whereas wander_turn uses two.
      const uint32_t r = s.rand;
      const uint32_t turn = (r & 255u) + 85u;
      s.f34 = static_cast<uint16_t>((r % 157u < 79u ? s.f34 - turn : s.f34 + turn) & 2047u);
    }
    if (!by_castle) {
      if (thing(g, slot).f58 != 0) {
        if (const std::optional<uint16_t> found = scan_vn1_targets(world, slot, context, false, false)) {
          thing(g, slot).f146 = *found;
          thing(g, slot).f70 = static_cast<uint8_t>(base + 2);
        } else {
          raise_skeleton(world, slot, false);
        }
      } else {
        raise_skeleton(world, slot, false);
      }
    }
  }
  if (thing(g, slot).f70 == base + 2) skeleton_take_aim(world, slot, base, context);
}

// Hides one nearby victim and spawns a skeleton in its place. The caller's flag passes the
// raiser's owner on in any case; without it that happens only if the owner is an entity of the
// wizard class.
void raise_skeleton(World& world, uint16_t slot, bool own) {
  EngineGlobals& g = world.g;
  static constexpr uint8_t kVictims[] = {4, 12, 13, 14};
  const size_t kinds = g.skeletons_convert_traders != 0 ? 4 : 3;
  const Entity& e = thing(g, slot);
  // The victim model rotates with the think count: period 10 and f63 = 30 give 3, which is model
  // 14 with four kinds and wraps to model 4 with three.
  const uint8_t victim_model = kVictims[static_cast<size_t>(e.f63 / ground_period(world, slot)) % kinds];
  const std::optional<std::span<const uint16_t>> chain = mob_chain_entries(world, victim_model);
  if (!chain) return;
  const int32_t r = ground_row(world, slot).scan_range;
  const auto reach = static_cast<uint32_t>(r * r);
  const std::optional<uint16_t> victim =
      nearest_of(world, slot, *chain, [&](const Entity&, uint32_t d) { return d <= reach; });
  // The victim must be within scan range in two dimensions and also within 1536 in three.
  if (!victim || ground_d3(thing(g, slot), thing(g, *victim)) > 1536) return;
  Entity& v = thing(g, *victim);
  v.flags |= kEntHidden;
  // The position is copied before the spawn, which works on the same pool.
  const uint16_t x = v.x, y = v.y;
  const int16_t z = v.z;
  const uint16_t owner = thing(g, slot).id24;
  const std::optional<uint16_t> made = spawn_vn1_creature(world, kSkeletonModel, x, y, z);
  if (!made) return;
  const Entity* o = find_thing(g, owner);
  if (own || (o != nullptr && o->class64 == kClassWizard)) thing(g, *made).id24 = owner;
}

void skeleton_take_aim(World& world, uint16_t slot, uint8_t, const TickContext&) {
  const Entity& e = thing(world.g, slot);
  const Entity* t = find_thing(world.g, e.f146);
  // A target of the same owner is not aimed at. The phase is written as a fixed number here, not
  // derived from base.
  if (t != nullptr && t->id24 == e.id24) {
    thing(world.g, slot).f70 = 55;
    return;
  }
  aim_with_sprite(world, slot, kSkeletonAimSprite);
}

}  // namespace ruv::sim
