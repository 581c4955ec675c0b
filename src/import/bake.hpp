#pragma once
// What every level bake and bundle writer hands back to the bake driver, and what every baked
// record says of the program that made it.
#include <cstdint>
#include <string>
#include <string_view>

namespace ruv::import {

// The bake generation and the importer named in every baked record.
inline constexpr uint32_t kBakeEpoch = 29;
inline constexpr std::string_view kImporterName = "ruv-import";
inline constexpr std::string_view kImporterVersion = "0.1.0";

// One baked file: its path below the root of the baked tree ("/" separators) and the SHA-256
// of its bytes as 64 lowercase hexadecimal digits.
struct ManifestEntry {
  std::string path;
  std::string sha256;

  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

}  // namespace ruv::import
