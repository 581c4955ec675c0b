#include "support/child.hpp"

#include <signal.h>
#include <sys/time.h>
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
    // A sharded parent's shard would leave the child's one test out of its run.
    if (std::strncmp(*e, "GTEST_SHARD_", 12) == 0 || std::strncmp(*e, "GTEST_TOTAL_SHARDS=", 19) == 0) continue;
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

// Ten times the CPU bound in wall time: a case that waits rather than computes ends too.
constexpr unsigned kWallPerCpu = 10;
// A worker's pipe tells a timed-out case by this bit.
constexpr uint64_t kTimedOutBit = uint64_t{1} << 63;

// Arms the case's bounds: SIGPROF after `cpu_seconds` of the process's CPU time, SIGALRM after
// kWallPerCpu times that of wall time (0 disarms both).
void arm_case_bounds(unsigned cpu_seconds) {
  itimerval cpu{};
  cpu.it_value.tv_sec = cpu_seconds;
  ::setitimer(ITIMER_PROF, &cpu, nullptr);
  ::alarm(cpu_seconds * kWallPerCpu);
}

bool ended_by_bound(int status) {
  return WIFSIGNALED(status) && (WTERMSIG(status) == SIGPROF || WTERMSIG(status) == SIGALRM);
}

void append(std::vector<size_t>& to, const std::vector<size_t>& from) { to.insert(to.end(), from.begin(), from.end()); }

// Cases begin .. end - 1, one child after another.
EndedCases cases_in_turn(size_t begin, size_t end, unsigned cpu_seconds, const std::function<void(size_t)>& run_case) {
  EndedCases ended;
  size_t next = begin;
  while (next < end) {
    int fds[2];
    if (::pipe(fds) != 0) {
      ended.died.push_back(next++);
      continue;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      for (size_t i = next; i < end; ++i) {
        const uint64_t at = i;
        if (::write(fds[1], &at, sizeof at) != static_cast<ssize_t>(sizeof at)) _exit(3);
        arm_case_bounds(cpu_seconds);
        run_case(i);
      }
      arm_case_bounds(0);
      const uint64_t done = end;
      _exit(::write(fds[1], &done, sizeof done) == static_cast<ssize_t>(sizeof done) ? 0 : 3);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      ended.died.push_back(next++);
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
    (ended_by_bound(status) ? ended.timed_out : ended.died).push_back(static_cast<size_t>(last));
    next = static_cast<size_t>(last) + 1;
  }
  return ended;
}

}  // namespace

EndedCases cases_that_end_the_process(size_t count, unsigned cpu_seconds_per_case,
                                      const std::function<void(size_t)>& run_case, size_t workers) {
  workers = std::min(workers, count);
  if (workers <= 1) return cases_in_turn(0, count, cpu_seconds_per_case, run_case);
  // Each worker is a process that runs its share in turn and sends back the cases that ended (a
  // timed-out one with kTimedOutBit), then `count` to say it finished.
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
      const EndedCases own = cases_in_turn(w.begin, w.end, cpu_seconds_per_case, run_case);
      std::vector<uint64_t> out(own.died.begin(), own.died.end());
      for (const size_t c : own.timed_out) out.push_back(c | kTimedOutBit);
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
  EndedCases ended;
  for (const Worker& w : all) {
    bool finished = false;
    EndedCases own;
    uint64_t at = 0;
    while (w.fd >= 0 && ::read(w.fd, &at, sizeof at) == static_cast<ssize_t>(sizeof at)) {
      if (at == count) finished = true;
      else if (at & kTimedOutBit) own.timed_out.push_back(static_cast<size_t>(at & ~kTimedOutBit));
      else own.died.push_back(static_cast<size_t>(at));
    }
    if (w.fd >= 0) ::close(w.fd);
    int status = 0;
    if (w.pid > 0) ::waitpid(w.pid, &status, 0);
    // A worker that did not finish answers for none of its share: every case counts as died.
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      own = {};
      for (size_t c = w.begin; c < w.end; ++c) own.died.push_back(c);
    }
    append(ended.died, own.died);
    append(ended.timed_out, own.timed_out);
  }
  return ended;
}

}  // namespace ruv::test
