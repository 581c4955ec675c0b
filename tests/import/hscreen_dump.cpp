// The interface screen decoders for hscreen_oracle.py:
//   hscreen_dump border STREAM OUT [STREAM OUT ...]  the border picture of each raw stream, or
//                                                   "error: {message}" when it fails
//   hscreen_dump strings L2TXT OUT [L2TXT OUT ...]   the language texts as a JSON list
//   hscreen_dump screens SEED OUT_DIR                a synthetic HSCREEN0.DAT decoded into raw
//                                                   members (an error on standard output)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/hscreen.hpp"
#include "support/file_bytes.hpp"
#include "support/hscreen_file.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

// Reports on standard output and still returns 0, so the exit status does not tell a decode error
// from success; the caller has to read the output. Status 2 is kept for bad usage.
int fail(const std::string& message) {
  std::printf("error: %s\n", message.c_str());
  return 0;
}

// Decodes in the order map, menu, lobby, border and stops at the first error. Members written
// before that stay in the directory, so their presence does not mean the run succeeded.
int screens(uint32_t seed, const std::string& dir) {
  using namespace ruv::import;
  const Bytes file = ruv::test::hscreen_file(ruv::test::hscreen_content(seed));
  const auto map = decode_hscreen_world_map(file);
  if (!map.ok()) return fail(map.error().message);
  ruv::test::write_file_bytes(dir + "/worldmap-bg.bin", map->background);
  ruv::test::write_file_bytes(dir + "/worldmap-pal.bin", map->palette);
  const auto menu = decode_hscreen_menu(file);
  if (!menu.ok()) return fail(menu.error().message);
  ruv::test::write_file_bytes(dir + "/menu-bg.bin", menu->background);
  ruv::test::write_file_bytes(dir + "/menu-pal.bin", menu->palette);
  const auto lobby = decode_hscreen_lobby(file);
  if (!lobby.ok()) return fail(lobby.error().message);
  ruv::test::write_file_bytes(dir + "/lobby-bg.bin", lobby->background);
  ruv::test::write_file_bytes(dir + "/lobby-pal.bin", lobby->palette);
  for (size_t i = 0; i < lobby->portraits.size(); ++i) {
    ruv::test::write_file_bytes(dir + "/portrait-" + std::to_string(i) + ".bin", lobby->portraits[i].image);
    ruv::test::write_file_bytes(dir + "/portrait-" + std::to_string(i) + "-pal.bin", lobby->portraits[i].palette);
  }
  const auto border = decode_hscreen_border(file);
  if (!border.ok()) return fail(border.error().message);
  ruv::test::write_file_bytes(dir + "/worldmap-border.bin", *border);
  // The raw stream comes from a second call with the same seed, so it matches the decoded border
  // only while hscreen_content gives equal content for equal seeds.
  ruv::test::write_file_bytes(dir + "/border-stream.bin", ruv::test::hscreen_content(seed).border_stream);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Program name, mode and whole IN OUT pairs always make an even count of at least 4; an odd
  // count means a path without its partner.
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: hscreen_dump border|strings|screens IN OUT [IN OUT ...]\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "border") {
    for (int i = 2; i + 1 < argc; i += 2) {
      const auto picture = ruv::import::decode_border_stream(ruv::test::read_file_bytes(argv[i]));
      // The error text goes into OUT in place of the picture, so a failed stream neither stops the
      // loop nor leaves its pair without a result.
      const std::string error = picture.ok() ? "" : "error: " + picture.error().message;
      ruv::test::write_file_bytes(argv[i + 1], picture.ok() ? *picture : Bytes(error.begin(), error.end()));
    }
    return 0;
  }
  if (mode == "strings") {
    for (int i = 2; i + 1 < argc; i += 2) {
      const std::string json =
          ruv::formats::serialize_string_list(ruv::import::read_language_strings(ruv::test::read_file_bytes(argv[i])));
      ruv::test::write_file_bytes(argv[i + 1], Bytes(json.begin(), json.end()));
    }
    return 0;
  }
  // strtoul gives 0 for text that is not a number, so such a seed runs as seed 0.
  if (mode == "screens") return screens(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)), argv[3]);
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
