#pragma once
// Runs one test of this test binary again in a child process with a chosen environment, for
// behaviour that is fixed once per process (fidelity switches, value variables).
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ruv::test {

struct ChildResult {
  int exit_code = -1;
  std::string out;  // standard output of the child
};

// Runs `/proc/self/exe --gtest_filter=<test> --gtest_also_run_disabled_tests` with the parent's
// environment minus every RUV_ variable and GoogleTest's shard variables, plus `env` (name, value
// bytes). The child test prints
// what the parent checks, on lines that begin "@@ " (only those lines are kept in `out`).
ChildResult run_child_test(const std::string& test, const std::vector<std::pair<std::string, std::string>>& env);

// In a child test: prints "@@ <text>\n" to standard output.
void child_report(const std::string& text);

// The cases that ended their child, each list in order.
struct EndedCases {
  std::vector<size_t> died;       // an abort, a signal or an exit
  std::vector<size_t> timed_out;  // past the bound of CPU time (or ten times that in wall time)
};

// Runs cases 0 .. count - 1 in forked children: one child runs case after case until one ends it,
// and the next child goes on after that case. A case is bounded by `cpu_seconds_per_case` seconds
// of its child's CPU time, which a loaded machine does not shrink, and by ten times that in wall
// time for a case that waits. A case runs on the parent's memory as it stood at the call, so each
// may change what it likes. With `workers` above 1 the cases are shared out in runs of neighbours
// among that many children at once.
EndedCases cases_that_end_the_process(size_t count, unsigned cpu_seconds_per_case,
                                      const std::function<void(size_t)>& run_case, size_t workers = 1);

}  // namespace ruv::test
