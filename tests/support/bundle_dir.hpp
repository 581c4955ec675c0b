#pragma once
// Writes bundle directories for the bundle loader tests: a fresh temporary directory, members
// from bytes or text, the JSON texts of a bundle's indexes, and a minimal valid world bundle.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bundle.hpp"
#include "formats/impostor.hpp"

namespace ruv::test {

// A new empty directory under the system's temporary directory, removed with its contents
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes dir / name (creating dir and the folders of name), replacing any old content.
void write_member(const std::filesystem::path& dir, std::string_view name, std::span<const uint8_t> bytes);
void write_member(const std::filesystem::path& dir, std::string_view name, std::string_view text);
// A member of `size` bytes, byte i = (i * 31 + seed) mod 256.
void write_sized_member(const std::filesystem::path& dir, std::string_view name, uint64_t size, uint8_t seed = 0);
std::vector<uint8_t> pattern_bytes(uint64_t size, uint8_t seed = 0);

// "bundle.json" text of a bundle named `variant` of `game` ("vn1", "vn1uf", "vn2").
std::string manifest_json(std::string_view variant, std::string_view game = "vn1");

// Index texts in the importer's key order.
std::string sprite_index_json(const formats::SpriteIndex& index);
std::string terrain_atlas_json(uint32_t cell, uint32_t width, uint32_t cells);
std::string impostor_index_json(const formats::ImpostorIndex& index);
std::string sound_index_json(const formats::SoundIndex& index);
std::string music_index_json(const formats::MusicIndex& index);
std::string speech_index_json(const formats::SpeechIndex& index);

// An audio bundle of `game` named `variant` holding only sounds: bank `bank` with one sample per id
// (unsigned 8-bit at 22050 Hz, `length` bytes of value 200 each).
void write_sound_bundle(const std::filesystem::path& dir, std::string_view variant, std::string_view game,
                        uint32_t bank, std::span<const uint32_t> ids, uint32_t length = 2000);

// The required members of a world bundle at their sizes: "bundle.json", "palette.bin" (1024),
// "shade-lut.bin" (16384), "tile-colors.bin" (256).
void write_minimal_world_bundle(const std::filesystem::path& dir, std::string_view variant = "vn1-temperate");

// A sprite atlas "<name>.bin" + "<name>.json" holding `index` and matching pixels.
void write_sprite_atlas(const std::filesystem::path& dir, std::string_view name, const formats::SpriteIndex& index);

// "impostors.json" + "impostors.bin" of a pack.
void write_impostor_pack(const std::filesystem::path& dir, const formats::ImpostorPack& pack);

// The digest `sha256sum` prints for the file (its first 64 characters).
std::string sha256sum(const std::filesystem::path& file);

}  // namespace ruv::test
