// Decodes a whole FMV file for fmv_oracle.py:  fmv_dump IN.fmv OUT.raw
// writes every picture, one after another, and prints "ok {count}" or the error text.
#include <cstdio>
#include <fstream>
#include <vector>

#include "formats/fmv.hpp"
#include "support/file_bytes.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fmv_dump IN.fmv OUT.raw\n");
    return 2;
  }
  const auto clip = ruv::formats::decode_fmv_frames(ruv::test::read_file_bytes(argv[1]), std::nullopt);
  if (!clip.ok()) {
    std::printf("%s\n", clip.error().message.c_str());
    return 0;
  }
  std::ofstream out(argv[2], std::ios::binary);
  for (const auto& frame : clip->frames) {
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  }
  std::printf("ok %zu\n", clip->frames.size());
  return 0;
}
