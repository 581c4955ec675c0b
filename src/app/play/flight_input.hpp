#pragma once
// The local seat's controls for one tick, built from what the window's events left in the App
// (held keys and buttons, the pointer's stick or aim, one-shot requests) under the control
// settings, with the strafe latches, the fly assistant and autofire kept between inputs.
#include <cstdint>

#include "app/play/app.hpp"
#include "sim/flight_float.hpp"

namespace ruv::app {

// The input of the local seat for the next tick; clears what it consumed.
sim::FlightInput build_live_flight_input(App& app);

// One hand's autofire: `fire` is the hand's fire field, `kind` the spell's autofire kind (0..3).
// A kind-3 spell held down fires on its first tick and then every sixth.
bool autofire_hand_step(AutofireHand& hand, bool fire, uint8_t kind);

// The yaw the seat aims along: its flight yaw, plus its pending turn with the enhanced thrust model.
float seat_aim_yaw(const sim::SimSession& session, uint8_t seat);

}  // namespace ruv::app
