#pragma once
// What every level bake and bundle writer shares: the manifest entry each baked file gets, the
// digest text, the texts of the manifest and of the modded marker, what every baked record says
// of the program that made it, and the error of a bake step.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace ruv::import {

// The bake generation and the importer named in every baked record. The generation goes up
// whenever the baked output changes, so that older trees are baked again (30: the FM music comes
// from another OPL3 core).
inline constexpr uint32_t kBakeEpoch = 30;
inline constexpr std::string_view kImporterName = "ruv-import";
inline constexpr std::string_view kImporterVersion = "0.1.0";

// One baked file: its path below the root of the baked tree ("/" separators) and the SHA-256
// of its bytes as 64 lowercase hexadecimal digits.
struct ManifestEntry {
  std::string path;
  std::string sha256;

  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

// Each byte as two lowercase hexadecimal digits, in order; no bytes give "".
std::string hex_encode(std::span<const uint8_t> bytes);

// The SHA-256 digest of the bytes, and its text form (hex_encode of the digest).
std::array<uint8_t, 32> sha256(std::span<const uint8_t> bytes);
std::string sha256_hex(std::span<const uint8_t> bytes);

// Appends "{sha256}  {path}\n" per entry, in the order given (the bake sorts them by path).
void manifest_text(std::span<const ManifestEntry> entries, std::string& out);

// Appends each text and a line feed.
void append_lines(std::span<const std::string> lines, std::string& out);

// The error of a bake step. Its text:
//   io              "{path}: {system error}"
//   archive         "{path}: {DAT/TAB archive error}"
//   level           "{path} level {level}: {message}" (level 0 where no level is concerned)
//   package_format  "{path}: {format error}"
//   impostor_atlas  "{name}: {impostor atlas error}"
struct BakeError {
  enum class Kind : uint8_t { io, archive, level, package_format, impostor_atlas };
  Kind kind = Kind::io;
  std::string path;      // the file, archive or package; for impostor_atlas the atlas's name
  uint32_t level = 0;    // level: the level (archive member) number
  std::string message;   // the carried error's text

  friend bool operator==(const BakeError&, const BakeError&) = default;
};

BakeError bake_io_error(std::string path, std::string system_error);
BakeError bake_archive_error(std::string path, std::string archive_error);
BakeError bake_level_error(std::string path, uint32_t level, std::string message);
BakeError bake_package_format_error(std::string path, std::string format_error);
BakeError bake_impostor_error(std::string name, std::string atlas_error);

std::string to_string(const BakeError& error);
// The error as the bake reports it: its text.
inline Error to_error(const BakeError& error) { return Error{to_string(error)}; }

}  // namespace ruv::import
