// The hosted server on 127.0.0.1: its thread's name, its admin key, the counts it publishes to
// the main thread in the lobby and during a game, the goodbye when it stops, a busy port, and a
// handle that cannot join its thread.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/net/conn.hpp"
#include "app/net/hosted_server.hpp"
#include "support/child.hpp"
#include "support/fake_game_host.hpp"
#include "support/play_app.hpp"
#include "support/work_dir.hpp"

namespace server_hosted_test {

namespace {

using namespace ruv::app::net;
using namespace std::chrono_literals;
using ruv::platform::TcpListener;
using ruv::platform::TcpStream;
using Clock = std::chrono::steady_clock;

constexpr const char* kBuild = "0.1.0+hosted-test";
constexpr const char* kLevel = "baked/vn1/level-000.obll";

// A working folder holding the play tree whose first-game level seats wizards 1 to 3.
struct HostedTree {
  ruv::test::TempWorkDir dir{"net-hosted"};
  HostedTree() { ruv::test::write_seated_play_tree("baked"); }
};

ServerOptions options(std::optional<std::string> admin_key = std::nullopt) {
  ServerOptions o;
  o.build = kBuild;
  o.level = kLevel;
  o.admin_key = std::move(admin_key);
  o.rules = ruv::app::default_session_rules(ruv::app::default_config());
  o.game = ruv::sim::GameId::vn1;
  return o;
}

// The names of this process's threads.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  ::closedir(dir);
  return names;
}

// A client of the test: its connection and what arrived on it.
struct Peer {
  NetConn conn;
  std::optional<LobbyView> view;
  std::vector<Msg> got;
  std::string closed;  // the reason, once closed

  void poll() {
    for (int k = 0; k < 256; ++k) {
      RecvOutcome r = net_try_recv(conn);
      if (r.kind == RecvKind::empty) return;
      if (r.kind == RecvKind::closed) {
        if (closed.empty()) closed = r.text;
        return;
      }
      if (auto* lobby = std::get_if<msg::Lobby>(&r.message)) view = lobby->view;
      got.push_back(std::move(r.message));
    }
  }
};

Peer join(const HostedServer& server, const std::string& name, const std::string& admin_key = "") {
  Peer peer;
  auto stream = TcpStream::connect(local_server_address(server.address));
  EXPECT_TRUE(stream) << stream.error().message;
  if (!stream) return peer;
  peer.conn = spawn_net_reader(std::move(*stream), name, NetLimits{});
  msg::Hello hello;
  hello.protocol = kProtocolVersion;
  hello.build = kBuild;
  hello.name = name;
  hello.game = ruv::sim::GameId::vn1;
  hello.admin_key = admin_key;
  EXPECT_TRUE(write_frame(peer.conn, hello));
  return peer;
}

// Polls the peers until `done` holds, at most 20 s.
bool wait_until(std::vector<Peer*> peers, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline) {
    for (Peer* p : peers) p->poll();
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

size_t only_turns(const std::vector<Msg>& messages) {
  return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                           [](const Msg& m) { return std::holds_alternative<msg::Turn>(m); }));
}

// Whether the number of threads named "net-server" reaches `count` within 10 s (a thread names
// itself once it runs).
bool server_threads_become(size_t count) {
  const auto deadline = Clock::now() + 10s;
  while (Clock::now() < deadline) {
    if (thread_names().count("net-server") == count) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

TEST(AppNetServerHosted, NamedThreadFreshKeysAndBusyPort) {
  HostedTree tree;
  const size_t before = thread_names().count("net-server");
  testing::internal::CaptureStderr();
  std::set<std::string> keys;
  std::vector<HostedServer> servers;
  for (int k = 0; k < 3; ++k) {
    auto server = start_hosted_server("127.0.0.1:0", options());
    ASSERT_TRUE(server) << server.error().message;
    EXPECT_EQ(server->admin_key.size(), 32u);
    EXPECT_EQ(server->admin_key.find_first_not_of("0123456789abcdef"), std::string::npos) << server->admin_key;
    keys.insert(server->admin_key);
    servers.push_back(std::move(*server));
  }
  EXPECT_EQ(keys.size(), 3u);  // a fresh key each time
  auto given = start_hosted_server("127.0.0.1:0", options("my-key"));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->admin_key, "my-key");
  EXPECT_TRUE(server_threads_become(before + 4));

  // A port already taken: the bind's refusal, and no thread.
  auto taken = TcpListener::bind("127.0.0.1:0");
  ASSERT_TRUE(taken);
  const std::string busy = "127.0.0.1:" + std::to_string(taken->local_address().value().port);
  auto refused = start_hosted_server(busy, options());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "net: bind " + busy + ": Address already in use");
  EXPECT_EQ(thread_names().count("net-server"), before + 4);

  const std::string listening = "server: listening on 127.0.0.1:" + std::to_string(servers[0].address.port) + "\n";
  for (HostedServer& s : servers) stop_hosted_server(std::move(s));
  { HostedServer dropped = std::move(*given); }  // the handle's destruction stops it too
  // A joined thread may stay listed a moment, until the kernel has reaped it.
  EXPECT_TRUE(server_threads_become(before));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(listening), std::string::npos) << err;
  size_t stopped = 0;
  for (size_t at = err.find("server: stopped\n"); at != std::string::npos; at = err.find("server: stopped\n", at + 1))
    ++stopped;
  EXPECT_EQ(stopped, 4u) << err;
}

TEST(AppNetServerHosted, CountsInTheLobbyAndInAGameThenTheStop) {
  HostedTree tree;
  testing::internal::CaptureStderr();
  auto started = start_hosted_server("127.0.0.1:0", options());
  ASSERT_TRUE(started) << started.error().message;
  HostedServer server = std::move(*started);
  EXPECT_EQ(hosted_server_status(server), (std::pair<size_t, size_t>{0, 0}));

  Peer ann = join(server, "Ann", server.admin_key);
  Peer bob = join(server, "Bob");
  Peer cyd = join(server, "Cyd");
  std::vector<Peer*> all = {&ann, &bob, &cyd};
  ASSERT_TRUE(wait_until(all, [&] { return hosted_server_status(server) == std::pair<size_t, size_t>{3, 0}; }));
  ASSERT_TRUE(wait_until(all, [&] {
    return ann.view && ann.view->members.size() == 3 && bob.view && bob.view->members.size() == 3 && cyd.view &&
           cyd.view->members.size() == 3;
  }));
  ASSERT_TRUE(ann.view->admin.has_value());
  EXPECT_EQ(*ann.view->admin, ann.view->you);  // the admin key made Ann the admin

  for (Peer* p : {&bob, &cyd}) ASSERT_TRUE(write_frame(p->conn, msg::Agree{p->view->rev}));
  ASSERT_TRUE(wait_until(all, [&] {
    return ann.view && std::all_of(ann.view->members.begin(), ann.view->members.end(),
                                   [](const Member& m) { return m.agreed; });
  }));
  ASSERT_TRUE(write_frame(ann.conn, msg::Play{}));
  ASSERT_TRUE(wait_until(all, [&] { return hosted_server_status(server) == std::pair<size_t, size_t>{3, 3}; }));

  // Cyd leaves the game and stays connected.
  ASSERT_TRUE(write_frame(cyd.conn, msg::Leave{}));
  ASSERT_TRUE(wait_until(all, [&] { return hosted_server_status(server) == std::pair<size_t, size_t>{3, 2}; }));

  stop_hosted_server(std::move(server));
  ASSERT_TRUE(wait_until(all, [&] {
    return std::all_of(all.begin(), all.end(), [](Peer* p) { return !p->closed.empty(); });
  }));
  for (Peer* p : all) {
    SCOPED_TRACE(p->conn.label);
    ASSERT_FALSE(p->got.empty());
    const auto* bye = std::get_if<msg::Bye>(&p->got.back());
    ASSERT_NE(bye, nullptr);
    EXPECT_EQ(bye->why, "the server stopped");
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("server: stopped\n"), std::string::npos) << err;
}

// A game host that throws in the middle of a game ends the server, not the program: both players
// are told why, the thread says so and ends, and the handle gives the failure to the application.
TEST(AppNetServerHosted, AFailingThreadEndsTheServerAndTellsWhy) {
  auto record = std::make_shared<ruv::test::HostRecord>();
  record->throw_after = 5;
  testing::internal::CaptureStderr();
  auto started = start_hosted_server("127.0.0.1:0", options(), std::make_unique<ruv::test::FakeHost>(record));
  ASSERT_TRUE(started) << started.error().message;
  HostedServer server = std::move(*started);
  EXPECT_FALSE(hosted_server_failure(server));

  Peer ann = join(server, "Ann", server.admin_key);
  Peer bob = join(server, "Bob");
  std::vector<Peer*> both = {&ann, &bob};
  // The two hellos may reach the server in either order: Bob agrees once he sees Ann as the admin,
  // and Ann plays once she sees Bob's agreement (her own row always shows agreed).
  ASSERT_TRUE(wait_until(both, [&] {
    return bob.view && ann.view && ann.view->members.size() == 2 && bob.view->members.size() == 2 &&
           bob.view->admin == ann.view->you;
  }));
  ASSERT_TRUE(write_frame(bob.conn, msg::Agree{bob.view->rev}));
  const uint32_t bob_id = bob.view->you;
  ASSERT_TRUE(wait_until(both, [&] {
    return std::any_of(ann.view->members.begin(), ann.view->members.end(),
                       [&](const Member& m) { return m.id == bob_id && m.agreed; });
  }));
  ASSERT_TRUE(write_frame(ann.conn, msg::Play{}));
  ASSERT_TRUE(wait_until(both, [&] { return hosted_server_status(server) == std::pair<size_t, size_t>{2, 2}; }));
  for (uint64_t tick = 0; tick <= 5; ++tick) {  // the sixth step throws
    for (Peer* p : both) ASSERT_TRUE(write_frame(p->conn, msg::Input{tick, {}}));
    if (tick < 5) {
      ASSERT_TRUE(wait_until(both, [&] { return only_turns(ann.got) == tick + 1 && only_turns(bob.got) == tick + 1; }));
    }
  }

  ASSERT_TRUE(wait_until(both, [&] { return hosted_server_failure(server).has_value(); }));
  EXPECT_EQ(hosted_server_failure(server), std::optional<std::string>("the host broke at step 5"));
  EXPECT_EQ(hosted_server_status(server), (std::pair<size_t, size_t>{0, 0}));
  ASSERT_TRUE(wait_until(both, [&] { return !ann.closed.empty() && !bob.closed.empty(); }));
  for (Peer* p : both) {
    SCOPED_TRACE(p->conn.label);
    EXPECT_EQ(only_turns(p->got), 5u);  // the turns stepped before the failure
    ASSERT_FALSE(p->got.empty());
    const auto* bye = std::get_if<msg::Bye>(&p->got.back());
    ASSERT_NE(bye, nullptr);
    EXPECT_EQ(bye->why, "the server failed: the host broke at step 5");
  }
  stop_hosted_server(std::move(server));  // the thread has ended: the join returns at once
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("server: failed: the host broke at step 5\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("server: stopped\n"), std::string::npos) << err;
}

// Lets a handle go on the handle's own thread, where its join fails (std::system_error: a thread
// cannot join itself): destroyed, or with another handle moved over it. True once that thread has
// ended, within 10 s.
bool let_go_on_its_own_thread(bool move_over) {
  struct Shared {
    std::optional<HostedServer> server{std::in_place};
    std::atomic<bool> ready{false};
  };
  auto shared = std::make_shared<Shared>();
  const auto until = Clock::now() + 10s;
  shared->server->thread = std::thread([shared, move_over, until] {
    while (!shared->ready.load() && Clock::now() < until) std::this_thread::yield();
    if (move_over) {
      *shared->server = HostedServer{};
    } else {
      shared->server.reset();
    }
  });
  shared->ready.store(true);
  while (shared.use_count() > 1 && Clock::now() < until) std::this_thread::sleep_for(1ms);
  return shared.use_count() == 1;
}

// A handle that cannot join its thread (let go on that very thread) tells so on standard error and
// ends nothing, destroyed or moved over alike; a child process tries it first.
TEST(AppNetServerHosted, AJoinThatFailsIsToldAndEndsNothing) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's runtime stops at a thread that detaches itself";
#endif
  const ruv::test::EndedCases ended = ruv::test::cases_that_end_the_process(2, 10, [](size_t c) {
    if (!let_go_on_its_own_thread(c == 1)) std::abort();
  });
  ASSERT_TRUE(ended.died.empty()) << ended.died.size() << " case(s) ended the process";
  ASSERT_TRUE(ended.timed_out.empty());
  const std::string cause = std::make_error_code(std::errc::resource_deadlock_would_occur).message();
  for (const bool move_over : {false, true}) {
    SCOPED_TRACE(move_over ? "moved over" : "destroyed");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(let_go_on_its_own_thread(move_over));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: net: server thread: join: " + cause + "\n");
  }
}

}  // namespace

}  // namespace server_hosted_test
