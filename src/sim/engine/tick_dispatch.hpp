#pragma once
// The walk's per-class dispatch: which rule steps a live thing, chosen by the world's game, the
// thing's class, and its model or state. One explicit table per game (first game for vn1 and
// vn1uf, second game for vn2); thing_handler answers the choice with the handler's name, so the
// mapping itself can be checked.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sim/engine/arith.hpp"
#include "sim/engine/switches.hpp"
#include "sim/engine/tick.hpp"
#include "sim/engine/tick_support.hpp"
#include "sim/engine/world.hpp"
#include "sim/engine/world_services.hpp"

namespace ruv::sim {

// What a thing's step receives besides the world and its slot: the tick's inputs and the context
// of the first input (a zero context without inputs). A step that reads the seats' rows (switches,
// building patches, cave carvers, castle pieces) collects them from the inputs at its own turn, so
// it sees the seats as the walk has left them up to its slot.
struct WalkContext {
  std::span<TickInput> inputs;
  TickContext context;  // the first input's
};

// A thing step; true when it changed the terrain.
using ThingStep = bool (*)(World& world, uint16_t slot, WalkContext& walk);

struct ThingHandler {
  std::string_view name;     // empty: the thing takes no step
  ThingStep step = nullptr;
  bool operator==(const ThingHandler& o) const { return name == o.name; }
};

// The handler of the thing at `slot`, by the world's game and the thing's class, model and state
// (and, where the table says, the world's verbs and switches). Classes outside 2..15 take none.
ThingHandler thing_handler(const World& world, const Entity& e);

}  // namespace ruv::sim
