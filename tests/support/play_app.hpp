#pragma once
// Play through the App without a window: a baked tree holding one level of each game (the sample
// level records, baked at test time, over world bundles with the engine tables), the level loaded
// from it, and an App over that level whose frames read a scripted clock.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/play/app.hpp"
#include "import/level_package.hpp"
#include "sim/game_id.hpp"

namespace ruv::test {

// Level 0 of the game as the bake packages it from the sample level record.
import::LevelPackage sample_play_package(sim::GameId game);

// The first game's level of the tree whose rival begins at castle level 1 (its castle a site
// still to finish): the sample level with vn1_castle_rival_record's castle builder.
inline constexpr uint32_t kCastleRivalLevel = 1;
import::LevelPackage castle_rival_play_package();

// Level 0 of the first game with `percent` as its footer word (the share of the world's mana a
// seat must pass to win) and a mana ball of 512 lying 10 tiles ahead of the local seat's start,
// where the seat faces.
import::LevelPackage mana_objective_play_package(uint16_t percent);

// Writes <baked>/assets/{vn1-temperate,vn1-arctic,vn2-day}, <baked>/{vn1,vn1uf,vn2}/level-000.obll
// and the castle-rival level <baked>/vn1/level-001.obll.
void write_play_tree(const std::filesystem::path& baked);
// The same tree with start markers of wizards 1 and 2 added to each level, for games of several
// seats.
void write_seated_play_tree(const std::filesystem::path& baked);

// Gives the tree's world bundles the synthetic interface sheets and 500 world sprites, so that a
// level loaded from it has its HUD atlas, its map templates and the second game's sprite set.
void write_play_tree_interface(const std::filesystem::path& baked);

// Where the things of add_map_marker_things gather: the local seat's start in level 0 of the game.
std::pair<uint16_t, uint16_t> map_marker_centre(sim::GameId game);

// Appends to level 0 of the game what puts every kind of map stamp on its map, each thing on a
// row of its own after the level's rows: a start marker of wizard 1 (and in the second game of
// wizard 0), so that wizard 1 is a rival, who starts with a castle (the castle spell and a castle
// level in wizards.json); in the first game two castles and two balloons of nobody's (class 3,
// models 2 and 3) and the HUD's items of models 9, 11, 12 and 31; in the second game the items of
// models 12 and 31 and two trees (class 2, models 1 and 2). Everything lies within 48 tiles of
// map_marker_centre, 16 tiles apart or more.
void add_map_marker_things(import::LevelPackage& package);

// The play tree with its interface and the map-marker things in each level.
void write_marked_play_tree(const std::filesystem::path& baked);

// A tree written once per test process under a fresh temporary folder (removed at exit); the
// folder holding "baked".
const std::filesystem::path& play_tree_root();

// Level `number` (0 unless named) of the game from the tree, with a pool of `pool` slots. Aborts
// when it does not load.
app::LoadedLevel load_play_level(const std::filesystem::path& baked, sim::GameId game, uint64_t pool = 1000,
                                 uint32_t number = 0);

// The HUD atlas of the synthetic interface sheets (with the DejaVu font) for the game, as a world
// bundle with UI members gives it.
present::UiAtlas synthetic_hud_atlas(sim::GameId game);
// Gives the level that atlas.
void give_hud_atlas(app::LoadedLevel& level);

// The monotonic clock of the App's frames, moved on by the script.
struct ScriptedClock {
  std::shared_ptr<int64_t> ns = std::make_shared<int64_t>(1'000'000'000);
  void advance(std::chrono::nanoseconds step) const { *ns += step.count(); }
};

// Services over the scripted clock, a fixed wall clock and no audio output.
app::AppServices scripted_services(const ScriptedClock& clock);

// An App over the level (no window, renderer or audio).
app::App play_app(app::LoadedLevel level, const app::Config& config, const ScriptedClock& clock);

// One frame after `step` of time; true when the program asked to end.
bool run_frame(app::App& app, const ScriptedClock& clock, std::chrono::nanoseconds step);

// A frame time drawn from a fixed generator: 1 ms to 120 ms, and now and then a stall of up to 1 s.
std::chrono::nanoseconds random_frame_time(uint64_t& state);

// Level 0 of the second game at night (its header's map type; the "vn2-night" bundle) whose first
// objective is the checkpoint at cell (10, 20).
import::LevelPackage night_checkpoint_play_package();
// The play tree with a "vn2-night" bundle and that level as the second game's level 0.
void write_night_play_tree(const std::filesystem::path& baked);
// That tree written once per test process, as play_tree_root's; the folder holding "baked".
const std::filesystem::path& night_play_tree_root();

// Level 0 of the first game with two switches on the line the seat faces from its start, 5 and 15
// tiles ahead, each holding back a creature (a row bound to the switch's key), so that each is one
// of the HUD's level items until the seat flies through it.
import::LevelPackage sight_areas_play_package();

// Level 0 of the first game from the tree with `spells` as the seat's book, as --spellbook gives
// it. Aborts when it does not load.
app::LoadedLevel load_play_level_with_book(const std::filesystem::path& baked, std::vector<uint8_t> spells);

}  // namespace ruv::test
