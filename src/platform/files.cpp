/*
 * Wraps POSIX and stdio file calls so that failures come back as values carrying the system's
 * text. Operations that change the file system call fault_point before touching anything, so an
 * injected fault leaves the disk as it was. Raw reads and writes loop over interruptions and short
 * transfers. Descriptors are closed on the error paths as well, with errno saved first wherever
 * the closing call could overwrite it.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/env.hpp"

namespace ruv::platform {

namespace {

std::string errno_text(int error) { return std::strerror(error); }

// The fault-injection point of every operation that changes the file system.
std::optional<std::uint64_t> fault_target() {
  // An unset or empty variable, or one with a non-digit in it, gives no target and so turns
  // injection off.
  const auto text = env_bytes("RUV_FAULT_FILE_OP");
  if (!text || text->empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *text) {
    // The bound is checked before multiplying: the largest `n` let through is 1844674407370955160,
    // and ten times that plus 9 still fits in 64 bits.
    if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

Status fault_point() {
  static const std::optional<std::uint64_t> target = fault_target();
  static std::atomic<std::uint64_t> count{0};
  if (!target) return {};
  // fetch_add gives the count before this call, so with a target of 3 the third call sees 2 + 1
  // and fails. Later calls succeed again, and a target of 0 matches no call in practice. The
  // counter is atomic, so concurrent operations get distinct numbers.
  if (count.fetch_add(1) + 1 == *target) return make_error("injected fault");
  return {};
}

// Returns success only once all bytes are handed over; after an error part of them may already be
// in the file, so cleaning up is left to the caller.
Status write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_text(errno));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

// `ok` is set only after the end of the file is reached. A read that fails part-way leaves the
// earlier bytes in the result with `ok` false, so test `ok` before using them.
FileRead read_file(const std::filesystem::path& path) {
  FileRead result;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error.not_found = errno == ENOENT;
    result.error.message = errno_text(errno);
    return result;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error.message = errno_text(errno);
      ::close(fd);
      return result;
    }
    if (n == 0) break;
    result.bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  result.ok = true;
  return result;
}

Status write_file_replace(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  if (auto fault = fault_point(); !fault) return fault;
  std::filesystem::path temp = path;
  // The temporary stays in the target's folder because rename cannot cross file systems; the
  // process id keeps two processes from sharing a name.
  temp += ".tmp-" + std::to_string(::getpid());
  // A left-over must go first, since O_EXCL below refuses an existing name. That it was never
  // there is the normal case, not an error.
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return make_error(errno_text(errno));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return make_error(errno_text(errno));
  if (Status written = write_all(fd, bytes); !written) {
    ::close(fd);
    ::unlink(temp.c_str());
    return written;
  }
  const int synced = ::fsync(fd);
  // close may change errno, so the fsync error is kept for the report.
  const int sync_errno = errno;
  const int closed = ::close(fd);
  // The rename waits until both fsync and close have succeeded; until then `path` keeps its old
  // content, and a failure removes only the temporary.
  if (synced != 0 || closed != 0) {
    std::string text = errno_text(synced != 0 ? sync_errno : errno);
    ::unlink(temp.c_str());
    return make_error(text);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string text = errno_text(errno);
    ::unlink(temp.c_str());
    return make_error(text);
  }
  return {};
}

// Writes in place: the old content is gone as soon as the open succeeds, so a later failure leaves
// a partial file. Use write_file_replace where that matters.
Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (auto fault = fault_point(); !fault) return fault;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(errno_text(errno));
  Status written = write_all(fd, bytes);
  // A close error is reported only if the write succeeded; otherwise the earlier write error is
  // the one returned.
  if (::close(fd) != 0 && written) return make_error(errno_text(errno));
  return written;
}

Result<std::FILE*> open_write_stream(const std::filesystem::path& path) {
  if (auto fault = fault_point(); !fault) return fault.error();
  std::FILE* file = std::fopen(path.c_str(), "wbe");
  if (file == nullptr) return make_error(errno_text(errno));
  return file;
}

namespace {

// Shared by path_info and entry_info, which differ only in stat against lstat. A link reaches this
// code only from lstat, and is neither a regular file nor a directory, so it becomes `other`.
PathInfo info_of(const struct stat& st) {
  PathInfo info;
  info.kind = S_ISREG(st.st_mode) ? PathKind::file : S_ISDIR(st.st_mode) ? PathKind::directory : PathKind::other;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  return info;
}

}  // namespace

PathInfo path_info(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return info_of(st);
}

PathInfo entry_info(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return info_of(st);
}

Result<std::vector<DirEntry>> list_directory(const std::filesystem::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return make_error(errno_text(errno));
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // be cleared before each call.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      // Saved before closedir, which may change it.
      const int error = errno;
      ::closedir(d);
      if (error != 0) return make_error(errno_text(error));
      return entries;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back(DirEntry{std::string(name), dir / std::string(name)});
  }
}

Status create_directories(const std::filesystem::path& path) {
  if (auto fault = fault_point(); !fault) return fault;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return make_error(ec.message());
  return {};
}

Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto fault = fault_point(); !fault) return fault;
  if (::rename(from.c_str(), to.c_str()) != 0) return make_error(errno_text(errno));
  return {};
}

Status remove_file(const std::filesystem::path& path) {
  if (auto fault = fault_point(); !fault) return fault;
  if (::unlink(path.c_str()) != 0) return make_error(errno_text(errno));
  return {};
}

namespace {

// Empties the directory open as `dir_fd` (which it closes), never leaving it through a link.
Status empty_directory(int dir_fd) {
  DIR* d = ::fdopendir(dir_fd);
  if (d == nullptr) {
    const int error = errno;
    ::close(dir_fd);
    return make_error(errno_text(error));
  }
  Status result;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) result = make_error(errno_text(errno));
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished since readdir is already as wanted, so the walk goes on.
      if (errno == ENOENT) continue;
      result = make_error(errno_text(errno));
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the name has become a link since the check above, so the
      // walk stays inside the tree.
      const int child = ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        result = make_error(errno_text(errno));
        break;
      }
      // The recursive call closes `child` whether it succeeds or not, so it must not be closed
      // again here.
      if (Status emptied = empty_directory(child); !emptied) {
        result = emptied;
        break;
      }
      if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) {
        result = make_error(errno_text(errno));
        break;
      }
    } else if (::unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      result = make_error(errno_text(errno));
      break;
    }
  }
  ::closedir(d);
  return result;
}

}  // namespace

Status remove_tree(const std::filesystem::path& path) {
  // The whole removal counts as one operation for fault injection, however many entries lie below.
  if (auto fault = fault_point(); !fault) return fault;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return make_error(errno_text(errno));
  }
  // Anything but a real directory, links included, is simply unlinked.
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return make_error(errno_text(errno));
    return {};
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return make_error(errno_text(errno));
  // rmdir accepts only an empty directory, so the contents must be gone first.
  if (Status emptied = empty_directory(fd); !emptied) return emptied;
  if (::rmdir(path.c_str()) != 0) return make_error(errno_text(errno));
  return {};
}

Result<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  if (path.empty()) return make_error("cannot make an empty path absolute");
  std::filesystem::path full = path;
  if (!path.is_absolute()) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return make_error(ec.message());
    full = cwd / path;
  }
  // Drop "." components and empty ones (doubled or trailing separators); ".." stays as it is.
  std::filesystem::path folded = full.root_path();
  // With the current directory /x, "a//./b/" becomes /x/a/b. Keeping ".." matters because a
  // component before it may be a link, and folding the pair could then name another place.
  for (const auto& component : full.relative_path()) {
    if (component.empty() || component == ".") continue;
    folded /= component;
  }
  return folded;
}

Result<InputFile> open_input_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return make_error(errno_text(errno));
  return InputFile(file);
}

Result<std::uint64_t> input_file_size(const InputFile& file) {
  struct stat st;
  if (::fstat(::fileno(file.get()), &st) != 0) return make_error(errno_text(errno));
  // A size that is not positive is given as 0, so the cast cannot wrap to a huge number.
  return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : std::uint64_t{0};
}

Status read_exact_at(const InputFile& file, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    // pread takes a signed offset, so a position above INT64_MAX is refused as if past the end of
    // the file.
    if (at > static_cast<std::uint64_t>(INT64_MAX)) return make_error("failed to fill whole buffer");
    ssize_t n = ::pread(::fileno(file.get()), out.data() + done, out.size() - done, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_error(errno_text(errno));
    }
    // Zero bytes means the file ended early. The part of `out` filled so far keeps its new bytes,
    // so its content should not be used after an error.
    if (n == 0) return make_error("failed to fill whole buffer");
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Closes the lock held so far, then takes over the other's descriptor and sets that to -1, so that
// exactly one object closes it. Without the self-assignment test the object would close its own
// lock.
FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = other.fd;
    other.fd = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd >= 0) ::close(fd);  // closing the descriptor releases the lock
}

Result<FileLock> try_lock_file(const std::filesystem::path& path) {
  if (auto fault = fault_point(); !fault) return fault.error();
  FileLock lock;
  // Opening does not truncate, and O_NOFOLLOW makes a link at `path` an error. The file itself
  // stays on disk after the lock is released.
  lock.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (lock.fd < 0) return make_error(errno_text(errno));
  // LOCK_NB makes a lock held elsewhere return EWOULDBLOCK at once instead of waiting. On the
  // error returns below, the destructor of `lock` closes the descriptor.
  while (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return make_error("held by another process");
    return make_error(errno_text(errno));
  }
  return lock;
}

}  // namespace ruv::platform
