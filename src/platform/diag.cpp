#include "platform/diag.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace ruv::platform {

namespace {

void write_all_stderr(const std::string& line) {
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nothing sensible to do when standard error is gone
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void prefixed(std::string_view prefix, std::string_view text) {
  std::string line;
  line.reserve(prefix.size() + text.size() + 1);
  line.append(prefix).append(text).push_back('\n');
  write_all_stderr(line);
}

}  // namespace

void note(std::string_view text) { prefixed("note: ", text); }
void error_line(std::string_view text) { prefixed("error: ", text); }
void trace_line(std::string_view text) { prefixed("", text); }

void out_line(std::string_view text) {
  // Through stdio, so that the line keeps its place among the program's other output.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace ruv::platform
