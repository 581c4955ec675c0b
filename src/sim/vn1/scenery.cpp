/*
 * Steps a scenery piece through three states held in f70: intact, burning and burnt. Damage mail
 * lowers an intact piece's life, and below 0 it spawns a fire and switches to burning, where life
 * is reused as a countdown to the burnt state. Each step also puts the piece back at ground height
 * and, on request, hides it with a splash where the map type is 0.
 */
#include "sim/vn1/scenery.hpp"

#include <optional>

#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn1/combat.hpp"
#include "sim/vn1/mobs.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kSceneryIntact = 0;
constexpr uint8_t kSceneryBurning = 1;
constexpr uint8_t kSceneryBurnt = 2;
constexpr uint8_t kFireEffect = 6;
constexpr uint8_t kSplashEffect = 5;
constexpr int32_t kBurntBelow = 60;

// Takes the damage mail; a piece whose life falls below 0 catches fire when a fire can be made.
void take_scenery_damage(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  const uint16_t source = e.mail0.src;
  if (source == 0) return;
  // Cleared at once, so one mail is applied only once.
  e.mail0.src = 0;
  e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - static_cast<uint32_t>(e.mail0.amt));
  if (e.act_life >= 0) return;
  const std::optional<uint16_t> fire = spawn_effect_thing(w, kFireEffect, e.x, e.y, e.z);
  if (!fire) return;  // stays intact with its negative life; the next mail tries again
  Entity& tree = thing(w.g, slot);
  Entity& f = thing(w.g, *fire);
  // A source that has a seat is itself written as the fire's id24; otherwise the fire takes the
  // id24 of the source thing, or 0 if none is found.
  if (seat_of_tag(w, source)) {
    f.id24 = source;
  } else {
    const Entity* src = find_thing(w.g, source);
    f.id24 = src != nullptr ? src->id24 : 0;
  }
  // Three quarters of the piece's f84, rounded down: 10 gives 7.
  f.f46 = static_cast<int16_t>((3 * int32_t{tree.f84}) >> 2);
  const uint32_t r = step_thing_rand(w.g, slot);
  // Gives 130 to 189; burning ends below 60, so the piece burns for 71 to 130 steps.
  const auto burn = static_cast<int32_t>(r % 60u + 130u);
  thing(w.g, *fire).act_life = burn;
  Entity& burning = thing(w.g, slot);
  burning.act_life = burn;
  burning.flags &= ~kEntMail;
  burning.f70 = kSceneryBurning;
  relink_thing(w, slot);
}

void burn_scenery(World& w, uint16_t slot) {
  Entity& e = thing(w.g, slot);
  e.act_life = static_cast<int32_t>(static_cast<uint32_t>(e.act_life) - 1u);
  if (e.act_life >= kBurntBelow) return;
  e.f70 = kSceneryBurnt;
  if (e.type86 == 83) set_single_frame_sprite(w, slot, 226);
  else if (e.type86 == 84) set_single_frame_sprite(w, slot, 227);
}

}  // namespace

void apply_scenery_damage_mail(World& world, uint16_t slot, bool ground_check) {
  switch (thing(world.g, slot).f70) {
    case kSceneryIntact:
      thing(world.g, slot).flags |= kEntGrounded;
      note_recyclable_flag(world.g);
      take_scenery_damage(world, slot);
      break;
    case kSceneryBurning: burn_scenery(world, slot); break;
    default: break;
  }
  Entity& e = thing(world.g, slot);
  const int32_t ground = terrain_height_at(world.g.t.height, e.x, e.y);
  e.z = static_cast<int16_t>(ground);
  if (!ground_check || world.g.t.type[map_cell_of(e.x, e.y)] != 0) return;
  const Entity piece = e;
  if (const std::optional<uint16_t> splash = spawn_effect_thing(world, kSplashEffect, piece.x, piece.y, piece.z))
    thing(world.g, *splash).id24 = piece.id24;
  // Hidden even when no splash could be made.
  thing(world.g, slot).flags |= kEntHidden;
}

void mark_thing_grounded(World& world, uint16_t slot) {
  Entity& e = thing(world.g, slot);
  e.flags |= kEntGrounded;
  note_recyclable_flag(world.g);
  e.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, e.x, e.y));
}

}  // namespace ruv::sim
