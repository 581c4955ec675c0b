#include "render/frame.hpp"

#include <algorithm>
#include <cmath>

namespace ruv::render {

FrameGeometry frame_geometry(Extent scene, bool tall_panel) {
  FrameGeometry g;
  g.width = static_cast<float>(scene.width);
  g.height = static_cast<float>(scene.height);
  g.ui_scale = std::fmin(g.width / 640.0f, g.height / 480.0f);
  g.panel = tall_panel ? 80.0f : 64.0f;
  const float s = g.ui_scale;
  g.view_x = g.width - 256.0f * s;
  g.view_width = 256.0f * s;
  g.view_height = tall_panel ? g.height - 80.0f * s : std::max(g.height - 286.0f * s - 2.0f * s, 0.0f);
  return g;
}

}  // namespace ruv::render
