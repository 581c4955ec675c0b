#pragma once
// The window's events as a player makes them: a key pressed and let go, text typed one character
// at a time, a left click, and where the items of the open in-game menu and the rows of the
// options menu lie.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "app/play/app.hpp"
#include "render/window.hpp"

namespace ruv::test {

// Presses and lets go of a key.
void press_key(app::App& app, app::EventLoop& loop, std::optional<uint16_t> physical,
               render::LogicalKey logical = render::LogicalKey::character);
// Each character of `text` as the press of a character key carrying it.
void type_text(app::App& app, app::EventLoop& loop, std::string_view text);
// The pointer moved to (x, y), then the left button pressed and let go.
void click(app::App& app, app::EventLoop& loop, float x, float y);

// Shows the row of setting `key` in the open options menu as a player does, clicking its tab and
// turning the wheel until the row is on show, and returns a point of its value column's right
// half (where a click steps a choice forward). Aborts without an open menu or its atlas, or when
// the row never shows.
std::pair<float, float> options_menu_value_point(app::App& app, app::EventLoop& loop, std::string_view key);

// The middle of item `i`'s row of the open slot panel, a little in from the panel's left edge, in
// the window the App draws for. Aborts without an open panel or its atlas.
std::pair<float, float> slot_panel_item_point(const app::App& app, size_t i);

}  // namespace ruv::test
