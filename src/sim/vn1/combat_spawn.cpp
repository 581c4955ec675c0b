// Effects, castles and shots of the first game: their constructors and launch data.
#include <algorithm>
#include <array>

#include "sim/engine/arith.hpp"
#include "sim/engine/effects.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/tables.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/rivals.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kFlagBit0 = 0x1;

bool expansion_world(const World& world) { return world.g.verbs[Verb::TargetingVerb] == 2; }

// f78 is left alone, so the box keeps the centre offset it already had.
void set_box(Entity& e, uint16_t half_width, uint16_t half_height) {
  e.f80 = e.f82 = half_width;
  e.f84 = half_height;
}

// How an effect's flag word changes: bit 3 always cleared, bits 0 and 17 set as listed.
void adjust_flags(Entity& e, bool bit0, bool bit17) {
  // scan_shot_hits requires kEntMail, so an effect built here cannot be hit as an entity unless
  // the flag is set later.
  e.flags &= ~kEntMail;
  if (bit0) e.flags |= kFlagBit0;
  if (bit17) e.flags |= kEntRecyclable;
}

SpriteExtent vn1_sprite_extent(const World& world, uint16_t sprite) {
  RUV_ASSERT(sprite < kVn1SpriteRows);
  const auto& sizes = world.g.assets.sprite_sizes;
  const Vn1SpriteRow row = vn1_model_row(world.g.assets, sprite);
  // The size table may be shorter than the sprite rows; a sprite past its end falls back to the
  // extents in its row.
  return sprite < sizes.size() ? sizes[sprite] : SpriteExtent{row.half_width, row.half_height};
}

// Builds the effect by its model's row; false for a model without one.
bool build_effect(World& world, uint16_t slot, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  // Each row sets max_life but not act_life, which spawn_effect_thing copies once the row is done.
  // A new row therefore has to set max_life itself.
  Entity& e = thing(world.g, slot);
  note_recyclable_flag(world.g);  // many rows set the recyclable bit
  const auto placed = [&] { place_thing(world, slot, x, y, z); };
  // Writes the coordinates without linking the entity into a map cell, so a walk over the cell
  // lists does not meet it. Rows use this or placed, not both.
  const auto positioned = [&] {
    e.x = x;
    e.y = y;
    e.z = z;
  };
  const auto sprite = [&](uint16_t id) { set_vn1_sprite(world, slot, id); };
  // Reads the entity's own x and y, so it has to run after placed. It replaces the z the caller
  // passed.
  const auto ground = [&] { e.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, e.x, e.y)); };
  switch (model) {
    case 0:
      e.f70 = 0, e.max_life = 8, e.f44 = 400, adjust_flags(e, false, true);
      placed(), sprite(7), set_box(e, 128, 128);
      e.f28 = 0;
      return true;
    case 1:
      e.f70 = 1, e.max_life = 1, e.f44 = 400, adjust_flags(e, false, true);
      placed(), sprite(41);
      return true;
    case 2:
      e.f70 = 2, e.max_life = 8, adjust_flags(e, true, true);
      positioned();
      e.f26 = 0;
      return true;
    case 3:
      e.f70 = 3, e.max_life = 7, e.f44 = 0, adjust_flags(e, false, true);
      placed(), sprite(36);
      e.f26 = 0;
      return true;
    case 5:
      e.f70 = 5, e.max_life = 8, e.f44 = 0, adjust_flags(e, false, true);
      placed(), ground(), sprite(244);
      return true;
    case 6:
      e.f70 = 6, e.max_life = 240, e.f44 = 50, adjust_flags(e, false, true);
      placed(), ground(), sprite(228), set_box(e, 272, 1536);
      return true;
    case 12:
      e.f70 = 12, e.max_life = 8, e.f44 = 64000, adjust_flags(e, true, false);
      placed(), sprite(41), set_box(e, 512, 512);
      return true;
    case 13:
    case 14: {
      // Smoke puffs: the life comes from one step of the word as allocated, which then advances
      // two steps at once.
      const uint32_t r = e.rand;
      // The larger constants below are this step applied twice: 9377 * 9377 = 87928129 and 9439 *
      // 9378 = 88518942. From a word of 0 the draw is 9439, giving a life of 26 for model 13 or 29
      // for model 14, and the second step gives a speed of 89.
      const uint32_t draw = r * 9377u + 9439u;
      e.f70 = model;
      e.max_life = model == 13 ? draw % 23u + 17u : draw % 33u + 28u;
      e.rand = r * 87928129u + 88518942u;
      e.f66 = kClassEffect;
      e.f67 = model;
      e.f126 = static_cast<int16_t>(e.rand % 53u + 51u);
      adjust_flags(e, false, true);
      placed(), sprite(model == 13 ? 67 : 9);
      return true;
    }
    case 17:
      e.f70 = 17, e.max_life = 10, e.f44 = 3000, adjust_flags(e, false, false);
      positioned();
      return true;
    case 19:
      e.f70 = 19, e.max_life = 240, e.f44 = 200, adjust_flags(e, true, true);
      placed(), sprite(228), set_box(e, 512, 512);
      return true;
    case 23:
      e.f70 = 23, e.max_life = 8, e.f44 = 25, adjust_flags(e, true, true);
      placed(), sprite(7), set_box(e, 200, 200);
      return true;
    case 25:
      e.f70 = 25, e.max_life = 8, e.f44 = 2000, adjust_flags(e, false, false);
      placed(), sprite(283), set_box(e, 512, 512);
      return true;
    case 26:
      e.f70 = 26, e.max_life = 8, e.f44 = 200, adjust_flags(e, false, false);
      placed(), sprite(284);
      // With the fix off this row writes no box of its own.
      if (fix_on(Fix::VN1_TETHER_STATIC)) set_box(e, 512, 512);
      return true;
    case 36:
      // The state number differs from the model here and in the rows below: 36 runs state 38, 38
      // runs 40, 53 runs 58 and 55 runs 60.
      e.f70 = 38, e.max_life = 8, e.f44 = 64000, adjust_flags(e, false, false);
      placed(), sprite(41), set_box(e, 512, 512);
      return true;
    case 38:
      e.f70 = 40, e.max_life = 32, adjust_flags(e, false, false);
      placed(), sprite(272), set_box(e, 512, 512);
      return true;
    case 53:
      e.f70 = 58;
      adjust_flags(e, false, false);
      // The two variants differ in more than numbers. The expansion one lives 6 ticks, writes no
      // box and draws nothing, while the other steps the entity's random word for a heading of 0
      // to 2047.
      if (expansion_world(world)) {
        e.max_life = 6;
        e.f44 = 3000;
      } else {
        e.f126 = 256;
        e.f30 = static_cast<uint16_t>(step_thing_rand32(world.g, slot) % 2048u);
        e.flags |= kFlagBit0;
        set_box(e, 1024, 16384);
        e.f44 = 100;
        e.max_life = 128;
      }
      positioned();
      e.f26 = 0;
      return true;
    case 55:
      e.f70 = 60, e.max_life = 19, e.f44 = 100, adjust_flags(e, true, false);
      positioned(), set_box(e, 1024, 16384);
      e.f26 = 32;
      e.f126 = 256;
      e.f30 = static_cast<uint16_t>(step_thing_rand32(world.g, slot) % 2048u);
      return true;
    default:
      // Tells spawn_effect_thing to give the slot back.
      return false;
  }
}

// One row of launch data for spawn_spell_shot. With refit set, the box is rebuilt from sprite 209
// after the shot is made, which fits only rows that use that sprite.
struct SpellShotRow {
  uint8_t model;
  uint8_t state;
  uint16_t sprite;
  uint8_t params_row;
  uint32_t life;
  bool refit;
};

constexpr std::array<SpellShotRow, 7> kSpellShots = {{
    {1, 1, 209, 2, 10, true},
    {17, 18, 209, 2, 10, true},
    {2, 2, 211, 1, 21, false},
    {5, 5, 211, 1, 21, false},
    {4, 4, 210, 1, 21, false},
    {7, 7, 213, 1, 21, false},
    {11, 11, 281, 1, 21, false},
}};

}  // namespace

std::optional<uint16_t> spawn_spell_shot(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  const auto row = std::find_if(kSpellShots.begin(), kSpellShots.end(),
                                [&](const SpellShotRow& r) { return r.model == model; });
  // An unlisted model leaves before anything is allocated, so the pool is not touched.
  if (row == kSpellShots.end()) return std::nullopt;
  const std::optional<uint16_t> shot =
      spawn_shot(world, model, row->state, x, y, z, 384, row->life, row->params_row, row->sprite);
  if (!shot || !row->refit) return shot;
  Entity& e = thing(world.g, *shot);
  const SpriteExtent size = vn1_sprite_extent(world, 209);
  e.frame88 = 0;
  e.type86 = 209;
  e.frames89 = vn1_sprite_frame_count(vn1_model_row(world.g.assets, 209));
  e.f78 = static_cast<uint16_t>(size.second / 2);
  // The whole sprite width, made even, serves as the half size, so the box is about twice the
  // sprite. A 45 by 31 sprite gives f78 = 15, f80 = f82 = 44 and f84 = 30.
  e.f80 = e.f82 = static_cast<uint16_t>(size.first & ~1u);
  e.f84 = static_cast<uint16_t>(size.second & ~1u);
  return shot;
}

std::optional<uint16_t> spawn_effect_thing(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  // These models have constructors of their own and return directly, so neither build_effect nor
  // the act_life copy below applies to them.
  if (movement_verb(world) == 1 && model == 0) return spawn_vn2_effect_kind0(world, x, y, z);
  if (movement_verb(world) == 1 && model == 1) return spawn_vn2_effect_kind1(world, x, y, z);
  if (model == 54) return spawn_effect_kind54(world, x, y, static_cast<uint16_t>(z), 0);
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = model;
  if (!build_effect(world, *slot, model, x, y, z)) {
    // The slot was taken before the model was known to have a row, so it must be freed here or it
    // would leak from the pool.
    free_thing_slot(world, *slot);
    return std::nullopt;
  }
  e.act_life = static_cast<int32_t>(e.max_life);
  return slot;
}

std::optional<uint16_t> spawn_castle(World& world, uint16_t x, uint16_t y) {
  const auto& height = world.g.t.height;
  // Read at the requested point, before the column is moved to its even cell.
  const int32_t ground = terrain_height_at(height, x, y);
  // Moves one column right when column plus row is odd, so the sum is even: column 5 in row 8
  // becomes 6, and column 255 in row 2 wraps to 0.
  const uint32_t column = ((x >> 8) + (((x >> 8) + (y >> 8)) & 1u)) & 255u;
  const uint32_t row = y >> 8;
  auto site = static_cast<int16_t>(ground);
  const bool second_game = movement_verb(world) == 1;
  if (second_game) {
    const auto& shapes = world.g.assets.castle_shapes;
    RUV_ASSERT(!shapes.empty());
    const CastleShapeRow& shape = shapes[shapes.size() == 1 ? 0 : 1];
    // The footprint's corner lies half a shape left of and above the centre and wraps as a byte:
    // column 1 with width 6 starts at 254. The shape's height is passed before its width.
    const uint8_t low = rect_edge_min_height(height, static_cast<uint8_t>(column - shape.width / 2u),
                                             static_cast<uint8_t>(row - shape.height / 2u), shape.height, shape.width);
    // Map heights count 32 units a step, so a lowest edge of 10 gives a site at 320. Only site_z
    // takes this value; the castle itself is placed at the ground height.
    site = static_cast<int16_t>(static_cast<uint16_t>(low * 32u));
  }
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassWizard;
  e.model65 = 2;
  // The castle starts in the shape-changing state at sub-state 0, not in the standing state 4.
  e.f70 = 5;
  e.f59 = 0;
  e.f26 = 0;
  e.max_life = 40000;
  e.dest_x = static_cast<uint16_t>(column * 256);
  e.dest_y = static_cast<uint16_t>(row * 256);
  e.site_z = site;
  e.f28 = 33;
  place_thing(world, *slot, e.dest_x, e.dest_y, static_cast<int16_t>(ground));
  e.act_life = static_cast<int32_t>(e.max_life);
  if (second_game) {
    const auto& sizes = world.g.assets.vn2_sprite_sizes;
    e.type86 = 177;
    e.frame88 = 0;
    e.frames89 = 1;
    // At least 178 entries are needed for index 177 to exist. Without them the castle gets a fixed
    // height and zero half widths.
    if (sizes.size() >= 178) {
      e.f78 = e.f84 = static_cast<uint16_t>(sizes[177].second / 2);
      e.f80 = e.f82 = static_cast<uint16_t>(sizes[177].first / 2);
    } else {
      e.f78 = e.f84 = 200;
      e.f80 = e.f82 = 0;
    }
  } else {
    set_vn1_sprite(world, *slot, 177);
    // Set after the sprite call so that the castle keeps a single frame, whatever that call
    // stored.
    e.frames89 = 1;
  }
  return slot;
}

std::optional<uint16_t> spawn_shot(World& world, uint8_t model, uint8_t state, uint16_t x, uint16_t y, int16_t z,
                                   int16_t speed, uint32_t life, uint8_t params_row, uint16_t sprite) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassShot;
  e.model65 = model;
  e.f70 = state;
  e.f126 = e.f128 = speed;
  e.max_life = life;
  e.type_row = params_row;
  // Models 13, 14 and 15 keep the f140 their fresh record came with.
  if (model != 13 && model != 14 && model != 15) e.f140 = 50;
  e.flags &= ~kEntMail;
  place_thing(world, *slot, x, y, z);
  e.act_life = static_cast<int32_t>(e.max_life);
  set_vn1_sprite(world, *slot, sprite);
  return slot;
}

void aim_shot_at(World& world, uint16_t shot, const ShotAim& aim) {
  Entity& e = thing(world.g, shot);
  // The difference wraps to 16 bits, so the shot aims the short way over the map edge: from x =
  // 65000 to 500 is +1036, not -64500.
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(aim.tx - e.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(aim.ty - e.y));
  e.f30 = atan2_2048(dx, dy);
  // Each square can reach 2^30, so the sum can reach 2^31, which fits an unsigned 32-bit word but
  // not a signed one.
  const uint32_t distance =
      isqrt(static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy));
  // A shot above its target gets a positive sine, which set_shot_destination also treats as
  // downward.
  e.f32 = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(e.z - aim.tz)),
                     static_cast<int16_t>(static_cast<uint16_t>(0u - distance)));
  e.id24 = aim.owner;
  e.f66 = aim.hit_class;
  e.f67 = aim.hit_model;
  e.f146 = aim.target;
  e.f44 = aim.strength;
  e.f68 = kClassEffect;
  e.f69 = aim.payload_model;
  // The lift comes after the angles are taken, so the pitch is that of the unlifted start point.
  e.z = static_cast<int16_t>(static_cast<uint16_t>(e.z + aim.lift));
}

// Without the fix the destination fields keep what they held. The horizontal range is shortened by
// the pitch first, then split along the heading.
void set_shot_destination(World& world, uint16_t shot, uint16_t x, uint16_t y, int16_t z, uint16_t heading,
                          uint16_t pitch, uint8_t spell) {
  if (!fix_on(Fix::VN1_BOLT_DEST_STAMP)) return;
  Entity& e = thing(world.g, shot);
  int32_t range = 0;
  switch (spell) {
    case 0: case 13: case 15: case 17: case 18: case 19: case 22: case 23:
      range = 16384;
      break;
    case 3: case 7: case 11:
      range = 10240;
      break;
    case 20:
      range = expansion_world(world) ? 10240 : 16384;
      break;
    case 6: case 8: case 9: case 16: {
      const size_t h = heading & 2047u;
      // These spells ignore pitch and z: the point lies 4096 units ahead and takes the ground
      // height there.
      e.dest_x = static_cast<uint16_t>(x + (SIN_TABLE[h] >> 4));
      e.dest_y = static_cast<uint16_t>(y - (COS_TABLE[h] >> 4));
      e.site_z = static_cast<int16_t>(terrain_height_at(world.g.t.height, e.dest_x, e.dest_y));
      return;
    }
    default:
      return;
  }
  const size_t p = pitch & 2047u;
  int32_t drop = 0;
  if (p != 0) {
    // The drop must be taken before range is overwritten by its level part. For a range of 16384
    // at pitch 256, an eighth of a turn, both come to about 11585.
    drop = (range * SIN_TABLE[p]) >> 16;
    range = (range * COS_TABLE[p]) >> 16;
  }
  const size_t h = heading & 2047u;
  e.dest_x = static_cast<uint16_t>(x + ((range * SIN_TABLE[h]) >> 16));
  e.dest_y = static_cast<uint16_t>(y - ((range * COS_TABLE[h]) >> 16));
  e.site_z = static_cast<int16_t>(static_cast<uint16_t>(z - drop));
}

std::optional<uint16_t> spawn_wall_of_fire_shot(World& world, uint16_t x, uint16_t y, int16_t z) {
  const bool expansion = expansion_world(world);
  return spawn_shot(world, 16, 17, x, y, z, 384, 21, expansion ? 2 : 5, expansion ? 76 : 42);
}

std::optional<uint32_t> castle_bolt_allowance(const World& world, uint8_t wizard, uint32_t wanted) {
  if (!fix_on(Fix::VN1_UNDEAD_BOLT_44)) return std::nullopt;
  // The remainder keeps the index within the eight registered castles.
  const uint16_t castle = world.g.castle_reg[wizard % 8u];
  const Entity* e = find_thing(world.g, castle);
  if (castle == 0 || e == nullptr) return 1;
  // It is all or one: with f136 = 2 and three bolts wanted the answer is 1, not 2. A wizard
  // without a castle also gets 1.
  return static_cast<uint32_t>(e->f136) >= wanted ? wanted : 1;
}

bool is_wizard_identity(const World& world, uint16_t id) {
  const auto& tags = world.g.human_tag;
  // Seat tags are compared first and need no entity behind them, so an id of 0 counts only if a
  // seat carries it as its tag.
  if (std::find(tags.begin(), tags.end(), id) != tags.end()) return true;
  const Entity* e = find_thing(world.g, id);
  return id != 0 && e != nullptr && e->class64 == kClassWizard;
}

uint64_t keep_aim_after_seize(World& world, uint16_t made, uint16_t caller, uint64_t packed) {
  // On a seizure the packed aim is dropped for what the constructor left in the record, so this
  // has to run before aim_shot_at stamps new values there.
  if (!self_seize_check(world, made, caller)) return packed;
  const Entity& e = thing(world.g, made);
  return uint64_t{e.id24} | uint64_t{e.f146} << 16 | uint64_t{e.f66} << 32 | uint64_t{e.f67} << 40 |
         uint64_t{e.f84} << 48;
}

}  // namespace ruv::sim
