/*
 * Creates the second game's creatures from a table that holds one row of starting values per
 * model. The named constructors and the dispatcher at the end lead to one shared routine, which
 * takes a slot, fills in the row, applies the exceptions of single models, places the creature and
 * then sets its sprite and extents. Models 0 and 3 also get a chain of tail links, copied from the
 * half-built head before it is placed. Running out of slots yields no creature, and the per-model
 * counters in the world spread out the f58 values of successive spawns.
 */
#include <array>

#include "platform/result.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/mob_m21.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

constexpr int32_t kHalfLife = -1;   // f140 = max_life / 2
constexpr int32_t kUntouched = -1;  // the fresh entity's value stays
constexpr int32_t kSlotSeed = -2;   // f26 = index mod 100
// As the first extent, leaves f80, f82 and f84 as they stand once the sprite is set.
constexpr int32_t kSpriteExtents = -1;

// Start values for one model. The speeds go to f126, f128 and f130; the sprite column is passed
// over for models 13 and 21, which choose their own.
struct MobStart {
  uint8_t model;
  uint8_t state;
  uint32_t max_life;
  int32_t f140;
  int16_t speed, fast, slow;
  int32_t f44;
  int32_t f26;
  int16_t awake_base;   // f58 = awake_base - c mod awake_mod, or awake_base when awake_mod is 0
  uint8_t awake_mod;
  uint8_t type_row;
  uint16_t sprite;
  std::array<int32_t, 3> extents;  // f80, f82, f84
};

// Model numbers have gaps, so rows are found by their model field and never by index. A model
// without a row cannot be spawned.
constexpr std::array<MobStart, 21> kStarts = {{
    {0, 1, 4000, 2250, 30, 80, 16, 0, kSlotSeed, 34, 30, 71, 40, {kSpriteExtents, 0, 0}},
    {1, 9, 600, kHalfLife, 18, 54, 18, kUntouched, kSlotSeed, 33, 0, 98, 238, {kSpriteExtents, 0, 0}},
    {2, 17, 3000, kHalfLife, 32, 64, 30, 200, kSlotSeed, 34, 30, 73, 3, {128, 128, 128}},
    {3, 25, 9000, 2250, 30, 64, 16, kUntouched, kSlotSeed, 34, 30, 74, 88, {kSpriteExtents, 0, 0}},
    {4, 33, 1000, kHalfLife, 30, 30, 0, 500, kSlotSeed, 34, 30, 75, 0, {128, 128, 256}},
    {9, 72, 1000, kHalfLife, 20, 20, 0, 500, 16, 29, 25, 80, 220, {128, 128, 128}},
    {12, 97, 1000, 0, 24, 54, 24, 500, 2, 64, 0, 101, 221, {128, 128, 128}},
    {13, 105, 1000, 0, 18, 54, 18, 500, 2, 64, 0, 100, 0, {128, 128, 128}},
    {14, 113, 1000, 0, 18, 54, 18, 500, 2, 64, 0, 100, 219, {128, 128, 128}},
    {15, 121, 1000, 0, 30, 30, 0, 500, kSlotSeed, 19, 15, 83, 0, {128, 128, 128}},
    {16, 129, 60000, kHalfLife, 60, 60, 20, 500, 0, 64, 0, 84, 207, {128, 128, 128}},
    {17, 137, 10000, kHalfLife, 68, 68, 20, 350, 0, 64, 0, 85, 285, {128, 128, 128}},
    {18, 147, 36000, kHalfLife, 10, 10, 6, 500, 100, 64, 0, 86, 286, {512, 512, 512}},
    {19, 153, 600, kHalfLife, 76, 76, 8, 300, kSlotSeed, 39, 35, 88, 287, {85, 85, 51}},
    {20, 161, 5500, kHalfLife, 32, 32, 20, 100, 0, 64, 0, 89, 288, {384, 384, 512}},
    {21, 169, 1000, 1000, 0, 96, 0, 0, 0, 64, 0, 96, 0, {128, 128, 128}},
    {23, 184, 10000, 100, 24, 24, 14, 8192, 0, 64, 0, 91, 289, {384, 384, 384}},
    {24, 193, 16000, kHalfLife, 24, 80, 24, 1500, 0, 64, 0, 102, 335, {256, 256, 640}},
    {25, 201, 7500, kHalfLife, 60, 60, 20, 300, 0, 64, 0, 92, 290, {384, 384, 384}},
    {26, 209, 4400, kHalfLife, 25, 25, 25, 300, 0, 64, 0, 99, 318, {256, 256, 384}},
    {28, 225, 8000, kHalfLife, 92, 120, 64, 2000, 0, 64, 0, 93, 292, {85, 85, 42}},
}};

const MobStart* find_start(uint8_t model) {
  for (const MobStart& s : kStarts)
    if (s.model == model) return &s;
  return nullptr;
}

const MobStart& start_of(uint8_t model) {
  for (const MobStart& s : kStarts)
    if (s.model == model) return s;
  // spawn_model relies on the model having a row; vn2_mob_has_constructor is the way to ask
  // beforehand.
  RUV_ASSERT(false && "no constructor for this model");
  return kStarts[0];
}

// The sprite of a model 13 townsperson from its second random step.
uint16_t townsperson_sprite(uint32_t r) {
  // Out of nine equal chances, 242 and 271 have three each, 241 has two and 239 has one.
  const uint32_t k = r % 9u;
  return k <= 2 ? 242 : k <= 5 ? 271 : k <= 7 ? 241 : 239;
}

std::optional<uint16_t> spawn_model(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  EngineGlobals& g = world.g;
  const MobStart& s = start_of(model);
  if (model == 2 && g.vn2_night_shade != 0) return std::nullopt;
  // Checked before a slot is taken, because the tail of this model asks for 16 more.
  if (model == 0 && g.free.size() < 16) return std::nullopt;
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  const uint16_t n = *slot;
  {
    Entity& e = thing(g, n);
    e.class64 = kClassCreature;
    e.model65 = model;
    e.f70 = s.state;
    if (model == 24 || model == 25) e.f71 = 0;
    e.f28 = 1;
    e.f126 = s.speed;
    e.f128 = s.fast;
    e.f130 = s.slow;
    e.max_life = s.max_life;
    e.f140 = s.f140 == kHalfLife ? static_cast<int32_t>(s.max_life / 2) : s.f140;
    if (model == 0) e.f136 = 4500;
    if (model == 3) {
      // f136 ends at 4500 and f140 at 2250. spawn_vn2_tail divides f136 by 32, so it has to be set
      // before the tail is made.
      e.f140 = 4500;
      e.f136 = e.f140;
      e.f140 /= 2;
    }
    // Models 1 and 15 make no draw here, so their random sequence starts later than that of the
    // others.
    if (model != 1 && model != 15) {
      const uint32_t r = step_thing_rand(g, n);
      // The subtraction wraps: a masked draw of 0 becomes 65535, which is 2047 again once masked
      // to a full turn.
      const auto heading = static_cast<uint16_t>((model == 9 ? r % 2098u : r & 2047u) - 1u);
      e.f30 = heading;
      e.f34 = heading;
      if (model != 23) e.f32 = heading;
    }
    if (s.f44 != kUntouched) e.f44 = static_cast<uint16_t>(s.f44);
    e.f26 = static_cast<int16_t>(s.f26 == kSlotSeed ? n % 100 : s.f26);
    if (model == 4 && !fix_on(Fix::VN2_ARCHER_10_SEED)) e.f26 = 0;
    if (model == 0 || model == 3)
      e.f56 = 96;
    else if (model != 1 && model != 4 && model != 13 && !fix_on(Fix::VN2_CLASS5_W36))
      e.f56 = 1;
    const bool gated_kind = model == 1 || model == 4 || model == 13;
    if (!gated_kind || fix_on(Fix::VN2_C5_XTYPE3)) e.f66 = 3;
    if (model == 2 || model == 19) e.f67 = 0;
    if (model == 21) {
      e.f68 = 64;
      e.f71 = 0;
    }
    e.type_row = s.type_row;
    if (model == 15) e.flags |= kEntRecyclable;
    note_recyclable_flag(g);
    // The counter advances only after a slot was found and wraps from 255 to 0. It staggers f58:
    // model 0 with c = 65 gets 34 - 65 % 30 = 29.
    const uint8_t c = g.vn2_spawn_ord[model];
    g.vn2_spawn_ord[model] = static_cast<uint8_t>(c + 1u);
    e.f63 = c;
    e.f58 = static_cast<int16_t>(s.awake_mod == 0 ? s.awake_base : s.awake_base - c % s.awake_mod);
  }
  // The links are copies of the head, so the fields above must be filled in by now.
  if (model == 0 || model == 3) spawn_vn2_tail(world, n, x, y, z, model == 3);
  place_thing(world, n, x, y, z);
  Entity& e = thing(g, n);
  e.act_life = static_cast<int32_t>(e.max_life);
  uint16_t sprite = s.sprite;
  // This has to stay after the heading draw, since both use the creature's own random sequence.
  if (model == 13) sprite = townsperson_sprite(step_thing_rand(g, n));
  if (model == 21)
    m21_pose_sprite(world, n);
  else
    set_vn2_sprite(world, n, sprite);
  if (s.extents[0] != kSpriteExtents) {
    e.f80 = static_cast<uint16_t>(s.extents[0]);
    e.f82 = static_cast<uint16_t>(s.extents[1]);
    e.f84 = static_cast<uint16_t>(s.extents[2]);
  }
  if (model == 3) {
    const auto& sizes = g.assets.vn2_sprite_sizes;
    if (sizes.size() > 88) {
      // Sixty percent of sprite 88's size. The product is cut to 16 bits before the division, so
      // sizes up to 1092 come out as expected.
      e.f80 = static_cast<uint16_t>(static_cast<uint16_t>(sizes[88].first * 60u) / 100u);
      e.f82 = e.f80;
      e.f84 = static_cast<uint16_t>(static_cast<uint16_t>(sizes[88].second * 60u) / 100u);
    } else {
      e.f80 = 0;
      e.f82 = 0;
      e.f84 = 108;
    }
  }
  if (model == 16) e.f78 = 937;
  if (model == 26) {
    e.flags |= 0x800000u;
    e.f126 = e.f130;
  }
  if (model == 28) {
    e.flags |= 0x40000000u;
    // Halfway between slow and fast: 64 + (120 - 64) / 2 = 92.
    e.f126 = static_cast<int16_t>(e.f130 + static_cast<int16_t>(e.f128 - e.f130) / 2);
  }
  // This test can undo a finished spawn: the slot is given back, while the model's counter stays
  // advanced.
  if (model == 9 && probe_vn2_mob_footprint(world, n, x, y)) {
    free_thing_slot(world, n);
    return std::nullopt;
  }
  return n;
}

}  // namespace

// Builds up to 16 links, each a copy of the one before, joined by f52 toward the head and f54
// toward the end. If slots run out, the shorter chain stays in use and its last link already has
// f54 of 0.
void spawn_vn2_tail(World& world, uint16_t head, uint16_t x, uint16_t y, int16_t z, bool wide) {
  EngineGlobals& g = world.g;
  uint16_t previous = head;
  for (uint16_t k = 0; k < 16; ++k) {
    const std::optional<uint16_t> slot = alloc_thing_slot(world);
    if (!slot) return;
    const uint16_t t = *slot;
    Entity& s = thing(g, t);
    s = thing(g, previous);
    // From the second link on, the source has already been placed, so its linked mark must be
    // cleared from the copy before place_thing runs.
    s.flags &= ~kEntLinked;
    s.w146 = 0;
    s.f52 = previous;
    thing(g, previous).f54 = t;
    s.f54 = 0;
    s.f70 = 232;
    s.f63 = static_cast<uint8_t>(k);
    uint16_t spacing = 0;
    if (wide) {
      // With f136 of 4500 this is 140. The wide tail stores it in the link, the narrow one in the
      // head.
      s.f140 = thing(g, head).f136 / 32;
      set_vn2_sprite(world, t, static_cast<uint16_t>(89 + k));
      const SpriteExtent size = vn2_sprite_size(g.assets, static_cast<uint16_t>(89 + k));
      s.f80 = static_cast<uint16_t>(size.first * 65u / 100u);
      s.f82 = s.f80;
      s.f84 = static_cast<uint16_t>(size.second * 65u / 100u);
      // The first link sits a quarter further off: a sprite width of 100 gives f80 = 65 and a
      // spacing of 81.
      spacing = k == 0 ? static_cast<uint16_t>(s.f80 * 125u / 100u) : s.f80;
    } else {
      thing(g, head).f140 = thing(g, head).f136 / 32;
      set_vn2_sprite(world, t, static_cast<uint16_t>(19 + k));
      spacing = s.f80;
    }
    // A spacing of 0, as from a sprite without a width, is replaced so that links keep a distance.
    s.f56 = spacing != 0 ? spacing : 96;
    place_thing(world, t, x, y, z);
    // Taken from max_life because spawn_model sets the head's act_life only after the tail is
    // built, so the copied value is not yet valid.
    thing(g, t).act_life = static_cast<int32_t>(thing(g, t).max_life);
    previous = t;
  }
}

// Generates the constructors that take a height. Models 9 and 23 are written out below because
// they set their own: the ground height and a fixed 8192.
#define RUV_VN2_MOB_CONSTRUCTOR(m)                                                               \
  std::optional<uint16_t> spawn_vn2_mob_m##m(World& world, uint16_t x, uint16_t y, int16_t z) { \
    return spawn_model(world, m, x, y, z);                                                       \
  }
RUV_VN2_MOB_CONSTRUCTOR(0)
RUV_VN2_MOB_CONSTRUCTOR(1)
RUV_VN2_MOB_CONSTRUCTOR(2)
RUV_VN2_MOB_CONSTRUCTOR(3)
RUV_VN2_MOB_CONSTRUCTOR(4)
RUV_VN2_MOB_CONSTRUCTOR(12)
RUV_VN2_MOB_CONSTRUCTOR(13)
RUV_VN2_MOB_CONSTRUCTOR(14)
RUV_VN2_MOB_CONSTRUCTOR(15)
RUV_VN2_MOB_CONSTRUCTOR(16)
RUV_VN2_MOB_CONSTRUCTOR(17)
RUV_VN2_MOB_CONSTRUCTOR(18)
RUV_VN2_MOB_CONSTRUCTOR(19)
RUV_VN2_MOB_CONSTRUCTOR(20)
RUV_VN2_MOB_CONSTRUCTOR(21)
RUV_VN2_MOB_CONSTRUCTOR(24)
RUV_VN2_MOB_CONSTRUCTOR(25)
RUV_VN2_MOB_CONSTRUCTOR(26)
RUV_VN2_MOB_CONSTRUCTOR(28)
#undef RUV_VN2_MOB_CONSTRUCTOR

std::optional<uint16_t> spawn_vn2_mob_m9(World& world, uint16_t x, uint16_t y) {
  return spawn_model(world, 9, x, y, static_cast<int16_t>(terrain_height_at(world.g.t.height, x, y)));
}

std::optional<uint16_t> spawn_vn2_mob_m23(World& world, uint16_t x, uint16_t y) { return spawn_model(world, 23, x, y, 8192); }

}  // namespace ruv::sim

namespace ruv::sim {

bool vn2_mob_has_constructor(uint8_t model) { return find_start(model) != nullptr; }

// The z argument is ignored for models 9 and 23. Other models go straight to the shared routine
// and need a row in kStarts.
std::optional<uint16_t> spawn_vn2_mob(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  if (model == 9) return spawn_vn2_mob_m9(world, x, y);
  if (model == 23) return spawn_vn2_mob_m23(world, x, y);
  return spawn_model(world, model, x, y, z);
}

}  // namespace ruv::sim
