// The second game's model 12 builder: wander, search, approach, build a house beside a house.
#include "sim/vn2/mob_m12.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/houses.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/rivals_common.hpp"
#include "sim/vn2/roster.hpp"

namespace ruv::sim {

namespace {

// Runs a builder as a state machine on f70: it drifts for a few think ticks, takes the nearest
// house in the building chain as its target, walks up to it, then tries one side of it per tick
// until a new house fits. Each handler moves the builder on by writing f70 for the next tick. f146
// holds the target house, or the attacker once a hit has landed. f26 is a counter whose meaning
// changes with the state, so entering wander, search, approach or build sets it afresh.
constexpr uint8_t kM12Base = 96;
constexpr uint8_t kM12Build = 96, kM12Wander = 97, kM12Approach = 98, kM12Search = 99, kM12Dying = 100,
                  kM12Corpse = 101, kM12Flee = 102;
constexpr uint8_t kM12Townsperson = 105;
constexpr uint8_t kM12HouseModel = 45;
constexpr int16_t kM12WanderTicks = 5, kM12ApproachBudget = 10;
constexpr uint32_t kM12BuildReach = 2560;
constexpr int32_t kM12FlatSpread = 15;
constexpr uint8_t kM12BuildSound = 10;

// The floor of 1 keeps the modulo tests on f63 from dividing by zero when the type row holds no
// period.
int16_t m12_period(const World& world, uint16_t slot) {
  return std::max<int16_t>(1, vn2_mob_type_row(thing(world.g, slot).type_row)[kMobThinkPeriod]);
}

// The count is in think ticks, and the search starts on the one that finds it at 0. A count of 5
// therefore gives six think ticks of wandering, and a count of 1 gives two.
void m12_wander_again(Entity& e, int16_t ticks) {
  e.f26 = ticks;
  e.f70 = kM12Wander;
}

// The damage intake of states 97 to 99: a hit flees from the attacker, death dies. True when hit or dead.
bool m12_took_damage(World& world, uint16_t slot) {
  const uint8_t result = m14_damage_step(world, slot);
  Entity& e = thing(world.g, slot);
  if (result == 1) {
    e.f146 = e.f40;
    e.f70 = kM12Flee;
  } else if (result == 2) {
    e.f70 = kM12Dying;
  }
  return result != 0;
}

void m12_wander(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  // f46 marks a builder that has built, and m12_site_ok refuses sites while one in the model's
  // chain carries it. Returning to wander lifts that veto.
  if (fix_on(Fix::M12_SITE_VETOS))
    e.f46 = 0;
  else
    e.f71 = 0;
  if (m12_took_damage(world, slot)) return;
  advance_vn2_mob(world, slot);
  if (thing(world.g, slot).f63 % m12_period(world, slot) != 0) return;
  jitter_vn2_wander_heading(world, slot);
  Entity& m = thing(world.g, slot);
  if (m.f26 == 0) {
    m.f70 = kM12Search;
    m.f26 = 1;
  } else {
    m.f26 = static_cast<int16_t>(m.f26 - 1);
  }
}

void m12_search(World& world, uint16_t slot) {
  if (m12_took_damage(world, slot)) return;
  Entity& e = thing(world.g, slot);
  std::optional<uint16_t> best;
  uint32_t best_d = 0;
  for (const uint16_t h : rv2::live(world.g.bldg_chain)) {
    if (h >= world.g.ent.size()) continue;
    const Entity& house = world.g.ent[h];
    const uint32_t d = distance_3d(e, house.x, house.y, house.z);
    // A house at distance zero is passed over. The strict comparison below keeps the earlier chain
    // entry when two houses are equally near.
    if (d == 0) continue;
    if (!best || d < best_d) {
      best = h;
      best_d = d;
    }
  }
  if (!best) return m12_wander_again(e, kM12WanderTicks);
  e.f146 = *best;
  e.f26 = kM12ApproachBudget;
  e.f70 = kM12Approach;
}

// Slot 0 means no target. With the fix off, a hidden house also counts as gone.
bool m12_house_gone(const World& world, uint16_t t) {
  if (t == 0 || t >= world.g.ent.size() || world.g.ent[t].class64 == 0) return true;
  return !fix_on(Fix::M12_SITE_REAP_BLIND) && entity_hidden(world.g.ent[t]);
}

void m12_approach(World& world, uint16_t slot) {
  if (m12_took_damage(world, slot)) return;
  advance_vn2_mob(world, slot);
  Entity& e = thing(world.g, slot);
  // Steering happens at remainders 0 and 1, so twice in a period of 8, while the walk itself goes
  // on each tick. The budget of 10 then lasts about five periods, and the eleventh pass finds k at
  // 0 and gives up.
  if (e.f63 % m12_period(world, slot) > 1) return;
  const int16_t k = e.f26;
  e.f26 = static_cast<int16_t>(k - 1);
  const uint16_t t = e.f146;
  if (m12_house_gone(world, t) || k == 0) return m12_wander_again(e, kM12WanderTicks);
  const Entity& house = world.g.ent[t];
  e.f34 = rv2::heading_to(e.x, e.y, house.x, house.y);
  if (distance_3d(e, house.x, house.y, house.z) < kM12BuildReach) {
    e.f70 = kM12Build;
    e.f26 = 0;
  }
}

// The two footprints must meet on both axes, and touching edges count. With a half extent of 512
// and a margin of 1280, centres up to 1792 apart on an axis still overlap on it.
bool m12_overlaps(const Entity& o, const M12Site& site) {
  return std::abs(rv2::diff16(site.x, o.x)) <= o.f80 + site.margin_x &&
         std::abs(rv2::diff16(site.y, o.y)) <= o.f82 + site.margin_y;
}

// The checks a site must pass: flat corners, no house in the way, no castle and no builder that
// has just built (the vetoes).
bool m12_site_ok(const World& world, const M12Site& site) {
  const int32_t spread =
      terrain_footprint_max(world.g.t.height, site.x, site.y, static_cast<uint8_t>(site.margin_x / 256),
                            static_cast<uint8_t>(site.margin_y / 256));
  if (spread > kM12FlatSpread) return false;
  // The target house is tested here too. It passes because m12_house_site puts the centre at least
  // 256 beyond the sum of half extent and margin on one axis.
  for (const uint16_t h : rv2::live(world.g.bldg_chain))
    if (h < world.g.ent.size() && m12_overlaps(world.g.ent[h], site)) return false;
  if (!fix_on(Fix::M12_SITE_VETOS)) return true;
  for (const uint16_t c : rv2::live(world.g.wiz_chain))
    if (c < world.g.ent.size() && world.g.ent[c].model65 == 2 && m12_overlaps(world.g.ent[c], site)) return false;
  // A missing chain skips this veto instead of refusing the site.
  if (const auto builders = mob_chain_entries(world, 12)) {
    for (const uint16_t b : *builders)
      if (b < world.g.ent.size() && world.g.ent[b].f46 != 0) return false;
  }
  return true;
}

// f26 is the side to try, 0 to 3. A refused site returns with the state unchanged, so the next
// tick tries the next side with a new shape and new offsets; after side 3 the builder goes back to
// wandering.
void m12_build(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  const uint16_t t = e.f146;
  const bool house = t != 0 && t < world.g.ent.size() && world.g.ent[t].class64 == kClassEffect &&
                     world.g.ent[t].model65 == kM12HouseModel &&
                     (fix_on(Fix::M12_SITE_REAP_BLIND) || !entity_hidden(world.g.ent[t]));
  if (!house) {
    e.f146 = 0;
    return m12_wander_again(e, kM12WanderTicks);
  }
  const int16_t side = e.f26;
  e.f26 = static_cast<int16_t>(side + 1);
  if (side > 3) {
    e.f146 = 0;
    return m12_wander_again(e, 1);
  }
  // One world draw and two draws of the builder's own are spent per try, before the site is
  // tested. Moving or skipping one shifts the later random results.
  const uint8_t shape = m12_house_shape(world.g.assets.bldgprm, step_world_rand(world.g));
  const uint32_t r1 = step_thing_rand(world.g, slot);
  const uint32_t r2 = step_thing_rand(world.g, slot);
  const Entity& h = world.g.ent[t];
  const M12Site site = m12_house_site(world.g.assets.castle_shapes, shape, static_cast<uint8_t>(side), h.x, h.y,
                                      h.f80, h.f82, r1, r2);
  Entity& m = thing(world.g, slot);
  // Terrain type 0 under the site's centre ends the whole attempt, not just this side.
  if (world.g.t.type[map_cell_of(site.x, site.y)] == 0) {
    m.f146 = 0;
    return m12_wander_again(m, 2);
  }
  if (!m12_site_ok(world, site)) return;
  const bool vetoes = fix_on(Fix::M12_SITE_VETOS);
  const std::optional<uint16_t> made = spawn_vn2_effect_kind45(world, site.x, site.y, shape);
  if (made) {
    request_sound_at_thing(world, kM12BuildSound, slot);
    thing(world.g, *made).f70 = 51;
  } else if (!vetoes) {
    return;
  }
  Entity& b = thing(world.g, slot);
  b.f146 = 0;
  if (vetoes) b.f46 = 1;
  b.f70 = kM12Townsperson;
}

void m12_corpse(World& world, uint16_t slot) {
  // The killer is read before the corpse phase runs, so the marking does not depend on what that
  // phase does to the slot.
  const uint16_t killer = thing(world.g, slot).f38;
  if (fix_on(Fix::WANTED_ANY_WIZARD) || vn2_seat_of_id(world, killer)) mark_wanted(world, killer);
  vn2_mob_corpse_phase(world, slot);
}

void m12_flee(World& world, uint16_t slot, const TickContext& context) {
  vn2_mob_flee_phase(world, slot, kM12Base, context);
  Entity& e = thing(world.g, slot);
  // Once the flee phase picks another state, that choice is replaced by a fresh wander. The
  // attacker is cleared from f146 and the pace returns from f128 to f130.
  if (e.f70 == kM12Flee) return;
  e.f26 = kM12WanderTicks;
  e.f146 = 0;
  e.f70 = kM12Wander;
  e.f126 = e.f130;
}

}  // namespace

uint8_t m12_house_shape(std::span<const BldgParam> params, uint32_t rand_value) {
  // The start lies in 17..76. A value of 58 starts at 75 and wraps to 17 next; 59 starts at 76,
  // which is tested once before the same wrap. The 77 tests are enough to visit 17..75 in full.
  uint32_t i = rand_value % 60u + 17u;
  for (int tests = 0; tests < 77; ++tests) {
    if (i < params.size() && (params[i].flags & 2u) != 0) return static_cast<uint8_t>(i);
    if (++i >= 76) i = 17;
  }
  return 17;
}

M12Site m12_house_site(std::span<const CastleShapeRow> shapes, uint8_t shape, uint8_t side, uint16_t hx, uint16_t hy,
                       uint16_t hw, uint16_t hd, uint32_t r1, uint32_t r2) {
  M12Site site;
  if (shape < shapes.size()) {
    // Half the shape's width at 256 units a cell, plus three cells of clearance: a width of 4
    // gives 512 + 768 = 1280.
    site.margin_x = shapes[shape].width * 128 + 768;
    site.margin_y = shapes[shape].height * 128 + 768;
  } else {
    site.margin_x = site.margin_y = 1024;
  }
  // Each offset is 0, 256 or 512; r1 shifts x and r2 shifts y whichever side is chosen. For side 0
  // with hx 10000, hw 512, margin 1280 and offset 256, x is 10000 + 512 + 1280 + 256 + 256 =
  // 12304. The 16-bit casts wrap positions at the map edge.
  const auto o = static_cast<uint16_t>(r1 % 3u * 256u), v = static_cast<uint16_t>(r2 % 3u * 256u);
  const auto h = static_cast<uint16_t>(site.margin_x), g = static_cast<uint16_t>(site.margin_y);
  const auto across_x = static_cast<uint16_t>(hx + o - 1280u), across_y = static_cast<uint16_t>(hy + v - 1280u);
  switch (side) {
    case 0:
      site.x = static_cast<uint16_t>(hx + hw + h + o + 256u);
      site.y = across_y;
      break;
    case 1:
      site.x = static_cast<uint16_t>(hx - static_cast<uint16_t>(hw + h + o) - 256u);
      site.y = across_y;
      break;
    case 2:
      site.x = across_x;
      site.y = static_cast<uint16_t>(hy + hd + g + v + 256u);
      break;
    default:
      site.x = across_x;
      site.y = static_cast<uint16_t>(hy - static_cast<uint16_t>(hd + g + v) - 256u);
      break;
  }
  return site;
}

void tick_m12_builder(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  // A state outside 96..102 restarts as a fresh wander, so the default case below is reached by
  // kM12Flee alone.
  if (e.f70 < kM12Build || e.f70 > kM12Flee) {
    e.f26 = kM12WanderTicks;
    e.f70 = kM12Wander;
  }
  switch (thing(world.g, slot).f70) {
    case kM12Build: return m12_build(world, slot);
    case kM12Wander: m12_wander(world, slot); break;
    case kM12Approach: m12_approach(world, slot); break;
    case kM12Search: m12_search(world, slot); break;
    case kM12Dying: return vn2_mob_dying_phase(world, slot, kM12Base);
    case kM12Corpse: return m12_corpse(world, slot);
    default: return m12_flee(world, slot, context);
  }
  Entity& m = thing(world.g, slot);
  // A hit taken in wander, approach or search switches to the flee pace in the same tick, before
  // the flee phase first runs.
  if (m.f70 == kM12Flee) m.f126 = m.f128;
}

}  // namespace ruv::sim
