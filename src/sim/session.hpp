#pragma once
// The simulation session: the World of a level (or none, for free flight over a bare height map)
// and beside it the flight tier, one row per human seat of float flight state, control models and
// the integer pose exchanged with the World every tick; the tick counter, the weightless cheat and
// the free-flight height map. Driven one tick at a time by session_step.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/engine/world.hpp"
#include "sim/flight.hpp"
#include "sim/flight_float.hpp"

namespace ruv::sim {

struct SimSession {
  std::optional<World> world;
  // The flight tier: ten lists, index-aligned with the World's seats.
  std::vector<FlightState> flight_states;
  std::vector<ThrustModel> thrust_models;
  std::vector<AltitudeModel> altitude_models;
  std::vector<SeatPose> poses;
  std::vector<ControllerRow> controller_rows;
  std::vector<uint8_t> flags;          // bool per seat: the boost flag cell of second-game flight
  std::vector<float> pending_yaws;     // radians still to turn, within +-0.6
  std::vector<float> yaw_rates;        // radians per second turned on the last tick
  std::vector<uint16_t> clearances;    // desired height above the ground, position units
  std::vector<BarrelRoll> barrel_rolls;
  std::vector<uint8_t> terrain_heights;  // free flight: empty or 65,536 bytes, height = value / 8 cells
  uint64_t tick = 0;
  bool weightless = false;
};

SimSession session_default();
// A session owning the World, with one flight-tier row per seat record of the World.
SimSession session_new(World world);
// A session without a World over the height map (empty, or 65,536 bytes).
SimSession session_free_flight(std::vector<uint8_t> heights);

// One tick: exactly one input per human seat, in seat order.
void session_step(SimSession& s, std::span<const FlightInput> inputs);
void session_step_single(SimSession& s, const FlightInput& input);

// The number of rows of the flight tier.
uint8_t session_seat_count(const SimSession& s);
std::vector<FlightState> session_flight_states(const SimSession& s);
// The ground under (x, y) in cells.
float session_terrain_height(const SimSession& s, float x, float y);
// The autofire status (0..3, autofire_seat) of the seat's hand (0 left, 1 right); 0 without a World.
uint8_t session_autofire(const SimSession& s, uint8_t seat, uint8_t hand);

void publish_seat_pose(SimSession& s, uint8_t seat);
void load_seat_pose(SimSession& s, uint8_t seat);
void flight_state_from_pose_step(SimSession& s, uint8_t seat, const SeatPose& previous);
void update_seat_clearance(SimSession& s, uint8_t seat);
void set_seat_thrust_model(SimSession& s, uint8_t seat, ThrustModel model);
void set_seat_altitude_model(SimSession& s, uint8_t seat, AltitudeModel model);
void sync_seat_controller_row(SimSession& s, uint8_t seat, bool has_speed, int16_t speed);

}  // namespace ruv::sim
