#pragma once
// JSON form of the bundle index records ("bundle.json", the sprite and terrain-atlas indexes,
// "etext.json", "sounds.json", "music.json", "speech.json", "movies.json"): record readers,
// whole-file entry points and writers. Keys are written in declaration order; absent optional
// values are left out.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bundle.hpp"
#include "formats/json.hpp"

namespace ruv::formats {

// One movie of a movie bundle; its file is relative to the bundle directory.
struct MovieEntry {
  std::string name;
  std::string file;
  uint32_t frames = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::string source;

  friend bool operator==(const MovieEntry&, const MovieEntry&) = default;
};

// "movies.json".
struct MovieIndex {
  std::vector<MovieEntry> movies;

  friend bool operator==(const MovieIndex&, const MovieIndex&) = default;
};

// Record readers: one record at the reader's place, in object or array form.

extern const JsonType kBundleManifestJson;
constexpr const JsonType& json_type(BundleManifest*) { return kBundleManifestJson; }
extern const JsonType kImporterJson;
constexpr const JsonType& json_type(Importer*) { return kImporterJson; }
extern const JsonType kBundleSourceJson;
constexpr const JsonType& json_type(BundleSource*) { return kBundleSourceJson; }
extern const JsonType kSpriteIndexJson;
constexpr const JsonType& json_type(SpriteIndex*) { return kSpriteIndexJson; }
extern const JsonType kSpriteEntryJson;
constexpr const JsonType& json_type(SpriteEntry*) { return kSpriteEntryJson; }
extern const JsonType kFramePosJson;
constexpr const JsonType& json_type(FramePos*) { return kFramePosJson; }
extern const JsonType kTerrainAtlasInfoJson;
constexpr const JsonType& json_type(TerrainAtlasInfo*) { return kTerrainAtlasInfoJson; }
extern const JsonType kSoundIndexJson;
constexpr const JsonType& json_type(SoundIndex*) { return kSoundIndexJson; }
extern const JsonType kSoundBankIndexJson;
constexpr const JsonType& json_type(SoundBankIndex*) { return kSoundBankIndexJson; }
extern const JsonType kSoundEntryJson;
constexpr const JsonType& json_type(SoundEntry*) { return kSoundEntryJson; }
extern const JsonType kMusicIndexJson;
constexpr const JsonType& json_type(MusicIndex*) { return kMusicIndexJson; }
extern const JsonType kMusicTrackJson;
constexpr const JsonType& json_type(MusicTrack*) { return kMusicTrackJson; }
extern const JsonType kSpeechIndexJson;
constexpr const JsonType& json_type(SpeechIndex*) { return kSpeechIndexJson; }
extern const JsonType kSpeechClipJson;
constexpr const JsonType& json_type(SpeechClip*) { return kSpeechClipJson; }
extern const JsonType kMovieIndexJson;
constexpr const JsonType& json_type(MovieIndex*) { return kMovieIndexJson; }
extern const JsonType kMovieEntryJson;
constexpr const JsonType& json_type(MovieEntry*) { return kMovieEntryJson; }

// Entry points: the whole bytes of one file; one record and nothing but white space after it.
Result<BundleManifest> parse_bundle_manifest(std::string_view bytes);
Result<SpriteIndex> parse_sprite_index(std::string_view bytes);
Result<TerrainAtlasInfo> parse_terrain_atlas_info(std::string_view bytes);
// "etext.json" and the other string lists: an array of strings, in file order.
Result<std::vector<std::string>> parse_etext(std::string_view bytes);
Result<SoundIndex> parse_sound_index(std::string_view bytes);
Result<MusicIndex> parse_music_index(std::string_view bytes);
Result<SpeechIndex> parse_speech_index(std::string_view bytes);
Result<MovieIndex> parse_movie_index(std::string_view bytes);

// Writers: each record as an object, keys in declaration order.
void write_json(JsonWriter& w, const BundleManifest& v);
void write_json(JsonWriter& w, const Importer& v);
void write_json(JsonWriter& w, const BundleSource& v);
void write_json(JsonWriter& w, const SpriteIndex& v);
void write_json(JsonWriter& w, const SpriteEntry& v);
void write_json(JsonWriter& w, const FramePos& v);
void write_json(JsonWriter& w, const TerrainAtlasInfo& v);
void write_json(JsonWriter& w, const SoundIndex& v);
void write_json(JsonWriter& w, const SoundBankIndex& v);
void write_json(JsonWriter& w, const SoundEntry& v);
void write_json(JsonWriter& w, const MusicIndex& v);
void write_json(JsonWriter& w, const MusicTrack& v);
void write_json(JsonWriter& w, const SpeechIndex& v);
void write_json(JsonWriter& w, const SpeechClip& v);
void write_json(JsonWriter& w, const MovieIndex& v);
void write_json(JsonWriter& w, const MovieEntry& v);

// Member bytes: the text of a bundle's JSON member in the pretty form (two-space indentation,
// keys in declaration order), ending at its closing bracket with no line feed after it.
std::string serialize_bundle_manifest(const BundleManifest& v);
std::string serialize_sprite_index(const SpriteIndex& v);
std::string serialize_terrain_atlas_info(const TerrainAtlasInfo& v);
std::string serialize_sound_index(const SoundIndex& v);
std::string serialize_music_index(const MusicIndex& v);
std::string serialize_speech_index(const SpeechIndex& v);
std::string serialize_movie_index(const MovieIndex& v);
// A string list ("etext.json", "subtitles.json", "strings.json"): one string per line, [] when
// there are none.
std::string serialize_string_list(std::span<const std::string> strings);
// A free-form value: the keys of every object in ascending byte order (as the tree holds them).
std::string serialize_free_json(const JsonValue& value);

}  // namespace ruv::formats
