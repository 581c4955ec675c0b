#pragma once
// Recordings (.oblr): JSON Lines text, plain or as a zstd stream. Line 1 is the header, line 2
// may be the init line (it begins with the 14 bytes {"type":"init"), every further line records
// one tick. Binary blobs in a line are Base64 strings (standard alphabet, canonical padding).
//
// This file holds the blob encoding, the game family of a header, and the decoding of a tick
// line into a TickRecord; the reader and writer are in oblr_reader.hpp and oblr_writer.hpp, the
// recorded terrain planes in oblr_terrain.hpp, the JSON records in oblr_records.hpp.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/json.hpp"
#include "formats/oblr_records.hpp"
#include "platform/result.hpp"

namespace ruv::formats {

using ByteBuffer = std::vector<uint8_t>;

// --- Base64 -----------------------------------------------------------------------------------

// The padded standard encoding.
std::string encode_base64(std::span<const uint8_t> bytes);

// Why a text is not canonical Base64. Checked in this order: a byte outside the alphabet (or a
// padding sign followed by anything but padding), a symbol count that leaves one symbol over or a
// text of 4k + 3 characters (the length), the padding, non-zero unused bits of the last symbol.
struct Base64Error {
  enum class Kind : uint8_t { invalid_symbol, invalid_length, invalid_padding, invalid_last_symbol };
  Kind kind = Kind::invalid_symbol;
  uint8_t symbol = 0;   // invalid_symbol, invalid_last_symbol
  uint64_t offset = 0;  // invalid_symbol, invalid_last_symbol: offset of the byte in the text
  uint64_t length = 0;  // invalid_length: the length of the text
};
// "Invalid symbol {}, offset {}.", "Invalid input length: {}", "Invalid padding",
// "Invalid last symbol {}, offset {}.".
std::string to_string(const Base64Error& error);

ResultOf<ByteBuffer, Base64Error> decode_base64(std::string_view text);
// "bad base64: {reason}".
Result<ByteBuffer> decode_base64_field(std::string_view text);
// None gives none; a fault reads "{key}: bad base64: {reason}".
Result<std::optional<ByteBuffer>> decode_base64_ctx(std::string_view key, const std::optional<std::string>& text);

// --- Game family ------------------------------------------------------------------------------

// The rule family of a recording: the first game and its expansion share one.
enum class GameFamily : uint8_t { Vn1, Vn2 };
// "vn1" and "vn1uf" give Vn1, "vn2" gives Vn2, letter case included; anything else fails with
// "unknown game family \"{text}\"".
Result<GameFamily> game_family_of(std::string_view game);

// --- Tick lines -------------------------------------------------------------------------------

// The recorded input devices of a tick, words little-endian in their blobs.
struct RecordedExt {
  std::optional<ByteBuffer> keys;
  std::optional<std::array<uint16_t, 2>> cursor;
  std::optional<uint16_t> lbtn;
  std::optional<uint16_t> rbtn;
  std::optional<std::array<uint16_t, 2>> latch;
  std::optional<std::array<uint16_t, 2>> press;

  friend bool operator==(const RecordedExt&, const RecordedExt&) = default;
};

// The terrain of a tick line, decoded: all planes, and the changed cells.
struct TerrainBlobs {
  std::optional<ByteBuffer> base;
  std::optional<ByteBuffer> delta;

  friend bool operator==(const TerrainBlobs&, const TerrainBlobs&) = default;
};

// One decoded tick line. It owns everything it holds.
struct TickRecord {
  uint64_t t = 0;
  std::optional<std::string> obs;  // the raw JSON text of "obs"
  std::optional<ByteBuffer> state_image;
  std::optional<RecordedExt> ext;
  std::optional<JsonValue> input;
  std::optional<TerrainBlobs> terrain;
  std::optional<uint64_t> wallclock;
  std::optional<uint64_t> hash;
  std::optional<JsonValue> set;  // an object, members ordered by key
  std::optional<uint16_t> terrain_rand;

  friend bool operator==(const TickRecord& a, const TickRecord& b) {
    return a.t == b.t && a.obs == b.obs && a.state_image == b.state_image && a.ext == b.ext &&
           json_same(a.input, b.input) && a.terrain == b.terrain && a.wallclock == b.wallclock && a.hash == b.hash &&
           json_same(a.set, b.set) && a.terrain_rand == b.terrain_rand;
  }
};

// Decodes the blobs of a raw line (state image, devices, terrain, in that order; the first bad
// one fails with "{key}: bad base64: {reason}") and takes the fields that cannot fail; a value
// of an unusable form gives an absent field.
Result<TickRecord> decode_row_blobs(RawRow&& row, uint64_t t);

// One tick line (a trailing line break is allowed). A line that is no RawRow fails with
// "line {line_number}: {JSON fault}"; one without a numeric "t" with
// "tick record without a numeric \"t\"".
Result<TickRecord> parse_tick_record(std::string_view line, uint64_t line_number);

// The decoded init line: the line read as a tick line of tick 0, and its own keys.
struct InitRecord {
  TickRecord tick;
  std::optional<ByteBuffer> terrain;
  std::optional<ByteBuffer> building;
  uint64_t counter = 0;

  friend bool operator==(const InitRecord&, const InitRecord&) = default;
};

// The 14 bytes an init line begins with.
inline constexpr std::string_view kInitLineMarker = "{\"type\":\"init\"";

// An init line read twice (as RawInit and as RawRow); a JSON fault reads
// "line {line_number}: init record: {fault}".
Result<InitRecord> parse_init_record(std::string_view line, uint64_t line_number);

}  // namespace ruv::formats
