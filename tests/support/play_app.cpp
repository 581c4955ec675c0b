#include "support/play_app.hpp"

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

namespace {

void write_tree(const fs::path& baked, bool seated) {
  for (const char* bundle : {"vn1-temperate", "vn1-arctic", "vn2-day"})
    write_world_bundle_with_tables(baked / "assets" / bundle, bundle);
  for (sim::GameId game : {sim::GameId::vn1, sim::GameId::vn1uf, sim::GameId::vn2}) {
    import::LevelPackage package = sample_play_package(game);
    if (seated)
      for (uint16_t model : {5, 6}) package.things.things.push_back(entity_thing(3, model, 60 + model, 90));
    write_package_file(baked / std::string(sim::to_string(game)) / "level-000.obll", package);
  }
  write_package_file(baked / "vn1" / "level-001.obll", castle_rival_play_package());
}

}  // namespace

void write_play_tree(const fs::path& baked) { write_tree(baked, false); }

void write_seated_play_tree(const fs::path& baked) { write_tree(baked, true); }

const fs::path& play_tree_root() {
  static const fs::path root = [] {
    fs::path dir = temp_path("play-tree");
    write_play_tree(dir / "baked");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(play_tree_root(), ignored);
    });
    return dir;
  }();
  return root;
}

app::LoadedLevel load_play_level(const fs::path& baked, sim::GameId game, uint64_t pool, uint32_t number) {
  app::LoadRequest request;
  request.package_path = baked / std::string(sim::to_string(game)) / app::baked_level_path(game, number).filename();
  request.pool_slots = pool;
  request.seats = {0};
  Result<app::LoadedLevel> level = app::load_level(request);
  if (!level) fail(level.error().message);
  return std::move(*level);
}

app::AppServices scripted_services(const ScriptedClock& clock) {
  app::AppServices services;
  services.now = [ns = clock.ns] { return std::chrono::nanoseconds(*ns); };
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
  clock.advance(step);
  app::EventLoop loop;
  app::frame_update(app, loop);
  return loop.exit_requested;
}

std::chrono::nanoseconds random_frame_time(uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  const uint64_t r = state >> 33;
  if (r % 16 == 0) return std::chrono::nanoseconds(int64_t((r >> 4) % 1'000'000'000));
  return std::chrono::nanoseconds(1'000'000 + int64_t((r >> 4) % 119'000'000));
}

present::UiAtlas synthetic_hud_atlas(sim::GameId game) {
  UiSheets sheets = synthetic_ui_sheets();
  Result<formats::SpriteAtlas> font = dejavu_font_sheet(14, 256);
  if (!font) fail(font.error().message);
  sheets.font = std::move(*font);
  return present::build_ui_atlas(sheets.ui, sheets.palette, std::span<const uint8_t>(*sheets.blend_lut),
                                 !sim::is_vn2(game), &*sheets.font, &*sheets.web);
}

void give_hud_atlas(app::LoadedLevel& level) { level.ui_atlas = synthetic_hud_atlas(level.game); }

}  // namespace ruv::test
