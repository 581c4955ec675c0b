/*
 * Wraps the system calls for the program's own path, folder and clock, and runs a child process to
 * completion. run_child builds a null-terminated argv, spawns the child, then blocks in waitpid
 * until it is reaped. Nothing is kept between calls, and a failed lookup or spawn comes back as a
 * Result holding an error text.
 */
#include "platform/process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace ruv::platform {

Result<std::filesystem::path> executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot find the running executable: " + ec.message());
  return path;
}

Result<std::filesystem::path> current_directory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::filesystem::path(buffer.data());
    // ERANGE means the path did not fit, so the buffer doubles from 4096 bytes; at 1 MiB, after
    // eight doublings, even ERANGE ends the loop.
    if (errno != ERANGE || buffer.size() >= (size_t{1} << 20)) return make_error(std::strerror(errno));
    buffer.resize(buffer.size() * 2);
  }
}

uint64_t monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

Result<ChildExit> run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::optional<std::filesystem::path>& cwd) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  // The posix_spawn calls return their error number instead of setting errno, so err is what
  // becomes the text.
  if (int err = ::posix_spawn_file_actions_init(&actions); err != 0) return make_error(std::strerror(err));
  int err = 0;
  if (cwd) err = ::posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  pid_t pid = -1;
  if (err == 0) err = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return make_error(std::strerror(err));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait; giving up then would leave the child unreaped.
    if (errno != EINTR) return make_error(std::strerror(errno));
  }
  if (WIFSIGNALED(status)) return ChildExit{true, WTERMSIG(status)};
  return ChildExit{false, WEXITSTATUS(status)};
}

}  // namespace ruv::platform
