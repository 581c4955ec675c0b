#pragma once
// The level package: the baked form of one level, a ZIP archive "<game>/level-NNN.obll" of
// JSON records and raw terrain planes. The bake fills a LevelPackage and writes it once with
// write_level_package; the game program reads it back with the level-record readers.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/level_records.hpp"
#include "platform/result.hpp"

namespace ruv::import {

// Every terrain plane: one byte per cell of the 256 x 256 map, cell (x, y) at y * 256 + x.
inline constexpr std::size_t kMapPlaneBytes = 65536;

// The planes of a level: height and type always together, the others each optional.
struct LevelTerrain {
  std::vector<std::uint8_t> height;
  std::vector<std::uint8_t> type;
  std::optional<std::vector<std::uint8_t>> shading;
  std::optional<std::vector<std::uint8_t>> angle;
  std::optional<std::vector<std::uint8_t>> ceiling;
};

// One level while it is baked. Each optional record is written as its member when present.
struct LevelPackage {
  formats::Meta meta;                           // "meta.json"
  formats::Things things;                       // "things.json"
  std::optional<formats::GenParams> genparams;  // "genparams.json"
  std::optional<formats::LevelHeader> header;   // "level.json"
  std::optional<formats::Wizards> wizards;      // "wizards.json"
  std::optional<formats::Stages> stages;        // "stages.json"
  std::optional<LevelTerrain> terrain;          // "terrain/*.bin"
};

// Where the bytes of one level came from, as the level bakes record it.
struct LevelOrigin {
  std::uint32_t member = 0;            // archive member index: the package's level number
  formats::Source source;              // archive, entry and the SHA-256 of the bytes baked
  std::optional<std::string> overlay;  // display name of the overlay file that replaced the member
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open output file; closed when released.
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

// Creates (or truncates) the file at `path` for writing, through an 8192-byte buffer.
Result<OutputFile> create_output_file(const std::filesystem::path& path);

// "level-NNN.obll": the level number with at least three digits.
std::string level_package_name(std::uint32_t level);

// Writes `package` to `out` as a ZIP archive: members in the fixed order, each stored, stamped
// 1980-01-01 00:00:00 and marked as a regular file with mode 0644; JSON members pretty-printed
// with two-space indentation and one closing line feed. The file is flushed and closed in every
// case. Errors: a terrain plane that is not 65536 bytes long (nothing is written), an error of
// the ZIP writer, or an input/output error of the file.
Status write_level_package(OutputFile out, const LevelPackage& package);

}  // namespace ruv::import
