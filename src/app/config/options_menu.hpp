#pragma once
// The in-game options menu: a panel over the game or the menus that lists the settings table on
// six tabs (one per settings tab), shows each value with its control and changes it with the
// pointer: a click flips a toggle or steps a choice, a press and drag sets a slider or a list of
// stops, the wheel scrolls. Rows that a netplay session fixes are locked. Laid out in window
// pixels at scale max(1, min(W / 640, H / 480)).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/config/config.hpp"
#include "app/config/settings.hpp"
#include "present/ui_atlas.hpp"
#include "render/records.hpp"

namespace ruv::app {

struct App;

inline constexpr uint32_t kOptionsMenuTabs = 6;

// The open menu's state; the App holds none while the menu is closed.
struct OptionsMenu {
  std::optional<size_t> drag;              // the slider or stops entry being dragged
  std::vector<std::string> default_texts;  // each entry's value label on the default configuration
  std::vector<uint8_t> locked;             // per entry 1 when the netplay session fixes it
  uint32_t tab = 0;                        // 0..5
  uint32_t scroll = 0;                     // first shown line of the tab's list
  float wheel_remainder = 0;               // wheel steps not yet taken whole
};

// One line of a tab's list: a section heading, or an entry.
struct OptionsMenuLine {
  std::optional<size_t> entry;  // none: a heading
  std::string heading;
  float y = 0;  // top, window pixels (shown lines only)
};

// Where everything lies for one window size, atlas line height, tab and scroll.
struct OptionsMenuLayout {
  float s = 1;      // scale
  float u = 16;     // text unit
  float pitch = 20; // row pitch
  float x0 = 0, y0 = 0, w = 0, h = 0;  // the panel
  float strip_bottom = 0;  // bottom of the tab strip
  float tab_width = 0;
  float list_top = 0, list_bottom = 0;
  uint32_t visible = 1;  // lines that fit
  float value_x = 0, value_width = 0;
  bool scrollbar = false;
  float bar_x = 0, bar_top = 0, bar_width = 0, bar_height = 0;
  uint32_t lines = 0;   // lines of the tab
  uint32_t scroll = 0;  // the effective scroll
  std::vector<OptionsMenuLine> shown;  // the visible lines, top first
};

enum class OptionsMenuHitKind : uint8_t { none = 0, tab = 1, row = 2, scrollbar = 3 };
struct OptionsMenuHit {
  OptionsMenuHitKind kind = OptionsMenuHitKind::none;
  size_t value = 0;  // the tab, the entry index or the scroll line
  bool operator==(const OptionsMenuHit&) const = default;
};

// A menu on tab 0, nothing dragged, scroll and remainder 0, no locks, the default texts taken from
// a default configuration.
OptionsMenu options_menu_new(std::span<const SettingEntry> entries);
// Recomputes the locks for a netplay session: a session-rule key, or a preset that sets one.
void options_menu_reset_rows(OptionsMenu& menu, std::span<const SettingEntry> entries);

// The lines of tab `tab`: a heading before each entry whose section title differs from the
// previous entry's (the title's part after its last "·", trimmed; left out when it is the tab's
// label), then the entry.
std::vector<OptionsMenuLine> options_menu_tab_lines(std::span<const SettingEntry> entries, uint32_t tab);

// The layout at the atlas line height for the window size; a tab above 5 aborts.
OptionsMenuLayout options_menu_layout(float line_height, std::span<const SettingEntry> entries, uint32_t tab,
                                      uint32_t scroll, uint32_t width, uint32_t height);

// Whether the pointer can change an entry: not read-only, not applied only at level load, not locked.
bool options_menu_changeable(const OptionsMenu& menu, std::span<const SettingEntry> entries, size_t index);

// A tab, a changeable entry's value column, a scrollbar position, or nothing.
OptionsMenuHit options_menu_hit_test(const present::UiAtlas& atlas, std::span<const SettingEntry> entries,
                                     const OptionsMenu& menu, uint32_t width, uint32_t height, float x, float y);

// The pointer on entry `index` at x: a press flips a toggle, steps a choice (backwards on the
// column's left half) or starts a drag; a press or a drag movement sets a slider or a stop from
// the pointer's place along the track. Returns (changed, index). Nothing changes when the entry is
// not on a shown line.
std::pair<bool, size_t> options_menu_activate_row(const present::UiAtlas& atlas, Config& config,
                                                  std::span<const SettingEntry> entries, OptionsMenu& menu,
                                                  uint32_t width, uint32_t height, float x, size_t index, bool press);

// Wheel steps (downward positive) scroll by whole lines; the fraction is kept for the next turn.
void options_menu_scroll(const present::UiAtlas& atlas, std::span<const SettingEntry> entries, OptionsMenu& menu,
                         uint32_t width, uint32_t height, float steps);

// The menu's quads appended to `out`, the pointer at (px, py).
void draw_options_menu(std::vector<render::UiQuad>& out, const present::UiAtlas& atlas, const Config& config,
                       std::span<const SettingEntry> entries, const OptionsMenu& menu, uint32_t width,
                       uint32_t height, float px, float py);

// The text split at white space and joined by single spaces into lines whose advance at `scale`
// is at most `max_width` (a word wider than that stands alone).
std::vector<std::string> options_menu_wrap(const present::UiAtlas& atlas, std::string_view text, float scale,
                                           float max_width);

// --- The App's pointer on the open menu -----------------------------------------------------------

// The atlas the menu uses: the level's when a level is loaded, else the App's own; none without.
const present::UiAtlas* options_menu_atlas(const App& app);
// A left press or release at the App's pointer: a tab, a row (applied, and saved unless a drag
// began) or the scrollbar; a release ends a drag and saves its entry.
void options_menu_button(App& app, bool pressed);
// Wheel steps on the open menu.
void options_menu_wheel(App& app, float steps);
// The pointer moved: a dragged entry follows it and its change is applied (saved on release).
void options_menu_drag(App& app);

}  // namespace ruv::app
