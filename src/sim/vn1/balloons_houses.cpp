/*
 * Steps a wizard's balloon and a house's mail for one tick. The balloon picks a move from its
 * target's class, either snapping to the target, hovering or flying a full step, then sinks toward
 * its cruising height and takes its hit mail last, so a refill of life counts before the damage.
 * The house handles its death check, claim, damage and release in that order, and a fatal state
 * ends the step early. Both read mail left in the entity and clear it once used.
 */
#include "sim/vn1/balloons_houses.hpp"

#include <algorithm>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {
namespace {

constexpr uint32_t kBallClaimed = 0x40;  // flag bit 6 of a mana ball: a balloon is coming for it
constexpr uint8_t kHouseFalling = 53;
constexpr uint16_t kHouseSprite = 177;

}  // namespace

void tick_vn1_balloon(World& world, uint16_t balloon) {
  World& w = world;
  Entity& b = thing(w.g, balloon);
  if (b.f146 != 0) {
    const uint16_t target = b.f146;
    // A target word beyond the pool names nothing the balloon can reach: it flies on its heading.
    Entity* t = find_thing(w.g, target);
    // The 16-bit difference takes the short way round the wrapping map: from x 65000 to x 500 it
    // is +1036, not -64500.
    const int16_t dx = low16_signed(t != nullptr ? t->x - b.x : 0), dy = low16_signed(t != nullptr ? t->y - b.y : 0);
    const uint16_t heading = t != nullptr ? atan2_2048(dx, dy) : b.f30;
    b.f30 = heading;
    // Each square can reach 2^30, so the sum may be 2^31, which fits only the unsigned type.
    const auto d = static_cast<int64_t>(isqrt(static_cast<uint32_t>(dx * dx) + static_cast<uint32_t>(dy * dy)));
    const int32_t s = b.f126;
    uint16_t nx = b.x, ny = b.y;
    int32_t z = b.z;
    bool fly = false;
    if (t != nullptr && t->class64 == kClassWizard) {
      // Unloading reach grows with the castle's level: speed 48 at level 3 reaches 144. Within
      // reach but too high, the balloon stays over its spot and only sinks until the height test
      // passes.
      if (d <= int64_t{s} * t->f26) {
        if (b.z <= ground_height_at(w, b.x, b.y) + 512 && t->f26 > 0) {
          t->f140 = static_cast<int32_t>(static_cast<uint32_t>(t->f140) + static_cast<uint32_t>(b.f140));
          b.f140 = 0;
          b.f144 = b.id24;
          b.act_life = static_cast<int32_t>(b.max_life);
          nx = t->x, ny = t->y;
        }
      } else {
        fly = true;
      }
    } else if (t != nullptr && t->class64 == kClassEffect) {
      // A ball that now has another holder gets no move: the balloon hovers with f146 unchanged.
      if (t->f144 == b.id24) {
        if (d > 1024) {
          // Beyond 1024 the claim mark is taken off again; it is set only while the balloon is
          // near.
          t->flags &= ~kBallClaimed;
          if (d > s) {
            fly = true;
          } else {
            nx = t->x, ny = t->y;
          }
        } else {
          t->flags |= kBallClaimed;
          t->f146 = balloon;
          // Tested at the positions before this tick's move. The ball is only hidden, not freed,
          // so t stays readable for the move below.
          if (things_boxes_overlap(w, balloon, target)) {
            b.f140 = static_cast<int32_t>(static_cast<uint32_t>(b.f140) + static_cast<uint32_t>(t->f140));
            b.f144 = t->f144;
            b.f146 = 0;
            b.act_life = static_cast<int32_t>(b.max_life);
            t->flags |= kEntHidden;
          }
          if (d <= s) {
            nx = t->x, ny = t->y;
          } else {
            fly = true;
          }
        }
      }
    } else {
      fly = true;
    }
    if (fly) {
      // f32 is the pitch: it splits the speed into a drop v and a level part h. Pitch 0 skips the
      // tables and keeps the full speed level.
      const uint32_t p = b.f32 & 2047u;
      int32_t v = 0, h = s;
      if (p != 0) {
        v = static_cast<int32_t>((int64_t{s} * SIN_TABLE[p]) >> 16);
        h = static_cast<int32_t>((int64_t{s} * COS_TABLE[p]) >> 16);
      }
      const uint32_t hd = heading & 2047u;
      nx = static_cast<uint16_t>(b.x + static_cast<uint32_t>((int64_t{h} * SIN_TABLE[hd]) >> 16));
      ny = static_cast<uint16_t>(b.y - static_cast<uint32_t>((int64_t{h} * COS_TABLE[hd]) >> 16));
      z = low16_signed(z - v);
    }
    const int32_t g = ground_height_at(w, nx, ny);
    if (z > g + 1536) {
      z -= 16;
    } else if (z > g + 512) {
      z -= 4;
    }
    // Never lower than 512 above the ground: with ground 100, z 1700 sinks to 1684, while z 615
    // would sink to 611 and is held at 612.
    z = std::max<int32_t>(low16_signed(z), low16_signed(g + 512));
    move_thing(w, balloon, nx, ny, low16_signed(z));
  }
  Entity& hit = thing(w.g, balloon);
  // Runs without a target too. A balloon already below 0 life takes no further hits, and the fatal
  // hit leaves its sender in mail0 and in f38.
  if (hit.act_life >= 0 && hit.mail0.src != 0) {
    hit.act_life = static_cast<int32_t>(static_cast<uint32_t>(hit.act_life) - static_cast<uint32_t>(hit.mail0.amt));
    if (!fix_on(Fix::VN1_BALLOON_ALERT_SINK))
      if (const std::optional<uint8_t> seat = seat_of_tag(w, hit.id24)) seat_row(w.g.balloon_alert, *seat) = 4;
    if (hit.act_life < 0) {
      hit.f38 = hit.mail0.src;
    } else {
      hit.mail0.src = 0;
    }
  }
}

void register_vn1_house_hit(World& world, uint16_t house, const TickContext& context) {
  World& w = world;
  const bool register_fix = fix_on(Fix::VN1_HOUSE_HIT_REGISTER);
  // With the switch on, f40 names an attacker only for the tick of the hit, because it is cleared
  // at the start of each one.
  if (register_fix) thing(w.g, house).f40 = 0;
  if (thing(w.g, house).act_life < 0) {
    thing(w.g, house).f70 = kHouseFalling;
    return;
  }
  // A claim.
  if (const uint16_t d = thing(w.g, house).mail1.src; d != 0) {
    thing(w.g, house).mail1 = MailSlot{0, 0, thing(w.g, house).mail1.spare};
    if (d != thing(w.g, house).f144) {
      thing(w.g, house).f144 = d;
      thing(w.g, house).flags &= ~kEntLevelBuilt;
      if (const std::optional<uint8_t> seat = seat_of_tag(w, d)) {
        request_seat_sound(w, *seat, 4);
      } else if (const Entity* owner = find_thing(w.g, d); owner != nullptr && owner->class64 != kClassFree) {
        request_sound_at_thing(w, 4, d);
      }
      // Kept from before the sprite change, so that rule option 4 can put the old box back
      // afterwards.
      const Entity before = thing(w.g, house);
      // An owner without a wizard number uses 0, the plain base sprite; wizard 2 gets 179.
      const uint8_t wizard = wizard_number_of_thing(w, d).value_or(0);
      if (fix_on(Fix::VN1_HOUSE_FLAG_EXTENTS)) {
        set_single_frame_sprite(w, house, kHouseSprite);
        thing(w.g, house).type86 = static_cast<uint16_t>(kHouseSprite + wizard);
      } else {
        set_vn1_sprite(w, house, static_cast<uint16_t>(kHouseSprite + wizard));
      }
      if (context.rule_options[4] == 1) {
        Entity& h = thing(w.g, house);
        h.f78 = before.f78, h.f80 = before.f80, h.f82 = before.f82, h.f84 = before.f84;
      }
    }
  }
  // Damage.
  if (const uint16_t e = thing(w.g, house).mail0.src; e != 0) {
    Entity& h = thing(w.g, house);
    // Without the switch only the sender is cleared, and before the damage. With it the whole mail
    // goes, but after the death check, so a falling house keeps its mail.
    if (!register_fix) h.mail0.src = 0;
    h.act_life = static_cast<int32_t>(static_cast<uint32_t>(h.act_life) - static_cast<uint32_t>(h.mail0.amt));
    if (h.act_life < 0) {
      h.f38 = e;
      h.f70 = kHouseFalling;
      return;
    }
    h.f40 = e;
    if (register_fix) h.mail0 = MailSlot{0, 0, h.mail0.spare};
    // The last two dwellers are never driven out by a hit.
    if (h.f26 > 2) {
      h.f26 = static_cast<int16_t>(h.f26 - 1);
      spawn_vn1_creature(w, kArcher, static_cast<uint16_t>(h.x + h.f80), h.y, h.z);
    }
    const Entity* source = find_thing(w.g, e);
    const bool wizard = source != nullptr && source->class64 == kClassWizard && source->model65 <= 1;
    if (seat_of_tag(w, e).has_value() || wizard) alert_wizard_of(w, e);
  }
  // A full house now and then lets a dweller go.
  Entity& h = thing(w.g, house);
  if (h.f63 % 40 != 0) return;
  h.f140 = int32_t{h.f26} * 256;
  const int32_t room = h.f128;
  if (room <= 5 || h.f26 != room) return;
  const uint32_t r = step_thing_rand(w.g, house);
  // For room 10 the limit is 8, so only a remainder of 9 passes, 1 in 10; for room 32 it is 28, so
  // 3 in 32 pass. The house must hold exactly room dwellers to get here.
  if (static_cast<int64_t>(r % static_cast<uint32_t>(room)) <= room - (room >> 4) - 2) return;
  // A second draw, made only after the first passes, so changing the order changes the house's
  // random sequence. Of 12 outcomes 2 give an archer, 2 a trader, 5 a townie and 3 a builder.
  const uint32_t v = step_thing_rand(w.g, house) % 12;
  const uint16_t model = v <= 1 ? kArcher : v <= 3 ? kTrader : v <= 8 ? kTownie : kBuilder;
  const Entity& at = thing(w.g, house);
  spawn_vn1_creature(w, model, static_cast<uint16_t>(at.x + at.f80), at.y, at.z);
}

}  // namespace ruv::sim
