/*
 * Runs the program's window, from its creation through the event loop to the exit request.
 * run_event_loop opens the window and renderer, then alternates between handing polled events to
 * app_window_event and drawing a frame. The handlers route each input by screen and by what lies
 * open over it, so the order of their checks decides who gets a key or click. In play they mainly
 * leave held flags, requests and aim or stick movement in the App. pointer_grabbed and
 * grab_waits_for_focus are shared by the mouse handlers and SystemWindow, and decide whether
 * motion steers the flight or moves a cursor.
 */
#include "app/config/live_settings.hpp"
#include "app/play/window_events.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "app/config/options_menu.hpp"
#include "app/net/hosted_server.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/frame_present.hpp"
#include "app/play/session_start.hpp"
#include "app/play/spell_input.hpp"
#include "app/play/tick_sound.hpp"
#include "app/play/toggle_keys.hpp"
#include "app/screens/frontend_step.hpp"
#include "app/screens/frontend_vn1_input.hpp"
#include "app/screens/frontend_vn2_frame.hpp"
#include "app/screens/frontend_vn2_menu.hpp"
#include "app/screens/ingame_menu.hpp"
#include "app/screens/launcher_input.hpp"
#include "app/screens/lobby_flow.hpp"
#include "app/screens/transitions.hpp"
#include "platform/diag.hpp"
#include "platform/signals.hpp"
#include "present/common.hpp"
#include "present/flight_overlays.hpp"
#include "present/hud_frame.hpp"
#include "present/hud_quads.hpp"
#include "present/text.hpp"
#include "render/renderer.hpp"
#include "render/settings.hpp"
#include "sim/engine/seats.hpp"

namespace ruv::app {

namespace {

namespace key = render::key;
using render::LogicalKey;

constexpr uint8_t kMapToggleSound = 14;
constexpr uint8_t kFocusRetryFrames = 60;
// Limits the spell steps of a single wheel event, so a huge delta cannot keep cycling.
constexpr int32_t kMaxWheelSteps = 26;
constexpr float kWheelPixelsPerStep = 30.0f;
constexpr std::chrono::seconds kNetPromptHold{5};

bool window_focused(const App& app) { return app.window && app.window->has_focus(); }
bool window_fullscreen(const App& app) { return app.window && app.window->is_fullscreen(); }
bool map_shown(const App& app) { return app.renderer && app.renderer->map_screen_showing(); }
// While this holds, the pointer has to stay free to pick spells, so the grab code and play_button
// both ask it.
bool map_keeps_pointer(const App& app) { return map_shown(app) && app.in_map_spellbook; }

const present::UiAtlas* level_ui_atlas(const App& app) {
  return app.level_state && app.level_state->level.ui_atlas ? &*app.level_state->level.ui_atlas : nullptr;
}
// The options menu's atlas: the level's, or the App's own without a level.
bool menu_atlas_present(const App& app) {
  return app.level_state ? level_ui_atlas(app) != nullptr : app.ui_atlas.has_value();
}

// The first game's menu takes the main menu's input: no lobby, a first-game campaign.
bool vn1_menu_input(const App& app) { return app.screen == Screen::main_menu && !app.lobby && vn1_frontend_active(app); }

// --- Keys -----------------------------------------------------------------------------------------------------

void zoom_key(App& app, float factor) {
  if (!app.renderer) return;
  char text[64];
  if (map_shown(app)) {
    // The renderer's factor is shown inverted: 0.8 reads as 1.25x, so the plus key raises the
    // number on the map. The radar's value is printed as it comes.
    std::snprintf(text, sizeof text, "map zoom: %.2fx", 1.0 / app.renderer->zoom_book_map(factor));
  } else {
    std::snprintf(text, sizeof text, "radar zoom: %.0f tiles", static_cast<double>(app.renderer->zoom_radar(factor)));
  }
  notify_string(app, text);
}

// Keys acted on when pressed in play; false for the rest.
bool pressed_key(App& app, uint16_t code) {
  for (int d = 0; d <= 9; ++d) {
    if (code == key::digit(d)) {
      // Key 1 is slot 0, key 9 is slot 8 and key 0 is slot 9.
      quick_key(app, static_cast<uint8_t>(d == 0 ? 9 : d - 1));
      return true;
    }
  }
  if (code == key::equals || code == key::keypad_plus) {
    zoom_key(app, 0.8f);
    return true;
  }
  if (code == key::minus || code == key::keypad_minus) {
    zoom_key(app, 1.25f);
    return true;
  }
  // Without Shift the key falls through and is reported as unhandled.
  if (code == key::letter('l') && app.shift_held) {
    app.demolish_request = true;
    return true;
  }
  return false;
}

// Keys that set a flag while held.
void held_key(App& app, uint16_t code, bool pressed, bool repeat) {
  // Under the WASD bindings the letters move and the arrows get flags of their own; otherwise the
  // arrows move and W, A, S and D do nothing here. Climb, descend and Shift are the same in both.
  const bool wasd = app.config.controls.preferences.bindings == Bindings::wasd;
  bool* flag = nullptr;
  if (wasd) {
    if (code == key::letter('w')) flag = &app.forward;
    if (code == key::letter('s')) flag = &app.back;
    if (code == key::letter('a')) flag = &app.strafe_left;
    if (code == key::letter('d')) flag = &app.strafe_right;
  }
  if (code == key::up) flag = wasd ? &app.arrow_up : &app.forward;
  if (code == key::down) flag = wasd ? &app.arrow_down : &app.back;
  if (code == key::left) flag = wasd ? &app.arrow_left : &app.strafe_left;
  if (code == key::right) flag = wasd ? &app.arrow_right : &app.strafe_right;
  if (code == key::letter('e')) flag = &app.climb;
  if (code == key::letter('q')) flag = &app.descend;
  if (code == key::left_shift || code == key::right_shift) flag = &app.shift_held;
  if (flag) {
    *flag = pressed;
    return;
  }
  if (code == key::backspace && pressed) {
    // Centres the stick along with the stop request, so that no old deflection stays behind in it.
    app.full_stop_request = true;
    app.stick = {};
  }
  // Repeats are left out, so holding Space makes one request rather than a stream of them.
  if (code == key::space && pressed && !repeat) app.respawn_request = true;
}

void key_with_code(App& app, uint16_t code, bool pressed, bool repeat) {
  // Handled ahead of the rest because the selector pane needs the release as much as the press: it
  // opens on one and closes on the other.
  if (code == key::left_ctrl || code == key::right_ctrl) {
    app.ctrl_held = pressed;
    selector_key(app, pressed);
    return;
  }
  // Only presses go to pressed_key. A release goes on to held_key, where the same lookup clears
  // the flag.
  if (pressed && pressed_key(app, code)) return;
  held_key(app, code, pressed, repeat);
}

// Needs a renderer; play_key checks for one before calling.
void toggle_map_screen(App& app) {
  const bool open = !app.renderer->map_screen_showing();
  app.renderer->set_map_screen(open);
  play_map_toggle_sound(app);
  if (app.in_map_spellbook) {
    if (open) {
      grab_pointer(app, false);
      // From here on button events go to spellbook_button, so a release would no longer clear the
      // fire flags. Without this line a hand could go on firing behind the map.
      app.fire_left_held = app.fire_right_held = false;
    } else {
      grab_pointer(app, true);
    }
  }
  app.stick = {};
}

void withdraw_quit_prompt(App& app) {
  app.quit_prompt = false;
  // With the spellbook showing, the pointer must stay free after the prompt closes.
  if (!map_keeps_pointer(app)) grab_pointer(app, true);
}

void escape_key(App& app, EventLoop& loop) {
  // Must come before the next check, which would match as well: a menu opened over the slot panel
  // is just dropped, not toggled.
  if (app.options_menu && app.slot_panel) {
    app.options_menu.reset();
    return;
  }
  if (app.options_menu) return toggle_options_menu(app);
  switch (app.screen) {
    case Screen::world_map:
      if (app.world_map) worldmap_escape(*app.world_map);
      return;
    case Screen::main_menu:
      if (vn1_menu_input(app)) {
        if (app.frontend_vn1) return frontend_vn1_escape(*app.frontend_vn1);
        return request_exit(loop);
      }
      if (frontend_vn2_takes_input(app)) return frontend_vn2_escape(*app.frontend_vn2);
      if (app.lobby) return lobby_text_cancel(app.lobby->screen);
      return request_exit(loop);
    case Screen::playing:
      if (app.quit_prompt) return withdraw_quit_prompt(app);
      // In a window the first Escape frees the pointer and the next one opens the prompt. In
      // fullscreen the first one opens it.
      if (app.pointer_grabbed && is_windowed(app.window.get())) return grab_pointer(app, false);
      // Once the level-end timer runs, Escape exits without asking.
      if (app.level_end_timer.active) return request_exit(loop);
      open_quit_prompt(app);
      return grab_pointer(app, false);
    default:
      return;
  }
}

void play_key(App& app, EventLoop& loop, const render::KeyInput& k) {
  // The prompt takes every key that gets here: Enter leaves, the others do nothing. Escape was
  // already handled in key_event and withdraws the prompt.
  if (app.quit_prompt) {
    if (k.logical == LogicalKey::enter) leave_game(app, loop);
    return;
  }
  if (k.physical == key::letter('p')) return toggle_options_menu(app);
  if (app.shift_held && k.physical == key::letter('c')) {
    app.pending_cheat = 10;
    notify_string(app, ".. CHEAT: win level");
    return;
  }
  if (app.shift_held && k.physical == key::letter('k')) {
    app.suicide_request = !app.config.controls.preferences.disable_suicide_key;
    return;
  }
  // Stands before the options menu check, so the toggle keys also work with the menu open. With
  // Shift held they are skipped, leaving the shifted letters to other uses.
  if (!app.shift_held && k.physical && toggle_setting_key(app, *k.physical)) return;
  if (app.options_menu) return;
  // A seat that is down gets no key past this point but Space, which asks for the respawn.
  if (local_seat_down(app.level_state.get(), app.screen) && k.logical != LogicalKey::space) return;
  if (k.logical == LogicalKey::enter && app.renderer) return toggle_map_screen(app);
  if (k.physical) key_with_code(app, *k.physical, true, k.repeat);
}

// The world map's keys: the slot panel's Enter, Backspace and typed text; the movement keys scroll.
void world_map_key(App& app, const render::KeyInput& k) {
  WorldMapScreen& map = *app.world_map;
  if (map.panel.open && k.logical == LogicalKey::enter) worldmap_panel_enter(map);
  if (k.physical == key::backspace) worldmap_panel_backspace(map);
  // Typed text is UTF-8, so it advances by the decoded length. One event may carry several
  // characters.
  for (size_t at = 0; at < k.text.size();) {
    const present::Utf8Char c = present::next_utf8_char(k.text, at);
    at += c.length;
    worldmap_panel_type_char(map, c.code);
  }
  // Backspace and Space are kept out because held_key would turn them into a full stop and a
  // respawn request.
  if (k.physical && *k.physical != key::backspace && *k.physical != key::space) held_key(app, *k.physical, true, k.repeat);
}

// The lobby's keys: Enter commits, Backspace deletes, the rest types its text.
void lobby_screen_key(LobbyScreen& screen, const render::KeyInput& k) {
  // The keypad's Enter is matched by its physical code, in case it does not arrive as the logical
  // Enter.
  if (k.logical == LogicalKey::enter || k.physical == key::keypad_enter) return lobby_text_commit(screen);
  if (k.logical == LogicalKey::backspace) return lobby_text_backspace(screen);
  for (size_t at = 0; at < k.text.size();) {
    const present::Utf8Char c = present::next_utf8_char(k.text, at);
    at += c.length;
    lobby_text_type(screen, c.code);
  }
}

void key_event(App& app, EventLoop& loop, const render::KeyInput& k) {
  // Alt and O are tracked before any routing, so their releases are seen on every screen.
  if (k.physical == key::left_alt || k.physical == key::right_alt) app.alt_held = k.pressed;
  if (k.physical == key::letter('o')) app.info_key_held = k.pressed;
  // Swallowed on every screen, so Alt+Enter never counts as a plain Enter. On the launcher it has
  // no effect.
  if (k.pressed && app.alt_held && k.logical == LogicalKey::enter) {
    if (app.screen != Screen::launcher) toggle_window_setting(app);
    return;
  }
  switch (app.screen) {
    case Screen::movie:
      if (k.pressed && app.movie_player) movie_skip(app);
      return;
    case Screen::stats:
      if (k.pressed && app.stats_screen) stats_advance(app);
      return;
    case Screen::launcher:
      if (app.launcher_screen) launcher_key(*app.launcher_screen, k, app.config);
      return on_settings_menu_change(app);
    default:
      break;
  }
  // Past this point there are only presses. A release does no more than clear held flags and close
  // the selector.
  if (!k.pressed) {
    if (!app.quit_prompt && !app.options_menu && k.physical) key_with_code(app, *k.physical, false, k.repeat);
    return;
  }
  // A waiting world map event uses up the key press, Escape included.
  if (app.screen == Screen::world_map && app.world_map && worldmap_pop_event(*app.world_map)) return;
  if (k.logical == LogicalKey::escape) return escape_key(app, loop);
  if (app.screen == Screen::playing) return play_key(app, loop, k);
  if (app.screen == Screen::world_map) {
    if (app.world_map) world_map_key(app, k);
    return;
  }
  // The key is taken even when the menu object does not exist yet, so it cannot reach the lobby or
  // the second game's menu.
  if (vn1_menu_input(app)) {
    if (app.frontend_vn1 && !app.options_menu) frontend_vn1_key(*app.frontend_vn1, k);
    return;
  }
  if (frontend_vn2_takes_input(app)) return frontend_vn2_key(app, k);
  if (app.lobby) lobby_screen_key(app.lobby->screen, k);
}

// --- Mouse ----------------------------------------------------------------------------------------------------

bool inside(const std::array<float, 4>& r, Vec2f p) {
  // The rectangle is x, y, width, height, with the right and bottom edges outside: {10, 10, 100,
  // 20} holds x = 109 but not x = 110.
  return p.x >= r[0] && p.x < r[0] + r[2] && p.y >= r[1] && p.y < r[1] + r[3];
}

// The first button leaves the game and the second returns to it. A click elsewhere keeps the
// prompt open.
void quit_prompt_click(App& app, EventLoop& loop) {
  const auto [width, height] = screen_size(app);
  const auto buttons = present::confirm_dialog_buttons(static_cast<float>(width), static_cast<float>(height));
  if (inside(buttons[0], app.cursor)) {
    leave_game(app, loop);
  } else if (inside(buttons[1], app.cursor)) {
    withdraw_quit_prompt(app);
  }
}

void play_button(App& app, const render::MouseInput& m) {
  const bool left = m.button == render::MouseButton::left, right = m.button == render::MouseButton::right;
  // An open selector takes every button, even ones it has no use for. With selector_mode 2 or no
  // atlas the button goes on to the map and flight cases.
  if (app.selector_open && app.selector_mode != 2 && level_ui_atlas(app)) {
    if (left || right) selector_button(app, right ? 1 : 0, m.pressed);
    return;
  }
  if (map_keeps_pointer(app)) {
    if (left || right) spellbook_button(app, right ? 1 : 0, m.pressed);
    return;
  }
  // In flight any button takes a free pointer; only the left and the right one cycle and fire.
  if (m.pressed && !app.pointer_grabbed) return grab_pointer(app, true);
  if (!left && !right) return;
  // Alt goes backward and Shift forward; with both held Alt wins. Only presses are caught, so a
  // release still clears the fire flag while a modifier is down.
  if (m.pressed && (app.alt_held || app.shift_held)) return cycle_spell_ring(app, right ? 1 : 0, app.alt_held);
  (left ? app.fire_left_held : app.fire_right_held) = m.pressed;
}

void button_event(App& app, EventLoop& loop, const render::MouseInput& m) {
  const bool left_press = m.pressed && m.button == render::MouseButton::left;
  switch (app.screen) {
    case Screen::movie:
      if (m.pressed && app.movie_player) movie_skip(app);
      return;
    case Screen::stats:
      if (left_press && app.stats_screen) stats_advance(app);
      return;
    case Screen::launcher:
      if (left_press && app.launcher_screen) {
        const auto [width, height] = app.window ? app.window->inner_size() : std::pair<uint32_t, uint32_t>{1280, 960};
        launcher_click(*app.launcher_screen, static_cast<float>(width), static_cast<float>(height), app.cursor.x,
                       app.cursor.y, app.config);
        on_settings_menu_change(app);
      }
      return;
    default:
      break;
  }
  if (app.quit_prompt) {
    if (left_press) quit_prompt_click(app, loop);
    return;
  }
  // The slot panel gets the click before the screens beneath it and stops it by returning true.
  if (left_press && !app.options_menu && slot_panel_click(app, loop)) return;
  if (app.options_menu) {
    if (m.button == render::MouseButton::left) options_menu_button(app, m.pressed);
    return;
  }
  // Releases matter only in play from here on, where they clear fire flags and finish selector
  // picks.
  if (!m.pressed && app.screen != Screen::playing) return;
  // Drops just the presses of a seat that is down. Its releases pass, or a button held at death
  // would stay held.
  if (m.pressed && local_seat_down(app.level_state.get(), app.screen)) return;
  if (app.screen == Screen::main_menu) {
    if (left_press && vn1_menu_input(app)) {
      if (app.frontend_vn1) {
        const auto [width, height] = screen_size(app);
        frontend_vn1_click(*app.frontend_vn1, static_cast<float>(width), static_cast<float>(height), app.cursor.x,
                           app.cursor.y);
      }
      return;
    }
    if (left_press && frontend_vn2_takes_input(app)) return frontend_vn2_press(app);
    if (left_press && app.lobby) {
      const auto [width, height] = screen_size(app);
      lobby_click_dispatch(app.lobby->screen, static_cast<float>(width), static_cast<float>(height), app.cursor.x,
                           app.cursor.y);
    }
    return;
  }
  if (app.screen == Screen::world_map) {
    // Clicks on the map need a second-game campaign record; without one they are ignored.
    const auto* record = app.campaign ? std::get_if<Vn2CampaignRecord>(&app.campaign->record) : nullptr;
    if (!m.pressed || !record || !app.world_map) return;
    const auto [width, height] = screen_size(app);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    if (m.button == render::MouseButton::left) {
      worldmap_select(*app.world_map, *record, w, h, app.cursor.x, app.cursor.y);
    } else if (m.button == render::MouseButton::right) {
      worldmap_click(*app.world_map, *record, w, h, app.cursor.x, app.cursor.y);
    }
    return;
  }
  if (app.screen == Screen::playing) play_button(app, m);
}

void wheel_event(App& app, const render::MouseWheel& w) {
  // The sign is turned, so a positive y steps backward: y = 1 gives -1, and 60 pixels give -2.
  const float steps = w.pixels ? -w.y / kWheelPixelsPerStep : -w.y;
  if (menu_atlas_present(app) && app.options_menu) {
    options_menu_wheel(app, steps);
    // Each branch that does not cycle spells clears the accumulator, so a leftover fraction cannot
    // add to a later turn in flight.
    app.wheel_accum = 0;
    return;
  }
  if (app.screen == Screen::playing && local_seat_down(app.level_state.get(), app.screen)) {
    app.wheel_accum = 0;
    return;
  }
  if (!(app.config.gameplay.enhancement.wheel_spells && app.pointer_grabbed)) {
    app.wheel_accum = 0;
    return;
  }
  int32_t spent = spend_wheel_steps(app.wheel_accum, steps);
  // Shift picks the right hand. One of the two loops runs at most, since the count has a single
  // sign.
  for (; spent > 0; --spent) cycle_spell_ring(app, app.shift_held ? 1 : 0, false);
  for (; spent < 0; ++spent) cycle_spell_ring(app, app.shift_held ? 1 : 0, true);
}

void cursor_event(App& app, const render::CursorMoved& c) {
  // In these cases app_device_event handles the motion from raw deltas. Taking the absolute
  // position as well would count the same movement twice or overwrite the cursor.
  if (window_focused(app) && (app.pointer_grabbed || app.screen == Screen::world_map || window_fullscreen(app))) return;
  app.cursor = {c.x, c.y};
  if (app.screen == Screen::world_map && !app.options_menu) {
    const auto [width, height] = screen_size(app);
    const Vec2f clamped = {clamp_cursor(c.x, width), clamp_cursor(c.y, height)};
    // The real cursor is moved back only when the clamp changed something, which avoids a warp on
    // each motion event.
    if (clamped.x != c.x || clamped.y != c.y) {
      app.cursor = clamped;
      if (app.window) app.window->warp_cursor(clamped.x, clamped.y);
    }
  }
  options_menu_drag(app);
}

void focus_event(App& app, bool focused) {
  if (focused) {
    if (app.grab_waits_for_focus) {
      grab_pointer(app, true);
    } else {
      update_pointer_grab(app);
    }
    return;
  }
  // Letting go of the pointer clears the waiting flag, so it is saved and put back. A grab asked
  // for before the loss is then still taken when focus returns.
  const bool waits = app.grab_waits_for_focus;
  grab_pointer(app, false);
  app.grab_waits_for_focus = waits;
  // The releases of these may go to another window, so they are dropped now instead of sticking.
  app.fire_left_held = app.fire_right_held = false;
  app.alt_held = app.shift_held = app.ctrl_held = app.info_key_held = false;
}

// --- The system window ----------------------------------------------------------------------------------------

struct SystemWindow final : WindowPort {
  explicit SystemWindow(std::shared_ptr<SDL_Window> w) : window(std::move(w)) {}

  // A lock, or failing that a confinement, with the cursor hidden.
  bool hold_pointer() {
    if (render::window_lock_pointer(true)) return true;
    return render::window_confine_pointer(window.get(), true);
  }
  void grab_pointer(App& app, bool grab) override {
    if (!grab) {
      app.grab_waits_for_focus = false;
      render::window_lock_pointer(false);
      // A focused fullscreen window keeps the pointer inside and the system cursor hidden even
      // when free; push_pointer_quads can then draw one.
      const bool keep = has_focus() && is_fullscreen();
      render::window_confine_pointer(window.get(), keep);
      render::window_show_cursor(!keep);
      app.pointer_grabbed = false;
      return;
    }
    // A grab is refused while paused or with the slot panel open, and the present pointer state is
    // left alone.
    if (app.paused || app.slot_panel) return;
    if (!has_focus()) {
      // Printed once for each wait, however often the grab is tried again.
      if (!app.grab_waits_for_focus) platform::write_stdout("pointer: the grab waits for this window's focus\n");
      app.grab_waits_for_focus = true;
      return;
    }
    // Both ways of holding can fail. The pointer then counts as free, and a waiting grab keeps
    // waiting.
    app.pointer_grabbed = hold_pointer();
    if (app.pointer_grabbed) {
      render::window_show_cursor(false);
      app.grab_waits_for_focus = false;
    }
  }
  // Unlike a grab with false, this hides the system cursor in a window too and leaves a waiting
  // grab in place.
  void release_pointer(App& app) override {
    app.pointer_grabbed = false;
    render::window_lock_pointer(false);
    render::window_confine_pointer(window.get(), has_focus() && is_fullscreen());
    render::window_show_cursor(false);
  }
  // Confined and hidden but not counted as grabbed, so raw motion moves app.cursor instead of
  // steering.
  void hold_pointer_in_map(App& app) override {
    app.pointer_grabbed = false;
    render::window_lock_pointer(false);
    if (has_focus()) {
      render::window_confine_pointer(window.get(), true);
      render::window_show_cursor(false);
    }
  }
  void set_title(const std::string& title) override { render::window_set_title(window.get(), title); }
  std::pair<uint32_t, uint32_t> inner_size() const override { return render::window_inner_size(window.get()); }
  std::optional<std::pair<uint32_t, uint32_t>> monitor_size() const override {
    return render::window_monitor_size(window.get());
  }
  // Nothing to ask for: run_event_loop draws on each pass.
  void request_redraw() override {}
  bool has_focus() const override { return render::window_has_focus(window.get()); }
  bool is_fullscreen() const override { return render::window_is_fullscreen(window.get()); }
  void set_fullscreen(bool on) override { render::window_set_fullscreen(window.get(), on); }
  void set_inner_size(uint32_t width, uint32_t height) override {
    render::window_set_inner_size(window.get(), width, height);
  }
  void warp_cursor(float x, float y) override { render::window_warp_cursor(window.get(), x, y); }
  void request_focus() override { render::window_request_focus(window.get()); }
  void hide_cursor() override { render::window_show_cursor(false); }

  std::shared_ptr<SDL_Window> window;
};

std::string window_title(const App& app) {
  if (app.level_state) return "Derezaz — " + app.level_state->level.label;
  if (!app.campaign) return "Derezaz";
  return "Derezaz — " + std::string(sim::to_string(app.campaign->game)) + " campaign";
}

void apply_presentation_settings(render::Renderer& r, const App& app) {
  const RenderConfig& c = app.config.render;
  r.reflections = c.preference.reflections;
  r.smooth_shading = c.enhancement.smooth_shading;
  r.horizon_cull = c.preference.horizon_cull;
  r.map_extent_fog = c.enhancement.map_extent_fog;
  r.smooth_textures = c.enhancement.smooth_textures;
  r.segment_order = c.enhancement.segment_order;
  r.autocontrasting_markers = c.enhancement.autocontrasting_markers;
  r.tall_panel = !app.in_map_spellbook;
  // The configured distance is capped at 90, so 120 draws as 90.
  r.fog_distance = static_cast<float>(std::min<uint32_t>(c.preference.fog_distance, 90));
  r.hud_alpha = c.enhancement.hud_transparency == HudTransparency::on ? 1.0f : 0.81f;
  render::set_map_marker_scale(r, c.enhancement.map_marker_scale);
  render::set_vsync(r, c.preference.vsync);
  const AntiAliasing aa = c.preference.anti_aliasing;
  // Supersampling is set here as a scale. Multisampling stays at 1.0, because app_resumed passes
  // its sample count when the renderer is created.
  render::set_render_scale(r, aa == AntiAliasing::ssaa15 ? 1.5f : aa == AntiAliasing::ssaa2 ? 2.0f : 1.0f);
}

}  // namespace

// --- Entry points ---------------------------------------------------------------------------------------------

void app_resumed(App& app, EventLoop& loop) {
  // A second resume keeps the window and renderer it already has.
  if (app.window) return;
  render::WindowDesc desc;
  desc.title = window_title(app);
  const std::array<uint32_t, 2> size = window_pixels(app.config.render.preference.window_size);
  desc.width = size[0];
  desc.height = size[1];
  // The launcher opens in a window even when fullscreen is configured.
  desc.fullscreen = app.config.render.preference.fullscreen && app.screen != Screen::launcher;
  Result<std::shared_ptr<SDL_Window>> window = render::window_new(desc);
  if (!window) {
    platform::write_stderr("error: cannot create window: " + window.error().message + "\n");
    return request_exit(loop);
  }
  const uint32_t samples = app.config.render.preference.anti_aliasing == AntiAliasing::msaa ? 4 : 1;
  Result<render::Renderer> renderer = render::renderer_new(*window, samples);
  if (!renderer) {
    platform::write_stderr("error: renderer init: " + renderer.error().message + "\n");
    return request_exit(loop);
  }
  // Done while the renderer is still a plain object, before it moves into its port. The window
  // handle moves last for the same reason: renderer_new still needs it.
  apply_presentation_settings(*renderer, app);
  app.renderer = renderer_port(std::move(*renderer));
  app.window = system_window(std::move(*window));
  // A level may have been loaded before there was a renderer to receive it.
  hand_level_to_renderer(app);
  if (app.screen == Screen::playing && app.level_state) {
    grab_pointer(app, true);
    // Set after the grab, which would clear it on success. retry_pointer_grab then grabs once more
    // when the window has focus, and asks for focus while the countdown lasts.
    app.grab_waits_for_focus = true;
    app.window->request_focus();
    app.focus_retry_frames = kFocusRetryFrames;
  }
  if (app.services.now) app.last_frame = app.services.now();
}

void app_window_event(App& app, EventLoop& loop, const render::WindowEvent& event) {
  if (std::holds_alternative<render::Resized>(event)) {
    // The port may have no real renderer behind it, in which case there is nothing to resize.
    if (app.renderer && app.renderer->renderer()) {
      const auto [width, height] = screen_size(app);
      render::resize_renderer(*app.renderer->renderer(), width, height);
    }
  } else if (std::holds_alternative<render::CloseRequested>(event)) {
    // Closing while others play on a hosted server first shows a prompt; a second close soon after
    // goes through.
    if (net_quit_prompt(app, "close")) request_exit(loop);
  } else if (const auto* focus = std::get_if<render::Focused>(&event)) {
    focus_event(app, focus->focused);
  } else if (const auto* k = std::get_if<render::KeyInput>(&event)) {
    key_event(app, loop, *k);
  } else if (const auto* c = std::get_if<render::CursorMoved>(&event)) {
    cursor_event(app, *c);
  } else if (const auto* w = std::get_if<render::MouseWheel>(&event)) {
    wheel_event(app, *w);
  } else if (const auto* m = std::get_if<render::MouseInput>(&event)) {
    button_event(app, loop, *m);
  } else if (const auto* raw = std::get_if<render::RawMotion>(&event)) {
    app_device_event(app, raw->dx, raw->dy);
  }
}

void app_device_event(App& app, double dx, double dy) {
  if (app.pointer_grabbed) {
    const ControlPreferences& p = app.config.controls.preferences;
    const double s = p.mouse_sensitivity;
    // The axis factors are held within 0..1, so they can only lessen the overall sensitivity,
    // which is not limited here.
    const double sx = std::clamp(p.mouse_sensitivity_x, 0.0f, 1.0f), sy = std::clamp(p.mouse_sensitivity_y, 0.0f, 1.0f);
    if (app.config.controls.models.thrust == ThrustModel::enhanced) {
      const double vy = (p.invert_y ? -dy : dy) * s * 0.0022 * sy;
      // Enhanced thrust turns the aim directly and without a limit: dx = 100 at sensitivity 1 adds
      // 0.22. The other model deflects a stick instead, adding 40 and stopping at 127 either way.
      app.aim.x += static_cast<float>(dx * s * 0.0022 * sx);
      app.aim.y -= static_cast<float>(vy);
    } else {
      // The sign is opposite to the branch above: uninverted, dy = 10 lowers aim.y by 0.022 but
      // raises stick.y by 4 at sensitivity 1.
      const double vy = (p.invert_y ? dy : -dy) * s * 0.4 * sy;
      app.stick.x = std::clamp(app.stick.x + static_cast<float>(dx * s * 0.4 * sx), -127.0f, 127.0f);
      app.stick.y = std::clamp(app.stick.y - static_cast<float>(vy), -127.0f, 127.0f);
      app.stick_idle_ticks = 0;
    }
    app.raw_dx += static_cast<float>(dx);
    return;
  }
  // With no grab, raw motion moves the program's own cursor in the cases where cursor_event
  // ignores the system's position.
  if (window_focused(app) && (app.screen == Screen::world_map || window_fullscreen(app))) {
    const auto [width, height] = screen_size(app);
    app.cursor = {clamp_cursor(app.cursor.x + static_cast<float>(dx), width),
                  clamp_cursor(app.cursor.y + static_cast<float>(dy), height)};
    options_menu_drag(app);
  }
}

void app_redraw(App& app, EventLoop& loop) { frame_update(app, loop); }

void update_pointer_grab(App& app) {
  // A grab already held is taken again, so it is applied anew after a change such as a fullscreen
  // switch.
  if (app.pointer_grabbed) return grab_pointer(app, true);
  switch (app.screen) {
    case Screen::world_map:
      return hold_pointer_in_map(app);
    case Screen::main_menu:
      if (sim::is_vn2(current_game(app))) return release_pointer(app);
      return grab_pointer(app, false);
    case Screen::playing: {
      // The pointer is taken by itself only in fullscreen, with nothing open that needs a cursor.
      // In a window it stays free until a click in flight takes it.
      const bool grab = app.level_state && !app.paused && !app.slot_panel && !app.quit_prompt && !app.selector_open &&
                        !map_keeps_pointer(app) && window_fullscreen(app);
      return grab_pointer(app, grab);
    }
    default:
      return;
  }
}

// While the focus countdown runs, the cursor is hidden again only under a grab: a refused grab
// leaves the pointer free, and a free pointer stays visible.
void retry_pointer_grab(App& app) {
  if (app.grab_waits_for_focus && window_focused(app)) return grab_pointer(app, true);
  if (app.focus_retry_frames == 0 || !app.window) return;
  --app.focus_retry_frames;
  // Focus is asked for again only within the countdown. Afterwards the grab goes on waiting but no
  // longer presses for focus.
  if (app.grab_waits_for_focus) app.window->request_focus();
  if (app.pointer_grabbed) app.window->hide_cursor();
}

void push_pointer_quads(const App& app, std::vector<render::UiQuad>& quads) {
  if (!window_fullscreen(app) || app.pointer_grabbed) return;
  const bool playing = app.screen == Screen::playing;
  if (!playing && !(app.screen == Screen::main_menu && !sim::is_vn2(current_game(app)))) return;
  const auto [width, height] = screen_size(app);
  // Scaled from a 640x480 screen by the tighter side, never below 1: 1920x1080 gives min(3, 2.25)
  // = 2.25.
  const float s = std::max(1.0f, std::min(static_cast<float>(width) / 640.0f, static_cast<float>(height) / 480.0f));
  if (const present::UiAtlas* atlas = level_ui_atlas(app); playing && atlas) {
    // The pointer the level selects among the atlas's pointer sprites, which follow its interface
    // sprites: the first game's pointer 1, the second game's by its environment.
    static constexpr std::array<uint32_t, 4> kVn2Pointers = {1, 9, 10, 3};
    const LoadedLevel& level = app.level_state->level;
    // A lighting value above 3 uses the last table entry instead of reading past it.
    const uint32_t pointer = sim::is_vn2(level.game) ? kVn2Pointers[std::min<size_t>(level.lighting, 3)] : 1;
    if (const std::optional<render::UiQuad> quad =
            present::pointer_sprite_quad(*atlas, app.cursor.x, app.cursor.y, s, pointer)) {
      quads.push_back(*quad);
      return;
    }
  }
  // Drawn on the first game's main menu, and in play when there is no atlas or it yields no
  // pointer sprite.
  const std::vector<render::UiQuad> arrow = present::hud_pointer_quads(app.cursor.x, app.cursor.y, s);
  quads.insert(quads.end(), arrow.begin(), arrow.end());
}

void play_map_toggle_sound(App& app) {
  if (!app.audio || !app.config.audio.sound) return;
  // The seat's own sound, heard where the frame draws the seat: between the last two ticks.
  audio::SoundListener listener;
  // Without a flight row the listener keeps its defaults, and the sound is still requested.
  if (app.level_state && g_local_seat < app.level_state->session.flight_states.size()) {
    const LevelState& state = *app.level_state;
    const sim::FlightState f = blend_flight(state.local_flight, state.session.flight_states[g_local_seat], frame_alpha(app));
    listener = sound_listener(quantize_pose(f.x, f.height, f.y, f.yaw, f.pitch));
  }
  app.audio->request_sound(kMapToggleSound, audio::SoundEmitter{}, listener);
}

bool local_seat_down(const LevelState* state, Screen screen) {
  if (screen != Screen::playing || !state || !state->session.world) return false;
  const sim::World& world = *state->session.world;
  if (g_local_seat >= world.player.size()) return false;
  // A dying or dead seat with banish_parked set does not count as down, so its input stays open.
  return (sim::seat_is_dying(world, g_local_seat) || sim::seat_is_dead(world, g_local_seat)) &&
         world.player[g_local_seat].banish_parked == 0;
}

bool is_windowed(const WindowPort* window) { return !window || !window->is_fullscreen(); }

// Returns true when the action may go ahead. With at most one player nobody else is affected, so
// it passes and forgets an earlier prompt.
bool net_quit_prompt(App& app, std::string_view action) {
  const uint32_t players = app.hosted_server ? static_cast<uint32_t>(net::hosted_server_status(*app.hosted_server).first) : 0;
  if (players <= 1) {
    app.net_prompt_at.reset();
    return true;
  }
  const std::chrono::nanoseconds now = app.services.now ? app.services.now() : std::chrono::nanoseconds{0};
  // Only the time of the last prompt is kept, so a different action within five seconds also
  // confirms. After that the prompt starts over. Without a clock both times are 0 and the second
  // request passes.
  if (app.net_prompt_at && now - *app.net_prompt_at < kNetPromptHold) return true;
  app.net_prompt_at = now;
  const uint32_t others = players - 1;
  const std::string text = std::to_string(others) + " player" + (others == 1 ? "" : "s") +
                           " still in this session - " + std::string(action) + " again to end it for everyone";
  if (app.lobby) {
    platform::write_stdout("net: " + text + "\n");
    lobby_show_notice(app.lobby->screen, text);
  } else {
    notify_string(app, text);
  }
  return false;
}

int32_t spend_wheel_steps(float& accum, float steps) {
  // A bad delta is ignored and the saved fraction kept. Should the sum itself overflow, it
  // restarts at 0.
  if (!std::isfinite(steps)) return 0;
  accum += steps;
  if (!std::isfinite(accum)) accum = 0;
  int32_t spent = 0;
  // With 0.5 saved and 2.75 coming in, 3 steps are spent and 0.25 stays. A sum of 30.5 spends 26,
  // and the cut below keeps 0.5.
  while (accum >= 1.0f && spent < kMaxWheelSteps) {
    accum -= 1.0f;
    ++spent;
  }
  while (accum <= -1.0f && -spent < kMaxWheelSteps) {
    accum += 1.0f;
    --spent;
  }
  // Whole steps beyond the limit are dropped; the fraction stays.
  if (std::abs(accum) >= 1.0f) accum = std::fmod(accum, 1.0f);
  return spent;
}

float clamp_cursor(float value, uint32_t size) {
  // A size of 0 must return early, because size - 1 would wrap to a huge unsigned value. A width
  // of 1920 allows 0 to 1919.
  if (size == 0 || !std::isfinite(value)) return 0.0f;
  return std::clamp(value, 0.0f, static_cast<float>(size - 1));
}

std::unique_ptr<WindowPort> system_window(std::shared_ptr<SDL_Window> window) {
  return std::make_unique<SystemWindow>(std::move(window));
}

Status event_loop_start() { return render::video_start(); }

namespace {

// A caught SIGINT or SIGTERM ends the loop as closing the window does, without the netplay prompt.
bool quit_on_signal(EventLoop& loop) {
  // Asked once per pass of the loop, so a signal takes effect between frames.
  const int sig = platform::quit_signal();
  if (sig == 0) return false;
  platform::note(std::string(platform::quit_signal_name(sig)) + ": quitting (a second one ends the program at once)");
  request_exit(loop);
  return true;
}

}  // namespace

void run_event_loop(App& app, EventLoop& loop) {
  app_resumed(app, loop);
  while (!loop.exit_requested) {
    if (quit_on_signal(loop)) return;
    for (const render::WindowEvent& event : render::poll_window_events(0)) {
      app_window_event(app, loop, event);
      // An exit request drops the remaining events of the batch and skips the frame, so nothing
      // more runs on an App that is leaving.
      if (loop.exit_requested) return;
    }
    app_redraw(app, loop);
  }
}

}  // namespace ruv::app
