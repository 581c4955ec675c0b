#pragma once
// Summoned creatures: the ring of summon nodes a summoning shot lays out, the nodes that hatch into
// creatures, the residue node a summoned creature leaves, and the per-tick steps of summoned and
// allied creatures; plus the small wrapper hooks of models 2, 9, 21 and the model 25 castle lookup.
#include <cstdint>
#include <optional>

#include "sim/engine/arith.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Control kinds (w152) of creatures that fight for a wizard.
inline constexpr int16_t kControlSummoned = 13;
inline constexpr int16_t kControlAllied = 14;
inline constexpr int16_t kControlReleased = 10;
inline constexpr int16_t kSummonLease = 250;

// Spell number of ALLIANCE, whose experience an ally's attack earns.
inline constexpr uint16_t kAllianceSpell = 24;

// The lease counter of an allied or summoned creature: f2e, or f26 with RUV_NO_SUMMON_LEASE_FIELD set.
int16_t& lease_counter(Entity& e);

// Number of nodes in a ring of the model: 4 for model 25, 2 for model 16, else 8.
uint8_t summon_ring_size(uint8_t model);
// Ring point i of n around (x, y): radius 512, node 0 straight toward -y, in 16-bit arithmetic.
Position summon_ring_point(uint16_t x, uint16_t y, uint8_t i, uint8_t n);

// The creature of a summoning: models 2, 16, 19 and 25; any other model gives none.
std::optional<uint16_t> spawn_summon_creature(World& world, uint8_t model, uint16_t x, uint16_t y, int16_t z);
// Lays out the ring of nodes that hatch creatures of the model for the owner, returning the head;
// refused (none) with fewer free slots than nodes. With RUV_NO_SUMMON_NODES set the creatures are
// placed at once and none is returned.
std::optional<uint16_t> spawn_summon_ring(World& world, uint16_t x, uint16_t y, uint8_t model, uint16_t owner);
// The residue node a summoned creature leaves on the ground at (x, y).
std::optional<uint16_t> spawn_summon_node(World& world, uint16_t x, uint16_t y);
// One tick of a ring node (state 79): it hatches when its life reaches 0 and is gone below 0.
void hatch_summon(World& world, uint16_t node);
// One tick of a residue node (state 80): hidden when its life runs out.
void decay_roster_thing_life(World& world, uint16_t node);
// Records the summoning shot's bearings and its victim on the head node.
void set_summon_head_bearing(World& world, bool apply, uint16_t head, uint16_t bearing_a, uint16_t bearing_b,
                             uint16_t victim);

// Wrapper hooks of the creature tick.
void m2_wrapper_jiggle(World& world, uint16_t slot);
void m2_lunge_rearm(World& world, uint16_t slot);
void m9_wrapper_retarget(World& world, uint16_t slot);
void m21_wrapper_tail(World& world, uint16_t slot);
// The castle of the owner of `id` (a seat id or an entity index).
std::optional<uint16_t> m25_castle_owner(const World& world, uint16_t id);

// Per-tick steps of creatures that fight for a wizard (the creature tick runs the upkeep first for
// every ally, then the step of its kind in phase 7).
void vn2_ally_upkeep(World& world, uint16_t slot, const TickContext& context);
void vn2_allied_step(World& world, uint16_t slot, const TickContext& context);
void vn2_summoned_step(World& world, uint16_t slot, const TickContext& context);

}  // namespace ruv::sim
