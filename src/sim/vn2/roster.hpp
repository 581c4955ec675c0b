#pragma once
// The second game's roster creatures that run a behaviour routine of their own (models 16 to 28
// but the multi-part 22 and 27): model 16, the heavy gunner that seeks building sites, and model
// 17, the leaper; and the roster's shared face-point step.
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// f34 toward (x, y), then the bucket separation (its span rule unless RUV_NO_PACKBOX_SPAN is set).
void face_point(World& world, uint16_t slot, uint16_t x, uint16_t y);

// One tick of a model 16 creature (states 128..135).
void tick_vn2_m16(World& world, uint16_t slot, const TickContext& context);
// One kind-0 shot of the model 16 creature at a live target (nothing for a dead seat or a gone
// entity).
void m16_fire_shot(World& world, uint16_t slot, uint16_t target, const TickContext& context);

// One tick of a model 17 creature (states 136..143).
void tick_vn2_m17(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
