#pragma once
// Whole-file reads and writes.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace ruv::platform {

struct FileReadError {
  bool not_found = false;  // the file does not exist
  std::string message;     // the system's text ("No such file or directory")
};

// The whole file as bytes.
struct FileRead {
  bool ok = false;
  std::string bytes;
  FileReadError error;
};
FileRead read_file(const std::filesystem::path& path);

// Writes the bytes to a temporary file beside `path`, flushes it and renames it over `path`,
// so that a reader never sees a half-written file. Error: the system's text.
Status write_file_replace(const std::filesystem::path& path, std::string_view bytes);

struct InputFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// A file open for reading (binary); closed when released.
using InputFile = std::unique_ptr<std::FILE, InputFileCloser>;

// Opens an existing file for reading. Error: the system's text.
Result<InputFile> open_input_file(const std::filesystem::path& path);

// Creates the directory and any missing parents; an existing directory is fine.
// Error: the system's text.
Status create_directories(const std::filesystem::path& path);

}  // namespace ruv::platform
