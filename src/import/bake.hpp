#pragma once
// What every level bake and bundle writer hands back to the bake driver.
#include <string>

namespace ruv::import {

// One baked file: its path below the root of the baked tree ("/" separators) and the SHA-256
// of its bytes as 64 lowercase hexadecimal digits.
struct ManifestEntry {
  std::string path;
  std::string sha256;

  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

}  // namespace ruv::import
