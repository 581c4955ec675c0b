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

bool read_json(JsonReader& r, ImpostorPixels& out);
bool read_json(JsonReader& r, ClipPlayback& out);
void write_json(JsonWriter& w, ImpostorPixels v);
void write_json(JsonWriter& w, ClipPlayback v);

bool de_impostor_index(JsonReader& r, ImpostorIndex& out);
bool de_impostor_image(JsonReader& r, ImpostorImage& out);
bool de_clip(JsonReader& r, Clip& out);
bool de_impostor_model(JsonReader& r, ImpostorModel& out);
bool de_model_key(JsonReader& r, ModelKey& out);
bool de_cell(JsonReader& r, Cell& out);

inline bool read_json(JsonReader& r, ImpostorIndex& v) { return de_impostor_index(r, v); }
inline bool read_json(JsonReader& r, ImpostorImage& v) { return de_impostor_image(r, v); }
inline bool read_json(JsonReader& r, Clip& v) { return de_clip(r, v); }
inline bool read_json(JsonReader& r, ImpostorModel& v) { return de_impostor_model(r, v); }
inline bool read_json(JsonReader& r, ModelKey& v) { return de_model_key(r, v); }
inline bool read_json(JsonReader& r, Cell& v) { return de_cell(r, v); }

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
