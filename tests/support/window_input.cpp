/*
 * Feeds made-up window events to the App through app_window_event, the same entry for keys, text,
 * pointer and wheel. The two point finders compute their coordinates from the App's own layout
 * functions, so they follow its current screen size and scroll. options_menu_value_point also
 * sends events to bring the row on show, while slot_panel_item_point just reads. Both abort when
 * the menu or panel they need is not open.
 */
#include "support/window_input.hpp"

#include <cstdlib>
#include <string>

#include "app/config/options_menu.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/ingame_menu.hpp"

namespace ruv::test {

void press_key(app::App& app, app::EventLoop& loop, std::optional<uint16_t> physical, render::LogicalKey logical) {
  app::app_window_event(app, loop, render::KeyInput{physical, logical, "", true, false});
  app::app_window_event(app, loop, render::KeyInput{physical, logical, "", false, false});
}

// Works byte by byte with no physical key, so a multi-byte UTF-8 character would arrive in pieces.
void type_text(app::App& app, app::EventLoop& loop, std::string_view text) {
  for (const char c : text) {
    app::app_window_event(app, loop, render::KeyInput{std::nullopt, render::LogicalKey::character, std::string(1, c), true, false});
    app::app_window_event(app, loop, render::KeyInput{std::nullopt, render::LogicalKey::character, std::string(1, c), false, false});
  }
}

// The button events carry no position, so the pointer has to move first.
void click(app::App& app, app::EventLoop& loop, float x, float y) {
  app::app_window_event(app, loop, render::CursorMoved{x, y});
  app::app_window_event(app, loop, render::MouseInput{true, render::MouseButton::left});
  app::app_window_event(app, loop, render::MouseInput{false, render::MouseButton::left});
}

std::pair<float, float> options_menu_value_point(app::App& app, app::EventLoop& loop, std::string_view key) {
  const present::UiAtlas* atlas = app::options_menu_atlas(app);
  if (!app.options_menu || !atlas) std::abort();
  size_t index = 0;
  while (index < app.settings_table.size() && app.settings_table[index].key != key) ++index;
  if (index == app.settings_table.size()) std::abort();
  const std::pair<uint32_t, uint32_t> size = app::screen_size(app);
  // Computed afresh on each call, since the clicks and wheel turns sent below change the tab and
  // the scroll.
  const auto layout = [&] {
    return app::options_menu_layout(atlas->line_height, app.settings_table, app.options_menu->tab,
                                    app.options_menu->scroll, size.first, size.second);
  };
  const auto tab = static_cast<uint32_t>(app.settings_table[index].tab);
  if (app.options_menu->tab != tab) {
    const app::OptionsMenuLayout l = layout();
    // The added 0.5 aims at the tab's middle: with x0 100 and tab_width 80, tab 2 is clicked at x
    // 300.
    click(app, loop, l.x0 + l.tab_width * (static_cast<float>(tab) + 0.5f), (l.y0 + l.strip_bottom) / 2);
    if (app.options_menu->tab != tab) std::abort();
  }
  // The layout is checked before each wheel turn, so a row already on show is not scrolled. The
  // limit of 200 ends the search for a row that never appears.
  for (int wheel = 0; wheel < 200; ++wheel) {
    const app::OptionsMenuLayout l = layout();
    for (const app::OptionsMenuLine& line : l.shown)
      if (line.entry == index) return {l.value_x + l.value_width * 0.75f, line.y + l.pitch / 2};
    app::app_window_event(app, loop, render::MouseWheel{false, 0, -1});
  }
  std::abort();
}

std::pair<float, float> slot_panel_item_point(const app::App& app, size_t i) {
  const present::UiAtlas* atlas = app::slot_panel_atlas(app);
  if (!app.slot_panel || !atlas) std::abort();
  const auto [width, height] = app::screen_size(app);
  const app::SlotPanelLayout l = app::slot_panel_layout(*app.slot_panel, static_cast<float>(width),
                                                        static_cast<float>(height), atlas->line_height);
  // `top` is relative to the panel's y0. The item number is not checked against the panel's items.
  return {l.x0 + 10, l.y0 + l.top + l.pitch * (static_cast<float>(i) + 0.5f)};
}

}  // namespace ruv::test
