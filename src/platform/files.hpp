#pragma once
// Files and directories: whole-file reads and writes, positioned reads, directory listings,
// renames and removals, and an advisory lock.
//
// Every operation that changes the file system passes one fault-injection point: when the
// environment variable RUV_FAULT_FILE_OP holds a number N (read once per process), the N-th
// such operation of the process (counted from 1) fails with the text "injected fault" and
// changes nothing. Tests use it to interrupt a bake at any step.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// so that a reader never sees a half-written file. The temporary is created afresh with `mode`
// (less the umask): a left-over one of that name is removed first, never reused, so the file
// that replaces `path` has exactly that mode whatever stood there. Error: the system's text.
Status write_file_replace(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Creates or truncates the file and writes the bytes. Error: the system's text.
Status write_file(const std::filesystem::path& path, std::string_view bytes);

// Creates or truncates the file for buffered writing through stdio; the caller closes it.
Result<std::FILE*> open_write_stream(const std::filesystem::path& path);

// What a path names, following links; `none` when its metadata cannot be read.
enum class PathKind : std::uint8_t { none, file, directory, other };
struct PathInfo {
  PathKind kind = PathKind::none;
  std::uint64_t device = 0;  // with `inode`, the identity of the object (for loop tests)
  std::uint64_t inode = 0;
};
PathInfo path_info(const std::filesystem::path& path);
// The entry itself, not following a final link: a link is `other`.
PathInfo entry_info(const std::filesystem::path& path);
inline PathKind path_kind(const std::filesystem::path& path) { return path_info(path).kind; }

// One entry of a directory listing ("." and ".." are never listed).
struct DirEntry {
  std::string name;              // the name's bytes as stored
  std::filesystem::path path;    // the directory joined with the name
};
// The entries in the order the system yields them. Error: the system's text, when the
// directory cannot be opened or an entry cannot be read.
Result<std::vector<DirEntry>> list_directory(const std::filesystem::path& dir);

// Creates the directory and any missing parents; success when it already is a directory.
Status create_directories(const std::filesystem::path& path);
Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes one file (or link, never its target).
Status remove_file(const std::filesystem::path& path);
// Removes the path and, when it is a directory, everything below it. Links are removed
// themselves and never followed, at the top as below it. A path that does not exist succeeds.
Status remove_tree(const std::filesystem::path& path);

// `path` made absolute against the current directory, lexically: no link is resolved and the
// path need not exist; "." components and doubled or trailing separators are dropped, ".." kept.
Result<std::filesystem::path> absolute_path(const std::filesystem::path& path);

struct InputFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// A file open for reading (binary); closed when released.
using InputFile = std::unique_ptr<std::FILE, InputFileCloser>;

// Opens an existing file for reading. Error: the system's text.
Result<InputFile> open_input_file(const std::filesystem::path& path);
// The file's size in bytes now. Error: the system's text.
Result<std::uint64_t> input_file_size(const InputFile& file);
// Exactly out.size() bytes from `offset` (the stream's own position is not used or moved); a
// file that ends earlier fails with "failed to fill whole buffer". Interrupted reads are resumed.
Status read_exact_at(const InputFile& file, std::uint64_t offset, std::span<std::uint8_t> out);

// An exclusive advisory lock on a lock file, held until destroyed.
struct FileLock {
  int fd = -1;

  FileLock() = default;
  FileLock(FileLock&& other) noexcept : fd(other.fd) { other.fd = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
};
// Creates the lock file when missing and takes the lock without waiting. Error: the system's
// text, or "held by another process" when someone else holds it.
Result<FileLock> try_lock_file(const std::filesystem::path& path);

}  // namespace ruv::platform
