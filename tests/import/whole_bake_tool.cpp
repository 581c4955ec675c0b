// The whole bake's fixture and reader, for whole_bake_check.py:
//   whole_bake_tool tree <root>        writes both games' originals under <root>
//   whole_bake_tool fault-tree <root>  the same, with the first game's song BATTLE.HMP of music
//                                      bank 0 too long to render (its middle song of three)
//   whole_bake_tool readback <baked>   loads every world bundle with load_bundle and every audio
//                                      bundle with read_audio_bundle; prints one line per bundle,
//                                      "{kind} {variant} ok" or "{kind} {variant} error: {text}";
//                                      a world bundle must carry its game's model table
#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/bundle.hpp"
#include "support/audio_data.hpp"
#include "support/whole_tree.hpp"
#include "support/world_install.hpp"

namespace {

namespace fs = std::filesystem;

int readback(const fs::path& baked) {
  const char* const world[] = {"vn1-temperate", "vn1-arctic", "vn2-day", "vn2-night", "vn2-night-fog", "vn2-cave"};
  const char* const audio[] = {"vn1-audio", "vn2-audio"};
  int failed = 0;
  for (const char* variant : world) {
    const auto loaded = ruv::formats::load_bundle(baked / "assets" / variant);
    if (loaded.ok() && loaded->manifest.variant == variant && loaded->models) {
      std::printf("world %s ok\n", variant);
    } else {
      const char* why = !loaded.ok() ? nullptr : loaded->manifest.variant != variant ? "variant differs" : "no model table";
      std::printf("world %s error: %s\n", variant, why ? why : to_string(loaded.error()).c_str());
      ++failed;
    }
  }
  for (const char* variant : audio) {
    const auto loaded = ruv::formats::read_audio_bundle(baked / "assets" / variant);
    if (loaded.ok() && loaded->manifest.variant == variant && loaded->sounds) {
      std::printf("audio %s ok\n", variant);
    } else {
      std::printf("audio %s error: %s\n", variant, loaded.ok() ? "no sounds" : to_string(loaded.error()).c_str());
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: whole_bake_tool tree|readback DIR\n");
    return 2;
  }
  const std::string command = argv[1];
  if (command == "tree") {
    ruv::test::write_whole_bake_tree(argv[2], RUV_PYTHON3, std::string(RUV_TEST_SOURCE_DIR) + "/raw_cd_image.py");
    return 0;
  }
  if (command == "fault-tree") {
    ruv::test::write_whole_bake_tree(argv[2], RUV_PYTHON3, std::string(RUV_TEST_SOURCE_DIR) + "/raw_cd_image.py");
    ruv::test::InstallFiles bank;
    // One tick a second for 3000 ticks: longer than a render may be.
    ruv::test::add_raw_bank(bank, "DATA/MUSIC0-0",
                            {{"INTRO.HMP", ruv::test::plain_hmp_song(120, 120)},
                             {"BATTLE.HMP", ruv::test::plain_hmp_song(1, 3000)},
                             {"THEME.MID", ruv::test::plain_hmp_song(120, 24)}},
                            0);
    ruv::test::write_install(fs::path(argv[2]) / "vn1", bank);
    return 0;
  }
  if (command == "readback") return readback(argv[2]);
  return 2;
}
