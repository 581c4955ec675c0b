// First-game creature tables and the constructors of creatures, wizard things and scenery.
#include "sim/vn1/mobs.hpp"

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/rivals.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kAll = 0xFFFFFFFFu;
// Of the bits terrain_type_mask can return, this leaves out 0x1, 0x100, 0x200, 0x400 and 0x10000
// to 0x80000.
constexpr uint32_t kGround = 0xFFF080FEu;

// Rows 26..29 are alike.
constexpr CreatureParamsVn1 kSpareRow = {kAll, 0, 22, 5, 22, 5, 256, 0, -128, 20, 512, 2304, 40, 3072, 512};

constexpr CreatureParamsVn1 spare(int16_t row) {
  CreatureParamsVn1 r = kSpareRow;
  r.row = row;
  return r;
}

// vn1_creature_params indexes this table directly, so the second value of a row must equal its
// position. Models may share a row: Builder, Townie and Trader all use row 10.
constexpr std::array<CreatureParamsVn1, kVn1ParamsRows> kParams = {{
    {kAll, 0, 56, 5, 22, 5, 1792, 0, -4, 256, 512, 3072, 50, 4096, 512},
    {kAll, 1, 22, 5, 22, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512},
    {kAll, 2, 113, 5, 113, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512},
    {kAll, 3, 17, 5, 22, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512},
    {kAll, 4, 11, 5, 22, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512},
    {kAll, 5, 5, 5, 22, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512},
    {kAll, 6, 0, 5, 22, 5, 1792, 0, -4, 256, 512, 2304, 40, 4096, 512},
    {0xFFFFFEFFu, 7, 256, 0, 256, 0, 1024, 128, -4, 256, 512, 6144, 40, 8192, 512},
    {kAll, 8, 256, 5, 256, 5, 768, 128, -4, 256, 512, 6144, 40, 8192, 512},
    {kAll, 9, 56, 5, 22, 5, 1536, 512, -16, 256, 512, 3072, 50, 4096, 512},
    {kGround, 10, 22, 5, 22, 5, 256, 0, -256, 15, 512, 2304, 40, 3072, 512},
    {kAll, 11, 22, 5, 22, 5, 1792, 512, -4, 70, 341, 3840, 40, 3840, 512},
    {kAll, 12, 34, 5, 85, 5, 0, 0, -4, 30, 341, 5120, 30, 5120, 170},
    {kAll, 13, 22, 5, 22, 5, 1280, 512, -4, 70, 512, 2304, 30, 3072, 512},
    {kAll, 14, 113, 17, 113, 17, 1792, 51, -32, 20, 512, 1536, 30, 5120, 682},
    {kGround, 15, 34, 5, 85, 5, 256, 0, -64, 20, 341, 5120, 30, 5120, 170},
    {kGround, 16, 22, 5, 113, 0, 256, 0, -128, 20, 512, 2560, 30, 5120, 512},
    {kGround, 17, 56, 5, 22, 5, 256, 0, -64, 20, 512, 2304, 30, 5120, 512},
    {0x00000001u, 18, 22, 5, 22, 5, 256, 0, -32, 20, 0, 2304, 35, 5120, 682},
    {kGround, 19, 22, 5, 22, 5, 256, 0, -128, 20, 512, 2304, 40, 3840, 512},
    {kAll, 20, 56, 5, 22, 5, 1280, 0, -25, 80, 512, 2304, 40, 6400, 512},
    {kGround, 21, 22, 5, 22, 5, 256, 0, -128, 20, 512, 2304, 25, 2048, 512},
    {kGround, 22, 22, 5, 22, 5, 256, 0, -128, 20, 512, 2304, 40, 3072, 512},
    {kAll, 23, 45, 5, 22, 5, 1792, 0, -4, 60, 512, 2304, 10, 7680, 1991},
    {0x00020000u, 24, 22, 5, 22, 5, 256, 0, -256, 20, 512, 2304, 15, 3840, 512},
    {kAll, 25, 68, 5, 22, 5, 1792, 256, -8, 70, 512, 2304, 40, 4608, 512},
    spare(26), spare(27), spare(28), spare(29),
}};

// Indexed by model number. The all-zero rows belong to models that spawn_vn1_segmented_creature
// builds from its own values.
constexpr std::array<CreatureSpawnVn1, 17> kSpawn = {{
    {0, 0, 0, 0, 0, 0, 0},             // Dragon: segmented
    {2000, 7, 13, 50, 100, 16, 100},   // Vulture
    {3000, 13, 14, 35, 70, 30, 350},   // Bee
    {0, 0, 0, 0, 0, 0, 0},             // Worm: segmented
    {1000, 25, 16, 30, 30, 0, 500},    // Archer
    {5000, 31, 17, 30, 30, 3, 500},    // Crab
    {0, 0, 0, 0, 0, 0, 0},             // Kraken: segmented
    {0, 43, 19, 20, 20, 3, 500},       // Troll: life by parity
    {10000, 49, 20, 40, 40, 20, 1000}, // Griffon
    {1000, 54, 21, 20, 20, 0, 500},    // Skeleton
    {2000, 61, 22, 60, 60, 20, 500},   // Emu
    {20000, 66, 23, 60, 60, 20, 500},  // Genie
    {1000, 73, 10, 40, 40, 20, 500},   // Builder
    {1000, 79, 10, 40, 40, 20, 500},   // Townie
    {1000, 85, 10, 40, 40, 20, 500},   // Trader
    {1000, 91, 24, 30, 30, 0, 500},    // model 15
    {100000, 97, 25, 60, 60, 20, 500}, // Wyvern
}};

void set_life_full(Entity& e) { e.act_life = static_cast<int32_t>(e.max_life); }

// Staggers creatures of one model by spawn count: with a period of 40, counts 0, 1 and 39 give 44,
// 43 and 5, and count 40 starts over at 44. The period must not be 0.
uint16_t awake_countdown(uint8_t params_row, uint8_t n) {
  const int32_t p = vn1_creature_params(params_row).think_period;
  return static_cast<uint16_t>(p - n % p + 4);
}

}  // namespace

const CreatureParamsVn1& vn1_creature_params(uint8_t row) {
  RUV_ASSERT(row < kParams.size());
  return kParams[row];
}

const CreatureSpawnVn1& vn1_creature_spawn_row(uint16_t model) {
  RUV_ASSERT(model < kSpawn.size());
  return kSpawn[model];
}

// Tiles past the table get 0x800000, the bit of tiles 6 and 7. Tiles 13 and 14 return 0, so no bit
// test can match them.
uint32_t terrain_type_mask(uint8_t tile) {
  static constexpr std::array<uint32_t, 35> kMasks = {
      0x1,     0x2,     0x4,     0x8,     0x10,    0x20,    0x800000, 0x800000, 0x100,   0x200,   0x100000, 0x200000,
      0x400000, 0,      0,       0x400,   0x400,   0x400,   0x400,    0x400,    0x400,   0x20000, 0x20000,  0x40000,
      0x20000, 0x80000, 0x10000, 0x80000, 0x400,   0x400,   0x400,    0x400,    0x400,   0x400,   0x400,
  };
  return tile < kMasks.size() ? kMasks[tile] : 0x800000u;
}

std::optional<uint16_t> spawn_vn1_creature(World& world, uint16_t model, uint16_t x, uint16_t y, int16_t z) {
  if (model == kDragon || model == kWorm || model == kKraken) return spawn_vn1_segmented_creature(world, model, x, y, z);
  // Unknown models are refused before a slot is taken, so a refusal leaves the pool as it was and
  // kSpawn is not read past its end.
  if (model > kWyvern) return std::nullopt;
  const CreatureSpawnVn1& row = kSpawn[model];
  EngineGlobals& g = world.g;
  const std::optional<uint16_t> made = alloc_thing_slot(world);
  if (!made) return std::nullopt;
  const uint16_t slot = *made;
  Entity& e = thing(g, slot);
  // How many of this model were spawned before, kept in 8 bits, so it returns to 0 after 255. It
  // decides the Troll's odd and even variants, f63 and the staggered f58.
  const uint8_t n = g.spawn_count[model];
  const bool odd = (n & 1u) != 0;
  e.class64 = kClassCreature;
  e.model65 = static_cast<uint8_t>(model);
  e.f70 = row.first_state;
  e.max_life = model == kTroll ? (odd ? 4000u : 2000u) : row.life;
  e.f126 = row.speed;
  e.f128 = row.cruise_speed;
  e.f130 = row.speed_bonus;
  e.f44 = static_cast<uint16_t>(row.strength);
  e.type_row = row.params_row;
  e.f66 = kClassWizard;
  switch (model) {
    case kCrab:
      e.f140 = 500;
      e.f136 = 12000;
      break;
    case kBuilder:
    case kTownie:
    case kTrader:
    case kModel15:
      e.f140 = 0;
      break;
    default:
      if (model == kBee) e.f67 = 0;
      // Half the life just set, so max_life must come first: a Genie with 20000 gets 10000 here
      // and 20000 in f136, an odd Troll gets 2000.
      e.f140 = static_cast<int32_t>(e.max_life / 2);
      if (model == kGenie) e.f136 = 2 * e.f140;
      break;
  }
  // Vulture and model 15 keep heading 0 and take no random draw here. The others can draw 0, which
  // minus 1 becomes 65535; masked to 2048 steps, as genie_blink does with a heading, that is 2047.
  uint16_t heading = 0;
  if (model == kSkeleton)
    heading = static_cast<uint16_t>(step_thing_rand(g, slot) % 2098u - 1u);
  else if (model != kVulture && model != kModel15)
    heading = static_cast<uint16_t>((step_thing_rand(g, slot) & 2047u) - 1u);
  e.f34 = e.f30 = e.f32 = heading;
  e.f36 = 0;
  e.f28 = 1;
  switch (model) {
    case kSkeleton:
      e.f26 = static_cast<int16_t>(slot % 10 + 29);
      break;
    case kGenie:
    case kWyvern:
      e.f26 = 0;
      break;
    case kBuilder:
    case kTownie:
    case kTrader:
      e.f26 = 2;
      break;
    default:
      e.f26 = static_cast<int16_t>(slot % 100);
      break;
  }
  e.f63 = n;
  g.spawn_count[model] = static_cast<uint8_t>(n + 1);
  switch (model) {
    case kBee:
    case kArcher:
    case kCrab:
    case kSkeleton:
    case kModel15:
      e.f58 = static_cast<int16_t>(awake_countdown(row.params_row, n));
      break;
    case kVulture:
      // This value does not depend on the spawn count, so Vultures are not staggered against each
      // other.
      e.f58 = static_cast<int16_t>(vn1_creature_params(row.params_row).think_period % 256 + 1);
      break;
    default:
      e.f58 = 64;
      break;
  }
  if (model == kModel15) e.flags |= kEntRecyclable;
  note_recyclable_flag(world.g);
  place_thing(world, slot, x, y, z);
  // Written after place_thing, so the Skeleton starts at ground height whatever z was passed in.
  if (model == kSkeleton) e.z = static_cast<int16_t>(terrain_height_at(g.t.height, x, y));
  set_life_full(e);
  static constexpr std::array<uint16_t, 17> kSprites = {0, 86, 3, 0, 0, 185, 0, 199, 47, 220, 208, 200, 221, 0, 219, 0, 207};
  uint16_t sprite = kSprites[model];
  if (model == kTroll && odd) sprite = 85;
  // The draw gives 217 for remainders 0 to 3 and 218 for 4 to 6. Only a Townie spends it, so other
  // models' random sequences are not moved on.
  if (model == kTownie) sprite = step_thing_rand(g, slot) % 7u >= 4 ? 218 : 217;
  set_vn1_sprite(world, slot, sprite);
  if (model == kVulture) return slot;
  if (model == kTroll) e.f71 = static_cast<uint8_t>(2 - (n & 1u));
  // These fixed extents come after the sprite so that they stand. The Vulture has already returned
  // and does not get them.
  e.f80 = e.f82 = e.f84 = 128;
  return slot;
}

std::optional<uint16_t> spawn_vn1_segmented_creature(World& world, uint16_t model, uint16_t x, uint16_t y, int16_t z) {
  struct Kind {
    uint16_t head_sprite;
    uint8_t params_row;
    int16_t cruise_speed;
    uint8_t first_state;
    int32_t segments;
  };
  Kind kind{};
  switch (model) {
    case kDragon: kind = {40, 12, 80, 1, 16}; break;
    case kWorm: kind = {88, 15, 64, 19, 16}; break;
    case kKraken: kind = {49, 18, 80, 37, 2}; break;
    default: return std::nullopt;
  }
  EngineGlobals& g = world.g;
  // Dragon and Kraken need 16 free slots to start. The Worm has no such test, so when slots run
  // out its body simply ends early, at the break in the loop.
  if (model != kWorm && g.free.size() < 16) return std::nullopt;
  const std::optional<uint16_t> made = alloc_thing_slot(world);
  if (!made) return std::nullopt;
  const uint16_t head = *made;
  {
    // The head's fields are filled in before the loop because each segment begins as a copy of
    // them.
    Entity& e = thing(g, head);
    const uint8_t n = g.spawn_count[model];
    e.class64 = kClassCreature;
    e.model65 = static_cast<uint8_t>(model);
    e.f70 = kind.first_state;
    e.max_life = 9000;
    e.f126 = 30;
    e.f128 = kind.cruise_speed;
    e.f130 = 16;
    e.type_row = kind.params_row;
    e.f66 = kClassWizard;
    e.f28 = 1;
    e.f136 = 4500;
    e.f140 = model == kKraken ? 1500 : 2250;
    const auto heading = static_cast<uint16_t>((step_thing_rand(g, head) & 2047u) - 1u);
    e.f34 = e.f30 = e.f32 = heading;
    e.f36 = 0;
    e.f26 = static_cast<int16_t>(head % 100);
    e.f63 = n;
    if (model == kKraken) {
      e.f58 = 64;
      if (fix_on(Fix::VN1_KRAKEN_HEAD_F56)) e.f56 = 96;
    } else {
      e.f58 = static_cast<int16_t>(awake_countdown(kind.params_row, n));
      e.f56 = 96;
    }
    g.spawn_count[model] = static_cast<uint8_t>(n + 1);
  }
  uint16_t prev = head;
  for (int32_t i = 0; i < kind.segments; ++i) {
    const std::optional<uint16_t> next = alloc_thing_slot(world);
    if (!next) break;
    const uint16_t seg = *next;
    Entity& h = thing(g, head);
    Entity& s = thing(g, seg);
    // The copy brings over class, model, life limit and type row, but also the link flag and f54,
    // which belong to the head and must be reset below.
    s = h;
    s.flags &= ~kEntLinked;
    s.f52 = prev;
    thing(g, prev).f54 = seg;
    // f52 points back and f54 forward. From the second segment on, the copied f54 names the first
    // segment, so without this 0 the chain would run in a circle.
    s.f54 = 0;
    s.f70 = 120;
    uint16_t sprite = 0;
    switch (model) {
      case kDragon:
        h.f140 = h.f136 / 32;
        sprite = static_cast<uint16_t>(19 + i);
        break;
      case kWorm:
        s.f140 = h.f136 / 32;
        sprite = static_cast<uint16_t>(89 + i);
        break;
      default:
        // Here 4500 / 3 is 1500, the same as the Kraken head's own f140. The Worm's 4500 / 32
        // above is 140 in whole numbers.
        s.f140 = h.f136 / 3;
        sprite = i == 0 ? 50 : 193;
        break;
    }
    // Replaces the copied spawn count with the place in the body, 0 being the segment next to the
    // head.
    s.f63 = static_cast<uint8_t>(i);
    set_vn1_sprite(world, seg, sprite);
    // f56 follows f80 as it stands after set_vn1_sprite, so the sprite must come first. A Kraken
    // segment with f80 at 128 gets 512.
    s.f56 = model == kKraken ? static_cast<uint16_t>(4 * s.f80) : s.f80;
    place_thing(world, seg, x, y, z);
    set_life_full(s);
    prev = seg;
  }
  // The head goes to the same point as its segments, so the body starts folded onto one spot. The
  // caller gets only the head's id and can reach the rest through f54.
  place_thing(world, head, x, y, z);
  set_life_full(thing(g, head));
  set_vn1_sprite(world, head, kind.head_sprite);
  return head;
}

std::optional<uint16_t> spawn_vn1_wizard_thing(World& world, uint16_t model, uint16_t x, uint16_t y, int16_t z) {
  if (model > 3) return std::nullopt;
  const std::optional<uint16_t> made = alloc_thing_slot(world);
  if (!made) return std::nullopt;
  const uint16_t slot = *made;
  Entity& e = thing(world.g, slot);
  e.class64 = kClassWizard;
  e.model65 = static_cast<uint8_t>(model);
  switch (model) {
    case 0:
    case 1:
      e.f70 = static_cast<uint8_t>(model);
      e.max_life = 10000;
      e.f128 = 80;
      e.f28 = 29;
      e.type_row = model == 0 ? 7 : 8;
      // Model 1 carries its own slot as id24; model 0 leaves id24 as the pool handed it out.
      if (model == 1) e.id24 = slot;
      place_thing(world, slot, x, y, z);
      set_single_frame_sprite(world, slot, 44);
      break;
    case 2: {
      e.f70 = 5;
      e.max_life = 40000;
      e.f26 = 0;
      e.f28 = 33;
      // The height is taken at the point asked for, before the snap below, and is used in place of
      // the z argument.
      const int32_t ground = terrain_height_at(world.g.t.height, x, y);
      // The column moves one cell east when its parity differs from the row's: cell (5, 8) becomes
      // (6, 8), while (5, 7) stays. From column 255 the move wraps to 0.
      const uint32_t column = (x >> 8) + (((y >> 8) & 1u) ^ ((x >> 8) & 1u));
      e.dest_x = static_cast<uint16_t>(column * 256);
      e.dest_y = static_cast<uint16_t>(y & 0xFF00u);
      e.site_z = static_cast<int16_t>(ground);
      place_thing(world, slot, e.dest_x, e.dest_y, static_cast<int16_t>(ground));
      set_single_frame_sprite(world, slot, 177);
      break;
    }
    default:
      e.f70 = 7;
      e.max_life = 10000;
      e.f126 = 48;
      e.f136 = 10000;
      e.f140 = 0;
      e.f28 = 1;
      e.type_row = 9;
      place_thing(world, slot, x, y, z);
      set_single_frame_sprite(world, slot, 169);
      break;
  }
  // Done after the switch because each arm sets its own max_life.
  set_life_full(e);
  return slot;
}

std::optional<uint16_t> spawn_vn1_scenery(World& world, uint16_t model, uint16_t x, uint16_t y, int16_t z) {
  if (model > 5) return std::nullopt;
  EngineGlobals& g = world.g;
  const std::optional<uint16_t> made = alloc_thing_slot(world);
  if (!made) return std::nullopt;
  const uint16_t slot = *made;
  Entity& e = thing(g, slot);
  e.class64 = kClassScenery;
  e.model65 = static_cast<uint8_t>(model);
  e.f26 = static_cast<int16_t>(slot % 11);
  switch (model) {
    case 1:
    case 2:
    case 3: {
      static constexpr std::array<uint16_t, 4> kSprites = {0, 79, 39, 270};
      e.flags &= ~kEntMail;
      e.f70 = static_cast<uint8_t>(3 * model);
      place_thing(world, slot, x, y, z);
      set_life_full(e);
      set_vn1_sprite(world, slot, kSprites[model]);
      if (model == 2) e.f80 = e.f82 = e.f84 = 1024;
      break;
    }
    case 4:
    case 5:
      e.f70 = static_cast<uint8_t>(3 * model);
      place_thing(world, slot, x, y, z);
      set_life_full(e);
      set_single_frame_sprite(world, slot, 48);
      break;
    default: {
      e.f70 = 0;
      e.f28 = 1;
      // The result is not used, but the draw still moves the thing's random sequence on; dropping
      // it would change the position and sprite chosen below.
      step_thing_rand(g, slot);
      const uint32_t r2 = step_thing_rand(g, slot);
      const uint32_t r3 = step_thing_rand(g, slot);
      // The spot is shifted by -32 to 31 units on both axes: a masked draw of 0 gives -32 and 63
      // gives 31.
      place_thing(world, slot, static_cast<uint16_t>(x + (r2 & 63u) - 32u), static_cast<uint16_t>(y + (r3 & 63u) - 32u),
                  z);
      set_life_full(e);
      uint16_t sprite = 83;
      // The extra draw picks sprite 83 or 84. With the verb at 2 and the fix on it is not made at
      // all, so the random sequence also ends one draw shorter.
      if (!(g.verbs[Verb::TargetingVerb] == 2 && fix_on(Fix::VN1UF_TREE_CTOR)))
        sprite = static_cast<uint16_t>(83 + (step_thing_rand(g, slot) & 1u));
      set_vn1_sprite(world, slot, sprite);
      break;
    }
  }
  return slot;
}

void set_single_frame_sprite(World& world, uint16_t slot, uint16_t sprite) {
  set_vn1_sprite(world, slot, sprite);
  // Set last, so that the single frame replaces whatever count set_vn1_sprite left.
  thing(world.g, slot).frames89 = 1;
}

}  // namespace ruv::sim
