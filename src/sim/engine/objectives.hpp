#pragma once
// The level objectives: the first game's win streak over a share of the world's mana, the second
// game's ordered objective rows, and the search for a seat still in the game.
#include <cstdint>

#include "sim/engine/world.hpp"

namespace ruv::sim {

// A range of seats walked by any_contending_seat: the next seat to look at and the end.
struct SeatCursor {
  uint8_t current = 0;
  uint8_t end = 0;
};

// Whether a seat of the cursor's range other than `skip`, not banished, is not eliminated; the
// cursor moves past every seat looked at.
bool any_contending_seat(SeatCursor& cursor, uint8_t skip, const World& world);

// First game: counts the seat's ticks in a row above the level's mana share, with a castle
// standing, and sets its won latch once the run is long enough.
void check_vn1_objective(World& world, uint8_t seat);

// Second game: counts the objective pause down, or tests the open rows, completes the met ones,
// moves the current row to the first open one and sets the won latch when none is left.
void check_vn2_objective(World& world, uint8_t seat);

}  // namespace ruv::sim
