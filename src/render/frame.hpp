#pragma once
// The geometry and the decisions of one frame: scene size, UI scale, panel
// height, the book screen's world view, the extinction band, the horizon-cull
// radius and whether the water's mirror image is drawn.
#include <array>
#include <cstdint>
#include <span>

#include "render/renderer.hpp"

namespace ruv::render {

struct FrameGeometry {
  float width = 0, height = 0;  // scene size, pixels
  float ui_scale = 0;           // min(W / 640, H / 480)
  float panel = 64;             // bottom panel height in base pixels: 80 with the tall panel
  // The book screen's world view: a strip at the right edge, from the top.
  float view_x = 0, view_width = 0, view_height = 0;
};

FrameGeometry frame_geometry(Extent scene, bool tall_panel);

}  // namespace ruv::render
