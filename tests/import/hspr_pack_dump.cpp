// Decodes an HSPR set and packs it, for hspr_oracle.py:
//   hspr_pack_dump DAT TAB SUBSTITUTE WIDTH OUT_DIR
// writes OUT_DIR/atlas.bin and OUT_DIR/index.json, or prints the error on standard output.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/hspr.hpp"
#include "import/sprites.hpp"
#include "support/file_bytes.hpp"

using ruv::test::read_file_bytes;
using ruv::test::write_file_bytes;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: hspr_pack_dump DAT TAB SUBSTITUTE WIDTH OUT_DIR\n");
    return 2;
  }
  const auto dat = read_file_bytes(argv[1]);
  const auto tab = read_file_bytes(argv[2]);
  const auto sprites = ruv::import::decode_hspr(dat, tab, static_cast<uint8_t>(std::atoi(argv[3])));
  if (!sprites.ok()) {
    std::printf("%s\n", to_string(sprites.error()).c_str());
    return 0;
  }
  const auto atlas = ruv::import::pack_sprite_atlas(*sprites, static_cast<uint32_t>(std::atoi(argv[4])));
  if (!atlas.ok()) {
    std::printf("%s\n", atlas.error().message.c_str());
    return 0;
  }
  const std::string dir = argv[5];
  write_file_bytes(dir + "/atlas.bin", atlas->pixels);
  write_file_bytes(dir + "/index.json", ruv::formats::serialize_sprite_index(atlas->index));
  std::printf("ok\n");
  return 0;
}
