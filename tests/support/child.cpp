#include "support/child.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::vector<size_t> cases_that_end_the_process(size_t count, unsigned seconds_per_case,
                                               const std::function<void(size_t)>& run_case) {
  std::vector<size_t> ended;
  size_t next = 0;
  while (next < count) {
    int fds[2];
    if (::pipe(fds) != 0) {
      ended.push_back(next++);
      continue;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      for (size_t i = next; i < count; ++i) {
        const uint64_t at = i;
        if (::write(fds[1], &at, sizeof at) != static_cast<ssize_t>(sizeof at)) _exit(3);
        ::alarm(seconds_per_case);
        run_case(i);
      }
      ::alarm(0);
      const uint64_t done = count;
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
    if (last >= count && WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    ended.push_back(static_cast<size_t>(last));
    next = static_cast<size_t>(last) + 1;
  }
  return ended;
}

}  // namespace ruv::test
