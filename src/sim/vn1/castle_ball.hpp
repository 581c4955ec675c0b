#pragma once
// The castle ball (shot state 10): the Create Castle spell's ball flies to its destination and
// raises a castle where it comes down, or flies to the castle it was cast at and releases its
// payload there. The second game's castle-ball shots share the flight; the world's MovementVerb
// (1 = second game) tells them apart.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Whether a castle may stand at (x, y): no unfinished castle within reach (2049 past its half
// widths; second game 2048 plus the ball's own) and no locked cell in the 8 x 8 cells to the
// north-west of the point's cell.
bool castle_site_clear_vn1(const World& world, uint16_t ball, uint16_t x, uint16_t y);

// Gives the ball owner's Create Castle token back at once (its timer 0).
void refund_castle_token(World& world, uint16_t ball);

// One tick of the castle ball.
void tick_castle_ball(World& world, uint16_t ball, const TickContext& context);

}  // namespace ruv::sim
