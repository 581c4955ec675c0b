#include "formats/bundle_records.hpp"

#include <algorithm>

#include "formats/json_record.hpp"

namespace ruv::formats {

namespace {

constexpr auto kDefault = JsonAbsent::defaulted;
constexpr auto kUnlessEmpty = JsonWrite::unless_empty;

const JsonFieldDesc kImporterFields[] = {
    json_field<&Importer::name>("name"),
    json_field<&Importer::version>("version"),
};
const JsonRecordDesc kImporter{"Importer", kImporterFields};

const JsonFieldDesc kBundleSourceFields[] = {
    json_field<&BundleSource::file>("file"),
    json_field<&BundleSource::sha256>("sha256"),
};
const JsonRecordDesc kBundleSource{"BundleSource", kBundleSourceFields};

const JsonFieldDesc kBundleManifestFields[] = {
    json_field<&BundleManifest::format_version>("format_version"),
    json_field<&BundleManifest::bake_epoch>("bake_epoch", kDefault),
    json_field<&BundleManifest::variant>("variant"),
    json_field<&BundleManifest::game>("game"),
    json_field<&BundleManifest::importer>("importer"),
    json_field<&BundleManifest::sources>("sources"),
};
const JsonRecordDesc kBundleManifest{"BundleManifest", kBundleManifestFields};

const JsonFieldDesc kFramePosFields[] = {
    json_field<&FramePos::x>("x"),
    json_field<&FramePos::y>("y"),
};
const JsonRecordDesc kFramePos{"FramePos", kFramePosFields};

const JsonFieldDesc kSpriteEntryFields[] = {
    json_field<&SpriteEntry::id>("id"),         json_field<&SpriteEntry::group>("group"),
    json_field<&SpriteEntry::width>("width"),   json_field<&SpriteEntry::height>("height"),
    json_field<&SpriteEntry::flags>("flags"),   json_field<&SpriteEntry::frames>("frames"),
};
const JsonRecordDesc kSpriteEntry{"SpriteEntry", kSpriteEntryFields};

const JsonFieldDesc kSpriteIndexFields[] = {
    json_field<&SpriteIndex::atlas_width>("atlas_width"),
    json_field<&SpriteIndex::atlas_height>("atlas_height"),
    json_field<&SpriteIndex::sprites>("sprites"),
    json_field<&SpriteIndex::pointer_base>("pointer_base", kDefault),
};
const JsonRecordDesc kSpriteIndex{"SpriteIndex", kSpriteIndexFields};

const JsonFieldDesc kTerrainAtlasInfoFields[] = {
    json_field<&TerrainAtlasInfo::cell>("cell"),
    json_field<&TerrainAtlasInfo::width>("width"),
    json_field<&TerrainAtlasInfo::cells>("cells"),
};
const JsonRecordDesc kTerrainAtlasInfo{"TerrainAtlasInfo", kTerrainAtlasInfoFields};

const JsonFieldDesc kSoundEntryFields[] = {
    json_field<&SoundEntry::id>("id"),
    json_field<&SoundEntry::name>("name"),
    json_field<&SoundEntry::offset>("offset"),
    json_field<&SoundEntry::len>("len"),
};
const JsonRecordDesc kSoundEntry{"SoundEntry", kSoundEntryFields};

const JsonFieldDesc kSoundBankIndexFields[] = {
    json_field<&SoundBankIndex::bank>("bank"),
    json_field<&SoundBankIndex::entries>("entries"),
};
const JsonRecordDesc kSoundBankIndex{"SoundBankIndex", kSoundBankIndexFields};

const JsonFieldDesc kSoundIndexFields[] = {
    json_field<&SoundIndex::sample_rate>("sample_rate"),
    json_field<&SoundIndex::encoding>("encoding"),
    json_field<&SoundIndex::banks>("banks"),
};
const JsonRecordDesc kSoundIndex{"SoundIndex", kSoundIndexFields};

const JsonFieldDesc kMusicTrackFields[] = {
    json_field<&MusicTrack::bank>("bank"),
    json_field<&MusicTrack::name>("name"),
    json_field<&MusicTrack::file>("file"),
    json_field<&MusicTrack::danger_file>("danger_file", kDefault, kUnlessEmpty),
    json_field<&MusicTrack::gm_file>("gm_file", kDefault, kUnlessEmpty),
    json_field<&MusicTrack::gm_danger_file>("gm_danger_file", kDefault, kUnlessEmpty),
    json_field<&MusicTrack::source>("source"),
};
const JsonRecordDesc kMusicTrack{"MusicTrack", kMusicTrackFields};

const JsonFieldDesc kMusicIndexFields[] = {
    json_field<&MusicIndex::tracks>("tracks"),
};
const JsonRecordDesc kMusicIndex{"MusicIndex", kMusicIndexFields};

const JsonFieldDesc kSpeechClipFields[] = {
    json_field<&SpeechClip::row>("row"),   json_field<&SpeechClip::segment>("segment"),
    json_field<&SpeechClip::file>("file"), json_field<&SpeechClip::ms>("ms"),
    json_field<&SpeechClip::source>("source"),
};
const JsonRecordDesc kSpeechClip{"SpeechClip", kSpeechClipFields};

const JsonFieldDesc kSpeechIndexFields[] = {
    json_field<&SpeechIndex::clips>("clips"),
};
const JsonRecordDesc kSpeechIndex{"SpeechIndex", kSpeechIndexFields};

const JsonFieldDesc kMovieEntryFields[] = {
    json_field<&MovieEntry::name>("name"),     json_field<&MovieEntry::file>("file"),
    json_field<&MovieEntry::frames>("frames"), json_field<&MovieEntry::width>("width"),
    json_field<&MovieEntry::height>("height"), json_field<&MovieEntry::source>("source"),
};
const JsonRecordDesc kMovieEntry{"MovieEntry", kMovieEntryFields};

const JsonFieldDesc kMovieIndexFields[] = {
    json_field<&MovieIndex::movies>("movies"),
};
const JsonRecordDesc kMovieIndex{"MovieIndex", kMovieIndexFields};

template <class T>
Result<T> parse_record(std::string_view bytes) {
  return parse_json_document<T>(bytes, [](JsonReader& r, T& v) { return read_json(r, v); });
}

}  // namespace

bool de_bundle_manifest(JsonReader& r, BundleManifest& out) { return read_json_record(r, kBundleManifest, out); }
bool de_importer(JsonReader& r, Importer& out) { return read_json_record(r, kImporter, out); }
bool de_bundle_source(JsonReader& r, BundleSource& out) { return read_json_record(r, kBundleSource, out); }
bool de_sprite_index(JsonReader& r, SpriteIndex& out) { return read_json_record(r, kSpriteIndex, out); }
bool de_sprite_entry(JsonReader& r, SpriteEntry& out) { return read_json_record(r, kSpriteEntry, out); }
bool de_frame_pos(JsonReader& r, FramePos& out) { return read_json_record(r, kFramePos, out); }
bool de_terrain_atlas_info(JsonReader& r, TerrainAtlasInfo& out) { return read_json_record(r, kTerrainAtlasInfo, out); }
bool de_sound_index(JsonReader& r, SoundIndex& out) { return read_json_record(r, kSoundIndex, out); }
bool de_sound_bank_index(JsonReader& r, SoundBankIndex& out) { return read_json_record(r, kSoundBankIndex, out); }
bool de_sound_entry(JsonReader& r, SoundEntry& out) { return read_json_record(r, kSoundEntry, out); }
bool de_music_index(JsonReader& r, MusicIndex& out) { return read_json_record(r, kMusicIndex, out); }
bool de_music_track(JsonReader& r, MusicTrack& out) { return read_json_record(r, kMusicTrack, out); }
bool de_speech_index(JsonReader& r, SpeechIndex& out) { return read_json_record(r, kSpeechIndex, out); }
bool de_speech_clip(JsonReader& r, SpeechClip& out) { return read_json_record(r, kSpeechClip, out); }
bool de_movie_index(JsonReader& r, MovieIndex& out) { return read_json_record(r, kMovieIndex, out); }
bool de_movie_entry(JsonReader& r, MovieEntry& out) { return read_json_record(r, kMovieEntry, out); }

bool de_opt_string(JsonReader& r, std::optional<std::string>& out) { return read_json(r, out); }

Result<BundleManifest> parse_bundle_manifest(std::string_view bytes) { return parse_record<BundleManifest>(bytes); }
Result<SpriteIndex> parse_sprite_index(std::string_view bytes) { return parse_record<SpriteIndex>(bytes); }
Result<TerrainAtlasInfo> parse_terrain_atlas_info(std::string_view bytes) {
  return parse_record<TerrainAtlasInfo>(bytes);
}
Result<std::vector<std::string>> parse_etext(std::string_view bytes) {
  return parse_record<std::vector<std::string>>(bytes);
}
Result<SoundIndex> parse_sound_index(std::string_view bytes) { return parse_record<SoundIndex>(bytes); }
Result<MusicIndex> parse_music_index(std::string_view bytes) { return parse_record<MusicIndex>(bytes); }
Result<SpeechIndex> parse_speech_index(std::string_view bytes) { return parse_record<SpeechIndex>(bytes); }
Result<MovieIndex> parse_movie_index(std::string_view bytes) { return parse_record<MovieIndex>(bytes); }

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

template <class T>
std::string pretty_member(const T& value) {
  JsonWriter w(JsonWriter::Style::pretty);
  write_json(w, value);
  return w.take();
}

// A copy of the tree with every object's members in ascending byte order of their keys.
JsonValue sorted_tree(const JsonValue& value) {
  JsonValue out = value;
  for (JsonValue& item : out.items) item = sorted_tree(item);
  if (out.kind == JsonValue::Kind::object) {
    std::stable_sort(out.members.begin(), out.members.end(),
                     [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
    std::vector<JsonMember> unique;
    for (JsonMember& m : out.members) {
      if (!unique.empty() && unique.back().key == m.key) {
        unique.back() = std::move(m);
      } else {
        unique.push_back(std::move(m));
      }
    }
    for (JsonMember& m : unique) m.value = sorted_tree(m.value);
    out.members = std::move(unique);
  }
  return out;
}

}  // namespace

std::string serialize_bundle_manifest(const BundleManifest& v) { return pretty_member(v); }
std::string serialize_sprite_index(const SpriteIndex& v) { return pretty_member(v); }
std::string serialize_terrain_atlas_info(const TerrainAtlasInfo& v) { return pretty_member(v); }
std::string serialize_sound_index(const SoundIndex& v) { return pretty_member(v); }
std::string serialize_music_index(const MusicIndex& v) { return pretty_member(v); }
std::string serialize_speech_index(const SpeechIndex& v) { return pretty_member(v); }
std::string serialize_movie_index(const MovieIndex& v) { return pretty_member(v); }

std::string serialize_string_list(std::span<const std::string> strings) {
  JsonWriter w(JsonWriter::Style::pretty);
  w.begin_array();
  for (const std::string& s : strings) w.string(s);
  w.end_array();
  return w.take();
}

std::string serialize_free_json(const JsonValue& value) { return pretty_member(sorted_tree(value)); }

}  // namespace ruv::formats
