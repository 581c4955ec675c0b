#pragma once
// Level loading: one baked level package and the session's options become a LoadedLevel — the
// level's planes and presentation data, its tileset bundle's data for the renderer, the World
// built from it when the living world is wanted (with the request it was built from), the
// starting spellbooks, the start position and the audio choice. Every way into play goes
// through load_level.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/config/level_paths.hpp"
#include "app/level/level_package.hpp"
#include "app/level/level_setup.hpp"
#include "app/level/level_spellbook.hpp"
#include "formats/bundle.hpp"
#include "platform/result.hpp"
#include "present/map_markers.hpp"
#include "present/ui_atlas.hpp"
#include "render/records.hpp"
#include "sim/engine/queries.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/world.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

// What the caller asks of a load; nothing is read from the configuration inside load_level.
struct LoadRequest {
  std::filesystem::path package_path;
  std::optional<uint8_t> tileset;  // 0 temperate, 1 arctic; first game and expansion only
  bool terrain_features = true;    // build the living world
  SpellbookChoice spellbook;
  std::vector<uint8_t> carried_spells;  // first-game ids carried by a running campaign
  std::optional<uint64_t> pool_slots;
  std::optional<uint32_t> awake_range;  // tiles; 0 = always awake
  bool replay_without_spell_xp = false;
  std::vector<uint8_t> seats;  // wizard numbers 0..7; the first is the local seat
  bool netplay_seating = false;
  uint8_t rival_count = 0;  // with netplay seating
};

// The bytes of the terrain record that the renderer's level upload borrows.
struct LevelTerrainData {
  std::vector<uint8_t> height;
  std::vector<uint8_t> type;
  std::optional<std::vector<uint8_t>> shading;
  std::optional<std::vector<uint8_t>> angle;
  std::optional<std::vector<uint8_t>> ceiling;
  std::vector<uint8_t> shade_lut;  // 16,384 bytes
  std::optional<std::vector<uint8_t>> terrain_atlas;
  std::vector<uint8_t> palette;  // 256 RGB triples
  std::vector<uint8_t> tile_colors;  // 256 bytes
  uint8_t family = 1;  // 1 first game and expansion, 2 second game
};

struct StartPosition {
  bool found = false;
  float x = 0, y = 0, z = 0;
};

// A rectangle of the UI atlas in texels, converted from whole pixels.
struct HudRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const HudRect&) const = default;
};

// The HUD's rectangles of UI sprites 58-65, 66-73, 83 and 84 (the sprites of the map's castle,
// balloon and item stamps, map_markers.hpp); absent where the atlas lacks the sprite or its width
// or height is zero.
struct HudRects {
  std::array<std::optional<HudRect>, 8> sprites_58;
  std::array<std::optional<HudRect>, 8> sprites_66;
  std::optional<HudRect> sprite_83;
  std::optional<HudRect> sprite_84;
  bool operator==(const HudRects&) const = default;
};

// A HUD sprite template: its size in whole pixels, its atlas rectangle and tint.
struct HudTemplate {
  bool present = false;
  uint32_t width = 0, height = 0;
  HudRect atlas;
  std::array<float, 4> tint{1, 1, 1, 1};
  bool operator==(const HudTemplate&) const = default;
};

// One template per UI sprite id 0-255 and one icon per spell 0-25.
struct HudTemplates {
  std::array<HudTemplate, 256> ui_sprites{};
  std::array<HudTemplate, 26> spell_icons{};
};

// A source of the Beyond-Sight mist, fading in while rising and out while falling.
struct SightEffectorState {
  render::SightEffector effector;
  bool rising = false;
};

struct LoadedLevel {
  std::optional<sim::World> world;
  LevelTerrainData terrain;
  std::vector<uint8_t> height;  // working copy, refreshed from the World after a build
  formats::Palette bundle_palette{};
  std::optional<std::vector<uint8_t>> sky;
  std::optional<std::vector<uint8_t>> colour_table;  // clrd.bin, 4,096 bytes
  std::vector<std::string> text_table;
  std::string label;  // "{game} level {n}"
  std::vector<render::Billboard> static_billboards;
  std::vector<render::OverlayDot> map_dots;  // the overhead map's marks
  std::vector<render::OverlayArea> trigger_areas;
  std::vector<render::MapStamp> map_stamps;  // filled by the scene set-up
  present::MapIconSet map_icons;  // spell, castle, balloon and item stamps and glyphs from the UI atlas;
                                  // the scene set-up adds the icon caches
  std::vector<SightEffectorState> sight_effectors;  // kept by the scene set-up
  std::string tileset_bundle;
  std::string entry_sha256;  // the package's source digest; empty without a source record
  std::optional<LevelSetup> setup;
  StartPosition start;
  std::optional<std::filesystem::path> audio_dir;
  std::string music;
  uint32_t sample_bank = 0;
  uint32_t level_number = 0;
  std::vector<SpellbookEntry> vn2_spellbook;
  std::array<bool, 26> vn2_blocked{};
  uint8_t lighting = 0;  // 0 day, 1 night, 2 cave
  sim::GameId game = sim::GameId::vn1;
  std::optional<present::UiAtlas> ui_atlas;  // when the bundle carries UI sprites
  std::optional<formats::SpriteIndex> sprite_set;  // the bundle's world sprites: what a second-game key draws
  std::vector<uint8_t> sprite_sheet;  // the world sprites' sheet, for map icons
  std::vector<sim::ObjectiveMarker> objective_markers;  // kept by the scene set-up
  std::optional<formats::ImpostorPack> impostors;  // the bundle's own pack
  HudRects hud_rects;
  HudTemplates hud_templates;
};

// The renderer's view of the level's terrain (spans into `level`).
render::LevelTerrain level_terrain(const LoadedLevel& level);

// The tileset bundle of a package and the lighting kind: the first game takes "vn1-arctic" only
// for override 1, the expansion "vn1-temperate" only for an override other than 1, the second
// game goes by its level header (day, night, night-fog, cave).
struct TilesetChoice {
  std::string bundle;
  uint8_t lighting = 0;
};
TilesetChoice choose_tileset(sim::GameId game, const std::optional<formats::LevelHeader>& header,
                             std::optional<uint8_t> tileset);

// The music name and sample bank: "vn2-day"/"vn2-night"/"vn2-cave" with the map type as bank for
// the second game; "cgame{level mod 3 + 1}" and bank 0 for the first game and the expansion.
std::pair<std::string, uint32_t> choose_music(sim::GameId game, const std::optional<formats::LevelHeader>& header,
                                              uint32_t level);

// UI sprite `id` of the atlas as a HUD rectangle; none when the id is beyond the atlas's sprites,
// the sprite is not present, or its width or height is zero.
std::optional<HudRect> hud_sprite_rect(const present::UiAtlas& atlas, uint32_t id);
HudRects read_hud_rects(const present::UiAtlas& atlas);
// The HUD templates (every record absent without an atlas). Spell icons are UI sprite 6 + spell
// in the first game (none above spell 23) and 97 + spell in the second, shrunk to fit 12 pixels
// on their longer side (each side at least 1 pixel).
HudTemplates hud_templates(const present::UiAtlas* atlas, bool second_game);

// The overhead map's trigger areas: the World's map markers coloured by kind.
std::vector<render::OverlayArea> colour_map_markers(const std::vector<sim::MapMarker>& markers);

// The seat checks: with one seat requested, the level must seat it; every seat but wizard 0
// needs a start marker. Errors: "--seat {}: this level seats {} wizard(s)", "--seat {}: this
// level authors no start marker for that seat".
Status check_level_seats(const LoadRequest& request, const LevelPackage& package);

// The feature pass over the tileset bundle's engine tables and the world-build request. None,
// with its note printed, when the package or the bundles lack what the living world needs; a
// malformed table is an error carrying the table's own message. `assets`: the folder of the
// bundles (for the second game's stand-in tables and day sprite index). Prints the chassis
// notices.
Result<std::optional<LevelSetup>> assemble_level_setup(const LoadRequest& request, const LevelPackage& package,
                                                       const formats::AssetBundle& bundle,
                                                       const std::filesystem::path& assets,
                                                       const std::vector<uint8_t>& vn1_book);

// Loads the level; prints its notices (standard output; "note: " lines on standard error).
Result<LoadedLevel> load_level(const LoadRequest& request);

// The name of a seat for the victory message: the name the session's list gives that seat (its
// first entry for the seat), else the game's built-in name of that wizard number (a seat above 7
// takes the eighth).
std::string seat_wizard_name(std::span<const std::pair<uint8_t, std::string>> seat_names, uint8_t seat,
                             bool second_game);

}  // namespace ruv::app
