#pragma once
// Directory listings.
#include <filesystem>
#include <vector>

namespace ruv::platform {

// The full paths of the entries of an open listing that are directories, in the order the
// listing yields them. Entries that cannot be read are skipped.
std::vector<std::filesystem::path> subdirectories(std::filesystem::directory_iterator listing);

}  // namespace ruv::platform
