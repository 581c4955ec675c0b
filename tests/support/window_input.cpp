#include "support/window_input.hpp"

#include <cstdlib>
#include <string>

#include "app/play/frame_loop.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/ingame_menu.hpp"

namespace ruv::test {

void press_key(app::App& app, app::EventLoop& loop, std::optional<uint16_t> physical, render::LogicalKey logical) {
  app::app_window_event(app, loop, render::KeyInput{physical, logical, "", true, false});
  app::app_window_event(app, loop, render::KeyInput{physical, logical, "", false, false});
}

void type_text(app::App& app, app::EventLoop& loop, std::string_view text) {
  for (const char c : text) {
    app::app_window_event(app, loop, render::KeyInput{std::nullopt, render::LogicalKey::character, std::string(1, c), true, false});
    app::app_window_event(app, loop, render::KeyInput{std::nullopt, render::LogicalKey::character, std::string(1, c), false, false});
  }
}

void click(app::App& app, app::EventLoop& loop, float x, float y) {
  app::app_window_event(app, loop, render::CursorMoved{x, y});
  app::app_window_event(app, loop, render::MouseInput{true, render::MouseButton::left});
  app::app_window_event(app, loop, render::MouseInput{false, render::MouseButton::left});
}

std::pair<float, float> slot_panel_item_point(const app::App& app, size_t i) {
  const present::UiAtlas* atlas = app::slot_panel_atlas(app);
  if (!app.slot_panel || !atlas) std::abort();
  const auto [width, height] = app::screen_size(app);
  const app::SlotPanelLayout l = app::slot_panel_layout(*app.slot_panel, static_cast<float>(width),
                                                        static_cast<float>(height), atlas->line_height);
  return {l.x0 + 10, l.y0 + l.top + l.pitch * (static_cast<float>(i) + 0.5f)};
}

}  // namespace ruv::test
