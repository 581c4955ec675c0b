#pragma once
// The members of a ZIP archive held in memory, in central-directory order, read with libzip.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace ruv::test {

using ZipMembers = std::vector<std::pair<std::string, std::string>>;  // (name, contents)

// Reads every member; a failure to open or read is a test failure. Each member must be stored
// (not compressed), as the level-package writer stores them.
ZipMembers read_stored_zip_members(std::span<const uint8_t> archive);

}  // namespace ruv::test
