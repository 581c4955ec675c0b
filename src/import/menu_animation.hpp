#pragma once
// The first game's menu movies reduced for the interface bundle: every frame brought into the
// menu palette, the globe and the timer cut down to the rectangle that animates (cropped frames,
// a 0/1 mask of the animating pixels and the rectangle's place), and the scroll to its last frame.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/fmv.hpp"
#include "formats/json.hpp"
#include "platform/result.hpp"

namespace ruv::import {

// Where the animating rectangle lies on the screen, and how many frames it has.
struct AnimationMeta {
  uint32_t frames = 0;
  uint32_t h = 0;
  uint32_t w = 0;
  uint32_t x = 0;
  uint32_t y = 0;

  friend bool operator==(const AnimationMeta&, const AnimationMeta&) = default;
};

// A reduced movie: frames x w x h bytes of cropped frames, the w x h mask, and its meta.
struct MenuAnimation {
  std::vector<uint8_t> frames;
  std::vector<uint8_t> mask;
  AnimationMeta meta;
};

// The entry's red, green and blue bytes as stored (no scaling). The palette holds 768 bytes.
std::array<int32_t, 3> palette_rgb(std::span<const uint8_t> palette, uint8_t index);

// Entry i: the index of the `to` palette nearest (least squared distance; ties to the lowest
// index) to entry i of `from`; entry 0 is always 0. Both palettes hold 768 bytes.
std::array<uint8_t, 256> build_palette_remap(std::span<const uint8_t> from, std::span<const uint8_t> to);

// Brings the clip's frames into `menu_palette`: a clip without a palette, or with one equal to
// it byte for byte, is left alone; otherwise every pixel goes through build_palette_remap.
void remap_clip_to_palette(std::span<const uint8_t> menu_palette, formats::FmvClip& clip);

// The globe: the rectangle of pixels that differ between consecutive frames. Error: "movie has
// no animated pixels".
Result<MenuAnimation> reduce_menu_animation(const formats::FmvClip& clip);

// The timer: as the globe, with also every pixel of menu region 11 marked whose first-frame
// colour (not index 0) lies more than 15 (sum of channel distances) from the background's.
Result<MenuAnimation> reduce_timer_animation(const formats::FmvClip& clip, std::span<const uint8_t> menu_palette,
                                             std::span<const uint8_t> background, std::span<const uint8_t> regions);

// The scroll backdrop: the clip's last frame. Error: "scroll movie has no frames".
Result<std::vector<uint8_t>> scroll_backdrop(const formats::FmvClip& clip);

// The meta as its bundle member's JSON value (keys frames, h, w, x, y).
formats::JsonValue animation_meta_json(const AnimationMeta& meta);

}  // namespace ruv::import
