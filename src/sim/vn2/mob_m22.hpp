#pragma once
// The second game's model 22 creature (states 176..183): a hovering lead whose body of paired
// segments curls around it. Wild it wanders and grows; claim mail makes it repaint itself in the
// claimant's colours, fly to the claimant's castle and hand its mana over; damage mail only
// frightens it.
//
// Lead states: 176 wild, 177 recolour ripple, 178 owned, 179 delivery, 181 dead; 180 is a segment;
// 182 and 183 do nothing.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// One tick of model 22 entity n: a lead by its state, or a segment (state 180).
void tick_m22_creature(World& world, uint16_t n, const TickContext& context);
// Speed decay, the movement step, anti-stacking and the hover above the ground.
void move_m22_lead(World& world, uint16_t lead);
// The curl and turn-rate step.
void pulse_m22_body(World& world, uint16_t lead);
// The lead's damage and claim mail, and its death test.
void m22_take_mail(World& world, uint16_t lead, const TickContext& context);
// The first live castle (class 3, model 2) of the owner id: a seat id keys itself, an entity its
// id24.
std::optional<uint16_t> find_owner_castle(const World& world, uint16_t owner);
// The live model 22 leads (not segments or other parts) with first <= index < end, ascending.
std::vector<uint16_t> collect_m22_things(const World& world, size_t first, size_t end);

}  // namespace ruv::sim
