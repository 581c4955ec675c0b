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
