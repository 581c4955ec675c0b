// Remaps and reduces one menu movie, for menu_animation_oracle.py:
//   menu_animation_dump globe|timer|scroll W H FRAMES CLIP_PAL|- MENU_PAL BACKGROUND REGIONS OUT_DIR
// FRAMES holds the decoded frames one after another (W x H bytes each). Writes OUT_DIR/frames.bin,
// OUT_DIR/mask.bin and OUT_DIR/meta.json (the scroll: OUT_DIR/frames.bin alone) and prints "ok",
// or prints the error text.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/bundle_records.hpp"
#include "import/menu_animation.hpp"
#include "support/file_bytes.hpp"

using ruv::test::read_file_bytes;
using ruv::test::write_file_bytes;

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr, "usage: menu_animation_dump MODE W H FRAMES CLIP_PAL MENU_PAL BACKGROUND REGIONS OUT_DIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  ruv::formats::FmvClip clip;
  clip.width = static_cast<uint16_t>(std::atoi(argv[2]));
  clip.height = static_cast<uint16_t>(std::atoi(argv[3]));
  const std::vector<uint8_t> frames = read_file_bytes(argv[4]);
  const size_t image = size_t{clip.width} * clip.height;
  for (size_t at = 0; at + image <= frames.size(); at += image) {
    clip.frames.emplace_back(frames.begin() + static_cast<std::ptrdiff_t>(at),
                             frames.begin() + static_cast<std::ptrdiff_t>(at + image));
  }
  if (std::string(argv[5]) != "-") clip.palette = read_file_bytes(argv[5]);
  const std::vector<uint8_t> menu_palette = read_file_bytes(argv[6]);
  const std::vector<uint8_t> background = read_file_bytes(argv[7]);
  const std::vector<uint8_t> regions = read_file_bytes(argv[8]);
  const std::string dir = argv[9];

  ruv::import::remap_clip_to_palette(menu_palette, clip);
  if (mode == "scroll") {
    const auto last = ruv::import::scroll_backdrop(clip);
    if (!last.ok()) {
      std::printf("%s\n", last.error().message.c_str());
      return 0;
    }
    write_file_bytes(dir + "/frames.bin", *last);
    std::printf("ok\n");
    return 0;
  }
  const auto reduced = mode == "timer"
                           ? ruv::import::reduce_timer_animation(clip, menu_palette, background, regions)
                           : ruv::import::reduce_menu_animation(clip);
  if (!reduced.ok()) {
    std::printf("%s\n", reduced.error().message.c_str());
    return 0;
  }
  write_file_bytes(dir + "/frames.bin", reduced->frames);
  write_file_bytes(dir + "/mask.bin", reduced->mask);
  write_file_bytes(dir + "/meta.json", ruv::formats::serialize_free_json(ruv::import::animation_meta_json(reduced->meta)));
  std::printf("ok\n");
  return 0;
}
