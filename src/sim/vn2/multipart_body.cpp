// The model 27 body: its state machine (struck down, wandering, chasing, dying, dead), the walker
// with its heading search, and the slope test.
#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/latch.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/multipart.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/scatter.hpp"

namespace ruv::sim {

namespace {

// With M27_MOVE_FLAGS on, the walker strips these bits before it moves the body. If bit 28 is set,
// only bit 28 goes, so bits 0 and 31 last until a later walk that finds bit 28 clear.
constexpr uint32_t kBodyMoveBit0 = 0x1;
constexpr uint32_t kBodyMoveBit28 = 1u << 28;
constexpr uint32_t kBodyMoveBit31 = 1u << 31;

// The shorter arc between two headings, 0 to 1024, with 2048 units to a full turn. For a = 10 and
// b = 2040 the masked difference is 18 and the result is min(18, 2030) = 18, so the wrap at 0 does
// no harm.
uint32_t body_folded_angle(uint32_t a, uint32_t b) {
  const uint32_t d = (a - b) & 2047u;
  return std::min(d, 2048u - d);
}

// The point `length` along the heading from (x, y).
std::pair<uint16_t, uint16_t> body_step_point(uint16_t x, uint16_t y, int32_t length, uint32_t heading) {
  const size_t h = heading & 2047u;
  // Sine adds to x and cosine is taken from y, so heading 0 points toward smaller y. The table
  // entries are scaled by 65536, hence the shift by 16.
  return {narrow_u16(x + (static_cast<int32_t>(int64_t{length} * SIN_TABLE[h]) >> 16)),
          narrow_u16(y - (static_cast<int32_t>(int64_t{length} * COS_TABLE[h]) >> 16))};
}

// The height comes from the terrain at the tested point, not from the body, because the walker
// grounds the body wherever it stops. Footprint, pitch limits and a diagonal slope above 31 each
// suffice to block.
bool body_point_blocked(const World& world, uint16_t body, uint16_t x, uint16_t y) {
  const int32_t h = terrain_height_at(world.g.t.height, x, y);
  const uint64_t point = pack_position({static_cast<int16_t>(x), static_cast<int16_t>(y), narrow_i16(h)});
  return probe_vn2_mob_footprint(world, body, x, y) || m27_slope_blocked(world, body, point) ||
         terrain_diagonal_slope(world.g.t.height, x, y) > 31;
}

void ground_body(World& world, uint16_t body) {
  const Entity& b = thing(world.g, body);
  move_thing(world, body, b.x, b.y, narrow_i16(terrain_height_at(world.g.t.height, b.x, b.y)));
}

void show_body_sprite(World& world, uint16_t body, uint16_t sprite) {
  Entity& b = thing(world.g, body);
  // The frame restarts only when the sprite changes, so callers may show the same sprite on
  // successive ticks without freezing the animation on frame 0.
  if (b.type86 != sprite) b.frame88 = 0;
  b.type86 = sprite;
  if (fix_on(Fix::VN2_FRAMES89)) b.frames89 = vn2_sprite_frames(sprite);
}

// The latch carries one word into the heads' step. A pending latch is dropped, in both its current
// and its saved form, when a live thing lies between its slot and this body. That test must come
// before the restore below, which would otherwise arm the latch again from the saved copy. A
// wandering body (217) keeps the current values instead of the saved ones.
void body_latch_bookkeeping(World& world, uint16_t body) {
  M27V34Slot& latch = world.g.m27_v34_slot;
  if (latch.pending == 1 && any_live_thing_between(world, latch.slot, body)) {
    latch.armed = 0;
    latch.saved_armed = 0;
  }
  latch.pending = 0;
  if (thing(world.g, body).f70 != 217) {
    latch.armed = latch.saved_armed;
    latch.value = latch.saved_value;
  }
  latch.mark = 0;
}

// The constants reduce to this: the high half is 0x10000 when the low 16 bits of 168 * body +
// 3526174 are 65460 or more, and 0 otherwise. The target's y fills the low half and the body's y
// is subtracted with 32-bit wrap. Body 1 gives low bits 52934, so a target y of 500 and a body y
// of 300 yield 200.
uint32_t body_aim_residue(uint16_t body, uint16_t body_y, uint16_t target_y) {
  const uint32_t i = 168u * body;
  return ((((i - ((i + 3526174u) & 0xFFFF0000u)) + 3526250u) & 0xFFFF0000u) | target_y) - body_y;
}

// Mail slot 0 of a wandering or chasing body: to 220 when no head lives, else the chase of the
// sender. True when the body died.
bool body_mail(World& world, uint16_t body) {
  Entity& b = thing(world.g, body);
  // tick_multipart_creature posts the mail of a struck head here after the body's own state has
  // run, so the body answers it on a later tick. Clearing the source makes one blow count once.
  const uint16_t source = b.mail0.src;
  if (source == 0) return false;
  b.f40 = source;
  b.mail0.src = 0;
  // f50 counts the living heads: the head states lower it on death and raise it on regrowth. The
  // body's death hangs on this count, since its own life is refilled to 1000000 below.
  if (b.f50 == 0) {
    b.f70 = 220;
    b.f38 = source;
    return true;
  }
  b.f70 = 218;
  b.act_life = 1000000;
  b.f146 = b.f40;
  return false;
}

void struck_down_step(World& world, uint16_t body) {
  Entity& b = thing(world.g, body);
  // f26 counts the ticks of this state and k is its value before the increase. The walker enters
  // 216 with f26 at 0; a nonzero start would skip the opening step.
  const int16_t k = b.f26;
  b.f26 = static_cast<int16_t>(k + 1);
  if (k == 0) {
    show_body_sprite(world, body, 337);
    Entity& m = thing(world.g, body);
    m.act_life = 1000000;
    m.f146 = 0;
  } else if (k == 9) {
    // The body is put elsewhere, starting 2048 to 3840 units away on each axis in steps of 256; a
    // draw with low bits 3 gives 2048 + 768 = 2816. From there the point advances 768 at a time
    // along f30 while it is blocked. After 128 advances it is taken without another test, which
    // bounds the loop.
    const uint32_t r1 = step_thing_rand(world.g, body);
    const uint32_t r2 = step_thing_rand(world.g, body);
    const Entity& m = thing(world.g, body);
    auto x = narrow_u16(m.x + 2048 + (r1 & 7u) * 256u);
    auto y = narrow_u16(m.y + 2048 + (r2 & 7u) * 256u);
    for (int i = 0; i < 128 && body_point_blocked(world, body, x, y); ++i)
      std::tie(x, y) = body_step_point(x, y, 768, m.f30);
    move_thing(world, body, x, y, narrow_i16(terrain_height_at(world.g.t.height, x, y)));
    request_sound_at_thing(world, 22, body);
  } else if (k == 18) {
    // Setting f71 to 1 makes chase_step begin with a standing walk, as it passes f71 == 0 as the
    // walk argument.
    thing(world.g, body).f70 = 218;
    show_body_sprite(world, body, 337);
    Entity& m = thing(world.g, body);
    m.f146 = 0;
    m.f71 = 1;
  }
  ground_body(world, body);
  // The heads' step runs right after this one, and an unarmed latch makes it start from the carry
  // word.
  if (fix_on(Fix::M27_V34_BUILDING_RESIDUE)) world.g.m27_v34_slot.armed = 0;
}

void wander_step(World& world, uint16_t body) {
  // A body that has just gone to 220 skips its walk. One that has just taken up a chase is already
  // in 218 but still finishes this tick as a wanderer.
  if (body_mail(world, body)) return;
  const M27Walk walk = tick_multipart_flags(world, body, true);
  Entity& b = thing(world.g, body);
  // Outcomes 1 and 2 are the unblocked ones. A turned body keeps the heading its search picked,
  // and a body that gave up is already in state 216. The new heading lies within 227 units either
  // side of the old target heading, because r % 455 - 227 runs from -227 to 227.
  if (static_cast<uint8_t>(walk) <= 2 && (b.f63 & 63u) == 0) {
    const uint32_t r = step_thing_rand(world.g, body);
    Entity& m = thing(world.g, body);
    m.f34 = static_cast<uint16_t>((m.f34 + r % 455u - 227u) & 2047u);
  }
}

void chase_step(World& world, uint16_t body, const TickContext& context) {
  if (body_mail(world, body)) return;
  // While f71 is 1 the body stands in place, yet the walker still turns it toward f34 and tests
  // the ground under it.
  const M27Walk walk = tick_multipart_flags(world, body, thing(world.g, body).f71 == 0);
  // The walker has already set state 216. Going on could let lose_target overwrite it with 217.
  if (walk == M27Walk::gave_up) return;
  M27V34Slot& latch = world.g.m27_v34_slot;
  const Entity& b = thing(world.g, body);
  std::optional<Position> target;
  // An id that belongs to a seat is resolved through the seat's position for this tick. Other ids
  // must name a pool entity in use, with life of 0 or more and not hidden.
  if (const auto seat = vn2_seat_of_id(world, b.f146)) {
    if (!seat_thing_dead(world, context, *seat)) {
      const SeatPoint p = seat_position(world, context, *seat);
      target = Position{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), p.z};
    }
  } else if (b.f146 < world.g.ent.size()) {
    const Entity& t = world.g.ent[b.f146];
    if (t.class64 != kClassFree && t.act_life >= 0 && (t.flags & kEntHidden) == 0)
      target = Position{static_cast<int16_t>(t.x), static_cast<int16_t>(t.y), t.z};
  }
  // Returns the body to wandering. The flag by_distance also guards the read of target, which
  // holds no value when the loss has another cause.
  const auto lose_target = [&](bool by_distance) {
    Entity& m = thing(world.g, body);
    m.f70 = 217;
    show_body_sprite(world, body, 315);
    m.f146 = 0;
    m.f71 = 0;
    if (by_distance && fix_on(Fix::M27_V34_AIM_RESIDUE)) {
      latch.armed = 1;
      latch.value = body_aim_residue(body, m.y, static_cast<uint16_t>(target->y));
      latch.mark = 0;
    } else {
      latch.armed = 0;
    }
  };
  if (!target) return lose_target(false);
  bool renewed = false;
  // The heading follows the target on one tick in four of f63, and only for a walking body that
  // was not blocked. Otherwise the detour chosen by the heading search would be overwritten at
  // once.
  if (walk != M27Walk::turned && (b.f63 & 3u) == 0 && b.f71 == 0) {
    Entity& m = thing(world.g, body);
    m.f34 = atan2_2048(narrow_i16(target->x - m.x), narrow_i16(target->y - m.y));
    renewed = true;
  }
  // The stand-or-walk decision and the range test run only when the low five bits of f63 are 0. On
  // other ticks the latch is touched only if the heading was renewed.
  if ((thing(world.g, body).f63 & 31u) != 0) {
    if (renewed) latch.armed = 0;
    return;
  }
  Entity& m = thing(world.g, body);
  const MobTypeRow& row = vn2_mob_type_row(m.type_row);
  const uint16_t a = atan2_2048(narrow_i16(target->x - m.x), narrow_i16(target->y - m.y));
  // A target outside the scan cone makes the body walk and turn. One inside it makes the body
  // stand while the heads work.
  if (static_cast<int32_t>(body_folded_angle(m.f30, a)) > row[kMobScanCone]) {
    m.f71 = 0;
    show_body_sprite(world, body, 315);
  } else {
    m.f71 = 1;
    show_body_sprite(world, body, 337);
  }
  const Entity& after = thing(world.g, body);
  const uint32_t d = isqrt_distance_3d(pack_position({static_cast<int16_t>(after.x), static_cast<int16_t>(after.y), after.z}),
                                       pack_position(*target));
  // The range is strict: a distance equal to the scan radius already loses the target, and
  // lose_target then replaces the sprite just chosen.
  if (static_cast<int64_t>(d) >= row[kMobScanRadius]) return lose_target(true);
  if (fix_on(Fix::M27_V34_AIM_RESIDUE)) {
    latch.armed = 1;
    latch.value = body_aim_residue(body, after.y, static_cast<uint16_t>(target->y));
    latch.mark = 0;
  } else {
    latch.armed = 0;
  }
}

}  // namespace

void tick_m27_body(World& world, uint16_t body, const TickContext& context) {
  body_latch_bookkeeping(world, body);
  // State 219 becomes wandering in the same tick. The first bookkeeping pass has restored the
  // latch, and the second finds pending at 0 and state 217, so it leaves armed and value alone.
  if (thing(world.g, body).f70 == 219) {
    thing(world.g, body).f70 = 217;
    body_latch_bookkeeping(world, body);
  }
  switch (thing(world.g, body).f70) {
    case 216:
      struck_down_step(world, body);
      break;
    case 217:
      wander_step(world, body);
      break;
    case 218:
      chase_step(world, body, context);
      break;
    case 220:
      // Life -1 makes the body fail the life test that target searches such as chase_step's apply.
      // The return keeps the heads from acting.
      thing(world.g, body).act_life = -1;
      vn2_mob_dying_phase(world, body, 216);
      return;
    case 221: {
      thing(world.g, body).act_life = -1;
      scatter_mana_balls(world, body, true);
      // The owner id is copied before the spawn so that it can be handed to the puff.
      const Entity& b = thing(world.g, body);
      if ((b.flags & kEntNoPuff) == 0) {
        const uint16_t owner = b.id24;
        if (const auto puff = spawn_vn2_effect_kind1(world, b.x, b.y, b.z)) thing(world.g, *puff).id24 = owner;
      }
      // Heads and neck segments are hidden with the body but stay linked in the chain.
      for_each_chain_part(world, body, [&](uint16_t part) { thing(world.g, part).flags |= kEntHidden; });
      thing(world.g, body).flags |= kEntHidden;
      return;
    }
    case 222:
      return;
    default: {
      show_body_sprite(world, body, 315);
      thing(world.g, body).act_life = 1000000;
      break;
    }
  }
  // The heads run last because they are placed from the position and heading the body has reached
  // this tick, and they read the latch its state step may have armed.
  tick_multipart_creature(world, body, context);
}

M27Walk tick_multipart_flags(World& world, uint16_t body, bool walk) {
  const bool move_flags = fix_on(Fix::M27_MOVE_FLAGS);
  if (move_flags) {
    Entity& b = thing(world.g, body);
    const bool skip = (b.flags & kEntSkipStep) != 0;
    b.flags &= (b.flags & kBodyMoveBit28) != 0 ? ~kBodyMoveBit28 : ~(kBodyMoveBit0 | kBodyMoveBit28 | kBodyMoveBit31);
    // A requested skip counts as giving up: state 216 with f26 at 0 starts the struck-down
    // sequence from its first step.
    if (skip) {
      b.flags &= ~(kEntSkipStep | kBodyMoveBit28);
      b.f70 = 216;
      b.f26 = 0;
      return M27Walk::gave_up;
    }
  }
  const Entity& b = thing(world.g, body);
  uint16_t x = b.x, y = b.y;
  // f126 is the body's step length. With no walk or a length of 0, the point under the body itself
  // is tested.
  if (walk && b.f126 != 0) std::tie(x, y) = body_step_point(b.x, b.y, b.f126, b.f30);
  const int32_t h = terrain_height_at(world.g.t.height, x, y);
  M27Walk result = M27Walk::free;
  // Cells are 256 units wide, so equal high bytes mean the same cell and the step is taken without
  // a block test. Going from x 0x1234 to 0x12F0 stays inside; 0x1300 would not.
  if (walk && (x >> 8) == (b.x >> 8) && (y >> 8) == (b.y >> 8)) {
    if (move_flags) thing(world.g, body).flags &= ~kEntStepBlocked;
    move_thing(world, body, x, y, narrow_i16(h));
    result = M27Walk::within_cell;
  } else if (body_point_blocked(world, body, x, y)) {
    if (move_flags) thing(world.g, body).flags |= kEntStepBlocked;
    const Entity& m = thing(world.g, body);
    // The search waits until the body has finished turning. While f30 still differs from f34, the
    // earlier choice stands and the result is turned.
    if (m.f30 == m.f34) {
      std::optional<uint16_t> found;
      // Headings fan out in steps of 91, about 16 degrees, positive side first, so the smallest
      // turn that opens a way wins. From f30 = 100 the order is 191, 9, 282, 1966 and so on up to
      // 1001 units either side.
      for (int32_t k = 91; k <= 1001 && !found; k += 91) {
        for (const int32_t sign : {1, -1}) {
          const auto heading = static_cast<uint16_t>(static_cast<uint32_t>(m.f30 + sign * k) & 2047u);
          uint16_t px = m.x, py = m.y;
          if (m.f126 != 0) std::tie(px, py) = body_step_point(m.x, m.y, m.f126, heading);
          if (!body_point_blocked(world, body, px, py)) {
            found = heading;
            break;
          }
        }
      }
      // The residue word is read from the latch as it stands before the walker arms it (an unarmed
      // latch gives the carry word).
      M27V34Slot& latch = world.g.m27_v34_slot;
      latch.value = m27_residue_word(world, found ? 1 : 0);
      latch.armed = 1;
      if (found) {
        // Only the wanted heading changes here. The turn below moves f30 toward it, limited by the
        // turn rate.
        thing(world.g, body).f34 = *found;
        result = M27Walk::turned;
      } else {
        result = M27Walk::gave_up;
      }
    } else {
      result = M27Walk::turned;
    }
  } else {
    if (move_flags) thing(world.g, body).flags &= ~kEntStepBlocked;
    if (walk) move_thing(world, body, x, y, narrow_i16(h));
    result = M27Walk::free;
  }
  Entity& m = thing(world.g, body);
  if (result != M27Walk::gave_up && m.f30 != m.f34) {
    const uint32_t d = (uint32_t{m.f30} - m.f34) & 2047u;
    const int32_t dist = static_cast<int32_t>(std::min(d, 2048u - d));
    // Capping the step at the remaining arc lands f30 exactly on f34, which the f30 == f34 test of
    // the search relies on.
    const int32_t step = std::min<int32_t>(vn2_mob_type_row(m.type_row)[kMobTurnRate], dist);
    int32_t sign = 0;
    if (fix_on(Fix::TURN_TIE)) {
      // Folding brings the difference into -1024 to 1024: from 2000 to 100 gives -1900, then 148,
      // a positive turn. The branches differ only for an exact half turn, where this one follows
      // the sign of the raw difference and the other turns positive.
      int32_t diff = int32_t{m.f34} - int32_t{m.f30};
      if (diff >= 1025) diff -= 2048;
      if (diff <= -1025) diff += 2048;
      sign = diff > 0 ? 1 : diff < 0 ? -1 : 0;
    } else {
      sign = ((uint32_t{m.f34} - m.f30) & 2047u) < 1025u ? 1 : -1;
    }
    m.f30 = static_cast<uint16_t>(static_cast<uint32_t>(m.f30 + sign * step) & 2047u);
  }
  ground_body(world, body);
  if (result == M27Walk::gave_up) {
    // Resetting f26 here is what lets struck_down_step begin at its step 0.
    Entity& g = thing(world.g, body);
    g.f70 = 216;
    g.f26 = 0;
  }
  return result;
}

bool m27_slope_blocked(const World& world, uint16_t body, uint64_t point) {
  const Entity& b = thing(world.g, body);
  const Position p = unpack_position(point);
  const int32_t dx = narrow_i16(p.x - static_cast<int16_t>(b.x));
  const int32_t dy = narrow_i16(p.y - static_cast<int16_t>(b.y));
  const auto h = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy)));
  // The pitch is measured as a heading whose sideways part is the drop and whose forward part is
  // the distance, so a point below the body gives a small angle and a point above it one past
  // 1024. A climb as high as it is far gives 1792, folded to 256.
  const uint32_t a = atan2_2048(narrow_i16(b.z - p.z), narrow_i16(-h)) & 2047u;
  const uint32_t back = (2048u - a) & 2047u;
  const auto s = static_cast<int32_t>(std::min(back, 2048u - back));
  const MobTypeRow& row = vn2_mob_type_row(b.type_row);
  // Climbs are held to kMobSlopeLimit and descents to kMobSecondPitchLimit. With TURN_TIE on,
  // level ground passes without any limit being consulted.
  if (!fix_on(Fix::TURN_TIE)) return a >= 1025 ? s > row[kMobSlopeLimit] : s > row[kMobSecondPitchLimit];
  if (a == 0) return false;
  return a <= 1024 ? s > row[kMobSecondPitchLimit] : s > row[kMobSlopeLimit];
}

}  // namespace ruv::sim
