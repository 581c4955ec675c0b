#pragma once
// One discovered install of a game, as the bake reads it: an ordered list of lookup layers.
// Lookups by a relative path with "/" separators try the layers in order and compare names
// without regard to letter case.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ruv::import {

// A directory tree (its root) or a CD image searched as an ISO 9660 file system (the image).
struct SourceLayer {
  enum class Kind : std::uint8_t { directory, cd_image };
  Kind kind = Kind::directory;
  std::filesystem::path path;

  friend bool operator==(const SourceLayer&, const SourceLayer&) = default;
};

struct GameSource {
  std::string name;
  std::vector<SourceLayer> layers;

  friend bool operator==(const GameSource&, const GameSource&) = default;
};

}  // namespace ruv::import
