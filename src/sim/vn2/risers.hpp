#pragma once
// The second game's risers: strips of terrain (class 14, model 1) that sink into the ground and
// rise again in 48 steps when a trigger (class 10, model 63 sinks, others raise) in their map cell
// fires.
//
// Riser fields: act_life the mode (0 new, 1 rising, 2 sinking, 3 up, 4 down), f44 the steps (48
// fully up), f26 the strip length n (raised by one at the set-up), f71 the orientation (0 along x,
// 1 along y). The strip runs from the cell before its anchor cell; its two strip lines are the
// anchor's line and the one before it.
#include <cstdint>
#include <optional>

#include "sim/engine/world.hpp"

namespace ruv::sim {

inline constexpr uint8_t kRiserTile = 8;
inline constexpr uint16_t kRiserFullSteps = 48;
inline constexpr uint8_t kRiserSound = 47;

// A trigger at (x, y, z): state 68 for model 63, else 69; none when the pool is full.
std::optional<uint16_t> spawn_riser_trigger(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z);

// Sets the first riser of the trigger's cell sinking (state 68) or rising (69); the trigger ends.
void trigger_cell_riser(World& world, uint16_t slot);

// One tick of the riser; true when the step wrote a terrain plane (the set-up, or a rising or
// sinking step, which always touches cells; a mode change alone writes none).
bool tick_riser(World& world, uint16_t slot);

// Brings the riser to its mode (act_life) and steps (f44) at once, as if it had been triggered
// and ticked there; the sound queue is left as it was.
void advance_riser_steps(World& world, uint16_t slot);

}  // namespace ruv::sim
