/*
 * Checks how JSON text becomes a Config record, how a record is written back, and how load_config
 * combines files. The first tests work on text alone; others cover the patch bytes and the range
 * of the entity pool. The file tests run in a folder of their own and call load_config, which
 * brings the defaults baseline up to date and applies the user's file over it. Order matters
 * there, since each load sees the files left by the one before.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/config/config.hpp"
#include "app/config/config_file.hpp"
#include "formats/json.hpp"
#include "platform/files.hpp"

namespace config_test {

namespace {

using namespace ruv::app;
using ruv::formats::JsonValue;

// Reads text straight into a record with no baseline underneath, so keys left out take the
// built-in defaults. A refusal is recorded as a failure and a default Config is returned, so the
// caller carries on.
Config read_config(const std::string& json) {
  auto tree = ruv::formats::parse_json_value(json);
  EXPECT_TRUE(tree.ok()) << json;
  auto config = config_from_json(*tree);
  EXPECT_TRUE(config.ok()) << json << ": " << (config.ok() ? "" : config.error().message);
  return config.ok() ? *config : Config{};
}

// Gives the error text, or "(accepted)" when the document was let through, so that a missing
// refusal shows up as a plain mismatch.
std::string refusal(const std::string& json) {
  auto tree = ruv::formats::parse_json_value(json);
  EXPECT_TRUE(tree.ok()) << json;
  auto config = config_from_json(*tree);
  return config.ok() ? std::string("(accepted)") : config.error().message;
}

// Takes the written tree without checking it, so the record must be writable: finite floats and a
// gamedata path in valid UTF-8.
std::string written(const Config& config) {
  return config_json_text(*config_to_json(config));
}

TEST(AppConfig, RefusalsNameTheKeyAndCarryTheMessage) {
  struct Case {
    const char* json;
    const char* message;
  };
  // A message is the dotted path of the offending key, a colon and the reason. Values given by
  // position are still reported by name: the second element of controls.preferences is named
  // mouse_sensitivity. A fault in the root itself has no path in front. Numbers are refused by
  // type as well as by range: 20000.0 is not taken as an integer although it is whole, and
  // 4294967296 is one above the largest u32.
  const Case cases[] = {
      {R"({"sim": null})", "sim: invalid type: null, expected struct SimConfig"},
      {R"({"sim": {"parameters": [1, 2, 3]}})", "sim.parameters: invalid length 3, expected fewer elements in array"},
      {R"({"sim": {"options": {"game_speed": "Fast"}}})",
       "sim.options.game_speed: unknown variant `Fast`, expected one of `slow`, `normal`, `fast`, `very-fast`"},
      {R"({"sim": {"options": {"game_speed": {"fast": 1}}}})",
       "sim.options.game_speed: invalid type: integer `1`, expected unit variant"},
      {R"({"sim": {"options": {"game_speed": {}}}})",
       "sim.options.game_speed: invalid value: map, expected map with a single key"},
      {R"({"sim": {"options": {"game_speed": true}}})",
       "sim.options.game_speed: invalid type: boolean `true`, expected string or map"},
      {R"({"sim": {"parameters": {"entity_pool_size": 20000.0}}})",
       "sim.parameters.entity_pool_size: invalid type: floating point `20000.0`, expected u32"},
      {R"({"sim": {"parameters": {"entity_pool_size": -1}}})",
       "sim.parameters.entity_pool_size: invalid value: integer `-1`, expected u32"},
      {R"({"sim": {"parameters": {"entity_pool_size": 4294967296}}})",
       "sim.parameters.entity_pool_size: invalid value: integer `4294967296`, expected u32"},
      {R"({"dev": {"plausible_spellbook": 1}})",
       "dev.plausible_spellbook: invalid type: integer `1`, expected a boolean"},
      {R"({"render": {"preference": {"anti_aliasing": "2x"}}})",
       "render.preference.anti_aliasing: unknown variant `2x`, expected one of `off`, `msaa`, `ssaa15`, `ssaa2`"},
      {R"({"render": {"enhancement": {"hud_transparency": "x"}}})",
       "render.enhancement.hud_transparency: unknown variant `x`, expected one of `vn1`, `on`, `off`, `opaque`"},
      {R"({"render": {"preference": {"window_size": "1280X960"}}})",
       "render.preference.window_size: unknown variant `1280X960`, expected one of `640x480`, `1280x960`, "
       "`1600x1200`, `1920x1440`, `1920x1080`, `2560x1440`, `3840x2160`"},
      {R"({"render": {"preference": [true,true,true,true,true,90,true,true,"640x480",true,true,"off",true,"on",1]}})",
       "render.preference: invalid length 15, expected fewer elements in array"},
      {R"({"controls": {"preferences": {"bindings": "arrows"}}})",
       "controls.preferences.bindings: unknown variant `arrows`, expected `classic` or `wasd`"},
      {R"({"audio": {"arrangement": "GM"}})",
       "audio.arrangement: unknown variant `GM`, expected one of `auto`, `fm`, `gm`"},
      {R"({"controls": {"models": {"altitude": "lift"}}})",
       "controls.models.altitude: unknown variant `lift`, expected one of `classic`, `faithful`, `enhanced`, "
       "`extended-lift`"},
      {R"({"gameplay": {"patches": {"no_spell_loss": "Retail"}}})",
       "gameplay.patches.no_spell_loss: unknown variant `Retail`, expected one of `off`, `retail`, `fixed`, `on`, "
       "`patched`"},
      {R"({"gameplay": {"patches": {"no_spell_loss": true}}})",
       "gameplay.patches.no_spell_loss: invalid type: boolean `true`, expected string or map"},
      {R"({"gameplay": {"enhancement": {"spell_selector": "vn3"}}})",
       "gameplay.enhancement.spell_selector: unknown variant `vn3`, expected one of `auto`, `vn1`, `vn2`, `vn1+vn2`"},
      {R"({"gamedata": 5})", "gamedata: invalid type: integer `5`, expected path string"},
      {R"({"render": 5})", "render: invalid type: integer `5`, expected struct RenderConfig"},
      {R"({"audio": {"sfx_volume": "loud"}})", "audio.sfx_volume: invalid type: string \"loud\", expected f32"},
      {R"({"audio": {"sfx_volume": 1e39}})",
       "audio.sfx_volume: invalid value: floating point `1e39`, expected a finite f32"},
      {R"({"controls": {"preferences": ["wasd", -3.5e38]}})",
       "controls.preferences.mouse_sensitivity: invalid value: floating point `-3.5e38`, expected a finite f32"},
      {R"([1])", "sim: invalid type: integer `1`, expected struct SimConfig"},
      {R"("x")", "invalid type: string \"x\", expected struct Config"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.json), c.message) << c.json;
}

TEST(AppConfig, DefaultsAliasesAndArrayForms) {
  EXPECT_EQ(read_config("{}"), Config{});
  EXPECT_EQ(read_config("[]"), Config{});
  // Names that match no key, such as simm, are passed over without an error, so a misspelt setting
  // has no effect.
  EXPECT_EQ(read_config(R"({"sim": {}, "dev": {}, "render": {}, "controls": {}, "audio": {}, "gameplay": {},
                            "_version": 3, "_readme": "x", "simm": 1})"),
            Config{});

  // An explicit null clears the pool size. Leaving the key out is different: the default of 20000
  // then stays.
  Config c = read_config(R"({"sim": {"parameters": {"entity_pool_size": null}}})");
  EXPECT_FALSE(c.sim.parameters.entity_pool_size.has_value());
  EXPECT_FALSE(c.sim.parameters.awake_range.has_value());

  // Structs may be given as arrays filled in field order. The outer array holds the first field of
  // sim, its parameters, and the inner one the pool size and the awake range; options is left out
  // and keeps its default.
  c = read_config(R"({"sim": [[5000, 10]]})");
  EXPECT_EQ(c.sim.parameters.entity_pool_size, 5000u);
  EXPECT_EQ(c.sim.parameters.awake_range, 10u);
  EXPECT_EQ(c.sim.options.game_speed, GameSpeed::normal);

  c = read_config(R"({"sim": {"options": {"game_speed": {"fast": null}}}})");
  EXPECT_EQ(c.sim.options.game_speed, GameSpeed::fast);

  // opaque is another spelling of off, and a whole number is accepted for a float key. The
  // one-element debug array sets health_bars and leaves autoaim_hints at its default.
  c = read_config(R"({"render": {"enhancement": {"hud_transparency": "opaque", "map_marker_scale": 2},
                                 "debug": [true]}})");
  EXPECT_EQ(c.render.enhancement.hud_transparency, HudTransparency::off);
  EXPECT_EQ(c.render.enhancement.map_marker_scale, 2.0f);
  EXPECT_TRUE(c.render.debug.health_bars);
  EXPECT_FALSE(c.render.debug.autoaim_hints);

  // auto has no single meaning: it reads as off for fly_assistant and as on for subtitles.
  c = read_config(R"({"controls": {"preferences": {"fly_assistant": "auto", "mouse_sensitivity_x": 1.5},
                                   "models": ["vn1"]}, "audio": {"subtitles": "auto", "sfx_volume": 2}})");
  EXPECT_EQ(c.controls.preferences.fly_assistant, FlyAssistant::off);
  EXPECT_EQ(c.controls.preferences.mouse_sensitivity_x, 1.5f);
  EXPECT_EQ(c.controls.models.thrust, ThrustModel::classic);
  EXPECT_EQ(c.controls.models.altitude, AltitudeModel::enhanced);
  EXPECT_EQ(c.audio.subtitles, Subtitles::on);
  EXPECT_EQ(c.audio.sfx_volume, 2.0f);
  // Writing uses the main name of a value, so an alternative spelling is gone after one read and
  // write: thrust given as vn1 comes out as classic.
  const std::string text = written(c);
  EXPECT_NE(text.find("\"fly_assistant\": \"off\""), std::string::npos);
  EXPECT_NE(text.find("\"subtitles\": \"on\""), std::string::npos);
  EXPECT_NE(text.find("\"thrust\": \"classic\""), std::string::npos);

  c = read_config(R"({"gameplay": {"patches": {"jar_ground_snap": "off", "ball_ground_track": "fixed",
                                               "no_spell_lost": "retail"},
                                   "enhancement": {"spell_selector": "vn1+vn2"}}})");
  EXPECT_EQ(c.gameplay.patches.jar_ground_snap, PatchArm::retail);
  EXPECT_EQ(c.gameplay.patches.ball_ground_track, PatchArm::patched);
  // The document spells the key no_spell_lost, so its retail value does not reach no_spell_loss,
  // which stays patched.
  EXPECT_EQ(c.gameplay.patches.no_spell_loss, PatchArm::patched);
  EXPECT_NE(written(c).find("\"spell_selector\": \"vn1+vn2\""), std::string::npos);

  // All 14 fields by position: crosshair comes first, fog_distance sixth and rival_tags last. One
  // more element is refused, as the table of refusals shows for 15.
  c = read_config(R"({"render": {"preference": [false,true,true,true,true,20,true,true,"640x480",true,true,"msaa",true,"off"]}})");
  EXPECT_FALSE(c.render.preference.crosshair);
  EXPECT_EQ(c.render.preference.fog_distance, 20u);
  EXPECT_EQ(c.render.preference.rival_tags, RivalTags::off);

  c = read_config(R"({"gamedata": ""})");
  EXPECT_EQ(c.gamedata, std::string());
  c = read_config(R"({"gamedata": null})");
  EXPECT_FALSE(c.gamedata.has_value());
}

TEST(AppConfig, WrittenFormSortsKeysAndLeavesOutUnsetGamedata) {
  Config c;
  const std::string text = written(c);
  EXPECT_EQ(text.find("gamedata"), std::string::npos);
  EXPECT_NE(text.find("\"entity_pool_size\": 20000"), std::string::npos);
  // An unset awake_range is still written, as null, while an unset gamedata is left out entirely.
  EXPECT_NE(text.find("\"awake_range\": null"), std::string::npos);
  EXPECT_NE(text.find("\"map_marker_scale\": 1.0"), std::string::npos);
  EXPECT_LT(text.find("\"audio\""), text.find("\"controls\""));
  // The pin is a field of GameplayPatches but is not written, so a changed pin does not survive a
  // write and a read.
  EXPECT_EQ(text.find("ball_owner_recolor_pin"), std::string::npos);

  c.gamedata = "/games";
  // 0.1f must come out as 0.1, the short form that reads back to the same float, and not as its
  // double expansion 0.10000000149011612.
  c.render.enhancement.map_marker_scale = 0.1f;
  const std::string with = written(c);
  EXPECT_LT(with.find("\"dev\""), with.find("\"gamedata\""));
  EXPECT_LT(with.find("\"gamedata\""), with.find("\"gameplay\""));
  EXPECT_NE(with.find("\"map_marker_scale\": 0.1,\n"), std::string::npos);
  // What is written reads back as the same record.
  EXPECT_EQ(read_config(with), c);

  // The byte 0xFF cannot occur in UTF-8, and JSON text has to be UTF-8, so such a path is refused
  // on writing.
  c.gamedata = std::string("bad\xFF");
  auto tree = config_to_json(c);
  ASSERT_FALSE(tree.ok());
  EXPECT_EQ(tree.error().message, "path contains invalid UTF-8 characters");
}

// Every float key holds finite values only: a number that would be infinity as a float is refused
// where the file enters, the largest float is read and written back, and a record holding a value
// that is not finite is not written (the reader would refuse it at the next start).
TEST(AppConfig, FloatKeysHoldOnlyFiniteValues) {
  using Field = float& (*)(Config&);
  // Pairs each key path with a function that gives access to its field. The order must be that of
  // the written tree, sorted by key, because the two lists are compared element by element below.
  const std::vector<std::pair<std::string, Field>> keys = {
      {"audio.music_volume", [](Config& c) -> float& { return c.audio.music_volume; }},
      {"audio.sfx_volume", [](Config& c) -> float& { return c.audio.sfx_volume; }},
      {"controls.preferences.mouse_sensitivity",
       [](Config& c) -> float& { return c.controls.preferences.mouse_sensitivity; }},
      {"controls.preferences.mouse_sensitivity_x",
       [](Config& c) -> float& { return c.controls.preferences.mouse_sensitivity_x; }},
      {"controls.preferences.mouse_sensitivity_y",
       [](Config& c) -> float& { return c.controls.preferences.mouse_sensitivity_y; }},
      {"render.enhancement.map_marker_scale", [](Config& c) -> float& { return c.render.enhancement.map_marker_scale; }},
  };
  // The table holds every key whose default is written as a floating-point number.
  std::vector<std::string> written_floats;
  // Collects the dotted path of each floating-point value. It is a std::function because the
  // lambda calls itself, which an auto variable does not allow in its own initialiser.
  const std::function<void(const JsonValue&, const std::string&)> walk = [&](const JsonValue& v, const std::string& at) {
    if (v.is_number_float()) written_floats.push_back(at);
    if (!v.is_object()) return;
    for (auto m = v.begin(); m != v.end(); ++m) walk(m.value(), at.empty() ? m.key() : at + "." + m.key());
  };
  walk(config_tree(Config{}), "");
  std::vector<std::string> table;
  for (const auto& k : keys) table.push_back(k.first);
  // A float key added to the written form makes this fail until it is also listed above, which
  // keeps the finite checks below complete.
  EXPECT_EQ(written_floats, table);

  // {"a": {"b": value}} for "a.b".
  const auto document = [](const std::string& key, const std::string& value) {
    // For "audio.sfx_volume" the loop runs once, leaving {"audio": in open and one } in close; the
    // last part and the value then go between them. Each further dot adds one level to both.
    std::string open, close;
    size_t at = 0;
    for (size_t dot; (dot = key.find('.', at)) != std::string::npos; at = dot + 1) {
      open += "{\"" + key.substr(at, dot - at) + "\": ";
      close += "}";
    }
    return open + "{\"" + key.substr(at) + "\": " + value + "}" + close;
  };
  for (const auto& [key, field] : keys) {
    // The float limit is about 3.40282347e38. The negative value lies just far enough beyond it to
    // round to infinity, while 3.4028235e38 below rounds to the limit and is accepted.
    for (const char* huge : {"1e39", "-3.4028236e38"})
      EXPECT_EQ(refusal(document(key, huge)),
                key + ": invalid value: floating point `" + huge + "`, expected a finite f32");
    const Config largest = read_config(document(key, "3.4028235e38"));
    Config copy = largest;
    EXPECT_EQ(field(copy), std::numeric_limits<float>::max()) << key;
    EXPECT_EQ(read_config(written(largest)), largest) << key;
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()}) {
      // A fresh record on each pass keeps the key under test the sole bad value, so the message
      // must name it.
      Config c;
      field(c) = bad;
      const auto tree = config_to_json(c);
      ASSERT_FALSE(tree.ok()) << key;
      EXPECT_EQ(tree.error().message, key + ": not a finite number");
    }
  }
}

TEST(AppConfig, WorldPatchRecord) {
  GameplayPatches p;
  WorldPatches all = world_patch_record(p, true);
  for (uint8_t b : all.bytes) EXPECT_EQ(b, 1);

  // Classic altitude everywhere: the strike-height byte stays retail, the aim byte follows the key.
  WorldPatches classic = world_patch_record(p, false);
  // A byte is 1 for a patched arm and 0 for a retail one. With the flag false, byte 24 is 0
  // although the patches in p are untouched, so it does not follow a key alone.
  EXPECT_EQ(classic.bytes[24], 0);
  EXPECT_EQ(classic.bytes[25], 1);

  // The pin decides byte 3 alone.
  p.ball_owner_recolor_pin = PatchArm::retail;
  EXPECT_EQ(world_patch_record(p, true).bytes[3], 0);

  // Keys 9..22 land in bytes 6..19; keys 7 and 8 have no byte.
  GameplayPatches q;
  // Key numbers count from 1, so key 29 is kPatchKeys[28]. Keys 9 to 22 go three places down,
  // which puts the two ends in bytes 6 and 19. Key 29 lands in byte 27, and key 7 is set to show
  // that it changes no byte.
  q.castle_latch_bug = PatchArm::retail;                // key 9
  q.vn1_crushed_site_collapse = PatchArm::retail;       // key 22
  q.vn2_dweller_invisibility = PatchArm::retail;        // key 7
  q.skeletons_convert_traders = PatchArm::retail;       // key 29
  WorldPatches w = world_patch_record(q, true);
  std::array<uint8_t, 28> expect{};
  expect.fill(1);
  expect[6] = expect[19] = expect[27] = 0;
  EXPECT_EQ(w.bytes, expect);
  EXPECT_STREQ(kPatchKeys[0], "jar_ground_snap");
  EXPECT_STREQ(kPatchKeys[28], "skeletons_convert_traders");
}

// Unset is allowed, and both ends of the range belong to it. The upper bound keeps slot numbers
// within 16 bits, where 70000 would not fit.
TEST(AppConfig, EntityPoolSizeRange) {
  EXPECT_TRUE(check_entity_pool_size(std::nullopt).ok());
  EXPECT_TRUE(check_entity_pool_size(2).ok());
  EXPECT_TRUE(check_entity_pool_size(60000).ok());
  EXPECT_FALSE(check_entity_pool_size(1).ok());
  auto big = check_entity_pool_size(70000);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message, "sim.parameters.entity_pool_size must be in 2..=60000 (slots are u16)");
}

// --- The configuration file --------------------------------------------------------------------

class AppConfigFile : public ::testing::Test {
 protected:
  // The process id and the test name make up the folder's name, so test processes running side by
  // side do not share files. Leftovers under the same name are cleared first. path_ is just a name
  // here; tests that want a user file write it themselves.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ruv-config-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "vivivide.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
  // next load sees the full text.
  void write(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Each call replaces stderr_, so it holds the notices of the latest load alone.
  ruv::Result<Config> load(bool explicit_path = false) {
    ::testing::internal::CaptureStderr();
    auto r = load_config(path_, explicit_path);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return r;
  }

  std::filesystem::path dir_, path_;
  std::string stderr_;
};

TEST_F(AppConfigFile, FirstStartWritesTheBaselineOnce) {
  auto r = load();
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(*r, Config{});
  const auto baseline = baseline_path(path_);
  EXPECT_EQ(stderr_, "config: wrote defaults baseline " + baseline.string() + "\n");
  const std::string text = read(baseline);
  // _readme and _version come first because the keys are sorted and an underscore sorts before the
  // lower-case letters.
  EXPECT_EQ(text.rfind("{\n  \"_readme\": \"The default baseline \xE2\x80\x94 authentic", 0), 0u);
  EXPECT_NE(text.find("\n  \"_version\": 48,\n  \"audio\": {"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path_));  // the user's file is never written

  // A current baseline is left alone.
  r = load();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(stderr_, "");
}

TEST_F(AppConfigFile, OlderBaselineIsRegeneratedAndOverridesStillApply) {
  // Another version, a version of another type, no version at all, and text that is not JSON.
  for (const char* baseline : {R"({"_version": 47})", R"({"_version": "48"})", R"({"_version": 48.0})",
                               R"({"_readme": "x"})", R"([{"_version": 48}])", R"({"_version": 48)"}) {
    // Put back on each pass, since the load before has replaced it with a current baseline.
    write(baseline_path(path_), baseline);
    write(path_, R"({"render": {"preference": {"fog_distance": 20}}})");
    auto r = load();
    ASSERT_TRUE(r.ok()) << r.error().message;
    const std::string b = baseline_path(path_).string();
    EXPECT_EQ(stderr_, "config: " + b + " is from an older vivivide \xE2\x80\x94 regenerating (overrides in "
                       "vivivide.json are untouched)\nconfig: wrote defaults baseline " + b + "\n");
    Config expect;
    expect.render.preference.fog_distance = 20;
    EXPECT_EQ(*r, expect) << baseline;
  }

  // The notice names the default file whatever the configuration path is.
  path_ = dir_ / "mine.json";
  write(baseline_path(path_), "{}");
  ASSERT_TRUE(load().ok());
  EXPECT_NE(stderr_.find(" is from an older vivivide \xE2\x80\x94 regenerating (overrides in vivivide.json are "
                         "untouched)\n"),
            std::string::npos)
      << stderr_;
}

// A baseline that cannot be written ends the load with the baseline's path and the system's text,
// whether the user's file could be read or not; a user file that cannot be read for any reason but
// its absence ends it with the user file's path. Nothing is reported as written that was not.
TEST_F(AppConfigFile, FilesThatCannotBeWrittenOrRead) {
  const std::filesystem::path user = path_;
  // The parent folder does not exist, so writing the baseline is what fails, and the error names
  // the baseline and not the user's file.
  path_ = dir_ / "missing" / "vivivide.json";
  auto r = load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, baseline_path(path_).string() + ": No such file or directory");
  EXPECT_EQ(stderr_, "");

  path_ = user;
  write(path_, R"({"audio": {"sound": false}})");
  // A directory in the baseline's place can be neither read as text nor overwritten. The user's
  // file is valid here, so the failure comes from the baseline alone.
  std::filesystem::create_directory(baseline_path(path_));
  r = load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, baseline_path(path_).string() + ": Is a directory");
  EXPECT_EQ(stderr_, "");
  EXPECT_EQ(read(path_), R"({"audio": {"sound": false}})");

  std::filesystem::remove(baseline_path(path_));
  std::filesystem::remove(path_);
  // With the baseline free to be written again, the fault moves to the user's file: a directory
  // there is an error, unlike a file that is absent.
  std::filesystem::create_directory(path_);
  r = load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, path_.string() + ": Is a directory");
}

TEST_F(AppConfigFile, EditedBaselineChangesTheDefaults) {
  ASSERT_TRUE(load().ok());
  std::string text = read(baseline_path(path_));
  const std::string from = "\"sky\": true", to = "\"sky\": false";
  // Editing the text in place keeps the current _version, without which the next load would write
  // the baseline anew and lose the edit. If the searched text were absent, find would give npos
  // and replace would throw.
  text.replace(text.find(from), from.size(), to);
  write(baseline_path(path_), text);
  auto r = load();
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->render.preference.sky);
}

TEST_F(AppConfigFile, UserFileFaults) {
  // A distance that is too large is no error: 500 loads as 90. The volume further down is refused
  // instead.
  write(path_, R"({"render": {"preference": {"fog_distance": 500}}})");
  auto r = load();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->render.preference.fog_distance, 90u);

  write(path_, R"({"audio": {"music_volume": 1e39}})");
  r = load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            path_.string() + ": audio.music_volume: invalid value: floating point `1e39`, expected a finite f32");

  write(path_, R"({"render": 5})");
  r = load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, path_.string() + ": render: invalid type: integer `5`, expected struct RenderConfig");

  // The pool's range is the start-up's to check (a --pool-slots may still replace the value).
  write(path_, R"({"sim": {"parameters": {"entity_pool_size": 70000}}})");
  r = load();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->sim.parameters.entity_pool_size, 70000u);

  // The text breaks off after 8 characters, which is where column 8 points.
  write(path_, "{\"sim\": ");
  r = load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind(path_.string() + ": EOF while parsing a value at line 1 column 8", 0), 0u)
      << r.error().message;

  std::filesystem::remove(path_);
  // A path marked as explicit must exist, while a missing file is otherwise accepted and the
  // defaults apply. The baseline from the earlier loads is current, so the error is about the
  // user's file.
  r = load(/*explicit_path=*/true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, path_.string() + ": No such file or directory");
  EXPECT_TRUE(load(false).ok());
}

TEST_F(AppConfigFile, MergeReplacesArraysAndScalarsWhole) {
  auto base = ruv::formats::parse_json_value(R"({"a": {"x": 1, "y": [1, 2, 3]}, "b": 2})");
  auto over = ruv::formats::parse_json_value(R"({"a": {"y": [9], "z": null}, "c": {"d": 1}})");
  ASSERT_TRUE(base.ok() && over.ok());
  // Merges into the first tree in place. Objects are joined key by key, so x and b stay and c is
  // added; the array [9] takes the place of [1, 2, 3] whole; and null is stored as a value,
  // whereas a JSON Merge Patch would delete the key.
  merge_json_values(*base, *over);
  EXPECT_EQ(ruv::formats::to_json_text(*base), R"({"a":{"x":1,"y":[9],"z":null},"b":2,"c":{"d":1}})");
}

// The baseline's text is exactly what Python's json module prints for the same document.
TEST_F(AppConfigFile, BaselineMatchesPythonLayout) {
  ASSERT_TRUE(load().ok());
  const auto baseline = baseline_path(path_);
  const auto out = dir_ / "python.json";
  // Python reads the baseline and prints it anew with sorted keys and non-ASCII characters left as
  // they are. json.dumps ends without a newline, hence the one added. The single quotes let the
  // paths contain spaces, but not a single quote.
  const std::string command = std::string(RUV_PYTHON3) +
                              " -c \"import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8')); "
                              "open(sys.argv[2],'w',encoding='utf-8').write(json.dumps(d, indent=2, "
                              "sort_keys=True, ensure_ascii=False)+'\\n')\" '" +
                              baseline.string() + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read(out), read(baseline));
}

}  // namespace

}  // namespace config_test
