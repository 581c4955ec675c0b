// The interface screen decoders for hscreen_oracle.py:
//   hscreen_dump border STREAM OUT [STREAM OUT ...]  the border picture of each raw stream, or
//                                                   "error: {message}" when it fails
//   hscreen_dump strings L2TXT OUT [L2TXT OUT ...]   the language texts as a JSON list
//   hscreen_dump screens SEED OUT_DIR                a synthetic HSCREEN0.DAT decoded into raw
//                                                   members (an error on standard output)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/hscreen.hpp"
#include "support/hscreen_file.hpp"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spill(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int fail(const std::string& message) {
  std::printf("error: %s\n", message.c_str());
  return 0;
}

int screens(uint32_t seed, const std::string& dir) {
  using namespace ruv::import;
  const Bytes file = ruv::test::hscreen_file(ruv::test::hscreen_content(seed));
  const auto map = decode_hscreen_world_map(file);
  if (!map.ok()) return fail(map.error().message);
  spill(dir + "/worldmap-bg.bin", map->background);
  spill(dir + "/worldmap-pal.bin", map->palette);
  const auto menu = decode_hscreen_menu(file);
  if (!menu.ok()) return fail(menu.error().message);
  spill(dir + "/menu-bg.bin", menu->background);
  spill(dir + "/menu-pal.bin", menu->palette);
  const auto lobby = decode_hscreen_lobby(file);
  if (!lobby.ok()) return fail(lobby.error().message);
  spill(dir + "/lobby-bg.bin", lobby->background);
  spill(dir + "/lobby-pal.bin", lobby->palette);
  for (size_t i = 0; i < lobby->portraits.size(); ++i) {
    spill(dir + "/portrait-" + std::to_string(i) + ".bin", lobby->portraits[i].image);
    spill(dir + "/portrait-" + std::to_string(i) + "-pal.bin", lobby->portraits[i].palette);
  }
  const auto border = decode_hscreen_border(file);
  if (!border.ok()) return fail(border.error().message);
  spill(dir + "/worldmap-border.bin", *border);
  spill(dir + "/border-stream.bin", ruv::test::hscreen_content(seed).border_stream);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: hscreen_dump border|strings|screens IN OUT [IN OUT ...]\n");
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "border") {
    for (int i = 2; i + 1 < argc; i += 2) {
      const auto picture = ruv::import::decode_border_stream(slurp(argv[i]));
      const std::string error = picture.ok() ? "" : "error: " + picture.error().message;
      spill(argv[i + 1], picture.ok() ? *picture : Bytes(error.begin(), error.end()));
    }
    return 0;
  }
  if (mode == "strings") {
    for (int i = 2; i + 1 < argc; i += 2) {
      const std::string json =
          ruv::formats::serialize_string_list(ruv::import::read_language_strings(slurp(argv[i])));
      spill(argv[i + 1], Bytes(json.begin(), json.end()));
    }
    return 0;
  }
  if (mode == "screens") return screens(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)), argv[3]);
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
