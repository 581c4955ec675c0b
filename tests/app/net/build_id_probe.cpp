// Prints the build identifier of this program, for the tests to compare with an independent hash
// of its file.
#include <cstdio>

#include "app/net/conn.hpp"

int main() {
  std::puts(ruv::app::net::build_id().c_str());
  return 0;
}
