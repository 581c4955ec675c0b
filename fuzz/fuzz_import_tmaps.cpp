// TMAPS archives over arbitrary bytes, parsed, decoded and packed as a world bundle packs them:
// the first two bytes give the TAB's share of the rest (TAB, then DAT).
#include <cstddef>
#include <cstdint>
#include <span>

#include "import/tmaps.hpp"
#include "import/world_bundle.hpp"
#include "harness.hpp"

namespace fuzz_import_tmaps {

RUV_FUZZ_ENTRY(data, size) {
  using namespace ruv::import;
  if (size < 2) return 0;
  const size_t rest = size - 2;
  const size_t tab_size = ((static_cast<size_t>(data[0]) << 8) | data[1]) % (rest + 1);
  const std::span<const uint8_t> tab(data + 2, tab_size);
  const std::span<const uint8_t> dat(data + 2 + tab_size, rest - tab_size);
  const auto archive = parse_tmaps(dat, tab);
  if (!archive.ok()) {
    (void)to_string(archive.error());
    return 0;
  }
  for (const TmapsEntry& entry : archive->entries) {
    if (uint64_t{entry.offset} + entry.size > archive->dat.size() || entry.group > entry.index) __builtin_trap();
  }
  const auto decoded = decode_tmaps_sprites(*archive);
  if (!decoded.ok()) {
    (void)to_string(decoded.error());
    return 0;
  }
  if (decoded->sprites.size() != archive->entries.size()) __builtin_trap();
  uint64_t rows = 0;  // frames stacked one above the other: the tallest the atlas can get
  for (const DecodedSprite& sprite : decoded->sprites) {
    for (const auto& frame : sprite.frames) {
      if (frame.size() != uint64_t{sprite.width} * sprite.height) __builtin_trap();
      rows += sprite.height;
    }
  }
  // Empty frames of tall sprites cost no input bytes but whole shelves; the packer's size cap
  // bounds them, and packing such atlases again and again only slows the search down.
  if (rows > 16384) return 0;
  const auto atlas = pack_world_sprites(decoded->sprites);
  if (atlas.ok() && atlas->pixels.size() != uint64_t{atlas->index.atlas_width} * atlas->index.atlas_height) {
    __builtin_trap();
  }
  return 0;
}

}  // namespace fuzz_import_tmaps
