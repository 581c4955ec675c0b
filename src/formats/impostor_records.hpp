#pragma once
// JSON form of the impostor index "impostors.json": record readers, the entry point, and the
// compact writer (keys in declaration order, `clip` always written, `mirror` only when true,
// floats in their shortest text).
#include <string>
#include <string_view>

#include "formats/impostor.hpp"
#include "formats/json.hpp"

namespace ruv::formats {

std::string_view to_string(ImpostorPixels pixels);
std::string_view to_string(ClipPlayback playback);

extern const JsonType kImpostorPixelsJson;
constexpr const JsonType& json_type(ImpostorPixels*) { return kImpostorPixelsJson; }
extern const JsonType kClipPlaybackJson;
constexpr const JsonType& json_type(ClipPlayback*) { return kClipPlaybackJson; }
void write_json(JsonWriter& w, ImpostorPixels v);
void write_json(JsonWriter& w, ClipPlayback v);


extern const JsonType kImpostorIndexJson;
constexpr const JsonType& json_type(ImpostorIndex*) { return kImpostorIndexJson; }
extern const JsonType kImpostorImageJson;
constexpr const JsonType& json_type(ImpostorImage*) { return kImpostorImageJson; }
extern const JsonType kClipJson;
constexpr const JsonType& json_type(Clip*) { return kClipJson; }
extern const JsonType kImpostorModelJson;
constexpr const JsonType& json_type(ImpostorModel*) { return kImpostorModelJson; }
extern const JsonType kModelKeyJson;
constexpr const JsonType& json_type(ModelKey*) { return kModelKeyJson; }
extern const JsonType kCellJson;
constexpr const JsonType& json_type(Cell*) { return kCellJson; }

// The whole bytes of "impostors.json". Checks nothing beyond the reading rules.
Result<ImpostorIndex> parse_impostor_index(std::string_view bytes);

void write_json(JsonWriter& w, const ImpostorIndex& v);
void write_json(JsonWriter& w, const ImpostorImage& v);
void write_json(JsonWriter& w, const Clip& v);
void write_json(JsonWriter& w, const ImpostorModel& v);
void write_json(JsonWriter& w, const ModelKey& v);
void write_json(JsonWriter& w, const Cell& v);

// The text of "impostors.json": the compact form.
std::string impostor_index_json(const ImpostorIndex& index);

}  // namespace ruv::formats
