/*
 * Advances a projectile by one tick. A shot with a target homes on it, one without searches once;
 * then its end point is computed from heading, pitch and speed, and the path is tested for hits.
 * finish_vn2_shot_step settles the result in a fixed order: deflection, shield, struck seat or
 * thing, ground or ceiling, and last free flight. Hit tests move the shot temporarily, so they put
 * it back before returning. While a beam is deferred the tick is a dry run, which skips the target
 * search and the early step commit and alters where impacts are placed.
 */
#include "sim/vn2/shot_flight.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/aim.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/shot_impact.hpp"

namespace ruv::sim {
namespace {

constexpr uint32_t kShotSearched = 0x2;
constexpr uint32_t kEntBit4 = 0x10;
constexpr uint8_t kMineEffectModel = 78;
// 169 of 2048 steps, a little under 30 degrees to either side of the heading.
constexpr uint32_t kBeaconCone = 169;

bool dry_run(const World& world) { return world.g.vn2_beam_defer.beam != 0; }
bool fireball_state(uint8_t state) { return state == 0 || state == 29; }
bool possession_state(uint8_t state) { return state == 1 || state == 18; }

// The squares are added as unsigned because two differences of -32768 sum to 2^31, past the signed
// range.
uint32_t flat_root(int16_t dx, int16_t dy) {
  return isqrt(static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy));
}

struct Bearing {
  uint16_t heading = 0;
  uint16_t pitch = 0;
  uint32_t distance = 0;
};

// Pitch uses the same angle function with height in place of x and the negated distance in place
// of y, so level is 0 and a target below gives a positive pitch, matching the subtraction of z in
// step_end_point.
Bearing bearing_to(const Entity& s, Position p) {
  const int16_t dx = narrow_i16(p.x - s.x), dy = narrow_i16(p.y - s.y);
  const uint32_t hd = flat_root(dx, dy);
  return {atan2_2048(dx, dy), atan2_2048(narrow_i16(s.z - p.z), narrow_i16(-int64_t{hd})), hd};
}

bool has_target(const World& world, uint16_t target) {
  return vn2_seat_of_id(world, target).has_value() || (target != 0 && target < world.g.ent.size());
}

// Requires has_target to hold for f146, because the target point is dereferenced without a test.
// f34 and f36 take the full bearing, while f30 and f32 turn by at most the type row's rates.
void home_on_target(World& world, uint16_t shot, const TickContext& context) {
  const Position p = *vn2_target_point(world, context, thing(world.g, shot).f146);
  Entity& s = thing(world.g, shot);
  const MobTypeRow& row = vn2_mob_type_row(s.type_row);
  const Bearing b = bearing_to(s, p);
  if (h1_trace_for(shot)) {
    std::fprintf(stderr, "H1 slot=%u tgt=%u self=(%u,%u,%d) t=(%u,%u,%d) dh=%u f34=%u f36=%u cy=%d cp=%d pitch=%u row=%u\n",
                 unsigned{shot}, unsigned{s.f146}, unsigned{s.x}, unsigned{s.y}, int{s.z},
                 unsigned{static_cast<uint16_t>(p.x)}, unsigned{static_cast<uint16_t>(p.y)}, int{p.z}, b.distance,
                 unsigned{b.heading}, unsigned{b.pitch}, int{row[kMobTurnRate]}, int{row[kMobPitchRate]},
                 unsigned{s.f32}, unsigned{s.type_row});
  }
  s.f34 = b.heading;
  s.f36 = b.pitch;
  s.f30 = static_cast<uint16_t>((s.f30 + turn_toward_angle(s.f30, b.heading, row[kMobTurnRate])) & 2047);
  s.f32 = static_cast<uint16_t>((s.f32 + turn_toward_angle(s.f32, b.pitch, row[kMobPitchRate])) & 2047);
}

// The owner's nearest idle magic mine ahead of the shot, within the owner's search radius.
std::optional<uint16_t> find_mine_beacon(const World& world, uint16_t shot, const TickContext& context) {
  const Entity& s = thing(world.g, shot);
  if (!mine_ladder_kind(s.model65) || s.id24 == 0) return std::nullopt;
  Position from;
  int64_t radius = 0;
  // Distance is measured from the owner, not from the shot. A seat uses the radius of type row 67;
  // another owner must be a wizard and uses its own row.
  if (const auto seat = vn2_seat_of_id(world, s.id24)) {
    const SeatPoint p = seat_position(world, context, *seat);
    from = {narrow_i16(p.x), narrow_i16(p.y), p.z};
    radius = vn2_mob_type_row(67)[kMobScanRadius];
  } else {
    const Entity* o = find_thing(world.g, s.id24);
    if (o == nullptr || o->class64 != kClassWizard) return std::nullopt;
    from = {narrow_i16(o->x), narrow_i16(o->y), o->z};
    radius = vn2_type_word_or_zero(*o, kMobScanRadius);
  }
  const auto& chain = world.g.paint_chain;
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
  int64_t best = 65536;
  std::optional<uint16_t> found;
  for (size_t i = 0; i < n; ++i) {
    const uint16_t slot = chain.ids[i];
    const Entity* m = find_thing(world.g, slot);
    // Only mines whose f52 names the shot's owner and whose f36 is 0 qualify.
    if (m == nullptr || m->model65 != kMineEffectModel || m->f52 != s.id24 || m->f36 != 0) continue;
    const int64_t dx = narrow_i16(m->x - from.x), dy = narrow_i16(m->y - from.y), dz = int64_t{m->z} - from.z;
    // With the height term the sum can exceed 32 bits, so it is capped before the root is taken.
    const int64_t d = isqrt(static_cast<uint32_t>(std::min<int64_t>(dx * dx + dy * dy + dz * dz, 4294967295)));
    if (d >= radius || d >= best) continue;
    // The cone is measured from the shot's position and heading, unlike the distance above.
    const uint32_t turn = (uint32_t{s.f30} - atan2_2048(narrow_i16(m->x - s.x), narrow_i16(m->y - s.y))) & 2047u;
    if (std::min(turn, 2048u - turn) > kBeaconCone) continue;
    best = d;
    found = slot;
  }
  return found;
}

// Looks for a target once per shot, marked by kShotSearched. A dry run returns before the mark, so
// it does not use up the search. An owner's mine takes precedence over the ordinary aim.
void search_target(World& world, uint16_t shot, const TickContext& context) {
  {
    Entity& s = thing(world.g, shot);
    if ((s.flags & kShotSearched) != 0 || dry_run(world)) return;
    if (s.f70 == 30 && fix_on(Fix::VN2_CARRIER_AIM_ABSENCE)) return;
    s.flags |= kShotSearched;
  }
  bool beacon = false;
  if (fix_on(Fix::MINE_BEACON)) {
    if (const auto mine = find_mine_beacon(world, shot, context)) {
      const Position p = *vn2_target_point(world, context, *mine);
      Entity& s = thing(world.g, shot);
      const Bearing b = bearing_to(s, p);
      s.f146 = *mine;
      s.f34 = b.heading;
      s.f36 = b.pitch;
      beacon = true;
    }
  }
  if (!beacon && !aim_vn2_projectile(world, shot, context)) {
    Entity& s = thing(world.g, shot);
    if (possession_state(s.f70) && fix_on(Fix::VN2_POSSES_AIM_ABSENCE)) return;
    // No target: the wanted angles become the current ones, so the shot flies straight on.
    s.f34 = s.f30;
    s.f36 = s.f32;
    return;
  }
  Entity& s = thing(world.g, shot);
  if (beacon && s.f70 == 12 && fix_on(Fix::VN2_M12_BEACON_BOOST)) {
    // The extra 32 ticks also go into max_life, which a deflection uses to renew act_life.
    s.act_life += 32;
    s.max_life = static_cast<uint32_t>(s.act_life);
    const uint16_t linked = s.f54;
    // The linked entity is freed and the link zeroed, so the shot does not keep a slot number that
    // may be reused.
    if (linked != 0 && linked < world.g.ent.size()) free_thing_slot(world, linked);
    thing(world.g, shot).f54 = 0;
  }
  Entity& t = thing(world.g, shot);
  // Fireballs turn by at most 34 steps toward the target; other shots take the new heading at
  // once. Pitch is taken over in full by both.
  if (fireball_state(t.f70)) {
    t.f30 = static_cast<uint16_t>(t.f30 + turn_toward_angle(t.f30, t.f34, 34));
  } else {
    t.f30 = t.f34;
  }
  t.f32 = t.f36;
}

// Splits the speed by pitch into a ground part and a drop, then splits the ground part by heading.
// Pitch 0 skips the table, so a level shot keeps its exact speed.
Position step_end_point(const Entity& s) {
  const int64_t v = s.f126;
  const size_t p = s.f32 & 2047u, h = s.f30 & 2047u;
  const int64_t u = p == 0 ? v : (v * COS_TABLE[p]) >> 16;
  const int64_t w = p == 0 ? 0 : (v * SIN_TABLE[p]) >> 16;
  return {narrow_i16(s.x + ((u * SIN_TABLE[h]) >> 16)), narrow_i16(s.y - ((u * COS_TABLE[h]) >> 16)),
          narrow_i16(s.z - w)};
}

void move_to(World& world, uint16_t shot, Position p) {
  move_thing(world, shot, narrow_u16(p.x), narrow_u16(p.y), p.z);
}

Position position_of(const Entity& e) { return {narrow_i16(e.x), narrow_i16(e.y), e.z}; }

bool has_ceiling(const World& world) { return !world.g.t.ceiling.empty(); }

// Puts the shot at its end point before the hit search. The searches take explicit start and end
// points and so work with or without this.
void commit_step(World& world, uint16_t shot, Position end) {
  if (fix_on(Fix::VN2_PROJ_STEP_COMMIT) && !dry_run(world)) move_to(world, shot, end);
}

// What a possession shot may strike: model-22 creatures, mana balls, building pads and portals of
// other owners.
bool possession_victim(const World& world, const Entity& e, uint16_t owner) {
  if ((e.flags & kEntMail) == 0) return false;
  // Creatures are not tested for ownership, unlike the effects below.
  if (e.class64 == kClassCreature) return e.model65 == 22;
  if (e.class64 != kClassEffect) return false;
  switch (e.model65) {
    case 39: case 40: return e.id24 != owner && e.f144 != owner;
    case 45: {
      if (e.id24 == owner || e.f144 == owner) return false;
      const auto& params = world.g.assets.bldgprm;
      // Flag 0x8 in the building's parameters rules the pad out; an f71 beyond the table counts as
      // allowed.
      return e.f71 >= params.size() || (params[e.f71].flags & 0x8) == 0;
    }
    case 57: return e.id24 != owner;
    default: return false;
  }
}

// Tests the end point alone, not the path to it, and takes the first match in cell order, not the
// nearest. The shot stands at `start` afterwards.
ShotHit search_possession_hit(World& world, uint16_t shot, Position start, Position end) {
  move_to(world, shot, end);
  const Entity& s = thing(world.g, shot);
  // Rounds the half width up to whole cells of 256: an f80 of 300 gives 2 rings.
  const int32_t rings = (int32_t{s.f80} + 255) >> 8;
  const auto cells = collect_cell_indices(search_grid_offsets(world, 0, rings),
                                          static_cast<uint8_t>((narrow_u16(end.x) + 128) >> 8),
                                          static_cast<uint8_t>((narrow_u16(end.y) + 128) >> 8));
  ShotHit hit;
  const size_t pool = world.g.ent.size();
  for (const uint32_t cell : cells) {
    uint16_t at = world.g.map_entity[cell];
    // The step count is bounded by the pool size, so a chain that loops back on itself cannot hang
    // the tick.
    for (size_t steps = 0; at != 0 && at < pool && steps < pool; ++steps) {
      const Entity& e = world.g.ent[at];
      if (possession_victim(world, e, s.id24) && things_boxes_overlap(world, shot, at)) {
        hit = {ShotHit::Kind::Thing, at};
        break;
      }
      at = e.next20;
    }
    if (hit.kind != ShotHit::Kind::None) break;
  }
  move_to(world, shot, start);
  return hit;
}

// Whether the shot, back at its start point, already touches what it hit.
bool touched_at_muzzle(World& world, uint16_t shot, Position start, const ShotHit& hit,
                       const TickContext& context) {
  const Position here = position_of(thing(world.g, shot));
  move_to(world, shot, start);
  bool touching = false;
  if (hit.kind == ShotHit::Kind::Seat) {
    const SeatPoint p = seat_position(world, context, static_cast<uint8_t>(hit.index));
    touching = thing_box_contains_point(world, shot, pack_position({narrow_i16(p.x), narrow_i16(p.y), p.z}));
  } else {
    touching = things_boxes_overlap(world, shot, hit.index);
  }
  move_to(world, shot, here);
  return touching;
}

// f66 and f67 name the class and model the shot may strike, with 255 for no limit. A seat counts
// as class 3, model 0. A refused hit becomes no hit, and the shot flies on.
ShotHit filter_shot_hit(const World& world, const Entity& s, ShotHit hit) {
  if (s.f66 == 255 || hit.kind == ShotHit::Kind::None) return hit;
  if (hit.kind == ShotHit::Kind::Seat) return s.f66 == 3 && (s.f67 == 0 || s.f67 == 255) ? hit : ShotHit{};
  const Entity* v = find_thing(world.g, hit.index);
  if (v != nullptr && v->class64 == s.f66 && (s.f67 == 255 || s.f67 == v->model65)) return hit;
  return {};
}

ShotHit search_substep_hits(World& world, uint16_t shot, const TickContext& context, Position start, Position end,
                            int32_t n) {
  const int32_t dx = narrow_i16(end.x - start.x), dy = narrow_i16(end.y - start.y), dz = int32_t{end.z} - start.z;
  const bool admission = fix_on(Fix::MUZZLE_ADMISSION);
  // Sub-step i stands at start + i x (end - start) / n, the product divided with truncation toward
  // zero, so that the last sub-step is the end point itself.
  for (int32_t i = 1; i <= n; ++i) {
    // Each sub-step returns the shot to where it stood, so the position on entry is also the one
    // on return.
    const Position back = position_of(thing(world.g, shot));
    move_to(world, shot, {narrow_i16(start.x + i * dx / n), narrow_i16(start.y + i * dy / n),
                          narrow_i16(start.z + i * dz / n)});
    const ShotHit hit = scan_shot_hits(world, shot, context);
    move_to(world, shot, back);
    if (hit.kind == ShotHit::Kind::None) continue;
    // Something already touched at the start point is passed over, so a shot can leave the muzzle,
    // except on the last sub-step. With n of 1 nothing is passed over.
    if (admission && i < n && touched_at_muzzle(world, shot, start, hit, context)) continue;
    return hit;
  }
  return {};
}

uint16_t seat_player_id(const World& world, uint16_t seat) { return seat_row(world.g.human_tag, static_cast<uint8_t>(seat)); }

bool seat_hit_rebounds(const World& world, const ShotHit& hit) {
  return hit.kind == ShotHit::Kind::Seat && seat_rebound_active(world, static_cast<uint8_t>(hit.index));
}

}  // namespace

// Order matters here: angles are settled first, then speed, then the end point that depends on
// both.
void step_vn2_projectile(World& world, uint16_t shot, const TickContext& context) {
  if (has_target(world, thing(world.g, shot).f146)) {
    home_on_target(world, shot, context);
  } else {
    search_target(world, shot, context);
  }
  Entity& s = thing(world.g, shot);
  // Speed moves toward f128 by 2 per tick; fireballs and possession shots keep theirs.
  if (s.f70 != 0 && !possession_state(s.f70) && s.f70 != 29 && s.f126 != s.f128)
    s.f126 = narrow_i16(s.f126 < s.f128 ? s.f126 + 2 : s.f126 - 2);
  const Position start = position_of(s);
  Position end = step_end_point(s);
  // One sub-step per 128 units begun: 300 units give (300 + 127) >> 7 = 3. A shot standing still
  // is tested once.
  int32_t n = static_cast<int32_t>((flat_root(narrow_i16(end.x - start.x), narrow_i16(end.y - start.y)) + 127) >> 7);
  n = std::max(n, 1);
  if (context.strict_retail != 0) n = 1;

  if (possession_state(s.f70)) {
    const uint16_t ex = narrow_u16(end.x), ey = narrow_u16(end.y);
    // Possession shots glide over rising ground instead of striking it; the ceiling limit leaves
    // room for f84.
    end.z = narrow_i16(std::max<int32_t>(end.z, terrain_height_at(world.g.t.height, ex, ey)));
    if (has_ceiling(world) && (s.f70 == 1 || !fix_on(Fix::A18_CEILING_PRECLAMP)))
      end.z = narrow_i16(std::min<int32_t>(end.z, terrain_height_at(world.g.t.ceiling, ex, ey) - s.f84));
    commit_step(world, shot, end);
    const ShotHit hit = search_possession_hit(world, shot, start, end);
    finish_vn2_shot_step(world, shot, context, start, end, hit);
    return;
  }
  commit_step(world, shot, end);
  ShotHit hit = search_substep_hits(world, shot, context, start, end, n);
  // Filtered after the search has stopped at its first hit, so later sub-steps are not tried when
  // that hit is refused.
  hit = filter_shot_hit(world, thing(world.g, shot), hit);
  finish_vn2_shot_step(world, shot, context, start, end, hit);
}

void finish_vn2_shot_step(World& world, uint16_t shot, const TickContext& context, Position start, Position end,
                          const ShotHit& hit) {
  const uint8_t state = thing(world.g, shot).f70;
  const bool fireball = fireball_state(state);
  // Width and offset of the scatter for a deflected shot: fireballs leave -45 to +45 steps off the
  // return heading, others -22 to +22.
  const uint8_t a = fireball ? 91 : 45, b = fireball ? 45 : 22;
  const bool dry = dry_run(world);
  if (hit.kind != ShotHit::Kind::None) {
    // Comes before the impact, because a deflected shot has a new owner and position and must not
    // also strike.
    if (check_shot_deflect(world, shot, hit, context, a, b)) return;
    if (fireball && fix_on(Fix::VN2_SHIELD_SWALLOW)) {
      bool shielded = seat_hit_rebounds(world, hit);
      if (hit.kind == ShotHit::Kind::Thing) {
        const Entity* e = find_thing(world.g, hit.index);
        shielded = e != nullptr && (e->flags & (kEntBit4 | kEntRebound)) != 0;
      }
      // A shield stops the strike but not the fireball, which goes on to its end point without
      // losing life.
      if (shielded) {
        move_to(world, shot, end);
        return;
      }
    }
    if (fireball && hit.kind == ShotHit::Kind::Thing && fix_on(Fix::VN2_STRIKE_SUBSPELL_1)) {
      const Entity* e = find_thing(world.g, hit.index);
      if (e != nullptr && (e->type_row == 84 || e->type_row == 133)) thing(world.g, shot).f44 = 1;
    }
  }
  const bool mine = state == 30 && fix_on(Fix::VN2_MINE);
  if (hit.kind == ShotHit::Kind::Seat) {
    const SeatPoint p = seat_position(world, context, static_cast<uint8_t>(hit.index));
    move_to(world, shot, {narrow_i16(p.x), narrow_i16(p.y), narrow_i16(dry ? p.z : p.z + 100)});
    resolve_vn2_shot_impact(world, shot, seat_player_id(world, hit.index), context, std::nullopt);
    return;
  }
  if (hit.kind == ShotHit::Kind::Thing) {
    const Entity& e = thing(world.g, hit.index);
    const int32_t lift = e.model65 == 2 || dry ? 0 : e.f78;
    move_to(world, shot, {narrow_i16(e.x), narrow_i16(e.y), narrow_i16(e.z + lift)});
    resolve_vn2_shot_impact(world, shot, hit.index, context, std::nullopt);
    return;
  }
  const uint16_t ex = narrow_u16(end.x), ey = narrow_u16(end.y);
  const int32_t ground = terrain_height_at(world.g.t.height, ex, ey);
  std::optional<int32_t> surface;
  if (end.z < ground) {
    surface = ground;
  } else if (has_ceiling(world)) {
    // The roof is lowered by f84 so the top of the shot, not its base, meets the ceiling.
    const int32_t roof = terrain_height_at(world.g.t.ceiling, ex, ey) - thing(world.g, shot).f84;
    if (end.z > roof) surface = roof;
  }
  if (!surface) {
    Entity& s = thing(world.g, shot);
    // Life counts down on ticks without a strike. At 0 it becomes -1 and the shot bursts with
    // target 0, after it has moved to the end point.
    s.act_life = static_cast<int32_t>(static_cast<uint32_t>(s.act_life) - 1u);
    const bool expired = s.act_life < 0;
    move_to(world, shot, end);
    if (expired) resolve_vn2_shot_impact(world, shot, 0, context, std::nullopt);
    return;
  }
  if (dry) {
    move_to(world, shot, end);
    resolve_vn2_shot_impact(world, shot, 0, context, std::nullopt);
    return;
  }
  // A fireball bursts at surface height over its start point, other shots over their end point.
  const Position strike = fireball ? Position{start.x, start.y, narrow_i16(*surface)}
                                   : Position{end.x, end.y, narrow_i16(*surface)};
  const uint8_t kind = thing(world.g, shot).model65;
  const bool straight = possession_state(state) || kind == 4 || kind == 22 || kind == 24 || kind == 26;
  // Over water the shot ends in a splash credited to its owner and no impact is resolved; the
  // kinds marked `straight` go on to the impact instead.
  if (!straight && terrain_type_mask_at(world.g.t.type, narrow_u16(strike.x), narrow_u16(strike.y)) == 1) {
    move_to(world, shot, strike);
    const uint16_t owner = thing(world.g, shot).id24;
    if (const auto splash = spawn_splash(world, narrow_u16(strike.x), narrow_u16(strike.y), strike.z))
      thing(world.g, *splash).id24 = owner;
    thing(world.g, shot).flags |= kEntHidden;
    return;
  }
  if (mine) thing(world.g, shot).act_life -= 1;
  move_to(world, shot, strike);
  resolve_vn2_shot_impact(world, shot, 0, context, std::nullopt);
}

// Returns true when the shot has been turned back. The holder needs an active rebound, the shot
// must be of a deflectable kind, and the mana price must be met; until all of that holds, nothing
// is changed.
bool check_shot_deflect(World& world, uint16_t shot, const ShotHit& hit, const TickContext& context, uint8_t a,
                        uint8_t b) {
  bool precise = false;
  std::optional<uint8_t> seat;
  Entity* deflector = nullptr;
  if (hit.kind == ShotHit::Kind::Seat) {
    seat = static_cast<uint8_t>(hit.index);
    if (!seat_rebound_active(world, *seat)) return false;
    precise = seat_row(world.g.vn2_rebound_precise, *seat) != 0;
  } else if (hit.kind == ShotHit::Kind::Thing) {
    deflector = find_thing(world.g, hit.index);
    if (deflector == nullptr) return false;
    std::optional<uint8_t> holder;
    // The entity may be the one pinned to a seat, in which case that seat decides whether the
    // return is precise.
    for (size_t j = 0; j < world.g.human_tag.size(); ++j)
      if (pinned_vaskel_slot(world.g, j) == hit.index) holder = static_cast<uint8_t>(j);
    precise = holder && seat_row(world.g.vn2_rebound_precise, *holder) != 0;
    if ((deflector->flags & kEntRebound) == 0) return false;
  } else {
    return false;
  }
  const Entity& s = thing(world.g, shot);
  static constexpr std::array<uint8_t, 10> kDeflectable = {0, 1, 9, 11, 15, 17, 22, 67, 71, 89};
  const bool eligible =
      s.model65 == 13 || (s.f68 == 10 && std::find(kDeflectable.begin(), kDeflectable.end(), s.f69) != kDeflectable.end());
  if (!eligible) return false;
  // A quarter of the shot's f140: 400 costs 100.
  const int32_t price = std::max(s.f140 / 4, 0);
  if (seat) {
    uint32_t& debit = seat_row(world.g.player_deflect_debit, *seat);
    // The debit adds up the prices already charged. With 150 mana and two shots at 100, the second
    // finds 50 left and gets through.
    const int64_t available = std::max<int64_t>(int64_t{seat_mana_via_roster(world, context, *seat)} - debit, 0);
    if (price > available) return false;
    debit += static_cast<uint32_t>(price);
  } else {
    if (deflector->f140 < price) return false;
    deflector->f140 -= price;
  }
  request_sound_at_thing(world, 28, shot);
  const uint16_t new_owner = seat ? seat_player_id(world, *seat) : deflector->id24;
  credit_effect_xp(world, new_owner, 8, 1);

  Entity& r = thing(world.g, shot);
  // Flipping bit 1024 is a half turn: 300 becomes 1324 and back. Pitch is mirrored, so 100 becomes
  // 1948.
  r.f34 = static_cast<uint16_t>((r.f30 & 2047u) ^ 1024u);
  r.f32 = static_cast<uint16_t>((0u - r.f32) & 2047u);
  r.f36 = r.f32;
  if (precise) {
    r.f30 = r.f34;
    // A precise return goes straight back with f44 doubled, held at 65535 where doubling would
    // overflow 16 bits.
    r.f44 = r.f44 >= 32768 ? 65535 : static_cast<uint16_t>(r.f44 * 2);
  } else {
    const uint32_t roll = step_thing_rand(world.g, shot);
    Entity& t = thing(world.g, shot);
    t.f30 = static_cast<uint16_t>(t.f34 - b + roll % a);
  }
  Entity& t = thing(world.g, shot);
  // The old owner becomes the target and the deflector the owner, so the old id is saved before
  // id24 is overwritten. Life starts again from max_life.
  const uint16_t old_owner = t.id24;
  t.f146 = old_owner;
  t.id24 = new_owner;
  t.act_life = static_cast<int32_t>(t.max_life);
  // Limits the returning shot to the old owner's class and model, which filter_shot_hit checks; 3
  // and 0 is the pair it accepts for a seat.
  if (vn2_seat_of_id(world, old_owner)) {
    t.f66 = 3;
    t.f67 = 0;
  } else if (const Entity* o = find_thing(world.g, old_owner)) {
    t.f66 = o->class64;
    t.f67 = o->model65;
  }
  if (seat) {
    const SeatPoint p = seat_position(world, context, *seat);
    // The shot restarts at the deflector, so its next step sets out from there.
    move_to(world, shot, {narrow_i16(p.x), narrow_i16(p.y), narrow_i16(p.z + 100)});
  } else {
    const Entity& e = thing(world.g, hit.index);
    move_to(world, shot, {narrow_i16(e.x), narrow_i16(e.y), narrow_i16(e.z + e.f84)});
  }
  return true;
}

}  // namespace ruv::sim
