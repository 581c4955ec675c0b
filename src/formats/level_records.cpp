/*
 * Maps the records of a level package to and from JSON with constant tables, so that no record
 * needs reading code of its own. Each table row ties a struct member to its key, and may add
 * options for a missing key, for leaving a value out on writing, and for an older key. Reading
 * goes from an entry point through parse_level_record to the generic document parser; writing goes
 * from a write_json overload to write_json_record with the table of that type. Both enums use one
 * spelling array for their descriptor and for printing. Nothing here changes at run time, so calls
 * need no order.
 */
#include "formats/level_records.hpp"

#include "formats/bundle_records.hpp"
#include "formats/json_record.hpp"

namespace ruv::formats {

namespace {

// Short names for the field options, to keep the tables below readable. The unless_empty option is
// used only on std::optional and list members; a plain number such as bake_epoch has no empty
// state and does not get it.
constexpr auto kLevelDefault = JsonAbsent::defaulted;
constexpr auto kObjectOnly = JsonAbsent::object_only;
constexpr auto kAlways = JsonWrite::always;
constexpr auto kLevelUnlessEmpty = JsonWrite::unless_empty;

// to_string indexes this array by enumerator value, so the order must be that of ThingKind: entity
// 0, marker 1. A third kind would need a spelling here and a wider mask in to_string.
constexpr std::array<std::string_view, 2> kThingKindSpellings = {"entity", "marker"};
constexpr JsonEnumDesc kThingKindDesc{kThingKindSpellings, &json_store_enum<ThingKind>};
// In the order of MapType, so value 1 prints as "night". The bound in to_string follows the array
// size, so a new map type needs only its spelling added at the matching position.
constexpr std::array<std::string_view, 3> kMapTypeSpellings = {"day", "night", "cave"};
constexpr JsonEnumDesc kMapTypeDesc{kMapTypeSpellings, &json_store_enum<MapType>};

// Rows stand in the struct's declaration order, the order the header promises for written keys.
// The key strings belong to the file format: a member can be renamed freely, a key cannot without
// losing existing packages.
constexpr JsonFieldDesc kSourceFields[] = {
    json_field<&Source::archive>("archive"),
    json_field<&Source::entry>("entry"),
    json_field<&Source::entry_sha256>("entry_sha256"),
};
constexpr JsonRecordDesc kSource{"Source", kSourceFields};

// source is the one row that takes object_only where the other optional member, overlay, takes
// defaulted.
constexpr JsonFieldDesc kMetaFields[] = {
    json_field<&Meta::format_version>("format_version"),
    json_field<&Meta::bake_epoch>("bake_epoch", kLevelDefault),
    json_field<&Meta::game>("game"),
    json_field<&Meta::level>("level"),
    json_field<&Meta::source>("source", kObjectOnly, kLevelUnlessEmpty),
    json_field<&Meta::overlay>("overlay", kLevelDefault, kLevelUnlessEmpty),
    json_field<&Meta::importer>("importer"),
};
constexpr JsonRecordDesc kMeta{"Meta", kMetaFields};

// The member is class_ because "class" is a C++ keyword; the file key has no underscore. par3 is
// the only optional member, hence the only row with options.
constexpr JsonFieldDesc kThingFields[] = {
    json_field<&Thing::slot>("slot"),       json_field<&Thing::kind>("kind"),
    json_field<&Thing::class_>("class"),    json_field<&Thing::model>("model"),
    json_field<&Thing::x>("x"),             json_field<&Thing::y>("y"),
    json_field<&Thing::dis_id>("dis_id"),   json_field<&Thing::swi_sz>("swi_sz"),
    json_field<&Thing::swi_id>("swi_id"),   json_field<&Thing::parent>("parent"),
    json_field<&Thing::child>("child"),     json_field<&Thing::par3>("par3", kLevelDefault, kLevelUnlessEmpty),
};
constexpr JsonRecordDesc kThing{"Thing", kThingFields};

constexpr JsonFieldDesc kThingsFields[] = {
    json_field<&Things::things>("things"),
};
constexpr JsonRecordDesc kThings{"Things", kThingsFields};

// The three rows with options are the std::optional members. Dropping the options from one would
// no longer fit a struct that can hold "no value".
constexpr JsonFieldDesc kGenParamsFields[] = {
    json_field<&GenParams::pre_header>("pre_header", kLevelDefault, kLevelUnlessEmpty),
    json_field<&GenParams::seed>("seed"),
    json_field<&GenParams::off>("off"),
    json_field<&GenParams::raise>("raise"),
    json_field<&GenParams::gnarl>("gnarl"),
    json_field<&GenParams::river>("river"),
    json_field<&GenParams::lriver>("lriver", kLevelDefault, kLevelUnlessEmpty),
    json_field<&GenParams::sourc>("sourc"),
    json_field<&GenParams::snlin>("snlin"),
    json_field<&GenParams::snflt>("snflt"),
    json_field<&GenParams::bhlin>("bhlin"),
    json_field<&GenParams::bhflt>("bhflt"),
    json_field<&GenParams::rkste>("rkste"),
    json_field<&GenParams::footer>("footer", kLevelDefault, kLevelUnlessEmpty),
};
constexpr JsonRecordDesc kGenParams{"GenParams", kGenParamsFields};

// The absent and write options are spelled out on two rows because the older key is the fourth
// argument and cannot be given without them.
constexpr JsonFieldDesc kLevelHeaderFields[] = {
    json_field<&LevelHeader::level_id>("level_id"),
    json_field<&LevelHeader::gfx_type>("gfx_type"),
    json_field<&LevelHeader::map_type>("map_type"),
    json_field<&LevelHeader::players>("players"),
    json_field<&LevelHeader::basic_height>("basic_height", JsonAbsent::required, kAlways, "unk05"),
    json_field<&LevelHeader::unk07>("unk07"),
    json_field<&LevelHeader::number_of_players>("number_of_players", JsonAbsent::required, kAlways, "unk09"),
};
constexpr JsonRecordDesc kLevelHeader{"LevelHeader", kLevelHeaderFields};

// Three of the four spell lists may be left out; starting_spells has no such options.
// allowed_spells is an optional list, so in memory "no list" and "empty list" are different values
// and compare unequal.
constexpr JsonFieldDesc kWizardConfigFields[] = {
    json_field<&WizardConfig::aggression>("aggression"),
    json_field<&WizardConfig::reflexes>("reflexes", kLevelDefault, kLevelUnlessEmpty),
    json_field<&WizardConfig::perception>("perception", kLevelDefault, kLevelUnlessEmpty),
    json_field<&WizardConfig::life>("life", kLevelDefault, kLevelUnlessEmpty),
    json_field<&WizardConfig::starting_spells>("starting_spells"),
    json_field<&WizardConfig::starting_spell_levels>("starting_spell_levels", kLevelDefault, kLevelUnlessEmpty,
                                                      "unknown_spells"),
    json_field<&WizardConfig::blocked_spells>("blocked_spells", kLevelDefault, kLevelUnlessEmpty),
    json_field<&WizardConfig::accuracy>("accuracy", kLevelDefault, kLevelUnlessEmpty),
    json_field<&WizardConfig::tempo>("tempo", kLevelDefault, kLevelUnlessEmpty),
    json_field<&WizardConfig::castle_level>("castle_level", kLevelDefault, kLevelUnlessEmpty),
    json_field<&WizardConfig::allowed_spells>("allowed_spells", kLevelDefault, kLevelUnlessEmpty),
};
constexpr JsonRecordDesc kWizardConfig{"WizardConfig", kWizardConfigFields};

// No row ties player_count to the length of the wizards list; code that needs them to agree must
// compare them itself.
constexpr JsonFieldDesc kWizardsFields[] = {
    json_field<&Wizards::wizards>("wizards"),
    json_field<&Wizards::player_count>("player_count", kLevelDefault, kLevelUnlessEmpty),
    json_field<&Wizards::tail_38800>("tail_38800", kLevelDefault, kLevelUnlessEmpty),
};
constexpr JsonRecordDesc kWizards{"Wizards", kWizardsFields};

constexpr JsonFieldDesc kStageCheckpointFields[] = {
    json_field<&StageCheckpoint::index>("index"),
    json_field<&StageCheckpoint::stage>("stage"),
    json_field<&StageCheckpoint::x>("x"),
    json_field<&StageCheckpoint::y>("y"),
};
constexpr JsonRecordDesc kStageCheckpoint{"StageCheckpoint", kStageCheckpointFields};

// Kept apart from the checkpoint table because the members differ in width: stage is 8 bits here
// and 16 there, and x and y are unsigned bytes here but signed 16-bit values there.
constexpr JsonFieldDesc kStageVarFields[] = {
    json_field<&StageVar::index>("index"), json_field<&StageVar::stage>("stage"),
    json_field<&StageVar::x>("x"),         json_field<&StageVar::y>("y"),
    json_field<&StageVar::data>("data"),
};
constexpr JsonRecordDesc kStageVar{"StageVar", kStageVarFields};

constexpr JsonFieldDesc kStagesFields[] = {
    json_field<&Stages::checkpoints>("checkpoints"),
    json_field<&Stages::variables>("variables"),
};
constexpr JsonRecordDesc kStages{"Stages", kStagesFields};

// The one route from the entry points to the parser; T alone selects the record type.
template <class T>
Result<T> parse_level_record(std::string_view bytes) {
  return parse_json_document<T>(bytes);
}

}  // namespace

// The mask keeps the index inside the two-element array for a value outside the enum: 2 would
// print as "entity", 3 as "marker".
std::string_view to_string(ThingKind kind) { return kThingKindSpellings[static_cast<size_t>(kind) & 1]; }
std::string_view to_string(MapType type) {
  const auto code = static_cast<size_t>(type);
  // A value past the table, such as 3, gives "?" instead of reading beyond the array.
  return code < kMapTypeSpellings.size() ? kMapTypeSpellings[code] : "?";
}

std::string to_string(const LevelPackageError& error) {
  // No default case, so compilers can warn when a new kind lacks its text; the final return covers
  // values outside the enum.
  switch (error.kind) {
    case LevelPackageError::Kind::io: return "io: " + error.detail;
    case LevelPackageError::Kind::container: return "container: " + error.detail;
    case LevelPackageError::Kind::json: return "json: " + error.detail;
    case LevelPackageError::Kind::missing_member: return "missing required member " + error.detail;
    case LevelPackageError::Kind::unsupported_version:
      // Uses version and ignores detail, the reverse of the other kinds. A version of 3 gives
      // "format version 3 unsupported (this build knows 2)".
      return "format version " + std::to_string(error.version) + " unsupported (this build knows " +
             std::to_string(kLevelPackageFormatVersion) + ")";
  }
  return "?";
}

// constinit forces initialisation at compile time, so start-up code in other source files can use
// these objects whatever the initialisation order. The extern declarations in the header give them
// external linkage, which a const at namespace scope would otherwise lack.
constinit const JsonType kThingKindJson = json_enum_type(kThingKindDesc);
constinit const JsonType kMapTypeJson = json_enum_type(kMapTypeDesc);
// Writing goes through to_string, so the written spelling comes from the same array that the
// enum's descriptor is built on.
void write_json(JsonWriter& w, ThingKind v) { w.string(to_string(v)); }
void write_json(JsonWriter& w, MapType v) { w.string(to_string(v)); }

constinit const JsonType kMetaJson = json_record_type(kMeta);
constinit const JsonType kSourceJson = json_record_type(kSource);
constinit const JsonType kThingsJson = json_record_type(kThings);
constinit const JsonType kThingJson = json_record_type(kThing);
constinit const JsonType kGenParamsJson = json_record_type(kGenParams);
constinit const JsonType kLevelHeaderJson = json_record_type(kLevelHeader);
constinit const JsonType kWizardsJson = json_record_type(kWizards);
constinit const JsonType kWizardConfigJson = json_record_type(kWizardConfig);
constinit const JsonType kStagesJson = json_record_type(kStages);
constinit const JsonType kStageCheckpointJson = json_record_type(kStageCheckpoint);
constinit const JsonType kStageVarJson = json_record_type(kStageVar);

// format_version comes back as read: it is not compared with kLevelPackageFormatVersion here, so
// that check is left to the caller.
Result<Meta> parse_meta(std::string_view bytes) { return parse_level_record<Meta>(bytes); }
Result<Things> parse_things(std::string_view bytes) { return parse_level_record<Things>(bytes); }
Result<GenParams> parse_gen_params(std::string_view bytes) { return parse_level_record<GenParams>(bytes); }
Result<LevelHeader> parse_level_header(std::string_view bytes) { return parse_level_record<LevelHeader>(bytes); }
Result<Wizards> parse_wizards(std::string_view bytes) { return parse_level_record<Wizards>(bytes); }
Result<Stages> parse_stages(std::string_view bytes) { return parse_level_record<Stages>(bytes); }

// The value's type picks the overload, and each must pass the table of that same type. A new
// record needs its table, its JsonType object, a json_type overload and a writer here.
void write_json(JsonWriter& w, const Meta& v) { write_json_record(w, kMeta, v); }
void write_json(JsonWriter& w, const Source& v) { write_json_record(w, kSource, v); }
void write_json(JsonWriter& w, const Things& v) { write_json_record(w, kThings, v); }
void write_json(JsonWriter& w, const Thing& v) { write_json_record(w, kThing, v); }
void write_json(JsonWriter& w, const GenParams& v) { write_json_record(w, kGenParams, v); }
void write_json(JsonWriter& w, const LevelHeader& v) { write_json_record(w, kLevelHeader, v); }
void write_json(JsonWriter& w, const Wizards& v) { write_json_record(w, kWizards, v); }
void write_json(JsonWriter& w, const WizardConfig& v) { write_json_record(w, kWizardConfig, v); }
void write_json(JsonWriter& w, const Stages& v) { write_json_record(w, kStages, v); }
void write_json(JsonWriter& w, const StageCheckpoint& v) { write_json_record(w, kStageCheckpoint, v); }
void write_json(JsonWriter& w, const StageVar& v) { write_json_record(w, kStageVar, v); }

}  // namespace ruv::formats
