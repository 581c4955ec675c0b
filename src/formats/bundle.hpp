#pragma once
// Asset bundles: the records of a bundle's JSON indexes, and the loaders of a baked world
// bundle ("assets/<bundle>/" with "bundle.json", palette, tables, atlases, impostor pack) and of
// an audio bundle (sample data with its index, music and speech indexes). Every member is read
// whole and checked for the size its index or its kind gives; errors name the member's path.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formats/impostor.hpp"
#include "platform/result.hpp"
#include "sim/game_id.hpp"

namespace ruv::formats {

// --- Index records ----------------------------------------------------------------------------

// The place of one frame of a sprite in its atlas.
struct FramePos {
  uint32_t x = 0;
  uint32_t y = 0;

  friend bool operator==(const FramePos&, const FramePos&) = default;
};

// One sprite of an atlas: every frame covers width x height pixels from its position.
// Bit 0 of `flags` marks a looping animation.
struct SpriteEntry {
  uint32_t id = 0;
  uint32_t group = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t flags = 0;
  std::vector<FramePos> frames;

  friend bool operator==(const SpriteEntry&, const SpriteEntry&) = default;
};

// A sprite index ("sprites.json", "ui-sprites.json", "font.json", "web-sprites.json"); its
// atlas holds atlas_width * atlas_height bytes, one palette index per pixel.
struct SpriteIndex {
  uint32_t atlas_width = 0;
  uint32_t atlas_height = 0;
  std::vector<SpriteEntry> sprites;
  uint32_t pointer_base = 0;

  friend bool operator==(const SpriteIndex&, const SpriteIndex&) = default;
};

// "terrain-atlas.json": square cells of `cell` pixels, width / cell of them per atlas row.
struct TerrainAtlasInfo {
  uint32_t cell = 0;
  uint32_t width = 0;
  uint32_t cells = 0;

  friend bool operator==(const TerrainAtlasInfo&, const TerrainAtlasInfo&) = default;
};

// Name and version of the program that baked a bundle or a level package.
struct Importer {
  std::string name;
  std::string version;

  friend bool operator==(const Importer&, const Importer&) = default;
};

// One original game file a bundle was made from.
struct BundleSource {
  std::string file;
  std::string sha256;

  friend bool operator==(const BundleSource&, const BundleSource&) = default;
};

// "bundle.json" of every bundle.
struct BundleManifest {
  uint32_t format_version = 0;
  uint32_t bake_epoch = 0;
  std::string variant;
  sim::GameId game = sim::GameId::vn1;
  Importer importer;
  std::vector<BundleSource> sources;

  friend bool operator==(const BundleManifest&, const BundleManifest&) = default;
};

// One sound of a bank: `len` bytes of "sounds.bin" from `offset`.
struct SoundEntry {
  uint32_t id = 0;
  std::string name;
  uint32_t offset = 0;
  uint32_t len = 0;

  friend bool operator==(const SoundEntry&, const SoundEntry&) = default;
};

struct SoundBankIndex {
  uint32_t bank = 0;
  std::vector<SoundEntry> entries;

  friend bool operator==(const SoundBankIndex&, const SoundBankIndex&) = default;
};

// "sounds.json".
struct SoundIndex {
  uint32_t sample_rate = 0;
  std::string encoding;
  std::vector<SoundBankIndex> banks;

  friend bool operator==(const SoundIndex&, const SoundIndex&) = default;
};

// One music track; its files are relative to the bundle directory.
struct MusicTrack {
  uint32_t bank = 0;
  std::string name;
  std::string file;
  std::optional<std::string> danger_file;
  std::optional<std::string> gm_file;
  std::optional<std::string> gm_danger_file;
  std::string source;

  friend bool operator==(const MusicTrack&, const MusicTrack&) = default;
};

// "music.json".
struct MusicIndex {
  std::vector<MusicTrack> tracks;

  friend bool operator==(const MusicIndex&, const MusicIndex&) = default;
};

// One speech clip; its file is relative to the bundle directory.
struct SpeechClip {
  uint32_t row = 0;
  uint32_t segment = 0;
  std::string file;
  uint32_t ms = 0;
  std::string source;

  friend bool operator==(const SpeechClip&, const SpeechClip&) = default;
};

// "speech.json".
struct SpeechIndex {
  std::vector<SpeechClip> clips;

  friend bool operator==(const SpeechIndex&, const SpeechIndex&) = default;
};

// --- Loaded bundles -----------------------------------------------------------------------------

// 256 entries of red, green, blue, alpha as the importer writes them.
using Palette = std::array<std::array<uint8_t, 4>, 256>;

struct TerrainAtlas {
  TerrainAtlasInfo info;
  std::vector<uint8_t> pixels;
};

// A sprite index with its atlas pixels (one palette index per pixel).
struct SpriteAtlas {
  SpriteIndex index;
  std::vector<uint8_t> pixels;
};

// One loaded world bundle. It does not keep the directory it came from.
struct AssetBundle {
  BundleManifest manifest;
  Palette palette{};
  std::vector<uint8_t> shade_lut;    // 64 rows of 256
  std::vector<uint8_t> tile_colors;  // 256 bytes
  std::optional<TerrainAtlas> terrain_atlas;
  std::optional<SpriteAtlas> sprites;
  std::optional<ImpostorPack> impostors;
  std::optional<SpriteAtlas> ui_sprites;
  std::optional<SpriteAtlas> font;
  std::optional<SpriteAtlas> web_sprites;
  std::optional<Palette> book_palette;
  std::optional<std::vector<uint8_t>> blend_lut;  // 256 x 256
  std::optional<std::vector<std::string>> etext;
  std::optional<std::vector<uint8_t>> sky;  // 256 x 256
  // Tables for the simulation, not interpreted here.
  std::optional<std::vector<uint8_t>> search;
  std::optional<std::vector<uint8_t>> build_tab;
  std::optional<std::vector<uint8_t>> build_dat;
  std::optional<std::vector<uint8_t>> bldgprm;
  std::optional<std::vector<uint8_t>> spells;
  std::optional<std::vector<uint8_t>> clrd;  // kept only when 4096 bytes
  std::optional<std::vector<uint8_t>> models;  // the game's model table from its executables
};

// "sounds.bin" with its index; every entry lies inside `data`.
struct SoundSamples {
  SoundIndex index;
  std::vector<uint8_t> data;
};

// One loaded audio bundle; `dir` is the directory as given to read_audio_bundle. Every file
// its music and speech indexes name lies inside that directory.
struct AudioBundle {
  std::filesystem::path dir;
  BundleManifest manifest;
  std::optional<SoundSamples> sounds;
  std::optional<MusicIndex> music;
  std::optional<SpeechIndex> speech;
};

// (width, height) of every sprite of an index, in index order.
using SpriteSizes = std::vector<std::pair<uint16_t, uint16_t>>;

// --- Errors -------------------------------------------------------------------------------------

enum class BundleErrorKind : uint8_t {
  Io,       // a member exists but cannot be read, or a required member is missing
  Json,     // a JSON member does not parse as its record
  Message,  // a size, range or confinement check fails, or the impostor pack check refuses
};

// The error of every bundle loader: the full path of the member at fault and the cause (the
// operating system's message, the JSON reader's message, or the check's text).
struct BundleError {
  BundleErrorKind kind = BundleErrorKind::Io;
  std::filesystem::path path;
  std::string cause;
};

// "{path}: {cause}".
std::string bundle_error_display(const BundleError& error);
inline std::string to_string(const BundleError& error) { return bundle_error_display(error); }

// A value or a BundleError.
template <class T>
using BundleResult = ResultOf<T, BundleError>;

// --- Loaders ------------------------------------------------------------------------------------

// Reads a world bundle directory. Required: "bundle.json", "palette.bin" (1024 bytes),
// "shade-lut.bin" (16384), "tile-colors.bin" (256). Optional members are absent only when the
// file does not exist; one that exists but cannot be read is an Io error: several of them feed
// the simulation (search grid, building and spell tables), and a damaged bake dropped silently
// would play a different level from the one baked, and part from its peers and replays. The
// first failure ends the load.
BundleResult<AssetBundle> load_bundle(const std::filesystem::path& dir);

// Reads an audio bundle directory: "bundle.json", then the optional "sounds.bin" with
// "sounds.json", "music.json" and "speech.json".
BundleResult<AudioBundle> read_audio_bundle(const std::filesystem::path& dir);

// Why `file`, a file name of an index, does not name a file inside the bundle directory
// `canonical_dir` (absolute, empty, "..", through a link, the directory itself), or none.
std::optional<std::string> outside_bundle(const std::filesystem::path& canonical_dir, const std::string& file);

// None when equal, else a Message error on dir / name: "{actual} bytes, expected {expected}".
std::optional<BundleError> check_bundle_file_size(const std::filesystem::path& dir, std::string_view name,
                                                  uint64_t actual, uint64_t expected);

// The sprite sizes of an index, in order.
SpriteSizes sprite_sizes(const SpriteIndex& index);

// The sizes of the bundle's "sprites" atlas; none when it has none.
std::optional<SpriteSizes> bundle_sprite_sizes(const AssetBundle& bundle);

// The sprite sizes of the "vn2-day" bundle under `assets_dir` (its "sprites.json"); when that
// file does not exist, those of `bundle`. A "sprites.json" that exists but cannot be read or
// parsed is an error rather than a quiet fall-back: the sizes go into the simulation's tables,
// and another bundle's sizes would make a different world.
BundleResult<std::optional<SpriteSizes>> load_vn2_day_sprite_sizes(const AssetBundle& bundle,
                                                                   const std::filesystem::path& assets_dir);

// Reads "impostors.json" and "impostors.bin" from `dir` (any directory) and checks the pack.
BundleResult<ImpostorPack> load_impostors(const std::filesystem::path& dir);

}  // namespace ruv::formats
