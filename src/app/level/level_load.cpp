/*
 * Turns one baked level package and the caller's options into a LoadedLevel. load_level drives the
 * work: it reads the package, picks and loads a tileset bundle, checks the spellbook choice and
 * seats, then has assemble_level_setup join package planes with bundle tables. When that yields a
 * setup, a World is built and its planes replace the package's; otherwise billboards and map dots
 * come from the package's things. The bundle is shared by these steps and parts of it are moved
 * into the result near the end, so a step that reads bundle data has to run before the move of
 * that data.
 */
#include "app/level/level_load.hpp"

#include <algorithm>
#include <span>
#include <tuple>

#include "app/level/model_table.hpp"
#include "platform/diag.hpp"
#include "platform/files.hpp"
#include "present/hud_frame.hpp"
#include "present/level_things.hpp"
#include "present/map_markers.hpp"
#include "present/thing_views.hpp"
#include "sim/engine/model_tables.hpp"
#include "sim/engine/render_view.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/tables.hpp"
#include "sim/engine/wizard_names.hpp"

namespace ruv::app {

namespace fs = std::filesystem;

namespace {

// With 32-texel cells, a 256-texel width gives 8 cells to a row.
constexpr uint32_t kAtlasWidth = 256;
constexpr uint32_t kAtlasCell = 32;

void print(const std::string& text) { platform::write_stdout(text); }

// The span borrows the vector's storage, so the vector must stay alive and unresized while the
// span is in use.
std::span<const uint8_t> bytes_of(const std::vector<uint8_t>& v) { return {v.data(), v.size()}; }

// The tileset bundle, checked for what the renderer takes as given.
Result<formats::AssetBundle> load_tileset_bundle(const fs::path& assets, const std::string& name) {
  formats::BundleResult<formats::AssetBundle> bundle = formats::load_bundle(assets / name);
  if (!bundle) return make_error("bundle " + name + ": " + formats::to_string(bundle.error()));
  // The atlas is optional: a bundle without one passes, and only an atlas that is there must have
  // the expected layout.
  if (bundle->terrain_atlas) {
    const formats::TerrainAtlasInfo& info = bundle->terrain_atlas->info;
    if (info.width != kAtlasWidth || info.cell != kAtlasCell)
      return make_error("bundle " + name + ": terrain atlas is " + std::to_string(info.width) + " texels wide in " +
                        std::to_string(info.cell) + "-texel cells (256 wide in 32-texel cells expected)");
  }
  return std::move(*bundle);
}

// The model rows of a level shown without a World: the bundle's table when it holds one of the
// level's game; none otherwise (its things then draw nothing).
struct WorldlessRows {
  // At most one of the two lists is filled, by the family of the level's game.
  std::vector<sim::Vn1SpriteRow> vn1;
  std::vector<sim::Vn2SpriteRow> vn2;
  present::ModelRows rows() const { return {vn1, vn2}; }
};

WorldlessRows worldless_model_rows(sim::GameId game, const formats::AssetBundle& bundle) {
  WorldlessRows out;
  if (!bundle.models) return out;
  if (sim::is_vn2(game)) {
    // A table that fails to read is dropped without an error, which leaves both lists empty just
    // as a missing table does.
    if (Result<std::vector<sim::Vn2SpriteRow>> rows = sim::read_vn2_model_table(*bundle.models))
      out.vn2 = std::move(*rows);
  } else if (Result<std::vector<sim::Vn1SpriteRow>> rows = sim::read_vn1_model_table(*bundle.models)) {
    out.vn1 = std::move(*rows);
  }
  return out;
}

// Keeps the order of the sizes, so an index into the input still names the same sprite in the
// result.
std::vector<sim::SpriteSize> sim_sizes(const formats::SpriteSizes& sizes) {
  std::vector<sim::SpriteSize> out;
  out.reserve(sizes.size());
  for (const auto& [w, h] : sizes) out.push_back({w, h});
  return out;
}

}  // namespace

Result<std::optional<LevelSetup>> assemble_level_setup(const LoadRequest& request, const LevelPackage& package,
                                                       const formats::AssetBundle& bundle, const fs::path& assets,
                                                       const std::vector<uint8_t>& vn1_book) {
  // The local seat is taken from the front and the others from the second element on, so an empty
  // list would be read out of bounds. load_level turns that case into an error first.
  RUV_ASSERT(!request.seats.empty());
  const sim::GameId game = package.meta.game;
  const bool vn2 = sim::is_vn2(game);
  // Copies, because the second game may swap them for another bundle's tables while the caller's
  // bundle stays const.
  std::optional<std::vector<uint8_t>> search = bundle.search, build_tab = bundle.build_tab,
                                      build_dat = bundle.build_dat;
  if (vn2 && (!build_tab || !build_dat)) {
    platform::note("vn2 bundle lacks build data — vn1-temperate stand-in (rebake)");
    formats::BundleResult<formats::AssetBundle> stand_in = formats::load_bundle(assets / "vn1-temperate");
    if (stand_in) {
      search = std::move(stand_in->search);
      build_tab = std::move(stand_in->build_tab);
      build_dat = std::move(stand_in->build_dat);
    }
  }
  if (!package.shading || !package.angle) {
    platform::note("package lacks shading/angle planes — terrain features skipped (rebake)");
    // An empty optional inside a successful Result means that the level loads without a World; an
    // error would stop the whole load.
    return std::optional<LevelSetup>{};
  }
  if (!search || !build_tab || !build_dat) {
    platform::note("feature-pass data missing (bundle search/build) — living world skipped (rebake)");
    return std::optional<LevelSetup>{};
  }
  Result<sim::BakedTables> tables = sim::build_search_grid(bytes_of(*search), bytes_of(*build_tab), bytes_of(*build_dat), game);
  if (!tables) return tables.error();
  // Each installer takes the tables by value and hands them back, so the result must be assigned
  // to tables again before the next use. The model rows have to be in place before the sprite
  // extents below, which are worked out from them.
  tables = install_bundle_model_table(std::move(*tables), game, bundle);
  if (!tables) return tables.error();
  if (bundle.bldgprm) *tables = sim::install_bldgprm_table(std::move(*tables), bytes_of(*bundle.bldgprm));
  if (bundle.spells) {
    tables = sim::install_spell_table(std::move(*tables), bytes_of(*bundle.spells));
    if (!tables) return tables.error();
  }
  if (vn2) {
    // Two outcomes are kept apart here: a failed read of the day sprite sizes is an error, while a
    // successful read with no sizes skips the extents.
    formats::BundleResult<std::optional<formats::SpriteSizes>> sizes = formats::load_vn2_day_sprite_sizes(bundle, assets);
    if (!sizes) return make_error("bundle vn2-day: " + formats::to_string(sizes.error()));
    if (*sizes) {
      std::vector<sim::SpriteExtent> extents = sim::vn2_sprite_extents(tables->vn2_model_rows, sim_sizes(**sizes));
      // Empty extents leave the size table as it was built.
      if (!extents.empty()) *tables = sim::install_vn2_sprite_size_table(std::move(*tables), std::move(extents));
    }
  } else if (std::optional<formats::SpriteSizes> sizes = formats::bundle_sprite_sizes(bundle)) {
    std::vector<sim::SpriteExtent> extents = sim::vn1_sprite_sheet_extents(tables->vn1_model_rows, sim_sizes(*sizes));
    *tables = sim::install_sprite_size_table(std::move(*tables), std::move(extents));
  }

  LevelSetup s;
  // Height and type are dereferenced without a test; load_level calls this function only after
  // package.has_terrain() has passed. Shading and angle were tested above, and the ceiling stays
  // optional.
  s.planes.height = *package.height;
  s.planes.type = *package.type;
  s.planes.shading = *package.shading;
  s.planes.angle = *package.angle;
  if (package.ceiling) s.planes.ceiling = *package.ceiling;
  s.things = level_things(package.things);
  // The tables are moved out here, so any step that reads them belongs above this line.
  s.baked = std::move(*tables);
  s.vn1_spellbook = vn1_book;
  // Seats {2, 0, 5} give other_seats {0, 5}, and local_seat becomes 2 further down.
  s.other_seats.assign(request.seats.begin() + 1, request.seats.end());
  if (package.stages) {
    for (const formats::StageCheckpoint& c : package.stages->checkpoints) s.level_items.push_back(level_item_row(c));
    for (const formats::StageVar& v : package.stages->variables) s.stage_vars.push_back(stage_var_row(v));
  }
  ChassisChoice chassis = level_chassis(game, request.pool_slots, request.awake_range);
  for (const std::string& line : chassis.notices) print(line);
  s.chassis = std::move(chassis.chassis);
  // One rival array is filled, by game, but both branches write the same rival_config_count, so
  // the count must be read together with the game.
  if (vn2) {
    RivalRows<RivalConfigVn2> rows = vn2_rival_rows(package.wizards, package.level);
    s.vn2_rivals = rows.configs;
    s.rival_config_count = rows.count;
  } else {
    RivalRows<RivalConfigVn1> rows = vn1_rival_rows(package.wizards);
    s.vn1_rivals = rows.configs;
    s.rival_config_count = rows.count;
  }
  // A package without generation parameters gets seed 0.
  s.seed = package.genparams ? package.genparams->seed : 0;
  s.netplay_seating = request.netplay_seating;
  s.rival_count = request.rival_count;
  // The footer is optional inside the optional parameters; if either is absent the word is 0.
  s.footer_word = package.genparams && package.genparams->footer ? (*package.genparams->footer)[0] : 0;
  if (vn2 && package.level) {
    // Anything but a day map counts as night here, so a cave sets the flag as well.
    s.night = package.level->map_type != formats::MapType::day;
    // gfx_type is read as bits: 2 sets fog and 4 sets graphics_flag_2, so a value of 6 sets both.
    s.fog = (package.level->gfx_type & 2) != 0;
    s.graphics_flag_2 = (package.level->gfx_type & 4) != 0;
  }
  // The request's option is masked by the game, so it has no effect on a first-game or expansion
  // level.
  s.replay_without_spell_xp = vn2 && request.replay_without_spell_xp;
  s.second_game = vn2;
  s.game = game;
  s.local_seat = request.seats.front();
  return std::optional<LevelSetup>{std::move(s)};
}

namespace {

// The lines printed after a World build (verb fallbacks, unported models).
void report_world(const sim::World& world) {
  std::vector<std::string_view> verbs = sim::active_verb_names(world);
  if (!verbs.empty()) {
    std::string text = "verb fallbacks (VN1 arm serving): ";
    // The separator goes before each name except the first, which avoids a trailing comma.
    for (size_t i = 0; i < verbs.size(); ++i) text.append(i ? ", " : "").append(verbs[i]);
    print(text + "\n");
  }
  for (const sim::Misfit& m : world.g.misfits)
    print("misfit: (" + std::to_string(m.class_) + "," + std::to_string(m.model) + ") x" + std::to_string(m.count) +
          " — unported model (placeholder art)\n");
}

}  // namespace

Status check_level_seats(const LoadRequest& request, const LevelPackage& package) {
  const bool vn2 = sim::is_vn2(package.meta.game);
  // The count stays 1 when the package carries no player count.
  uint32_t seats_in_level = 1;
  if (vn2) {
    // Clamped while still signed: a negative count cast straight to unsigned would become huge. A
    // count of 0 or -1 gives 1, and 12 gives 8.
    if (package.level) seats_in_level = static_cast<uint32_t>(std::clamp<int16_t>(package.level->number_of_players, 1, 8));
  } else if (package.wizards && package.wizards->player_count) {
    seats_in_level = std::min<uint32_t>(*package.wizards->player_count, 8);
  }
  for (uint8_t s : request.seats) {
    // Wizard 0 is accepted without a count or marker test.
    if (s == 0) continue;
    // Messages count seats from 1, so wizard number 2 is reported as "--seat 3".
    const std::string seat = std::to_string(unsigned{s} + 1);
    // The level's count is tested for a lone seat only; with several seats requested, the start
    // marker alone decides.
    if (request.seats.size() == 1 && s >= seats_in_level)
      return make_error("--seat " + seat + ": this level seats " + std::to_string(seats_in_level) + " wizard(s)");
    // A start marker is an entity of class 3 whose model is the wizard number plus 4, so seat 2
    // needs model 6.
    const bool marked = std::any_of(package.things.begin(), package.things.end(), [s](const formats::Thing& t) {
      return t.kind == formats::ThingKind::entity && t.class_ == 3 && t.model == uint16_t{s} + 4;
    });
    if (!marked) return make_error("--seat " + seat + ": this level authors no start marker for that seat");
  }
  return {};
}

render::LevelTerrain level_terrain(const LoadedLevel& level) {
  const LevelTerrainData& t = level.terrain;
  render::LevelTerrain view;
  // The view borrows from the level, so the level must outlive it and its terrain vectors must not
  // be reassigned or moved while it is in use.
  view.type = t.type;
  view.height = t.height;
  view.shade_lut = t.shade_lut;
  // A plane the level does not have leaves the view's field at its default.
  if (t.shading) view.shading = std::span<const uint8_t>(*t.shading);
  if (t.terrain_atlas) view.terrain_atlas = std::span<const uint8_t>(*t.terrain_atlas);
  if (t.angle) view.angle = std::span<const uint8_t>(*t.angle);
  if (t.ceiling) view.ceiling = std::span<const uint8_t>(*t.ceiling);
  view.palette = t.palette;
  view.tile_colors = t.tile_colors;
  view.water_waves = t.family;
  return view;
}

TilesetChoice choose_tileset(sim::GameId game, const std::optional<formats::LevelHeader>& header,
                             std::optional<uint8_t> tileset) {
  switch (game) {
    // An empty override compares unequal to 1, so no override gives temperate here.
    case sim::GameId::vn1: return {tileset == uint8_t{1} ? "vn1-arctic" : "vn1-temperate", 0};
    // The test is reversed for the expansion: no override or 1 gives arctic, while 0 gives
    // temperate.
    case sim::GameId::vn1uf: return {tileset && *tileset != 1 ? "vn1-temperate" : "vn1-arctic", 0};
    case sim::GameId::vn2: break;
  }
  // A second-game package without a level header is shown as a day level.
  if (!header || header->map_type == formats::MapType::day) return {"vn2-day", 0};
  // The fog bit changes the bundle but not the lighting, which is 1 for both night bundles.
  if (header->map_type == formats::MapType::night)
    return {(header->gfx_type & 2) != 0 ? "vn2-night-fog" : "vn2-night", 1};
  return {"vn2-cave", 2};
}

std::pair<std::string, uint32_t> choose_music(sim::GameId game, const std::optional<formats::LevelHeader>& header,
                                              uint32_t level) {
  // Three tracks rotate with the level number: level 1 plays "cgame2", level 2 "cgame3" and level
  // 3 "cgame1".
  if (!sim::is_vn2(game)) return {"cgame" + std::to_string(level % 3 + 1), 0};
  if (!header) return {"vn2-day", 0};
  switch (header->map_type) {
    case formats::MapType::day: return {"vn2-day", 0};
    case formats::MapType::night: return {"vn2-night", 1};
    case formats::MapType::cave: return {"vn2-cave", 2};
  }
  // Reached when the header holds a map type outside the three named values.
  return {"vn2-day", 0};
}

std::vector<render::OverlayArea> colour_map_markers(const std::vector<sim::MapMarker>& markers) {
  static constexpr std::array<std::array<uint8_t, 3>, 5> kColours = {
      {{255, 196, 32}, {255, 64, 64}, {64, 208, 255}, {208, 96, 255}, {96, 255, 96}}};
  std::vector<render::OverlayArea> areas;
  areas.reserve(markers.size());
  for (const sim::MapMarker& m : markers) {
    render::OverlayArea a{m.x, m.y, m.radius};
    const uint8_t kind = m.kind % 8;  // a byte of a 64-bit word per kind: 5..7 black, k + 8 as k
    // The bound test keeps the index inside the five colours. Kind 9 folds to 1 and takes (255,
    // 64, 64); kind 14 folds to 6, which has no entry, so the area keeps its initial colour.
    if (kind < kColours.size()) {
      a.red = kColours[kind][0];
      a.green = kColours[kind][1];
      a.blue = kColours[kind][2];
    }
    areas.push_back(a);
  }
  return areas;
}

Result<LoadedLevel> load_level(const LoadRequest& request) {
  // Checked before any file is opened, since the seat list's front element is read several times
  // below.
  if (request.seats.empty()) return make_error("load_level: no human seat");
  const fs::path& path = request.package_path;
  Result<platform::InputFile> file = platform::open_input_file(path);
  if (!file) return file.error_context(path.string());
  PackageResult<LevelPackage> read = read_level_package(std::move(*file));
  if (!read) return make_error(path.string() + ": " + formats::to_string(read.error()));
  // A reference into read, which therefore has to stay alive and unmoved until the function ends.
  const LevelPackage& package = *read;
  const sim::GameId game = package.meta.game;
  const bool vn2 = sim::is_vn2(game);
  if (package.meta.overlay)
    print("level: OVERLAY " + *package.meta.overlay + " — community-modified data, not a faithful run\n");
  if (!package.has_terrain())
    return make_error(path.string() + ": package has no terrain (bake with the vn2-genlevel oracle available)");

  // The bundles are looked up beside the package's folder: "game/levels/a.pkg" leads to
  // "game/assets". With "levels/a.pkg" or a bare file name the grandparent is empty, and
  // "./assets" is used.
  const fs::path grandparent = path.parent_path().parent_path();
  const fs::path assets = (grandparent.empty() ? fs::path(".") : grandparent) / "assets";
  TilesetChoice tileset = choose_tileset(game, package.level, request.tileset);
  if (platform::path_kind(assets / tileset.bundle) != platform::PathKind::directory &&
      tileset.bundle.starts_with("vn2")) {
    platform::note(tileset.bundle + " bundle not baked — using vn1-temperate as a stand-in (rebake)");
    tileset.bundle = "vn1-temperate";
  }
  Result<formats::AssetBundle> bundle = load_tileset_bundle(assets, tileset.bundle);
  if (!bundle) return bundle.error();

  LoadedLevel level;
  level.game = game;
  level.level_number = package.meta.level;
  level.lighting = tileset.lighting;
  level.tileset_bundle = tileset.bundle;
  if (package.meta.source) level.entry_sha256 = package.meta.source->entry_sha256;
  level.bundle_palette = bundle->palette;
  level.terrain.palette.reserve(768);
  // Keeps the first three bytes of each palette entry, so 256 entries make the 768 bytes reserved
  // above.
  for (const auto& entry : bundle->palette) level.terrain.palette.insert(level.terrain.palette.end(), entry.begin(), entry.begin() + 3);
  // These planes are the package's own and serve as the final ones when no World is built.
  level.terrain.height = *package.height;
  level.terrain.type = *package.type;
  level.terrain.shading = package.shading;
  level.terrain.angle = package.angle;
  level.terrain.ceiling = package.ceiling;

  const fs::path package_dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  // A bad spell list is reported before a bad seat, since this check comes first.
  if (request.spellbook.kind == SpellbookChoice::Kind::list)
    if (Status valid = validate_spellbook_list(game, request.spellbook.list); !valid) return valid.error();
  std::optional<PlausibleVn1> plausible;
  if (request.spellbook.kind == SpellbookChoice::Kind::plausible && !vn2) {
    // The result is held back rather than printed, so a load refused for its seats does not show
    // the scan's line.
    plausible = plausible_spellbook_vn1(package_dir, package);
  }
  if (Status seats = check_level_seats(request, package); !seats) return seats.error();
  // The scan's summary comes with the book it feeds, after the seats have passed.
  if (plausible) print(plausible_vn1_line(*plausible, package.meta.level));

  // Stays empty for the second game, whose book is worked out later and kept outside the setup.
  // The first game's book goes into the setup, so it must be ready before the assembly below.
  std::vector<uint8_t> vn1_book;
  if (!vn2) {
    Vn1Book book = vn1_starting_spellbook(package, request.spellbook, request.carried_spells,
                                          plausible ? &*plausible : nullptr, request.seats.front(),
                                          request.netplay_seating);
    if (book.line) print(*book.line);
    vn1_book = std::move(book.spells);
  }

  if (request.terrain_features) {
    Result<std::optional<LevelSetup>> setup = assemble_level_setup(request, package, *bundle, assets, vn1_book);
    if (!setup) return setup.error();
    // Three layers are opened here: the Result was tested above, this tests the optional, and the
    // double dereference below reaches the LevelSetup.
    if (*setup) {
      sim::World world = build_world_from_setup(**setup);
      report_world(world);
      // The World's versions of these four planes replace the package's. They are copied before
      // the World is moved into the level; the ceiling is not refreshed and stays the package's.
      level.terrain.height = world.g.t.height;
      level.terrain.type = world.g.t.type;
      level.terrain.shading = world.g.t.shading;
      level.terrain.angle = world.g.t.angle;
      level.world = std::move(world);
      // Moved only after the World has been built from it, so that the level keeps the request its
      // World came from.
      level.setup = std::move(**setup);
    }
  }
  // Taken after the World step, so it matches whichever height plane won. The worldless billboards
  // and the start height read this copy.
  level.height = level.terrain.height;

  // Points into the level's own optional, so it is taken once the World is in its final place and
  // must not be used after level.world is reassigned.
  const sim::World* world = level.world ? &*level.world : nullptr;
  if (bundle->sprites) {
    level.sprite_set = bundle->sprites->index;
    level.sprite_sheet = std::move(bundle->sprites->pixels);
  }
  level.impostors = std::move(bundle->impostors);
  const formats::SpriteIndex* sprite_set = level.sprite_set ? &*level.sprite_set : nullptr;
  // Stays 0 without a World, and is then printed as 0 in the second game's boot line.
  size_t live_poses = 0;
  if (world) {
    // The request's local seat: on the netplay server's thread the process-wide one is not the
    // player's.
    const std::vector<sim::RenderThing> views = sim::extract_render_view(*world, level.setup->local_seat);
    live_poses = views.size();
    level.static_billboards =
        present::build_billboards(game, views, present::model_rows_of(world->g.assets), sprite_set, {});
    std::optional<std::span<const uint8_t>> cube;
    // Borrows the bundle's colour data, which is moved into level.colour_table further down, so
    // the map dots must be built before that move.
    if (vn2 && bundle->clrd) cube = std::span<const uint8_t>(*bundle->clrd);
    const present::MapDotOptions options{false, tileset.lighting, 0};  // no tick has run yet
    level.map_dots = present::build_map_dots(game, views, {level.terrain.palette, cube}, options, {});
  } else {
    const WorldlessRows rows = worldless_model_rows(game, *bundle);
    level.static_billboards =
        present::level_thing_billboards(game, package.things, level.height, rows.rows(), sprite_set);
    level.map_dots = present::level_thing_map_dots(package.things, level.terrain.palette);
  }
  if (vn2)
    print("vn2 boot: " + std::to_string(level.static_billboards.size()) + " billboards / " + std::to_string(live_poses) +
          " live poses\n");

  // Without a marker for the local seat, level.start keeps found = false and zero coordinates.
  if (std::optional<std::pair<float, float>> marker =
          present::find_seat_start_marker(package.things, request.seats.front())) {
    // The start lies 1 above the interpolated terrain height: ground at 3.5 gives z = 4.5.
    level.start = {true, marker->first, marker->second,
                   present::sample_plane_bilinear(level.height, marker->first, marker->second) + 1.0f};
  }

  if (bundle->ui_sprites) {
    std::optional<std::span<const uint8_t>> lut;
    if (bundle->blend_lut) lut = std::span<const uint8_t>(*bundle->blend_lut);
    level.ui_atlas = present::build_ui_atlas(*bundle->ui_sprites, bundle->palette, lut, !vn2,
                                             bundle->font ? &*bundle->font : nullptr,
                                             bundle->web_sprites ? &*bundle->web_sprites : nullptr);
    // Runs only when an atlas was built; otherwise every rectangle stays absent.
    level.hud_rects = read_hud_rects(*level.ui_atlas);
  }

  const fs::path audio = assets / (vn2 ? "vn2-audio" : "vn1-audio");
  // A missing audio folder is not an error; audio_dir just stays empty.
  if (platform::path_kind(audio) == platform::PathKind::directory) level.audio_dir = audio;
  std::tie(level.music, level.sample_bank) = choose_music(game, package.level, package.meta.level);

  if (vn2) {
    level.vn2_blocked = vn2_blocked_flags(package);
    // Can run this late because nothing in the World's setup takes the second game's book.
    Vn2Book book = vn2_starting_spellbook(package_dir, package, request.spellbook);
    if (book.line) print(*book.line);
    level.vn2_spellbook = std::move(book.entries);
  }

  // From here on the bundle is taken apart by moves, so code that needs these tables from the
  // bundle must go above.
  level.terrain.shade_lut = std::move(bundle->shade_lut);
  if (bundle->terrain_atlas) level.terrain.terrain_atlas = std::move(bundle->terrain_atlas->pixels);
  level.terrain.tile_colors = std::move(bundle->tile_colors);
  level.terrain.family = vn2 ? 2 : 1;
  level.sky = std::move(bundle->sky);
  level.colour_table = std::move(bundle->clrd);
  if (bundle->etext) level.text_table = std::move(*bundle->etext);
  level.label = std::string(sim::to_string(game)) + " level " + std::to_string(package.meta.level);
  // Trigger areas come from the World's markers, so a level without a World has none.
  if (world) level.trigger_areas = colour_map_markers(sim::collect_map_markers(*world));
  // This and the icon calls below pass null when the bundle had no UI sprites.
  level.hud_templates = hud_templates(level.ui_atlas ? &*level.ui_atlas : nullptr, vn2);
  level.map_icons.spells = present::spell_icon_templates(game, 0, 27, level.ui_atlas ? &level.ui_atlas->sprites : nullptr);
  level.map_icons.glyphs = present::glyph_templates(level.ui_atlas ? &level.ui_atlas->glyphs : nullptr);
  present::fill_seat_and_item_templates(level.map_icons, level.ui_atlas ? &level.ui_atlas->sprites : nullptr);
  return level;
}

std::optional<HudRect> hud_sprite_rect(const present::UiAtlas& atlas, uint32_t id) {
  // The usability test has to come before the indexing, since an id may lie beyond the atlas's
  // sprites.
  if (!present::ui_sprite_usable(atlas, id)) return std::nullopt;
  const present::SheetRect& r = atlas.sprites[id];
  return HudRect{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                 static_cast<float>(r.height)};
}

HudRects read_hud_rects(const present::UiAtlas& atlas) {
  HudRects rects;
  // Slot i of each array holds the sprite at its base id plus i, so slot 3 is three past the base.
  for (uint32_t i = 0; i < 8; ++i) {
    rects.sprites_58[i] = hud_sprite_rect(atlas, present::kCastleIconSprite + i);
    rects.sprites_66[i] = hud_sprite_rect(atlas, present::kSeatMarkerIconSprite + i);
  }
  rects.sprite_83 = hud_sprite_rect(atlas, present::kItemOrbIconSprite);
  rects.sprite_84 = hud_sprite_rect(atlas, present::kItem31IconSprite);
  return rects;
}

HudTemplates hud_templates(const present::UiAtlas* atlas, bool second_game) {
  HudTemplates t;
  if (!atlas) return t;
  // Captures the pointer by value and dereferences it freely, which relies on the null return
  // above.
  const auto sprite_template = [atlas](uint32_t id) {
    HudTemplate out;
    if (std::optional<HudRect> rect = hud_sprite_rect(*atlas, id)) {
      out.present = true;
      // Whole-pixel sizes are read from the atlas record, because the HudRect holds them as
      // floats. The tint keeps its default of four ones.
      out.width = atlas->sprites[id].width;
      out.height = atlas->sprites[id].height;
      out.atlas = *rect;
    }
    return out;
  };
  // Runs through all 256 ids whatever the atlas holds; an id it lacks gives a record with present
  // = false.
  for (uint32_t id = 0; id < t.ui_sprites.size(); ++id) t.ui_sprites[id] = sprite_template(id);
  const std::vector<std::optional<render::MapStamp>> icons = present::spell_icon_templates(
      second_game ? sim::GameId::vn2 : sim::GameId::vn1, 0, static_cast<uint32_t>(t.spell_icons.size()),
      &atlas->sprites);
  for (size_t spell = 0; spell < t.spell_icons.size(); ++spell) {
    // A spell without an icon leaves its slot absent, so slot numbers stay equal to spell numbers.
    if (!icons[spell]) continue;
    const render::MapStamp& icon = *icons[spell];
    // Unlike the plain sprites above, size and tint are taken from the map stamp, so the drawn
    // size can differ from the atlas rectangle.
    t.spell_icons[spell] = {true, icon.size[0], icon.size[1],
                            HudRect{icon.uv_pos[0], icon.uv_pos[1], icon.uv_size[0], icon.uv_size[1]}, icon.tint};
  }
  return t;
}

std::string seat_wizard_name(std::span<const std::pair<uint8_t, std::string>> seat_names, uint8_t seat,
                             bool second_game) {
  // A match is returned as it stands, so an empty name in the list also wins over the built-in
  // one.
  for (const auto& [named_seat, name] : seat_names)
    if (named_seat == seat) return name;
  // The seat is capped before indexing: seat 9 reads entry 7.
  return std::string(sim::wizard_name_table(second_game ? sim::GameId::vn2 : sim::GameId::vn1)[std::min<uint8_t>(seat, 7)]);
}

}  // namespace ruv::app
