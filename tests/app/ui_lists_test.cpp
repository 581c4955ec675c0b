/*
 * Checks the helpers that turn settings, level data and measurements into the rows, texts and
 * flags a screen or a report shows. Each test builds its own input, calls the helpers directly and
 * compares whole results, so the tests share no state and can run in any order. The settings table
 * is the common source for the first two: flags and value texts come back as lists parallel to it,
 * so an entry is found by its key and its result read at the same index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/config/rules.hpp"
#include "app/config/settings.hpp"
#include "app/config/ui.hpp"

namespace ruv::app {
namespace {

using Texts = std::vector<std::string>;

// A rule key covers itself and whatever follows it after a dot. A mere longer spelling does not
// match, so the near misses (modelsx, patchesx, fog_distance_near) guard against a plain prefix
// comparison.
TEST(AppUiLists, SessionRuleKeysAndLockedRows) {
  struct Row {
    std::string_view key;
    bool rule;
  };
  const Row rows[] = {
      {"sim", true},
      {"sim.parameters.awake_range", true},
      {"simulation", false},
      {"gameplay.patches.ball_owner_recolor", true},
      {"gameplay.patchesx", false},
      {"controls.models", true},
      {"controls.models.thrust", true},
      {"controls.modelsx", false},
      {"controls.preferences.invert_y", false},
      {"render.preference.fog_distance", true},
      {"render.preference.fog_distance_near", false},
      {"render.preference.sky", false},
      {"", false},
  };
  for (const Row& r : rows) EXPECT_EQ(is_session_rule_key(r.key), r.rule) << r.key;

  const std::vector<SettingEntry> table = build_settings_table();
  const std::vector<uint8_t> flags = session_locked_flags(table);
  ASSERT_EQ(flags.size(), table.size());
  // Looks a flag up by key, so reordering the table does not break the test. A missing key records
  // a failure and yields -1, which matches neither flag value.
  const auto flag_of = [&](std::string_view key) {
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i].key == key) return int(flags[i]);
    ADD_FAILURE() << key << " is not in the table";
    return -1;
  };
  EXPECT_EQ(flag_of("render.preset"), 1);  // sets render.preference.fog_distance
  EXPECT_EQ(flag_of("controls.preset"), 1);  // sets controls.models.thrust
  EXPECT_EQ(flag_of("render.preference.fog_distance"), 1);
  EXPECT_EQ(flag_of("render.preference.sky"), 0);
  EXPECT_TRUE(session_locked_flags({}).empty());
}

TEST(AppUiLists, ValueTextsAndRuleRows) {
  const std::vector<SettingEntry> table = build_settings_table();
  const Config config;
  const Texts texts = options_menu_value_texts(table, config);
  ASSERT_EQ(texts.size(), table.size());
  std::string fog;
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].key == "render.preference.fog_distance") fog = texts[i];
  // Also catches the key missing from the table, since fog would then still be empty.
  EXPECT_FALSE(fog.empty());

  const std::pair<std::string_view, std::string_view> pairs[] = {{"Fog", "render.preference.fog_distance"},
                                                                 {"Nothing", "render.no_such_key"}};
  const auto rows = rule_value_rows(pairs, table, config);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Fog", fog}));
  EXPECT_EQ(rows[1].second, "?");
  // With an empty table even a real key cannot be resolved, so the label stays and the value
  // becomes a question mark.
  EXPECT_EQ(rule_value_rows({pairs, 1}, {}, config)[0], (std::pair<std::string, std::string>{"Fog", "?"}));
}

TEST(AppUiLists, ArenaNamesNetworkRowsAndSubtitles) {
  const Texts none = vn1_arena_names_default({}, sim::GameId::vn1);
  ASSERT_EQ(none.size(), 20u);
  EXPECT_EQ(none[0], "Arena 1");
  EXPECT_EQ(none[19], "Arena 20");
  EXPECT_EQ(vn1_arena_names_default({}, sim::GameId::vn1uf).size(), 10u);
  const Texts three = {"Ring", "Moor", "Fen"};
  // Given names fill the first places and the rest are numbered by position from 1, so after three
  // names the fourth reads Arena 4.
  const Texts named = vn1_arena_names_default(three, sim::GameId::vn1uf);
  ASSERT_EQ(named.size(), 10u);
  EXPECT_EQ(named[2], "Fen");
  EXPECT_EQ(named[3], "Arena 4");

  // The two ports differ so the rows show which one was picked: hosting shows 7000, joining 7777.
  const NetworkPageTexts page{"10.0.0.2", "7000", "7777", "sesame"};
  const auto host = network_field_rows(network_page_kinds(true), 0, page, true, 1, true);
  EXPECT_EQ(host, (std::vector<NetworkFieldRow>{{"Port:", "7000"}, {"Passphrase:", "sesame_"}}));
  const auto join = network_field_rows(network_page_kinds(false), 0, page, false, 1, true);
  EXPECT_EQ(join, (std::vector<NetworkFieldRow>{{"Address:", "10.0.0.2"}, {"Port:", "7777_"}, {"Passphrase:", "sesame"}}));
  // The second argument shifts the focus index: with 1 there and focus 1, the underscore lands on
  // row 0 instead of row 1.
  EXPECT_EQ(network_field_rows(network_page_kinds(false), 1, page, false, 1, true)[0].value, "10.0.0.2_");
  EXPECT_EQ(network_field_rows(network_page_kinds(false), 0, page, false, 1, false)[1].value, "7777");

  // A final newline leaves an empty last line, and a carriage return is dropped without breaking
  // the line.
  EXPECT_EQ(movie_subtitle_lines("one\r\ntwo\r\n"), (Texts{"one", "two", ""}));
  EXPECT_EQ(movie_subtitle_lines("a\rb"), (Texts{"ab"}));
  EXPECT_EQ(movie_subtitle_lines(""), (Texts{""}));
}

TEST(AppUiLists, StatsTableWidth) {
  std::vector<float> glyphs(70, 0.0f);
  // A character's width sits at its code plus one, so 70 entries reach A and B but not z.
  glyphs['A' + 1] = 5;
  glyphs['B' + 1] = 7;
  EXPECT_EQ(stats_table_width({}, glyphs, 2, 30), 30.0f);
  const std::vector<StatsRow> rows = {{"AB", "A", false}, {"A", "", true}, {"z", "", false}};
  // 5 + 7 + 5 + 4u = 25; 5 + 4u + 2u = 17; 'z' has no glyph: 4 + 4u = 12.
  EXPECT_EQ(stats_table_width(rows, glyphs, 2, 0), 25.0f);
  EXPECT_EQ(stats_table_width(rows, glyphs, 2, 40), 40.0f);
  glyphs['B' + 1] = std::numeric_limits<float>::quiet_NaN();
  // The row holding B drops out of the maximum and leaves the second row's 17; a fallback width of
  // 4 for B would have given 22.
  EXPECT_EQ(stats_table_width(rows, glyphs, 2, 0), 17.0f);
  // A label is measured by character: U+00E9 is one glyph (entry 0xE9 + 1), not one per UTF-8 byte.
  std::vector<float> wide(300, 0.0f);
  wide[0xE9 + 1] = 6;
  const std::vector<StatsRow> accented = {{"\xC3\xA9", "", false}};
  EXPECT_EQ(stats_table_width(accented, wide, 2, 0), 14.0f);
}

TEST(AppUiLists, LauncherSnapshotsAndBakedGames) {
  const Config config;
  EXPECT_FALSE(launcher_custom_snapshot(0, config));
  const uint32_t controls = detect_preset(controls_preset_group, config);
  EXPECT_EQ(launcher_custom_snapshot(1, config).has_value(), controls == kPresetCustom);
  Config custom = config;
  apply_controls_preset(custom, kPresetEnhanced);
  // Flipping the value the preset just set makes the config differ from it, whatever that value
  // is.
  custom.controls.preferences.invert_y = !custom.controls.preferences.invert_y;
  ASSERT_EQ(detect_preset(controls_preset_group, custom), kPresetCustom);
  const std::optional<Config> copy = launcher_custom_snapshot(1, custom);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->controls.preferences.invert_y, custom.controls.preferences.invert_y);

  const std::filesystem::path nowhere = std::filesystem::path(::testing::TempDir()) / "no-baked-tree";
  EXPECT_FALSE(game_has_baked_levels(std::string("needs work"), 0, nowhere));
  EXPECT_FALSE(game_has_baked_levels(std::nullopt, 2, nowhere));
}

TEST(AppUiLists, ProbeRowsAndCensus) {
  std::vector<sim::ThingView> views(3);
  views[0] = {};
  views[0].x = 512;
  views[0].y = 65535;
  views[0].z = -128;
  views[1].life = -1;
  views[2].life = 5;
  views[2].x = 128;
  views[2].z = 1024;
  // Positions are in 256ths: x 512 gives 2. The view with negative life is skipped, and y 65535
  // stays positive rather than wrapping to a negative.
  EXPECT_EQ(probe_positions(views), (std::vector<std::pair<float, float>>{{2.0f, 65535.0f / 256.0f}, {0.5f, 0.0f}}));
  EXPECT_EQ(probe_heights(views), (std::vector<float>{-0.5f, 4.0f}));

  const auto thing = [](uint16_t c, uint16_t m) {
    sim::LevelThing t;
    t.class_ = c;
    t.model = m;
    return t;
  };
  const std::vector<sim::LevelThing> things = {thing(5, 7), thing(10, 82), thing(5, 8), thing(3, 4), thing(3, 5)};
  const std::vector<sim::LevelThing> rows = probe_species_rows(things, 5, 8);
  // Five things become three in list order: (5, 7) is dropped for its model, and the two of class
  // 3 yield one row.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].class_, 10);
  EXPECT_EQ(rows[1].model, 8);
  EXPECT_EQ(rows[2].class_, 3);

  const std::vector<std::pair<float, float>> positions = {{1, 1}, {2, 2}, {3, 3}};
  const std::vector<size_t> members = {2, 0};
  EXPECT_EQ(probe_index_lookup(members, positions), (std::vector<std::pair<float, float>>{{3, 3}, {1, 1}}));

  std::vector<std::vector<size_t>> clusters = {{1}, {2, 3}, {4}, {5, 6, 7}, {8, 9}};
  sort_clusters_by_size(clusters);
  // Largest first, and equal sizes keep their order: {2, 3} stays ahead of {8, 9}, and {1} ahead
  // of {4}.
  EXPECT_EQ(clusters, (std::vector<std::vector<size_t>>{{5, 6, 7}, {2, 3}, {8, 9}, {1}, {4}}));

  const OccupantCount census[] = {{5, 12, 300}, {10, 0, 2}};
  // The literals are split after the multiplication sign because a hex escape would otherwise
  // swallow the digits that follow it.
  EXPECT_EQ(occupant_census_text(census), (Texts{"c5m12\xC3\x97" "300", "c10m0\xC3\x97" "2"}));
}

}  // namespace
}  // namespace ruv::app
