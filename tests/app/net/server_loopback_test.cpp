// The server on 127.0.0.1 with real connections: a frame over the server's limit, the limit on
// connections waiting for hello, a member whose stream stops taking bytes, and two python3
// clients that play 480 ticks while a stalling player and a hostile client do their worst.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/config/config.hpp"
#include "app/config/rules.hpp"
#include "app/net/host_game.hpp"
#include "formats/zstd_bytes.hpp"
#include "server_fixture.hpp"
#include "support/baked_tree.hpp"
#include "support/level_package_fixture.hpp"
#include "support/play_app.hpp"
#include "support/python_ref.hpp"

extern char** environ;

namespace server_loopback_test {

namespace {

using namespace server_fixture;
using namespace std::chrono_literals;
using ruv::platform::TcpListener;
using ruv::platform::TcpStream;
using Clock = std::chrono::steady_clock;

const std::string kPeers = std::string(RUV_TEST_SOURCE_DIR) + "/server_peers.py";

// The game host the server runs, with the steps taken and every snapshot handed out recorded.
class RecordingHost : public GameHost {
 public:
  explicit RecordingHost(std::shared_ptr<HostRecord> record) : r_(std::move(record)) {}
  ruv::Status host_start_level(const HostStartRequest& request) override {
    r_->steps.clear();
    return inner_.host_start_level(request);
  }
  uint64_t host_state_hash() override { return inner_.host_state_hash(); }
  std::vector<uint8_t> host_snapshot() override {
    std::vector<uint8_t> bytes = inner_.host_snapshot();
    r_->snapshots[r_->steps.size()] = bytes;
    return bytes;
  }
  void host_step(const std::vector<PortInput>& inputs, const std::vector<uint8_t>& left) override {
    r_->steps.push_back(inputs);
    inner_.host_step(inputs, left);
  }
  std::optional<std::string> host_victory_message() override { return inner_.host_victory_message(); }
  void host_unload() override { inner_.host_unload(); }
  uint8_t host_level_seats(const std::string& level) override { return inner_.host_level_seats(level); }

 private:
  HostedGame inner_;
  std::shared_ptr<HostRecord> r_;
};

// A server on 127.0.0.1 at a free port, with the fake host or the real one; its lines collected.
struct LiveServer {
  std::shared_ptr<HostRecord> host = std::make_shared<HostRecord>();
  std::vector<std::string> lines;
  ServerState state;
  uint16_t port = 0;

  explicit LiveServer(ServerOptions options, bool hosted = false) {
    auto listener = TcpListener::bind("127.0.0.1:0");
    EXPECT_TRUE(listener) << listener.error().message;
    port = listener->local_address().value().port;
    if (options.build.empty()) options.build = kBuild;
    if (options.level.empty()) options.level = kLevel;
    std::unique_ptr<GameHost> game_host;
    if (hosted) {
      game_host = std::make_unique<RecordingHost>(host);
    } else {
      game_host = std::make_unique<FakeHost>(host);
    }
    state = server_state_new(std::move(*listener), std::move(options), std::move(game_host));
    state.log = [this](const std::string& line) { lines.push_back(line); };
  }
  // Passes (1 ms apart) until `done` or 20 s.
  bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      server_loop(state);
      if (done()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  bool said(const std::string& start) const {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  }
};

TcpStream connect_to(uint16_t port) {
  auto stream = TcpStream::connect("127.0.0.1:" + std::to_string(port));
  EXPECT_TRUE(stream) << stream.error().message;
  return stream ? std::move(*stream) : TcpStream();
}

void write_bytes(TcpStream& stream, const std::string& bytes) {
  EXPECT_TRUE(stream.write_all(bytes.data(), bytes.size()));
}

std::string hello_frame(const std::string& name) {
  msg::Hello h;
  h.protocol = kProtocolVersion;
  h.build = kBuild;
  h.name = name;
  return frame_bytes(h);
}

TEST(AppNetServerLoopback, FrameLimitWaitingLimitAndStalledStream) {
  {
    SCOPED_TRACE("a member's frame over 64 KiB removes it; one within passes");
    LiveServer s({});
    TcpStream ann = connect_to(s.port);
    write_bytes(ann, hello_frame("Ann"));
    ASSERT_TRUE(s.run_until([&] { return s.state.conns.size() == 1; }));
    msg::Models big;
    big.models = std::string(kServerFrameLimit - 64, 'm');
    write_bytes(ann, frame_bytes(big));
    std::string over(4, '\0');
    const uint32_t length = kServerFrameLimit + 1;
    for (int k = 0; k < 4; ++k) over[k] = static_cast<char>((length >> (8 * k)) & 0xFF);
    write_bytes(ann, over);
    ASSERT_TRUE(s.run_until([&] { return s.state.conns.empty(); }));
    EXPECT_EQ(s.lines.back(), "server: member 1 left (65537-byte frame)");
  }
  {
    SCOPED_TRACE("the 33rd connection waiting for hello is refused at once");
    LiveServer s({});
    std::vector<TcpStream> waiting;
    for (size_t k = 0; k <= kMaxWaitingConnections; ++k) waiting.push_back(connect_to(s.port));
    ASSERT_TRUE(s.run_until([&] { return s.said("server: refused"); }));
    EXPECT_EQ(s.state.pending.size(), kMaxWaitingConnections);
    EXPECT_NE(s.lines.back().find(": too many connections are waiting"), std::string::npos) << s.lines.back();
  }
  {
    SCOPED_TRACE("a player whose stream stops taking bytes is removed; the other goes on");
    LiveServer s({});
    s.host->snapshot_bytes = 4 << 20;
    s.state.limits.send_timeout = 300ms;
    TcpStream ann = connect_to(s.port);
    write_bytes(ann, hello_frame("Ann"));
    ASSERT_TRUE(s.run_until([&] { return s.state.conns.size() == 1; }));
    // Bob reads nothing and takes little.
    const int small = 2048;
    TcpStream bob = connect_to(s.port);
    ASSERT_EQ(::setsockopt(bob.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    write_bytes(bob, hello_frame("Bob"));
    ASSERT_TRUE(s.run_until([&] { return s.state.conns.size() == 2; }));
    write_bytes(bob, frame_bytes(msg::Agree{0}));
    ASSERT_TRUE(s.run_until([&] { return s.state.lobby.members[1].agreed; }));
    write_bytes(ann, frame_bytes(msg::Play{}));
    ASSERT_TRUE(s.run_until([&] { return s.state.game.has_value(); }));
    write_bytes(bob, frame_bytes(msg::Resync{0}));
    write_bytes(bob, frame_bytes(msg::Input{0, {}}));
    write_bytes(ann, frame_bytes(msg::Input{0, {}}));
    ASSERT_TRUE(s.run_until([&] { return s.state.conns.size() == 1; }));
    EXPECT_TRUE(s.said("server: send to 127.0.0.1:")) << s.lines.back();
    EXPECT_FALSE(s.said("server: seat 1 resynced"));
    EXPECT_EQ(s.state.game->seats[1].state, SeatState::left_banished);
    // Ann plays on alone.
    write_bytes(ann, frame_bytes(msg::Input{1, {}}));
    ASSERT_TRUE(s.run_until([&] { return s.state.game->next_tick == 2; }));
  }
}

// A child process whose standard output goes to a file.
struct Child {
  pid_t pid = -1;
  std::string out;

  Child(const std::vector<std::string>& args, const std::string& out_path) : out(out_path) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  // The exit code once the child ended, else none.
  std::optional<int> exited() {
    if (pid < 0) return code;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return pid < 0 ? code : std::nullopt;
  }
  std::string output() const {
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::optional<int> code;
};

std::string line_with(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return "(no line " + start + ")";
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// <dir>/baked: the play tree, its first-game level 0 seating wizards 1 to 3.
std::string seated_level(const std::string& dir) {
  const std::filesystem::path baked = std::filesystem::path(dir) / "baked";
  ruv::test::write_play_tree(baked);
  ruv::import::LevelPackage package = ruv::test::sample_play_package(ruv::sim::GameId::vn1);
  for (uint16_t model : {5, 6}) package.things.things.push_back(ruv::test::entity_thing(3, model, 60 + model, 90));
  ruv::test::write_package_file(baked / "vn1/level-000.obll", package);
  return (baked / "vn1/level-000.obll").string();
}

TEST(AppNetServerLoopback, TwoPlayersFinishWhileOthersMisbehave) {
  const std::string dir = ruv::test::temp_path("server_loopback");
  ServerOptions options;
  options.passphrase = "open sesame";
  options.build = ruv::app::net::build_id_of(kPeers);
  options.level = seated_level(dir);
  options.rules = ruv::app::default_session_rules(ruv::app::default_config());
  LiveServer s(options, true);
  ASSERT_EQ(s.state.lobby.open, 0x07);
  s.state.limits.send_timeout = 1000ms;
  const std::string port = std::to_string(s.port);
  auto python = [&](std::vector<std::string> args, const std::string& out) {
    args.insert(args.begin(), {RUV_PYTHON3, kPeers});
    return std::make_unique<Child>(args, dir + "/" + out);
  };
  auto ann = python({"player", port, "Ann", "open sesame", kPeers, "3", "480", dir + "/snapshot.b64"}, "ann.txt");
  ASSERT_TRUE(s.run_until([&] { return s.state.conns.size() == 1; }, 60s));
  auto bob = python({"player", port, "Bob", "open sesame", kPeers, "3", "480"}, "bob.txt");
  ASSERT_TRUE(s.run_until([&] { return s.state.conns.size() == 2; }, 60s));
  auto cy = python({"stall", port, "Cy", "open sesame", kPeers}, "cy.txt");
  ASSERT_TRUE(s.run_until([&] { return s.state.game.has_value(); }, 60s));
  std::string log;
  const auto log_text = [&] {
    log.clear();
    for (const std::string& line : s.lines) log += line + "\n";
    return log;
  };
  // The hostile peer's members take the seat the stalled player leaves: it starts once the server
  // has dropped that seat (before, the lobby is full and its members are refused at the door).
  ASSERT_TRUE(s.run_until([&] { return s.said("server: seat 2 left ("); }, 90s)) << log_text() << cy->output();
  auto hostile = python({"hostile", port, "open sesame", kPeers}, "hostile.txt");
  // Until the players and the hostile peer have ended, the game with them, and the server has taken
  // the hostile peer's last member away for its second hello: all it sent has been handled.
  const auto mal_sent_away = [&] {
    return std::any_of(s.lines.begin(), s.lines.end(),
                       [](const std::string& l) { return l.find(" left (sent Hello") != std::string::npos; });
  };
  const bool finished = s.run_until(
      [&] { return ann->exited() && bob->exited() && hostile->exited() && !s.state.game && mal_sent_away(); }, 120s);
  log_text();
  ASSERT_TRUE(finished) << log << ann->output() << bob->output() << hostile->output();
  EXPECT_EQ(ann->exited(), std::optional<int>(0)) << ann->output();
  EXPECT_EQ(bob->exited(), std::optional<int>(0)) << bob->output();
  const std::string a = ann->output(), b = bob->output();
  EXPECT_EQ(line_with(a, "ticks "), "ticks 480");
  EXPECT_EQ(line_with(b, "ticks "), "ticks 480");
  EXPECT_EQ(line_with(a, "turns "), line_with(b, "turns "));
  EXPECT_EQ(line_with(a, "checks "), line_with(b, "checks "));
  // The snapshot Ann asked for, through the command-line tools, is the host's bytes; it spans
  // several pieces, so several frames.
  const std::string snapshot = line_with(a, "snapshot ");
  uint64_t tick = 0;
  ASSERT_EQ(std::sscanf(snapshot.c_str(), "snapshot %lu", &tick), 1) << snapshot;
  ASSERT_EQ(std::system(("base64 -d " + dir + "/snapshot.b64 | zstd -q -d -f -o " + dir + "/snapshot.bin").c_str()), 0);
  ASSERT_TRUE(s.host->snapshots.count(tick));
  EXPECT_EQ(file_bytes(dir + "/snapshot.bin"), s.host->snapshots.at(tick));
  EXPECT_GT(s.host->snapshots.at(tick).size(), 2 * ruv::formats::kZstdPieceBytes);
  // What the server said: the stalled player and the hostile members were removed, the rest
  // refused, and no line holds the passphrase or a raw control byte.
  EXPECT_TRUE(s.said("server: seat 2 left (")) << log;
  EXPECT_TRUE(s.said("server: refused 127.0.0.1:")) << log;
  for (const char* reason : {"wrong passphrase", "expected hello, got Turn", "too many messages", "sent Hello"}) {
    EXPECT_NE(log.find(reason), std::string::npos) << reason << "\n" << log;
  }
  EXPECT_NE(log.find("evil\\u{1b}[31m\\u{7} joined"), std::string::npos) << log;
  EXPECT_EQ(log.find("open sesame"), std::string::npos);
  EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](char c) { return c != '\n' && static_cast<unsigned char>(c) < 0x20; }));
  std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace server_loopback_test
