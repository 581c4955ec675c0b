// Writes a random source sheet and its packed impostor atlas for the independent check in
// impostor_pack_oracle.py.
//   impostor_pack_dump <seed> <indexed8|rgba8> <out dir>
// Files: source.bin, packed.bin, and layout.txt holding
//   "<src_w> <src_h> <dst_w> <dst_h> <bytes per texel>" and one line per image
//   "<src x> <src y> <w> <h> <dst x> <dst y>".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "formats/impostor.hpp"

using namespace ruv::formats;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: impostor_pack_dump <seed> <indexed8|rgba8> <out dir>\n");
    return 2;
  }
  std::mt19937 rng(static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)));
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  const std::string dir = argv[3];

  ImpostorPack pack;
  ImpostorIndex& ix = pack.index;
  ix.pixels = std::string(argv[2]) == "rgba8" ? ImpostorPixels::rgba8 : ImpostorPixels::indexed8;
  ix.atlas_width = pick(16, 200);
  ix.atlas_height = pick(16, 200);
  const uint32_t count = pick(1, 120);
  uint32_t widest = 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0 && pick(0, 4) == 0) {  // a repeated rectangle with another anchor
      ImpostorImage again = ix.images[pick(0, i - 1)];
      again.anchor = {0.25f, 1.0f};
      ix.images.push_back(again);
      continue;
    }
    const uint32_t w = pick(0, 40) == 0 ? 0 : pick(1, ix.atlas_width / 2);
    const uint32_t h = pick(1, ix.atlas_height / 2);
    ix.images.push_back({pick(0, ix.atlas_width - w), pick(0, ix.atlas_height - h), w, h, {0.5f, 0.0f}});
    if (w > widest) widest = w;
  }
  pack.atlas.resize(size_t{ix.atlas_width} * ix.atlas_height * impostor_texel_bytes(ix.pixels));
  for (uint8_t& b : pack.atlas) b = static_cast<uint8_t>(pick(1, 255));  // 0 marks "uncovered"

  const uint32_t width = pick(widest, widest * 4);
  const ruv::Result<ImpostorPack> packed = pack_impostor_atlas(pack, width);
  if (!packed.ok()) {
    std::fprintf(stderr, "pack failed: %s\n", packed.error().message.c_str());
    return 1;
  }
  std::ofstream(dir + "/source.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(pack.atlas.data()), static_cast<std::streamsize>(pack.atlas.size()));
  std::ofstream(dir + "/packed.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(packed->atlas.data()), static_cast<std::streamsize>(packed->atlas.size()));
  std::ofstream layout(dir + "/layout.txt");
  layout << ix.atlas_width << ' ' << ix.atlas_height << ' ' << packed->index.atlas_width << ' '
         << packed->index.atlas_height << ' ' << impostor_texel_bytes(ix.pixels) << '\n';
  for (size_t i = 0; i < ix.images.size(); ++i) {
    const ImpostorImage& s = ix.images[i];
    const ImpostorImage& d = packed->index.images[i];
    if (d.w != s.w || d.h != s.h || d.anchor != s.anchor) {
      std::fprintf(stderr, "image %zu changed size or anchor\n", i);
      return 1;
    }
    layout << s.x << ' ' << s.y << ' ' << s.w << ' ' << s.h << ' ' << d.x << ' ' << d.y << '\n';
  }
  return layout.good() ? 0 : 1;
}
