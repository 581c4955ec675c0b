#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/config/live_settings.hpp"
#include "app/play/frame_present.hpp"
#include "app/play/session_start.hpp"
#include "app/play/spell_input.hpp"
#include "app/replay/recording.hpp"
#include "app/replay/replay.hpp"
#include "app/replay/replay_check.hpp"
#include "sim/engine/world_scalars.hpp"
#include "sim/engine/seats.hpp"
#include "sim/engine/wizard_names.hpp"
#include "formats/json.hpp"
#include "formats/oblr.hpp"
#include "platform/signals.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "support/app_fakes.hpp"
#include "support/capture_images.hpp"
#include "support/child.hpp"
#include "support/captured_streams.hpp"
#include "support/play_app.hpp"
#include "support/file_bytes.hpp"
#include "support/python_ref.hpp"
#include "support/work_dir.hpp"

namespace replay_test {

namespace {

using namespace ruv::app;
using ruv::Result;
using ruv::Status;
using ruv::formats::JsonValue;
using ruv::sim::GameId;
using ruv::test::captured;
using ruv::test::ScriptedClock;
using ruv::test::Streams;
using std::chrono::nanoseconds;
namespace fs = std::filesystem;

constexpr nanoseconds kTick(41'666'667);

struct Folder : ruv::test::TempFolder {
  Folder() : TempFolder("replay") {}
};

bool sim_is_first(GameId game) { return !ruv::sim::is_vn2(game); }

LoadedLevel level_of(GameId game, uint32_t level = 0) {
  return ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", game, 1000, level);
}

// The ticks a finished recording reports written; 0 without its line.
uint64_t written_ticks(const std::string& out) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(out, m, std::regex("record: .* — ([0-9]+) tick\\(s\\) written\n"))) << out;
  return m.empty() ? 0 : std::stoull(m[1]);
}

// A scripted session recorded to `path`: flight, a cheat switched on, a pause, and more flight.
// Returns the ticks written.
uint64_t record_session(GameId game, const fs::path& path, int frames, const Config& config = {}, uint32_t level = 0) {
  ScriptedClock clock;
  AppStart start;
  start.config = config;
  start.level = level_of(game, level);
  start.record_path = path;
  std::optional<App> app;
  captured([&] { app.emplace(app_new(std::move(start), ruv::test::scripted_services(clock))); });
  EXPECT_TRUE(app->recorder);
  std::string out;
  const Streams s = captured([&] {
    for (int f = 0; f < frames; ++f) {
      app->forward = f < frames / 2;
      app->strafe_right = f % 3 == 0;
      if (f == frames / 4) {
        app->config.gameplay.cheat.ghost = !app->config.gameplay.cheat.ghost;
        apply_setting(*app, "gameplay.cheat.ghost");
      }
      app->paused = f >= frames / 3 && f < frames / 3 + 4;
      ruv::test::run_frame(*app, clock, kTick);
    }
    finish_session_recording(*app);
  });
  return written_ticks(s.out);
}

// The take replayed in an App until it ends; standard output and error.
Streams replay_take(GameId game, const fs::path& path, const Config& config = {}, uint32_t level = 0) {
  Result<OpenedTake> take = open_take(path);
  EXPECT_TRUE(take.ok()) << take.error().message;
  if (!take) return {};
  ScriptedClock clock;
  AppStart start;
  start.config = config;
  start.level = level_of(game, level);
  start.take = std::move(*take);
  std::optional<App> app;
  return captured([&] {
    app.emplace(app_new(std::move(start), ruv::test::scripted_services(clock)));
    EXPECT_TRUE(app->replay);
    for (int f = 0; f < 1000 && app->replay; ++f) ruv::test::run_frame(*app, clock, kTick);
    EXPECT_FALSE(app->replay);
  });
}

// An App replaying the opened take as the level of the game, under the clock; its start is silent.
std::optional<App> replay_app(OpenedTake take, GameId game, const ScriptedClock& clock) {
  AppStart start;
  start.level = level_of(game);
  start.take = std::move(take);
  std::optional<App> app;
  const Streams s = captured([&] { app.emplace(app_new(std::move(start), ruv::test::scripted_services(clock))); });
  EXPECT_EQ(s.err, "");
  return app;
}

// "{n} tick(s) in 1 segment(s), {n} graded (0 capture-skipped), {n} clean; bit-exact throughout".
std::string clean_summary(uint64_t ticks) {
  const std::string n = std::to_string(ticks);
  return n + " tick(s) in 1 segment(s), " + n + " graded (0 capture-skipped), " + n + " clean; bit-exact throughout";
}

// A take of `ticks` ticks replays in one segment, every tick graded clean, with nothing on
// standard error.
void expect_clean_replay(GameId game, const fs::path& path, uint64_t ticks, const Config& config = {},
                         uint32_t level = 0) {
  const Streams s = replay_take(game, path, config, level);
  EXPECT_NE(s.out.find("replay: " + clean_summary(ticks) + "\n"), std::string::npos) << s.out << s.err;
  EXPECT_EQ(s.err, "");
}

// A port take's header line with the given `sim` members and other changes.
std::string port_header(const std::string& sim_extra = "", const std::string& channel = "exact",
                        const std::string& source = "port", const std::string& level = "\"level\":0,") {
  return "{\"format\":1,\"game\":\"vn1\"," + level + "\"source\":\"" + source + "\",\"tick_hz\":24," +
         "\"channels\":{\"input\":\"" + channel + "\",\"obs\":false,\"state\":false,\"hash\":true}," +
         "\"sim\":{\"snapshot_version\":" + std::to_string(take_snapshot_version()) + sim_extra + "}}\n";
}

}  // namespace

// Recording a scripted session and replaying it reaches the same hash on every tick, through a
// pause and a cheat switched while recording, in both games; cheats that were on from the start
// (which a replay's start-up switches off) travel in the first row.
TEST(AppReplayDeterminism, ARecordedSessionReplaysBitExact) {
  Config cheating;
  cheating.gameplay.cheat.invincible = cheating.gameplay.cheat.weightless = true;
  for (GameId game : {GameId::vn1, GameId::vn2}) {
    SCOPED_TRACE(std::string(ruv::sim::to_string(game)));
    Folder folder;
    const fs::path path = folder.dir / "t.oblr";
    const uint64_t ticks = record_session(game, path, 48, sim_is_first(game) ? cheating : Config{});
    ASSERT_GT(ticks, 30u);
    EXPECT_EQ(ruv::test::read_file_text(path).compare(0, 4, "\x28\xB5\x2F\xFD"), 0);
    expect_clean_replay(game, path, ticks);
  }
}

// A take through a quick-key equip (with every spell at hand: a spell into the right hand, with
// Ctrl), the local vaskel's death and its restart replays clean in the first game.
TEST(AppReplayDeterminism, EquipDeathAndRestartReplayBitExact) {
  Folder folder;
  const fs::path path = folder.dir / "t.oblr";
  ScriptedClock clock;
  AppStart start;
  start.level = level_of(GameId::vn1);
  start.record_path = path;
  start.config.gameplay.cheat.dev_spells = true;  // an equip grants the spell; on from the start, so in the first row
  std::optional<App> app;
  captured([&] { app.emplace(app_new(std::move(start), ruv::test::scripted_services(clock))); });
  ASSERT_TRUE(app->recorder);
  std::optional<uint8_t> equipped;
  bool died = false, rose = false;
  int frames_after = 0;
  const Streams s = captured([&] {
    for (int f = 0; f < 1500 && frames_after < 24; ++f) {
      const ruv::sim::World& world = *app->level_state->session.world;
      app->forward = true;
      app->arrow_right = f % 50 < 20;
      if (f == 30) {
        app->quick_keys[0] = {true, 5};
        app->ctrl_held = true;
        quick_key(*app, 0);
        app->ctrl_held = false;
      }
      if (f > 30 && f < 40 && !equipped && world.player[0].hand1_present) equipped = world.player[0].hand1_spell;
      if (f == 40) app->suicide_request = true;
      const uint8_t state = ruv::sim::seat_state(world, g_local_seat);
      if (state == 2) {
        died = true;
        app->respawn_request = true;
      } else if (died && state == 0) {
        rose = true;
      }
      if (rose) ++frames_after;
      ruv::test::run_frame(*app, clock, kTick);
    }
    finish_session_recording(*app);
  });
  EXPECT_EQ(equipped, 5);
  ASSERT_TRUE(died && rose) << s.out << s.err;
  const uint64_t ticks = written_ticks(s.out);
  ASSERT_GT(ticks, 0u);
  expect_clean_replay(GameId::vn1, path, ticks);
}

// The pause's random-word steps travel in the take: a take whose rows lose them diverges at the
// first tick after the pause, and an altered hash is a desync at its own tick only.
TEST(AppReplayGrading, AlteredTakesDiverge) {
  Folder folder;
  const fs::path path = folder.dir / "t.jsonl";
  const uint64_t ticks = record_session(GameId::vn1, path, 40);
  const std::string text = ruv::test::read_file_text(path);
  ASSERT_NE(text.find("\"pause_rand_steps\":"), std::string::npos);
  ASSERT_NE(text.find("\"ghost\":true"), std::string::npos);

  // One hash changed at tick 5.
  std::string edited = text;
  const size_t row = edited.find("\"t\":5}");
  ASSERT_NE(row, std::string::npos);
  const size_t hash = edited.rfind("\"hash\":\"", row) + 8;
  edited[hash] = edited[hash] == '0' ? '1' : '0';
  ruv::test::write_file_bytes(path, edited);
  Streams s = replay_take(GameId::vn1, path);
  EXPECT_NE(s.out.find("replay: hash desync at t=5 — recorded "), std::string::npos) << s.out;
  const std::string n = std::to_string(ticks);
  EXPECT_NE(s.out.find("replay: " + n + " tick(s) in 1 segment(s), " + n + " graded (0 capture-skipped), 5 clean (+" +
                       std::to_string(ticks - 6) + " clean after); DIVERGED since t=5 (hash)\n"),
            std::string::npos)
      << s.out;

  // The pause's steps left out.
  ruv::test::write_file_bytes(path, std::regex_replace(text, std::regex("\"pause_rand_steps\":[0-9]+,?"), ""));
  s = replay_take(GameId::vn1, path);
  EXPECT_NE(s.out.find("replay: hash desync at t="), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("DIVERGED since t="), std::string::npos) << s.out;
}

// Opening refuses takes it cannot replay, naming the file once.
TEST(AppReplayOpen, RefusedTakes) {
  Folder folder;
  struct Row {
    const char* name;
    std::string content;
    std::string error;  // after "{path}: " where the path leads
    bool path_first;
  };
  const std::string v = std::to_string(take_snapshot_version());
  const std::vector<Row> rows = {
      {"missing file", "", "No such file or directory", true},
      {"empty", "", "empty recording", true},
      {"not JSON", "{\"format\":1,", "", true},
      {"channel recovered", port_header("", "recovered"), "port recording has input channel recovered, need \"exact\"",
       false},
      {"no snapshot version",
       "{\"format\":1,\"game\":\"vn1\",\"level\":0,\"source\":\"port\",\"tick_hz\":24,\"channels\":{\"input\":"
       "\"exact\",\"obs\":false,\"state\":false,\"hash\":true},\"sim\":{}}\n",
       "port recording pins snapshot version None, this build reads " + v, false},
      {"snapshot version 29", port_header(",\"x\":1").replace(port_header().find("\"snapshot_version\":") + 19,
                                                              v.size(), "29"),
       "port recording pins snapshot version Some(29), this build reads " + v, false},
      {"unknown source", port_header("", "exact", "dos"), "unknown recording source dos", false},
      {"unknown game", port_header().replace(port_header().find("vn1"), 3, "vn3"),
       "unknown game family \"vn3\"", false},
      {"no level", port_header("", "exact", "port", ""), "recording has no level number", false},
      {"retail without a state channel", port_header("", "none", "retail"),
       "retail take has no state channel — input cannot be recovered", false},
      {"bad start snapshot", port_header(",\"start_obls_b64\":\"T0JM!\""), "bad base64: ", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = folder.dir / (std::string(row.name) + ".jsonl");
    if (std::string(row.name) != "missing file") ruv::test::write_file_bytes(path, row.content);
    Result<OpenedTake> take = open_take(path);
    ASSERT_FALSE(take.ok());
    const std::string& message = take.error().message;
    if (row.path_first) {
      EXPECT_EQ(message.rfind(path.string() + ": ", 0), 0u) << message;
      EXPECT_EQ(message.find(path.string(), 1), std::string::npos) << message;
    } else {
      EXPECT_EQ(message.rfind(row.error, 0), 0u) << message;
    }
    EXPECT_NE(message.find(row.error), std::string::npos) << message;
  }
}

// A zstd take cut short, as a killed program leaves it: the rows up to its last flush replay
// clean, and a note says that the take was not finished.
TEST(AppReplayOpen, ACutTakeReplaysItsWholeRows) {
  Folder folder;
  const fs::path path = folder.dir / "t.oblr";
  ASSERT_GT(record_session(GameId::vn1, path, 80), 64u);
  const std::string whole = ruv::test::read_file_text(path);
  ruv::test::write_file_bytes(path, whole.substr(0, whole.size() - 40));
  const Streams s = replay_take(GameId::vn1, path);
  EXPECT_EQ(s.err, "note: the take was not finished (its recording was cut short): it ends at its last whole row\n");
  EXPECT_NE(s.out.find("replay: 64 tick(s) in 1 segment(s), 64 graded (0 capture-skipped), 64 clean; bit-exact "
                       "throughout\n"),
            std::string::npos)
      << s.out;
  ruv::test::write_file_bytes(path, whole.substr(0, 12));
  Result<OpenedTake> take = open_take(path);
  ASSERT_FALSE(take.ok());
  EXPECT_EQ(take.error().message.rfind(path.string() + ": ", 0), 0u) << take.error().message;
}

// In a child process: the check of a take after a quit signal was caught. Exits 0 when the check
// stopped before its first tick and failed naming the signal, else 1 with the reason.
[[noreturn]] void check_after_a_quit_signal(const fs::path& take, const fs::path& again) {
  ruv::platform::catch_quit_signals();
  std::raise(SIGINT);
  Result<OpenedTake> opened = open_take(take);
  if (!opened) {
    std::fputs(opened.error().message.c_str(), stderr);
    std::_Exit(1);
  }
  Result<bool> checked = replay_check(level_of(GameId::vn1), std::move(*opened), Config{}, again);
  const std::string want = "SIGINT at t=0: the rest of the take was not checked";
  if (checked.ok() || checked.error().message != want) {
    std::fputs((checked.ok() ? std::string("checked") : checked.error().message).c_str(), stderr);
    std::_Exit(1);
  }
  std::_Exit(0);
}

// A caught SIGINT or SIGTERM stops the check before its next tick: the check fails (exit 2 at
// start-up) and names the signal, as the rest of the take was not checked.
TEST(AppReplayCheck, AQuitSignalStopsTheCheck) {
  Folder folder;
  const fs::path path = folder.dir / "t.oblr";
  ASSERT_GT(record_session(GameId::vn1, path, 40), 0u);
  EXPECT_EXIT(check_after_a_quit_signal(path, folder.dir / "again.oblr"), testing::ExitedWithCode(0), "");
}

// The sprite census counts each entry the view draws under (sprite, class, model, kind flag), and
// once more under its override sprite; an entry kept out of the view counts nowhere. The census
// text lists the keys in order.
TEST(AppReplayCheck, TheSpriteCensusCountsWhatTheViewShows) {
  const auto entry = [](uint16_t sprite, uint8_t class64, uint8_t model65, bool attached) {
    ruv::sim::RenderThing r;
    r.type86 = sprite;
    r.class64 = class64;
    r.model65 = model65;
    r.attached = attached ? 1 : 0;
    return r;
  };
  std::vector<ruv::sim::RenderThing> view = {entry(40, 5, 1, false), entry(40, 5, 1, false), entry(12, 3, 0, true),
                                              entry(40, 5, 1, false)};
  view[1].sprite_override = 1;
  view[1].override_sprite = 7;
  view[3].variant = 1;  // not drawn
  SpriteCensus census;
  count_sprite_census(census, view);
  count_sprite_census(census, view);
  EXPECT_EQ(sprite_census_text(census, GameId::vn1uf),
            "vn1uf\t7\t5\t1\t0\t2\n"
            "vn1uf\t12\t3\t0\t1\t2\n"
            "vn1uf\t40\t5\t1\t0\t4\n");
}

// The start-up's settings for a replay: the take's models and options, cheats off, the patch
// policy; unknown models and policies and an impossible pool size refused.
TEST(AppReplayOpen, StartUpSettingsOfATake) {
  Folder folder;
  const auto opened = [&](const std::string& sim) {
    const fs::path path = folder.dir / "h.jsonl";
    ruv::test::write_file_bytes(path, port_header(sim));
    Result<OpenedTake> take = open_take(path);
    EXPECT_TRUE(take.ok()) << take.error().message;
    return std::move(*take);
  };
  Config base;
  base.gameplay.cheat.invincible = base.gameplay.cheat.ghost = true;
  base.controls.models.thrust = ThrustModel::enhanced;
  base.gameplay.patches.ball_owner_recolor_pin = PatchArm::patched;

  Config c = base;
  ASSERT_TRUE(apply_take_settings(opened(R"(,"thrust_model":"classic","altitude_model":"enhanced",)"
                                         R"("patches":"retail","entity_pool_size":1200,"awake_range":4294967302)"),
                                  true, c)
                  .ok());
  EXPECT_EQ(c.controls.models.thrust, ThrustModel::classic);
  EXPECT_EQ(c.controls.models.altitude, AltitudeModel::enhanced);
  EXPECT_FALSE(c.gameplay.cheat.invincible || c.gameplay.cheat.ghost);
  EXPECT_TRUE(c.dev.plausible_spellbook);
  EXPECT_EQ(c.sim.parameters.entity_pool_size, 1200u);
  EXPECT_EQ(c.sim.parameters.awake_range, 6u);
  for (int i = 0; i < kPatchCount; ++i) {
    const std::string key = kPatchKeys[static_cast<size_t>(i)];
    const bool kept = key == "ball_owner_recolor" || key == "vn2_dweller_invisibility" || key == "win2_movie_score";
    EXPECT_EQ(patch_arm(c.gameplay.patches, i), kept ? patch_arm(base.gameplay.patches, i) : PatchArm::retail) << key;
  }
  EXPECT_EQ(c.gameplay.patches.ball_owner_recolor_pin, PatchArm::retail);
  // Every byte of the world's record is retail, the three keys without one left patched included.
  EXPECT_EQ(world_patch_record(c.gameplay.patches, true).bytes, (std::array<uint8_t, 28>{}));

  c = base;
  ASSERT_TRUE(apply_take_settings(opened(""), false, c).ok());
  EXPECT_EQ(c.controls.models.thrust, ThrustModel::classic);
  EXPECT_FALSE(c.sim.parameters.entity_pool_size || c.sim.parameters.awake_range);
  EXPECT_EQ(c.gameplay.patches.jar_ground_snap, PatchArm::patched);
  EXPECT_EQ(c.gameplay.patches.vn1_castle_transform_watchdog, PatchArm::patched);
  EXPECT_EQ(c.gameplay.patches.no_spell_loss, PatchArm::retail);

  struct Refusal {
    std::string sim, error;
  };
  for (const Refusal& r : std::vector<Refusal>{{R"(,"thrust_model":"fast")", "unknown thrust_model fast"},
                                               {R"(,"altitude_model":"high")", "unknown altitude_model high"},
                                               {R"(,"patches":"modern")", "unknown patches policy modern"},
                                               {R"(,"entity_pool_size":70000)", "entity_pool_size 70000 is outside 2..=60000"}}) {
    c = base;
    const Status applied = apply_take_settings(opened(r.sim), false, c);
    ASSERT_FALSE(applied.ok()) << r.sim;
    EXPECT_EQ(applied.error().message, r.error);
  }
}

// Port rows applied one by one: live options (and their refusals), rows without a hash or input,
// the cheat code, and the line that ends the replay.
TEST(AppReplayRows, LiveOptionsInputsAndEndings) {
  Folder folder;
  const std::string v = std::to_string(take_snapshot_version());
  struct Row {
    const char* name;
    bool world;
    std::string rows;
    std::string err;
    std::string summary_head;
  };
  const std::vector<Row> rows = {
      {"weightless by either name", false,
       R"({"t":0,"set":{"lift_unclamped":true}})" "\n" R"({"t":1,"set":{"weightless":false},"input":{"cheat":12}})",
       "", "2 tick(s) in 1 segment(s), 0 graded (0 capture-skipped), 0 clean; bit-exact throughout"},
      {"a world option without a world", false, R"({"t":3,"set":{"ghost":true}})",
       "replay: t=3: live option needs a world\n", "0 tick(s) in 0 segment(s)"},
      {"not a bool", true, R"({"t":4,"set":{"inert":1}})", "replay: t=4: live option inert wants a bool, got 1\n",
       "0 tick(s)"},
      {"unknown model text", true, R"({"t":5,"set":{"thrust_model":"fast"}})",
       "replay: t=5: unknown thrust_model Some(\"fast\")\n", "0 tick(s)"},
      {"model not a text", true, R"({"t":5,"set":{"altitude_model":2}})", "replay: t=5: unknown altitude_model None\n",
       "0 tick(s)"},
      {"unknown option", true, R"({"t":6,"set":{"fly":true}})",
       "replay: t=6: take sets live option fly this build does not implement — refusing\n", "0 tick(s)"},
      {"too many pause steps", true, R"({"t":6,"set":{"pause_rand_steps":99999999999}})",
       "replay: t=6: live option pause_rand_steps wants a count up to 16777216, got 99999999999\n", "0 tick(s)"},
      {"bad input", true, R"({"t":7,"input":{"thrust":"x"}})", "replay: t=7: bad input record: ", "0 tick(s)"},
      {"bad line", true, R"({"t":)", "replay: record error: ", "0 tick(s)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path path = folder.dir / "rows.jsonl";
    ruv::test::write_file_bytes(path, port_header() + row.rows + "\n");
    Result<OpenedTake> take = open_take(path);
    ASSERT_TRUE(take.ok()) << take.error().message;
    ruv::sim::SimSession session =
        row.world ? new_level_session(*std::make_unique<LoadedLevel>(level_of(GameId::vn1)), Config{}, {}, nullptr)
                  : ruv::sim::session_free_flight({});
    Result<ReplayState> replay = replay_start_world(std::move(*take), session);
    ASSERT_TRUE(replay.ok());
    std::vector<ruv::sim::FlightInput> inputs;
    std::vector<bool> weightless;
    const Streams s = captured([&] {
      for (int i = 0; i < 10; ++i) {
        std::optional<ruv::sim::FlightInput> input = apply_replay_input(*replay, session);
        if (!input) break;
        inputs.push_back(*input);
        weightless.push_back(session.weightless);
        ruv::sim::session_step_single(session, *input);
      }
    });
    EXPECT_EQ(s.err.rfind(row.err, 0), 0u) << s.err;
    EXPECT_EQ(s.out.rfind("replay: " + row.summary_head, 0), 0u) << s.out;
    EXPECT_TRUE(replay->ended);
    if (std::string(row.name) == "weightless by either name") {
      ASSERT_EQ(inputs.size(), 2u);
      EXPECT_EQ(weightless, (std::vector<bool>{true, false}));
      EXPECT_EQ(inputs[0].cheat, ruv::sim::kCheatNone);  // no input: the neutral tick
      EXPECT_EQ(inputs[1].cheat, ruv::sim::kCheatNone);  // 12 is no cheat
      EXPECT_EQ(replay->status, "REPLAY t=1 - hash-exact (0 graded)");
    }
  }
}

// The status line and the summary of a replay in each state.
TEST(AppReplayRows, StatusLineAndSummary) {
  ReplayState r;
  replay_status_line(r, 9);
  EXPECT_EQ(r.status, "REPLAY t=9 - hash-exact (0 graded)");
  r.port = false;
  r.ticks = 12;
  r.segments = 2;
  r.graded = 8;
  r.capture_skipped = 3;
  r.paused = 4;
  r.clean = 8;
  r.permadeath_resyncs = 1;
  replay_status_line(r, 10);
  EXPECT_EQ(r.status, "REPLAY t=10 - pose bit-exact (8 graded)");
  EXPECT_EQ(replay_summary(r), "12 tick(s) in 2 segment(s), 8 graded (3 capture-skipped, 4 paused), 8 clean, 1 "
                               "permadeath resync(es); bit-exact throughout");
  r.divergence = "pose.yaw";
  r.divergence_tick = 7;
  r.clean_after = 2;
  replay_status_line(r, 11);
  EXPECT_EQ(r.status, "REPLAY t=11 - diverged since t=7 (pose.yaw)");
  EXPECT_EQ(replay_summary(r), "12 tick(s) in 2 segment(s), 8 graded (3 capture-skipped, 4 paused), 8 clean, 1 "
                               "permadeath resync(es) (+2 clean after); DIVERGED since t=7 (pose.yaw)");
}

// The ghost's sprite: hidden gives none; the first game's keys up to 284 and the second game's
// up to 345 with a sprite draw, at the ghost's place wrapped into the world.
TEST(AppReplayGhost, Billboard) {
  std::vector<ruv::sim::Vn1SpriteRow> vn1(300, ruv::sim::Vn1SpriteRow{7, 10, 512, 0x0300});
  std::vector<ruv::sim::Vn2SpriteRow> vn2(400, ruv::sim::Vn2SpriteRow{1, 0, 256});
  ruv::formats::SpriteIndex sprites;
  sprites.sprites.resize(2);
  sprites.sprites[1].width = sprites.sprites[1].height = 8;
  sprites.sprites[1].flags = 0x0500;
  const ruv::present::ModelRows rows{vn1, vn2};
  struct Row {
    GameId game;
    uint16_t model;
    bool drawn;
  };
  for (const Row& row : std::vector<Row>{{GameId::vn1, 284, true}, {GameId::vn1, 285, false},
                                         {GameId::vn2, 345, true}, {GameId::vn2, 346, false}}) {
    SCOPED_TRACE(row.model);
    ReplayState r;
    r.ghost = {true, 300.5f, 2.0f, -1.0f, 1.25f, row.model};
    std::optional<ruv::render::Billboard> b = replay_ghost_billboard(r, row.game, rows, &sprites);
    ASSERT_EQ(b.has_value(), row.drawn);
    if (!b) continue;
    EXPECT_FLOAT_EQ(b->x, 44.5f);
    EXPECT_FLOAT_EQ(b->z, 255.0f);
    EXPECT_FLOAT_EQ(b->y, 2.0f);
    EXPECT_FLOAT_EQ(b->heading, 1.25f);
    EXPECT_EQ(b->draw_type, ruv::sim::is_vn2(row.game) ? 5 : 3);
    r.ghost.visible = false;
    EXPECT_FALSE(replay_ghost_billboard(r, row.game, rows, &sprites));
  }
}

// A capture of the original games needs a World to start; without its conformance step it ends at
// once with one line.
TEST(AppReplayRetail, CapturesNeedAWorld) {
  Folder folder;
  const fs::path path = folder.dir / "r.jsonl";
  ruv::test::write_file_bytes(path, "{\"format\":1,\"game\":\"vn1\",\"level\":0,\"source\":\"retail\",\"tick_hz\":24,"
                   "\"channels\":{\"input\":\"recovered\",\"obs\":false,\"state\":true,\"hash\":false}}\n");
  Result<OpenedTake> take = open_take(path);
  ASSERT_TRUE(take.ok()) << take.error().message;
  EXPECT_FALSE(take->port);
  EXPECT_STREQ(take_source_text(*take), "retail (inline input recovery)");
  ruv::sim::SimSession free_flight = ruv::sim::session_free_flight({});
  Result<ReplayState> refused = replay_start_world(std::move(*take), free_flight);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "replay needs a living world (the level did not build one)");

  take = open_take(path);
  LoadedLevel level = level_of(GameId::vn1);
  ruv::sim::SimSession session = new_level_session(level, Config{}, {}, nullptr);
  Result<ReplayState> replay = replay_start_world(std::move(*take), session);
  ASSERT_TRUE(replay.ok());
  EXPECT_TRUE(replay->start_terrain);
  const Streams s = captured([&] { EXPECT_FALSE(apply_replay_input(*replay, session)); });
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(s.out, "replay: 0 tick(s) in 0 segment(s), 0 graded (0 capture-skipped), 0 clean; bit-exact throughout\n");
  EXPECT_FALSE(replay->cut_short);
}

// A row of a first-game capture: its tick, its state image and its observation (none when empty).
struct CaptureRow {
  uint64_t t = 0;
  ruv::test::ImageBytes image;
  std::string obs;
};

// Writes a capture of level 0 of the game (device input, observations and state images) to `path`.
void write_capture(const fs::path& path, const std::string& game, const std::vector<CaptureRow>& rows) {
  std::string text = "{\"format\":1,\"game\":\"" + game +
                     "\",\"level\":0,\"source\":\"retail\",\"tick_hz\":24,"
                     "\"channels\":{\"input\":\"devices\",\"obs\":true,\"state\":true,\"hash\":false}}\n";
  for (const CaptureRow& row : rows) {
    const std::string state =
        row.image.empty() ? "" : ",\"state\":{\"struct_b64\":\"" + ruv::formats::encode_base64(row.image) + "\"}";
    text += "{\"t\":" + std::to_string(row.t) + state + (row.obs.empty() ? "" : ",\"obs\":" + row.obs) + "}\n";
  }
  ruv::test::write_file_bytes(path, text);
}

void write_vn1_capture(const fs::path& path, const std::vector<CaptureRow>& rows) { write_capture(path, "vn1", rows); }

// The random word of a first-game image.
uint32_t vn1_word4(const ruv::test::ImageBytes& image) {
  return static_cast<uint32_t>(image[ruv::sim::vn1_image::word4]) |
         static_cast<uint32_t>(image[ruv::sim::vn1_image::word4 + 1]) << 8 |
         static_cast<uint32_t>(image[ruv::sim::vn1_image::word4 + 2]) << 16 |
         static_cast<uint32_t>(image[ruv::sim::vn1_image::word4 + 3]) << 24;
}

// The tests' scene with the random word the frame after `image` holds.
ruv::test::ImageBytes next_frame(ruv::test::ImageBytes image) {
  ruv::test::put_u32(image, ruv::sim::vn1_image::word4, vn1_word4(image) * 9377u + 9439u);
  return image;
}

// The observation of the frame whose image is `image`: its random word and, when `still_thing` is
// set, thing 7 of the tests' scene seen as it was (class 5, model 1, rand 0, tick 0).
std::string vn1_obs(const ruv::test::ImageBytes& image, bool still_thing) {
  const std::string thing =
      "{\"slot\":7,\"class\":5,\"model\":1,\"sclass\":0,\"smodel\":0,\"flags\":4,\"id\":7,\"life\":1,\"max_life\":1,"
      "\"x\":0,\"y\":0,\"z\":0,\"heading\":0,\"pitch\":0,\"target_yaw\":0,\"speed\":0,\"mana\":0,\"mana_max\":0,"
      "\"chase\":0,\"owner_ptr\":0,\"tick_byte\":0,\"rand\":0}";
  return "{\"rng\":" + std::to_string(vn1_word4(image)) +
         ",\"n_active\":1,\"local_player\":0,\"player_count\":1,\"wizards\":[],\"control\":[],\"entities\":[" +
         (still_thing ? thing : "") + "]}";
}

// A first-game capture of two consecutive frames of the tests' scene: the first re-anchors, the
// second gives the tick. `edit` changes the second image, `obs` is its observation.
struct TwoFrames {
  ReplayState replay;
  ruv::sim::SimSession session;
  std::optional<ruv::sim::FlightInput> input;
  Streams streams;
};

TwoFrames replay_two_frames(const std::function<void(ruv::test::ImageBytes&, ruv::test::ImageBytes&)>& edit,
                            const std::string& obs = "") {
  Folder folder;
  ruv::test::ImageBytes first = ruv::test::vn1_capture_scene();
  ruv::test::ImageBytes second = next_frame(first);
  edit(first, second);
  const fs::path path = folder.dir / "c.jsonl";
  write_vn1_capture(path, {{1, first, ""}, {2, second, obs}});
  Result<OpenedTake> take = open_take(path);
  EXPECT_TRUE(take.ok()) << take.error().message;
  LoadedLevel level = level_of(GameId::vn1);
  TwoFrames out{{}, new_level_session(level, Config{}, {}, nullptr), std::nullopt, {}};
  Result<ReplayState> replay = replay_start_world(std::move(*take), out.session);
  EXPECT_TRUE(replay.ok());
  out.replay = std::move(*replay);
  out.streams = captured([&] { out.input = apply_replay_input(out.replay, out.session); });
  return out;
}

constexpr size_t kPlayer0 = ruv::sim::vn1_image::players;

TEST(AppReplayRetail, MoveByte48PushesStrafeFourFurtherFromZero) {
  struct Case {
    int16_t captured;
    int16_t after;
  };
  for (const Case c : {Case{-3, -7}, Case{3, 7}, Case{0, 0}}) {
    TwoFrames run = replay_two_frames([&](ruv::test::ImageBytes& first, ruv::test::ImageBytes&) {
      ruv::test::put_u16(first, kPlayer0 + 1450, static_cast<uint16_t>(c.captured));  // the player's strafe
      ruv::test::put_u8(first, kPlayer0 + ruv::sim::vn1_player::control, 48);
    });
    ASSERT_TRUE(run.input) << run.streams.err;
    EXPECT_EQ(run.input->vn1_move_byte, 48);
    EXPECT_EQ(run.session.poses[0].strafe, c.after) << c.captured;
    EXPECT_EQ(run.replay.segments, 1u);
    EXPECT_EQ(run.replay.ticks, 1u);
    EXPECT_TRUE(run.replay.resynced);
  }
}

// The child (RUV_REPLAY_GHOST set): a first-game capture replayed in the App over a fake renderer.
// Once the driver has set the ghost from the capture's mount, the frame's sprites hold its
// record; and the frame presentation's seat sprites, given a ghost seat at the ghost's place,
// hold the ghost's record beside that seat's mount. Reports the translucency of each.
TEST(AppReplayGhostChild, DISABLED_FrameRecords) {
  Folder folder;
  std::vector<ruv::test::ImageBytes> frames = {ruv::test::vn1_capture_scene()};
  for (int k = 1; k < 6; ++k) frames.push_back(next_frame(frames.back()));
  const fs::path path = folder.dir / "capture.jsonl";
  std::vector<CaptureRow> rows;
  for (uint64_t k = 0; k < frames.size(); ++k) rows.push_back({k + 1, frames[k], ""});
  write_vn1_capture(path, rows);
  Result<OpenedTake> take = open_take(path);
  ASSERT_TRUE(take.ok()) << take.error().message;
  const ScriptedClock clock;
  std::optional<App> app = replay_app(std::move(*take), GameId::vn1, clock);
  ASSERT_TRUE(app && app->replay);
  ruv::test::PortLog log;
  ruv::test::attach_fakes(*app, log, {.audio = false, .renderer = true, .window = false});
  const auto& fake = static_cast<const ruv::test::FakeRenderer&>(*app->renderer);
  captured([&] {
    for (int f = 0; f < 20 && app->replay && !app->replay->ghost.visible; ++f) ruv::test::run_frame(*app, clock, kTick);
  });
  ASSERT_TRUE(app->replay && app->replay->ghost.visible);
  const ReplayGhost ghost = app->replay->ghost;
  const auto at_the_ghost = [&](const ruv::render::Billboard& b) {
    return b.x == ghost.x && b.z == ghost.y && b.y == ghost.height && b.heading == ghost.yaw;
  };
  const auto drawn = std::find_if(fake.billboards.begin(), fake.billboards.end(), at_the_ghost);
  ASSERT_NE(drawn, fake.billboards.end());
  ruv::test::child_report("frame: ghost " + std::to_string(drawn->translucency));

  ruv::sim::World& world = *app->level_state->session.world;
  const std::optional<uint8_t> seat = ruv::sim::add_seat(world, 5);
  ASSERT_TRUE(seat);
  world.player[*seat].banish_parked = 1;  // a banished seat risen as a ghost
  std::vector<ruv::sim::FlightState> poses(size_t{*seat} + 1, app->level_state->session.flight_states[0]);
  poses[*seat].x = ghost.x;
  poses[*seat].y = ghost.y;
  poses[*seat].height = ghost.height;
  poses[*seat].yaw = ghost.yaw;
  std::vector<ruv::render::Billboard> list;
  append_seat_billboards(*app, poses, poses, 1.0f, false, list);
  ASSERT_EQ(list.size(), 2u);
  ASSERT_TRUE(at_the_ghost(list[0]) && at_the_ghost(list[1]));
  ruv::test::child_report("beside a ghost seat's mount: ghost " + std::to_string(list[0].translucency) + ", seat " +
                          std::to_string(list[1].translucency));
}

// The replay ghost is drawn a sixth opaque (translucency 4), where a ghost seat's mount is drawn a
// third opaque (2).
TEST(AppReplayGhost, TheGhostIsASixthOpaqueBesideAGhostSeatsThird) {
  const ruv::test::ChildResult child =
      ruv::test::run_child_test("AppReplayGhostChild.DISABLED_FrameRecords", {{"RUV_REPLAY_GHOST", "1"}});
  EXPECT_EQ(child.exit_code, 0);
  EXPECT_EQ(child.out, "frame: ghost 4\nbeside a ghost seat's mount: ghost 4, seat 2\n");
}

// A first-game capture replayed in the App frame by frame until it ends, `between` run after each
// frame; what it printed.
Streams replay_capture(const std::vector<CaptureRow>& rows, const std::function<void(App&)>& between) {
  Folder folder;
  const fs::path path = folder.dir / "capture.jsonl";
  write_vn1_capture(path, rows);
  Result<OpenedTake> take = open_take(path);
  EXPECT_TRUE(take.ok()) << take.error().message;
  if (!take) return {};
  const ScriptedClock clock;
  AppStart start;
  start.level = level_of(GameId::vn1);
  start.take = std::move(*take);
  std::optional<App> app;
  return captured([&] {
    app.emplace(app_new(std::move(start), ruv::test::scripted_services(clock)));
    for (int f = 0; f < 100 && app->replay; ++f) {
      ruv::test::run_frame(*app, clock, kTick);
      if (between && app->replay) between(*app);
    }
    EXPECT_FALSE(app->replay);
  });
}

// What the conformance step makes of the rows of a capture, told by the replay's summary: a row
// without a state image, paused frames, a permadeath resync, frames the capture skipped, and the
// grading that keeps its first divergence while later ticks count clean after it.
TEST(AppReplayRetail, RowsPausesResyncsAndGrading) {
  using Images = ruv::test::ImageBytes;
  const Images a = ruv::test::vn1_capture_scene();
  std::vector<Images> frames = {a};
  for (int k = 1; k < 6; ++k) frames.push_back(next_frame(frames.back()));
  // The capture's vaskel four tiles further east than the port's seat goes in one tick.
  Images moved = frames[1];
  ruv::test::put_u16(moved, ruv::test::vn1_thing_at(5) + 72, 0x4480);
  // A frame pair the port's tick follows exactly: the vaskel hovers at the height the port's seat
  // keeps over this level, and steps its random word and tick counter once.
  const size_t vaskel = ruv::test::vn1_thing_at(5);
  Images hovering = frames[4], followed = frames[5];
  for (Images* image : {&hovering, &followed}) ruv::test::put_u16(*image, vaskel + 76, 1616);
  ruv::test::put_u32(followed, vaskel + ruv::sim::vn1_thing::rand, 9439);
  ruv::test::put_u8(followed, vaskel + ruv::sim::vn1_thing::tick_byte, 1);
  const auto raise_restart_once = [](App& app) {
    // As the World raises it when the local player died without a castle.
    ruv::sim::World& world = *app.level_state->session.world;
    if (app.replay->ticks == 1) world.pending_restart = 1;
  };
  struct Case {
    const char* name;
    std::vector<CaptureRow> rows;
    std::function<void(App&)> between;
    std::string summary;
    std::string divergence;  // the first-divergence line, empty for none
  };
  const Case cases[] = {
      {"a row without a state image makes the next state row re-anchor",
       {{1, frames[0], ""}, {2, frames[1], ""}, {3, {}, ""}, {4, frames[3], ""}, {5, frames[4], ""}},
       {},
       "2 tick(s) in 2 segment(s), 0 graded (2 capture-skipped), 0 clean; bit-exact throughout",
       ""},
      {"two paused frames in a row step no tick",
       {{1, frames[0], ""}, {2, frames[1], vn1_obs(frames[1], true)}, {3, frames[2], vn1_obs(frames[2], true)},
        {4, frames[3], ""}},
       {},
       "1 tick(s) in 1 segment(s), 0 graded (1 capture-skipped, 2 paused), 0 clean; bit-exact throughout",
       ""},
      {"a permadeath resync re-anchors on the next row",
       {{1, frames[0], ""}, {2, frames[1], ""}, {3, frames[2], ""}, {4, frames[3], ""}},
       raise_restart_once,
       "2 tick(s) in 2 segment(s), 0 graded (2 capture-skipped), 0 clean, 1 permadeath resync(es); bit-exact "
       "throughout",
       ""},
      {"the first divergence is kept; a skipped frame is not graded; clean ticks after it count apart",
       {{1, frames[0], ""}, {2, moved, vn1_obs(moved, false)}, {3, frames[2], ""}, {5, hovering, ""},
        {6, followed, vn1_obs(followed, false)}},
       {},
       "3 tick(s) in 2 segment(s), 2 graded (1 capture-skipped), 0 clean (+1 clean after); DIVERGED since t=2 "
       "(pose.x)",
       "replay: first pose divergence t=2 — pose.x: retail 17536 port 16512\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Streams s = replay_capture(c.rows, c.between);
    EXPECT_NE(s.out.find("replay: " + c.summary + "\n"), std::string::npos) << s.out << s.err;
    const size_t first = s.out.find("replay: first pose divergence");
    EXPECT_EQ(first == std::string::npos ? "" : s.out.substr(first, s.out.find('\n', first) + 1 - first),
              c.divergence);
    EXPECT_EQ(s.err, "");
  }
}

// Two paused frames after the anchor: no tick, and the World's frame random word stepped once for
// each, from the word the anchor imported.
TEST(AppReplayRetail, PausedFramesStepTheWorldsRandomWord) {
  Folder folder;
  const ruv::test::ImageBytes first = ruv::test::vn1_capture_scene();
  const ruv::test::ImageBytes second = next_frame(first), third = next_frame(second);
  const fs::path path = folder.dir / "paused.jsonl";
  write_vn1_capture(path, {{1, first, ""}, {2, second, vn1_obs(second, true)}, {3, third, vn1_obs(third, true)}});
  Result<OpenedTake> take = open_take(path);
  ASSERT_TRUE(take.ok()) << take.error().message;
  LoadedLevel level = level_of(GameId::vn1);
  ruv::sim::SimSession session = new_level_session(level, Config{}, {}, nullptr);
  Result<ReplayState> replay = replay_start_world(std::move(*take), session);
  ASSERT_TRUE(replay.ok()) << replay.error().message;
  const Streams s = captured([&] { EXPECT_FALSE(apply_replay_input(*replay, session)); });
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(replay->paused, 2u);
  EXPECT_EQ(replay->ticks, 0u);
  EXPECT_EQ(session.world->g.rand, vn1_word4(third));
}

// Observed slots of 1000 or more match no thing of the image: a frame whose observation lists one
// is not a paused frame.
TEST(AppReplayRetail, ObservedSlotsPastTheImageMatchNothing) {
  const auto entity = [](int slot) {
    return "{\"slot\":" + std::to_string(slot) +
           ",\"class\":5,\"model\":1,\"sclass\":0,\"smodel\":0,\"flags\":4,\"id\":7,\"life\":1,\"max_life\":1,"
           "\"x\":0,\"y\":0,\"z\":0,\"heading\":0,\"pitch\":0,\"target_yaw\":0,\"speed\":0,\"mana\":0,"
           "\"mana_max\":0,\"chase\":0,\"owner_ptr\":0,\"tick_byte\":0,\"rand\":0}";
  };
  const auto obs = [&](const std::string& entities) {
    return "{\"rng\":" + std::to_string(0x12345678u * 9377u + 9439u) +
           ",\"n_active\":1,\"local_player\":0,\"player_count\":1,\"wizards\":[],\"control\":[],\"entities\":[" +
           entities + "]}";
  };
  const auto no_edit = [](ruv::test::ImageBytes&, ruv::test::ImageBytes&) {};
  TwoFrames paused = replay_two_frames(no_edit, obs(entity(7)));
  EXPECT_FALSE(paused.input);
  EXPECT_EQ(paused.replay.paused, 1u);
  for (int slot : {1000, 65535}) {
    TwoFrames run = replay_two_frames(no_edit, obs(entity(7) + "," + entity(slot)));
    ASSERT_TRUE(run.input) << slot;
    EXPECT_EQ(run.replay.paused, 0u);
    EXPECT_EQ(run.replay.pacing, Pacing::one_frame);
  }
}

// A re-anchor lays the capture's recorded planes by their names: "height" into the heights,
// "type" into the tile numbers, "angle" into the per-cell bits.
TEST(AppReplayRetail, AReanchorLaysTheRecordedPlanesByTheirNames) {
  Folder folder;
  const ruv::test::ImageBytes first = ruv::test::vn1_capture_scene();
  constexpr size_t kCells = 65536;
  std::vector<uint8_t> base(3 * kCells);
  std::fill_n(base.begin(), kCells, uint8_t{7});              // height
  std::fill_n(base.begin() + kCells, kCells, uint8_t{0x21});  // type
  std::fill_n(base.begin() + 2 * kCells, kCells, uint8_t{0x42});  // angle
  const fs::path path = folder.dir / "planes.jsonl";
  std::string text = "{\"format\":1,\"game\":\"vn1\",\"level\":0,\"source\":\"retail\",\"tick_hz\":24,"
                     "\"channels\":{\"input\":\"devices\",\"obs\":false,\"state\":true,\"hash\":false,"
                     "\"terrain\":{\"planes\":[\"height\",\"type\",\"angle\"],\"dims\":[256,256]}}}\n";
  text += "{\"t\":1,\"state\":{\"struct_b64\":\"" + ruv::formats::encode_base64(first) +
          "\"},\"terrain\":{\"base_b64\":\"" + ruv::formats::encode_base64(base) + "\"}}\n";
  text += "{\"t\":2,\"state\":{\"struct_b64\":\"" + ruv::formats::encode_base64(next_frame(first)) + "\"}}\n";
  ruv::test::write_file_bytes(path, text);
  Result<OpenedTake> take = open_take(path);
  ASSERT_TRUE(take.ok()) << take.error().message;
  LoadedLevel level = level_of(GameId::vn1);
  ruv::sim::SimSession session = new_level_session(level, Config{}, {}, nullptr);
  Result<ReplayState> replay = replay_start_world(std::move(*take), session);
  ASSERT_TRUE(replay.ok()) << replay.error().message;
  std::optional<ruv::sim::FlightInput> input;
  const Streams s = captured([&] { input = apply_replay_input(*replay, session); });
  ASSERT_TRUE(input) << s.err;
  ASSERT_EQ(replay->segments, 1u);
  const ruv::sim::TerrainPlanes& planes = session.world->g.t;
  ASSERT_EQ(planes.type.size(), kCells);
  ASSERT_EQ(planes.angle.size(), kCells);
  EXPECT_EQ(static_cast<size_t>(std::count(planes.height.begin(), planes.height.end(), 7)), kCells);
  EXPECT_EQ(static_cast<size_t>(std::count(planes.type.begin(), planes.type.end(), 0x21)), kCells);
  EXPECT_EQ(static_cast<size_t>(std::count(planes.angle.begin(), planes.angle.end(), 0x42)), kCells);
}

// The capture's player row named for the tick must exist: the replay ends with the row's tick.
TEST(AppReplayRetail, AMissingPlayerRowEndsTheReplay) {
  TwoFrames run = replay_two_frames([](ruv::test::ImageBytes&, ruv::test::ImageBytes& second) {
    ruv::test::put_u16(second, ruv::sim::vn1_image::local_player, 9);
  });
  EXPECT_FALSE(run.input);
  EXPECT_EQ(run.streams.err, "replay: t=2: local player 9 outside the capture's 8 players\n");
  EXPECT_TRUE(run.replay.cut_short);
  EXPECT_EQ(run.replay.ticks, 0u);
}

// A re-anchor's World counts as reported, as a restored snapshot's does: the deaths, refused
// allocations and misfit rows the World holds when a capture gap re-anchors the take print nothing,
// and a death after it prints once.
TEST(AppReplayRetail, AReanchorPrintsNoOldDeathsAndNoFalseDropCounts) {
  Folder folder;
  const ruv::test::ImageBytes first = ruv::test::vn1_capture_scene();
  const ruv::test::ImageBytes later = next_frame(next_frame(next_frame(first)));
  const fs::path path = folder.dir / "gap.jsonl";
  write_vn1_capture(path, {{1, first, ""}, {2, next_frame(first), ""}, {5, later, ""}, {6, next_frame(later), ""}});
  Result<OpenedTake> take = open_take(path);
  ASSERT_TRUE(take.ok()) << take.error().message;
  const ScriptedClock clock;
  std::optional<App> app = replay_app(std::move(*take), GameId::vn1, clock);
  ASSERT_TRUE(app->replay);
  const auto frame = [&] { return captured([&] { ruv::test::run_frame(*app, clock, kTick); }); };
  const Streams anchored = frame();  // rows 1 and 2: the take's anchor and its first tick
  EXPECT_EQ(anchored.err, "");
  ASSERT_TRUE(app->replay);
  ASSERT_EQ(app->replay->segments, 1u);

  ruv::sim::World& world = *app->level_state->session.world;
  world.fallen_rivals = {1, 2};
  world.g.exhausted += 40;
  world.g.misfits.push_back({9, 77, 1});
  const Streams gap = frame();  // rows 5 and 6: the gap re-anchors, then a tick
  ASSERT_TRUE(app->replay) << gap.out << gap.err;
  EXPECT_EQ(app->replay->segments, 2u);
  EXPECT_EQ(app->level_state->session.tick, 2u);
  EXPECT_EQ(gap.err, "");
  EXPECT_EQ(gap.out.find("entity pool exhausted"), std::string::npos) << gap.out;
  EXPECT_EQ(gap.out.find("misfit"), std::string::npos) << gap.out;

  app->level_state->session.world->fallen_rivals.push_back(3);
  const auto& names = ruv::sim::wizard_name_table(GameId::vn1);
  EXPECT_EQ(frame().err, std::string(names[3]) + " has died\n");
}

// A second-game capture made with spell experience off carries the witness of its campaign gate (bit
// 0 of its class-14 model-5 thing): its re-anchor sets the World's no-experience flag from it, as
// the level build does, and a capture without the witness bit clears it.
TEST(AppReplayRetail, ASecondGameReanchorSetsTheCampaignGate) {
  for (const bool gate : {true, false}) {
    Folder folder;
    ruv::test::ImageBytes image = ruv::test::vn2_capture_scene();
    ruv::test::put_vn2_thing(image, 30, 14, 5);
    ruv::test::put_u8(image, ruv::test::vn2_thing_at(30) + 12, gate ? 1 : 0);
    const fs::path path = folder.dir / "gate.jsonl";
    write_capture(path, "vn2", {{1, image, ""}, {2, image, ""}});
    Result<OpenedTake> take = open_take(path);
    ASSERT_TRUE(take.ok()) << take.error().message;
    EXPECT_EQ(take->campaign_gate, gate);
    const ScriptedClock clock;
    std::optional<App> app = replay_app(std::move(*take), GameId::vn2, clock);
    ASSERT_TRUE(app->replay);
    const Streams s = captured([&] { ruv::test::run_frame(*app, clock, kTick); });
    EXPECT_EQ(s.err, "") << gate;
    ASSERT_TRUE(app->replay) << s.out;
    EXPECT_EQ(app->replay->segments, 1u) << gate;
    EXPECT_EQ(app->level_state->session.world->level_flags[1], gate ? 1 : 0) << gate;
  }
}

// A second-game capture taken while the capturing seat falls dying: its mount (state 2) falls by the
// speed in its vertical-speed word, which the re-anchor gives the seat's fall, so the port's seat
// falls with it on the graded tick after the anchor and the next one.
TEST(AppReplayRetail, ASecondGameSeatFallingDyingFallsOnAfterTheReanchor) {
  constexpr int16_t kTop = 6000;
  constexpr int16_t kSpeed = -40;  // a downward fall speed; it grows by 2 a tick
  const size_t mount = ruv::test::vn2_thing_at(5);
  std::vector<CaptureRow> rows;
  int16_t z = kTop, speed = kSpeed;
  ruv::test::ImageBytes image = ruv::test::vn2_capture_scene();
  for (uint64_t t = 1; t <= 3; ++t) {
    ruv::test::put_u8(image, mount + 69, 2);  // dying
    ruv::test::put_u16(image, mount + 80, static_cast<uint16_t>(z));
    ruv::test::put_u16(image, mount + 132, static_cast<uint16_t>(speed));
    rows.push_back({t, image, ""});
    // The next frame: every live thing's frame tick steps once, the mount falls.
    for (const size_t slot : {5, 7, 9, 12}) {
      const size_t at = ruv::test::vn2_thing_at(slot) + ruv::sim::vn2_thing::frame_tick;
      ruv::test::put_u8(image, at, static_cast<uint8_t>(image[at] + 1));
    }
    z = static_cast<int16_t>(z + speed);
    speed = static_cast<int16_t>(speed - 2);
  }
  Folder folder;
  const fs::path path = folder.dir / "dying.jsonl";
  write_capture(path, "vn2", rows);
  Result<OpenedTake> take = open_take(path);
  ASSERT_TRUE(take.ok()) << take.error().message;
  const ScriptedClock clock;
  std::optional<App> app = replay_app(std::move(*take), GameId::vn2, clock);
  ASSERT_TRUE(app->replay);
  std::vector<int16_t> heights;
  const Streams s = captured([&] {
    for (int f = 0; f < 10 && app->replay; ++f) {
      ruv::test::run_frame(*app, clock, kTick);
      if (app->replay && app->replay->ticks > heights.size())
        heights.push_back(app->level_state->session.poses[0].z);
    }
  });
  EXPECT_EQ(s.err, "");
  EXPECT_EQ(heights, (std::vector<int16_t>{kTop + kSpeed, kTop + kSpeed + kSpeed - 2})) << s.out;
  EXPECT_EQ(s.out.find("pose.z"), std::string::npos) << s.out;
}

// A permadeath during a replayed capture of the first game (the world asks for a restart: its lone
// seat died without a castle) resynchronises on the next row: the level table goes back to the
// table the level was built with (one-shot rows used up in the ticks come back), and the capture is
// re-anchored as a new segment.
TEST(AppReplayRetail, APermadeathResyncRestoresTheLevelTable) {
  Folder folder;
  const ruv::test::ImageBytes first = ruv::test::vn1_capture_scene();
  const ruv::test::ImageBytes second = next_frame(first);
  const ruv::test::ImageBytes third = next_frame(second);
  const fs::path path = folder.dir / "permadeath.jsonl";
  write_vn1_capture(path, {{1, first, ""}, {2, second, ""}, {3, third, ""}, {4, next_frame(third), ""}});
  Result<OpenedTake> take = open_take(path);
  ASSERT_TRUE(take.ok()) << take.error().message;
  const ScriptedClock clock;
  std::optional<App> app = replay_app(std::move(*take), GameId::vn1, clock);
  ASSERT_TRUE(app->replay);
  const auto frame = [&] { return captured([&] { ruv::test::run_frame(*app, clock, kTick); }); };
  frame();  // rows 1 and 2: the anchor and its first tick
  ASSERT_EQ(app->replay->segments, 1u);

  ruv::sim::World& world = *app->level_state->session.world;
  size_t used = 0;
  for (size_t i = 1; i < world.table_as_built.size() && used == 0; ++i)
    if (world.table_as_built[i].class_ != 0) used = i;
  ASSERT_NE(used, 0u) << "the level has rows";
  world.table[used].class_ = 0;  // used up by a one-shot switch in the replayed ticks
  world.pending_restart = 1;     // the lone seat died without a castle
  const Streams resync = frame();  // rows 3 and 4: the resync re-anchors, then a tick
  ASSERT_TRUE(app->replay) << resync.out << resync.err;
  EXPECT_EQ(app->replay->permadeath_resyncs, 1u);
  EXPECT_EQ(app->replay->segments, 2u);
  const ruv::sim::World& after = *app->level_state->session.world;
  EXPECT_EQ(after.table[used], after.table_as_built[used]);
}

namespace {

// The tick rows of a take, and whether its writer finished it.
std::pair<uint64_t, bool> take_rows(const fs::path& path) {
  Result<ruv::formats::RecordingReader> reader = ruv::formats::open_recording(path);
  EXPECT_TRUE(reader.ok()) << reader.error().message;
  if (!reader) return {0, false};
  uint64_t rows = 0;
  for (;;) {
    Result<std::optional<ruv::formats::TickRecord>> row = ruv::formats::read_next_tick(*reader);
    EXPECT_TRUE(row.ok()) << row.error().message;
    if (!row || !*row) break;
    ++rows;
  }
  return {rows, !reader->unfinished};
}

// Points the descriptor that this process holds open on `file` at /dev/full, so that every later
// write to it fails as on a full disk. False when no descriptor names the file.
bool fill_disk_under(const fs::path& file) {
  const fs::path target = fs::canonical(file);
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) != target || error) continue;
    const int fd = std::stoi(entry.path().filename().string());
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) return false;
    const bool moved = ::dup2(full, fd) == fd;
    ::close(full);
    return moved;
  }
  return false;
}

size_t count_of(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
  return n;
}

}  // namespace

// A replay re-recorded in the window that re-anchors at a capture gap: the recording stops there
// with its line and is finished with the first segment's tick, and the replay goes on unrecorded.
TEST(AppFrameLoopRecording, ACaptureGapStopsTheReplaysRecordingForGood) {
  Folder folder;
  const ruv::test::ImageBytes first = ruv::test::vn1_capture_scene();
  const ruv::test::ImageBytes later = next_frame(next_frame(next_frame(first)));
  const fs::path path = folder.dir / "gap.jsonl", record = folder.dir / "again.jsonl";
  write_vn1_capture(path, {{1, first, ""}, {2, next_frame(first), ""}, {5, later, ""}, {6, next_frame(later), ""},
                           {7, next_frame(next_frame(later)), ""}, {8, next_frame(next_frame(next_frame(later))), ""}});
  Result<OpenedTake> take = open_take(path);
  ASSERT_TRUE(take.ok()) << take.error().message;
  const ScriptedClock clock;
  AppStart start;
  start.level = level_of(GameId::vn1);
  start.take = std::move(*take);
  start.record_path = record;
  std::optional<App> app;
  const Streams started = captured([&] { app.emplace(app_new(std::move(start), ruv::test::scripted_services(clock))); });
  ASSERT_TRUE(app->replay);
  EXPECT_EQ(started.out, "record: " + record.string() + " — re-recording the replay\n");
  const auto frame = [&] { return captured([&] { ruv::test::run_frame(*app, clock, kTick); }); };

  const Streams anchored = frame();  // rows 1 and 2: the take's anchor and its first tick, recorded
  ASSERT_TRUE(app->recorder) << anchored.out << anchored.err;
  const std::string stopped =
      "record: STOPPED — the take re-anchors here (capture gap); input alone cannot cross a gap, so only the first "
      "segment was recorded\n";
  const Streams gap = frame();  // rows 5 and 6: the gap re-anchors, then a tick
  EXPECT_EQ(count_of(gap.out, stopped), 1u) << gap.out;
  EXPECT_EQ(written_ticks(gap.out), 1u);
  EXPECT_FALSE(app->recorder);
  EXPECT_FALSE(app->pending_record_path);
  EXPECT_TRUE(app->record_stopped);
  ASSERT_TRUE(app->replay);
  EXPECT_EQ(app->level_state->session.tick, 2u);

  const Streams after = frame();  // row 7: the next tick of the replay, not recorded
  EXPECT_EQ(app->level_state->session.tick, 3u);
  EXPECT_FALSE(app->recorder);
  EXPECT_EQ(after.out.find("record: "), std::string::npos) << after.out;
  EXPECT_EQ(take_rows(record), std::make_pair(uint64_t{1}, true));
}

// A write that fails while a take is recorded in the window: the line is given once, the recorder
// is dropped and play goes on; the take is not opened again at its target, neither for live play
// nor for a replay being re-recorded (that would start the target over).
TEST(AppFrameLoopRecording, AWriteErrorStopsTheRecording) {
  Folder folder;
  const fs::path take_path = folder.dir / "take.jsonl";
  ASSERT_GT(record_session(GameId::vn1, take_path, 60), 45u);
  for (const bool replaying : {false, true}) {
    SCOPED_TRACE(replaying ? "re-recording a replay" : "live play");
    const fs::path record = folder.dir / (replaying ? "again.jsonl" : "live.jsonl");
    const ScriptedClock clock;
    AppStart start;
    start.level = level_of(GameId::vn1);
    start.record_path = record;
    if (replaying) {
      Result<OpenedTake> take = open_take(take_path);
      ASSERT_TRUE(take.ok()) << take.error().message;
      start.take = std::move(*take);
    }
    std::optional<App> app;
    captured([&] { app.emplace(app_new(std::move(start), ruv::test::scripted_services(clock))); });
    const auto frame = [&] { return captured([&] { ruv::test::run_frame(*app, clock, kTick); }); };
    if (replaying) frame();  // the first tick opens the take
    ASSERT_TRUE(app->recorder);
    ASSERT_TRUE(fill_disk_under(record));
    const uint64_t tick = app->level_state->session.tick;
    std::string err;
    for (int f = 0; f < 40; ++f) err += frame().err;
    EXPECT_EQ(err, "record: No space left on device — recording stopped\n");
    EXPECT_FALSE(app->recorder);
    EXPECT_FALSE(app->pending_record_path);
    EXPECT_EQ(app->level_state->session.tick, tick + 40);
    EXPECT_EQ(app->replay.has_value(), replaying);
  }
}

// A take on the first-game level whose rival begins at castle level 1 (its castle a site still to
// finish, which a restored snapshot does not find by itself), recorded under the start-up's
// settings for a recording: it replays clean in the window and under the headless check, each run
// with the start-up's settings for the take, and so does the check's own re-recording of it.
TEST(AppReplayDeterminism, ACastleRivalTakeReplaysCleanInTheWindowAndTheCheck) {
  Folder folder;
  const fs::path path = folder.dir / "castle.jsonl", again = folder.dir / "again.jsonl";
  Config recording;
  patches_to_retail(recording.gameplay.patches);
  const uint64_t ticks = record_session(GameId::vn1, path, 48, recording, ruv::test::kCastleRivalLevel);
  ASSERT_GT(ticks, 30u);
  Result<OpenedTake> take = open_take(path);
  ASSERT_TRUE(take.ok()) << take.error().message;
  ASSERT_TRUE(take->scalars);
  EXPECT_NE(take->scalars->castle_reg[1], 0);  // the rival's castle, in the take's register
  Config replaying;
  ASSERT_TRUE(apply_take_settings(*take, false, replaying).ok());
  expect_clean_replay(GameId::vn1, path, ticks, replaying, ruv::test::kCastleRivalLevel);

  // The take re-recorded by its check, then the re-recording checked alone.
  const std::pair<fs::path, std::optional<fs::path>> checks[] = {{path, again}, {again, std::nullopt}};
  for (const auto& check : checks) {
    const fs::path& checked = check.first;
    const std::optional<fs::path>& record = check.second;
    SCOPED_TRACE(checked.filename().string());
    Result<OpenedTake> opened = open_take(checked);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    Result<bool> clean = false;
    const Streams s = captured([&] {
      clean = replay_check(level_of(GameId::vn1, ruv::test::kCastleRivalLevel), std::move(*opened), replaying, record);
    });
    EXPECT_TRUE(clean.ok() && *clean) << s.out << s.err;
    EXPECT_NE(s.out.find("replay-check: " + clean_summary(ticks) + "\n"), std::string::npos) << s.out << s.err;
  }
}

// A capture of the original game re-recorded by the check is a port take whose start puts the
// seat's vaskel where the capture had it (slot 5, not the level's own): the take's scalars name
// that slot before its snapshot is checked, in the window as in the check, and it replays clean.
TEST(AppReplayDeterminism, ARecordedCaptureReplaysCleanInTheWindowAndTheCheck) {
  Folder folder;
  ruv::test::ImageBytes image = ruv::test::vn1_capture_scene();
  std::string text = "{\"format\":1,\"game\":\"vn1\",\"level\":0,\"source\":\"retail\",\"tick_hz\":24,"
                     "\"channels\":{\"input\":\"devices\",\"obs\":false,\"state\":true,\"hash\":false}}\n";
  uint32_t word = 0x12345678u;
  for (int t = 1; t <= 6; ++t) {
    ruv::test::put_u32(image, ruv::sim::vn1_image::word4, word);
    text += "{\"t\":" + std::to_string(t) + ",\"state\":{\"struct_b64\":\"" + ruv::formats::encode_base64(image) +
            "\"}}\n";
    word = word * 9377u + 9439u;
  }
  const fs::path capture = folder.dir / "capture.jsonl", path = folder.dir / "port.jsonl";
  ruv::test::write_file_bytes(capture, text);
  Result<OpenedTake> opened = open_take(capture);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  Config config;
  ASSERT_TRUE(apply_take_settings(*opened, false, config).ok());
  // Graded or not (the scene's frames carry no observation), the check re-records the capture.
  const Streams recorded = captured([&] { (void)replay_check(level_of(GameId::vn1), std::move(*opened), config, path); });
  ASSERT_NE(recorded.out.find("record: " + path.string() + " — 5 tick(s), input-only port take\n"), std::string::npos)
      << recorded.out << recorded.err;
  Result<OpenedTake> take = open_take(path);
  ASSERT_TRUE(take.ok()) << take.error().message;
  ASSERT_TRUE(take->scalars);
  EXPECT_EQ(take->scalars->vaskel_slot, 5);
  ASSERT_TRUE(apply_take_settings(*take, false, config).ok());
  expect_clean_replay(GameId::vn1, path, 5, config);
  Result<bool> clean = false;
  const Streams checked = captured([&] { clean = replay_check(level_of(GameId::vn1), std::move(*take), config, {}); });
  EXPECT_TRUE(clean.ok() && *clean) << checked.out << checked.err;
}

// The check's session starts where the window's replay starts, with the same World options, in
// both games: takes of the patch policy before the takes named theirs, under which a few rule
// patches run (the retail policy leaves the options block all zero).
TEST(AppReplayDeterminism, TheCheckStartsOnTheWindowsWorldOptions) {
  for (const GameId game : {GameId::vn1, GameId::vn2}) {
    SCOPED_TRACE(std::string(ruv::sim::to_string(game)));
    Folder folder;
    const fs::path path = folder.dir / "t.jsonl";
    Config recording;
    ASSERT_TRUE(apply_take_settings(OpenedTake{}, false, recording).ok());
    record_session(game, path, 6, recording);
    std::string text = ruv::test::read_file_text(path);
    const std::string policy = "\"patches\":\"retail\",";
    ASSERT_NE(text.find(policy), std::string::npos);
    text.erase(text.find(policy), policy.size());
    ruv::test::write_file_bytes(path, text);
    Result<OpenedTake> take = open_take(path);
    ASSERT_TRUE(take.ok()) << take.error().message;
    Config replaying;
    ASSERT_TRUE(apply_take_settings(*take, false, replaying).ok());
    ASSERT_EQ(replaying.gameplay.patches, recording.gameplay.patches);

    LoadedLevel level = level_of(game);
    Result<ruv::sim::SimSession> checked = replay_check_session(level, *take, replaying);
    ASSERT_TRUE(checked.ok()) << checked.error().message;
    ScriptedClock clock;
    AppStart start;
    start.config = replaying;
    start.level = level_of(game);
    start.take = std::move(*take);
    std::optional<App> app;
    captured([&] { app.emplace(app_new(std::move(start), ruv::test::scripted_services(clock))); });
    ASSERT_TRUE(app->replay);
    const ruv::sim::World& window = *app->level_state->session.world;
    EXPECT_NE(std::ranges::count(window.rule_options, 0), std::ssize(window.rule_options));
    EXPECT_EQ(checked->world->rule_options, window.rule_options);
    EXPECT_EQ(ruv::sim::session_hash(*checked), ruv::sim::session_hash(app->level_state->session));
  }
}

// Cheats on at the start of a recording are the first row's live options.
TEST(AppReplayDeterminism, CheatsOnAtTheStartAreTheFirstRowsOptions) {
  Folder folder;
  const fs::path path = folder.dir / "c.jsonl";
  Config cheating;
  cheating.gameplay.cheat.invincible = cheating.gameplay.cheat.dev_spells = true;
  record_session(GameId::vn1, path, 6, cheating);
  const std::string text = ruv::test::read_file_text(path);
  const size_t first_row = text.find('\n') + 1;
  const std::string row = text.substr(first_row, text.find('\n', first_row) - first_row);
  EXPECT_NE(row.find(R"("set":{"dev_spells":true,"invincible":true})"), std::string::npos) << row;
}

}  // namespace replay_test
