/*
 * Tests message connections over real loopback TCP, and separately the bounded channel, the build
 * identifier and the choice of a local server address. Every connection starts by handing a socket
 * to spawn_net_reader; its messages and the reason it closed then come out of net_try_recv, which
 * the helpers poll against a deadline so that a silent peer ends in a failed expectation and not a
 * hang. The far end is either a Python peer picked by case name, which controls the exact bytes on
 * the wire, or another socket opened in the same process.
 */
#include "app/net/conn.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/child.hpp"
#include "support/python_ref.hpp"

namespace net_conn_test {

namespace {

using namespace ruv::app::net;
using namespace std::chrono_literals;
using ruv::platform::TcpListener;
using ruv::platform::TcpStream;
using Clock = std::chrono::steady_clock;

// A listener on 127.0.0.1 at a free port, non-blocking.
TcpListener loopback_listener() {
  // Port 0 lets the system pick a free port, so runs side by side do not collide; port_of reads
  // back the number it chose.
  auto listener = TcpListener::bind("127.0.0.1:0");
  EXPECT_TRUE(listener) << listener.error().message;
  EXPECT_TRUE(listener->set_nonblocking(true));
  return std::move(*listener);
}

uint16_t port_of(const TcpListener& listener) { return listener.local_address().value().port; }

// The next connection, waiting at most 20 s.
TcpStream accept_one(TcpListener& listener) {
  // Accepting has two layers of result: an error outside, and inside it an empty value when nobody
  // is waiting yet, which only means sleeping and trying again. A blocking listener would defeat
  // the deadline.
  const auto deadline = Clock::now() + 20s;
  while (Clock::now() < deadline) {
    auto accepted = listener.accept();
    EXPECT_TRUE(accepted) << accepted.error().message;
    if (accepted && *accepted) {
      // The stream leaves here in blocking mode, whatever it may have taken over from the
      // non-blocking listener.
      EXPECT_TRUE((*accepted)->stream.set_nonblocking(false));
      return std::move((*accepted)->stream);
    }
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "nobody connected";
  return TcpStream();
}

// What the connection delivers until it closes (at most 30 s): "msg: {debug}" per message with
// texts over 64 bytes shown by length, then "closed: {text}".
std::vector<std::string> drain(NetConn& conn) {
  std::vector<std::string> seen;
  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline) {
    RecvOutcome got = net_try_recv(conn);
    if (got.kind == RecvKind::empty) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    if (got.kind == RecvKind::closed) {
      seen.push_back("closed: " + got.text);
      return seen;
    }
    // A notice can carry nearly 16 MiB, which would swamp the output of a failed comparison; its
    // length is enough to show that the whole body came through.
    if (auto* notice = std::get_if<msg::Notice>(&got.message); notice && notice->text.size() > 64) {
      seen.push_back("msg: a notice of " + std::to_string(notice->text.size()) + " bytes");
    } else {
      seen.push_back("msg: " + debug_text(got.message));
    }
  }
  // Added as the last entry instead of failing here, so the caller's comparison fails and shows
  // what did arrive before the time ran out.
  seen.push_back("timed out");
  return seen;
}

// The first thing the connection delivers (waiting at most 30 s).
std::string first_message(NetConn& conn) {
  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline) {
    // Returns at the first message or close; later messages are left for the caller's next poll.
    RecvOutcome got = net_try_recv(conn);
    if (got.kind == RecvKind::message) return "msg: " + debug_text(got.message);
    if (got.kind == RecvKind::closed) return "closed: " + got.text;
    std::this_thread::sleep_for(1ms);
  }
  return "timed out";
}

// Runs the python raw-socket peer with `peer_case` against a connection of ours; `drive` gets
// the connection. Returns what the peer printed.
std::string with_python_peer(const std::string& peer_case, NetLimits limits,
                             const std::function<void(NetConn&)>& drive) {
  // The listener is bound before the peer thread starts, so the peer's connect finds it even when
  // it comes ahead of accept_one.
  TcpListener listener = loopback_listener();
  const std::string port = std::to_string(port_of(listener));
  ruv::test::PythonRun run;
  std::thread peer([&] {
    run = ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/net_oracle.py", {"peer", port, peer_case}, "");
  });
  {
    // The inner scope destroys the connection before the join below. A peer that reads until the
    // stream closes would otherwise never exit, and the join would wait for it forever.
    NetConn conn = spawn_net_reader(accept_one(listener), "python peer", limits);
    drive(conn);
  }
  // The thread writes `run`, so it may be read only after this join.
  peer.join();
  EXPECT_EQ(run.exit_code, 0) << peer_case;
  return run.out;
}

TEST(AppNetFrames, RawPeerCases) {
  const std::string eof = "closed: " + std::string(ruv::platform::kUnexpectedEof);
  const std::string notice = "msg: Notice { text: \"hi\" }";
  // The limits are inclusive. A notice wraps its text in 26 bytes of JSON, so 16777190 bytes of
  // text make a body of exactly 16777216, which passes, while 16777217 and 65537 are each one byte
  // over and are refused by their claimed length. A stream cut inside the length prefix reports
  // the same end-of-file text as one that closes between frames.
  const struct {
    std::string peer_case;
    uint32_t limit;
    std::vector<std::string> want;
  } cases[] = {
      {"exact_limit", kClientFrameLimit, {"msg: a notice of 16777190 bytes", eof}},
      {"over_limit", kClientFrameLimit, {"closed: 16777217-byte frame"}},
      {"over_server_limit", kServerFrameLimit, {"closed: 65537-byte frame"}},
      {"empty_body", kClientFrameLimit, {"closed: EOF while parsing a value at line 1 column 0"}},
      {"half_prefix", kClientFrameLimit, {eof}},
      {"two_in_one", kServerFrameLimit, {notice, "msg: Bye { why: \"done\" }", eof}},
      {"byte_by_byte", kServerFrameLimit, {notice, eof}},
      {"trailing_space", kServerFrameLimit, {notice, eof}},
      {"trailing_byte", kServerFrameLimit, {"closed: trailing characters at line 1 column 30"}},
  };
  for (const auto& c : cases) {
    with_python_peer(c.peer_case, NetLimits{c.limit, kSendTimeout}, [&](NetConn& conn) {
      EXPECT_EQ(drain(conn), c.want) << c.peer_case;
      // Once the reader's error was taken, every poll reports the lost connection.
      for (int k = 0; k < 2; ++k) {
        const RecvOutcome again = net_try_recv(conn);
        EXPECT_EQ(again.kind, RecvKind::closed);
        EXPECT_EQ(again.text, kConnectionLost);
      }
    });
  }
}

// Two ways to part: an explicit goodbye closes the connection, so the second net_send_bye adds
// nothing to what the peer prints; a connection that is merely destroyed still says "left".
TEST(AppNetFrames, GoodbyesReachThePeerOnce) {
  const std::string said = with_python_peer("listen", NetLimits{}, [](NetConn& conn) {
    EXPECT_EQ(first_message(conn), "msg: Notice { text: \"hi\" }");
    EXPECT_TRUE(write_frame(conn, msg::Wizard{2}));
    net_send_bye(conn, "first");
    net_send_bye(conn, "second");
    EXPECT_FALSE(conn.open);
  });
  EXPECT_EQ(said, "{\"msg\":\"wizard\",\"want\":2}\n{\"msg\":\"bye\",\"why\":\"first\"}\n");
  // The callback only reads, so the goodbye expected here comes from the connection's destruction
  // at the end of with_python_peer's inner scope.
  const std::string dropped = with_python_peer(
      "listen", NetLimits{}, [](NetConn& conn) { EXPECT_EQ(first_message(conn), "msg: Notice { text: \"hi\" }"); });
  EXPECT_EQ(dropped, "{\"msg\":\"bye\",\"why\":\"left\"}\n");
}

// Resident memory at its peak so far, in KiB.
long peak_kib() {
  // This is a high-water mark that never falls, so a difference of two readings shows only growth
  // beyond the earlier peak.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Run in a child process: a peer that claims a 16 MiB body and sends ten bytes of it costs the
// reader next to nothing.
TEST(AppNetFrames, DISABLED_BigClaimChild) {
  const long before = peak_kib();
  with_python_peer("big_claim", NetLimits{}, [](NetConn& conn) {
    EXPECT_EQ(drain(conn), std::vector<std::string>{"closed: " + std::string(ruv::platform::kUnexpectedEof)});
  });
  ruv::test::child_report(std::to_string(peak_kib() - before));
}

// Measured in a fresh process because the 16 MiB notice of RawPeerCases may already have raised
// this one's peak, which would hide any growth.
TEST(AppNetFrames, BodiesGrowOnlyAsBytesArrive) {
  const auto child = ruv::test::run_child_test("AppNetFrames.DISABLED_BigClaimChild", {});
  ASSERT_EQ(child.exit_code, 0) << child.out;
  ASSERT_FALSE(child.out.empty());
  // 8 MiB is half of the claimed body: room for the runtime's own growth, yet too little for a
  // reader that fills a 16 MiB buffer up front.
  EXPECT_LT(std::stol(child.out), 8 * 1024) << "KiB more at the peak";
}

// Two ends of one loopback connection, both ours.
struct Pair {
  NetConn client;
  NetConn server;
};

Pair connected_pair(NetLimits limits = {}) {
  TcpListener listener = loopback_listener();
  // The connect completes against the listener's backlog, before anything accepts it, so one
  // thread can set up both ends.
  auto stream = TcpStream::connect("127.0.0.1:" + std::to_string(port_of(listener)));
  EXPECT_TRUE(stream) << stream.error().message;
  Pair pair;
  // The name given to each end is that of its peer, hence "client" for the server's connection.
  pair.server = spawn_net_reader(accept_one(listener), "client", limits);
  pair.client = spawn_net_reader(std::move(*stream), "server", limits);
  return pair;
}

TEST(AppNetConn, MessagesArriveInOrderAndTheDropSaysLeft) {
  Pair pair = connected_pair();
  // All 3000 messages are written before the first is taken, well over the 1,024 that a MsgChannel
  // holds, so their order has to survive the queueing on the way.
  constexpr uint64_t kCount = 3000;
  for (uint64_t tick = 0; tick < kCount; ++tick) {
    msg::Input input;
    input.tick = tick;
    input.input.thrust = 0.25f;
    ASSERT_TRUE(write_frame(pair.client, input));
  }
  uint64_t next = 0;
  const auto deadline = Clock::now() + 30s;
  while (next < kCount && Clock::now() < deadline) {
    RecvOutcome got = net_try_recv(pair.server);
    ASSERT_NE(got.kind, RecvKind::closed) << got.text;
    if (got.kind == RecvKind::empty) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    ASSERT_EQ(std::get<msg::Input>(got.message).tick, next);
    ++next;
  }
  EXPECT_EQ(next, kCount);
  drop_net_conn(pair.server);
  EXPECT_EQ(drain(pair.client), (std::vector<std::string>{"msg: Bye { why: \"left\" }",
                                                          "closed: " + std::string(ruv::platform::kUnexpectedEof)}));
}

TEST(AppNetConn, APeerThatNeverReadsFailsTheWrite) {
  TcpListener listener = loopback_listener();
  auto silent = TcpStream::connect("127.0.0.1:" + std::to_string(port_of(listener)));
  ASSERT_TRUE(silent);
  NetConn conn = spawn_net_reader(accept_one(listener), "silent", NetLimits{kServerFrameLimit, 200ms});
  // The text alone is 64 KiB, so the frame is larger than kServerFrameLimit allows on receipt; the
  // error expected below is still the timeout, as that limit does not stop a write.
  const msg::Notice big{std::string(64 * 1024, 'n')};
  // A default Status counts as success, which is what lets the loop start. `silent` stays open
  // without reading, so the socket buffers fill until one write stalls past 200 ms; 4000 writes,
  // about 250 MiB, bound the attempt.
  ruv::Status written;
  int writes = 0;
  while (written && writes < 4000) {
    written = write_frame(conn, big);
    ++writes;
  }
  ASSERT_FALSE(written) << writes << " writes went through";
  EXPECT_EQ(written.error().message, ruv::platform::kWriteTimedOut);
  // The stream may hold part of a frame now: nothing more is written on it.
  auto again = write_frame(conn, msg::Play{});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "an earlier write broke the stream");
}

TEST(AppNetConn, AHandleThatCannotBeDuplicatedFailsOnlyItsConnection) {
  // Every descriptor the test needs is opened before the limit drops; a socket opened later would
  // fail for the wrong reason.
  Pair pair = connected_pair();
  TcpListener listener = loopback_listener();
  auto stream = TcpStream::connect("127.0.0.1:" + std::to_string(port_of(listener)));
  ASSERT_TRUE(stream);
  TcpStream accepted = accept_one(listener);
  // The lowest free descriptor is the one a duplicate would take: allow none from there on.
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit tight = saved;
  // The limit is one above the highest number allowed. If the lowest free descriptor is 12, then 0
  // to 11 are all in use and a limit of 12 leaves none to hand out.
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  // The limit is restored right after this call. The failure is not reported here but comes out of
  // net_try_recv as a close, like any other lost connection.
  NetConn conn = spawn_net_reader(std::move(accepted), "no room", NetLimits{});
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(drain(conn),
            std::vector<std::string>{"closed: cannot duplicate the connection's handle: Too many open files"});
  // The other connections go on.
  ASSERT_TRUE(write_frame(pair.client, msg::Notice{"still here"}));
  EXPECT_EQ(first_message(pair.server), "msg: Notice { text: \"still here\" }");
}

TEST(AppNetConn, TheChannelIsBounded) {
  // By count: the 1,025th message waits until the owner takes one.
  MsgChannel channel;
  std::atomic<size_t> sent{0};
  std::thread sender([&] {
    for (uint64_t k = 0; k < kChannelMessages + 10; ++k) {
      if (!channel.send(Msg{msg::Resync{k}}, 1)) break;
      ++sent;
    }
    channel.close_sender();
  });
  const auto deadline = Clock::now() + 10s;
  while (sent < kChannelMessages && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(sent.load(), kChannelMessages);
  // The count reaching the bound does not show that the sender stopped there; the pause gives it
  // time to overrun before the count is read again.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sent.load(), kChannelMessages);
  EXPECT_EQ(channel.size(), kChannelMessages);
  uint64_t next = 0;
  bool ended = false;
  while (!ended && Clock::now() < deadline) {
    auto item = channel.try_take(ended);
    if (!item) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    ASSERT_EQ(std::get<msg::Resync>(std::get<Msg>(*item)).tick, next);
    ++next;
    // Only an empty take may end the loop: clearing the flag after each message keeps draining
    // what is still queued once the sender has closed.
    ended = false;
  }
  sender.join();
  EXPECT_EQ(next, kChannelMessages + 10);

  // By weight: a second heavy message waits; the receiver leaving wakes it and drops it.
  MsgChannel heavy;
  // A message heavier than the whole byte bound is still accepted by an empty channel; otherwise
  // it could never be sent at all.
  ASSERT_TRUE(heavy.send(Msg{msg::Play{}}, kChannelBytes + 1));
  // -1 means the send has not returned, 0 that it was refused and 1 that it was accepted.
  std::atomic<int> result{-1};
  std::thread blocked([&] { result = heavy.send(Msg{msg::Play{}}, 1) ? 1 : 0; });
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(result.load(), -1);
  heavy.close_receiver();
  blocked.join();
  EXPECT_EQ(result.load(), 0);
}

// The probe is a small program that prints its own build identifier.
TEST(AppNetConn, BuildIdentifier) {
  std::string printed;
  if (FILE* pipe = ::popen(RUV_BUILD_ID_PROBE, "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, pipe) != nullptr) printed = line;
    ::pclose(pipe);
  }
  // The Python script works out the identifier from the probe's file independently, so the
  // program's own output, the script and build_id_of must all agree. Both printed forms end in a
  // newline, which build_id_of does not add.
  const auto run =
      ruv::test::run_python(RUV_PYTHON3, RUV_TEST_SOURCE_DIR "/net_oracle.py", {"fnv", RUV_BUILD_ID_PROBE}, "");
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_EQ(printed, run.out);
  EXPECT_EQ(printed, build_id_of(RUV_BUILD_ID_PROBE) + "\n");
  // The part after the plus is a 64-bit FNV-1a hash of the file's bytes. A file that cannot be
  // read gives the hash's starting value, the same as no bytes at all; the single byte "a" below
  // gives the standard result for that input.
  EXPECT_EQ(build_id_of("/nonexistent/vivivide"), "0.1.0+cbf29ce484222325");
  const std::string path = ruv::test::temp_path("ruv-build-id");
  std::ofstream(path, std::ios::binary) << "a";
  EXPECT_EQ(build_id_of(path), "0.1.0+af63dc4c8601ec8c");
  std::filesystem::remove(path);
}

TEST(AppNetConn, LocalServerAddress) {
  using ruv::platform::SocketAddress;
  // An unspecified address can be bound but is no destination, so it becomes the loopback of its
  // own family with the port kept. The flow and scope set here must vanish along with it, giving
  // "[::1]:80".
  SocketAddress any6;
  any6.v6 = true;
  any6.port = 80;
  any6.flowinfo = 5;
  any6.scope_id = 2;
  // A specific address is kept as it is, and a link-local one needs its scope to be reachable, so
  // "%3" must survive.
  SocketAddress link_local = SocketAddress::v6_loopback(9);
  link_local.ip = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  link_local.scope_id = 3;
  const struct {
    SocketAddress bound;
    std::string want;
  } cases[] = {
      {SocketAddress::v4(0, 0, 0, 0, 7777), "127.0.0.1:7777"},
      {SocketAddress::v4(192, 168, 1, 5, 7000), "192.168.1.5:7000"},
      {SocketAddress::v4(127, 0, 0, 1, 0), "127.0.0.1:0"},
      {any6, "[::1]:80"},
      {SocketAddress::v6_loopback(7777), "[::1]:7777"},
      {link_local, "[fe80::1%3]:9"},
  };
  for (const auto& c : cases) EXPECT_EQ(local_server_address(c.bound), c.want);
}

}  // namespace

}  // namespace net_conn_test
