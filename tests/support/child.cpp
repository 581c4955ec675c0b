#include "support/child.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

extern char** environ;

namespace ruv::test {

ChildResult run_child_test(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "RUV_", 4) == 0) continue;
    env_strings.emplace_back(*e);
  }
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string filter = "--gtest_filter=" + test;
  std::string disabled = "--gtest_also_run_disabled_tests";
  std::string exe = "/proc/self/exe";
  char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};

  int fds[2];
  ChildResult result;
  if (::pipe(fds) != 0) return result;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execve(exe.c_str(), argv, envp.data());
    _exit(127);
  }
  ::close(fds[1]);
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(all);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("@@ ", 0) == 0) result.out += line.substr(3) + "\n";
  }
  return result;
}

void child_report(const std::string& text) {
  std::printf("@@ %s\n", text.c_str());
  std::fflush(stdout);
}

namespace {

// Cases begin .. end - 1, one child after another.
std::vector<size_t> cases_in_turn(size_t begin, size_t end, unsigned seconds_per_case,
                                  const std::function<void(size_t)>& run_case) {
  std::vector<size_t> ended;
  size_t next = begin;
  while (next < end) {
    int fds[2];
    if (::pipe(fds) != 0) {
      ended.push_back(next++);
      continue;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      for (size_t i = next; i < end; ++i) {
        const uint64_t at = i;
        if (::write(fds[1], &at, sizeof at) != static_cast<ssize_t>(sizeof at)) _exit(3);
        ::alarm(seconds_per_case);
        run_case(i);
      }
      ::alarm(0);
      const uint64_t done = end;
      _exit(::write(fds[1], &done, sizeof done) == static_cast<ssize_t>(sizeof done) ? 0 : 3);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      ended.push_back(next++);
      continue;
    }
    // The last index the child wrote is the case it was running when it ended.
    uint64_t last = next;
    uint64_t at = 0;
    while (::read(fds[0], &at, sizeof at) == static_cast<ssize_t>(sizeof at)) last = at;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (last >= end && WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    ended.push_back(static_cast<size_t>(last));
    next = static_cast<size_t>(last) + 1;
  }
  return ended;
}

}  // namespace

std::vector<size_t> cases_that_end_the_process(size_t count, unsigned seconds_per_case,
                                               const std::function<void(size_t)>& run_case, size_t workers) {
  workers = std::min(workers, count);
  if (workers <= 1) return cases_in_turn(0, count, seconds_per_case, run_case);
  // Each worker is a process that runs its share in turn and sends back the cases that ended,
  // then `count` to say it finished.
  struct Worker {
    size_t begin = 0, end = 0;
    pid_t pid = -1;
    int fd = -1;
  };
  std::vector<Worker> all(workers);
  for (size_t i = 0; i < workers; ++i) {
    Worker& w = all[i];
    w.begin = count * i / workers;
    w.end = count * (i + 1) / workers;
    int fds[2];
    if (::pipe(fds) != 0) continue;
    std::fflush(nullptr);
    w.pid = ::fork();
    if (w.pid == 0) {
      ::close(fds[0]);
      std::vector<uint64_t> out;
      for (const size_t c : cases_in_turn(w.begin, w.end, seconds_per_case, run_case)) out.push_back(c);
      out.push_back(count);
      const auto bytes = static_cast<ssize_t>(out.size() * sizeof(uint64_t));
      _exit(::write(fds[1], out.data(), static_cast<size_t>(bytes)) == bytes ? 0 : 3);
    }
    ::close(fds[1]);
    if (w.pid < 0) {
      ::close(fds[0]);
      continue;
    }
    w.fd = fds[0];
  }
  std::vector<size_t> ended;
  for (const Worker& w : all) {
    bool finished = false;
    std::vector<size_t> own;
    uint64_t at = 0;
    while (w.fd >= 0 && ::read(w.fd, &at, sizeof at) == static_cast<ssize_t>(sizeof at)) {
      if (at == count) finished = true;
      else own.push_back(static_cast<size_t>(at));
    }
    if (w.fd >= 0) ::close(w.fd);
    int status = 0;
    if (w.pid > 0) ::waitpid(w.pid, &status, 0);
    // A worker that did not finish answers for none of its share: every case counts as ended.
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      own.clear();
      for (size_t c = w.begin; c < w.end; ++c) own.push_back(c);
    }
    ended.insert(ended.end(), own.begin(), own.end());
  }
  return ended;
}

}  // namespace ruv::test
