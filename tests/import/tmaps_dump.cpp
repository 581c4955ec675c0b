// Decodes TMAPS archives and packs their sprites as a world bundle does, for tmaps_oracle.py:
//   tmaps_dump JOBS
// JOBS holds one archive per line: "DAT TAB OUT_DIR". For each it prints every note, then writes
// OUT_DIR/sprites.bin and OUT_DIR/sprites.json and prints "ok", or prints the error; a line "end" closes
// the archive's output. One process runs every archive, so the oracle does not pay a program start each.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/tmaps.hpp"
#include "import/world_bundle.hpp"
#include "support/file_bytes.hpp"

using ruv::test::read_file_bytes;
using ruv::test::write_file_bytes;

namespace {

void pack_one_tmaps_archive(const std::string& dat_path, const std::string& tab_path, const std::string& dir) {
  const auto archive = ruv::import::parse_tmaps(read_file_bytes(dat_path), read_file_bytes(tab_path));
  if (!archive.ok()) {
    std::printf("%s\n", to_string(archive.error()).c_str());
    return;
  }
  const auto decoded = ruv::import::decode_tmaps_sprites(*archive);
  if (!decoded.ok()) {
    std::printf("%s\n", to_string(decoded.error()).c_str());
    return;
  }
  for (const std::string& note : decoded->notes) std::printf("note: %s\n", note.c_str());
  const auto atlas = ruv::import::pack_world_sprites(decoded->sprites);
  if (!atlas.ok()) {
    std::printf("%s\n", atlas.error().message.c_str());
    return;
  }
  write_file_bytes(dir + "/sprites.bin", atlas->pixels);
  write_file_bytes(dir + "/sprites.json", ruv::formats::serialize_sprite_index(atlas->index));
  std::printf("ok\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tmaps_dump JOBS\n");
    return 2;
  }
  std::ifstream jobs(argv[1]);
  std::string line;
  while (std::getline(jobs, line)) {
    std::istringstream fields(line);
    std::string dat, tab, dir;
    if (!(fields >> dat >> tab >> dir)) {
      std::fprintf(stderr, "error: bad job line: %s\n", line.c_str());
      return 2;
    }
    pack_one_tmaps_archive(dat, tab, dir);
    std::printf("end\n");
  }
  return 0;
}
