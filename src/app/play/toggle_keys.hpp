#pragma once
// The play screen's toggle keys and the display switches: F1–F6 and five letter keys each flip one
// setting with a line and a world notice, Alt+Enter switches fullscreen and saves that choice, and
// the window follows the fullscreen and window-size settings.
#include <cstdint>

#include "app/play/app.hpp"

namespace ruv::app {

// Flips (or steps) the setting of a toggle key, prints its line, makes it take effect and posts
// its world notice; true for a toggle key, false for every other key. Nothing is saved.
bool toggle_setting_key(App& app, uint16_t key);

// Alt+Enter: fullscreen inverted, the window switched, the pointer grab updated, only
// render.preference.fullscreen saved, and a world notice.
void toggle_window_setting(App& app);

// Borderless fullscreen on the window's monitor, or windowed; nothing without a window.
void set_fullscreen(bool on, WindowPort* window);

// Windowed, the window takes the inner size of render.preference.window_size; nothing in
// fullscreen or without a window.
void apply_window_size(App& app);

}  // namespace ruv::app
