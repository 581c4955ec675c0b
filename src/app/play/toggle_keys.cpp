/*
 * Changes settings from the keyboard while the program runs. toggle_setting_key finds the setting
 * behind a key code, by branches for the function keys and by the kCheatKeys table for the
 * letters, then runs one shared tail: print the line, apply the setting, post the notice. The new
 * value is written straight into app.config before that tail, because apply_setting gets just the
 * setting's name. toggle_window_setting is a separate path that also switches the window and saves
 * its one setting.
 */
#include "app/play/toggle_keys.hpp"

#include <array>
#include <string>
#include <string_view>

#include "app/config/live_settings.hpp"
#include "app/config/rules.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/transitions.hpp"
#include "platform/diag.hpp"
#include "render/window.hpp"
#include "sim/engine/messages.hpp"

namespace ruv::app {

namespace {

namespace key = render::key;

constexpr uint16_t kNoticeTicks = 60;
constexpr uint32_t kNoticeColour = 0xFFFFFF;

const char* on_off(bool on) { return on ? "on" : "off"; }

// Without a world there is nowhere to post, and the notice is dropped.
void post_notice(App& app, const std::string& text) {
  if (app.level_state && app.level_state->session.world)
    sim::post_world_message(*app.level_state->session.world, text, kNoticeTicks, kNoticeColour, 1, false, 0);
}

// A setting flipped by a key: the switch, its line's name and long texts (off, on), its notice.
struct CheatKey {
  uint16_t code;
  std::string_view setting;
  // A pointer to member, so the table can be constant and one piece of code can flip whichever
  // flag the row names in the App's config.
  bool GameplayCheat::*flag;
  std::string_view line;
  std::string_view off_text, on_text;
  std::string_view notice;
};

// A new row needs a code no other row or earlier branch uses: the search keeps the last match, and
// the function-key branches are tried first. The setting must be the full config name, as
// apply_setting and is_session_rule_key receive it.
constexpr CheatKey kCheatKeys[] = {
    {key::letter('b'), "gameplay.cheat.inert", &GameplayCheat::inert, "inert", "off (triggers fire)",
     "on (cheat — no trigger fires under you)", "Inert mode"},
    {key::letter('g'), "gameplay.cheat.dev_spells", &GameplayCheat::dev_spells, "dev spells",
     "off (authentic acquisition/mana)", "on — all spells, infinite mana (playtest instrument)", "Dev spells"},
    {key::letter('h'), "gameplay.cheat.invincible", &GameplayCheat::invincible, "invincible", "off (mortal)",
     "on (cheat — damage shown, never applied)", "Invincibility"},
    {key::letter('j'), "gameplay.cheat.ghost", &GameplayCheat::ghost, "ghost", "off (seen, walled in)",
     "on (cheat — unseen by everything, walls are terrain)", "Ghost mode"},
    {key::letter('n'), "gameplay.cheat.weightless", &GameplayCheat::weightless, "weightless",
     "off (the per-game altitude band)", "on (cheat — free climb to the global lift ceiling)", "Weightless mode"},
};

// The speed after `speed` and its long and short texts.
struct SpeedText {
  GameSpeed next;
  std::string_view long_text, short_text;
};
// Steps slow, normal, fast, very fast and back to slow. very_fast leaves the switch for the final
// return, which also gives a value outside the enum a defined result.
SpeedText next_speed(GameSpeed speed) {
  switch (speed) {
    case GameSpeed::slow: return {GameSpeed::normal, "normal (1x)", "normal"};
    case GameSpeed::normal: return {GameSpeed::fast, "fast (4x)", "fast"};
    case GameSpeed::fast: return {GameSpeed::very_fast, "very fast (VN1 16x / VN2 8x)", "very fast"};
    case GameSpeed::very_fast: break;
  }
  return {GameSpeed::slow, "slow (0.5x)", "slow"};
}

bool level_has_sky(const App& app) { return app.level_state && app.level_state->level.sky.has_value(); }

// The audio switch of F1 or F2: turning it on opens the audio system first, so that the line can
// say whether a device exists.
std::string audio_toggle(App& app, bool& flag, std::string_view name) {
  // The flag is a reference into the config, so the caller can read the new state for its notice
  // afterwards. Nothing is closed here when the switch goes off, and the missing-device remark
  // appears in both directions.
  flag = !flag;
  if (flag) open_audio_if_closed(app);
  return std::string(name) + ": " + on_off(flag) + (app.audio ? "" : " (no audio device)") + "\n";
}

}  // namespace

// Function keys have consecutive codes, so key::f1 + 1 is F2 and key::f1 + 4 is F5.
bool toggle_setting_key(App& app, uint16_t code) {
  std::string_view setting;
  std::string line, notice;
  if (code == key::f1) {
    setting = "audio.sound";
    line = audio_toggle(app, app.config.audio.sound, "sound");
    notice = std::string("Sound ") + on_off(app.config.audio.sound);
  } else if (code == key::f1 + 1) {
    setting = "audio.music";
    line = audio_toggle(app, app.config.audio.music, "music");
    notice = std::string("Music ") + on_off(app.config.audio.music);
  } else if (code == key::f1 + 2) {
    setting = "sim.options.game_speed";
    const SpeedText speed = next_speed(app.config.sim.options.game_speed);
    app.config.sim.options.game_speed = speed.next;
    line = "game speed: " + std::string(speed.long_text) + "\n";
    notice = "Game speed " + std::string(speed.short_text);
  } else if (code == key::f1 + 4) {
    setting = "render.preference.reflections";
    bool& on = app.config.render.preference.reflections;
    on = !on;
    line = std::string("reflections: ") + on_off(on) + "\n";
    notice = std::string("Reflections ") + on_off(on);
  } else if (code == key::f1 + 5) {
    setting = "render.preference.sky";
    bool& on = app.config.render.preference.sky;
    on = !on;
    line = std::string("sky: ") + on_off(on) + (level_has_sky(app) ? "" : " (this level has no sky bitmap)") + "\n";
    notice = std::string("Sky ") + on_off(on);
  } else {
    const CheatKey* cheat = nullptr;
    for (const CheatKey& row : kCheatKeys)
      if (row.code == code) cheat = &row;
    // Leaves before anything is printed or applied, so the caller can still use the key for
    // something else.
    if (!cheat) return false;
    setting = cheat->setting;
    bool& on = app.config.gameplay.cheat.*(cheat->flag);
    on = !on;
    line = std::string(cheat->line) + ": " + std::string(on ? cheat->on_text : cheat->off_text) + "\n";
    notice = std::string(cheat->notice) + " " + on_off(on);
  }
  platform::write_stdout(line);
  apply_setting(app, setting);
  // In a net session a key that is a session rule gets no local notice; its line has already been
  // printed.
  if (!(app.net_session && is_session_rule_key(setting))) post_notice(app, notice);
  return true;
}

void toggle_window_setting(App& app) {
  bool& fullscreen = app.config.render.preference.fullscreen;
  fullscreen = !fullscreen;
  // The window must switch before the grab is updated, since update_pointer_grab asks the window
  // whether it is fullscreen.
  set_fullscreen(fullscreen, app.window.get());
  update_pointer_grab(app);
  save_config(app, "render.preference.fullscreen");
  post_notice(app, std::string("Fullscreen ") + on_off(fullscreen));
}

void set_fullscreen(bool on, WindowPort* window) {
  if (window) window->set_fullscreen(on);
}

void apply_window_size(App& app) {
  // Goes by the configured fullscreen choice, not by the window's present state.
  if (!app.window || app.config.render.preference.fullscreen) return;
  const std::array<uint32_t, 2> size = window_pixels(app.config.render.preference.window_size);
  app.window->set_inner_size(size[0], size[1]);
}

}  // namespace ruv::app
