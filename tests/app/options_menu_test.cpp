#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "app/config/live_settings.hpp"
#include "app/config/options_menu.hpp"
#include "app/config/rules.hpp"
#include "app/play/app_ports.hpp"
#include "app/play/window_events.hpp"
#include "render/renderer.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/work_dir.hpp"

namespace options_menu_test {

namespace {

using namespace ruv::app;
using ruv::present::Tint;
using ruv::present::UiAtlas;
using ruv::render::UiQuad;

// Every ASCII glyph 4 x 8 texels; the font's line height 8.
UiAtlas font_atlas() {
  UiAtlas atlas;
  atlas.width = 512;
  atlas.height = 8;
  atlas.line_height = 8;
  for (uint32_t k = 0; k < 129; ++k)
    atlas.glyphs.push_back({1, static_cast<float>(4 * k), 0, 4, 8});
  return atlas;
}

const SettingEntry& find_entry(const std::vector<SettingEntry>& table, std::string_view key) {
  const auto it = std::find_if(table.begin(), table.end(), [key](const SettingEntry& e) { return e.key == key; });
  EXPECT_NE(it, table.end()) << key;
  return *it;
}
size_t index_of(const std::vector<SettingEntry>& table, std::string_view key) {
  return static_cast<size_t>(&find_entry(table, key) - table.data());
}

// Twelve real rows on one tab in two sections: "one" (a toggle, a choice, a slider) and "two"
// (stops, a read-only row, a setting applied at level load, six toggles). Lines: heading, 3
// entries, heading, 9 entries: 14 lines, 10 of which fit at 640 x 480.
std::vector<SettingEntry> small_table() {
  const std::vector<SettingEntry> all = build_settings_table();
  const char* keys[] = {"render.preference.sky",        "render.preference.anti_aliasing",
                        "controls.preferences.mouse_sensitivity", "render.preference.fog_distance",
                        "sim.parameters.entity_pool_size",        "audio.arrangement",
                        "render.debug.fps",             "audio.sound",
                        "audio.music",                  "render.preference.reflections",
                        "render.preference.crosshair",  "render.preference.vsync"};
  std::vector<SettingEntry> rows;
  for (size_t k = 0; k < std::size(keys); ++k) {
    SettingEntry e = find_entry(all, keys[k]);
    e.tab = SettingsTab::SIM;
    e.section = k < 3 ? "test · one" : "test · two";
    rows.push_back(e);
  }
  return rows;
}

// The 640 x 480 layout with the font above: s 1, u 16, row pitch 20, panel (89.6, 72, 460.8,
// 307.2), list from 102.4, value column from 358.4, 204.8 wide; entry line k of the small table
// at scroll 0 is shown from y = 102.4 + 20 * line.
constexpr float kValueX = 358.4f;
float line_y(int line) { return 102.4f + 20.0f * static_cast<float>(line); }

// Whether a quad's tint is the colour that shows as `seen` (sRGB, alpha as it is).
bool same_tint(const Tint& a, const Tint& seen) {
  const Tint b = ruv::render::ui_colour(seen[0], seen[1], seen[2], seen[3]);
  for (size_t k = 0; k < 4; ++k)
    if (std::abs(a[k] - b[k]) > 1e-6f) return false;
  return true;
}
std::vector<UiQuad> with_tint(const std::vector<UiQuad>& quads, const Tint& tint) {
  std::vector<UiQuad> out;
  for (const UiQuad& q : quads)
    if (same_tint(q.tint, tint)) out.push_back(q);
  return out;
}
bool is_glyph(const UiQuad& q) { return q.uv[2] > 0; }

// The full settings table's menu open over a first-game level in play, saving to config_path.
void open_options_in_play(App& app, const std::filesystem::path& config_path) {
  app.level_state = ruv::test::test_level_state(ruv::sim::GameId::vn1, 64);
  app.screen = Screen::playing;
  app.settings_table = build_settings_table();
  app.config_path = config_path;
  app.options_menu = options_menu_new(app.settings_table);
}

// A left click at (x, y) through the window's events.
void click(App& app, EventLoop& loop, float x, float y) {
  app_window_event(app, loop, ruv::render::CursorMoved{x, y});
  app_window_event(app, loop, ruv::render::MouseInput{true, ruv::render::MouseButton::left});
  app_window_event(app, loop, ruv::render::MouseInput{false, ruv::render::MouseButton::left});
}

}  // namespace

// The real table on its tabs: heading lines from the section titles (none where the title is the
// tab's own label), defaults from a default configuration, and the netplay locks.
TEST(AppOptionsMenuRows, TabsDefaultsAndNetplayLocks) {
  const std::vector<SettingEntry> table = build_settings_table();
  OptionsMenu menu = options_menu_new(table);
  EXPECT_EQ(menu.tab, 0u);
  EXPECT_EQ(menu.scroll, 0u);
  EXPECT_FALSE(menu.drag);
  ASSERT_EQ(menu.default_texts.size(), table.size());
  EXPECT_EQ(menu.default_texts[index_of(table, "render.preference.sky")], "on");
  EXPECT_EQ(menu.locked, std::vector<uint8_t>(table.size(), 0));

  const auto lines = options_menu_tab_lines(table, 0);
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.entry ? std::string(table[*line.entry].key) : "# " + line.heading);
  EXPECT_EQ(texts, (std::vector<std::string>{"# parameters", "sim.parameters.entity_pool_size",
                                             "sim.parameters.awake_range", "# options", "sim.options.game_speed"}));
  for (uint32_t tab : {3u, 5u}) {  // "audio" on AUDIO, "dev" on DEV: no heading
    SCOPED_TRACE(tab);
    for (const auto& line : options_menu_tab_lines(table, tab)) EXPECT_TRUE(line.entry.has_value());
  }
  size_t listed = 0;
  for (uint32_t tab = 0; tab < kOptionsMenuTabs; ++tab)
    for (const auto& line : options_menu_tab_lines(table, tab)) listed += line.entry ? 1 : 0;
  EXPECT_EQ(listed, table.size());

  options_menu_reset_rows(menu, table);
  struct Row {
    const char* key;
    bool locked, changeable;
  };
  for (const Row& row : {Row{"render.preference.fog_distance", true, false}, Row{"sim.options.game_speed", true, false},
                         Row{"controls.models.thrust", true, false}, Row{"controls.preset", true, false},
                         Row{"render.preset", true, false}, Row{"gameplay.patches.castle_latch_bug", true, false},
                         Row{"render.debug.health_bars", true, false}, Row{"render.preference.sky", false, true},
                         Row{"audio.sound", false, true}, Row{"sim.parameters.entity_pool_size", true, false},
                         Row{"audio.arrangement", false, false}, Row{"controls.preferences.invert_y", false, true}}) {
    SCOPED_TRACE(row.key);
    const size_t k = index_of(table, row.key);
    EXPECT_EQ(menu.locked[k] != 0, row.locked);
    EXPECT_EQ(options_menu_changeable(menu, table, k), row.changeable);
  }
  EXPECT_TRUE(is_session_rule_key("sim.parameters.awake_range"));
  EXPECT_FALSE(is_session_rule_key("simulation"));
  EXPECT_DEATH(options_menu_tab_lines(table, 6), "tab");
}

// The layout at three window sizes; a short tab shows no scrollbar and reads its stored scroll as 0.
TEST(AppOptionsMenuLayout, SizesAndScroll) {
  const std::vector<SettingEntry> rows = small_table();
  struct Row {
    uint32_t width, height;
    float s, pitch, x0, list_top, list_bottom;
    uint32_t visible;
    float value_x;
  };
  for (const Row& row : {Row{640, 480, 1, 20, 89.6f, 102.4f, 324.8f, 10, 358.4f},
                         Row{1280, 960, 2, 40, 179.2f, 204.8f, 649.6f, 10, 716.8f},
                         Row{100, 80, 1, 20, 14, 42.4f, 8.8f, 1, 56}}) {
    SCOPED_TRACE(row.width);
    const OptionsMenuLayout l = options_menu_layout(8, rows, 0, 0, row.width, row.height);
    EXPECT_FLOAT_EQ(l.s, row.s);
    EXPECT_FLOAT_EQ(l.pitch, row.pitch);
    EXPECT_FLOAT_EQ(l.x0, row.x0);
    EXPECT_NEAR(l.list_top, row.list_top, 1e-4);
    EXPECT_NEAR(l.list_bottom, row.list_bottom, 1e-4);
    EXPECT_EQ(l.visible, row.visible);
    EXPECT_FLOAT_EQ(l.value_x, row.value_x);
    EXPECT_TRUE(l.scrollbar);
    ASSERT_EQ(l.shown.size(), row.visible);
    EXPECT_NEAR(l.shown.back().y, l.list_top + l.pitch * static_cast<float>(row.visible - 1), 1e-3);
  }
  const OptionsMenuLayout scrolled = options_menu_layout(8, rows, 0, 99, 640, 480);
  EXPECT_EQ(scrolled.scroll, 4u);
  EXPECT_EQ(scrolled.shown[0].heading, "two");
  EXPECT_EQ(scrolled.shown[1].entry, 3u);
  EXPECT_NEAR(scrolled.bar_height, 206.4f, 1e-3);

  const std::vector<SettingEntry> table = build_settings_table();
  const OptionsMenuLayout dev = options_menu_layout(8, table, 5, 7, 640, 480);
  EXPECT_FALSE(dev.scrollbar);
  EXPECT_EQ(dev.scroll, 0u);
  EXPECT_DEATH(options_menu_layout(8, table, 6, 0, 640, 480), "tab");
}

// Tabs, rows in the value column only (changeable ones), the scrollbar before the rows.
TEST(AppOptionsMenuPointer, HitTest) {
  const std::vector<SettingEntry> rows = small_table();
  const UiAtlas atlas = font_atlas();
  OptionsMenu menu = options_menu_new(rows);
  using K = OptionsMenuHitKind;
  struct Row {
    const char* name;
    float x, y;
    OptionsMenuHit hit;
  };
  const std::vector<Row> cases = {
      {"first tab", 100, 80, {K::tab, 0}},
      {"fourth tab", 89.6f + 76.8f * 3 + 1, 80, {K::tab, 3}},
      {"last tab's right edge", 550, 94, {K::tab, 5}},
      {"left of the panel", 89, 80, {}},
      {"toggle's value", kValueX + 1, line_y(1) + 1, {K::row, 0}},
      {"slider's value", kValueX + 150, line_y(3) + 19, {K::row, 2}},
      {"toggle's name", 300, line_y(1) + 1, {}},
      {"heading", kValueX + 1, line_y(0) + 1, {}},
      {"read-only row", kValueX + 1, line_y(6) + 1, {}},
      {"applied at level load", kValueX + 1, line_y(7) + 1, {}},
      {"scrollbar top", 541, 102.4f, {K::scrollbar, 0}},
      {"scrollbar middle", 552, 102.4f + 103.2f, {K::scrollbar, 2}},
      {"scrollbar bottom", 541, 102.4f + 206.3f, {K::scrollbar, 4}},
      {"right of the scrollbar: the choice's column", 552.5f, 150, {K::row, 1}},
      {"past the value column", 563.2f, 150, {}},
  };
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(options_menu_hit_test(atlas, rows, menu, 640, 480, row.x, row.y), row.hit);
  }
  menu.locked[3] = 1;
  EXPECT_EQ(options_menu_hit_test(atlas, rows, menu, 640, 480, kValueX + 1, line_y(5) + 1), OptionsMenuHit{});
  menu.locked[3] = 0;
  EXPECT_EQ(options_menu_hit_test(atlas, rows, menu, 640, 480, kValueX + 1, line_y(5) + 1),
            (OptionsMenuHit{K::row, 3}));
}

// Toggles and choices change on a press only (a choice backwards on the column's left half,
// wrapping); sliders and stops follow the pointer along their 80-pixel track, snapped; an entry
// scrolled out of sight does not change.
TEST(AppOptionsMenuPointer, ActivateRows) {
  const std::vector<SettingEntry> rows = small_table();
  const UiAtlas atlas = font_atlas();
  OptionsMenu menu = options_menu_new(rows);
  Config config;
  const auto activate = [&](size_t index, float x, bool press) {
    const auto [changed, at] = options_menu_activate_row(atlas, config, rows, menu, 640, 480, x, index, press);
    EXPECT_EQ(at, index);
    return changed;
  };

  EXPECT_FALSE(activate(0, kValueX, false));
  EXPECT_TRUE(config.render.preference.sky);
  EXPECT_TRUE(activate(0, kValueX, true));
  EXPECT_FALSE(config.render.preference.sky);
  EXPECT_FALSE(menu.drag);

  const float right_half = kValueX + 102.4f, left_half = right_half - 0.1f;
  EXPECT_TRUE(activate(1, left_half, true));
  EXPECT_EQ(config.render.preference.anti_aliasing, AntiAliasing{3});
  EXPECT_TRUE(activate(1, right_half, true));
  EXPECT_EQ(config.render.preference.anti_aliasing, AntiAliasing{0});
  EXPECT_TRUE(activate(1, right_half, true));
  EXPECT_EQ(config.render.preference.anti_aliasing, AntiAliasing{1});
  EXPECT_FALSE(activate(1, left_half, false));

  // Mouse sensitivity 0.1 .. 3.0, step 0.1.
  EXPECT_TRUE(activate(2, kValueX - 30, true));
  EXPECT_EQ(menu.drag, 2u);
  EXPECT_FLOAT_EQ(config.controls.preferences.mouse_sensitivity, 0.1f);
  EXPECT_TRUE(activate(2, kValueX + 500, false));
  EXPECT_NEAR(config.controls.preferences.mouse_sensitivity, 3.0f, 1e-5);
  const auto x_for = [](float v) { return kValueX + 80 * (v - 0.1f) / 2.9f; };
  config.controls.preferences.mouse_sensitivity = 1.0f;
  EXPECT_FALSE(activate(2, x_for(1.04f), false));
  EXPECT_FLOAT_EQ(config.controls.preferences.mouse_sensitivity, 1.0f);
  EXPECT_TRUE(activate(2, x_for(1.07f), false));
  EXPECT_NEAR(config.controls.preferences.mouse_sensitivity, 1.1f, 1e-5);
  // A pointer position that is no number sets nothing.
  EXPECT_FALSE(activate(2, std::numeric_limits<float>::quiet_NaN(), false));
  EXPECT_NEAR(config.controls.preferences.mouse_sensitivity, 1.1f, 1e-5);

  // Fog stops 20, 50, 70, 90.
  menu.drag.reset();
  EXPECT_TRUE(activate(3, kValueX, true));
  EXPECT_EQ(menu.drag, 3u);
  EXPECT_EQ(config.render.preference.fog_distance, 20u);
  EXPECT_FALSE(activate(3, kValueX + 10, false));
  EXPECT_TRUE(activate(3, kValueX + 40, false));
  EXPECT_EQ(config.render.preference.fog_distance, 70u);
  EXPECT_TRUE(activate(3, kValueX + 80, false));
  EXPECT_EQ(config.render.preference.fog_distance, 90u);

  menu.drag.reset();
  menu.scroll = 4;  // lines 4..13: the first section is out of sight
  EXPECT_FALSE(activate(0, kValueX, true));
  EXPECT_FALSE(activate(2, kValueX, true));
  EXPECT_FALSE(config.render.preference.sky);
  EXPECT_FALSE(menu.drag);
  EXPECT_DEATH(activate(rows.size(), kValueX, true), "index");
}

// Wheel steps of 0.4 then 0.7 scroll one line and keep 0.1; the scroll stays within the list.
TEST(AppOptionsMenuPointer, WheelRemainder) {
  const std::vector<SettingEntry> rows = small_table();
  const UiAtlas atlas = font_atlas();
  OptionsMenu menu = options_menu_new(rows);
  struct Step {
    float steps;
    uint32_t scroll;
    float remainder;
  };
  for (const Step& step : {Step{0.4f, 0, 0.4f}, Step{0.7f, 1, 0.1f}, Step{-0.3f, 1, -0.2f}, Step{-1.0f, 0, -0.2f},
                           Step{2.9f, 2, 0.7f}, Step{40.0f, 4, 0.7f}, Step{-1e30f, 0, 0}}) {
    SCOPED_TRACE(step.steps);
    options_menu_scroll(atlas, rows, menu, 640, 480, step.steps);
    EXPECT_EQ(menu.scroll, step.scroll);
    EXPECT_NEAR(menu.wheel_remainder, step.remainder, 1e-5);
  }
  menu.scroll = 50;  // a stored scroll beyond the list becomes the effective one on a fractional step
  options_menu_scroll(atlas, rows, menu, 640, 480, 0.25f);
  EXPECT_EQ(menu.scroll, 4u);
}

// Spot checks of the drawn menu: panel and border first, the active tab's underline, the hovered
// row, a toggle's knob at its track's end, the choice's arrows, greyed read-only rows, the
// scrollbar's thumb, and the bottom text wrapped and stopped above the panel's lower margin.
TEST(AppOptionsMenuDraw, Quads) {
  const std::vector<SettingEntry> rows = small_table();
  const UiAtlas atlas = font_atlas();
  OptionsMenu menu = options_menu_new(rows);
  Config config;
  std::vector<UiQuad> quads;
  draw_options_menu(quads, atlas, config, rows, menu, 640, 480, kValueX + 1, line_y(1) + 1);
  ASSERT_GT(quads.size(), 5u);
  EXPECT_EQ(quads[0].rect, (std::array<float, 4>{90, 72, 460, 307}));
  EXPECT_TRUE(same_tint(quads[0].tint, {0.02f, 0.02f, 0.04f, 0.82f}));
  for (size_t k = 1; k <= 4; ++k) EXPECT_TRUE(same_tint(quads[k].tint, {0.75f, 0.75f, 0.75f, 0.35f}));

  const auto solids_with = [&](const Tint& tint) {
    std::vector<std::array<float, 4>> rects;
    for (const UiQuad& q : with_tint(quads, tint))
      if (!is_glyph(q)) rects.push_back(q.rect);
    return rects;
  };
  EXPECT_EQ(solids_with({1, 1, 1, 1}), (std::vector<std::array<float, 4>>{{90, 92, 76, 2}}));
  EXPECT_EQ(solids_with({1, 1, 1, 0.06f}), (std::vector<std::array<float, 4>>{{90, 122, 460, 20}}));
  // The sky is on and at its default: its knob (8 x 10) sits at the track's right end, in grey.
  const Tint grey = {0.55f, 0.55f, 0.55f, 1};
  const auto greys = solids_with(grey);
  EXPECT_NE(std::find(greys.begin(), greys.end(), std::array<float, 4>{370, 127, 8, 10}), greys.end());
  // The choice's arrows: bars 3, 6, 9, 12 high rising on the left, falling on the right.
  std::vector<float> heights;
  for (const auto& r : greys)
    if (r[1] >= line_y(2) && r[1] + r[3] <= line_y(3) && r[2] <= 2) heights.push_back(r[3]);
  EXPECT_EQ(heights, (std::vector<float>{3, 6, 9, 12, 12, 9, 6, 3}));
  // Read-only and level-load rows: names and values greyed.
  std::set<float> grey_rows;
  for (const UiQuad& q : with_tint(quads, {0.38f, 0.38f, 0.4f, 1}))
    if (is_glyph(q)) grey_rows.insert(q.rect[1]);
  EXPECT_EQ(grey_rows.size(), 2u);
  // The thumb: 10/14 of the 206.4-pixel track at the top.
  EXPECT_EQ(solids_with({0.75f, 0.75f, 0.75f, 0.6f}), (std::vector<std::array<float, 4>>{{544, 102, 4, 148}}));
  // The hovered sky row's description: two lines from (98, 329), the third would end below 363.2.
  std::set<float> tops;
  for (const UiQuad& q : with_tint(quads, {0.82f, 0.82f, 0.78f, 1})) {
    tops.insert(q.rect[1]);
    EXPECT_GE(q.rect[0], 98);
    EXPECT_LE(q.rect[0] + q.rect[2], 90 + 460 - 8);
  }
  EXPECT_EQ(tops, (std::set<float>{329, 345}));

  // Turned off, the sky's value is green and its knob at the track's left end; without a hovered
  // row the help line shows.
  config.render.preference.sky = false;
  quads.clear();
  draw_options_menu(quads, atlas, config, rows, menu, 640, 480, 0, 0);
  const auto greens = solids_with({0.3f, 1, 0.45f, 1});
  EXPECT_NE(std::find(greens.begin(), greens.end(), std::array<float, 4>{358, 127, 8, 10}), greens.end());
  EXPECT_TRUE(solids_with({1, 1, 1, 0.06f}).empty());
  EXPECT_TRUE(with_tint(quads, {0.82f, 0.82f, 0.78f, 1}).empty());
  const auto hint = with_tint(quads, {0.62f, 0.66f, 0.72f, 1});
  EXPECT_TRUE(std::any_of(hint.begin(), hint.end(), [](const UiQuad& q) { return q.rect[0] == 98 && q.rect[1] == 329; }));

  // A locked row's note; a level-load row's note, also when the session locks it.
  const auto description_of = [&](size_t line) {
    quads.clear();
    draw_options_menu(quads, atlas, config, rows, menu, 640, 480, kValueX, line_y(static_cast<int>(line)) + 1);
    std::string text;
    for (const UiQuad& q : with_tint(quads, {0.82f, 0.82f, 0.78f, 1}))
      if (q.rect[1] == 329) text += static_cast<char>(q.uv[0] / 4 - 1);
    return text;
  };
  menu.locked[3] = 1;
  EXPECT_EQ(description_of(5).substr(0, 42), "fog_distance (fixed for this session): How");
  EXPECT_EQ(description_of(7).substr(0, 43), "arrangement (applies at level load): Which ");
  menu.locked[4] = 1;
  EXPECT_EQ(description_of(6).substr(0, 42), "entity_pool_size (applies at level load): ");
}

// Through the window's events: a tab click, a toggle click that is applied and saved, a slider
// drag saved only on release, the wheel, and a locked row that ignores the click.
TEST(AppOptionsMenuApp, EventsChangeTheConfiguration) {
  ruv::test::TempWorkDir dir("options-menu");
  ruv::test::PortLog log;
  App app = ruv::test::test_app(log);
  open_options_in_play(app, dir.path() / "vivivide.json");
  EventLoop loop;
  const auto send = [&](const ruv::render::WindowEvent& e) { app_window_event(app, loop, e); };
  const auto click_at = [&](float x, float y) { click(app, loop, x, y); };
  const auto row_y = [&](std::string_view key) {
    const OptionsMenuLayout l = options_menu_layout(0, app.settings_table, app.options_menu->tab,
                                                    app.options_menu->scroll, 640, 480);
    for (const auto& line : l.shown)
      if (line.entry && app.settings_table[*line.entry].key == key) return line.y + 1;
    ADD_FAILURE() << key << " not shown";
    return 0.0f;
  };
  const auto saved = [&] {
    std::ifstream in(app.config_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };

  click_at(89.6f + 76.8f + 1, 80);
  EXPECT_EQ(app.options_menu->tab, 1u);
  click_at(kValueX + 1, row_y("render.preference.sky"));
  EXPECT_FALSE(app.config.render.preference.sky);
  EXPECT_NE(std::find(log.calls.begin(), log.calls.end(), "clear_sky"), log.calls.end());
  EXPECT_NE(saved().find("\"sky\": false"), std::string::npos) << saved();

  send(ruv::render::MouseWheel{false, 0, -1});
  EXPECT_EQ(app.options_menu->scroll, 1u);

  click_at(89.6f + 76.8f * 2 + 1, 80);
  EXPECT_EQ(app.options_menu->scroll, 0u);
  send(ruv::render::CursorMoved{kValueX, row_y("controls.preferences.mouse_sensitivity")});
  send(ruv::render::MouseInput{true, ruv::render::MouseButton::left});
  EXPECT_FLOAT_EQ(app.config.controls.preferences.mouse_sensitivity, 0.1f);
  send(ruv::render::CursorMoved{kValueX + 80, 0});
  EXPECT_NEAR(app.config.controls.preferences.mouse_sensitivity, 3.0f, 1e-5);
  EXPECT_EQ(saved().find("mouse_sensitivity\""), std::string::npos);
  send(ruv::render::MouseInput{false, ruv::render::MouseButton::left});
  EXPECT_NE(saved().find("\"mouse_sensitivity\": 3"), std::string::npos) << saved();
  EXPECT_FALSE(app.options_menu->drag);

  options_menu_reset_rows(*app.options_menu, app.settings_table);
  click_at(89.6f + 76.8f + 1, 80);
  const std::string before = saved();
  click_at(kValueX + 1, row_y("render.preference.fog_distance"));
  EXPECT_EQ(app.config.render.preference.fog_distance, 90u);
  EXPECT_EQ(saved(), before);
}

// The anti-aliasing row stepped through its four values in the menu of a running offscreen renderer
// (one sample): the supersampling values scale the renderer at once, and multisampling, built into
// the pipelines, is only announced for the next launch; each value is saved under its
// configuration name.
TEST(AppOptionsMenuApp, AntiAliasingScalesTheRendererOrWaitsForTheNextLaunch) {
  ruv::test::TempWorkDir dir("options-menu-aa");
  ruv::Result<ruv::render::Renderer> offscreen = ruv::render::new_offscreen(64, 48);
  ASSERT_TRUE(offscreen.ok()) << offscreen.error().message;
  ruv::test::PortLog log;
  App app = ruv::test::test_app(log);
  app.renderer = renderer_port(std::move(*offscreen));
  const ruv::render::Renderer& renderer = *app.renderer->renderer();
  ASSERT_EQ(renderer.sample_count, 1u);
  open_options_in_play(app, dir.path() / "vivivide.json");
  EventLoop loop;
  const auto send = [&](const ruv::render::WindowEvent& e) { app_window_event(app, loop, e); };
  const auto click_at = [&](float x, float y) { click(app, loop, x, y); };
  click_at(89.6f + 76.8f * static_cast<float>(SettingsTab::VISUALS) + 1, 80);
  ASSERT_EQ(app.options_menu->tab, static_cast<uint32_t>(SettingsTab::VISUALS));
  // The row's line, the wheel scrolling the list until it shows.
  const auto row_y = [&] {
    for (int wheel = 0; wheel < 40; ++wheel) {
      const OptionsMenuLayout l = options_menu_layout(0, app.settings_table, app.options_menu->tab,
                                                      app.options_menu->scroll, 640, 480);
      for (const auto& line : l.shown)
        if (line.entry && app.settings_table[*line.entry].key == "render.preference.anti_aliasing") return line.y + 1;
      send(ruv::render::MouseWheel{false, 0, -1});
    }
    ADD_FAILURE() << "the anti-aliasing row is not shown";
    return 0.0f;
  };
  const float y = row_y();
  struct Step {
    AntiAliasing value;
    const char* saved;
    float scale;
    std::string out;
  };
  const Step steps[] = {
      {AntiAliasing::msaa, "msaa", 1.0f, "anti-aliasing: MSAA applies on the next launch\n"},
      {AntiAliasing::ssaa15, "ssaa15", 1.5f, ""},
      {AntiAliasing::ssaa2, "ssaa2", 2.0f, ""},
      {AntiAliasing::off, "off", 1.0f, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.saved);
    const ruv::test::Streams said = ruv::test::captured([&] { click_at(kValueX + 102.4f + 1, y); });
    EXPECT_EQ(app.config.render.preference.anti_aliasing, step.value);
    EXPECT_EQ(renderer.render_scale, step.scale);
    EXPECT_EQ(said.out, step.out);
    std::ifstream in(app.config_path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(std::string("\"anti_aliasing\": \"") + step.saved + "\""), std::string::npos)
        << text.str();
  }
}

}  // namespace options_menu_test
