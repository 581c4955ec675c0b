#pragma once
// Level population: one level-table row becomes the entity it describes. The constructor comes
// from an explicit table keyed by (game, class, model); the entity stands at the row's cell
// (centre, or corner when asked), is bound to the objectives that name the row and gets its
// class's post-step. Rows without a constructor are counted as misfits.
#include <cstdint>
#include <optional>
#include <span>

#include "sim/engine/tables.hpp"
#include "sim/engine/world.hpp"

namespace ruv::sim {

// Where and from what row a constructor builds.
struct LevelSpawn {
  uint16_t row_index = 0;
  LevelTableRow row;
  uint16_t x = 0;
  uint16_t y = 0;
  int16_t z = 0;
};

using LevelThingCtor = std::optional<uint16_t> (*)(World& world, const LevelSpawn& at);

enum class PopulationGames : uint8_t { first, second };  // vn1 and vn1uf; vn2
enum class PopulationAction : uint8_t {
  construct,     // the row's constructor makes the entity
  nothing,       // the row makes nothing and is not a misfit
  start_marker,  // first game: a start marker while RUV_NO_VN1_LAST_START_MARKER is unset, else construct
};

struct PopulationRow {
  PopulationGames games = PopulationGames::first;
  uint16_t class_ = 0;
  uint16_t first_model = 0;
  uint16_t last_model = 0;
  PopulationAction action = PopulationAction::construct;
  LevelThingCtor ctor = nullptr;
  const char* ctor_name = "";  // the constructor the row stands for
};

// The whole table, first game then second game; at most one row matches a (game, class, model).
std::span<const PopulationRow> population_table();
// The row for (game, class, model); none = a misfit.
const PopulationRow* population_row(GameId game, uint16_t class_, uint16_t model);

// The class-12 and class 7/9 constructor of the first game for rows without a constructor of
// their own: a slot of the row's class and model linked at the position.
std::optional<uint16_t> spawn_generic_level_thing(World& world, const LevelSpawn& at);

// Whether the level's census counts an entity of (class, model) in this game.
bool counts_in_census(GameId game, uint8_t class_, uint8_t model);
// Whether freeing or reaping an entity of (class, model) changes the level's items: classes 2, 3,
// 5, 11 and 12, and the census entities.
bool changes_level_items(GameId game, uint8_t class_, uint8_t model);

// Turns level-table row `row` into its entity. An index outside the table aborts.
void populate_level(World& world, uint16_t row, bool corner);

}  // namespace ruv::sim
