/*
 * Builds the solid quads that lie over the flight view, in window pixels. Nothing is kept between
 * calls: each list follows from the arguments alone. The marker functions append to the caller's
 * list, so several can share one, while the others return a fresh list. Reference sizes are
 * multiplied by hud_scale, and the order of the pushes matters, since white backing goes in before
 * the coloured core that belongs on top of it.
 */
#include "present/flight_overlays.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace ruv::present {
namespace {

constexpr Tint kArmWhite = {1, 1, 1, 0.85f};

// The arrow, top row first: '.' white, 'X' black, ' ' clear.
constexpr std::array<std::string_view, 17> kPointerArrow = {
    "X",          "XX",         "X.X",        "X..X",      "X...X",     "X....X",
    "X.....X",    "X......X",   "X.......X",  "X........X", "X.....XXXX", "X..X..X",
    "X.X X..X",   "XX  X..X",   "X    X..X",  "      X..X", "       XX",
};

}  // namespace

std::vector<render::UiQuad> hud_screen_flash_quads(const sim::SeatStatus& status, float window_width,
                                                   float window_height, bool grace_meter) {
  std::vector<render::UiQuad> out;
  if (status.state != 0) return out;
  // Held to at least 1, so the strip is no thinner than 2 pixels in a small window; a NaN scale
  // also becomes 1.
  const float k = at_least(hud_scale(window_width, window_height), 1.0f);
  const auto grace = static_cast<uint16_t>(status.grace);
  if (grace_meter && grace != 0) {
    const float x0 = 3.0f * window_width / 8.0f;
    // Full at 100 or more and shrinking from the right: in a 640-wide window a grace of 50 spans x
    // 240 to 320, a full one 240 to 400.
    const float full = std::min(static_cast<float>(grace) / 100.0f, 1.0f);
    out.push_back(solid_quad(x0, window_height - 29.0f * k, x0 + (window_width / 4.0f) * full,
                             window_height - 27.0f * k, {1, 1, 1, 0.8f}));
  }
  // Opacity grows by 0.08 per unit of countdown, so 5 gives 0.4.
  if (status.countdown != 0)
    out.push_back(solid_quad(0, 0, window_width, window_height,
                             {0.8f, 0.05f, 0.05f, 0.08f * static_cast<float>(status.countdown)}));
  if (status.alert_kind == 3)
    out.push_back(solid_quad(0, 0, window_width, window_height,
                             {0.55f, 0.12f, 0.95f, 0.09f * static_cast<float>(status.alert_ticks)}));
  return out;
}

std::vector<render::UiQuad> hud_pause_icon_quads(float window_width, float window_height) {
  const float k = at_least(hud_scale(window_width, window_height), 1.0f);
  const Tint tint = {0.95f, 0.95f, 0.95f, 0.95f};
  return {solid_quad(132.0f * k, 50.0f * k, 136.0f * k, 64.0f * k, tint),
          solid_quad(140.0f * k, 50.0f * k, 144.0f * k, 64.0f * k, tint)};
}

// The white arms are 16 by 4 units and the core arms 14 by 2, which leaves a one-unit white rim
// around the core.
void hud_cross_marker_quads(std::vector<render::UiQuad>& out, float x, float y, float u, const Tint& core) {
  out.push_back(solid_quad(x - 8.0f * u, y - 2.0f * u, x + 8.0f * u, y + 2.0f * u, kArmWhite));
  out.push_back(solid_quad(x - 2.0f * u, y - 8.0f * u, x + 2.0f * u, y + 8.0f * u, kArmWhite));
  out.push_back(solid_quad(x - 7.0f * u, y - u, x + 7.0f * u, y + u, core));
  out.push_back(solid_quad(x - u, y - 7.0f * u, x + u, y + 7.0f * u, core));
}

void hud_aim_marker_quads(std::vector<render::UiQuad>& out, float window_width, float window_height,
                          const ScreenMarker& crosshair, const ScreenMarker& hand0, const ScreenMarker& hand1,
                          float pulse) {
  // Unlike the strip and the pause sign, the markers have no lower bound of 1 and shrink with a
  // small window.
  const float u = hud_scale(window_width, window_height);
  float p = pulse < 0.0f ? 0.0f : (pulse > 1.0f ? 1.0f : pulse);
  // NaN passes both comparisons of the clamp unchanged; only NaN differs from itself, so it ends
  // as the dimmest red, 0.3.
  if (!(p == p)) p = 0;
  const Tint lock = {0.3f + 0.7f * p, 0.02f, 0.02f, 1};
  if (crosshair.present == 1) hud_cross_marker_quads(out, crosshair.x, crosshair.y, u, {0, 0, 0, 1});
  if (hand0.present == 1) hud_cross_marker_quads(out, hand0.x, hand0.y, u, lock);
  if (hand1.present != 1) return;
  const float x = hand1.x, y = hand1.y;
  // Each step puts one 4-unit square on either diagonal, centred at (m, m) and (m, -m) units from
  // the point.
  for (const float m : {-6.0f, -4.0f, -2.0f, 0.0f, 2.0f, 4.0f, 6.0f}) {
    const float left = x + (m - 2.0f) * u;
    out.push_back(solid_quad(left, y + (m - 2.0f) * u, left + 4.0f * u, y + (m - 2.0f) * u + 4.0f * u, kArmWhite));
    out.push_back(solid_quad(left, y - (m + 2.0f) * u, left + 4.0f * u, y - (m + 2.0f) * u + 4.0f * u, kArmWhite));
  }
  // The red squares share those centres at half the side. They need their own loop: in a joint
  // one, later white squares would overlap earlier red ones.
  for (const float m : {-6.0f, -4.0f, -2.0f, 0.0f, 2.0f, 4.0f, 6.0f}) {
    const float left = x + (m - 1.0f) * u;
    out.push_back(solid_quad(left, y + (m - 1.0f) * u, left + 2.0f * u, y + (m - 1.0f) * u + 2.0f * u, lock));
    out.push_back(solid_quad(left, y - (m + 1.0f) * u, left + 2.0f * u, y - (m + 1.0f) * u + 2.0f * u, lock));
  }
}

std::vector<render::UiQuad> hud_pointer_quads(float x, float y, float k) {
  std::vector<render::UiQuad> out;
  for (size_t j = 0; j < kPointerArrow.size(); ++j) {
    const std::string_view row = kPointerArrow[j];
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i] == ' ') continue;
      const Tint tint = row[i] == '.' ? Tint{1, 1, 1, 1} : Tint{0, 0, 0, 1};
      const auto fi = static_cast<float>(i), fj = static_cast<float>(j);
      // Neighbouring pixels compute their shared edge alike before snapping, so a fractional k
      // leaves no gaps.
      out.push_back(solid_quad(x + fi * k, y + fj * k, x + (fi + 1.0f) * k, y + (fj + 1.0f) * k, tint));
    }
  }
  return out;
}

}  // namespace ruv::present
