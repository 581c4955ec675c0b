/*
 * Describes the impostor types to the JSON reader and writer through constant tables, one per
 * struct. The same record description serves both directions, so a key's spelling is stated once.
 * parse_impostor_index reads a whole document and impostor_index_json writes one, both starting at
 * the index record. Neither checks that indices or counts agree; validate_impostor_index does that
 * afterwards.
 */
#include "formats/impostor_records.hpp"

#include "formats/json_record.hpp"

namespace ruv::formats {

namespace {

// The position of each word is the numeric value of its enumerator, since to_string indexes the
// array by that value. Reordering either side alone would swap the meanings in stored documents.
constexpr std::array<std::string_view, 2> kPixelsSpellings = {"indexed8", "rgba8"};
constexpr JsonEnumDesc kImpostorPixelsDesc{kPixelsSpellings, &json_store_enum<ImpostorPixels>};
constexpr std::array<std::string_view, 2> kPlaybackSpellings = {"still", "flc_loop"};
constexpr JsonEnumDesc kClipPlaybackDesc{kPlaybackSpellings, &json_store_enum<ClipPlayback>};

// The order of the entries follows the struct's declaration, which is also the order of the
// written keys.
constexpr JsonFieldDesc kImageFields[] = {
    json_field<&ImpostorImage::x>("x"), json_field<&ImpostorImage::y>("y"),
    json_field<&ImpostorImage::w>("w"), json_field<&ImpostorImage::h>("h"),
    json_field<&ImpostorImage::anchor>("anchor"),
};
constexpr JsonRecordDesc kImage{"ImpostorImage", kImageFields};

constexpr JsonFieldDesc kClipFields[] = {
    json_field<&Clip::first>("first"),
    json_field<&Clip::len>("len"),
    json_field<&Clip::playback>("playback"),
};
constexpr JsonRecordDesc kClip{"Clip", kClipFields};

constexpr JsonFieldDesc kModelKeyFields[] = {
    json_field<&ModelKey::sprite_base>("sprite_base"),
    json_field<&ModelKey::draw_type>("draw_type"),
};
constexpr JsonRecordDesc kModelKey{"ModelKey", kModelKeyFields};

// `clip` has no default: the array form must hold it; absent from an object it is none.
constexpr JsonFieldDesc kCellFields[] = {
    json_field<&Cell::clip>("clip", JsonAbsent::object_only),
    json_field<&Cell::mirror>("mirror", JsonAbsent::defaulted, JsonWrite::unless_empty),
};
// With clip 3, an unmirrored cell is written with the key `clip` alone; a mirrored one adds
// `mirror` as true.
constexpr JsonRecordDesc kCell{"Cell", kCellFields};

constexpr JsonFieldDesc kModelFields[] = {
    json_field<&ImpostorModel::key>("key"),
    json_field<&ImpostorModel::yaw_sectors>("yaw_sectors"),
    json_field<&ImpostorModel::pitches>("pitches"),
    json_field<&ImpostorModel::poses>("poses"),
    json_field<&ImpostorModel::cells>("cells"),
};
// The cells are one flat list; their meaning depends on `poses`, `pitches` and `yaw_sectors` read
// beside them, so a change to one of these needs the others to match.
constexpr JsonRecordDesc kModel{"ImpostorModel", kModelFields};

constexpr JsonFieldDesc kIndexFields[] = {
    json_field<&ImpostorIndex::version>("version"),
    json_field<&ImpostorIndex::atlas_width>("atlas_width"),
    json_field<&ImpostorIndex::atlas_height>("atlas_height"),
    json_field<&ImpostorIndex::pixels>("pixels"),
    json_field<&ImpostorIndex::images>("images"),
    json_field<&ImpostorIndex::clips>("clips"),
    json_field<&ImpostorIndex::models>("models"),
};
constexpr JsonRecordDesc kIndex{"ImpostorIndex", kIndexFields};

}  // namespace

// The mask keeps the index inside the two-entry array for any value, naming it by its lowest bit.
// A third enumerator would need a wider mask as well as a new word.
std::string_view to_string(ImpostorPixels pixels) { return kPixelsSpellings[static_cast<size_t>(pixels) & 1]; }
std::string_view to_string(ClipPlayback playback) { return kPlaybackSpellings[static_cast<size_t>(playback) & 1]; }

// constinit demands initialisation at compile time, so these descriptions are ready before any
// dynamic initialiser runs.
constinit const JsonType kImpostorPixelsJson = json_enum_type(kImpostorPixelsDesc);
constinit const JsonType kClipPlaybackJson = json_enum_type(kClipPlaybackDesc);
void write_json(JsonWriter& w, ImpostorPixels v) { w.string(to_string(v)); }
void write_json(JsonWriter& w, ClipPlayback v) { w.string(to_string(v)); }

constinit const JsonType kImpostorIndexJson = json_record_type(kIndex);
constinit const JsonType kImpostorImageJson = json_record_type(kImage);
constinit const JsonType kClipJson = json_record_type(kClip);
constinit const JsonType kImpostorModelJson = json_record_type(kModel);
constinit const JsonType kModelKeyJson = json_record_type(kModelKey);
constinit const JsonType kCellJson = json_record_type(kCell);

Result<ImpostorIndex> parse_impostor_index(std::string_view bytes) {
  // With as_held, -0 or an integer beyond 64 bits is worded in a type fault as the floating point
  // number it is held as, not as an integer.
  return parse_json_document<ImpostorIndex>(bytes, JsonIntegerText::as_held);
}

void write_json(JsonWriter& w, const ImpostorIndex& v) { write_json_record(w, kIndex, v); }
void write_json(JsonWriter& w, const ImpostorImage& v) { write_json_record(w, kImage, v); }
void write_json(JsonWriter& w, const Clip& v) { write_json_record(w, kClip, v); }
void write_json(JsonWriter& w, const ImpostorModel& v) { write_json_record(w, kModel, v); }
void write_json(JsonWriter& w, const ModelKey& v) { write_json_record(w, kModelKey, v); }
void write_json(JsonWriter& w, const Cell& v) { write_json_record(w, kCell, v); }

std::string impostor_index_json(const ImpostorIndex& index) {
  JsonWriter w(JsonWriter::Style::compact);
  write_json(w, index);
  return w.take();
}

}  // namespace ruv::formats
