/*
 * Exercises the settings table, its presets, the startup-style summary text and a few label
 * helpers against plain Config values. Most tests take a row by its dotted key, start from a
 * default Config, change it through the row or a preset, then check the label the row reports.
 * Tests about what a change touches turn the Config before and after into JSON trees and compare
 * the leaves, so a stray write shows up as an extra path. The rows live in one shared static table
 * that tests only read, while each test builds its own Config, so tests do not depend on their
 * order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "app/config/settings.hpp"
#include "app/config/ui.hpp"
#include "formats/json.hpp"

namespace settings_test {

namespace {

using namespace ruv::app;
using ruv::formats::JsonValue;

// The function-local static is built on first use and lives until the program ends, so the row
// references and string views that tests take from it stay valid.
const std::vector<SettingEntry>& table() {
  static const std::vector<SettingEntry> rows = build_settings_table();
  return rows;
}

// Searches the rows in order and returns a reference into the shared table. An unknown key records
// a failure without stopping the test.
const SettingEntry& row(std::string_view key) {
  for (const auto& r : table())
    if (r.key == key) return r;
  ADD_FAILURE() << "no row " << key;
  // A reference must refer to something, so the first row stands in for a missing key. Checks that
  // follow then run on the wrong row, and the "no row" message is the one to look at first.
  return table().front();
}

// Reads the row's value out of the given Config at the time of the call, so it must be called
// again after each change.
std::string label(std::string_view key, const Config& c) { return on_off_label(row(key).value(c)); }

// The dotted paths of the leaves where two value trees differ.
void diff_leaves(const JsonValue& a, const JsonValue& b, const std::string& path, std::set<std::string>& out) {
  // Walks the union of both key sets, since a key held by only one side would be missed by looping
  // over one object alone.
  if (a.is_object() && b.is_object()) {
    std::set<std::string> keys;
    for (auto m = a.begin(); m != a.end(); ++m) keys.insert(m.key());
    for (auto m = b.begin(); m != b.end(); ++m) keys.insert(m.key());
    for (const auto& k : keys) {
      const JsonValue* x = ruv::formats::json_member(a, k);
      const JsonValue* y = ruv::formats::json_member(b, k);
      // The root path is empty, so the first level gets no leading dot: "" and "audio" give
      // "audio", then "sfx_volume" gives "audio.sfx_volume".
      const std::string sub = path.empty() ? k : path + "." + k;
      // A member present on one side only is reported at its own path without going deeper,
      // because there is nothing to compare it with.
      if (!x || !y) {
        out.insert(sub);
        continue;
      }
      diff_leaves(*x, *y, sub, out);
    }
    return;
  }
  // Anything other than a pair of objects is compared by its serialized text. Arrays therefore
  // count as one leaf, and a change inside one reports the path of the whole array.
  if (ruv::formats::to_json_text(a) != ruv::formats::to_json_text(b)) out.insert(path);
}

// Returns an empty set when the two trees agree. Being an ordered set, it can be compared directly
// with an expected set of keys.
std::set<std::string> changed_paths(const Config& before, const Config& after) {
  std::set<std::string> out;
  diff_leaves(config_tree(before), config_tree(after), "", out);
  return out;
}

TEST(AppSettingsTable, RowsAreUniqueGroupedAndWellFormed) {
  const auto& rows = table();
  // Stops the test on a wrong count, because the fixed positions read below must exist.
  ASSERT_EQ(rows.size(), kSettingsRowCount);
  EXPECT_EQ(rows.front().key, "sim.parameters.entity_pool_size");
  EXPECT_EQ(rows.back().key, "dev.plausible_spellbook");
  // Rows 39 and 40 pin the border between two tabs, so adding or removing a row before it means
  // updating these indexes as well as the row count.
  EXPECT_EQ(rows[40].key, "controls.preset");
  EXPECT_EQ(rows[40].tab, SettingsTab::CONTROLS);
  EXPECT_EQ(rows[39].tab, SettingsTab::VISUALS);

  std::set<std::string_view> keys;
  std::set<std::string> patch_keys;
  const Config defaults;
  const JsonValue tree = config_tree(defaults);
  for (size_t k = 0; k < rows.size(); ++k) {
    const SettingEntry& r = rows[k];
    SCOPED_TRACE(std::string(r.key));
    EXPECT_TRUE(keys.insert(r.key).second) << "repeated key";
    // Tabs stand together, in menu order.
    if (k > 0) {
      // Compares the tab enumerators by their order. Equal neighbours are allowed, since a tab
      // spans several rows, but a return to an earlier tab fails.
      EXPECT_LE(rows[k - 1].tab, r.tab);
    }
    // The name has to be the last part of the key: "controls.preset" gives "preset". For a key
    // without a dot, npos + 1 wraps to 0 and the whole key is expected.
    EXPECT_EQ(r.name, r.key.substr(r.key.rfind('.') + 1));
    EXPECT_FALSE(r.description.empty());
    EXPECT_FALSE(r.section.empty());
    // Every key but the two preset rows names a leaf of the configuration's JSON form.
    if (r.name != "preset") {
      EXPECT_NE(config_tree_find(tree, r.key), nullptr);
    }

    // The kind of control and the type of value must agree: Info goes with OptionalText, Toggle
    // with Bool, Choice with Choice, and both Slider and Stops with Text.
    const SettingValue v = r.value(defaults);
    if (std::holds_alternative<SettingKind::Info>(r.kind.v)) {
      EXPECT_TRUE(std::holds_alternative<SettingValue::OptionalText>(v.v));
    } else if (const auto* t = std::get_if<SettingKind::Toggle>(&r.kind.v)) {
      EXPECT_TRUE(std::holds_alternative<SettingValue::Bool>(v.v));
      EXPECT_TRUE(t->set && !t->off_text.empty() && !t->on_text.empty());
    } else if (const auto* c = std::get_if<SettingKind::Choice>(&r.kind.v)) {
      // A fatal check, because std::get on the next line throws if the value holds another
      // alternative.
      ASSERT_TRUE(std::holds_alternative<SettingValue::Choice>(v.v));
      const auto& cv = std::get<SettingValue::Choice>(v.v);
      EXPECT_EQ(cv.labels.size(), c->options.size());
      // Both indexes must be strictly below the label count, which also rules out a choice with no
      // labels.
      EXPECT_LT(cv.faithful, cv.labels.size());
      EXPECT_LT(cv.index, cv.labels.size());
    } else if (const auto* s = std::get_if<SettingKind::Slider>(&r.kind.v)) {
      EXPECT_TRUE(std::holds_alternative<SettingValue::Text>(v.v));
      EXPECT_LT(s->min, s->max);
      EXPECT_GT(s->step, 0.0f);
      // The default may sit on either end of the range but not outside it, so a new default may
      // need a wider slider.
      EXPECT_GE(s->get(defaults), s->min);
      EXPECT_LE(s->get(defaults), s->max);
    } else {
      // Whatever reaches this branch is taken to be Stops. A newly added kind would make the
      // std::get below throw until it gets a branch of its own.
      EXPECT_TRUE(std::holds_alternative<SettingValue::Text>(v.v));
      EXPECT_FALSE(std::get<SettingKind::Stops>(r.kind.v).stops.empty());
    }
    if (r.section == "gameplay · patches") {
      EXPECT_EQ(r.setting_class, SettingClass::Patch);
      EXPECT_TRUE(std::get<SettingKind::Toggle>(r.kind.v).on_text.ends_with("(default)."));
      patch_keys.insert(std::string(r.name));
    }
    if (r.section == "gameplay · cheat") {
      EXPECT_EQ(r.setting_class, SettingClass::Cheat);
      // Fatal, since the next line dereferences the optional hot key.
      ASSERT_TRUE(r.hot_key.has_value());
      EXPECT_EQ(r.hot_key->size(), 1u);
    }
  }
  // The size check and the lookups work together: the lookups find missing patch rows, and the
  // size catches a row whose name is not among the patch keys.
  EXPECT_EQ(patch_keys.size(), static_cast<size_t>(kPatchCount));
  for (const char* key : kPatchKeys) EXPECT_TRUE(patch_keys.count(key)) << key;
}

// Every row reads and writes the setting its key names, and nothing else.
TEST(AppSettingsTable, EachRowChangesExactlyItsKey) {
  for (const SettingEntry& r : table()) {
    SCOPED_TRACE(std::string(r.key));
    // Info rows are left out, and so are the preset rows, which write a whole group of settings
    // and whose keys are not leaves of the tree.
    if (std::holds_alternative<SettingKind::Info>(r.kind.v) || r.name == "preset") continue;
    Config c;
    // Start from a value that can move forward in every kind.
    if (const auto* s = std::get_if<SettingKind::Slider>(&r.kind.v)) s->set(c, s->min);
    // Stops do not wrap, so starting on the first one leaves room for a forward step.
    if (const auto* s = std::get_if<SettingKind::Stops>(&r.kind.v)) s->set(c, s->stops.front().value);
    // The loop relies on forward steps wrapping from the last option to index 0. A choice whose
    // steps cannot reach index 0 would keep this test running forever.
    if (std::holds_alternative<SettingKind::Choice>(r.kind.v)) {
      // Step to the first value, then on from there.
      while (std::get<SettingValue::Choice>(r.value(c).v).index != 0) setting_entry_set(r, c, true);
    }
    // Taken after the starting value is set up, so the comparison below shows only what the one
    // step wrote.
    const Config before = c;
    const std::string label_before = on_off_label(r.value(c));
    EXPECT_TRUE(setting_entry_set(r, c, true));
    // A changed label proves that the row reads back the same setting it writes.
    EXPECT_NE(on_off_label(r.value(c)), label_before);
    // Comparing whole sets fails both when the row's own leaf stays the same and when some other
    // leaf moves too.
    EXPECT_EQ(changed_paths(before, c), std::set<std::string>{std::string(r.key)});
  }
}

// Runs one step per case and checks both the reported change and the resulting label,
// concentrating on ends, ties and values that lie between or beyond the offered ones.
TEST(AppSettingsTable, StepCases) {
  using Setup = std::function<void(Config&)>;
  struct Case {
    const char* key;
    Setup setup;
    bool forward;
    bool changed;
    const char* label;
  };
  const Setup none = [](Config&) {};
  const Setup classic_look = [](Config& c) { apply_render_preset(c, kPresetClassic); };
  // Captures d by value because the returned function outlives the parameter. With 35, the stops
  // 20 and 50 are both 15 away and 20 counts as current: forward gives 50, while back snaps to 20
  // and still reports a change. 4000000000 does not fit a signed 32-bit integer, yet must resolve
  // to the last stop, 90, so that back gives 70.
  auto fog = [](uint32_t d) { return Setup([d](Config& c) { c.render.preference.fog_distance = d; }); };
  // Sliders stop at their ends: 0.95 forward becomes 1.0, and 1.0 forward reports no change. From
  // 7.0, a step back lands on 1.0, not one step below 7.0, and counts as a change.
  auto sfx = [](float v) { return Setup([v](Config& c) { c.audio.sfx_volume = v; }); };
  // Choices wrap, unlike sliders and stops: game_speed goes from very-fast forward to slow and
  // from slow back to very-fast. Preset steps pass over custom, so from the default enhanced both
  // directions of controls.preset end on classic.
  const Case cases[] = {
      {"render.preset", classic_look, true, true, "enhanced"},  // custom does not stick
      {"render.preset", none, false, true, "classic"},
      {"render.preset", [](Config& c) { apply_render_preset(c, kPresetClassic); c.render.preference.fog_distance = 50; },
       true, true, "enhanced"},
      {"render.preset", [](Config& c) { c.render.preference.fog_distance = 50; }, false, true, "classic"},
      {"controls.preset", none, true, true, "classic"},
      {"controls.preset", none, false, true, "classic"},
      {"render.preference.fog_distance", fog(30), true, true, "50 tiles"},
      {"render.preference.fog_distance", fog(35), true, true, "50 tiles"},  // tie: 20 is nearer by order
      {"render.preference.fog_distance", fog(35), false, true, "20 tiles"},
      {"render.preference.fog_distance", fog(0), true, true, "50 tiles"},
      {"render.preference.fog_distance", fog(0), false, true, "20 tiles"},
      {"render.preference.fog_distance", fog(20), false, false, "20 tiles"},
      {"render.preference.fog_distance", fog(90), true, false, "90 tiles"},
      {"render.preference.fog_distance", fog(4000000000u), false, true, "70 tiles"},
      {"audio.sfx_volume", sfx(0.95f), true, true, "1.0"},
      {"audio.sfx_volume", sfx(1.0f), true, false, "1.0"},
      {"audio.sfx_volume", sfx(7.0f), false, true, "1.0"},  // out of range: clamped into it
      {"audio.music_volume", [](Config& c) { c.audio.music_volume = 0.05f; }, false, true, "0.0"},
      {"controls.preferences.mouse_sensitivity", [](Config& c) { c.controls.preferences.mouse_sensitivity = 3.0f; },
       true, false, "3.0"},
      {"controls.preferences.mouse_sensitivity_x", none, false, true, "95%"},
      {"render.enhancement.map_marker_scale", none, true, true, "1.25x"},
      {"render.preference.sky", none, true, true, "off"},
      {"render.preference.sky", [](Config& c) { c.render.preference.sky = false; }, false, true, "on"},
      {"render.enhancement.hud_transparency", none, false, true, "on"},
      {"audio.subtitles", none, true, true, "off"},
      {"gameplay.patches.castle_latch_bug", none, true, true, "off"},
      {"sim.options.game_speed", [](Config& c) { c.sim.options.game_speed = GameSpeed::very_fast; }, true, true,
       "slow"},
      {"sim.options.game_speed", [](Config& c) { c.sim.options.game_speed = GameSpeed::slow; }, false, true,
       "very-fast"},
      {"render.preference.window_size", [](Config& c) { c.render.preference.window_size = WindowSize::w640x480; },
       false, true, "3840x2160"},
      {"render.preference.rival_tags", none, true, true, "off"},
      {"audio.arrangement", [](Config& c) { c.audio.arrangement = MusicArrangement::gm; }, true, true, "auto"},
      {"sim.parameters.entity_pool_size", none, true, false, "20000"},
      {"sim.parameters.awake_range", none, false, false, "default"},
  };
  for (const Case& k : cases) {
    // A fresh Config for each case keeps one setup from leaking into the next.
    Config c;
    k.setup(c);
    const bool changed = setting_entry_set(row(k.key), c, k.forward);
    EXPECT_EQ(changed, k.changed) << k.key << (k.forward ? " forward" : " back");
    EXPECT_EQ(label(k.key, c), k.label) << k.key << (k.forward ? " forward" : " back");
  }

  // The enumeration-backed toggles write the enumeration value their on text describes.
  Config c;
  setting_entry_set(row("render.enhancement.hud_transparency"), c, true);
  EXPECT_EQ(c.render.enhancement.hud_transparency, HudTransparency::on);
  setting_entry_set(row("controls.preferences.fly_assistant"), c, true);
  EXPECT_EQ(c.controls.preferences.fly_assistant, FlyAssistant::on);
  // Subtitles start out on, so a single step switches them off, whereas the two steps above switch
  // their settings on.
  setting_entry_set(row("audio.subtitles"), c, true);
  EXPECT_EQ(c.audio.subtitles, Subtitles::off);
}

// Calls the row's setter with an index directly, without the stepping logic, to pin down which
// value each index stands for.
TEST(AppSettingsTable, ChoiceSettersMapIndexes) {
  struct Case {
    const char* key;
    uint32_t index;
    const char* label;
  };
  // Several indexes lie past the end on purpose. game_speed has four labels, so 4 is one too many
  // and selects the last, very-fast, while window_size ignores 7. The fallback belongs to each
  // row, not to a shared rule.
  const Case cases[] = {
      {"gameplay.enhancement.spell_selector", 9, "vn1+vn2"},
      {"sim.options.game_speed", 4, "very-fast"},
      {"audio.arrangement", 1, "fm"},
      {"audio.arrangement", 7, "gm"},
      {"render.preference.anti_aliasing", 2, "1.5x"},
      {"render.preference.anti_aliasing", 4, "off"},
      {"render.preference.rival_tags", 1, "on"},
      {"render.preference.rival_tags", 2, "off"},
      {"render.preference.rival_tags", 3, "auto"},
      {"render.enhancement.fire", 1, "enhanced"},
      {"render.enhancement.lightning", 5, "classic"},
      {"controls.preferences.bindings", 0, "classic"},
      {"controls.preferences.bindings", 5, "wasd"},
      {"controls.models.thrust", 0, "classic"},
      {"controls.models.altitude", 2, "enhanced"},
      {"render.preference.window_size", 4, "1920x1080"},
      {"render.preference.window_size", 7, "1280x960"},  // no such size: left alone
      {"render.preset", 1, "classic"},
      {"render.preset", 2, "enhanced"},  // custom is shown, never applied
      {"controls.preset", 1, "classic"},
  };
  for (const Case& k : cases) {
    // Starting from defaults matters for the ignored indexes: window_size 7 and render.preset 2
    // are expected to show the default label, meaning nothing visible was written.
    Config c;
    std::get<SettingKind::Choice>(row(k.key).kind.v).set(c, k.index);
    EXPECT_EQ(label(k.key, c), k.label) << k.key << " " << k.index;
  }
}

TEST(AppSettingsTable, LabelsNotesAndFaithfulValues) {
  Config c;
  // awake_range has three kinds of state: unset shows "default" and is faithful, 0 means off, and
  // any other number is a distance in tiles. Unset and 0 must not be merged.
  EXPECT_EQ(label("sim.parameters.awake_range", c), "default");
  EXPECT_TRUE(is_faithful_value(row("sim.parameters.awake_range").value(c)));
  c.sim.parameters.awake_range = 0;
  EXPECT_EQ(label("sim.parameters.awake_range", c), "off (always awake)");
  c.sim.parameters.awake_range = 12;
  EXPECT_EQ(label("sim.parameters.awake_range", c), "12 tiles");
  EXPECT_FALSE(is_faithful_value(row("sim.parameters.awake_range").value(c)));

  // Any set pool size, the retail 1000 included, departs from the per-game default.
  const SettingEntry& pool = row("sim.parameters.entity_pool_size");
  c.sim.parameters.entity_pool_size = 1000;
  EXPECT_EQ(on_off_label(pool.value(c)), "1000");
  EXPECT_FALSE(is_faithful_value(pool.value(c)));
  EXPECT_EQ(faithful_value_note(pool.value(c)), "(faithful: per-game default 1000)");
  // A default Config shows 20000 here, so the faithful, unset state has to be reached by clearing
  // the optional.
  c.sim.parameters.entity_pool_size.reset();
  EXPECT_EQ(on_off_label(pool.value(c)), "default");
  EXPECT_TRUE(is_faithful_value(pool.value(c)));

  // The setting is stored as a fraction and shown as a percentage, so 0.35 reads "35%" and the
  // faithful 0.5 reads "50%".
  c.controls.preferences.mouse_sensitivity_x = 0.35f;
  const SettingValue share = row("controls.preferences.mouse_sensitivity_x").value(c);
  EXPECT_EQ(on_off_label(share), "35%");
  EXPECT_EQ(faithful_value_note(share), "(faithful 50%)");
  EXPECT_FALSE(is_faithful_value(share));

  // Zero is not one of the distances that stepping lands on, but it has a label of its own instead
  // of "0 tiles".
  c.render.preference.fog_distance = 0;
  EXPECT_EQ(label("render.preference.fog_distance", c), "off (no fog)");
  EXPECT_EQ(faithful_value_note(row("render.preference.fog_distance").value(c)), "(faithful 20 tiles)");
  EXPECT_EQ(faithful_value_note(row("sim.options.game_speed").value(c)), "(slow, *normal, fast, very-fast)");

  // Movies and statistics are faithful whatever their state; movie subtitles never are.
  for (bool on : {true, false}) {
    c.render.preference.movies = c.render.preference.stats_screen = c.render.preference.movie_subtitles = on;
    const SettingValue movies = row("render.preference.movies").value(c);
    const SettingValue subtitles = row("render.preference.movie_subtitles").value(c);
    EXPECT_TRUE(is_faithful_value(movies));
    EXPECT_TRUE(is_faithful_value(row("render.preference.stats_screen").value(c)));
    EXPECT_FALSE(is_faithful_value(subtitles));
    // For these toggles the faithful state comes first and carries the star. With the setting off,
    // movies give "(*off, on)" because the current state is the faithful one, and subtitles give
    // "(*on, off)" because the opposite is.
    EXPECT_EQ(faithful_value_note(movies), on ? "(*on, off)" : "(*off, on)");
    EXPECT_EQ(faithful_value_note(subtitles), on ? "(*off, on)" : "(*on, off)");
  }

  static constexpr std::string_view labels[] = {"a", "b"};
  // The current index 5 is past the two labels, so the label falls back to "?". The faithful index
  // 0 is still valid and keeps its star in the note.
  const SettingValue beyond{SettingValue::Choice{5, 0, labels}};
  EXPECT_EQ(on_off_label(beyond), "?");
  EXPECT_EQ(faithful_value_note(beyond), "(*a, b)");
}

// --- Presets --------------------------------------------------------------------------------------

TEST(AppSettingsPresets, DetectAndApply) {
  Config c;
  // A default Config counts as enhanced in both groups, which other tests rely on when they
  // compare against Config{}.
  EXPECT_EQ(detect_preset(render_preset_group, c), kPresetEnhanced);
  EXPECT_EQ(detect_preset(controls_preset_group, c), kPresetEnhanced);

  apply_render_preset(c, kPresetClassic);
  apply_controls_preset(c, kPresetClassic);
  EXPECT_EQ(detect_preset(render_preset_group, c), kPresetClassic);
  EXPECT_EQ(detect_preset(controls_preset_group, c), kPresetClassic);

  // Numbers match within 0.001.
  c.controls.preferences.mouse_sensitivity_x = 0.5004f;
  EXPECT_EQ(detect_preset(controls_preset_group, c), kPresetClassic);
  c.controls.preferences.mouse_sensitivity_x = 0.502f;
  EXPECT_EQ(detect_preset(controls_preset_group, c), kPresetCustom);

  // One setting of the group that fits neither preset is enough to make the whole group custom.
  c.render.preference.fog_distance = 50;
  EXPECT_EQ(detect_preset(render_preset_group, c), kPresetCustom);

  // Settings outside the groups never turn a preset into custom.
  Config d;
  d.render.preference.vsync = false;
  d.render.preference.window_size = WindowSize::w640x480;
  d.controls.preferences.mouse_sensitivity = 2.5f;
  d.controls.preferences.mouse_sensitivity_y = 0.1f;
  EXPECT_EQ(detect_preset(render_preset_group, d), kPresetEnhanced);
  EXPECT_EQ(detect_preset(controls_preset_group, d), kPresetEnhanced);
}

// A preset writes exactly the paths of its group.
TEST(AppSettingsPresets, PresetsWriteOnlyTheirGroup) {
  const struct {
    const PresetGroup* group;
  } groups[] = {{&render_preset_group}, {&controls_preset_group}};
  for (const auto& g : groups) {
    const std::set<std::string> paths(g.group->paths.begin(), g.group->paths.end());
    Config c;
    g.group->apply(c, kPresetClassic);
    // Checks only that the changed leaves belong to the group. A path whose classic value equals
    // its default does not appear in the difference, so demanding equal sets would be wrong.
    for (const auto& changed : changed_paths(Config{}, c)) EXPECT_TRUE(paths.count(changed)) << changed;
    Config back = c;
    g.group->apply(back, kPresetEnhanced);
    // Going back to enhanced must restore the defaults completely, so classic may not write
    // anything that enhanced does not write too.
    EXPECT_EQ(back, Config{});
    Config same = c;
    // Applying custom changes nothing, because it describes a state and has no values of its own.
    g.group->apply(same, kPresetCustom);
    EXPECT_EQ(same, c);
  }
}

TEST(AppSettingsPresets, MergeCopiesOnlyTheGroup) {
  Config source;
  apply_render_preset(source, kPresetClassic);
  // These three settings lie outside the render group and must stay behind in the source. The
  // target keeps its defaults for them, as the last checks show.
  source.render.preference.vsync = false;
  source.render.preference.window_size = WindowSize::w640x480;
  source.controls.preferences.invert_y = true;

  Config target;
  // A value only the target has, to show that merging does not replace the whole Config.
  target.gamedata = "/games";
  merge_config_paths(render_preset_group, target, source);
  EXPECT_EQ(target.render.preference.fog_distance, 20u);
  EXPECT_EQ(detect_preset(render_preset_group, target), kPresetClassic);
  EXPECT_TRUE(target.render.preference.vsync);
  EXPECT_EQ(target.render.preference.window_size, WindowSize::w1280x960);
  EXPECT_FALSE(target.controls.preferences.invert_y);
  EXPECT_EQ(target.gamedata, "/games");
}

// --- Summary --------------------------------------------------------------------------------------

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Cuts out the rest of the line after the marker, whose length is the 14 used below: "Run
// fidelity: FAITHFUL" gives "FAITHFUL". The marker must be in the text and its length kept in step
// with that number.
std::string verdict_line(const Config& c) {
  const std::string text = settings_summary_text(c, ruv::sim::GameId::vn1, "");
  const size_t at = text.find("Run fidelity: ");
  return text.substr(at + 14, text.find('\n', at) - at - 14);
}

// A configuration with every enhancement, cheat and dev row at its faithful setting; the
// patches stay at their default (on).
Config faithful_config() {
  Config c;
  // The pool size and the control choices are set by hand because the loop below flips toggles
  // only. The default pool size, 20000, is not faithful.
  c.sim.parameters.entity_pool_size.reset();
  apply_controls_preset(c, kPresetClassic);
  for (const SettingEntry& r : table()) {
    if (r.setting_class == SettingClass::Preference || r.setting_class == SettingClass::Patch) continue;
    // A toggle has two states, so one step from the unfaithful one reaches the faithful one.
    if (!is_faithful_value(r.value(c)) && std::holds_alternative<SettingKind::Toggle>(r.kind.v))
      setting_entry_set(r, c, true);
  }
  return c;
}

TEST(AppSettingsSummary, DefaultMatchesTheCommittedText) {
  const std::string expect = read_file(std::string(RUV_TEST_SOURCE_DIR) + "/settings_summary_default.txt");
  // Separates a missing or unreadable text file from a real difference in the summary.
  ASSERT_FALSE(expect.empty());
  EXPECT_EQ(settings_summary_text(Config{}, ruv::sim::GameId::vn1, "vn1 campaign"), expect);

  // The printed form must match the returned text byte for byte, so nothing else may write to
  // standard output before the capture is read.
  testing::internal::CaptureStdout();
  print_settings_summary(Config{}, ruv::sim::GameId::vn1, "vn1 campaign");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expect);
}

TEST(AppSettingsSummary, Verdicts) {
  const std::string patches = " (29 retail patch(es) on; recordings and fixtures run retail arms)";
  Config c = faithful_config();
  // Every patch switched on, nothing else counted.
  EXPECT_EQ(verdict_line(c), "FAITHFUL" + patches);
  // With no patch left on, the bracketed patch note disappears entirely and does not show a count
  // of zero.
  for (int k = 0; k < kPatchCount; ++k) patch_arm(c.gameplay.patches, k) = PatchArm::retail;
  EXPECT_EQ(verdict_line(c), "FAITHFUL");

  // Preference rows away from faithful are marked but not counted.
  c.sim.options.game_speed = GameSpeed::fast;
  c.render.preference.fog_distance = 90;
  EXPECT_EQ(verdict_line(c), "FAITHFUL");

  // Three rows now count as enhancements: the pool size, the fps display and the thrust model. The
  // pool size counts even at 1000, since only the unset state is faithful.
  c.sim.parameters.entity_pool_size = 1000;
  c.render.debug.fps = true;
  c.controls.models.thrust = ThrustModel::enhanced;
  EXPECT_EQ(verdict_line(c), "ENHANCED (3 enhancement(s), 0 cheats)");
  // One cheat is enough to turn the verdict into MODIFIED, with the enhancements still listed
  // beside it.
  c.gameplay.cheat.ghost = true;
  EXPECT_EQ(verdict_line(c), "MODIFIED (1 modifier(s), 3 enhancement(s)) \u2014 not a faithful run");
  c.dev.plausible_spellbook = true;
  // The dev row raises the modifiers from 1 to 2, but a patch switched on only adds the note at
  // the end and leaves both counts alone.
  c.gameplay.patches.no_spell_loss = PatchArm::patched;
  EXPECT_EQ(verdict_line(c),
            "MODIFIED (2 modifier(s), 3 enhancement(s)) \u2014 not a faithful run (1 retail patch(es) on; "
            "recordings and fixtures run retail arms)");
}

TEST(AppSettingsSummary, TitlesAndMarkedLines) {
  Config c = faithful_config();
  c.sim.options.game_speed = GameSpeed::fast;
  // Puts the fog distance on its faithful value, so its line serves as the unmarked example beside
  // the marked game_speed.
  c.render.preference.fog_distance = 20;
  const std::string vn2 = settings_summary_text(c, ruv::sim::GameId::vn2, "level 3");
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the text begins with this title.
  EXPECT_EQ(vn2.rfind("\nDerezaz 2 \u00B7 level 3\n", 0), 0u);
  EXPECT_EQ(settings_summary_text(c, ruv::sim::GameId::vn1uf, "").rfind("\nDerezaz: Vuradirar \u00B7 \n", 0), 0u);
  // A marked line swaps two of its four leading spaces for a bullet and a space, and names are
  // padded to 21 characters, so values line up whether or not a line is marked.
  EXPECT_NE(vn2.find("\n  \u2022 game_speed           fast "), std::string::npos);
  EXPECT_NE(vn2.find("\n  \u2022 movie_subtitles      on "), std::string::npos);
  EXPECT_NE(vn2.find("\n    fog_distance         20 tiles "), std::string::npos);
  // The last row of the table closes the summary, followed by an empty line, so a new last row
  // changes this ending.
  EXPECT_TRUE(vn2.ends_with("  [--plausible-spellbook | dev.plausible_spellbook]  (level load)\n\n"));
}

// --- Presentation helpers ---------------------------------------------------------------------------

TEST(AppUi, TextHelpers) {
  static constexpr std::string_view labels[] = {"slow", "normal", "fast"};
  EXPECT_EQ(faithful_note_parts(labels, 1), (std::vector<std::string>{"slow", "*normal", "fast"}));
  // A faithful index past the end stars nothing and still lists the labels.
  EXPECT_EQ(faithful_note_parts(labels, 9), (std::vector<std::string>{"slow", "normal", "fast"}));
  EXPECT_TRUE(faithful_note_parts({}, 0).empty());

  // Splits at each dot and keeps empty parts, so the result has one part more than there are dots:
  // "a..b." has three dots and gives four parts, and an empty key gives one empty part.
  EXPECT_EQ(settings_values_json("render.preference.sky"), (std::vector<std::string>{"render", "preference", "sky"}));
  EXPECT_EQ(settings_values_json("a..b."), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(settings_values_json(""), (std::vector<std::string>{""}));

  const Config c;
  const std::span<const SettingEntry> rows(table());
  // The last argument is a lower limit: the widest label has 7 characters, so 0 gives 7 and 30
  // gives 30. With no rows, the limit itself comes back.
  EXPECT_EQ(max_setting_value_width(rows.first(3), c, 0), 7u);   // "default"
  EXPECT_EQ(max_setting_value_width(rows.first(3), c, 30), 30u);
  // Picks the third row alone and expects the game speed note, so this check also depends on the
  // row order.
  EXPECT_EQ(max_faithful_note_width(rows.subspan(2, 1), c, 0), std::string("(slow, *normal, fast, very-fast)").size());
  EXPECT_EQ(max_faithful_note_width({}, c, 4), 4u);
}

}  // namespace

}  // namespace settings_test
