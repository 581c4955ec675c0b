#pragma once
// Runs a reference script of the test sources with Debian's python3 (RUV_PYTHON3), for the
// independent oracles of the tests.
#include <string>
#include <vector>

namespace ruv::test {

struct PythonRun {
  int exit_code = -1;
  std::string out;  // standard output
};

// Runs `python3 <script> <args...>` with `input` on standard input.
PythonRun run_python(const std::string& python, const std::string& script, const std::vector<std::string>& args,
                     const std::string& input);

// A fresh path under the system's temporary directory for a test's scratch file.
std::string temp_path(const std::string& stem);

}  // namespace ruv::test
