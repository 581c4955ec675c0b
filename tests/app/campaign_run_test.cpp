// A first-game campaign played through the program's frames over a baked tree made at test time:
// the level won, the won-level movie, the statistics screen with the level's figures, a key, and
// the main menu with the campaign at the next level.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/app.hpp"
#include "app/campaign.hpp"
#include "app/window_events.hpp"
#include "sim/engine/world.hpp"
#include "support/menu_art_vn1.hpp"
#include "support/movie_bundle.hpp"
#include "support/play_app.hpp"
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

}  // namespace
}  // namespace ruv::app
