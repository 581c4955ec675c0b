#pragma once
// The HUD's frame: layouts are designed on a 640 x 480 reference frame and drawn into a window
// of any size, scaled by hud_scale, hung from the window's edges and snapped to whole pixels at
// their corners. Here are those conventions and the pieces that need nothing more: the point
// beside the top-left backdrop, the mouse pointer from the atlas, the web picture and the
// clipping of a quad list to a rectangle. Quads are in window pixels, x right and y down.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "present/ui_atlas.hpp"
#include "render/records.hpp"

namespace ruv::present {

// min(W / 640, H / 480); a ratio that is not a number gives way to the other; W / 640 when
// both are not numbers.
float hud_scale(float window_width, float window_height);

// The nearest whole number, halves away from zero.
float snap(float v);
// The rectangle (x, y, w, h) snapped at its corners: (snap(x), snap(y), snap(x + w) - snap(x),
// snap(y + h) - snap(y)); rectangles sharing an edge keep sharing it.
std::array<float, 4> snapped_rect(float x, float y, float w, float h);

// UI sprite n exists, is present and has no zero side.
bool ui_sprite_usable(const UiAtlas& atlas, uint64_t n);

// The point in reference units just right of and below the top-left backdrop (UI sprite 40;
// sprite 41 sets the height when usable); (132, 49) by default.
std::pair<float, float> hud_anchor_point(const UiAtlas& atlas);

// The pointer sprite pointer_base + n as a snapped quad at (x, y), its hot spot the top-left
// corner, scaled by `scale`; none without pointer sprites or when that sprite is not usable.
std::optional<render::UiQuad> pointer_sprite_quad(const UiAtlas& atlas, float x, float y, float scale, uint32_t n);

// The web picture: web sprites 1 to 24 as 4 rows of 6 from the window's top-left corner, scaled
// by hud_scale; it stops at the first web sprite that is missing or not present.
std::vector<render::UiQuad> hud_aux_quads_b(const UiAtlas& atlas, float window_width, float window_height);

// Keeps the quads inside (0, 0)-(width, height), in order: empty quads and quads wholly outside
// are removed, the others cut, their atlas rectangles cut in proportion (solid quads stay solid,
// masks stay masks).
void clip_quads_to_rect(std::vector<render::UiQuad>& quads, float width, float height);

}  // namespace ruv::present
