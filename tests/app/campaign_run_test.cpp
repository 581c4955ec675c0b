// Campaigns played through the program's frames over a baked tree made at test time. First game:
// the level won, the won-level movie, the statistics screen with the level's figures, a key, and
// the main menu with the campaign at the next level. Second game: level 4 won without its bonus,
// its cut-scene, the world map, the flight to level 5 and that level's launch.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "app/level/campaign.hpp"
#include "app/level/level_spellbook.hpp"
#include "app/play/app.hpp"
#include "app/play/session_start.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/world_map.hpp"
#include "sim/engine/queries_hud.hpp"
#include "sim/engine/world.hpp"
#include "support/baked_tree.hpp"
#include "support/captured_streams.hpp"
#include "support/menu_art_vn1.hpp"
#include "support/movie_bundle.hpp"
#include "support/play_app.hpp"
#include "support/world_map_art.hpp"
#include "support/work_dir.hpp"

namespace ruv::app {
namespace {

using std::chrono::milliseconds;

// Frames of 20 ms until `done` holds; false when 600 frames pass first.
template <class Done>
bool frames_until(App& app, const test::ScriptedClock& clock, Done done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    test::run_frame(app, clock, milliseconds(20));
  }
  return done();
}

TEST(AppCampaignRun, AWonLevelPlaysItsMovieShowsItsFiguresAndReturnsToTheMenu) {
  test::TempWorkDir dir("campaign-run");
  test::write_play_tree("baked");
  test::write_movie_bundle("baked/assets/vn1-movies", {{"levelw1", 4}, {"levelw2", 4}});
  test::write_menu_art("baked/assets/vn1-ui", test::vn1_menu_art());
  test::write_menu_art("baked/assets/vn1-ui", test::vn1_stats_art());

  test::ScriptedClock clock;
  Config config;
  config.audio.sound = config.audio.music = false;
  LoadedLevel level = test::load_play_level("baked", sim::GameId::vn1);
  test::give_hud_atlas(level);  // the frame's HUD step notices the completed level
  App app = test::play_app(std::move(level), config, clock);
  Result<CampaignState> campaign = campaign_open(sim::GameId::vn1, std::nullopt, false);
  ASSERT_TRUE(campaign.ok()) << campaign.error().message;
  app.campaign = std::move(*campaign);
  for (int i = 0; i < 10; ++i) test::run_frame(app, clock, milliseconds(20));
  ASSERT_EQ(app.screen, Screen::playing);

  // The first game completes a level at the exit request that follows the win.
  sim::World& world = *app.level_state->session.world;
  world.won[0] = 1;
  world.exit_request = 1;
  ASSERT_TRUE(frames_until(app, clock, [&] { return app.screen != Screen::playing; }));
  ASSERT_EQ(app.screen, Screen::movie);
  ASSERT_TRUE(app.movie_player && app.movie_player->movie);
  EXPECT_TRUE(app.movie_player->movie->name.starts_with("levelw")) << app.movie_player->movie->name;
  EXPECT_EQ(app.campaign->campaign_level, 1u);

  ASSERT_TRUE(frames_until(app, clock, [&] { return app.screen != Screen::movie; }));
  ASSERT_EQ(app.screen, Screen::stats);
  ASSERT_TRUE(app.stats_screen.has_value());
  EXPECT_EQ(app.stats_screen->title.find("Alpha") != std::string::npos, true) << app.stats_screen->title;
  EXPECT_EQ(app.stats_screen->rows.size(), 12u);

  // Any key leaves the figures for the main menu.
  EventLoop loop;
  app_window_event(app, loop, render::KeyInput{render::key::space, render::LogicalKey::space, " ", true, false});
  ASSERT_TRUE(frames_until(app, clock, [&] { return app.screen != Screen::stats; }));
  EXPECT_EQ(app.screen, Screen::main_menu);
  EXPECT_FALSE(app.level_state);
  ASSERT_TRUE(app.campaign.has_value());
  EXPECT_EQ(app.campaign->campaign_level, 1u);
  test::run_frame(app, clock, milliseconds(20));
  EXPECT_TRUE(app.frontend_vn1.has_value());
}

TEST(AppCampaignRun, SecondGameLevelFourLeadsThroughItsCutsceneAndTheMapToLevelFive) {
  test::TempWorkDir dir("campaign-run-vn2");
  test::write_play_tree("baked");
  for (const uint32_t number : {4u, 5u}) {
    import::LevelPackage package = test::sample_play_package(sim::GameId::vn2);
    package.meta.level = number;
    test::write_package_file("baked/vn2/level-00" + std::to_string(number) + ".obll", package);
  }
  test::write_movie_bundle("baked/assets/vn2-movies", {{"cut1", 4}});
  test::write_menu_art("baked/assets/vn2-ui", test::vn2_map_art());

  test::ScriptedClock clock;
  Config config;
  config.audio.sound = config.audio.music = false;
  LoadedLevel first = test::load_play_level("baked", sim::GameId::vn2);
  test::give_hud_atlas(first);
  App app = test::play_app(std::move(first), config, clock);
  Result<CampaignState> campaign = campaign_open(sim::GameId::vn2, std::nullopt, false);
  ASSERT_TRUE(campaign.ok()) << campaign.error().message;
  app.campaign = std::move(*campaign);
  EventLoop loop;
  launch_next_level(app, 4, false, loop);
  ASSERT_EQ(app.screen, Screen::playing);
  ASSERT_EQ(app.level_state->level.level_number, 4u);
  test::give_hud_atlas(app.level_state->level);
  for (int i = 0; i < 10; ++i) test::run_frame(app, clock, milliseconds(20));

  // The second game completes a level at its won latch.
  app.level_state->session.world->won[0] = 1;
  ASSERT_TRUE(frames_until(app, clock, [&] { return app.screen != Screen::playing; }));
  ASSERT_EQ(app.screen, Screen::movie);
  ASSERT_TRUE(app.movie_player && app.movie_player->movie);
  EXPECT_EQ(app.movie_player->movie->name, "cut1");

  ASSERT_TRUE(frames_until(app, clock, [&] { return app.screen != Screen::movie; }));
  ASSERT_EQ(app.screen, Screen::world_map);
  ASSERT_TRUE(app.world_map.has_value());
  ASSERT_TRUE(frames_until(app, clock, [&] { return !app.world_map->panning && !app.world_map->flying; }));

  // The won level's statistics card shows first; a press puts it away.
  ASSERT_EQ(app.world_map->card, std::optional<uint32_t>{4});
  app_window_event(app, loop, render::MouseInput{true, render::MouseButton::left});
  app_window_event(app, loop, render::MouseInput{false, render::MouseButton::left});
  test::run_frame(app, clock, milliseconds(20));
  EXPECT_FALSE(app.world_map->card.has_value());

  // A press on level 5's landmark (the window stands at 1280 x 960: the map at scale 2).
  const auto& record = std::get<Vn2CampaignRecord>(app.campaign->record);
  const std::vector<SelectableLandmark> landmarks = worldmap_selectable_landmarks(record);
  const auto five = std::ranges::find_if(landmarks, [](const SelectableLandmark& l) { return l.level == 5; });
  ASSERT_NE(five, landmarks.end());
  const MapPoint scroll = app.world_map->scroll;
  testing::internal::CaptureStdout();
  app_window_event(app, loop, render::CursorMoved{2 * (five->x + 20 - scroll.x), 2 * (five->y + 20 - scroll.y)});
  app_window_event(app, loop, render::MouseInput{true, render::MouseButton::left});
  app_window_event(app, loop, render::MouseInput{false, render::MouseButton::left});
  const bool launched = frames_until(app, clock, [&] { return app.screen != Screen::world_map; });
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(launched) << out;
  EXPECT_NE(out.find("world map: flying to level 5\ncampaign: launching level 5\n"), std::string::npos) << out;
  EXPECT_EQ(app.screen, Screen::playing);
  ASSERT_TRUE(app.level_state);
  EXPECT_EQ(app.level_state->level.level_number, 5u);
  EXPECT_TRUE(app.cutscenes_shown[0]);
}

// The first game's campaign carries the spells it holds into the level it launches: the level's
// book lists them in ascending order (the level's own mask permits them all) and the local seat
// owns them once the World is built; a campaign that holds none adds none.
TEST(AppCampaignRun, TheFirstGameCarriesItsHeldSpellsIntoTheLevelItLaunches) {
  test::TempWorkDir dir("campaign-carry");
  test::write_play_tree("baked");
  test::ScriptedClock clock;
  Config config;
  config.audio.sound = config.audio.music = false;
  App app = test::play_app(test::load_play_level("baked", sim::GameId::vn1), config, clock);
  struct Row {
    const char* name;
    std::vector<uint8_t> held;
    std::vector<uint8_t> book;
  };
  const Row rows[] = {{"nothing held", {}, {}}, {"three held", {15, 3, 7}, {3, 7, 15}}};
  std::array<bool, 24> owned_alone{};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const test::Streams said = test::captured([&] {
      Result<CampaignState> campaign = campaign_open(sim::GameId::vn1, std::nullopt, false);
      ASSERT_TRUE(campaign.ok()) << campaign.error().message;
      for (const uint8_t spell : row.held) std::get<Vn1CampaignRecord>(campaign->record).spells_held[spell] = 1;
      app.campaign = std::move(*campaign);
      EventLoop loop;
      launch_next_level(app, 0, false, loop);
    });
    ASSERT_EQ(app.screen, Screen::playing) << said.out << said.err;
    ASSERT_TRUE(app.level_state && app.level_state->level.setup);
    EXPECT_EQ(app.level_state->level.setup->vn1_spellbook, row.book);
    const sim::SpellPanel panel = sim::hud_spell_panel(*app.level_state->session.world, 0);
    if (row.held.empty()) owned_alone = panel.owned;
    for (uint8_t spell = 0; spell < 24; ++spell) {
      const bool carried = std::ranges::find(row.book, spell) != row.book.end();
      EXPECT_EQ(panel.owned[spell], owned_alone[spell] || carried) << int(spell);
    }
  }
  for (const uint8_t spell : {3, 7, 15}) EXPECT_FALSE(owned_alone[spell]) << int(spell);
}

// The request every campaign level is launched with carries the spells a first-game record holds
// (the expansion's too), in ascending order; a second-game campaign carries none whatever its
// record owns, and neither does a launch without a campaign.
TEST(AppCampaignRun, OnlyAFirstGameRecordCarriesSpellsIntoTheLevelRequest) {
  test::TempWorkDir dir("campaign-carried");
  struct Row {
    sim::GameId game;
    std::vector<uint8_t> held;
    std::vector<uint8_t> carried;
  };
  const Row rows[] = {
      {sim::GameId::vn1, {15, 3, 7}, {3, 7, 15}},
      {sim::GameId::vn1uf, {23, 0}, {0, 23}},
      {sim::GameId::vn2, {0, 5, 25}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(sim::to_string(row.game));
    Result<CampaignState> campaign = campaign_open(row.game, std::nullopt, false);
    ASSERT_TRUE(campaign.ok()) << campaign.error().message;
    for (const uint8_t spell : row.held) {
      if (auto* vn1 = std::get_if<Vn1CampaignRecord>(&campaign->record)) vn1->spells_held[spell] = 1;
      if (auto* vn2 = std::get_if<Vn2CampaignRecord>(&campaign->record)) vn2->owned_flags[spell] = 1;
    }
    const LoadRequest request = campaign_level_request(LoadOptions{}, *campaign, 0);
    EXPECT_EQ(request.carried_spells, row.carried);
    EXPECT_EQ(carried_spell_list(&*campaign), row.carried);
  }
  EXPECT_TRUE(carried_spell_list(nullptr).empty());
}

}  // namespace
}  // namespace ruv::app
