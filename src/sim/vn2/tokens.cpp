/*
 * Keeps a per-owner register of castle tier values and builds the entities for spell tokens and
 * graves. Both constructors take a pool slot, set class, model and state, place the entity, and
 * only then fill in sprite and box, fetching the entity again after placing it. Token fields come
 * from the spell's level-0 row.
 */
#include "sim/vn2/tokens.hpp"

#include <algorithm>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/tables.hpp"

namespace ruv::sim {

void register_ladder_price(World& world, uint16_t owner, uint8_t tier, uint8_t level) {
  if (owner == 0 || tier == 0 || tier > 7 || world.g.assets.spells.size() <= 2) return;
  const SpellLevelRow row = spell_level_row(world.g.assets.spells[2], std::min<int>(level, 2));
  auto& reg = world.g.vn2_castle_research;
  auto it = std::find_if(reg.begin(), reg.end(), [&](const CastleLadderRegister& r) { return r.owner == owner; });
  // An owner gets a row on the first registration and later ones overwrite single tiers in it, so
  // this function adds no second row for an owner.
  if (it == reg.end()) it = reg.insert(reg.end(), CastleLadderRegister{owner, {}, {}});
  it->value[tier - 1u] = static_cast<uint8_t>(std::clamp<int32_t>(row.amount, 0, 255));
  it->kind[tier - 1u] = static_cast<uint8_t>(std::max<int8_t>(static_cast<int8_t>(row.mode), 0));
}

// The result points into the register itself; do not hold it across register_ladder_price, which
// may insert a row.
const CastleLadderRegister* find_ladder_row(const World& world, uint16_t owner) {
  for (const CastleLadderRegister& r : world.g.vn2_castle_research)
    if (r.owner == owner) return &r;
  return nullptr;
}

void set_vn2_table_box(World& world, uint16_t slot, uint16_t sprite, uint16_t fallback_half_height) {
  Entity& e = thing(world.g, slot);
  const auto& sizes = world.g.assets.vn2_sprite_sizes;
  if (sprite < sizes.size()) {
    // A size pair of (50, 101) gives f80 = f82 = 25 and f78 = f84 = 50.
    e.f78 = static_cast<uint16_t>(sizes[sprite].second / 2);
    e.f80 = static_cast<uint16_t>(sizes[sprite].first / 2);
    e.f82 = e.f80;
    e.f84 = e.f78;
  } else {
    e.f78 = fallback_half_height;
    e.f80 = 0;
    e.f82 = 0;
    e.f84 = fallback_half_height;
  }
}

std::optional<uint16_t> spawn_spell_token(World& world, uint8_t spell, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassVn2Token;
  e.model65 = spell;
  e.max_life = 0;
  e.f70 = static_cast<uint8_t>(spell * 3u);
  e.flags &= ~kEntMail;
  if (fix_on(Fix::VN2_TOKEN_CTOR_CLEARS_2C)) e.f44 = 0;
  place_thing(world, *slot, x, y, z);
  Entity& t = thing(world.g, *slot);
  t.type86 = 77;
  t.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) t.frames89 = 1;
  set_vn2_table_box(world, *slot, 77, 75);
  // These replace three of the four values just set from the table, so only f78 still follows the
  // sprite.
  t.f80 = 768;
  t.f82 = 768;
  t.f84 = 1280;
  // Copied before max_life takes the spell's price below, so act_life does not start at the price.
  t.act_life = static_cast<int32_t>(t.max_life);
  if (spell < world.g.assets.spells.size()) {
    const SpellLevelRow row = spell_level_row(world.g.assets.spells[spell], 0);
    t.f71 = 0;
    t.f30 = static_cast<uint16_t>(std::clamp<int32_t>(row.amount, 0, 65535));
    t.f28 = static_cast<uint16_t>(std::max<int16_t>(row.charge_steps, 0));
    t.f59 = (row.flags & 1u) == 0 ? 1 : 0;
    t.f136 = row.castle_value;
    t.max_life = static_cast<uint32_t>(std::max<int32_t>(row.price, 0));
    // The price per charge step: 1000 over 4 steps gives 250. Without steps the whole price
    // stands, which also avoids dividing by 0.
    t.f140 = row.charge_steps > 0 ? row.price / row.charge_steps : row.price;
  }
  return slot;
}

std::optional<uint16_t> spawn_vn2_grave(World& world, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = 40;
  e.f70 = 42;
  // Spreads graves over the values 0 to 10 by slot: slot 25 gets 3.
  e.f26 = static_cast<int16_t>(*slot % 11);
  e.f28 = 2;
  if (fix_on(Fix::VN2_GRAVE_MASK_HOME)) e.f56 = 2;
  place_thing(world, *slot, x, y, z);
  Entity& g = thing(world.g, *slot);
  g.act_life = static_cast<int32_t>(g.max_life);
  g.type86 = 65;
  g.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) g.frames89 = 1;
  set_vn2_table_box(world, *slot, 65, 100);
  return slot;
}

}  // namespace ruv::sim
