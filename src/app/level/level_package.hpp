#pragma once
// The level package reader: a baked level "level-NNN.obll" (a ZIP archive of JSON records and
// raw terrain planes) read into one in-memory LevelPackage, with the members that must be
// present and the sizes that must be exact checked. Every declared size is checked against
// the archive and against a fixed cap before any memory is reserved for it.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formats/level_records.hpp"
#include "platform/files.hpp"
#include "platform/result.hpp"

namespace ruv::app {

// Every terrain plane: one byte per cell of the 256 x 256 map, cell (x, y) at y * 256 + x.
inline constexpr size_t kPlaneBytes = 65536;

// The most bytes a JSON member may declare. Real members stay far below (a level's things
// list is a few hundred kilobytes); anything larger is refused before memory is reserved.
inline constexpr uint64_t kMaxJsonMemberBytes = uint64_t{16} << 20;

// The member named in the error of a broken terrain pair.
inline constexpr std::string_view kTerrainPairMember = "terrain/*.bin (pair, 65536 B each)";

// A level as the package holds it. Height and type are both present or both absent; every
// present plane is exactly kPlaneBytes long.
struct LevelPackage {
  formats::Meta meta;                             // "meta.json"
  std::vector<formats::Thing> things;             // "things.json"
  std::optional<formats::GenParams> genparams;    // "genparams.json"
  std::optional<formats::LevelHeader> level;      // "level.json"
  std::optional<formats::Wizards> wizards;        // "wizards.json"
  std::optional<formats::Stages> stages;          // "stages.json"
  std::optional<std::vector<uint8_t>> height;     // "terrain/height.bin"
  std::optional<std::vector<uint8_t>> type;       // "terrain/type.bin"
  std::optional<std::vector<uint8_t>> shading;    // "terrain/shading.bin"
  std::optional<std::vector<uint8_t>> angle;      // "terrain/angle.bin"
  std::optional<std::vector<uint8_t>> ceiling;    // "terrain/ceiling.bin"

  bool has_terrain() const { return height.has_value(); }
};

// A value or the LevelPackageError that stopped the read.
template <class T>
using PackageResult = ResultOf<T, formats::LevelPackageError>;

// Reads the whole package from an open file, which the reader consumes and closes (on
// success and on failure). The caller adds the path to an error it reports.
PackageResult<LevelPackage> read_level_package(platform::InputFile file);

// The same over the package's bytes already in memory (borrowed for the call).
PackageResult<LevelPackage> read_level_package_from(std::string_view bytes);

// Reads only "meta.json" (no format-version check: the baked-data check compares the version
// and the bake epoch itself).
PackageResult<formats::Meta> read_level_meta(platform::InputFile file);
PackageResult<formats::Meta> read_level_meta_from(std::string_view bytes);

}  // namespace ruv::app
