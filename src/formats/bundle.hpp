#pragma once
// Asset bundles: the records of a bundle's JSON indexes.
#include <cstdint>
#include <vector>

namespace ruv::formats {

// The place of one frame of a sprite in its atlas.
struct FramePos {
  uint32_t x = 0;
  uint32_t y = 0;

  friend bool operator==(const FramePos&, const FramePos&) = default;
};

// One sprite of an atlas: every frame covers width x height pixels from its position.
// Bit 0 of `flags` marks a looping animation.
struct SpriteEntry {
  uint32_t id = 0;
  uint32_t group = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t flags = 0;
  std::vector<FramePos> frames;

  friend bool operator==(const SpriteEntry&, const SpriteEntry&) = default;
};

// A sprite index ("sprites.json", "ui-sprites.json", "font.json", "web-sprites.json"); its
// atlas holds atlas_width * atlas_height bytes, one palette index per pixel.
struct SpriteIndex {
  uint32_t atlas_width = 0;
  uint32_t atlas_height = 0;
  std::vector<SpriteEntry> sprites;
  uint32_t pointer_base = 0;

  friend bool operator==(const SpriteIndex&, const SpriteIndex&) = default;
};

}  // namespace ruv::formats
