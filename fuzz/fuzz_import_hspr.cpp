// HSPR sets over arbitrary bytes, decoded and then packed: byte 0 is the substitute index, byte
// 1 picks the atlas width, the next two bytes give the TAB's share of the rest (TAB, then DAT).
#include <cstddef>
#include <cstdint>
#include <span>

#include "import/hspr.hpp"
#include "import/sprites.hpp"
#include "harness.hpp"

namespace fuzz_import_hspr {

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::import;
  if (size < 4) return 0;
  const uint8_t substitute = data[0];
  const uint32_t width = uint32_t{data[1]} * 8;
  const size_t rest = size - 4;
  const size_t tab_size = ((static_cast<size_t>(data[2]) << 8) | data[3]) % (rest + 1);
  const std::span<const uint8_t> tab(data + 4, tab_size);
  const std::span<const uint8_t> dat(data + 4 + tab_size, rest - tab_size);
  const auto sprites = decode_hspr(dat, tab, substitute);
  if (!sprites.ok()) {
    (void)to_string(sprites.error());
    return 0;
  }
  const auto atlas = pack_sprite_atlas(*sprites, width);
  if (atlas.ok() && atlas->pixels.size() != uint64_t{atlas->index.atlas_width} * atlas->index.atlas_height) {
    __builtin_trap();
  }
  return 0;
}

}  // namespace fuzz_import_hspr
