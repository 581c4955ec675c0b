/*
 * Builds playable levels from synthetic records, writes them as baked trees, and loads them into
 * an App that runs on a scripted clock. Package functions start from a sample level and alter it
 * for one purpose; tree functions write such packages beside the world bundles; load functions
 * read them back through the ordinary level loader. The App is then driven one frame at a time,
 * with time moving only as the test says. Two trees are built on first use, shared by the whole
 * process and removed at exit. A fixture that cannot be built ends the process, so callers get
 * plain values instead of results.
 */
#include "support/play_app.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/config/level_paths.hpp"
#include "app/level/level_load.hpp"
#include "app/play/frame_loop.hpp"
#include "import/bake_vn1_level.hpp"
#include "import/level_vn2.hpp"
#include "present/ui_atlas.hpp"
#include "support/baked_tree.hpp"
#include "support/level_package_fixture.hpp"
#include "support/font_sheet.hpp"
#include "support/python_ref.hpp"
#include "support/ui_sheets.hpp"
#include "support/vn1_level_record.hpp"
#include "support/vn2_level_record.hpp"

namespace ruv::test {

namespace fs = std::filesystem;

namespace {

// Aborting skips the exit handlers, so a temporary tree already written stays on disk after a
// failure.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "play fixture: %s\n", what.c_str());
  std::abort();
}

}  // namespace

namespace {

import::LevelOrigin play_origin(uint32_t member) {
  import::LevelOrigin origin;
  origin.member = member;
  origin.source = formats::Source{"LEVELS/LEVELS.DAT", 0, std::string(64, '0')};
  return origin;
}

}  // namespace

import::LevelPackage sample_play_package(sim::GameId game) {
  // The game picks the record and its converter; both games of the first kind share one record and
  // differ in the game passed along.
  Result<import::LevelPackage> package = sim::is_vn2(game)
                                             ? import::vn2_level_package(vn2_sample_record(0), play_origin(0))
                                             : import::vn1_level_package(vn1_sample_record(), game, play_origin(0));
  if (!package) fail(package.error().message);
  return std::move(*package);
}

import::LevelPackage castle_rival_play_package() {
  Result<import::LevelPackage> package =
      import::vn1_level_package(vn1_castle_rival_record(), sim::GameId::vn1, play_origin(kCastleRivalLevel));
  if (!package) fail(package.error().message);
  return std::move(*package);
}

import::LevelPackage mana_objective_play_package(uint16_t percent) {
  import::LevelPackage package = sample_play_package(sim::GameId::vn1);
  // The percentage goes into the footer's first word, so a level without a footer cannot serve.
  if (!package.genparams || !package.genparams->footer) fail("the level has no footer");
  (*package.genparams->footer)[0] = percent;
  // The ball lies ten rows above the marker centre: (100, 101) gives (100, 91).
  const auto [x, y] = map_marker_centre(sim::GameId::vn1);
  formats::Thing ball = entity_thing(10, 39, x, static_cast<uint16_t>(y - 10));
  // Raises the slot past every slot in use, so the new thing shares none with the sample's things.
  for (const formats::Thing& t : package.things.things) ball.slot = std::max(ball.slot, t.slot + 1);
  package.things.things.push_back(ball);
  return package;
}

namespace {

constexpr const char* kPlayBundles[] = {"vn1-temperate", "vn1-arctic", "vn2-day"};

// What level 0 of each game gets beyond the sample: nothing, two more things of class 3, or the
// map markers, which also bring the interface sheets into the bundles.
enum class Tree : uint8_t { plain, seated, marked };

// Writes all the world bundles, level 0 of each of the three games, and level 1 of the first game,
// which is the castle rival's in every variant.
void write_tree(const fs::path& baked, Tree tree) {
  for (const char* bundle : kPlayBundles) write_world_bundle_with_tables(baked / "assets" / bundle, bundle);
  for (sim::GameId game : {sim::GameId::vn1, sim::GameId::vn1uf, sim::GameId::vn2}) {
    import::LevelPackage package = sample_play_package(game);
    // Models 5 and 6 stand side by side, at (65, 90) and (66, 90).
    if (tree == Tree::seated)
      for (uint16_t model : {5, 6}) package.things.things.push_back(entity_thing(3, model, 60 + model, 90));
    if (tree == Tree::marked) add_map_marker_things(package);
    write_package_file(baked / std::string(sim::to_string(game)) / "level-000.obll", package);
  }
  if (tree == Tree::marked) write_play_tree_interface(baked);
  write_package_file(baked / "vn1" / "level-001.obll", castle_rival_play_package());
}

}  // namespace

void write_play_tree(const fs::path& baked) { write_tree(baked, Tree::plain); }

void write_seated_play_tree(const fs::path& baked) { write_tree(baked, Tree::seated); }

void write_marked_play_tree(const fs::path& baked) { write_tree(baked, Tree::marked); }

void write_play_tree_interface(const fs::path& baked) {
  // One set of sheets is made and written to every bundle, so the interface looks the same
  // whichever world a level uses.
  const UiSheets sheets = synthetic_ui_sheets();
  const formats::SpriteAtlas sprites = synthetic_sprite_sheet(500, 256);
  for (const char* bundle : kPlayBundles) {
    write_ui_members(baked / "assets" / bundle, sheets);
    write_sheet(baked / "assets" / bundle, "sprites", sprites);
  }
}

std::pair<uint16_t, uint16_t> map_marker_centre(sim::GameId game) {
  return sim::is_vn2(game) ? std::pair<uint16_t, uint16_t>{128, 128} : std::pair<uint16_t, uint16_t>{100, 101};
}

void add_map_marker_things(import::LevelPackage& package) {
  const sim::GameId game = package.meta.game;
  const std::pair<uint16_t, uint16_t> centre = map_marker_centre(game);
  // Signed copies, so that negative offsets are added as ints before the cast back: 100 - 48 = 52.
  const int cx = centre.first, cy = centre.second;
  std::vector<formats::Thing>& things = package.things.things;
  // New things are numbered from one past the highest slot in use, or from 0 when the level has
  // none.
  uint32_t slot = 0;
  for (const formats::Thing& t : things) slot = std::max(slot, t.slot + 1);
  const auto add = [&](uint16_t class_, uint16_t model, int dx, int dy) {
    formats::Thing t = entity_thing(class_, model, static_cast<uint16_t>(cx + dx), static_cast<uint16_t>(cy + dy));
    t.slot = slot++;
    things.push_back(t);
  };
  // Wizard 1 starts with the castle spell (allowed, not blocked) and a castle: of level 2 in the
  // first game (its wizard record's castle level); of level 5 in the second (its entry of the level
  // header's `players`), whose castle of that level keeps two balloons.
  if (!package.wizards || package.wizards->wizards.size() < 2) fail("the level has no wizard 1");
  formats::WizardConfig& rival = package.wizards->wizards[1];
  // The two games number the castle spell differently, and the lists below are indexed by that
  // number.
  const size_t castle_spell = sim::is_vn2(game) ? 2 : 16;
  // Grows a short list just far enough and never cuts a long one: for spell 16, a list of 10
  // becomes 17 and a list of 26 stays as it is.
  rival.starting_spells.resize(std::max(rival.starting_spells.size(), castle_spell + 1));
  rival.starting_spells[castle_spell] = 1;
  // A level without an allowed list is left without one; creating it here would add a list that
  // names the castle spell alone.
  if (rival.allowed_spells) {
    rival.allowed_spells->resize(std::max(rival.allowed_spells->size(), castle_spell + 1));
    (*rival.allowed_spells)[castle_spell] = 1;
  }
  // A list too short to reach the spell holds no block on it, so there is nothing to clear.
  if (rival.blocked_spells.size() > castle_spell) rival.blocked_spells[castle_spell] = 0;
  if (sim::is_vn2(game)) {
    if (!package.header) fail("the level has no header");
    package.header->players[1] = 5;
  } else {
    rival.castle_level = 2;
  }
  add(3, 5, 32, 32);  // wizard 1's start
  if (sim::is_vn2(game)) {
    add(3, 4, 0, 0);  // the local seat's start
    add(11, 12, -16, -48);
    add(11, 31, 16, -48);
    add(2, 1, -48, 16);  // two trees, which a level without a World draws as well
    add(2, 2, 48, -16);
    return;
  }
  add(3, 2, -32, -32);
  add(3, 2, 32, -32);
  add(3, 3, -32, 0);
  add(3, 3, -32, 32);
  add(11, 9, -16, -48);  // a switch pressed by going in; model 10, pressed by staying out, fires at once
  add(11, 11, 16, -48);
  add(11, 12, -16, 48);
  add(11, 31, 16, 48);
}

// The tree is written once, at the first call, and every later caller gets the same folder. A test
// that wants to change files should write a tree of its own.
const fs::path& play_tree_root() {
  // Never destroyed: the exit handler that removes the tree runs after the static destructors.
  static const fs::path* const root = [] {
    auto* dir = new fs::path(temp_path("play-tree"));
    write_play_tree(*dir / "baked");
    // An exit handler can capture nothing, so it asks for the root again; by then the static is
    // set and the call just returns it. The error code keeps a failed removal from throwing during
    // exit.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(play_tree_root(), ignored);
    });
    return dir;
  }();
  return *root;
}

app::LoadedLevel load_play_level(const fs::path& baked, sim::GameId game, uint64_t pool, uint32_t number) {
  app::LoadRequest request;
  // Only the file name of the baked path is used, placed under the game's folder in the given
  // tree.
  request.package_path = baked / std::string(sim::to_string(game)) / app::baked_level_path(game, number).filename();
  request.pool_slots = pool;
  request.seats = {0};
  Result<app::LoadedLevel> level = app::load_level(request);
  if (!level) fail(level.error().message);
  return std::move(*level);
}

app::AppServices scripted_services(const ScriptedClock& clock) {
  app::AppServices services;
  // Copies the clock's ns handle and reads through it at each call, so the App sees every later
  // advance.
  services.now = [ns = clock.ns] { return std::chrono::nanoseconds(*ns); };
  // A constant 1,700,000,000 s, so whatever is derived from the wall clock is the same in every
  // run.
  services.wall_clock = [] { return std::optional<std::chrono::nanoseconds>(1'700'000'000'000'000'000); };
  return services;
}

app::App play_app(app::LoadedLevel level, const app::Config& config, const ScriptedClock& clock) {
  app::AppStart start;
  start.level = std::move(level);
  start.config = config;
  start.config_path = "vivivide.json";
  return app::app_new(std::move(start), scripted_services(clock));
}

bool run_frame(app::App& app, const ScriptedClock& clock, std::chrono::nanoseconds step) {
  // The clock moves first, so the update below sees `step` as time already passed.
  clock.advance(step);
  // A fresh loop for each frame, so the result tells whether this very frame asked to exit.
  app::EventLoop loop;
  app::frame_update(app, loop);
  return loop.exit_requested;
}

std::chrono::nanoseconds random_frame_time(uint64_t& state) {
  // A linear congruential step modulo 2^64: the same starting state gives the same frame times.
  // The shift below drops the low bits, which repeat soonest in such a generator.
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  const uint64_t r = state >> 33;
  // About one frame in 16 is drawn from the whole range below 1 s, zero included; the others take
  // from 1 ms to just under 120 ms. The four bits that make the choice are shifted out before the
  // length is taken: r = 32 gives 2 ns, r = 33 gives 1,000,002 ns.
  if (r % 16 == 0) return std::chrono::nanoseconds(int64_t((r >> 4) % 1'000'000'000));
  return std::chrono::nanoseconds(1'000'000 + int64_t((r >> 4) % 119'000'000));
}

present::UiAtlas synthetic_hud_atlas(sim::GameId game) {
  UiSheets sheets = synthetic_ui_sheets();
  Result<formats::SpriteAtlas> font = dejavu_font_sheet(14, 256);
  if (!font) fail(font.error().message);
  // Replaces the synthetic font before the atlas is built, so the atlas holds the glyphs of the
  // sheet loaded above.
  sheets.font = std::move(*font);
  return present::build_ui_atlas(sheets.ui, sheets.palette, std::span<const uint8_t>(*sheets.blend_lut),
                                 !sim::is_vn2(game), &*sheets.font, &*sheets.web);
}

void give_hud_atlas(app::LoadedLevel& level) { level.ui_atlas = synthetic_hud_atlas(level.game); }

import::LevelPackage night_checkpoint_play_package() {
  import::LevelPackage package = sample_play_package(sim::GameId::vn2);
  // Both parts are optional in a package and are written through below, so their absence has to
  // stop here.
  if (!package.header || !package.stages) fail("the level has no header or stages");
  package.header->map_type = formats::MapType::night;
  package.header->gfx_type &= ~2u;  // no fog: "vn2-night", not "vn2-night-fog"
  package.stages->checkpoints = {{4, 5, 10, 20}};
  return package;
}

void write_night_play_tree(const fs::path& baked) {
  // The common tree comes first because it also writes the second game's level 0, which the night
  // package then replaces; in the other order the day level would win.
  write_play_tree(baked);
  write_world_bundle_with_tables(baked / "assets" / "vn2-night", "vn2-night");
  write_package_file(baked / "vn2" / "level-000.obll", night_checkpoint_play_package());
}

const fs::path& night_play_tree_root() {
  // Kept apart from the common tree, since both hold the second game's level 0 under the same
  // relative path.
  static const fs::path* const root = [] {
    auto* dir = new fs::path(temp_path("night-play-tree"));
    write_night_play_tree(*dir / "baked");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(night_play_tree_root(), ignored);
    });
    return dir;
  }();
  return *root;
}

import::LevelPackage sight_areas_play_package() {
  import::LevelPackage package = sample_play_package(sim::GameId::vn1);
  // The seat starts at the map-marker centre, facing the rows above it.
  const std::pair<uint16_t, uint16_t> centre = map_marker_centre(sim::GameId::vn1);
  const int cx = centre.first, cy = centre.second;
  // As with the map markers, numbering starts one past the highest slot in use.
  uint32_t slot = 0;
  for (const formats::Thing& t : package.things.things) slot = std::max(slot, t.slot + 1);
  const auto add = [&](uint16_t class_, uint16_t model, int dx, int dy, uint16_t dis_id, uint16_t key) {
    formats::Thing t = entity_thing(class_, model, static_cast<uint16_t>(cx + dx), static_cast<uint16_t>(cy + dy), dis_id);
    t.swi_id = key;
    // Only the switches have a key and with it a size; the things they release carry the key as
    // dis_id instead.
    t.swi_sz = key != 0 ? 2 : 0;
    t.slot = slot++;
    package.things.things.push_back(t);
  };
  // Each pair is one switch and the thing tied to it by the key. From the centre (100, 101), key 7
  // puts the switch at (100, 96) and its thing at (130, 131); key 8 puts them at (100, 86) and
  // (70, 131).
  for (const auto& [ahead, key] : {std::pair{5, uint16_t{7}}, std::pair{15, uint16_t{8}}}) {
    add(11, 9, 0, -ahead, 0, key);               // pressed by flying into it
    add(5, 3, key == 7 ? 30 : -30, 30, key, 0);  // released by the press
  }
  return package;
}

app::LoadedLevel load_play_level_with_book(const fs::path& baked, std::vector<uint8_t> spells) {
  app::LoadRequest request;
  request.package_path = baked / "vn1" / app::baked_level_path(sim::GameId::vn1, 0).filename();
  request.seats = {0};
  // Set even when `spells` is empty, so the request then names an empty list and not the default
  // choice of book.
  request.spellbook.kind = app::SpellbookChoice::Kind::list;
  for (const uint8_t spell : spells) request.spellbook.list.push_back({spell, 0});
  Result<app::LoadedLevel> level = app::load_level(request);
  if (!level) fail(level.error().message);
  return std::move(*level);
}

}  // namespace ruv::test
