/*
 * Builds class-14 entities from a free pool slot, and overwrites chosen fields of other entities
 * that already exist. The constructor fixes state and flags first, then places the entity, then
 * gives it life and extents, because the later steps rely on the earlier ones. The post-steps keep
 * nothing between calls. Those that read the spell table share one lookup and leave before
 * touching the entity when it finds no row.
 */
#include "sim/engine/level_things.hpp"

#include <algorithm>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/vn2/cave.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kEntBit0 = 0x1;
constexpr uint32_t kEntFreeToken = 0x40000;


// The amount word and the signed mode byte of spell s at the level that `parent` selects, or none
// when the table has s rows or fewer.
std::optional<SpellLevelRow> level_spell_row(const World& world, uint8_t spell, uint16_t parent) {
  // The size test guards the index. The level is capped, so a parent of 7 reads level 2.
  const auto& spells = world.g.assets.spells;
  if (spells.size() <= spell) return std::nullopt;
  return spell_level_row(spells[spell], std::min<uint16_t>(parent, 2));
}

}  // namespace

// Returns the slot only once the entity is placed. A model above 5 is stored as given and gets
// state 10 and sprite 280.
std::optional<uint16_t> spawn_class14_thing(World& world, uint8_t model, uint32_t row_word, uint16_t x, uint16_t y,
                                            int16_t z) {
  const auto dis = static_cast<uint16_t>(row_word & 0xFFFFu);
  // Tested before the allocation, so a refused pillar takes no slot.
  if (model == 2 && world.g.t.ceiling.empty()) return std::nullopt;
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassVn2Cave;
  e.model65 = model;
  e.f71 = 0;
  switch (model) {
    case 0: e.f70 = 0; break;
    case 1:
      e.f70 = 6;
      e.flags = (e.flags & ~kEntMail) | kEntBit0;
      // act_life is copied from max_life after placing, so this zero also makes the starting life
      // 0.
      e.max_life = 0;
      e.f44 = 0;
      break;
    case 2:
      e.f70 = 7;
      e.flags = (e.flags & ~kEntMail) | kEntBit0;
      e.f44 = 0;
      e.f146 = 0;
      break;
    case 3: e.f70 = 8; break;
    case 4: e.f70 = 9; break;
    default: e.f70 = 10; break;
  }
  place_thing(world, *slot, x, y, z);
  e.act_life = static_cast<int32_t>(e.max_life);

  // Stores half extents, rounded down: a size of 40 by 75 (first, second) gives f80 = f82 = 20 and
  // f78 = f84 = 37. A table too short for n gives the fallback and zeros instead.
  const auto sprite = [&](uint16_t n, uint16_t fallback) {
    const auto& sizes = world.g.assets.vn2_sprite_sizes;
    if (sizes.size() > n) {
      const SpriteExtent wh = sizes[n];
      e.f78 = static_cast<uint16_t>(wh.second / 2);
      e.f80 = static_cast<uint16_t>(wh.first / 2);
      e.f82 = static_cast<uint16_t>(wh.first / 2);
      e.f84 = static_cast<uint16_t>(wh.second / 2);
    } else {
      e.f78 = fallback;
      e.f80 = 0;
      e.f82 = 0;
      e.f84 = fallback;
    }
    e.type86 = n;
    e.frame88 = 0;
    if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = 1;
  };

  if (model == 2) {
    // Only the current life is cleared here; max_life keeps its value, unlike model 1.
    e.act_life = 0;
    if (!fix_on(Fix::VN2_PILLAR_NO_SPRITE)) sprite(280, 37);
    return slot;
  }
  if (model == 0 || model >= 5) {
    sprite(model == 0 ? 77 : 280, model == 0 ? 75 : 37);
    if (model == 0) {
      // Replaces three of the extents the sprite step has just set, so it must follow it; f78
      // stays from the sprite.
      e.f80 = e.f82 = e.f84 = 384;
    } else if (model == 5) {
      e.f80 = e.f82 = 768;
      e.f84 = 1280;
      if (world.level_flags[1] != 0) e.flags |= kEntBit0;
      return slot;
    }
  }
  if (model == 3 || model == 4) {
    set_vn2_sprite(world, *slot, model == 3 ? 338 : 339);
    // One of these two lines applies, depending on the fix: bit 0 whatever dis holds, or the
    // invisible flag for a non-zero dis.
    if (fix_on(Fix::VN2_CLASS14_MARKER_HIDE_BIT)) thing(world.g, *slot).flags |= kEntBit0;
    if (dis != 0 && !fix_on(Fix::VN2_CLASS14_MARKER_HIDE_BIT)) thing(world.g, *slot).flags |= kEntInvisible;
  }
  return slot;
}

void arm_level_switch(World& world, uint16_t slot, uint16_t swi_sz, uint16_t swi_id) {
  Entity& e = thing(world.g, slot);
  e.id24 = swi_id;
  // A low byte of 3 gives 768. The largest, 255, gives 65280 and still fits 16 bits.
  e.f80 = e.f82 = static_cast<uint16_t>((swi_sz & 0xFFu) * 256u);
  e.f84 = 4096;
  e.act_life = static_cast<int32_t>(e.max_life);
  e.flags |= kEntBit0;
}

void adjust_level_token_state(World& world, uint16_t slot, uint16_t swi_id) {
  Entity& e = thing(world.g, slot);
  // With swi_id 2 the state rises by 2 and nothing else changes; with 5 it rises by 5, drops by 3,
  // and the token becomes a free one.
  e.f70 = static_cast<uint8_t>(e.f70 + (swi_id & 0xFFu));
  if (swi_id > 2) {
    e.f70 = static_cast<uint8_t>(e.f70 - 3);
    e.type86 = 280;
    e.flags |= kEntFreeToken;
  }
}

void set_model54_level(World& world, uint16_t slot, uint16_t swi_id) {
  Entity& e = thing(world.g, slot);
  e.f26 = static_cast<int16_t>(swi_id);
  // The formula meets the floor without a jump: 14 gives 128, 15 gives 136, 20 gives 176.
  const uint32_t v = swi_id < 15 ? 128u : 8u * swi_id + 16u;
  e.max_life = v;
  e.act_life = static_cast<int32_t>(v);
}

void apply_level_spell_row(World& world, uint16_t slot, uint8_t model, uint16_t parent, uint16_t) {
  uint8_t spell = 0;
  switch (model) {
    case 9: spell = 18; break;
    case 11: spell = 16; break;
    case 15: spell = 17; break;
    default: RUV_ASSERT(!"apply_level_spell_row takes models 9, 11 and 15"); return;
  }
  const std::optional<SpellLevelRow> row = level_spell_row(world, spell, parent);
  if (!row) return;
  Entity& e = thing(world.g, slot);
  e.f140 = row->amount;
  if (model == 9) {
    // The mode byte is sign-extended before the unsigned store, so 0xFF becomes 0xFFFFFFFF, not
    // 255.
    e.max_life = static_cast<uint32_t>(int32_t{static_cast<int8_t>(row->mode)});
  } else {
    e.act_life = static_cast<int8_t>(row->mode);
  }
}

void apply_level_spell_row_m17(World& world, uint16_t slot, uint16_t parent, uint16_t) {
  const std::optional<SpellLevelRow> row = level_spell_row(world, 9, parent);
  if (!row) return;
  Entity& e = thing(world.g, slot);
  e.f140 = row->amount;
  // Unlike the other models' steps without scaling, this one writes both life fields from the same
  // byte.
  e.max_life = static_cast<uint32_t>(int32_t{static_cast<int8_t>(row->mode)});
  e.act_life = static_cast<int8_t>(row->mode);
}

void apply_level_spell_row_m22(World& world, uint16_t slot, uint16_t parent, uint16_t) {
  const std::optional<SpellLevelRow> row = level_spell_row(world, 21, parent);
  if (!row) return;
  Entity& e = thing(world.g, slot);
  e.f140 = row->amount;
  // A negative mode counts as 0 before scaling: 5 gives 40, -3 gives 0.
  const int32_t life = std::max<int32_t>(static_cast<int8_t>(row->mode), 0) * 8;
  e.max_life = static_cast<uint32_t>(life);
  e.act_life = life;
}

void apply_level_spell_row_m67(World& world, uint16_t slot, uint16_t parent, uint16_t) {
  const std::optional<SpellLevelRow> row = level_spell_row(world, 20, parent);
  if (!row) return;
  Entity& e = thing(world.g, slot);
  e.f140 = row->amount;
  // max_life is left as the entity was made.
  e.act_life = static_cast<int8_t>(row->mode);
}

void apply_level_spell_row_m71(World& world, uint16_t slot, uint16_t parent, uint16_t) {
  const std::optional<SpellLevelRow> row = level_spell_row(world, 15, parent);
  if (!row) return;
  Entity& e = thing(world.g, slot);
  e.f140 = row->amount;
  e.act_life = static_cast<int8_t>(row->mode);
}

void place_level_cave_piece(World& world, uint16_t slot, const LevelTableRow& row) {
  Entity& e = thing(world.g, slot);
  // 0xFFFF marks a row without a switch, which keeps its position. Otherwise 0x0580 becomes
  // 0x0500, for example.
  if (row.dis_id != 0xFFFF) {
    e.x = static_cast<uint16_t>(e.x - 128);
    e.y = static_cast<uint16_t>(e.y - 128);
  }
  e.dest_x = level_cave_shape_radius(row);
  e.z = static_cast<int16_t>(row.par3);
}

}  // namespace ruv::sim
