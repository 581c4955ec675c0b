// The model 25 castle raider.
#include "sim/vn2/mob_m25.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/stats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/narrow.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/scatter.hpp"
#include "sim/vn2/summons.hpp"

namespace ruv::sim {

namespace {

// Runs a creature that goes after a wizard's castle and splits in three on death. While f70 is
// 200, raider_raid_steps decides: f71 holds the sub-state, f26 its countdown, f44 the remaining
// life span, f38 the wizard to go after and f146 the wizard whose castle it marches on.
// raider_raid then turns, moves and dresses the creature, using the flag handed back by the steps
// to renew its speed. Death passes through state 204 to raider_split, whose children start in
// state 200 with f38 taken from the parent's f40.
constexpr uint8_t kRaiderBase = 200;
constexpr uint8_t kRaiderRaid = 200, kRaiderWander = 201, kRaiderChase = 202, kRaiderFollow = 203;
constexpr uint8_t kRaiderDying = 204, kRaiderDead = 205, kRaiderInert = 206;
constexpr uint16_t kRaiderLandSprite = 313, kRaiderWaterSprite = 314;
constexpr int32_t kRaiderTouchDamage = 60;

// Sub-states of the raid.
enum RaidStep : uint8_t { appear = 1, spin = 2, choose = 3, wait = 4, march = 5, raid_first = 6, raid = 7, expire = 8 };

void raider_land_sprite(World& world, uint16_t slot) {
  // The test spares a sprite that already shows, since raider_raid calls this on each tick spent
  // over land.
  if (thing(world.g, slot).type86 != kRaiderLandSprite) set_effect_sprite(world, slot, kRaiderLandSprite, {60, 0, 0, 60});
}

void raider_water_sprite(World& world, uint16_t slot) {
  set_effect_sprite(world, slot, kRaiderWaterSprite, {30, 0, 0, 30});
}

bool raider_touches(const Entity& e, const Entity& castle) {
  // Differences are narrowed to 16 bits, so they wrap at the map edge: x 100 against 65500 gives
  // 136, not 65400. The test is strict, so boxes whose edges just meet do not touch.
  const int32_t dx = std::abs(int32_t{narrow_i16(castle.x - e.x)}), dy = std::abs(int32_t{narrow_i16(castle.y - e.y)});
  return dx < castle.f80 + e.f80 && dy < castle.f82 + e.f82;
}

// Accepts a seat's id or a pool entity of wizard class with model 0 or 1; a castle, model 2 of
// that class, is refused. Whether the wizard still lives is not looked at.
bool raider_wizard_id(const World& world, uint16_t id) {
  if (vn2_seat_of_id(world, id)) return true;
  if (id >= world.g.ent.size()) return false;
  const Entity& c = world.g.ent[id];
  return c.class64 == kClassWizard && c.model65 <= 1;
}

// One small raider of the split, with its share of the mana; none when the pool has no slot.
std::optional<uint16_t> spawn_raider_child(World& world, uint16_t parent, int32_t mana) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  // A copy, so nothing done to the pool from here on can change the place and target the child
  // takes over.
  const Entity p = thing(world.g, parent);
  Entity& c = thing(world.g, *slot);
  c.class64 = kClassCreature;
  c.model65 = 25;
  c.f70 = kRaiderRaid;
  c.f71 = appear;
  c.f28 = 1;
  c.f130 = 60;
  c.f126 = 85;
  c.f128 = 35;
  c.f140 = mana;
  c.max_life = 80;
  const uint32_t r = step_thing_rand(world.g, *slot);
  Entity& d = thing(world.g, *slot);
  // A draw that is a multiple of 2048 stores 65535, which stands for -1; the first spin step turns
  // it into (65535 + 256) & 2047 = 255.
  d.f34 = d.f30 = static_cast<uint16_t>(r % 2048u - 1u);
  d.f44 = 15000;
  if (!fix_on(Fix::VN2_CLASS5_W36)) d.f56 = 1;
  d.type_row = 95;
  d.f58 = 64;
  d.f66 = 3;
  d.f38 = p.f40;
  uint8_t& count = world.g.vn2_spawn_ord[25];
  // The running number gives siblings consecutive f63 values, so they start out of step in the
  // tests of f63 % 8.
  d.f63 = count;
  count = static_cast<uint8_t>(count + 1u);
  place_thing(world, *slot, p.x, p.y, p.z);
  Entity& placed = thing(world.g, *slot);
  placed.act_life = static_cast<int32_t>(placed.max_life);
  raider_water_sprite(world, *slot);
  Entity& sized = thing(world.g, *slot);
  sized.f80 = sized.f82 = sized.f84 = 32;
  return slot;
}

// The death of a full raider: three children share its mana (or, with the pool nearly full, the
// mana is scattered as balls), a puff, and the creature total grows by 3.
void raider_split(World& world, uint16_t slot) {
  record_kill(world, slot);
  if (world.g.free.size() >= 2) {
    const int32_t m = thing(world.g, slot).f140;
    for (int k = 3; k >= 1; --k) {
      // The last share takes the remainder, so rounding loses nothing: 100 splits into 33, 33 and
      // 34.
      const int32_t share = k == 1 ? m - 2 * (m / 3) : m / 3;
      spawn_raider_child(world, slot, share);
    }
  } else {
    scatter_mana_balls(world, slot, false);
  }
  const Entity& e = thing(world.g, slot);
  if (const auto puff = spawn_vn2_effect_kind1(world, e.x, e.y, e.z))
    thing(world.g, *puff).id24 = thing(world.g, slot).id24;
  Entity& m = thing(world.g, slot);
  m.f70 = kRaiderDead;
  m.f71 = 0;
  // 3 even when the pool had room for fewer children or none (the total feeds the kill percentage).
  world.g.stats.creature_total += 3u;
}

void raider_after_death(World& world, uint16_t slot) {
  const Entity& e = thing(world.g, slot);
  // The seat named by f38 is credited unless the raider carries that seat's own tag.
  if (const auto seat = vn2_seat_of_id(world, e.f38); seat && world.g.human_tag[*seat] != e.id24) {
    if (*seat < world.g.kills.size()) ++world.g.kills[*seat];
  }
  if (thing(world.g, slot).f71 != 0) return vn2_mob_corpse_phase(world, slot);
  Entity& m = thing(world.g, slot);
  m.act_life = -1;
  m.flags |= kEntHidden;
}

// Steps 1 to 3 of the raid: intake, life span and the sub-state. Returns whether the tick goes on,
// and sets `flag` and `hit`.
bool raider_raid_steps(World& world, uint16_t slot, bool& flag, bool& hit) {
  DamageIntake intake = DamageIntake::none;
  // No damage is taken in while it appears or spins. The spin step also refills its life and
  // clears mail0.src, so it starts choosing at full life.
  if (thing(world.g, slot).f71 != appear && thing(world.g, slot).f71 != spin)
    intake = apply_chain_damage_mail(world, slot);
  hit = intake == DamageIntake::hit;
  Entity& e = thing(world.g, slot);
  // The life span runs down in all sub-states, the spin included, and ends the raider even if
  // nothing ever hit it.
  e.f44 = static_cast<uint16_t>(e.f44 - 1u);
  if (intake == DamageIntake::dead || e.f44 == 0) {
    e.f70 = kRaiderDying;
    return false;
  }
  switch (e.f71) {
    // Falls into the spin at once, so f26 goes from 52 to 51 on this same tick. The heading turns
    // by 256 (an eighth of a circle) while f26 is 51 to 14, holds from 13 to 0, and at -1, on the
    // 53rd tick, choosing begins.
    case appear:
      e.f26 = 52;
      e.f71 = spin;
      [[fallthrough]];
    case spin:
      e.act_life = static_cast<int32_t>(e.max_life);
      e.mail0.src = 0;
      e.f26 = narrow_i16(e.f26 - 1);
      if (e.f26 < 0) {
        e.f71 = choose;
        flag = true;
      } else if (e.f26 >= 14) {
        e.f34 = static_cast<uint16_t>((e.f34 + 256u) & 2047u);
      }
      return true;
    // f38 that names no wizard leads to a last countdown from 100; a wizard with a castle starts
    // the march; a wizard without one means waiting on a start value of 100 to 199 and then
    // choosing again. f146 keeps the wizard's id, not the castle's slot, so the castle is looked
    // up afresh on later ticks.
    case choose: {
      const uint16_t k = e.f38;
      if (!raider_wizard_id(world, k)) {
        e.f71 = expire;
        e.f26 = 100;
      } else if (m25_castle_owner(world, k)) {
        e.f71 = march;
        e.f146 = k;
      } else {
        const uint32_t r = step_thing_rand(world.g, slot);
        Entity& m = thing(world.g, slot);
        m.f71 = wait;
        m.f26 = narrow_i16(r % 100u + 100u);
      }
      return true;
    }
    case wait:
      e.f26 = narrow_i16(e.f26 - 1);
      if (e.f26 < 0) e.f71 = choose;
      return true;
    case march: {
      const std::optional<uint16_t> c = m25_castle_owner(world, e.f146);
      if (!c) {
        e.f71 = choose;
        return true;
      }
      // Aim and touch are both checked on one tick in eight; in between it keeps its heading.
      if (e.f63 % 8 == 0) {
        const Entity& castle = thing(world.g, *c);
        e.f34 = atan2_2048(narrow_i16(castle.x - e.x), narrow_i16(castle.y - e.y));
        if (raider_touches(e, castle)) e.f71 = raid_first;
      }
      return true;
    }
    // The first tick of contact differs only in raising the flag, which renews the speed. Damage
    // of 60 is posted on each tick the boxes overlap; a lost castle sends it back to choosing, a
    // broken contact back to the march.
    case raid_first:
    case raid: {
      flag = e.f71 == raid_first;
      e.f71 = raid;
      const std::optional<uint16_t> c = m25_castle_owner(world, e.f146);
      if (!c) {
        e.f71 = choose;
        flag = true;
      } else if (raider_touches(e, thing(world.g, *c))) {
        post_seat_or_castle_mail(world, *c, kRaiderTouchDamage, e.id24);
      } else {
        e.f71 = march;
        flag = true;
      }
      return true;
    }
    case expire:
      e.f26 = narrow_i16(e.f26 - 1);
      if (e.f26 < 0) {
        e.f70 = kRaiderDying;
        // With M25_C8_FALLTHROUGH on, the raider still turns and moves on the tick it starts
        // dying; otherwise the tick ends here.
        if (!fix_on(Fix::M25_C8_FALLTHROUGH)) return false;
      }
      return true;
    default:
      return true;
  }
}

void raider_raid(World& world, uint16_t slot) {
  bool flag = false, hit = false;
  if (!raider_raid_steps(world, slot, flag, hit)) return;
  // Changes only f38, so a march under way keeps its castle in f146 until the raider chooses
  // again.
  if (hit && !fix_on(Fix::M25_HIT_RETARGET_ABSENCE)) thing(world.g, slot).f38 = thing(world.g, slot).f40;
  if (thing(world.g, slot).f63 % 8 == 0) {
    const uint32_t e = step_thing_rand(world.g, slot);
    const uint32_t g = step_thing_rand(world.g, slot);
    // Turns by 0 to 380 to either side. This comes after the steps, so the aim a march took on the
    // same tick is bent too and the path to the castle weaves.
    const int32_t turn = static_cast<int32_t>(g % 381u) * (e % 157u < 79u ? 1 : -1);
    Entity& m = thing(world.g, slot);
    m.f34 = static_cast<uint16_t>((static_cast<uint32_t>(m.f34) - static_cast<uint32_t>(turn)) & 2047u);
  }
  advance_vn2_mob(world, slot);
  const Entity& e = thing(world.g, slot);
  // The high byte of y is the row and that of x the column: y 0x5678 and x 0x1234 give cell
  // 0x5612.
  const uint32_t cell = (uint32_t{e.y} & 0xFF00u) | (uint32_t{e.x} >> 8);
  if (world.g.t.angle[cell] != 0) {
    raider_land_sprite(world, slot);
    thing(world.g, slot).f128 = 60;
  } else if (e.type86 == kRaiderWaterSprite) {
    if (e.z > terrain_height_at(world.g.t.height, e.x, e.y)) raider_land_sprite(world, slot);
  } else {
    raider_water_sprite(world, slot);
    thing(world.g, slot).f128 = 35;
  }
  Entity& m = thing(world.g, slot);
  // f128 follows the ground, but the speed in use, f126, takes it over only when the flag is up. A
  // spinning raider gets 50 more, so 35 becomes 85.
  if (flag) m.f126 = m.f128;
  if (m.f71 == spin) m.f126 = narrow_i16(m.f128 + 50);
}

}  // namespace

void tick_vn2_m25(World& world, uint16_t slot, const TickContext& context) {
  const uint8_t state = thing(world.g, slot).f70;
  switch (state) {
    case kRaiderRaid: return raider_raid(world, slot);
    case kRaiderWander:
    case kRaiderChase:
    case kRaiderFollow: {
      if (state == kRaiderWander) {
        vn2_mob_wander_phase(world, slot, kRaiderBase, context);
      } else if (state == kRaiderChase) {
        request_sound_at_thing(world, 37, slot);
        vn2_mob_chase_phase(world, slot, kRaiderBase, context, &fire_creature_bolt);
      } else {
        thing(world.g, slot).f70 = kRaiderWander;
      }
      Entity& e = thing(world.g, slot);
      // In these three states life that fell below 0 is raised to 0 again.
      e.act_life = std::max(e.act_life, 0);
      return;
    }
    case kRaiderDying:
      // The raid's sub-states are 1 to 8, so a raider arrives here with f71 nonzero and the shared
      // dying phase goes first; the split waits for a tick that finds f71 at 0.
      if (thing(world.g, slot).f71 != 0) return vn2_mob_dying_phase(world, slot, kRaiderBase);
      return raider_split(world, slot);
    case kRaiderDead: return raider_after_death(world, slot);
    case kRaiderInert: return;
    default: {
      Entity& e = thing(world.g, slot);
      if (e.f71 != 0) {
        e.f70 = kRaiderRaid;
        e.f71 = choose;
      }
      return;
    }
  }
}

}  // namespace ruv::sim
