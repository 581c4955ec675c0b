#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/config/live_settings.hpp"
#include "app/config/rules.hpp"
#include "app/config/settings.hpp"
#include "render/renderer.hpp"
#include "render/renderer_gpu.hpp"
#include "formats/json.hpp"
#include "platform/env.hpp"
#include "sim/session.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/child.hpp"
#include "support/play_app.hpp"
#include "support/work_dir.hpp"

namespace live_settings_test {

namespace {

using namespace ruv::app;
using ruv::sim::GameId;
using ruv::test::PortLog;
using Calls = std::vector<std::string>;
namespace fs = std::filesystem;

LoadedLevel play_level(GameId game) { return ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", game); }

using ruv::test::captured;
using ruv::test::Streams;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A second-game level in play over recording fakes, with a recording waiting to start.
struct Playing {
  PortLog log;
  ruv::test::ScriptedClock clock;
  App app;
  explicit Playing(Config config = {}) : app(ruv::test::play_app(play_level(GameId::vn2), config, clock)) {
    ruv::test::attach_fakes(app, log);
    app.pending_record_path = "take.oblr";
  }
  ruv::test::FakeRenderer& renderer() { return static_cast<ruv::test::FakeRenderer&>(*app.renderer); }
  ruv::sim::World& world() { return *app.level_state->session.world; }
};

// The dotted paths of every leaf of a JSON object.
void leaf_paths(const ruv::formats::JsonValue& value, const std::string& prefix, std::vector<std::string>& out) {
  if (!value.is_object()) {
    out.push_back(prefix);
    return;
  }
  for (auto member = value.begin(); member != value.end(); ++member)
    leaf_paths(member.value(), prefix.empty() ? member.key() : prefix + "." + member.key(), out);
}

}  // namespace

// Each key takes effect at once on the port or the World it drives, and the cheats and flight
// models are noted for the waiting recording.
TEST(AppLiveSettings, KeysTakeEffectAtOnce) {
  struct Row {
    std::string key;
    std::function<void(Config&)> change;
    Calls port_calls;
    Calls world_calls;  // the renderer's per-frame lists
    std::function<bool(Playing&)> check;
    std::optional<std::pair<std::string, std::string>> live;  // name, compact JSON value
  };
  const auto none = [](Playing&) { return true; };
  const std::vector<Row> rows = {
      {"audio.sfx_volume", [](Config& c) { c.audio.sfx_volume = 0.5f; }, {"set_volumes 0.500000 1.000000 0.500000"}, {}, none, {}},
      {"audio.speech", [](Config& c) { c.audio.speech = false; }, {"set_volumes 1.000000 1.000000 0.000000"}, {}, none, {}},
      {"audio.sound", [](Config& c) { c.audio.sound = false; }, {"set_volumes 0.000000 1.000000 0.000000"}, {}, none, {}},
      {"audio.music", [](Config& c) { c.audio.music = false; }, {"stop_music", "set_volumes 1.000000 0.000000 1.000000"}, {}, none, {}},
      {"render.preference.sky", [](Config& c) { c.render.preference.sky = false; }, {"clear_sky"}, {}, none, {}},
      {"render.debug.health_bars", [](Config& c) { c.render.debug.health_bars = false; }, {}, {"set_health_bars 0"}, none, {}},
      {"render.debug.map_trigger_areas", [](Config& c) { c.render.debug.map_trigger_areas = true; }, {}, {"refresh_map_image dots "}, none, {}},
      {"gameplay.cheat.invincible", [](Config& c) { c.gameplay.cheat.invincible = true; }, {}, {},
       [](Playing& p) { return p.world().invincible == 1; }, std::pair<std::string, std::string>{"invincible", "true"}},
      {"gameplay.cheat.inert", [](Config& c) { c.gameplay.cheat.inert = true; }, {}, {},
       [](Playing& p) { return p.world().trigger_off == 1; }, std::pair<std::string, std::string>{"inert", "true"}},
      {"gameplay.cheat.weightless", [](Config& c) { c.gameplay.cheat.weightless = true; }, {}, {},
       [](Playing& p) { return p.app.level_state->session.weightless; }, std::pair<std::string, std::string>{"weightless", "true"}},
      {"controls.models.thrust", [](Config& c) { c.controls.models.thrust = ThrustModel::classic; }, {}, {},
       [](Playing& p) { return p.app.level_state->session.thrust_models[0] == ruv::sim::ThrustModel::classic; },
       std::pair<std::string, std::string>{"thrust_model", "\"classic\""}},
      {"controls.models.altitude", [](Config& c) { c.controls.models.altitude = AltitudeModel::classic; }, {}, {},
       [](Playing& p) {
         return p.app.level_state->session.altitude_models[0] == ruv::sim::AltitudeModel::classic &&
                p.world().rule_options[24] == 0;
       },
       std::pair<std::string, std::string>{"altitude_model", "\"classic\""}},
      {"gameplay.patches.jar_ground_snap", [](Config& c) { c.gameplay.patches.jar_ground_snap = PatchArm::retail; }, {}, {},
       [](Playing& p) { return p.world().rule_options[0] == 0; }, {}},
      {"sim.options.game_speed", [](Config& c) { c.sim.options.game_speed = GameSpeed::fast; }, {}, {}, none, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    Playing p;
    p.log.calls.clear();
    p.renderer().world_calls.clear();
    row.change(p.app.config);
    const Streams s = captured([&] { apply_setting(p.app, row.key); });
    EXPECT_EQ(p.log.calls, row.port_calls);
    ASSERT_EQ(p.renderer().world_calls.size(), row.world_calls.size());
    for (size_t i = 0; i < row.world_calls.size(); ++i)
      EXPECT_EQ(p.renderer().world_calls[i].rfind(row.world_calls[i], 0), 0u) << p.renderer().world_calls[i];
    EXPECT_TRUE(row.check(p));
    if (row.live) {
      ASSERT_EQ(p.app.pending_live_options.size(), 1u);
      EXPECT_EQ(ruv::formats::to_json_text(p.app.pending_live_options.at(row.live->first)), row.live->second);
    } else {
      EXPECT_TRUE(p.app.pending_live_options.empty());
    }
    EXPECT_EQ(s.out, "");
  }
}

// The rows that set a flag of the running renderer (here an offscreen one), each value both ways:
// the fog distance capped at 90 tiles, the HUD's blend 1.0 with transparency on and 0.81 off, and
// the flags of the same names. An offscreen renderer has no surface, so vsync changes nothing.
TEST(AppLiveSettings, RendererRowsSetTheRunningRenderersFlags) {
  ruv::Result<ruv::render::Renderer> offscreen = ruv::render::new_offscreen(64, 48);
  ASSERT_TRUE(offscreen.ok()) << offscreen.error().message;
  PortLog log;
  App app = ruv::test::test_app(log);
  app.renderer = renderer_port(std::move(*offscreen));
  const ruv::render::Renderer& r = *app.renderer->renderer();
  using R = const ruv::render::Renderer&;
  struct Row {
    const char* key;
    std::function<void(Config&)> change;
    std::function<bool(R)> check;
  };
  const Row rows[] = {
      {"render.preference.fog_distance", [](Config& c) { c.render.preference.fog_distance = 30; },
       [](R r) { return r.fog_distance == 30.0f; }},
      {"render.preference.fog_distance", [](Config& c) { c.render.preference.fog_distance = 200; },
       [](R r) { return r.fog_distance == 90.0f; }},
      {"render.preference.fog_distance", [](Config& c) { c.render.preference.fog_distance = 0; },
       [](R r) { return r.fog_distance == 0.0f; }},
      {"render.enhancement.hud_transparency", [](Config& c) { c.render.enhancement.hud_transparency = HudTransparency::off; },
       [](R r) { return r.hud_alpha == 0.81f; }},
      {"render.enhancement.hud_transparency", [](Config& c) { c.render.enhancement.hud_transparency = HudTransparency::on; },
       [](R r) { return r.hud_alpha == 1.0f; }},
      {"render.preference.reflections", [](Config& c) { c.render.preference.reflections = false; },
       [](R r) { return !r.reflections; }},
      {"render.preference.reflections", [](Config& c) { c.render.preference.reflections = true; },
       [](R r) { return r.reflections; }},
      {"render.preference.horizon_cull", [](Config& c) { c.render.preference.horizon_cull = false; },
       [](R r) { return !r.horizon_cull; }},
      {"render.preference.horizon_cull", [](Config& c) { c.render.preference.horizon_cull = true; },
       [](R r) { return r.horizon_cull; }},
      {"render.enhancement.segment_order", [](Config& c) { c.render.enhancement.segment_order = true; },
       [](R r) { return r.segment_order; }},
      {"render.enhancement.segment_order", [](Config& c) { c.render.enhancement.segment_order = false; },
       [](R r) { return !r.segment_order; }},
      {"render.enhancement.smooth_shading", [](Config& c) { c.render.enhancement.smooth_shading = true; },
       [](R r) { return r.smooth_shading; }},
      {"render.enhancement.smooth_shading", [](Config& c) { c.render.enhancement.smooth_shading = false; },
       [](R r) { return !r.smooth_shading; }},
      {"render.enhancement.smooth_textures", [](Config& c) { c.render.enhancement.smooth_textures = true; },
       [](R r) { return r.smooth_textures; }},
      {"render.enhancement.smooth_textures", [](Config& c) { c.render.enhancement.smooth_textures = false; },
       [](R r) { return !r.smooth_textures; }},
      {"render.enhancement.map_extent_fog", [](Config& c) { c.render.enhancement.map_extent_fog = true; },
       [](R r) { return r.map_extent_fog; }},
      {"render.enhancement.map_extent_fog", [](Config& c) { c.render.enhancement.map_extent_fog = false; },
       [](R r) { return !r.map_extent_fog; }},
      {"render.preference.vsync", [](Config& c) { c.render.preference.vsync = false; },
       [](R r) { return r.fog_distance == 0.0f && r.hud_alpha == 1.0f; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    row.change(app.config);
    const Streams s = captured([&] { apply_setting(app, row.key); });
    EXPECT_TRUE(row.check(r));
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.err, "");
  }
}

// The four map keys rebuild the level's map dots and stamps from its World (stale entries go) and
// redraw the overhead map from them; a level without a World keeps its lists and is only redrawn.
TEST(AppLiveSettings, MapKeysRebuildTheMapPresentation) {
  for (const char* key : {"render.enhancement.map_marker_icons", "render.enhancement.expose_jar_spells",
                          "render.enhancement.map_owned_buildings", "render.debug.map_trigger_areas"}) {
    SCOPED_TRACE(key);
    for (const bool with_world : {true, false}) {
      Playing p;
      LoadedLevel& level = p.app.level_state->level;
      const size_t rebuilt_dots = level.map_dots.size(), rebuilt_stamps = level.map_stamps.size();
      level.map_dots.push_back({});  // stale entries of an older build
      level.map_stamps.push_back({});
      const size_t stale_dots = level.map_dots.size(), stale_stamps = level.map_stamps.size();
      if (!with_world) p.app.level_state->session.world.reset();
      p.renderer().world_calls.clear();
      captured([&] { apply_setting(p.app, key); });
      EXPECT_EQ(level.map_dots.size(), with_world ? rebuilt_dots : stale_dots);
      EXPECT_EQ(level.map_stamps.size(), with_world ? rebuilt_stamps : stale_stamps);
      EXPECT_EQ(p.renderer().map_stamps.size(), level.map_stamps.size());
      EXPECT_EQ(p.renderer().world_calls,
                Calls{"refresh_map_image dots " + std::to_string(level.map_dots.size())});
    }
  }
}

// Music without a level follows the front end on screen: the first game's campaign has the setup
// track, the second game's campaign and no campaign (the second game's front end) the second game's
// menu track; a closed audio system opens first, with the bundle of that front end's game. With a recording live a patch keeps the World's arms.
TEST(AppLiveSettings, MusicWithoutALevelAndPinnedPatches) {
  struct Row {
    std::optional<GameId> campaign;
    bool audio_open;
    Calls calls;
  };
  const std::vector<Row> rows = {
      {GameId::vn2, true, {"play_music vn2-menu loop", "set_volumes 1.000000 1.000000 1.000000"}},
      {GameId::vn1, true, {"play_music csetup loop", "set_volumes 1.000000 1.000000 1.000000"}},
      {std::nullopt, false,
       {"open_audio true - 0", "play_music vn2-menu loop", "set_volumes 1.000000 1.000000 1.000000"}},
  };
  for (const Row& row : rows) {
    PortLog log;
    App app = ruv::test::test_app(log, {.audio = row.audio_open});
    if (row.campaign) {
      app.campaign.emplace();
      app.campaign->game = *row.campaign;
    }
    captured([&] { apply_setting(app, "audio.music"); });
    EXPECT_EQ(log.calls, row.calls);
  }

  Playing p;
  p.app.recorder.emplace();
  p.app.config.gameplay.patches.jar_ground_snap = PatchArm::retail;
  const uint8_t before = p.world().rule_options[0];
  const Streams s = captured([&] { apply_setting(p.app, "gameplay.patches.jar_ground_snap"); });
  EXPECT_EQ(s.out, "patches: pinned to retail arms while a recording/replay is live\n");
  EXPECT_EQ(p.world().rule_options[0], before);
  EXPECT_EQ(before, 1);
}

// A preset applies every key it governs and the menu saves them, never the preset key itself;
// the game speed is never saved.
TEST(AppLiveSettings, PresetsApplyAndSaveTheirKeys) {
  ruv::test::TempWorkDir dir("live-presets");
  struct Row {
    std::string key;
    size_t saved;
  };
  for (const Row& row : {Row{"render.preset", 19}, Row{"controls.preset", 6}, Row{"sim.options.game_speed", 0}}) {
    SCOPED_TRACE(row.key);
    Playing p;
    p.app.config_path = dir.path() / (row.key + ".json");
    apply_render_preset(p.app.config, kPresetClassic);
    apply_controls_preset(p.app.config, kPresetClassic);
    p.app.config.render.preference.sky = false;
    p.log.calls.clear();
    captured([&] {
      apply_setting(p.app, row.key);
      save_config_from_menu(p.app, row.key);
    });
    std::vector<std::string> saved;
    if (fs::exists(p.app.config_path)) {
      auto doc = ruv::formats::parse_json_value(read_text(p.app.config_path));
      ASSERT_TRUE(doc.ok());
      leaf_paths(*doc, "", saved);
    }
    EXPECT_EQ(saved.size(), row.saved);
    for (const std::string& key : saved) EXPECT_NE(key.find("preset"), 0u) << key;
    if (row.key == "render.preset") {
      EXPECT_NE(std::find(p.log.calls.begin(), p.log.calls.end(), "clear_sky"), p.log.calls.end());
    }
    if (row.key == "controls.preset") {
      EXPECT_EQ(ruv::formats::to_json_text(p.app.pending_live_options.at("thrust_model")), "\"classic\"");
      EXPECT_EQ(ruv::formats::to_json_text(p.app.pending_live_options.at("altitude_model")), "\"classic\"");
    }
  }
}

// Under netplay a session-rule key goes back to the host's value with a notice and is not saved.
TEST(AppLiveSettings, NetplayRuleKeysFollowTheHost) {
  ruv::test::TempWorkDir dir("live-net");
  Playing p;
  Config host = p.app.config;
  host.render.preference.fog_distance = 40;
  p.app.net_session.emplace();
  p.app.net_session->rules = session_rules_of(host);
  p.app.config_path = dir.path() / "vivivide.json";
  p.app.config.render.preference.fog_distance = 70;
  const Streams s = captured([&] {
    apply_setting(p.app, "render.preference.fog_distance");
    save_config_from_menu(p.app, "render.preference.fog_distance");
  });
  EXPECT_EQ(p.app.config.render.preference.fog_distance, 40u);
  EXPECT_NE(s.out.find("netplay: this option is fixed for the session"), std::string::npos);
  EXPECT_FALSE(fs::exists(p.app.config_path));
  EXPECT_TRUE(p.app.pending_live_options.empty());
}

// A save writes exactly one key into the file, keeps the rest, replaces a non-object on the way,
// writes through a link keeping the file's mode; a file it cannot understand, or whose record on
// the way is an array, is left alone; a write failure is noted.
TEST(AppLiveSettings, SavingOneKeyKeepsTheRestOfTheFile) {
  ruv::test::TempWorkDir dir("live-save");
  const fs::path target = dir.path() / "real.json";
  const fs::path link = dir.path() / "vivivide.json";
  write_text(target, R"({"zeta": [1, 2], "render": 5, "audio": {"unknown": "x", "sound": false}})");
  ::chmod(target.c_str(), 0600);
  fs::create_symlink(target, link);
  App app;
  app.config_path = link;
  app.config.render.preference.sky = false;
  save_config(app, "render.preference.sky");
  save_config(app, "audio.music");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_text(target),
            "{\n"
            "  \"audio\": {\n"
            "    \"music\": true,\n"
            "    \"sound\": false,\n"
            "    \"unknown\": \"x\"\n"
            "  },\n"
            "  \"render\": {\n"
            "    \"preference\": {\n"
            "      \"sky\": false\n"
            "    }\n"
            "  },\n"
            "  \"zeta\": [\n"
            "    1,\n"
            "    2\n"
            "  ]\n"
            "}\n");

  // A record given as an array (the reader takes its fields in order) is not replaced by the one
  // key either: the file stays as it is.
  for (const std::string bad : {"[1, 2]", "{\"render\": ", "{\"render\": [{\"sky\": true}]}",
                                "{\"render\": {\"preference\": [true, 1]}}"}) {
    write_text(target, bad);
    const Streams s = captured([&] { save_config(app, "render.preference.sky"); });
    EXPECT_EQ(read_text(target), bad);
    EXPECT_EQ(s.err.rfind("note: config save " + link.string() + ": ", 0), 0u) << s.err;
    EXPECT_NE(s.err.find(" — file left unchanged\n"), std::string::npos) << s.err;
  }
  write_text(target, "{\"render\": {\"preference\": [true, 1]}}");
  EXPECT_EQ(captured([&] { save_config(app, "render.preference.sky"); }).err,
            "note: config save " + link.string() + ": render.preference is an array — file left unchanged\n");

  app.config_path = dir.path() / "missing" / "vivivide.json";
  const Streams s = captured([&] { save_config(app, "render.preference.sky"); });
  EXPECT_EQ(s.err.rfind("note: config save " + app.config_path.string() + ": ", 0), 0u) << s.err;

  // A value the reader would refuse at the next start is not written; the note names its key.
  app.config_path = link;
  write_text(target, "{}");
  app.config.audio.sfx_volume = std::numeric_limits<float>::infinity();
  const Streams inf = captured([&] { save_config(app, "audio.music"); });
  EXPECT_EQ(read_text(target), "{}");
  EXPECT_EQ(inf.err, "note: config save: audio.sfx_volume: not a finite number\n");
}

// A netplay start's seat models reach each seat, and the combined lunge byte follows whether any
// seat flies the enhanced altitude model.
TEST(AppLiveSettings, SeatModelsReachTheSession) {
  struct Row {
    std::vector<std::pair<uint8_t, uint8_t>> models;
    uint8_t lunge;
  };
  for (const Row& row : {Row{{{1, 0}, {0, 1}}, 1}, Row{{{1, 0}, {1, 0}}, 0}, Row{{{0, 0}}, 0}}) {
    Playing p;
    p.app.config.controls.models.altitude = AltitudeModel::enhanced;
    p.app.seat_models = row.models;
    push_options_to_world(p.app);
    const ruv::sim::SimSession& session = p.app.level_state->session;
    const size_t seats = std::min<size_t>(ruv::sim::session_seat_count(session), row.models.size());
    ASSERT_GE(seats, 1u);
    for (size_t seat = 0; seat < seats; ++seat) {
      EXPECT_EQ(static_cast<uint8_t>(session.thrust_models[seat]), row.models[seat].first);
      EXPECT_EQ(static_cast<uint8_t>(session.altitude_models[seat]), row.models[seat].second);
    }
    EXPECT_EQ(p.world().rule_options[24], row.lunge);
    EXPECT_EQ(p.world().rule_options[25], 1);
  }
  // Without seat models nothing changes.
  Playing p;
  p.world().rule_options[24] = 7;
  push_options_to_world(p.app);
  EXPECT_EQ(p.world().rule_options[24], 7);
}

// The launcher's changed keys are applied, and saved when they are settings rows.
TEST(AppLiveSettings, LauncherChangesAreAppliedAndSaved) {
  ruv::test::TempWorkDir dir("live-launcher");
  PortLog log;
  App app = ruv::test::test_app(log);
  app.settings_table = build_settings_table();
  app.config_path = dir.path() / "vivivide.json";
  app.launcher_screen.emplace();
  app.launcher_screen->changed_keys = {"audio.sfx_volume", "not.a.row"};
  app.config.audio.sfx_volume = 0.25f;
  log.calls.clear();
  on_settings_menu_change(app);
  EXPECT_TRUE(app.launcher_screen->changed_keys.empty());
  EXPECT_EQ(log.calls, Calls{"set_volumes 0.250000 1.000000 0.250000"});
  EXPECT_EQ(read_text(app.config_path), "{\n  \"audio\": {\n    \"sfx_volume\": 0.25\n  }\n}\n");
}

// The child: saves render.preference.sky (off) into the file it is given and reports the notes.
TEST(AppLiveSettingsChild, DISABLED_SaveOneKey) {
  App app;
  app.config_path = std::getenv("LIVE_SAVE_FILE");
  app.config.render.preference.sky = false;
  const Streams s = captured([&] { save_config(app, "render.preference.sky"); });
  ruv::test::child_report(s.err.empty() ? "saved" : s.err.substr(0, s.err.find('\n')));
}

// A save cut at each file operation leaves the old file byte for byte and nothing beside it; the
// uncut save writes the key.
TEST(AppLiveSettings, ACutSaveLeavesTheOldFileWhole) {
  ruv::test::TempWorkDir dir("live-fault");
  const fs::path path = dir.path() / "vivivide.json";
  const std::string old_text = "{ \"render\": {\"preference\": {\"sky\": true}}, \"mine\": [1] }";
  bool completed = false;
  int cut = 0;
  for (int op = 1; op <= 4 && !completed; ++op) {
    SCOPED_TRACE("operation " + std::to_string(op));
    write_text(path, old_text);
    const auto child = ruv::test::run_child_test("AppLiveSettingsChild.DISABLED_SaveOneKey",
                                                 {{"RUV_FAULT_FILE_OP", std::to_string(op)}, {"LIVE_SAVE_FILE", path.string()}});
    ASSERT_EQ(child.exit_code, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    if (child.out == "saved\n") {
      EXPECT_EQ(read_text(path), "{\n  \"mine\": [\n    1\n  ],\n  \"render\": {\n    \"preference\": {\n"
                                 "      \"sky\": false\n    }\n  }\n}\n");
      completed = true;
    } else {
      EXPECT_EQ(child.out, "note: config save " + path.string() + ": injected fault\n");
      EXPECT_EQ(read_text(path), old_text);
      ++cut;
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GE(cut, 1);
}

// The vsync row on a renderer that presents to a window (ctest runs this under Xvfb; without a
// display it skips, unless RUV_REQUIRE_DISPLAY is set): each value turns the surface's present mode
// and configures it again once, and the same value again leaves it be.
TEST(AppLiveSettingsWindow, TheVsyncRowReconfiguresTheWindowsSurface) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    if (ruv::platform::env_present("RUV_REQUIRE_DISPLAY")) FAIL() << "no video: " << SDL_GetError();
    GTEST_SKIP() << "no display: " << SDL_GetError();
  }
  SDL_Window* window = SDL_CreateWindow("ruv test", 0, 0, 16, 16, ruv::render::renderer_window_flags() | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  ruv::Result<ruv::render::Renderer> windowed =
      ruv::render::renderer_new(std::shared_ptr<SDL_Window>(window, SDL_DestroyWindow), 1);
  ASSERT_TRUE(windowed.ok()) << windowed.error().message;
  PortLog log;
  App app = ruv::test::test_app(log);
  app.renderer = renderer_port(std::move(*windowed));
  const ruv::render::RendererGpu& gpu = *app.renderer->renderer()->gpu;
  ASSERT_TRUE(gpu.config);
  const uint32_t configured = gpu.surface->configure_count;
  const struct {
    bool vsync;
    ruv::render::gpu::PresentMode mode;
    uint32_t configures;
  } rows[] = {{true, ruv::render::gpu::PresentMode::AutoVsync, 1},
              {true, ruv::render::gpu::PresentMode::AutoVsync, 1},
              {false, ruv::render::gpu::PresentMode::AutoNoVsync, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.vsync ? "on" : "off");
    app.config.render.preference.vsync = row.vsync;
    const Streams s = captured([&] { apply_setting(app, "render.preference.vsync"); });
    EXPECT_EQ(gpu.config->present_mode, row.mode);
    EXPECT_EQ(gpu.surface->configure_count, configured + row.configures);
    EXPECT_EQ(s.err, "");
  }
  app.renderer.reset();
}

}  // namespace live_settings_test
