// Decodes a TMAPS archive and packs its sprites as a world bundle does, for tmaps_oracle.py:
//   tmaps_dump DAT TAB OUT_DIR
// prints every note, then writes OUT_DIR/sprites.bin and OUT_DIR/sprites.json and prints "ok",
// or prints the error.
#include <cstdio>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/tmaps.hpp"
#include "import/world_bundle.hpp"
#include "support/file_bytes.hpp"

using ruv::test::read_file_bytes;
using ruv::test::write_file_bytes;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tmaps_dump DAT TAB OUT_DIR\n");
    return 2;
  }
  const auto archive = ruv::import::parse_tmaps(read_file_bytes(argv[1]), read_file_bytes(argv[2]));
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
  write_file_bytes(dir + "/sprites.bin", atlas->pixels);
  write_file_bytes(dir + "/sprites.json", ruv::formats::serialize_sprite_index(atlas->index));
  std::printf("ok\n");
  return 0;
}
