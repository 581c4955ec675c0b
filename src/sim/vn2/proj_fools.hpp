#pragma once
// A bursting FOOL'S MANA ball turns into a shot of the ball's kind aimed at a seat or an entity.
#include <cstdint>
#include <optional>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// The shot of kind `kind` at the ball (its z raised by the ball's f84) with f69 = `parameter`,
// aimed at the seat whose player id is `target_id`, else at the live entity of that index, else
// along the ball's heading; none when the shot cannot be made.
std::optional<uint16_t> fire_fools_mana_shot(World& world, uint16_t ball, uint8_t kind, uint8_t parameter,
                                             uint16_t target_id, const TickContext& context);

}  // namespace ruv::sim
