// The model 14 traders: phase dispatch and the travel step between dwellings.
#include "sim/vn2/mob_m14.hpp"

#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn2/houses.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/roster.hpp"

namespace ruv::sim {

namespace {

// Moves traders between dwellings: a travelling trader takes its damage, steps forward, and on
// think ticks picks a far dwelling, steers toward it or enters it. f146 is the target, with 0 for
// none, and holds the attacker during flight. f126 is the current pace: f130 at rest, a little
// more with a target, f128 in flight. Entering reuses the dying state, and f26 tells a trader that
// moved in from one that was killed.
constexpr uint8_t kM14Base = 112;
constexpr uint8_t kM14Travel = 113;
constexpr uint8_t kM14Dying = 116;
constexpr uint8_t kM14Flee = 118;
constexpr uint8_t kDwellingModel = 45;
constexpr int32_t kTraderEntryReach = 2048;
// A chosen dwelling lies farther than about 15,394 units.
constexpr int64_t kTraderFarSq = 236978176;

bool trader_think_tick(const Entity& e) {
  const int16_t p = vn2_mob_type_row(e.type_row)[kMobThinkPeriod];
  // Periods below 2 make each tick a think tick, which also avoids a modulo by zero.
  return e.f63 % (p < 2 ? 1u : static_cast<uint32_t>(p)) == 0;
}

bool is_dwelling(const Entity& d) { return d.class64 == kClassEffect && d.model65 == kDwellingModel; }

// A dwelling whose owner lets traders choose it (bit 0 of its building entry's flag byte).
bool trader_may_choose(const World& world, const Entity& d) {
  const auto& owners = world.g.assets.bldgprm;
  return d.f71 < owners.size() && (owners[d.f71].flags & 1u) != 0;
}

// Turns f34 by 85..340 either way, then picks the nearest far dwelling it may choose.
void choose_far_dwelling(World& world, uint16_t slot) {
  // Cleared first, so when no dwelling qualifies the trader just walks on along its new heading
  // and looks again at the next think tick.
  thing(world.g, slot).f146 = 0;
  const uint32_t first = step_thing_rand(world.g, slot);
  const uint32_t second = step_thing_rand(world.g, slot);
  const int32_t sign = first % 157u < 79u ? 1 : -1;
  Entity& e = thing(world.g, slot);
  // Headings have 2048 steps to the circle and the mask wraps negative results: 100 less a turn of
  // 200 gives 1948.
  e.f34 = narrow_u16((e.f34 - static_cast<int32_t>(second % 256u + 85u) * sign) & 2047);
  std::optional<uint16_t> best;
  int64_t best_sq = 0;
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const Entity& d = world.g.ent[i];
    if (!is_dwelling(d) || entity_hidden(d) || !trader_may_choose(world, d)) continue;
    // Narrowing to 16 bits takes the short way round the map: from x 1000 to x 65000 is -1536, not
    // 64000.
    const int64_t dx = narrow_i16(d.x - e.x), dy = narrow_i16(d.y - e.y);
    const int64_t sq = dx * dx + dy * dy;
    if (sq <= kTraderFarSq) continue;
    if (!best || sq < best_sq) {
      best = static_cast<uint16_t>(i);
      best_sq = sq;
    }
  }
  if (!best) return;
  e.f146 = *best;
  // The faster pace lasts while the trader has a target; each path that drops one must restore
  // f130.
  e.f126 = narrow_i16(e.f130 + 12);
}

// The think-tick part of the step: walk toward, enter, or give up the target dwelling.
void trader_seek(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  const uint16_t target = e.f146;
  if (target == 0) return choose_far_dwelling(world, slot);
  const bool in_pool = target < world.g.ent.size();
  // The slot may have been reused since the choice, so class and model are checked again. The fix
  // decides whether a hidden dwelling still counts as valid.
  const bool valid = in_pool && is_dwelling(world.g.ent[target]) &&
                     (fix_on(Fix::VN2_TOWNIE_TARGET_REAP_BLIND) || !entity_hidden(world.g.ent[target]));
  if (!valid) {
    if (!fix_on(Fix::VN2_TRADER_INVALID_TARGET_RETURN)) return choose_far_dwelling(world, slot);
    // By default a lost target only sends the trader back to its slow pace.
    e.f146 = 0;
    e.f126 = e.f130;
    return;
  }
  Entity& d = world.g.ent[target];
  if (static_cast<int32_t>(distance_3d(e, d.x, d.y, d.z)) > kTraderEntryReach) {
    e.f34 = atan2_2048(narrow_i16(d.x - e.x), narrow_i16(d.y - e.y));
    return;
  }
  // f26 of the dwelling counts its occupants against the limit in f128: with a limit of 4 and 3
  // inside, this trader enters and the next is turned away. Setting the trader's own f26 to 1
  // makes the dying phase hide it instead of playing a death.
  if (d.f128 > d.f26) {
    e.f26 = 1;
    e.f70 = kM14Dying;
    d.f26 = narrow_i16(d.f26 + 1);
    return;
  }
  // A full dwelling is dropped. It is now much too near for the far rule, so the next think tick
  // picks another.
  e.f146 = 0;
  e.f126 = e.f130;
}

}  // namespace

void trader_travel_step(World& world, uint16_t slot) {
  const uint8_t damage = m14_damage_step(world, slot);
  if (damage == 1) {
    Entity& e = thing(world.g, slot);
    e.f146 = e.f40;
    e.f70 = kM14Flee;
  } else if (damage == 2) {
    thing(world.g, slot).f70 = kM14Dying;
  } else {
    advance_vn2_mob(world, slot);
    if (trader_think_tick(thing(world.g, slot))) trader_seek(world, slot);
  }
  Entity& e = thing(world.g, slot);
  // The flee pace applies from the tick of the hit.
  if (e.f70 == kM14Flee) e.f126 = e.f128;
}

void tick_m14_phases(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  switch (e.f70) {
    case 112:
    // These states are folded into travel, so the later tests need to know one travelling state.
    case 114:
    case 115:
      e.f70 = kM14Travel;
      return trader_travel_step(world, slot);
    case kM14Travel: return trader_travel_step(world, slot);
    case kM14Dying:
      // f26 must be 0 in a travelling trader, or its death would be handled as a move into a
      // dwelling.
      if (e.f26 == 0) return vn2_mob_dying_phase(world, slot, kM14Base);
      e.flags |= kEntHidden;
      return;
    case 117: {
      const uint16_t killer = e.f38;
      if (vn2_seat_of_id(world, killer) || fix_on(Fix::WANTED_ANY_WIZARD)) mark_wanted(world, killer);
      return vn2_mob_corpse_phase(world, slot);
    }
    case kM14Flee: {
      vn2_mob_flee_phase(world, slot, kM14Base, context);
      Entity& f = thing(world.g, slot);
      // The attacker must leave f146 here, since travel would read it as a dwelling.
      if (f.f70 != kM14Flee) {
        f.f146 = 0;
        f.f126 = f.f130;
      }
      return;
    }
    default: e.f126 = e.f130; return;
  }
}

}  // namespace ruv::sim
