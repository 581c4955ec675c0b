// The model 22 creature's behaviour: the lead's states, its movement, curl and mail, the
// recolour ripple, the castle run and delivery, and the segments' step.
#include "sim/vn2/mob_m22.hpp"

#include <algorithm>
#include <cstdlib>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/multipart.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/scatter.hpp"

namespace ruv::sim {

namespace {

// Runs a creature made of a lead entity and a chain of segments, each ticked on its own through
// tick_m22_creature. The lead moves, turns, grows and changes state, while a segment takes its
// place and passes damage and claims on to its lead. A claim by a new owner sets f144 and starts a
// ripple that repaints the body outward from the claimed part. An owned lead heads for its owner's
// castle, shrinks there and pays in its f140, and a dead one scatters mana balls. Fields f26, f44,
// f71 and f146 mean different things on a lead and on a segment.
constexpr uint8_t kM22Wild = 176;
constexpr uint8_t kM22Ripple = 177;
constexpr uint8_t kM22Owned = 178;
constexpr uint8_t kM22Delivery = 179;
constexpr uint8_t kM22SegmentState = 180;
constexpr uint8_t kM22Dead = 181;
constexpr uint32_t kM22ProbeFlag = 1u << 21;
constexpr uint32_t kM22ProbeSalt = 3526342;
constexpr uint32_t kM22ProbeMark = 2129308;

// On a segment f71 is its signed place along the body, so 255 reads as -1; on the lead the same
// field is the body's size.
int32_t m22_signed_offset(const Entity& e) { return static_cast<int8_t>(e.f71); }
// The lead's turn rate is signed although f44 is stored unsigned.
int32_t m22_turn_rate(const Entity& e) { return static_cast<int16_t>(e.f44); }

// The claim gate of a sleeping lead or segment: the context's bytes 3 and 32 read 1 and 0.
bool m22_sleeper_takes_claims(const TickContext& context) {
  return context.rule_options[3] == 1 && context.strict_retail == 0;
}

// The position of a mail source: a seat id's seat, an entity inside the pool; else none.
std::optional<std::pair<uint16_t, uint16_t>> m22_source_xy(const World& world, const TickContext& context,
                                                            uint16_t id) {
  if (const auto seat = vn2_seat_of_id(world, id)) {
    const SeatPoint p = seat_position(world, context, *seat);
    return std::pair{p.x, p.y};
  }
  if (id < world.g.ent.size()) return std::pair{world.g.ent[id].x, world.g.ent[id].y};
  return std::nullopt;
}

// Sound 4 for the claimant: at its seat, or at the claiming entity.
void m22_claim_sound(World& world, uint16_t claimant) {
  if (const auto seat = vn2_seat_of_id(world, claimant)) {
    request_seat_sound(world, *seat, 4);
  } else if (claimant < world.g.ent.size()) {
    // An id beyond the pool has no entity to sound at: no sound.
    request_sound_at_thing(world, 4, claimant);
  }
}

// Clears the source of mail slot `slot` on every segment of the lead's chain.
void m22_clear_chain_mail(World& world, uint16_t lead, int slot) {
  // The first segment to act on its mail clears it for the rest, so a blow or claim that reached
  // several segments is not passed to the lead again by each one.
  for_each_chain_part(world, lead, [&](uint16_t s) { thing(world.g, s).mail(slot).src = 0; });
}

void m22_lose_owner(Entity& e) {
  // A zero f26 starts the ripple at the lead, and a zero owner makes that ripple end in the wild
  // state.
  e.f26 = 0;
  e.f144 = 0;
  e.f70 = kM22Ripple;
}

void m22_grow(World& world, uint16_t lead) {
  Entity& e = thing(world.g, lead);
  // On a lead f146 is the growth countdown, not a target: 1024 ticks of counting, then one tick of
  // growth.
  if (e.f146 != 0) {
    e.f146 = static_cast<uint16_t>(e.f146 - 1u);
    return;
  }
  e.f146 = 1024;
  // Two elements are added at a time while the size is below 14.
  if (e.f71 < 14) resize_m22_body(world, lead, e.f71 + 2u);
  Entity& l = thing(world.g, lead);
  // The test comes before the addition, so f140 can end a little above 50000: 49500 becomes 50500.
  if (l.f140 < 50000) l.f140 += 1000;
}

// One ripple tick: paints the elements at s + k and s - k, or ends the ripple when neither lies in
// the body.
void m22_ripple_step(World& world, uint16_t lead) {
  const Entity& l = thing(world.g, lead);
  // f26 packs the ripple: the signed high byte is the starting place s and the low byte the
  // distance k. A start at -3 is stored as 0xFD00.
  const int32_t s = static_cast<int8_t>(static_cast<uint16_t>(l.f26) >> 8);
  const uint32_t k = static_cast<uint16_t>(l.f26) & 0xFFu;
  const int32_t half = l.f71 / 2;
  bool painted = false;
  const auto paint = [&](int32_t o) {
    // Places beyond either end are skipped without ending the ripple, so it runs on toward the
    // farther end. With size 6 and s = -3, k runs from 0 to 6 painting, and k = 7 finds nothing
    // and stops.
    if (std::abs(o) > half) return;
    if (o == 0) {
      set_m22_part_sprite(world, lead, lead, 0);
      painted = true;
      return;
    }
    std::optional<uint16_t> found;
    for_each_chain_part(world, lead, [&](uint16_t part) {
      if (!found && m22_signed_offset(thing(world.g, part)) == o) found = part;
    });
    if (!found) return;
    set_m22_part_sprite(world, lead, *found, o);
    painted = true;
  };
  paint(s + static_cast<int32_t>(k));
  // At k = 0 both places are the same element, so it is painted once.
  if (k != 0) paint(s - static_cast<int32_t>(k));
  Entity& e = thing(world.g, lead);
  if (painted) {
    e.f26 = static_cast<int16_t>((static_cast<uint16_t>(e.f26) & 0xFF00u) | ((k + 1u) & 0xFFu));
  } else {
    // The state after the ripple depends on the owner alone, which lets claiming and losing an
    // owner share it.
    e.f70 = e.f144 != 0 ? kM22Owned : kM22Wild;
  }
}

// The owned lead's run for its owner's castle, on ticks with f63 & 31 = 0.
void m22_castle_run(World& world, uint16_t lead, const TickContext& context) {
  Entity& e = thing(world.g, lead);
  const uint16_t owner = e.f144;
  if (owner == 0) return m22_lose_owner(e);
  // A lead still faster than f130 after a hit keeps its flight heading and is not steered to the
  // castle yet.
  if (e.f126 > e.f130) return;
  // With this fix on, a dead seat, or an owner entity that is hidden, dead or not a wizard, gives
  // up the creature.
  if (fix_on(Fix::M22_TARGET_GATES)) {
    if (const auto seat = vn2_seat_of_id(world, owner)) {
      if (seat_thing_dead(world, context, *seat)) return m22_lose_owner(e);
    } else if (owner < world.g.ent.size()) {
      const Entity& o = world.g.ent[owner];
      if (o.class64 != kClassWizard || o.act_life < 0 || (o.flags & kEntHidden) != 0) return m22_lose_owner(e);
    }
  }
  const auto castle = find_owner_castle(world, owner);
  if (!castle) return m22_lose_owner(e);
  const Entity& c = thing(world.g, *castle);
  e.f34 = atan2_2048(narrow_i16(c.x - e.x), narrow_i16(c.y - e.y));
  if (isqrt_distance_2d(e.x, e.y, c.x, c.y) > 256) return;
  // Delivery starts only if the whole load leaves the castle below its capacity f136; otherwise
  // the lead drops its owner. The sum is taken in 64 bits so it cannot overflow.
  if (int64_t{c.f140} + e.f140 < c.f136) {
    e.f26 = 128;
    e.f70 = kM22Delivery;
  } else {
    m22_lose_owner(e);
  }
}

void m22_delivery_step(World& world, uint16_t lead) {
  pulse_m22_body(world, lead);
  Entity& e = thing(world.g, lead);
  // The 128 ticks of waiting come first. Then the body loses two elements on each even tick: from
  // size 14 it takes seven shrinking steps, and the next even tick pays the load.
  if (e.f26 != 0) {
    e.f26 = static_cast<int16_t>(e.f26 - 1);
    return;
  }
  if ((e.f63 & 1u) != 0) return;
  if (e.f71 >= 2) return resize_m22_body(world, lead, e.f71 - 2u);
  // The castle is looked up again because it may have gone since delivery began. The lead is
  // hidden either way, and the payment is capped at f136 in case the store has risen.
  if (const auto castle = find_owner_castle(world, e.f144)) {
    Entity& c = thing(world.g, *castle);
    c.f140 = static_cast<int32_t>(std::min<int64_t>(c.f136, int64_t{c.f140} + thing(world.g, lead).f140));
  }
  thing(world.g, lead).flags |= kEntHidden;
}

void m22_release_all(World& world, uint16_t lead) {
  for_each_chain_part(world, lead, [&](uint16_t s) {
    scatter_mana_balls(world, s, false);
    thing(world.g, s).flags |= kEntHidden;
  });
  // The lead goes last, after the walk along the chain that starts from it.
  scatter_mana_balls(world, lead, false);
  thing(world.g, lead).flags |= kEntHidden;
}

// The latch is shared by the whole world. With VN2_M22_STALE_PROBE on, move_m22_lead can read it
// back as a map point, so the order in which entities tick matters.
void m22_write_probe(World& world, uint16_t index, uint32_t kind, uint32_t value) {
  world.g.m22_seg_residue.word = index;
  world.g.m22_seg_residue.a = kind;
  world.g.m22_seg_residue.b = value;
}

// The turn kick a segment's damage gives its lead.
int32_t m22_turn_kick(const Entity& lead, const Entity& segment) {
  // A hit kicks harder toward the ends: with size 8, offset 2 gives 2 * 56 / 4 = 28 and the tip at
  // 4 gives 56. The floor of 1 avoids a division by zero in very short bodies.
  const int32_t delta = std::abs(m22_signed_offset(segment)) * 56 / std::max<int32_t>(lead.f71 / 2, 1);
  const bool away = ((static_cast<uint32_t>(lead.f30) - segment.f44) & 0x400u) != 0;
  int32_t k = m22_turn_rate(lead) + (away ? -delta : delta);
  // The rate is kept at a size of 11 to 227 and never rests at 0: a rate of 20 with a kick of -28
  // gives -8, which becomes -11.
  if (std::abs(k) < 11) k = k <= 0 ? -11 : 11;
  if (std::abs(k) >= 228) k = k <= 0 ? -227 : 227;
  return k;
}

void m22_segment_step(World& world, uint16_t segment, const TickContext& context) {
  // The segment is placed first, so the headings worked out below start from its present position.
  place_m22_segment(world, segment);
  EngineGlobals& g = world.g;
  const Entity& s = thing(g, segment);
  const uint16_t lead = s.f146;
  const bool awake = s.f58 != 0;
  // Only a wild or owned lead takes its segments' mail. During a ripple or a delivery this step
  // leaves that mail unread.
  const bool live_lead = lead != 0 && lead < g.ent.size() && (g.ent[lead].f70 == kM22Wild || g.ent[lead].f70 == kM22Owned);
  const uint32_t salted = 168u * segment + kM22ProbeSalt;
  if (!((awake || m22_sleeper_takes_claims(context)) && live_lead)) {
    if (s.f146 != 0) {
      m22_write_probe(world, segment, 1, salted);
    } else {
      g.m22_seg_residue.word = static_cast<uint16_t>(s.f58);
      g.m22_seg_residue.a = 2;
    }
    return;
  }
  bool damaged = false;
  if (awake && s.mail0.src != 0) {
    damaged = true;
    const uint16_t q = s.mail0.src;
    const auto from = m22_source_xy(world, context, q);
    Entity& l = thing(g, lead);
    // Damage to a segment sets the lead's speed a quarter of the way from f130 to f128: with 20
    // and 100 it becomes 40.
    l.f126 = static_cast<int16_t>(l.f130 + (static_cast<int16_t>(l.f128 - l.f130) >> 2));
    const Entity& seg = thing(g, segment);
    if (from) {
      // The bearing runs from the source to the segment, so the lead turns away from whoever
      // struck it.
      const uint16_t h = atan2_2048(narrow_i16(seg.x - from->first), narrow_i16(seg.y - from->second));
      l.f30 = h;
      l.f34 = h;
    }
    // The kick reads the lead's f30, so it has to follow the new heading set above.
    l.f44 = static_cast<uint16_t>(m22_turn_kick(l, seg));
    m22_clear_chain_mail(world, lead, 0);
  }
  // The claimant is copied out now because clearing the chain's mail erases it, and the latch
  // below still needs it.
  const uint16_t g1 = thing(g, segment).mail1.src;
  bool claimed = false;
  if (g1 != 0) {
    Entity& l = thing(g, lead);
    // A claim by the present owner starts no ripple but is still cleared.
    if (g1 != l.f144) {
      l.f144 = g1;
      l.f70 = kM22Ripple;
      // The segment's offset goes into the high byte with k = 0, so the ripple starts where the
      // claim landed.
      l.f26 = static_cast<int16_t>(m22_signed_offset(thing(g, segment)) * 256);
      claimed = true;
      m22_claim_sound(world, g1);
    }
    m22_clear_chain_mail(world, lead, 1);
  }
  const Entity& after = thing(g, segment);
  uint32_t kind = damaged ? 1 : 2, value = kM22ProbeMark;
  // A new claim normally replaces the damage record in the latch, with kind 0 for a seat and 1 for
  // an entity.
  if (claimed && !(after.mail1.amt == 0 && (after.flags & kM22ProbeFlag) != 0)) {
    kind = vn2_seat_of_id(world, g1) ? 0 : 1;
    value = g1;
  }
  if (kind == 2)
    m22_write_probe(world, segment, 1, salted);
  else
    m22_write_probe(world, segment, kind, value);
}

// The lead's anti-stacking: every near model 22 of another owner just below lifts it by 64.
void m22_antistack(World& world, uint16_t lead) {
  std::vector<uint16_t> candidates;
  if (fix_on(Fix::M22_ANTISTACK_ROSTER)) {
    if (const auto bucket = mob_chain_entries(world, 22)) candidates.assign(bucket->begin(), bucket->end());
  } else {
    candidates = collect_m22_things(world, 1, world.g.ent.size());
  }
  // The two ways of measuring differ across the middle of the coordinate range: for x of 32700 and
  // 32836 the span form gives 65400, the other -136.
  const bool span = fix_on(Fix::M22_ANTISTACK_SPAN);
  const Entity& l = thing(world.g, lead);
  const int64_t reach = int64_t{l.f71} * 256 * 2;
  // The height is taken once before the loop, so a lift does not change which neighbours count.
  const int32_t z0 = l.z;
  const int32_t band = 2 * int32_t{l.f84} + 32;
  const uint16_t own = l.id24;
  for (const uint16_t id : candidates) {
    if (id >= world.g.ent.size()) continue;
    const Entity& c = world.g.ent[id];
    if (c.id24 == own) continue;
    int64_t dx = 0, dy = 0;
    if (span) {
      dx = int64_t{static_cast<int16_t>(l.x)} - static_cast<int16_t>(c.x);
      dy = int64_t{static_cast<int16_t>(l.y)} - static_cast<int16_t>(c.y);
    } else {
      dx = narrow_i16(l.x - c.x);
      dy = narrow_i16(l.y - c.y);
    }
    if (std::abs(dx) < reach && std::abs(dy) < reach && c.z <= z0 && z0 - c.z < band) {
      // The current height is read afresh, so the lifts add up: two neighbours raise the lead by
      // 128.
      const Entity& now = thing(world.g, lead);
      move_thing(world, lead, now.x, now.y, narrow_i16(int32_t{now.z} + 64));
    }
  }
}

}  // namespace

void move_m22_lead(World& world, uint16_t lead) {
  {
    Entity& e = thing(world.g, lead);
    // Speed gained from a hit wears off by 2 per tick until it is back to f130.
    if (e.f126 > e.f130) e.f126 = static_cast<int16_t>(e.f126 - 2);
  }
  const uint16_t saved_80 = thing(world.g, lead).f80, saved_84 = thing(world.g, lead).f84;
  {
    Entity& e = thing(world.g, lead);
    // While the lead advances, f80 and f82 stand for the whole body, 256 units per element. Both
    // get the saved f80 value afterwards.
    const auto reach = static_cast<uint16_t>(uint32_t{e.f71} * 256u);
    e.f80 = reach;
    e.f82 = reach;
  }
  advance_vn2_mob(world, lead);
  if ((thing(world.g, lead).f63 & 15u) == 0) m22_antistack(world, lead);
  {
    Entity& e = thing(world.g, lead);
    e.f80 = saved_80;
    e.f82 = saved_80;
    e.f84 = saved_84;
  }
  const auto& height = world.g.t.height;
  // This lies at or below any 16-bit height, so the lead's own point is taken as the first highest
  // one.
  int32_t top = -32768;
  uint16_t px = thing(world.g, lead).x, py = thing(world.g, lead).y;
  const M22SegResidue& probe = world.g.m22_seg_residue;
  // In this mode a point left in the latch by the slot just before the lead, x in the low half and
  // y in the high half, serves as the starting point at height 0. A part replaces it only where
  // its ground is above 0.
  if (fix_on(Fix::VN2_M22_STALE_PROBE) && thing(world.g, lead).f70 == kM22Wild && probe.a == 1 &&
      static_cast<uint16_t>(probe.word + 1u) == lead) {
    px = static_cast<uint16_t>(probe.b & 0xFFFFu);
    py = static_cast<uint16_t>(probe.b / 65536u);
    top = 0;
  }
  const auto climb_point = [&](uint16_t part) {
    const Entity& p = thing(world.g, part);
    const int32_t h = terrain_height_at(height, p.x, p.y);
    if (h > top) {
      top = h;
      px = p.x;
      py = p.y;
    }
  };
  climb_point(lead);
  for_each_chain_part(world, lead, climb_point);
  const Entity& e = thing(world.g, lead);
  // The body is kept 384 above the highest ground under any of its parts, not just under the lead.
  // Steep ground at that point raises the lift from 64 to 256.
  if (e.z < top + 384) {
    const int32_t slope = terrain_cell_slope(height, px, py);
    const int32_t lift = slope > vn2_mob_type_row(e.type_row)[kMobSlopeLimit] ? 256 : 64;
    move_thing(world, lead, e.x, e.y, narrow_i16(int32_t{e.z} + lift));
    // Each lift sets a hold of 64 ticks; once that has run down, the lead sinks by 2 per tick.
    thing(world.g, lead).f38 = 64;
  } else if (e.f38 != 0) {
    thing(world.g, lead).f38 = static_cast<uint16_t>(e.f38 - 1u);
  } else {
    move_thing(world, lead, e.x, e.y, narrow_i16(int32_t{e.z} - 2));
  }
}

void pulse_m22_body(World& world, uint16_t lead) {
  Entity& e = thing(world.g, lead);
  // Only bodies larger than 10 pulse. frame88 swings between 0 and 100 in steps that shrink from 6
  // near the bottom to 2 near the top, and bit 0 of f56 tells rising from falling.
  if (e.f71 > 10) {
    const uint8_t c = e.frame88;
    uint8_t b = 6;
    if (c > 95)
      b = 2;
    else if (c > 86)
      b = 3;
    else if (c > 59)
      b = 4;
    else if (c >= 30)
      b = 5;
    if (c >= 1 && c <= 15) request_sound_at_thing(world, 48, lead);
    Entity& l = thing(world.g, lead);
    if ((l.f56 & 1u) != 0) {
      if (c + b <= 100) {
        l.frame88 = static_cast<uint8_t>(c + b);
      } else {
        l.frame88 = 100;
        l.f56 = static_cast<uint16_t>(l.f56 & 0xFEu);
      }
    } else if (b < c) {
      l.frame88 = static_cast<uint8_t>(c - b);
    } else {
      l.frame88 = 0;
      // Bit 0 is clear in this branch, so the flip sets it and the next pulse rises.
      l.f56 = static_cast<uint16_t>(l.f56 ^ 3u);
    }
  }
  Entity& l = thing(world.g, lead);
  l.f46 = static_cast<int16_t>((int32_t{l.f46} + m22_turn_rate(l)) & 2047);
  if ((l.f63 & 3u) == 0) {
    // The turn slows by 5 on every 4th tick but not below 11, so the body keeps turning: 227
    // becomes 222, and 14 becomes 11.
    int32_t m = std::abs(m22_turn_rate(l)) - 5;
    if (m < 12) m = 11;
    l.f44 = static_cast<uint16_t>(m22_turn_rate(l) > 0 ? m : -m);
  }
}

void m22_take_mail(World& world, uint16_t lead, const TickContext& context) {
  Entity& e = thing(world.g, lead);
  const bool awake = e.f58 != 0;
  if (awake && e.mail0.src != 0) {
    const uint16_t q = e.mail0.src;
    // A quarter of the damage is added to the speed, which is then held between f130 and f128: at
    // 40 with a limit of 100, damage of 400 gives 100.
    int32_t speed = static_cast<int16_t>(static_cast<uint16_t>(e.f126) + static_cast<uint16_t>(e.mail0.amt >> 2));
    if (speed <= e.f130) speed = e.f130;
    if (speed >= e.f128) speed = e.f128;
    e.f126 = static_cast<int16_t>(speed);
    e.mail0.src = 0;
    if (const auto from = m22_source_xy(world, context, q)) {
      Entity& l = thing(world.g, lead);
      const uint16_t h = atan2_2048(narrow_i16(l.x - from->first), narrow_i16(l.y - from->second));
      l.f30 = h;
      l.f34 = h;
    }
  }
  // Claims can reach a sleeping lead under the right rules, but its damage mail waits until f58 is
  // nonzero.
  if (awake || m22_sleeper_takes_claims(context)) {
    Entity& l = thing(world.g, lead);
    const uint16_t g = l.mail1.src;
    if (g != 0) {
      if (g != l.f144) {
        l.f144 = g;
        l.f70 = kM22Ripple;
        l.f26 = 0;
        m22_claim_sound(world, g);
      }
      thing(world.g, lead).mail1.src = 0;
    }
  }
  Entity& l = thing(world.g, lead);
  // The death check comes last so that it overrides a ripple started by a claim in the same call.
  if (l.act_life < 0) l.f70 = kM22Dead;
}

std::optional<uint16_t> find_owner_castle(const World& world, uint16_t owner) {
  const auto& pool = world.g.ent;
  uint16_t key = 0;
  if (vn2_seat_of_id(world, owner)) {
    // A seat id is itself the key, while an entity id stands for that entity's id24. Castles are
    // matched by id24, and the lowest visible slot wins.
    key = owner;
  } else if (owner < pool.size()) {
    key = pool[owner].id24;
  } else {
    return std::nullopt;
  }
  for (size_t i = 1; i < pool.size(); ++i) {
    const Entity& c = pool[i];
    if (c.class64 == kClassWizard && c.model65 == 2 && c.id24 == key && (c.flags & kEntHidden) == 0)
      return static_cast<uint16_t>(i);
  }
  return std::nullopt;
}

std::vector<uint16_t> collect_m22_things(const World& world, size_t first, size_t end) {
  std::vector<uint16_t> out;
  const auto& pool = world.g.ent;
  // The caller's end may lie beyond the pool, so it is cut to the pool's size.
  end = std::min(end, pool.size());
  for (size_t i = first; i < end; ++i) {
    const Entity& c = pool[i];
    // State 180 is a segment, so a body is listed once, by its lead; 232 and 234 are left out too.
    if (c.class64 == kClassCreature && c.model65 == 22 && c.f70 != 180 && c.f70 != 232 && c.f70 != 234 &&
        (c.flags & kEntHidden) == 0)
      out.push_back(static_cast<uint16_t>(i));
  }
  return out;
}

void tick_m22_creature(World& world, uint16_t n, const TickContext& context) {
  switch (thing(world.g, n).f70) {
    case kM22Wild:
      move_m22_lead(world, n);
      pulse_m22_body(world, n);
      m22_take_mail(world, n, context);
      return m22_grow(world, n);
    case kM22Ripple:
      // A rippling lead still moves and pulses but takes no mail and does not grow, so a second
      // claim cannot restart the ripple halfway.
      move_m22_lead(world, n);
      pulse_m22_body(world, n);
      return m22_ripple_step(world, n);
    case kM22Owned:
      move_m22_lead(world, n);
      pulse_m22_body(world, n);
      m22_take_mail(world, n, context);
      m22_grow(world, n);
      if ((thing(world.g, n).f63 & 31u) == 0) m22_castle_run(world, n, context);
      return;
    case kM22Delivery: return m22_delivery_step(world, n);
    case kM22SegmentState: return m22_segment_step(world, n, context);
    case kM22Dead: return m22_release_all(world, n);
    default: return;
  }
}

}  // namespace ruv::sim
