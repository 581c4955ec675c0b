#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/config/app_switches.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/session_start.hpp"
#include "app/play/tick_sound.hpp"
#include "app/replay/recording.hpp"
#include "platform/env.hpp"
#include "sim/engine/seats.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "support/app_fakes.hpp"
#include "support/captured_streams.hpp"
#include "support/child.hpp"
#include "support/play_app.hpp"
#include "support/sim_world.hpp"

namespace session_start_test {

namespace {

using namespace ruv::app;
using ruv::sim::GameId;
using ruv::test::PortLog;
using ruv::test::ScriptedClock;
using Calls = std::vector<std::string>;
using std::chrono::nanoseconds;
namespace fs = std::filesystem;

LoadedLevel play_level(GameId game) { return ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", game); }

using ruv::test::captured;
using ruv::test::Streams;

// The working folder is the play tree's while the object lives.
class InPlayTree {
 public:
  InPlayTree() : old_(fs::current_path()) { fs::current_path(ruv::test::play_tree_root()); }
  ~InPlayTree() { fs::current_path(old_); }

 private:
  fs::path old_;
};

uint64_t session_hash_of(const App& app) { return ruv::sim::session_hash(app.level_state->session); }

// Kills the local seat and presses respawn until the level restarts; the frames' times come from
// `state`. False when it never restarted.
bool die_and_restart(App& app, const ScriptedClock& clock, uint64_t& state) {
  app.suicide_request = true;
  for (int frame = 0; frame < 400; ++frame) {
    const uint64_t tick = app.level_state->session.tick;
    app.respawn_request = true;
    ruv::test::run_frame(app, clock, ruv::test::random_frame_time(state));
    if (app.level_state->session.tick < tick || (tick > 0 && app.level_state->session.tick == 0)) return true;
  }
  return false;
}

}  // namespace

// A session start closes the previous level's replay and recording and hands the level to the
// renderer, the window and the audio, in order.
TEST(AppSessionStart, StartingALevelHandsItOverInOrder) {
  PortLog log;
  ScriptedClock clock;
  App app = ruv::test::play_app(play_level(GameId::vn1), Config{}, clock);
  ruv::test::attach_fakes(app, log);
  app.replay = ReplayState{};
  const fs::path take_path = ruv::test::play_tree_root() / "take-12.oblr";
  ruv::Result<TakeRecorder> recorder = begin_recording(take_path, app.level_state->session, "vn1", 0, false, false,
                                                  std::nullopt, std::nullopt, {});
  ASSERT_TRUE(recorder.ok());
  for (uint64_t t = 0; t < 12; ++t) ASSERT_TRUE(take_tick_capture(*recorder, t, {}, 0, {}).ok());
  app.recorder = std::move(*recorder);
  app.paused = true;
  app.config.sim.options.game_speed = GameSpeed::very_fast;
  app.quick_keys[3] = {true, 7};
  LoadedLevel level = play_level(GameId::vn1);
  ruv::present::UiAtlas atlas;
  atlas.width = 4;
  atlas.height = 1;
  atlas.pixels.assign(16, 0xFF);
  level.ui_atlas = atlas;
  level.audio_dir = "baked/assets/vn1-audio";
  const std::string label = level.label;
  const std::string music = level.music;
  log.calls.clear();
  const Streams s = captured([&] { start_gameplay_session(app, std::move(level)); });
  EXPECT_EQ(s.out, "replay: ended by level switch\nrecord: " + take_path.string() + " — 12 tick(s) written\n");
  EXPECT_EQ(s.err, "");
  const Calls expected = {"reset_sound_requests", "stop_speech", "set_paused false",
                          "load_bundle baked/assets/vn1-audio 0", "upload_level 65536 dots 0 areas 0",
                          "set_ui_atlas 4x1 16", "set_billboards 1", "clear_sky", "set_title Derezaz — " + label,
                          "play_music " + music + " loop", "set_map_screen false", "grab_pointer true",
                          "set_billboards 1"};  // the scene set-up's first run rebuilds the sprites
  EXPECT_EQ(log.calls, expected);
  EXPECT_EQ(app.uploaded_atlas, kAtlasLevel);
  EXPECT_EQ(app.screen, Screen::playing);
  EXPECT_FALSE(app.paused || app.replay || app.recorder);
  EXPECT_EQ(app.config.sim.options.game_speed, GameSpeed::normal);
  EXPECT_EQ(app.quick_keys[3], QuickKey{});
  EXPECT_EQ(app.selector_mode, 2);
  EXPECT_TRUE(app.in_map_spellbook);
}

// Audio and music failures are noted and play goes on; a level without music stops it while music
// is on and changes nothing while it is off.
TEST(AppSessionStart, AudioTroublesAreNotedAndPassedOver) {
  struct Row {
    const char* name;
    bool music_on;
    bool level_music;
    bool fail;
    Calls calls;
    std::string err;
  };
  const std::vector<Row> rows = {
      {"no music named", true, false, false, {"reset_sound_requests", "stop_speech", "stop_music"}, ""},
      {"music off", false, false, false, {"reset_sound_requests", "stop_speech"}, ""},
      {"failing bundle and music", true, true, true,
       {"reset_sound_requests", "stop_speech", "load_bundle vn1-audio 0", "play_music cgame1 loop"},
       "note: audio bundle: broken\nnote: music: gone\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    ScriptedClock clock;
    App app = ruv::test::play_app(play_level(GameId::vn1), Config{}, clock);
    ruv::test::attach_fakes(app, log, {true, false, false});
    auto& audio = static_cast<ruv::test::FakeAudio&>(*app.audio);
    app.config.audio.music = row.music_on;
    LoadedLevel level = play_level(GameId::vn1);
    level.music = row.level_music ? "cgame1" : "";
    if (row.fail) {
      level.audio_dir = "vn1-audio";
      audio.bundle_error = "broken";
      audio.music_error = "gone";
    }
    log.calls.clear();
    const Streams s = captured([&] { start_gameplay_session(app, std::move(level)); });
    EXPECT_EQ(log.calls, row.calls);
    EXPECT_EQ(s.err, row.err);
  }
}

// The second game's sky colour is the palette entry most common among the first 256 shade bytes
// (ties to the higher value); a shorter table, or the first game, sets none.
TEST(AppSessionStart, TheSecondGameSkyColourComesFromTheShadeTable) {
  struct Row {
    const char* name;
    GameId game;
    std::vector<std::pair<uint8_t, int>> counts;  // value, occurrences (in order), then 0s fill to 256
    size_t length;
    std::optional<uint8_t> entry;
  };
  const std::vector<Row> rows = {
      {"12 and 40 both 100 times", GameId::vn2, {{12, 100}, {40, 100}, {3, 56}}, 16384, 40},
      {"40 before 12", GameId::vn2, {{40, 100}, {12, 100}, {3, 56}}, 256, 40},
      {"one value leads", GameId::vn2, {{200, 30}, {12, 129}, {40, 97}}, 256, 12},
      {"255 bytes", GameId::vn2, {{12, 255}}, 255, std::nullopt},
      {"first game", GameId::vn1, {{12, 256}}, 256, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    ScriptedClock clock;
    App app = ruv::test::play_app(play_level(row.game), Config{}, clock);
    ruv::test::attach_fakes(app, log);
    LevelTerrainData& terrain = app.level_state->level.terrain;
    terrain.shade_lut.clear();
    for (const auto& [value, n] : row.counts) terrain.shade_lut.insert(terrain.shade_lut.end(), n, value);
    terrain.shade_lut.resize(row.length, 0);
    terrain.palette.assign(768, 0);
    for (size_t i = 0; i < 256; ++i) terrain.palette[i * 3] = static_cast<uint8_t>(i);
    terrain.palette[40 * 3 + 1] = 255;
    hand_level_to_renderer(app);
    const auto& renderer = static_cast<ruv::test::FakeRenderer&>(*app.renderer);
    if (row.entry) {
      ASSERT_TRUE(renderer.sky_color);
      EXPECT_EQ(*renderer.sky_color, (std::array<float, 3>{*row.entry / 255.0f, *row.entry == 40 ? 1.0f : 0.0f, 0.0f}));
    } else {
      EXPECT_FALSE(renderer.sky_color);
    }
  }
}

// The cheats, a patch and the seats' flight models reach the World and the session, and stay
// through a snapshot restored into it; the lunge byte follows the seat pairs' altitude models.
TEST(AppSessionStart, OptionsReachTheWorldAndSurviveARestore) {
  struct Row {
    std::vector<std::pair<uint8_t, uint8_t>> seat_models;
    uint8_t lunge;
    ruv::sim::ThrustModel thrust;
    ruv::sim::AltitudeModel altitude;
  };
  const std::vector<Row> rows = {
      {{}, 1, ruv::sim::ThrustModel::enhanced, ruv::sim::AltitudeModel::enhanced},
      {{{0, 0}, {1, 0}}, 0, ruv::sim::ThrustModel::classic, ruv::sim::AltitudeModel::classic},
      {{{1, 0}, {0, 1}}, 1, ruv::sim::ThrustModel::enhanced, ruv::sim::AltitudeModel::classic},
  };
  for (const Row& row : rows) {
    ScriptedClock clock;
    Config config;
    config.gameplay.cheat.invincible = true;
    config.gameplay.cheat.inert = true;
    config.gameplay.cheat.weightless = true;
    config.gameplay.patches.jar_ground_snap = PatchArm::retail;
    App app = ruv::test::play_app(play_level(GameId::vn2), config, clock);
    app.seat_models = row.seat_models;
    start_gameplay_session(app, play_level(GameId::vn2));
    ruv::sim::SimSession& session = app.level_state->session;
    const auto check = [&](const char* when) {
      SCOPED_TRACE(when);
      const ruv::sim::World& world = *session.world;
      EXPECT_EQ(world.invincible, 1);
      EXPECT_EQ(world.trigger_off, 1);
      EXPECT_EQ(world.rule_options[0], 0);
      EXPECT_EQ(world.rule_options[1], 1);
      EXPECT_EQ(world.rule_options[24], row.lunge);
      EXPECT_TRUE(world.g.recycle_mask_check);
      EXPECT_TRUE(session.weightless);
      EXPECT_EQ(session.thrust_models[0], row.thrust);
      EXPECT_EQ(session.altitude_models[0], row.altitude);
    };
    check("started");
    const std::vector<uint8_t> snapshot = ruv::sim::write_session_snapshot(session);
    ASSERT_TRUE(ruv::sim::restore_session_snapshot(session, snapshot).ok());
    refresh_views_after_restore(*app.level_state);
    check("restored");
    // A restart keeps the dead session's models, whatever the configuration says now.
    app.config.controls.models.thrust = ThrustModel::classic;
    app.seat_models.clear();
    captured([&] { restart_level_after_death(app); });
    EXPECT_EQ(app.level_state->session.thrust_models[0], row.thrust);
    EXPECT_EQ(app.level_state->session.altitude_models[0], row.altitude);
  }
}

// A restart after death starts the level over: its session hashes as a fresh start's, and played
// on with the same controls at other frame times it keeps the fresh start's trail.
TEST(AppSessionStart, ARestartAfterDeathIsAFreshStart) {
  for (GameId game : {GameId::vn1, GameId::vn2}) {
    SCOPED_TRACE(ruv::sim::to_string(game));
    ScriptedClock clock;
    App fresh = ruv::test::play_app(play_level(game), Config{}, clock);
    const uint64_t start_hash = session_hash_of(fresh);
    // The fresh start steps one tick a frame, so its trail holds every tick's hash.
    std::vector<uint64_t> fresh_trail;
    fresh.forward = fresh.climb = fresh.arrow_right = true;
    while (fresh.level_state->session.tick < 60) {
      const uint64_t tick = fresh.level_state->session.tick;
      ruv::test::run_frame(fresh, clock, nanoseconds(41'666'667));
      ASSERT_EQ(fresh.level_state->session.tick, tick + 1);
      fresh_trail.push_back(session_hash_of(fresh));
    }
    for (uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      App app = ruv::test::play_app(play_level(game), Config{}, clock);
      uint64_t state = seed;
      app.forward = app.climb = app.arrow_right = true;
      for (int n = 0; n < 5; ++n) ruv::test::run_frame(app, clock, ruv::test::random_frame_time(state));
      Streams s = captured([&] { ASSERT_TRUE(die_and_restart(app, clock, state)); });
      EXPECT_NE(s.out.find("level restarted (died without a castle)\n"), std::string::npos);
      ASSERT_EQ(app.level_state->session.tick, 0u);
      EXPECT_EQ(session_hash_of(app), start_hash);
      // At random frame times the frames end on other ticks; each must hash as the fresh start there.
      int compared = 0;
      while (app.level_state->session.tick < 60) {
        ruv::test::run_frame(app, clock, ruv::test::random_frame_time(state));
        const uint64_t tick = app.level_state->session.tick;
        if (tick == 0 || tick > fresh_trail.size()) continue;
        EXPECT_EQ(session_hash_of(app), fresh_trail[tick - 1]) << "tick " << tick;
        ++compared;
      }
      EXPECT_GT(compared, 3);
    }
  }
}

// The tick that raises the restart ends the frame's tick loop, so the restart falls on that tick
// however the frame is timed; the rest of the frame's time stays for the new session.
TEST(AppSessionStart, TheRestartEndsTheFramesTicks) {
  ScriptedClock clock;
  App app = ruv::test::play_app(play_level(GameId::vn1), Config{}, clock);
  ruv::sim::World& world = *app.level_state->session.world;
  ruv::sim::set_seat_life(world, 0, -1);
  ruv::sim::set_seat_state(world, 0, 2);
  app.respawn_request = true;
  const Streams s = captured([&] { ruv::test::run_frame(app, clock, nanoseconds(250'000'000)); });
  EXPECT_EQ(s.out, "level restarted (died without a castle)\n");
  EXPECT_EQ(app.level_state->session.tick, 0u);
  EXPECT_EQ(app.tick_accumulator, 0.25f - kTickSeconds);
  ruv::test::run_frame(app, clock, nanoseconds(0));
  EXPECT_EQ(app.level_state->session.tick, 4u);
  // Without a kept build request a restart does nothing.
  app.level_state->level.setup.reset();
  const uint64_t hash = session_hash_of(app);
  EXPECT_EQ(captured([&] { restart_level_after_death(app); }).out, "");
  EXPECT_EQ(session_hash_of(app), hash);
}

// The App at the end of start-up by what it is given.
TEST(AppSessionStart, TheAppStartsOnTheScreenOfItsStart) {
  struct Row {
    const char* name;
    bool bare;
    bool campaign;
    bool sound;
    Screen screen;
    bool title;
    bool launcher;
    Calls calls;
  };
  const std::vector<Row> rows = {
      {"bare launch", true, false, true, Screen::launcher, false, true, {}},
      {"campaign", false, true, true, Screen::main_menu, true, false, {"open_audio false - 0"}},
      {"nothing", false, false, true, Screen::playing, false, false, {"open_audio true - 0", "play_music vn2-menu loop"}},
      {"nothing, quiet", false, false, false, Screen::playing, false, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    AppStart start;
    start.load_options.bare_launch = row.bare;
    if (row.campaign) {
      CampaignState campaign;
      campaign.record = new_campaign_record(GameId::vn1);
      start.campaign = campaign;
    }
    start.config.audio.sound = start.config.audio.music = row.sound;
    App helper = ruv::test::test_app(log);
    App app = app_new(std::move(start), helper.services);
    EXPECT_EQ(app.screen, row.screen);
    EXPECT_EQ(app.title_pending, row.title);
    EXPECT_EQ(app.launcher_screen.has_value(), row.launcher);
    EXPECT_FALSE(app.level_state);
    EXPECT_EQ(log.calls, row.calls);
    EXPECT_FALSE(app.settings_table.empty());
  }
}

// A replay or recording that cannot start is reported and play goes on live.
TEST(AppSessionStart, ReplaysAndRecordingsThatCannotStart) {
  const fs::path take_file = ruv::test::play_tree_root() / "take.oblr";
  { std::FILE* f = std::fopen(take_file.c_str(), "wb"); ASSERT_TRUE(f); std::fclose(f); }
  const fs::path nowhere = ruv::test::play_tree_root() / "no-such-folder" / "new.oblr";
  struct Row {
    const char* name;
    std::optional<std::vector<uint8_t>> snapshot;
    bool take;
    std::optional<fs::path> record;
    std::string err;  // a prefix for the bad snapshot
    bool replays;
  };
  const std::vector<Row> rows = {
      {"bad start snapshot", std::vector<uint8_t>{'O', 'B', 'L', 'X'}, true, std::nullopt, "error: replay: ", false},
      {"recording without a replay", std::nullopt, false, nowhere,
       "error: record: " + nowhere.string() + ": No such file or directory\n", false},
      {"the take as its own record target", std::nullopt, true, take_file,
       "error: record: " + take_file.string() + " is the take being replayed\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AppStart start;
    start.level = play_level(GameId::vn1);
    if (row.take) {
      start.take.emplace();
      start.take->path = take_file;
      start.take->start_snapshot = row.snapshot;
    }
    start.record_path = row.record;
    ScriptedClock clock;
    std::optional<App> app;
    const Streams s = captured([&] { app.emplace(app_new(std::move(start), ruv::test::scripted_services(clock))); });
    EXPECT_EQ(app->replay.has_value(), row.replays);
    EXPECT_FALSE(app->recorder || app->pending_take || app->pending_record_path);
    EXPECT_EQ(app->screen, Screen::playing);
    if (row.snapshot) {
      EXPECT_EQ(s.err.rfind(row.err, 0), 0u) << s.err;
    } else {
      EXPECT_EQ(s.err, row.err);
    }
  }
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

// A --record target naming the replayed take, by whatever path, is refused.
TEST(AppSessionStart, TheReplayedTakeIsNoRecordTarget) {
  const fs::path dir = ruv::test::play_tree_root();
  const fs::path take = dir / "replayed.oblr";
  { std::FILE* f = std::fopen(take.c_str(), "wb"); ASSERT_TRUE(f); std::fclose(f); }
  fs::remove(dir / "linked.oblr");  // the play tree is the process's: a run before may have left it
  fs::create_hard_link(take, dir / "linked.oblr");
  EXPECT_TRUE(check_record_target(dir / "other.oblr", take).ok());
  EXPECT_TRUE(check_record_target(dir / "baked", take).ok());
  for (const fs::path& same : {take, dir / "." / "replayed.oblr", dir / "linked.oblr"}) {
    const ruv::Status refused = check_record_target(same, take);
    ASSERT_FALSE(refused.ok()) << same;
    EXPECT_EQ(refused.error().message, same.string() + " is the take being replayed");
  }
}

// The next campaign level: nothing without a campaign; started when its package loads; the
// program ends after the error when it does not.
TEST(AppSessionStart, TheNextCampaignLevel) {
  InPlayTree here;
  struct Row {
    const char* name;
    bool campaign;
    uint32_t level;
    bool no_xp;
    std::string out;
    bool err;
    bool exit;
    bool playing;
  };
  const std::vector<Row> rows = {
      {"no campaign", false, 0, false, "", false, false, false},
      {"level 0", true, 0, false, "campaign: launching level 0\n", false, false, true},
      {"replayed level", true, 0, true, "campaign: launching level 0 (replay: no spell XP)\n", false, false, true},
      {"missing level 7", true, 7, false, "campaign: launching level 7\n", true, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortLog log;
    App app = ruv::test::test_app(log);
    app.screen = Screen::world_map;
    if (row.campaign) {
      CampaignState campaign;
      campaign.game = GameId::vn2;
      campaign.record = new_campaign_record(GameId::vn2);
      app.campaign = campaign;
    }
    EventLoop loop;
    const Streams s = captured([&] { launch_next_level(app, row.level, row.no_xp, loop); });
    EXPECT_EQ(s.out.substr(0, row.out.size()), row.out);
    if (row.err) {
      EXPECT_EQ(s.err.rfind("error: campaign level 7: ", 0), 0u) << s.err;
    } else {
      EXPECT_EQ(s.err, "");
    }
    EXPECT_EQ(loop.exit_requested, row.exit);
    EXPECT_EQ(app.level_state != nullptr, row.playing);
    if (row.campaign) {
      EXPECT_EQ(app.campaign->campaign_level, row.level);
    }
    if (row.playing) {
      EXPECT_EQ(app.screen, Screen::playing);
      EXPECT_EQ(app.level_state->level.setup->replay_without_spell_xp, row.no_xp);
    }
  }
}

// The second game's campaign spells: held spells the level blocks are granted apart, and when
// every held spell is blocked no hand is equipped.
TEST(AppSessionStart, CampaignSpellsCarriedIntoTheSecondGame) {
  for (const bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "all blocked" : "none blocked");
    CampaignState campaign;
    campaign.game = GameId::vn2;
    Vn2CampaignRecord record = std::get<Vn2CampaignRecord>(new_campaign_record(GameId::vn2));
    record.owned_flags[0] = 1;
    record.owned_markers[5] = 3;
    record.earned_xp[5] = 40;
    record.granted_xp[5] = 2;
    record.hands = {5, 0};
    campaign.record = record;
    LoadedLevel level = play_level(GameId::vn2);
    level.vn2_blocked[0] = level.vn2_blocked[5] = blocked;
    ruv::sim::SimSession session = new_level_session(level, Config{}, {}, &campaign);
    const ruv::sim::SpellBook& book = session.world->vn2_book.books.at(0);
    if (blocked) {
      // Nothing is equipped: the hands stay as the level set them.
      LoadedLevel plain = play_level(GameId::vn2);
      const ruv::sim::SimSession uncarried = new_level_session(plain, Config{}, {}, nullptr);
      const ruv::sim::SpellBook& level_book = uncarried.world->vn2_book.books.at(0);
      EXPECT_EQ(book.left_hand, level_book.left_hand);
      EXPECT_EQ(book.right_hand, level_book.right_hand);
      EXPECT_EQ(book.granted_xp[5], 42);
    } else {
      EXPECT_EQ(book.left_hand, 5);
      EXPECT_EQ(book.right_hand, 0);
      EXPECT_NE(book.tokens[5], 0);
    }
  }
}

// The victory message names the one contender left.
TEST(AppSessionStart, TheVictoryMessageNamesTheLastContender) {
  struct Row {
    const char* name;
    int seats;
    std::vector<bool> banished;
    std::vector<std::pair<uint8_t, uint8_t>> rivals;  // wizard number, out
    std::optional<std::string> message;
  };
  const std::vector<Row> rows = {
      {"one seat", 1, {false}, {}, std::nullopt},
      {"two seats, one banished", 2, {false, true}, {}, "Ada is victorious!"},
      {"two seats playing", 2, {false, false}, {}, std::nullopt},
      {"a seat and a rival", 2, {false, true}, {{4, 0}}, std::nullopt},
      {"two rivals left", 2, {true, true}, {{5, 0}, {3, 0}}, "Rival Five is victorious!"},
      {"a rival out, one left", 2, {true, true}, {{5, 1}, {3, 0}}, "Rival Three is victorious!"},
      {"nobody", 2, {true, true}, {{2, 1}}, "Nobody is victorious!"},
  };
  const std::vector<std::pair<uint8_t, std::string>> names = {
      {0, "Ada"}, {5, "Rival Five"}, {3, "Rival Three"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ruv::sim::World world = ruv::test::make_test_world();
    for (int s = 1; s < row.seats; ++s) ASSERT_TRUE(ruv::sim::add_seat(world, static_cast<uint8_t>(s)));
    for (size_t s = 0; s < row.banished.size(); ++s) world.player[s].banished = row.banished[s] ? 1 : 0;
    for (const auto& [wizard, out] : row.rivals) {
      ruv::sim::RivalVn1 rival;
      rival.wizard_number = wizard;
      rival.eliminated = out;
      world.rivals.push_back(rival);
    }
    EXPECT_EQ(victory_message(world, names), row.message);
  }
}

TEST(AppSwitches, BonusPortalsOfCompletedLevels) {
  struct Row {
    uint32_t level;
    uint8_t exit_kind;
    bool opened;
    std::optional<uint32_t> bonus;
  };
  const std::vector<Row> rows = {{5, 4, false, std::nullopt}, {4, 0, false, std::nullopt}, {4, 0, true, 30},
                                 {7, 4, false, 31},           {11, 4, false, 32},           {17, 0, true, 33},
                                 {19, 4, true, 34},           {24, 4, true, std::nullopt},  {30, 4, true, std::nullopt}};
  for (const Row& row : rows)
    EXPECT_EQ(bonus_portal_of_level(row.level, row.exit_kind, row.opened), row.bonus)
        << row.level << " " << int(row.exit_kind) << " " << row.opened;
}

// The child: prints the switches as this process read them.
TEST(AppSwitchesChild, DISABLED_Report) {
  ruv::test::child_report("cap " + std::to_string(fire_cap()) + " listener " +
                          std::to_string(no_request_time_listener()) + " ghost " + std::to_string(replay_ghost()) +
                          " trace " + std::to_string(net_trace()));
  App app = app_new(AppStart{}, AppServices{});
  ruv::test::child_report("t0 " + std::to_string(app.anim_clock));
}

// Each switch is read once per process from its variable.
TEST(AppSwitches, EnvironmentSwitchesReadOnce) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  struct Row {
    Env env;
    std::string report;
  };
  const std::vector<Row> rows = {
      {{}, "cap 6 listener 0 ghost 0 trace 0\nt0 0.000000\n"},
      {{{"RUV_FIRE_CAP", "+12"}, {"RUV_NO_REQUEST_TIME_LISTENER", "0"}, {"RUV_REPLAY_GHOST", "00"},
        {"RUV_NET_TRACE", ""}, {"RUV_FIRE_T0", "12.5"}},
       "cap 12 listener 1 ghost 1 trace 1\nt0 12.500000\n"},
      {{{"RUV_FIRE_CAP", "12x"}, {"RUV_REPLAY_GHOST", "0"}, {"RUV_NET_TRACE", "0"}, {"RUV_FIRE_T0", "abc"}},
       "cap 6 listener 0 ghost 0 trace 0\nt0 0.000000\n"},
      {{{"RUV_FIRE_CAP", "-1"}, {"RUV_REPLAY_GHOST", ""}, {"RUV_FIRE_T0", "1e1x"}},
       "cap 6 listener 0 ghost 1 trace 0\nt0 0.000000\n"},
      {{{"RUV_FIRE_CAP", "+"}, {"RUV_REPLAY_GHOST", "\xff"}, {"RUV_NET_TRACE", "\xff"}},
       "cap 6 listener 0 ghost 0 trace 1\nt0 0.000000\n"},
      {{{"RUV_FIRE_CAP", ""}, {"RUV_FIRE_T0", "0x10"}}, "cap 6 listener 0 ghost 0 trace 0\nt0 0.000000\n"},
      {{{"RUV_FIRE_CAP", "0"}, {"RUV_FIRE_T0", "inf"}}, "cap 0 listener 0 ghost 0 trace 0\nt0 0.000000\n"},
      {{{"RUV_FIRE_CAP", "6x"}, {"RUV_FIRE_T0", "nan"}}, "cap 6 listener 0 ghost 0 trace 0\nt0 0.000000\n"},
      {{{"RUV_FIRE_CAP", "18446744073709551616"}}, "cap 6 listener 0 ghost 0 trace 0\nt0 0.000000\n"},
      {{{"RUV_FIRE_CAP", "18446744073709551615"}}, "cap 18446744073709551615 listener 0 ghost 0 trace 0\nt0 0.000000\n"},
  };
  for (const Row& row : rows) {
    const ruv::test::ChildResult child = ruv::test::run_child_test("AppSwitchesChild.DISABLED_Report", row.env);
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_EQ(child.out, row.report) << (row.env.empty() ? "" : row.env.front().second);
  }
}

// The fire debug line follows RUV_FIRE_DEBUG as it stands on each frame: set to any valid text it
// prints, unset or not text it does not.
TEST(AppSwitches, FireDebugFollowsTheVariableOnEveryFrame) {
  ruv::platform::env_unset("RUV_FIRE_DEBUG");
  EXPECT_FALSE(fire_debug());
  ruv::platform::env_set("RUV_FIRE_DEBUG", "");
  EXPECT_TRUE(fire_debug());
  ruv::platform::env_set("RUV_FIRE_DEBUG", "\xff");
  EXPECT_FALSE(fire_debug());
  ruv::platform::env_set("RUV_FIRE_DEBUG", "1");
  EXPECT_TRUE(fire_debug());
  ruv::platform::env_unset("RUV_FIRE_DEBUG");
  EXPECT_FALSE(fire_debug());
}

// A pose as six words: wrapped map position, height, yaw and negated pitch in heading units.
TEST(AppTickSound, QuantizedPoses) {
  struct Row {
    float x, height, y, yaw, pitch;
    QuantizedPose words;
  };
  const float pi = 3.14159265f;
  const std::vector<Row> rows = {
      {1.5f, 2.0f, 3.25f, 0, 0, {384, 832, 512, 0, 0, 0}},
      {-0.5f, -1.0f, 256.5f, pi, 0.5f * pi, {65408, 128, 65280, 1024, 1536, 0}},
      {255.999f, 200.0f, 0, -0.001f, -0.1f, {65535, 0, 32767, 2047, 32, 0}},
      {0, -200.0f, 0, 4 * pi, 0, {0, 0, 32768, 0, 0, 0}},
  };
  for (const Row& row : rows) EXPECT_EQ(quantize_pose(row.x, row.height, row.y, row.yaw, row.pitch), row.words);
}

}  // namespace session_start_test
