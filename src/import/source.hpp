#pragma once
// The original installs under a game-data root, each presented as a GameSource: a description
// and an ordered list of lookup layers. Every file is asked for by one relative path with "/"
// separators (for example "LEVELS/LEVELS.DAT"), whatever the layout; the first layer that
// holds it wins, and names are compared without regard to ASCII letter case.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/iso.hpp"
#include "platform/result.hpp"

namespace ruv::import {

// A prefix of the asked-for path and what it becomes on disk ("DATA/" → "CDATA/").
struct PathRewrite {
  std::string from;
  std::string to;

  friend bool operator==(const PathRewrite&, const PathRewrite&) = default;
};

// A directory tree (`path` its root, with an optional rewrite table) or a CD image searched as
// an ISO 9660 file system (`path` the image file, `image` its index, `prefix` empty or the
// directory inside the image under which the game's files lie).
struct SourceLayer {
  enum class Kind : std::uint8_t { directory, cd_image };
  Kind kind = Kind::directory;
  std::filesystem::path path;
  std::vector<PathRewrite> rewrites;
  IsoImage image;
  std::string prefix;

  friend bool operator==(const SourceLayer&, const SourceLayer&) = default;
};

struct GameSource {
  std::string description;  // "{install directory name} ({kind})"
  std::vector<SourceLayer> layers;

  friend bool operator==(const GameSource&, const GameSource&) = default;
};

struct GameSources {
  std::optional<GameSource> vn1;  // the first game and its expansion
  std::optional<GameSource> vn2;
};

// The installs under `root`: the root itself, then its subdirectories in byte order, each
// tested against the install kinds; a store install wins over a flat or hard-disk-only one.
// Never fails: what is missing or unreadable leaves a game without a source.
GameSources find_game_sources(const std::filesystem::path& root);

// The whole file from the first layer that holds `path`, or the error of that read, or
// "{description}: no {path} in any layer". A path with an empty, "." or ".." component is held
// by no layer.
Result<std::vector<std::uint8_t>> read_source_file(const GameSource& source, std::string_view path);
bool source_file_exists(const GameSource& source, std::string_view path);
// Every file path of every layer, upper-cased on directory layers (rewritten prefixes turned
// back), without an image layer's prefix; sorted by bytes, each once.
std::vector<std::string> list_source_dir(const GameSource& source);

}  // namespace ruv::import
