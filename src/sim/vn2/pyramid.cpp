/*
 * Builds a creature entity with a fixed life and box, keeps it on the ground while turning it
 * relative to seat 0, swaps its sprite and lowers the ground one vertex at a time. The entity's
 * fields carry the state between calls: f69 selects how the turning finds its target angle, and
 * f34 keeps that angle for later ticks. The sinking works on the terrain planes alone and takes no
 * entity.
 */
#include "sim/vn2/pyramid.hpp"

#include <algorithm>
#include <cstdlib>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/vn2/mobs.hpp"
#include "sim/vn2/terrain_paint.hpp"

namespace ruv::sim {

namespace {

constexpr uint32_t kPyramidLife = 300000;
constexpr uint32_t kPyramidFlags = 0x40800001u;
constexpr uint16_t kPyramidSprite = 341;

uint8_t pyramid_plane_at(const std::vector<uint8_t>& plane, int32_t col, int32_t row) {
  return plane[cell_at(static_cast<uint32_t>(col), static_cast<uint32_t>(row))];
}

}  // namespace

std::optional<uint16_t> spawn_pyramid(World& world, uint16_t x, uint16_t y, int16_t z) {
  const std::optional<uint16_t> slot = alloc_thing_slot(world);
  if (!slot) return std::nullopt;
  Entity& e = thing(world.g, *slot);
  e.class64 = kClassCreature;
  e.model65 = kPyramidModel;
  e.f70 = 80;
  e.max_life = kPyramidLife;
  e.f28 = 1;
  e.f44 = 0;
  e.flags |= kPyramidFlags;
  if (!fix_on(Fix::VN2_PYRAMID_CTOR_FLAG_XLAT)) e.flags |= 0x08000000u;
  if (!fix_on(Fix::VN2_CLASS5_W36)) e.f56 = 1;
  e.type_row = fix_on(Fix::VN2_PYRAMID_BEHAVIOR_ROW) ? 105 : 107;
  e.f58 = 64;
  e.f66 = 3;
  e.f26 = 0;
  e.f71 = 0;
  e.f140 = static_cast<int32_t>(e.max_life >> 1);
  // The spawn ordinal is read before it is raised and wraps after 255; its low bit can later pick
  // the flank in pyramid_face_target.
  e.f63 = world.g.vn2_spawn_ord[kPyramidModel];
  world.g.vn2_spawn_ord[kPyramidModel] = static_cast<uint8_t>(world.g.vn2_spawn_ord[kPyramidModel] + 1u);
  place_thing(world, *slot, x, y, z);
  Entity& p = thing(world.g, *slot);
  // Replaces the z that was passed in: the height comes from the terrain at the placed position.
  p.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, p.x, p.y));
  p.act_life = static_cast<int32_t>(p.max_life);
  // The sprite's own half sizes give way at once to the pyramid's box.
  p.type86 = kPyramidSprite;
  p.frame88 = 0;
  if (fix_on(Fix::VN2_FRAMES89)) p.frames89 = 1;
  p.f78 = 512;
  p.f80 = 1024;
  p.f82 = 1024;
  p.f84 = 1280;
  return slot;
}

void pyramid_face_target(World& world, uint16_t slot, const TickContext& context) {
  Entity& e = thing(world.g, slot);
  e.z = static_cast<int16_t>(terrain_height_at(world.g.t.height, e.x, e.y));
  if (e.act_life < 10) return;
  const uint16_t h = seat_heading(world, context, 0);
  // Sixteen sectors of 128 units, counted from the seat's heading. With h 100 and f30 300 the
  // difference is 200, sector 1, so f30 jumps to 484; that is sector 3, so the same h does not
  // snap it again.
  const uint32_t sector = ((e.f30 - h) & 2047u) >> 7;
  if (sector < 3) {
    e.f30 = static_cast<uint16_t>((h + 384u) & 2047u);
    return;
  }
  if (sector > 12) {
    e.f30 = static_cast<uint16_t>((h + (fix_on(Fix::VN2_PYRAMID_SNAP_HIGH_BYTE) ? 1536u : 6u)) & 2047u);
    return;
  }
  uint16_t target = e.f34;
  switch (e.f69) {
    case 0: {
      const SeatPoint seat = seat_position(world, context, 0);
      target = atan2_2048(static_cast<int16_t>(static_cast<uint16_t>(seat.x - e.x)),
                          static_cast<int16_t>(static_cast<uint16_t>(seat.y - e.y)));
      e.f34 = target;
      break;
    }
    case 2: {
      // The flank is h + 512 or h + 1536; mode 1 then holds the choice, so later ticks do not pick
      // again.
      const uint32_t parity =
          fix_on(Fix::VN2_PYRAMID_FLANK_FRAME_PARITY) ? (~context.frame & 1u) : (e.f63 & 1u);
      target = static_cast<uint16_t>((h + 512u + 1024u * parity) & 2047u);
      e.f34 = target;
      e.f69 = 1;
      break;
    }
    case 3:
      target = e.f30;
      e.f34 = target;
      break;
    default: break;
  }
  if (target == e.f30) return;
  // f30 2000 and target 100 give gap 1900 and distance 148, the shorter arc; capping the turn at
  // that distance prevents overshooting.
  const uint32_t gap = (e.f30 - target) & 2047u;
  const auto distance = static_cast<int32_t>(std::min(gap, 2048u - gap));
  int32_t direction = 0;
  // The two ways can differ only at exactly half a turn: f30 1524 and target 500 turn down with
  // TURN_TIE set and up without it.
  if (fix_on(Fix::TURN_TIE)) {
    int32_t diff = int32_t{target} - int32_t{e.f30};
    while (diff > 1024) diff -= 2048;
    while (diff < -1024) diff += 2048;
    direction = diff < 0 ? -1 : 1;
  } else {
    direction = ((target - e.f30) & 2047u) <= 1024u ? 1 : -1;
  }
  const int32_t turn = std::min<int32_t>(e.f46, distance) * direction;
  e.f30 = static_cast<uint16_t>((static_cast<uint32_t>(e.f30) + static_cast<uint32_t>(turn)) & 2047u);
}

void set_pyramid_sprite(World& world, uint16_t slot, uint16_t sprite) {
  // This path writes the sprite fields directly, so the box sizes set in spawn_pyramid stay as
  // they are.
  if (fix_on(Fix::VN2_PYRAMID_SPRITE_KEEPS_ROT)) {
    Entity& e = thing(world.g, slot);
    e.type86 = sprite;
    e.frame88 = 0;
    if (fix_on(Fix::VN2_FRAMES89)) e.frames89 = vn2_sprite_frames(sprite);
  } else {
    set_vn2_sprite(world, slot, sprite);
  }
  Entity& e = thing(world.g, slot);
  if (sprite == 343) e.f26 = 5;
  if (sprite == 344) e.f26 = 15;
  if (sprite == 345) e.f26 = 20;
}

// A level without seats has nobody to alert.
void pyramid_release_target(World& world, uint16_t slot) {
  if (fix_on(Fix::VN2_PYRAMID_PROJ_NO_LOCK)) thing(world.g, slot).f146 = 0;
  if (!world.g.player_danger.empty()) world.g.player_danger[0] = 100;
}

void sink_cell_for_pyramid(World& world, uint8_t col, uint8_t row) {
  auto& t = world.g.t;
  const uint16_t at = static_cast<uint16_t>(cell_at(col, row));
  uint8_t& h = t.height[at];
  if (h > 200)
    h = 200;
  else if (h > 0)
    h = static_cast<uint8_t>(h - 1u);
  if (!t.ceiling.empty() && t.ceiling[at] < 255) t.ceiling[at] = static_cast<uint8_t>(t.ceiling[at] + 1u);
  // h refers to the plane, so this tests the lowered height. At 0 the vertex keeps its class if a
  // neighbour has class 2, 3 or 5; otherwise its low four bits are cleared.
  if (h != 0) {
    t.angle[at] = static_cast<uint8_t>((t.angle[at] & ~kAngleClass) | 1u);
  } else {
    static constexpr int8_t kAround[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    bool keep = false;
    for (const auto& d : kAround) {
      const uint8_t type = pyramid_plane_at(t.angle, col + d[0], row + d[1]) & kAngleClass;
      if (type == 2 || type == 3 || type == 5) keep = true;
    }
    if (!keep) t.angle[at] = static_cast<uint8_t>(t.angle[at] & 0xF0u);
  }
  // These are the four cells that share the vertex as a corner; they are marked pending before the
  // paint call.
  t.type[cell_at(col, row)] = kTilePending;
  t.type[cell_at(col - 1u, row)] = kTilePending;
  t.type[cell_at(col - 1u, row - 1u)] = kTilePending;
  t.type[cell_at(col, row - 1u)] = kTilePending;
  paint_terrain_kernel(world, col, row, 1, 1);
}

}  // namespace ruv::sim
