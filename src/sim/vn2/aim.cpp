/*
 * Picks the target of a homing shot and points the shot at it. aim_vn2_projectile builds the query
 * from the shot and its owner, lists the visible rival seats, and hands both to select_aim_target.
 * There the shot's kind chooses a group, and the group decides which chains are walked, in which
 * order and with what limits. Candidates that pass the filters of their walk go through one
 * scoring step that keeps the lowest cone score. The search reads the world without changing it;
 * only after a target and its aim point are known are the shot, and in some cases the target,
 * written.
 */
#include "sim/vn2/aim.hpp"

#include <algorithm>
#include <cstdlib>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"

namespace ruv::sim {
namespace {

// Angles count 2048 to the full turn, so 113 is about 19.9 degrees to either side.
constexpr uint32_t kAimConeLimit = 113;
constexpr int64_t kAimMaxReach = 5120;
constexpr uint8_t kWormChain = 22;
constexpr uint8_t kAimChainCount = 29;

enum class AimGroup : uint8_t { none, strike, seat, possession, lightning, charm, wide };

// A kind not listed here gets no search at all. The strike group is also tested in
// aim_vn2_projectile, where it marks the target, so moving a kind in or out of it changes more
// than the search.
AimGroup aim_group_of(uint8_t kind) {
  switch (kind) {
    case 0: case 3: case 4: case 18: case 19: case 22: case 26: case 28: case 30: return AimGroup::strike;
    case 7: case 8: case 11: case 12: return AimGroup::seat;
    case 1: case 17: return AimGroup::possession;
    case 9: return AimGroup::lightning;
    case 25: return AimGroup::charm;
    case 16: return AimGroup::wide;
    default: return AimGroup::none;
  }
}

// Folds an angle difference to 0..1024, whichever way round is shorter. Callers may let the
// unsigned subtraction wrap, because 2048 divides 2^32: heading 10 minus 2040 masks to 18, and the
// result is 18 rather than 2030.
uint32_t short_turn(uint32_t a) {
  a &= 2047u;
  return std::min(a, 2048u - a);
}

// The cursor may run past the array, so the view stops at the smaller of the two. The view does
// not own the ids and is valid only while the chain is left alone.
std::span<const uint16_t> id_chain_entries(const IdChain& chain) {
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
  return {chain.ids.data(), n};
}

// Squared 3-D distance, capped at 32 bits, then its root.
uint32_t aim_distance(uint16_t ax, uint16_t ay, int32_t az, uint16_t bx, uint16_t by, int32_t bz) {
  // Narrowing the x and y differences to 16 bits measures the short way across the map edge: from
  // 65500 to 100 is 136, not -65400. The height is not wrapped, so the sum can pass 32 bits and is
  // capped before the cast.
  const int64_t dx = narrow_i16(bx - ax), dy = narrow_i16(by - ay), dz = int64_t{bz} - az;
  const int64_t s = std::min<int64_t>(dx * dx + dy * dy + dz * dz, 4294967295);
  return isqrt(static_cast<uint32_t>(s));
}

int16_t entity_aim_z(const Entity& e) { return narrow_i16(e.model65 == 2 ? e.z : e.z + e.f78); }

// One search in progress. best_score means nothing until best.found is set, and reach has to be
// set before the wizard or seat walks, the ones that test it.
struct AimSearchState {
  const World& world;
  const AimQuery& q;
  std::span<const AimSeat> seats;
  uint32_t yaw_limit = kAimConeLimit;
  int64_t reach = 0;  // the group's search range
  AimPick best;
  int64_t best_score = 0;

  void offer(uint16_t x, uint16_t y, int16_t z, uint32_t pitch_limit, uint16_t target) {
    const ConeScore s = aim_cone_score(q, x, y, z, yaw_limit, pitch_limit);
    // A rejected point carries score 0, which would beat any real candidate if it were compared.
    if (!s.ok) return;
    // On equal scores the earlier candidate stays, so the order of the walks decides ties.
    if (best.found && s.score >= best_score) return;
    best = {true, target};
    best_score = s.score;
  }

  // Offers a seat under its player id, not its entity slot. Seats left out of the list, such as
  // the shooter's own or invisible ones, are passed over. The reach test uses the unraised height
  // and accepts a distance equal to the reach.
  void score_seat(uint8_t seat, uint32_t pitch_limit) {
    const auto listed = std::find_if(seats.begin(), seats.end(), [&](const AimSeat& a) { return a.seat == seat; });
    if (listed == seats.end()) return;
    if (reach < int64_t{aim_distance(q.x, q.y, q.z, listed->x, listed->y, listed->z)}) return;
    const int16_t z = fix_on(Fix::VN2_AIM_HUMAN_RAISE) ? narrow_i16(listed->z + 100) : listed->z;
    offer(listed->x, listed->y, z, pitch_limit, world.g.human_tag[seat]);
  }

  std::optional<uint8_t> seat_of_entity(uint16_t slot) const {
    // Slot 0 must not match, even for a seat whose pinned slot is 0.
    for (size_t j = 0; j < world.g.human_tag.size(); ++j)
      if (slot != 0 && pinned_vaskel_slot(world.g, j) == slot) return static_cast<uint8_t>(j);
    return std::nullopt;
  }

  bool is_vaskel(uint16_t slot) const {
    const Entity* e = find_thing(world.g, slot);
    return e != nullptr && e->class64 == kClassWizard && e->model65 == 0;
  }

  void wizard_chain(uint32_t pitch_limit) {
    for (const uint16_t slot : id_chain_entries(world.g.wiz_chain)) {
      const Entity* e = find_thing(world.g, slot);
      if (e == nullptr) continue;
      // An entity pinned to a seat is never offered by slot. With the fix on its seat is scored
      // here, in chain order; otherwise seat_phase does it. Both places test the same condition,
      // and changing one alone would make a seat be missed or offered twice.
      if (const auto seat = seat_of_entity(slot)) {
        if (fix_on(Fix::HUMAN_ON_WIZ_CHAIN) && is_vaskel(slot)) score_seat(*seat, pitch_limit);
        continue;
      }
      if (slot == q.owner || e->id24 == q.owner || (e->flags & kEntInvisible) != 0) continue;
      if (reach < int64_t{aim_distance(q.x, q.y, q.z, e->x, e->y, e->z)}) continue;
      offer(e->x, e->y, entity_aim_z(*e), pitch_limit, slot);
    }
  }

  void seat_phase(uint32_t pitch_limit) {
    for (size_t j = 0; j < world.g.human_tag.size(); ++j) {
      if (fix_on(Fix::HUMAN_ON_WIZ_CHAIN) && is_vaskel(pinned_vaskel_slot(world.g, j))) continue;
      score_seat(static_cast<uint8_t>(j), pitch_limit);
    }
  }

  // With the fix off, only height counts: the creature must be within 256 of the ground below it.
  // With the fix on, class, model, site_z and f70 decide and height plays no part.
  bool charm_eligible(const Entity& e) const {
    if (!fix_on(Fix::VN2_AIM_CHARM_FILTER)) {
      const int32_t ground = terrain_height_at(world.g.t.height, e.x, e.y);
      return std::abs(int32_t{e.z} - ground) <= 256;
    }
    if (e.class64 != kClassCreature) return false;
    const uint8_t m = e.model65;
    if ((m >= 12 && m <= 15) || m == 22 || m == 23 || m == 26 || m == 27) return false;
    if (m == 25 && e.f71 != 0) return false;
    if (e.site_z == 13 || e.site_z == 14 || e.site_z == 16 || e.site_z == 17) return false;
    return e.f70 != 232;
  }

  // Both the site_z mark and a map entry for this very owner are needed; another wizard's ally
  // remains a target.
  bool allied_with_owner(uint16_t slot, const Entity& e) const {
    if (e.site_z != 14) return false;
    const auto it = world.g.vn2_allied.find(slot);
    return it != world.g.vn2_allied.end() && it->second == q.owner;
  }

  // No reach is tested here, so only the cone and its 5120 limit bound the distance.
  void creature_chains(uint32_t pitch_limit, bool with_worm_chain, bool charm) {
    for (uint8_t n = 0; n < kAimChainCount; ++n) {
      if (n == kWormChain && !with_worm_chain) continue;
      const auto entries = mob_chain_entries(world.g, n);
      if (!entries) continue;
      for (const uint16_t slot : *entries) {
        const Entity* e = find_thing(world.g, slot);
        if (e == nullptr) continue;
        // Only the low byte of f58 counts, so 0x0100 is skipped just like 0.
        if ((e->f58 & 0xFF) == 0 || e->id24 == q.owner) continue;
        if (charm) {
          if (!charm_eligible(*e)) continue;
        } else if (fix_on(Fix::VN2_AIM_ALLY) && allied_with_owner(slot, *e)) {
          continue;
        }
        offer(e->x, e->y, entity_aim_z(*e), pitch_limit, slot);
      }
    }
  }

  void ball_chain(uint32_t pitch_limit) {
    for (const uint16_t slot : id_chain_entries(world.g.ball_chain)) {
      const Entity* e = find_thing(world.g, slot);
      if (e == nullptr || (e->model65 != 39 && e->model65 != 57) || (e->f58 & 0xFF) == 0) continue;
      // The two models keep their owner in different fields: f144 for 39, id24 for 57.
      if ((e->model65 == 39 ? e->f144 : e->id24) == q.owner) continue;
      offer(e->x, e->y, narrow_i16(e->z + e->f78), pitch_limit, slot);
    }
  }

  void building_chain(uint32_t pitch_limit) {
    const auto& params = world.g.assets.bldgprm;
    for (const uint16_t slot : id_chain_entries(world.g.bldg_chain)) {
      const Entity* e = find_thing(world.g, slot);
      if (e == nullptr || (e->f58 & 0xFF) == 0 || e->f144 == q.owner) continue;
      // The bound check protects the table lookup; a building whose f71 lies past the table has no
      // flags to test and stays a candidate.
      if (e->f71 < params.size() && (params[e->f71].flags & 0x8) != 0) continue;
      offer(e->x, e->y, entity_aim_z(*e), pitch_limit, slot);
    }
  }

  // Each head's segments along f54; the walk stops after as many links as the pool has slots
  // (imported links can close a cycle) or at a link beyond the pool.
  void worm_segments(uint32_t pitch_limit) {
    const auto heads = mob_chain_entries(world.g, kWormChain);
    if (!heads) return;
    const size_t pool = world.g.ent.size();
    for (const uint16_t head : *heads) {
      const Entity* h = find_thing(world.g, head);
      if (h == nullptr || (h->f58 & 0xFF) == 0 || h->id24 == q.owner) continue;
      // The walk starts behind the head, so the head itself is not offered here. The owner and f58
      // tests are made once on the head and stand for its whole tail.
      uint16_t at = h->f54;
      for (size_t steps = 0; at != 0 && at < pool && steps < pool; ++steps) {
        const Entity& s = world.g.ent[at];
        offer(s.x, s.y, entity_aim_z(s), pitch_limit, at);
        at = s.f54;
      }
    }
  }
};

}  // namespace

std::vector<AimSeat> collect_aim_seats(const World& world, const TickContext& context, uint16_t owner) {
  std::vector<AimSeat> seats;
  for (size_t j = 0; j < world.g.human_tag.size(); ++j) {
    const auto seat = static_cast<uint8_t>(j);
    if (world.g.human_tag[j] == owner || seat_is_invisible(world, seat)) continue;
    const SeatPoint p = seat_position(world, context, seat);
    seats.push_back({seat, p.x, p.y, p.z});
  }
  return seats;
}

ConeScore aim_cone_score(const AimQuery& q, uint16_t x, uint16_t y, int16_t z, uint32_t yaw_limit,
                         uint32_t pitch_limit) {
  const int16_t dx = narrow_i16(x - q.x), dy = narrow_i16(y - q.y);
  const uint32_t dyaw = short_turn(uint32_t{q.heading} - atan2_2048(dx, dy));
  if (dyaw > yaw_limit) return {};
  // Each square can reach 2^30 and their sum 2^31, too much for int32, so both are made unsigned
  // before adding.
  const int64_t hd = isqrt(static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy));
  const uint32_t dpitch = short_turn(uint32_t{q.pitch} - atan2_2048(narrow_i16(q.z - z), narrow_i16(-hd)));
  // A distance too large for the 16-bit argument above gives a meaningless pitch, but the
  // horizontal limit rejects such a point anyway.
  if (hd > kAimMaxReach || dpitch > pitch_limit) return {};
  const auto term = [&](int32_t table_value, int64_t scale) {
    const int64_t v = (scale * hd * table_value) >> 16;
    return v * v;
  };
  // Being off axis costs four times as much as distance before squaring. At distance 1000 a point
  // straight ahead scores about 2.0 million and one 113 units off in yaw about 3.7 million, so a
  // straight target at 1300 (about 3.4 million) still beats the latter.
  const int64_t score = term(COS_TABLE[dyaw], 1) + term(SIN_TABLE[dyaw], 4) + term(COS_TABLE[dpitch], 1) +
                        term(SIN_TABLE[dpitch], 4);
  return {true, score};
}

AimPick select_aim_target(const World& world, const AimQuery& q, std::span<const AimSeat> seats) {
  const AimGroup group = aim_group_of(q.kind);
  AimSearchState s{world, q, seats, kAimConeLimit, 0, {}, 0};
  switch (group) {
    case AimGroup::none:
      return {};
    case AimGroup::strike:
      s.reach = q.radius;
      s.wizard_chain(kAimConeLimit);
      s.seat_phase(kAimConeLimit);
      s.creature_chains(kAimConeLimit, false, false);
      // Worm segments are a fallback for strike shots, tried only when no wizard, seat or creature
      // fitted the cone.
      if (!s.best.found) s.worm_segments(kAimConeLimit);
      break;
    case AimGroup::seat:
      s.reach = q.radius;
      s.wizard_chain(kAimConeLimit);
      s.seat_phase(kAimConeLimit);
      break;
    case AimGroup::possession:
      // These walks do not use reach, which therefore stays 0.
      s.ball_chain(kAimConeLimit);
      s.building_chain(kAimConeLimit);
      s.worm_segments(kAimConeLimit);
      break;
    case AimGroup::lightning:
      s.reach = q.range;
      s.wizard_chain(kAimConeLimit);
      s.seat_phase(kAimConeLimit);
      // The pitch limit opens to a quarter turn for creatures while the yaw limit stays at 113.
      // Members of the worm chain are offered directly; their segments are added only with the fix
      // off.
      s.creature_chains(512, true, false);
      if (!fix_on(Fix::LIGHTNING_WORM_CHAIN)) s.worm_segments(512);
      break;
    case AimGroup::charm:
      s.creature_chains(kAimConeLimit, false, true);
      break;
    case AimGroup::wide:
      s.reach = q.radius;
      // Widens yaw to 45 degrees for all three walks, so it must come before them; pitch stays
      // narrow.
      s.yaw_limit = 256;
      s.wizard_chain(kAimConeLimit);
      s.seat_phase(kAimConeLimit);
      s.creature_chains(kAimConeLimit, false, false);
      break;
  }
  return s.best;
}

std::optional<Position> vn2_target_point(const World& world, const TickContext& context, uint16_t target) {
  // Seat ids are tested first, so an id that names a seat is never read as a pool slot.
  if (const auto seat = vn2_seat_of_id(world, target)) {
    const SeatPoint p = seat_position(world, context, *seat);
    return Position{narrow_i16(p.x), narrow_i16(p.y), narrow_i16(p.z + 100)};
  }
  if (target == 0 || target >= world.g.ent.size()) return std::nullopt;
  const Entity& e = world.g.ent[target];
  return Position{narrow_i16(e.x), narrow_i16(e.y), entity_aim_z(e)};
}

bool aim_vn2_projectile(World& world, uint16_t shot, const TickContext& context) {
  const Entity& s = thing(world.g, shot);
  AimQuery q;
  // A shot without an owner, or owned by a seat, has no owner entity to look up here and takes its
  // radius from type row 67.
  const Entity* owner = s.id24 != 0 && !vn2_seat_of_id(world, s.id24) ? find_thing(world.g, s.id24) : nullptr;
  q.radius = owner != nullptr ? vn2_type_word_or_zero(*owner, kMobScanRadius) : vn2_mob_type_row(67)[kMobScanRadius];
  q.range = int64_t{s.max_life} * s.f128;
  q.x = s.x;
  q.y = s.y;
  q.z = s.z;
  q.heading = s.f30;
  q.pitch = s.f32;
  q.owner = s.id24;
  q.kind = s.model65;
  const std::vector<AimSeat> seats = collect_aim_seats(world, context, s.id24);
  const AimPick pick = select_aim_target(world, q, seats);
  if (!pick.found) return false;
  const auto p = vn2_target_point(world, context, pick.target);
  if (!p) return false;
  Entity& e = thing(world.g, shot);
  const int16_t dx = narrow_i16(p->x - e.x), dy = narrow_i16(p->y - e.y);
  const uint32_t d = isqrt(static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy));
  // Nothing is written before both failure exits are passed, so a failed search leaves the former
  // target and angles in place. f30 and f32, the angles the search started from, are not changed.
  e.f146 = pick.target;
  e.f34 = atan2_2048(dx, dy);
  // The same argument order and negated distance as in aim_cone_score, so that both pitches are
  // comparable. The widening to int64 lets the unsigned distance go negative.
  e.f36 = atan2_2048(narrow_i16(e.z - p->z), narrow_i16(-int64_t{d}));
  const uint8_t kind = e.model65;
  const bool strike_kind = aim_group_of(kind) == AimGroup::strike;
  const bool seat_seeker = vn2_seat_of_id(world, pick.target).has_value();
  // A seat's target value is a player id, so it must not be used as a slot here.
  if (strike_kind && !seat_seeker) {
    Entity& t = thing(world.g, pick.target);
    if (t.class64 == kClassCreature && t.model65 == 0) t.f46 = 32;
  }
  // Of the kinds that can pick a seat, only 9 raises no alert.
  const bool alerting = strike_kind || kind == 7 || kind == 8 || kind == 11 || kind == 12 || kind == 16;
  if (alerting && seat_seeker) set_seat_alert_timer(world, pick.target);
  return true;
}

}  // namespace ruv::sim
