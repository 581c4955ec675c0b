// The first game's awake pass.
#include "sim/vn1/awake.hpp"

#include <cstdlib>

#include "sim/engine/arith.hpp"
#include "sim/engine/fixes.hpp"
#include "sim/engine/pool.hpp"

namespace ruv::sim {

namespace {

constexpr uint8_t kTetheredSegment = 120;
constexpr size_t kOptionMapWideBallRolling = 2;

bool awake_candidate(const Entity& e) {
  if (e.class64 == kClassEffect) return e.model65 == 39 || e.model65 == 40;
  return e.class64 == kClassCreature && e.act_life >= 0 && e.f70 != kTetheredSegment;
}

// Every member of the chain after `head` gets `awake`; at most one pool's worth of links (a chain
// read from a snapshot could loop). A member's slot may since have been taken by a record that
// keeps something else in f54: the walk ends at a value outside the pool.
void set_chain_awake(EngineGlobals& g, uint16_t head, int16_t awake) {
  uint16_t member = thing(g, head).f54;
  for (size_t steps = 0; member != 0 && member < g.ent.size() && steps < g.ent.size(); ++steps) {
    Entity& m = thing(g, member);
    m.f58 = awake;
    member = m.f54;
  }
}

// Squared distance of the 16-bit differences, compared as a signed 32-bit value like the gate.
int32_t wake_distance_sq(std::pair<uint16_t, uint16_t> p, const Entity& e) {
  const auto dx = static_cast<int16_t>(static_cast<uint16_t>(p.first - e.x));
  const auto dy = static_cast<int16_t>(static_cast<uint16_t>(p.second - e.y));
  return static_cast<int32_t>(static_cast<uint32_t>(int32_t{dx} * dx) + static_cast<uint32_t>(int32_t{dy} * dy));
}

}  // namespace

void vn1_awake_pass(World& world, const TickContext& context, std::span<const std::pair<uint16_t, uint16_t>> wake_points) {
  EngineGlobals& g = world.g;
  const auto gate = static_cast<int32_t>(g.chassis.awake_gate_sq);
  const bool balls_everywhere = context.rule_options[kOptionMapWideBallRolling] != 0 && context.strict_retail == 0;
  for (const size_t i : live_slots(g)) {
    const auto slot = static_cast<uint16_t>(i);
    Entity& e = g.ent[i];
    if (!awake_candidate(e)) continue;
    const auto n = static_cast<uint8_t>(e.f58);
    if (n != 0) {
      e.f58 = static_cast<int16_t>(n - 1);
      set_chain_awake(g, slot, e.f58);
      continue;
    }
    if (e.f59 != 0) {
      --e.f59;
      continue;
    }
    const std::pair<uint16_t, uint16_t>* within = nullptr;
    for (const auto& p : wake_points) {
      if (wake_distance_sq(p, e) < gate) {
        within = &p;
        break;
      }
    }
    const bool ball = e.class64 == kClassEffect;
    if (within == nullptr && !(ball && balls_everywhere)) continue;
    if (fix_on(Fix::VN1_WAKE_DY48)) {
      const std::pair<uint16_t, uint16_t>* p = within != nullptr ? within : wake_points.empty() ? nullptr : &wake_points[0];
      const auto dy = p == nullptr ? int16_t{0} : static_cast<int16_t>(static_cast<uint16_t>(p->second - e.y));
      e.raw48 = static_cast<uint16_t>(isqrt(static_cast<uint32_t>(int32_t{dy} * dy)));
    }
    e.f58 = 16;
    e.f59 = 0;
    set_chain_awake(g, slot, 18);
  }
}

}  // namespace ruv::sim
