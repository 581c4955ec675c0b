#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ruv::platform {

FileRead read_file(const std::filesystem::path& path) {
  FileRead result;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error.not_found = errno == ENOENT;
    result.error.message = std::strerror(errno);
    return result;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error.message = std::strerror(errno);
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

Status write_file_replace(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(std::strerror(errno));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string text = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return make_error(text);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  const int synced = ::fsync(fd);
  const int sync_errno = errno;
  const int closed = ::close(fd);
  if (synced != 0 || closed != 0) {
    std::string text = std::strerror(synced != 0 ? sync_errno : errno);
    ::unlink(temp.c_str());
    return make_error(text);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string text = std::strerror(errno);
    ::unlink(temp.c_str());
    return make_error(text);
  }
  return {};
}

Result<InputFile> open_input_file(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return make_error(std::strerror(errno));
  return InputFile(file);
}

Status create_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return make_error(ec.message());
  return {};
}

}  // namespace ruv::platform
