#pragma once
// The JSON records of a level package: "meta.json" (Meta), "things.json" (Things),
// "genparams.json" (GenParams), "level.json" (LevelHeader), "wizards.json" (Wizards) and
// "stages.json" (Stages), with their readers and writers, and the error of a package read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bundle.hpp"
#include "formats/json.hpp"
#include "sim/game_id.hpp"

namespace ruv::formats {

// The package format version this build reads and writes.
inline constexpr uint32_t kLevelPackageFormatVersion = 2;

enum class ThingKind : uint8_t { entity = 0, marker = 1 };
enum class MapType : uint8_t { day = 0, night = 1, cave = 2 };

std::string_view to_string(ThingKind kind);
std::string_view to_string(MapType type);

// Where the importer took a level from.
struct Source {
  std::string archive;
  uint32_t entry = 0;
  std::string entry_sha256;

  friend bool operator==(const Source&, const Source&) = default;
};

// "meta.json".
struct Meta {
  uint32_t format_version = 0;
  uint32_t bake_epoch = 0;
  sim::GameId game = sim::GameId::vn1;
  uint32_t level = 0;
  std::optional<Source> source;
  std::optional<std::string> overlay;
  Importer importer;

  friend bool operator==(const Meta&, const Meta&) = default;
};

// One entry of the original level's thing table.
struct Thing {
  uint32_t slot = 0;
  ThingKind kind = ThingKind::entity;
  uint16_t class_ = 0;  // JSON key "class"
  uint16_t model = 0;
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t dis_id = 0;
  uint16_t swi_sz = 0;
  uint16_t swi_id = 0;
  uint16_t parent = 0;
  uint16_t child = 0;
  std::optional<uint16_t> par3;

  friend bool operator==(const Thing&, const Thing&) = default;
};

// "things.json".
struct Things {
  std::vector<Thing> things;

  friend bool operator==(const Things&, const Things&) = default;
};

// "genparams.json": the terrain-generation parameters of a first-game level.
struct GenParams {
  std::optional<uint32_t> pre_header;
  uint32_t seed = 0;
  uint32_t off = 0;
  int32_t raise = 0;
  uint32_t gnarl = 0;
  uint32_t river = 0;
  std::optional<uint32_t> lriver;
  uint32_t sourc = 0;
  uint32_t snlin = 0;
  uint32_t snflt = 0;
  uint32_t bhlin = 0;
  uint32_t bhflt = 0;
  uint32_t rkste = 0;
  std::optional<std::array<uint16_t, 6>> footer;

  friend bool operator==(const GenParams&, const GenParams&) = default;
};

// "level.json". Older keys "unk05" and "unk09" fill basic_height and number_of_players.
struct LevelHeader {
  uint16_t level_id = 0;
  uint8_t gfx_type = 0;
  MapType map_type = MapType::day;
  std::array<int8_t, 8> players{};
  uint8_t basic_height = 0;
  int16_t unk07 = 0;
  int16_t number_of_players = 0;

  friend bool operator==(const LevelHeader&, const LevelHeader&) = default;
};

// The settings of one rival wizard. The older key "unknown_spells" fills starting_spell_levels.
struct WizardConfig {
  int16_t aggression = 0;
  std::optional<int16_t> reflexes;
  std::optional<int16_t> perception;
  std::optional<int16_t> life;
  std::vector<uint8_t> starting_spells;
  std::vector<uint8_t> starting_spell_levels;
  std::vector<uint8_t> blocked_spells;
  std::optional<int16_t> accuracy;
  std::optional<int16_t> tempo;
  std::optional<uint8_t> castle_level;
  std::optional<std::vector<uint8_t>> allowed_spells;

  friend bool operator==(const WizardConfig&, const WizardConfig&) = default;
};

// "wizards.json".
struct Wizards {
  std::vector<WizardConfig> wizards;
  std::optional<uint16_t> player_count;
  std::optional<uint16_t> tail_38800;

  friend bool operator==(const Wizards&, const Wizards&) = default;
};

struct StageCheckpoint {
  int8_t index = 0;
  int16_t stage = 0;
  int16_t x = 0;
  int16_t y = 0;

  friend bool operator==(const StageCheckpoint&, const StageCheckpoint&) = default;
};

struct StageVar {
  int8_t index = 0;
  int8_t stage = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  uint32_t data = 0;

  friend bool operator==(const StageVar&, const StageVar&) = default;
};

// "stages.json".
struct Stages {
  std::vector<StageCheckpoint> checkpoints;
  std::vector<StageVar> variables;

  friend bool operator==(const Stages&, const Stages&) = default;
};

// Why a level package could not be read.
struct LevelPackageError {
  enum class Kind : uint8_t { io, container, json, missing_member, unsupported_version };
  Kind kind = Kind::io;
  std::string detail;    // the carried error text or member name
  uint32_t version = 0;  // unsupported_version: the format_version found
};
// "io: {}", "container: {}", "json: {}", "missing required member {}",
// "format version {} unsupported (this build knows 2)".
std::string to_string(const LevelPackageError& error);

extern const JsonType kThingKindJson;
constexpr const JsonType& json_type(ThingKind*) { return kThingKindJson; }
extern const JsonType kMapTypeJson;
constexpr const JsonType& json_type(MapType*) { return kMapTypeJson; }
void write_json(JsonWriter& w, ThingKind v);
void write_json(JsonWriter& w, MapType v);


extern const JsonType kMetaJson;
constexpr const JsonType& json_type(Meta*) { return kMetaJson; }
extern const JsonType kSourceJson;
constexpr const JsonType& json_type(Source*) { return kSourceJson; }
extern const JsonType kThingsJson;
constexpr const JsonType& json_type(Things*) { return kThingsJson; }
extern const JsonType kThingJson;
constexpr const JsonType& json_type(Thing*) { return kThingJson; }
extern const JsonType kGenParamsJson;
constexpr const JsonType& json_type(GenParams*) { return kGenParamsJson; }
extern const JsonType kLevelHeaderJson;
constexpr const JsonType& json_type(LevelHeader*) { return kLevelHeaderJson; }
extern const JsonType kWizardsJson;
constexpr const JsonType& json_type(Wizards*) { return kWizardsJson; }
extern const JsonType kWizardConfigJson;
constexpr const JsonType& json_type(WizardConfig*) { return kWizardConfigJson; }
extern const JsonType kStagesJson;
constexpr const JsonType& json_type(Stages*) { return kStagesJson; }
extern const JsonType kStageCheckpointJson;
constexpr const JsonType& json_type(StageCheckpoint*) { return kStageCheckpointJson; }
extern const JsonType kStageVarJson;
constexpr const JsonType& json_type(StageVar*) { return kStageVarJson; }

// Entry points: the whole bytes of one member.
Result<Meta> parse_meta(std::string_view bytes);
Result<Things> parse_things(std::string_view bytes);
Result<GenParams> parse_gen_params(std::string_view bytes);
Result<LevelHeader> parse_level_header(std::string_view bytes);
Result<Wizards> parse_wizards(std::string_view bytes);
Result<Stages> parse_stages(std::string_view bytes);

// Writers: keys in declaration order; absent optional values and empty default lists left out.
void write_json(JsonWriter& w, const Meta& v);
void write_json(JsonWriter& w, const Source& v);
void write_json(JsonWriter& w, const Things& v);
void write_json(JsonWriter& w, const Thing& v);
void write_json(JsonWriter& w, const GenParams& v);
void write_json(JsonWriter& w, const LevelHeader& v);
void write_json(JsonWriter& w, const Wizards& v);
void write_json(JsonWriter& w, const WizardConfig& v);
void write_json(JsonWriter& w, const Stages& v);
void write_json(JsonWriter& w, const StageCheckpoint& v);
void write_json(JsonWriter& w, const StageVar& v);

}  // namespace ruv::formats
