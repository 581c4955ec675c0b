#pragma once
// The game program's start-up: the process entry hands it the arguments and exits with the
// code it returns.
#include <span>
#include <string>

namespace ruv::app {

// Exit codes: 0 success, 1 a failed run, 2 a command-line error (also -h and --help, whose
// usage text goes to standard error).
int app_main(std::span<const std::string> argv);

}  // namespace ruv::app
