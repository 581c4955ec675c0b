// vivivide: the game program.
#include <string>
#include <vector>

#include "app/app_main.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return ruv::app::app_main(args);
}
