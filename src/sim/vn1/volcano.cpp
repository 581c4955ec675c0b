/*
 * Runs volcanoes, their plumes and their lava bombs one tick at a time, chosen by the entity's f70
 * in tick_volcano_family. A volcano counts in f26: at 0 it registers itself in `erupting`,
 * replaces the registered plume and fires a shot, and on random ticks up to 127 it throws bombs.
 * Plumes and bombs then tick on their own as pool entities carrying the volcano's id24. Bombs keep
 * their horizontal velocity in dest_x and dest_y and their vertical speed in f46. Many random
 * draws step a seed held in the entity, so the number and order of draws are part of the result.
 */
#include "sim/vn1/volcano.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/sim_vars.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/area_mail.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/effect_tick.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/wrap.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kVolcanoFirstTick = 0x2;
constexpr uint8_t kVolcanoModel = 18;
constexpr uint8_t kPlumeModel = 19;
constexpr uint8_t kBombModel = 16;
constexpr uint8_t kSplashModel = 5;
constexpr uint8_t kFireModel = 6;
constexpr uint8_t kSmokeModel = 13;
constexpr uint8_t kRingBlastModel = 17;
// Lies above kEruptionEnd and below kDormantRestart, so a knocked volcano stops bursting and must
// count 2251 ticks more before it can roll for a restart.
constexpr int16_t kKnockedTimer = 250;
constexpr int16_t kEruptionEnd = 127;
constexpr int16_t kDormantRestart = 2500;
constexpr int16_t kBombClamp = 80;
constexpr int32_t kBombGravity = 28;
constexpr int32_t kBombFall = -384;
constexpr int32_t kBombRise = 256;
// A rebound slower than this is dropped to 0 on landing, which ends the bouncing.
constexpr int32_t kBombSettle = 29;
// Used with a strict less-than, so a distance of 128 still counts as near.
constexpr uint32_t kFireNear = 129;
constexpr uint16_t kBombSprite = 210;
constexpr uint16_t kLavaShotReach = 1536;
constexpr uint16_t kLavaShotPitch = 0xFE7E;

// Only sets the hidden flag. The slot stays readable, and tick_volcano still advances f26 after
// calling this.
void volcano_expire(World& w, uint16_t slot) { thing(w.g, slot).flags |= kEntHidden; }

// Puts the entity on the ground under it; true when it was already there.
bool settle_on_ground(World& w, uint16_t slot) {
  // Moves z to the ground even when it returns false, so a second call on unchanged ground returns
  // true.
  Entity& e = thing(w.g, slot);
  const auto g = static_cast<int16_t>(ground_height_at(w, e.x, e.y));
  const bool level = e.z == g;
  e.z = g;
  return level;
}

// sin(a) x n >> 16 and the same of cos, kept to 16 bits.
int16_t sin_scaled(uint16_t a, int32_t n) { return low16_signed((SIN_TABLE[a & 2047u] * n) >> 16); }
// Angles run 2048 to a full turn, and the mask wraps larger ones.
int16_t cos_scaled(uint16_t a, int32_t n) { return low16_signed((COS_TABLE[a & 2047u] * n) >> 16); }

// Slot 0 stands for no entity.
bool in_pool(const World& w, uint16_t slot) { return slot != 0 && slot < w.g.ent.size(); }

void knock_registered_volcano(World& w, uint16_t volcano, bool guard) {
  const uint16_t p = w.g.erupting;
  if (!in_pool(w, p)) return;
  Entity& e = thing(w.g, p);
  // With the guard, a starting volcano also never knocks itself. A timer of 250 would count as
  // past the end when tick_volcano reads f26 again.
  if (guard && (p == volcano || e.class64 != kClassEffect || e.model65 != kVolcanoModel)) return;
  // Without the guard the register may name a spell token, whose f26 is its recharge count; the
  // fix leaves that count alone.
  if (e.class64 == kClassVn1Spell && fix_on(Fix::VN1_VOLCANO_KICK_TOKEN_LEVEL)) return;
  e.f26 = kKnockedTimer;
}

void retire_plume(World& w, uint16_t plume, bool guard) {
  if (!in_pool(w, plume)) return;
  Entity& e = thing(w.g, plume);
  if (guard && (e.class64 != kClassEffect || e.model65 != kPlumeModel)) return;
  e.flags |= kEntHidden;
  w.g.volcano_blind.push_back(plume);
}

std::optional<uint16_t> spawn_plume(World& w, uint16_t volcano, int16_t h) {
  // A copy, so the position and owner stay as they were whatever the spawn does to the pool.
  const Entity v = thing(w.g, volcano);
  const std::optional<uint16_t> made = spawn_effect_thing(w, kPlumeModel, v.x, v.y, h);
  if (made) thing(w.g, *made).id24 = v.id24;
  return made;
}

void start_eruption(World& w, uint16_t volcano, const TickContext& context) {
  const bool guard = volcano_register_guard(context);
  // Knocks the old holder before the register is overwritten. In the other order an unguarded
  // start would send itself dormant.
  knock_registered_volcano(w, volcano, guard);
  w.g.erupting = volcano;
  const Entity& v = thing(w.g, volcano);
  const auto h = static_cast<int16_t>(ground_height_at(w, v.x, v.y));
  // With the fix the new plume is spawned first, and if that fails the old one stays visible and
  // registered. Without it the old plume is retired first, and a failed spawn leaves the register
  // at 0.
  if (fix_on(Fix::VN1_PLUME_SPAWN_GUARD)) {
    const std::optional<uint16_t> plume = spawn_plume(w, volcano, h);
    if (!plume) return;
    retire_plume(w, w.g.plume, guard);
    w.g.plume = *plume;
  } else {
    retire_plume(w, w.g.plume, guard);
    w.g.plume = spawn_plume(w, volcano, h).value_or(0);
  }
}

// Builds the bomb in two stages: random life, heading and speed first, then the velocity once it
// is placed. When the pool has no slot nothing is thrown and the volcano's seed is not stepped.
void throw_lava_bomb(World& w, uint16_t volcano) {
  const std::optional<uint16_t> slot = alloc_thing_slot(w);
  if (!slot) return;
  {
    Entity& b = thing(w.g, *slot);
    // Starts from the seed already in the allocated slot, so what is thrown depends on that slot.
    const uint32_t r = b.rand;
    const uint32_t r1 = r * 9377u + 9439u;
    const uint32_t r2 = r1 * 9377u + 9439u;
    const uint32_t r3 = r2 * 9377u + 9439u;
    b.class64 = kClassEffect;
    b.model65 = kBombModel;
    b.f70 = kLavaBombState;
    b.f44 = 200;
    b.flags = (b.flags & ~kEntMail) | kEntGrounded;
    note_recyclable_flag(w.g);
    // Life falls in 100 to 199; the speed drawn below falls in 52 to 101.
    b.max_life = r1 % 100u + 100u;
    b.f46 = kBombRise;
    b.rand = r3;
    b.f30 = static_cast<uint16_t>(r3 % 2048u);
    b.f126 = static_cast<int16_t>(r2 % 50u + 52u);
  }
  const Entity& v = thing(w.g, volcano);
  const auto g = ground_height_at(w, v.x, v.y);
  // Starts 64 above the ground so that the first tick does not count as a landing on level ground.
  place_thing(w, *slot, v.x, v.y, low16_signed(g + 64));
  {
    Entity& b = thing(w.g, *slot);
    // Signed velocities kept in unsigned fields; tick_lava_bomb casts them back to int16_t.
    // Heading 0 points toward smaller y.
    b.dest_x = static_cast<uint16_t>(sin_scaled(b.f30, b.f126));
    b.dest_y = static_cast<uint16_t>(-cos_scaled(b.f30, b.f126));
    b.act_life = static_cast<int32_t>(b.max_life);
  }
  set_single_frame_sprite(w, *slot, kBombSprite);
  thing(w.g, *slot).id24 = thing(w.g, volcano).id24;
  // The bomb's final seed comes from the volcano's stepped one, which replaces the r3 stored
  // above.
  step_thing_rand(w.g, volcano);
  thing(w.g, *slot).rand = thing(w.g, volcano).rand;
}

// Aims at the ground 1536 units away along the volcano's heading f30, which tick_volcano has just
// turned. The shot keeps that point in dest_x, dest_y and site_z.
void fire_lava_shot(World& w, uint16_t volcano) {
  const Entity v = thing(w.g, volcano);
  const auto h = static_cast<uint16_t>(v.f30 & 2047u);
  const auto tx = static_cast<uint16_t>(v.x + sin_scaled(h, kLavaShotReach));
  const auto ty = static_cast<uint16_t>(v.y - cos_scaled(h, kLavaShotReach));
  const auto tz = static_cast<int16_t>(ground_height_at(w, tx, ty));
  const std::optional<uint16_t> shot = spawn_shot(w, 0, 0, v.x, v.y, v.z, 384, 21, 5, 42);
  if (!shot) return;
  Entity& s = thing(w.g, *shot);
  s.id24 = v.id24;
  s.f30 = h;
  s.f32 = kLavaShotPitch;
  s.f68 = kClassEffect;
  s.f69 = kRingBlastModel;
  s.act_life = 1;
  s.dest_x = tx;
  s.dest_y = ty;
  s.site_z = tz;
}

void tick_volcano(World& w, uint16_t slot, const TickContext& context) {
  // Past 2500 the seed is stepped each tick, even while another volcano is registered. A restart
  // needs a 1 in 100 roll and an empty `erupting`; f26 then becomes 0 and the eruption starts in
  // this same tick.
  if (thing(w.g, slot).f26 > kDormantRestart) {
    const uint32_t r = step_thing_rand(w.g, slot);
    if (r % 100u == 0 && w.g.erupting == 0) {
      // Ground that has moved since the volcano last settled ends it instead of letting it erupt.
      if (!settle_on_ground(w, slot)) {
        volcano_expire(w, slot);
        return;
      }
      thing(w.g, slot).f26 = 0;
    }
  }
  const int16_t c = thing(w.g, slot).f26;
  bool burst = false;
  // Count 0 bursts without a roll, while 16, 32 and so on up to 112, and counts above 127, neither
  // burst nor step the seed. Other counts burst on 1 roll in 5.
  if (c > kEruptionEnd || (c & 15) == 0) burst = c == 0;
  else burst = step_thing_rand(w.g, slot) % 5u == 0;
  if (burst) {
    if (!settle_on_ground(w, slot)) {
      volcano_expire(w, slot);
      return;
    }
    if (c == 0) start_eruption(w, slot, context);
    throw_lava_bomb(w, slot);
    Entity& v = thing(w.g, slot);
    // Turns the heading by 1280 of 2048, five eighths of a turn, for each burst.
    v.f30 = static_cast<uint16_t>(v.f30 + 1280);
    // start_eruption can change this volcano's own f26 through an unguarded knock. The fix decides
    // whether that new value or the count read at the top of the tick is used.
    const int16_t e = fix_on(Fix::VN1_ERUPTION_COUNTER_REREAD) ? v.f26 : c;
    if (e == 0) {
      // Comes once per eruption, on the burst at count 0.
      fire_lava_shot(w, slot);
    } else if (e >= kEruptionEnd) {
      // Reached at count 127 only if that tick's roll bursts. Otherwise the count passes to 128
      // and the volcano goes dormant while still registered.
      w.g.erupting = 0;
      volcano_expire(w, slot);
    }
  }
  Entity& v = thing(w.g, slot);
  const int16_t t = fix_on(Fix::VN1_ERUPTION_COUNTER_REREAD) ? v.f26 : c;
  v.f26 = low16_signed(t + 1);
}

// Four smoke puffs a quarter turn apart at (x, y, z), the fan turned by k0.
void plume_puff_fan(World& w, uint16_t x, uint16_t y, int16_t z, uint16_t owner, uint16_t k0) {
  // A k0 of 0 gives headings 0, 512, 1024 and 1536; a k0 of 256 gives 256, 768, 1280 and 1792. A
  // failed spawn skips one puff only.
  for (uint32_t k = k0; k < 2048; k += 512) {
    const std::optional<uint16_t> puff = spawn_effect_thing(w, kSmokeModel, x, y, z);
    if (!puff) continue;
    Entity& p = thing(w.g, *puff);
    p.frames89 = 1;
    p.id24 = owner;
    p.f30 = static_cast<uint16_t>(k);
  }
}

// While its life lasts, a plume puffs smoke at random offsets around itself. The area mail at the
// end goes out on the expiring tick as well.
void tick_plume(World& w, uint16_t slot, const TickContext& context) {
  if (!effect_count_down_expired(thing(w.g, slot))) {
    Entity& e = thing(w.g, slot);
    const int32_t life = e.act_life;
    e.f26 = 0;
    const uint16_t x = e.x, y = e.y, owner = e.id24;
    const int16_t z = e.z;
    for (const RingOffset o : search_grid_offsets(w, 0, 0)) {
      // Skips an offset on 79 of 157 remainders, after a single draw.
      if (step_thing_rand(w.g, slot) % 157u < 79u) continue;
      const uint32_t r2 = step_thing_rand(w.g, slot);
      const uint32_t r3 = step_thing_rand(w.g, slot);
      // Tested after the draws, so even lives consume the seed just as odd ones do but make no
      // smoke.
      if (life % 2 == 0) continue;
      const auto px = static_cast<uint16_t>(x - 160 + o.dx * 192 + static_cast<int32_t>(r2 % 129u));
      const auto py = static_cast<uint16_t>(y - 160 + o.dy * 192 + static_cast<int32_t>(r3 % 129u));
      // Odd lives alternate: 3 modulo 4 turns the fan by an eighth of a turn, 1 leaves it
      // straight.
      plume_puff_fan(w, px, py, z, owner, life % 4 == 3 ? 256 : 0);
    }
    Entity& now = thing(w.g, slot);
    // Follows the ground after the puffs, which therefore use the height of the tick before.
    now.z = static_cast<int16_t>(ground_height_at(w, now.x, now.y));
  }
  deliver_area_mail(w, slot, 0, thing(w.g, slot).f44, &context, false, false);
}

// The first fire (class 10, model 6) within 128 of the point in the four cells around it.
bool fire_near(const World& w, uint16_t x, uint16_t y, int16_t z) {
  const EngineGlobals& g = w.g;
  // Stepping back 128 picks the lower cell of each pair. For x = 0x1240 this gives column 0x11, so
  // 0x11 and 0x12 are searched, covering 0x11C0 to 0x12C0.
  const uint32_t c = static_cast<uint16_t>(x - 128) >> 8;
  const uint32_t r = static_cast<uint16_t>(y - 128) >> 8;
  for (const auto& [dc, dr] : {std::pair{0u, 0u}, std::pair{1u, 0u}, std::pair{0u, 1u}, std::pair{1u, 1u}}) {
    const uint32_t cell = (((r + dr) & 255u) << 8) | ((c + dc) & 255u);
    uint16_t id = g.map_entity[cell];
    // A list read from a snapshot could loop: at most one pool's worth of entries.
    for (size_t steps = 0; id != 0 && id < g.ent.size() && steps < g.ent.size(); ++steps) {
      const Entity& e = g.ent[id];
      if (e.class64 == kClassEffect && e.model65 == kFireModel) {
        // Differences are cut to signed 16 bits, so points on either side of the map's wrap still
        // measure as close.
        const int64_t dx = low16_signed(e.x - x), dy = low16_signed(e.y - y), dz = low16_signed(e.z - z);
        if (isqrt(static_cast<uint32_t>(dx * dx + dy * dy + dz * dz)) < kFireNear) return true;
      }
      id = e.next20;
    }
  }
  return false;
}

// Moves the bomb by its velocity, applies gravity, then settles what a landing does: splash, fire,
// bounce or roll.
void tick_lava_bomb(World& w, uint16_t slot) {
  if (effect_count_down_expired(thing(w.g, slot))) return;
  Entity& b = thing(w.g, slot);
  b.flags |= kVolcanoFirstTick;
  // A thrown speed can reach 101, but each axis is held to 80 either way.
  const int32_t vx = std::clamp<int32_t>(static_cast<int16_t>(b.dest_x), -kBombClamp, kBombClamp);
  const int32_t vy = std::clamp<int32_t>(static_cast<int16_t>(b.dest_y), -kBombClamp, kBombClamp);
  b.dest_x = static_cast<uint16_t>(vx);
  b.dest_y = static_cast<uint16_t>(vy);
  const uint32_t cell_before = map_cell_of(b.x, b.y);
  const auto nx = static_cast<uint16_t>(b.x + vx);
  const auto ny = static_cast<uint16_t>(b.y + vy);
  const int16_t nz = low16_signed(b.z + b.f46);
  // Applied after nz is worked out, so the first tick rises the full 256 and the next 228. The
  // fall stops quickening at -384.
  b.f46 = static_cast<int16_t>(std::min(std::max<int32_t>(b.f46 - kBombGravity, kBombFall), kBombRise));
  const auto g = static_cast<int16_t>(ground_height_at(w, nx, ny));
  int16_t to = nz;
  if (nz < g) {
    to = g;
    // A quarter of the fall comes back as rise: -384 gives 96, while -112 gives 28, which the
    // settle test below turns to 0.
    b.f46 = static_cast<int16_t>(-(b.f46 / 4));
    RUV_ASSERT(cell_before < w.g.t.type.size());
    // Looks at the cell the bomb is leaving, not the one it lands in. In a type 0 cell the bomb
    // ends only if the splash could be spawned.
    if (w.g.t.type[cell_before] == 0) {
      if (const std::optional<uint16_t> splash = spawn_effect_thing(w, kSplashModel, nx, ny, g)) {
        thing(w.g, *splash).id24 = thing(w.g, slot).id24;
        volcano_expire(w, slot);
      }
    } else {
      if (!fire_near(w, nx, ny, g)) {
        if (const std::optional<uint16_t> fire = spawn_effect_thing(w, kFireModel, nx, ny, g)) {
          Entity& f = thing(w.g, *fire);
          f.id24 = thing(w.g, slot).id24;
          f.act_life = 30;
          f.f44 = static_cast<uint16_t>(f.f44 * 3);
          // Lighting a fire restarts the bomb's count, which becomes 1 further down.
          thing(w.g, slot).f26 = 0;
        }
      }
      Entity& now = thing(w.g, slot);
      if (now.f46 < kBombSettle) now.f46 = 0;
    }
  }
  Entity& now = thing(w.g, slot);
  now.f26 = low16_signed(now.f26 + 1);
  move_thing(w, slot, nx, ny, to);
  // Also true when the bomb arrives exactly at ground height without having sunk below it.
  if (to == g) roll_on_slope(w, thing(w.g, slot), nx, ny);
}

// Row in the high byte and column in the low one, both wrapped at 256, so the far corners of an
// edge cell come from the opposite side of the map.
uint8_t corner_height(const World& w, uint32_t column, uint32_t row) {
  return w.g.t.height[((row & 255u) << 8) | (column & 255u)];
}

}  // namespace

bool volcano_register_guard(const TickContext& context) {
  if (volcano_guard()) return true;
  return (context.rule_options[23] & 1u) != 0 && (context.strict_retail != 1 || force_volcano_guard());
}

CellSlope cell_slope(const World& world, uint16_t x, uint16_t y) {
  const uint32_t c = x >> 8, r = y >> 8;
  const int32_t a = corner_height(world, c, r), b = corner_height(world, c, r + 1);
  const int32_t d = corner_height(world, c + 1, r), f = corner_height(world, c + 1, r + 1);
  // West corners of 10 and east corners of 4 give x = 12 and y = 0, a push toward larger x.
  return CellSlope{a + b - d - f, a + d - b - f};
}

void roll_on_slope(const World& world, Entity& e, uint16_t x, uint16_t y) {
  const CellSlope slope = cell_slope(world, x, y);
  const int32_t sx = low16_signed(slope.x + static_cast<int16_t>(e.dest_x));
  const int32_t sy = low16_signed(slope.y + static_cast<int16_t>(e.dest_y));
  // A velocity of 80 with a pull of 12 becomes 92 * 250 / 256 = 89. Truncation costs at least 1
  // per tick on flat ground, so a rolling thing comes to rest there.
  e.dest_x = static_cast<uint16_t>(sx * 250 / 256);
  e.dest_y = static_cast<uint16_t>(sy * 250 / 256);
}

bool tick_volcano_family(World& world, uint16_t slot, const TickContext& context) {
  switch (thing(world.g, slot).f70) {
    case kVolcanoState: tick_volcano(world, slot, context); break;
    case kLavaPlumeState: tick_plume(world, slot, context); break;
    case kLavaBombState: tick_lava_bomb(world, slot); break;
    default: break;
  }
  return false;
}

}  // namespace ruv::sim
