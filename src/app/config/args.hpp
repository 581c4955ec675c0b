#pragma once
// The game program's command line: the Args record with its defaults, the parser that fills
// it, and the usage text.
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/config/config.hpp"
#include "app/config/level_paths.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::app {

enum class NetMode : uint8_t { none, host, join, serve };

// The parsed command line. Every optional override is none unless its option was given.
struct Args {
  // Level and campaign.
  std::filesystem::path level_path = std::filesystem::path("baked") / "vn1/level-000.obll";
  bool level_given = false;
  std::optional<uint8_t> tileset;  // 0 temperate, 1 arctic
  bool terrain_features = true;
  std::optional<sim::GameId> campaign;
  std::optional<uint64_t> slot;  // --slot N stored as N - 1; none for --slot 0
  bool new_game = false;
  uint8_t seat = 0;  // --seat N stored as N - 1
  std::optional<std::vector<SpellbookEntry>> set_spellbook;

  // Netplay.
  NetMode net_mode = NetMode::none;
  std::string net_address;  // "host:port"
  std::optional<std::string> passphrase;
  std::optional<sim::GameId> game;  // game of a dedicated server

  // Configuration.
  std::optional<std::filesystem::path> config_path;
  std::optional<uint64_t> pool_slots;     // checked here: 2..=60000
  std::optional<uint32_t> awake_range;    // tiles; 0 keeps every creature awake
  std::optional<uint32_t> fog_distance;   // tiles, 0..=255
  bool dev_mode = false;

  // On/off overrides, one configuration key each.
  std::optional<bool> smooth_shading;       // render.enhancement.smooth_shading
  std::optional<bool> smooth_textures;      // render.enhancement.smooth_textures
  std::optional<bool> segment_order;        // render.enhancement.segment_order
  std::optional<bool> expose_jar_spells;    // render.enhancement.expose_jar_spells
  std::optional<bool> map_trigger_areas;    // render.debug.map_trigger_areas
  std::optional<bool> health_bars;          // render.debug.health_bars
  std::optional<bool> grace_meter;          // render.debug.grace_meter
  std::optional<bool> coords;               // render.debug.coords
  std::optional<bool> fps;                  // render.debug.fps
  std::optional<bool> crosshair;            // render.preference.crosshair
  std::optional<bool> sky;                  // render.preference.sky
  std::optional<bool> reflections;          // render.preference.reflections
  std::optional<bool> horizon_cull;         // render.preference.horizon_cull
  std::optional<bool> light_sources;        // render.preference.light_sources
  std::optional<bool> vsync;                // render.preference.vsync
  std::optional<bool> fullscreen;           // render.preference.fullscreen
  std::optional<bool> movies;               // render.preference.movies
  std::optional<bool> stats_screen;         // render.preference.stats_screen
  std::optional<bool> movie_subtitles;      // render.preference.movie_subtitles
  std::optional<ThrustModel> thrust;        // controls.models.thrust
  std::optional<AltitudeModel> altitude;    // controls.models.altitude
  std::optional<Bindings> bindings;         // controls.preferences.bindings
  std::optional<Subtitles> subtitles;       // audio.subtitles
  std::optional<bool> wheel_spells;         // gameplay.enhancement.wheel_spells
  std::optional<bool> dev_spells;           // gameplay.cheat.dev_spells
  std::optional<bool> invincible;           // gameplay.cheat.invincible
  std::optional<bool> ghost;                // gameplay.cheat.ghost
  std::optional<bool> inert;                // gameplay.cheat.inert
  std::optional<bool> weightless;           // gameplay.cheat.weightless
  std::optional<bool> plausible_spellbook;  // dev.plausible_spellbook

  std::optional<RivalTags> rival_tags;
  std::optional<SpellSelector> spell_selector;
  std::optional<AntiAliasing> anti_aliasing;

  // Recording, replay and film.
  std::optional<std::filesystem::path> replay;
  std::optional<std::filesystem::path> replay_check;
  std::optional<std::filesystem::path> record;
  bool third_person = false;
  std::optional<std::filesystem::path> film;
  uint64_t film_from = 0;
  uint64_t film_to = std::numeric_limits<uint64_t>::max();
  uint32_t film_rate = 1;

  // Headless tools.
  std::optional<std::filesystem::path> screenshot;
  std::optional<std::array<float, 5>> camera;  // x, y, z, yaw, pitch
  bool map_view = false;
  float anim_turn = 0.0f;
  std::optional<std::filesystem::path> map;
  uint32_t map_scale = 4;  // 1..=16
  uint32_t map_settle = 0;
  std::optional<std::filesystem::path> flock_probe;
  uint32_t probe_ticks = 8000;
  uint32_t probe_every = 1;  // at least 1
  std::string probe_pose = "start";
  std::pair<uint8_t, uint8_t> probe_species{5, 1};  // class, model
  bool probe_strip = false;
  std::vector<uint16_t> probe_dis;

  friend bool operator==(const Args&, const Args&) = default;
};

// An on/off pair of options: the first form sets the field on, the second off.
struct OnOffOption {
  std::string_view on;
  std::string_view off;
  std::optional<bool> Args::*field;
};
// Every on/off pair the parser knows.
std::span<const OnOffOption> on_off_options();

// The usage text of -h and --help (two lines, no final line break).
std::string usage_text();

// Parses the process's arguments; the first is the program's own name and is skipped. The
// error is the text to show (the usage text for -h and --help); the caller writes it on
// standard error and exits with code 2.
Result<Args> parse_args(std::span<const std::string> argv);

// Lays the overrides that were given over the configuration, each replacing its key (a fog
// distance is capped at 90 tiles).
void apply_arg_overrides(const Args& a, Config& c);

}  // namespace ruv::app
