#pragma once
// The second game's roster creatures that run a behaviour routine of their own (models 16 to 28
// but the multi-part 22 and 27): model 16, the heavy gunner that seeks building sites, and model
// 17, the leaper; and the roster's shared face-point step.
#include <cstdint>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// f34 toward (x, y), then the bucket separation (its span rule unless RUV_NO_PACKBOX_SPAN is set).
void face_point(World& world, uint16_t slot, uint16_t x, uint16_t y);

// ---- Roster conventions ----

// The think period: word 13 of the type row, 1 when below 2; a think tick is f63 mod it = 0.
uint32_t roster_think_period(const Entity& e);
bool roster_think_tick(const Entity& e);
// The scan radius: word 14 of the type row.
int32_t roster_scan_radius(const Entity& e);
// The 3-D distance from the creature to the point, and the bearing toward it.
uint32_t roster_distance(const Entity& e, Position p);
uint16_t roster_bearing(const Entity& e, Position p);
// The squared x, y distance of the 16-bit differences.
int64_t roster_flat_sq(const Entity& e, Position p);
// The wizard target check: f146 stays only for a seat or a wizard (class 3, model 0 or 1); f71 = 0.
void wizard_target_check(World& world, uint16_t slot);

// ---- Shared steering, strike and prey operations ----

// f34 = the bearing to (x, y); f30 turns toward it by at most max_step along the shorter way (the
// half-turn tie by RUV_NO_TURN_TIE).
void turn_toward_point(World& world, uint16_t slot, uint16_t x, uint16_t y, int16_t max_step);
// The model 18 aim: turns toward the target f146 by at most 22.
void m18_aim_step(World& world, uint16_t slot, const TickContext& context);
// One tick of the model 28 strike dive at `target` (f26 the dive countdown, f71 its sub-state).
void m28_strike_step(World& world, uint16_t slot, uint16_t target, const TickContext& context);
// The damage intake that marks a hitting attacker wanted: 0 untouched, 1 hurt, 2 dead.
uint8_t m14_damage_step(World& world, uint16_t slot);
// The nearest mana ball (model 39).
std::optional<uint16_t> m23_nearest_ball(const World& world, uint16_t slot);
// Lets go of the held ball f146 when the ball is held by this creature.
void m23_release_ball(World& world, uint16_t slot);
// Moves toward a point 640 above the ball; true when within 128 across and 64 of that height.
bool m23_hover_over_ball(World& world, uint16_t slot, uint16_t ball);
// Rises by 16 over a creature of its model and another owner just below it; true when it did.
bool m23_stacked_below(World& world, uint16_t slot);
// True when another model 28 is diving (state 226, sub-state 3 to 5).
bool m28_stacked_below(const World& world, uint16_t slot);
// The nearest seat or wizard-side entity in the creature's scan radius and cone.
std::optional<uint16_t> scan_m9_wizard_cone(const World& world, uint16_t slot, const TickContext& context);
// Model 9 eats a nearby townsperson and a new model 9 rises in its place.
void split_m9_on_prey(World& world, uint16_t slot, bool inherit);

// One tick of a model 16 creature (states 128..135).
void tick_vn2_m16(World& world, uint16_t slot, const TickContext& context);
// One kind-0 shot of the model 16 creature at a live target (nothing for a dead seat or a gone
// entity).
void m16_fire_shot(World& world, uint16_t slot, uint16_t target, const TickContext& context);

// One tick of a model 17 creature (states 136..143).
void tick_vn2_m17(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
