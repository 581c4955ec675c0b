#pragma once
// Stand-ins for operations whose rules are not built yet. Each does the least its callers need
// and nothing more; the rule's own code replaces it and every caller is pointed there.
#include <cstdint>
#include <vector>

#include "sim/engine/hand_views.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/tick.hpp"
#include "sim/engine/tick_trace.hpp"
#include "sim/engine/world.hpp"
#include "sim/vn1/combat.hpp"
#include <array>
#include <optional>
#include <string>
#include <span>
#include <utility>

namespace ruv::sim {

// The probe tool's detailed view of one entity; for now its plain ThingView.
ThingView probe_thing_view_pending(const World& world, uint16_t slot);

// A level thing whose constructor is not built yet: a slot with the class and model, linked at
// (x, y, z). None when the pool is full.
std::optional<uint16_t> spawn_level_thing_pending(World& world, uint8_t class64, uint8_t model65, uint16_t x, uint16_t y,
                                                  int16_t z);

// The walk's thing steps of rules not built yet: each leaves the thing as it is (the walk still
// counts its frame and reaps it).

// ---- Seat phases and tick passes of rules not built yet ----

// ---- Callees of the walk's spell, pad, creature and castle steps ----

// A test's record of the calls that reach the recording stand-ins below, in call order, each as
// "name(arg,arg,...)" with the arguments as numbers.
struct PendingCallLog {
  std::vector<std::string> calls;
};
// Installs the calling thread's log (nullptr: none; calls are then not recorded).
void set_pending_call_log(PendingCallLog* log);

// ---- First-game shots, effects and spells of rules not built yet ----

// The second game's mana ball tick (claims with pulses, tether, ceiling): the ball stays as it is.
void tick_vn2_ball_pending(World& world, uint16_t ball, const TickContext& context);

}  // namespace ruv::sim
