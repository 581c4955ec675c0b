#pragma once
// The running program itself (its executable path, its working folder, a monotonic clock) and the
// child processes it starts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace ruv::platform {

// Absolute path of the running executable.
Result<std::filesystem::path> executable_path();

// The current working folder. Error: the system's text.
Result<std::filesystem::path> current_directory();

// Nanoseconds of a monotonic clock (never goes back, unrelated to wall time).
uint64_t monotonic_ns();

// How a child process ended: its exit code, or the signal that ended it.
struct ChildExit {
  bool signalled = false;
  int code = 0;  // the exit code, or the signal's number when signalled
};

// Starts `program` with the arguments (the first is the child's own name; every argument's bytes
// are passed as they are), the standard streams and the environment inherited, in `cwd` when given
// (else in this process's working folder), and waits for it to end. Error: the system's text when
// the child cannot be started.
Result<ChildExit> run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::optional<std::filesystem::path>& cwd);

}  // namespace ruv::platform
