// Decodes a TMAPS archive and packs its sprites as a world bundle does, for tmaps_oracle.py:
//   tmaps_dump DAT TAB OUT_DIR
// prints every note, then writes OUT_DIR/sprites.bin and OUT_DIR/sprites.json and prints "ok",
// or prints the error.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/tmaps.hpp"
#include "import/world_bundle.hpp"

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
  if (argc != 4) {
    std::fprintf(stderr, "usage: tmaps_dump DAT TAB OUT_DIR\n");
    return 2;
  }
  const auto archive = ruv::import::parse_tmaps(slurp(argv[1]), slurp(argv[2]));
  if (!archive.ok()) {
    std::printf("%s\n", to_string(archive.error()).c_str());
    return 0;
  }
  const auto decoded = ruv::import::decode_tmaps_sprites(*archive);
  if (!decoded.ok()) {
    std::printf("%s\n", to_string(decoded.error()).c_str());
    return 0;
  }
  for (const std::string& note : decoded->notes) std::printf("note: %s\n", note.c_str());
  const auto atlas = ruv::import::pack_world_sprites(decoded->sprites);
  if (!atlas.ok()) {
    std::printf("%s\n", atlas.error().message.c_str());
    return 0;
  }
  const std::string dir = argv[3];
  spill(dir + "/sprites.bin", std::string(atlas->pixels.begin(), atlas->pixels.end()));
  spill(dir + "/sprites.json", ruv::formats::serialize_sprite_index(atlas->index));
  std::printf("ok\n");
  return 0;
}
