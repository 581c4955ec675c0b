#pragma once
// The launcher screen's keys and clicks, and its Display page: a window point is mapped into the
// 960 x 720 reference frame and hit-tested against the game tiles, the three Display rows and the
// two buttons; the keyboard moves a focus over the same elements. The Display rows change the
// configuration in place and record the keys they changed, which the window-event handler applies
// and saves right after the event.
#include <cstdint>
#include <string>

#include "app/config/config.hpp"
#include "app/screens/launcher_screen.hpp"
#include "render/window.hpp"

namespace ruv::app {

// The element under a window point of a w x h window.
LauncherHit launcher_hit_test(float width, float height, float x, float y);

// Whether a window point lies on the notice's OK button.
bool launcher_notice_ok_hit(float width, float height, float x, float y);

// A key event (presses and repeats act; releases and unnamed keys are ignored).
void launcher_key(LauncherScreen& launcher, const render::KeyInput& key, Config& config);

// A left-button press at (x, y) of a w x h window.
void launcher_click(LauncherScreen& launcher, float width, float height, float x, float y, Config& config);

// Steps Display row 0..2 one choice forward or back and records the keys it changed.
void apply_display_settings(LauncherScreen& launcher, uint32_t row, bool forward, Config& config);

// The row's value text: "Window 1280 × 960", "Fullscreen", "Enhanced", ...
std::string display_row_value(const LauncherScreen& launcher, uint32_t row, const Config& config);

}  // namespace ruv::app
