/*
 * Runs a script through the shell: the input goes to a scratch file redirected to standard input,
 * and standard output is read back through a pipe until it ends.
 */
#include "support/python_ref.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ruv::test {

std::string temp_path(const std::string& stem) {
  // The process id keeps test processes apart, the counter the calls within one.
  static int counter = 0;
  const auto dir = std::filesystem::temp_directory_path();
  return (dir / (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++))).string();
}

namespace {
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so the string is closed, a quote added and the
    // string reopened.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}
}  // namespace

PythonRun run_python(const std::string& python, const std::string& script, const std::vector<std::string>& args,
                     const std::string& input) {
  PythonRun run;
  const std::string in_path = temp_path("ruv-py-in");
  {
    // The inner scope closes the file, and so flushes it, before the shell opens it.
    std::ofstream in(in_path, std::ios::binary);
    in << input;
  }
  std::string cmd = quote(python) + " " + quote(script);
  for (const auto& a : args) cmd.append(" ").append(quote(a));
  cmd += " < " + quote(in_path);
  std::fflush(nullptr);
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe != nullptr) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::filesystem::remove(in_path);
  return run;
}

}  // namespace ruv::test
