#pragma once
// The second game's mana ball tick: claims (a fool's ball pulses and bursts under a stranger's
// claim), the pull of a magnet, the hop under the cave ceiling, the tether to a leading ball and
// the merge of resting balls.
#include <cstdint>
#include <vector>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// The entity's owner (id24); an entity that owns itself has no parent (0), unless
// RUV_NO_M57_PARENT_ZERO is set (then its own slot).
uint16_t ball_parent(const std::vector<Entity>& pool, uint16_t entity);

// A FOOL'S MANA ball: model 57, or any ball in state 62.
bool is_fools_ball(const Entity& ball);

// One tick of a second-game mana ball (plain or fool's).
void tick_vn2_mana_ball(World& world, uint16_t ball, const TickContext& context);

}  // namespace ruv::sim
