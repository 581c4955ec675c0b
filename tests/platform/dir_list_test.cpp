/*
 * Builds a small throwaway tree and checks subdirectories() twice: against a plain
 * directory_iterator walk for the order, then against fixed names for the content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/dir_list.hpp"

namespace dir_list_test {

namespace {

namespace fs = std::filesystem;

TEST(PlatformDirList, Subdirectories) {
  const fs::path root = fs::temp_directory_path() / ("ruv_dir_list_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "empty");
  // DATA lies two levels down, so it would show up in the result if the listing descended.
  fs::create_directories(root / "game1" / "DATA");
  fs::create_directories(root / "game2");
  std::ofstream(root / "readme.txt") << "x";
  std::ofstream(root / "game2.iso") << "x";

  // Only the directories directly below, as full paths, in listing order.
  std::vector<fs::path> listed;
  for (const auto& e : fs::directory_iterator(root))
    if (e.is_directory()) listed.push_back(e.path());
  const auto subs = ruv::platform::subdirectories(fs::directory_iterator(root));
  EXPECT_EQ(subs, listed);
  // Directory order is unspecified, so the fixed names can only be compared with a sorted copy.
  std::vector<fs::path> sorted = subs;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<fs::path>{root / "empty", root / "game1", root / "game2"}));

  EXPECT_TRUE(ruv::platform::subdirectories(fs::directory_iterator(root / "empty")).empty());
  fs::remove_all(root);
}

}  // namespace

}  // namespace dir_list_test
