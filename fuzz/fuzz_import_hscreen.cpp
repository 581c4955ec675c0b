// The interface screen readers over arbitrary bytes. Byte 0 picks the reader, the rest is its
// input: 0 the mirrored border stream; 1 the piece reader, with a 64-bit offset and a 64-bit
// stored length taken from the next 16 bytes (little-endian) and the remaining bytes as the file;
// 2 the language texts, each of which must come out as well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <span>

#include "import/hscreen.hpp"
#include "harness.hpp"

namespace fuzz_import_hscreen {

namespace {

uint64_t le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::import;
  if (size < 1) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const auto picture = decode_border_stream(rest);
      if (picture.ok() && picture->size() != kHscreenScreenBytes) __builtin_trap();
      break;
    }
    case 1: {
      if (rest.size() < 16) return 0;
      // Small offsets and lengths matter most; the top bits of byte 7 keep the huge ones in play.
      uint64_t offset = le64(rest.data());
      uint64_t stored = le64(rest.data() + 8);
      if ((offset >> 63) == 0) offset %= 4096;
      if ((stored >> 63) == 0) stored %= 4096;
      const std::span<const uint8_t> file = rest.subspan(16);
      const auto piece = read_hscreen_chunk(file, offset, stored, "sprite pool");
      if (piece.ok() && (offset > file.size() || stored > file.size() - offset)) __builtin_trap();
      (void)read_hscreen_palette(file, offset, stored, "palette");
      break;
    }
    default: {
      for (const std::string& text : read_language_strings(rest)) {
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        if (utf8_with_replacement(bytes) != text) __builtin_trap();
      }
      break;
    }
  }
  return 0;
}

}  // namespace fuzz_import_hscreen
