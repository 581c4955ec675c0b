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

  friend bool operator==(const Header&, const Header&) = default;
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
bool de_terrain_decl(JsonReader& r, TerrainDecl& out);
bool de_channels(JsonReader& r, Channels& out);
bool de_header(JsonReader& r, Header& out);
bool de_raw_init(JsonReader& r, RawInit& out);
bool de_raw_ext(JsonReader& r, RawExt& out);
bool de_raw_state(JsonReader& r, RawState& out);
bool de_raw_terrain(JsonReader& r, RawTerrain& out);
bool de_raw_row(JsonReader& r, RawRow& out);
bool de_state_only(JsonReader& r, StateOnly& out);
bool de_row_state_only(JsonReader& r, RowStateOnly& out);

inline bool read_json(JsonReader& r, TerrainDecl& v) { return de_terrain_decl(r, v); }
inline bool read_json(JsonReader& r, Channels& v) { return de_channels(r, v); }
inline bool read_json(JsonReader& r, Header& v) { return de_header(r, v); }
inline bool read_json(JsonReader& r, RawInit& v) { return de_raw_init(r, v); }
inline bool read_json(JsonReader& r, RawExt& v) { return de_raw_ext(r, v); }
inline bool read_json(JsonReader& r, RawState& v) { return de_raw_state(r, v); }
inline bool read_json(JsonReader& r, RawTerrain& v) { return de_raw_terrain(r, v); }
inline bool read_json(JsonReader& r, RawRow& v) { return de_raw_row(r, v); }
inline bool read_json(JsonReader& r, StateOnly& v) { return de_state_only(r, v); }
inline bool read_json(JsonReader& r, RowStateOnly& v) { return de_row_state_only(r, v); }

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
