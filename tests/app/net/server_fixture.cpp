/*
 * Drives a real server state by hand, one pass at a time, so that a test decides what arrives
 * before each pass and what time it is. Messages sent through a peer are queued until a pass runs
 * the server loop, and replies are then read from the same peer. A connection's number indexes
 * both the peers and the member ids, so the two lists grow together.
 */
#include "server_fixture.hpp"

#include <gtest/gtest.h>

namespace server_fixture {

namespace {

ServerOptions with_defaults(ServerOptions options) {
  if (options.build.empty()) options.build = kBuild;
  if (options.level.empty()) options.level = kLevel;
  return options;
}

}  // namespace

Harness::Harness(ServerOptions options, std::map<std::string, uint8_t> masks) {
  host->seat_masks = std::move(masks);
  state = server_state_new(ruv::platform::TcpListener(), with_defaults(std::move(options)),
                           std::make_unique<FakeHost>(host));
  // Both callbacks capture this harness's address, so it must stay where it was built.
  state.now = [this] { return t0 + offset; };
  state.log = [this](const std::string& line) { lines.push_back(line); };
}

size_t Harness::connect() {
  auto [conn, peer] = ruv::test::memory_conn("peer" + std::to_string(peers.size()));
  server_take_connection(state, std::move(conn));
  peers.push_back(std::move(peer));
  ids.push_back(0);
  return peers.size() - 1;
}

msg::Hello Harness::hello(const std::string& name) const {
  msg::Hello h;
  h.protocol = kProtocolVersion;
  h.build = kBuild;
  h.name = name;
  return h;
}

size_t Harness::join(const std::string& name) {
  const size_t k = connect();
  send(k, hello(name));
  // Read before the pass: a welcomed member takes this value and moves the counter on, while a
  // refused hello leaves it unchanged and the id at 0.
  const uint32_t next = state.lobby.next_id;
  pass();
  if (state.lobby.next_id != next) ids[k] = next;
  return k;
}

void Harness::send(size_t peer, Msg message) { ruv::test::peer_send(peers[peer], std::move(message)); }

void Harness::pass() { server_loop(state); }

void Harness::advance(std::chrono::milliseconds step) { offset += step; }

std::vector<Msg> Harness::read(size_t peer) { return ruv::test::peer_read(peers[peer]); }

std::vector<std::string> Harness::said() {
  std::vector<std::string> out;
  // The prefix is cut only at the start of a line: "server: stopped" becomes "stopped".
  for (const std::string& line : lines) out.push_back(line.rfind("server: ", 0) == 0 ? line.substr(8) : line);
  lines.clear();
  return out;
}

void Harness::start_game(const std::vector<std::string>& names) {
  std::vector<size_t> joined;
  for (const std::string& name : names) joined.push_back(join(name));
  // Starts at 1 because the admin sends no agreement; the revision is read after the last join.
  for (size_t k = 1; k < joined.size(); ++k) send(joined[k], msg::Agree{state.lobby.rev});
  pass();
  send(joined[0], msg::Play{});
  pass();
  ASSERT_TRUE(state.game.has_value()) << "the game did not start";
  for (size_t k = 0; k < peers.size(); ++k) (void)read(k);
  (void)said();
}

void Harness::inputs(const std::vector<size_t>& from, uint64_t tick) {
  for (size_t k : from) {
    const auto seat = seat_of_member(state, ids[k]);
    send(k, msg::Input{tick, input_for(seat ? *seat : 99, tick)});
  }
}

void Harness::play_ticks(const std::vector<size_t>& from, uint64_t first, uint64_t count) {
  // With first 10 and count 3, ticks 10, 11 and 12 are played.
  for (uint64_t t = first; t < first + count; ++t) {
    inputs(from, t);
    pass();
  }
}

}  // namespace server_fixture
