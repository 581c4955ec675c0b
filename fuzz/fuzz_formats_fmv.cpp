// FMV movies and compact FLC streams over arbitrary bytes. The whole input is an FMV file: its
// header is parsed and, when accepted, its frames are walked as a player does. The same bytes
// after the first four are then a compact stream for a canvas whose size bytes 0 and 1 give.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/flc.hpp"
#include "formats/fmv.hpp"
#include "harness.hpp"

namespace fuzz_formats_fmv {

namespace {

struct Canvas {
  std::vector<uint8_t> pixels;
  size_t palettes = 0;
};

const ruv::formats::FmvCanvasOps kOps{
    [](void* self) { return std::span<uint8_t>(static_cast<Canvas*>(self)->pixels); },
    [](void* self, std::span<const uint8_t>) { ++static_cast<Canvas*>(self)->palettes; },
};

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::formats;
  const std::span<const uint8_t> file(data, size);
  const auto header = parse_fmv_header(file);
  if (header.ok()) {
    Canvas canvas{std::vector<uint8_t>(size_t{header->width} * header->height), 0};
    uint64_t offset = 12;
    uint32_t pictures = 0;
    while (pictures < header->frames && file.size() - offset >= 16) {
      const auto step = decode_fmv_frame(file, offset, header->width, header->height, {&canvas, &kOps});
      if (!step.ok()) break;
      if (step->next <= offset || step->next > file.size()) __builtin_trap();
      offset = step->next;
      pictures += step->picture ? 1 : 0;
    }
    (void)decode_fmv_frames(file, std::nullopt);
  }
  if (size >= 4) {
    const uint32_t width = data[0] % 64;
    const uint32_t height = data[1] % 64;
    const std::vector<uint8_t> seed(size_t{width} * height, data[2]);
    const auto images = decode_flc_frames(width, height, seed, file.subspan(4));
    if (!images.ok()) (void)to_string(images.error());
  }
  return 0;
}

}  // namespace fuzz_formats_fmv
