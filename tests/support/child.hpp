#pragma once
// Runs one test of this test binary again in a child process with a chosen environment, for
// behaviour that is fixed once per process (fidelity switches, value variables).
#include <string>
#include <utility>
#include <vector>

namespace ruv::test {

struct ChildResult {
  int exit_code = -1;
  std::string out;  // standard output of the child
};

// Runs `/proc/self/exe --gtest_filter=<test> --gtest_also_run_disabled_tests` with the parent's
// environment minus every RUV_ variable, plus `env` (name, value bytes). The child test prints
// what the parent checks, on lines that begin "@@ " (only those lines are kept in `out`).
ChildResult run_child_test(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env);

// In a child test: prints "@@ <text>\n" to standard output.
void child_report(const std::string& text);

}  // namespace ruv::test
