/*
 * Maps the index records of bundles to and from JSON through constant tables. Each record has a
 * table of fields, tying a JSON key to a struct member, and a descriptor that names the record and
 * points to that table. The same descriptor serves both directions: it is wrapped in a JsonType
 * for reading and handed to write_json_record for writing. Parsing takes the bytes of a whole
 * file, and serializing returns the text, so no file is touched here. A new record needs its
 * table, descriptor, JsonType and write_json overload here, and the matching declarations with a
 * json_type overload in the header.
 */
#include "formats/bundle_records.hpp"

#include "formats/json_record.hpp"

namespace ruv::formats {

namespace {

// Lets a key be missing on reading. Fields without it are required.
constexpr auto kDefault = JsonAbsent::defaulted;
// Leaves the key out on writing when the value is empty. It is paired with kDefault wherever it is
// used, since a key that may be left out must also be allowed to be missing when the text is read
// back.
constexpr auto kUnlessEmpty = JsonWrite::unless_empty;

// The order of the entries is the order of the keys in the written text, so moving a line changes
// the bytes of serialized members. The key strings are the file format: a struct member can be
// renamed freely as long as its string stays.
constexpr JsonFieldDesc kImporterFields[] = {
    json_field<&Importer::name>("name"),
    json_field<&Importer::version>("version"),
};
constexpr JsonRecordDesc kImporter{"Importer", kImporterFields};

constexpr JsonFieldDesc kBundleSourceFields[] = {
    json_field<&BundleSource::file>("file"),
    json_field<&BundleSource::sha256>("sha256"),
};
constexpr JsonRecordDesc kBundleSource{"BundleSource", kBundleSourceFields};

// A manifest without "bake_epoch" still parses and holds 0. The key is written even when the value
// is 0, because the field has no kUnlessEmpty, so reading such a manifest and writing it again
// adds the key.
constexpr JsonFieldDesc kBundleManifestFields[] = {
    json_field<&BundleManifest::format_version>("format_version"),
    json_field<&BundleManifest::bake_epoch>("bake_epoch", kDefault),
    json_field<&BundleManifest::variant>("variant"),
    json_field<&BundleManifest::game>("game"),
    json_field<&BundleManifest::importer>("importer"),
    json_field<&BundleManifest::sources>("sources"),
};
constexpr JsonRecordDesc kBundleManifest{"BundleManifest", kBundleManifestFields};

constexpr JsonFieldDesc kFramePosFields[] = {
    json_field<&FramePos::x>("x"),
    json_field<&FramePos::y>("y"),
};
constexpr JsonRecordDesc kFramePos{"FramePos", kFramePosFields};

// Each field takes its type from the member it points to: width, height and flags are 16-bit, at
// most 65535, while id, group and the frame positions are 32-bit.
constexpr JsonFieldDesc kSpriteEntryFields[] = {
    json_field<&SpriteEntry::id>("id"),         json_field<&SpriteEntry::group>("group"),
    json_field<&SpriteEntry::width>("width"),   json_field<&SpriteEntry::height>("height"),
    json_field<&SpriteEntry::flags>("flags"),   json_field<&SpriteEntry::frames>("frames"),
};
constexpr JsonRecordDesc kSpriteEntry{"SpriteEntry", kSpriteEntryFields};

// "pointer_base" may be missing and then reads as 0. The table does not compare the atlas size
// with the pixel data, which lives in another member of the bundle.
constexpr JsonFieldDesc kSpriteIndexFields[] = {
    json_field<&SpriteIndex::atlas_width>("atlas_width"),
    json_field<&SpriteIndex::atlas_height>("atlas_height"),
    json_field<&SpriteIndex::sprites>("sprites"),
    json_field<&SpriteIndex::pointer_base>("pointer_base", kDefault),
};
constexpr JsonRecordDesc kSpriteIndex{"SpriteIndex", kSpriteIndexFields};

constexpr JsonFieldDesc kTerrainAtlasInfoFields[] = {
    json_field<&TerrainAtlasInfo::cell>("cell"),
    json_field<&TerrainAtlasInfo::width>("width"),
    json_field<&TerrainAtlasInfo::cells>("cells"),
};
constexpr JsonRecordDesc kTerrainAtlasInfo{"TerrainAtlasInfo", kTerrainAtlasInfoFields};

// offset and len are plain numbers at this stage. Whether offset + len stays inside the sample
// data can be checked only by code that also has that data.
constexpr JsonFieldDesc kSoundEntryFields[] = {
    json_field<&SoundEntry::id>("id"),
    json_field<&SoundEntry::name>("name"),
    json_field<&SoundEntry::offset>("offset"),
    json_field<&SoundEntry::len>("len"),
};
constexpr JsonRecordDesc kSoundEntry{"SoundEntry", kSoundEntryFields};

constexpr JsonFieldDesc kSoundBankIndexFields[] = {
    json_field<&SoundBankIndex::bank>("bank"),
    json_field<&SoundBankIndex::entries>("entries"),
};
constexpr JsonRecordDesc kSoundBankIndex{"SoundBankIndex", kSoundBankIndexFields};

constexpr JsonFieldDesc kSoundIndexFields[] = {
    json_field<&SoundIndex::sample_rate>("sample_rate"),
    json_field<&SoundIndex::encoding>("encoding"),
    json_field<&SoundIndex::banks>("banks"),
};
constexpr JsonRecordDesc kSoundIndex{"SoundIndex", kSoundIndexFields};

// The three optional files are independent of one another. A track with only gm_file set is
// written with the keys bank, name, file, gm_file and source, and reads back with the other two
// optionals empty.
constexpr JsonFieldDesc kMusicTrackFields[] = {
    json_field<&MusicTrack::bank>("bank"),
    json_field<&MusicTrack::name>("name"),
    json_field<&MusicTrack::file>("file"),
    json_field<&MusicTrack::danger_file>("danger_file", kDefault, kUnlessEmpty),
    json_field<&MusicTrack::gm_file>("gm_file", kDefault, kUnlessEmpty),
    json_field<&MusicTrack::gm_danger_file>("gm_danger_file", kDefault, kUnlessEmpty),
    json_field<&MusicTrack::source>("source"),
};
constexpr JsonRecordDesc kMusicTrack{"MusicTrack", kMusicTrackFields};

// The single field keeps the top level of the file an object, {"tracks": [...]}, unlike the bare
// array that parse_etext reads. The speech and movie indexes have the same shape.
constexpr JsonFieldDesc kMusicIndexFields[] = {
    json_field<&MusicIndex::tracks>("tracks"),
};
constexpr JsonRecordDesc kMusicIndex{"MusicIndex", kMusicIndexFields};

constexpr JsonFieldDesc kSpeechClipFields[] = {
    json_field<&SpeechClip::row>("row"),   json_field<&SpeechClip::segment>("segment"),
    json_field<&SpeechClip::file>("file"), json_field<&SpeechClip::ms>("ms"),
    json_field<&SpeechClip::source>("source"),
};
constexpr JsonRecordDesc kSpeechClip{"SpeechClip", kSpeechClipFields};

constexpr JsonFieldDesc kSpeechIndexFields[] = {
    json_field<&SpeechIndex::clips>("clips"),
};
constexpr JsonRecordDesc kSpeechIndex{"SpeechIndex", kSpeechIndexFields};

constexpr JsonFieldDesc kMovieEntryFields[] = {
    json_field<&MovieEntry::name>("name"),     json_field<&MovieEntry::file>("file"),
    json_field<&MovieEntry::frames>("frames"), json_field<&MovieEntry::width>("width"),
    json_field<&MovieEntry::height>("height"), json_field<&MovieEntry::source>("source"),
};
constexpr JsonRecordDesc kMovieEntry{"MovieEntry", kMovieEntryFields};

constexpr JsonFieldDesc kMovieIndexFields[] = {
    json_field<&MovieIndex::movies>("movies"),
};
constexpr JsonRecordDesc kMovieIndex{"MovieIndex", kMovieIndexFields};

// The records of the data formats take a number as it is held: -0 and an integer beyond 64 bits
// are floats, which no integer field takes.
template <class T>
Result<T> parse_record(std::string_view bytes) {
  // Having the number mode in this one place keeps all the parse functions below alike. An integer
  // field given as -0 or as 18446744073709551616, which is 2 to the 64th, is refused by each of
  // them.
  return parse_json_document<T>(bytes, JsonIntegerText::as_held);
}

}  // namespace

// constinit makes the compiler reject these objects unless they are initialized at compile time,
// so code that runs during the start-up of another source file can already use them through
// json_type. The extern declarations in the header give them external linkage, which a const
// object at namespace scope would otherwise lack.
constinit const JsonType kBundleManifestJson = json_record_type(kBundleManifest);
constinit const JsonType kImporterJson = json_record_type(kImporter);
constinit const JsonType kBundleSourceJson = json_record_type(kBundleSource);
constinit const JsonType kSpriteIndexJson = json_record_type(kSpriteIndex);
constinit const JsonType kSpriteEntryJson = json_record_type(kSpriteEntry);
constinit const JsonType kFramePosJson = json_record_type(kFramePos);
constinit const JsonType kTerrainAtlasInfoJson = json_record_type(kTerrainAtlasInfo);
constinit const JsonType kSoundIndexJson = json_record_type(kSoundIndex);
constinit const JsonType kSoundBankIndexJson = json_record_type(kSoundBankIndex);
constinit const JsonType kSoundEntryJson = json_record_type(kSoundEntry);
constinit const JsonType kMusicIndexJson = json_record_type(kMusicIndex);
constinit const JsonType kMusicTrackJson = json_record_type(kMusicTrack);
constinit const JsonType kSpeechIndexJson = json_record_type(kSpeechIndex);
constinit const JsonType kSpeechClipJson = json_record_type(kSpeechClip);
constinit const JsonType kMovieIndexJson = json_record_type(kMovieIndex);
constinit const JsonType kMovieEntryJson = json_record_type(kMovieEntry);


// These functions see only bytes, so a failure cannot name the file it came from. A caller that
// reports a BundleError has to add the path itself.
Result<BundleManifest> parse_bundle_manifest(std::string_view bytes) { return parse_record<BundleManifest>(bytes); }
Result<SpriteIndex> parse_sprite_index(std::string_view bytes) { return parse_record<SpriteIndex>(bytes); }
Result<TerrainAtlasInfo> parse_terrain_atlas_info(std::string_view bytes) {
  return parse_record<TerrainAtlasInfo>(bytes);
}
// A list of strings has no field table: the element type alone describes the document, whose top
// level is an array.
Result<std::vector<std::string>> parse_etext(std::string_view bytes) {
  return parse_record<std::vector<std::string>>(bytes);
}
Result<SoundIndex> parse_sound_index(std::string_view bytes) { return parse_record<SoundIndex>(bytes); }
Result<MusicIndex> parse_music_index(std::string_view bytes) { return parse_record<MusicIndex>(bytes); }
Result<SpeechIndex> parse_speech_index(std::string_view bytes) { return parse_record<SpeechIndex>(bytes); }
Result<MovieIndex> parse_movie_index(std::string_view bytes) { return parse_record<MovieIndex>(bytes); }

// Each overload writes one record into a writer the caller owns and neither sets its style nor
// takes its text, so a record can stand inside a larger document. The descriptor and the value
// type on each line must belong together.
void write_json(JsonWriter& w, const BundleManifest& v) { write_json_record(w, kBundleManifest, v); }
void write_json(JsonWriter& w, const Importer& v) { write_json_record(w, kImporter, v); }
void write_json(JsonWriter& w, const BundleSource& v) { write_json_record(w, kBundleSource, v); }
void write_json(JsonWriter& w, const SpriteIndex& v) { write_json_record(w, kSpriteIndex, v); }
void write_json(JsonWriter& w, const SpriteEntry& v) { write_json_record(w, kSpriteEntry, v); }
void write_json(JsonWriter& w, const FramePos& v) { write_json_record(w, kFramePos, v); }
void write_json(JsonWriter& w, const TerrainAtlasInfo& v) { write_json_record(w, kTerrainAtlasInfo, v); }
void write_json(JsonWriter& w, const SoundIndex& v) { write_json_record(w, kSoundIndex, v); }
void write_json(JsonWriter& w, const SoundBankIndex& v) { write_json_record(w, kSoundBankIndex, v); }
void write_json(JsonWriter& w, const SoundEntry& v) { write_json_record(w, kSoundEntry, v); }
void write_json(JsonWriter& w, const MusicIndex& v) { write_json_record(w, kMusicIndex, v); }
void write_json(JsonWriter& w, const MusicTrack& v) { write_json_record(w, kMusicTrack, v); }
void write_json(JsonWriter& w, const SpeechIndex& v) { write_json_record(w, kSpeechIndex, v); }
void write_json(JsonWriter& w, const SpeechClip& v) { write_json_record(w, kSpeechClip, v); }
void write_json(JsonWriter& w, const MovieIndex& v) { write_json_record(w, kMovieIndex, v); }
void write_json(JsonWriter& w, const MovieEntry& v) { write_json_record(w, kMovieEntry, v); }

namespace {

// The type of the value selects the write_json overload. The writer lives for one call, so no
// state passes from one member to the next, and its text is taken only after the whole record is
// written.
template <class T>
std::string pretty_member(const T& value) {
  JsonWriter w(JsonWriter::Style::pretty);
  write_json(w, value);
  return w.take();
}

}  // namespace

std::string serialize_bundle_manifest(const BundleManifest& v) { return pretty_member(v); }
std::string serialize_sprite_index(const SpriteIndex& v) { return pretty_member(v); }
std::string serialize_terrain_atlas_info(const TerrainAtlasInfo& v) { return pretty_member(v); }
std::string serialize_sound_index(const SoundIndex& v) { return pretty_member(v); }
std::string serialize_music_index(const MusicIndex& v) { return pretty_member(v); }
std::string serialize_speech_index(const SpeechIndex& v) { return pretty_member(v); }
std::string serialize_movie_index(const MovieIndex& v) { return pretty_member(v); }

// The array is written by hand because a span of strings has no descriptor. Order and duplicates
// are kept, and with an empty span the loop adds nothing between the brackets, giving [].
// parse_etext reads the result back.
std::string serialize_string_list(std::span<const std::string> strings) {
  JsonWriter w(JsonWriter::Style::pretty);
  w.begin_array();
  for (const std::string& s : strings) w.string(s);
  w.end_array();
  return w.take();
}

// No descriptor fixes the key order here, so it comes from the tree itself and not from any
// declaration.
std::string serialize_free_json(const JsonValue& value) { return to_json_text(value, JsonWriter::Style::pretty); }

}  // namespace ruv::formats
