// The second game's shot tick: dispatch, arrows, smoke trails, lightning bolts, castle balls and
// the archers' arrow attack.
#include "sim/vn2/mobs_shots.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/result.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/shots.hpp"
#include "sim/vn2/castle.hpp"
#include "sim/vn2/latch.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/aim.hpp"
#include "sim/vn2/shot_flight.hpp"
#include "sim/vn2/shot_impact.hpp"

namespace ruv::sim {

namespace {

// Set on a shot's first active tick, so launch work runs once: the arrow's sound, the bolt's
// aiming, the castle ball's site check.
constexpr uint32_t kShotLaunched = 0x2;
constexpr uint32_t kShotMailBit = 0x8;
// Rows past this many are dropped by append_bolt_segment.
constexpr size_t kBoltSegmentCap = 256;

struct ShotPoint {
  int32_t x = 0, y = 0, z = 0;
};

// The next point of a shot from speed, heading and pitch, in 16-bit wrapping arithmetic.
ShotPoint shot_step_point(const Entity& e, int32_t speed, uint32_t heading, uint32_t pitch) {
  // Angles run 0 to 2047 for a full turn and are masked here, so callers may pass sums such as
  // heading + 1024. Heading 0 moves toward smaller y, 512 toward larger x.
  const size_t h = heading & 2047u, p = pitch & 2047u;
  // The products need 64 bits before the shift by 16. Pitch 0 skips the tables, so a level shot
  // keeps its whole speed with no rounding.
  const int32_t across = p == 0 ? speed : static_cast<int32_t>(int64_t{COS_TABLE[p]} * speed >> 16);
  // The result is subtracted from z, so pitches 1 to 1023 lower the shot and 1025 to 2047 raise
  // it.
  const int32_t up = p == 0 ? 0 : static_cast<int32_t>(int64_t{SIN_TABLE[p]} * speed >> 16);
  return {narrow_u16(e.x + (static_cast<int32_t>(int64_t{SIN_TABLE[h]} * across >> 16))),
          narrow_u16(e.y - (static_cast<int32_t>(int64_t{COS_TABLE[h]} * across >> 16))), narrow_i16(e.z - up)};
}

// A hit counts when the designated victim (f66 class, f67 model; 255 any) matches.
ShotHit filter_victim(const World& world, const Entity& shot, ShotHit hit) {
  // A shot with f66 of 255 accepts whatever the scan found. Otherwise a mismatch is turned into
  // "no hit", and the callers treat the shot as still flying.
  if (shot.f66 == 255 || hit.kind == ShotHit::Kind::None) return hit;
  if (hit.kind == ShotHit::Kind::Seat) {
    if (shot.f66 == 3 && (shot.f67 == 0 || shot.f67 == 255)) return hit;
    return {};
  }
  // A thing that can no longer be found counts as no hit.
  const Entity* victim = find_thing(world.g, hit.index);
  if (victim != nullptr && victim->class64 == shot.f66 && (shot.f67 == 255 || shot.f67 == victim->model65)) return hit;
  return {};
}

// scan_shot_hits with the shot's position put back afterwards.
ShotHit scan_and_restore(World& world, uint16_t shot, const TickContext& context) {
  // Taken by value, because the scan may move the shot and a reference would then show the moved
  // position.
  const Entity before = thing(world.g, shot);
  const ShotHit hit = scan_shot_hits(world, shot, context);
  const Entity& after = thing(world.g, shot);
  if (after.x != before.x || after.y != before.y || after.z != before.z) move_thing(world, shot, before.x, before.y, before.z);
  return filter_victim(world, thing(world.g, shot), hit);
}

// Turns a hit into the 16-bit id the impact code takes. A seat hit carries a seat number, so it
// goes through human_tag; 0 means no target, and also covers a seat number beyond the table.
uint16_t hit_target_id(const World& world, ShotHit hit) {
  if (hit.kind == ShotHit::Kind::Seat) return hit.index < world.g.human_tag.size() ? world.g.human_tag[hit.index] : 0;
  if (hit.kind == ShotHit::Kind::Thing) return hit.index;
  return 0;
}

// The arrow scans for hits where it stands and then either takes one step and returns, or falls
// through to the end: it delivers its mail and is hidden. Falling through happens on a hit, on
// meeting the ground or when its life is used up.
void tick_arrow(World& world, uint16_t arrow, const TickContext& context) {
  if ((thing(world.g, arrow).flags & kShotLaunched) == 0) {
    // The draw comes from the world's random sequence and is made once per arrow, picking sound 33
    // or 34.
    const uint32_t r = step_world_rand(world.g);
    request_sound_at_thing(world, static_cast<uint8_t>(33 + (r & 1u)), arrow);
    thing(world.g, arrow).flags |= kShotLaunched;
  }
  const Entity& e = thing(world.g, arrow);
  const ShotPoint next = e.f126 == 0 ? ShotPoint{e.x, e.y, e.z} : shot_step_point(e, e.f126, e.f30, e.f32);
  const ShotHit hit = scan_and_restore(world, arrow, context);
  Entity& a = thing(world.g, arrow);
  if (next.z >= terrain_height_at(world.g.t.height, narrow_u16(next.x), narrow_u16(next.y))) {
    // The value before the decrement decides, so a life of 3 allows three steps and the fourth
    // tick ends the arrow. The unsigned subtraction keeps the lowest int32 value from overflowing.
    // An arrow whose next point is below ground skips this and ends at its present position.
    const int32_t before = a.act_life;
    a.act_life = static_cast<int32_t>(static_cast<uint32_t>(a.act_life) - 1u);
    if (before != 0 && hit.kind == ShotHit::Kind::None) {
      move_thing(world, arrow, narrow_u16(next.x), narrow_u16(next.y), narrow_i16(next.z));
      return;
    }
  }
  if (hit.kind != ShotHit::Kind::None) {
    // A deflected arrow leaves here without delivering mail or being hidden, so it is ticked
    // again.
    if (check_shot_deflect(world, arrow, hit, context, 45, 22)) return;
    if (hit.kind == ShotHit::Kind::Seat) {
      // The arrow is put on its victim before the mail goes out, so that delivery starts from the
      // victim's position.
      const SeatPoint p = seat_position(world, context, static_cast<uint8_t>(hit.index));
      move_thing(world, arrow, p.x, p.y, narrow_i16(p.z + 100));
    } else {
      const Entity& v = thing(world.g, hit.index);
      move_thing(world, arrow, v.x, v.y, narrow_i16(v.z + (v.model65 == 2 ? 0 : v.f78)));
    }
  }
  // f44 is the amount handed on; archer_arrow_attack sets it to 250.
  deliver_area_mail(world, arrow, 0, thing(world.g, arrow).f44, &context, false, false);
  thing(world.g, arrow).flags |= kEntHidden;
}

void tick_smoke_trail(World& world, uint16_t shot, const TickContext& context) {
  step_vn2_projectile(world, shot, context);
  // Both draws are made before the puff is requested, so the shot's random sequence advances by
  // the same two steps even when no puff can be made.
  const uint32_t r1 = step_thing_rand(world.g, shot);
  const uint32_t r2 = step_thing_rand(world.g, shot);
  const Entity& s = thing(world.g, shot);
  const uint16_t owner = s.id24, heading = s.f30;
  // The remainder is 0 to 128, so each offset lies between -160 and -32. The sum wraps at 16 bits:
  // x = 10 with remainder 0 gives 65386.
  const std::optional<uint16_t> puff = spawn_vn2_effect_kind0(world, narrow_u16(s.x + r1 % 129u - 160u),
                                                              narrow_u16(s.y + r2 % 129u - 160u), s.z);
  if (!puff) return;
  Entity& p = thing(world.g, *puff);
  p.flags |= 0x80u | 0x10000u;
  p.id24 = owner;
  p.act_life = 4;
  p.frame88 = 3;
  p.f30 = heading;
}

// ---- Lightning ----

uint64_t get_u64(const std::array<uint8_t, 18>& bytes, size_t at) {
  // Reads eight bytes, lowest first: 0x34, 0x12 and six zeros give 0x1234. The offset may be at
  // most 10 in this 18-byte buffer.
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= uint64_t{bytes[at + i]} << (8 * i);
  return v;
}

// Stores the bolt as one straight line for bolt_fx: start point, end point and owner id, as seven
// 16-bit words with the low byte first.
void append_bolt_segment(World& world, const Entity& start, const Entity& head) {
  auto& segments = world.g.bolt_fx;
  if (segments.size() >= kBoltSegmentCap) return;
  const std::array<uint16_t, 7> words = {start.x, start.y, static_cast<uint16_t>(start.z), head.x, head.y,
                                         static_cast<uint16_t>(head.z), head.id24};
  std::array<uint8_t, 14> row{};
  for (size_t i = 0; i < words.size(); ++i) {
    row[2 * i] = static_cast<uint8_t>(words[i]);
    row[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  segments.push_back(row);
}

// The side counter's move after a node: toward the band [-u, u], or a random step inside it.
int32_t move_side_counter(World& world, uint16_t head, int32_t t, int32_t u) {
  // Outside the band the counter steps back by one without a random draw. Inside it, remainders 79
  // to 156 step up and 0 to 78 step down, so from an edge it can overshoot by one and is pulled
  // back on the next node.
  if (t > u) return t - 1;
  if (t < -u) return t + 1;
  return step_thing_rand(world.g, head) % 157u >= 79 ? t + 1 : t - 1;
}

// False when the pool had no slot for the node.
bool make_bolt_node(World& world, uint16_t head, int32_t x, int32_t y, int32_t z) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return false;
  const uint16_t n = *slot;
  // tick_lightning_node hides a node whose life is already negative, so -1 lasts until its first
  // tick and 0 until its second. If slots are ticked in ascending order, a node above the head
  // still gets a tick in the round that made it, and the extra count makes up for that.
  const int32_t life = n < head ? -1 : 0;
  Entity& e = thing(world.g, n);
  e.class64 = kClassShot;
  e.model65 = 9;
  // Model 9 with f70 of 14 and the kEntVn2Shot flag is what leads tick_vn2_projectile_mobs to
  // tick_lightning_node; without any of the three the node would be flown as another kind of shot.
  e.f70 = 14;
  e.max_life = static_cast<uint32_t>(life);
  e.act_life = life;
  e.flags |= kEntVn2Shot;
  if (!fix_on(Fix::LIGHTNING_NODE_COLLIDE)) e.flags &= ~kShotMailBit;
  place_thing(world, n, narrow_u16(x), narrow_u16(y), narrow_i16(z));
  Entity& m = thing(world.g, n);
  m.type86 = 216;
  m.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) m.frames89 = 1;
  // Half the size of sprite 216 gives the extents; the fixed numbers below serve when the size
  // table is too short to hold it.
  const auto& sizes = world.g.assets.vn2_sprite_sizes;
  if (sizes.size() > 216) {
    m.f78 = static_cast<uint16_t>(sizes[216].second / 2);
    m.f80 = static_cast<uint16_t>(sizes[216].first / 2);
    m.f82 = m.f80;
    m.f84 = m.f78;
  } else {
    m.f78 = 25;
    m.f80 = 0;
    m.f82 = 0;
    m.f84 = 25;
  }
  m.id24 = thing(world.g, head).id24;
  return true;
}

// Flies the whole bolt within one tick, then lays a jagged chain of nodes from the start point
// along the starting direction, and last resolves an impact that was put off during the flight.
// The order matters: the node count comes from the number of flight steps, and the impact needs
// the last node's position.
void tick_lightning_head(World& world, uint16_t head, const TickContext& context) {
  {
    Entity& e = thing(world.g, head);
    e.f126 = e.f128;
    // Aiming happens once, and only when f146 is 0. On success heading and pitch jump straight to
    // f34 and f36; otherwise those two are set to the present direction, leaving nothing to turn
    // toward.
    if ((e.flags & kShotLaunched) == 0 && e.f146 == 0) {
      e.flags |= kShotLaunched;
      const bool aimed = aim_vn2_projectile(world, head, context);
      Entity& a = thing(world.g, head);
      if (aimed) {
        a.f30 = a.f34;
        a.f32 = a.f36;
      } else {
        a.f34 = a.f30;
        a.f36 = a.f32;
      }
    }
  }
  // A copy, since the flight below moves the head while the segment and the nodes still need the
  // starting position, direction and f146.
  const Entity start = thing(world.g, head);
  thing(world.g, head).f146 = 0;
  // Raised just for the flight loop. The deferred bytes are read after the nodes are laid.
  world.g.vn2_beam_defer.beam = 1;
  int32_t calls = 0;
  // At most 64 flight steps, fewer if the head becomes hidden.
  while (calls < 64 && (thing(world.g, head).flags & kEntHidden) == 0) {
    step_vn2_projectile(world, head, context);
    ++calls;
  }
  world.g.vn2_beam_defer.beam = 0;
  thing(world.g, head).f146 = start.f146;
  // Eight node intervals for each flight step: 64 steps give q = 512 and 513 nodes, as both ends
  // are counted. With no step at all one node is still tried.
  const int32_t q = 8 * calls;
  append_bolt_segment(world, start, thing(world.g, head));

  // One node interval is an eighth of the speed, with 384 as the lowest speed counted: 384 gives
  // length 48 and jitter 12.
  const int32_t length = std::max<int32_t>(start.f126, 384) >> 3;
  const int32_t jitter = length >> 2;
  // With the position zeroed, shot_step_point returns a bare offset. Its x and y come back wrapped
  // to unsigned, so narrow_i16 below restores the sign: 65488 becomes -48.
  Entity origin = start;
  origin.x = 0;
  origin.y = 0;
  origin.z = 0;
  const ShotPoint step = shot_step_point(origin, length, start.f30, start.f32);
  const int32_t dx = narrow_i16(step.x), dy = narrow_i16(step.y), dz = step.z;
  // A quarter turn from the heading, so the jitter pushes nodes sideways.
  const size_t side = (uint32_t{start.f30} + 512u) & 2047u;
  int32_t t = 0, v = 0;
  int32_t x = start.x, y = start.y, z = start.z;
  // Once the pool is full it stays full for the rest of the bolt: only the side counters move.
  bool pool_full = false;
  for (int32_t h = 0; h <= q; ++h) {
    // The same amount shifts the node sideways and in height: jitter 12 with t = 3 moves it by 36
    // in both.
    const int32_t spread = jitter * t;
    x = start.x + h * dx + (static_cast<int32_t>(int64_t{spread} * SIN_TABLE[side] >> 16));
    y = start.y + h * dy - (static_cast<int32_t>(int64_t{spread} * COS_TABLE[side] >> 16));
    z = start.z + h * dz + spread;
    if (pool_full)
      count_repeated_alloc_failure(world.g);
    else
      pool_full = !make_bolt_node(world, head, x, y, z);
    // The band shrinks to 0 toward the end, drawing the chain back to the straight line. With q =
    // 64 it is 8 at the start, 7 at h = 50 and 0 from h = 63.
    const int32_t u = std::clamp((q - h) / 2, 0, 8);
    // Both counters draw from the head's random sequence, so dropping or swapping either call
    // changes the later values of t and the shape of the bolt.
    t = move_side_counter(world, head, t, u);
    v = move_side_counter(world, head, v, u);
  }

  std::array<uint8_t, 18>& deferred = world.g.vn2_beam_defer.deferred;
  // The first eight bytes are 0 when no impact is waiting; the next eight hold the shot's slot.
  // The buffer is cleared before the impact is resolved, so the same entry is not handled twice.
  if (get_u64(deferred, 0) == 0) return;
  const uint64_t shot = get_u64(deferred, 8);
  deferred = {};
  if (shot == 0 || shot >= world.g.ent.size()) return;
  const auto e = static_cast<uint16_t>(shot);
  const ShotHit hit = scan_and_restore(world, e, context);
  // One node interval past the last node, still in the bolt's direction.
  const Position beyond{narrow_i16(x + dx), narrow_i16(y + dy), narrow_i16(z + dz)};
  resolve_vn2_shot_impact(world, e, hit_target_id(world, hit), context, beyond);
}

void tick_lightning_node(World& world, uint16_t node) {
  Entity& e = thing(world.g, node);
  const int32_t before = e.act_life;
  e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - 1u);
  if (before < 0) e.flags |= kEntHidden;
  if (fix_on(Fix::VN2_M27_V34_NODE_TRANSPARENT)) update_pad_residue_latch(world, node);
}

// ---- Castle ball ----

// Whether the owner of a castle ball already has a castle.
bool castle_ball_owner_has_castle(const World& world, uint16_t owner, const TickContext& context) {
  // Two ways to answer. This one maps the owner to one of eight wizard numbers, through its seat
  // or rival_ents, and looks in castle_reg; an owner that is neither counts as having no castle.
  // The other searches the entities themselves.
  if (context.rule_options[12] == 0 || (context.strict_retail & 1u) != 0) {
    std::optional<uint8_t> wizard;
    if (const auto seat = vn2_seat_of_id(world, owner)) {
      RUV_ASSERT(*seat < world.g.human_seat.size() && world.g.human_seat[*seat] < 8);
      wizard = world.g.human_seat[*seat];
    } else {
      for (uint8_t k = 0; k < 8 && !wizard; ++k)
        if (world.g.rival_ents[k] == owner) wizard = k;
    }
    return wizard && world.g.castle_reg[*wizard] != 0;
  }
  const bool seat_owner = vn2_seat_of_id(world, owner).has_value();
  // Castles are matched by id24. A seat's id is used as it is, while an entity owner is replaced
  // by its own id24, or kept if it can't be found.
  uint16_t tag = owner;
  if (!seat_owner) {
    const Entity* o = find_thing(world.g, owner);
    tag = o != nullptr ? o->id24 : owner;
  }
  for (size_t i = 1; i < world.g.ent.size(); ++i) {
    const Entity& c = world.g.ent[i];
    // A hidden castle or one with negative life does not count, so its owner may build again.
    if (c.class64 == kClassWizard && c.model65 == 2 && (c.flags & kEntHidden) == 0 && c.act_life >= 0 && c.id24 == tag)
      return true;
  }
  return false;
}

void land_castle_ball(World& world, uint16_t ball, int32_t x, int32_t y, int32_t z, const TickContext& context) {
  move_thing(world, ball, narrow_u16(x), narrow_u16(y), narrow_i16(z));
  const Entity& b = thing(world.g, ball);
  const uint16_t owner = b.id24;
  const uint8_t what = b.f68, kind = b.f69;
  // Tested on f68 alone, ahead of f69: with a castle already standing, the ball vanishes and
  // nothing is built.
  if (what == 3 && castle_ball_owner_has_castle(world, owner, context)) {
    thing(world.g, ball).flags |= kEntHidden;
    return;
  }
  // f68 and f69 together choose what is built. Another pair returns with the ball moved but not
  // hidden.
  std::optional<uint16_t> built;
  if (what == 3 && kind == 2)
    built = spawn_castle(world, narrow_u16(x), narrow_u16(y));
  else if (what == 10 && kind == 43)
    built = spawn_effect_of_kind(world, 43, narrow_u16(x), narrow_u16(y), narrow_u16(z));
  else
    return;
  if (built) {
    thing(world.g, *built).id24 = owner;
    thing(world.g, ball).flags |= kEntHidden;
  } else {
    // The ball is not hidden here, so it remains after a failed spawn. The middle value is 1 for
    // this failure and 0 for a site refused at launch.
    world.g.vn2_castle_lock_mail.push_back({owner, 1, 0});
  }
}

// Steers toward a followed thing or a fixed destination, computes the next point, and tests it in
// turn against the followed thing, the ground, the ceiling, the remaining life and the building
// site. The first test that fails lands the ball; otherwise it moves on.
void fly_vn2_castle_ball(World& world, uint16_t ball, const TickContext& context) {
  Entity& b = thing(world.g, ball);
  std::optional<uint16_t> homing;
  ShotPoint dest{b.dest_x, b.dest_y, b.site_z};
  // f146 is followed only when it names an entity slot and not a seat. Without one, the first tick
  // is spent on the site check and the ball doesn't move.
  if (b.f146 != 0 && b.f146 < world.g.ent.size() && !vn2_seat_of_id(world, b.f146)) {
    const Entity& t = world.g.ent[b.f146];
    homing = b.f146;
    dest = {t.x, t.y, t.z + (t.model65 == 2 ? 0 : t.f78)};
  } else if ((b.flags & kShotLaunched) == 0) {
    b.flags |= kShotLaunched;
    if (!castle_site_clear(world, b.x, b.y)) {
      b.flags |= kEntHidden;
      world.g.vn2_castle_lock_mail.push_back({b.id24, 0, 0});
    }
    return;
  }
  const MobTypeRow& row = vn2_mob_type_row(b.type_row);
  // Narrowing the difference gives the short way round the wrapping map: from x 65500 to 20 is 56,
  // not -65480.
  const int32_t dx = narrow_i16(dest.x - b.x), dy = narrow_i16(dest.y - b.y);
  // Each square can reach 1073741824, so two of them overflow int32 but fit uint32; the casts must
  // come before the addition.
  const auto flat = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy)));
  b.f34 = atan2_2048(narrow_i16(dx), narrow_i16(dy));
  // The height difference is ball minus target, matching shot_step_point, where a positive sine
  // lowers the shot: a ball above its target pitches down.
  b.f36 = atan2_2048(narrow_i16(b.z - dest.z), narrow_i16(-flat));
  if (b.f30 != b.f34) b.f30 = static_cast<uint16_t>((b.f30 + turn_toward_angle(b.f30, b.f34, row[kMobTurnRate])) & 2047);
  if (b.f32 != b.f36) b.f32 = static_cast<uint16_t>((b.f32 + turn_toward_angle(b.f32, b.f36, row[kMobPitchRate])) & 2047);
  // The first branch moves in whole steps of 2, so 99 against a wanted 100 becomes 101. The second
  // limits the step to the difference and lands on 100.
  if (fix_on(Fix::VN2_CASTLE_BALL_SPEED_STEP)) {
    if (b.f126 < b.f128) b.f126 = narrow_i16(b.f126 + 2);
    else if (b.f126 > b.f128) b.f126 = narrow_i16(b.f126 - 2);
  } else {
    b.f126 = narrow_i16(b.f126 + std::clamp<int32_t>(narrow_i16(b.f128 - b.f126), -2, 2));
  }
  const ShotPoint next = shot_step_point(b, b.f126, b.f30, b.f32);
  // With the step committed here, a ball whose life runs out below lands at the next point;
  // without it, at the point where it started the tick.
  const bool commit = fix_on(Fix::VN2_CASTLE_BALL_STEP_COMMIT);
  if (commit) move_thing(world, ball, narrow_u16(next.x), narrow_u16(next.y), narrow_i16(next.z));
  if (homing) {
    // The overlap test reads the ball's stored position, so the ball is moved to the next point
    // for the test and then put back.
    const Entity saved = thing(world.g, ball);
    move_thing(world, ball, narrow_u16(next.x), narrow_u16(next.y), narrow_i16(next.z));
    const bool overlap = things_boxes_overlap(world, ball, *homing);
    move_thing(world, ball, saved.x, saved.y, saved.z);
    if (overlap) {
      const Entity& t = thing(world.g, *homing);
      return land_castle_ball(world, ball, t.x, t.y, t.z, context);
    }
  }
  const int32_t ground = terrain_height_at(world.g.t.height, narrow_u16(next.x), narrow_u16(next.y));
  if (next.z < ground) return land_castle_ball(world, ball, next.x, next.y, ground, context);
  // The ceiling plane's own height (not the flight code's ceiling, 384 lower).
  if (!world.g.t.ceiling.empty()) {
    const int32_t top = terrain_height_at(world.g.t.ceiling, narrow_u16(next.x), narrow_u16(next.y)) -
                        thing(world.g, ball).f84;
    if (next.z > top) return land_castle_ball(world, ball, next.x, next.y, top, context);
  }
  Entity& m = thing(world.g, ball);
  // Reached only if nothing above landed the ball. A life of 0 becomes -1 and lands it this tick.
  m.act_life = static_cast<int32_t>(static_cast<uint32_t>(m.act_life) - 1u);
  if (m.act_life < 0) return land_castle_ball(world, ball, m.x, m.y, m.z, context);
  if (homing) {
    move_thing(world, ball, narrow_u16(next.x), narrow_u16(next.y), narrow_i16(next.z));
    return;
  }
  // A ball that isn't following anything flies on while the site under its next point is clear.
  // The first point that isn't clear makes it land one step back.
  if (castle_site_clear(world, narrow_u16(next.x), narrow_u16(next.y))) {
    move_thing(world, ball, narrow_u16(next.x), narrow_u16(next.y), narrow_i16(next.z));
    return;
  }
  // One step back along heading + 1024 at the ball's pitch: its horizontal part only, z staying
  // the next z.
  Entity at = m;
  at.x = narrow_u16(next.x);
  at.y = narrow_u16(next.y);
  const ShotPoint back = shot_step_point(at, m.f126, uint32_t{m.f30} + 1024u, m.f32);
  land_castle_ball(world, ball, back.x, back.y, next.z, context);
}

}  // namespace

void tick_vn2_projectile_mobs(World& world, uint16_t shot, const TickContext& context) {
  const Entity& e = thing(world.g, shot);
  // Shots without the flag belong to the arrow tick or to the first game's tick, except that f70
  // of 254 does nothing at all.
  if ((e.flags & kEntVn2Shot) == 0) {
    if (e.f70 == 13 && e.model65 == 13) return tick_arrow(world, shot, context);
    if (e.f70 == 254) return;
    world.g.verb_fallbacks |= 0x04;  // the targeting verb served by the first game's shot tick
    tick_vn1_shot(world, shot, context);
    return;
  }
  // Model and f70 must both match. A listed model with another f70 breaks out and takes the plain
  // flight step at the end.
  switch (e.model65) {
    case 3:
      if (e.f70 == 3) return tick_smoke_trail(world, shot, context);
      break;
    case 9:
      if (e.f70 == 9) return tick_lightning_head(world, shot, context);
      if (e.f70 == 14) return tick_lightning_node(world, shot);
      break;
    case 10:
      if (e.f70 == 10) return fly_vn2_castle_ball(world, shot, context);
      break;
    default:
      break;
  }
  step_vn2_projectile(world, shot, context);
}

// Finds the target's position first, so a dead, hidden or free target costs no arrow slot. Then it
// spawns the arrow, points it straight at that position and marks which kind of victim it may hit.
bool archer_arrow_attack(World& world, uint16_t archer, uint16_t target, const TickContext& context) {
  std::optional<Position> point;
  const std::optional<uint8_t> seat = vn2_seat_of_id(world, target);
  if (seat) {
    if (seat_thing_dead(world, context, *seat)) return false;
    const SeatPoint p = seat_position(world, context, *seat);
    point = Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
  } else if (target < world.g.ent.size()) {
    const Entity& t = world.g.ent[target];
    if (t.class64 != kClassFree && t.act_life >= 0 && (t.flags & kEntHidden) == 0)
      point = Position{static_cast<int16_t>(t.x), static_cast<int16_t>(t.y), t.z};
  }
  if (!point) return false;
  const Entity& a = thing(world.g, archer);
  const std::optional<uint16_t> arrow = spawn_vn2_arrow(world, a.x, a.y, a.z);
  if (!arrow) return false;
  const Entity& src = thing(world.g, archer);
  Entity& s = thing(world.g, *arrow);
  s.id24 = src.id24;
  const int32_t dx = narrow_i16(point->x - static_cast<int16_t>(src.x)), dy = narrow_i16(point->y - static_cast<int16_t>(src.y));
  s.f30 = atan2_2048(narrow_i16(dx), narrow_i16(dy));
  const auto flat = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy)));
  s.f32 = atan2_2048(narrow_i16(src.z - point->z), narrow_i16(-flat));
  // The arrow is raised by half the archer's f84 after the pitch was worked out from the archer's
  // own z, so it flies parallel to the aimed line and above it.
  move_thing(world, *arrow, s.x, s.y, narrow_i16(s.z + src.f84 / 2));
  Entity& m = thing(world.g, *arrow);
  m.f146 = src.f146;
  m.f44 = 250;
  if (seat) {
    // filter_victim reads these two: the arrow passes through everything but a seat here, or
    // things of the target's class and model below. Another thing of the same kind can still be
    // hit.
    m.f66 = 3;
    m.f67 = 0;
    set_seat_alert_timer(world, target);
  } else {
    const Entity& t = thing(world.g, target);
    m.f66 = t.class64;
    m.f67 = t.model65;
  }
  return true;
}

}  // namespace ruv::sim
