// A netplay game in the frame loop over an in-memory connection whose every
// message the test scripts: the turns stepped as they come, the wait for a late
// turn, the game going on alone once the network side ends, the game-over
// announcement, banishment and the host's return to the lobby.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "app/net/net_session.hpp"
#include "app/play/frame_loop.hpp"
#include "app/play/window_events.hpp"
#include "app/screens/transitions.hpp"
#include "formats/port_input.hpp"
#include "sim/engine/audio_cues.hpp"
#include "sim/engine/seat_phases.hpp"
#include "sim/engine/wizard_names.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "support/captured_streams.hpp"
#include "support/memory_conn.hpp"
#include "support/play_app.hpp"
#include "support/snapshot_sessions.hpp"
#include "support/window_input.hpp"

namespace frame_netplay_test {

namespace {

using namespace ruv::app;
using namespace std::chrono_literals;
using ruv::formats::PortInput;
using ruv::sim::GameId;

PortInput seat1_input(uint64_t tick) {
  PortInput in;
  in.thrust = 1.0f;
  in.raw_dx = static_cast<int16_t>(tick);
  return in;
}

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The local seat 0 of a two-seat game of the small first-game level; the
// server's copy of the session is stepped with the same turns.
struct NetGame {
  ruv::test::ScriptedClock clock;
  App app;
  ruv::test::MemoryPeer peer;
  ruv::sim::SimSession server = ruv::test::snapshot_kind_session("vn1");
  uint64_t server_tick = 0;

  NetGame() {
    Config config;
    app = ruv::test::play_app(ruv::test::load_play_level(ruv::test::play_tree_root() / "baked", GameId::vn1), config,
                              clock);
    app.level_state->session = ruv::test::snapshot_kind_session("vn1");
    auto [conn, p] = ruv::test::memory_conn("127.0.0.1:7777");
    peer = std::move(p);
    net::NetStart start;
    start.client.conn = std::move(conn);
    start.seats = {0, 1};
    start.names = {"Ann", "Bob"};
    start.models = {{}, {}};
    start.level = "baked/vn1/level-000.obll";
    app.net_session = net::net_session_new(std::move(start));
    app.net_game = true;
  }

  // What the server sends: turns up to (not including) `limit`, each once its tick's input came,
  // with the seats leaving and the game-over text of some ticks.
  uint64_t limit = 0;
  std::map<uint64_t, std::vector<uint8_t>> left_at;
  std::map<uint64_t, std::string> over_at;

  void serve() {
    while (server_tick < std::min(limit, app.net_session->input_tick)) {
      net::msg::Turn turn;
      turn.tick = server_tick++;
      turn.inputs = {PortInput{}, seat1_input(turn.tick)};
      if (turn.tick % 24 == 0) turn.check = std::pair{turn.tick, ruv::sim::session_hash(server)};
      if (auto it = left_at.find(turn.tick); it != left_at.end()) turn.left = it->second;
      if (auto it = over_at.find(turn.tick); it != over_at.end()) turn.over = it->second;
      for (uint8_t seat : turn.left) ruv::sim::banish_seat(*server.world, seat);
      std::vector<ruv::sim::FlightInput> in;
      for (const PortInput& p : turn.inputs) in.push_back(ruv::formats::flight_input_from_port(p));
      ruv::sim::session_step(server, in);
      ruv::sim::take_audio_cues(*server.world, 0, 0, 0, 0);  // as the host does
      ruv::test::peer_send(peer, std::move(turn));
    }
  }

  // One frame of `step` time: the netplay steps at its start, then the play
  // stretch; what it printed.
  std::string frame(std::chrono::nanoseconds step) {
    testing::internal::CaptureStdout();
    clock.advance(step);
    app.last_frame += step;
    if (app.net_session && !app.net_session->ended) serve();
    netplay_frame_start(app);
    if (app.screen == Screen::playing && app.level_state) {
      FramePacing pacing;
      pacing.dt = frame_seconds(step);
      run_play_ticks(app, pacing);
    }
    return testing::internal::GetCapturedStdout();
  }

  // A whole frame of play after `step` (the scene refresh and the pool report with it); what it
  // printed on both streams.
  ruv::test::Streams play_frame(std::chrono::nanoseconds step) {
    return ruv::test::captured([&] {
      if (app.net_session && !app.net_session->ended) {
        clock.advance(step);
        serve();
        EventLoop loop;
        frame_update(app, loop);
      }
    });
  }

  uint64_t tick() const { return app.level_state->session.tick; }

  // Frames of `step` until the server has sent and the client stepped the turns before `ticks`.
  void play_to(uint64_t ticks, std::chrono::nanoseconds step) {
    limit = ticks;
    for (int frames = 0; tick() < ticks && frames < 100; ++frames) frame(step);
    ASSERT_EQ(tick(), ticks);
  }
};

}  // namespace

// Turns in time: each frame steps its ticks with the server's inputs and ends in the server's
// state; the inputs go out three ticks ahead, the first three neutral.
TEST(AppFrameNetplay, TurnsAreSteppedAsTheServerSendsThem) {
  NetGame game;
  game.limit = 30;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(game.frame(130ms), "");
  EXPECT_EQ(game.tick(), 30u);
  EXPECT_EQ(ruv::sim::session_hash(game.app.level_state->session), ruv::sim::session_hash(game.server));
  EXPECT_EQ(game.app.net_session->agreed, 2u);
  std::vector<uint64_t> ticks;
  for (const net::Msg& m : ruv::test::peer_read(game.peer))
    if (auto* input = std::get_if<net::msg::Input>(&m)) {
      ticks.push_back(input->tick);
      if (input->tick < 3) {
        EXPECT_EQ(input->input, PortInput{});
      }
    }
  ASSERT_EQ(ticks.size(), 33u);
  for (uint64_t t = 0; t < ticks.size(); ++t) EXPECT_EQ(ticks[t], t);
}

// A late turn: no tick is taken, the accumulated time is capped, the notice comes once after more
// than a second, and again for a later wait.
TEST(AppFrameNetplay, ALateTurnWaitsAndSaysSoOnce) {
  NetGame game;
  game.limit = 2;
  std::string out;
  for (int i = 0; i < 7; ++i) out += game.frame(250ms);
  EXPECT_EQ(game.tick(), 2u);
  EXPECT_LE(game.app.tick_accumulator, 4.0f / 24.0f);
  EXPECT_EQ(count_of(out, "netplay: waiting for the other player…"), 1u) << out;
  game.limit = 3;
  out = game.frame(50ms);
  EXPECT_EQ(game.tick(), 3u);
  for (int i = 0; i < 6; ++i) out += game.frame(250ms);
  EXPECT_EQ(count_of(out, "netplay: waiting for the other player…"), 1u) << out;
}

// The network side ends: every tick steps at once, the ended notice comes once.
TEST(AppFrameNetplay, AfterTheConnectionEndsTheGameGoesOnAlone) {
  NetGame game;
  game.play_to(2, 130ms);
  ruv::test::peer_end(game.peer, "reset by peer");
  std::string out;
  for (int i = 0; i < 4; ++i) out += game.frame(130ms);
  EXPECT_GE(game.tick(), 14u);
  EXPECT_EQ(count_of(out, "netplay ended: connection lost: reset by peer — the other vaskel idles"), 1u) << out;
  EXPECT_TRUE(game.app.net_session);
}

// The server's game-over text: announced once, posted in the world, the level-end delay started.
TEST(AppFrameNetplay, TheGameOverIsAnnouncedOnce) {
  NetGame game;
  game.limit = 3;
  game.over_at[2] = "Bob is victorious!";
  std::string out;
  for (int i = 0; i < 5; ++i) out += game.frame(130ms);
  EXPECT_EQ(count_of(out, "net: the game is over — Bob is victorious!"), 1u) << out;
  EXPECT_TRUE(game.app.level_end_timer.active);
  EXPECT_TRUE(game.app.game_over_shown);  // the level's end is announced: no completion follows
  bool posted = false;
  for (const auto& m : game.app.level_state->session.world->messages) posted |= m.text == "Bob is victorious!";
  EXPECT_TRUE(posted);
}

// A level whose end was already announced (its completion) drops the server's game-over text:
// nothing is printed or posted and the level-end delay runs on as it was; a banished seat is not
// told how to go on either.
TEST(AppFrameNetplay, AGameOverAfterTheLevelsEndIsDropped) {
  NetGame game;
  game.limit = 3;
  game.over_at[2] = "Bob is victorious!";
  game.left_at[1] = {0};
  game.app.game_over_shown = true;
  game.app.level_end_timer = {.active = true, .count = 0.5f};
  std::string out;
  for (int i = 0; i < 5; ++i) out += game.frame(130ms);
  ASSERT_EQ(game.tick(), 3u);
  EXPECT_EQ(out.find("net: the game is over"), std::string::npos) << out;
  EXPECT_EQ(game.app.level_end_timer.count, 0.5f);
  for (const auto& m : game.app.level_state->session.world->messages) EXPECT_NE(m.text, "Bob is victorious!");
  for (const auto& m : game.app.level_state->session.world->messages)
    EXPECT_EQ(m.text.find("Banished"), std::string::npos) << m.text;
}

// Seats leaving with a turn are banished before its tick is stepped (the state stays the
// server's); the banished local seat is told how to go on.
TEST(AppFrameNetplay, SeatsLeavingWithATurnAreBanished) {
  NetGame game;
  game.left_at[1] = {1};
  game.left_at[3] = {0};
  game.play_to(4, 42ms);
  game.frame(42ms);  // the banished local seat is told at the start of a frame
  const ruv::sim::World& world = *game.app.level_state->session.world;
  EXPECT_NE(world.player[1].banished, 0);
  EXPECT_NE(world.player[0].banished, 0);
  EXPECT_EQ(ruv::sim::session_hash(game.app.level_state->session), ruv::sim::session_hash(game.server));
  bool told = false;
  for (const auto& m : world.messages) told |= m.text == "Banished - press Space to rise as a ghost";
  EXPECT_TRUE(told);
}

// The host ends the game: back to the main menu and the lobby, the net session ended.
TEST(AppFrameNetplay, TheHostEndingTheGameLeadsBackToTheLobby) {
  NetGame game;
  game.play_to(1, 42ms);
  ruv::test::peer_send(game.peer, net::msg::Lobby{});
  game.frame(42ms);  // the exchange reads the lobby
  const std::string out = game.frame(42ms);
  EXPECT_NE(out.find("net: the host ended the game — back to the lobby"), std::string::npos) << out;
  EXPECT_FALSE(game.app.net_session);
  EXPECT_FALSE(game.app.net_game);
  EXPECT_EQ(game.app.screen, Screen::main_menu);
}

// A game of the command line has no lobby to go back to: once the host has ended the game the
// session reads and sends nothing more, so the turns behind the lobby are not stepped, and nothing
// says the player waits for another.
TEST(AppFrameNetplay, AGameOfTheCommandLineWaitsOnceTheHostEndedIt) {
  NetGame game;
  game.app.net_game = false;
  game.play_to(3, 42ms);
  (void)ruv::test::peer_read(game.peer);
  ruv::test::peer_send(game.peer, net::msg::Lobby{});
  game.limit = 10;  // turns 3 to 5 follow the lobby
  std::string out;
  for (int i = 0; i < 8; ++i) out += game.frame(250ms);
  EXPECT_EQ(game.tick(), 3u);
  ASSERT_TRUE(game.app.net_session);
  EXPECT_TRUE(game.app.net_session->back_in_lobby);
  EXPECT_FALSE(game.app.net_session->ended);
  EXPECT_EQ(game.app.screen, Screen::playing);
  EXPECT_TRUE(ruv::test::peer_read(game.peer).empty());
  EXPECT_EQ(out.find("back to the lobby"), std::string::npos) << out;
  EXPECT_EQ(out.find("waiting for the other player"), std::string::npos) << out;
}

// The server this program hosts fails during the game: the game ends with the failure told once,
// back to the menu for a game of the front end, out of the program with exit code 1 for one of
// the command line; nothing aborts.
TEST(AppFrameNetplay, AFailedHostedServerEndsTheGame) {
  const struct {
    const char* name;
    bool front_end;
    std::string err;  // what standard error holds of it
  } rows[] = {
      {"from the front end", true, "net: the hosted server failed: the host broke at step 5\n"},
      {"from the command line", false, "error: net: the hosted server failed: the host broke at step 5\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NetGame game;
    game.play_to(2, 42ms);
    game.app.net_game = row.front_end;
    EventLoop loop;
    net::HostedServer failed;
    failed.status = std::make_shared<net::HostedServerStatus>();
    game.app.hosted_server = std::move(failed);
    end_game_if_hosted_server_failed(game.app, loop);  // still running: nothing happens
    ASSERT_TRUE(game.app.net_session);
    game.app.hosted_server->status->failure = "the host broke at step 5";

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    end_game_if_hosted_server_failed(game.app, loop);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(game.app.net_session);
    EXPECT_FALSE(game.app.hosted_server);
    EXPECT_EQ(count_of(err, row.err), 1u) << err;
    EXPECT_EQ(err.find("net: net:"), std::string::npos) << err;
    EXPECT_NE(out.find("net: 2 ticks stepped"), std::string::npos) << out;
    EXPECT_EQ(loop.exit_requested, !row.front_end);
    EXPECT_EQ(loop.exit_code, row.front_end ? 0 : 1);
    if (row.front_end) {
      EXPECT_EQ(game.app.screen, Screen::main_menu);
      EXPECT_FALSE(game.app.net_game);
      EXPECT_FALSE(game.app.net_error);  // taken by the menu's message
    }
    const std::vector<net::Msg> sent = ruv::test::peer_read(game.peer);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), net::Msg(net::msg::Bye{"left"}));
  }
}

// A resync's World counts as reported: the deaths and refused allocations of the server's state
// print nothing here, and a death after the resync prints once.
TEST(AppFrameNetplay, AResyncPrintsNoOldDeathsAndNoFalseDropCounts) {
  NetGame game;
  game.play_to(10, 42ms);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(game.play_frame(1ms).err, "");  // the scene refreshed, nothing to report
  ruv::sim::World& server = *game.server.world;
  server.fallen_rivals = {1, 2};
  server.g.exhausted += 40;
  const uint64_t s = game.server_tick;
  const std::string data = ruv::test::snapshot_data(ruv::sim::write_framed_snapshot(game.server));
  ruv::test::peer_send(game.peer, net::msg::Snapshot{s, ruv::sim::session_hash(game.server), data});
  game.limit = s + 12;
  ruv::test::Streams after;
  for (int frames = 0; game.tick() < s + 12 && frames < 100; ++frames) {
    const ruv::test::Streams frame = game.play_frame(42ms);
    after.out += frame.out;
    after.err += frame.err;
  }
  ASSERT_EQ(game.app.net_session->resyncs, 1u) << after.err;
  EXPECT_EQ(ruv::sim::session_hash(game.app.level_state->session), ruv::sim::session_hash(game.server));
  EXPECT_EQ(after.err.find("has died"), std::string::npos) << after.err;
  EXPECT_EQ(after.out.find("entity pool exhausted"), std::string::npos) << after.out;
  game.app.level_state->session.world->fallen_rivals.push_back(3);
  const auto& names = ruv::sim::wizard_name_table(GameId::vn1);
  EXPECT_EQ(game.play_frame(1ms).err, std::string(names[3]) + " has died\n");
}

// The menu of a netplay game offers Leave, which asks whether to leave the game; once the game is
// over and the level-end delay runs, Leave is refused and nothing is asked.
TEST(AppFrameNetplay, LeaveIsRefusedDuringTheLevelEndDelay) {
  NetGame game;
  game.app.ui_atlas.emplace();
  game.app.ui_atlas->line_height = 8;
  game.play_to(2, 42ms);
  EventLoop loop;
  ruv::test::press_key(game.app, loop, ruv::render::key::letter('p'));
  ASSERT_TRUE(game.app.slot_panel);
  ASSERT_EQ(game.app.slot_panel->mode, 1);  // Options, Leave
  ASSERT_FALSE(game.app.paused);
  const auto leave = [&] {
    const auto [x, y] = ruv::test::slot_panel_item_point(game.app, 1);
    ruv::test::click(game.app, loop, x, y);
    return game.app.quit_prompt;
  };
  EXPECT_TRUE(leave());
  ruv::test::press_key(game.app, loop, std::nullopt, ruv::render::LogicalKey::escape);  // not now
  ASSERT_FALSE(game.app.quit_prompt);

  game.over_at[3] = "Bob is victorious!";
  game.limit = 5;
  std::string out;
  for (int frames = 0; !game.app.level_end_timer.active && frames < 20; ++frames) out += game.frame(130ms);
  ASSERT_TRUE(game.app.level_end_timer.active) << out;
  ASSERT_TRUE(game.app.slot_panel);
  EXPECT_FALSE(leave());
  EXPECT_TRUE(game.app.slot_panel);
  EXPECT_FALSE(loop.exit_requested);
}

}  // namespace frame_netplay_test
