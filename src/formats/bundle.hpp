#pragma once
// Asset bundles: the records of a bundle's JSON indexes ("bundle.json", sprite and terrain-atlas
// indexes, "sounds.json", "music.json", "speech.json").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace ruv::formats
