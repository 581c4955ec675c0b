#pragma once
// The running program itself: its executable path and a monotonic clock.
#include <cstdint>
#include <filesystem>

#include "platform/result.hpp"

namespace ruv::platform {

// Absolute path of the running executable.
Result<std::filesystem::path> executable_path();

// Nanoseconds of a monotonic clock (never goes back, unrelated to wall time).
uint64_t monotonic_ns();

}  // namespace ruv::platform
