#include "sim/pending.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

#include "platform/result.hpp"
#include "sim/engine/arith.hpp"
#include "sim/engine/mirror.hpp"
#include "sim/engine/pool.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/terrain.hpp"
#include "sim/flight.hpp"
#include "sim/flight_float.hpp"
#include "sim/vn2/houses.hpp"
#include "sim/vn2/mobs.hpp"

namespace ruv::sim {

namespace {

// Not owned: the log must stay alive until the same thread installs another one or nullptr.
thread_local PendingCallLog* t_pending_log = nullptr;

// For ball 7 the recorded text is "tick_vn2_ball(7)"; further arguments would follow after commas,
// without spaces.
void note(const World&, const char* name, std::initializer_list<int64_t> args) {
  if (t_pending_log == nullptr) return;
  std::string text = name;
  text += '(';
  bool first = true;
  for (const int64_t a : args) {
    if (!first) text += ',';
    first = false;
    text += std::to_string(a);
  }
  text += ')';
  t_pending_log->calls.push_back(std::move(text));
}

}  // namespace

void set_pending_call_log(PendingCallLog* log) { t_pending_log = log; }

void tick_vn2_ball_pending(World& w, uint16_t ball, const TickContext&) { note(w, "tick_vn2_ball", {ball}); }

}  // namespace ruv::sim
