/*
 * Maps the recording structs to JSON through compile-time tables, so that reading and writing
 * share one description of each record. A field table binds struct members to keys and says what
 * happens when a key is absent or its value is empty. A record descriptor wraps that table, and
 * both the exported JsonType objects and the write_json overloads are built on the descriptor.
 * Nested structs are records with tables of their own. Parsing stops at the JSON form: Base64 text
 * stays text, and the format number and tick values are judged by the callers.
 */
#include "formats/oblr_records.hpp"

#include "formats/json_record.hpp"

namespace ruv::formats {

namespace {

constexpr JsonAbsent kRequired = JsonAbsent::required;
// Optional keys of the header: none when absent from an object; the array form must hold them.
constexpr JsonAbsent kOblrObjectOnly = JsonAbsent::object_only;
// Keys of the line records: absent from an object or from the end of an array alike.
constexpr JsonAbsent kAbsentOk = JsonAbsent::defaulted;
// Used for a plain bool, which has no absent state: false is written out too.
constexpr JsonWrite kOblrAlways = JsonWrite::always;
// Each field with this mode is a std::optional whose key may be missing from an object, so a key
// left out here reads back as none.
constexpr JsonWrite kOblrUnlessEmpty = JsonWrite::unless_empty;

// Table order is part of the format: an array is matched by place, so [["a","b"],[64,32]] gives
// two planes of 64 × 32 = 2048 cells. Reordering entries changes how such arrays read.
constexpr JsonFieldDesc kTerrainDeclFields[] = {
    json_field<&TerrainDecl::planes>("planes"),
    json_field<&TerrainDecl::dims>("dims"),
};
constexpr JsonRecordDesc kTerrainDecl{"TerrainDecl", kTerrainDeclFields};

// The two absence modes differ in array form. Five values may leave out the trailing init, which
// stays false; four values also lack terrain and are refused. An object may omit both keys.
constexpr JsonFieldDesc kChannelsFields[] = {
    json_field<&Channels::input>("input"),
    json_field<&Channels::obs>("obs"),
    json_field<&Channels::state>("state"),
    json_field<&Channels::hash>("hash"),
    json_field<&Channels::terrain>("terrain", kOblrObjectOnly, kOblrUnlessEmpty),
    json_field<&Channels::init>("init", kAbsentOk, kOblrAlways),
};
constexpr JsonRecordDesc kChannels{"Channels", kChannelsFields};

// open_source checks format only after the whole record has parsed, so a fault in another key is
// reported before an unsupported format number.
constexpr JsonFieldDesc kHeaderFields[] = {
    json_field<&Header::format>("format"),
    json_field<&Header::game>("game"),
    json_field<&Header::level>("level", kOblrObjectOnly, kOblrUnlessEmpty),
    json_field<&Header::source>("source"),
    json_field<&Header::tick_hz>("tick_hz"),
    json_field<&Header::channels>("channels"),
    json_field<&Header::build>("build", kOblrObjectOnly, kOblrUnlessEmpty),
    json_field<&Header::tool>("tool", kOblrObjectOnly, kOblrUnlessEmpty),
    json_field<&Header::created>("created", kOblrObjectOnly, kOblrUnlessEmpty),
    json_field<&Header::capture>("capture", kOblrObjectOnly, kOblrUnlessEmpty),
    json_field<&Header::sim>("sim", kOblrObjectOnly, kOblrUnlessEmpty),
};
constexpr JsonRecordDesc kHeader{"Header", kHeaderFields};

// "type" has no entry, so reading skips it and writing does not produce it. Whether a line is an
// init line is decided beforehand by its leading bytes, not by this record.
constexpr JsonFieldDesc kRawInitFields[] = {
    json_field<&RawInit::counter>("counter", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawInit::terrain_b64>("terrain_b64", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawInit::building_f2cd0_b64>("building_f2cd0_b64", kAbsentOk, kOblrUnlessEmpty),
};
constexpr JsonRecordDesc kRawInit{"RawInit", kRawInitFields};

constexpr JsonFieldDesc kRawExtFields[] = {
    json_field<&RawExt::keys_b64>("keys_b64", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawExt::cursor_b64>("cursor_b64", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawExt::lbtn_b64>("lbtn_b64", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawExt::rbtn_b64>("rbtn_b64", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawExt::latch_b64>("latch_b64", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawExt::press_b64>("press_b64", kAbsentOk, kOblrUnlessEmpty),
};
constexpr JsonRecordDesc kRawExt{"RawExt", kRawExtFields};

// The nested ext is read through its own record type, so a fault inside it fails the whole line.
constexpr JsonFieldDesc kRawStateFields[] = {
    json_field<&RawState::struct_b64>("struct_b64", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawState::ext>("ext", kAbsentOk, kOblrUnlessEmpty),
};
constexpr JsonRecordDesc kRawState{"RawState", kRawStateFields};

constexpr JsonFieldDesc kRawTerrainFields[] = {
    json_field<&RawTerrain::base_b64>("base_b64", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawTerrain::delta_b64>("delta_b64", kAbsentOk, kOblrUnlessEmpty),
};
constexpr JsonRecordDesc kRawTerrain{"RawTerrain", kRawTerrainFields};

// Keys held as JsonValue accept any kind of value, so a text or missing t still parses here and is
// refused later by parse_tick_record. An init line is read through this table as well; its own
// keys are unknown here and skipped.
constexpr JsonFieldDesc kRawRowFields[] = {
    json_field<&RawRow::t>("t", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawRow::obs>("obs", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawRow::state>("state", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawRow::input>("input", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawRow::terrain>("terrain", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawRow::wallclock>("wallclock", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawRow::hash>("hash", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawRow::set>("set", kAbsentOk, kOblrUnlessEmpty),
    json_field<&RawRow::terrain_rand>("terrain_rand", kAbsentOk, kOblrUnlessEmpty),
};
constexpr JsonRecordDesc kRawRow{"RawRow", kRawRowFields};

// The key must stay spelled as in RawState, since both records read the same lines.
constexpr JsonFieldDesc kStateOnlyFields[] = {
    json_field<&StateOnly::struct_b64>("struct_b64", kAbsentOk, kOblrUnlessEmpty),
};
constexpr JsonRecordDesc kStateOnly{"StateOnly", kStateOnlyFields};

constexpr JsonFieldDesc kRowStateOnlyFields[] = {
    json_field<&RowStateOnly::state>("state", kAbsentOk, kOblrUnlessEmpty),
};
constexpr JsonRecordDesc kRowStateOnly{"RowStateOnly", kRowStateOnlyFields};

// The records of a recording take a number as it is held: -0 and an integer beyond 64 bits are
// floats, which no integer field takes.
template <class T>
Result<T> parse_line(std::string_view text) {
  // A counter of 18446744073709551616, one past the uint64_t range, is thus a float and fails the
  // line, while the same number in t is kept as a JsonValue.
  return parse_json_document<T>(text, JsonIntegerText::as_held);
}

}  // namespace

// constinit makes these ready before any dynamic initialization, so static objects in other
// translation units can use them whatever the start-up order.
constinit const JsonType kTerrainDeclJson = json_record_type(kTerrainDecl);
constinit const JsonType kChannelsJson = json_record_type(kChannels);
constinit const JsonType kHeaderJson = json_record_type(kHeader);
constinit const JsonType kRawInitJson = json_record_type(kRawInit);
constinit const JsonType kRawExtJson = json_record_type(kRawExt);
constinit const JsonType kRawStateJson = json_record_type(kRawState);
constinit const JsonType kRawTerrainJson = json_record_type(kRawTerrain);
constinit const JsonType kRawRowJson = json_record_type(kRawRow);
constinit const JsonType kStateOnlyJson = json_record_type(kStateOnly);
constinit const JsonType kRowStateOnlyJson = json_record_type(kRowStateOnly);

// Each overload must name the descriptor its JsonType uses, or written records would no longer
// read back.
void write_json(JsonWriter& w, const TerrainDecl& v) { write_json_record(w, kTerrainDecl, v); }
void write_json(JsonWriter& w, const Channels& v) { write_json_record(w, kChannels, v); }
void write_json(JsonWriter& w, const Header& v) { write_json_record(w, kHeader, v); }
void write_json(JsonWriter& w, const RawInit& v) { write_json_record(w, kRawInit, v); }
void write_json(JsonWriter& w, const RawExt& v) { write_json_record(w, kRawExt, v); }
void write_json(JsonWriter& w, const RawState& v) { write_json_record(w, kRawState, v); }
void write_json(JsonWriter& w, const RawTerrain& v) { write_json_record(w, kRawTerrain, v); }
void write_json(JsonWriter& w, const RawRow& v) { write_json_record(w, kRawRow, v); }
void write_json(JsonWriter& w, const StateOnly& v) { write_json_record(w, kStateOnly, v); }
void write_json(JsonWriter& w, const RowStateOnly& v) { write_json_record(w, kRowStateOnly, v); }

Result<Header> parse_recording_header(std::string_view text) { return parse_line<Header>(text); }
Result<RawInit> parse_raw_init(std::string_view text) { return parse_line<RawInit>(text); }
// The obs of the result points into text, so the line must stay alive and unchanged until obs has
// been copied.
Result<RawRow> parse_raw_row(std::string_view text) { return parse_line<RawRow>(text); }
Result<RowStateOnly> parse_row_state_only(std::string_view text) { return parse_line<RowStateOnly>(text); }

}  // namespace ruv::formats
