// The per-model routines of the first game's Genie, Builder, Townie, Trader and model 15.
//
// Some details of these routines are this engine's own reading, each kept in one named place below
// (to be checked against recordings of the original): the Genie's reach for eating a house, the
// Builder's building sites, building and sound, and model 15's roaming pose.
#include <algorithm>
#include <limits>
#include <span>

#include "sim/engine/arith.hpp"
#include "sim/engine/castle_shapes.hpp"
#include "sim/engine/castle_sites.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mob_behaviours.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kTownHouse = 45;
constexpr uint32_t kGeniePuffFlag = 0x10000;
constexpr uint32_t kGenieAwayFlag = 0x1;
// The Trader only walks to houses more than 60 cells away (squared 2-D distance).
constexpr uint32_t kTraderFarSq = 235929601u;
// The Builder's building: a house effect set up from one of the shapes 25..32.
constexpr uint16_t kBuildingKind = 45;
constexpr uint8_t kBuildingSound = 11;
constexpr uint8_t kFirstBuildingShape = 25;
constexpr int32_t kBuildSiteMaxRise = 15;

const CreatureParamsVn1& town_row(const World& world, uint16_t slot) {
  return vn1_creature_params(thing(world.g, slot).type_row);
}

// The offsets are cut to signed 16 bits, so the shorter way round the wrapping map counts: from x
// 65280 to x 256 is 512. The largest sum, twice 32768 squared, still fits in 32 unsigned bits.
uint32_t town_d2(const Entity& a, uint16_t x, uint16_t y) {
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(x - a.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(y - a.y));
  return static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy);
}

// Unlike town_d2 this gives a plain distance with height included, so callers compare it with
// unsquared limits such as 2048, which is 8 cells of 256.
uint32_t town_d3(const Entity& a, uint16_t x, uint16_t y, int16_t z) {
  return isqrt_distance_3d(pack_position({static_cast<int16_t>(a.x), static_cast<int16_t>(a.y), a.z}),
                           pack_position({static_cast<int16_t>(x), static_cast<int16_t>(y), z}));
}

std::span<const uint16_t> houses(const World& world) {
  const IdChain& c = world.g.bldg_chain;
  return {c.ids.data(), static_cast<size_t>(std::min<uint64_t>(c.ids.size(), c.cursor))};
}

bool is_town_house(const Entity* e) { return e != nullptr && e->class64 == kClassEffect && e->model65 == kTownHouse; }

// The Genie's reach for eating a house: the nearest house within its scan range (squared 2-D).
std::optional<uint16_t> house_in_genie_reach(const World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  const int32_t r = town_row(world, slot).scan_range;
  const auto reach = static_cast<uint32_t>(r * r);
  std::optional<uint16_t> best;
  uint32_t best_d = std::numeric_limits<uint32_t>::max();
  auto offer = [&](uint16_t id) {
    const Entity& h = thing(world.g, id);
    const uint32_t d = town_d2(e, h.x, h.y);
    if (d > reach || d >= best_d) return;
    best = id;
    best_d = d;
  };
  if (fix_on(Fix::VN1_GENIE_EAT_CHAIN)) {
    for (const uint16_t id : houses(world)) offer(id);
  } else {
    for (size_t i = 1; i < world.g.ent.size(); ++i) {
      const Entity& h = world.g.ent[i];
      if (is_town_house(&h) && (h.flags & kEntHidden) == 0) offer(static_cast<uint16_t>(i));
    }
  }
  return best;
}

// f146 holds the chosen house, 0 for none, and decides which half runs: walk to that house or look
// for one. Steering happens on each call, but choices wait for a thinking call.
void townsfolk_roam_with(World& world, uint16_t slot, uint8_t base, bool far_only) {
  EngineGlobals& g = world.g;
  steer_toward(world, slot);
  if (!vn1_creature_thinks(world, slot)) return;
  Entity& e = thing(g, slot);
  if (e.f146 != 0) {
    Entity* house = find_thing(g, e.f146);
    if (!is_town_house(house)) {
      e.f146 = 0;
      return;
    }
    // Beyond 8 cells the walk is only re-aimed. Nearer, the creature tries to enter; a full house
    // leaves f146 as it is, so the next thinking call tries again.
    if (town_d3(e, house->x, house->y, house->z) > 2048) {
      e.f34 = vn1_heading_to(e.x, e.y, house->x, house->y);
    } else if (house->f26 < house->f140) {
      house->f26 = static_cast<int16_t>(house->f26 + 1);
      e.f26 = 1;
      e.f70 = static_cast<uint8_t>(base + 4);
    }
    return;
  }
  wander_turn(world, slot);
  Entity& me = thing(g, slot);
  std::optional<uint16_t> best;
  uint32_t best_d = std::numeric_limits<uint32_t>::max();
  for (const uint16_t id : houses(world)) {
    const Entity& h = thing(g, id);
    const uint32_t d = town_d2(me, h.x, h.y);
    // kTraderFarSq is 15360 squared plus one, and 15360 is 60 cells. A house due east at exactly
    // 60 cells gives 235929600 and is skipped; one unit further gives 235960321 and qualifies.
    if (d >= best_d || (far_only && d < kTraderFarSq)) continue;
    best = id;
    best_d = d;
  }
  if (best) me.f146 = *best;
}

// The building site on one side of the house (0 east, 1 west, 2 north, 3 south): beside the house
// by half the shape's extent plus one cell, and `spread` cells further out.
std::pair<uint16_t, uint16_t> building_site(const Entity& house, uint8_t side, const CastleShapeRow& shape,
                                            uint32_t spread) {
  // The halves are whole numbers: a width of 4 and a spread of 1 put the centre (2 + 1 + 1) * 256
  // = 1024 units from the house, and a width of 5 does the same.
  const auto across = static_cast<int32_t>((shape.width / 2 + 1 + spread) * 256);
  const auto along = static_cast<int32_t>((shape.height / 2 + 1 + spread) * 256);
  int32_t x = house.x, y = house.y;
  switch (side) {
    case 0: x += across; break;
    case 1: x -= across; break;
    case 2: y -= along; break;
    default: y += along; break;
  }
  return {static_cast<uint16_t>(x), static_cast<uint16_t>(y)};
}

bool site_boxes_overlap(const Entity& other, uint16_t x, uint16_t y, const CastleShapeRow& shape) {
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(other.x - x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(other.y - y));
  // f80 and f82 serve as half extents. With f80 at 128 and a width of 4 the boxes overlap in x
  // below 128 + 512 = 640; at exactly 640 they only touch, which is allowed.
  return std::abs(int32_t{dx}) < int32_t{static_cast<int16_t>(other.f80)} + shape.width * 128 &&
         std::abs(int32_t{dy}) < int32_t{static_cast<int16_t>(other.f82)} + shape.height * 128;
}

bool site_is_clear(const World& world, uint16_t x, uint16_t y, const CastleShapeRow& shape) {
  const EngineGlobals& g = world.g;
  // The cell's per-cell bits byte (class, covered, variant, locked): 0 is open water level.
  if (g.t.angle[map_cell_of(x, y)] == 0) return false;
  if (terrain_footprint_max(g.t.height, x, y, shape.width, shape.height) > kBuildSiteMaxRise) return false;
  // The house the site belongs to is not exempt. For a width of 4 and spread 0 the site lies 768
  // units off in x, so a house with f80 above 256 blocks its own east and west sites.
  auto blocks = [&](const Entity& o) { return site_boxes_overlap(o, x, y, shape); };
  if (fix_on(Fix::VN1_BUILD_SITE_CHAIN)) {
    for (const uint16_t id : houses(world))
      if (blocks(thing(g, id))) return false;
    const IdChain& wiz = g.wiz_chain;
    const auto n = static_cast<size_t>(std::min<uint64_t>(wiz.ids.size(), wiz.cursor));
    for (size_t i = 0; i < n; ++i) {
      const Entity& c = thing(g, wiz.ids[i]);
      if (c.class64 == kClassWizard && c.model65 == 2 && blocks(c)) return false;
    }
    return true;
  }
  for (size_t i = 1; i < g.ent.size(); ++i) {
    const Entity& o = g.ent[i];
    if ((o.flags & kEntHidden) != 0) continue;
    const bool castle = o.class64 == kClassWizard && o.model65 == 2;
    if ((castle || is_town_house(&o)) && blocks(o)) return false;
  }
  return true;
}

}  // namespace

// ---- Genie ----

void genie_vanish(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  EngineGlobals& g = world.g;
  // f26 times two steps: at 0 the puffs appear and the away flag flips, and the next call, seeing
  // 1, acts on the flag. So passes alternate: one entered with the flag clear throws the genie far
  // off into base + 1, the next leaves it in place and goes to base + 2.
  const int16_t t = thing(g, slot).f26;
  if (t == 0) {
    for (int i = 2; i >= 0; --i) {
      for (int j = 3; j >= 0; --j) {
        const Entity& e = thing(g, slot);
        const auto x = static_cast<uint16_t>(e.x + 40 * i), y = static_cast<uint16_t>(e.y + 40 * j);
        if (const std::optional<uint16_t> puff = spawn_effect_thing(world, 1, x, y, e.z)) {
          Entity& p = thing(g, *puff);
          p.id24 = thing(g, slot).id24;
          p.flags |= kGeniePuffFlag;
        }
      }
    }
    Entity& e = thing(g, slot);
    e.f26 = 1;
    e.flags ^= kGenieAwayFlag;
    return;
  }
  Entity& e = thing(g, slot);
  e.f26 = static_cast<int16_t>(static_cast<uint16_t>(t - 1));
  if (t != 1) return;
  request_sound_at_thing(world, 21, slot);
  if ((thing(g, slot).flags & kGenieAwayFlag) == 0) {
    thing(g, slot).f70 = static_cast<uint8_t>(base + 2);
    return;
  }
  Entity& genie = thing(g, slot);
  genie.f146 = 0;
  genie.mail0.src = 0;
  // Separate statements fix the order of the draws. C++ leaves the order of evaluating function
  // arguments open, so drawing inside the call could swap the x and y jumps.
  const uint32_t r1 = step_thing_rand(g, slot);
  const uint32_t r2 = step_thing_rand(g, slot);
  const Entity& now = thing(g, slot);
  // The jump is 50 to 109 cells in both x and y: a remainder of 0 gives 12800 units and 59 gives
  // 27904. The cast wraps the sum round the map.
  move_thing(world, slot, static_cast<uint16_t>(now.x + (r1 % 60u) * 256u + 12800u),
             static_cast<uint16_t>(now.y + (r2 % 60u) * 256u + 12800u), now.z);
  thing(g, slot).f70 = static_cast<uint8_t>(base + 1);
}

// Puts the genie in front of its target, which may be a seat or a thing. If f146 is 0 or names
// nothing, it returns before touching the state, so the genie goes on as it was.
void genie_blink(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  EngineGlobals& g = world.g;
  const uint16_t target = thing(g, slot).f146;
  uint16_t x = 0, y = 0, heading = 0;
  int16_t z = 0;
  if (const std::optional<uint8_t> seat = vn1_seat_of_tag(world, target)) {
    const SeatPoint p = seat_position(world, context, *seat);
    x = p.x, y = p.y, z = p.z;
    heading = seat_heading(world, context, *seat);
  } else {
    const Entity* t = find_thing(g, target);
    if (target == 0 || t == nullptr) return;
    x = t->x, y = t->y, z = t->z, heading = t->f30;
  }
  Entity& e = thing(g, slot);
  // A count of 0 is what genie_vanish starts its puffs on. Both fields are set before the speed
  // test, so a genie with no speed changes state without moving.
  e.f26 = 0;
  e.f70 = base;
  if (e.f126 == 0) return;
  // The distance ahead is 64 times the speed, held to 16 bits: a speed of 60 gives 3840 units, 15
  // cells. At heading 0 the sine is 0, so the whole distance comes off y.
  const int32_t s = std::clamp(int32_t{e.f126} * 64, int32_t{-32768}, int32_t{32767});
  const size_t h = heading & 2047u;
  // 32-bit products as the original took them: -32768 x -65536 wraps.
  const auto nx = static_cast<uint16_t>(x + (wrapping_mul<int32_t>(s, SIN_TABLE[h]) >> 16));
  const auto ny = static_cast<uint16_t>(y - (wrapping_mul<int32_t>(s, COS_TABLE[h]) >> 16));
  move_thing(world, slot, nx, ny, z);
}

void genie_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  steer_toward(world, slot);
  if (!vn1_creature_thinks(world, slot)) return;
  if (const std::optional<uint16_t> found = scan_vn1_targets(world, slot, context, true, false)) {
    thing(world.g, slot).f146 = *found;
    genie_blink(world, slot, base, context);
    return;
  }
  genie_eat(world, slot);
}

void genie_eat(World& world, uint16_t slot) {
  const std::optional<uint16_t> house = house_in_genie_reach(world, slot);
  if (!house) return;
  Entity& h = thing(world.g, *house);
  // The house is only marked here, not freed; the hidden flag is what takes it out of the pool
  // walk in house_in_genie_reach.
  h.f144 = 0;
  h.flags |= kEntHidden;
  spawn_effect_thing(world, 0, h.x, h.y, h.z);
  request_sound_at_thing(world, 11, slot);
}

void genie_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  steer_toward(world, slot);
  const uint16_t target = thing(world.g, slot).f146;
  const std::optional<Vn1EngagedTarget> t = read_vn1_engaged_target(world, context, target, false);
  // Reach is tested on every call while the attack waits for a thinking call, so a dead, lost or
  // distant target ends the chase at once. A distance equal to the range is already too far.
  const bool in_reach = t && !t->dead &&
                        static_cast<int64_t>(town_d3(thing(world.g, slot), t->x, t->y, t->z)) <
                            town_row(world, slot).scan_range;
  if (!in_reach) {
    Entity& e = thing(world.g, slot);
    e.f146 = 0;
    e.f26 = 0;
    e.f70 = base;
    request_sound_at_thing(world, 11, slot);
    return;
  }
  if (!vn1_creature_thinks(world, slot)) return;
  request_sound_at_thing(world, 11, slot);
  vn1_creature_attack(world, slot, 11, target, t->x, t->y, t->z, t->hit_class, t->hit_model);
}

// ---- Builder ----

void builder_roam(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  steer_toward(world, slot);
  if (!vn1_creature_thinks(world, slot)) return;
  wander_turn(world, slot);
  Entity& e = thing(world.g, slot);
  const int16_t t = e.f26;
  // The old value is tested, so f26 at 2, as the constructor sets it, lets two thinking calls pass
  // and changes state on the third. Subtracting in unsigned 16 bits keeps the wrap defined.
  e.f26 = static_cast<int16_t>(static_cast<uint16_t>(t - 1));
  if (t != 0) return;
  e.f26 = 1;
  e.f70 = static_cast<uint8_t>(base + 3);
}

void builder_wait(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  EngineGlobals& g = world.g;
  std::optional<uint16_t> best;
  uint32_t best_d = std::numeric_limits<uint32_t>::max();
  for (const uint16_t id : houses(world)) {
    const Entity& h = thing(g, id);
    const uint32_t d = town_d3(thing(g, slot), h.x, h.y, h.z);
    if (d >= best_d) continue;
    best = id;
    best_d = d;
  }
  Entity& e = thing(g, slot);
  if (best) {
    e.f146 = *best;
    e.f26 = 10;
    e.f70 = static_cast<uint8_t>(base + 2);
  } else {
    e.f26 = 5;
    e.f70 = static_cast<uint8_t>(base + 1);
  }
}

void builder_walk(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  EngineGlobals& g = world.g;
  steer_toward(world, slot);
  // A period of at least 1 keeps the remainder defined. Two neighbouring values of f63 pass in a
  // longer period: with 40, both 80 and 81 do.
  const int32_t period = std::max<int32_t>(town_row(world, slot).think_period, 1);
  Entity& e = thing(g, slot);
  const int32_t phase = e.f63 % period;
  if (phase != 0 && phase != 1) return;
  const int16_t t = e.f26;
  e.f26 = static_cast<int16_t>(static_cast<uint16_t>(t - 1));
  // An id past the pool is read as the last entry, so it cannot index out of range. With f26 at
  // 10, ten passes may walk and the eleventh gives up.
  const Entity& target = thing(g, std::min<size_t>(e.f146, g.ent.size() - 1));
  if (t == 0 || target.class64 == kClassFree) {
    e.f26 = 5;
    e.f70 = static_cast<uint8_t>(base + 1);
    return;
  }
  e.f34 = vn1_heading_to(e.x, e.y, target.x, target.y);
  if (town_d3(e, target.x, target.y, target.z) < 2560) {
    // Within 10 cells the walk ends and f26 changes its meaning: builder_build reads it as a side,
    // and 0 is east.
    e.f26 = 0;
    e.f70 = base;
  }
}

void builder_build(World& world, uint16_t slot, uint8_t, const TickContext&) {
  EngineGlobals& g = world.g;
  const Entity* house = find_thing(g, thing(g, slot).f146);
  if (!is_town_house(house)) return;
  Entity& e = thing(g, slot);
  const int16_t side = e.f26;
  // One side is tried per call, and f26 moves on before the tests, so a side that fails is not
  // tried again. Past side 3 the calls only count.
  e.f26 = static_cast<int16_t>(static_cast<uint16_t>(side + 1));
  if (side < 0 || side > 3 || g.assets.castle_shapes.empty()) return;
  const uint32_t r = step_thing_rand(g, slot);
  // The remainder keeps the index inside a short table: with 30 shapes, 32 becomes 2. An empty
  // table has already returned above, so this cannot divide by zero.
  const uint32_t shape_index = ((r & 7u) + kFirstBuildingShape) % g.assets.castle_shapes.size();
  const CastleShapeRow& shape = g.assets.castle_shapes[shape_index];
  // One draw picks both shape and spread: 13 gives shape 30, from 13 & 7 = 5, and spread 1, from
  // 13 % 3.
  const auto [x, y] = building_site(*house, static_cast<uint8_t>(side), shape, r % 3u);
  if (!site_is_clear(world, x, y, shape)) return;
  const std::optional<uint16_t> building =
      spawn_effect_of_kind(world, kBuildingKind, x, y, static_cast<uint16_t>(house->z));
  if (!building) return;
  init_vn1_castle(world, *building, static_cast<uint16_t>(shape_index));
  request_sound_at_thing(world, kBuildingSound, slot);
}

// ---- Townie and Trader ----

void townsfolk_roam(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  townsfolk_roam_with(world, slot, base, false);
}
void townsfolk_roam_pack(World& world, uint16_t slot, uint8_t base, const TickContext&) {
  townsfolk_roam_with(world, slot, base, true);
}

// ---- Model 15 ----

// Its roaming pose: it roams like the common creatures and, once it has a target, faces it the way
// a hit makes it.
void wanderer_roam(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  roam_vn1_creature(world, slot, base, context);
  if (thing(world.g, slot).f70 == base + 2) wanderer_face_target(world, slot, base, context);
}

void wanderer_engage(World& world, uint16_t slot, uint8_t base, const TickContext& context) {
  EngineGlobals& g = world.g;
  const uint16_t target = thing(g, slot).f146;
  const bool scratch = fix_on(Fix::M15M16_SCRATCH_TARGET);
  std::optional<Vn1EngagedTarget> t = read_vn1_engaged_target(world, context, target, scratch);
  // Without the fix, target 0 is replaced by a record at the creature's own position, so the
  // branches for a found target run on it instead of the one for a missing target.
  if (!t && target == 0 && !scratch) {
    const Entity& e = thing(g, slot);
    t = Vn1EngagedTarget{e.x, e.y, e.z, true, false, 0xFF, 0xFF};
  }
  if (!t) {
    thing(g, slot).f70 = static_cast<uint8_t>(base + 1);
  } else {
    Entity& e = thing(g, slot);
    if ((e.f63 & 3u) == 0) e.f34 = vn1_heading_to(e.x, e.y, t->x, t->y);
    if (t->dead) {
      e.f70 = static_cast<uint8_t>(base + 1);
    } else if (vn1_creature_thinks(world, slot)) {
      if (static_cast<int64_t>(town_d3(e, t->x, t->y, t->z)) < town_row(world, slot).scan_range)
        vn1_creature_attack(world, slot, 15, target, t->x, t->y, t->z, 0, 0);
      else
        e.f70 = static_cast<uint8_t>(base + 1);
    }
  }
  // The ways out of the engagement meet here. wanderer_face_target set the speed to 0, so f126 is
  // restored from the cruise speed in f128; without that the creature would leave with no speed.
  if (thing(g, slot).f70 == base + 2) return;
  Entity& e = thing(g, slot);
  e.f126 = e.f128;
  set_vn1_still_sprite(world, slot, 0);
}

void wanderer_face_target(World& world, uint16_t slot, uint8_t, const TickContext&) {
  // Eleven of the twenty remainders, 0 to 10, give sprite 206 and the other nine give sprite 1.
  const uint32_t r = step_thing_rand(world.g, slot);
  thing(world.g, slot).f126 = 0;
  set_vn1_still_sprite(world, slot, r % 20 < 11 ? 206 : 1);
}

}  // namespace ruv::sim
