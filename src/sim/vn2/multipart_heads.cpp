// The model 27 heads and necks: each head's state machine (sway, aim and spit, rear back, collapse,
// death and regrowth), its placement around the body, the neck bend and the spit.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/latch.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/multipart.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"

namespace ruv::sim {

namespace {

// These are f70 values that tell the parts of the shared chain apart. The heads' step passes over
// parts without the first, and place_m27_neck stops at a part without the second.
constexpr uint8_t kHeadState = 233;
constexpr uint8_t kNeckState = 234;
constexpr uint32_t kHeadShownBit = 0x1;   // set while hidden
constexpr uint32_t kHeadMailBit = 0x8;    // cleared while hidden

// Placement row of a neck: base radius, base yaw offset, base height, extra reach, extra height,
// arm yaw offset, arm pitch offset.
struct NeckRow {
  int32_t r, a1, dz, lx, lz, a2, p;
};
// place_m27_head goes from the body to the neck base by the first three values, then 672 units
// along the arm. In row 0 with the body at heading and pitch 0, the base is 390 out and 610 up,
// and pitch 1771 lifts the head about 505 more.
constexpr std::array<NeckRow, 5> kNeckRows{{
    {390, 20, 610, 30, -80, 9, 1771},
    {440, 110, 600, 0, -100, 407, 1685},
    {430, -100, 600, 0, -100, 1641, 1707},
    {420, 50, 450, 0, -70, 284, 1905},
    {420, -10, 450, 40, -70, 770, 1157},
}};

// Bend of a neck, 0 straight .. 15 most bent.
constexpr std::array<std::array<int32_t, 2>, 16> kNeckBend{{
    {0, 0}, {106, 36}, {151, 51}, {191, 65}, {220, 75}, {246, 84}, {275, 94}, {297, 102},
    {318, 109}, {338, 116}, {361, 124}, {380, 130}, {398, 136}, {416, 143}, {437, 150}, {454, 156},
}};

// On a head, f50 is its neck number, whereas on the body it is the count of living heads. The
// unsigned cast turns a negative number into a large one, so anything outside 0 to 4 uses row 4.
const NeckRow& neck_row(const Entity& head) { return kNeckRows[std::min<size_t>(static_cast<uint16_t>(head.f50), 4)]; }

size_t angle_of(int64_t a) { return static_cast<size_t>(static_cast<uint64_t>(a) & 2047u); }
// A 32-bit product with a table entry shifted right by 16.
int32_t head_mul(int32_t length, int32_t table_entry) {
  // Multiplying as unsigned lets an oversized product wrap instead of overflowing a signed type.
  // The shift rounds toward minus infinity. A length of 96 with an entry of 32768 gives 48.
  return static_cast<int32_t>(static_cast<uint32_t>(length) * static_cast<uint32_t>(table_entry)) >> 16;
}
int32_t head_sin(int32_t length, int64_t angle) { return head_mul(length, SIN_TABLE[angle_of(angle)]); }
int32_t head_cos(int32_t length, int64_t angle) { return head_mul(length, COS_TABLE[angle_of(angle)]); }

void move_head(World& world, uint16_t slot, int32_t x, int32_t y, int32_t z) {
  move_thing(world, slot, narrow_u16(x), narrow_u16(y), narrow_i16(z));
}

void hide_part(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  // Hiding sets bit 0 and clears bit 3 together; states 10 and 12 undo this during regrowth. With
  // VN2_M27_HIDE_BIT off, kEntInvisible goes along with them and has to be cleared in the same
  // places.
  e.flags = (e.flags | kHeadShownBit) & ~kHeadMailBit;
  if (!fix_on(Fix::VN2_M27_HIDE_BIT)) e.flags |= kEntInvisible;
}

// The neck segment n (1..9) after the head, none when the chain ends first.
std::optional<uint16_t> neck_segment(const World& world, uint16_t head, int n) {
  // An n of 0 returns the head itself, which the collapse and state 15 use to hide the head
  // through the same path. Segment 1 sits at the neck base and segment 9 next to the head.
  uint16_t part = head;
  for (int i = 0; i < n; ++i) {
    part = thing(world.g, part).f54;
    if (part == 0 || part >= world.g.ent.size()) return std::nullopt;
  }
  return part;
}

std::optional<uint8_t> head_seat_of_mount(const World& world, uint16_t slot) {
  // The target scan uses this to recognise an entity that stands for a seat, so that it is not
  // also offered as an ordinary wizard at its own coordinates.
  for (size_t s = 0; s < seat_count(world); ++s)
    if (pinned_vaskel_slot(world.g, s) == slot) return static_cast<uint8_t>(s);
  return std::nullopt;
}

// The idle head's target scan: nearest inside the range (strictly) and the cone, first met on ties.
std::optional<uint16_t> scan_head_targets(const World& world, uint16_t head, const TickContext& context) {
  const Entity& h = thing(world.g, head);
  const MobTypeRow& row = vn2_mob_type_row(h.type_row);
  // Comparing squares in 64 bits avoids a square root and any overflow of the radius product.
  const int64_t range_sq = int64_t{row[kMobScanRadius]} * row[kMobScanRadius];
  const int32_t cone = row[kMobScanCone];
  std::optional<uint16_t> best;
  int64_t best_sq = 0;
  const auto offer = [&](uint16_t id, uint16_t x, uint16_t y) {
    // Differences are narrowed to 16 bits, so they measure the short way round a wrapping map.
    // Height plays no part in the range.
    const int32_t dx = narrow_i16(x - h.x), dy = narrow_i16(y - h.y);
    const int64_t d_sq = int64_t{dx} * dx + int64_t{dy} * dy;
    if (d_sq >= range_sq) return;
    const uint32_t g = (uint32_t{h.f30} - atan2_2048(narrow_i16(dx), narrow_i16(dy))) & 2047u;
    if (static_cast<int32_t>(std::min(g, 2048u - g)) >= cone) return;
    // The strict comparison keeps the first of equal candidates. Seats are offered first, so a
    // seat wins a tie with an entity.
    if (!best || d_sq < best_sq) {
      best = id;
      best_sq = d_sq;
    }
  };
  const auto offer_seat = [&](uint8_t seat) {
    const SeatPoint p = seat_position(world, context, seat);
    offer(world.g.human_tag[seat], p.x, p.y);
  };
  for (size_t s = 0; s < seat_count(world); ++s)
    if (m27_seat_scan_pred(world, static_cast<uint8_t>(s))) offer_seat(static_cast<uint8_t>(s));
  if (fix_on(Fix::M27_SCAN_ROSTER)) {
    const bool mounts = fix_on(Fix::HUMAN_ON_WIZ_CHAIN) && fix_on(Fix::M27_SCAN_ROSTER_LIFE);
    const IdChain& chain = world.g.wiz_chain;
    // The cursor says how many ids of the chain are in use; the smaller bound keeps the loop
    // inside the array.
    const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
    for (size_t i = 0; i < n; ++i) {
      const uint16_t id = chain.ids[i];
      if (id >= world.g.ent.size()) continue;
      const Entity& e = world.g.ent[id];
      // An entity tied to a seat is not offered by its own position. It is offered as the seat,
      // and only when both switches are on, it is a wizard of model 0, the seat was alive at the
      // head of the tick and player_ghost is 0.
      if (const auto seat = head_seat_of_mount(world, id)) {
        // Byte 17 of the seat's scratch row: the seat was dead at the head of the tick.
        const bool alive_at_head = *seat < world.g.seat_view.size() && world.g.seat_view[*seat].dead_copy == 0;
        if (mounts && e.class64 == kClassWizard && e.model65 == 0 && alive_at_head && world.g.player_ghost == 0)
          offer_seat(*seat);
        continue;
      }
      offer(id, e.x, e.y);
    }
  } else {
    for (size_t i = 1; i < world.g.ent.size(); ++i) {
      const Entity& e = world.g.ent[i];
      // Without the roster the pool itself is searched, so class, model, life and visibility must
      // be tested here. Slot 0 is left out, as id 0 stands for no part or no target.
      if (e.class64 != kClassWizard || e.model65 > 1 || e.act_life < 0 || (e.flags & kEntHidden) != 0) continue;
      if (head_seat_of_mount(world, static_cast<uint16_t>(i))) continue;
      offer(static_cast<uint16_t>(i), e.x, e.y);
    }
  }
  return best;
}

enum class Spit : uint8_t { none, fresh, last };

void spit(World& world, uint16_t body, uint16_t head, Spit kind, const TickContext& context) {
  uint8_t choice = thing(world.g, head).f136 == 2 ? 2 : 1;
  if (kind == Spit::fresh) {
    // The kind of spit is drawn once per burst and kept in f136 for the ticks that follow.
    // Remainders 0 to 7 of 12 choose kind 1, so it comes up two times in three. The draw precedes
    // the change to rand; swapping them would alter the outcome.
    const uint32_t r = step_thing_rand(world.g, head);
    Entity& h = thing(world.g, head);
    const uint32_t s = fix_on(Fix::M27_PERTURB_TURN) ? 1u : 0u;
    h.rand = (h.rand + s + context.frame) & 0xFFFFu;
    h.f136 = r % 12u < 8 ? 1 : 2;
    choice = static_cast<uint8_t>(h.f136);
  } else {
    choice = static_cast<uint8_t>(thing(world.g, head).f136);
  }
  std::optional<uint16_t> shot;
  const Entity& h = thing(world.g, head);
  // Kind 2 tries to fire on the fresh tick and on each later tick of the burst, up to five shots
  // if nothing interrupts it. Kind 1 fires only on the fresh tick. The sound is requested even
  // when no shot could be spawned.
  if (choice == 2) {
    shot = spawn_shot_kind9(world, h.x, h.y, h.z);
    if (shot) {
      thing(world.g, *shot).f68 = 10;
      thing(world.g, *shot).f69 = 23;
    }
    request_sound_at_thing(world, 23, body);
  } else if (choice == 1 && kind == Spit::fresh) {
    shot = spawn_shot_kind0(world, h.x, h.y, h.z);
    if (shot) {
      thing(world.g, *shot).f68 = 10;
      thing(world.g, *shot).f69 = 0;
    }
    request_sound_at_thing(world, 15, body);
  }
  if (shot) {
    Entity& s = thing(world.g, *shot);
    s.f44 = 850;
    s.type_row = 106;
    const Entity& src = thing(world.g, head);
    const Position own{static_cast<int16_t>(src.x), static_cast<int16_t>(src.y), src.z};
    // If the target no longer has a position, the head's own position stands in for it.
    const Position point = thing_or_seat_position(world, context, src.f146).value_or(own);
    orient_shot(world, *shot, head, src.f146, point, src.z);
    Entity& aimed = thing(world.g, *shot);
    aimed.id24 = src.id24;
    aimed.f146 = src.f146;
    // The shot is raised by half the head's f84 after it has been aimed, so the aim is taken from
    // the head's own height.
    move_thing(world, *shot, aimed.x, aimed.y, narrow_i16(aimed.z + src.f84 / 2));
  }
  // This sound is requested on every tick of a burst, with or without a shot.
  request_sound_at_thing(world, 17, body);
}

// One head's state machine; returns the spit of this tick.
Spit step_head_state(World& world, uint16_t body, uint16_t head, uint32_t a, const TickContext& context) {
  const NeckRow& n = neck_row(thing(world.g, head));
  Entity* h = &thing(world.g, head);
  // The pointer is fetched again after calls that are handed the world.
  const auto refresh = [&] { h = &thing(world.g, head); };
  // An even state below 8 sets up the odd one after it and falls through, so the pair costs no
  // extra tick. States 0 and 1 idle, 2 and 3 aim and spit, 4 and 5 rear back, 6 and 7 collapse. A
  // dead head waits in 9 and grows back through 10 to 12.
  switch (h->f71) {
    case 0:
      h->f146 = 0;
      h->f71 = 1;
      h->f44 = 0;
      h->f56 = 0;
      h->f128 = 16;
      [[fallthrough]];
    case 1: {
      if (thing(world.g, body).f58 == 0) return Spit::none;
      // An idle head decides on one tick in eight of its own f63.
      if ((h->f63 & 7u) != 0) return Spit::none;
      // In state 1 the caller passes a draw from 0 to 7: 0 scans for a target, 5 to 7 rear back,
      // and 1 to 4 do neither. Even values also pick a new facing below. A head arriving through
      // state 0 gets the carried word instead.
      if (a != 0) {
        // The signed reading matters for a carried word with its top bit set: it is then negative
        // and does not trigger rearing, while the unsigned reading does.
        const bool rear = fix_on(Fix::M27_V34_PAD_RESIDUE) ? static_cast<int32_t>(a) >= 5 : a >= 5u;
        if (rear) h->f71 = 4;
      } else if (const auto target = scan_head_targets(world, head, context)) {
        refresh();
        h->f71 = 2;
        h->f146 = *target;
      }
      if ((a & 1u) != 0) return Spit::none;
      const uint32_t r = step_thing_rand(world.g, head);
      refresh();
      int32_t spread = fix_on(Fix::M27_WANDER_OWN_ROW) ? vn2_mob_type_row(h->type_row)[kMobScanCone] : 682;
      // A spread of at least 1 keeps the remainder below from dividing by zero. With 682 the new
      // facing lies 682 to 1 units below the arm's yaw.
      spread = std::max(spread, 1);
      h->f30 = static_cast<uint16_t>(angle_of(int64_t{thing(world.g, body).f30} + n.a2 - spread + r % static_cast<uint32_t>(spread)));
      return Spit::none;
    }
    case 2:
      h->f71 = 3;
      h->f69 = 0;
      h->f44 = 2;
      h->f128 = 16;
      [[fallthrough]];
    case 3: {
      // The target is looked up again each tick, so a head whose target is gone drops back to idle
      // even in the middle of a burst.
      const std::optional<Position> t = live_target_point(world, context, h->f146);
      if (!t) {
        h->f71 = 0;
        return Spit::none;
      }
      if (h->f69 == 0) {
        // Aiming waits until sway mode 2 has brought the extension f126 back to 0. The direction
        // is then measured from the unswayed head, as offset_m27_head does not move a head with no
        // extension.
        if (h->f126 == 0) {
          const int32_t dx = narrow_i16(t->x - static_cast<int16_t>(h->x));
          const int32_t dy = narrow_i16(t->y - static_cast<int16_t>(h->y));
          const uint16_t yaw = atan2_2048(narrow_i16(dx), narrow_i16(dy));
          const auto d = static_cast<int32_t>(isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy)));
          const uint16_t pitch = atan2_2048(narrow_i16(h->z - t->z), narrow_i16(-d));
          const Entity& b = thing(world.g, body);
          h->f69 = 1;
          h->f44 = 1;
          h->f128 = 16;
          h->f30 = yaw;
          h->f32 = pitch;
          // f30 and f32 face the target in world terms. f34 and f36 are kept relative to the body
          // because offset_m27_head adds the body's angles back.
          h->f34 = narrow_u16(yaw - b.f30);
          h->f36 = narrow_u16(pitch - b.f32);
        }
      } else if (h->f69 == 1) {
        // Sway mode 1 extends by 16 a tick and clamps at 192, so the equality is reached after
        // twelve sways. Mode 3 then takes the extension from a table by f26, counting down from 4.
        if (h->f126 == 192) {
          h->f44 = 3;
          h->f69 = 3;
          h->f26 = 4;
          return Spit::fresh;
        }
      } else if (h->f69 == 3) {
        h->f26 = static_cast<int16_t>(h->f26 - 1);
        // The four ticks after the fresh one all return last. On the final one f26 goes back to 1,
        // so the head holds the table's -192 instead of using an index of 0.
        if (h->f26 == 0) {
          h->f71 = 0;
          h->f26 = 1;
        }
        return Spit::last;
      }
      return Spit::none;
    }
    case 4:
      h->f71 = 5;
      h->f69 = 0;
      h->f44 = 2;
      h->f128 = 16;
      [[fallthrough]];
    case 5: {
      const Entity& b = thing(world.g, body);
      switch (h->f69) {
        case 0:
          if (h->f126 == 0) {
            h->f69 = 1;
            h->f44 = 1;
            // The negative step draws the head back toward its base along its own arm, to -192
            // after twelve sways.
            h->f128 = -16;
            h->f34 = narrow_u16(n.a2);
            h->f36 = narrow_u16(n.p);
            h->f30 = narrow_u16(b.f30 + n.a2);
            h->f32 = narrow_u16(b.f32 + n.p);
          }
          break;
        case 1:
          if (h->f126 == -192) {
            h->f69 = 2;
            h->f26 = 2;
          }
          break;
        // Holds the drawn-back pose for two ticks, then starts sway mode 4.
        case 2:
          h->f26 = static_cast<int16_t>(h->f26 - 1);
          if (h->f26 == 0) {
            h->f44 = 4;
            h->f69 = 6;
            h->f26 = 1;
          }
          break;
        case 6:
          // Here f26 counts up, so the table plays the other way: -130, -23, then 192, throwing
          // the head forward. The sound is requested on each of these three ticks.
          request_sound_at_thing(world, 17, body);
          refresh();
          h->f26 = static_cast<int16_t>(h->f26 + 1);
          if (h->f26 > 3) h->f69 = 5;
          break;
        case 5:
          h->f26 = static_cast<int16_t>(h->f26 - 1);
          // The first tick here takes f26 from 4 to 3, so the state ends at once. Putting 4 back
          // holds the extension at 192 until state 0 takes over.
          if (h->f26 < 5) {
            h->f71 = 0;
            h->f26 = 4;
          }
          break;
        default:
          break;
      }
      return Spit::none;
    }
    case 6:
      h->f26 = 0;
      h->f44 = 2;
      h->f71 = 7;
      h->f69 = 0;
      // The collapse moves faster than an aim. An extension of 192 straightens through 112 and 32
      // to 0, then swings out through 80 and 160 to the clamp at 192.
      h->f128 = 80;
      [[fallthrough]];
    case 7: {
      // Every step moves the head out from its base by the extension that its sway mode sets:
      // straightening (mode 2), swinging out (1), holding (5) and falling (6).
      place_m27_head(world, body, head);
      refresh();
      const uint8_t step = h->f69;
      if (step == 0) {
        if (h->f126 == 0) {
          h->f69 = 1;
          h->f44 = 1;
          h->f34 = narrow_u16(n.a2);
          h->f36 = narrow_u16(n.p);
        }
      } else if (step == 1 || step == 7) {
        if (step == 1 && h->f126 == 192) {
          h->f69 = 7;
          h->f44 = 5;
          h->f26 = 8;
        } else if (step == 7) {
          // Sway mode 5 leaves the extension alone for these eight ticks. At the end f26 is 0,
          // which the falling step relies on as the start of its own count.
          h->f26 = static_cast<int16_t>(h->f26 - 1);
          if (h->f26 == 0) {
            h->f44 = 6;
            h->f36 = 0;
            h->f68 = 0;
            h->f69 = 8;
            h->f56 = 0;
            h->f128 = 12;
          }
        }
        // The facing flips 204 units, about 36 degrees, to either side as f63 changes parity each
        // tick. Only f30 shakes; the neck's direction is in f34.
        const int32_t turn = (h->f63 & 1u) != 0 ? -204 : 204;
        h->f30 = narrow_u16(n.a2 + thing(world.g, body).f30 + turn);
      } else if (step == 8) {
        const int16_t c = h->f26;
        if (c > 10) {
          h->f71 = 8;
        } else {
          // The head is hidden first, then segments 9 down to 2 for counts 1 to 8, and segment 1
          // for 9 and 10. The neck thus vanishes from the head end toward the body. At 11 the head
          // enters state 8.
          const int segment = c == 0 ? 0 : c <= 8 ? 10 - c : 1;
          if (const auto part = neck_segment(world, head, segment)) hide_part(world, *part);
          refresh();
          h->f26 = static_cast<int16_t>(h->f26 + 1);
          h->f68 = static_cast<uint8_t>(h->f68 + 1);
          // The drop grows by a larger amount each tick: 28, 84, 168, 280 and so on. It is a total
          // and not a step, because place_m27_head puts the head back at its full height before
          // each fall.
          h->f56 = narrow_u16(h->f56 + h->f68 * 28);
        }
      }
      // The sway must come first, as it sets the extension that the offset then applies.
      sway_m27_head(world, head);
      offset_m27_head(world, body, head);
      return Spit::none;
    }
    case 8:
      h->f71 = 9;
      h->f26 = 100;
      // The body tests this count when mail arrives; at 0 it dies instead of taking up the chase.
      // The head then waits 100 ticks before it grows back.
      thing(world.g, body).f50 = static_cast<int16_t>(thing(world.g, body).f50 - 1);
      return Spit::none;
    case 9:
      h->f26 = static_cast<int16_t>(h->f26 - 1);
      if (h->f26 == 0) h->f71 = 10;
      return Spit::none;
    case 10: {
      thing(world.g, body).f50 = static_cast<int16_t>(thing(world.g, body).f50 + 1);
      h->f71 = 11;
      h->f44 = 5;
      h->f26 = 7;
      // While regrowing, f146 holds a neck segment and not a target. The caller moves the head
      // onto that segment, beginning with the one at the neck base.
      h->f146 = h->f54;
      h->flags = (h->flags & ~kHeadShownBit) | kHeadMailBit;
      if (!fix_on(Fix::VN2_M27_HIDE_BIT)) h->flags &= ~kEntInvisible;
      // A fixed partial extension gives the growing neck its direction and length; sway mode 5
      // would not change it.
      h->f126 = 156;
      h->f34 = narrow_u16(n.a2);
      h->f36 = narrow_u16(n.p);
      return Spit::none;
    }
    case 11:
      h->f26 = static_cast<int16_t>(h->f26 - 1);
      if (h->f26 <= 0) {
        h->f71 = 12;
        h->f26 = 0;
      }
      return Spit::none;
    case 12: {
      const int16_t k = h->f26;
      if (k > 8) return Spit::none;
      // One segment appears per tick from the base outward, and the head moves on to the next
      // link. Count 0 shows segment 1 and points the head at segment 2.
      if (const auto part = neck_segment(world, head, k + 1)) {
        Entity& s = thing(world.g, *part);
        s.flags &= ~kHeadShownBit;
        if (!fix_on(Fix::VN2_M27_HIDE_BIT)) s.flags &= ~kEntInvisible;
        refresh();
        h->f146 = s.f54;
      }
      h->f26 = static_cast<int16_t>(h->f26 + 1);
      if (h->f26 > 8) {
        const uint32_t r = step_thing_rand(world.g, head);
        refresh();
        // Blows received while growing are thrown away. The new life is 920 to 1839, and state 0
        // then clears the segment left in f146.
        h->mail0.src = 0;
        h->f71 = 0;
        h->act_life = static_cast<int32_t>(920 + r % 920u);
      }
      return Spit::none;
    }
    case 13:
      h->f71 = 14;
      h->f68 = 10;
      h->f26 = 10;
      return Spit::none;
    case 14:
      h->f26 = static_cast<int16_t>(h->f26 - 1);
      if (h->f26 == 0) h->f71 = 15;
      return Spit::none;
    case 15:
      h->f71 = 8;
      // Index 0 is the head itself and 1 to 9 are its segments, so the whole neck disappears in
      // one tick, without the fall of state 7.
      for (int i = 0; i <= 9; ++i)
        if (const auto part = neck_segment(world, head, i)) hide_part(world, *part);
      return Spit::none;
    default:
      return Spit::none;
  }
}

}  // namespace

void tick_multipart_creature(World& world, uint16_t body, const TickContext& context) {
  M27V34Slot& latch = world.g.m27_v34_slot;
  // The word is read before the latch is disarmed, so an armed value serves one pass over the
  // heads. It reaches a head only with M27_V34_CARRY on; otherwise the constant below is used.
  uint32_t residue = latch.armed != 0 && fix_on(Fix::M27_V34_RESIDUE) ? latch.value : m27_carry_word(world);
  latch.armed = 0;
  for_each_chain_part(world, body, [&](uint16_t head) {
    if (thing(world.g, head).f70 != kHeadState) return;
    uint32_t a = fix_on(Fix::M27_V34_CARRY) ? residue : 0x1000002Bu;
    thing(world.g, head).f63 = static_cast<uint8_t>(thing(world.g, head).f63 + 1);
    // Below state 6 the head is alive and is first put back at its rest position, since the sway
    // offset is added anew each tick. The f68 draw, 0 to 19, drives the chance events of sway mode
    // 0.
    if (thing(world.g, head).f71 < 6) {
      const uint32_t r = step_thing_rand(world.g, head);
      thing(world.g, head).f68 = static_cast<uint8_t>(r % 20u);
      place_m27_head(world, body, head);
      Entity& h = thing(world.g, head);
      if (h.mail0.src != 0) {
        const uint16_t source = h.mail0.src;
        const int32_t amount = h.mail0.amt;
        Entity& b = thing(world.g, body);
        // The body receives the full amount and the sender, while the head loses at most 76: a
        // blow of 200 costs it 76. The subtraction is done unsigned so that it wraps without
        // signed overflow.
        b.mail0.amt = amount;
        b.mail0.src = source;
        h.act_life = static_cast<int32_t>(static_cast<uint32_t>(h.act_life) - static_cast<uint32_t>(std::min(amount, 76)));
        h.mail0.src = 0;
        h.f40 = source;
        // A head at exactly 0 life survives. Below that, the state step later in this same tick
        // begins the collapse.
        if (h.act_life < 0) h.f71 = 6;
      }
    }
    if (thing(world.g, head).f71 == 1) {
      // The draw comes on every idle tick, even when f63 forbids a decision, and it replaces the
      // residue that later heads in the chain may receive.
      const uint32_t q = step_thing_rand(world.g, head) & 7u;
      Entity& h = thing(world.g, head);
      if (h.f40 != 0 && q < 4) {
        h.f146 = h.f40;
        h.f40 = 0;
        h.f71 = 2;
        // Being struck adds 22 to the sway bias up to a limit of 68, so 30 becomes 52 and 50
        // becomes 68.
        const uint32_t bias = (uint32_t{h.f56} + 22u) & 0xFFFFu;
        h.f56 = static_cast<uint16_t>(bias >= 68 ? 68 : bias);
      } else if (h.f40 == 0 && q < 4 && thing(world.g, body).f146 != 0 && (h.f63 & 7u) == 0) {
        // Read as the other case of the first test: f40 as it stood before it, so an attacker just
        // taken up is not replaced by the body's target.
        h.f71 = 2;
        h.f146 = thing(world.g, body).f146;
      }
      a = q;
      residue = q;
    }
    const Spit spit_kind = step_head_state(world, body, head, a, context);
    // The state is read again because the step may have changed it, and the placement must suit
    // the new one. States 8 to 10 and 13 to 15 place nothing.
    const uint8_t state = thing(world.g, head).f71;
    if (state == 6 || state == 7) {
      // The collapse has already placed and swayed the head inside its state step, so only the
      // neck is left to follow.
      place_m27_neck(world, body, head);
    } else if (state == 11 || state == 12) {
      place_m27_head(world, body, head);
      offset_m27_head(world, body, head);
      place_m27_neck(world, body, head);
      // The neck is laid out toward the extended head first. Only then is the head moved onto its
      // segment; the other order would bend the neck toward a head already sitting on it.
      const uint16_t follow = thing(world.g, head).f146;
      if (follow != 0 && follow < world.g.ent.size() && world.g.ent[follow].class64 != kClassFree) {
        const Entity& f = world.g.ent[follow];
        move_thing(world, head, f.x, f.y, f.z);
      }
      adjust_m27_head(world, body, head);
    } else if (state <= 5) {
      sway_m27_head(world, head);
      offset_m27_head(world, body, head);
      // The neck and the shot both use the head's position before adjust_m27_head shifts it, so
      // the adjustment must stay last.
      place_m27_neck(world, body, head);
      if (spit_kind != Spit::none) spit(world, body, head, spit_kind, context);
      adjust_m27_head(world, body, head);
    }
  });
  // Unless something saves the latch again, the bookkeeping of the next tick restores it as
  // unarmed.
  latch.saved_armed = 0;
}

// f44 selects the mode and f126 is the signed extension along the head's direction, changed by
// f128. Apart from the fall in mode 6 this moves nothing itself: offset_m27_head turns the
// extension into a position.
void sway_m27_head(World& world, uint16_t head) {
  Entity& h = thing(world.g, head);
  const auto bounce = [&] {
    // Overshoot is clamped to the side the head was moving toward, and the step is reversed so
    // that it swings back.
    if (std::abs(int32_t{h.f126}) > 192) {
      h.f126 = static_cast<int16_t>(h.f128 <= 0 ? -192 : 192);
      h.f128 = static_cast<int16_t>(-h.f128);
    }
  };
  switch (h.f44) {
    case 0: {
      // Both angles advance every tick at different rates, so the head wanders on a looping path.
      // The bias left by a blow and the random f130, 0 to 27, speed up both.
      const int32_t e = int32_t{h.f56} + h.f130;
      h.f34 = narrow_u16(h.f34 + e + 73);
      h.f36 = narrow_u16(h.f36 + e + 62);
      // The extension rests at 192 until a draw of 3 restarts it at 176 going inward. It then runs
      // to -192, bounces and returns to rest.
      if (h.f126 != 192) {
        h.f126 = narrow_i16(h.f126 + h.f128);
        bounce();
      }
      if (h.f56 != 0 && (h.f63 & 1u) == 0) h.f56 = static_cast<uint16_t>(h.f56 - 1);
      if (h.f68 == 3 && h.f126 == 192) {
        h.f126 = 176;
        h.f128 = -16;
      } else if (h.f68 == 0) {
        const uint32_t r = step_thing_rand(world.g, head);
        thing(world.g, head).f130 = static_cast<int16_t>(r % 28u);
      }
      return;
    }
    case 1:
      if (std::abs(int32_t{h.f126}) < 192) h.f126 = narrow_i16(h.f126 + h.f128);
      if (h.f128 <= 0 && h.f126 < -192) h.f126 = -192;
      if (h.f128 > 0 && h.f126 > 192) h.f126 = 192;
      return;
    case 2:
      // A remainder smaller than one step snaps to 0. Without this the extension could swing about
      // 0 for ever, and the states that wait for exactly 0 would not go on.
      if (std::abs(int32_t{h.f126}) < h.f128)
        h.f126 = 0;
      else if (h.f126 > 0)
        h.f126 = narrow_i16(h.f126 - h.f128);
      else if (h.f126 < 0)
        h.f126 = narrow_i16(h.f126 + h.f128);
      return;
    case 3:
    case 4: {
      // Spitting counts f26 down through this table for a recoil, while rearing counts it up for a
      // lunge. Values outside 1 to 4 leave the extension as it is.
      static constexpr std::array<int16_t, 4> kRearBack = {-192, -130, -23, 192};
      if (h.f26 >= 1 && h.f26 <= 4) h.f126 = kRearBack[static_cast<size_t>(h.f26 - 1)];
      return;
    }
    case 6: {
      h.f126 = narrow_i16(h.f126 - h.f128);
      const int32_t ground = terrain_height_at(world.g.t.height, h.x, h.y);
      // The fall stops at the ground under the head.
      move_head(world, head, h.x, h.y, std::max<int32_t>(ground, h.z - h.f56));
      return;
    }
    default:
      return;
  }
}

void offset_m27_head(World& world, uint16_t body, uint16_t head) {
  const Entity& b = thing(world.g, body);
  const Entity& h = thing(world.g, head);
  if (h.f126 == 0) return;
  const int32_t length = h.f126;
  // The stored angles are relative to the body, so the offset turns with it. A negative extension
  // moves the head the opposite way along the same line.
  const int64_t yaw = int64_t{h.f34} + b.f30, pitch = int64_t{h.f36} + b.f32;
  // At pitch 0 the length is used as it stands, with no table product and no rounding.
  const int32_t g = angle_of(pitch) == 0 ? 0 : head_sin(length, pitch);
  const int32_t reach = angle_of(pitch) == 0 ? length : head_cos(length, pitch);
  move_head(world, head, h.x + head_sin(reach, yaw), h.y - head_cos(reach, yaw), h.z - g);
}

void place_m27_head(World& world, uint16_t body, uint16_t head) {
  const Entity& b = thing(world.g, body);
  const NeckRow& n = neck_row(thing(world.g, head));
  // The base turns only with the body's heading, while the arm also tilts with the body's pitch.
  // Lift is subtracted, so pitches past 1024 raise the head.
  const int64_t t1 = int64_t{b.f30} + n.a1, t2 = int64_t{b.f30} + n.a2, pitch = int64_t{n.p} + b.f32;
  const int32_t arm = angle_of(pitch) == 0 ? 672 : head_cos(672, pitch);
  const int32_t lift = angle_of(pitch) == 0 ? 0 : head_sin(672, pitch);
  move_head(world, head, b.x + head_sin(n.r, t1) + head_sin(arm, t2), b.y - head_cos(n.r, t1) - head_cos(arm, t2),
            n.dz + b.z - lift);
}

void adjust_m27_head(World& world, uint16_t body, uint16_t head) {
  const Entity& b = thing(world.g, body);
  const Entity& h = thing(world.g, head);
  const NeckRow& n = neck_row(h);
  const int32_t z = h.z + n.lz;
  const auto neck = static_cast<uint16_t>(h.f50);
  // Rows 1 to 3 have an extra reach of 0, so the height change is all they need. A new reach in
  // one of those rows would have no effect while this exit stands.
  if (neck >= 1 && neck <= 3) return move_head(world, head, h.x, h.y, z);
  const int64_t pitch = int64_t{n.p} + b.f32, yaw = int64_t{b.f30} + n.a2;
  const int32_t reach = angle_of(pitch) == 0 ? n.lx : head_cos(n.lx, pitch);
  const int32_t lift = angle_of(pitch) == 0 ? 0 : head_sin(n.lx, pitch);
  move_head(world, head, h.x + head_sin(reach, yaw), h.y - head_cos(reach, yaw), z - lift);
}

void place_m27_neck(World& world, uint16_t body, uint16_t head) {
  const Entity& b = thing(world.g, body);
  const Entity& h = thing(world.g, head);
  const NeckRow& n = neck_row(h);
  const int64_t t1 = int64_t{b.f30} + n.a1;
  // This is the same neck base that place_m27_head starts from, and the two must agree for the
  // neck to meet its head.
  int32_t x = b.x + head_sin(n.r, t1), y = b.y - head_cos(n.r, t1), z = b.z + n.dz;
  const int32_t dx = narrow_i16(h.x - x), dy = narrow_i16(h.y - y), dz = narrow_i16(h.z - z);
  const uint32_t horizontal = static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy);
  const auto d = static_cast<int32_t>(isqrt(horizontal + static_cast<uint32_t>(dz * dz)));
  // The closer the head, the stronger the bend, with k kept in 0 to 15 for the table. A distance
  // of 600 gives -132 / 24 = -5 and k = 11; 468 or less gives 15, and 852 or more gives 0, a
  // straight neck.
  const int32_t k = d == 0 ? 15 : 16 + std::min(-1, std::max(-16, (468 - d) / 24));
  const uint16_t yaw = atan2_2048(narrow_i16(dx), narrow_i16(dy));
  const uint16_t pitch = atan2_2048(narrow_i16(-dz), narrow_i16(-static_cast<int32_t>(isqrt(horizontal))));
  const bool clamp = h.f71 == 7 && h.f69 == 8;
  // The same bends occur with both signs, so their sideways effects cancel and the neck ends near
  // the straight line to the head.
  const std::array<int32_t, 8> bends = {-kNeckBend[k][0], -kNeckBend[k][1], kNeckBend[k][1], kNeckBend[k][0],
                                        kNeckBend[k][0],  kNeckBend[k][1],  -kNeckBend[k][1], -kNeckBend[k][0]};
  uint16_t part = h.f54;
  for (int i = 0; i <= 8; ++i) {
    // The check on f70 ends the walk before the next head in the chain if this neck has fewer
    // segments than expected.
    if (part == 0 || part >= world.g.ent.size() || world.g.ent[part].f70 != kNeckState) break;
    if (i >= 1) {
      // The first segment stays on the base, and each later one lies 96 units beyond the one
      // before, tilted by its own bend.
      const int64_t a = int64_t{pitch} + bends[static_cast<size_t>(i - 1)];
      const int32_t across = angle_of(a) == 0 ? 96 : head_cos(96, a);
      x += head_sin(across, yaw);
      y -= head_cos(across, yaw);
      z -= angle_of(a) == 0 ? 0 : head_sin(96, a);
    }
    int32_t at_z = z;
    // Only during the fall are segments kept above the terrain, judged at each segment's own
    // point.
    if (clamp) at_z = std::max(at_z, terrain_height_at(world.g.t.height, narrow_u16(x), narrow_u16(y)));
    const uint16_t next = world.g.ent[part].f54;
    move_head(world, part, x, y, at_z);
    part = next;
  }
}

}  // namespace ruv::sim
