#pragma once
// The configuration record: every user option of the game program, in the sections sim,
// render, controls, audio, gameplay and dev, plus where the original game data lies. Plain
// data: the default record is complete and valid. Its one JSON form is read from and written
// to a JSON value tree (keys sorted), which the configuration file, the session rules and the
// settings table use.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/json_fwd.hpp"
#include "platform/result.hpp"


namespace ruv::app {

// --- Enumerations (codes in the order of their values) ----------------------------------------

enum class GameSpeed : uint8_t { slow, normal, fast, very_fast };
enum class WindowSize : uint8_t { w640x480, w1280x960, w1600x1200, w1920x1440, w1920x1080, w2560x1440, w3840x2160 };
enum class AntiAliasing : uint8_t { off, msaa, ssaa15, ssaa2 };
enum class RivalTags : uint8_t { auto_, on, off };
enum class FireEffects : uint8_t { classic, enhanced };
enum class LightningEffects : uint8_t { classic, enhanced };
enum class HudTransparency : uint8_t { on, off };
enum class Bindings : uint8_t { classic, wasd };
enum class FlyAssistant : uint8_t { on, off };
enum class ThrustModel : uint8_t { classic = 0, enhanced = 1 };
enum class AltitudeModel : uint8_t { classic = 0, enhanced = 1 };
enum class MusicArrangement : uint8_t { auto_, fm, gm };
enum class Subtitles : uint8_t { on, off };
enum class SpellSelector : uint8_t { auto_, vn1, vn2, vn1_vn2 };
enum class PatchArm : uint8_t { retail = 0, patched = 1 };

// Width and height in pixels of a window size.
std::array<uint32_t, 2> window_pixels(WindowSize size);

// --- Section sim and dev ----------------------------------------------------------------------

struct SimParameters {
  std::optional<uint32_t> entity_pool_size = 20000;  // none: the original games' 1000
  std::optional<uint32_t> awake_range;                // tiles; none: 24; 0: everything awake
  friend bool operator==(const SimParameters&, const SimParameters&) = default;
};

struct SimOptions {
  GameSpeed game_speed = GameSpeed::normal;
  friend bool operator==(const SimOptions&, const SimOptions&) = default;
};

struct SimConfig {
  SimParameters parameters;
  SimOptions options;
  friend bool operator==(const SimConfig&, const SimConfig&) = default;
};

struct DevConfig {
  bool plausible_spellbook = false;
  friend bool operator==(const DevConfig&, const DevConfig&) = default;
};

// --- Section render ---------------------------------------------------------------------------

struct RenderPreference {
  bool crosshair = true;
  bool sky = true;
  bool reflections = true;
  bool horizon_cull = true;
  bool light_sources = true;
  uint32_t fog_distance = 90;
  bool vsync = true;
  bool fullscreen = true;
  WindowSize window_size = WindowSize::w1280x960;
  bool movies = true;
  bool stats_screen = true;
  AntiAliasing anti_aliasing = AntiAliasing::off;
  bool movie_subtitles = true;
  RivalTags rival_tags = RivalTags::on;
  friend bool operator==(const RenderPreference&, const RenderPreference&) = default;
};

struct RenderEnhancement {
  bool smooth_shading = true;
  bool smooth_textures = true;
  bool segment_order = true;
  bool smooth_motion = true;
  HudTransparency hud_transparency = HudTransparency::off;
  bool map_owned_buildings = true;
  bool expose_jar_spells = false;
  float map_marker_scale = 1.0f;
  bool map_marker_icons = true;
  bool autocontrasting_markers = true;
  bool map_extent_fog = true;
  bool map_beyond_sight_areas = true;
  FireEffects fire = FireEffects::enhanced;
  LightningEffects lightning = LightningEffects::enhanced;
  bool vn2_fancy_exit = true;
  friend bool operator==(const RenderEnhancement&, const RenderEnhancement&) = default;
};

struct RenderDebug {
  bool health_bars = false;
  bool autoaim_hints = false;
  bool map_trigger_areas = false;
  bool grace_meter = false;
  bool fps = false;
  bool coords = false;
  bool entities = false;
  friend bool operator==(const RenderDebug&, const RenderDebug&) = default;
};

struct RenderConfig {
  RenderPreference preference;
  RenderEnhancement enhancement;
  RenderDebug debug;
  friend bool operator==(const RenderConfig&, const RenderConfig&) = default;
};

// --- Sections controls and audio --------------------------------------------------------------

struct ControlPreferences {
  Bindings bindings = Bindings::wasd;
  float mouse_sensitivity = 1.0f;
  float mouse_sensitivity_x = 1.0f;
  float mouse_sensitivity_y = 1.0f;
  bool invert_y = false;
  FlyAssistant fly_assistant = FlyAssistant::off;
  bool autofire = true;
  bool disable_suicide_key = false;
  bool disable_barrel_roll = false;
  friend bool operator==(const ControlPreferences&, const ControlPreferences&) = default;
};

// A player's flight models; also a JSON value of its own (netplay announces it).
struct ControlModels {
  ThrustModel thrust = ThrustModel::enhanced;
  AltitudeModel altitude = AltitudeModel::enhanced;
  friend bool operator==(const ControlModels&, const ControlModels&) = default;
};

struct ControlsConfig {
  ControlPreferences preferences;
  ControlModels models;
  friend bool operator==(const ControlsConfig&, const ControlsConfig&) = default;
};

struct AudioConfig {
  bool sound = true;
  bool music = true;
  float sfx_volume = 1.0f;
  float music_volume = 1.0f;
  MusicArrangement arrangement = MusicArrangement::auto_;
  bool speech = true;
  Subtitles subtitles = Subtitles::on;
  friend bool operator==(const AudioConfig&, const AudioConfig&) = default;
};

// --- Section gameplay -------------------------------------------------------------------------

struct GameplayEnhancement {
  SpellSelector spell_selector = SpellSelector::auto_;
  bool wheel_spells = true;
  friend bool operator==(const GameplayEnhancement&, const GameplayEnhancement&) = default;
};

inline constexpr int kPatchCount = 29;

// The twenty-nine retail-bug switches, in key order, and the simulation pin of
// ball_owner_recolor (never read or written in the JSON form; only the application sets it).
struct GameplayPatches {
  PatchArm jar_ground_snap = PatchArm::patched;
  PatchArm ball_ground_track = PatchArm::patched;
  PatchArm map_wide_ball_rolling = PatchArm::patched;
  PatchArm ball_owner_recolor = PatchArm::patched;
  PatchArm possessed_footprint = PatchArm::patched;
  PatchArm vn2_downgrade_overflow = PatchArm::patched;
  PatchArm vn2_dweller_invisibility = PatchArm::patched;
  PatchArm win2_movie_score = PatchArm::patched;
  PatchArm castle_latch_bug = PatchArm::patched;
  PatchArm no_spell_loss = PatchArm::patched;
  PatchArm vn1_fix_dragon_tail = PatchArm::patched;
  PatchArm vn1_pack_speed_restore = PatchArm::patched;
  PatchArm vn2_phantom_castle = PatchArm::patched;
  PatchArm dual_wield_muzzle = PatchArm::patched;
  PatchArm one_castle_per_wizard = PatchArm::patched;
  PatchArm vn2_wyvern_alliance_brain = PatchArm::patched;
  PatchArm vn2_orphan_balloon_reap = PatchArm::patched;
  PatchArm vn2_house_flag_color = PatchArm::patched;
  PatchArm vn2_immediate_reap = PatchArm::patched;
  PatchArm vn1_recycle_victim_revalidate = PatchArm::patched;
  PatchArm vn1_castle_transform_watchdog = PatchArm::patched;
  PatchArm vn1_crushed_site_collapse = PatchArm::patched;
  PatchArm vn2_building_pad_saturate = PatchArm::patched;
  PatchArm vn1_building_pad_saturate = PatchArm::patched;
  PatchArm vn1_segment_chain_revalidate = PatchArm::patched;
  PatchArm volcano_register_revalidate = PatchArm::patched;
  PatchArm vn2_leviathan_high_lunge = PatchArm::patched;
  PatchArm vn2_flyers_clear_terrain = PatchArm::patched;
  PatchArm skeletons_convert_traders = PatchArm::patched;
  std::optional<PatchArm> ball_owner_recolor_pin;
  friend bool operator==(const GameplayPatches&, const GameplayPatches&) = default;
};

// The patch keys in order, and access to a key by its number (0..28).
extern const std::array<const char*, kPatchCount> kPatchKeys;
PatchArm& patch_arm(GameplayPatches& patches, int index);
PatchArm patch_arm(const GameplayPatches& patches, int index);

struct GameplayCheat {
  bool dev_spells = false;
  bool invincible = false;
  bool ghost = false;
  bool inert = false;
  bool weightless = false;
  friend bool operator==(const GameplayCheat&, const GameplayCheat&) = default;
};

struct GameplayConfig {
  GameplayEnhancement enhancement;
  GameplayPatches patches;
  GameplayCheat cheat;
  friend bool operator==(const GameplayConfig&, const GameplayConfig&) = default;
};

// The world's patch record: one arm code (0 retail, 1 patched) per byte.
struct WorldPatches {
  std::array<uint8_t, 28> bytes{};
  friend bool operator==(const WorldPatches&, const WorldPatches&) = default;
};

// Derives the world's record. `any_human_enhanced_altitude`: whether at least one human seat
// flies the enhanced altitude model (callers without the per-seat list pass the local
// controls.models.altitude).
WorldPatches world_patch_record(const GameplayPatches& patches, bool any_human_enhanced_altitude);

// --- Root ---------------------------------------------------------------------------------------

struct Config {
  SimConfig sim;
  RenderConfig render;
  ControlsConfig controls;
  AudioConfig audio;
  GameplayConfig gameplay;
  DevConfig dev;
  std::optional<std::string> gamedata;  // a path, as UTF-8 text
  friend bool operator==(const Config&, const Config&) = default;
};

// The default record.
inline Config default_config() { return Config{}; }

// Reads the record from a value tree; the refusal text names the dotted key where reading
// stopped ("render.preference.fog_distance: invalid type: ...").
Result<Config> config_from_json(const formats::JsonValue& tree);
// Writes the record to a value tree (keys sorted). Fails for a gamedata path that is not valid
// UTF-8 and for a float that is not finite ("{key}: not a finite number", which the reader would
// refuse at the next start).
Result<formats::JsonValue> config_to_json(const Config& config);

// The record's value tree, for callers that hold a valid record: writing fails only for what the
// reader refuses, which no loaded record carries, so a failure stops the program ("config
// serializes").
formats::JsonValue config_tree(const Config& config);

// The value at a dotted key path of a configuration value tree ("render.preference.sky"): each
// segment names a member of an object. None when a member is missing or a step meets something
// that is not an object.
const formats::JsonValue* config_tree_find(const formats::JsonValue& tree, std::string_view key);
formats::JsonValue* config_tree_find(formats::JsonValue& tree, std::string_view key);

// The entity pool size must fit 16-bit entity indices: 2..=60000 when set. Checked wherever
// the value enters (configuration file, command line, a host's rules, a recording's header).
Status check_entity_pool_size(std::optional<uint64_t> size);

// The flight models alone, in the same JSON form: an object naming both (other keys skipped) or a
// two-element array; anything else is an error.
Result<ControlModels> control_models_from_json(const formats::JsonValue& tree);
formats::JsonValue control_models_to_json(const ControlModels& models);

// The primary name of an enumeration value as written ("very-fast", "1280x960", "vn1+vn2").
const char* enum_name(GameSpeed v);
const char* enum_name(WindowSize v);
const char* enum_name(AntiAliasing v);
const char* enum_name(RivalTags v);
const char* enum_name(FireEffects v);
const char* enum_name(LightningEffects v);
const char* enum_name(HudTransparency v);
const char* enum_name(Bindings v);
const char* enum_name(FlyAssistant v);
const char* enum_name(ThrustModel v);
const char* enum_name(AltitudeModel v);
const char* enum_name(MusicArrangement v);
const char* enum_name(Subtitles v);
const char* enum_name(SpellSelector v);
const char* enum_name(PatchArm v);

}  // namespace ruv::app
