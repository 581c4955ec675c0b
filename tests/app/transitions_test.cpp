/*
 * Runs the steps that take the app from one screen to the next and compares what each one leaves
 * behind: the calls on the fake audio, renderer and window in order, both output streams, the
 * current screen and the exit request. Most tests are tables whose rows set up a fresh app, run
 * one step through run_step and check the result. The baked assets are not in the working folder,
 * so a screen opens only where the setup has already put its object into the app; otherwise the
 * expected result is the failure note and the path taken after it. The local seat is a global
 * shared by all rows and has to be reset between them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/screens/transitions.hpp"
#include "support/app_fakes.hpp"

namespace transitions_test {

namespace {

using namespace ruv::app;
using ruv::sim::GameId;
using ruv::test::PortLog;
using ruv::test::TestAppParts;
using ruv::test::test_app;
using ruv::test::test_level_state;
using Calls = std::vector<std::string>;

// Starts from a new record of the game, so only the outcome, the next level and the current level
// differ between callers. With the defaults nothing is pending and both level numbers are 0, which
// is enough for rows where only the campaign's game matters.
CampaignState campaign_of(GameId game, PendingOutcome outcome = PendingOutcome::none, uint32_t next = 0,
                          uint32_t level = 0) {
  CampaignState campaign;
  campaign.game = game;
  campaign.record = new_campaign_record(game);
  campaign.pending_outcome = outcome;
  campaign.next_level = next;
  campaign.campaign_level = level;
  return campaign;
}

// What one step did: the port calls, both standard streams, the screen and the exit request.
struct Seen {
  Calls calls;
  std::string out;
  std::string err;
  Screen screen = Screen::playing;
  bool exit = false;
};

// Runs one step and collects its traces. The event loop is new on each call, so an exit requested
// by an earlier step on the same app cannot show up in a later result; the app itself is kept,
// which lets a test call this several times to follow a sequence.
Seen run_step(App& app, PortLog& log, const std::function<void(App&, EventLoop&)>& step) {
  // Drops whatever the setup or an earlier step recorded, so that the expected lists hold this
  // step's calls alone.
  log.calls.clear();
  EventLoop loop;
  // GoogleTest allows one capture per stream at a time, so both captures started here must be
  // fetched below before the next call. Nothing between may return early.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  step(app, loop);
  Seen seen;
  seen.out = testing::internal::GetCapturedStdout();
  seen.err = testing::internal::GetCapturedStderr();
  // A copy, because the next run_step on the same log clears it while the earlier result may still
  // be compared.
  seen.calls = log.calls;
  seen.screen = app.screen;
  seen.exit = loop.exit_requested;
  return seen;
}

// Uses EXPECT throughout, so one wrong row reports all its differences together. The calls are
// compared as a whole list: an extra call, a missing one or a changed order fails.
void expect_seen(const Seen& seen, const Calls& calls, Screen screen, const std::string& out, const std::string& err,
                 bool exit) {
  EXPECT_EQ(seen.calls, calls);
  EXPECT_EQ(seen.screen, screen);
  EXPECT_EQ(seen.out, out);
  EXPECT_EQ(seen.err, err);
  EXPECT_EQ(seen.exit, exit);
}

// Ending a first-game level: the audio forgets the level, the renderer drops it, the menu music starts.
const Calls kEndVn1Level = {"reset_sound_requests", "stop_speech", "clear_seat_alarm", "clear_level",
                            "play_music csetup loop"};
// The note on standard error when the first game's menu has to be loaded from disk. Rows that put
// frontend_vn1 into the app beforehand do not get it, and their menu goes on to set the pointer.
const std::string kNoVn1Menu =
    "note: main menu unavailable: baked/assets/vn1-ui/menu-bg.bin: No such file or directory (rebake — epoch 18 "
    "adds it)\n";

// Ending a second-game level for the loaded world map: the map holds the pointer at the window's
// centre and starts the menu music.
const Calls kEndVn2ToMap = {"reset_sound_requests",
                            "stop_speech",
                            "clear_seat_alarm",
                            "clear_level",
                            "play_music vn2-menu loop",
                            "hold_pointer_in_map",
                            "warp_cursor 320.000000 240.000000",
                            "play_music vn2-menu loop"};

// Takes the first list by value, so the shared constants stay unchanged when a row appends its own
// calls to them.
Calls concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The movie bundle of the game is not baked in the test's working folder.
std::string no_movies(const std::string& folder) {
  return "note: movies unavailable: baked/assets/" + folder + "/movies.json: No such file or directory\n";
}

// One table entry, filled by position, so a new field belongs at the end or every row shifts. The
// setup runs before recording starts; the check runs after the comparison and looks at app state
// that the ports and streams do not show. Rows may leave out the last two fields, which then mean
// no exit and no further check.
struct Row {
  const char* name;
  TestAppParts parts;
  std::function<void(App&)> setup;
  std::function<void(App&, EventLoop&)> step;
  Calls calls;
  Screen screen;
  std::string out;
  std::string err;
  bool exit = false;
  std::function<void(const App&)> check = nullptr;
};

void run_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    App app = test_app(log, row.parts);
    // The seat is a global, not part of App. The netplay setup moves it to 3, and without this
    // reset a row that failed to restore it would carry that seat into the next one.
    g_local_seat = 0;
    row.setup(app);
    const Seen seen = run_step(app, log, row.step);
    expect_seen(seen, row.calls, row.screen, row.out, row.err, row.exit);
    // An empty std::function throws when called, so rows without a check must be skipped here.
    if (row.check) row.check(app);
  }
}

// Covers end_session alone and enter_main_menu, which also ends a level if one is loaded. In the
// combined case the menu music is requested twice, once by the ending level and once by the menu,
// and the expected lists contain both.
TEST(AppTransitions, SessionEndAndMainMenu) {
  const auto main_menu = [](App& app, EventLoop&) { enter_main_menu(app); };
  const TestAppParts bare{false, false, false};
  run_rows({
      {"no level: end_session touches nothing, not even the music", {},
       [](App& app) {
         app.screen = Screen::world_map;
         app.paused = true;
       },
       [](App& app, EventLoop&) { end_session(app); }, {}, Screen::world_map, "", "", false,
       [](const App& app) { EXPECT_TRUE(app.paused); }},
      {"no level: the main menu starts its music once and frees the pointer", {},
       [](App& app) {
         app.campaign = campaign_of(GameId::vn1);
         app.frontend_vn1.emplace();
         // Marks the level's atlas as uploaded so that the check can see the menu reset it to
         // kAtlasNone.
         app.uploaded_atlas = kAtlasLevel;
       },
       main_menu, {"stop_speech", "play_music csetup loop", "grab_pointer false"}, Screen::main_menu, "", "", false,
       [](const App& app) { EXPECT_EQ(app.uploaded_atlas, kAtlasNone); }},
      {"no campaign: the music is the second game's, whose front end the menu shows", {},
       [](App& app) {
         app.frontend_vn1.emplace();
         app.uploaded_atlas = kAtlasLevel;
       },
       main_menu, {"stop_speech", "play_music vn2-menu loop", "grab_pointer false"}, Screen::main_menu, "", "", false,
       [](const App& app) { EXPECT_EQ(app.uploaded_atlas, kAtlasNone); }},
      {"a second-game level under a first-game campaign leads to the first game's menu", {},
       [](App& app) {
         // The level and the campaign name different games on purpose: the csetup track and the
         // first game's menu note show that the campaign decides. The 8 gives the level an atlas
         // of that width, which the check finds again in ui_atlas after the level is gone.
         app.level_state = test_level_state(GameId::vn2, 8);
         app.campaign = campaign_of(GameId::vn1);
         app.pointer_grabbed = true;
       },
       main_menu, concat(kEndVn1Level, {"stop_speech", "play_music csetup loop"}), Screen::main_menu, "", kNoVn1Menu,
       false,
       [](const App& app) {
         EXPECT_FALSE(app.level_state);
         ASSERT_TRUE(app.ui_atlas);
         EXPECT_EQ(app.ui_atlas->width, 8u);  // the level's atlas now serves the front end
         EXPECT_TRUE(app.pointer_grabbed);    // a menu that cannot load leaves the pointer alone
         EXPECT_FALSE(app.frontend_vn1);
       }},
      {"a paused level resumes the audio as it ends and drops the menus", {},
       [](App& app) {
         app.level_state = test_level_state(GameId::vn1uf);
         app.campaign = campaign_of(GameId::vn1uf);
         // Being paused adds one call, set_paused false, between clearing the alarm and clearing
         // the level. That is why this row spells out its list and does not use kEndVn1Level.
         app.paused = true;
         app.options_menu.emplace();
         app.slot_panel.emplace();
         app.level_end_timer = {true, 0.5f};
         app.subtitle_text = "A whisper";
         app.tick_accumulator = 0.03f;
         // This level is built without an atlas, so the one set here must survive the end of the
         // session; the row above shows the opposite case, where the level's atlas takes its
         // place.
         app.ui_atlas = ruv::present::UiAtlas{};
       },
       [](App& app, EventLoop&) { end_session(app); },
       {"reset_sound_requests", "stop_speech", "clear_seat_alarm", "set_paused false", "clear_level",
        "play_music csetup loop"},
       Screen::playing, "", "", false,
       [](const App& app) {
         EXPECT_FALSE(app.paused || app.options_menu || app.slot_panel || app.level_end_timer.active ||
                      app.subtitle_text);
         EXPECT_EQ(app.tick_accumulator, 0.0f);
         EXPECT_TRUE(app.ui_atlas);  // a level without an atlas keeps the front end's
       }},
      {"a second-game campaign's menu draws its own pointer", {},
       [](App& app) {
         app.campaign = campaign_of(GameId::vn2);
         app.frontend_vn2.emplace();
       },
       main_menu, {"stop_speech", "play_music vn2-menu loop", "release_pointer"}, Screen::main_menu, "", ""},
      {"music off", {},
       [](App& app) {
         app.config.audio.music = false;
         app.frontend_vn1.emplace();
       },
       main_menu, {"stop_speech", "grab_pointer false"}, Screen::main_menu, "", ""},
      {"a track that will not play is a note", {},
       [](App& app) {
         // The fake still records the play_music call and then reports this error. The step must
         // turn it into a note and carry on, as the pointer call after it shows.
         static_cast<ruv::test::FakeAudio&>(*app.audio).music_error = "no music track named csetup";
         app.campaign = campaign_of(GameId::vn1);
         app.frontend_vn1.emplace();
       },
       main_menu, {"stop_speech", "play_music csetup loop", "grab_pointer false"}, Screen::main_menu, "",
       "note: menu music: no music track named csetup\n"},
      {"without audio, renderer or window", bare,
       [](App& app) { app.level_state = test_level_state(GameId::vn1); }, main_menu, {}, Screen::main_menu, "",
       kNoVn1Menu},
  });
}

// Leaving depends on what is in the app: a network game goes back to the parked campaign's menu, a
// second-game campaign to its world map, the other campaigns to the main menu, and with no
// campaign the program ends.
TEST(AppTransitions, LeavingAGame) {
  const auto leave = [](App& app, EventLoop& loop) { leave_game(app, loop); };
  // A hosted network game of the first game, with a second-game campaign parked beside it. The
  // different games and the level number 7 make it visible which campaign is in place afterwards.
  // Only the second game's front end is present, so ending up in the wrong menu would also print a
  // load note.
  const auto netplay = [](App& app) {
    app.level_state = test_level_state(GameId::vn1);
    app.net_game = true;
    app.net_session.emplace();
    app.hosted_server.emplace();
    app.campaign = campaign_of(GameId::vn1);
    app.parked_campaign = campaign_of(GameId::vn2, PendingOutcome::none, 0, 7);
    app.frontend_vn2.emplace();
    app.seat_names = {{0, "Ada"}, {3, "Brann"}};
    app.seat_models = {{1, 0}, {0, 1}};
    app.saved_session_settings = session_rules_of(Config{});
    g_local_seat = 3;
  };
  // Shared by leaving and by the level's normal end, which must clean up alike. The parked
  // campaign has moved into app.campaign, no trace of the session is left and the local seat is 0
  // again. The lobby row has its own check because there the hosted server stays.
  const auto back_from_netplay = [](const App& app) {
    EXPECT_FALSE(app.net_game || app.net_session || app.hosted_server || app.parked_campaign ||
                 app.saved_session_settings || app.level_state);
    ASSERT_TRUE(app.campaign);
    EXPECT_EQ(app.campaign->game, GameId::vn2);
    EXPECT_EQ(app.campaign->campaign_level, 7u);
    EXPECT_TRUE(app.seat_names.empty() && app.seat_models.empty());
    EXPECT_EQ(g_local_seat, 0);
  };
  // The parked second-game campaign is back before the level ends: its music and its menu.
  const Calls from_netplay = {"reset_sound_requests",     "stop_speech", "clear_seat_alarm",
                              "clear_level",              "play_music vn2-menu loop",
                              "stop_speech",              "play_music vn2-menu loop",
                              "release_pointer"};
  run_rows({
      {"no campaign: the program ends", {},
       [](App& app) {
         // The level is not torn down first: the row expects no port calls, the screen stays on
         // playing and only the exit request is raised.
         app.level_state = test_level_state(GameId::vn1);
         app.quit_prompt = true;
       },
       leave, {}, Screen::playing, "", "", true, [](const App& app) { EXPECT_FALSE(app.quit_prompt); }},
      {"a second-game campaign returns to the world map", {},
       [](App& app) {
         app.level_state = test_level_state(GameId::vn2);
         app.campaign = campaign_of(GameId::vn2);
         app.world_map.emplace();
       },
       leave,
       kEndVn2ToMap,
       Screen::world_map, "returning to the world map\n", ""},
      {"an expansion campaign returns to the main menu", {},
       [](App& app) {
         app.level_state = test_level_state(GameId::vn1uf);
         app.campaign = campaign_of(GameId::vn1uf);
         app.frontend_vn1.emplace();
       },
       leave, concat(kEndVn1Level, {"stop_speech", "play_music csetup loop", "grab_pointer false"}),
       Screen::main_menu, "returning to the main menu\n", ""},
      {"netplay: the game ends, the server stops, the parked campaign comes back", {}, netplay, leave, from_netplay,
       Screen::main_menu, "net: left the game\nnet: 0 ticks stepped, 0 hash checks agreed\n", "", false,
       back_from_netplay},
      {"netplay's level end: the same without the message", {}, netplay,
       [](App& app, EventLoop& loop) { run_level_end(app, loop); }, from_netplay, Screen::main_menu,
       "net: 0 ticks stepped, 0 hash checks agreed\n", "", false, back_from_netplay},
      {"a client still connected goes on to the lobby", {}, netplay,
       [](App& app, EventLoop&) { return_to_menu(app, NetClient{}); }, from_netplay, Screen::main_menu, "",
       "net: the lobby is unavailable: baked/assets/vn1-ui/pmulti-bg.bin: No such file or directory (rebake — epoch 29 adds it)\n", false,
       [](const App& app) {
         EXPECT_TRUE(app.hosted_server);  // only leaving the game stops the server
         EXPECT_FALSE(app.net_game);
       }},
  });
}

// Follows the campaign's pending outcome after a level ends. Statistics, movies and the target
// screen come in turn, and one that is absent or cannot load must not stop the chain: its note is
// printed and the next stage still runs.
TEST(AppTransitions, LevelEndByOutcome) {
  const auto level_end = [](App& app, EventLoop& loop) { run_level_end(app, loop); };
  // Returns a setup for one outcome. The inner lambda copies the arguments because it runs later,
  // inside run_rows, when they no longer exist. The first game's front end is always put in, so
  // rows that end in the main menu reach it without reading files.
  const auto ending = [](GameId game, PendingOutcome outcome, uint32_t next, uint32_t level) {
    return [=](App& app) {
      app.level_state = test_level_state(game);
      app.campaign = campaign_of(game, outcome, next, level);
      app.frontend_vn1.emplace();
      app.level_end_timer = {true, 1.25f};
    };
  };
  // The expected number depends on the outcome. With next_level, a campaign at 7 whose next level
  // is 9 ends at 9; the bonus level ends at 32 even though its file fails to load. With
  // campaign_complete the next level of 50 is not taken and the campaign stays at 49. In each of
  // these rows the outcome is consumed and the timer stopped.
  const auto at_level = [](uint32_t level) {
    return [=](const App& app) {
      ASSERT_TRUE(app.campaign);
      EXPECT_EQ(app.campaign->campaign_level, level);
      EXPECT_EQ(app.campaign->pending_outcome, PendingOutcome::none);
      EXPECT_FALSE(app.level_end_timer.active);
    };
  };
  // The ended level asks for the csetup track and the main menu asks for it again, so it stands in
  // the list twice.
  const Calls won_to_menu = concat(kEndVn1Level, {"stop_speech", "play_music csetup loop", "grab_pointer false"});
  // The world map already loaded.
  const auto with_map = [](std::function<void(App&)> setup) {
    return [=](App& app) {
      setup(app);
      app.world_map.emplace();
    };
  };
  // The clocks differ only in wall_ns: one ends in 788 and is even, one ends in 789 and is odd,
  // and one has no value, for a time before the epoch. The parity picks between the two movies for
  // a won level, and a missing value has to behave like the even one.
  TestAppParts even_clock, before_epoch;
  even_clock.wall_ns = 1'700'000'000'123'456'788;
  before_epoch.wall_ns = std::nullopt;
  TestAppParts odd_clock;
  odd_clock.wall_ns = 1'700'000'000'123'456'789;
  run_rows({
      {"no campaign: statistics, then the end of the program", {},
       [](App& app) { app.level_state = test_level_state(GameId::vn1); }, level_end, {}, Screen::playing, "", "",
       true},
      {"no campaign, statistics whose screen cannot load", {},
       [](App& app) {
         app.level_state = test_level_state(GameId::vn1);
         // With statistics present the performance screen is tried and its failure noted; the row
         // before has none and prints nothing. Either way the program ends, and the check wants
         // the statistics gone even after the failed load.
         app.level_end_stats = LevelEndStats{};
       },
       level_end, {}, Screen::playing, "",
       "note: performance screen unavailable: baked/assets/vn1-ui/pperf-bg.bin: No such file or directory (rebake — "
       "the stats screen is new)\n",
       true, [](const App& app) { EXPECT_FALSE(app.level_end_stats); }},
      {"first game, next level, odd nanoseconds: levelw2, statistics, main menu", odd_clock,
       ending(GameId::vn1, PendingOutcome::next_level, 9, 7), level_end, won_to_menu, Screen::main_menu, "",
       no_movies("vn1-movies"), false, at_level(9)},
      {"expansion, next level, even nanoseconds: levelw1", even_clock,
       ending(GameId::vn1uf, PendingOutcome::next_level, 12, 11), level_end, won_to_menu, Screen::main_menu, "",
       no_movies("vn1-movies"), false, at_level(12)},
      {"a clock before the epoch: levelw1", before_epoch, ending(GameId::vn1, PendingOutcome::next_level, 3, 2),
       level_end, won_to_menu, Screen::main_menu, "", no_movies("vn1-movies"), false, at_level(3)},
      {"movies off: straight on", {},
       [&](App& app) {
         ending(GameId::vn1, PendingOutcome::next_level, 3, 2)(app);
         // The same ending as the row before, but without the movies note: with movies off the
         // bundle is not even looked for.
         app.config.render.preference.movies = false;
       },
       level_end, won_to_menu, Screen::main_menu, "", "", false, at_level(3)},
      {"second game, next level: the bonus level starts at once", {},
       ending(GameId::vn2, PendingOutcome::next_level, 32, 11), level_end, {}, Screen::playing,
       "campaign: launching level 32\n",
       "error: campaign level 32: baked/vn2/level-032.obll: No such file or directory\n", true, at_level(32)},
      {"to the world map after level 4: its cut-scene first", {},
       with_map(ending(GameId::vn2, PendingOutcome::to_world_map, 0, 4)), level_end,
       kEndVn2ToMap,
       Screen::world_map, "", no_movies("vn2-movies"), false,
       [](const App& app) { EXPECT_TRUE(app.cutscenes_shown[0]); }},
      {"to the world map after level 5: no cut-scene", {},
       with_map(ending(GameId::vn2, PendingOutcome::to_world_map, 0, 5)),
       level_end,
       kEndVn2ToMap,
       Screen::world_map, "", ""},
      {"campaign complete: statistics, the outro, the end", {},
       ending(GameId::vn1, PendingOutcome::campaign_complete, 50, 49), level_end, {}, Screen::playing,
       "campaign complete!\n", no_movies("vn1-movies"), true, at_level(49)},
      {"nothing pending: statistics, then the end", {}, ending(GameId::vn1uf, PendingOutcome::none, 0, 3), level_end,
       {}, Screen::playing, "", "", true, at_level(3)},
  });
}

// Calls the two continuation functions directly, one case for each target. Only the screen, the
// exit request and the errors are compared, so the port calls of the menus are left to the tests
// above.
TEST(AppTransitions, Continuations) {
  struct Case {
    std::function<void(App&, EventLoop&)> run;
    Screen screen;
    bool exit;
    std::string err;
  };
  const auto movie = [](AfterMovie after) { return [=](App& app, EventLoop& loop) { run_after_movie(app, after, loop); }; };
  const auto stats = [](AfterStats after) { return [=](App& app, EventLoop& loop) { run_after_stats(app, after, loop); }; };
  // Cases that quit keep the screen at Screen::movie, since they only raise the exit request. The
  // two outro cases also try a movie; its bundle is missing, so they print the note and then quit
  // as if it had been played. Without a campaign or level the bundle looked for is the first
  // game's.
  const Case cases[] = {
      {movie(AfterMovie::stats_then_menu), Screen::main_menu, false, ""},
      {movie(AfterMovie::stats_then_outro), Screen::movie, true, no_movies("vn1-movies")},
      {movie(AfterMovie::stats_then_quit), Screen::movie, true, ""},
      {movie(AfterMovie::main_menu), Screen::main_menu, false, ""},
      {movie(AfterMovie::world_map), Screen::world_map, false, ""},
      {movie(AfterMovie::quit), Screen::movie, true, ""},
      {stats(AfterStats::main_menu), Screen::main_menu, false, ""},
      {stats(AfterStats::outro_then_quit), Screen::movie, true, no_movies("vn1-movies")},
      {stats(AfterStats::quit), Screen::movie, true, ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    PortLog log;
    App app = test_app(log);
    app.screen = Screen::movie;
    // The front end and the map are put in beforehand so that either target opens without files.
    // No statistics are set, so the stats_then cases pass straight to what follows.
    app.frontend_vn1.emplace();
    app.movie_player.emplace();
    app.world_map.emplace();
    const Seen seen = run_step(app, log, cases[i].run);
    EXPECT_EQ(seen.screen, cases[i].screen);
    EXPECT_EQ(seen.exit, cases[i].exit);
    EXPECT_EQ(seen.err, cases[i].err);
  }
}

// With the screen switched off, enter_stats_screen must go directly to its continuation, yet still
// clear the statistics, any stats screen left over and the uploaded atlas mark. The absence of the
// performance screen note shows that no load was tried.
TEST(AppTransitions, StatisticsScreenSwitchedOff) {
  for (const bool movies : {true, false}) {
    SCOPED_TRACE(movies);
    PortLog log;
    App app = test_app(log);
    app.config.render.preference.stats_screen = false;
    app.config.render.preference.movies = movies;
    app.level_end_stats = LevelEndStats{};
    app.stats_screen.emplace();
    app.uploaded_atlas = 9;
    const Seen seen =
        run_step(app, log, [](App& a, EventLoop& loop) { enter_stats_screen(a, AfterStats::outro_then_quit, loop); });
    EXPECT_TRUE(seen.exit);
    EXPECT_EQ(seen.err, movies ? no_movies("vn1-movies") : "");  // the outro was asked for; without movies: the end
    EXPECT_FALSE(app.level_end_stats || app.stats_screen);
    EXPECT_EQ(app.uploaded_atlas, kAtlasNone);
  }
}

TEST(AppTransitions, TitlePlaylists) {
  const std::vector<MovieRequest> first = {{"logo", 8, true}, {"intro", 0, true}, {"title-01", 6, true}};
  const std::vector<MovieRequest> expansion = {{"logo", 8, true}, {"intro", 0, true}, {"title-03", 6, true}};
  const std::vector<MovieRequest> second = {{"intro", 0, true}, {"intro2", 0, true}};
  const struct {
    std::optional<GameId> campaign;
    std::optional<GameId> level;
    std::vector<MovieRequest> playlist;
  } cases[] = {
      {std::nullopt, std::nullopt, first},
      {GameId::vn1, std::nullopt, first},
      {GameId::vn1uf, std::nullopt, expansion},
      {GameId::vn2, std::nullopt, second},
      {GameId::vn1uf, GameId::vn2, second},  // a level being played decides the game
      {GameId::vn2, GameId::vn1uf, first},   // the expansion's own title needs its campaign
  };
  // The game comes from the level if there is one, then from the campaign, and is the first game
  // if there is neither. A second-game level under an expansion campaign therefore gives the two
  // intro movies.
  for (const auto& c : cases) {
    PortLog log;
    App app = test_app(log);
    if (c.campaign) app.campaign = campaign_of(*c.campaign);
    if (c.level) app.level_state = test_level_state(*c.level);
    EXPECT_EQ(title_playlist(app), c.playlist);
  }

  // Due only on a main-menu frame; then it plays once and leads back to the menu.
  PortLog log;
  App app = test_app(log);
  app.campaign = campaign_of(GameId::vn1uf);
  app.frontend_vn1.emplace();
  // The flag is consumed only on the main menu. The first call below runs on the movie screen and
  // must leave it set; the second clears it and prints the movies note; the third finds it cleared
  // and stays silent.
  app.title_pending = true;
  app.screen = Screen::movie;
  Seen seen = run_step(app, log, play_title_if_due);
  EXPECT_TRUE(app.title_pending);
  EXPECT_EQ(seen.err, "");
  app.screen = Screen::main_menu;
  seen = run_step(app, log, play_title_if_due);
  EXPECT_FALSE(app.title_pending);
  expect_seen(seen, {"stop_speech", "play_music csetup loop", "grab_pointer false"}, Screen::main_menu, "",
              no_movies("vn1-movies"), false);
  seen = run_step(app, log, play_title_if_due);
  EXPECT_EQ(seen.err, "");
}

// Asking for a cut-scene also marks it as shown, so the order of the two loops matters: the first
// gets all six, the second none. The marks live in App, which is why replacing the campaign does
// not bring them back, while a new App starts afresh.
TEST(AppTransitions, CutscenesOncePerRun) {
  PortLog log;
  App app = test_app(log);
  app.campaign = campaign_of(GameId::vn1);
  EXPECT_FALSE(cutscene_after_level(app, 4));  // the first game has none
  app.campaign = campaign_of(GameId::vn2);
  // These levels have no cut-scene. Level 20 is the one to notice: 4, 8, 12 and 16 have one, but
  // the series does not go on in steps of four; the last two belong to 23 and 24.
  for (const uint32_t level : {0u, 5u, 20u, 25u, 30u}) EXPECT_FALSE(cutscene_after_level(app, level)) << level;
  const struct {
    uint32_t level;
    const char* movie;
  } due[] = {{4, "cut1"}, {8, "cut2"}, {12, "cut3"}, {16, "cut4"}, {23, "cut5"}, {24, "cut6"}};
  for (const auto& d : due) {
    const std::optional<MovieRequest> cut = cutscene_after_level(app, d.level);
    ASSERT_TRUE(cut) << d.level;
    EXPECT_EQ(*cut, (MovieRequest{d.movie, 0, true}));
  }
  // A slot loaded later (another campaign record) still sees each cut-scene as shown.
  app.campaign = campaign_of(GameId::vn2, PendingOutcome::none, 0, 4);
  for (const auto& d : due) EXPECT_FALSE(cutscene_after_level(app, d.level)) << d.level;
  // A second-game level being played decides, whatever the campaign.
  PortLog other_log;
  App other = test_app(other_log);
  other.campaign = campaign_of(GameId::vn1);
  other.level_state = test_level_state(GameId::vn2);
  EXPECT_TRUE(cutscene_after_level(other, 16));
}

TEST(AppTransitions, AudioOpensOnceForTheGameAtHand) {
  PortLog log;
  // The first of the three parts is the audio, left out here so that there is something to open.
  App app = test_app(log, {false, true, true});
  // A first-game campaign with a second-game level: the recorded call carries true, so the level
  // decides, and its own folder and bank 3 are passed on. The second call finds the device open
  // and must do and print nothing.
  app.campaign = campaign_of(GameId::vn1);
  app.level_state = test_level_state(GameId::vn2);
  app.level_state->level.audio_dir = "baked/assets/vn2-audio";
  app.level_state->level.sample_bank = 3;
  Seen seen = run_step(app, log, [](App& a, EventLoop&) { open_audio_if_closed(a); });
  EXPECT_EQ(seen.calls, Calls{"open_audio true baked/assets/vn2-audio 3"});
  EXPECT_EQ(seen.out, "audio: device opened\n");
  seen = run_step(app, log, [](App& a, EventLoop&) { open_audio_if_closed(a); });
  EXPECT_TRUE(seen.calls.empty() && seen.out.empty());

  // Without a level: the campaign's game, the folder found under baked/ (none here), bank 0.
  for (const auto& [game, second] : {std::pair{GameId::vn2, "true"}, std::pair{GameId::vn1uf, "false"}}) {
    // Each game needs its own app, since an app whose device is open would not call open_audio
    // again.
    PortLog menu_log;
    App menu = test_app(menu_log, {false, true, true});
    menu.campaign = campaign_of(game);
    seen = run_step(menu, menu_log, [](App& a, EventLoop&) { open_audio_if_closed(a); });
    EXPECT_EQ(seen.calls, Calls{std::string("open_audio ") + second + " - 0"});
  }
}

// The in-game menu key pressed twice: what opening and then closing did.
struct ToggleRow {
  // The state check runs between the two presses, because the second press removes the menus it
  // looks at.
  const char* name;
  std::function<void(App&)> setup;
  Calls open_calls;
  std::string open_out;
  Calls close_calls;
  std::string close_out;
  std::function<void(const App&)> check_open = nullptr;
};

// Opening always asks for a free pointer when a menu really appears; what closing does with the
// pointer depends on the screen, on whether it was grabbed before and on the game whose menu is
// shown.
TEST(AppTransitions, InGameMenuKey) {
  const auto in_play = [](bool grabbed) {
    return [=](App& app) {
      app.level_state = test_level_state(GameId::vn1, 4);
      app.pointer_grabbed = grabbed;
      // A drag in progress when the menu opens must be dropped; the first row checks that this
      // flag is cleared.
      app.drag_left = true;
    };
  };
  const ToggleRow rows[] = {
      {"play: the slot panel pauses and frees the pointer, closing grabs it again", in_play(true),
       {"grab_pointer false", "set_paused true"}, "paused\n", {"grab_pointer true", "set_paused false"}, "unpaused\n",
       [](const App& app) {
         ASSERT_TRUE(app.slot_panel);
         EXPECT_EQ(app.slot_panel->mode, 0);
         EXPECT_TRUE(app.slot_panel->rows.empty());
         EXPECT_TRUE(app.paused && app.grab_before_menu && !app.drag_left && !app.options_menu);
       }},
      {"play with a free pointer: closing leaves it free", in_play(false), {"grab_pointer false", "set_paused true"},
       "paused\n", {"set_paused false"}, "unpaused\n"},
      {"play on the map screen with the in-map spellbook: the pointer stays free",
       [&](App& app) {
         in_play(true)(app);
         // The pointer was grabbed before the menu, so closing would normally grab it again. The
         // map screen with the in-map spellbook needs it free, and the grab is left out.
         static_cast<ruv::test::FakeRenderer&>(*app.renderer).map_screen = true;
         app.in_map_spellbook = true;
       },
       {"grab_pointer false", "set_paused true"}, "paused\n", {"set_paused false"}, "unpaused\n"},
      {"netplay: the game runs on under the menu",
       [&](App& app) {
         in_play(true)(app);
         // With a session present the audio is told set_paused false on opening too, and
         // app.paused stays false while menu_shown is set.
         app.net_session.emplace();
       },
       {"grab_pointer false", "set_paused false"}, "menu (netplay: the game runs on)\n",
       {"grab_pointer true", "set_paused false"}, "unpaused\n",
       [](const App& app) {
         ASSERT_TRUE(app.slot_panel);
         EXPECT_EQ(app.slot_panel->mode, 1);
         EXPECT_TRUE(app.menu_shown && !app.paused);
       }},
      {"main menu: the options menu over the front end's atlas",
       [](App& app) {
         app.screen = Screen::main_menu;
         // The options menu needs an atlas. In the last row there is none, so no menu is built and
         // no pointer call is made, but the pause still toggles and the second press has to lift
         // it.
         app.ui_atlas = ruv::present::UiAtlas{};
       },
       {"grab_pointer false", "set_paused true"}, "paused\n", {"set_paused false"}, "unpaused\n",
       [](const App& app) { EXPECT_TRUE(app.options_menu && !app.slot_panel); }},
      {"the second game's main menu hands the pointer back to its own drawing",
       [](App& app) {
         app.screen = Screen::main_menu;
         app.campaign = campaign_of(GameId::vn2);
         app.ui_atlas = ruv::present::UiAtlas{};
       },
       {"grab_pointer false", "set_paused true"}, "paused\n", {"release_pointer", "set_paused false"}, "unpaused\n"},
      {"world map: closing holds the pointer in the map",
       [](App& app) {
         app.screen = Screen::world_map;
         app.ui_atlas = ruv::present::UiAtlas{};
       },
       {"grab_pointer false", "set_paused true"}, "paused\n", {"hold_pointer_in_map", "set_paused false"},
       "unpaused\n"},
      {"no atlas anywhere: no menu opens, yet the game pauses until the next press",
       [](App& app) { app.screen = Screen::main_menu; }, {"set_paused true"}, "paused\n", {"set_paused false"},
       "unpaused\n", [](const App& app) { EXPECT_FALSE(app.options_menu || app.slot_panel); }},
  };
  for (const ToggleRow& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    App app = test_app(log);
    row.setup(app);
    const auto toggle = [](App& a, EventLoop&) { toggle_options_menu(a); };
    Seen seen = run_step(app, log, toggle);
    EXPECT_EQ(seen.calls, row.open_calls);
    EXPECT_EQ(seen.out, row.open_out);
    if (row.check_open) row.check_open(app);
    // The same app again: the second press must undo the first, whichever menu was opened and even
    // if none was.
    seen = run_step(app, log, toggle);
    EXPECT_EQ(seen.calls, row.close_calls);
    EXPECT_EQ(seen.out, row.close_out);
    EXPECT_FALSE(app.paused || app.options_menu || app.slot_panel);
  }
}

}  // namespace

}  // namespace transitions_test
