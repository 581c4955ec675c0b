// Decodes HSPR sets and packs them, for hspr_oracle.py:
//   hspr_pack_dump JOBS
// JOBS holds one set per line: "DAT TAB SUBSTITUTE WIDTH OUT_DIR". For each it writes OUT_DIR/atlas.bin and
// OUT_DIR/index.json and prints "ok", or prints the error, on one line of standard output. One process runs
// every set, so the oracle does not pay a program start per set.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/hspr.hpp"
#include "import/sprites.hpp"
#include "support/file_bytes.hpp"

using ruv::test::read_file_bytes;
using ruv::test::write_file_bytes;

namespace {

std::string pack_one_hspr_set(const std::string& dat_path, const std::string& tab_path, int substitute, int width,
                              const std::string& dir) {
  const auto dat = read_file_bytes(dat_path);
  const auto tab = read_file_bytes(tab_path);
  const auto sprites = ruv::import::decode_hspr(dat, tab, static_cast<uint8_t>(substitute));
  if (!sprites.ok()) return to_string(sprites.error());
  const auto atlas = ruv::import::pack_sprite_atlas(*sprites, static_cast<uint32_t>(width));
  if (!atlas.ok()) return atlas.error().message;
  write_file_bytes(dir + "/atlas.bin", atlas->pixels);
  write_file_bytes(dir + "/index.json", ruv::formats::serialize_sprite_index(atlas->index));
  return "ok";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hspr_pack_dump JOBS\n");
    return 2;
  }
  std::ifstream jobs(argv[1]);
  std::string line;
  while (std::getline(jobs, line)) {
    std::istringstream fields(line);
    std::string dat, tab, dir;
    int substitute = 0, width = 0;
    if (!(fields >> dat >> tab >> substitute >> width >> dir)) {
      std::fprintf(stderr, "error: bad job line: %s\n", line.c_str());
      return 2;
    }
    std::printf("%s\n", pack_one_hspr_set(dat, tab, substitute, width, dir).c_str());
  }
  return 0;
}
