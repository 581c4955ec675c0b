/*
 * Flies shots that seek mana and settles which of two claimants keeps a ball. On its first tick
 * without a target, a shot scores the mana entities in its cone and turns toward the best; once it
 * has a target, it homes on it. The tick then looks for a hit at the next flight point before
 * moving there, and a magnet marks the balls it touches after the move. A hit or spent life ends
 * in resolve_shot_impact. The claimant choice, pick_ball_claimant, is separate from the flight.
 */
#include "sim/vn1/mana_seeker.hpp"

#include <algorithm>
#include <vector>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/homing.hpp"
#include "sim/vn1/shots.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kSeekerLaunched = 0x2;
constexpr uint8_t kMagnetModel = 17;
constexpr uint8_t kBallModel = 39;
constexpr uint8_t kGraveModel = 40;
constexpr uint8_t kPossessedModel = 45;
constexpr uint16_t kSeekerConeLimit = 113;
constexpr int16_t kSeekerTimerCap = 16;

bool is_magnet(const Entity& shot) { return shot.model65 == kMagnetModel; }

// Chain entries up to the cursor, copied so the scoring cannot see them change.
std::vector<uint16_t> ball_chain_entries(const IdChain& chain) {
  // The cursor is cut to the list's length, so one that points past the end copies just the ids
  // that exist.
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.cursor, chain.ids.size()));
  return {chain.ids.begin(), chain.ids.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Runs once per shot, behind the launched flag. Both ways of listing candidates skip entities with
// f58 at 0 and feed the same running best, so listing order decides ties.
void choose_mana_target(World& w, uint16_t shot) {
  const EngineGlobals& g = w.g;
  const Entity& s = thing(g, shot);
  const ManaSeekerLaunch launch{s.x, s.y, s.z, s.f30, s.f32};
  const uint16_t owner = s.id24;
  const bool magnet = is_magnet(s);
  ManaCandidateBest best;
  if (movement_verb(w) == 0) {
    const bool graves_count = fix_on(Fix::VN1_MAGNET_HOMES_ON_GRAVES);
    for (const uint16_t id : ball_chain_entries(g.ball_chain)) {
      if (id >= g.ent.size()) continue;  // a chain read from a snapshot
      const Entity& e = g.ent[id];
      if (e.f58 == 0) continue;
      // A magnet ignores who holds the mana: it takes any awake entry with the graves fix on, and
      // just model 39 with it off. The other shot skips what its owner already holds.
      if (magnet ? (!graves_count && e.model65 != kBallModel) : e.f144 == owner) continue;
      score_mana_candidate(w, launch, id, best);
    }
    if (!magnet) {
      for (size_t i = 1; i < g.ent.size(); ++i) {
        const Entity& e = g.ent[i];
        if (e.class64 != kClassEffect || e.model65 != kPossessedModel || entity_hidden(e)) continue;
        if (e.f58 == 0 || e.f144 == owner) continue;
        score_mana_candidate(w, launch, static_cast<uint16_t>(i), best);
      }
    }
  } else {
    // Slot 0 is left out because an f146 of 0 means no target.
    for (size_t i = 1; i < g.ent.size(); ++i) {
      const Entity& e = g.ent[i];
      if (e.class64 != kClassEffect || entity_hidden(e) || e.f58 == 0) continue;
      const bool counts = e.model65 == kBallModel
                              ? magnet || e.f144 != owner
                              : (e.model65 == kGraveModel || e.model65 == kPossessedModel) && !magnet && e.f144 != owner;
      if (counts) score_mana_candidate(w, launch, static_cast<uint16_t>(i), best);
    }
  }
  // With nothing in the cone the shot keeps its heading, and the launched flag stops it from
  // choosing again later.
  if (!best.slot) return;
  Entity& out = thing(w.g, shot);
  out.f146 = *best.slot;
  out.f30 = out.f34 = best.yaw;
  out.f32 = out.f36 = best.pitch;
}

// The first mana entity the shot, standing at its current point, runs into.
std::optional<uint16_t> scan_mana_hits(const World& w, uint16_t shot) {
  const EngineGlobals& g = w.g;
  const Entity& s = thing(g, shot);
  const uint16_t owner = s.id24;
  const bool magnet = is_magnet(s);
  // Rounds the shot's extent up to whole cells: 256 gives one ring, 300 gives two.
  const int32_t rings = (int32_t{s.f80} + 255) / 256;
  for (const uint32_t cell : cells_around(w, s.x, s.y, rings, true)) {
    RUV_ASSERT(cell < g.map_entity.size());
    uint16_t e = g.map_entity[cell];
    // A list read from a snapshot could loop: at most one pool's worth of entries.
    for (size_t steps = 0; e != 0 && steps <= g.ent.size(); ++steps) {
      const Entity& c = thing(g, e);
      const bool model_ok = c.model65 == kBallModel || (!magnet && (c.model65 == kGraveModel || c.model65 == kPossessedModel));
      // A magnet may hit a plain ball whoever owns it. For the other shot, neither the entity's
      // owner nor its holder may be the shot's owner.
      const bool claim_ok = (magnet && c.model65 == kBallModel) || (c.id24 != owner && c.f144 != owner);
      if ((c.flags & kEntMail) != 0 && c.class64 == kClassEffect && model_ok && claim_ok &&
          things_boxes_overlap(w, shot, e))
        return e;
      e = c.next20;
    }
  }
  return std::nullopt;
}

// A magnet marks the possessed balls it touches in the 5 x 5 cells around it as claimed by its
// owner; an existing claim keeps its amount.
void claim_touched_balls(World& w, uint16_t magnet) {
  EngineGlobals& g = w.g;
  const Entity& m = thing(g, magnet);
  const uint16_t owner = m.id24;
  const uint32_t column = m.x >> 8, row = m.y >> 8;
  for (uint32_t dy = 0; dy < 5; ++dy) {
    for (uint32_t dx = 0; dx < 5; ++dx) {
      // Offsets 0 to 4 less 2 cover two cells to either side. At column 0 the unsigned sum wraps
      // below zero, so the index depends on cell_at, and the assert checks it.
      const uint32_t cell = cell_at(column + dx - 2u, row + dy - 2u);
      RUV_ASSERT(cell < g.map_entity.size());
      uint16_t e = g.map_entity[cell];
      for (size_t steps = 0; e != 0 && steps <= g.ent.size(); ++steps) {
        Entity& c = thing(g, e);
        if (c.class64 == kClassEffect && c.model65 == kPossessedModel && (c.flags & kEntMail) != 0 &&
            c.id24 != owner && c.f144 != owner && things_boxes_overlap(w, magnet, e)) {
          // A source of 0 means no claim yet, so a leftover amount is cleared first. When several
          // magnets touch one ball, the last to run becomes the source.
          if (c.mail1.src == 0) c.mail1.amt = 0;
          c.mail1.src = owner;
        }
        e = c.next20;
      }
    }
  }
}

// Seat tags are checked first because an id can be read as either a tag or a slot number; a seat
// is not an effect even if a slot has the same number.
bool effect_claimant(const World& w, uint16_t id) {
  if (seat_of_tag(w, id)) return false;
  const Entity* e = find_thing(w.g, id);
  return e != nullptr && e->class64 == kClassEffect;
}

// An id that names neither a seat nor an entity has capacity 0.
int64_t claimant_capacity(const World& w, uint16_t id) {
  if (const auto seat = seat_of_tag(w, id)) return seat_mana_capacity(w, *seat);
  const Entity* e = find_thing(w.g, id);
  return e == nullptr ? 0 : e->f136;
}

}  // namespace

void score_mana_candidate(const World& world, const ManaSeekerLaunch& launch, uint16_t candidate,
                          ManaCandidateBest& best) {
  const std::optional<ConeAim> a =
      score_cone_candidate(launch.x, launch.y, launch.z, launch.heading, launch.pitch,
                           shot_aim_point(thing(world.g, candidate)), kSeekerConeLimit, kSeekerConeLimit);
  // Lower scores win. A candidate outside the cone has no aim and leaves the best untouched.
  if (!a || (best.slot && a->score >= best.score)) return;
  best = {candidate, a->score, a->yaw, a->pitch};
}

void tick_mana_seeker(World& world, uint16_t shot, const TickContext& context) {
  {
    // A target chosen in this tick already sets the heading used for the flight below; homing
    // starts on the next tick.
    Entity& e = thing(world.g, shot);
    if (e.f146 != 0) {
      home_shot(world, shot, context);
    } else if ((e.flags & kSeekerLaunched) == 0) {
      e.flags |= kSeekerLaunched;  // no second-game launch mark: nothing reads it
      e.f26 = std::min(e.f26, kSeekerTimerCap);
      choose_mana_target(world, shot);
    }
  }
  SeatPoint next = shot_flight_vector(thing(world.g, shot));
  // Lifts the next point to the ground, so the shot skims rising terrain instead of entering it.
  next.z = static_cast<int16_t>(std::max<int32_t>(next.z, terrain_height_at(world.g.t.height, next.x, next.y)));
  std::optional<uint16_t> hit;
  {
    // Scanned as if already there, its map link unchanged.
    Entity& e = thing(world.g, shot);
    const SeatPoint was{e.x, e.y, e.z};
    e.x = next.x, e.y = next.y, e.z = next.z;
    hit = scan_mana_hits(world, shot);
    Entity& back = thing(world.g, shot);
    // The old position must be back before move_thing runs, so that the move starts from the point
    // that matches the map link.
    back.x = was.x, back.y = was.y, back.z = was.z;
  }
  move_thing(world, shot, next.x, next.y, next.z);
  if (is_magnet(thing(world.g, shot))) claim_touched_balls(world, shot);
  if (!hit) {
    Entity& e = thing(world.g, shot);
    e.act_life = wrapping_sub(e.act_life, 1);
    // Life 0 still flies: a shot with life 3 survives three misses and ends on the fourth.
    if (e.act_life >= 0) return;
    resolve_shot_impact(world, shot, ShotHit{}, false, false);
    return;
  }
  // The shot is placed on the target's aim point first, so the impact is resolved there and not at
  // the point where the boxes met.
  const SeatPoint at = shot_aim_point(thing(world.g, *hit));
  move_thing(world, shot, at.x, at.y, at.z);
  resolve_shot_impact(world, shot, ShotHit{ShotHit::Kind::Thing, *hit}, false, false);
}

// With the fix off, the larger amount wins and a tie keeps a. With it on, an effect gives way to a
// seat and to an entity that is not an effect, and between two different effects a stays.
uint16_t pick_ball_claimant(const World& world, uint16_t a, uint16_t b, int64_t a_amount, int64_t b_amount) {
  if (!fix_on(Fix::VN2_BALL_OWNER_LADDER)) return a_amount < b_amount ? b : a;
  const bool a_effect = effect_claimant(world, a);
  const bool b_effect = effect_claimant(world, b);
  const bool b_seat = seat_of_tag(world, b).has_value();
  if (b_seat || find_thing(world.g, b) == nullptr) {
    if (a_effect) return b;
    if (a == b) return a;
  } else {
    if (a_effect) return b_effect ? a : b;
    if (a == b || b_effect) return a;
  }
  // Here a tie goes to b: a keeps the ball only if b's capacity is strictly smaller, so 500
  // against 500 gives b.
  return claimant_capacity(world, b) < claimant_capacity(world, a) ? a : b;
}

}  // namespace ruv::sim
