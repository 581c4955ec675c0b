/*
 * Makes a shot at a ball's raised position, aims it and hands the ball's own data on to it. The
 * spawn comes first, and a failure there ends the call before any splash, sound or aim. The target
 * point is then found from a seat or an entity, turned into heading and pitch, and written into
 * the shot with its target data.
 */
#include "sim/vn2/proj_fools.hpp"

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/sound.hpp"
#include "sim/vn2/proj.hpp"
#include "sim/vn2/effects.hpp"

namespace ruv::sim {

std::optional<uint16_t> fire_fools_mana_shot(World& world, uint16_t ball, uint8_t kind, uint8_t parameter,
                                             uint16_t target_id, const TickContext& context) {
  World& w = world;
  const Entity b = thing(w.g, ball);
  const auto h = static_cast<int16_t>(static_cast<uint32_t>(static_cast<uint16_t>(b.z)) + b.f84);
  const std::optional<uint16_t> shot = spawn_vn2_shot(w, kind, b.x, b.y, h);
  if (!shot) return std::nullopt;
  // Water is the tile id 0 of the cell (the type plane), as the other effects tell water.
  if (kind == 0 && w.g.t.type[map_cell_of(b.x, b.y)] == 0) {
    if (const std::optional<uint16_t> splash = spawn_splash(w, b.x, b.y, h)) {
      if (!fix_on(Fix::FOOLS_SPLASH_ARM)) thing(w.g, *splash).id24 = b.id24;
      request_sound_at_thing(w, 27, *splash);
    }
  }
  // With FOOLS_AIM_PHASE set, pitch is measured from 100 below the ball's z although the shot
  // still appears at h, and an entity target other than model 2 is taken at z + f80.
  const bool phase = fix_on(Fix::FOOLS_AIM_PHASE);
  const int32_t start = phase ? int32_t{b.z} - 100 : int32_t{h};
  const std::optional<uint8_t> seat = seat_of_tag(w, target_id);
  std::optional<SeatPoint> goal;
  if (seat) {
    goal = seat_position(w, context, *seat);
  } else if (target_id < w.g.ent.size() && (w.g.ent[target_id].flags & kEntHidden) == 0) {
    const Entity& t = w.g.ent[target_id];
    int32_t z = t.z;
    if (t.model65 != 2 && phase) z += t.f80;
    goal = SeatPoint{t.x, t.y, static_cast<int16_t>(z)};
  }
  uint16_t heading = b.f30;
  uint16_t pitch = 0;
  if (goal) {
    // The 16-bit casts take the short way round the wrapping map: ball x 65000 and goal x 500 give
    // 1036, not -64500.
    const auto dx = static_cast<int16_t>(static_cast<uint16_t>(goal->x - b.x));
    const auto dy = static_cast<int16_t>(static_cast<uint16_t>(goal->y - b.y));
    heading = atan2_2048(dx, dy);
    const auto d = static_cast<int32_t>(isqrt(static_cast<uint32_t>(int32_t{dx} * dx + int32_t{dy} * dy)));
    pitch = atan2_2048(static_cast<int16_t>(start - goal->z), static_cast<int16_t>(-d));
  }
  Entity& s = thing(w.g, *shot);
  // With FOOLS_BOLT_STRANGER set, a kind 0 shot keeps the id24 it was spawned with; other kinds
  // get the ball's slot or the ball's id24.
  if (!fix_on(Fix::FOOLS_BOLT_STRANGER))
    s.id24 = b.id24;
  else if (kind != 0)
    s.id24 = fix_on(Fix::FOOLS_LIGHTNING_ID) ? ball : b.id24;
  s.f68 = 10;
  s.f69 = parameter;
  s.f44 = b.f44;
  s.f30 = s.f34 = heading;
  s.f32 = s.f36 = pitch;
  s.f144 = target_id;
  if (kind == 0) {
    request_sound_at_thing(w, 9, *shot);
  } else if (kind == 9) {
    s.type_row = 64;
    if (seat || target_id >= w.g.ent.size()) {
      s.f66 = 3;
      s.f67 = 0;
    } else {
      s.f66 = w.g.ent[target_id].class64;
      s.f67 = w.g.ent[target_id].model65;
    }
  }
  return shot;
}

}  // namespace ruv::sim
