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
bool de_bundle_manifest(JsonReader& r, BundleManifest& out);
bool de_importer(JsonReader& r, Importer& out);
bool de_bundle_source(JsonReader& r, BundleSource& out);
bool de_sprite_index(JsonReader& r, SpriteIndex& out);
bool de_sprite_entry(JsonReader& r, SpriteEntry& out);
bool de_frame_pos(JsonReader& r, FramePos& out);
bool de_terrain_atlas_info(JsonReader& r, TerrainAtlasInfo& out);
bool de_sound_index(JsonReader& r, SoundIndex& out);
bool de_sound_bank_index(JsonReader& r, SoundBankIndex& out);
bool de_sound_entry(JsonReader& r, SoundEntry& out);
bool de_music_index(JsonReader& r, MusicIndex& out);
bool de_music_track(JsonReader& r, MusicTrack& out);
bool de_speech_index(JsonReader& r, SpeechIndex& out);
bool de_speech_clip(JsonReader& r, SpeechClip& out);
bool de_movie_index(JsonReader& r, MovieIndex& out);
bool de_movie_entry(JsonReader& r, MovieEntry& out);
// An optional text: null gives none, anything else must be a string.
bool de_opt_string(JsonReader& r, std::optional<std::string>& out);

inline bool read_json(JsonReader& r, BundleManifest& v) { return de_bundle_manifest(r, v); }
inline bool read_json(JsonReader& r, Importer& v) { return de_importer(r, v); }
inline bool read_json(JsonReader& r, BundleSource& v) { return de_bundle_source(r, v); }
inline bool read_json(JsonReader& r, SpriteIndex& v) { return de_sprite_index(r, v); }
inline bool read_json(JsonReader& r, SpriteEntry& v) { return de_sprite_entry(r, v); }
inline bool read_json(JsonReader& r, FramePos& v) { return de_frame_pos(r, v); }
inline bool read_json(JsonReader& r, TerrainAtlasInfo& v) { return de_terrain_atlas_info(r, v); }
inline bool read_json(JsonReader& r, SoundIndex& v) { return de_sound_index(r, v); }
inline bool read_json(JsonReader& r, SoundBankIndex& v) { return de_sound_bank_index(r, v); }
inline bool read_json(JsonReader& r, SoundEntry& v) { return de_sound_entry(r, v); }
inline bool read_json(JsonReader& r, MusicIndex& v) { return de_music_index(r, v); }
inline bool read_json(JsonReader& r, MusicTrack& v) { return de_music_track(r, v); }
inline bool read_json(JsonReader& r, SpeechIndex& v) { return de_speech_index(r, v); }
inline bool read_json(JsonReader& r, SpeechClip& v) { return de_speech_clip(r, v); }
inline bool read_json(JsonReader& r, MovieIndex& v) { return de_movie_index(r, v); }
inline bool read_json(JsonReader& r, MovieEntry& v) { return de_movie_entry(r, v); }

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
// A free-form value: the keys of every object in ascending byte order, whatever order the tree
// holds them in (of a repeated key the last value is kept).
std::string serialize_free_json(const JsonValue& value);

}  // namespace ruv::formats
