// Writes the sample level packages for the independent check in level_package_oracle.py:
//   level_package_dump <out dir>
// Files: vn1.obll, vn1-again.obll (a second write of the same package), vn2.obll, bare.obll.
#include <cstdio>
#include <string>

#include "import/level_package.hpp"
#include "support/level_package_fixture.hpp"

using namespace ruv;

static bool write(const std::string& path, const import::LevelPackage& package) {
  auto file = import::create_output_file(path);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), file.error().message.c_str());
    return false;
  }
  auto written = import::write_level_package(std::move(file.value()), package);
  if (!written) std::fprintf(stderr, "%s: %s\n", path.c_str(), written.error().message.c_str());
  return written.ok();
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: level_package_dump <out dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok = write(dir + "/vn1.obll", test::sample_vn1_package()) &&
                  write(dir + "/vn1-again.obll", test::sample_vn1_package()) &&
                  write(dir + "/vn2.obll", test::sample_vn2_package()) &&
                  write(dir + "/bare.obll", test::bare_level_package());
  return ok ? 0 : 1;
}
