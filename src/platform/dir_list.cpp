/*
 * Collects directory entries into vectors with the error-code forms of std::filesystem, so that a
 * failing step shortens the list instead of throwing.
 */
#include "platform/dir_list.hpp"

#include <system_error>

namespace ruv::platform {

std::vector<std::filesystem::path> subdirectories(std::filesystem::directory_iterator listing) {
  std::vector<std::filesystem::path> out;
  const std::filesystem::directory_iterator end;
  std::error_code ec;
  for (auto it = std::move(listing); it != end; it.increment(ec)) {
    if (ec) break;
    // A separate code per entry keeps a failed type check from ending the listing. is_directory
    // follows links, so a link to a directory is included.
    std::error_code kind_error;
    if (it->is_directory(kind_error) && !kind_error) out.push_back(it->path());
  }
  return out;
}

std::vector<std::string> entry_names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return out;
  const std::filesystem::directory_iterator end;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    out.push_back(it->path().filename().native());
  }
  return out;
}

}  // namespace ruv::platform
