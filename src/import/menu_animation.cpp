/*
 * Reduces a clip to what its screen needs: change_mask marks the pixels that vary over the frames,
 * and crop_to_mask finds the rectangle around them and cuts both frames and mask to it. The timer
 * reduction adds marks of its own between these two steps, looking up first-frame pixels in the
 * menu palette, so its clip must already have gone through remap_clip_to_palette. That remapping
 * works in place on the clip; the reductions only read it and return new buffers.
 */
#include "import/menu_animation.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/diag.hpp"

namespace ruv::import {

namespace {

constexpr size_t kMenuPaletteBytes = 768;
constexpr uint8_t kTimerRegion = 11;
constexpr int32_t kTimerColourDistance = 15;

// Marks every pixel that differs between consecutive frames.
std::vector<uint8_t> change_mask(const formats::FmvClip& clip) {
  const size_t pixels = size_t{clip.width} * clip.height;
  std::vector<uint8_t> mask(pixels, 0);
  // Marks accumulate over all neighbouring pairs, so a pixel that changes once stays marked.
  // Writing k + 1 < size keeps an empty clip from wrapping the unsigned size below zero.
  for (size_t k = 0; k + 1 < clip.frames.size(); ++k) {
    const std::vector<uint8_t>& a = clip.frames[k];
    const std::vector<uint8_t>& b = clip.frames[k + 1];
    const size_t n = std::min({pixels, a.size(), b.size()});
    for (size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) mask[i] = 1;
    }
  }
  return mask;
}

// The rectangle of the marked pixels, the frames and mask cropped to it.
Result<MenuAnimation> crop_to_mask(const formats::FmvClip& clip, const std::vector<uint8_t>& mask) {
  const size_t width = clip.width;
  const size_t height = clip.height;
  // Empty means that no marked pixel was met yet. All four are set together, so testing min_x
  // alone is enough later.
  std::optional<size_t> min_x, max_x, min_y, max_y;
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      if (mask[y * width + x] != 1) continue;
      min_x = std::min(min_x.value_or(x), x);
      max_x = std::max(max_x.value_or(x), x);
      min_y = std::min(min_y.value_or(y), y);
      max_y = std::max(max_y.value_or(y), y);
    }
  }
  if (!min_x) return make_error("movie has no animated pixels");
  // Both bounds are inclusive, hence the added one: columns 10 to 14 give a width of 5.
  const size_t w = *max_x - *min_x + 1;
  const size_t h = *max_y - *min_y + 1;
  MenuAnimation out;
  out.frames.reserve(clip.frames.size() * w * h);
  for (const std::vector<uint8_t>& frame : clip.frames) {
    // The row copies below index by the clip's width and height, so a short frame would be read
    // past its end.
    RUV_ASSERT(frame.size() == width * height);
    for (size_t y = *min_y; y <= *max_y; ++y) {
      const auto row = frame.begin() + static_cast<std::ptrdiff_t>(y * width + *min_x);
      out.frames.insert(out.frames.end(), row, row + static_cast<std::ptrdiff_t>(w));
    }
  }
  // The mask is cropped the same way as the frames; unmarked pixels inside the rectangle stay 0.
  for (size_t y = *min_y; y <= *max_y; ++y) {
    const auto row = mask.begin() + static_cast<std::ptrdiff_t>(y * width + *min_x);
    out.mask.insert(out.mask.end(), row, row + static_cast<std::ptrdiff_t>(w));
  }
  // The order follows AnimationMeta, with the height before the width.
  out.meta = {static_cast<uint32_t>(clip.frames.size()), static_cast<uint32_t>(h), static_cast<uint32_t>(w),
              static_cast<uint32_t>(*min_x), static_cast<uint32_t>(*min_y)};
  return out;
}

}  // namespace

std::array<int32_t, 3> palette_rgb(std::span<const uint8_t> palette, uint8_t index) {
  RUV_ASSERT(palette.size() >= kMenuPaletteBytes);
  // Index 255 reads bytes 765 to 767, the last three of a 768-byte palette.
  const size_t at = size_t{index} * 3;
  return {palette[at], palette[at + 1], palette[at + 2]};
}

std::array<uint8_t, 256> build_palette_remap(std::span<const uint8_t> from, std::span<const uint8_t> to) {
  std::array<uint8_t, 256> table{};
  // Starting at 1 leaves entry 0 at its initial 0, whatever colours the palettes hold there. Other
  // entries may still map to 0, because the inner loop tries every target.
  for (int i = 1; i < 256; ++i) {
    const auto [r, g, b] = palette_rgb(from, static_cast<uint8_t>(i));
    int64_t best = -1;
    for (int j = 0; j < 256; ++j) {
      const auto [tr, tg, tb] = palette_rgb(to, static_cast<uint8_t>(j));
      const int64_t d = int64_t{tr - r} * (tr - r) + int64_t{tg - g} * (tg - g) + int64_t{tb - b} * (tb - b);
      // A negative best means no candidate yet; the strict comparison keeps the lowest index on a
      // tie.
      if (best < 0 || d < best) {
        best = d;
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(j);
      }
    }
  }
  return table;
}

void remap_clip_to_palette(std::span<const uint8_t> menu_palette, formats::FmvClip& clip) {
  if (!clip.palette) return;
  // The size is tested first because std::equal reads as many bytes from the clip's palette as the
  // menu palette has.
  if (menu_palette.size() == kMenuPaletteBytes && std::equal(menu_palette.begin(), menu_palette.end(),
                                                          clip.palette->begin(), clip.palette->end())) {
    return;
  }
  // The clip keeps its own palette afterwards, so call this once per clip: a second call would
  // translate pixels that are already translated.
  const std::array<uint8_t, 256> table = build_palette_remap(*clip.palette, menu_palette);
  for (std::vector<uint8_t>& frame : clip.frames) {
    for (uint8_t& pixel : frame) pixel = table[pixel];
  }
}

Result<MenuAnimation> reduce_menu_animation(const formats::FmvClip& clip) { return crop_to_mask(clip, change_mask(clip)); }

Result<MenuAnimation> reduce_timer_animation(const formats::FmvClip& clip, std::span<const uint8_t> menu_palette,
                                             std::span<const uint8_t> background, std::span<const uint8_t> regions) {
  std::vector<uint8_t> mask = change_mask(clip);
  if (!clip.frames.empty()) {
    const std::vector<uint8_t>& first = clip.frames.front();
    const size_t n = std::min({mask.size(), first.size(), background.size(), regions.size()});
    for (size_t i = 0; i < n; ++i) {
      // Only still pixels need the colour test; those that change are marked already.
      if (regions[i] != kTimerRegion || mask[i] != 0 || first[i] == 0) continue;
      const auto a = palette_rgb(menu_palette, first[i]);
      const auto b = palette_rgb(menu_palette, background[i]);
      const int32_t distance = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
      // Channel differences of 5, 5 and 5 sum to 15 and leave the pixel unmarked; 6, 5 and 5 mark
      // it.
      if (distance > kTimerColourDistance) mask[i] = 1;
    }
  }
  return crop_to_mask(clip, mask);
}

Result<std::vector<uint8_t>> scroll_backdrop(const formats::FmvClip& clip) {
  if (clip.frames.empty()) return make_error("scroll movie has no frames");
  return clip.frames.back();
}

formats::JsonValue animation_meta_json(const AnimationMeta& meta) {
  formats::JsonValue value = formats::JsonValue::object();
  value["frames"] = formats::JsonValue(static_cast<uint64_t>(meta.frames));
  value["h"] = formats::JsonValue(static_cast<uint64_t>(meta.h));
  value["w"] = formats::JsonValue(static_cast<uint64_t>(meta.w));
  value["x"] = formats::JsonValue(static_cast<uint64_t>(meta.x));
  value["y"] = formats::JsonValue(static_cast<uint64_t>(meta.y));
  return value;
}

}  // namespace ruv::import
