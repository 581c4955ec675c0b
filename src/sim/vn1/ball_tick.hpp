#pragma once
// The mana ball's tick (effect states 41 and 62): a wizard's claim, a magnet's pull, the hop with
// its bounce and roll on the terrain, and the merge of a ball on the ground with the first other
// ball it touches.
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of the ball. Second-game worlds (MovementVerb non-zero) go to their own ball step.
void tick_ball_merge(World& world, uint16_t ball, const TickContext& context);

// The holder that keeps the merged mana of two balls: h, unless q is the better claim (see
// the merge rule: wizards beat graves, the larger mana capacity wins, ties go to q).
uint16_t merged_ball_holder(const World& world, uint16_t h, uint16_t q);

// The claim mail of a ball (both games): a claimant in mail1 becomes the ball's holder (the fresh
// mark cleared when the holder changes) and a seat's claimant hears sound 4. Whether there was one.
bool take_ball_claim(World& world, uint16_t ball);

// What the second game adds to a ball's flight: the clearance kept below a cave's ceiling plane
// (none: no ceiling test), and whether the slope of a resting roll is kept in vn2_pred_axis.
struct BallFlight {
  std::optional<int32_t> ceiling_clearance;
  bool keep_slope = false;
};
// The ball's move for the tick. A settled ball (f58 0) that no mail stirred keeps its place (its z
// follows the ground when the tick context's rule option 1 says so); any other flies: its velocity
// clamped to 64 a tick on each axis, gravity 16 down to -128, a bounce of a quarter of an impact
// faster than 67, and on the ground it rolls and settles once still.
void fly_mana_ball(World& world, uint16_t ball, bool stirred, const TickContext& context, const BallFlight& flight);

// The first ball whose box meets this one's: through the ball's hit filter in the map cells around
// it, or (RUV_NO_BALL_MERGE_FIX set) the first live first-game ball of the pool.
std::optional<uint16_t> find_ball_merge_partner(const World& world, uint16_t ball);

}  // namespace ruv::sim
