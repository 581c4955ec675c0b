#pragma once
// The vaskel of a second-game seat: the entity a seat flies, made over its start marker when the
// level is built or the rivals are set up. It stays a cleared entity (class 0) until the seat's
// record mirror gives it its vaskel form.
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// Makes the seat's vaskel unless it has one, its wizard number has no start marker, the pool is
// full, or RUV_NO_VN2_NATIVE_HUMAN_RECORD is set. The seat's player id becomes the vaskel's slot
// (65535 with RUV_NO_HUMAN_SLOT_TAG set).
void create_vn2_seat_vaskel(World& world, uint8_t seat);

}  // namespace ruv::sim
