// The client on 127.0.0.1 with real connections: against the server of this program (retries, no
// answer, refusals, lobby polls and headless joins) and against a python3 server that breaks the
// protocol on purpose (the client never aborts, ends its network side with the fault's text and
// steps on alone).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/net/conn.hpp"
#include "app/net/hosted_server.hpp"
#include "app/net/net_session.hpp"
#include "app/net/server.hpp"
#include "app/net/setup.hpp"
#include "app/play/app.hpp"
#include "formats/oblr.hpp"
#include "formats/zstd_bytes.hpp"
#include "support/child.hpp"
#include "support/fake_game_host.hpp"
#include "support/python_ref.hpp"
#include "sim/engine/switch_set.hpp"
#include "sim/state_hash.hpp"
#include "support/net_lockstep.hpp"
#include "support/play_app.hpp"
#include "support/snapshot_sessions.hpp"
#include "support/work_dir.hpp"

// posix_spawn takes the child's environment as an argument. Passing this pointer lets the python3
// server inherit the environment of the test process.
extern char** environ;

namespace client_loopback_test {

namespace {

using namespace ruv::app::net;
using namespace std::chrono_literals;
using ruv::platform::TcpListener;
using Clock = std::chrono::steady_clock;
using ruv::Result;
using ruv::test::LockstepPlayer;

// Both request_for and the ThreadServer fallback use this one string, so a test about passphrases,
// switches or seats does not also differ in its build.
constexpr const char* kBuild = "0.1.0+00000000000000bb";
// The level a ThreadServer runs when its options name none. LobbyPollFollowsTheServer compares
// against it to show that a refused level changed nothing.
constexpr const char* kLevel = "baked/vn1/level-001.obll";

// The server of this program on its own thread at 127.0.0.1, with the fake game host.
struct ThreadServer {
  // Shared with the FakeHost, which belongs to the server state on the other thread and goes away
  // with it. The test's own reference keeps the record readable after the server has stopped.
  std::shared_ptr<ruv::test::HostRecord> host = std::make_shared<ruv::test::HostRecord>();
  // Guards lines and wizards, which the server thread writes and the test thread reads.
  std::mutex mutex;
  std::vector<std::string> lines;
  std::vector<uint8_t> wizards;  // the lobby members' wizard slots
  // Ends the server loop after the pass in progress. The destructor sets it, and a test may set it
  // earlier to watch clients lose their server.
  std::atomic<bool> stop = false;
  std::thread thread;
  uint16_t port = 0;

  // Binds on the caller's thread and only then starts the server thread, so the port is known and
  // accepts connections as soon as the constructor returns. The thread keeps a pointer to this
  // object, so the object must stay in place until the destructor has joined it.
  explicit ThreadServer(ServerOptions options, std::string bind = "127.0.0.1:0") {
    auto listener = TcpListener::bind(bind);
    // A failed bind is recorded as a test failure and leaves port at 0 with no thread started,
    // which is why the destructor asks joinable() first.
    if (!listener) {
      ADD_FAILURE() << listener.error().message;
      return;
    }
    // The default bind address ends in port 0, which lets the system choose a free port. The
    // chosen one has to be read here, before the listener is moved into the thread.
    port = listener->local_address().value().port;
    // Empty fields take the defaults, so a test names only the options it is about and
    // ThreadServer({}) is complete.
    if (options.build.empty()) options.build = kBuild;
    if (options.level.empty()) options.level = kLevel;
    // The lambda is mutable because it moves the captured listener and options on into the server
    // state; captures of a plain lambda are const and could not be moved from.
    thread = std::thread([this, listener = std::move(*listener), options = std::move(options)]() mutable {
      ServerState state =
          server_state_new(std::move(listener), std::move(options), std::make_unique<ruv::test::FakeHost>(host));
      state.log = [this](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
      };
      // Even if nobody sets stop, the thread ends after 60 s.
      const auto limit = Clock::now() + 60s;
      while (!stop && Clock::now() < limit) {
        // Runs without the mutex held: the log callback above locks it on this same thread, and a
        // std::mutex must not be locked twice by one thread.
        server_loop(state);
        {
          // The slots are copied out after each pass so that tests look at the copy under the lock
          // and do not touch the lobby, which belongs to this thread.
          std::lock_guard lock(mutex);
          wizards.clear();
          for (const auto& member : state.lobby.members) wizards.push_back(member.wizard);
        }
        std::this_thread::sleep_for(1ms);
      }
      drop_server_state(state);
    });
  }
  ~ThreadServer() {
    // The order matters: joining before stop is set would wait for the loop's 60 s limit.
    stop = true;
    if (thread.joinable()) thread.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }
  bool said(const std::string& start) {
    std::lock_guard lock(mutex);
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }
  // Until a member holds wizard slot `slot` (as the server's lobby had it after its last pass), at
  // most 60 s.
  bool wait_wizard_held(uint8_t slot) {
    const auto limit = Clock::now() + 60s;
    while (Clock::now() < limit) {
      {
        std::lock_guard lock(mutex);
        if (std::find(wizards.begin(), wizards.end(), slot) != wizards.end()) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
};

// A vn1 request with the shared build and no passphrase, admin key or switches; callers set the
// field they want to test before connecting.
ConnectRequest request_for(const std::string& address, const std::string& name) {
  ConnectRequest r;
  r.address = address;
  r.name = name;
  r.build = kBuild;
  r.game = ruv::sim::GameId::vn1;
  return r;
}

// A clock that moves one second every time it is read.
NetClock leaping_clock() {
  // The count sits behind a shared_ptr so that copies of the clock continue one count. If a wait
  // begins at the first reading, t0 + 1 s, a 2.5 s deadline falls at t0 + 3.5 s and is passed by
  // the third reading after it, t0 + 4 s, with hardly any real time gone.
  auto calls = std::make_shared<int64_t>(0);
  const Clock::time_point t0 = Clock::now();
  return [calls, t0] { return t0 + std::chrono::seconds(++*calls); };
}

// Takes a port from the system and gives it back when the listener closes on return. Nothing holds
// the port afterwards, so callers use it at once. If the bind fails the result is port 1.
uint16_t unused_port() {
  auto listener = TcpListener::bind("127.0.0.1:0");
  return listener ? listener->local_address().value().port : uint16_t{1};
}

// Polls until `done` or 10 s.
template <class F>
bool poll_until(NetClient& client, F done) {
  // The condition is tested after each poll, so it sees at least one round of messages. A false
  // result means the time ran out, and the callers assert on it.
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    lobby_poll(client);
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

// Each block is a scenario with its own request and its own server or port, so no connection
// carries over between them. They go from no server yet, through no server at all and a silent
// one, to a server that answers with a refusal.
TEST(AppNetClientLoopback, ConnectRetriesWaitsAndRefusals) {
  {
    SCOPED_TRACE("a server that starts listening late is reached on a later attempt");
    const uint16_t port = unused_port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    // The capture redirects the stdout of the whole process, so it also catches what the
    // connecting thread prints. It opens before that thread starts and closes after its result is
    // in.
    testing::internal::CaptureStdout();
    auto attempt = std::async(std::launch::async, [&] { return connect_to_server(request_for(address, "Ann")); });
    // The connecting thread needs time to fail at least once while nothing listens; otherwise the
    // waiting line checked below would not be printed.
    std::this_thread::sleep_for(600ms);
    ThreadServer server({}, address);
    Result<NetClient> client = attempt.get();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_EQ(client->view.members.size(), 1u);
    EXPECT_EQ(client->view.members[0].name, "Ann");
    const std::string waiting = "net: waiting for a server at " + address + " (";
    EXPECT_EQ(out.rfind(waiting, 0), 0u) << out;
    // The first occurrence is at offset 0, so a search from offset 1 can find only a repetition.
    EXPECT_EQ(out.find(waiting, 1), std::string::npos) << out;  // once
  }
  {
    SCOPED_TRACE("nobody listening past the deadline");
    ConnectRequest r = request_for("127.0.0.1:" + std::to_string(unused_port()), "Ann");
    // With the leaping clock the deadline runs out in readings instead of real seconds.
    r.now = leaping_clock();
    r.deadline = 2500ms;
    testing::internal::CaptureStdout();
    Result<NetClient> client = connect_to_server(r);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(client);
    // Only the beginning is compared, because the rest is the system's own text for the failed
    // connect.
    EXPECT_EQ(client.error().message.rfind("net: connect " + r.address + ": ", 0), 0u) << client.error().message;
  }
  {
    SCOPED_TRACE("a listener that never answers");
    // The listener is bound but nobody accepts from it. The system completes the TCP connection by
    // itself, so the connect succeeds and it is the reply to the hello that stays out. The
    // variable must live until the attempt has ended.
    auto silent = TcpListener::bind("127.0.0.1:0");
    ASSERT_TRUE(silent);
    ConnectRequest r = request_for("127.0.0.1:" + std::to_string(silent->local_address().value().port), "Ann");
    r.now = leaping_clock();
    const auto began = Clock::now();
    Result<NetClient> client = connect_to_server(r);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message, "net: " + r.address + ": no answer from the server");
    EXPECT_LT(Clock::now() - began, 5s);  // the injected clock ran out, not the wall clock
  }
  {
    SCOPED_TRACE("a refusal");
    ServerOptions options;
    options.passphrase = "sesame";
    ThreadServer server(options);
    ConnectRequest r = request_for(server.address(), "Ann");
    r.passphrase = "open";
    Result<NetClient> client = connect_to_server(r);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message, "net: the server refused: wrong passphrase");
    // The passphrase is put right in the same step, so the game is the only thing left to refuse.
    r.game = ruv::sim::GameId::vn2;
    r.passphrase = "sesame";
    client = connect_to_server(r);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().message, "net: the server refused: this server runs Derezaz");
    // The front end's attempt on its own thread, taken by joining once it is done.
    r.game = ruv::sim::GameId::vn1;
    // With the game set back to vn1 the request matches the server in everything, so this attempt
    // has to succeed.
    ConnectThread attempt = spawn_connect_thread(r);
    const auto deadline = Clock::now() + 10s;
    while (!connect_thread_done(attempt) && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
    // The wait above is bounded, so an attempt that hangs fails here instead of blocking in the
    // join below.
    ASSERT_TRUE(connect_thread_done(attempt));
    client = join_connect_thread(attempt);
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_EQ(client->view.members.size(), 1u);
  }
}

// A multiple of 24, the distance between two hash checks: ticks 0, 24, and so on up to 456 give
// 480 / 24 = 20 checks, the number the parent test expects.
constexpr uint64_t kSwitchedTicks = 480;

// In a child process: the hosted server of this process and two players, each handing over this
// process's simulation switches where the program hands over its own, play kSwitchedTicks ticks.
// Reports the set ("switches: ..."), each player's ticks, desyncs and agreed checks ("ann: ...",
// "bob: ...") and its hash trail ("ann trail: ...", "bob trail: ...").
TEST(AppNetClientLoopbackChild, DISABLED_LockstepUnderTheSwitches) {
  ruv::test::TempWorkDir dir("net-switches");
  ruv::test::write_seated_play_tree("baked");
  // The parent test sets these names as environment variables of this process. The set read here
  // goes to the server and to both joins, so all three agree at hello.
  const std::vector<std::string> switches = ruv::sim::simulation_switches();
  std::string set;
  for (const std::string& name : switches) set += (set.empty() ? "" : " ") + name;
  ruv::test::child_report("switches: " + set);
  ServerOptions options;
  options.build = kBuild;
  options.level = "baked/vn1/level-000.obll";
  options.admin_key = "key";
  options.rules = ruv::app::default_session_rules(ruv::app::default_config());
  options.game = ruv::sim::GameId::vn1;
  options.switches = switches;
  // Stays open from before the server starts until after it has stopped, so that all it writes in
  // between is kept out of the output the parent reads.
  testing::internal::CaptureStderr();
  Result<HostedServer> server = start_hosted_server("127.0.0.1:0", options);
  ASSERT_TRUE(server) << server.error().message;
  HeadlessJoin ann_join;
  ann_join.address = local_server_address(server->address);
  ann_join.game = ruv::sim::GameId::vn1;
  ann_join.build = kBuild;
  ann_join.admin_key = "key";
  ann_join.switches = switches;
  ann_join.models = ruv::app::control_models_to_json(ruv::app::default_config().controls.models);
  // Copies Ann's switches, models, build and address. Only the admin key is taken out, since Ann
  // alone is the admin.
  HeadlessJoin bob_join = ann_join;
  bob_join.admin_key.clear();

  testing::internal::CaptureStdout();
  auto [ann_start, bob_start] = ruv::test::join_in_order(*server, ann_join, bob_join);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ann_start) << ann_start.error().message;
  ASSERT_TRUE(bob_start) << bob_start.error().message;
  Result<LockstepPlayer> ann = ruv::test::lockstep_player(std::move(*ann_start), ruv::app::default_config());
  ASSERT_TRUE(ann) << ann.error().message;
  Result<LockstepPlayer> bob = ruv::test::lockstep_player(std::move(*bob_start), ruv::app::default_config());
  ASSERT_TRUE(bob) << bob.error().message;
  testing::internal::CaptureStdout();
  ruv::test::play_in_lockstep({&*ann, &*bob}, kSwitchedTicks, 60s);
  for (LockstepPlayer* p : {&*ann, &*bob}) (void)net_session_end(std::move(p->net));
  testing::internal::GetCapturedStdout();
  // Both sessions have been ended before the server is stopped, so the players leave a server that
  // still runs.
  stop_hosted_server(std::move(*server));
  testing::internal::GetCapturedStderr();
  for (const auto& [name, p] : {std::pair{"ann", &*ann}, std::pair{"bob", &*bob}}) {
    // Both captures are closed by now, so none of the reports can end up in one.
    ruv::test::child_report(std::string(name) + ": " + std::to_string(p->state.tick) + " ticks, " +
                            std::to_string(p->net.desyncs) + " desyncs, " + std::to_string(p->net.agreed) +
                            " checks agreed");
    std::string trail;
    // One "tick=hash" entry for each check, parted by spaces. The parent counts the "=" signs to
    // get the number of checks, so the entry format has to keep exactly one.
    for (const auto& [tick, hash] : p->trail)
      trail += (trail.empty() ? "" : " ") + std::to_string(tick) + "=" + hex16(hash);
    ruv::test::child_report(std::string(name) + " trail: " + trail);
  }
}

// A client whose simulation switches differ from the server's is refused at hello with the notice
// naming them; with the same switches it is let in. The sets are those the two processes would
// compute, handed over where the program hands over its own. With the same switches set in the
// environment of a child process, its server and two players play in lockstep: every check agreed
// and the players' hash trails equal. RUV_NO_HUMAN_POOL_VICTIM changes how this level plays: its
// trail is not the one without switches.
TEST(AppNetClientLoopback, SwitchesDecideAtHello) {
  const struct {
    const char* name;
    // The child's set is compared as one joined string, so a row that is let in must list its
    // names in the order simulation_switches() returns them.
    std::vector<std::string> server, client;
    std::string error;     // empty: let in
    // Read only for rows that are let in; a refused row leaves the loop before any play.
    bool plays_otherwise;  // the trail differs from the one without switches
  } rows[] = {
      {"the server's switch missing here", {"RUV_NO_BEAM_UNLINK"}, {},
       "net: the server refused: this server runs with RUV_NO_BEAM_UNLINK set; start with the same switches", false},
      {"one here the server lacks", {}, {"RUV_NO_VN2_DEATH"},
       "net: the server refused: this server runs without RUV_NO_VN2_DEATH; start with the same switches", false},
      {"the same on both sides", {"RUV_NO_BEAM_UNLINK", "RUV_NO_VN2_DEATH"}, {"RUV_NO_BEAM_UNLINK", "RUV_NO_VN2_DEATH"},
       "", false},
      {"one that changes the play, on both sides", {"RUV_NO_HUMAN_POOL_VICTIM"}, {"RUV_NO_HUMAN_POOL_VICTIM"}, "",
       true},
      {"none on either side", {}, {}, "", false},
  };
  // The row without switches comes last, so its trail is not yet known while the others run. The
  // comparison therefore waits until after the loop.
  std::string plain_trail;
  std::vector<std::string> other_trails;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ServerOptions options;
    options.switches = row.server;
    // This first half tests only the hello, in this process, with the sets handed over directly.
    // Play under the switches needs a child process, whose environment can be set.
    ThreadServer server(options);
    ConnectRequest r = request_for(server.address(), "Ann");
    r.switches = row.client;
    Result<NetClient> client = connect_to_server(r);
    if (!row.error.empty()) {
      ASSERT_FALSE(client);
      EXPECT_EQ(client.error().message, row.error);
      // Nothing was let in, so there is no play to check.
      continue;
    }
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_EQ(client->view.members.size(), 1u);

    std::vector<std::pair<std::string, std::string>> env;
    std::string set;
    for (const std::string& name : row.client) {
      // An empty value still counts as set; the child's "switches" report below confirms it.
      env.emplace_back(name, "");
      set += (set.empty() ? "" : " ") + name;
    }
    const ruv::test::ChildResult child =
        ruv::test::run_child_test("AppNetClientLoopbackChild.DISABLED_LockstepUnderTheSwitches", env);
    EXPECT_EQ(child.exit_code, 0) << child.out;
    std::map<std::string, std::string> said;
    std::istringstream lines(child.out);
    for (std::string line; std::getline(lines, line);) {
      // Splits at the first ": ", so "ann: ..." and "ann trail: ..." get separate keys. Lines
      // without the separator are dropped, and other output that has it only adds keys nobody asks
      // for.
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) said[line.substr(0, colon)] = line.substr(colon + 2);
    }
    EXPECT_EQ(said["switches"], set);
    // Has to match the child's report word for word: "480 ticks, 0 desyncs, 20 checks agreed".
    const std::string played = std::to_string(kSwitchedTicks) + " ticks, 0 desyncs, " +
                               std::to_string(kSwitchedTicks / 24) + " checks agreed";
    // A report that did not arrive reads as an empty string, so a child that ended early fails
    // here and its whole output is shown.
    EXPECT_EQ(said["ann"], played) << child.out;
    EXPECT_EQ(said["bob"], played) << child.out;
    // The reference stays valid while later lookups insert keys, because a std::map does not move
    // its elements.
    const std::string& trail = said["ann trail"];
    EXPECT_EQ(static_cast<uint64_t>(std::count(trail.begin(), trail.end(), '=')), kSwitchedTicks / 24) << child.out;
    EXPECT_EQ(said["ann trail"], said["bob trail"]);
    if (row.client.empty()) plain_trail = trail;
    if (row.plays_otherwise) other_trails.push_back(trail);
  }
  // Against an empty plain trail the comparison below would hold for any other trail and prove
  // nothing.
  ASSERT_FALSE(plain_trail.empty());
  for (const std::string& trail : other_trails) EXPECT_NE(trail, plain_trail);
}

// A change made by one client shows in another's view only once the server has passed it on and
// that client has polled. Each step therefore waits on the view of the player who should notice
// it.
TEST(AppNetClientLoopback, LobbyPollFollowsTheServer) {
  ServerOptions options;
  options.admin_key = "key";
  ThreadServer server(options);
  ConnectRequest admin_request = request_for(server.address(), "Ann");
  admin_request.admin_key = "key";
  Result<NetClient> ann = connect_to_server(admin_request);
  ASSERT_TRUE(ann) << ann.error().message;
  Result<NetClient> bob = connect_to_server(request_for(server.address(), "Bob"));
  ASSERT_TRUE(bob) << bob.error().message;
  EXPECT_EQ(ann->view.admin, std::optional<uint32_t>(ann->view.you));

  // Ann connected first, so Bob reaches her view only through a poll. From here on he is
  // members[1] there.
  ASSERT_TRUE(poll_until(*ann, [&] { return ann->view.members.size() == 2; }));
  lobby_set_capacity(*ann, 12);
  ASSERT_TRUE(poll_until(*bob, [&] { return bob->view.capacity == 2 || bob->view.capacity == 8; }));
  lobby_pick_wizard(*bob, 5);
  ASSERT_TRUE(poll_until(*ann, [&] { return ann->view.members[1].wizard == 5; }));
  const ruv::formats::JsonValue models = "not models";  // the server keeps only what reads as control models
  lobby_send_models(*bob, models);
  lobby_agree(*bob);
  // Bob's models went out before his agreement on the same connection, so once the agreement
  // shows, the server has also dealt with the models and kept him in the lobby.
  ASSERT_TRUE(poll_until(*ann, [&] { return ann->view.members[1].agreed; }));
  lobby_set_level(*ann, "/etc/passwd");  // refused by the server: nothing changes
  // Sent after the level request on the same connection. When Bob sees the kick, the server has
  // already handled the level, so the checks at the end of the test do not race with it.
  lobby_kick(*ann, bob->view.you);
  ASSERT_TRUE(poll_until(*bob, [&] { return bob->error.has_value(); }));
  EXPECT_EQ(bob->error, std::optional<std::string>("kicked by the admin"));
  // Ann's view is brought up to date once more before her level is compared, so it includes what
  // followed the refused request.
  ASSERT_TRUE(poll_until(*ann, [&] { return ann->view.members.size() == 1; }));
  EXPECT_EQ(ann->view.level, kLevel);
  EXPECT_TRUE(server.said("server: refused level /etc/passwd"));
}

TEST(AppNetClientLoopback, HeadlessJoins) {
  ServerOptions options;
  options.admin_key = "key";
  options.level = "baked/vn1/level-004.obll";
  ThreadServer server(options);
  HeadlessJoin admin;
  admin.address = server.address();
  admin.game = ruv::sim::GameId::vn1;
  // Slots count from 0 and messages from 1: slot 3 appears as "seat 4" in the texts expected
  // below.
  admin.seat = 3;
  admin.build = kBuild;
  admin.admin_key = "key";
  HeadlessJoin guest = admin;
  guest.admin_key.clear();
  // Without a wish the guest takes whatever slot the server gives, and the test asks only that the
  // two players' places differ.
  guest.seat.reset();

  testing::internal::CaptureStdout();
  auto first = std::async(std::launch::async, [&] { return join_headless(admin); });
  ASSERT_TRUE(server.wait_wizard_held(3));  // the admin holds slot 3 before the guest comes
  // Also on its own thread: neither join returns before the game starts, and that takes both
  // players.
  auto second = std::async(std::launch::async, [&] { return join_headless(guest); });
  Result<NetStart> a = first.get();
  Result<NetStart> b = second.get();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(b) << b.error().message;
  // local is this player's index in seats, and the entry there is the wizard slot. Both players
  // receive the same table and differ only in local.
  EXPECT_EQ(a->seats[a->local], 3);
  EXPECT_EQ(a->seats, b->seats);
  EXPECT_NE(a->local, b->local);
  EXPECT_EQ(a->level, "baked/vn1/level-004.obll");
  EXPECT_NE(out.find("net: joined " + server.address() + " as seat 4 — level baked/vn1/level-004.obll"),
            std::string::npos)
      << out;

  // Seat 4 of a lobby where another member holds it.
  HeadlessJoin late = guest;
  late.seat = 3;
  // The first server's game has started, so a lobby that can still be joined needs a second
  // server.
  ThreadServer other(options);
  // The first admin join captured this object by reference. It has returned by now, so the address
  // may change.
  admin.address = late.address = other.address();
  testing::internal::CaptureStdout();
  auto holder = std::async(std::launch::async, [&] { return join_headless(admin); });
  ASSERT_TRUE(other.wait_wizard_held(3));
  Result<NetStart> refused = join_headless(late);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "net: seat 4 is not free");
  // The admin alone never starts a game; it ends when the server stops.
  other.stop = true;
  // The admin waits in the lobby for as long as the server runs, so stop has to be set before this
  // call.
  Result<NetStart> alone = holder.get();
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().message, "net: the lobby closed: the server stopped");
  EXPECT_TRUE(other.host->starts.empty());
}

// --join through the command line's set-up: "--seat 1" asks for no seat (the server gives the lowest
// free one, here behind the admin's), "--seat 3" asks for wizard slot 2; the start's rules are
// announced only where they differ from the local ones.
TEST(AppNetClientLoopback, CommandLineJoinAsksForItsSeatAndNamesOverriddenRules) {
  struct Case {
    const char* name;
    uint8_t seat_index;  // --seat N stored as N - 1
    uint8_t slot;        // the wizard slot the joiner gets
    bool same_rules;
  };
  // In the first case the admin holds slot 0 and the joiner, with no wish, gets slot 1. In the
  // second, index 2 is a wish for slot 2 and is granted although slot 1 is free.
  const Case cases[] = {{"--seat 1, equal rules", 0, 1, true}, {"--seat 3, other rules", 2, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Not const: the set-up writes the session's rules into it, which the last check of the loop
    // reads back.
    ruv::app::Config local;
    ruv::app::Config host_config;
    // Only this one field differs, so the announcement must name it and nothing else.
    if (!c.same_rules) host_config.render.preference.fog_distance = 40;
    ServerOptions options;
    options.admin_key = "key";
    // The set-up call takes no build from its caller, so the server and the admin must use the
    // program's own build here instead of kBuild.
    options.build = build_id();
    options.rules = ruv::app::session_rules_of(host_config);
    ThreadServer server(options);
    HeadlessJoin admin;
    admin.address = server.address();
    admin.game = ruv::sim::GameId::vn1;
    admin.build = build_id();
    admin.admin_key = "key";
    ruv::app::Args args;
    args.seat = c.seat_index;

    testing::internal::CaptureStdout();
    auto first = std::async(std::launch::async, [&] { return join_headless(admin); });
    ASSERT_TRUE(server.wait_wizard_held(0));  // the admin takes slot 0 first
    Result<CliNetplay> joined = setup_cli_netplay(ruv::app::NetMode::join, server.address(), args, local, {});
    Result<NetStart> a = first.get();
    const std::string out = testing::internal::GetCapturedStdout();
    // A global of the whole process. It is put back before the assertions, which may leave the
    // test early, so that later tests start from 0.
    ruv::app::g_local_seat = 0;
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(joined) << joined.error().message;
    const NetStart& start = joined->start;
    EXPECT_EQ(start.seats[start.local], c.slot) << out;
    EXPECT_EQ(a->seats[a->local], 0);
    // The newline right after the field's name shows that the list ends there. The second search
    // below covers an announcement of any kind, so equal rules must print none.
    const bool announced = out.find("net: the session's rules override render.preference.fog_distance\n") !=
                           std::string::npos;
    EXPECT_EQ(announced, !c.same_rules) << out;
    EXPECT_EQ(out.find("net: the session's rules override") != std::string::npos, !c.same_rules) << out;
    // 90 is the default and stays when the rules are equal; 40 is the host's value and replaces it
    // when they differ.
    EXPECT_EQ(local.render.preference.fog_distance, c.same_rules ? 90u : 40u);
  }
}

// A python3 server that breaks the protocol in one way, started for one connection.
struct HostileServer {
  // Stays -1 if the spawn is not reached. The destructor signals only positive ids, because kill
  // with -1 would go to every process this user may signal.
  pid_t pid = -1;
  std::string address;

  // Starts the script with its stdout on a pipe and waits for the first line, which is the port it
  // listens on. The object is thus ready to connect to when the constructor returns.
  explicit HostileServer(const std::string& scenario, const std::string& data_file = "") {
    int out[2];
    if (::pipe(out) != 0) return;
    std::vector<std::string> args = {RUV_PYTHON3, std::string(RUV_TEST_SOURCE_DIR) + "/client_hostile_server.py",
                                     scenario};
    if (!data_file.empty()) args.push_back(data_file);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here until the
    // spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the write end of the pipe becomes stdout and the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    // The line may arrive in pieces, so reading goes on until the newline, with up to 10 s for
    // each wait. The parent has closed its own write end, so a script that dies early gives end of
    // file instead of a wait.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) == 1) {
      char c[64];
      const ssize_t n = ::read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<size_t>(n));
    }
    ::close(out[0]);
    EXPECT_NE(line.find('\n'), std::string::npos) << "the python3 server did not start";
    address = "127.0.0.1:" + line.substr(0, line.find('\n'));
  }
  // The script is killed whatever it is doing, since a scenario may leave it waiting for good.
  // waitpid then collects it so that no zombie process remains.
  ~HostileServer() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

struct Played {
  // If the join itself failed, this holds its error and the other fields keep their defaults.
  std::string ended;   // empty: the network side still runs
  std::string stderr_text;
  uint64_t alone_ticks = 0;
  uint64_t notices = 0;
};

// Joins, then runs the exchange (2 ms frames) until 40 ticks alone, a failed resync, or 20 s.
Played play_against(const std::string& scenario, const std::string& data_file = "") {
  HostileServer server(scenario, data_file);
  Played out;
  HeadlessJoin join;
  join.address = server.address;
  join.game = ruv::sim::GameId::vn1;
  join.build = kBuild;
  testing::internal::CaptureStdout();
  Result<NetStart> start = join_headless(join);
  // Scenarios whose fault comes before the game starts, such as "not_a_lobby" and "bad_start", end
  // here with no ticks played.
  if (!start) {
    testing::internal::GetCapturedStdout();
    out.ended = start.error().message;
    return out;
  }
  NetSession session = net_session_new(std::move(*start));
  // A ready-made session stands in for a loaded level, since these scenarios are about the
  // protocol and not the play.
  ruv::sim::SimSession state = ruv::test::snapshot_kind_session("vn1");
  testing::internal::CaptureStderr();
  const auto deadline = Clock::now() + 20s;
  // 40 ticks alone prove that the client plays on after losing the server. checks_stopped is the
  // way out for a failed resync, and the deadline catches a client that does neither.
  while (Clock::now() < deadline && out.alone_ticks < 40 && !session.checks_stopped) {
    const NetTick t = net_session_tick(session, state, [] { return ruv::formats::PortInput{}; }, 0, Clock::now());
    // Turns from the server and ticks alone both advance the game. On wait there are no inputs for
    // the tick yet, and a step now would run ahead of the server.
    if (t.kind != NetTick::Kind::wait) ruv::sim::session_step(state, t.inputs);
    if (t.kind == NetTick::Kind::alone) ++out.alone_ticks;
    if (t.kind == NetTick::Kind::wait) std::this_thread::sleep_for(2ms);
  }
  out.stderr_text = testing::internal::GetCapturedStderr();
  // Has to be read before net_session_end takes the session away below.
  if (session.client) out.notices = session.client->notices.size();
  out.ended = session.ended.value_or("");
  (void)net_session_end(std::move(session));
  testing::internal::GetCapturedStdout();
  return out;
}

TEST(AppNetClientLoopback, HostileServerEndsOnlyTheNetworkSide) {
  const std::string bomb_file = ruv::test::temp_path("client-bomb") + ".txt";
  {
    // One byte over the limit, 67108865 zeros, which compress to very little. The limit thus has
    // to be applied to the unpacked size, as the expected error shows.
    std::vector<uint8_t> zeros(kMaxSnapshotBytes + 1);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the script reads it.
    std::ofstream(bomb_file) << ruv::formats::encode_base64(ruv::formats::zstd_compress_bytes(zeros));
  }
  const std::string garbage_file = ruv::test::temp_path("client-garbage") + ".txt";
  {
    // Properly compressed and encoded, so these seven bytes get through base64 and zstd and are
    // turned down only by the snapshot reader.
    const std::vector<uint8_t> garbage = {'O', 'B', 'L', 'S', 1, 2, 3};
    std::ofstream(garbage_file) << ruv::formats::encode_base64(ruv::formats::zstd_compress_bytes(garbage));
  }
  struct Row {
    const char* scenario;
    std::string file;
    // Compared as a prefix, since what follows can be system text or the printed message. The
    // oversized row's 16777217 is 2^24 + 1.
    std::string ended;  // its beginning
  };
  const Row rows[] = {
      {"garbage", "", "connection lost: "},
      {"oversized", "", "connection lost: 16777217-byte frame"},
      {"truncated", "", "connection lost: failed to fill whole buffer"},
      {"out_of_order", "", "tick 0 out of order"},
      {"future_tick", "", "tick 1000 out of order"},
      {"wrong_check", "", "tick 2 out of order"},
      {"wrong_seats", "", "turn 2 carries 3 seats"},
      {"unexpected", "", "unexpected Hello {"},
      {"notice_flood", "", "the server left (flood over)"},
      {"bomb", bomb_file, "resync snapshot: zstd: more than 67108864 bytes"},
      {"bad_base64", "", "resync snapshot: Invalid"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    const Played p = play_against(row.scenario, row.file);
    EXPECT_EQ(p.ended.rfind(row.ended, 0), 0u) << p.ended;
    // The loop stops at exactly 40, so a smaller number means that it ran into the deadline or a
    // failed resync.
    EXPECT_EQ(p.alone_ticks, 40u);
    if (std::string(row.scenario) == "notice_flood") {
      // The list of notices is capped, so a flood fills it to the limit and no further.
      EXPECT_EQ(p.notices, kMaxNotices);
    }
  }
  {
    SCOPED_TRACE("a snapshot the reader refuses");
    const Played p = play_against("refused_snapshot", garbage_file);
    // This fault is reported on stderr and stops the checks, so the test looks there and not at
    // ended.
    EXPECT_NE(p.stderr_text.find("net: RESYNC FAILED at tick 2: "), std::string::npos) << p.stderr_text;
  }
  {
    SCOPED_TRACE("a first answer that is no lobby");
    const Played p = play_against("not_a_lobby");
    EXPECT_EQ(p.ended.rfind("net: expected the lobby, got Turn {", 0), 0u) << p.ended;
  }
  std::filesystem::remove(bomb_file);
  std::filesystem::remove(garbage_file);
}

// A start naming a level outside the baked tree is refused before anything could bake into it or
// remove it: the join fails and the folder it names keeps every byte.
TEST(AppNetClientLoopback, StartOutsideTheBakedTreeIsRefused) {
  const std::filesystem::path home = ruv::test::temp_path("client-home");
  const std::filesystem::path level = home / "Documents" / "vn1" / "level-000.obll";
  std::filesystem::create_directories(level.parent_path());
  std::ofstream(level) << "the player's own file";
  // The start message arrives while the client is still joining, so ended holds the error of the
  // join and no session was made.
  const Played p = play_against("bad_start");
  EXPECT_EQ(p.ended,
            "net: the lobby closed: bad start: level /home/user/Documents/vn1/level-000.obll is not a baked level of "
            "Derezaz");
  std::ifstream in(level);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "the player's own file");
  std::filesystem::remove_all(home);
}

// Under RUV_NET_TRACE the hash of every 24th tick is printed (the switch is read once per process).
TEST(AppNetClientLoopback, DISABLED_TraceChild) {
  ThreadServer server({});
  HeadlessJoin join;
  join.address = server.address();
  join.build = kBuild;
  HeadlessJoin other = join;
  testing::internal::CaptureStdout();
  auto a = std::async(std::launch::async, [&] { return join_headless(join); });
  // Leaving early reports nothing, and the parent notices that its expected lines are missing.
  if (!server.wait_wizard_held(0)) return;
  Result<NetStart> b = join_headless(other);
  Result<NetStart> first = a.get();
  testing::internal::GetCapturedStdout();
  if (!first || !b) return;
  NetSession sa = net_session_new(std::move(*first));
  NetSession sb = net_session_new(std::move(*b));
  ruv::sim::SimSession xa = ruv::test::snapshot_kind_session("vn1");
  ruv::sim::SimSession xb = ruv::test::snapshot_kind_session("vn1");
  testing::internal::CaptureStdout();
  const auto deadline = Clock::now() + 10s;
  // Up to next_tick 49 means ticks 0 to 48, which takes in the checks at 0, 24 and 48.
  while (Clock::now() < deadline && (sa.next_tick < 49 || sb.next_tick < 49)) {
    // One thread drives both sessions in turn. A session that has to wait gives control back at
    // once, so the other can send what the server still needs.
    for (auto [s, x] : {std::pair{&sa, &xa}, std::pair{&sb, &xb}}) {
      if (s->next_tick >= 49) continue;
      const NetTick t = net_session_tick(*s, *x, [] { return ruv::formats::PortInput{}; }, 0, Clock::now());
      if (t.kind != NetTick::Kind::wait) ruv::sim::session_step(*x, t.inputs);
    }
    std::this_thread::sleep_for(1ms);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // Passes on each trace line without its newline; the search resumes one character further so
  // that it moves past the line just found.
  for (size_t at = out.find("net: tick "); at != std::string::npos; at = out.find("net: tick ", at + 1))
    ruv::test::child_report(out.substr(at, out.find('\n', at) - at));
  ruv::test::child_report("agreed " + std::to_string(sa.agreed) + " " + std::to_string(sb.agreed));
}

// Each setting gets a child process of its own, because a process reads the switch once and keeps
// the answer.
TEST(AppNetClientLoopback, TraceOnlyUnderTheSwitch) {
  const ruv::test::ChildResult on =
      ruv::test::run_child_test("AppNetClientLoopback.DISABLED_TraceChild", {{"RUV_NET_TRACE", ""}});
  EXPECT_EQ(on.exit_code, 0);
  // The fake host's hashes differ from any level's: the first check is traced, then resync fails.
  const std::string first = "net: tick 0 hash " + hex16(ruv::sim::session_hash(ruv::test::snapshot_kind_session("vn1")));
  EXPECT_NE(on.out.find(first), std::string::npos) << on.out;
  // The value "0" counts as off, while the empty value above counts as on.
  const ruv::test::ChildResult off =
      ruv::test::run_child_test("AppNetClientLoopback.DISABLED_TraceChild", {{"RUV_NET_TRACE", "0"}});
  EXPECT_EQ(off.exit_code, 0);
  EXPECT_EQ(off.out.find("net: tick"), std::string::npos) << off.out;
  // Shows that the child played to its end, so the missing trace comes from the switch and not
  // from an early return.
  EXPECT_NE(off.out.find("agreed "), std::string::npos) << off.out;
}

}  // namespace

}  // namespace client_loopback_test
