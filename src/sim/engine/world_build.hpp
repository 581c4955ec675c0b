#pragma once
// Building the World of one level: the engine globals over the level's terrain planes, the level
// table, the start markers and seat 0; a first-game level's feature pass; a second-game level's
// sculpt passes, which run the effect entities of its paths, roads, caves and buildings to
// completion before the first tick; then the level's switch 0 fires, which populates every row
// bound to it.
#include <array>
#include <cstdint>
#include <span>

#include "sim/engine/tables.hpp"
#include "sim/engine/tick_context.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// What a sculpt sweep does with a class-10 entity in a given state. A null entry is the "any
// other" row: the entity is hidden (RUV_SCULPT_TRACE prints "SCULPT reap-unrun").
using SculptHandler = void (*)(World& world, uint16_t slot, const TickContext& context);
struct SculptStates {
  std::array<SculptHandler, 256> by_state{};
};
// The states the sweeps run: 27..31, 33, 54 and 87 hide, 32 stamps a path run, 51 patches a
// building site, 11 and 15 are the flame and the fire spreader, 34 lays the level's fire line,
// 55 is the wanderer, 88..92 are the cave shapes.
const SculptStates& default_sculpt_states();

// A run of the sculpt sweeps stops after this many sweeps.
inline constexpr uint32_t kSculptSweeps = 1024;

// The start markers of the level's thing records (class 3, models 4..11, by wizard model - 4):
// the last marker of a wizard with dis_id 0, else its first other one; with the game's
// RUV_NO_*_LAST_START_MARKER set, the first marker of each wizard.
std::array<StartMarker, 8> collect_start_markers(std::span<const LevelThing> things, GameId game);

// The World of a level. `planes` are checked by the caller (check_terrain_planes); a plane too
// short for an index aborts.
World build_world_from_level(TerrainPlanes planes, std::span<const LevelThing> things, uint32_t seed,
                             BakedTables baked, Chassis chassis, GameId game, uint8_t night, uint8_t local_wizard,
                             const SculptStates& states = default_sculpt_states());

// Stamps a path run of the entity: its f26 cells from its cell along the steps (f28, f30), each
// corner given terrain class 1, its four cells marked pending unless locked, and re-tiled.
void stamp_path_run(World& world, uint16_t slot);

}  // namespace ruv::sim
