#pragma once
// The World as the simulation session sees it: the seat values and per-seat request rows the
// session reads and takes after each tick, and the seat services it calls.
//
// Stand-ins. The seat accessors and the world tick belong to the World's seat and tick code, which
// is not built yet. Until it is, the functions marked STAND-IN below do the least the session
// needs, and the request rows are mapped onto the World members listed here (to be reconciled
// with the World's seat code):
//   pending turn        g.player_spin[seat]
//   position request    pending_teleport[seat]   (state = kind: 0 position, 1 with height, 2 none)
//   teleport request    pending_respawn[seat]
//   thrust keys         accel_veto[seat]         (first = backward, second = forward)
//   speed request       seat_pair_b[seat]        (tag 1 = set, a = the speed)
//   stop request        seat_byte_a[seat]
//   model-switch latch  vn1_v14[seat]
//   ghost flag          player[seat].rule_byte
//   boost value         player[seat].accel_rate
//   boost lock          player[seat].rule_pair[0]
//   seat position row   seat_fallback[seat]
//   hold pose, tick marker: no World member yet (never held; nothing to clear)
#include <cstdint>
#include <optional>
#include <span>

#include "sim/engine/world.hpp"
#include "sim/seat_drive.hpp"

namespace ruv::sim {

// The World's flight rules: 0 first game, non-zero second game.
inline uint8_t world_flight_verb(const World& w) { return w.g.verbs[Verb::FlightVerb]; }
inline bool world_has_ceiling(const World& w) { return !w.g.t.ceiling.empty(); }

// Ground and ceiling heights (z units) at a position.
int32_t world_ground_at(const World& w, uint16_t x, uint16_t y);
int32_t world_ceiling_at(const World& w, uint16_t x, uint16_t y);  // the world must have a ceiling plane
// The highest height-plane byte.
uint8_t world_height_peak(const World& w);

// STAND-IN: the seat's vaskel entity: its entry in the game's vaskel list (vn2_seat_vaskels for
// vn2, else vn1_seat_vaskels) when non-zero, inside the pool and a class-3 model-0 entity; none
// when RUV_NO_HUMAN_POSE_ON_RECORD or RUV_NO_HUMAN_RECORD_MIRROR is set.
std::optional<uint16_t> seat_vaskel_thing(const World& w, size_t seat);
// STAND-IN: 0 alive, 1 dying, 2 dead: from the vaskel's state f70 (0, 2, 3) unless
// RUV_NO_HUMAN_STATE_ON_RECORD is set, else the seat record's state byte.
uint8_t seat_state(const World& w, size_t seat);
// STAND-IN: cancels the seat's boost when its direction runs against the thrust (boost lock clear:
// direction and boost value cleared; the token side of a locked boost belongs to the spell code).
void seat_roll_input(World& w, size_t seat, float thrust);
// STAND-IN: cancels the seat's boost (as above, whatever the thrust).
void clear_seat_roll(World& w, size_t seat);
// STAND-IN: the barrel-roll walk over the seats' owned entities belongs to the second game's
// rules; nothing yet.
void broll_bucket_walk(World& w);
// STAND-IN: automatic fire belongs to the tick's seat phases; never fires yet.
bool autofire_seat(World& w, size_t seat, uint8_t hand);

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

uint16_t take_pending_turn(World& w, size_t seat);
void set_thrust_key(World& w, size_t seat, bool forward);
std::optional<int16_t> take_speed_request(World& w, size_t seat);
std::optional<TeleportRequest> take_teleport_request(World& w, size_t seat);
void clear_tick_marker(World& w, size_t seat);
PositionRequest take_position_request(World& w, size_t seat);
bool take_stop_request(World& w, size_t seat);
HoldPose seat_hold_pose(const World& w, size_t seat);
void clear_model_switch_latch(World& w, size_t seat);

// STAND-IN for the world tick: runs only the seat drive of each entry (second-game flight with
// classic_flight_controls, first-game flight with classic_flight_step, the enhanced model through
// the entry's flight controller), over the World's terrain, with every move accepted, and stores
// the new position as the seat's position (its vaskel moved when it has one). Fills the flag cell
// in second-game flight. Nothing else of the tick runs.
void world_tick_drive_only(World& w, std::span<SeatTickEntry> entries);

}  // namespace ruv::sim
