#pragma once
// JSON records of a recording (.oblr): the header line with its channels and terrain
// declaration, the init line, and the raw form of a tick line, with their whole-line entry
// points. Every record reads from an object (keys in any order, unknown keys skipped, a repeated
// key refused) or from an array of its values in declaration order.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.hpp"

namespace ruv::formats {

// The terrain planes that tick lines carry: names in the order of their bytes, and the two
// dimensions of one plane (cells per plane = dims[0] × dims[1]).
struct TerrainDecl {
  std::vector<std::string> planes;
  std::array<uint32_t, 2> dims{};

  friend bool operator==(const TerrainDecl&, const TerrainDecl&) = default;
};

// The header's "channels": which kinds of data the tick lines carry.
struct Channels {
  std::string input;
  bool obs = false;
  bool state = false;
  bool hash = false;
  std::optional<TerrainDecl> terrain;
  bool init = false;  // absent means false

  friend bool operator==(const Channels&, const Channels&) = default;
};

// The first line of a recording.
struct Header {
  uint32_t format = 0;
  std::string game;
  std::optional<uint32_t> level;
  std::string source;
  uint32_t tick_hz = 0;
  Channels channels;
  std::optional<std::string> build;
  std::optional<JsonValue> tool;
  std::optional<std::string> created;
  std::optional<JsonValue> capture;
  std::optional<JsonValue> sim;

  friend bool operator==(const Header& a, const Header& b) {
    return a.format == b.format && a.game == b.game && a.level == b.level && a.source == b.source &&
           a.tick_hz == b.tick_hz && a.channels == b.channels && a.build == b.build && json_same(a.tool, b.tool) &&
           a.created == b.created && json_same(a.capture, b.capture) && json_same(a.sim, b.sim);
  }
};

// The init line as written; its "type" key is not one of the record's keys.
struct RawInit {
  std::optional<uint64_t> counter;
  std::optional<std::string> terrain_b64;
  std::optional<std::string> building_f2cd0_b64;
};

// The recorded input devices of a tick line, each a Base64 blob.
struct RawExt {
  std::optional<std::string> keys_b64;
  std::optional<std::string> cursor_b64;
  std::optional<std::string> lbtn_b64;
  std::optional<std::string> rbtn_b64;
  std::optional<std::string> latch_b64;
  std::optional<std::string> press_b64;
};

// A tick line's "state": the state image and the recorded devices.
struct RawState {
  std::optional<std::string> struct_b64;
  std::optional<RawExt> ext;
};

// A tick line's "terrain": the full planes and the changed cells.
struct RawTerrain {
  std::optional<std::string> base_b64;
  std::optional<std::string> delta_b64;
};

// One tick line as read. Every key is optional, and null is the same as absence. `obs` is a view
// of the line's text; the other keys own their values.
struct RawRow {
  std::optional<JsonValue> t;
  std::optional<JsonRaw> obs;
  std::optional<RawState> state;
  std::optional<JsonValue> input;
  std::optional<RawTerrain> terrain;
  std::optional<JsonValue> wallclock;
  std::optional<JsonValue> hash;
  std::optional<JsonValue> set;
  std::optional<JsonValue> terrain_rand;
};

// A tick line read only for its state image; every other key is skipped.
struct StateOnly {
  std::optional<std::string> struct_b64;
};
struct RowStateOnly {
  std::optional<StateOnly> state;
};

// Record readers: one record at the reader's place, in object or array form.

extern const JsonType kTerrainDeclJson;
constexpr const JsonType& json_type(TerrainDecl*) { return kTerrainDeclJson; }
extern const JsonType kChannelsJson;
constexpr const JsonType& json_type(Channels*) { return kChannelsJson; }
extern const JsonType kHeaderJson;
constexpr const JsonType& json_type(Header*) { return kHeaderJson; }
extern const JsonType kRawInitJson;
constexpr const JsonType& json_type(RawInit*) { return kRawInitJson; }
extern const JsonType kRawExtJson;
constexpr const JsonType& json_type(RawExt*) { return kRawExtJson; }
extern const JsonType kRawStateJson;
constexpr const JsonType& json_type(RawState*) { return kRawStateJson; }
extern const JsonType kRawTerrainJson;
constexpr const JsonType& json_type(RawTerrain*) { return kRawTerrainJson; }
extern const JsonType kRawRowJson;
constexpr const JsonType& json_type(RawRow*) { return kRawRowJson; }
extern const JsonType kStateOnlyJson;
constexpr const JsonType& json_type(StateOnly*) { return kStateOnlyJson; }
extern const JsonType kRowStateOnlyJson;
constexpr const JsonType& json_type(RowStateOnly*) { return kRowStateOnlyJson; }

// Writers in declaration order, absent optional keys left out.
void write_json(JsonWriter& w, const TerrainDecl& v);
void write_json(JsonWriter& w, const Channels& v);
void write_json(JsonWriter& w, const Header& v);
void write_json(JsonWriter& w, const RawInit& v);
void write_json(JsonWriter& w, const RawExt& v);
void write_json(JsonWriter& w, const RawState& v);
void write_json(JsonWriter& w, const RawTerrain& v);
void write_json(JsonWriter& w, const RawRow& v);
void write_json(JsonWriter& w, const StateOnly& v);
void write_json(JsonWriter& w, const RowStateOnly& v);

// Whole-line entry points: one record, then only white space. The error's text is the JSON
// fault with its place in the line.
Result<Header> parse_recording_header(std::string_view text);
Result<RawInit> parse_raw_init(std::string_view text);
Result<RawRow> parse_raw_row(std::string_view text);
Result<RowStateOnly> parse_row_state_only(std::string_view text);

}  // namespace ruv::formats
