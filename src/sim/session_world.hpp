#pragma once
// The World as the simulation session sees it: the seat values and per-seat request rows the
// session reads and takes after each tick, and the seat services it calls.
//
// The session's names for the World members it uses:
//   pending turn        g.player_spin[seat]
//   position request    pending_teleport[seat]   (state = kind: 0 position, 1 with height, 2 none)
//   teleport request    pending_respawn[seat]
//   thrust keys         accel_veto[seat]         (first = backward, second = forward)
//   speed request       speed_request[seat]      (tag 1 = set, a = the speed)
//   stop request        stop_request[seat]
//   model-switch latch  vn1_v14[seat]
//   hold pose           seat_event[seat]         (bit 0 of present = held; x, y, z, yaw)
//   tick marker         seat_step_results[seat]  (its first word, set)
//   ghost flag          player[seat].banish_parked
//   boost value         player[seat].accel_rate
//   boost lock          player[seat].accel_mag
//   seat position row   seat_fallback[seat]
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/engine/seat_phases.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/tick.hpp"
#include "sim/engine/world.hpp"
#include "sim/seat_drive.hpp"

namespace ruv::sim {

// The World's flight rules: 0 first game, non-zero second game.
inline uint8_t world_flight_verb(const World& w) { return w.g.verbs[Verb::FlightVerb]; }
inline bool world_has_ceiling(const World& w) { return !w.g.t.ceiling.empty(); }

// Ceiling height (z units) at a position; the ground is ground_height_at.
int32_t world_ceiling_at(const World& w, uint16_t x, uint16_t y);  // the world must have a ceiling plane
// The highest height-plane byte.
uint8_t world_height_peak(const World& w);


// Seat values.
bool seat_ghost(const World& w, size_t seat);
void set_seat_ghost(World& w, size_t seat, bool on);
bool seat_banished(const World& w, size_t seat);
float seat_boost_value(const World& w, size_t seat);
bool seat_boost_lock(const World& w, size_t seat);
// The seat's position: its vaskel's when it has one, else its position row.
FlightPos seat_world_position(const World& w, size_t seat);

// Request rows.
struct HoldPose {
  bool held = false;
  uint16_t x = 0, y = 0;
  int16_t z = 0;
  uint16_t yaw = 0;
};
struct PositionRequest {
  float x = 0, y = 0, height = 0;
  uint32_t kind = 2;  // 0 position, 1 position and height, 2 none
};
struct TeleportRequest {
  float x = 0, y = 0, height = 0;
};

uint16_t take_seat_spin(World& w, size_t seat);
void set_thrust_key(World& w, size_t seat, bool forward);
std::optional<int16_t> take_speed_request(World& w, size_t seat);
std::optional<TeleportRequest> take_teleport_request(World& w, size_t seat);
void clear_tick_marker(World& w, size_t seat);
PositionRequest take_position_request(World& w, size_t seat);
bool take_stop_request(World& w, size_t seat);
HoldPose seat_hold_pose(const World& w, size_t seat);
void clear_model_switch_latch(World& w, size_t seat);

// The tick's inputs from the session's seat entries, in entry order: each entry's pose (its yaw
// plus the flight model's pending yaw as a heading, 0..2047), controller, seat and commands.
std::vector<TickInput> build_tick_inputs(std::span<SeatTickEntry> entries);

// One world tick: the tick core over the entries' inputs, then per entry in order the seat's
// SeatPose loaded back from its vaskel (position and heading), the published pose row
// (vn1_cast_pose), the first game's vaskel aim and the pending speed cast shown at once, and the
// record synchronised.
void world_tick(World& w, std::span<SeatTickEntry> entries, const TickObserver* observer = nullptr);

}  // namespace ruv::sim
