#pragma once
// A fresh temporary folder that is the working folder while the object lives; the old working
// folder comes back and the temporary one is removed with everything in it.
#include <filesystem>
#include <string>

#include "support/python_ref.hpp"

namespace ruv::test {

class TempWorkDir {
 public:
  explicit TempWorkDir(const std::string& stem) : old_(std::filesystem::current_path()), dir_(temp_path(stem)) {
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~TempWorkDir() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  TempWorkDir(const TempWorkDir&) = delete;
  TempWorkDir& operator=(const TempWorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

// A fresh temporary folder, removed with everything in it; the working folder stays.
struct TempFolder {
  std::filesystem::path dir;
  explicit TempFolder(const std::string& stem) : dir(temp_path(stem)) { std::filesystem::create_directories(dir); }
  ~TempFolder() { std::filesystem::remove_all(dir); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

}  // namespace ruv::test
