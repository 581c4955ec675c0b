#include "sim/session_world.hpp"

#include <algorithm>

#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/terrain.hpp"

namespace ruv::sim {

int32_t world_ground_at(const World& w, uint16_t x, uint16_t y) { return terrain_height_at(w.g.t.height, x, y); }
int32_t world_ceiling_at(const World& w, uint16_t x, uint16_t y) { return terrain_height_at(w.g.t.ceiling, x, y); }

uint8_t world_height_peak(const World& w) {
  const auto& h = w.g.t.height;
  return h.empty() ? 0 : *std::max_element(h.begin(), h.end());
}

void broll_bucket_walk(World&) {}

bool autofire_seat(World&, size_t, uint8_t) { return false; }

bool seat_ghost(const World& w, size_t seat) { return w.player[seat].banish_parked != 0; }
void set_seat_ghost(World& w, size_t seat, bool on) { w.player[seat].banish_parked = on ? 1 : 0; }
bool seat_banished(const World& w, size_t seat) { return w.player[seat].banished != 0; }
float seat_boost_value(const World& w, size_t seat) { return w.player[seat].accel_rate; }
bool seat_boost_lock(const World& w, size_t seat) { return w.player[seat].accel_mag != 0; }

FlightPos seat_world_position(const World& w, size_t seat) {
  if (const auto v = seat_vaskel_thing(w, static_cast<uint8_t>(seat))) {
    const Entity& e = thing(w.g, *v);
    return {e.x, e.y, e.z};
  }
  const SeatPoint& p = w.seat_fallback[seat];
  return {p.x, p.y, p.z};
}

uint16_t take_pending_turn(World& w, size_t seat) {
  const uint16_t turn = w.g.player_spin[seat];
  w.g.player_spin[seat] = 0;
  return turn;
}

void set_thrust_key(World& w, size_t seat, bool forward) {
  if (forward) {
    w.accel_veto[seat].second = 1;
  } else {
    w.accel_veto[seat].first = 1;
  }
}

std::optional<int16_t> take_speed_request(World& w, size_t seat) {
  OptPair16& row = w.speed_request[seat];
  if (row.tag == 0) return std::nullopt;
  const int16_t speed = static_cast<int16_t>(row.a);
  row = OptPair16{};
  return speed;
}

std::optional<TeleportRequest> take_teleport_request(World& w, size_t seat) {
  PendingRespawn& row = w.pending_respawn[seat];
  if (row.present == 0) return std::nullopt;
  const TeleportRequest t{row.x, row.y, row.z};
  row = PendingRespawn{};
  return t;
}

void clear_tick_marker(World& w, size_t seat) { w.seat_step_results[seat].set = 0; }

PositionRequest take_position_request(World& w, size_t seat) {
  PendingTeleport& row = w.pending_teleport[seat];
  const PositionRequest r{row.x, row.y, row.z, row.state};
  row.state = 2;
  return r;
}

bool take_stop_request(World& w, size_t seat) {
  const bool set = w.stop_request[seat] != 0;
  w.stop_request[seat] = 0;
  return set;
}

HoldPose seat_hold_pose(const World& w, size_t seat) {
  const SeatEventRow& row = w.seat_event[seat];
  return HoldPose{(row.present & 1u) != 0, row.x, row.y, row.z, row.yaw};
}

void clear_model_switch_latch(World& w, size_t seat) { w.vn1_v14[seat] = 0; }

void world_tick_drive_only(World& w, std::span<SeatTickEntry> entries) {
  auto terrain = [&](uint16_t x, uint16_t y) { return static_cast<int16_t>(world_ground_at(w, x, y)); };
  for (SeatTickEntry& entry : entries) {
    SeatDrive& d = entry.drive;
    SeatPose& pose = *d.pose;
    FlightKeys keys;
    keys.stick_x = d.controls.stick_x;
    keys.stick_y = d.controls.stick_y;
    keys.thrust = d.controls.forward;
    keys.decel = d.controls.backward;
    keys.strafe_left = d.controls.left;
    keys.strafe_right = d.controls.right;
    FlightController* fc = d.controller;
    auto drive = [fc](SeatPose& p, uint8_t, uint8_t, bool, AltitudeFn altitude) {
      return flight_model_step(*fc, p, altitude);
    };
    const FlightDriver driver(drive);
    const FlightDriver* driver_ptr = fc != nullptr ? &driver : nullptr;
    if (world_flight_verb(w) != 0 && d.controller_row != nullptr) {
      if (d.flag_cell != nullptr) *d.flag_cell = d.boost_value != 0.0f ? 1 : 0;
      keys.freeze = d.controls.dying || d.controls.dead;
      auto ceiling = [&](uint16_t x, uint16_t y) -> std::optional<int16_t> {
        if (!world_has_ceiling(w)) return std::nullopt;
        return static_cast<int16_t>(world_ceiling_at(w, x, y) - 384);
      };
      auto gate = [](FlightPos, FlightPos cand) { return GateResult{GatePass{cand, 0}, false, false}; };
      auto under = [](FlightPos, bool) { return false; };
      classic_flight_controls(pose, *d.controller_row, keys, false, 0.0f, std::nullopt, std::nullopt, terrain, ceiling,
                              gate, under, driver_ptr);
    } else {
      if (d.controls.dying || d.controls.dead) continue;
      auto accept = [](FlightPos, FlightPos cand) -> std::optional<FlightPos> { return cand; };
      classic_flight_step(pose, keys, false, 0.0f, std::nullopt, std::nullopt, terrain, accept, driver_ptr);
    }
    if (const auto v = seat_vaskel_thing(w, entry.seat)) move_thing(w.g, *v, pose.x, pose.y, pose.z);
    w.seat_fallback[entry.seat] = SeatPoint{pose.x, pose.y, pose.z};
  }
}

}  // namespace ruv::sim
