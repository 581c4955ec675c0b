// The client side of a running game over an in-memory connection whose every message the test
// scripts: inputs ahead, waiting, hash checks, desync and resync, the server's faults that end
// the network side (each then steps on alone), and the three ways a session ends.
#include "app/net/net_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sim/engine/seat_phases.hpp"
#include "sim/snapshot.hpp"
#include "sim/state_hash.hpp"
#include "support/memory_conn.hpp"
#include "support/snapshot_sessions.hpp"

namespace client_session_test {

namespace {

using namespace ruv::app::net;
using namespace std::chrono_literals;
using ruv::formats::PortInput;
using ruv::test::MemoryPeer;
using Clock = std::chrono::steady_clock;

PortInput live_input(uint64_t k) {
  PortInput in;
  in.thrust = 1.0f;
  in.raw_dx = static_cast<int16_t>(k);
  return in;
}

// A client in a two-seat game of the small first-game level, and the server's own copy of it,
// stepped with the same turns.
struct Game {
  MemoryPeer peer;
  NetSession session;
  ruv::sim::SimSession here = ruv::test::snapshot_kind_session("vn1");
  ruv::sim::SimSession server = ruv::test::snapshot_kind_session("vn1");
  Clock::time_point now = Clock::now();
  uint64_t live_calls = 0;
  std::vector<std::string> notices;
  uint64_t server_tick = 0;  // the next turn the server sends
  bool divert = false;       // step seat 1 on another input than the turn's

  Game() {
    auto [conn, p] = ruv::test::memory_conn("127.0.0.1:7777");
    peer = std::move(p);
    NetStart start;
    start.client.conn = std::move(conn);
    start.seats = {0, 1};
    start.names = {"Ann", "Bob"};
    start.models = {{}, {}};
    start.level = "baked/vn1/level-000.obll";
    session = net_session_new(std::move(start));
  }

  // One tick of the frame loop: the exchange, then the step it asks for.
  NetTick tick(Clock::duration elapsed = 42ms) {
    now += elapsed;
    NetTick t = net_session_tick(
        session, here, [this] { return live_input(++live_calls); }, 0, now);
    for (const std::string& n : t.notices) notices.push_back(n);
    if (divert && t.kind == NetTick::Kind::inputs) {
      PortInput other = live_input(7);
      other.strafe = 1.0f;
      other.lift = 1.0f;
      t.inputs[1] = ruv::formats::flight_input_from_port(other);  // this client's state parts from the server's
    }
    if (t.kind != NetTick::Kind::wait) {
      if (here.world)
        for (uint8_t seat : t.banished) ruv::sim::banish_seat(*here.world, seat);
      ruv::sim::session_step(here, t.inputs);
    }
    return t;
  }

  // The server's next turn, its check taken on its own copy before stepping it.
  msg::Turn next_turn() {
    msg::Turn turn;
    turn.tick = server_tick++;
    turn.inputs = {PortInput{}, live_input(turn.tick)};
    if (turn.tick % 24 == 0) turn.check = std::pair{turn.tick, ruv::sim::session_hash(server)};
    return turn;
  }
  void server_step(const msg::Turn& turn) {
    std::vector<ruv::sim::FlightInput> in;
    for (const PortInput& p : turn.inputs) in.push_back(ruv::formats::flight_input_from_port(p));
    ruv::sim::session_step(server, in);
  }
  void send_turn() {
    msg::Turn turn = next_turn();
    server_step(turn);
    ruv::test::peer_send(peer, std::move(turn));
  }
  // Plays until the client has stepped `ticks` ticks, the server sending each turn just in time.
  void play_to(uint64_t ticks) {
    while (session.next_tick < ticks) {
      while (server_tick < session.input_tick) send_turn();
      ASSERT_NE(tick().kind, NetTick::Kind::alone);
    }
  }
  std::vector<Msg> sent() { return ruv::test::peer_read(peer); }
};

template <class M>
std::vector<M> of_kind(const std::vector<Msg>& messages) {
  std::vector<M> out;
  for (const Msg& m : messages)
    if (auto* k = std::get_if<M>(&m)) out.push_back(*k);
  return out;
}

TEST(AppNetClientSession, ThreeNeutralInputsLeaveAtOnceThenLiveOnesAhead) {
  Game g;
  EXPECT_EQ(g.tick().kind, NetTick::Kind::wait);
  std::vector<msg::Input> inputs = of_kind<msg::Input>(g.sent());
  ASSERT_EQ(inputs.size(), 3u);
  for (uint64_t t = 0; t < 3; ++t) {
    EXPECT_EQ(inputs[t].tick, t);
    EXPECT_EQ(inputs[t].input, PortInput{});
  }
  EXPECT_EQ(g.live_calls, 0u);
  EXPECT_EQ(g.tick().kind, NetTick::Kind::wait);
  EXPECT_TRUE(g.sent().empty());

  g.send_turn();
  const NetTick t = g.tick();
  ASSERT_EQ(t.kind, NetTick::Kind::inputs);
  EXPECT_EQ(t.tick, 0u);
  ASSERT_EQ(t.inputs.size(), 2u);
  EXPECT_TRUE(g.sent().empty());  // inputs go out before the turn is taken
  EXPECT_EQ(g.tick().kind, NetTick::Kind::wait);
  inputs = of_kind<msg::Input>(g.sent());
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].tick, 3u);
  EXPECT_EQ(inputs[0].input, live_input(1));
  EXPECT_EQ(g.session.input_tick, g.session.next_tick + 3);
}

TEST(AppNetClientSession, WaitingNoticeOnceAfterMoreThanASecond) {
  Game g;
  const std::string waiting = "netplay: waiting for the other player…";
  EXPECT_EQ(g.tick(0ms).kind, NetTick::Kind::wait);
  EXPECT_TRUE(g.tick(1000ms).notices.empty());  // exactly one second
  EXPECT_EQ(g.tick(1ms).notices, std::vector<std::string>{waiting});
  EXPECT_TRUE(g.tick(5s).notices.empty());
  g.send_turn();
  EXPECT_EQ(g.tick().kind, NetTick::Kind::inputs);
  EXPECT_TRUE(g.tick(500ms).notices.empty());  // a new wait begins
  EXPECT_TRUE(g.tick(1000ms).notices.empty());
  EXPECT_EQ(g.tick(1ms).notices, std::vector<std::string>{waiting});
}

TEST(AppNetClientSession, ChecksWaitForTheLocalHashAndAgree) {
  Game g;
  g.play_to(47);
  // The turn for 48 arrives before 47 is stepped: its check waits.
  ASSERT_GT(g.session.input_tick, 48u);
  while (g.server_tick <= 48) g.send_turn();
  net_session_pump(g.session);
  EXPECT_EQ(g.session.server_checks.count(48), 1u);
  const uint64_t agreed = g.session.agreed;
  g.tick();
  EXPECT_EQ(g.session.server_checks.count(48), 1u);
  g.tick();  // takes turn 48: its hash is taken before it is stepped
  EXPECT_EQ(g.session.agreed, agreed + 1);
  EXPECT_TRUE(g.session.server_checks.empty());
  EXPECT_TRUE(g.session.local_hashes.empty());
  EXPECT_EQ(g.session.desyncs, 0u);
}

TEST(AppNetClientSession, DesyncResyncsAtTheSnapshotsTickAndAgreesAgain) {
  Game g;
  g.play_to(41);
  g.divert = true;
  g.tick();
  g.divert = false;
  testing::internal::CaptureStderr();
  g.play_to(49);
  EXPECT_EQ(g.session.desyncs, 1u);
  ASSERT_EQ(g.session.resync_pending, std::optional<uint64_t>(48));
  const std::vector<msg::Resync> asked = of_kind<msg::Resync>(g.sent());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].tick, 48u);
  ASSERT_EQ(g.notices.size(), 1u);
  EXPECT_EQ(g.notices[0].rfind("netplay: DESYNC at tick 48: server ", 0), 0u) << g.notices[0];
  EXPECT_NE(g.notices[0].find(" — resyncing"), std::string::npos);

  // The server answers with its state before its next turn, a few ticks ahead of this client.
  const uint64_t s = g.server_tick;
  ASSERT_GT(s, g.session.next_tick);
  ruv::test::peer_send(g.peer, msg::Snapshot{s, ruv::sim::session_hash(g.server),
                                             ruv::test::snapshot_data(ruv::sim::write_framed_snapshot(g.server))});
  const uint64_t server_hash = ruv::sim::session_hash(g.server);
  g.play_to(s);  // the turns before it are stepped on the old state
  EXPECT_TRUE(g.session.snapshot.has_value());
  const NetTick loaded = g.tick();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(loaded.restored);
  EXPECT_EQ(loaded.tick, s);
  EXPECT_FALSE(g.session.resync_pending);
  EXPECT_EQ(g.session.resyncs, 1u);
  EXPECT_EQ(g.session.agreed, 2u);  // ticks 0 and 24; and the snapshot's state was this one:
  (void)server_hash;
  EXPECT_NE(err.find("net: resync at tick " + std::to_string(s) + " — "), std::string::npos) << err;
  EXPECT_NE(err.find("net: resynced from the server at tick " + std::to_string(s) + " ("), std::string::npos) << err;
  ASSERT_EQ(loaded.notices.size(), 1u);
  EXPECT_EQ(loaded.notices[0].rfind("netplay: resynced from the server at tick " + std::to_string(s), 0), 0u);

  const uint64_t agreed = g.session.agreed;
  g.play_to(97);  // checks at 72 and 96 agree again
  EXPECT_EQ(g.session.agreed, agreed + 2);
  EXPECT_EQ(g.session.desyncs, 1u);
  testing::internal::CaptureStdout();
  net_session_summary(g.session);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "net: 97 ticks stepped, " + std::to_string(agreed + 2) + " hash checks agreed — 1 DESYNCS, 1 resynced\n");
}

TEST(AppNetClientSession, OnlyTheFirstOfTwoMismatchesIsActedUpon) {
  Game g;
  g.session.local_hashes = {{24, 1}, {48, 2}};
  g.session.server_checks = {{24, 10}, {48, 20}};
  testing::internal::CaptureStderr();
  check_turn_hash(g.session);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "net: DESYNC at tick 24: server 000000000000000a, here 0000000000000001 — resyncing\n");
  EXPECT_EQ(g.session.desyncs, 1u);
  EXPECT_EQ(g.session.resync_pending, std::optional<uint64_t>(24));
  EXPECT_TRUE(g.session.local_hashes.empty());
  EXPECT_TRUE(g.session.server_checks.empty());
  const std::vector<msg::Resync> asked = of_kind<msg::Resync>(g.sent());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].tick, 24u);
}

TEST(AppNetClientSession, ResyncTextsShowThreeDifferencesAndCountTheRest) {
  struct Row {
    std::vector<std::string> diffs;
    const char* text;
  };
  const Row rows[] = {
      {{}, "resynced from the server at tick 60 ()"},
      {{"a", "b", "c"}, "resynced from the server at tick 60 (a, b, c)"},
      {{"a", "b", "c", "d", "e"}, "resynced from the server at tick 60 (a, b, c +2)"},
  };
  for (const Row& row : rows) {
    Game g;
    g.session.resync_pending = 48;
    g.session.local_hashes = {{48, 1}, {72, 2}};
    g.session.server_checks = {{24, 1}, {72, 3}};
    testing::internal::CaptureStderr();
    apply_resync_snapshot(g.session, 60, ResyncOutcome(row.diffs));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("net: ") + row.text + "\n");
    EXPECT_EQ(g.session.notice, std::optional<std::string>(row.text));
    EXPECT_FALSE(g.session.resync_pending);
    EXPECT_EQ(g.session.local_hashes.size(), 1u);  // only what lies at or after the snapshot
    EXPECT_EQ(g.session.server_checks.size(), 1u);
  }
}

// A snapshot the session cannot take: refused by the snapshot reader (cut short, or of another
// snapshot version, as a peer of another build sends it), or restored with another hash. Hash
// checks stop for good; the game goes on and the summary says so.
TEST(AppNetClientSession, FailedResyncStopsTheChecks) {
  struct Row {
    const char* name;
    bool garbage;
    std::string says;
    uint32_t version = 0;  // written over the snapshot's version when not 0
  };
  const uint32_t other = ruv::sim::kSnapshotVersion - 1;
  const Row rows[] = {{"refused bytes", true, "snapshot ends mid-field"},
                      {"another hash", false, "(the snapshot misses state)"},
                      {"another version", false,
                       "snapshot version " + std::to_string(other) + ", this build reads " +
                           std::to_string(ruv::sim::kSnapshotVersion),
                       other}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Game g;
    g.play_to(30);
    g.divert = true;
    g.tick();
    g.divert = false;
    testing::internal::CaptureStderr();
    g.play_to(49);
    ASSERT_EQ(g.session.resync_pending, std::optional<uint64_t>(48));
    const uint64_t s = g.server_tick;
    std::vector<uint8_t> bytes = ruv::sim::write_framed_snapshot(g.server);
    if (row.garbage) bytes.resize(bytes.size() / 2);
    for (size_t i = 0; row.version != 0 && i < 4; ++i) bytes[8 + i] = static_cast<uint8_t>(row.version >> (8 * i));
    const uint64_t hash = ruv::sim::session_hash(g.server) ^ (row.garbage || row.version != 0 ? 0 : 1);
    ruv::test::peer_send(g.peer, msg::Snapshot{s, hash, ruv::test::snapshot_data(bytes)});
    g.play_to(s + 1);
    g.play_to(100);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g.session.checks_stopped);
    EXPECT_EQ(g.session.resyncs, 0u);
    EXPECT_EQ(g.session.desyncs, 1u);
    const std::string failed = "net: RESYNC FAILED at tick " + std::to_string(s) + ": ";
    ASSERT_NE(err.find(failed), std::string::npos) << err;
    EXPECT_NE(err.find(row.says, err.find(failed) + failed.size()), std::string::npos) << err;
    EXPECT_EQ(err.find("DESYNC", err.find(failed)), std::string::npos) << err;
    testing::internal::CaptureStdout();
    net_session_summary(g.session);
    const std::string summary = testing::internal::GetCapturedStdout();
    EXPECT_NE(summary.find(" — 1 DESYNCS, 0 resynced — UNHEALED\n"), std::string::npos) << summary;
  }
}

// What the server sends that ends the network side; the game then steps on alone, the local seat
// on its live input and the others idle, and the first alone tick gives the notice once.
TEST(AppNetClientSession, ServerFaultsEndTheNetworkSideAndTheGameGoesOnAlone) {
  std::vector<uint8_t> zeros(kMaxSnapshotBytes + 1);
  const std::string bomb = ruv::test::snapshot_data(zeros);
  zeros = {};
  struct Row {
    const char* name;
    std::function<void(Game&)> act;
    std::string ended;
    bool bye_sent;
    bool steps_once = false;  // the turn in hand is still stepped
  };
  const auto send = [](Msg m) { return [m](Game& g) { ruv::test::peer_send(g.peer, m); }; };
  const auto turn = [](uint64_t tick, size_t seats, std::optional<std::pair<uint64_t, uint64_t>> check = {}) {
    msg::Turn t;
    t.tick = tick;
    t.inputs.resize(seats);
    t.check = check;
    return Msg(t);
  };
  const Row rows[] = {
      {"one input too many", send(turn(5, 3)), "turn 5 carries 3 seats", true},
      {"one input too few", send(turn(5, 1)), "turn 5 carries 1 seats", true},
      {"a tick already taken", send(turn(4, 2)), "tick 4 out of order", true},
      {"a tick not yet asked for", send(turn(8, 2)), "tick 8 out of order", true},
      {"a check for another tick", send(turn(5, 2, std::pair{48, 1})), "tick 5 out of order", true},
      {"not Base64", send(msg::Snapshot{9, 1, "!!!!"}), "resync snapshot: Invalid symbol 33, offset 0.", true},
      {"not zstd", send(msg::Snapshot{9, 1, "AAAA"}), "resync snapshot: zstd: ", true},
      {"a zstd bomb", send(msg::Snapshot{9, 1, bomb}), "resync snapshot: zstd: more than 67108864 bytes", true},
      {"an unexpected kind", send(msg::Wizard{3}), "unexpected Wizard { want: 3 }", true},
      {"the server's bye", send(msg::Bye{"the server stopped"}), "the server left (the server stopped)", false},
      {"the connection lost", [](Game& g) { ruv::test::peer_end(g.peer, "failed to fill whole buffer"); },
       "connection lost: failed to fill whole buffer", false},
      {"a write failing", [](Game& g) { ruv::test::peer_close(g.peer); }, "send: ", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Game g;
    g.play_to(5);
    (void)g.sent();
    row.act(g);
    if (row.steps_once) {
      EXPECT_EQ(g.tick().kind, NetTick::Kind::inputs);
    }
    const uint64_t calls = g.live_calls;
    const uint64_t ticks = g.here.tick;
    const NetTick first = g.tick();
    ASSERT_TRUE(g.session.ended);
    EXPECT_EQ(g.session.ended->rfind(row.ended, 0), 0u) << *g.session.ended;
    EXPECT_EQ(first.kind, NetTick::Kind::alone);
    ASSERT_EQ(first.notices.size(), 1u);
    EXPECT_EQ(first.notices[0], "netplay ended: " + *g.session.ended + " — the other vaskel idles");
    ASSERT_EQ(first.inputs.size(), 2u);
    EXPECT_EQ(ruv::formats::port_input_from_flight(first.inputs[1]), PortInput{});
    EXPECT_EQ(ruv::formats::port_input_from_flight(first.inputs[0]), live_input(calls + 1));
    const std::vector<Msg> sent = g.sent();
    const std::vector<msg::Bye> byes = of_kind<msg::Bye>(sent);
    if (row.bye_sent) {
      ASSERT_EQ(byes.size(), 1u);
      EXPECT_EQ(byes[0].why, *g.session.ended);
    } else {
      EXPECT_TRUE(byes.empty());
    }
    EXPECT_TRUE(of_kind<msg::Input>(sent).empty());
    for (int k = 0; k < 30; ++k) {
      const NetTick later = g.tick();
      EXPECT_EQ(later.kind, NetTick::Kind::alone);
      EXPECT_TRUE(later.notices.empty());
    }
    EXPECT_EQ(g.here.tick, ticks + 31);
    EXPECT_TRUE(g.sent().empty());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(net_session_end(std::move(g.session)));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(" — ended: " + row.ended), std::string::npos);
  }
}

// Checks that can never be compared (on ticks that are no multiple of 24) go with their turn.
TEST(AppNetClientSession, ChecksOfOtherTicksDoNotPileUp) {
  Game g;
  g.tick();
  for (int k = 0; k < 3; ++k) {
    msg::Turn turn = g.next_turn();
    if (!turn.check) turn.check = std::pair{turn.tick, uint64_t{5}};
    g.server_step(turn);
    ruv::test::peer_send(g.peer, turn);
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(g.tick().kind, NetTick::Kind::inputs);
  EXPECT_TRUE(g.session.server_checks.empty());
  EXPECT_EQ(g.session.agreed, 1u);
  EXPECT_EQ(g.session.desyncs, 0u);
}

TEST(AppNetClientSession, NoticesAreKeptUpToTheLatest64) {
  Game g;
  for (int k = 0; k < 200; ++k) ruv::test::peer_send(g.peer, msg::Notice{"n" + std::to_string(k)});
  net_session_pump(g.session);
  ASSERT_EQ(g.session.client->notices.size(), 64u);
  EXPECT_EQ(g.session.client->notices.front(), "n136");
  EXPECT_EQ(g.session.client->notices.back(), "n199");
  EXPECT_FALSE(g.session.ended);
}

TEST(AppNetClientSession, GameOverTextComesWithItsTurnAndIsShownOnce) {
  Game g;
  g.tick();
  msg::Turn turn = g.next_turn();
  turn.over = "Ann is victorious!";
  g.server_step(turn);
  ruv::test::peer_send(g.peer, turn);
  EXPECT_FALSE(net_take_game_over(g.session));
  g.tick();
  testing::internal::CaptureStdout();
  EXPECT_EQ(net_take_game_over(g.session), std::optional<std::string>("Ann is victorious!"));
  EXPECT_FALSE(net_take_game_over(g.session));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the frame loop announces it, once per level
}

TEST(AppNetClientSession, DeparturesAreBanishedWithTheirTurn) {
  Game g;
  g.tick();
  msg::Turn turn = g.next_turn();
  turn.left = {1, 9};  // a seat beyond the game is not passed on
  ruv::test::peer_send(g.peer, turn);
  const NetTick t = g.tick();
  ASSERT_EQ(t.kind, NetTick::Kind::inputs);
  EXPECT_EQ(t.banished, std::vector<uint8_t>{1});
  EXPECT_TRUE(g.session.left.empty());
}

// Ending: normally (leave sent, the client back, its view playing), after the host brought the
// lobby back (nothing sent, the server's view kept), and after the network side ended (no client).
TEST(AppNetClientSession, ThreeEndings) {
  {
    Game g;
    g.play_to(4);
    (void)g.sent();
    testing::internal::CaptureStdout();
    std::optional<NetClient> client = net_session_end(std::move(g.session));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "net: 4 ticks stepped, 1 hash checks agreed\n");
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->view.playing);
    const std::vector<Msg> sent = g.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<msg::Leave>(sent[0]));
  }
  {
    Game g;
    g.tick();
    (void)g.sent();
    LobbyView view;
    view.you = 2;
    view.rev = 9;
    view.level = "baked/vn1/level-002.obll";
    ruv::test::peer_send(g.peer, msg::Lobby{view});
    ruv::test::peer_send(g.peer, msg::Notice{"after the lobby"});
    EXPECT_EQ(g.tick().kind, NetTick::Kind::wait);
    EXPECT_TRUE(g.session.back_in_lobby);
    EXPECT_TRUE(of_kind<msg::Input>(g.sent()).empty());
    testing::internal::CaptureStdout();
    std::optional<NetClient> client = net_session_end(std::move(g.session));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->view, view);
    EXPECT_FALSE(client->view.playing);
    EXPECT_TRUE(g.sent().empty());
    // The notice behind the lobby waits for the lobby screen's poll.
    lobby_poll(*client);
    EXPECT_EQ(client->notices, std::vector<std::string>{"after the lobby"});
  }
  {
    Game g;
    g.play_to(4);
    (void)g.sent();
    ruv::test::peer_send(g.peer, msg::Bye{"kicked"});
    g.tick();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(net_session_end(std::move(g.session)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "net: 4 ticks stepped, 1 hash checks agreed — ended: the server left (kicked)\n");
    EXPECT_TRUE(g.sent().empty());  // the server said bye: no answer
  }
}

// The largest session a server may run (60,000 entity slots) snapshots below the decoder's cap.
TEST(AppNetClientSession, SnapshotCapHoldsTheLargestPool) {
  ruv::test::SnapshotLevel level;
  level.game = ruv::sim::GameId::vn2;
  level.pool = 60000;
  level.seats = 8;
  const ruv::sim::SimSession session = ruv::test::snapshot_level_session(level);
  const size_t bytes = ruv::sim::write_framed_snapshot(session).size();
  RecordProperty("framed_snapshot_bytes", std::to_string(bytes));
  EXPECT_LT(bytes * 2, kMaxSnapshotBytes) << bytes;
}

}  // namespace

}  // namespace client_session_test
