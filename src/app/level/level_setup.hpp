#pragma once
// The world-build request of a level: everything the simulation needs to build the level's
// World, kept with the loaded level so that the same World can be built again (restart after
// death, the flocking probe). Also the per-game engine shape with the pool and wake-radius
// overrides, and the rival rows handed to the rival set-up.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/level_records.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/tables.hpp"
#include "sim/engine/world.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

// First-game settings of one rival wizard.
struct RivalConfigVn1 {
  std::array<bool, 24> starting_spells{};  // held at the start (allowed and non-zero)
  std::array<bool, 24> allowed_spells{};
  uint8_t aggression = 0;
  uint8_t accuracy = 0;
  uint8_t tempo = 0;
  uint8_t castle_level = 0;
  friend bool operator==(const RivalConfigVn1&, const RivalConfigVn1&) = default;
};

// Second-game settings of one rival wizard.
struct RivalConfigVn2 {
  std::array<bool, 26> starting_spells{};
  std::array<bool, 26> blocked_spells{};
  int16_t life = 0;
  std::array<uint8_t, 26> spell_levels{};  // each at most 2
  uint8_t aggression = 0;
  uint8_t perception = 0;
  uint8_t reflexes = 0;
  uint8_t player_entry = 0;  // the header's `players` entry: castle levels raised at set-up, 0 = none
  friend bool operator==(const RivalConfigVn2&, const RivalConfigVn2&) = default;
};

// The rival rows by wizard number 0..7 and the rival config count.
template <class Config>
struct RivalRows {
  std::array<std::optional<Config>, 8> configs{};
  uint16_t count = 1;
};
RivalRows<RivalConfigVn1> vn1_rival_rows(const std::optional<formats::Wizards>& wizards);
RivalRows<RivalConfigVn2> vn2_rival_rows(const std::optional<formats::Wizards>& wizards,
                                         const std::optional<formats::LevelHeader>& header);

// The engine shape of a game with the pool and wake-radius overrides, and the notices the
// overrides print ("chassis: ...\n" lines, standard output).
struct ChassisChoice {
  sim::Chassis chassis;
  std::vector<std::string> notices;
};
ChassisChoice level_chassis(sim::GameId game, std::optional<uint64_t> pool_slots, std::optional<uint32_t> awake_range);
// (range x 256)^2 capped at 2,147,483,647; range 0 keeps every creature awake (the cap).
uint32_t awake_gate_sq(uint32_t awake_range);

struct LevelSetup {
  sim::TerrainPlanes planes;  // ceiling empty unless the package has one
  std::vector<sim::LevelThing> things;
  sim::BakedTables baked;
  std::vector<uint8_t> vn1_spellbook;
  std::vector<uint8_t> other_seats;      // wizard numbers of the human seats after the first
  std::vector<uint64_t> level_items;     // stages.json checkpoints as rows
  std::vector<uint64_t> stage_vars;      // stages.json variables as rows
  sim::Chassis chassis;
  std::array<std::optional<RivalConfigVn1>, 8> vn1_rivals{};
  std::array<std::optional<RivalConfigVn2>, 8> vn2_rivals{};
  uint32_t seed = 0;
  bool netplay_seating = false;
  uint8_t rival_count = 0;
  uint16_t footer_word = 0;
  uint16_t rival_config_count = 1;
  bool night = false;
  bool fog = false;
  bool graphics_flag_2 = false;
  bool replay_without_spell_xp = false;
  bool second_game = false;
  sim::GameId game = sim::GameId::vn1;
  uint8_t local_seat = 0;
};

// Row of a stages.json checkpoint: bits 0-15 stage, 16-31 x, 32-39 index, 48-63 y.
uint64_t level_item_row(const formats::StageCheckpoint& checkpoint);
// The checkpoints of level_item_row's rows as the World installs them (the stage's low byte, as
// the original's 8-bit field holds it).
std::vector<sim::LevelCheckpoint> level_checkpoints(std::span<const uint64_t> rows);
// Row of a stages.json variable: bits 0-7 index, 8-15 stage, 16-23 x, 24-31 y, 32-63 data.
uint64_t stage_var_row(const formats::StageVar& variable);

// The level's things as the simulation's level records.
std::vector<sim::LevelThing> level_things(const std::vector<formats::Thing>& things);

// Deep copies of the planes and the tables that a build consumes.
sim::TerrainPlanes clone_level_planes(const sim::TerrainPlanes& planes);
sim::BakedTables clone_baked_tables(const sim::BakedTables& tables);

// Builds the World from copies of the request's planes and tables; the request is unchanged.
sim::World build_world_from_setup(const LevelSetup& setup);

}  // namespace ruv::app
