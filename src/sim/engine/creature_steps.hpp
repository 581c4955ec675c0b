#pragma once
// The walk's creature (class 5) and castle (class 3, model 2) steps: which behaviour a creature
// runs (the second game's doomsday pyramid, the first game's creatures, a stage script's held
// creatures with their per-model wrappers, or its own behaviour followed by the mana hit), and
// what the walk does around a castle's own step (its owner's Create Castle token: the pin while
// the castle grows or falls, the price by castle level, the second game's downgrade and collapse).
#include <cstdint>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// The price of a first-game castle token by castle level (levels above 7 price as 7).
int32_t vn1_castle_token_price(int32_t level);

// One tick of the creature at `slot` (both games).
void tick_creature_step(World& world, uint16_t slot, const TickContext& context);

// Takes the knock a first-game creature left for a rival wizard (g.vn1_buffet_post: the wizard
// entity in the low half, the push heading in the high half): the first rival of that wizard is
// pushed along the heading at strength 80. Nothing when the word is 0.
void deliver_rival_knock(World& world);

// Applies and clears the world's pending mana hit: the wizard whose tag is its low 16 bits loses
// its income plus 14 of its mana, never going below 0.
void deliver_mana_hit(World& world);

// One tick of the castle at `slot` with its token's pins and price (first game).
void tick_vn1_castle_step(World& world, uint16_t slot, const TickContext& context);

// One tick of the castle at `slot` with its token's ladder, the purge and the collapse (second
// game).
void tick_vn2_castle_step(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
