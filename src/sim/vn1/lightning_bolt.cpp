/*
 * Plays out a bolt's whole flight in a single tick. The bolt is aimed if it has no target yet,
 * then stepped forward until it hits something, goes below the ground or runs out of life. The
 * number of steps fixes the length of a jagged trail of segment entities, laid from the start
 * point along the launch heading by a random walk on the bolt's own random word. Last come the
 * packed line record and the impact effect, whose strength depends on a second hit scan where the
 * bolt came to rest.
 */
#include "sim/vn1/lightning_bolt.hpp"

#include <algorithm>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/shot_stats.hpp"
#include "sim/vn1/shots.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kBoltLaunched = 0x2;
constexpr uint8_t kSegmentModel = 9;
constexpr uint8_t kSegmentState = 14;
constexpr uint16_t kSegmentSprite = 216;
constexpr uint16_t kBoltYawLimit = 113;

struct TrailStep {
  int64_t x = 0, y = 0, z = 0;
};

// The per-segment advance of the trail's base point along the bolt's start heading and pitch.
TrailStep trail_step(int16_t speed, uint16_t heading, uint16_t pitch) {
  if (speed >= -7 && speed <= 7) return {};
  // Division drops the remainder, so eight advances can fall short of one flight step: speed 100
  // gives 12 each, 96 in all. Speed 384 at heading 0 and pitch 0 gives (0, -48, 0).
  const int64_t s8 = speed / 8;
  const size_t p = pitch & 2047u;
  int64_t horizontal = s8, vertical = 0;
  if (p != 0) {
    horizontal = (s8 * COS_TABLE[p]) >> 16;
    vertical = (s8 * SIN_TABLE[p]) >> 16;
  }
  const size_t h = heading & 2047u;
  return {(horizontal * SIN_TABLE[h]) >> 16, -((horizontal * COS_TABLE[h]) >> 16), -vertical};
}

// One bounded random walk step: pulled toward 0 outside [-bound, bound], else a coin from the
// bolt slot's random word.
int32_t walk_step(EngineGlobals& g, uint16_t bolt, int32_t v, int32_t bound) {
  // Outside the bound no random number is drawn, so the count of draws depends on the walk itself.
  // Inside it, 79 of the 157 remainders step down and 78 step up.
  if (v > bound) return v - 1;
  if (v < -bound) return v + 1;
  return step_thing_rand(g, bolt) % 157u < 79u ? v - 1 : v + 1;
}

// Where the walk leaves the bolt on a hit: a seat's position, an entity's foot.
SeatPoint bolt_hit_point(const World& w, const TickContext& context, const ShotHit& hit) {
  if (hit.kind == ShotHit::Kind::Seat) return seat_position(w, context, static_cast<uint8_t>(hit.index));
  const Entity& e = thing(w.g, hit.index);
  return {e.x, e.y, e.z};
}

// Whether the hit thing turns the bolt's strength back: a rebounding seat or wizard with mana of at
// least a quarter of the bolt's.
bool hit_rebounds(const World& w, const TickContext& context, const ShotHit& hit, int32_t bolt_mana) {
  if (hit.kind == ShotHit::Kind::Seat) {
    const auto seat = static_cast<uint8_t>(hit.index);
    // A bolt with 1000 mana is turned back only by a target holding at least 250.
    return seat_rebound_active(w, seat) && seat_mana(w, context, seat) >= std::max(bolt_mana / 4, 0);
  }
  if (hit.kind != ShotHit::Kind::Thing) return false;
  const Entity& e = thing(w.g, hit.index);
  return e.class64 == kClassWizard && (e.flags & kEntRebound) != 0 && e.f140 >= bolt_mana / 4;
}

void fill_segment(World& w, uint16_t segment, uint16_t bolt, uint16_t owner, const SeatPoint& at) {
  set_single_frame_sprite(w, segment, kSegmentSprite);
  Entity& s = thing(w.g, segment);
  s.class64 = kClassShot;
  s.model65 = kSegmentModel;
  s.f70 = kSegmentState;
  s.frame88 = 0;
  s.id24 = owner;
  // The slot number decides: a segment below the bolt's slot gets -1, others 0. max_life takes the
  // same value, so -1 is stored there as the largest 32-bit number.
  const int32_t life = segment < bolt ? -1 : 0;
  s.max_life = static_cast<uint32_t>(life);
  s.act_life = life;
  place_thing(w, segment, at.x, at.y, at.z);
}

}  // namespace

std::array<uint8_t, 14> pack_bolt_line(const SeatPoint& from, const SeatPoint& to, uint16_t owner) {
  const uint16_t words[7] = {from.x, from.y, static_cast<uint16_t>(from.z), to.x, to.y, static_cast<uint16_t>(to.z),
                             owner};
  std::array<uint8_t, 14> line{};
  for (size_t i = 0; i < 7; ++i) {
    // Low byte first whatever the host's byte order: 0x1234 is stored as 0x34, 0x12.
    line[2 * i] = static_cast<uint8_t>(words[i]);
    line[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  return line;
}

void tick_lightning_bolt(World& w, uint16_t bolt, const TickContext& context) {
  EngineGlobals& g = w.g;
  const bool self_seize = fix_on(Fix::VN1_BEAM_SELF_SEIZE);
  {
    Entity& e = thing(g, bolt);
    e.f126 = e.f128;
  }
  const SeatPoint start{thing(g, bolt).x, thing(g, bolt).y, thing(g, bolt).z};
  unlink_thing(w, bolt);
  if (thing(g, bolt).f146 == 0 && (thing(g, bolt).flags & kBoltLaunched) == 0)
    launch_shot_aim(w, bolt, context, kBoltYawLimit, true, thing(g, bolt).model65 == 9 ? 512 : kBoltYawLimit);
  // Read after the launch aim, so the trail follows the aimed course.
  const uint16_t h0 = thing(g, bolt).f30;
  const uint16_t p0 = thing(g, bolt).f32;

  // The walk: the bolt is unlinked, so its coordinates are set directly.
  const auto set_at = [&](const SeatPoint& p) {
    Entity& e = thing(g, bolt);
    e.x = p.x, e.y = p.y, e.z = p.z;
  };
  uint64_t steps = 0;
  ShotHit walk_hit;
  for (;;) {
    ++steps;
    const SeatPoint was{thing(g, bolt).x, thing(g, bolt).y, thing(g, bolt).z};
    const SeatPoint next = shot_flight_vector(thing(g, bolt));
    set_at(next);
    walk_hit = scan_shot_hits(w, bolt, context);
    set_at(was);
    // A hit is tested before the ground, so a step that meets both counts as a hit and the bolt
    // moves to the thing struck.
    if (walk_hit.kind != ShotHit::Kind::None) {
      set_at(bolt_hit_point(w, context, walk_hit));
      break;
    }
    set_at(next);
    if (next.z < terrain_height_at(g.t.height, next.x, next.y)) break;
    Entity& e = thing(g, bolt);
    // Life is spent after each clear step, so act_life 5 allows six steps.
    e.act_life = wrapping_sub(e.act_life, 1);
    if (e.act_life < 0) break;
  }

  // This copy keeps the bolt as the walk left it, because the allocations below may change the
  // slot. With self_seize the bolt is hidden before them, otherwise only at the end.
  const Entity remembered = thing(g, bolt);
  if (self_seize) thing(g, bolt).flags |= kEntHidden;
  thing(g, bolt).f30 = h0;
  thing(g, bolt).f32 = p0;

  const int16_t speed = thing(g, bolt).f126;
  const int64_t q = speed / 32;
  const TrailStep step = trail_step(speed, h0, p0);
  int64_t base_x = start.x, base_y = start.y, base_z = start.z;
  SeatPoint point = start;
  int32_t j = 0, k = 0;
  // c runs from 8 * steps down to 0, so three steps give 25 segments, the first at the start
  // point. If no slot is free the segment is left out, but the walk goes on and the end point
  // stays the same.
  for (uint64_t c = 8 * steps + 1; c-- > 0;) {
    if (const std::optional<uint16_t> segment = alloc_thing_slot(w)) {
      const uint16_t owner = self_seize ? thing(g, bolt).id24 : remembered.id24;
      fill_segment(w, *segment, bolt, owner, point);
    }
    // The bound shrinks to 0 over the last segments, which pulls j back to within 1 of the
    // straight line.
    const auto bound = static_cast<int32_t>(std::min<uint64_t>(c / 2, 8));
    // Both walks draw from the same random word, so dropping or reordering one changes the trail.
    j = walk_step(g, bolt, j, bound);
    k = walk_step(g, bolt, k, bound);
    base_x += step.x;
    base_y += step.y;
    base_z += step.z;
    const int16_t d = low16_signed(q * j);
    // Adding 512 turns the heading a quarter circle, so d shifts the point sideways, and it raises
    // the point by the same amount. Speed 384 with j 3 gives q 12 and d 36.
    const size_t a = ((self_seize ? thing(g, bolt).f30 : h0) + 512u) & 2047u;
    point = {static_cast<uint16_t>(base_x + ((int64_t{d} * SIN_TABLE[a]) >> 16)),
             static_cast<uint16_t>(base_y - ((int64_t{d} * COS_TABLE[a]) >> 16)), low16_signed(base_z + d)};
  }

  // This scan, not walk_hit, decides the recorded statistic and the effect's target and strength.
  const ShotHit hit = scan_shot_hits(w, bolt, context);
  const bool seat_owned = seat_of_tag(w, remembered.id24).has_value();
  // Recorded here, the statistic does not depend on the effect being spawned; otherwise it waits
  // until one is made.
  const bool stats_early = seat_owned && !fix_on(Fix::VN1_SHOT_STATS_ALLOC_GUARD);
  if (stats_early) record_shot_hit_stat(w, bolt, hit);

  const SeatPoint end{point.x, point.y, low16_signed(base_z + q * j)};
  if (g.bolt_fx.size() < kBoltLineLimit) g.bolt_fx.push_back(pack_bolt_line(start, end, remembered.id24));
  if (const std::optional<uint16_t> made = spawn_effect_thing(w, remembered.f69, end.x, end.y, end.z)) {
    const bool seized = self_seize_check(w, *made, bolt);
    // source may be the very entity written below, so mana and strength are copied out before f44
    // is overwritten.
    const Entity& source = seized ? thing(g, *made) : remembered;
    const int32_t mana = source.f140;
    const uint16_t strength = source.f44;
    if (!stats_early && seat_of_tag(w, source.id24)) record_shot_hit_stat(w, bolt, hit);
    Entity& f = thing(g, *made);
    if (!seized) {
      f.id24 = remembered.id24;
      f.f30 = h0;
      f.f32 = p0;
    }
    f.f146 = shot_hit_target(w, hit);
    // A rebound leaves a quarter of the strength: 400 becomes 100.
    f.f44 = hit_rebounds(w, context, hit, mana) ? static_cast<uint16_t>(strength >> 2) : strength;
  }
  if (!self_seize) thing(g, bolt).flags |= kEntHidden;
}

}  // namespace ruv::sim
