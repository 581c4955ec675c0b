#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/config/live_settings.hpp"
#include "app/config/rules.hpp"
#include "app/play/toggle_keys.hpp"
#include "app/play/window_events.hpp"
#include "formats/json.hpp"
#include "render/window.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/play_app.hpp"
#include "support/work_dir.hpp"

namespace toggle_keys_test {

namespace {

using namespace ruv::app;
using ruv::sim::GameId;
using ruv::test::captured;
using ruv::test::PortLog;
using ruv::test::Streams;
namespace key = ruv::render::key;
namespace fs = std::filesystem;

// A first-game level played windowed over recording fakes, its configuration file in a fresh folder.
struct Playing {
  ruv::test::TempWorkDir dir{"toggle-keys"};
  PortLog log;
  ruv::test::ScriptedClock clock;
  App app;
  explicit Playing(GameId game = GameId::vn1)
      : app(ruv::test::play_app(ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", game), Config{},
                                clock)) {
    ruv::test::attach_fakes(app, log);
    app.config_path = dir.path() / "vivivide.json";
    app.config.render.preference.fullscreen = false;
  }
  ruv::test::FakeWindow& window() { return static_cast<ruv::test::FakeWindow&>(*app.window); }
  std::vector<std::string> notices() const {
    std::vector<std::string> texts;
    for (const auto& m : app.level_state->session.world->messages) texts.push_back(m.text);
    return texts;
  }
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Each toggle key flips its setting, prints its line, takes effect and posts its notice; nothing is
// saved and other keys are not taken.
TEST(AppToggleKeys, EachKeyFlipsItsSetting) {
  struct Row {
    uint16_t code;
    std::function<bool(const Config&)> after;  // the setting as the key leaves it
    std::string line;
    std::string notice;
    std::function<bool(Playing&)> effect = [](Playing&) { return true; };
  };
  const std::vector<Row> rows = {
      {key::f1, [](const Config& c) { return !c.audio.sound; }, "sound: off\n", "Sound off"},
      {key::f1 + 1, [](const Config& c) { return !c.audio.music; }, "music: off\n", "Music off",
       [](Playing& p) { return p.log.calls.back().rfind("set_volumes", 0) == 0; }},
      {key::f1 + 2, [](const Config& c) { return c.sim.options.game_speed == GameSpeed::fast; },
       "game speed: fast (4x)\n", "Game speed fast"},
      {key::f1 + 4, [](const Config& c) { return !c.render.preference.reflections; }, "reflections: off\n",
       "Reflections off"},
      {key::letter('b'), [](const Config& c) { return c.gameplay.cheat.inert; },
       "inert: on (cheat — no trigger fires under you)\n", "Inert mode on",
       [](Playing& p) { return p.app.level_state->session.world->trigger_off == 1; }},
      {key::letter('g'), [](const Config& c) { return c.gameplay.cheat.dev_spells; },
       "dev spells: on — all spells, infinite mana (playtest instrument)\n", "Dev spells on"},
      {key::letter('h'), [](const Config& c) { return c.gameplay.cheat.invincible; },
       "invincible: on (cheat — damage shown, never applied)\n", "Invincibility on",
       [](Playing& p) { return p.app.level_state->session.world->invincible == 1; }},
      {key::letter('j'), [](const Config& c) { return c.gameplay.cheat.ghost; },
       "ghost: on (cheat — unseen by everything, walls are terrain)\n", "Ghost mode on"},
      {key::letter('n'), [](const Config& c) { return c.gameplay.cheat.weightless; },
       "weightless: on (cheat — free climb to the global lift ceiling)\n", "Weightless mode on",
       [](Playing& p) { return p.app.level_state->session.weightless; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Playing p;
    bool taken = false;
    const Streams s = captured([&] { taken = toggle_setting_key(p.app, row.code); });
    EXPECT_TRUE(taken);
    EXPECT_TRUE(row.after(p.app.config));
    EXPECT_EQ(s.out, row.line);
    EXPECT_EQ(p.notices(), std::vector<std::string>{row.notice});
    EXPECT_EQ(p.app.level_state->session.world->messages.back().colour, 0xFFFFFFu);
    EXPECT_EQ(p.app.level_state->session.world->messages.back().ticks, 60);
    EXPECT_TRUE(row.effect(p));
    EXPECT_FALSE(fs::exists(p.app.config_path));
  }
  Playing p;
  const Config before = p.app.config;
  for (const uint16_t other : std::vector<uint16_t>{key::f1 + 3, key::letter('a'), key::escape, key::digit(1)})
    EXPECT_FALSE(toggle_setting_key(p.app, other)) << other;
  EXPECT_EQ(p.app.config, before);
  EXPECT_TRUE(p.notices().empty());
}

// F3 walks slow → normal → fast → very fast and back; each notice names the speed just chosen.
TEST(AppToggleKeys, GameSpeedStepsRoundToTheStart) {
  Playing p;
  const Streams s = captured([&] {
    for (int i = 0; i < 4; ++i) toggle_setting_key(p.app, key::f1 + 2);
  });
  EXPECT_EQ(p.app.config.sim.options.game_speed, GameSpeed::normal);
  EXPECT_EQ(s.out, "game speed: fast (4x)\ngame speed: very fast (VN1 16x / VN2 8x)\ngame speed: slow (0.5x)\n"
                   "game speed: normal (1x)\n");
  EXPECT_EQ(p.notices().back(), "Game speed normal");
  EXPECT_FALSE(fs::exists(p.app.config_path));
}

// Sound turned on without an output device says so; sky turned on where the level has no sky image
// says so too.
TEST(AppToggleKeys, LinesNameWhatIsMissing) {
  Playing p;
  p.app.audio.reset();
  p.app.services.open_audio = [](const AudioConfig&, bool, const std::optional<fs::path>&, uint32_t) {
    return std::unique_ptr<AudioPort>();
  };
  p.app.config.audio.sound = false;
  p.app.config.render.preference.sky = false;
  p.app.level_state->level.sky.reset();
  Streams s = captured([&] {
    toggle_setting_key(p.app, key::f1);
    toggle_setting_key(p.app, key::f1 + 5);
  });
  EXPECT_EQ(s.out, "sound: on (no audio device)\nsky: on (this level has no sky bitmap)\n");
  EXPECT_EQ(p.notices(), std::vector<std::string>{"Sky on"});  // a notice replaces the one before

  // With a device opened by the key, no suffix.
  p.app.services.open_audio = [&](const AudioConfig&, bool, const std::optional<fs::path>&, uint32_t) {
    return std::unique_ptr<AudioPort>(std::make_unique<ruv::test::FakeAudio>(p.log));
  };
  p.app.config.audio.music = false;
  s = captured([&] { toggle_setting_key(p.app, key::f1 + 1); });
  EXPECT_EQ(s.out, "audio: device opened\nmusic: on\n");
  EXPECT_TRUE(p.app.audio);
}

// Under netplay a session-rule key is flipped and printed, then the host's value comes back with
// the fixed-option notice in place of its own.
TEST(AppToggleKeys, NetplayRuleKeyFollowsTheHost) {
  Playing p;
  p.app.net_session.emplace();
  p.app.net_session->rules = session_rules_of(p.app.config);
  const Streams s = captured([&] { EXPECT_TRUE(toggle_setting_key(p.app, key::letter('g'))); });
  EXPECT_FALSE(p.app.config.gameplay.cheat.dev_spells);
  EXPECT_EQ(s.out,
            "dev spells: on — all spells, infinite mana (playtest instrument)\n"
            "netplay: this option is fixed for the session\n");
  EXPECT_EQ(p.notices(), std::vector<std::string>{"netplay: this option is fixed for the session"});
}

// Alt+Enter switches the window, saves only the fullscreen key and posts a notice with no line;
// on the launcher it does nothing.
TEST(AppToggleKeys, AltEnterSwitchesFullscreenAndSavesOnlyThatKey) {
  Playing p;
  EventLoop loop;
  const auto key_event = [&](uint16_t code, ruv::render::LogicalKey logical, bool pressed) {
    ruv::render::KeyInput k;
    k.physical = code;
    k.logical = logical;
    k.pressed = pressed;
    app_window_event(p.app, loop, k);
  };
  p.app.config.render.preference.sky = false;  // changed, not saved
  p.log.calls.clear();
  const Streams s = captured([&] {
    key_event(key::left_alt, ruv::render::LogicalKey::other, true);
    key_event(key::enter, ruv::render::LogicalKey::enter, true);
  });
  EXPECT_TRUE(p.app.config.render.preference.fullscreen);
  EXPECT_TRUE(p.window().fullscreen);
  EXPECT_EQ(p.log.calls.front(), "set_fullscreen true");
  EXPECT_FALSE(static_cast<ruv::test::FakeRenderer&>(*p.app.renderer).map_screen);  // Enter is not the map key
  EXPECT_EQ(s.out, "");
  EXPECT_EQ(p.notices(), std::vector<std::string>{"Fullscreen on"});
  EXPECT_EQ(read_text(p.app.config_path), "{\n  \"render\": {\n    \"preference\": {\n      \"fullscreen\": true\n"
                                          "    }\n  }\n}\n");

  p.app.screen = Screen::launcher;
  p.log.calls.clear();
  key_event(key::enter, ruv::render::LogicalKey::enter, true);
  EXPECT_TRUE(p.app.config.render.preference.fullscreen);
  EXPECT_TRUE(p.log.calls.empty());
}

// The settings path: fullscreen switches the window, sizes it when windowed and updates the grab;
// the window size applies only when windowed; nothing on the launcher.
TEST(AppToggleKeys, DisplaySettingsReachTheWindow) {
  Playing p;
  p.app.config.render.preference.window_size = WindowSize::w1600x1200;
  p.log.calls.clear();
  apply_setting(p.app, "render.preference.window_size");
  EXPECT_EQ(p.log.calls, std::vector<std::string>{"set_inner_size 1600x1200"});

  p.app.config.render.preference.fullscreen = true;
  p.log.calls.clear();
  apply_setting(p.app, "render.preference.fullscreen");
  ASSERT_FALSE(p.log.calls.empty());
  EXPECT_EQ(p.log.calls.front(), "set_fullscreen true");
  EXPECT_EQ(std::count_if(p.log.calls.begin(), p.log.calls.end(),
                          [](const std::string& c) { return c.rfind("set_inner_size", 0) == 0; }),
            0);
  EXPECT_EQ(p.log.calls.back().rfind("grab_pointer", 0), 0u);
  p.log.calls.clear();
  apply_window_size(p.app);
  apply_setting(p.app, "render.preference.window_size");
  EXPECT_TRUE(p.log.calls.empty());

  p.app.config.render.preference.fullscreen = false;
  p.log.calls.clear();
  apply_setting(p.app, "render.preference.fullscreen");
  EXPECT_EQ(std::vector<std::string>(p.log.calls.begin(), p.log.calls.begin() + 2),
            (std::vector<std::string>{"set_fullscreen false", "set_inner_size 1600x1200"}));

  p.app.screen = Screen::launcher;
  p.log.calls.clear();
  apply_setting(p.app, "render.preference.fullscreen");
  apply_setting(p.app, "render.preference.window_size");
  EXPECT_TRUE(p.log.calls.empty());

  App bare;  // no window: nothing to switch
  set_fullscreen(true, bare.window.get());
  apply_window_size(bare);
}

}  // namespace toggle_keys_test
