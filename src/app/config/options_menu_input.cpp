// The App's pointer and wheel on the open options menu: hits become tab, scroll and setting
// changes; a changed setting is applied at once and saved (a dragged one when it is let go).
#include "app/config/live_settings.hpp"
#include "app/config/options_menu.hpp"
#include "app/play/app.hpp"
#include "app/play/frame_loop.hpp"
#include "platform/result.hpp"

namespace ruv::app {

// A loaded level decides alone: when it has no atlas the result is null even if the App holds one,
// and each of the three pointer handlers below then returns without touching the menu.
const present::UiAtlas* options_menu_atlas(const App& app) {
  if (app.level_state) return app.level_state->level.ui_atlas ? &*app.level_state->level.ui_atlas : nullptr;
  return app.ui_atlas ? &*app.ui_atlas : nullptr;
}

void options_menu_button(App& app, bool pressed) {
  const present::UiAtlas* atlas = options_menu_atlas(app);
  if (!app.options_menu || !atlas) return;
  OptionsMenu& menu = *app.options_menu;
  // Letting go ends the drag wherever the pointer is, since no hit test runs here. The index is
  // copied out before the reset because the save still needs it; a release with no drag under way
  // saves nothing.
  if (!pressed) {
    const std::optional<size_t> dragged = menu.drag;
    menu.drag.reset();
    if (!dragged) return;
    RUV_ASSERT(*dragged < app.settings_table.size());
    save_config_from_menu(app, app.settings_table[*dragged].key);
    return;
  }
  const auto [width, height] = screen_size(app);
  const OptionsMenuHit hit =
      options_menu_hit_test(*atlas, app.settings_table, menu, width, height, app.cursor.x, app.cursor.y);
  switch (hit.kind) {
    case OptionsMenuHitKind::tab:
      menu.tab = static_cast<uint32_t>(hit.value);
      // The scroll counts lines of one tab's list, so it means nothing on the next tab. The wheel
      // remainder goes with it, or a leftover fraction would shorten the first turn there.
      menu.scroll = 0;
      menu.wheel_remainder = 0;
      return;
    case OptionsMenuHitKind::scrollbar:
      menu.scroll = static_cast<uint32_t>(hit.value);
      menu.wheel_remainder = 0;
      return;
    case OptionsMenuHitKind::row: {
      const auto [changed, index] = options_menu_activate_row(*atlas, app.config, app.settings_table, menu, width,
                                                              height, app.cursor.x, hit.value, true);
      if (!changed) return;
      // Read after options_menu_activate_row, which is what sets menu.drag on a press. A slider
      // press is therefore applied now but written out once, on release, while a toggle or choice
      // is saved straight away.
      const bool dragging = menu.drag.has_value();
      // The key outlives any change apply_setting makes to the App: the table's texts are constants.
      const std::string_view key = app.settings_table[index].key;
      apply_setting(app, key);
      if (!dragging) save_config_from_menu(app, key);
      return;
    }
    case OptionsMenuHitKind::none:
      return;
  }
}

void options_menu_wheel(App& app, float steps) {
  const present::UiAtlas* atlas = options_menu_atlas(app);
  if (!app.options_menu || !atlas) return;
  const auto [width, height] = screen_size(app);
  options_menu_scroll(*atlas, app.settings_table, *app.options_menu, width, height, steps);
}

void options_menu_drag(App& app) {
  const present::UiAtlas* atlas = options_menu_atlas(app);
  if (!app.options_menu || !app.options_menu->drag || !atlas) return;
  const auto [width, height] = screen_size(app);
  // Passing false marks a movement rather than a press. Only the pointer's x is handed over, so
  // the drag goes on when the pointer leaves the row vertically, and a movement that changes no
  // value skips apply_setting.
  const auto [changed, index] = options_menu_activate_row(*atlas, app.config, app.settings_table, *app.options_menu,
                                                          width, height, app.cursor.x, *app.options_menu->drag, false);
  if (changed) apply_setting(app, app.settings_table[index].key);
}

}  // namespace ruv::app
