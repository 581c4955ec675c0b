// ruv-import: inspects the original games' data and bakes it.
#include <string>
#include <vector>

#include "import/cli.hpp"
#include "platform/diag.hpp"

int main(int argc, char** argv) {
  ruv::platform::ignore_broken_pipe();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return ruv::import::import_cli_main(args);
}
