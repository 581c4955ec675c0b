/*
 * Builds class-10 effect records and runs two of their per-tick steps, a countdown and a hatching.
 * A constructor takes a pool slot, gives up before writing if there is none, then sets class,
 * model, state and the kind's numbers. Some kinds go through place_thing, while others just have
 * their coordinates written, so a new record is not necessarily in a map cell's list. Finished
 * entities are flagged hidden here, not freed.
 */
#include "sim/engine/effects.hpp"

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

void set_box(Entity& e, uint16_t dz, uint16_t hx, uint16_t hy, uint16_t hz) {
  e.f78 = dz;
  e.f80 = hx;
  e.f82 = hy;
  e.f84 = hz;
}

void set_life(Entity& e, uint32_t life) {
  e.max_life = life;
  e.act_life = static_cast<int32_t>(life);
}

// Fills in the kind's row of defaults on a fresh class-10 record at (x, y, z).
void apply_kind_row(World& world, uint16_t slot, uint16_t kind, uint16_t x, uint16_t y, int16_t z) {
  Entity& e = thing(world.g, slot);
  auto place = [&](int16_t at_z) { place_thing(world, slot, x, y, at_z); };
  // A case that returns has chosen its own state. Breaking out, as kind 8 does without its fix or
  // with a nonzero movement verb, falls to the last line, where the state equals the kind.
  switch (kind) {
    case 8:
      if (!fix_on(Fix::VN1_CREATOR_M8) || world.g.verbs[Verb::MovementVerb] != 0) break;
      e.f70 = 8;
      set_life(e, 8);
      e.f44 = 100;
      e.flags &= ~kEntMail;
      e.f80 = e.f82 = e.f84 = 0x200;
      return;
    case 9:
      e.f70 = 9;
      set_life(e, 17);
      e.f44 = 2000;
      e.flags = 0;
      e.f80 = e.f82 = 0x300;
      e.f84 = 0x2000;
      return;
    case 10:
      e.f70 = 10;
      set_life(e, 1);
      e.f44 = 100;
      e.flags = 0x20000;
      // Goes with setting bit 0x20000, here and in kind 11, so that the world is told a recyclable
      // record exists.
      note_recyclable_flag(world.g);
      e.f80 = e.f82 = e.f84 = 0x80;
      return;
    case 11:
      e.f70 = 11;
      set_life(e, 40);
      e.f44 = 200;
      // Keeps the allocation's other bits while dropping mail, unlike kind 10, which replaces the
      // whole word.
      e.flags = (e.flags & ~(kEntMail | 0x20000u)) | 0x20000u;
      note_recyclable_flag(world.g);
      e.f80 = e.f82 = 0x900;
      e.f84 = 0x2000;
      return;
    case 15:
      e.f70 = 15;
      set_life(e, 128);
      e.f126 = 256;
      e.flags &= ~kEntMail;
      e.f44 = 100;
      e.f26 = 0;
      // The mask keeps the heading in its range of 0 to 2047.
      e.f30 = static_cast<uint16_t>(step_thing_rand32(world.g, slot) & 2047u);
      e.f80 = e.f82 = 0x400;
      e.f84 = 0x4000;
      return;
    case 18:
      e.f70 = 18;
      set_life(e, 10000);
      e.f44 = 200;
      e.f26 = 0;
      e.flags &= ~kEntMail;
      return;
    case 28:
    case 29:
    case 30:
    case 31:
      e.f70 = static_cast<uint8_t>(kind + 2);
      set_life(e, 0);
      e.flags = 0;
      place(z);
      return;
    case 32:
      e.f70 = 34;
      set_life(e, 0);
      e.f126 = 256;
      e.flags = 0;
      return;
    case 34:
      e.f70 = 36;
      set_life(e, 0);
      e.f66 = 3;
      e.f67 = 0xFF;
      e.flags = 0;
      e.dest_x = x;
      e.dest_y = y;
      step_thing_rand(world.g, slot);
      // Starts 640 above the given height, so z 100 becomes 740. The sum is narrowed through 16
      // bits, so a height near the top of the range wraps to a negative one.
      place(static_cast<int16_t>(static_cast<uint16_t>(z + 640)));
      set_vn1_sprite(world, slot, 223);
      e.f80 = e.f82 = e.f84 = 0x100;
      // Read back from the entity after placing, so site_z records the height it really has.
      e.site_z = e.z;
      return;
    case 41:
    case 42:
      e.f70 = static_cast<uint8_t>(kind + 2);
      set_life(e, 0);
      e.flags &= ~kEntMail;
      return;
    case 43: {
      e.f70 = 45;
      set_life(e, 8);
      e.f44 = 64000;
      e.flags &= ~kEntMail;
      place(z);
      set_vn1_sprite(world, slot, 41);
      e.f80 = e.f82 = 0x200;
      // Without the fix f84 keeps whatever the earlier steps left in it.
      if (fix_on(Fix::UPGRADE_TOKEN_FOV)) e.f84 = 0x200;
      return;
    }
    case 45:
      e.f70 = 51;
      // Life starts at 0 under a maximum of 30, unlike the kinds that use set_life, which makes
      // both equal.
      e.max_life = 30;
      e.act_life = 0;
      e.f44 = 100;
      e.f26 = 4;
      // 9 is kEntLevelBuilt and kEntMail together, replacing the other flags.
      e.flags = 9;
      e.f28 = 33;
      place(z);
      set_vn1_sprite(world, slot, 177);
      return;
    case 50:
      e.f70 = 54;
      set_life(e, 0);
      e.flags = 0;
      place(z);
      return;
    case 51:
      e.f70 = 55;
      set_life(e, 0);
      e.f26 = 256;
      e.f126 = 1024;
      e.flags = 0;
      e.f80 = e.f82 = e.f84 = 0x300;
      return;
    case 52:
      e.f70 = 56;
      e.max_life = 100000;
      e.f44 = 500;
      e.f26 = 600;
      e.f136 = 2000;
      e.f140 = 500;
      e.flags &= ~kEntMail;
      place(z);
      e.act_life = static_cast<int32_t>(e.max_life);
      set_vn1_sprite(world, slot, 205);
      return;
    default:
      break;
  }
  e.f70 = static_cast<uint8_t>(kind);
}

}  // namespace

std::optional<uint16_t> spawn_effect_of_kind(World& world, uint16_t kind, uint16_t x, uint16_t y, uint16_t z) {
  switch (kind) {
    case 24:
    case 37:
    case 46:
    case 47:
    case 48:
    case 49:
      return std::nullopt;
    case 0:
    case 1:
    case 5:
    case 13:
    case 14:
    case 17:
    case 23:
    case 25:
    case 36:
      // z arrives unsigned but is a signed height: 0xFFF0 becomes -16.
      return spawn_effect_thing(world, static_cast<uint8_t>(kind), x, y, static_cast<int16_t>(z));
    case 6:
      if (fix_on(Fix::VN1_CREATOR_STANDING_FIRE)) return spawn_effect_thing(world, static_cast<uint8_t>(kind), x, y, static_cast<int16_t>(z));
      // Without the fix kind 6 is built below like an ordinary kind and ends in state 6.
      break;
    case 39:
      return spawn_mana_ball(world, x, y, static_cast<int16_t>(z));
    default:
      if (kind >= 62) return std::nullopt;
      break;
  }
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = static_cast<uint8_t>(kind);
  // Writes the position without linking; a kind that must be in a cell list is linked by its row
  // through place_thing.
  e.x = x;
  e.y = y;
  e.z = static_cast<int16_t>(z);
  apply_kind_row(world, *slot, kind, x, y, static_cast<int16_t>(z));
  return slot;
}

std::optional<uint16_t> spawn_effect_kind40(World& world, uint16_t x, uint16_t y, uint16_t z) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = 40;
  e.f70 = 42;
  // Spreads f26 over 0 to 10 by slot, so markers made together need not start alike: slot 25
  // starts at 3.
  e.f26 = static_cast<int16_t>(*slot % 11);
  e.f28 = 2;
  place_thing(world, *slot, x, y, static_cast<int16_t>(z));
  e.act_life = static_cast<int32_t>(e.max_life);
  e.type86 = 65;
  e.frame88 = 0;
  e.frames89 = 1;
  const auto& sizes = world.g.assets.sprite_sizes;
  // Entry 65 needs at least 66 sizes. With the fallback the box is 252 in f80 and f82, and 100 in
  // f78 and f84.
  const SpriteExtent s = sizes.size() >= 66 ? sizes[65] : SpriteExtent{505, 200};
  set_box(e, static_cast<uint16_t>(s.second / 2), static_cast<uint16_t>(s.first / 2),
          static_cast<uint16_t>(s.first / 2), static_cast<uint16_t>(s.second / 2));
  return slot;
}

std::optional<uint16_t> spawn_effect_kind54(World& world, uint16_t x, uint16_t y, uint16_t z, uint16_t owner) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = 54;
  e.f70 = 59;
  e.max_life = 128;
  e.f126 = 256;
  e.f44 = 100;
  e.f26 = 0;
  // Ends with the level-built bit set and the mail bit clear, whatever the allocation gave, and
  // leaves the other bits alone.
  e.flags = (e.flags & ~(kEntLevelBuilt | kEntMail)) | kEntLevelBuilt;
  e.id24 = owner;
  e.f30 = static_cast<uint16_t>(step_thing_rand(world.g, *slot) & 2047u);
  e.x = x;
  e.y = y;
  e.z = static_cast<int16_t>(z);
  e.act_life = static_cast<int32_t>(e.max_life);
  e.f80 = e.f82 = 0x400;
  e.f84 = 0x4000;
  return slot;
}

void tick_grounded_countdown(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  e.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, e.x, e.y));
  // The test uses the life from before the subtraction, so an entity at 0 drops to -1 and is
  // hidden on the following tick.
  const int32_t life = e.act_life;
  e.act_life = wrapping_sub(life, 1);
  if (life < 0) {
    e.flags |= kEntHidden;
    return;
  }
  const int16_t count = e.f26;
  e.f26 = wrapping_sub(count, int16_t{1});
  // Also tests the old value: a count of 2 passes through 1 and 0, and the state changes on the
  // third tick. Only max_life is then raised; act_life goes on from where it was.
  if (count == 0) {
    e.f70 = 57;
    e.max_life = 5000;
  }
}

void hatch_vn1_creature(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  e.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, e.x, e.y));
  // Copied out before spawning, so the creature and its birth effect share one spot on the ground.
  const uint16_t x = e.x, y = e.y;
  const int16_t z = e.z;
  if (const std::optional<uint16_t> creature = spawn_vn1_creature(world, 5, x, y, z)) {
    ++world.g.stats.creature_total;
    // The birth effect takes the creature's tag, which ties the two together. If the pool has no
    // slot for it, the creature still stands and is counted.
    if (const std::optional<uint16_t> birth = spawn_effect_thing(world, 1, x, y, z))
      thing(world.g, *birth).id24 = thing(world.g, *creature).id24;
  }
  // Hidden even when no creature could be made, so a full pool loses the hatchling instead of
  // retrying.
  thing(world.g, slot).flags |= kEntHidden;
}

}  // namespace ruv::sim
