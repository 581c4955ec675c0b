#pragma once
// The small in-flight overlays: the spawn-grace strip and the full-window damage and world
// flashes, the pause sign, the aim crosshair and the two hands' autoaim lock markers, and a mouse
// pointer drawn pixel by pixel for atlases without pointer sprites. All quads are solid.
#include <vector>

#include "present/chase_camera.hpp"
#include "present/hud_quads.hpp"
#include "render/records.hpp"
#include "sim/engine/queries_hud.hpp"

namespace ruv::present {

// Grace strip (when `grace_meter` is on), damage flash and world flash, while the seat is alive.
std::vector<render::UiQuad> hud_screen_flash_quads(const sim::SeatStatus& status, float window_width,
                                                   float window_height, bool grace_meter);

// Two bars below and right of the status bar's corner, never smaller than at 640 x 480.
std::vector<render::UiQuad> hud_pause_icon_quads(float window_width, float window_height);

// A cross at (x, y) of unit u: white arms, then a core of `core`.
void hud_cross_marker_quads(std::vector<render::UiQuad>& out, float x, float y, float u, const Tint& core);

// The crosshair (a black-cored cross), hand 0's lock (a red-cored cross) and hand 1's lock (a
// diagonal cross of squares) at the points present; the locks' red pulses with `pulse` (0..1).
void hud_aim_marker_quads(std::vector<render::UiQuad>& out, float window_width, float window_height,
                          const ScreenMarker& crosshair, const ScreenMarker& hand0, const ScreenMarker& hand1,
                          float pulse);

// The arrow pointer with its tip at (x, y), each bitmap pixel k window pixels square.
std::vector<render::UiQuad> hud_pointer_quads(float x, float y, float k);

}  // namespace ruv::present
