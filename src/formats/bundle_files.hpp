#pragma once
// Reading the members of a bundle directory: open, size, read whole. A member that does not
// exist is absent when optional; every other failure is an Io error on the member's path.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/bundle.hpp"

namespace ruv::formats {

struct BundleFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// An opened member and its size in bytes.
struct BundleMember {
  std::filesystem::path path;
  std::unique_ptr<std::FILE, BundleFileCloser> file;
  uint64_t size = 0;
};

BundleError bundle_io_error(const std::filesystem::path& path, int err);

// Opens dir / name. A missing member that is not required: none.
BundleResult<std::optional<BundleMember>> open_bundle_member(const std::filesystem::path& dir,
                                                             std::string_view name, bool required);

// Reads the whole member (exactly its size).
BundleResult<std::vector<uint8_t>> read_bundle_member(BundleMember& member);

// open_bundle_member, then read_bundle_member.
BundleResult<std::optional<std::vector<uint8_t>>> read_bundle_file(const std::filesystem::path& dir,
                                                                   std::string_view name, bool required);

}  // namespace ruv::formats
