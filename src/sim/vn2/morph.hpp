#pragma once
// Controlled second-game creatures without a seat of their own: the body of a wizard in a
// creature's shape (control kind 12), and the doomsday pyramid's crowd, thrown (17) and then bound
// to the pyramid (16).
#include <cstdint>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Control kind 12: the body rides under its wizard (id24), takes its heading and roll, and cries.
void step_morph_body(World& world, uint16_t slot, const TickContext& context);
// Control kind 16: hunts the first seat, or drifts toward the pyramid, until the lease runs out.
void step_doomsday_bound(World& world, uint16_t slot, const TickContext& context);
// Control kind 17: slows by 8 a tick toward its target, then lands in kind 16.
void step_doomsday_thrown(World& world, uint16_t slot, const TickContext& context);

// Makes this tick's attacker (f40) the creature's chase target unless it is kin (or the pyramid p
// when `pyramid_known`); returns the id now chased, or 0.
uint16_t answer_attacker(World& world, uint16_t slot, bool pyramid_known, uint16_t pyramid);
// The position of a target id: a live seat (any seat with RUV_NO_DOOM_DEAD_TARGET set), or an
// entity with life of at least 1 (strict) or 0 that is not done.
std::optional<Position> doom_target_position(const World& world, uint16_t id, const TickContext& context, bool strict);

}  // namespace ruv::sim
