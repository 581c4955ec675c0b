#pragma once
// The second game's per-seat step: a scripted carry along a path (the seat's carry row) or the
// normal step (castle and shrine tests, casting, mail, drive, death, regeneration); and the seat
// pose helpers the walk and the cast rules share.
//
// Rows: the carry row is seat_event (present bit 0 = active, kind = state 0..12, kind_arg = the
// carry kind, timer, target, word = speed, x, y, z, yaw); the carry trigger and kind are
// marker_request; the carry-ended byte is carry_ended; the teleport target is pending_respawn and
// the warp request pending_teleport; the grab mark is g.ww_walk_published.
#include <cstdint>

#include "sim/engine/seats.hpp"
#include "sim/engine/tick.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One step of a second-game seat; the input's pose is updated in place.
void tick_seat(World& world, TickInput& input);

// The pose moved by the seat's pending hurl through the cave sweep (z kept 256 above the ground);
// unchanged without a pending hurl, when the sweep refuses, or with RUV_NO_VN2_HURL_WALK_POSE set.
TickPose seat_hurl_pose(const World& world, uint8_t seat, TickPose pose);
// The pose moved by the seat's active flood row; unchanged without one or with
// RUV_NO_VN2_FLOOD_WALK_POSE set.
TickPose seat_flood_pose(const World& world, uint8_t seat, TickPose pose);
// The walk's republish of a second-game seat's pose after the thing at `slot` stepped: a pending
// hurl, the flood row's pose and, around the seat's vaskel slot, a whirlwind's carry each apply
// the seat's pose at once instead of at the seat's next drive.
void walk_seat_poses_vn2(World& world, TickInput& input, uint16_t slot);
// The castle a seat's cast aims at: seat_castle_thing; with RUV_NO_VN2_PORT_CASTLE_REGISTER set,
// the first visible castle (class 3, model 2) owned by the seat's tag.
SeatSlot seat_castle_for_cast(const World& world, uint8_t seat);
// A random hop of the point by a quarter cell along a random heading drawn from the entity's own
// word; the entity remembers the point as its destination (unless RUV_NO_VN2_TELEPORT_RANDOM_AXIS
// is set) and loses its target, and the seat's warp request becomes the point.
void random_teleport_offset(World& world, uint8_t seat, uint16_t entity, const TickPose& point);

}  // namespace ruv::sim
