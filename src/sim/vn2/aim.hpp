#pragma once
// Homing target acquisition of second-game shots: the aim request, the cone score, the search over
// the entity chains and the seats.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One target search.
struct AimQuery {
  int64_t radius = 0;  // search radius (the owner's type row, word 14)
  int64_t range = 0;   // flight range: max_life x f128
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  uint16_t heading = 0;
  uint16_t pitch = 0;
  uint16_t owner = 0;
  uint8_t kind = 0;
  bool operator==(const AimQuery&) const = default;
};

// A seat that may be aimed at, with its position.
struct AimSeat {
  uint8_t seat = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
  bool operator==(const AimSeat&) const = default;
};

struct AimPick {
  bool found = false;
  uint16_t target = 0;  // a seat's player id or an entity slot
  bool operator==(const AimPick&) const = default;
};

struct ConeScore {
  bool ok = false;
  int64_t score = 0;
  bool operator==(const ConeScore&) const = default;
};

// Every seat, in index order, whose player id is not `owner` and that is not invisible.
std::vector<AimSeat> collect_aim_seats(const World& world, const TickContext& context, uint16_t owner);

// How well the point (x, y, z) lies ahead of the query's heading and pitch: not ok outside the yaw
// or pitch limit or beyond 5120 horizontally; else the score (smaller is better).
ConeScore aim_cone_score(const AimQuery& query, uint16_t x, uint16_t y, int16_t z, uint32_t yaw_limit,
                         uint32_t pitch_limit);

// The best target of the query's shot kind among the chains and the listed seats (an empty list:
// no seat is a candidate).
AimPick select_aim_target(const World& world, const AimQuery& query, std::span<const AimSeat> seats);

// The aim point of a target id: a seat's position raised by 100, an entity's x, y and z + f78 (no
// height for model 2). None for 0 or an id that is neither a seat nor inside the pool.
std::optional<Position> vn2_target_point(const World& world, const TickContext& context, uint16_t target);

// Target acquisition of a homing shot: on success the shot's f146, f34 and f36 name the target and
// the heading and pitch toward it.
bool aim_vn2_projectile(World& world, uint16_t shot, const TickContext& context);

}  // namespace ruv::sim
