/*
 * Creates effect entities and advances some of them tick by tick. A constructor either fills a
 * newly allocated slot from a fixed data row, places it and adds the few fields the row can't
 * hold, or fills the slot by hand. An empty result means no effect was made, so callers must test
 * it before using the slot. The ticks work on the entity in place: they check whether its life is
 * over, then animate or move it, spawn smaller effects or send area mail. Random draws step a
 * generator kept in the entity or in the world, so their number and order shape the simulated
 * result.
 */
#include "sim/vn2/effects.hpp"

#include <algorithm>
#include <array>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kF0 = 0x1;
constexpr uint32_t kF3 = kEntMail;
constexpr uint32_t kF17 = kEntRecyclable;
constexpr auto kAt = EffectPlacement::at;
constexpr auto kLinked = EffectPlacement::linked;
constexpr auto kNowhere = EffectPlacement::none;

// model, state, life, value, flags cleared, flags set, sprite, box, placement.
constexpr std::array<EffectCtorRow, static_cast<size_t>(EffectCtor::count)> kEffectCtorRows{{
    {"spawn_aura", 54, 59, 128, 0, kF3, kF0, 0, 1024, 1024, 16384, kAt},
    {"spawn_meteor", 17, 17, 10, 3000, kF3, 0, 0, 0, 0, 0, kAt},
    {"spawn_blast", 23, 23, 8, 25, kF3 | kF17, kF17 | kF0, 7, 200, 200, 200, kLinked},
    {"spawn_area_burst", 25, 25, 8, 2000, kF0 | kF3, kF0, 0, 512, 512, 512, kLinked},
    {"spawn_effect_sub71", 71, 78, 120, 20000, kF0 | kF3, kF0, 0, 1280, 1280, 2048, kLinked},
    {"spawn_fire_spreader", 15, 15, 128, 100, kF3, 0, 0, 1024, 1024, 16384, kAt},
    {"spawn_flame", 11, 11, 40, 200, kF3 | kF17, kF17, 0, 2304, 2304, 8192, kAt},
    {"spawn_effect_sub74", 74, 81, -1, -1, kF0 | kF3, kF0, 0, 0, 0, 0, kNowhere},
    {"spawn_effect_sub52", 52, 56, 100000, 500, kF3, 0, 205, 0, 0, 0, kLinked},
    {"spawn_effect_sub6", 6, 6, 240, 50, kF3 | kF17, kF17, 228, 272, 272, 1536, kLinked},
    {"spawn_splash", 5, 5, 8, -1, kF3 | kF17, kF17, 244, 0, 0, 0, kLinked},
    {"spawn_portal", 34, 36, 0, -1, kF3, 0, 223, 256, 256, 256, kLinked},
    {"spawn_effect_sub51", 51, 55, 0, 100, kF3, 0, 0, 768, 768, 768, kAt},
    {"spawn_effect_sub12_70 (12)", 12, 12, 8, -1, kF0 | kF3, kF0, 41, 512, 512, 512, kLinked},
    {"spawn_effect_sub12_70 (70)", 70, 77, 8, -1, kF0 | kF3, kF0, 41, 512, 512, 512, kLinked},
    {"spawn_level_effect", 0, 0, 0, -1, kF3, 0, 0, 0, 0, 0, kLinked},
    {"spawn_volcano", 9, 9, 11, 2000, kF3, 0, 0, 7, 7, 16384, kAt},
    {"spawn_volcano_eruption", 18, 18, 10000, 200, kF3, 0, 0, 0, 0, 0, kAt},
}};

// Allocates and fills the row's fields; model and state come from the arguments (the level
// effect's row leaves them to its caller). Not yet placed.
std::optional<uint16_t> alloc_effect_row(World& w, const EffectCtorRow& row, uint8_t model, uint8_t state) {
  // A negative life or value in the row means "leave what the allocation gave", while 0 is a real
  // value that gets written. That is why sub74 keeps both fields and the portal gets a max_life of
  // 0.
  const std::optional<uint16_t> slot = alloc_thing_slot(w);
  if (!slot) return std::nullopt;
  Entity& e = thing(w.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = model;
  e.f70 = state;
  if (row.life >= 0) e.max_life = static_cast<uint32_t>(row.life);
  if (row.value >= 0) e.f140 = row.value;
  // Clearing comes before setting, so a bit named in both columns ends up set. The blast row
  // clears kF3 and kF17 and sets kF17 and kF0, which leaves kF3 off and the other two on.
  e.flags = (e.flags & ~row.clear_flags) | row.set_flags;
  note_recyclable_flag(w.g);
  if (row.sprite != 0) set_vn2_sprite(w, *slot, row.sprite);
  // box_x alone decides whether the box is written, so a row with box_x 0 can't set only a height.
  // The box comes after the sprite, so the row's sizes are the ones that stay.
  if (row.box_x != 0) {
    Entity& b = thing(w.g, *slot);
    b.f80 = row.box_x;
    b.f82 = row.box_y;
    b.f84 = row.box_z;
  }
  return slot;
}

// Linked rows go through place_thing, rows marked "at" only get their coordinates written, and
// rows marked "none" ignore x, y and z. Whichever case applies, act_life starts as a copy of
// max_life, so max_life must be final before this runs; a later change to it must set act_life
// too.
void place_effect_row(World& w, const EffectCtorRow& row, uint16_t slot, uint16_t x, uint16_t y, int16_t z) {
  Entity& e = thing(w.g, slot);
  if (row.placement == EffectPlacement::linked) {
    place_thing(w, slot, x, y, z);
  } else if (row.placement == EffectPlacement::at) {
    e.x = x;
    e.y = y;
    e.z = z;
  }
  Entity& a = thing(w.g, slot);
  a.act_life = static_cast<int32_t>(a.max_life);
}

std::optional<uint16_t> make_effect_row(World& w, EffectCtor ctor, uint16_t x, uint16_t y, int16_t z) {
  const EffectCtorRow& row = effect_ctor_row(ctor);
  const std::optional<uint16_t> slot = alloc_effect_row(w, row, row.model, row.state);
  if (slot) place_effect_row(w, row, *slot, x, y, z);
  return slot;
}

int16_t effect_ground_at(const World& w, uint16_t x, uint16_t y) {
  return static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y));
}

// A cell of the type plane or angle plane by its index.
uint8_t plane_byte(const std::vector<uint8_t>& plane, uint32_t cell) {
  // The cell must be below the plane's size; the callers build it from two bytes, so it reaches at
  // most 65535.
  RUV_ASSERT(cell < plane.size());
  return plane[cell];
}

// Coordinates wrap at 65536, so a step over the map's edge comes back on the other side: 65500 +
// 100 gives 64. A negative b wraps the same way.
uint16_t wrap_add(uint16_t a, int64_t b) { return static_cast<uint16_t>(a + b); }
// (speed x sin h) >> 16 and (speed x cos h) >> 16, in 64 bits.
int64_t along_sin(int32_t speed, uint32_t h) { return (int64_t{speed} * SIN_TABLE[h & 2047u]) >> 16; }
// The mask keeps the heading within 0 to 2047, so callers may pass any angle. The 64-bit product
// can't overflow before the shift, which treats a table entry of 65536 as 1.
int64_t along_cos(int32_t speed, uint32_t h) { return (int64_t{speed} * COS_TABLE[h & 2047u]) >> 16; }

}  // namespace

// The enumerator's value is the index, so the rows must stay in the same order as EffectCtor. A
// row put in the wrong place still compiles and hands out another effect's data.
const EffectCtorRow& effect_ctor_row(EffectCtor ctor) {
  RUV_ASSERT(ctor < EffectCtor::count);
  return kEffectCtorRows[static_cast<size_t>(ctor)];
}

// Gives the bare row without the extra fields the named constructors set. An aura made here, for
// example, lacks their f126, f26 and random heading.
std::optional<uint16_t> spawn_effect_by_row(World& w, EffectCtor ctor, uint16_t x, uint16_t y, int16_t z) {
  return make_effect_row(w, ctor, x, y, z);
}

// ---- Constructors ----

std::optional<uint16_t> spawn_aura(World& w, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = make_effect_row(w, EffectCtor::aura, x, y, z);
  if (!slot) return slot;
  Entity& e = thing(w.g, *slot);
  // The row's value of 0 stands when the fix is on; otherwise it is replaced by 100.
  if (!fix_on(Fix::VN2_AURA_MANA_ZERO)) e.f140 = 100;
  e.f126 = 256;
  e.f26 = 14;
  const uint32_t r = step_thing_rand(w.g, *slot);
  // The mask turns the draw into a heading of 0 to 2047, the index range of the sine and cosine
  // tables.
  thing(w.g, *slot).f30 = static_cast<uint16_t>(r & 2047u);
  return slot;
}

std::optional<uint16_t> spawn_meteor(World& w, uint16_t x, uint16_t y, int16_t z) {
  return make_effect_row(w, EffectCtor::meteor, x, y, z);
}
std::optional<uint16_t> spawn_blast(World& w, uint16_t x, uint16_t y, int16_t z) {
  return make_effect_row(w, EffectCtor::blast, x, y, z);
}
std::optional<uint16_t> spawn_area_burst(World& w, uint16_t x, uint16_t y, int16_t z) {
  return make_effect_row(w, EffectCtor::area_burst, x, y, z);
}

std::optional<uint16_t> spawn_effect_sub71(World& w, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = make_effect_row(w, EffectCtor::sub71, x, y, z);
  // The row has no column for f44, so without the fix the field keeps whatever the allocation left
  // there.
  if (slot && fix_on(Fix::VN2_ALLOC_2C_SEED)) thing(w.g, *slot).f44 = 0;
  return slot;
}

std::optional<uint16_t> spawn_fire_spreader(World& w, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = make_effect_row(w, EffectCtor::fire_spreader, x, y, z);
  if (!slot) return slot;
  thing(w.g, *slot).f126 = 256;
  thing(w.g, *slot).f26 = 0;
  const uint32_t r = step_thing_rand(w.g, *slot);
  thing(w.g, *slot).f30 = static_cast<uint16_t>(r & 2047u);
  return slot;
}

std::optional<uint16_t> spawn_flame(World& w, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = make_effect_row(w, EffectCtor::flame, x, y, z);
  if (!slot) return slot;
  thing(w.g, *slot).f40 = 11;
  thing(w.g, *slot).f26 = 0;
  return slot;
}

// The zeros are placeholders: the row's placement is kNowhere, so no coordinates are written and
// the entity keeps those it was allocated with.
std::optional<uint16_t> spawn_effect_sub74(World& w) { return make_effect_row(w, EffectCtor::sub74, 0, 0, 0); }

std::optional<uint16_t> spawn_effect_sub52(World& w, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = make_effect_row(w, EffectCtor::sub52, x, y, z);
  if (slot) thing(w.g, *slot).f26 = 600;
  return slot;
}

namespace {

// A row made on the ground under (x, y) with its strength and timer cleared.
std::optional<uint16_t> make_grounded_effect_row(World& w, EffectCtor row, uint16_t x, uint16_t y) {
  // The height is taken from the terrain, which is why the callers leave their own z parameter
  // unnamed.
  const std::optional<uint16_t> slot = make_effect_row(w, row, x, y, effect_ground_at(w, x, y));
  if (!slot) return slot;
  thing(w.g, *slot).f44 = 0;
  thing(w.g, *slot).f26 = 0;
  return slot;
}

}  // namespace

std::optional<uint16_t> spawn_effect_sub6(World& w, uint16_t x, uint16_t y, int16_t) {
  return make_grounded_effect_row(w, EffectCtor::sub6, x, y);
}

std::optional<uint16_t> spawn_splash(World& w, uint16_t x, uint16_t y, int16_t) {
  return make_grounded_effect_row(w, EffectCtor::splash, x, y);
}

std::optional<uint16_t> spawn_portal(World& w, uint16_t x, uint16_t y, int16_t) {
  // The caller's z is ignored; the portal hangs 640 above the ground at (x, y).
  const auto z = static_cast<int16_t>(effect_ground_at(w, x, y) + 640);
  const std::optional<uint16_t> slot = make_effect_row(w, EffectCtor::portal, x, y, z);
  if (!slot) return slot;
  thing(w.g, *slot).f66 = 3;
  thing(w.g, *slot).f67 = 255;
  // The draw is made whether or not the fix is on, so the entity's generator advances equally in
  // both cases.
  const uint32_t r = step_thing_rand(w.g, *slot);
  if (fix_on(Fix::VN2_PORTAL_LAUNCH_AXIS)) {
    const uint32_t h = r & 2047u;
    Entity& e = thing(w.g, *slot);
    // The multiplication comes before the shift, so each offset is half the table entry: an entry
    // of 65536 moves the point by 32768, half the width of the wrapping map. The signs are the
    // reverse of those the ticks use to move along a heading.
    e.dest_x = static_cast<uint16_t>(x - (int64_t{SIN_TABLE[h]} * 32768 >> 16));
    e.dest_y = static_cast<uint16_t>(y + (int64_t{COS_TABLE[h]} * 32768 >> 16));
    e.site_z = z;
  }
  return slot;
}

std::optional<uint16_t> spawn_effect_sub51(World& w, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = make_effect_row(w, EffectCtor::sub51, x, y, z);
  if (!slot) return slot;
  // The row gives this effect a life of 0. f126 is the distance tick_effect_state55 moves it each
  // tick along the heading in f30, which is not set here.
  thing(w.g, *slot).f26 = 256;
  thing(w.g, *slot).f126 = 1024;
  return slot;
}

std::optional<uint16_t> spawn_effect_sub12_70(World& w, uint16_t x, uint16_t y, int16_t z, bool flag) {
  // The two rows differ only in model and state, 12 and 12 against 70 and 77, so the flag changes
  // nothing else.
  const std::optional<uint16_t> slot = make_effect_row(w, flag ? EffectCtor::sub70 : EffectCtor::sub12, x, y, z);
  if (slot) thing(w.g, *slot).f44 = 64000;
  return slot;
}

std::optional<uint16_t> spawn_level_effect(World& w, uint8_t model, uint8_t state, uint16_t x, uint16_t y, int16_t z) {
  // The row's own model and state are both 0 and go unused; the arguments replace them. Its life
  // is 0, so act_life starts at 0 as well.
  const EffectCtorRow& row = effect_ctor_row(EffectCtor::level_effect);
  const std::optional<uint16_t> slot = alloc_effect_row(w, row, model, state);
  if (slot) place_effect_row(w, row, *slot, x, y, z);
  return slot;
}

std::optional<uint16_t> spawn_vn2_effect_kind(World& w, uint8_t kind, uint16_t x, uint16_t y, int16_t z, uint32_t life,
                                              uint16_t sprite) {
  // The kind doubles as model, state and f67, so a caller that needs another state must overwrite
  // f70 afterwards, as spawn_level_effect_random_life does for kind 87.
  const std::optional<uint16_t> slot = alloc_thing_slot(w);
  if (!slot) return std::nullopt;
  Entity& e = thing(w.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = kind;
  e.f70 = kind;
  e.max_life = life;
  e.f130 = 30;
  e.f66 = 10;
  e.f67 = kind;
  e.flags = (e.flags & ~kEntMail) | kEntRecyclable;
  note_recyclable_flag(w.g);
  // Gives 51 to 103. tick_falling_drip uses f126 as the climb per tick and f130 as the sideways
  // push.
  e.f126 = static_cast<int16_t>(step_thing_rand(w.g, *slot) % 53u + 51u);
  set_vn2_sprite(w, *slot, sprite);
  place_thing(w, *slot, x, y, z);
  thing(w.g, *slot).act_life = static_cast<int32_t>(life);
  return slot;
}

std::optional<uint16_t> spawn_effect_state64(World& w, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  // Refuses to start with fewer than 32 free slots. tick_effect_state64 tries to spawn another
  // effect on each tick it runs, so this leaves it some room.
  if (free_slot_count(w) < 32) return std::nullopt;
  const std::optional<uint16_t> slot = alloc_thing_slot(w);
  if (!slot) return std::nullopt;
  Entity& e = thing(w.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = model;
  // Model 59 gets state 64 and any other model 65. tick_effect_state64 tests the same model to
  // choose which kind it emits.
  e.f70 = model == 59 ? 64 : 65;
  e.flags = (e.flags & ~(kF0 | kF3)) | kF0;
  const uint32_t r = step_thing_rand(w.g, *slot);
  // The first draw sets a life of 800 to 899. The second sets an f126 of 0 to 16, which the tick
  // adds to each effect it emits; swapping the draws would change both results.
  thing(w.g, *slot).max_life = r % 100u + 800u;
  const uint32_t r2 = step_thing_rand(w.g, *slot);
  Entity& a = thing(w.g, *slot);
  a.f126 = static_cast<int16_t>(r2 % 17u);
  a.x = x;
  a.y = y;
  a.z = z;
  a.act_life = static_cast<int32_t>(a.max_life);
  return slot;
}

std::optional<uint16_t> spawn_level_effect_random_life(World& w, uint8_t kind, uint16_t x, uint16_t y, int16_t z) {
  // The world's generator is stepped before a slot is sought, so it advances even when the spawn
  // fails.
  const uint32_t r = step_world_rand(w.g);
  const bool drip = kind == 87 || kind == 13;
  // Kinds 87 and 13 live 17 to 39 and the others 28 to 60. A draw of 100 gives 100 % 23 + 17 = 25
  // for the first group and 100 % 33 + 28 = 29 for the second.
  const uint32_t life = drip ? r % 23u + 17u : r % 33u + 28u;
  const std::optional<uint16_t> slot = spawn_vn2_effect_kind(w, kind, x, y, z, life, drip ? 67 : 9);
  if (slot && kind == 87) thing(w.g, *slot).f70 = 94;
  return slot;
}

std::optional<uint16_t> spawn_magic_mine(World& w, uint16_t x, uint16_t y, int16_t z, uint8_t level, int32_t life) {
  const std::optional<uint16_t> slot = alloc_thing_slot(w);
  if (!slot) return std::nullopt;
  // Without this fix the caller's z is replaced by the ground height.
  if (!fix_on(Fix::MINE_SPAWN_POS)) z = effect_ground_at(w, x, y);
  Entity& e = thing(w.g, *slot);
  e.class64 = kClassEffect;
  e.model65 = 78;
  e.f70 = 85;
  const bool inert = !fix_on(Fix::VN2_MINE);
  // An inert mine takes the caller's life, raised to at least 1 so that a zero or negative number
  // can't become a huge unsigned one. Otherwise the life is 1000, and both life and level are
  // ignored.
  e.max_life = inert ? static_cast<uint32_t>(life < 2 ? 1 : life) : 1000u;
  // A mine keeps kF3 set, unlike the table's effects, whose rows all clear it. The fix decides
  // only whether kF17 is cleared or set.
  if (fix_on(Fix::VN2_MINE_NOT_SACRIFICABLE))
    e.flags = (e.flags | kF3) & ~kF17;
  else
    e.flags |= kF3 | kF17;
  note_recyclable_flag(w.g);
  place_thing(w, *slot, x, y, z);
  Entity& m = thing(w.g, *slot);
  m.act_life = static_cast<int32_t>(m.max_life);
  if (inert) {
    // The level is capped at 3 before the shift, so f44 is 1, 2, 4 or 8: level 2 gives 4, and
    // level 9 gives 8.
    m.f44 = static_cast<uint16_t>(1u << std::min<uint8_t>(level, 3));
    const uint32_t r = step_thing_rand(w.g, *slot);
    thing(w.g, *slot).f26 = static_cast<int16_t>(r % 50u + 16u);
  } else {
    m.f44 = 0;
    m.f36 = 0;
    m.f46 = 1;
    m.f68 = 1;
    m.f69 = 0;
    // f52 holds the mine's own slot, so nearest_wizard_to_effect, which leaves out the id in f52,
    // would exclude only the mine itself.
    m.f52 = *slot;
  }
  set_vn2_sprite(w, *slot, 66);
  Entity& s = thing(w.g, *slot);
  const auto& sizes = w.g.assets.vn2_sprite_sizes;
  // The extents are half the size listed for sprite 66, the first number going to x and y and the
  // second to z and f78. The test must be "more than 66", since that is the first size for which
  // index 66 exists; a shorter list gets fixed extents.
  if (sizes.size() > 66) {
    s.f78 = static_cast<uint16_t>(sizes[66].second / 2);
    s.f84 = s.f78;
    s.f80 = static_cast<uint16_t>(sizes[66].first / 2);
    s.f82 = s.f80;
  } else {
    s.f78 = 100;
    s.f80 = 0;
    s.f82 = 0;
    s.f84 = 100;
  }
  return slot;
}

std::optional<uint16_t> spawn_vn2_mana_ball(World& w, uint8_t kind, uint16_t x, uint16_t y, int16_t z) {
  // Starts from the ordinary mana ball and overrides it. Kind 57 gets its own model and state with
  // a random value of 0 to 1999; any other kind keeps the ball's model and state and gets 2560 for
  // kind 58, or else 512.
  const std::optional<uint16_t> slot = spawn_mana_ball(w, x, y, z);
  if (!slot) return slot;
  if (kind == 57) {
    const uint32_t r = step_thing_rand(w.g, *slot);
    Entity& e = thing(w.g, *slot);
    e.f140 = static_cast<int32_t>(r % 2000u);
    e.model65 = 57;
    e.f70 = 62;
    if (fix_on(Fix::M57_MERGE)) e.f67 = 57;
    if (fix_on(Fix::M57_IMPACT_PAIR)) {
      e.f68 = 10;
      e.f69 = 1;
    }
    if (fix_on(Fix::M57_RECLAIM_BIT)) e.flags |= kF17;
    note_recyclable_flag(w.g);
    e.f126 = 0;
  } else {
    thing(w.g, *slot).f140 = kind == 58 ? 2560 : 512;
  }
  thing(w.g, *slot).f144 = 0;
  // Runs last so that it sees the final f140 and f144 instead of those spawn_mana_ball left.
  refresh_mana_ball(w, *slot);
  return slot;
}

// ---- Conventions ----

void credit_effect_xp(World& w, uint16_t owner, uint16_t spell, uint32_t n) {
  // Credit is queued, not applied here. Zero amounts and owners that are not among the human tags
  // are dropped without a sign to the caller.
  if (n == 0) return;
  const auto& tags = w.g.human_tag;
  if (std::find(tags.begin(), tags.end(), owner) == tags.end()) return;
  w.g.vn2_cast_xp.push_back(CastXp{owner, spell, n});
}

size_t free_slot_count(const World& w) { return w.g.free.size(); }

void finish_effect_chain(World& w, uint16_t head) {
  thing(w.g, head).flags |= kEntHidden;
  uint16_t at = head;
  // Hides the head and then each slot reached through f54, so 5 -> 9 -> 0 hides 5 and 9. A link
  // that is 0, points to itself or lies out of range ends the walk. The step limit ends it for
  // longer loops such as 5 -> 9 -> 5.
  for (size_t steps = 0; steps < w.g.ent.size(); ++steps) {
    const uint16_t next = thing(w.g, at).f54;
    if (next == 0 || next == at || next >= w.g.ent.size()) return;
    thing(w.g, next).flags |= kEntHidden;
    at = next;
  }
}

// ---- Nearest wizard ----

bool vn2_effect_seat_pred(const World& w, uint16_t excluded, uint8_t seat) {
  // With the fix on, a seat whose pinned entity is a model 0 wizard is turned down here and left
  // to the wizard chain, which nearest_wizard_to_effect walks after the seats.
  if (fix_on(Fix::HUMAN_ON_WIZ_CHAIN)) {
    const uint16_t v = pinned_vaskel_slot(w.g, seat);
    if (v != 0 && v < w.g.ent.size()) {
      const Entity& e = thing(w.g, v);
      if (e.class64 == kClassWizard && e.model65 == 0) return false;
    }
  }
  if (seat < w.g.human_tag.size() && w.g.human_tag[seat] == excluded) return false;
  // A seat with no entry in seat_view counts as alive.
  return seat >= w.g.seat_view.size() || w.g.seat_view[seat].dead == 0;
}

WizardFind nearest_wizard_to_effect(const World& w, uint16_t slot, const TickContext& context) {
  // Looks at the human seats first and then the wizard chain, keeping the closest candidate nearer
  // than 3584. At equal distance the earlier offer stays, so seats win over chain entries and the
  // order of both passes matters.
  const Entity& fx = thing(w.g, slot);
  const uint16_t excluded = fx.f52;
  WizardFind best;
  uint32_t best_d = 0;
  auto offer = [&](uint16_t id, uint16_t x, uint16_t y, int16_t z) {
    // Narrowing the difference to 16 signed bits gives the short way round the wrapping map: from
    // 65500 to 100 is 136, not -65400. Height doesn't wrap, so dz stays a plain difference.
    const auto dx = static_cast<int64_t>(static_cast<int16_t>(static_cast<uint16_t>(x - fx.x)));
    const auto dy = static_cast<int64_t>(static_cast<int16_t>(static_cast<uint16_t>(y - fx.y)));
    const int64_t dz = int64_t{z} - fx.z;
    // A large dz can push the sum past 32 bits. Capping it keeps a distant candidate distant,
    // where a plain cast could wrap to a small number and make it look near.
    const auto sum = static_cast<uint32_t>(std::min<int64_t>(dx * dx + dy * dy + dz * dz, 4294967295LL));
    const uint32_t d = isqrt(sum);
    if (d >= 3584) return;
    if (best.found && d >= best_d) return;
    best = {true, id};
    best_d = d;
  };
  const size_t seats = w.g.human_tag.size();
  for (size_t s = 0; s < seats; ++s) {
    if (!vn2_effect_seat_pred(w, excluded, static_cast<uint8_t>(s))) continue;
    const SeatPoint p = seat_position(w, context, static_cast<uint8_t>(s));
    offer(w.g.human_tag[s], p.x, p.y, p.z);
  }
  const IdChain& chain = w.g.wiz_chain;
  // Entries past the cursor are not read, even if the vector is longer.
  const auto n = static_cast<size_t>(std::min<uint64_t>(chain.ids.size(), chain.cursor));
  for (size_t i = 0; i < n; ++i) {
    const uint16_t id = chain.ids[i];
    std::optional<uint8_t> seat;
    for (size_t s = 0; s < seats; ++s)
      if (id != 0 && pinned_vaskel_slot(w.g, s) == id) {
        seat = static_cast<uint8_t>(s);
        break;
      }
    if (seat) {
      if (w.g.human_tag[*seat] == excluded) continue;
      // A chain entry pinned to a seat is offered under the seat's human tag and position, not its
      // own slot and coordinates, so both passes report a player by the same id.
      const SeatPoint p = seat_position(w, context, *seat);
      offer(w.g.human_tag[*seat], p.x, p.y, p.z);
      continue;
    }
    if (id == excluded || id >= w.g.ent.size()) continue;
    const Entity& e = thing(w.g, id);
    // Only models 0 and 1 are candidates.
    if (e.model65 > 1) continue;
    offer(id, e.x, e.y, e.z);
  }
  return best.found ? best : WizardFind{};
}

// ---- Ticks ----

void tick_growing_effect(World& w, uint16_t slot, const TickContext& context) {
  {
    Entity& e = thing(w.g, slot);
    // The expiring tick still sends its mail, unless kEffectNoMail is set, and skips growth and
    // ground following.
    if (effect_count_down_expired(e)) {
      if ((e.flags & kEffectNoMail) == 0) deliver_area_mail(w, slot, 0, e.f140, &context, true, false);
      return;
    }
    if (e.act_life >= 12) {
      // f26 counts the sprite steps taken: type86 rises once a tick until f26 is 7, then holds.
      // Below 12 life each step is taken back until f26 is 0, so type86 returns to its starting
      // value only if both fields change together.
      if (e.f26 <= 6) {
        e.type86 = static_cast<uint16_t>(e.type86 + 1);
        e.f26 = static_cast<int16_t>(e.f26 + 1);
      }
    } else if (e.f26 > 0) {
      e.f26 = static_cast<int16_t>(e.f26 - 1);
      e.type86 = static_cast<uint16_t>(e.type86 - 1);
      if ((e.flags & kEntAccelerating) == 0) {
        const uint32_t r = step_thing_rand(w.g, slot);
        if (r % 7u == 0) {
          // The world's generator is stepped only when the one-in-seven draw succeeds, so moving
          // this line out of the branch would shift later world draws.
          const uint32_t wr = step_world_rand(w.g);
          const Entity& g = thing(w.g, slot);
          const std::optional<uint16_t> p = spawn_vn2_effect_kind(w, 14, g.x, g.y, g.z, wr % 33u + 28u, 9);
          if (p) {
            Entity& q = thing(w.g, *p);
            // An age of 100 is past the limit of 15 in tick_falling_drip, which would therefore
            // give it no sideways push or sprite growth. The act_life of 15 replaces the random
            // life just drawn.
            q.f26 = 100;
            q.act_life = 15;
            q.id24 = thing(w.g, slot).id24;
            q.type86 = static_cast<uint16_t>(q.type86 + 2);
          }
        }
      }
    }
  }
  Entity& e = thing(w.g, slot);
  // f44 is read as a signed height above the ground, so the effect follows the terrain if that
  // changes beneath it.
  e.z = static_cast<int16_t>(effect_ground_at(w, e.x, e.y) + static_cast<int16_t>(e.f44));
  // The high byte of y is the row and that of x the column: x 0x1234 and y 0x5678 give cell
  // 0x5612. A cell of type 0 hides the effect, but this tick's mail is still sent.
  const uint32_t cell = (uint32_t{e.y} & 0xFF00u) | (uint32_t{e.x} >> 8);
  if (plane_byte(w.g.t.type, cell) == 0) e.flags |= kEntHidden;
  if ((thing(w.g, slot).flags & kEffectNoMail) == 0)
    deliver_area_mail(w, slot, 0, thing(w.g, slot).f140, &context, true, false);
}

void tick_effect_state5(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  if (effect_count_down_expired(e)) return;
  // With the fix the animation stops at frames89; without it the frame goes on to 255 and stays
  // there.
  if (fix_on(Fix::VN2_FRAME_CAP)) {
    if (e.frame88 < e.frames89) ++e.frame88;
  } else if (e.frame88 < 255) {
    ++e.frame88;
  }
  // The flag makes the sound a one-time event, although this tick runs repeatedly.
  if ((e.flags & kEffectActed) == 0) {
    e.flags |= kEffectActed;
    request_sound_at_thing(w, 27, slot);
  }
}

void tick_effect_state55(World& w, uint16_t slot, const TickContext& context) {
  {
    Entity& e = thing(w.g, slot);
    const bool expired = effect_count_down_expired(e);
    if (expired) return;
    const uint32_t cell = (uint32_t{e.y} & 0xFF00u) | (uint32_t{e.x} >> 8);
    // Where the low four bits of the angle plane are 0 the effect ends before it raises terrain,
    // sends mail or draws a random number.
    if ((plane_byte(w.g.t.angle, cell) & 15u) == 0) {
      e.flags |= kEntHidden;
      return;
    }
  }
  const uint32_t r = step_thing_rand(w.g, slot);
  const auto h = static_cast<int16_t>(r % 15u + 10u);
  const Entity& e = thing(w.g, slot);
  // Adding 128 rounds to the nearest cell corner instead of down: x 0x12C0 gives 0x13. This can
  // reach 256, which the mask in the loop wraps to 0. The reach is f80 in whole cells, so the
  // row's 768 gives 3.
  const uint32_t cx = (uint32_t{e.x} + 128u) >> 8, cy = (uint32_t{e.y} + 128u) >> 8;
  for (const RingOffset o : search_grid_offsets(w, 0, e.f80 >> 8))
    raise_terrain_cell(w, static_cast<uint16_t>((cx + o.dx) & 255u), static_cast<uint16_t>((cy + o.dy) & 255u), h,
                       false);
  deliver_area_mail(w, slot, 0, thing(w.g, slot).f140, &context, false, false);
  request_sound_at_thing(w, 10, slot);
  Entity& m = thing(w.g, slot);
  if (m.f126 != 0) {
    // The move comes last, so terrain, mail and sound all use the old position. Coordinates are
    // written directly, as they were when the row was placed.
    m.x = wrap_add(m.x, along_sin(m.f126, m.f30));
    m.y = wrap_add(m.y, -along_cos(m.f126, m.f30));
  }
}

void tick_effect_state77(World& w, uint16_t slot, const TickContext& context) {
  Entity& e = thing(w.g, slot);
  // Counted before the expiry test, so f26 also rises on the last tick.
  e.f26 = static_cast<int16_t>(e.f26 + 1);
  if (effect_count_down_expired(e)) return;
  if (e.frame88 < e.frames89) ++e.frame88;
  deliver_area_mail(w, slot, 1, 1, &context, false, false);
}

void tick_effect_state64(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  if (effect_count_down_expired(e)) return;
  // Both numbers come from the old state, but only r2 is stored as the next one; r1 serves just
  // the x offset. When ent_rand_width is set, both are cut to 16 bits before use and storage,
  // which changes the sequence.
  uint32_t r1 = e.rand * 9377u + 9439u;
  uint32_t r2 = e.rand * 87928129u + 88518942u;
  if (w.g.chassis.ent_rand_width != 0) {
    r1 &= 0xFFFFu;
    r2 &= 0xFFFFu;
  }
  e.rand = r2;
  const uint32_t wr = step_world_rand(w.g);
  // The offsets run from 0 to 159, so emitted effects appear at or beyond the emitter in x and z,
  // never on the other side.
  const auto px = static_cast<uint16_t>(e.x + r1 % 160u);
  const auto pz = static_cast<int16_t>(e.z + static_cast<int32_t>(r2 % 160u));
  const bool blue = e.model65 == 59;
  const std::optional<uint16_t> p =
      blue ? spawn_vn2_effect_kind(w, 13, px, e.y, pz, wr % 23u + 17u, 67)
           : spawn_vn2_effect_kind(w, 14, px, thing(w.g, slot).y, pz, wr % 33u + 28u, 9);
  if (!p) return;
  const uint32_t m = step_thing_rand(w.g, slot);
  Entity& q = thing(w.g, *p);
  // A fixed life of 32 replaces the one drawn from the world, yet that draw still steps the
  // world's generator each tick.
  q.act_life = 32;
  q.max_life = 32;
  q.f126 = static_cast<int16_t>(q.f126 + static_cast<int32_t>(m % 77u) + thing(w.g, slot).f126);
}

void tick_falling_drip(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  if (effect_count_down_expired(e)) return;
  const bool tall = e.model65 == 87 || e.model65 == 13;
  const uint16_t top = tall ? 74 : 16;
  const uint16_t bottom = tall ? 67 : 9;
  // z grows here: the climb loses 4 a tick and is held within 64 to 128. A start of 103 gives 99,
  // then 95, and so on down to 64. The result is never below the ground at the old x and y.
  const auto climb = static_cast<int16_t>(std::clamp<int32_t>(e.f126 - 4, 64, 128));
  e.f126 = climb;
  const int32_t nz = std::max<int32_t>(e.z + climb, terrain_height_at(w.g.t.height, e.x, e.y));
  const int16_t old_age = e.f26;
  e.f26 = static_cast<int16_t>(e.f26 + 1);
  // The push goes through move_thing, so that a drip pushed into the next cell is relinked there.
  uint16_t x = e.x, y = e.y;
  // An age starting at 0 allows 15 pushes. A push of 200 decays to 148, 96, 44 and then stays at
  // 30; a push of 0 skips one move and becomes 30.
  if (e.f26 <= 15) {
    const int16_t p = e.f130;
    if (p != 0) {
      x = wrap_add(x, along_sin(p, e.f30));
      y = wrap_add(y, -along_cos(p, e.f30));
    }
    e.f130 = static_cast<int16_t>(std::min(std::max(p - 52, 30), 1024));
    // Growing on odd old ages, 1 to 13, gives seven steps, just enough to go from bottom to top:
    // 67 to 74, or 9 to 16.
    if ((old_age & 1) != 0 && e.type86 < top) e.type86 = static_cast<uint16_t>(e.type86 + 1);
  }
  if (e.act_life < 6 && e.type86 > bottom) e.type86 = static_cast<uint16_t>(e.type86 - 1);
  move_thing(w, slot, x, y, static_cast<int16_t>(nz));
}

}  // namespace ruv::sim
