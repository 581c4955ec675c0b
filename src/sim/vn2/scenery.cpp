/*
 * Creates scenery objects and advances them one tick at a time. A spawner claims a pool slot,
 * places the object, copies max_life into act_life and sets the sprite; tick_vn2_scenery then
 * picks a handler by model, and the handlers with states branch on f70. Damage waits in mail slot
 * 0, and clearing its src marks it as taken. An object ends by being flagged hidden, not by
 * freeing its slot here. References are fetched again after calls that may spawn or move things.
 */
#include "sim/vn2/scenery.hpp"

#include <algorithm>
#include <array>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/mobs.hpp"
#include "sim/vn2/effects.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kSceneryDebrisKind = 13;
constexpr uint16_t kSceneryDebrisSprite = 67;

// Sets class, model and state and nothing more; the caller must still place the object and fill
// life and sprite. A full pool gives nullopt, which each spawner passes on.
std::optional<uint16_t> new_scenery_slot(World& w, uint8_t model, uint8_t state) {
  const std::optional<uint16_t> slot = alloc_thing_slot(w);
  if (!slot) return std::nullopt;
  Entity& e = thing(w.g, *slot);
  e.class64 = kClassScenery;
  e.model65 = model;
  e.f70 = state;
  return slot;
}

// The sprite with one frame (the constructors' rule) and half sizes from the table or, when the
// table is shorter, `half` for the height halves (f78, f84) and 0 for the widths, as the other
// second-game constructors with a default size have it.
void set_scenery_sprite(World& w, uint16_t slot, uint16_t sprite, uint16_t half) {
  set_effect_sprite(w, slot, sprite, {half, 0, 0, half});
  if (fix_on(Fix::VN2_FRAMES89)) thing(w.g, slot).frames89 = 1;
}

int16_t scenery_ground(const World& w, uint16_t x, uint16_t y) {
  return static_cast<int16_t>(terrain_height_at(w.g.t.height, x, y));
}

bool scenery_on_water(const World& w, const Entity& e) {
  // The high byte of y is the row and that of x the column: x 0x1234 and y 0x5678 read cell
  // 0x5612. Tile type 0 is water.
  return w.g.t.type[static_cast<uint16_t>((e.y & 0xFF00u) | (e.x >> 8))] == 0;
}

void ground_scenery(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  e.z = scenery_ground(w, e.x, e.y);
}

// A splash with the object's owner where it stands; the object ends.
void sink_scenery_in_water(World& w, uint16_t slot) {
  const Entity& e = thing(w.g, slot);
  if (const auto splash = spawn_splash(w, e.x, e.y, e.z)) thing(w.g, *splash).id24 = thing(w.g, slot).id24;
  thing(w.g, slot).flags |= kEntHidden;
}

void spawn_scenery_debris(World& w, uint16_t slot) {
  // 17 to 39 ticks, drawn from the world's random state and not the object's.
  const uint32_t life = 17u + step_world_rand(w.g) % 23u;
  const Entity& e = thing(w.g, slot);
  spawn_vn2_effect_kind(w, kSceneryDebrisKind, e.x, e.y, e.z, life, kSceneryDebrisSprite);
}

// Runs state 0 (whole), 1 (burning) and 2 (burnt). In states 0 and 1 act_life changes meaning from
// hit points to a timer. All three follow the ground and sink when over water; other states return
// untouched.
void tick_standing_scenery(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  switch (e.f70) {
    case 0: {
      e.flags |= kSceneryPinned;
      note_recyclable_flag(w.g);
      if (e.mail0.src != 0) {
        const uint16_t source = e.mail0.src;
        const int32_t amount = e.mail0.amt;
        e.mail0.src = 0;
        // Subtracting as unsigned makes an extreme amount wrap instead of overflowing a signed
        // value. A life of exactly 0 still stands.
        e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - static_cast<uint32_t>(amount));
        if (e.act_life < 0) {
          const std::optional<uint16_t> fire = spawn_effect_sub6(w, e.x, e.y, e.z);
          Entity& o = thing(w.g, slot);
          // Drawn whether or not the fire could be made, so a full pool does not shift the
          // object's random sequence.
          const uint32_t r = step_thing_rand(w.g, slot);
          const auto life = static_cast<int32_t>(r % 60u + 130u);
          if (fire) {
            Entity& f = thing(w.g, *fire);
            // A source inside the pool is credited through its id24; an id beyond the pool is used
            // as the owner directly.
            f.id24 = source < w.g.ent.size() ? thing(w.g, source).id24 : source;
            // Three quarters of the object's f84: 200 gives 150.
            f.f44 = static_cast<uint16_t>((3u * o.f84) >> 2);
            f.z = static_cast<int16_t>(std::max(0, f.z - 128));
            f.act_life = life;
          }
          o.act_life = life;
          // Without kEntMail the burning object is no longer marked as taking mail, and
          // relink_thing runs once the new flags and state are in place.
          o.flags = (o.flags | 0x20000u) & ~kEntMail;
          note_recyclable_flag(w.g);
          o.f70 = 1;
          relink_thing(w, slot);
        }
      }
      ground_scenery(w, slot);
      break;
    }
    case 1: {
      e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - 1u);
      // The timer starts at 130 to 189, so burning lasts 71 to 130 ticks before the burnt sprite
      // appears. Sprites other than 83 and 84 stay as they are.
      if (e.act_life <= 59) {
        e.f70 = 2;
        const uint16_t sprite = e.type86 == 84 ? 227 : e.type86 == 83 ? 226 : e.type86;
        set_vn2_sprite(w, slot, sprite);
      }
      ground_scenery(w, slot);
      break;
    }
    case 2: ground_scenery(w, slot); break;
    default: return;
  }
  if (scenery_on_water(w, thing(w.g, slot))) sink_scenery_in_water(w, slot);
}

// State 18 is whole and 19 broken. Breaking happens once, when damage takes act_life below 0; a
// broken object still follows the ground. Over water it vanishes without the splash that standing
// scenery makes.
void tick_hanging_scenery(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  if (e.f70 == 18) {
    e.flags |= 0x20000u;
    note_recyclable_flag(w.g);
    if (e.mail0.src != 0) {
      e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - static_cast<uint32_t>(e.mail0.amt));
      if (e.act_life < 0) {
        e.f70 = 19;
        e.flags &= ~kEntMail;
        // The broken sprites lie four after the whole ones, so 324 to 327 become 328 to 331.
        set_vn2_sprite(w, slot, static_cast<uint16_t>(e.type86 + 4u));
        spawn_scenery_debris(w, slot);
      }
      thing(w.g, slot).mail0.src = 0;
    }
  } else if (e.f70 != 19) {
    return;
  }
  ground_scenery(w, slot);
  if (scenery_on_water(w, thing(w.g, slot))) thing(w.g, slot).flags |= kEntHidden;
}

// Heading 0 points toward lower y, hence sine added to x here and cosine subtracted from y in the
// partner function.
uint16_t scenery_step_x(uint16_t x, uint16_t heading, int32_t length) {
  return static_cast<uint16_t>(x + static_cast<uint32_t>((int64_t{length} * SIN_TABLE[heading & 2047u]) >> 16));
}
uint16_t scenery_step_y(uint16_t y, uint16_t heading, int32_t length) {
  return static_cast<uint16_t>(y - static_cast<uint32_t>((int64_t{length} * COS_TABLE[heading & 2047u]) >> 16));
}

// Picks the next ground position first, then applies vertical speed, moves, and only then takes
// damage, so a hit is judged by where the object has just arrived.
void tick_loose_scenery(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  if ((e.flags & kSceneryHold) != 0) {
    e.flags &= ~kSceneryHold;
    return;
  }
  uint16_t nx = e.x;
  uint16_t ny = e.y;
  const int16_t ground = scenery_ground(w, e.x, e.y);
  if (e.z > ground) {
    // Airborne drift loses 1 per tick until it reaches 0.
    if (e.f126 != 0) {
      nx = scenery_step_x(e.x, e.f30, e.f126);
      ny = scenery_step_y(e.y, e.f30, e.f126);
      if (e.f126 > 0) e.f126 = static_cast<int16_t>(e.f126 - 1);
    }
  } else {
    e.f126 = 0;
    if (terrain_cell_slope(w.g.t.height, e.x, e.y) >= 21) {
      int32_t lowest = 0;
      uint16_t best = 0;
      // Tries eight headings 45 degrees apart, 64 units out, starting with the object's own. The
      // strict compare keeps the earliest of equally low ones.
      for (uint32_t k = 0; k < 8; ++k) {
        const auto h = static_cast<uint16_t>((e.f30 + 256u * k) & 2047u);
        const int32_t g = terrain_height_at(w.g.t.height, scenery_step_x(e.x, h, 64), scenery_step_y(e.y, h, 64));
        if (k == 0 || g < lowest) {
          lowest = g;
          best = h;
        }
      }
      nx = scenery_step_x(e.x, best, 64);
      ny = scenery_step_y(e.y, best, 64);
    }
  }
  // This tick moves with the old speed v; the reduced one applies from the next tick. Starting at
  // -128 the speeds are -128, -152, -176, then -192, where the clamp holds.
  const auto v = static_cast<int16_t>(e.f44);
  e.f44 = static_cast<uint16_t>(std::clamp(v - 24, -192, 192));
  const int16_t new_ground = scenery_ground(w, nx, ny);
  // The maximum keeps the object from ending below the ground of its new position.
  const auto nz = static_cast<int16_t>(std::max<int32_t>(e.z + v, new_ground));
  move_thing(w, slot, nx, ny, nz);
  Entity& o = thing(w.g, slot);
  const bool grounded = new_ground >= nz;
  if (o.mail0.src != 0) {
    const int32_t t = o.mail0.amt;
    o.mail0.src = 0;
    // A hit in the air costs life but gives no kick.
    if (grounded) {
      // A quarter of the damage, held between 2 and 192: 100 gives 25, and the kick is then 25 to
      // 49. The floor of 2 keeps both remainders below from dividing by zero, and the cap keeps
      // half the kick at 191 or less, which fits the 8-bit span.
      const int32_t c = std::min(t >> 2 > 2 ? t >> 2 : 2, 192);
      o.f44 = static_cast<uint16_t>(c + static_cast<int32_t>(step_thing_rand(w.g, slot) % static_cast<uint32_t>(c)));
      const auto span = static_cast<uint8_t>(o.f44 >> 1);
      o.f126 = static_cast<int16_t>(step_thing_rand(w.g, slot) % span + 1u);
      o.f30 = static_cast<uint16_t>(step_thing_rand(w.g, slot) & 2047u);
      // Raised at once so that the next tick finds the object airborne; on the ground its new f126
      // would be cleared.
      o.z = static_cast<int16_t>(o.z + static_cast<int16_t>(o.f44));
    }
    o.act_life = static_cast<int32_t>(static_cast<uint32_t>(o.act_life) - static_cast<uint32_t>(t));
  }
  if (o.act_life < 0) {
    spawn_scenery_debris(w, slot);
    thing(w.g, slot).flags |= kEntHidden;
  } else if (grounded && scenery_on_water(w, o)) {
    sink_scenery_in_water(w, slot);
  }
}

}  // namespace

std::optional<uint16_t> spawn_vn2_scenery_surface(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  if (!world.g.t.ceiling.empty()) return std::nullopt;
  const auto slot = new_scenery_slot(world, model, model == 7 ? 20 : 21);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.f56 = 1;
  e.f28 = 1;
  e.f71 = 0;
  // Starts out falling at 128 per tick.
  e.f44 = static_cast<uint16_t>(-128);
  e.f126 = 0;
  // A life of 400 to 2399. This draw and the two after it come from the object's own random state,
  // so their order fixes the outcome.
  e.max_life = step_thing_rand(world.g, *slot) % 2000u + 400u;
  const uint32_t r2 = step_thing_rand(world.g, *slot);
  const uint32_t r3 = step_thing_rand(world.g, *slot);
  // Shifts the object by -32 to +31 on each axis.
  place_thing(world, *slot, static_cast<uint16_t>(x + (r2 & 63u) - 32u), static_cast<uint16_t>(y + (r3 & 63u) - 32u), z);
  thing(world.g, *slot).act_life = static_cast<int32_t>(thing(world.g, *slot).max_life);
  set_scenery_sprite(world, *slot, model == 7 ? 322 : 323, 100);
  return slot;
}

std::optional<uint16_t> spawn_vn2_scenery_sub6(World& world, uint16_t x, uint16_t y, int16_t z) {
  if (world.g.t.ceiling.empty()) return std::nullopt;
  const auto slot = new_scenery_slot(world, 6, 18);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.f28 = 1;
  e.f56 = 1;
  // A life of 100 to 179.
  e.max_life = step_thing_rand(world.g, *slot) % 80u + 100u;
  const uint32_t r2 = step_thing_rand(world.g, *slot);
  const uint32_t r3 = step_thing_rand(world.g, *slot);
  place_thing(world, *slot, static_cast<uint16_t>(x + (r2 & 63u) - 32u), static_cast<uint16_t>(y + (r3 & 63u) - 32u), z);
  thing(world.g, *slot).act_life = static_cast<int32_t>(thing(world.g, *slot).max_life);
  const uint32_t r4 = step_thing_rand(world.g, *slot);
  set_vn2_sprite(world, *slot, static_cast<uint16_t>(324u + (r4 & 3u)));
  return slot;
}

std::optional<uint16_t> spawn_vn2_scenery_sub3(World& world, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = new_scenery_slot(world, 3, 9);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.flags &= ~kEntMail;
  // Gives neighbouring slots different values from 0 to 10.
  e.f26 = static_cast<int16_t>(*slot % 11);
  place_thing(world, *slot, x, y, z);
  thing(world.g, *slot).act_life = static_cast<int32_t>(thing(world.g, *slot).max_life);
  set_scenery_sprite(world, *slot, 270, 200);
  return slot;
}

std::optional<uint16_t> spawn_vn2_scenery_sub4(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z) {
  const auto slot = new_scenery_slot(world, model, model == 4 ? 12 : 15);
  if (!slot) return std::nullopt;
  thing(world.g, *slot).f26 = static_cast<int16_t>(*slot % 11);
  place_thing(world, *slot, x, y, z);
  thing(world.g, *slot).act_life = static_cast<int32_t>(thing(world.g, *slot).max_life);
  set_scenery_sprite(world, *slot, 48, 50);
  return slot;
}

void tick_vn2_scenery(World& world, uint16_t slot) {
  switch (thing(world.g, slot).model65) {
    case 0: tick_standing_scenery(world, slot); break;
    case 1:
    case 3:
      // The flag is set again on each tick, and note_recyclable_flag follows the change as it does
      // in the other handlers.
      thing(world.g, slot).flags |= kSceneryPinned;
      note_recyclable_flag(world.g);
      ground_scenery(world, slot);
      break;
    case 6: tick_hanging_scenery(world, slot); break;
    case 7:
    case 8: tick_loose_scenery(world, slot); break;
    default: break;
  }
}

}  // namespace ruv::sim
