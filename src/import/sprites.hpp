#pragma once
// Decoded sprites and the sprite atlas packer: the frames of a list of sprites packed into one
// 8-bit atlas image with its SpriteIndex, the form in which every bundle stores sprites and fonts.
#include <cstdint>
#include <span>
#include <vector>

#include "formats/bundle.hpp"
#include "platform/result.hpp"

namespace ruv::import {

// One sprite as the decoders give it: every frame is width x height palette indices, row-major.
struct DecodedSprite {
  std::vector<std::vector<uint8_t>> frames;
  uint32_t id = 0;
  uint32_t group = 0;
  uint16_t flags = 0;
  uint16_t width = 0;
  uint16_t height = 0;

  friend bool operator==(const DecodedSprite&, const DecodedSprite&) = default;
};

// The largest atlas the packer makes (width x height bytes). Sprites may share their data, so a
// tiny original can describe far more pixels than any real atlas holds.
inline constexpr uint64_t kMaxSpriteAtlasBytes = uint64_t{512} << 20;

// First-fit shelf packing in input order: each frame goes to the first shelf (in creation
// order) at least as tall as its sprite with room left in the row, else to a new shelf at the
// bottom. One SpriteEntry per sprite, in input order; pointer_base 0; unused pixels 0.
// Errors: "sprite {id} wider than atlas", and "sprite atlas {w}x{h} above {cap} bytes".
Result<formats::SpriteAtlas> pack_sprite_atlas(std::span<const DecodedSprite> sprites, uint32_t atlas_width);

}  // namespace ruv::import
