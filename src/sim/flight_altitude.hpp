#pragma once
// Altitude laws. The classic altitude model follows the terrain as the original games did; the
// enhanced model raises and lowers a remembered clearance with the pilot's lift and drifts to
// ground + clearance when no lift is held (the clearance law). Free flight adds a floor and a
// climb ceiling. Heights in position units (256 a cell) for the clearance law, in cells for the
// float laws.
#include <cstdint>

#include "sim/fn_ref.hpp"
#include "sim/flight.hpp"
#include "sim/flight_float.hpp"

namespace ruv::sim {

struct ClearanceLaw {
  int32_t min_clearance = 0;   // m
  int32_t band = 0;            // B: top = ground + B
  int32_t up = 0;              // climb step
  int32_t down = 0;            // descent step
  int32_t settle = 0;          // settle step k
  bool sinks = true;           // settling may lower the height
  bool wrapping_top = false;   // ground + B as a plain 16-bit sum instead of saturating
};

// The law's variants.
ClearanceLaw clearance_law_free_float();     // free flight, enhanced thrust: 192 / 1024 / 56 / 56 / 8
ClearanceLaw clearance_law_free_classic();   // free flight, classic thrust: 128 / 1024 / 56 / 56 / 8
ClearanceLaw clearance_law_first_game();     // World, first-game flight
ClearanceLaw clearance_law_second_game(const ControllerRow& row);  // World, second-game flight

struct ClearanceOutcome {
  int32_t z = 0;
  uint16_t clearance = 0;
};

// One tick of the clearance law at ground g and height z (position units) with clearance c;
// only the sign of lift matters. `peak` (the highest height-map entry) is asked only when
// `weightless` is set.
ClearanceOutcome apply_clearance_law(const ClearanceLaw& law, int32_t g, int32_t z, uint16_t c, float lift,
                                     bool weightless, FnRef<uint8_t()> peak);

// The cave ceiling of second-game flight: z capped at max(ceiling - 384, g + m saturating).
int32_t apply_cave_ceiling(int32_t z, int32_t ceiling, int32_t g, int32_t min_clearance);

// Free flight, enhanced thrust, classic altitude: the terrain-follow climb after the tick's
// movement, at ground g (cells).
void terrain_follow_climb(FlightState& state, float g);
// Free flight: height kept at least g + 0.75.
void flight_floor(FlightState& state, float g);
// Free flight: no climb above peak / 8 + 4 cells beyond the height h0 before the movement.
void climb_ceiling(FlightState& state, float h0, FnRef<uint8_t()> peak);

}  // namespace ruv::sim
