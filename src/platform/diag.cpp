/*
 * Writes text to the standard streams, by raw write calls except for out_line, which uses stdio.
 * The stderr functions share one loop and drop failures, while write_stdout returns its outcome
 * and also records the first real failure under a mutex, for stdout_failure to give later.
 */
#include "platform/diag.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include <cerrno>
#include <cstdio>
#include <string>

namespace ruv::platform {

namespace {

// A short write advances `p` and lowers `left`, so the loop sends only the remainder; an
// interrupted call is repeated from the same place.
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

// The whole line is built first, so that prefix, text and newline normally leave in a single
// write.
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

namespace {

std::mutex stdout_mutex;
OutWrite first_stdout_failure;

}  // namespace

OutWrite write_stdout(std::string_view text) {
  std::fflush(stdout);  // keep the order of anything written through stdio before
  OutWrite result;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // EPIPE is seen here only when SIGPIPE does not end the process first, hence
      // ignore_broken_pipe.
      result.status = errno == EPIPE ? OutStatus::closed : OutStatus::failed;
      result.error = std::strerror(errno);
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (result.status == OutStatus::failed) {
    std::lock_guard<std::mutex> guard(stdout_mutex);
    // Later failures do not replace the first, and a closed pipe is not recorded at all.
    if (first_stdout_failure.status == OutStatus::ok) first_stdout_failure = result;
  }
  return result;
}

void write_stderr(std::string_view text) { write_all_stderr(std::string(text)); }

OutWrite stdout_failure() {
  std::lock_guard<std::mutex> guard(stdout_mutex);
  return first_stdout_failure;
}

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace ruv::platform
