#pragma once
// One frame of the first game's main menu: the 320 x 200 index frame composed from the menu's
// art (background, animations, the page, the open dialog, the pointer and the highlighted
// region), turned into an RGBA image, with the quad that letterboxes it in the window. The
// mapping between window and frame is shared with the menu's input.
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "app/screens/menu_art_vn1.hpp"
#include "render/records.hpp"

namespace ruv::app {

// Where the frame sits in a window: the scale and the offset of its top-left corner.
struct MenuFrameMapping {
  float scale = 1;
  float ox = 0, oy = 0;
};
MenuFrameMapping menu_frame_mapping(float width, float height);
// The same for a frame of frame_width x frame_height: scale min(width / frame_width, height /
// frame_height), the frame centred with its offset rounded down.
MenuFrameMapping letterbox_mapping(float width, float height, float frame_width, float frame_height);
// A window point as a frame point.
std::array<float, 2> menu_frame_point(const MenuFrameMapping& mapping, float px, float py);

// A frame coordinate as a pixel: truncated toward zero, saturating; not-a-number is 0.
int32_t menu_frame_coord(float v);

// The integer part of a non-negative count (clock ticks, blink phases), saturating; negative and
// not-a-number are 0.
template <class T>
T menu_whole_count(float v) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<float>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// The rectangles (x, y, w, h) of the slot pages' six rows; row k is menu region 5 + k.
inline constexpr std::array<std::array<int32_t, 4>, 6> kVn1SlotRects = {{{170, 0, 150, 36},
                                                                           {161, 37, 159, 35},
                                                                           {191, 73, 129, 32},
                                                                           {172, 104, 148, 27},
                                                                           {186, 133, 134, 31},
                                                                           {173, 165, 147, 28}}};

// A message's lines: words (split at Unicode white space) filled into lines up to 180 pixels wide.
std::vector<std::string> wrap_menu_message(const SpriteSet& font, std::string_view text);

// The image and its one quad.
struct MenuFrameOut {
  std::vector<uint8_t> rgba;  // 320 x 200 x 4
  std::vector<render::UiQuad> quads;
};

// Composes the frame for a window of width x height with the pointer at (px, py), all in window
// pixels. Changes nothing of the menu but its working frame.
MenuFrameOut frontend_vn1_step(FrontendVn1& menu, float width, float height, float px, float py);

}  // namespace ruv::app
