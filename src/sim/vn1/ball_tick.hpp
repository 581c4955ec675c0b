#pragma once
// The mana ball's tick (effect states 41 and 62): a wizard's claim, a magnet's pull, the hop with
// its bounce and roll on the terrain, and the merge of a ball on the ground with the first other
// ball it touches.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of the ball. Second-game worlds (MovementVerb non-zero) go to their own ball step.
void tick_ball_merge(World& world, uint16_t ball, const TickContext& context);

// The holder that keeps the merged mana of two balls: h, unless q is the better claim (see
// the merge rule: wizards beat graves, the larger mana capacity wins, ties go to q).
uint16_t merged_ball_holder(const World& world, uint16_t h, uint16_t q);

}  // namespace ruv::sim
