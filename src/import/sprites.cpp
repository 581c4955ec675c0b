/*
 * Packs the frames of all sprites into one atlas, in rows called shelves, and records where each
 * frame lies. A first pass gives every frame a place and so fixes the atlas height; a second pass
 * copies the pixels into a buffer of that size.
 */
#include "import/sprites.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace ruv::import {

namespace {

// A full-width strip of the atlas; `x` is its first free column.
struct Shelf {
  uint64_t top = 0;
  uint64_t height = 0;
  uint64_t x = 0;
};

}  // namespace

Result<formats::SpriteAtlas> pack_sprite_atlas(std::span<const DecodedSprite> sprites, uint32_t atlas_width) {
  formats::SpriteAtlas out;
  out.index.atlas_width = atlas_width;
  out.index.sprites.reserve(sprites.size());
  std::vector<Shelf> shelves;
  uint64_t atlas_height = 0;
  for (const DecodedSprite& sprite : sprites) {
    if (sprite.width > atlas_width) {
      return make_error("sprite " + std::to_string(sprite.id) + " wider than atlas");
    }
    formats::SpriteEntry entry{sprite.id, sprite.group, sprite.width, sprite.height, sprite.flags, {}};
    entry.frames.reserve(sprite.frames.size());
    for (size_t f = 0; f < sprite.frames.size(); ++f) {
      Shelf* shelf = nullptr;
      // The first shelf with room wins. In an atlas 100 wide, frames of 60x20, 30x10 and 20x10 go
      // to x 0, x 60 and, as 90 + 20 passes 100, a new shelf at top 20.
      for (Shelf& s : shelves) {
        if (s.height >= sprite.height && s.x + sprite.width <= atlas_width) {
          shelf = &s;
          break;
        }
      }
      if (shelf == nullptr) {
        shelves.push_back({atlas_height, sprite.height, 0});
        shelf = &shelves.back();
        atlas_height += sprite.height;
        // Checked as each shelf opens, before any pixel memory is allocated.
        if (atlas_height * atlas_width > kMaxSpriteAtlasBytes) {
          return make_error("sprite atlas " + std::to_string(atlas_width) + "x" + std::to_string(atlas_height) +
                            " above " + std::to_string(kMaxSpriteAtlasBytes) + " bytes");
        }
      }
      // Shelf tops and fills stay below the capped atlas size, so they fit 32 bits.
      entry.frames.push_back({static_cast<uint32_t>(shelf->x), static_cast<uint32_t>(shelf->top)});
      shelf->x += sprite.width;
    }
    out.index.sprites.push_back(std::move(entry));
  }
  out.index.atlas_height = static_cast<uint32_t>(atlas_height);
  // Zero stays wherever no frame data is copied.
  out.pixels.assign(static_cast<size_t>(atlas_height * atlas_width), 0);
  for (size_t k = 0; k < sprites.size(); ++k) {
    const DecodedSprite& sprite = sprites[k];
    // The row count below divides by the width.
    if (sprite.width == 0) continue;
    for (size_t f = 0; f < sprite.frames.size(); ++f) {
      const std::vector<uint8_t>& frame = sprite.frames[f];
      const formats::FramePos at = out.index.sprites[k].frames[f];
      // A frame longer than its sprite never writes past its own place.
      const size_t rows = std::min<size_t>(frame.size() / sprite.width, sprite.height);
      // Only whole rows are copied: 25 bytes at width 10 give 2 rows.
      for (size_t r = 0; r < rows; ++r) {
        std::memcpy(out.pixels.data() + (at.y + r) * atlas_width + at.x, frame.data() + r * sprite.width,
                    sprite.width);
      }
    }
  }
  return out;
}

}  // namespace ruv::import
