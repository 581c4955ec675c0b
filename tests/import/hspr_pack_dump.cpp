// Decodes an HSPR set and packs it, for hspr_oracle.py:
//   hspr_pack_dump DAT TAB SUBSTITUTE WIDTH OUT_DIR
// writes OUT_DIR/atlas.bin and OUT_DIR/index.json, or prints the error on standard output.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/hspr.hpp"
#include "import/sprites.hpp"

namespace {

std::vector<uint8_t> slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spill(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: hspr_pack_dump DAT TAB SUBSTITUTE WIDTH OUT_DIR\n");
    return 2;
  }
  const auto dat = slurp(argv[1]);
  const auto tab = slurp(argv[2]);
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
  spill(dir + "/atlas.bin", std::string(atlas->pixels.begin(), atlas->pixels.end()));
  spill(dir + "/index.json", ruv::formats::serialize_sprite_index(atlas->index));
  std::printf("ok\n");
  return 0;
}
