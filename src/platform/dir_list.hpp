#pragma once
// Directory listings.
#include <filesystem>
#include <string>
#include <vector>

namespace ruv::platform {

// The full paths of the entries of an open listing that are directories, in the order the
// listing yields them. Entries that cannot be read are skipped.
std::vector<std::filesystem::path> subdirectories(std::filesystem::directory_iterator listing);

// The names of all entries of a directory (files, directories, anything else) as stored, in
// the order the listing yields them ("." and ".." are never listed). A directory that cannot
// be read gives an empty list; a listing that fails part-way keeps the names read so far.
std::vector<std::string> entry_names(const std::filesystem::path& dir);

}  // namespace ruv::platform
